#pragma once

// A converter program for tests: a small shell script that answers the job
// contract as told, for the answers the real converter never gives (a
// crash, silence on a failure, a hang, "No Upgrade Required" to an older
// package).  Before its own lines it records what it was given in its
// folder: "arguments" (one a line), "job.xml" (a copy of the job file),
// "job-mode" (the job file's permissions), "stdin" (what it read),
// "environment" (QT_QPA_PLATFORM, XDG_RUNTIME_DIR and that folder's
// permissions).  Its lines may use $job, $input and $output.

#include "document/VLFileIO.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace vltest {

class ScriptedConverter
{
public:
    // `body`: shell lines run after the recording.
    explicit ScriptedConverter(const QString &body) { setBody(body); }

    void setBody(const QString &body)
    {
        const QString script =
            QStringLiteral("#!/bin/sh\n"
                           "dir='%1'\n"
                           "printf '%s\\n' \"$@\" > \"$dir/arguments\"\n"
                           "job=$(printf '%s' \"$2\" | base64 -d)\n"
                           "cp \"$job\" \"$dir/job.xml\"\n"
                           "stat -c %a \"$job\" > \"$dir/job-mode\"\n"
                           "cat > \"$dir/stdin\"\n"
                           "printf '%s\\n%s\\n%s\\n' \"$QT_QPA_PLATFORM\" \"$XDG_RUNTIME_DIR\" "
                           "\"$(stat -c %a \"$XDG_RUNTIME_DIR\")\" > \"$dir/environment\"\n"
                           "input=$(sed -n 's:^ *<input-file>\\(.*\\)</input-file>$:\\1:p' \"$job\")\n"
                           "output=$(sed -n 's:^ *<output-file>\\(.*\\)</output-file>$:\\1:p' \"$job\")\n")
                .arg(m_folder.path())
            + body + QLatin1Char('\n');
        QFile file(path());
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(script.toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char *name : {"arguments", "job.xml", "job-mode", "stdin", "environment"})
            QFile::remove(recorded(QLatin1String(name)));
    }

    QString path() const { return m_folder.filePath(QStringLiteral("scripted-convert")); }
    QString recorded(const QString &name) const { return m_folder.filePath(name); }
    QByteArray recordedBytes(const QString &name) const
    {
        QFile file(recorded(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList recordedLines(const QString &name) const
    {
        return QString::fromUtf8(recordedBytes(name)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool ran() const { return QFile::exists(recorded(QStringLiteral("arguments"))); }

private:
    QTemporaryDir m_folder;
};

// Every file below a folder with its digest, for "nothing changed".
inline QMap<QString, QByteArray> folderDigest(const QString &folder)
{
    QMap<QString, QByteArray> digest;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            digest.insert(path, QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
    }
    return digest;
}

// A copy of the package at `source` whose meta.xml says `version`, its
// entries in the same order; empty when it cannot be made.
inline QString packageWithVersion(const QString &source, const QByteArray &version, const QString &target)
{
    QTemporaryDir unpacked;
    if (!VLFileIO::decompressFile(source, unpacked.path()))
        return QString();
    QFile meta(unpacked.filePath(QStringLiteral("meta.xml")));
    if (!meta.open(QIODevice::ReadOnly))
        return QString();
    QByteArray text = meta.readAll();
    meta.close();
    const qsizetype at = text.indexOf("file-version=\"");
    if (at < 0)
        return QString();
    const qsizetype start = at + qsizetype(sizeof("file-version=\"")) - 1;
    text.replace(start, text.indexOf('"', start) - start, version);
    if (!meta.open(QIODevice::WriteOnly | QIODevice::Truncate) || meta.write(text) != text.size())
        return QString();
    meta.close();
    return VLFileIO::compressFiles(VLFileIO::entryNames(source), unpacked.path(), target) ? target : QString();
}

} // namespace vltest
