/*
 * Carries out the commands that make, open, save, duplicate, revert, close and autosave documents,
 * and keeps window titles, the recent list and the Window menu in step with them. The controller's
 * document list is the shared state: a document is added there first, then gets its window, and
 * lookups from a window back to its document walk that list. Commands enter through
 * performSelector(), which serves the application-level ones first and then works on the document
 * of the key window; validateUserInterfaceItem() follows the same split. Larger native packages
 * are read in the background and shown by a callback, while other openings run to their end within
 * the call. Closing is asynchronous too, so its outcome arrives in a handler and the document is
 * held weakly meanwhile.
 */
#include "app/VLDocumentArchitecture.h"

#include "app/VLApplication.h"
#include "app/VLDocumentCommands.h"
#include "app/VLMainMenu.h"
#include "document/VLAutosavedContents.h"
#include "document/VLDocumentController.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "output/VLDocumentPrinting.h"
#include "output/VLExporter.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "window/VLMainWindowController.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <algorithm>

VL_LOGGER(VLDocumentArchitecture)

const QString VLDocumentArchitecture::RecentDocumentsKey = QStringLiteral("VLRecentDocumentPaths");

namespace {

// Null for a null document, for one without a window controller, and for one whose controller is
// of another class, since the dynamic_cast then yields null. Callers therefore need a single null
// check.
VLMainWindowController *windowControllerOf(VLPersistentDocument *document)
{
    return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
}

// Shared by the Open and Save As panels. It offers the whole list of openable extensions;
// saveDocumentAs() narrows that to the native type afterwards, because documents are written in
// that format alone there.
VLFilePanelRequest documentPanelRequest(const QString &title)
{
    VLFilePanelRequest request;
    request.title = title;
    request.extensions = VLDocumentArchitecture::openableExtensions();
    request.typeDescription = VLLocalizedString("Vellumar Documents");
    return request;
}

} // namespace

// `menu` may be null, in which case no menu is filled here. The timer is only connected at this
// point; it stays idle until setAutosavingDelay() gets a positive delay.
VLDocumentArchitecture::VLDocumentArchitecture(VLDocumentController &controller, VLCommandRouter &router,
                                               VLMainMenu *menu)
    : m_controller(controller), m_router(router), m_menu(menu), m_autosaveTimer(new QTimer(this))
{
    connect(m_autosaveTimer, &QTimer::timeout, this, [this] { autosaveDocuments(); });
    // The current document is the one whose window the user works in.
    if (qApp) {
        // When the focus goes to a window that belongs to no document, or to none, keyDocument()
        // is null and the previous current document stays.
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
            if (VLPersistentDocument *document = keyDocument())
                m_controller.setCurrentDocument(document);
        });
    }
    // A document that closes, however it closed, leaves the controller once
    // its tear-down is over. The controller drops it too; removing it here
    // as well (a no-op the second time) lets the commands be validated
    // against the list without it, whichever of the two runs first.
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, VLPersistentDocument::WillCloseNotification, nullptr, [this](const VLNotification &n) {
        auto *document = qobject_cast<VLPersistentDocument *>(n.object());
        if (!document)
            return;
        QPointer<QObject> alive(document);
        QTimer::singleShot(0, this, [this, document] {
            m_controller.removeDocument(document);
            m_router.validateAllActions();
        });
    });
    // The modified mark follows every change, undo and redo.
    for (const QString &name : {VLUndoManager::DidCloseUndoGroupNotification, VLUndoManager::DidUndoChangeNotification,
                                VLUndoManager::DidRedoChangeNotification}) {
        // One user action can close several undo groups, so the update is queued once per turn of
        // the event loop: with three notifications in a row the first sets the flag and starts the
        // timer, the other two return at once, and the titles are set a single time.
        center.addObserver(this, name, nullptr, [this](const VLNotification &) {
            if (m_titleUpdateQueued)
                return;
            m_titleUpdateQueued = true;
            QTimer::singleShot(0, this, [this] {
                // Cleared before the update, not after it, so that a change announced while the
                // titles are being set queues another pass instead of being swallowed.
                m_titleUpdateQueued = false;
                updateWindowTitles();
            });
        });
    }
    if (m_menu && m_menu->windowMenu()) {
        QMenu *windows = m_menu->windowMenu();
        // Rebuilt at each opening of the menu, so documents that came, went or were renamed in
        // between need no bookkeeping here.
        connect(windows, &QMenu::aboutToShow, this, [this, windows] { rebuildWindowList(windows); });
    }
    if (m_menu && m_menu->openRecentMenu()) {
        QMenu *recent = m_menu->openRecentMenu();
        connect(recent, &QMenu::aboutToShow, this, [this, recent] { rebuildOpenRecentMenu(recent); });
        // Filled once right away as well, so that the menu already has its items before it is
        // shown for the first time.
        rebuildOpenRecentMenu(recent);
    }
}

// The notification center is shared and the registered handlers capture `this`; left registered,
// they would be called on a destroyed object.
VLDocumentArchitecture::~VLDocumentArchitecture()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

// Extensions offered in the open panel. It is a filter for the panel only: the opening methods
// here do not consult it, so a path that arrives another way is judged by the controller. A new
// importer needs its extension here to be selectable.
QStringList VLDocumentArchitecture::openableExtensions()
{
    // Foreign files open as imported, untitled documents.
    return {QStringLiteral("vl5"),      QStringLiteral("vltheme"), QStringLiteral("opml"), QStringLiteral("mm"),
            QStringLiteral("xmind"),    QStringLiteral("txt"),     QStringLiteral("mmap"), QStringLiteral("xml"),
            QStringLiteral("vlind"),    QStringLiteral("imm"),     QStringLiteral("imx"),  QStringLiteral("smm-doc"),
            QStringLiteral("mindnode"), QStringLiteral("oo3")};
}

