/*
 * Runs the application's life from launch to quit. The constructor sets up logging, crash capture
 * and the command router, finishLaunching takes the launch steps in order and opens the documents,
 * and terminate starts a quit that can still be called off. The document controller, menu and
 * document architecture are made when first asked for and taken down in reverse in the destructor.
 * Other parts reach the application through handlers and providers installed here, many of which
 * find it again through sharedApplication. Menu commands come in by selector and are validated,
 * carried out here or passed on to the document architecture.
 */
#include "app/VLApplication.h"

#include "app/VLAppController.h"
#include "app/VLCrashLog.h"
#include "app/VLDocumentArchitecture.h"
#include "app/VLEAFController.h"
#include "app/VLErrorReporterController.h"
#include "app/VLFindAndReplaceController.h"
#include "app/VLInformationCollector.h"
#include "app/VLLogConfiguration.h"
#include "app/VLMainMenu.h"
#include "app/VLPreferencePanes.h"
#include "app/VLQtSpeechEngine.h"
#include "app/VLRunningInstances.h"
#include "document/VLDocumentController.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLFlexiLine.h"
#include "inspectors/VLInspectorPanels.h"
#include "inspectors/VLInspectorRegistry.h"
#include "inspectors/VLPanelAccessories.h"
#include "medialibrary/VLGenericProgressPanelController.h"
#include "medialibrary/VLMediaLibraryController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicNode.h"
#include "model/VLThumbnailInvalidation.h"
#include "output/VLExporter.h"
#include "output/VLThumbnailManager.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLColorPanel.h"
#include "platform/VLError.h"
#include "platform/VLFontManager.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLMessageBoxAlertPresenter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPreferencesWindow.h"
#include "platform/VLRoundtripFramework.h"
#include "platform/VLSpellingPanel.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLRichTextValueTransformer.h"
#include "richtext/VLTextStorage.h"
#include "screenwriter/SWScreenWriterController.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"
#include "tasks/VLICalSynchronizer.h"
#include "tasks/VLTaskReportController.h"
#include "window/VLMainWindowController.h"
#include "window/VLSpeechSynthesizer.h"
#include "window/VLToolbar.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QVersionNumber>

#include <cstdio>

VL_LOGGER(VLApplication)

namespace {
// Read by respondsToSelector alone. performSelector has a branch of its own for each of the four,
// so a selector added here needs one there too, or it falls through to the document architecture.
const QStringList kReportSelectors = {QStringLiteral("submitDefectReport:"), QStringLiteral("sendFeedback:"),
                                      QStringLiteral("visitVellumar:"), QStringLiteral("toggleChangedObjectsWindow:")};
}

// Not the prefix of the inspector identifiers, which start with "com.vellumar.app." and are
// spelled out where they are used.
const QString VLApplication::BundleIdentifier = QStringLiteral("com.vellumar.Vellumar5");

namespace {

// Kept outside the object so that isTerminating() can be answered without an application instance.
// It goes up in terminate(), before anything is certain, and comes down again when quitting is
// called off.
bool g_terminating = false;

const QString kOpenNewDocumentOnActivate = QStringLiteral("OpenNewDocumentOnActivate");
const QString kCheckSpellingWhileTyping = QStringLiteral("TextCheckSpellingWhileTyping");

// Describes one inspector tab as the registry takes it. The order is stored as text and the
// visibility as "YES" or "NO", not as a number and a bool. The tab's image name is derived: the
// image "Fill" gives the tab image "TabFill".
QVariantMap tab(const QString &identifier, const QString &className, const QString &image, int order, bool visible)
{
    return QVariantMap{
        {QStringLiteral("class"), className},
        {QStringLiteral("identifier"), identifier},
        {QStringLiteral("image"), image},
        {QStringLiteral("order"), QString::number(order)},
        {QStringLiteral("tabImage"), QStringLiteral("Tab") + image},
        {QStringLiteral("visible"), visible ? QStringLiteral("YES") : QStringLiteral("NO")},
    };
}

// Describes a group of tabs shown in one inspector. The order and the shortcut key are separate
// values and need not agree: the presenter group has order 5 but the key 4.
QVariantMap group(const QString &identifier, const QString &order, const QString &key, const QVariantList &tabs)
{
    return QVariantMap{
        {QStringLiteral("bundle"), QStringLiteral("mainBundle")},
        {QStringLiteral("class"), QStringLiteral("VLTabbedInspector")},
        {QStringLiteral("identifier"), identifier},
        {QStringLiteral("order"), order},
        {QStringLiteral("shortcut"),
         QVariantMap{{QStringLiteral("flags"), QStringLiteral("command")}, {QStringLiteral("key"), key}}},
        {QStringLiteral("visible"), QStringLiteral("YES")},
        {QStringLiteral("tabs"), tabs},
    };
}

// The colour set in effect for the selected map of the current document.
std::shared_ptr<VLDColorSet> currentColorSet()
{
    // Each link of the chain may be absent: no application yet, no document, a document without a
    // root, no selected map, or a map without a root topic. Any of these gives a null colour set,
    // which the callers test for.
    VLApplication *application = VLApplication::sharedApplication();
    VLPersistentDocument *document = application ? application->currentDocument() : nullptr;
    VLDDocument *root = document ? document->vellumarDocument() : nullptr;
    VLDMap *map = root ? root->selectedMap() : nullptr;
    if (!map || !map->rootTopicNode())
        return nullptr;
    return VLTextStorage::derivedColorSetForNode(map->rootTopicNode().get());
}

} // namespace

