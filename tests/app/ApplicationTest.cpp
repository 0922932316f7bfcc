/*
 * Checks what the application does at launch, when it quits and when it presents an error. The
 * launch tests start nothing themselves: they read what the shared application recorded and built
 * before the tests ran, namely its step list, inspector registry, main menu and defaults.
 * Questions to the user go through a scripted alert presenter, so a test queues an answer first,
 * calls the application, then looks at the alerts shown. The application lives on between tests,
 * so hooks, defaults and the terminating flag that a test sets are put back at its end. Instance
 * counting and error texts need no shared state and work on objects the test makes.
 */
#include "AppTestSupport.h"
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "app/VLLogConfiguration.h"
#include "app/VLMainMenu.h"
#include "app/VLRunningInstances.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLInspectorRegistry.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLArchiver.h"
#include "platform/VLError.h"
#include "platform/VLRoundtripFramework.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Dereferences without a check, so the shared application has to exist before a test body runs.
VLApplication &app()
{
    return *VLApplication::sharedApplication();
}

// Hands out the one shared presenter, emptied, rather than a new one. Counts of shown alerts
// therefore start from zero at this call. It needs the scripted presenter to be the installed one,
// since the cast result is used at once.
std::shared_ptr<VLScriptedAlertPresenter> alerts()
{
    auto presenter = std::dynamic_pointer_cast<VLScriptedAlertPresenter>(VLAlertPresenter::sharedPresenter());
    presenter->clear();
    return presenter;
}

VLUserDefaults &defaults()
{
    return VLUserDefaults::standardUserDefaults();
}

// One inspector tab as the registry is to receive it.
QVariantMap expectedTab(const char *identifier, const char *className, const char *image, const char *order,
                        const char *visible)
{
    // Identifier and tab image are derived: "fill" with image "Fill" gives "com.vellumar.app.fill"
    // and "TabFill". The order and visible values stay strings, because the maps are compared
    // value by value.
    return {{"class", className},
            {"identifier", QStringLiteral("com.vellumar.app.") + QLatin1String(identifier)},
            {"image", image},
            {"order", order},
            {"tabImage", QStringLiteral("Tab") + QLatin1String(image)},
            {"visible", visible}};
}

QVariantMap expectedGroup(const char *identifier, const char *order, const char *key, const QVariantList &tabs)
{
    // Order and shortcut key are separate arguments because they can differ: the presenter group
    // has order 5 but Command-4.
    return {{"bundle", "mainBundle"},
            {"class", "VLTabbedInspector"},
            {"identifier", QStringLiteral("com.vellumar.app.") + QLatin1String(identifier)},
            {"order", order},
            {"shortcut", QVariantMap{{"flags", "command"}, {"key", key}}},
            {"visible", "YES"},
            {"tabs", tabs}};
}

} // namespace

