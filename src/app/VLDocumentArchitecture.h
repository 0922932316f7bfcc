#pragma once

#include "platform/VLCommandRouter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QMainWindow;
class QMenu;
class QTimer;
class VLDocumentController;
class VLMainMenu;
class VLMainWindowController;
class VLPersistentDocument;

// The document commands a desktop application gives every document: New,
// Open… (a panel filtered to the document types), Open Recent, Save, Save
// As…, Revert, Close with the unsaved-changes question, the window title
// with the document's name and a modified mark, and autosave on the
// document controller's delay.  It answers the window-level commands for the
// document of the key window and the application-level ones it is handed.
class VLDocumentArchitecture : public QObject, public VLCommandTarget
{
    Q_OBJECT

public:
    VLDocumentArchitecture(VLDocumentController &controller, VLCommandRouter &router, VLMainMenu *menu = nullptr);
    ~VLDocumentArchitecture() override;

    static const QString RecentDocumentsKey; // "VLRecentDocumentPaths"
    static constexpr int MaximumRecentDocuments = 10;
    // Extensions the Open panel offers.
    static QStringList openableExtensions();

    // --- Application level --------------------------------------------------
    std::shared_ptr<VLPersistentDocument> newDocument();
    // Opens and shows a file; an open document of the same file is brought
    // forward instead.  A failure gets the document's error alert; null then.
    std::shared_ptr<VLPersistentDocument> openDocumentAtPath(const QString &path);
    // Opens a file the way a user asks for it (the command line, Open…, Open
    // Recent).  A large package is read on a reading thread while a progress
    // panel named after it shows at once, so that the application answers
    // from the first moment instead of showing nothing until the whole map
    // is read; anything else goes through openDocumentAtPath.  `done` hears
    // the shown document, or null once a failure was shown.  A file being
    // read already is not read twice: the later ask is told null at once.
    using OpenedHandler = std::function<void(const std::shared_ptr<VLPersistentDocument> &document)>;
    void openDocumentAtPathInBackground(const QString &path, OpenedHandler done = {});
    // Packages of this many bytes or more are read in the background.
    static qint64 packageBytesToReadInBackground();
    static void setPackageBytesToReadInBackground(qint64 bytes);
    // Files still being read in the background.
    int openingsInFlight() const { return int(m_openings.size()); }
    // Runs the Open panel and opens what was chosen.
    void openDocument();
    QStringList recentDocumentPaths() const;
    void noteNewRecentDocument(const QString &path);
    void clearRecentDocuments();
    void rebuildOpenRecentMenu(QMenu *menu);
    // The Window menu's list of document windows, the key one checked.
    void rebuildWindowList(QMenu *menu);

    // --- Document level -----------------------------------------------------
    // Saves to the document's file, or asks for one (untitled).  False when
    // cancelled or failed (the failure shown).
    bool saveDocument(VLPersistentDocument *document);
    bool saveDocumentAs(VLPersistentDocument *document);
    // duplicateDocument:  A new untitled document holding what this one
    // holds now, shown in its own window and marked as an unsaved duplicate
    // (so Save As proposes its own name).  Null, after telling the user or
    // with the reason in *error, when it cannot be made.
    std::shared_ptr<VLPersistentDocument> duplicateDocument(VLPersistentDocument *document,
                                                            class VLError *error = nullptr);
    // Asks, then reads the saved file again.
    bool revertDocumentToSaved(VLPersistentDocument *document);
    // Closes the document, asking first when it has unsaved changes;
    // `done(closed)` tells the outcome (perhaps later, from a sheet).
    void performClose(VLPersistentDocument *document, std::function<void(bool closed)> done = {});
    // Before quitting: asks about each edited document in turn (save, don't
    // save or cancel).  False when the user cancelled.
    bool reviewUnsavedDocuments();
    // Closes every document without asking.
    void closeAllDocuments();
    // The question's answer codes in button order.
    static constexpr int SaveAnswer = 1000, CancelAnswer = 1001, DontSaveAnswer = 1002;

    // --- Autosave -----------------------------------------------------------
    // Seconds between autosaves (0: none); the document controller's delay.
    // Fractions of a second are kept, for tests.
    void setAutosavingDelay(double seconds);
    double autosavingDelay() const { return m_autosavingDelay; }
    // Writes, on the saving thread, the autosaved contents of every document
    // with unautosaved changes that is not being saved already; the user's
    // own file is never written by an autosave.  The number started.
    int autosaveDocuments();
    // At launch: offers back, one by one, what an instance that ended
    // without closing its documents had autosaved.  A document reopened
    // from it keeps its file's name, shows as changed and autosaves there
    // from then on.  The number of documents reopened.
    int reopenAutosavedDocuments();

    // --- Windows ------------------------------------------------------------
    // Gives a new document window the main menu, the command target and the
    // close question.
    void windowMade(VLMainWindowController *controller);
    void updateWindowTitles();
    VLPersistentDocument *documentForWindow(QWidget *window) const;
    VLPersistentDocument *keyDocument() const;

    // --- Commands -----------------------------------------------------------
    bool respondsToSelector(const QString &selector) const override;
    void performSelector(const QString &selector, QAction *sender) override;
    bool validateUserInterfaceItem(const QString &selector, QAction *item) override;
    static const QStringList &applicationSelectors();
    static const QStringList &documentSelectors();

private:
    void presentError(VLPersistentDocument *document, const class VLError &error);
    void showOpenedDocument(const std::shared_ptr<VLPersistentDocument> &document, const QString &path);
    void finishClosing(VLPersistentDocument *document);
    QWidget *windowOfDocument(VLPersistentDocument *document) const;

    VLDocumentController &m_controller;
    VLCommandRouter &m_router;
    VLMainMenu *m_menu;
    double m_autosavingDelay = 0;
    QTimer *m_autosaveTimer = nullptr;
    bool m_titleUpdateQueued = false;
    // Files being read in the background, by their canonical path.
    struct Opening;
    QHash<QString, std::shared_ptr<Opening>> m_openings;
};