VLApplication::VLApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // Qt derives its standard folders and settings locations from these names, so they are set
    // before the steps below, which turn to logging and the defaults.
    QApplication::setApplicationName(QStringLiteral("Vellumar"));
    QApplication::setOrganizationName(QStringLiteral("Vellumar"));
    QApplication::setOrganizationDomain(QStringLiteral("vellumar.com"));
    QApplication::setApplicationVersion(QStringLiteral("5.0.0"));
    m_startTime = QDateTime::currentDateTime();
    step(QStringLiteral("record start time"));
    // Before anything else logs.
    VLLogConfiguration::configureOnce();
    step(QStringLiteral("configure logging"));
    // Exceptions and crashes are reported from here on.
    VLAppController::shared().install(qEnvironmentVariableIntValue("VL_CRASH_HANDLERS") == 1);
    step(QStringLiteral("install crash capture"));
    // The update feed's address comes from the application, never from the defaults.
    VLUserDefaults::standardUserDefaults().setObjectForKey(QString(), QStringLiteral("SUFeedURL"));
    step(QStringLiteral("clear update feed default"));

    // Has to exist before the first call to mainMenu() or documentArchitecture(), which both
    // dereference it. As a child of the application it is deleted by Qt only after the
    // destructor's body has run, so it outlives the menu and the architecture built on it.
    m_router = new VLCommandRouter(this);
    VLSpellingPanel::setCommandRouter(m_router);
    VLToolbarDelegate::setCommandRouter(m_router);
    m_router->setApplicationTarget(this);
    // Runs however the event loop ends. After a completed quit the clean-up has been done already:
    // m_reallyTerminating skips the autosave part and applicationWillTerminate returns at once.
    // When the loop ends without that, this is where the clean-up happens, and the documents are
    // told to keep their autosaved contents before they are closed.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        setTerminating(true);
        // Ending without the quit question (the session ends): nobody was
        // asked about the changes, so they are kept for the next launch.
        if (!m_reallyTerminating && m_documentController) {
            for (const auto &document : m_documentController->documents())
                document->keepAutosavedContentsForNextLaunch();
        }
        applicationWillTerminate();
        if (m_documentArchitecture)
            m_documentArchitecture->closeAllDocuments();
    });
}

// Takes things down in the reverse order of their making. The handlers go first because they
// capture this object and use members that are about to be reset.
VLApplication::~VLApplication()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLMainWindowController::setWindowMadeHandler({});
    VLToolbarDelegate::setCommandRouter(nullptr);
    VLMainWindowController::setCloseRequestHandler({});
    // The desktop's speech engine goes while the application object exists.
    VLSpeechSynthesizer::setEngineMaker({});
    // Repeats the closing done on aboutToQuit, for an application object that is destroyed without
    // its event loop having ended.
    if (m_documentArchitecture)
        m_documentArchitecture->closeAllDocuments();
    // The architecture was built from the document controller, the router and the menu, so it goes
    // before them.
    m_documentArchitecture.reset();
    m_mainMenu.reset();
    m_documentController.reset();
    // The accessories take their views back from the panels while widgets
    // can still be handled.
    qDeleteAll(findChildren<VLColorPanelAccessoryController *>(Qt::FindDirectChildrenOnly));
    // Only direct children are looked for; the accessories were made children of the application
    // in applicationDidFinishLaunching. Left to Qt's own clean-up of children they would go after
    // this body, too late to give their views back.
    qDeleteAll(findChildren<VLFontPanelAccessoryController *>(Qt::FindDirectChildrenOnly));
    // So do the find panel and the screenplay editor.
    qDeleteAll(findChildren<VLFindAndReplaceController *>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<SWScreenWriterController *>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<VLPreferencesController *>(Qt::FindDirectChildrenOnly));
    qDeleteAll(findChildren<VLMediaLibraryController *>(Qt::FindDirectChildrenOnly));
    VLTaskReportController::deleteSharedTaskReports();
}

VLApplication *VLApplication::sharedApplication()
{
    // Gives null when there is no application object or when it is of another class, such as a
    // plain QCoreApplication. The callers in the providers and services below test for that.
    return qobject_cast<VLApplication *>(QCoreApplication::instance());
}

void VLApplication::step(const QString &name)
{
    // Keeps the names in the order in which the steps ended. A name is added after its work, so
    // the last entry tells how far a launch came.
    m_launchSteps << name;
}

// --- Launching ------------------------------------------------------------------------------

void VLApplication::finishLaunching(const QStringList &files)
{
    // A second call does nothing, so the inspectors are not registered twice and the files are not
    // opened again.
    if (m_launched)
        return;
    m_launched = true;
    applicationWillFinishLaunching();
    applicationDidFinishLaunching();
    // What an earlier run autosaved and never closed comes first, so that a
    // file named here as well is brought forward rather than read twice.
    int opened = documentArchitecture().reopenAutosavedDocuments();
    step(QStringLiteral("reopen autosaved documents"));
    // Files that are being read in the background count here as opened, so the total can be above
    // zero before any window is up. Should such a reading fail later, the callback in openFiles
    // sees to the untitled document.
    opened += openFiles(files);
    // When every file named failed to open, the user is not left with an
    // application that has no window at all.
    if (opened == 0 && (!files.isEmpty() || applicationShouldOpenUntitledFile()))
        documentArchitecture().newDocument();
    step(QStringLiteral("open documents"));
    // Zero delay queues the block until the event loop runs, after finishLaunching has returned.
    // It must not quit from here directly, as exit() has no effect on a loop that has not started.
    if (m_quitAfterLaunch) {
        QTimer::singleShot(0, this, [this] {
            // What came up, for the start-up test to read (a map still being
            // read is waited for).
            documentController().waitForReadings();
            QStringList titles;
            for (const auto &document : documentController().documents())
                titles << document->displayName();
            std::printf("Vellumar started with %d document window(s): %s\n", int(titles.size()),
                        qPrintable(titles.join(QStringLiteral(", "))));
            std::fflush(stdout);
            terminate();
        });
    }
}

