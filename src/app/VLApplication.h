#pragma once

#include "platform/VLCommandRouter.h"
#include "platform/VLExceptionCapture.h"
#include "shapes/VLVGenericActionItem.h"

#include <QApplication>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class VLDTopicNode;
class VLDocumentArchitecture;
class VLEAFController;
class VLDocumentController;
class VLError;
class VLMainMenu;
class VLPersistentDocument;
class VLRoundtripLink;
class VLRunningInstances;

// The application object.  It comes up in a fixed order: logging (in the
// constructor, before anything else logs), then, when launching is about to
// finish, the document controller, the crash setting, the leftover crash
// report, the preference panes, the inspector groups and the agreement; when
// launching has finished, the menu adjustments, the inspector set-up, the
// first-run inspector layout and the autosave delay; then what an earlier run
// autosaved and never closed is offered back, and the files named on the
// command line open, or an untitled document (also when every file named
// failed: the user is never left without a window).  Each instance registers
// as running when it starts; quitting is refused while a live-linked
// document has unsent edits; the last running instance removes the shared
// resource cache.
class VLApplication : public QApplication, public VLCommandTarget
{
    Q_OBJECT

public:
    VLApplication(int &argc, char **argv);
    ~VLApplication() override;

    // The one application object (null before it is made and in tools).
    static VLApplication *sharedApplication();
    static const QString BundleIdentifier; // "com.vellumar.Vellumar5"

    // --- Launching ------------------------------------------------------------

    // The whole launch: will-finish, did-finish, the autosaved documents
    // offered back, then the files or an untitled document.  Runs once.
    void finishLaunching(const QStringList &files);
    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Whether an untitled document opens at launch or re-activation with no
    // window, for the modifier keys held.
    bool applicationShouldOpenUntitledFile(Qt::KeyboardModifiers modifiers);
    bool applicationShouldOpenUntitledFile();
    // Becoming active offers every document's changed attachment copies in
    // the edited-attachments panel; leaving stops the panel, applying
    // nothing.
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // Made when launching has finished.
    VLEAFController *editedAttachmentsController() const { return m_editedAttachmentsController.get(); }
    // The launch steps run so far, in order, each named by what it does.
    const QStringList &launchSteps() const { return m_launchSteps; }
    void clearLaunchSteps() { m_launchSteps.clear(); }

    // The description of an inspector group as it is registered ("data":
    // its first tab only; the later tabs come with `configureInspectors`).
    static QVariantMap inspectorGroupDescription(const QString &identifier);
    static QVariantList laterDataInspectorTabs();
    void initializeInspectors();
    void configureInspectors();

    // The autosave delay in seconds for a value of `AutosaveTime` (invalid: none set).
    static double autosaveDelayForValue(const QVariant &autosaveTime);
    // "Error Report Found": offers `latest.VLReport` of the error-reporter folder.
    void checkForLeftoverReport(const QString &errorReporterFolder);
    // Hands a report file to the error reporter window (or to
    // `reportErrorFromFile` when set, as the tests do).
    static void reportError(const QString &path);
    std::function<void(const QString &path)> reportErrorFromFile;

    // --- Errors ---------------------------------------------------------------

    // Exceptions that leave an event handler are caught here and reported
    // (`reallyHandleRunException`), never allowed to unwind the event loop.
    bool notify(QObject *receiver, QEvent *event) override;
    void reallyHandleRunException(const VLExceptionCapture::Description &exception);
    // The Help menu's reports: a defect report of the user's own, a feedback
    // mail (setting `VLFeedbackMailAddress`) and the web site
    // (`VLVellumarWebsiteURL`); the last two are disabled without their setting.
    // `keys` go beside the collected facts ("EventType" "Defect Report" unless given).
    void submitDefectReport(const QVariantMap &keys = {});
    void sendFeedback();
    void visitVellumar();
    // The end-user agreement; true when accepted.  Until the agreement panel
    // exists the answer is yes.
    std::function<bool()> runLegalAgreement;

    // --- Documents ------------------------------------------------------------

    VLDocumentController &documentController();
    VLDocumentArchitecture &documentArchitecture();
    VLCommandRouter &commandRouter() { return *m_router; }
    VLMainMenu &mainMenu();
    // The key window's document, else the controller's current document,
    // else the first open one; null when none is open.
    VLPersistentDocument *currentDocument() const;
    // Opens each file and shows it; a file that cannot be opened gets its
    // error alert and the application goes on.  The number opened.
    int openFiles(const QStringList &paths);

    // --- State other parts read -----------------------------------------------

    static bool isTerminating();
    static void setTerminating(bool terminating);
    bool isBrowsingVersions() const { return m_isBrowsingVersions; }
    const QDateTime &startTime() const { return m_startTime; }
    bool swizzlingCompleted() const { return m_swizzlingCompleted; }
    void setSwizzlingCompleted(bool completed) { m_swizzlingCompleted = completed; }
    bool alreadyProcessingError() const { return m_alreadyProcessingError; }
    void setAlreadyProcessingError(bool processing) { m_alreadyProcessingError = processing; }
    static bool isSandboxed();
    // The running system's version ("12" on Debian 12: 12, 0, 0); 0 for a
    // part that cannot be read.  "<major>.<minor>", empty when unreadable.
    static int osVersionMajor();
    static int osVersionMinor();
    static int osVersionBugFix();
    static QString majorMinorReleaseString();
    // Asks the inspectors to rebuild what they show at once (main thread).
    static void immediatelyUpdateInspectors();
    // The inspector panels follow the front document window's selection.
    void installInspectorPanels();

