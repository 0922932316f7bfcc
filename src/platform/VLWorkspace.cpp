/*
 * Decides whether a file or URL may be opened and passes it on to the desktop or to a chosen
 * application. The file-opening methods first ask `refusedToOpen`, which uses `isExecutableTarget`
 * to turn anything that would run into a view of its folder. What passes ends in `openWithDesktop`
 * or `startProcess`, the two virtual methods that touch the system, so a subclass can replace them
 * and keep the checks. The shared workspace is created on first request and guarded by a mutex.
 */
#include "platform/VLWorkspace.h"

#include "platform/VLDesktopApplications.h"
#include "platform/VLLogger.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <mutex>

VL_LOGGER(VLWorkspace)

namespace {

// Guards `g_workspace`, which is null until `sharedWorkspace` is first called and again after null
// has been set.
std::mutex g_workspaceMutex;
std::shared_ptr<VLWorkspace> g_workspace;

// Types whose "opening" runs them.
const QStringList kExecutableMimeTypes = {QStringLiteral("application/x-executable"),
                                          QStringLiteral("application/x-pie-executable"),
                                          QStringLiteral("application/x-sharedlib"),
                                          QStringLiteral("application/x-shellscript"),
                                          QStringLiteral("application/x-desktop"),
                                          QStringLiteral("application/x-ms-dos-executable"),
                                          QStringLiteral("application/x-msdownload"),
                                          QStringLiteral("application/x-msi"),
                                          QStringLiteral("application/vnd.microsoft.portable-executable"),
                                          QStringLiteral("application/java-archive"),
                                          QStringLiteral("application/x-java-archive"),
                                          QStringLiteral("application/x-java-jnlp-file"),
                                          QStringLiteral("application/x-perl"),
                                          QStringLiteral("application/x-ruby"),
                                          QStringLiteral("text/x-python"),
                                          QStringLiteral("text/x-python3"),
                                          QStringLiteral("application/x-php"),
                                          QStringLiteral("application/x-appimage"),
                                          QStringLiteral("application/vnd.appimage"),
                                          QStringLiteral("application/x-deb"),
                                          QStringLiteral("application/vnd.debian.binary-package"),
                                          QStringLiteral("application/x-rpm"),
                                          QStringLiteral("application/vnd.flatpak.ref"),
                                          QStringLiteral("application/x-executable-script")};

// Entries are lower case and without the dot, because `isExecutableTarget` looks up a lower-cased
// `suffix()`, the part after the last dot.
const QSet<QString> kExecutableSuffixes = {
    QStringLiteral("desktop"), QStringLiteral("sh"),       QStringLiteral("bash"),     QStringLiteral("zsh"),
    QStringLiteral("csh"),     QStringLiteral("ksh"),      QStringLiteral("fish"),     QStringLiteral("py"),
    QStringLiteral("pyw"),     QStringLiteral("pl"),       QStringLiteral("rb"),       QStringLiteral("php"),
    QStringLiteral("js"),      QStringLiteral("command"),  QStringLiteral("tool"),     QStringLiteral("run"),
    QStringLiteral("bin"),     QStringLiteral("appimage"), QStringLiteral("exe"),      QStringLiteral("com"),
    QStringLiteral("bat"),     QStringLiteral("cmd"),      QStringLiteral("msi"),      QStringLiteral("jar"),
    QStringLiteral("jnlp"),    QStringLiteral("deb"),      QStringLiteral("rpm"),      QStringLiteral("flatpakref"),
    QStringLiteral("snap"),    QStringLiteral("so"),       QStringLiteral("ps1"),      QStringLiteral("vbs"),
    QStringLiteral("wsf"),     QStringLiteral("scpt"),     QStringLiteral("workflow"), QStringLiteral("app"),
    QStringLiteral("lnk"),     QStringLiteral("action"),   QStringLiteral("kdesktop")};

} // namespace

bool VLWorkspace::moveToTrash(const QString &path)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Creating the data folder first gives Qt a place for the home trash, which a new account may
    // not have yet.
    if (dataHome.isEmpty() || !QDir().mkpath(dataHome)) {
        VLLogWarn(QStringLiteral("No folder for the trash: %1 is not moved to it").arg(path));
        return false;
    }
    QFile item(path);
    if (!item.moveToTrash())
        return false;
    // After a successful move the `QFile` carries the item's new name. An absolute one lies in a
    // real trash folder; a relative one means the item landed under the working folder, which
    // counts as failure.
    if (QFileInfo(item.fileName()).isAbsolute())
        return true;
    // Moved all the same, relative to the working folder: put it back.
    VLLogWarn(QStringLiteral("The trash took %1 as %2; it is put back").arg(path, item.fileName()));
    QFile::rename(item.fileName(), path);
    return false;
}