TEST(ApplicationLaunch, StepsRunInOrderAndRegisterTheInspectorGroups)
{
    // The whole list is compared, so adding, renaming or moving a launch step means changing it
    // here too. The position matters: for example, the registry is created before the inspectors
    // are initialized, and the autosave delay is set before autosaved documents are reopened.
    const QStringList expected{
        "record start time", "configure logging", "install crash capture", "clear update feed default",
        // launching is about to finish
        "register running instance", "create document controller", "copy crash setting", "create inspector registry",
        "convert crash log", "check leftover report", "register preference panes", "method exchanges",
        "initialize inspectors", "end-user agreement",
        // launching has finished
        "environment warnings", "publish live-link server", "edited attachments panel", "configure inspectors",
        "retitle calendar sync item", "remove format bar", "enable inspector workspaces", "add option alternates",
        "first-run inspector layout", "set autosave delay", "reopen autosaved documents", "open documents"};
    EXPECT_EQ(app().launchSteps(), expected);
    EXPECT_TRUE(app().swizzlingCompleted());
    EXPECT_TRUE(app().property("crashOnAssertionOrUnhandledException").toBool());

    VLInspectorRegistry &registry = VLInspectorRegistry::sharedRegistry();
    EXPECT_EQ(registry.groupIdentifiers(), QStringList({"com.vellumar.app.drawing", "com.vellumar.app.geometry",
                                                        "com.vellumar.app.data", "com.vellumar.app.presenter"}));
    // Orders need not be consecutive: the text tab has 6 right after effects with 4. The expected
    // tabs are a list, so their sequence counts as well as their order values.
    EXPECT_EQ(registry.groupDescription("com.vellumar.app.drawing"),
              expectedGroup("drawing", "1", "1",
                            {expectedTab("automaticcoloring", "VLAutomaticColoringInspector", "AutoColor", "1", "NO"),
                             expectedTab("line", "VLLineInspector", "Stroke", "2", "NO"),
                             expectedTab("fill", "VLFillInspector", "Fill", "3", "YES"),
                             expectedTab("effects", "VLEffectsInspector", "Effects2", "4", "NO"),
                             expectedTab("text", "VLTextInspector", "Text", "6", "NO")}));
    EXPECT_EQ(registry.groupDescription("com.vellumar.app.geometry"),
              expectedGroup("geometry", "2", "2",
                            {expectedTab("shape", "VLShapeInspector", "Shape", "1", "YES"),
                             expectedTab("layout", "VLLayoutInspector", "Layout", "2", "NO"),
                             expectedTab("topicconnection", "VLTopicConnectionInspector", "TopicConnection", "3", "NO"),
                             expectedTab("boundary", "VLBoundaryInspector", "Boundary", "4", "NO")}));
    // The data group is registered with its first tab; the others follow once launched.
    EXPECT_EQ(
        registry.groupDescription("com.vellumar.app.data"),
        expectedGroup("data", "3", "3",
                      {expectedTab("outlinenumbering", "VLOutlineNumberingInspector", "OutlineNumbering", "1", "YES"),
                       expectedTab("checkbox", "VLCheckboxInspector", "CheckboxMenu15", "2", "NO"),
                       expectedTab("task", "VLTaskInspector", "Task", "3", "NO"),
                       expectedTab("resources", "VLResourcesInspector", "Resources", "4", "NO")}));
    EXPECT_EQ(registry.groupDescription("com.vellumar.app.presenter"),
              expectedGroup("presenter", "5", "4",
                            {expectedTab("presentationconfiguration", "VLPresentationConfigurationInspector",
                                         "PresentationSetup", "1", "YES"),
                             expectedTab("slidesettings", "VLSlideSettingsInspector", "SlideSettings", "2", "NO")}));
    EXPECT_TRUE(registry.workspacesEnabled());
    EXPECT_TRUE(defaults().boolForKey("InspectorsInitialized"));
    EXPECT_TRUE(registry.anyGroupVisible());
    // Compares addresses: the registry must hold the very placeholder action that sits in the main
    // menu, not an equal one.
    EXPECT_EQ(registry.dynamicMenuPlaceholder(), app().mainMenu().inspectorDynamicMenuPlaceholder.data());

    // Launched without files and without Command held: one untitled document.
    EXPECT_EQ(g_documentsOpenedAtLaunch, QStringList{"Untitled"});
    // The delay has to reach both the architecture and the controller. 120 is also what
    // autosaveDelayForValue() gives when no value is stored.
    EXPECT_EQ(app().documentArchitecture().autosavingDelay(), 120);
    EXPECT_EQ(app().documentController().autosavingDelay(), 120);
    EXPECT_FALSE(defaults().boolForKey("VLShowFormatBar"));
}

