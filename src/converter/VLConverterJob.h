#pragma once

#include "converter/VLConverterFailure.h"

#include <QString>
#include <QStringList>

// One job of the converter: what the application wrote into the job file
// whose path (UTF-8, Base64 with the standard alphabet) it passes after the
// operation, `upgrade` or `convert`.  The job file's root is `converter`;
// its children are text elements: `input-file`, `output-file`, for a
// conversion `importer` and `exporter`, the application's and platform's
// names and versions and, for an export, `selected-maps` with one `map`
// whose `id` names the map to export.
struct VLConverterJob
{
    enum Operation { Upgrade, Convert };

    Operation operation = Upgrade;
    QString jobFilePath;
    QString inputFile;
    QString outputFile;
    QString importer;
    QString exporter;
    QString applicationName;
    QString applicationVersion;
    QString platformName;
    QString platformVersion;
    // The identifiers of the maps to export; empty: every map.
    QStringList selectedMaps;

    // The native format's name in jobs.
    static const QString NativeFormatName; // "Vellumar5"

    // Reads the arguments after the program's name and the job file they
    // name.  False with a BadJob failure when the operation is unknown, the
    // path does not decode, or the job file is missing, malformed or lacks
    // what the operation needs.
    static bool fromArguments(const QStringList &arguments, VLConverterJob &job, VLConverterFailure &failure);
    // The argument that names a job file.
    static QString encodedPath(const QString &jobFilePath);
    // The job file's text for this job, as the application writes it.
    QByteArray XMLData() const;
};
