/*
 * Sets up console and file logging for a run and deletes surplus old logs and reports from the
 * folder they share. `configure` adds the console, tries the log file, and then sets the root
 * logger's level from what succeeded. Pruning follows at once and again whenever the file's
 * rotation handler runs; it ranks files by the date, process and generation in their names, not by
 * file system times. The appenders join shared loggers, so each call of `configure` adds more of
 * them; `configureOnce` keeps that to one set.
 */
#include "app/VLLogConfiguration.h"

#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

VL_LOGGER(VLLogConfiguration)

namespace {

// Must agree with VLErrorReportWriter::LatestReportName; `pruneFolder` passes over this name
// before any parsing.
const QString kLatestReportName = QStringLiteral("latest.VLReport");

bool allDigits(QStringView piece)
{
    // Eighteen digits always fit a qint64, so `newerFirst` can convert process identifiers without
    // overflow.
    if (piece.isEmpty() || piece.size() > 18)
        return false;
    for (const QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Newest first by date, then process, then generation. Process identifiers are compared as
// numbers, because as text "999" would rank above "1000".
bool newerFirst(const VLLogConfiguration::Candidate &a, const VLLogConfiguration::Candidate &b)
{
    if (a.date != b.date)
        return a.date > b.date;
    const qint64 aProcess = a.processIdentifier.toLongLong();
    const qint64 bProcess = b.processIdentifier.toLongLong();
    if (aProcess != bProcess)
        return aProcess > bProcess;
    return a.generation > b.generation;
}

void pruneCandidates(const QString &folder, QList<VLLogConfiguration::Candidate> candidates, const QString &deletedText,
                     const QString &failedText, const QString &keptName)
{
    if (candidates.size() <= VLLogConfiguration::KeptFileCount)
        return;
    // Reports of one process on one day tie on all three keys. The stable sort leaves them in the
    // order of the folder listing, so the choice of what to delete is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(), newerFirst);
    // With 12 candidates, indexes 10 and 11 are deleted. If the kept name sits at index 11, only
    // index 10 goes and eleven files remain.
    for (qsizetype i = VLLogConfiguration::KeptFileCount; i < candidates.size(); ++i) {
        // The file this run writes to stays, whatever the clock of older files says.
        if (candidates.at(i).fileName == keptName)
            continue;
        const QString path = QDir(folder).filePath(candidates.at(i).fileName);
        if (QFile::remove(path))
            VLLogDebug(deletedText.arg(candidates.at(i).fileName));
        else
            VLLogWarn(failedText.arg(path));
    }
}

} // namespace

QString VLLogConfiguration::errorReporterFolder(const QString &supportFolder, const QString &bundleIdentifier)
{
    if (supportFolder.isEmpty())
        return QString();
    // Section -1 is the text after the last dot: "com.vellumar.Vellumar5" gives "Vellumar5". An
    // identifier without a dot is used whole.
    const QString last = bundleIdentifier.section(QLatin1Char('.'), -1);
    return QDir(QDir(supportFolder).filePath(last)).filePath(QStringLiteral("Vellumar Error Reporter"));
}

QString VLLogConfiguration::errorReporterFolder()
{
    return errorReporterFolder(standardOptions().supportFolder, standardOptions().bundleIdentifier);
}

QString VLLogConfiguration::logFileName(const QDate &startDate, qint64 processIdentifier)
{
    return QStringLiteral("VLLog_%1_%2.log")
        .arg(startDate.toString(QStringLiteral("yyyy_MM_dd")))
        .arg(processIdentifier);
}

VLLogConfiguration::Options VLLogConfiguration::standardOptions()
{
    Options options;
    // An empty location passes through `errorReporterFolder` as an empty folder, which makes
    // `configure` fall back to the console alone.
    options.supportFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    options.bundleIdentifier = QStringLiteral("com.vellumar.Vellumar5");
    options.startDate = QDateTime::currentDateTime();
    options.processIdentifier = QCoreApplication::applicationPid();
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    options.consoleLevelName = defaults.objectForKey(QStringLiteral("ConsoleLevel"));
    options.loggingLevelName = defaults.objectForKey(QStringLiteral("LoggingLevel"));
    return options;
}

std::optional<VLLogConfiguration::Candidate> VLLogConfiguration::parseCandidateName(const QString &fileName)
{
    // Only names this program writes are candidates: a file the user (or
    // anyone else) put here under a similar name is never deleted.
    //   logs:    VLLog_<yyyy>_<MM>_<dd>_<pid>.log, rotated VLLog_..._<pid>.<n>.log
    //   reports: VL<kind>_<version pieces><yyyy>_<MM>_<dd>_<pid>.VLReport
    const QStringList parts = fileName.split(QLatin1Char('.'));
    // Splitting yields at least one part even for an empty name, so `last()` and `first()` are
    // valid here.
    const bool isLog = parts.last() == QLatin1String("log");
    const bool isReport = parts.last() == QLatin1String("VLReport");
    if (!(isLog && (parts.size() == 2 || (parts.size() == 3 && allDigits(parts.at(1)))))
        && !(isReport && parts.size() == 2))
        return std::nullopt;
    const QStringList pieces = parts.first().split(QLatin1Char('_'));
    const qsizetype n = pieces.size();
    if (n < (isLog ? 5 : 4))
        return std::nullopt;
    // A log has exactly five pieces. A report may have four, its year then ending the first piece:
    // "VLCrash2024_03_05_77.VLReport" passes with the year 2024.
    if (isLog ? (n != 5 || pieces.first() != QLatin1String("VLLog"))
              : (pieces.first().size() < 3 || !pieces.first().startsWith(QLatin1String("VL"))))
        return std::nullopt;
    // The year is the trailing four digits of its piece: a version without
    // a closing parenthesis runs straight into it.
    const QString &yearPiece = pieces.at(n - 4);
    // Counting from the end lets a report's version hold underscores without shifting the date.
    const QString &monthPiece = pieces.at(n - 3);
    const QString &dayPiece = pieces.at(n - 2);
    const QString &processPiece = pieces.at(n - 1);
    if (yearPiece.size() < 4 || !allDigits(QStringView(yearPiece).right(4)) || (isLog && yearPiece.size() != 4)
        || monthPiece.size() != 2 || !allDigits(monthPiece) || dayPiece.size() != 2 || !allDigits(dayPiece)
        || !allDigits(processPiece))
        return std::nullopt;
    Candidate candidate;
    candidate.fileName = fileName;
    candidate.processIdentifier = processPiece;
    candidate.date = QDate(QStringView(yearPiece).right(4).toInt(), monthPiece.toInt(), dayPiece.toInt());
    // Digits alone do not make a date: 2024_02_30 passes the checks above and is refused here.
    if (!candidate.date.isValid())
        return std::nullopt;
    // "VLLog_2024_03_05_812.2.log" gets generation 2; without the ".2" the name gets the largest
    // int and ranks ahead of it.
    candidate.generation = parts.size() == 3 ? parts.at(1).toInt() : Candidate::LiveGeneration;
    return candidate;
}

void VLLogConfiguration::pruneFolder(const QString &folder, const QString &keptName)
{
    QList<Candidate> reports;
    QList<Candidate> logs;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // QDir::Files also lets links to files through, so they are dropped here and pruning
        // removes regular files only.
        if (!entry.isFile() || entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        const QString extension = entry.suffix();
        QList<Candidate> *list = nullptr;
        if (extension == QLatin1String("VLReport") && name != kLatestReportName)
            list = &reports;
        else if (extension == QLatin1String("log") && name.startsWith(QLatin1String("VLLog")))
            list = &logs;
        if (!list)
            continue;
        if (auto candidate = parseCandidateName(name))
            list->append(*candidate);
    }
    // Reports and logs are counted apart, so a burst of one kind cannot push out the other.
    pruneCandidates(folder, reports, QStringLiteral("Deleted old report: %1"),
                    QStringLiteral("Could not delete old report: %1"), keptName);
    pruneCandidates(folder, logs, QStringLiteral("Deleted old log: %1"), QStringLiteral("Could not delete old log: %1"),
                    keptName);
}

VLLogConfiguration::Result VLLogConfiguration::configure(const Options &options)
{
    Result result;
    result.consoleLevel = options.consoleLevelName.isValid()
                              ? VLLogLevelFromString(options.consoleLevelName.toString(), VLLogLevel::Error)
                              : VLLogLevel::Error;
    result.fileLevel = options.loggingLevelName.isValid()
                           ? VLLogLevelFromString(options.loggingLevelName.toString(), VLLogLevel::Warn)
                           : VLLogLevel::Warn;

    result.console = std::make_shared<VLConsoleAppender>();
    result.console->setThreshold(result.consoleLevel);
    VLLogger::addAppender(result.console);

    const QString folder = errorReporterFolder(options.supportFolder, options.bundleIdentifier);
    bool haveFile = false;
    if (!folder.isEmpty() && (QFileInfo(folder).isDir() || QDir().mkpath(folder))) {
        result.logFilePath = QDir(folder).filePath(logFileName(options.startDate.date(), options.processIdentifier));
        auto file = std::make_shared<VLFileAppender>(result.logFilePath);
        // A folder that exists but cannot be written to counts as no folder.
        if (file->isOpen()) {
            // The appender gets its threshold, size limit and handler before it joins the loggers,
            // so no message passes through it half set up.
            file->setThreshold(result.fileLevel);
            file->setMaximumFileSize(options.maximumLogFileSize);
            const QString liveName = QFileInfo(result.logFilePath).fileName();
            // The folder and name are captured by value because the handler outlives this call.
            file->setRotationHandler([folder, liveName](const QString &) { pruneFolder(folder, liveName); });
            VLLogger::addAppender(file);
            result.file = file;
            haveFile = true;
        }
    }
    // The root passes what any appender takes, so a message no appender
    // would write is never built.
    if (haveFile) {
        // The lower level is the less severe one. With the defaults the root passes Warn for the
        // file, and the console's own Error threshold holds those messages back.
        VLLogger::rootLogger().setLevel(std::min(result.consoleLevel, result.fileLevel));
        // The new log is already open, so it is listed among the candidates and counts towards the
        // ten.
        pruneFolder(folder, QFileInfo(result.logFilePath).fileName());
    } else {
        result.logFilePath.clear();
        // The result's two levels keep what was asked for; the appender's threshold is the one in
        // force.
        result.console->setThreshold(std::max(result.consoleLevel, result.fileLevel));
        VLLogger::rootLogger().setLevel(result.console->threshold());
    }
    VLLogDebug(QStringLiteral("The logging system has been initialized."));
    return result;
}

const VLLogConfiguration::Result &VLLogConfiguration::configureOnce()
{
    // A local static is initialised once even when several threads arrive together.
    static const Result result = configure(standardOptions());
    return result;
}
