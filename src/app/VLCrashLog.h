#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Crashes written down as they happen and reported at the next launch.
//
// The handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT run on an
// alternate stack and use only async-signal-safe calls: they append a crash
// log ("**********", "Date/Time:", the process, the signal and the frames of
// `backtrace_symbols_fd`) to "Vellumar_<date>_<pid>.crash" in the crash
// folder, then raise the signal again with its default action.  The next
// launch turns a crash log it has not reported yet into `latest.VLReport`.
namespace VLCrashLog {

// "<data folder>/Vellumar5/CrashReporter".
QString crashFolder();

// Installs the signal handlers (once; a later call changes the folder).
// The folder is made now: nothing may be allocated in a handler.
void installSignalHandlers(const QString &folder);
// What ends the process on purpose: `std::terminate` (an exception nobody
// caught) and a fatal Qt message.
enum class Ending { Terminate, FatalMessage };
// Installed by the application: reports such an ending before the process
// goes (`std::set_terminate` and a Qt message handler that passes every
// other message on).  The signal that follows writes no crash log.
void installEndingHandlers(std::function<void(Ending ending, const QString &text)> report);
// Marks the report of this crash as written already (the signal handler
// then only re-raises).
void setReportWritten();

// One crash log as read back.
struct Entry
{
    QString text;       // after the last "**********"
    QString signalText; // "11 (SIGSEGV)"
    qint64 processIdentifier = 0;
    QDateTime date;
    QStringList frames;
};
std::optional<Entry> parse(const QString &fileText);

// The newest crash log of `applicationName` ("<name>_..." by modification
// date) in the folder; empty when there is none.
QString newestLogPath(const QString &folder, const QString &applicationName);

// The report of a crash log: the collector's facts, the crashed process and
// time, "Crash With Report", "Stack trace \n<frames>", "Crash Report".
QVariantMap reportForEntry(const Entry &entry, QVariantMap facts);

// At launch: a crash log newer than the last one reported (remembered in
// the defaults) becomes `latest.VLReport` in `reportFolder`.  True when one did.
bool convertNewCrashLog(const QString &crashFolder, const QString &reportFolder);

} // namespace VLCrashLog