// Checks run from cheap to costly: permission, suffix, first bytes, then MIME type. One match is
// enough, so a script without execute permission is still caught.
bool VLWorkspace::isExecutableTarget(const QString &path)
{
    const QFileInfo info(path);
    // Judge what a link points at.
    const QFileInfo target(info.isSymLink() ? info.canonicalFilePath() : info.absoluteFilePath());
    // Must come before the suffix test, or a folder named "old.app" would count as a program.
    if (target.isDir())
        return false;
    if (target.isFile() && target.isExecutable())
        return true;
    // Both names are looked at: a link "notes.txt" to "run.sh" is caught by its target's suffix, a
    // link "run.sh" to "notes.txt" by its own.
    if (kExecutableSuffixes.contains(target.suffix().toLower())
        || kExecutableSuffixes.contains(info.suffix().toLower()))
        return true;
    QFile file(target.absoluteFilePath());
    // Catches programs whose suffix says nothing, such as "libx.so.1", where the suffix is "1". A
    // file that cannot be opened for reading goes on to the MIME test.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(4);
        if (head.startsWith("#!")
            || head
                   == QByteArrayLiteral("\x7f"
                                        "ELF")
            || head.startsWith("MZ"))
            return true;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(target);
    for (const QString &name : kExecutableMimeTypes) {
        // `inherits` also accepts types derived from a listed one, so the list need not name every
        // subtype.
        if (type.inherits(name))
            return true;
    }
    return false;
}

// The result has three outcomes: no value lets the caller go on, while a value is the caller's
// final answer. For a script that answer is what `selectFile` returned, so `openFile` can give
// true although the script itself was not opened.
std::optional<bool> VLWorkspace::refusedToOpen(const QString &path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    if (isExecutableTarget(path)) {
        VLLogWarn(QStringLiteral("Not running %1: showing it in its folder").arg(path));
        return selectFile(path);
    }
    return std::nullopt;
}

bool VLWorkspace::openFile(const QString &path)
{
    if (const std::optional<bool> refused = refusedToOpen(path))
        return *refused;
    // Made absolute because a file URL has no working folder to resolve a relative path against.
    return openWithDesktop(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool VLWorkspace::openURL(const QUrl &url)
{
    // Sends file links through the executable check; handing them straight to the desktop would
    // bypass it.
    if (url.isLocalFile())
        return openFile(url.toLocalFile());
    if (url.scheme().isEmpty() || url.scheme() == QStringLiteral("file"))
        return false;
    return openWithDesktop(url);
}

bool VLWorkspace::openLinkAddress(const QUrl &url)
{
    // The replacement works on the encoded text, where an escaped "#" is still visible as "%23":
    // "x:a%23b" becomes "x:a#b", and parsing it again makes "b" the fragment.
    QString text = QString::fromUtf8(url.toEncoded());
    text.replace(QStringLiteral("%23"), QStringLiteral("#"), Qt::CaseInsensitive);
    // The launch result is ignored: the address is opened whether or not the application could be
    // started.
    if (text.startsWith(QStringLiteral("omnifocus:")))
        launchApplication(QStringLiteral("OmniFocus"));
    return openURL(QUrl(text, QUrl::TolerantMode));
}

bool VLWorkspace::openFileWithApplication(const QString &path, const QString &applicationEntry)
{
    // Choosing an application does not lift the check: a script is shown in its folder even when
    // the entry names a text editor.
    if (const std::optional<bool> refused = refusedToOpen(path))
        return *refused;
    const QFileInfo info(path);
    const auto application = VLDesktopApplications::applicationAtPath(applicationEntry);
    if (!application) {
        VLLogWarn(QStringLiteral("No application at %1 to open %2 with").arg(applicationEntry, path));
        return false;
    }
    QStringList arguments = VLDesktopApplications::argumentsForOpening(*application, info.absoluteFilePath());
    // `takeFirst` below needs at least one element. The first is the program, the remainder its
    // arguments.
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    return startProcess(program, arguments);
}

bool VLWorkspace::selectFile(const QString &path)
{
    const QFileInfo info(path);
    // `exists()` follows links and is false for a dangling one, yet the link itself can still be
    // shown, hence the second test.
    if (!info.exists() && !info.isSymLink())
        return false;
    // The folder that holds the item, opened as a folder: nothing in it runs.
    return openWithDesktop(QUrl::fromLocalFile(info.absoluteDir().absolutePath()));
}

bool VLWorkspace::launchApplication(const QString &name)
{
    VLLogInfo(QStringLiteral("No application named %1 to launch").arg(name));
    return false;
}

bool VLWorkspace::openWithDesktop(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool VLWorkspace::startProcess(const QString &program, const QStringList &arguments)
{
    // An absolute path is used as given; other names are searched for on PATH, and an empty result
    // means nothing was found.
    const QString found = QFileInfo(program).isAbsolute() ? program : QStandardPaths::findExecutable(program);
    // Success means that the process was started; how it ends, or whether it opened the file, is
    // not known here.
    if (found.isEmpty() || !QProcess::startDetached(found, arguments)) {
        VLLogWarn(QStringLiteral("Could not start %1").arg(program));
        return false;
    }
    return true;
}

// Returns shared ownership, so a caller can go on using its workspace after another one has been
// installed.
std::shared_ptr<VLWorkspace> VLWorkspace::sharedWorkspace()
{
    std::lock_guard lock(g_workspaceMutex);
    if (!g_workspace)
        g_workspace = std::make_shared<VLWorkspace>();
    return g_workspace;
}

// Null is allowed and makes the next `sharedWorkspace` call create a plain `VLWorkspace`. The
// previous one may be destroyed here with the lock held, so a subclass destructor must not call
// `sharedWorkspace`: the mutex is not recursive.
void VLWorkspace::setSharedWorkspace(std::shared_ptr<VLWorkspace> workspace)
{
    std::lock_guard lock(g_workspaceMutex);
    g_workspace = std::move(workspace);
}
