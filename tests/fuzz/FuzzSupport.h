#pragma once

#include <QString>

// What every fuzz target needs before its first input: a QApplication on
// the offscreen platform, settings in test mode, a scratch folder of the
// process's own as the resource cache, and small bounds on archives.
// Returns the scratch folder; later calls return the same one.
QString vlFuzzSetUp(const char *programName);

// What the target's last input came to; the driver checks that a file
// named "hostile-..." never opens.
void vlFuzzSetLastInputOpened(bool opened);