TEST(ApplicationLaunch, MainMenuCarriesTheAdjustedItems)
{
    VLMainMenu &menu = app().mainMenu();
    QStringList titles;
    for (QMenu *m : menu.menus())
        titles << m->title();
    EXPECT_EQ(titles, QStringList({"File", "Edit", "Insert", "Format", "View", "Window", "Help"}));
    // A flat list over the menus, in which neighbours in a menu are neighbours in the list. The
    // check for alternates below relies on that.
    const QList<QAction *> items = menu.allMenuItems();
    // No Show Format Bar item anywhere; the calendar item has its newer title.
    EXPECT_FALSE(items.contains(menu.showFormatBarMenuItem.data()));
    EXPECT_EQ(menu.syncWithIcalMenuItem->text(), QStringLiteral("Sync With Calendar/Reminders..."));
    EXPECT_TRUE(items.contains(menu.revertMenuItem.data()));
    EXPECT_EQ(VLCommandRouter::selectorOfAction(menu.revertMenuItem), QStringLiteral("revertDocumentToSaved:"));
    // The position items are told apart by tag, and the numbering isn't left to right: left is 1
    // and right is 0.
    EXPECT_EQ(VLCommandRouter::tagOfAction(menu.sidebarPositionLeftMenuItem), 1);
    EXPECT_EQ(VLCommandRouter::tagOfAction(menu.sidebarPositionRightMenuItem), 0);
    EXPECT_EQ(VLCommandRouter::tagOfAction(menu.notesPositionAtBottomMenuItem), 1);

    // Each presentation item and the slides export are followed directly by
    // their Option alternate.
    for (const char *selector : {"presenterStartPresentation:", "presenterStartPresentationFromSelectedSlide:",
                                 "presenterStartWalkthrough:", "presenterCreateSlideFromSelection:", "export:"}) {
        // A presentation item's alternate carries the same selector and can be found too, so the
        // plain item has to come first in the result.
        QList<QAction *> found = menu.itemsWithSelector(QLatin1String(selector));
        // The image items of the Export menu share the slides item's selector.
        if (QLatin1String(selector) == QLatin1String("export:"))
            found.removeIf([](QAction *item) { return VLCommandRouter::tagOfAction(item) != 20; });
        // Stops the test before first() is called on an empty list. The bound check two lines down
        // does the same for at(index + 1).
        ASSERT_FALSE(found.isEmpty()) << selector;
        const qsizetype index = items.indexOf(found.first());
        ASSERT_LT(index + 1, items.size());
        QAction *alternate = items.at(index + 1);
        EXPECT_TRUE(alternate->property("alternate").toBool()) << selector;
        // The slides export is the exception: its alternate has a selector and a title of its own,
        // while the presentation alternates repeat the selector of the item before them.
        if (QLatin1String(selector) == QLatin1String("export:")) {
            EXPECT_EQ(VLCommandRouter::tagOfAction(found.first()), 20);
            EXPECT_EQ(VLCommandRouter::selectorOfAction(alternate), QStringLiteral("exportSelectedSlides:"));
            EXPECT_EQ(alternate->text(), QStringLiteral("Selected Presentation Slides..."));
        } else {
            EXPECT_EQ(VLCommandRouter::selectorOfAction(alternate), QLatin1String(selector));
            // Only an item with a shortcut needs one on its alternate. The modifiers must equal
            // Alt exactly, so Alt combined with Control would fail.
            if (!found.first()->shortcut().isEmpty())
                EXPECT_EQ(alternate->shortcut()[0].keyboardModifiers(), Qt::AltModifier) << selector;
        }
    }
    // Exactly one, so adding the alternates a second time would show up here.
    EXPECT_EQ(menu.itemsWithSelector("exportSelectedSlides:").size(), 1);

    // File ▸ Export: the image types by their type codes, then the slides.
    QStringList exportItems;
    // Joins title and tag, as in "PNG... 0", so one comparison covers wording, type code and
    // sequence.
    for (QAction *item : menu.itemsWithSelector("export:"))
        exportItems << QStringLiteral("%1 %2").arg(item->text()).arg(VLCommandRouter::tagOfAction(item));
    EXPECT_EQ(exportItems, QStringList({"PNG... 0", "JPEG... 1", "TIFF... 2", "GIF... 3", "BMP... 4", "PDF... 7",
                                        "EPS... 8", "Presentation Slides... 20"}));
}