// --- Application level ---------------------------------------------------------------

std::shared_ptr<VLPersistentDocument> VLDocumentArchitecture::newDocument()
{
    // On failure the error is shown here and the caller gets null, so it need not report anything
    // itself.
    VLError error;
    auto document = VLPersistentDocument::initWithType(VLDocumentController::NativeTypeName, &error);
    if (!document) {
        presentError(nullptr, error);
        return nullptr;
    }
    // Added before the window is made: documentForWindow() and updateWindowTitles() reach windows
    // only through the controller's list, so a window whose document is not in it could not be
    // matched to a command or get its title.
    m_controller.addDocument(document);
    document->makeWindowControllers();
    updateWindowTitles();
    return document;
}

// Opens a file within the call, or brings forward the document that already has it. Paths are
// compared in canonical form, so a symbolic link and its target count as the same file. A missing
// file has an empty canonical path; it matches no document and is left to the controller, which
// supplies the error.
std::shared_ptr<VLPersistentDocument> VLDocumentArchitecture::openDocumentAtPath(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString canonical = QFileInfo(absolute).canonicalFilePath();
    for (const auto &document : m_controller.documents()) {
        if (!document->fileURL().isEmpty() && !canonical.isEmpty()
            && QFileInfo(document->fileURL()).canonicalFilePath() == canonical) {
            // An already open document is only shown and made current; it is not read again, and
            // the recent list keeps its order.
            if (auto *window = document->mainWindowController())
                window->showWindow();
            m_controller.setCurrentDocument(document.get());
            return document;
        }
    }
    VLError error;
    auto document = m_controller.openDocumentWithContentsOfURL(absolute, &error);
    if (!document) {
        // A failure may come with a null error, which means there is nothing to tell the user. The
        // caller still sees it by the null result.
        if (!error.isNull()) {
            VLLogError(QStringLiteral("Could not open %1: %2").arg(absolute, error.localizedDescription()));
            presentError(nullptr, error);
        }
        return nullptr;
    }
    noteNewRecentDocument(absolute);
    updateWindowTitles();
    return document;
}

// A file read in the background: the panel shown meanwhile and whoever waits.
struct VLDocumentArchitecture::Opening
{
    // May be null, as the factory can return nothing. The opening is shared by the table of
    // running openings and the completion callback, so the panel lives until that callback closes
    // it.
    std::unique_ptr<VLProgressPanelControlling> panel;
    // Called once the outcome is known, with the document or null; may be empty.
    OpenedHandler done;
};

namespace {

// The single storage behind the getter and the setter below, returned by reference so that the
// setter can assign to it. Being static, the threshold holds for the whole process.
qint64 &packageBytesInBackground()
{
    // About two thousand topics: below that the reading is over before a
    // panel would have been seen.
    static qint64 bytes = 256 * 1024;
    return bytes;
}

} // namespace

// Size in bytes from which a native package is read in the background. The test is "smaller than",
// so with the initial 262144 a file of 262143 bytes is read within the call and one of 262144
// bytes is not.
qint64 VLDocumentArchitecture::packageBytesToReadInBackground()
{
    return packageBytesInBackground();
}

// A negative value becomes 0. With 0 no file counts as too small, so even tiny native packages
// take the background path, provided a progress panel factory is installed.
void VLDocumentArchitecture::setPackageBytesToReadInBackground(qint64 bytes)
{
    packageBytesInBackground() = std::max<qint64>(0, bytes);
}

