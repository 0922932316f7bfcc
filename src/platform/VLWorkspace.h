#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

// Opens files and URLs with the user's applications: the one place the
// program hands anything to the desktop.  Tests install a workspace whose
// openWithDesktop records instead of launching.
//
// A file is never run: programs, scripts, shared libraries and desktop
// launchers are shown in their folder instead of being opened.
class VLWorkspace
{
public:
    virtual ~VLWorkspace() = default;

    // A file or folder opened with its application (a folder in the file
    // manager).  False when there is nothing at the path or the desktop
    // could not open it.
    bool openFile(const QString &path);
    // A file URL goes through openFile; any other URL with a scheme is
    // handed to its handler.  False for a URL without a scheme.
    bool openURL(const QUrl &url);
    // A clicked link's address: in its text every "%23" becomes "#" (links
    // written by other programs escape the fragment), an "omnifocus:" address
    // first starts that application, and the address is then opened.
    bool openLinkAddress(const QUrl &url);
    // Opens the file with the application of a desktop entry: the entry's
    // command made into an argument vector with the file filled in, started
    // without a shell.  False when there is nothing at the path, the entry
    // does not parse or its program cannot be started.  A file that would
    // run is shown in its folder instead, as with openFile.
    bool openFileWithApplication(const QString &path, const QString &applicationEntry);
    // Shows the item in its folder in the file manager.
    bool selectFile(const QString &path);
    // Starts an application by name.  Names of other desktops are not
    // resolved to programs here: logged, false.
    virtual bool launchApplication(const QString &name);

    // Moves the file or folder to the user's trash. False, with the item left
    // where it was, when there is no trash to take it: Qt, finding no data
    // folder for the home trash, would otherwise put the item into the
    // working folder and still report success.
    static bool moveToTrash(const QString &path);

    // Whether opening the file would run code: execute permission, a "#!"
    // or executable header, or a program, script, library or launcher type.
    static bool isExecutableTarget(const QString &path);

    // The workspace in use; never null.  Setting null brings back the
    // desktop's.
    static std::shared_ptr<VLWorkspace> sharedWorkspace();
    static void setSharedWorkspace(std::shared_ptr<VLWorkspace> workspace);

private:
    // What opening the path comes to before any program is asked: false
    // when nothing is there, the folder shown when the file would run;
    // none when it may be opened.
    std::optional<bool> refusedToOpen(const QString &path);

protected:
    // Hands the URL to the desktop (xdg-open and the like).
    virtual bool openWithDesktop(const QUrl &url);
    // Starts the program with the arguments, detached; the program is found
    // on PATH when it is not a path.
    virtual bool startProcess(const QString &program, const QStringList &arguments);
};
