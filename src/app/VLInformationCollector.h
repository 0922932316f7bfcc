#pragma once

#include <QString>
#include <QVariantMap>

// The facts about the program, the system and the user that every error
// report carries ("Vellumar Edition", "Vellumar Version", "pid",
// "MacOS Version", "User Name", "Date", "DateStarted", ...).
class VLInformationCollector
{
public:
    // A new dictionary with the collector's keys.
    static QVariantMap systemAndUserInformation();
    // The account's full name (its GECOS name, else the login name); none
    // when that is "Root User".
    static QString userName();
    // None: Linux keeps no address card of the user's own.
    static QString userEmailAddress();
    // "<major>.<minor>.<bug fix>" of the running system; empty when it cannot be read.
    static QString systemVersionString();

    // The build version beside the short version ("5.0.0 (5000)").
    static const QString BuildVersion;
};

// Writes `latest.VLReport` whole and atomically into the error-reporter folder.
class VLErrorReportWriter
{
public:
    enum class Result { Written, NoSupportFolder, FolderNotCreated, NotWritten };
    struct Outcome
    {
        Result result = Result::NotWritten;
        QString folder;
        QString filePath;
    };
    // `folder` empty: the application-support folder names none.
    static Outcome writeLatestReport(const QVariantMap &report, const QString &folder);
    // Into this process's error-reporter folder.
    static Outcome writeLatestReport(const QVariantMap &report);
    static const QString LatestReportName; // "latest.VLReport"
};