// Opens a file without blocking when that is worth it, otherwise hands over to
// openDocumentAtPath(). `done` may therefore run before this method returns or much later, and
// callers must cope with both. It gets the document, or null when none was opened by this call.
void VLDocumentArchitecture::openDocumentAtPathInBackground(const QString &path, OpenedHandler done)
{
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
    const QString canonical = info.canonicalFilePath();
    // The same file is being read already. The second request ends at once with null, which here
    // does not mean that the file failed: the first request goes on and will show the document.
    if (!canonical.isEmpty() && m_openings.contains(canonical)) {
        if (done)
            done(nullptr);
        return;
    }
    // Looks for a document that has this file already. Such a file goes to openDocumentAtPath(),
    // which repeats the search and brings the window forward.
    bool open = false;
    for (const auto &document : m_controller.documents())
        open =
            open || (!document->fileURL().isEmpty() && QFileInfo(document->fileURL()).canonicalFilePath() == canonical);
    // Only the native package is read off this thread; a foreign file goes
    // through the converter with its own panel, a missing one fails at once.
    const QString typeName = VLDocumentController::typeForContentsOfURL(info.filePath());
    // An unrecognised type counts as native, so it may be read in the background as a native
    // package and fail there with the reader's error.
    const bool native = typeName.isEmpty() || typeName == VLDocumentController::NativeTypeName;
    const auto &makePanel = VLDocumentServices::shared().makeProgressPanel;
    // Each of these cases is settled within the call: an open document is just shown, a foreign,
    // missing or irregular file is left to the direct path, a small package is read quickly, and
    // without a panel factory there would be no sign of the work going on.
    if (open || !native || canonical.isEmpty() || !info.isFile() || info.size() < packageBytesToReadInBackground()
        || !makePanel) {
        const auto document = openDocumentAtPath(path);
        if (done)
            done(document);
        return;
    }
    // Held by a shared pointer because both the table and the callback need it. The callback's
    // copy keeps the panel and `done` alive after the table entry is removed, and also when this
    // object is gone before the read ends.
    auto opening = std::make_shared<Opening>();
    opening->done = std::move(done);
    opening->panel = makePanel();
    if (opening->panel) {
        const QString name = info.fileName();
        opening->panel->setPanelTitle(VLLocalizedString("Opening \u201c%1\u201d").arg(name));
        opening->panel->setHeadline(VLLocalizedString("Opening \u201c%1\u201d").arg(name));
        opening->panel->setSubHead(VLLocalizedString("Please wait while Vellumar reads the document"));
        opening->panel->setIsIndeterminate(true);
        // The reading started below has no way to be called off from here, so no Cancel button is
        // offered.
        opening->panel->setCancelHidden(true);
        opening->panel->showWindow();
    }
    // Entered before the read starts. The callback removes this key; if the entry were made after
    // a callback that ran at once, it would stay behind and turn away later attempts to open the
    // file.
    m_openings.insert(canonical, opening);
    // This object may be destroyed while the file is being read; the guarded pointer then turns
    // null and the callback can tell.
    const QPointer<VLDocumentArchitecture> self(this);
    m_controller.makeDocumentWithContentsOfURL(
        info.filePath(), VLDocumentController::NativeTypeName,
        [self, canonical, opening](const std::shared_ptr<VLPersistentDocument> &document, const VLError &error) {
            // Closed before anything else, so the progress panel does not stand beside the new
            // window or an error alert.
            if (opening->panel)
                opening->panel->close();
            opening->panel.reset();
            // Without this object there is no controller to add the document to, so a document
            // that was read is closed again. `done` is not called in that case.
            if (!self) {
                // Nobody left to show it.
                if (document)
                    document->close();
                return;
            }
            // Taken out before the window or the alert appears. Either can lead the user, or
            // `done`, to open the same file again, and with the entry still there that request
            // would be refused.
            self->m_openings.remove(canonical);
            if (document) {
                self->showOpenedDocument(document, canonical);
            } else if (!error.isNull()) {
                VLLogError(QStringLiteral("Could not open %1: %2").arg(canonical, error.localizedDescription()));
                self->presentError(nullptr, error);
            }
            // Comes last: on success the document is in the list and has its window, on failure
            // the alert has been dismissed, since presentError() is modal.
            if (opening->done)
                opening->done(document);
        });
}

// Second half of a background opening, on the same order as newDocument(): list, window, then
// titles. The path noted as recent is the canonical one, whereas openDocumentAtPath() notes the
// absolute path with its links unresolved.
void VLDocumentArchitecture::showOpenedDocument(const std::shared_ptr<VLPersistentDocument> &document,
                                                const QString &path)
{
    m_controller.addDocument(document);
    document->makeWindowControllers();
    noteNewRecentDocument(path);
    updateWindowTitles();
}

// Lets the user choose files and opens each on its own, so one that fails does not keep the others
// from opening. An empty choice opens nothing.
void VLDocumentArchitecture::openDocument()
{
    VLFilePanelRequest request = documentPanelRequest(VLLocalizedString("Open"));
    request.directory = m_controller.openPanelStartFolder();
    const QStringList paths = VLFilePanelPresenter::sharedPresenter()->runOpenPanel(request, m_router.keyWindow());
    for (const QString &path : paths)
        openDocumentAtPathInBackground(path);
}

QStringList VLDocumentArchitecture::recentDocumentPaths() const
{
    return VLUserDefaults::standardUserDefaults().stringArrayForKey(RecentDocumentsKey);
}

// Moves a path to the front of the recent list. The earlier mention is removed before the new one
// goes in, so the path is listed once: with A, B, C stored, noting C gives C, A, B.
void VLDocumentArchitecture::noteNewRecentDocument(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList paths = recentDocumentPaths();
    paths.removeAll(absolute);
    paths.prepend(absolute);
    // A loop rather than a single removal, because the stored list may be longer than the limit by
    // more than one entry, for instance when it was written under a larger limit.
    while (paths.size() > MaximumRecentDocuments)
        paths.removeLast();
    VLUserDefaults::standardUserDefaults().setObjectForKey(paths, RecentDocumentsKey);
}

// Removes the stored list only. The menu follows when it is next opened, and
// "clearRecentDocuments:" is validated as off while the list is empty.
void VLDocumentArchitecture::clearRecentDocuments()
{
    VLUserDefaults::standardUserDefaults().removeObjectForKey(RecentDocumentsKey);
}

// Empties the menu and fills it from the stored list. actions() returns a copy, so removing
// entries during the loop does not disturb it.
void VLDocumentArchitecture::rebuildOpenRecentMenu(QMenu *menu)
{
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        // Only the per-path items made below are destroyed. The Clear Menu action comes from the
        // router's action() and is put back at the end, so it has to survive. deleteLater() spares
        // an item whose trigger is still being delivered.
        if (old->parent() == &m_router
            && VLCommandRouter::selectorOfAction(old) == QLatin1String("openRecentDocument:"))
            old->deleteLater();
    }
    for (const QString &path : recentDocumentPaths()) {
        QAction *item = m_router.makeAction(QStringLiteral("openRecentDocument:"), QFileInfo(path).fileName());
        // The title is just the file name, which two entries may share. The full path travels in
        // the action's data, and performSelector() reads it from there.
        item->setData(path);
        item->setToolTip(path);
        menu->addAction(item);
    }
    menu->addSeparator();
    QAction *clear = m_router.action(QStringLiteral("clearRecentDocuments:"));
    clear->setText(VLLocalizedString("Clear Menu"));
    menu->addAction(clear);
}