// The part of the launch that comes before any document. The order matters in several places: this
// instance is registered first, and a crash log is converted before a leftover report is looked
// for.
void VLApplication::applicationWillFinishLaunching()
{
    // Counted from the start, before any document reaches the shared
    // resource cache: another instance quitting meanwhile must see this one.
    runningInstances();
    step(QStringLiteral("register running instance"));
    documentController();
    step(QStringLiteral("create document controller"));
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();

    // The crash capture reads this setting; unset means crash.
    const QVariant crash = defaults.objectForKey(QStringLiteral("CrashOnAssertionOrUnhandledException"));
    // An unset value is told apart from a stored false by isValid(); toBool() alone would turn
    // both into false.
    setProperty("crashOnAssertionOrUnhandledException", crash.isValid() ? crash.toBool() : true);
    step(QStringLiteral("copy crash setting"));
    // The crash capture's controller comes with its subsystem.

    VLInspectorRegistry::sharedRegistry().setDynamicMenuPlaceholder(mainMenu().inspectorDynamicMenuPlaceholder);
    step(QStringLiteral("create inspector registry"));

    // A crash of an earlier run becomes the report offered next.
    VLCrashLog::convertNewCrashLog(VLCrashLog::crashFolder(), VLLogConfiguration::errorReporterFolder());
    step(QStringLiteral("convert crash log"));
    // Looks in the folder that the conversion above was given, so it has to follow it. The other
    // way round, a report made from the last crash would wait until the launch after this one.
    checkForLeftoverReport(VLLogConfiguration::errorReporterFolder());
    step(QStringLiteral("check leftover report"));

    // The four panes with their defaults: General, Outline View, Text, Screenwriter.
    VLPreferencePanes::registerPanes();
    step(QStringLiteral("register preference panes"));

    if (!m_swizzlingCompleted) {
        // Our observation and message handling log misuse themselves; nothing
        // needs exchanging, but the step keeps its place.
        VLLogWarn(QStringLiteral("Completed swizzling in applicationWillFinishLaunching"));
        m_swizzlingCompleted = true;
    }
    step(QStringLiteral("method exchanges"));

    // Registers the drawing, geometry and data groups. The presenter group and the remaining data
    // tabs follow in configureInspectors, during applicationDidFinishLaunching.
    initializeInspectors();
    step(QStringLiteral("initialize inspectors"));

    // Asked only while the agreement is not recorded and a function to ask with has been set. With
    // no such function the launch goes on as if nothing needed asking.
    if (!defaults.boolForKey(QStringLiteral("VL5LicenseAgree")) && runLegalAgreement) {
        if (runLegalAgreement()) {
            defaults.setBoolForKey(true, QStringLiteral("VL5LicenseAgree"));
        } else {
            // Nothing is stored on a refusal, so the question comes again at the next launch. The
            // quit is queued for the event loop: finishLaunching still goes through its remaining
            // steps before terminate() runs.
            step(QStringLiteral("end-user agreement declined"));
            QTimer::singleShot(0, this, [this] { terminate(); });
            return;
        }
    }
    step(QStringLiteral("end-user agreement"));
}

void VLApplication::publishRoundtripServer()
{
    // The callbacks are kept by the server and may be called after the application object has
    // gone. The guarded pointer is null by then, where a captured "this" would dangle.
    QPointer<VLApplication> self(this);
    VLRoundtripFramework::publishServer(
        [self](const std::shared_ptr<VLRoundtripLink> &link) {
            if (self)
                self->roundtripClientRequestedEdit(link);
        },
        [self](VLRoundtripLink &link) {
            if (self)
                self->roundtripClientClosedItem(link);
        });
}

void VLApplication::applicationDidBecomeActive()
{
    // May be reached before the document controller or the attachments controller has been made,
    // so both are tested and neither is created here.
    if (m_editedAttachmentsController && m_documentController)
        m_editedAttachmentsController->offerEditedAttachments(m_documentController->documents());
}

void VLApplication::applicationDidResignActive()
{
    if (!m_editedAttachmentsController)
        return;
    // Leaving the application withdraws the offer: the list is emptied and the modal run is
    // stopped. The next activation offers the files again, gathered afresh from the open
    // documents.
    m_editedAttachmentsController->setEditedFiles({});
    m_editedAttachmentsController->stopModal();
}

void VLApplication::applicationDidFinishLaunching()
{
    if (qEnvironmentVariableIsSet("NSZombieEnabled"))
        VLLogWarn(QStringLiteral("NSZombieEnabled enabled!"));
    if (qEnvironmentVariableIsSet("NSAutoreleaseFreedObjectCheckEnabled"))
        VLLogWarn(QStringLiteral("NSAutoreleaseFreedObjectCheckEnabled enabled!"));
    step(QStringLiteral("environment warnings"));
    // The colour and font panels show the front map's colour and font sets.
    if (!findChild<VLColorPanelAccessoryController *>())
        (new VLColorPanelAccessoryController)->setParent(this);
    if (!findChild<VLFontPanelAccessoryController *>())
        (new VLFontPanelAccessoryController)->setParent(this);
    publishRoundtripServer();
    step(QStringLiteral("publish live-link server"));
    // The crash capture's controller comes with its subsystem.
    if (!m_editedAttachmentsController) {
        // The connection is made together with the controller, under the same test, so state
        // changes are not handled twice. Every state other than active, hidden and suspended
        // included, counts as resigning.
        m_editedAttachmentsController = std::make_unique<VLEAFController>();
        connect(this, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else
                applicationDidResignActive();
        });
    }
    step(QStringLiteral("edited attachments panel"));
    if (vlClassLogger().isDebugEnabled())
        VLLogDebug(QStringLiteral("Built for Vellumar"));
    configureInspectors();
    step(QStringLiteral("configure inspectors"));

    VLMainMenu &menu = mainMenu();
    if (menu.syncWithIcalMenuItem)
        menu.syncWithIcalMenuItem->setText(VLLocalizedString("Sync With Calendar/Reminders..."));
    step(QStringLiteral("retitle calendar sync item"));
    // Revert stays: without a version browser it is the only way back to the saved file.
    VLUserDefaults::standardUserDefaults().setBoolForKey(false, QStringLiteral("VLShowFormatBar"));
    menu.removeItem(menu.showFormatBarMenuItem);
    step(QStringLiteral("remove format bar"));
    VLInspectorRegistry::sharedRegistry().setWorkspacesEnabled(true);
    step(QStringLiteral("enable inspector workspaces"));
    addOptionAlternates();
    step(QStringLiteral("add option alternates"));
    // The media library and the introductory-video offer come with their subsystems.

    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // The default layout is restored once, on the first run. The flag is written out straight
    // away, so later launches leave the user's own arrangement alone.
    if (!defaults.boolForKey(QStringLiteral("InspectorsInitialized"))) {
        VLInspectorRegistry::sharedRegistry().restoreDefaultLayout();
        defaults.setBoolForKey(true, QStringLiteral("InspectorsInitialized"));
        defaults.synchronize();
    }
    // Comes after the groups and tabs are registered and after the first-run layout is in place,
    // so the panels are installed with both already known to the registry.
    installInspectorPanels();
    step(QStringLiteral("first-run inspector layout"));
    // No update framework: nothing checks in the background.

    const double delay = autosaveDelayForValue(defaults.objectForKey(QStringLiteral("AutosaveTime")));
    // The same delay goes to the controller and to the architecture, as each keeps its own
    // setting. A change of the AutosaveTime default has to reach both.
    documentController().setAutosavingDelay(delay);
    documentArchitecture().setAutosavingDelay(delay);
    step(QStringLiteral("set autosave delay"));
}

