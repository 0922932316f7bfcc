#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

namespace vltest {

// A desktop of our own for the length of a test: XDG_DATA_DIRS and
// XDG_CONFIG_DIRS point into a temporary folder, whose "share/applications"
// holds the desktop entries the test writes and whose "etc/mimeapps.list"
// the user's choices.  The previous values come back at the end.
class FakeApplications
{
public:
    FakeApplications()
    {
        // The type database reads its folders once: read them before they
        // are pointed elsewhere.
        QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain"));
        m_dataDirs = qgetenv("XDG_DATA_DIRS");
        m_configDirs = qgetenv("XDG_CONFIG_DIRS");
        QDir(m_root.path()).mkpath(QStringLiteral("share/applications"));
        QDir(m_root.path()).mkpath(QStringLiteral("etc"));
        // The type database is looked for in the same folders, and looked
        // for again now and then: it stays reachable from ours.
        const QString types = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                     QStandardPaths::LocateDirectory);
        if (!types.isEmpty())
            QFile::link(types, m_root.filePath(QStringLiteral("share/mime")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataFolder()));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configFolder()));
    }
    ~FakeApplications()
    {
        restore("XDG_DATA_DIRS", m_dataDirs);
        restore("XDG_CONFIG_DIRS", m_configDirs);
    }
    FakeApplications(const FakeApplications &) = delete;
    FakeApplications &operator=(const FakeApplications &) = delete;

    QString dataFolder() const { return m_root.filePath(QStringLiteral("share")); }
    QString configFolder() const { return m_root.filePath(QStringLiteral("etc")); }

    // Writes "<relativePath>" under the applications folder; its path.
    QString writeEntry(const QString &relativePath, const QByteArray &text) const
    {
        const QString path = QDir(dataFolder()).filePath(QStringLiteral("applications/") + relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        write(path, text);
        return path;
    }
    // A plain application entry.
    QString writeApplication(const QString &id, const QString &name, const QString &exec,
                             const QString &mimeTypes) const
    {
        return writeEntry(id, QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nMimeType=%3\n")
                                  .arg(name, exec, mimeTypes)
                                  .toUtf8());
    }
    void writeMimeApps(const QByteArray &text) const
    {
        write(QDir(configFolder()).filePath(QStringLiteral("mimeapps.list")), text);
    }

private:
    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }
    static void restore(const char *name, const QByteArray &value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QTemporaryDir m_root;
    QByteArray m_dataDirs, m_configDirs;
};

} // namespace vltest