TEST(ApplicationLaunch, AutosaveDelayFromAutosaveTime)
{
    // Zero and negative values give 0. Positive values below 60 are raised to 60, so 30 and 59.5
    // both become 60, while 600 passes unchanged. A missing value or text that is no number falls
    // back to 120.
    const QList<QPair<QVariant, double>> cases{{QVariant(), 120}, {-5, 0},    {0, 0},         {30, 60},
                                               {60, 60},          {600, 600}, {"bogus", 120}, {59.5, 60}};
    for (const auto &[value, delay] : cases)
        EXPECT_EQ(VLApplication::autosaveDelayForValue(value), delay) << value.toString().toStdString();
}

TEST(ApplicationLaunch, UntitledDocumentDependsOnModifiersAndTheDefault)
{
    // Clears a stored value first, so that the next three checks see the default and not what an
    // earlier run left.
    defaults().removeObjectForKey("OpenNewDocumentOnActivate");
    // Control alone suppresses the untitled document; Shift held with it lifts that again.
    EXPECT_FALSE(app().applicationShouldOpenUntitledFile(Qt::ControlModifier));
    EXPECT_TRUE(app().applicationShouldOpenUntitledFile(Qt::ControlModifier | Qt::ShiftModifier));
    // Registered by the General pane; stored as YES when it has no value at all.
    EXPECT_TRUE(app().applicationShouldOpenUntitledFile(Qt::NoModifier));
    // A stored false wins, and Shift alone does not override it.
    defaults().setBoolForKey(false, "OpenNewDocumentOnActivate");
    EXPECT_FALSE(app().applicationShouldOpenUntitledFile(Qt::ShiftModifier));
    defaults().removeObjectForKey("OpenNewDocumentOnActivate");
}

TEST(ApplicationLaunch, LeftoverReportIsOfferedOnceAndNoDeletesIt)
{
    QTemporaryDir folder;
    const QString report = QDir(folder.path()).filePath("latest.VLReport");
    // Creates an empty report. The temporary QFile closes at the end of the statement, so the file
    // is there and no longer open when the check looks for it.
    QFile(report).open(QIODevice::WriteOnly);
    QStringList reported;
    // The hook captures a local list by reference, so it must be reset before this test returns.
    app().reportErrorFromFile = [&reported](const QString &path) { reported << path; };

    auto presenter = alerts();
    // Queued before the call, because the question is asked and answered inside
    // checkForLeftoverReport().
    presenter->enqueueAnswerWithTitle("Yes");
    app().checkForLeftoverReport(folder.path());
    ASSERT_EQ(presenter->shownAlerts().size(), 1);
    EXPECT_EQ(presenter->shownAlerts().first().messageText, QStringLiteral("Error Report Found"));
    EXPECT_EQ(presenter->shownAlerts().first().buttonTitles, QStringList({"Yes", "No"}));
    EXPECT_EQ(reported, QStringList{report});
    // "Yes" only hands the path to the hook and leaves the file in place, which is why the second
    // call can ask again.
    EXPECT_TRUE(QFile::exists(report));

    presenter->enqueueAnswerWithTitle("No");
    app().checkForLeftoverReport(folder.path());
    EXPECT_FALSE(QFile::exists(report));
    // The report is gone now, and the next call passes an empty path. Neither may ask, so the
    // count stays at two: one alert for "Yes" and one for "No".
    app().checkForLeftoverReport(folder.path());
    app().checkForLeftoverReport(QString());
    EXPECT_EQ(presenter->shownAlerts().size(), 2);
    app().reportErrorFromFile = nullptr;
}