bool VLApplication::applicationShouldOpenUntitledFile(Qt::KeyboardModifiers modifiers)
{
    // Only the four real modifiers are compared, so a keypad flag does not matter. Control alone
    // suppresses the untitled document; Control with Shift does not, since the test is for
    // equality and not for a single bit.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == Qt::ControlModifier)
        return false;
    // The default is written on the first question, so that the setting then exists with a value
    // of true. A launch with Control held returns above and leaves it unset.
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (!defaults.objectForKey(kOpenNewDocumentOnActivate).isValid())
        defaults.setBoolForKey(true, kOpenNewDocumentOnActivate);
    return defaults.boolForKey(kOpenNewDocumentOnActivate);
}

bool VLApplication::applicationShouldOpenUntitledFile()
{
    return applicationShouldOpenUntitledFile(QGuiApplication::queryKeyboardModifiers());
}

// Turns the stored setting into seconds. Unset, text such as "abc" and not-a-number all give 120;
// -5 gives 0; 30 is raised to 60; 0 stays 0, and 60 or 300 pass unchanged.
double VLApplication::autosaveDelayForValue(const QVariant &autosaveTime)
{
    if (!autosaveTime.isValid())
        return 120;
    bool ok = false;
    const double value = autosaveTime.toDouble(&ok);
    // A value that differs from itself is not a number. It has to be caught here, because both
    // range checks below are false for it and it would be returned as the delay.
    if (!ok || value != value)
        return 120; // not a number: as if unset
    if (value < 0)
        return 0;
    // Zero is left out of the raise on purpose of the test: it is returned as it is, while
    // anything between 0 and 60 becomes 60.
    if (value > 0 && value < 60)
        return 60;
    return value;
}

void VLApplication::checkForLeftoverReport(const QString &errorReporterFolder)
{
    // An empty folder name would make QDir stand for the current directory, and a file of that
    // name lying there would be taken for our report.
    if (errorReporterFolder.isEmpty())
        return;
    const QString path = QDir(errorReporterFolder).filePath(QStringLiteral("latest.VLReport"));
    if (!QFileInfo(path).isFile())
        return;
    VLAlert alert;
    alert.alertStyle = VLAlertStyle::Critical;
    alert.messageText = VLLocalizedString("Error Report Found");
    alert.informativeText = VLLocalizedString("It looks as if Vellumar crashed the last time you ran it.\n\nWould you "
                                              "like to send us the crash report, so we can find and fix the problem?");
    alert.buttonTitles = {VLLocalizedString("Yes"), VLLocalizedString("No")};
    // Any answer but the first button deletes the report, so the user is not asked about the same
    // one at each launch. When the deletion fails the question will come again, which is why the
    // failure is logged.
    if (VLAlertPresenter::sharedPresenter()->runModal(alert) == VLAlertPresenter::FirstButtonReturn) {
        reportError(path);
    } else if (!QFile::remove(path)) {
        VLLogWarn(QStringLiteral("Could not delete the error report %1").arg(path));
    }
}

// --- Inspectors ------------------------------------------------------------------------------

QVariantMap VLApplication::inspectorGroupDescription(const QString &identifier)
{
    // Builds the whole description of one group from its full identifier. The identifiers must
    // match those that initializeInspectors and configureInspectors pass in; one that is not known
    // gives an empty map.
    const QString p = QStringLiteral("com.vellumar.app.");
    if (identifier == p + QStringLiteral("drawing"))
        return group(
            identifier, QStringLiteral("1"), QStringLiteral("1"),
            {tab(p + QStringLiteral("automaticcoloring"), QStringLiteral("VLAutomaticColoringInspector"),
                 QStringLiteral("AutoColor"), 1, false),
             tab(p + QStringLiteral("line"), QStringLiteral("VLLineInspector"), QStringLiteral("Stroke"), 2, false),
             tab(p + QStringLiteral("fill"), QStringLiteral("VLFillInspector"), QStringLiteral("Fill"), 3, true),
             tab(p + QStringLiteral("effects"), QStringLiteral("VLEffectsInspector"), QStringLiteral("Effects2"), 4,
                 false),
             tab(p + QStringLiteral("text"), QStringLiteral("VLTextInspector"), QStringLiteral("Text"), 6, false)});
    if (identifier == p + QStringLiteral("geometry"))
        return group(
            identifier, QStringLiteral("2"), QStringLiteral("2"),
            {tab(p + QStringLiteral("shape"), QStringLiteral("VLShapeInspector"), QStringLiteral("Shape"), 1, true),
             tab(p + QStringLiteral("layout"), QStringLiteral("VLLayoutInspector"), QStringLiteral("Layout"), 2, false),
             tab(p + QStringLiteral("topicconnection"), QStringLiteral("VLTopicConnectionInspector"),
                 QStringLiteral("TopicConnection"), 3, false),
             tab(p + QStringLiteral("boundary"), QStringLiteral("VLBoundaryInspector"), QStringLiteral("Boundary"), 4,
                 false)});
    // Starts with a single tab of order 1. The tabs of order 2 to 4 come from
    // laterDataInspectorTabs and are added to the registered group by its identifier.
    if (identifier == p + QStringLiteral("data"))
        return group(identifier, QStringLiteral("3"), QStringLiteral("3"),
                     {tab(p + QStringLiteral("outlinenumbering"), QStringLiteral("VLOutlineNumberingInspector"),
                          QStringLiteral("OutlineNumbering"), 1, true)});
    if (identifier == p + QStringLiteral("presenter"))
        return group(
            identifier, QStringLiteral("5"), QStringLiteral("4"),
            {tab(p + QStringLiteral("presentationconfiguration"),
                 QStringLiteral("VLPresentationConfigurationInspector"), QStringLiteral("PresentationSetup"), 1, true),
             tab(p + QStringLiteral("slidesettings"), QStringLiteral("VLSlideSettingsInspector"),
                 QStringLiteral("SlideSettings"), 2, false)});
    return {};
}

QVariantList VLApplication::laterDataInspectorTabs()
{
    const QString p = QStringLiteral("com.vellumar.app.");
    return {tab(p + QStringLiteral("checkbox"), QStringLiteral("VLCheckboxInspector"), QStringLiteral("CheckboxMenu15"),
                2, false),
            tab(p + QStringLiteral("task"), QStringLiteral("VLTaskInspector"), QStringLiteral("Task"), 3, false),
            tab(p + QStringLiteral("resources"), QStringLiteral("VLResourcesInspector"), QStringLiteral("Resources"), 4,
                false)};
}

