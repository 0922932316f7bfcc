#pragma once

#include "platform/VLLogger.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <limits>
#include <memory>
#include <optional>

// The application's logging set-up, made once at start before anything else
// logs: the console at the `ConsoleLevel` threshold (error by default), the
// run's own log file "VLLog_<yyyy_MM_dd>_<pid>.log" in the error-reporter
// folder at the `LoggingLevel` threshold (warn by default), and the pruning
// that keeps the ten newest logs and the ten newest archived reports there.
// Without a usable folder only the console logs, at the more severe of the
// two thresholds.
class VLLogConfiguration
{
public:
    struct Options
    {
        // The per-user application-support folder; empty when the system names none.
        QString supportFolder;
        QString bundleIdentifier;
        QDateTime startDate;
        qint64 processIdentifier = 0;
        // The user's `ConsoleLevel` and `LoggingLevel` (invalid: not set).
        QVariant consoleLevelName;
        QVariant loggingLevelName;
        // The size at which the log file is moved aside and begun anew.
        qint64 maximumLogFileSize = MaximumLogFileSize;
    };

    // What the set-up made.
    struct Result
    {
        std::shared_ptr<VLConsoleAppender> console;
        std::shared_ptr<VLFileAppender> file; // null: console only
        QString logFilePath;
        VLLogLevel consoleLevel = VLLogLevel::Error;
        VLLogLevel fileLevel = VLLogLevel::Warn;
    };

    // The options of this process: the system's data folder, the standard
    // user defaults, now and this process.
    static Options standardOptions();
    // Configures the facility with these options: adds the appenders to the
    // shared loggers, prunes, logs "The logging system has been initialized."
    static Result configure(const Options &options);
    // `configure` with the standard options, once per process; later calls
    // answer the first result.
    static const Result &configureOnce();

    // <support folder>/<last component of the bundle identifier>/Vellumar Error Reporter
    static QString errorReporterFolder(const QString &supportFolder, const QString &bundleIdentifier);
    // The folder of this process (empty when the system names no data folder).
    static QString errorReporterFolder();
    // "VLLog_<yyyy_MM_dd>_<pid>.log"
    static QString logFileName(const QDate &startDate, qint64 processIdentifier);

    // A pruning candidate read from a file name
    // "<...>_<year>_<month>_<day>_<pid>[.<generation>].<ext>".
    struct Candidate
    {
        // A log being written has no generation and is the newest of its run.
        static constexpr int LiveGeneration = std::numeric_limits<int>::max();
        QString fileName;
        QString processIdentifier;
        QDate date;
        int generation = LiveGeneration;
    };
    // None for a name that is not one of a log ("VLLog_<yyyy>_<MM>_<dd>_<pid>.log",
    // or rotated with a generation before ".log") or an archived report
    // ("VL<kind>_..._<yyyy>_<MM>_<dd>_<pid>.VLReport") with a real date.
    static std::optional<Candidate> parseCandidateName(const QString &fileName);
    // Keeps the ten newest archived reports and the ten newest logs directly
    // inside the folder; `latest.VLReport`, `keptName` (the running log),
    // names that do not parse, other files and subfolders are left alone.
    static void pruneFolder(const QString &folder, const QString &keptName = QString());

    static constexpr int KeptFileCount = 10;
    static constexpr qint64 MaximumLogFileSize = 4 * 1024 * 1024;
};
