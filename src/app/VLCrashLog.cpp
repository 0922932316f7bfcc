/*
 * Writes a crash down as text while the process is dying, and later turns the newest such log into
 * an error report. installSignalHandlers prepares the path, the process line and a stack in static
 * memory, so that crashHandler has only to append an entry with plain system calls. parse reads
 * that entry back, so the labels and the row of stars must stay the same on both sides. Uncaught
 * exceptions and fatal Qt messages take another path: they go as text to the callback given to
 * installEndingHandlers, and g_reportWritten then keeps the signal handler from logging the abort
 * that follows.
 */
#include "app/VLCrashLog.h"

#include "app/VLInformationCollector.h"
#include "platform/VLExceptionCapture.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

VL_LOGGER(VLCrashLog)

namespace {

// Holds the file name, without its folder, of the log that convertNewCrashLog took up last.
const QString kLastReportedKey = QStringLiteral("VLLastReportedCrashLog");
// Must equal the row of stars that crashHandler writes as a literal, since parse cuts the file at
// its last occurrence.
const QString kSeparator = QStringLiteral("**********");

// Everything the signal handler needs, prepared beforehand.
char g_logPath[4096];
char g_processLine[256];
// Once set, crashHandler writes no entry. This type can be read and written in a signal handler
// without being torn.
volatile sig_atomic_t g_reportWritten = 0;
// Set at the first crash and not cleared again, so a process adds at most one entry to its log.
volatile sig_atomic_t g_inHandler = 0;
// A separate stack for the handler: after a stack overflow the normal one has no room left to run
// it.
alignas(16) char g_alternateStack[128 * 1024];
bool g_installed = false;
std::function<void(VLCrashLog::Ending, const QString &)> g_endingReport;
QtMessageHandler g_previousMessageHandler = nullptr;

// SIGABRT is in the list so that a plain abort, such as a failed assert, leaves an entry too.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void put(int fd, const char *text)
{
    // write may take only part of the text, so the loop goes on from where it stopped. On an error
    // the rest is dropped, as a dying process has nobody to tell.
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

// Writes `value` with at least `width` digits.
void putNumber(int fd, long long value, int width = 1)
{
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // Subtracting from zero in unsigned arithmetic is defined even for the smallest long long,
    // whose positive value does not fit the signed type.
    unsigned long long magnitude = negative ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        // The digits come out lowest first and are reversed below. For 7 with width 2, digits
        // holds '7' then '0', and the output is "07". A 64-bit number has at most 20 digits, so
        // the limit of 22 cuts only the padding.
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && n < 22);
    while (n < width && n < 22)
        digits[n++] = '0';
    char out[26];
    int o = 0;
    if (negative)
        out[o++] = '-';
    while (n > 0)
        out[o++] = digits[--n];
    out[o] = 0;
    put(fd, out);
}

// "yyyy-MM-dd HH:mm:ss +0000" of the current time, without the C library's
// time zone code (not async-signal-safe).
void putDate(int fd)
{
    const long long seconds = (long long)time(nullptr);
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest. Second -1 gives
    // day 0 and rest -1, corrected to day -1 and rest 86399.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    days += 719468;
    // Days now count from 1 March of year 0, and an era is 400 years or 146097 days. Starting the
    // year in March puts the leap day last, so it does not shift the other months.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
    // next calendar year. Day 0 of 1970 gives era 4, yearOfEra 369, dayOfYear 306 and mp 10: month
    // 1, day 1, year 369 + 1600 + 1 = 1970.
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    putNumber(fd, year, 4);
    put(fd, "-");
    putNumber(fd, month, 2);
    put(fd, "-");
    putNumber(fd, day, 2);
    put(fd, " ");
    putNumber(fd, rest / 3600, 2);
    put(fd, ":");
    putNumber(fd, rest / 60 % 60, 2);
    put(fd, ":");
    putNumber(fd, rest % 60, 2);
    put(fd, " +0000");
}

// Returns string literals only, so the signal handler can call it without allocating memory.
const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void crashHandler(int signal, siginfo_t *, void *)
{
    // A crash inside the handler itself: just go.
    if (!g_inHandler && !g_reportWritten) {
        g_inHandler = 1;
        // Appending keeps entries already in the file, and each new one begins with the separator.
        // The file comes into being only here, so a run without a crash leaves no log behind. Only
        // the owner may read it.
        const int fd = ::open(g_logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            put(fd, "\n**********\n\n");
            put(fd, g_processLine);
            put(fd, "Date/Time:       ");
            putDate(fd);
            put(fd, "\nSignal:          ");
            putNumber(fd, signal);
            put(fd, " (");
            put(fd, signalName(signal));
            put(fd, ")\n\nBacktrace:\n");
            void *frames[128];
            const int count = backtrace(frames, 128);
            // Writes the symbols straight to the file. backtrace_symbols would return them in
            // memory from malloc, which may be locked or damaged at this point.
            backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // The handler was installed to run once: the signal raised again meets
    // the default action when the handler returns.
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending until the
    // return. The process then ends by the original signal, which is what its parent and the
    // system see.
    raise(signal);
}

void endProcessAfterReport()
{
    g_reportWritten = 1;
    // The abort that follows is the end of a report already made.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void terminateHandler()
{
    QString text = QStringLiteral("std::terminate was called without an active exception");
    // Empty when std::terminate was called directly, and the text set above then stays.
    if (std::exception_ptr exception = std::current_exception()) {
        const VLExceptionCapture::Description d = VLExceptionCapture::describe(exception);
        text = QStringLiteral("Uncaught exception %1: %2\n%3").arg(d.name, d.reason, d.stackTrace);
    }
    // If the callback itself ends in std::terminate, control comes back here. The flag then skips
    // the callback and goes straight to the abort, instead of looping.
    static bool reporting = false;
    if (!reporting && g_endingReport) {
        reporting = true;
        g_endingReport(VLCrashLog::Ending::Terminate, text);
    }
    // A terminate handler must not return, and this call ends in abort.
    endProcessAfterReport();
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && g_endingReport && !g_reportWritten) {
        // Set before the callback runs: a second fatal message from inside it is not reported
        // again, and the SIGABRT that Qt raises after a fatal message adds no log entry.
        g_reportWritten = 1;
        g_endingReport(VLCrashLog::Ending::FatalMessage, message);
    }
    // The earlier handler still gets every message, fatal ones included, so logging goes on as
    // before.
    if (g_previousMessageHandler) {
        g_previousMessageHandler(type, context, message);
        return;
    }
    // What Qt's own handler would have printed.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg)
        endProcessAfterReport();
}

} // namespace

namespace VLCrashLog {

// Only works out the path, and installSignalHandlers creates the folder. The result is empty when
// the system names no data location, which both users of a crash folder here accept.
QString crashFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return QString();
    return QDir(data).filePath(QStringLiteral("Vellumar5/CrashReporter"));
}

void installSignalHandlers(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        VLLogWarn(QStringLiteral("No crash folder at %1: crashes are not written down").arg(folder));
        return;
    }
    // newestLogPath looks for the application name followed by an underscore, so the name must
    // begin that way. Time and process id keep the logs of different runs apart.
    const QString name = QStringLiteral("%1_%2_%3.crash")
                             .arg(QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Vellumar")
                                                                                : QCoreApplication::applicationName(),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss")))
                             .arg(QCoreApplication::applicationPid());
    // The handler passes this to open directly, so it has to be in the file system's own encoding.
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
    const QByteArray process = QStringLiteral("Process:         %1 [%2]\n")
                                   .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                                   .arg(QCoreApplication::applicationPid())
                                   .toLocal8Bit();
    // Equal size is refused too, because the closing null needs a byte. A path cut short would
    // name some other file, so the buffers are then left as they were.
    if (size_t(path.size()) >= sizeof g_logPath || size_t(process.size()) >= sizeof g_processLine)
        return;
    std::memcpy(g_logPath, path.constData(), size_t(path.size()) + 1);
    std::memcpy(g_processLine, process.constData(), size_t(process.size()) + 1);
    // A further call only changes the path and the process line; the handlers are already in place
    // and read the same buffers.
    if (g_installed)
        return;
    g_installed = true;
    // The first call of backtrace loads the unwinder; never in a handler.
    void *frame[1];
    backtrace(frame, 1);
    stack_t alternate = {};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof g_alternateStack;
    // An alternate stack belongs to the thread that sets it, here the one calling this function.
    // SA_ONSTACK below makes the handler use it.
    sigaltstack(&alternate, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

void installEndingHandlers(std::function<void(Ending ending, const QString &text)> report)
{
    // Stored before the handlers are installed, so that they find the callback from their first
    // call on.
    g_endingReport = std::move(report);
    std::set_terminate(terminateHandler);
    QtMessageHandler previous = qInstallMessageHandler(messageHandler);
    // On a second call the handler replaced is messageHandler itself. Remembering it would make
    // messageHandler call itself without end.
    if (previous != messageHandler)
        g_previousMessageHandler = previous;
}

// For code that has made its own report of the ending: crashHandler then adds no entry, and
// messageHandler does not call the callback.
void setReportWritten()
{
    g_reportWritten = 1;
}

std::optional<Entry> parse(const QString &fileText)
{
    const int last = fileText.lastIndexOf(kSeparator);
    Entry entry;
    // Only the last entry counts. A text without any separator is read as a whole.
    entry.text = last < 0 ? fileText : fileText.mid(last + kSeparator.size());
    // The number in the brackets at the line's end is the process id: "Process: Vellumar [4711]"
    // gives 4711.
    static const QRegularExpression process(QStringLiteral("^Process:\\s+.*\\[(\\d+)\\]\\s*$"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression date(QStringLiteral("^Date/Time:\\s+(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression signal(QStringLiteral("^Signal:\\s+(.+)$"), QRegularExpression::MultilineOption);
    // The date is the one required field. Without it the text is no crash entry, while the other
    // fields may be missing.
    const auto dateMatch = date.match(entry.text);
    if (!dateMatch.hasMatch())
        return std::nullopt;
    entry.date = QDateTime::fromString(dateMatch.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Labels the parsed time as UTC without moving the clock, which fits the +0000 that putDate
    // writes and the pattern leaves out.
    entry.date.setTimeSpec(Qt::UTC);
    // Without a process line the captured text is empty and converts to 0, which reportForEntry
    // takes as unknown.
    entry.processIdentifier = process.match(entry.text).captured(1).toLongLong();
    entry.signalText = signal.match(entry.text).captured(1).trimmed();
    const int frames = entry.text.indexOf(QStringLiteral("\nBacktrace:\n"));
    if (frames >= 0) {
        // 12 is the length of the searched text: ten characters for "Backtrace:" and two line
        // breaks. Everything after it is one frame per line.
        for (const QString &line : entry.text.mid(frames + 12).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            entry.frames << line.trimmed();
    }
    return entry;
}

// Goes by the time of last change, not by the date in the name. Sorting by name makes the choice
// among equal times the same on each call.
QString newestLogPath(const QString &folder, const QString &applicationName)
{
    QString newest;
    QDateTime newestDate;
    const QFileInfoList files =
        QDir(folder).entryInfoList({applicationName + QStringLiteral("_*")}, QDir::Files, QDir::Name);
    for (const QFileInfo &file : files) {
        // A later date replaces an earlier one; equal dates keep the first.
        if (newest.isEmpty() || file.lastModified() > newestDate) {
            newest = file.filePath();
            newestDate = file.lastModified();
        }
    }
    // The plain name without date and process id is tried only when no file with an underscore
    // exists.
    if (newest.isEmpty()) {
        const QString plain = QDir(folder).filePath(applicationName + QStringLiteral(".crash.log"));
        if (QFileInfo(plain).isFile())
            newest = plain;
    }
    return newest;
}

// facts is the caller's general information, taken as a copy. Values from the entry replace those
// under the same key, and an unknown process id or date leaves the existing value alone.
QVariantMap reportForEntry(const Entry &entry, QVariantMap facts)
{
    if (entry.processIdentifier > 0)
        facts.insert(QStringLiteral("pid"), entry.processIdentifier);
    if (entry.date.isValid())
        facts.insert(QStringLiteral("Date"), entry.date.toLocalTime());
    facts.insert(QStringLiteral("Exception Name"), QStringLiteral("Crash With Report"));
    facts.insert(QStringLiteral("Exception Reason"),
                 QStringLiteral("The program ended with signal %1.").arg(entry.signalText));
    facts.insert(QStringLiteral("Backtrace"),
                 QStringLiteral("Stack trace \n%1").arg(entry.frames.join(QLatin1Char('\n'))));
    facts.insert(QStringLiteral("EventType"), QStringLiteral("Crash Report"));
    return facts;
}

} // namespace VLCrashLog

// True only when a new report file was written. False covers both having nothing new to convert
// and a failure, which is told apart only in the log.
bool VLCrashLog::convertNewCrashLog(const QString &crashFolder, const QString &reportFolder)
{
    if (crashFolder.isEmpty())
        return false;
    // The same fallback name as in installSignalHandlers, otherwise the search would miss the
    // files written there.
    const QString application = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Vellumar")
                                                                              : QCoreApplication::applicationName();
    const QString path = newestLogPath(crashFolder, application);
    if (path.isEmpty())
        return false;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString name = QFileInfo(path).fileName();
    // Only the name is compared, so a log already taken up is passed over even if its content has
    // changed since.
    if (defaults.objectForKey(kLastReportedKey).toString() == name)
        return false;
    // Remembered first: a log that cannot be read is not tried at every launch.
    defaults.setObjectForKey(name, kLastReportedKey);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        VLLogWarn(QStringLiteral("Could not read the crash log %1").arg(path));
        return false;
    }
    // Reads at most the first 4 MiB, which bounds the memory a huge file can take. The local 8-bit
    // encoding matches the one used for the process line.
    const std::optional<Entry> entry = parse(QString::fromLocal8Bit(file.read(4 * 1024 * 1024)));
    if (!entry) {
        VLLogWarn(QStringLiteral("The crash log %1 holds no crash").arg(path));
        return false;
    }
    const VLErrorReportWriter::Outcome outcome = VLErrorReportWriter::writeLatestReport(
        reportForEntry(*entry, VLInformationCollector::systemAndUserInformation()), reportFolder);
    if (outcome.result != VLErrorReportWriter::Result::Written) {
        VLLogError(QStringLiteral("Could not create file %1 to store the report of the crash log %2")
                       .arg(outcome.filePath, path));
        return false;
    }
    return true;
}