void VLApplication::initializeInspectors()
{
    // The short names are completed with the common prefix before they are used: "data" becomes
    // "com.vellumar.app.data", which is both the key in the registry and what
    // inspectorGroupDescription compares with.
    VLInspectorRegistry &registry = VLInspectorRegistry::sharedRegistry();
    for (const char *name : {"drawing", "geometry", "data"}) {
        const QString identifier = QStringLiteral("com.vellumar.app.") + QLatin1String(name);
        registry.registerGroup(identifier, inspectorGroupDescription(identifier));
    }
}

void VLApplication::configureInspectors()
{
    // Must run after initializeInspectors, since the tabs are added to the data group registered
    // there.
    VLInspectorRegistry &registry = VLInspectorRegistry::sharedRegistry();
    for (const QVariant &tabDescription : laterDataInspectorTabs())
        registry.registerTab(QStringLiteral("com.vellumar.app.data"), tabDescription.toMap());
    const QString presenter = QStringLiteral("com.vellumar.app.presenter");
    registry.registerGroup(presenter, inspectorGroupDescription(presenter));
}

void VLApplication::addOptionAlternates()
{
    static const QStringList presenterSelectors{
        QStringLiteral("presenterStartPresentation:"), QStringLiteral("presenterStartPresentationFromSelectedSlide:"),
        QStringLiteral("presenterStartWalkthrough:"), QStringLiteral("presenterCreateSlideFromSelection:")};
    // The walk goes over the items as they were before any insertion.
    const QList<QAction *> items = mainMenu().allMenuItems();
    for (QAction *item : items) {
        // The items are recognised by their selector, not by their title, which is translated. An
        // "export:" item also needs the tag 20, because that selector alone does not single out
        // the slides export.
        const QString selector = VLCommandRouter::selectorOfAction(item);
        const bool presenter = presenterSelectors.contains(selector);
        const bool slidesExport = selector == QLatin1String("export:") && VLCommandRouter::tagOfAction(item) == 20;
        if (!presenter && !slidesExport)
            continue;
        // The presenter alternates keep the selector and title of their item, and the slides
        // export gets a selector and title of its own. The tag is copied in both cases, so a
        // command that reads it finds the same value.
        QAction *alternate = presenter ? m_router->makeAction(selector, item->text())
                                       : m_router->makeAction(QStringLiteral("exportSelectedSlides:"),
                                                              VLLocalizedString("Selected Presentation Slides..."));
        VLCommandRouter::setTagOfAction(alternate, VLCommandRouter::tagOfAction(item));
        // The same key with Option alone; shown in place of the item while
        // Option is held, which Qt's menus do not do, so it stays hidden.
        const QKeySequence shortcut = item->shortcut();
        // The test protects the access to the first key combination, which an empty shortcut does
        // not have. Only the key is taken over and its modifiers are dropped: an item on
        // Ctrl+Shift+P would get an alternate on Alt+P.
        if (!shortcut.isEmpty())
            alternate->setShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, shortcut[0].key())));
        alternate->setProperty("alternate", true);
        alternate->setVisible(false);
        mainMenu().insertItemAfter(item, alternate);
    }
}

// --- Documents ------------------------------------------------------------------------------------

VLDocumentController &VLApplication::documentController()
{
    // Made on first use. The services are installed in the same step, before the controller is
    // handed to anyone, so that its documents find their window and thumbnail makers set.
    if (!m_documentController) {
        m_documentController = std::make_unique<VLDocumentController>();
        installDocumentServices();
    }
    return *m_documentController;
}

VLMainMenu &VLApplication::mainMenu()
{
    if (!m_mainMenu)
        m_mainMenu = std::make_unique<VLMainMenu>(*m_router);
    return *m_mainMenu;
}

VLDocumentArchitecture &VLApplication::documentArchitecture()
{
    // Building the architecture also makes the document controller and the menu if they are still
    // missing. The two window handlers are set once with it and use the member directly, which is
    // why the destructor clears them before resetting it.
    if (!m_documentArchitecture) {
        m_documentArchitecture = std::make_unique<VLDocumentArchitecture>(documentController(), *m_router, &mainMenu());
        VLMainWindowController::setWindowMadeHandler(
            [this](VLMainWindowController *controller) { m_documentArchitecture->windowMade(controller); });
        VLMainWindowController::setCloseRequestHandler(
            [this](VLPersistentDocument *document) { m_documentArchitecture->performClose(document); });
    }
    return *m_documentArchitecture;
}

// Tries the document of the key window, then the controller's current one, then the first open
// one. It creates nothing, so it can be asked at any time, and the result is null without
// documents. The pointer does not own the document; callers should fetch it again rather than keep
// it.
VLPersistentDocument *VLApplication::currentDocument() const
{
    if (!m_documentController)
        return nullptr;
    // The document of the window the user works in, as the controller may
    // not have heard of the window's activation yet.
    if (m_documentArchitecture) {
        if (VLPersistentDocument *key = m_documentArchitecture->keyDocument())
            return key;
    }
    if (VLPersistentDocument *current = m_documentController->currentDocument())
        return current;
    const auto &documents = m_documentController->documents();
    return documents.isEmpty() ? nullptr : documents.first().get();
}

int VLApplication::openFiles(const QStringList &paths)
{
    // Counts the files that are open or still being read. Only a failure reported before
    // openDocumentAtPathInBackground returns is left out, which lets finishLaunching act on it.
    int opened = 0;
    for (const QString &path : paths) {
        // A large map is read in the background and counts as opened unless
        // its reading fails; then, with no window left at all, the user gets
        // an untitled document as when every file named failed at once.
        struct Outcome
        {
            bool returned = false;
            bool told = false;
            bool failed = false;
        };
        // Shared between this loop and the callback, since the callback may come long after this
        // turn of the loop has ended and its locals are gone.
        const auto outcome = std::make_shared<Outcome>();
        const QPointer<VLApplication> self(this);
        documentArchitecture().openDocumentAtPathInBackground(
            path, [self, outcome](const std::shared_ptr<VLPersistentDocument> &document) {
                outcome->told = true;
                outcome->failed = !document;
                // Goes on only for a failure that arrives late. A file that fails at once finds
                // "returned" still false and is left to the caller's count; a file that opens
                // needs nothing more.
                if (!outcome->returned || document || !self || !self->m_documentController)
                    return;
                // With two large files that both fail, the first failure may find the second still
                // in flight and does nothing; the last one finds no document and no opening left,
                // and makes one untitled document instead of two.
                if (self->m_documentController->documents().isEmpty()
                    && self->documentArchitecture().openingsInFlight() == 0)
                    self->documentArchitecture().newDocument();
            });
        // Set only after the call, so the callback can tell an answer given during it from one
        // given later.
        outcome->returned = true;
        // Not yet told means the reading goes on and the file counts. Told and not failed counts
        // as well; told and failed does not.
        if (!outcome->told || !outcome->failed)
            ++opened;
    }
    return opened;
}

