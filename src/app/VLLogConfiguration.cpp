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

const QString kLatestReportName = QStringLiteral("latest.VLReport");

// The leading decimal number of a piece, 0 when it does not begin with digits.
int leadingNumber(const QString &piece)
{
    int value = 0;
    for (const QChar c : piece) {
        if (!c.isDigit() || c.unicode() > 127)
            break;
        value = value * 10 + (c.unicode() - '0');
        if (value > 1000000)
            break;
    }
    return value;
}

bool newerFirst(const VLLogConfiguration::Candidate &a, const VLLogConfiguration::Candidate &b)
{
    if (a.date != b.date)
        return a.date > b.date;
    return a.processIdentifier.toLongLong() > b.processIdentifier.toLongLong();
}

void pruneCandidates(const QString &folder, QList<VLLogConfiguration::Candidate> candidates, const QString &deletedText,
                     const QString &failedText)
{
    if (candidates.size() <= VLLogConfiguration::KeptFileCount)
        return;
    std::stable_sort(candidates.begin(), candidates.end(), newerFirst);
    for (qsizetype i = VLLogConfiguration::KeptFileCount; i < candidates.size(); ++i) {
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
    const QString last = bundleIdentifier.section(QLatin1Char('.'), -1);
    return QDir(QDir(supportFolder).filePath(last)).filePath(QStringLiteral("Vellumar Error Reporter"));
}

QString VLLogConfiguration::errorReporterFolder()
{
    return errorReporterFolder(standardOptions().supportFolder, standardOptions().bundleIdentifier);
}

QString VLLogConfiguration::logFileName(const QDate &startDate, qint64 processIdentifier)
{
    return QStringLiteral("VLLog_%1_%2.log").arg(startDate.toString(QStringLiteral("yyyy_MM_dd"))).arg(processIdentifier);
}

VLLogConfiguration::Options VLLogConfiguration::standardOptions()
{
    Options options;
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
    const QStringList pieces = fileName.section(QLatin1Char('.'), 0, 0).split(QLatin1Char('_'));
    if (pieces.size() < 4)
        return std::nullopt;
    const qsizetype n = pieces.size();
    Candidate candidate;
    candidate.fileName = fileName;
    candidate.processIdentifier = pieces.at(n - 1);
    // A date that does not exist (day 0 or 31 February) sorts as the oldest.
    candidate.date = QDate(leadingNumber(pieces.at(n - 4)), leadingNumber(pieces.at(n - 3)),
                           leadingNumber(pieces.at(n - 2)));
    if (!candidate.date.isValid())
        candidate.date = QDate(1, 1, 1);
    return candidate;
}

void VLLogConfiguration::pruneFolder(const QString &folder)
{
    QList<Candidate> reports;
    QList<Candidate> logs;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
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
    pruneCandidates(folder, reports, QStringLiteral("Deleted old report: %1"), QStringLiteral("Could not delete old report: %1"));
    pruneCandidates(folder, logs, QStringLiteral("Deleted old log: %1"), QStringLiteral("Could not delete old log: %1"));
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
            file->setThreshold(result.fileLevel);
            VLLogger::addAppender(file);
            result.file = file;
            haveFile = true;
        }
    }
    // The root passes what any appender takes, so a message no appender
    // would write is never built.
    if (haveFile) {
        VLLogger::rootLogger().setLevel(std::min(result.consoleLevel, result.fileLevel));
        pruneFolder(folder);
    } else {
        result.logFilePath.clear();
        result.console->setThreshold(std::max(result.consoleLevel, result.fileLevel));
        VLLogger::rootLogger().setLevel(result.console->threshold());
    }
    VLLogDebug(QStringLiteral("The logging system has been initialized."));
    return result;
}

const VLLogConfiguration::Result &VLLogConfiguration::configureOnce()
{
    static const Result result = configure(standardOptions());
    return result;
}