    // The providers the lower layers declare, installed in one place: the
    // current colour set, the flexible lines' document and stroke colour, the
    // slide canvas, the thumbnail invalidation, the alert presenter (message
    // boxes unless `alerts` is given) and the document services.
    static void installProviders(bool messageBoxAlerts = true);

    // An error about to be shown at application level: logged, and given its
    // underlying error's description unless it is a cancellation or brings
    // its own recovery suggestion.
    static VLError applicationWillPresentError(const VLError &error);

    // --- Quitting ---------------------------------------------------------------

    enum class TerminateReply { Cancel, Now, Later };
    // The quit command: refused while a live-linked document has unsent
    // edits; otherwise marks the application terminating, ends editing, lets
    // the thumbnails go and quits on the next pass of the event loop.
    void terminate();
    // The application's own quit: asks about unsaved documents, then quits.
    void reallyTerminate();
    TerminateReply applicationShouldTerminate();
    void replyToApplicationShouldTerminate(bool reply);
    // Runs once: stops observing, removes the shared resource cache when this
    // is the only running instance, releases the panel accessories.
    void applicationWillTerminate();
    // Serves other programs' requests to edit a map they embedded: each
    // opens as a live-link document in a window of its own.
    void publishRoundtripServer();
    // Asked by `applicationShouldTerminate` (the crash capture's answer in
    // the finished application); Now unless set.
    std::function<TerminateReply()> requestTermination;
    // Where the running instances are registered (set before launching in tests).
    void setRunningInstancesFolder(const QString &folder);
    VLRunningInstances &runningInstances();
    // Removes the shared resource cache (the resource store's unless set).
    std::function<void()> removeGlobalResourcesFolder;

    // --- Application commands (VLApplicationCommands.cpp) -----------------------

    // The tag of the import item for screenplays, which restricts no type.
    static constexpr int ScreenplayImportTag = 21;
    struct ImportType
    {
        QString title;
        QStringList extensions;
    };
    // The open panel of an import tag; nothing for a tag without one (the
    // screenplay tag has an untitled panel of every type).
    static std::optional<ImportType> importTypeForTag(int tag);
    // The import items' tags and titles, in menu order.
    static const QList<std::pair<int, QString>> &importMenuItems();
    // Asks for a file of the tag's type and imports it into a new untitled
    // document; an unknown tag gets the "Could not import file" alert.
    void import(int tag);
    // Store the position and move the panes of every open window at once.
    void switchSidebarSides(int position);
    void switchNotesPosition(int position);
    void toggleShowFormatBar();
    // Hides the screenwriter window when it is visible, else shows it.
    void showScreenwriterWindow();
    // A topic's screenplay icon on the canvas: shows the topic's script, or
    // with Alt held switches whether the script is printed.
    Q_INVOKABLE void showScreenwriterWindowAtTopicIdentifiedByItem(VLVGenericActionItem *item);
    void showScreenwriterWindowAtTopic(VLDTopicNode *node, Qt::KeyboardModifiers modifiers);
    // No while the current document's window runs a slide show or walkthrough.
    bool inspectorsEnabled() const;
    // The maker's page at this path on the site of the setting
    // `VLVellumarWebsiteURL`; invalid without the setting.
    static QUrl websiteAddress(const QString &path);
    // The update history for this system and version; invalid when it
    // cannot be formed.
    static QUrl updateHistoryAddress();
    // The preferences window.
    void showPreferences();
    // The live-link server's callbacks: the client closed the item (its
    // document closes), or asks to edit one (its document, made once, shows).
    void roundtripClientClosedItem(VLRoundtripLink &link);
    void roundtripClientRequestedEdit(const std::shared_ptr<VLRoundtripLink> &link);

    // --- Commands ---------------------------------------------------------------

    bool respondsToSelector(const QString &selector) const override;
    void performSelector(const QString &selector, QAction *sender) override;
    bool validateUserInterfaceItem(const QString &selector, QAction *item) override;

    // Used by the start-up test: quit once launched.
    void setQuitAfterLaunch(bool quit) { m_quitAfterLaunch = quit; }
    // Set when the process ends as the application quits (the program, not
    // a test): the documents closing then leave their models and windows to
    // the process's end.
    void setProcessEndsOnQuit(bool ends) { m_processEndsOnQuit = ends; }

private:
    void step(const QString &name);
    void installDocumentServices();
    void addOptionAlternates();
    // The application commands of VLApplicationCommands.cpp.
    static const QStringList &applicationCommandSelectors();
    void performApplicationCommand(const QString &selector, QAction *sender);
    bool validateApplicationCommand(const QString &selector, QAction *item);
    // The check marks of the sidebar and notes positions.
    void updatePositionMarks();

    QDateTime m_startTime;
    QStringList m_launchSteps;
    bool m_launched = false;
    bool m_isBrowsingVersions = false;
    bool m_swizzlingCompleted = false;
    bool m_alreadyProcessingError = false;
    bool m_willTerminateDone = false;
    bool m_reallyTerminating = false;
    bool m_quitAfterLaunch = false;
    bool m_processEndsOnQuit = false;
    VLCommandRouter *m_router = nullptr;
    std::unique_ptr<VLDocumentController> m_documentController;
    std::unique_ptr<VLEAFController> m_editedAttachmentsController;
    std::unique_ptr<VLDocumentArchitecture> m_documentArchitecture;
    std::unique_ptr<VLMainMenu> m_mainMenu;
    std::unique_ptr<VLRunningInstances> m_runningInstances;
};