void VLApplication::installDocumentServices()
{
    // Fills the table through which the document code reaches windows, thumbnails, inspectors and
    // reports without knowing this class. The functions capture nothing and look the application
    // up at each call, so they stay valid when it has gone.
    VLDocumentServices services;
    services.makeMainWindowController = [](VLPersistentDocument *document) {
        return VLMainWindowController::initWithWindowNibName(QStringLiteral("VLDocument"), document);
    };
    services.makeICalSynchronizer = [](VLDDocument *root) { return VLICalSynchronizer::initWithDocument(root); };
    services.makeThumbnailManager = [](VLDDocument *root) { return VLThumbnailManager::initWithDocument(root); };
    services.updateInspectors = [] { VLInspectorPanels::shared().setNeedsUpdate(); };
    services.immediatelyUpdateInspectors = [] { immediatelyUpdateInspectors(); };
    services.applicationIsTerminating = [] { return isTerminating(); };
    services.submitReport = [](const QVariantMap &keys) {
        if (VLApplication *application = sharedApplication())
            application->submitDefectReport(keys);
    };
    services.makeProgressPanel = [] { return std::make_unique<VLGenericProgressPanelController>(); };
    services.offerEditedAttachments = [](VLPersistentDocument *document) {
        VLApplication *application = sharedApplication();
        if (!application || !application->m_editedAttachmentsController || !application->m_documentController)
            return;
        // The caller has a plain pointer, but the attachments controller takes the shared ones.
        // The loop finds the matching owner in the open documents; a document no longer in the
        // list is passed over.
        for (const auto &open : application->m_documentController->documents()) {
            if (open.get() == document)
                application->m_editedAttachmentsController->offerEditedAttachments({open});
        }
    };
    VLDocumentServices::setShared(std::move(services));
}

void VLApplication::installProviders(bool messageBoxAlerts)
{
    // Connects the model, text and output code with the running application. Each provider works
    // out its answer when it is called, so it follows the current document without being set
    // again.
    VLMTopicShapeModelBase::installShapeModelMaker();
    VLRichTextValueTransformer::registerTransformer();
    VLThemedColor::setCurrentColorSetProvider([] { return currentColorSet(); });
    VLFlexiLine::setCurrentDocumentProvider([]() -> std::shared_ptr<VLObject> {
        VLApplication *application = sharedApplication();
        VLPersistentDocument *document = application ? application->currentDocument() : nullptr;
        VLDDocument *root = document ? document->vellumarDocument() : nullptr;
        return root ? root->shared_from_this() : nullptr;
    });
    // Without a colour set the answer is an invalid QVariant, which tells the receiver that there
    // is no colour, as opposed to a particular one such as black.
    VLFlexiLine::setDefaultStrokeColorProvider([]() -> QVariant {
        const auto colorSet = currentColorSet();
        return colorSet ? QVariant(colorSet->colorAtIndex(0, 0, 1.0)) : QVariant();
    });
    // The slides frame maps on the window's canvases, which come with the map tabs.
    VLDPresentationSlide::setCanvasProvider([](VLDMap *) { return std::shared_ptr<VLSlideCanvas>(); });
    // A topic may belong to no document, and a document has no thumbnail manager once terminate()
    // has taken it away. Invalidation is then skipped without a word.
    VLThumbnailInvalidation::setHandler([](VLDTopicNode *node) {
        VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
        if (auto *manager = document ? dynamic_cast<VLThumbnailManager *>(document->thumbnailManager()) : nullptr)
            manager->invalidateTopicNode(node);
    });
    VLDDocument::setInspectorUpdater([] { immediatelyUpdateInspectors(); });
    VLExporter::setSandboxCheck([] { return isSandboxed(); });
    VLMainWindowController::installTextEditorWindowHooks([]() -> VLMainWindowController * {
        VLApplication *application = sharedApplication();
        VLPersistentDocument *document = application ? application->currentDocument() : nullptr;
        return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
    });
    // When false, the presenter already in place stays, so a caller can set its own and have the
    // alerts of this file answered without message boxes.
    if (messageBoxAlerts)
        VLAlertPresenter::setSharedPresenter(std::make_shared<VLMessageBoxAlertPresenter>());
    VLSpeechSynthesizer::setEngineMaker([] { return std::make_unique<VLQtSpeechEngine>(); });
}

void VLApplication::immediatelyUpdateInspectors()
{
    // Inspector updates can be asked for by the model during launch, before installInspectorPanels
    // has run. They are dropped until then.
    if (VLInspectorPanels::shared().isInstalled())
        VLInspectorPanels::shared().updateInspectorsNow();
}

void VLApplication::installInspectorPanels()
{
    VLInspectorPanels &panels = VLInspectorPanels::shared();
    // What the front document window's controller inspects.
    panels.setInspectedObjectsGatherer([this](QList<std::shared_ptr<VLObject>> &objects) {
        // Asked at each gathering, so the panels follow the front document. A document that is
        // being closed adds nothing, and the list is left as it was handed in.
        VLPersistentDocument *document = currentDocument();
        if (!document || document->userIsClosingDocument())
            return;
        if (auto *controller = dynamic_cast<VLMainWindowController *>(document->mainWindowController()))
            controller->addInspectedObjects(objects);
    });
    panels.install();
}

bool VLApplication::isTerminating()
{
    return g_terminating;
}

void VLApplication::setTerminating(bool terminating)
{
    g_terminating = terminating;
}

bool VLApplication::isSandboxed()
{
    // The presence of the variable decides; its value is not looked at, so an empty one counts
    // too.
    return qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID");
}