TEST(ApplicationQuit, RoundtripEditsRefuseQuittingAndNoDocumentsAnswerNow)
{
    // Remains open after the linked document is closed, so that the Cancel case near the end runs
    // with a document open.
    auto untitled = app().documentArchitecture().newDocument();
    auto presenter = alerts();
    // Another program asks to edit a map it embedded; the request opens as
    // a live-link document in its own window.
    auto source = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    // The source document serves only to supply a map dictionary and is closed before the request
    // is made.
    QVariantMap request = source->vellumarDocument()->maps().first()->dictionaryRepresentation();
    source->close();
    auto link = std::make_shared<VLRoundtripLink>(QStringLiteral("Memo"), QStringLiteral("Writer"));
    // The map is archived first and then wrapped in a property list under the server name. It must
    // be on the pasteboard before the request is delivered. The test undoes the same two layers,
    // in reverse, on what is sent back.
    link->pasteboard().setData(VLRoundtripPasteboard::propertyListWithApplicationData(
                                   VLArchiver::archivedDataWithRootObject(request), VLRoundtripFramework::ServerName),
                               VLRoundtripPasteboardType);
    ASSERT_TRUE(VLRoundtripFramework::deliverEditRequest(link));
    auto *linked = qobject_cast<VLPersistentDocument *>(link->representedObject());
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->mainWindowController());
    EXPECT_EQ(linked->displayName(), QStringLiteral("Roundtrip from Memo (Writer)"));
    // Unchanged, it does not hold quitting back; edited, it does.
    EXPECT_FALSE(linked->hasEditedRoundtripData());
    // The edit is made on the model directly, and the events are run before the edited state is
    // read.
    linked->vellumarDocument()->setDocumentTags({QStringLiteral("edited")});
    QCoreApplication::processEvents();
    ASSERT_TRUE(linked->hasEditedRoundtripData());
    // Returns here because quitting is refused: one alert is shown and the terminating flag stays
    // false.
    app().terminate();
    ASSERT_EQ(presenter->shownAlerts().size(), 1);
    EXPECT_EQ(presenter->shownAlerts().first().messageText, QStringLiteral("Roundtrip Documents Open"));
    EXPECT_FALSE(VLApplication::isTerminating());
    // Saved, it goes back through the link: the map's picture and, from
    // its window, the map with its files; then it lets the application quit.
    struct Peer : VLRoundtripFramework
    {
        QByteArray pdf, map;
        // This peer only receives; the test never starts an edit through it.
        std::shared_ptr<VLRoundtripLink> startEditing(const QVariantMap &, const QString &, VLRoundtripClient *,
                                                      const QString &) override
        {
            return nullptr;
        }
        // Copies the data during the call, so the test can examine it after the link is closed.
        void sendEdit(VLRoundtripLink &link) override
        {
            pdf = link.pasteboard().dataForType(QStringLiteral("application/pdf"));
            map = link.pasteboard().dataForType(VLRoundtripPasteboardType);
        }
        void closeLink(VLRoundtripLink &link) override { link.markClosed(); }
    };
    auto peer = std::make_shared<Peer>();
    // Installed before saving, since the save sends through the shared framework. It stays until
    // the close below has run its events, and is then taken out again.
    VLRoundtripFramework::setShared(peer);
    EXPECT_TRUE(app().documentArchitecture().saveDocument(linked));
    EXPECT_FALSE(linked->hasEditedRoundtripData());
    // Saving a linked document gives it no file; the result travels through the link instead.
    EXPECT_TRUE(linked->fileURL().isEmpty());
    EXPECT_TRUE(peer->pdf.startsWith("%PDF"));
    const std::optional<QByteArray> sentArchive = VLRoundtripPasteboard::applicationDataFromPropertyList(peer->map);
    ASSERT_TRUE(sentArchive);
    const std::optional<QVariant> sentMap = VLArchiver::unarchiveObjectWithData(*sentArchive);
    ASSERT_TRUE(sentMap);
    EXPECT_TRUE(sentMap->toMap().contains(QStringLiteral("images")));
    EXPECT_TRUE(sentMap->toMap().contains(QStringLiteral("rootTopicNode")));
    app().documentArchitecture().performClose(linked);
    QCoreApplication::processEvents();
    VLRoundtripFramework::setShared(nullptr);

    // The framework cancels: with documents open that stands, without them it does not.
    app().requestTermination = [] { return VLApplication::TerminateReply::Cancel; };
    // The hook's Cancel is passed on and the terminating flag stays unset.
    EXPECT_EQ(app().applicationShouldTerminate(), VLApplication::TerminateReply::Cancel);
    EXPECT_FALSE(VLApplication::isTerminating());
    app().documentArchitecture().closeAllDocuments();
    // The hook still answers Cancel, but with no document open the reply is Now and the flag is
    // set.
    EXPECT_EQ(app().applicationShouldTerminate(), VLApplication::TerminateReply::Now);
    EXPECT_TRUE(VLApplication::isTerminating());
    // The flag is static and would otherwise stay set for the tests that follow.
    VLApplication::setTerminating(false);
    app().requestTermination = nullptr;
}