// Replaces the entries for open windows and leaves the fixed items alone. Its own entries are
// recognised by the "windowListItem" property, so an item added here without it would never be
// cleared away.
void VLDocumentArchitecture::rebuildWindowList(QMenu *menu)
{
    // The list follows the last separator the menu was built with.
    for (QAction *old : menu->actions()) {
        if (old->property("windowListItem").toBool()) {
            menu->removeAction(old);
            old->deleteLater();
        }
    }
    QWidget *key = m_router.keyWindow();
    for (const auto &document : m_controller.documents()) {
        QWidget *window = windowOfDocument(document.get());
        // A document without a main window has nothing to bring forward and gets no entry.
        if (!window)
            continue;
        auto *item = new QAction(document->displayName(), menu);
        item->setProperty("windowListItem", true);
        item->setCheckable(true);
        item->setChecked(window == key);
        // The entry can outlast its window, which may close after the menu was built. The guarded
        // pointer makes such a click do nothing.
        QPointer<QWidget> target(window);
        connect(item, &QAction::triggered, this, [target] {
            if (target) {
                // Brings a minimized window back first; raising and activating alone would leave
                // it minimized.
                target->showNormal();
                target->raise();
                target->activateWindow();
            }
        });
        menu->addAction(item);
    }
}

// --- Document level ---------------------------------------------------------------------

void VLDocumentArchitecture::presentError(VLPersistentDocument *document, const VLError &error)
{
    // The document has its say first, then the application.
    VLError shown = document ? document->willPresentError(error) : error;
    // A document can settle an error itself by returning a null one; then the application is not
    // asked and no alert appears.
    if (shown.isNull())
        return;
    shown = VLApplication::applicationWillPresentError(shown);
    VLAlert alert = VLAlert::alertWithError(shown);
    VLAlertPresenter::sharedPresenter()->runModal(alert);
}

// True only when the document was written or its map was sent back. The closing and reviewing code
// takes false as "do not go on", so a path whose outcome is not known here has to return false.
bool VLDocumentArchitecture::saveDocument(VLPersistentDocument *document)
{
    if (!document)
        return false;
    // A theme editor is saved as a theme, through the theme saver, which
    // tells its own outcome; no file is asked for or written here.
    if (document->documentType() == VLPersistentDocument::ThemeEditorDocumentType
        && VLDocumentServices::shared().showThemeSaver) {
        // The theme saver reports its result on its own, and nothing is known here when the call
        // returns. False keeps a caller from closing the editor as if it had been saved.
        VLDocumentServices::shared().showThemeSaver(document, false);
        return false;
    }
    // A live-link document has no file: its map goes back to the program
    // that asked for it.
    if (document->roundtripLink()) {
        // Comes before the test for a file: such a document has no file and would otherwise end up
        // in the Save As panel.
        document->sendRoundtripEdit();
        updateWindowTitles();
        return true;
    }
    // Still true at this point only when no theme saver is installed. Save As is passed over then,
    // because it turns theme editors away without a word and the user would see no reason.
    const bool themeEditor = document->documentType() == VLPersistentDocument::ThemeEditorDocumentType;
    // An untitled document has nowhere to go yet, and one of a foreign type must not be written
    // over its source in the native format; both have to be given a name first.
    if (!themeEditor && (document->fileURL().isEmpty() || document->fileType() != VLDocumentController::NativeTypeName))
        return saveDocumentAs(document);
    VLError error;
    // Without the theme saver a theme editor's save ends in the document's
    // own refusal, shown like any failed save.
    if (!document->saveToURL(document->fileURL(), document->fileType(), VLPersistentDocument::SaveOperation, &error)) {
        presentError(document, error);
        return false;
    }
    updateWindowTitles();
    return true;
}