namespace {
QVersionNumber systemVersion()
{
    // Parsed as numbers, so "14.2.1" gives 14, 2 and 1, and "22.04" gives 22 and 4. Text without a
    // leading number gives a null version.
    return QVersionNumber::fromString(QSysInfo::productVersion());
}
} // namespace

int VLApplication::osVersionMajor()
{
    return systemVersion().majorVersion() > 0 ? systemVersion().majorVersion() : 0;
}

int VLApplication::osVersionMinor()
{
    return systemVersion().minorVersion() > 0 ? systemVersion().minorVersion() : 0;
}

int VLApplication::osVersionBugFix()
{
    return systemVersion().microVersion() > 0 ? systemVersion().microVersion() : 0;
}

QString VLApplication::majorMinorReleaseString()
{
    // Empty when the system's version could not be parsed, rather than "0.0". For "22.04" the
    // result is "22.4", as the parts are numbers and lose their leading zero.
    if (systemVersion().isNull())
        return QString();
    return QStringLiteral("%1.%2").arg(osVersionMajor()).arg(osVersionMinor());
}

VLError VLApplication::applicationWillPresentError(const VLError &error)
{
    VLLogError(QStringLiteral("About to present an error at the application level! %1").arg(error.description()));
    // The underlying error is put into the message only where the user would otherwise not see it.
    // An error that brings a recovery suggestion, has nothing underlying, or is code 3072 of
    // NSCocoaErrorDomain is returned as it came.
    const QVariant underlying = error.userInfo().value(VLError::UnderlyingErrorKey);
    if ((error.domain() == QLatin1String("NSCocoaErrorDomain") && error.code() == 3072)
        || !error.localizedRecoverySuggestion().isEmpty() || !underlying.isValid())
        return error;
    const QString underlyingText =
        underlying.canConvert<VLError>() ? underlying.value<VLError>().localizedDescription() : underlying.toString();
    // Joins both texts with a blank line: "Could not save" with the cause "Disk full" reads "Could
    // not save", an empty line, "Disk full". The new error is given the domain, the code and this
    // text only.
    return VLError(error.domain(), error.code(),
                   error.localizedDescription() + QStringLiteral("\n\n") + underlyingText);
}

// --- Quitting -----------------------------------------------------------------------------------------

void VLApplication::setRunningInstancesFolder(const QString &folder)
{
    // A folder set before the first use of runningInstances() takes the place of the standard one.
    // Setting it also joins at once, so this instance is counted from here on.
    m_runningInstances = std::make_unique<VLRunningInstances>(folder);
    m_runningInstances->join();
}

VLRunningInstances &VLApplication::runningInstances()
{
    if (!m_runningInstances)
        setRunningInstancesFolder(VLRunningInstances::standardFolder());
    return *m_runningInstances;
}

void VLApplication::terminate()
{
    // A copy of the list, whose shared pointers keep the documents alive through the alert and the
    // notification below, even if one is closed meanwhile.
    const auto documents =
        m_documentController ? m_documentController->documents() : QList<std::shared_ptr<VLPersistentDocument>>();
    // Goes through all documents before anything is changed. The first one with edited roundtrip
    // data ends the attempt, with the terminating flag, the selection and the thumbnails still
    // untouched.
    for (const auto &document : documents) {
        if (document->hasEditedRoundtripData()) {
            VLAlert alert;
            alert.messageText = VLLocalizedString("Roundtrip Documents Open");
            alert.informativeText = VLLocalizedString("You have one or more Roundtrip documents open, which you have "
                                                      "edited. Please close them before quitting.");
            alert.buttonTitles = {VLLocalizedString("OK")};
            VLAlertPresenter::sharedPresenter()->runModal(alert);
            return;
        }
    }
    setTerminating(true);
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification);
    for (const auto &document : documents) {
        VLDDocument *root = document->vellumarDocument();
        if (root && root->selectedMap())
            root->selectedMap()->clearSelectedTopicNodes();
        // The manager is told before it is let go. If the quit is called off,
        // replyToApplicationShouldTerminate makes new ones.
        if (auto *manager = document->thumbnailManager())
            manager->prepareForRemoval();
        document->setThumbnailManager(nullptr);
    }
    // The rest waits for the next turn of the event loop, so that this command and the
    // notification's receivers have returned before the review of unsaved documents may open
    // dialogs.
    QTimer::singleShot(0, this, [this] { reallyTerminate(); });
}

void VLApplication::reallyTerminate()
{
    // Several quit commands can queue several calls. Once one has gone through to the end, the
    // others stop here.
    if (m_reallyTerminating)
        return;
    // A refusal in the review goes through the same reply as a cancelled termination, as the flag
    // must come down and the thumbnails must be made again.
    if (m_documentArchitecture && !m_documentArchitecture->reviewUnsavedDocuments()) {
        replyToApplicationShouldTerminate(false);
        return;
    }
    const TerminateReply reply = applicationShouldTerminate();
    if (reply == TerminateReply::Cancel) {
        replyToApplicationShouldTerminate(false);
        return;
    }
    // The terminating flag stays up meanwhile. Whoever answered Later has to call the reply with
    // true or false, or the application remains in this state.
    if (reply == TerminateReply::Later)
        return; // `replyToApplicationShouldTerminate` finishes
    replyToApplicationShouldTerminate(true);
}

VLApplication::TerminateReply VLApplication::applicationShouldTerminate()
{
    setTerminating(true);
    // Without a function set the answer is Now. With no documents open, the function is still
    // called but the result is Now whatever it said.
    const TerminateReply framework = requestTermination ? requestTermination() : TerminateReply::Now;
    if (!m_documentController || m_documentController->documents().isEmpty())
        return TerminateReply::Now;
    if (framework == TerminateReply::Cancel)
        setTerminating(false);
    return framework;
}