TEST(ApplicationQuit, OnlyTheLastInstanceRemovesTheSharedCache)
{
    QTemporaryDir folder;
    VLRunningInstances first(folder.path(), "first");
    VLRunningInstances second(folder.path(), "second");
    ASSERT_TRUE(first.join());
    ASSERT_TRUE(second.join());
    // A file left by a crashed instance holds no lock and counts for nothing.
    QFile(QDir(folder.path()).filePath("99999.lock")).open(QIODevice::WriteOnly);

    // Counts how often the clean-up callback runs; the counting method decides whether to call it.
    int removals = 0;
    // Two, not three: the unlocked file is skipped and also deleted. With a second instance alive,
    // the callback must not run.
    EXPECT_EQ(first.countRunningInstances([&] { ++removals; }), 2);
    EXPECT_EQ(removals, 0);
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("99999.lock")));
    second.leave();
    // Once second has left, first is alone and joined, so the callback runs this one time.
    EXPECT_EQ(first.countRunningInstances([&] { ++removals; }), 1);
    EXPECT_EQ(removals, 1);
    // An instance that never joined does not clean up after others.
    VLRunningInstances outsider(folder.path(), "outsider");
    // The one instance counted is first, which still holds its lock. The count is 1 as before, yet
    // removals stays at 1 because outsider never joined.
    EXPECT_EQ(outsider.countRunningInstances([&] { ++removals; }), 1);
    EXPECT_EQ(removals, 1);
}

TEST(ApplicationErrors, UnderlyingDescriptionJoinsUnlessCancelledOrSuggested)
{
    VLError underlying("NSPOSIXErrorDomain", 13, "Permission denied.");
    VLError error("VLFileSaving", 5, "The document could not be saved.");
    error.setUserInfoValue(VLError::UnderlyingErrorKey, QVariant::fromValue(underlying));
    // The two descriptions are joined by a blank line, with the error's own text first.
    EXPECT_EQ(VLApplication::applicationWillPresentError(error).localizedDescription(),
              QStringLiteral("The document could not be saved.\n\nPermission denied."));

    VLError cancelled("NSCocoaErrorDomain", 3072, "Cancelled.");
    // Has the same underlying error as above, so only its being a cancellation keeps the text from
    // being extended.
    cancelled.setUserInfoValue(VLError::UnderlyingErrorKey, QVariant::fromValue(underlying));
    EXPECT_EQ(VLApplication::applicationWillPresentError(cancelled).localizedDescription(),
              QStringLiteral("Cancelled."));

    // Starts from error and so has its underlying error too; the recovery suggestion alone makes
    // the difference.
    VLError suggested = error;
    suggested.setUserInfoValue(VLError::LocalizedRecoverySuggestionKey, "Try elsewhere.");
    EXPECT_EQ(VLApplication::applicationWillPresentError(suggested).localizedDescription(),
              QStringLiteral("The document could not be saved."));
    // With no underlying error there is nothing to join, and the description comes back as it was.
    VLError plain("VLFileSaving", 5, "Plain.");
    EXPECT_EQ(VLApplication::applicationWillPresentError(plain).localizedDescription(), QStringLiteral("Plain."));
}