// False when there is nothing to name, the panel is cancelled or writing fails; an alert appears
// only in the last case.
bool VLDocumentArchitecture::saveDocumentAs(VLPersistentDocument *document)
{
    // A theme editor has no document file to name.
    if (!document || document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return false;
    VLFilePanelRequest request = documentPanelRequest(VLLocalizedString("Save As"));
    request.extensions = {VLDocumentController::NativeTypeName};
    // The panel starts beside the document's own file if it has one, so "/home/u/maps/a.vl5" opens
    // it in "/home/u/maps". An untitled document starts in the folder of the last successful save,
    // or, if none is stored, in the controller's start folder.
    const QString saveFolder =
        VLUserDefaults::standardUserDefaults().stringForKey(VLDocumentController::LastSuccessfulSaveFolderKey);
    request.directory = document->fileURL().isEmpty()
                            ? (saveFolder.isEmpty() ? m_controller.openPanelStartFolder() : saveFolder)
                            : QFileInfo(document->fileURL()).absolutePath();
    request.suggestedName =
        VLDocumentCommands::proposedSaveName(document, VLPersistentDocument::SaveAsOperation) + QStringLiteral(".vl5");
    const QString path = VLFilePanelPresenter::sharedPresenter()->runSavePanel(request, windowOfDocument(document));
    if (path.isEmpty())
        return false;
    VLError error;
    if (!document->saveToURL(path, VLDocumentController::NativeTypeName, VLPersistentDocument::SaveAsOperation,
                             &error)) {
        presentError(document, error);
        return false;
    }
    // Stored only after the file was written, so a folder where saving failed does not become the
    // next suggestion.
    VLUserDefaults::standardUserDefaults().setObjectForKey(QFileInfo(path).absolutePath(),
                                                           VLDocumentController::LastSuccessfulSaveFolderKey);
    noteNewRecentDocument(path);
    updateWindowTitles();
    return true;
}

// Makes a copy by way of a temporary package in the document's unzipped folder. A failed save or
// read is put into `error` if the caller passes one, and shown in an alert otherwise. A null or
// unsuitable document, or a missing folder, gives null without touching `error`.
std::shared_ptr<VLPersistentDocument> VLDocumentArchitecture::duplicateDocument(VLPersistentDocument *document,
                                                                                VLError *error)
{
    if (!document || document->documentType() != VLPersistentDocument::InteractiveDocumentType)
        return nullptr;
    // The copy is the document as it stands, written aside and read back
    // as a new untitled document.
    const QString folder = document->unzippedFolder();
    if (folder.isEmpty())
        return nullptr;
    const QString path = QDir(folder).filePath(QStringLiteral("duplicate.vl5"));
    VLError failure;
    std::shared_ptr<VLPersistentDocument> duplicate;
    // The save-to operation writes a copy aside. The read passes an empty document URL beside the
    // path of the contents, so the copy is not tied to the temporary file. Both steps share
    // `failure`, as the second runs only if the first succeeded.
    if (document->saveToURL(path, VLDocumentController::NativeTypeName, VLPersistentDocument::SaveToOperation,
                            &failure))
        duplicate = m_controller.makeDocumentForURL(QString(), path, VLDocumentController::NativeTypeName, &failure);
    // Removed before the result is looked at, so the temporary package is left behind neither by a
    // success nor by a failed read.
    QFile::remove(path);
    if (!duplicate) {
        if (error)
            *error = failure;
        else
            presentError(document, failure);
        return nullptr;
    }
    // Flag and name are set before the window is made and the titles are refreshed, so the copy
    // does not first appear under another name.
    duplicate->setIsUnsavedDuplicate(true);
    duplicate->setDuplicateName(VLLocalizedString("%1 copy").arg(document->displayName()));
    m_controller.addDocument(duplicate);
    duplicate->makeWindowControllers();
    updateWindowTitles();
    return duplicate;
}

// Reads the document again from its own file after a confirmation. False covers a document without
// a file, a refusal and a failed read; only the last shows an alert.
bool VLDocumentArchitecture::revertDocumentToSaved(VLPersistentDocument *document)
{
    if (!document || document->fileURL().isEmpty())
        return false;
    VLAlert alert;
    alert.messageText =
        VLLocalizedString("Do you want to revert to the most recently saved version of the document “%1”?")
            .arg(document->displayName());
    alert.informativeText = VLLocalizedString("Your current changes will be lost.");
    alert.buttonTitles = {VLLocalizedString("Revert"), VLLocalizedString("Cancel")};
    // Anything but an explicit Revert leaves the document alone, since the unsaved changes would
    // be lost.
    if (VLAlertPresenter::sharedPresenter()->runModal(alert) != VLAlertPresenter::FirstButtonReturn)
        return false;
    VLError error;
    if (!document->revertToContentsOfURL(document->fileURL(), document->fileType(), &error)) {
        presentError(document, error);
        return false;
    }
    updateWindowTitles();
    return true;
}

// Takes a plain pointer, so the caller has to keep the document alive across close().
// performClose() does so with the shared pointer it has just locked.
void VLDocumentArchitecture::finishClosing(VLPersistentDocument *document)
{
    // The tear-down posts "VLDocumentWillClose"; the controller lets go of
    // the document once it is over.
    document->close();
}

// Closes one document after asking what has to be asked. `done` is optional and gets true when the
// document is gone, false when it stays. The questions may be answered after this method has
// returned.
void VLDocumentArchitecture::performClose(VLPersistentDocument *document, std::function<void(bool)> done)
{
    if (!document) {
        if (done)
            done(false);
        return;
    }
    // Held weakly because the document may go away by another route while a question is open, and
    // a strong reference here would keep it alive. shared_from_this() requires that a shared
    // pointer already owns the document.
    std::weak_ptr<VLPersistentDocument> weak =
        std::static_pointer_cast<VLPersistentDocument>(document->shared_from_this());
    // The last stage of each route below: the document itself is asked whether it may close. A
    // document that has vanished meanwhile counts as closed, so `done` gets true.
    auto closeIfAllowed = [this, weak, done] {
        auto alive = weak.lock();
        if (!alive) {
            if (done)
                done(true);
            return;
        }
        alive->canCloseDocument([this, weak, done](bool shouldClose) {
            // Locked again rather than reusing `alive`, because this answer too may arrive later.
            auto closing = weak.lock();
            if (shouldClose && closing)
                finishClosing(closing.get());
            if (done)
                done(shouldClose);
        });
    };
    // A theme editor and a live-link document ask their own question.
    if (!document->isDocumentEdited() || document->documentType() == VLPersistentDocument::ThemeEditorDocumentType
        || document->roundtripLink()) {
        // No save question is needed here, but the document's own check still runs, even for an
        // unedited one.
        closeIfAllowed();
        return;
    }
    VLAlert alert;
    alert.messageText =
        VLLocalizedString("Do you want to save the changes made to the document “%1”?").arg(document->displayName());
    alert.informativeText = VLLocalizedString("Your changes will be lost if you don't save them.");
    alert.buttonTitles = {VLLocalizedString("Save"), VLLocalizedString("Cancel"), VLLocalizedString("Don't Save")};
    VLAlertPresenter::sharedPresenter()->beginSheetModal(
        alert, windowOfDocument(document), [this, weak, done, closeIfAllowed](int answer, const VLAlert &) {
            auto alive = weak.lock();
            // A vanished document ends here whatever the answer was. `!alive` then gives the right
            // result for both cases: Cancel on a living document reports false, a document already
            // gone reports true.
            if (answer == CancelAnswer || !alive) {
                if (done)
                    done(!alive);
                return;
            }
            // A save that was cancelled or failed must not be followed by closing, or the changes
            // would be lost. "Don't Save" skips this test and goes straight on.
            if (answer == SaveAnswer && !saveDocument(alive.get())) {
                if (done)
                    done(false);
                return;
            }
            closeIfAllowed();
        });
}

// Asks about each edited document in turn and returns false at the first Cancel or unsuccessful
// save. It closes nothing, and documents saved before that point stay saved. Unlike performClose()
// it asks about live-link documents too; Save then sends their map back.
bool VLDocumentArchitecture::reviewUnsavedDocuments()
{
    // A copy of the list: alerts and panels run while the loop is under way, and a document added
    // or removed meanwhile must not upset the iteration.
    const auto documents = m_controller.documents();
    for (const auto &document : documents) {
        if (!document->isDocumentEdited() || document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
            continue;
        // Brought forward so the user can see which document the question is about.
        if (auto *window = document->mainWindowController())
            window->showWindow();
        VLAlert alert;
        alert.messageText = VLLocalizedString("Do you want to save the changes made to the document “%1”?")
                                .arg(document->displayName());
        alert.informativeText = VLLocalizedString("Your changes will be lost if you don't save them.");
        alert.buttonTitles = {VLLocalizedString("Save"), VLLocalizedString("Cancel"), VLLocalizedString("Don't Save")};
        const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
        if (answer == CancelAnswer)
            return false;
        if (answer == SaveAnswer && !saveDocument(document.get()))
            return false;
    }
    return true;
}

// Closes without asking, so unsaved changes are dropped unless reviewUnsavedDocuments() was run
// first.
void VLDocumentArchitecture::closeAllDocuments()
{
    // The copy is needed because the loop removes from the controller's own list. It also keeps
    // each document alive until its close() has returned.
    const auto documents = m_controller.documents();
    for (const auto &document : documents) {
        document->close();
        // Removed at once instead of waiting for the queued removal that the closing notification
        // sets up, so the list is already without these documents when this method returns.
        m_controller.removeDocument(document.get());
    }
}

// --- Autosave --------------------------------------------------------------------------

void VLDocumentArchitecture::setAutosavingDelay(double seconds)
{
    // Zero and negative delays both become 0, which stops the timer.
    m_autosavingDelay = seconds > 0 ? seconds : 0;
    // The timer takes milliseconds as an int: 30 seconds become 30000. The cap of one day is
    // 86400000, well within range; without it a delay of 3000000 seconds would give 3000000000,
    // more than a 32-bit int can hold. Starting a running timer begins its interval anew.
    if (m_autosavingDelay > 0)
        m_autosaveTimer->start(int(std::min(m_autosavingDelay * 1000.0, 24.0 * 3600 * 1000)));
    else
        m_autosaveTimer->stop();
}

// Starts an autosave for each document that needs one and returns how many were started, not how
// many succeeded. A document that is being closed or is still saving is passed over and gets its
// turn at a later call.
int VLDocumentArchitecture::autosaveDocuments()
{
    int saved = 0;
    const auto documents = m_controller.documents();
    for (const auto &document : documents) {
        // Theme files and the theme editor are not documents a package holds.
        if (document->documentType() != VLPersistentDocument::InteractiveDocumentType
            || document->fileType() == VLPersistentDocument::ThemeFileTypeName || document->userIsClosingDocument()
            || !document->hasUnautosavedChanges() || document->isSaving())
            continue;
        // Beside the user's file, never over it: the file changes only when
        // the user saves.  Untitled documents are kept this way too.
        const QString path = document->autosavedContentsFileURL();
        // Without a place for the autosaved contents the document is skipped and not counted.
        if (path.isEmpty())
            continue;
        // The package is written on the saving thread while the user works on.
        document->saveToURL(
            path, VLDocumentController::NativeTypeName, VLPersistentDocument::AutosaveElsewhereOperation,
            [path](bool success, const VLError &error) {
                // A failure is only logged; an alert would interrupt the user's work on each tick
                // of the timer. The callback captures nothing but the path, so it does not depend
                // on the document or on this object still existing.
                if (!success)
                    VLLogWarn(QStringLiteral("Could not autosave %1: %2").arg(path, error.localizedDescription()));
            });
        ++saved;
    }
    return saved;
}

// Offers the contents left by an earlier run, one alert for each, and returns how many were
// reopened. Deleting discards them, while "Later" and a failed read leave them for the next start.
int VLDocumentArchitecture::reopenAutosavedDocuments()
{
    int reopened = 0;
    auto leftovers = VLAutosavedContents::claimLeftovers();
    for (auto &leftover : leftovers) {
        // The stored name comes first, then the name of the original file without its last
        // extension, so "Plan.v2.vl5" gives "Plan.v2". A document that had neither is called
        // untitled.
        const QString name = !leftover.displayName.isEmpty()    ? leftover.displayName
                             : !leftover.originalPath.isEmpty() ? QFileInfo(leftover.originalPath).completeBaseName()
                                                                : VLLocalizedString("Untitled");
        VLAlert alert;
        alert.messageText = VLLocalizedString("Vellumar quit before the changes to “%1” were saved.").arg(name);
        alert.informativeText =
            VLLocalizedString("They were autosaved on %1. Reopen the document to keep them; “Later” asks again at "
                              "the next start; “Delete” throws them away.")
                .arg(QLocale().toString(leftover.date.toLocalTime(), QLocale::ShortFormat));
        alert.buttonTitles = {VLLocalizedString("Reopen"), VLLocalizedString("Later"), VLLocalizedString("Delete")};
        const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
        if (answer == VLAlertPresenter::ThirdButtonReturn) {
            leftover.contents->discard();
            continue;
        }
        if (answer != VLAlertPresenter::FirstButtonReturn)
            continue; // the lock goes with `leftover`, the files stay
        VLError error;
        // The document gets the path of the user's file but the contents of the autosaved one, so
        // a later save aims at the original file. An empty original path leaves it untitled.
        auto document = m_controller.makeDocumentForURL(leftover.originalPath, leftover.contents->contentsPath(),
                                                        VLDocumentController::NativeTypeName, &error);
        if (!document) {
            // Kept for a later start, which may read it.
            VLLogError(QStringLiteral("Could not reopen the autosaved %1: %2")
                           .arg(leftover.contents->contentsPath(), error.localizedDescription()));
            if (!error.isNull())
                presentError(nullptr, error);
            continue;
        }
        m_controller.addDocument(document);
        document->makeWindowControllers();
        // Done only for a document that was really read; the failure branch above leaves the
        // contents as they were.
        document->adoptAutosavedContents(*leftover.contents);
        ++reopened;
    }
    updateWindowTitles();
    return reopened;
}

// --- Windows ------------------------------------------------------------------------------

void VLDocumentArchitecture::windowMade(VLMainWindowController *controller)
{
    // Hooks a new window into the menus and the command routing. A controller without a window is
    // ignored.
    QMainWindow *window = controller->window();
    if (!window)
        return;
    if (m_menu)
        m_menu->attachToMenuBar(window->menuBar());
    // Makes this object the window's command target, which is how respondsToSelector() and
    // performSelector() come to be asked about it.
    m_router.setTargetForWindow(window, this);
    // Drops the entry so that the router keeps no target for a dead window. The pointer serves
    // only as a key here: its QMainWindow part is already destroyed when the signal comes, so
    // nothing may be called on it.
    connect(window, &QObject::destroyed, this, [this, window] { m_router.setTargetForWindow(window, nullptr); });
    controller->synchronizeWindowTitleWithDocumentName();
}

// Covers all listed documents rather than the one that changed, so callers need not work out whose
// name or modified mark is affected. Documents without a main window are skipped.
void VLDocumentArchitecture::updateWindowTitles()
{
    for (const auto &document : m_controller.documents()) {
        if (VLMainWindowController *controller = windowControllerOf(document.get()))
            controller->synchronizeWindowTitleWithDocumentName();
    }
}

QWidget *VLDocumentArchitecture::windowOfDocument(VLPersistentDocument *document) const
{
    VLMainWindowController *controller = windowControllerOf(document);
    return controller ? controller->window() : nullptr;
}

// The reverse of windowOfDocument(), found by going through the list. Null for a window that
// belongs to no listed document, such as a panel.
VLPersistentDocument *VLDocumentArchitecture::documentForWindow(QWidget *window) const
{
    // More than a shortcut: windowOfDocument() is null for a document without a window, so a null
    // argument would match that document by mistake.
    if (!window)
        return nullptr;
    for (const auto &document : m_controller.documents()) {
        if (windowOfDocument(document.get()) == window)
            return document.get();
    }
    return nullptr;
}

// The document that commands act on. It is worked out from the key window at each call and can be
// null, so callers have to check.
VLPersistentDocument *VLDocumentArchitecture::keyDocument() const
{
    return documentForWindow(m_router.keyWindow());
}

// --- Commands --------------------------------------------------------------------------------

const QStringList &VLDocumentArchitecture::applicationSelectors()
{
    // Commands that need no document. performSelector() handles them before it looks for one, so
    // they work with no window open.
    static const QStringList selectors{QStringLiteral("newDocument:"), QStringLiteral("openDocument:"),
                                       QStringLiteral("openRecentDocument:"), QStringLiteral("clearRecentDocuments:")};
    return selectors;
}

// Commands performed here on the key document. A new one needs an entry in this list as well as a
// branch in performSelector(): without the entry it is not answered for, and its validation goes
// to the window's controller instead.
const QStringList &VLDocumentArchitecture::documentSelectors()
{
    static const QStringList selectors{QStringLiteral("saveDocument:"),
                                       QStringLiteral("saveDocumentAs:"),
                                       QStringLiteral("revertDocumentToSaved:"),
                                       QStringLiteral("performClose:"),
                                       QStringLiteral("performMiniaturize:"),
                                       QStringLiteral("undo:"),
                                       QStringLiteral("redo:"),
                                       QStringLiteral("export:"),
                                       QStringLiteral("printDocument:"),
                                       QStringLiteral("exportSelectedSlides:"),
                                       QStringLiteral("duplicateDocument:")};
    return selectors;
}

// The answer depends on the key window at the moment of asking, so the same selector can be
// accepted with a document in front and refused without one.
bool VLDocumentArchitecture::respondsToSelector(const QString &selector) const
{
    // As a window's target it answers for that window's document; the
    // application hands it the application-level commands.  The window's
    // own commands (creating topics and maps) go to the window's controller.
    if (VLMainWindowController::windowSelectors().contains(selector))
        return windowControllerOf(keyDocument()) != nullptr;
    return documentSelectors().contains(selector) && keyDocument();
}

// The order matters: application commands come before the check for a document, the window's own
// commands next, and the rest act on the document. An unknown selector does nothing. Results of
// the called methods are ignored because they show their own errors.
void VLDocumentArchitecture::performSelector(const QString &selector, QAction *sender)
{
    if (selector == QLatin1String("newDocument:")) {
        newDocument();
        return;
    }
    if (selector == QLatin1String("openDocument:")) {
        openDocument();
        return;
    }
    if (selector == QLatin1String("openRecentDocument:")) {
        // The path to open is carried by the action itself; without a sender or with empty data
        // there is nothing to open.
        if (sender && !sender->data().toString().isEmpty())
            openDocumentAtPathInBackground(sender->data().toString());
        return;
    }
    if (selector == QLatin1String("clearRecentDocuments:")) {
        clearRecentDocuments();
        return;
    }
    VLPersistentDocument *document = keyDocument();
    if (!document)
        return;
    if (VLMainWindowController::windowSelectors().contains(selector)) {
        if (VLMainWindowController *controller = windowControllerOf(document))
            controller->performSelector(selector, sender);
        return;
    }
    if (selector == QLatin1String("export:"))
        VLDocumentCommands::exportDocument(document, VLCommandRouter::tagOfAction(sender), windowOfDocument(document));
    else if (selector == QLatin1String("exportSelectedSlides:"))
        VLDocumentCommands::exportSelectedSlides(document, VLCommandRouter::tagOfAction(sender),
                                                 windowOfDocument(document));
    else if (selector == QLatin1String("printDocument:")) {
        VLMainWindowController *controller = windowControllerOf(document);
        // Tells the printing code whether the outline has the focus; a document without a main
        // window counts as not having it.
        VLDocumentPrinting::printDocument(document, windowOfDocument(document),
                                          controller && controller->outlineHasFocus());
    } else if (selector == QLatin1String("duplicateDocument:"))
        duplicateDocument(document);
    else if (selector == QLatin1String("saveDocument:"))
        saveDocument(document);
    else if (selector == QLatin1String("saveDocumentAs:"))
        saveDocumentAs(document);
    else if (selector == QLatin1String("revertDocumentToSaved:"))
        revertDocumentToSaved(document);
    else if (selector == QLatin1String("performClose:"))
        performClose(document);
    else if (selector == QLatin1String("performMiniaturize:")) {
        if (QWidget *window = windowOfDocument(document))
            window->showMinimized();
    } else if (selector == QLatin1String("undo:") && document->undoManager()) {
        // A document without an undo manager fails the branch condition, so the command then does
        // nothing.
        document->undoManager()->undo();
    } else if (selector == QLatin1String("redo:") && document->undoManager()) {
        document->undoManager()->redo();
    }
}

// Decides whether a command is available and, for undo and redo, also sets the item's title.
// Application commands are judged without a document; all others are off when no document window
// is key.
bool VLDocumentArchitecture::validateUserInterfaceItem(const QString &selector, QAction *item)
{
    if (applicationSelectors().contains(selector)) {
        if (selector == QLatin1String("clearRecentDocuments:"))
            return !recentDocumentPaths().isEmpty();
        return m_controller.validateUserInterfaceItem(selector);
    }
    VLPersistentDocument *document = keyDocument();
    if (!document)
        return false;
    // The window's own commands, and those it rules before anyone performs
    // them (their items get their titles all the same).
    if (VLMainWindowController::windowSelectors().contains(selector) || !documentSelectors().contains(selector)) {
        // The item is passed along so that the controller can set its title as well.
        VLMainWindowController *controller = windowControllerOf(document);
        return controller && controller->validateUserInterfaceItem(selector, item);
    }
    const int tag = VLCommandRouter::tagOfAction(item);
    // The document commands have the first word. An empty optional means that they have no
    // opinion, and the rules further down apply; a definite yes to an export still has to pass the
    // exporter's own test.
    if (const std::optional<bool> decided = VLDocumentCommands::validateUserInterfaceItem(document, selector, tag)) {
        // An export this build cannot write stays off all the same.
        if (*decided && selector == QLatin1String("export:"))
            return VLExporter::canExportType(tag);
        // Tested with the fixed slides tag instead of the tag of the item, unlike the plain export
        // above.
        if (*decided && selector == QLatin1String("exportSelectedSlides:"))
            return VLExporter::canExportType(VLDocumentCommands::SlidesExportTag);
        return *decided;
    }
    // Matches the guard in revertDocumentToSaved() and adds that there must be changes to throw
    // away.
    if (selector == QLatin1String("revertDocumentToSaved:"))
        return !document->fileURL().isEmpty() && document->isDocumentEdited();
    if (selector == QLatin1String("exportSelectedSlides:"))
        return false; // without a presentation controller no slide is selected
    if (selector == QLatin1String("duplicateDocument:"))
        return !document->roundtripLink();
    if (selector == QLatin1String("export:"))
        return VLExporter::canExportType(tag);
    if (selector == QLatin1String("printDocument:"))
        return VLDocumentPrinting::canPrintDocument(document);
    if (selector == QLatin1String("saveDocumentAs:"))
        return document->documentType() != VLPersistentDocument::ThemeEditorDocumentType;
    VLUndoManager *undo = document->undoManager();
    if (selector == QLatin1String("undo:")) {
        // The title is set whether or not the command is available, so a disabled item also reads
        // correctly. Without an undo manager it falls back to the plain word.
        if (item)
            item->setText(undo ? undo->undoMenuItemTitle() : VLLocalizedString("Undo"));
        return undo && undo->canUndo();
    }
    if (selector == QLatin1String("redo:")) {
        if (item)
            item->setText(undo ? undo->redoMenuItemTitle() : VLLocalizedString("Redo"));
        return undo && undo->canRedo();
    }
    // Left for saving, closing and minimizing, which are available whenever a document is in
    // front, unless the document commands decided otherwise above.
    return true;
}