void VLApplication::replyToApplicationShouldTerminate(bool reply)
{
    if (!reply) {
        setTerminating(false);
        // Quitting was called off: the documents get their thumbnails back.
        const auto &make = VLDocumentServices::shared().makeThumbnailManager;
        // Only interactive documents with a root and without a manager get a new one. Documents
        // that never lost theirs keep it, so the reply may also come for a quit that had not
        // reached that point.
        if (m_documentController && make) {
            for (const auto &document : m_documentController->documents()) {
                if (!document->thumbnailManager() && document->vellumarDocument()
                    && document->documentType() == VLPersistentDocument::InteractiveDocumentType)
                    document->setThumbnailManager(make(document->vellumarDocument()));
            }
        }
        return;
    }
    // Must be set before exit(): the aboutToQuit block reads it to tell a quit where the user was
    // asked about changes from a session that simply ends.
    m_reallyTerminating = true;
    applicationWillTerminate();
    if (m_documentArchitecture) {
        // Holds only while the documents are closed here, and is taken back right after, so that
        // it does not affect a closing that happens outside a quit.
        VLPersistentDocument::setProcessEndsAfterClosing(m_processEndsOnQuit);
        m_documentArchitecture->closeAllDocuments();
        VLPersistentDocument::setProcessEndsAfterClosing(false);
    }
    // Leaving the event loop emits aboutToQuit, whose block calls applicationWillTerminate and
    // closeAllDocuments once more.
    QCoreApplication::exit(0);
}

void VLApplication::applicationWillTerminate()
{
    // Reached from the reply and again from aboutToQuit. The second run would count the instances
    // after this one has left.
    if (m_willTerminateDone)
        return;
    m_willTerminateDone = true;
    VLNotificationCenter::defaultCenter().removeObserver(this);
    VLRunningInstances &instances = runningInstances();
    // This instance is still among those counted, so being alone gives 1. Leaving comes last for
    // that reason. A removal function that has been set takes the place of the resource manager's
    // own.
    const int count = instances.countRunningInstances([this] {
        if (removeGlobalResourcesFolder)
            removeGlobalResourcesFolder();
        else
            VLResourceManager::removeGlobalResourcesFolder();
    });
    if (count != 1)
        VLLogWarn(
            QStringLiteral("Not removing global resources folder because there are %1 instances of Vellumar running")
                .arg(count));
    instances.leave();
}

// --- Commands -------------------------------------------------------------------------------------------

bool VLApplication::respondsToSelector(const QString &selector) const
{
    // Has to agree with performSelector: a selector given a branch there but not listed here is
    // reported as not handled by the application.
    return VLDocumentArchitecture::applicationSelectors().contains(selector) || selector == QLatin1String("terminate:")
           || selector == QLatin1String("orderFrontStandardAboutPanel:")
           || selector == QLatin1String("orderFrontFontPanel:") || selector == QLatin1String("orderFrontColorPanel:")
           || selector == QLatin1String("toggleContinuousSpellChecking:")
           || selector == QLatin1String("searchAndReplace:") || selector == QLatin1String("showGuessPanel:")
           || kReportSelectors.contains(selector) || applicationCommandSelectors().contains(selector);
}

void VLApplication::performSelector(const QString &selector, QAction *sender)
{
    if (selector == QLatin1String("terminate:")) {
        terminate();
    } else if (selector == QLatin1String("orderFrontFontPanel:")) {
        VLFontManager::sharedFontManager()->orderFrontFontPanel();
    } else if (selector == QLatin1String("orderFrontColorPanel:")) {
        VLColorPanel::sharedColorPanel()->orderFront();
    } else if (selector == QLatin1String("toggleContinuousSpellChecking:")) {
        // A text preference: every editor takes it at once.
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        // Flips the stored value first and then posts the notification, so that the editors read
        // the new setting. The menu's check mark is not touched here; validateUserInterfaceItem
        // sets it from the same key.
        defaults.setBoolForKey(!defaults.boolForKey(kCheckSpellingWhileTyping), kCheckSpellingWhileTyping);
        VLNotificationCenter::defaultCenter().postNotificationName(VLTextPreferencesDidUpdate, nullptr);
    } else if (selector == QLatin1String("showGuessPanel:")) {
        VLSpellingPanel::sharedSpellingPanel()->orderFront();
    } else if (selector == QLatin1String("searchAndReplace:")) {
        VLFindAndReplaceController::sharedFindAndReplaceController()->showWindow();
    } else if (selector == QLatin1String("submitDefectReport:")) {
        submitDefectReport();
    } else if (selector == QLatin1String("sendFeedback:")) {
        sendFeedback();
    } else if (selector == QLatin1String("visitVellumar:")) {
        visitVellumar();
    } else if (applicationCommandSelectors().contains(selector)) {
        performApplicationCommand(selector, sender);
    } else if (selector == QLatin1String("toggleChangedObjectsWindow:")) {
        // Nothing to show in this build.
    } else if (selector == QLatin1String("orderFrontStandardAboutPanel:")) {
        QMessageBox::about(m_router->keyWindow(), VLLocalizedString("About Vellumar"),
                           QStringLiteral("Vellumar %1").arg(QCoreApplication::applicationVersion()));
    } else {
        // Whatever has no branch above goes to the architecture, which is made now if it does not
        // exist yet.
        documentArchitecture().performSelector(selector, sender);
    }
}

bool VLApplication::validateUserInterfaceItem(const QString &selector, QAction *item)
{
    // While a slide show or walkthrough runs, only Quit stays.
    if (!inspectorsEnabled())
        return selector == QLatin1String("terminate:");
    // Comes after the slide show test, so these commands too are off while one runs.
    if (applicationCommandSelectors().contains(selector))
        return validateApplicationCommand(selector, item);
    if (selector == QLatin1String("toggleContinuousSpellChecking:")) {
        // Validation also brings the check mark up to date. The item may be null when only the
        // answer is wanted.
        if (item)
            item->setChecked(VLUserDefaults::standardUserDefaults().boolForKey(kCheckSpellingWhileTyping));
        return true;
    }
    // Without their settings there is nowhere to write or go.
    if (selector == QLatin1String("sendFeedback:"))
        return !VLUserDefaults::standardUserDefaults()
                    .objectForKey(QStringLiteral("VLFeedbackMailAddress"))
                    .toString()
                    .isEmpty();
    if (selector == QLatin1String("visitVellumar:"))
        return !VLUserDefaults::standardUserDefaults()
                    .objectForKey(QStringLiteral("VLVellumarWebsiteURL"))
                    .toString()
                    .isEmpty();
    // The architecture decides for its own selectors. What remains, such as Quit, the panels and
    // the About box, is enabled at all times outside a slide show.
    if (VLDocumentArchitecture::applicationSelectors().contains(selector))
        return documentArchitecture().validateUserInterfaceItem(selector, item);
    return true;
}
