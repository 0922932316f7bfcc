#pragma once

#include <QString>

namespace vltest {

// Folder of the small fixtures kept with the tests.
QString dataPath(const QString &relative = QString());

// Runs the Qt event loop until it is idle (posted events and zero timers done).
void processEvents();

} // namespace vltest
