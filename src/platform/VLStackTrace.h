#pragma once

#include <QString>
#include <QStringList>

namespace VLStackTrace {

// The calling thread's stack, innermost first, one frame a line, without the
// first `skip` frames of the caller (and never this function's own).
QStringList callStackSymbols(int skip = 0);

// The same frames joined with line feeds.
QString currentStackTrace(int skip = 0);

} // namespace VLStackTrace
