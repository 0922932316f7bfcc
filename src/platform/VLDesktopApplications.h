#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An application the desktop knows from its desktop entry (a ".desktop" file
// in an "applications" folder of the data folders).
struct VLDesktopApplication
{
    // The entry's name relative to its applications folder, with "/" made
    // "-": "org.example.Viewer.desktop".
    QString desktopId;
    // The entry file itself: the application's address.
    QString path;
    QString name;
    QString iconName;
    QString exec;
    QStringList mimeTypes;

    // The theme's icon of that name, or the file when the name is a path.
    QIcon icon() const;
};

// The applications of the desktop and the file types they open, read the way
// the freedesktop menus read them: entries from "applications" in
// XDG_DATA_HOME then XDG_DATA_DIRS (an earlier folder hides a later entry of
// the same id), choices from the "mimeapps.list" files (each folder's
// "<desktop>-mimeapps.list" for XDG_CURRENT_DESKTOP first) of XDG_CONFIG_HOME,
// XDG_CONFIG_DIRS and the data folders' "applications".  Entries that do not
// parse, are hidden, are not applications or need a terminal are skipped.
class VLDesktopApplications
{
public:
    // The folders the environment names.
    VLDesktopApplications();
    // Given folders: data folders (each holding "applications") and config
    // folders (each holding "mimeapps.list"), most important first.
    VLDesktopApplications(QStringList dataFolders, QStringList configFolders);

    // The application the user chose for the type (or a type it inherits):
    // the first installed one of "Default Applications".
    std::optional<VLDesktopApplication> preferredApplicationForType(const QString &mimeType) const;
    // Every application that opens the type or one it inherits: the
    // preferred one, the user's added ones, then the rest by name; those the
    // user removed left out.
    QList<VLDesktopApplication> applicationsForType(const QString &mimeType) const;

    // The preferred application for a file name's extension, typed by name.
    std::optional<VLDesktopApplication> preferredApplicationForFileName(const QString &fileName) const;
    // The applications for a file, typed by its name and its content.
    QList<VLDesktopApplication> applicationsForFile(const QString &path, const QString &fileName = QString()) const;

    // The entry at `path`, or none when it does not parse, is hidden, needs
    // a terminal, or is not an application with a command.
    static std::optional<VLDesktopApplication> applicationAtPath(const QString &path);

    // The entry's command as an argument vector for opening `file`: the Exec
    // line split by its quoting rules, its field codes filled ("%f" the path,
    // "%u" its file URL, "%i" the icon, "%c" the name, "%k" the entry, "%%"
    // a percent sign; the old codes dropped), the path added at the end
    // when the line names no file.  Empty when the line is malformed.
    static QStringList argumentsForOpening(const VLDesktopApplication &application, const QString &file);

private:
    struct Associations
    {
        QStringList defaults, added, removed;
    };
    QList<VLDesktopApplication> installedApplications() const;
    Associations associationsFor(const QStringList &types) const;

    QStringList m_dataFolders;
    QStringList m_configFolders;
};
