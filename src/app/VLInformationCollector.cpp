/*
 * Gathers the facts that identify a run of the program into one dictionary, and writes a report
 * dictionary to disk as an indented property list. The collector's functions are static and keep
 * nothing between calls; the name and the dates are read afresh each time. The writer does not
 * call the collector: its caller hands over the finished report, and learns of a failure from the
 * outcome's result.
 */
#include "app/VLInformationCollector.h"

#include "app/VLApplication.h"
#include "app/VLLogConfiguration.h"
#include "platform/VLPropertyList.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <pwd.h>
#include <unistd.h>

const QString VLInformationCollector::BuildVersion = QStringLiteral("5000");
const QString VLErrorReportWriter::LatestReportName = QStringLiteral("latest.VLReport");

QVariantMap VLInformationCollector::systemAndUserInformation()
{
    QVariantMap facts;
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    facts.insert(QStringLiteral("Vellumar Edition Base"), executable);
    facts.insert(QStringLiteral("Vellumar Edition"), executable + QStringLiteral(" (VL)"));
    facts.insert(QStringLiteral("Vellumar Version"),
                 QStringLiteral("%1 (%2)").arg(QCoreApplication::applicationVersion(), BuildVersion));
    facts.insert(QStringLiteral("pid"), qint64(QCoreApplication::applicationPid()));
    facts.insert(QStringLiteral("MacOS Version"), systemVersionString());
    const QString name = userName();
    // Name and email are left out when empty, whereas the system version above is inserted even as
    // an empty string.
    if (!name.isEmpty())
        facts.insert(QStringLiteral("User Name"), name);
    const QString email = userEmailAddress();
    if (!email.isEmpty())
        facts.insert(QStringLiteral("User Email"), email);
    facts.insert(QStringLiteral("Date"), QDateTime::currentDateTime());
    VLApplication *application = VLApplication::sharedApplication();
    // Without an application object the present moment stands in, so the key exists either way.
    facts.insert(QStringLiteral("DateStarted"), application ? application->startTime() : QDateTime::currentDateTime());
    return facts;
}

QString VLInformationCollector::userName()
{
    QString name;
    // The entry lives in storage that a later getpwuid call may overwrite, so its text is copied
    // into a QString at once. An account without an entry gives null, and the name stays empty.
    if (const passwd *account = getpwuid(getuid())) {
        // GECOS: "Full Name,room,work phone,home phone,other".
        name = QString::fromLocal8Bit(account->pw_gecos ? account->pw_gecos : "")
                   .section(QLatin1Char(','), 0, 0)
                   .trimmed();
        // A GECOS field such as ",,," has an empty first section; the login name then takes its
        // place.
        if (name.isEmpty())
            name = QString::fromLocal8Bit(account->pw_name ? account->pw_name : "");
    }
    if (name == QLatin1String("Root User"))
        return QString();
    return name;
}

QString VLInformationCollector::userEmailAddress()
{
    return QString();
}

QString VLInformationCollector::systemVersionString()
{
    if (VLApplication::osVersionMajor() <= 0)
        return QString();
    return QStringLiteral("%1.%2.%3")
        .arg(VLApplication::osVersionMajor())
        .arg(VLApplication::osVersionMinor())
        .arg(VLApplication::osVersionBugFix());
}

VLErrorReportWriter::Outcome VLErrorReportWriter::writeLatestReport(const QVariantMap &report, const QString &folder)
{
    Outcome outcome;
    if (folder.isEmpty()) {
        outcome.result = Result::NoSupportFolder;
        return outcome;
    }
    // Filled in before the disk is touched, so that the later failures can still name the folder
    // and the file.
    outcome.folder = folder;
    outcome.filePath = QDir(folder).filePath(LatestReportName);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        outcome.result = Result::FolderNotCreated;
        return outcome;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. If opening,
    // writing or committing fails, a report from an earlier run stays as it was.
    QSaveFile file(outcome.filePath);
    if (!file.open(QIODevice::WriteOnly) || !VLPropertyList::write(file, report, VLPropertyList::Formatting::Indented)
        || !file.commit()) {
        outcome.result = Result::NotWritten;
        return outcome;
    }
    outcome.result = Result::Written;
    return outcome;
}

VLErrorReportWriter::Outcome VLErrorReportWriter::writeLatestReport(const QVariantMap &report)
{
    return writeLatestReport(report, VLLogConfiguration::errorReporterFolder());
}
