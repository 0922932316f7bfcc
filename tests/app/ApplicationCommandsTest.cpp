// The application's own commands worked from the menu bar of a document
// window: File ▸ Import with its panels, the alert of an unknown tag, the
// import that opens a new untitled window and the one the converter
// refuses; the sidebar and notes positions of every window with their check
// marks; the screenwriter and media-library windows; the maker's web pages;
// the validation while a slide show runs; and the live-link callbacks.

#include "WindowTestSupport.h"
#include "support/ConverterTestSupport.h"
#include "support/LogCapture.h"

#include "app/VLMainMenu.h"
#include "canvas/VLSActionItemVisualLayer.h"
#include "document/VLDocumentController.h"
#include "medialibrary/VLMediaLibraryController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLArchiver.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLRoundtripFramework.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "platform/VLXMLElement.h"
#include "screenwriter/SWScreenWriterController.h"
#include "screenwriter/SWScreenWriterView.h"
#include "shapes/VLVPartsArrays.h"
#include "window/VLSplitView.h"

#include <QTemporaryDir>

namespace {

// Takes the place of the desktop while a test runs: it keeps each address and reports success, so
// no browser starts and the test can read back what was asked for.
struct RecordingWorkspace : VLWorkspace
{
    QList<QUrl> opened;
    bool openWithDesktop(const QUrl &url) override
    {
        opened << url;
        return true;
    }
};

// Claims to be running at all times. The mode is a plain field, so a test can change it between
// checks while the window owns the object.
struct RunningSlideShow : VLPresentationControlling
{
    int mode = 0;
    bool isRunningPresentation() const override { return true; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override {}
    void showTopicNotes() override {}
};

struct ApplicationCommands : vltest::LogCapture
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLScriptedFilePanelPresenter> panels = std::make_shared<VLScriptedFilePanelPresenter>();
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    // Read while the fixture is constructed, before SetUp installs the test's own presenter; read
    // any later it would save the wrong one.
    std::shared_ptr<VLAlertPresenter> savedAlerts = VLAlertPresenter::sharedPresenter();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    QTemporaryDir work;
    QVariantMap saved;

    void SetUp() override
    {
        vltest::LogCapture::SetUp();
        // The commands' debug lines are read too.
        VLLogger::loggerNamed(QStringLiteral("VLApplication")).setLevel(VLLogLevel::Debug);
        // The tests write to these keys, which the whole program shares. A test that changes a
        // further key should add it here, so that TearDown puts its value back.
        for (const char *key : {"VLSidebarPosition", "VLNotesPosition", "VLVellumarWebsiteURL", "VLShowFormatBar"})
            saved.insert(QString::fromLatin1(key), VLUserDefaults::standardUserDefaults().objectForKey(key));
        VLFilePanelPresenter::setSharedPresenter(panels);
        VLAlertPresenter::setSharedPresenter(alerts);
        VLWorkspace::setSharedWorkspace(workspace);
    }
    void TearDown() override
    {
        // The maker goes first: the one a test installs captures a raw pointer that its window
        // owns, so a window made later must not call it.
        VLMainWindowController::setPresentationControllerMaker({});
        app.documentController().setConverterPath(QString());
        // The override is dropped before the documents close, so the router is not left pointing
        // at the window of a closed document.
        app.commandRouter().setKeyWindowOverride(nullptr);
        // Documents close while the scripted presenters are still installed, so a question asked
        // on closing would reach them.
        vltest::closeAllDocuments();
        // The accessor can give null, and then there is no window to hide.
        if (auto *screenwriter = SWScreenWriterController::nonInstantiatedSharedScreenWriterController())
            screenwriter->hideScreenWriterWindow();
        VLAlertPresenter::setSharedPresenter(savedAlerts);
        VLFilePanelPresenter::setSharedPresenter(std::make_shared<VLScriptedFilePanelPresenter>());
        VLWorkspace::setSharedWorkspace(nullptr);
        VLLogger::loggerNamed(QStringLiteral("VLApplication")).clearLevel();
        for (auto it = saved.constBegin(); it != saved.constEnd(); ++it)
            VLUserDefaults::standardUserDefaults().setObjectForKey(it.value(), it.key());
        vltest::LogCapture::TearDown();
    }

    VLMainWindowController *openWindow()
    {
        // The returned controller is not owned by the caller and is good only while its document
        // stays open.
        const auto document = vltest::newDocumentAsKeyWindow();
        return vltest::windowControllerOf(document.get());
    }
    // The menu opened as a user opens it, and the item clicked.
    static void clickItem(QMenu *menu, QAction *item)
    {
        // A missing menu or title arrives here as null and fails the test. The assertions return
        // from this helper only, so the calling test goes on after a failure and its own checks
        // must cope with that.
        ASSERT_TRUE(menu && item);
        // The menu has to be laid out on screen before actionGeometry can give the item's place.
        // Opening it also sends aboutToShow, after which the enabled state is current.
        menu->popup(QPoint(10, 10));
        vltest::settleWindow();
        ASSERT_TRUE(item->isEnabled()) << qPrintable(item->text());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        // Whatever the click left in the event queue is given time to run before the caller looks
        // at the result.
        vltest::settleWindow();
    }
    QMenu *submenu(const QString &menu, const QString &title) const
    {
        // Looks only at the direct items of the top menu and compares the whole text, so a submenu
        // nested deeper is not found and gives null.
        for (QAction *item : app.mainMenu().menuTitled(menu)->actions())
            if (item->menu() && item->text() == title)
                return item->menu();
        return nullptr;
    }
    static QAction *itemTitled(QMenu *menu, const QString &title)
    {
        // The text must match exactly, with its dots, as in \"OPML File...\"; the first match wins
        // and none gives null.
        for (QAction *item : menu->actions())
            if (item->text() == title)
                return item;
        return nullptr;
    }
    // Whether the item is enabled once its menu is about to show.
    static bool enabledInMenu(QMenu *menu, QAction *item)
    {
        // The items are brought up to date on this signal, so the menu need not open. Neither
        // pointer is checked, so both must be valid.
        emit menu->aboutToShow();
        return item->isEnabled();
    }
};

TEST_F(ApplicationCommands, ImportItemsAskForTheirProgramsFilesAndAnUnknownTagIsRefused)
{
    ASSERT_TRUE(openWindow());
    QMenu *import = submenu("File", "Import");
    ASSERT_TRUE(import);
    struct Case
    {
        // The menu text to click, then the title and the file extensions the panel is expected to
        // be given; an empty list means no restriction.
        const char *item;
        const char *title;
        QStringList extensions;
    };
    const QList<Case> cases = {
        {"Text File...", "Import Text file", {"txt"}},
        {"OPML File...", "Import OPML file", {"opml"}},
        {"Microsoft Project File...", "Import Microsoft Project file", {"xml"}},
        {"MindManager File...", "Import MindManager file", {"mmap"}},
        {"Vellumar 4 File...", "Import Vellumar 4 file", {"vlind"}},
        {"XMind File...", "Import XMind file", {"xmind"}},
        {"FreeMind File...", "Import FreeMind file", {"mm"}},
        {"iMindMap File...", "Import iMindMap file", {"imm", "imx"}},
        {"SimpleMind File...", "Import SimpleMind file", {"smm-doc"}},
        {"MindNode File...", "Import MindNode file", {"mindnode"}},
        {"OmniOutliner 3 File...", "Import OmniOutliner 3 file", {"oo3"}},
        // Screenplays: every file may be chosen.
        {"Screenplay...", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        // The presenter's list of requests grows through the loop and is never cleared, so each
        // round compares with its own start: the first goes from 0 to 1, the twelfth from 11 to
        // 12.
        const int before = int(panels->requests().size());
        clickItem(import, itemTitled(import, c.item));
        // The panel was cancelled: nothing opened.
        ASSERT_EQ(panels->requests().size(), before + 1);
        EXPECT_EQ(panels->requests().last().title, QString::fromLatin1(c.title));
        EXPECT_EQ(panels->requests().last().extensions, c.extensions);
        EXPECT_FALSE(panels->requests().last().allowsMultipleSelection);
    }
    // Still the one document opened at the top, after twelve cancelled panels.
    EXPECT_EQ(app.documentController().documents().size(), 1);
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    // Twelve items were clicked but one line is expected, since the message belongs to the
    // screenplay item alone.
    EXPECT_EQ(count(QStringLiteral("Importing screenwriter file!")), 1);

    // Tag 10 belongs to no program: an alert, and no panel.
    QAction *unknown = app.commandRouter().makeAction(QStringLiteral("import:"), QStringLiteral("Unknown"));
    VLCommandRouter::setTagOfAction(unknown, 10);
    const int requests = int(panels->requests().size());
    // The action is in no menu, so it is triggered directly instead of clicked.
    unknown->trigger();
    EXPECT_EQ(panels->requests().size(), requests);
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, QStringLiteral("Could not import file"));
    EXPECT_EQ(alerts->shownAlerts().first().informativeText,
              QStringLiteral("Unknown file type in import. Please report this issue to Vellumar Support"));
    EXPECT_EQ(alerts->shownAlerts().first().alertStyle, VLAlertStyle::Critical);
    EXPECT_TRUE(logged(QStringLiteral("Unknown file type in file import")));
    // No menu took the action over, so the test deletes it itself.
    delete unknown;
}

TEST_F(ApplicationCommands, AnImportOpensAnUntitledWindowAndARefusedFileShowsTheConvertersMessage)
{
    ASSERT_TRUE(openWindow());
    const QString input = work.filePath(QStringLiteral("plan.opml"));
    {
        // The inner scope closes the file and writes out its buffer before the converter reads it.
        QFile file(input);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<opml version=\"2.0\"><body><outline text=\"Plan\"><outline text=\"Pack\"/></outline>"
                   "</body></opml>");
    }
    QMenu *import = submenu("File", "Import");
    // The real converter: a new untitled document with the outline's topics.
    panels->enqueueOpenAnswer({input});
    clickItem(import, itemTitled(import, "OPML File..."));
    // The import finishes some time after the click, so the test waits for the second document.
    // The wait ends as soon as it is there; the minute is only the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.documentController().documents().size() == 2; }, 60000));
    const auto imported = app.documentController().documents().last();
    // An empty address shows that the new document did not take over the path of the imported
    // file.
    EXPECT_TRUE(imported->fileURL().isEmpty());
    VLMainWindowController *window = vltest::windowControllerOf(imported.get());
    ASSERT_TRUE(window && window->window());
    QStringList titles;
    // Flattens the topic tree into titles. Looking for \"Pack\", the inner outline entry, proves
    // that nested entries came through and not just the outermost one.
    for (const auto &node : imported->vellumarDocument()->selectedMap()->rootTopicNode()->selfAndAllSubtopics())
        titles << node->topic()->plainTextTitle();
    EXPECT_TRUE(titles.contains(QStringLiteral("Pack"))) << qPrintable(titles.join(QLatin1Char(',')));
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // A converter that refuses the file: logged, then its message shown.
    vltest::ScriptedConverter converter(QStringLiteral("echo 'The outline is damaged.'\nexit 3"));
    app.documentController().setConverterPath(converter.path());
    panels->enqueueOpenAnswer({input});
    clickItem(import, itemTitled(import, "OPML File..."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts->shownAlerts().isEmpty(); }, 30000));
    // The count stays at two, the first window and the successful import; the refused file added
    // none.
    EXPECT_EQ(app.documentController().documents().size(), 2);
    EXPECT_TRUE(alerts->shownAlerts().first().messageText.contains(QStringLiteral("The outline is damaged.")))
        << qPrintable(alerts->shownAlerts().first().messageText);
    EXPECT_TRUE(logged(QStringLiteral("Could not create document from file: %1").arg(input)));
    // All three parts must be found in one and the same message; spread over several log lines
    // they would not count.
    bool detail = false;
    for (const QString &message : log->messages())
        detail = detail
                 || (message.startsWith(QStringLiteral("Error code: "))
                     && message.contains(QStringLiteral(", Error domain: "))
                     && message.contains(QStringLiteral(", Error user info: {")));
    EXPECT_TRUE(detail);
}

TEST_F(ApplicationCommands, SidebarAndNotesPositionsMoveEveryWindowAndTheirCheckMarks)
{
    // As the checks below show, 1 stands for the left side and the bottom, 0 for the right side
    // and inside the sidebar. The values are set before the windows are made, so both start from a
    // known layout.
    VLUserDefaults::standardUserDefaults().setIntegerForKey(1, "VLSidebarPosition");
    VLUserDefaults::standardUserDefaults().setIntegerForKey(1, "VLNotesPosition");
    // Documents still open from the launch go too, leaving just the two windows made here.
    vltest::closeAllDocuments();
    auto first = app.documentArchitecture().newDocument();
    auto second = app.documentArchitecture().newDocument();
    VLMainWindowController *one = vltest::windowControllerOf(first.get());
    VLMainWindowController *two = vltest::windowControllerOf(second.get());
    ASSERT_TRUE(one && two);
    // The second window is the key one, so a change seen in the first proves that the command
    // reaches more than the key window.
    app.commandRouter().setKeyWindowOverride(two->window());
    vltest::settleWindow();
    VLMainMenu &menu = app.mainMenu();
    QMenu *view = menu.menuTitled("View");
    const auto sidebarLast = [](VLMainWindowController *window) {
        // The areas are listed from left to right, so a sidebar in last place is on the right.
        return window->contentSplitView()->areaIdentifiers().last() == QLatin1String("SidebarContentView");
    };
    EXPECT_FALSE(sidebarLast(one));
    // The check marks are refreshed when the menu is about to show, so the signal has to come
    // before they are read, here and after each change.
    emit view->aboutToShow();
    EXPECT_TRUE(menu.sidebarPositionLeftMenuItem->isChecked());
    EXPECT_FALSE(menu.sidebarPositionRightMenuItem->isChecked());

    clickItem(view, menu.sidebarPositionRightMenuItem);
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().integerForKey("VLSidebarPosition"), 0);
    EXPECT_TRUE(sidebarLast(one));
    EXPECT_TRUE(sidebarLast(two));
    emit view->aboutToShow();
    EXPECT_TRUE(menu.sidebarPositionRightMenuItem->isChecked());
    EXPECT_FALSE(menu.sidebarPositionLeftMenuItem->isChecked());

    // The notes pane moves into the sidebar of both windows.
    clickItem(view, menu.notesPositionInSidebarMenuItem);
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().integerForKey("VLNotesPosition"), 0);
    for (VLMainWindowController *window : {one, two}) {
        const VLSplitView *holder = nullptr;
        // Searches split views at every depth of the window for the one that holds the notes. The
        // holder starts as null for each window, so a result from the first cannot pass for the
        // second.
        for (VLSplitView *split : window->window()->findChildren<VLSplitView *>())
            if (split->areaIdentifiers().contains(QStringLiteral("NotesView")))
                holder = split;
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->identifier(), QStringLiteral("SidebarContentView"));
    }
    emit view->aboutToShow();
    EXPECT_TRUE(menu.notesPositionInSidebarMenuItem->isChecked());
    EXPECT_FALSE(menu.notesPositionAtBottomMenuItem->isChecked());

    // The format bar's switch is stored negated and told to every window.
    const bool shown = VLUserDefaults::standardUserDefaults().boolForKey("VLShowFormatBar");
    app.toggleShowFormatBar();
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().boolForKey("VLShowFormatBar"), !shown);
    app.toggleShowFormatBar();
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().boolForKey("VLShowFormatBar"), shown);
}

TEST_F(ApplicationCommands, WhileASlideShowRunsOnlyQuitStaysEnabled)
{
    // The maker hands this pointer to a unique_ptr, so the window's side owns and deletes it. The
    // maker may run only once, as a second call would create a second owner, and the pointer must
    // not be used after the window is gone.
    auto *show = new RunningSlideShow;
    VLMainWindowController::setPresentationControllerMaker(
        [show](VLDDocument *) { return std::unique_ptr<VLPresentationControlling>(show); });
    // The window is opened after the maker is installed, as it gets its presentation controller
    // from it.
    VLMainWindowController *window = openWindow();
    ASSERT_TRUE(window && window->presentationController() == show);
    VLMainMenu &menu = app.mainMenu();
    QMenu *file = menu.menuTitled("File");
    QMenu *view = menu.menuTitled("View");
    QMenu *edit = menu.menuTitled("Edit");
    QAction *quit = itemTitled(file, "Quit Vellumar");
    QAction *preferences = itemTitled(edit, "Preferences...");
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        show->mode = mode;
        // Modes 0 and 1 lock everything checked here but Quit; mode 2 leaves editing open although
        // the show still counts as running. So Preferences is expected off, off, on.
        const bool editing = mode == 2;
        EXPECT_TRUE(enabledInMenu(file, quit));
        EXPECT_EQ(enabledInMenu(view, menu.sidebarPositionRightMenuItem.data()), editing);
        EXPECT_EQ(enabledInMenu(edit, preferences), editing);
        EXPECT_EQ(app.inspectorsEnabled(), editing);
    }
}

TEST_F(ApplicationCommands, ScreenwriterAndMediaLibraryWindowsComeFromTheWindowMenu)
{
    VLMainWindowController *window = openWindow();
    ASSERT_TRUE(window);
    QMenu *windows = app.mainMenu().menuTitled("Window");
    QAction *screenwriterItem = itemTitled(windows, "Screenwriter");
    clickItem(windows, screenwriterItem);
    SWScreenWriterController *screenwriter = SWScreenWriterController::sharedScreenWriterController();
    EXPECT_TRUE(screenwriter->isScreenWriterWindowVisible());
    // The same item works as a switch: the second click hides what the first one showed.
    clickItem(windows, screenwriterItem);
    EXPECT_FALSE(screenwriter->isScreenWriterWindowVisible());

    QMenu *media = submenu("Window", "Media Library");
    ASSERT_TRUE(media);
    // The order of the rows matters: the last one expects the library that the Links row before it
    // selected.
    const struct
    {
        const char *item;
        const char *library;
    } libraries[] = {{"Images", "VLNormalImage"},
                     {"Adornments", "VLAdornmentImage"},
                     {"Background Textures", "VLBackgroundImage"},
                     {"Photos", "VLPhotoSources"},
                     {"Links", "VLLinkSources"},
                     // The plain command keeps the library shown.
                     {"Show Media Library", "VLLinkSources"}};
    for (const auto &each : libraries) {
        SCOPED_TRACE(each.item);
        clickItem(media, itemTitled(media, each.item));
        // Asserted before the panel is used, so that a panel that was not made stops the test
        // here.
        ASSERT_TRUE(VLMediaLibraryController::mediaPanelExists());
        EXPECT_TRUE(VLMediaLibraryController::mediaPanel()->isVisible());
        EXPECT_EQ(VLMediaLibraryController::sharedController()->selectedLibraryIdentifier(), each.library);
    }
    EXPECT_GE(VLMediaLibraryController::mediaPanel()->minimumWidth(), 370);
    // The panel is shared by the whole program and TearDown does not hide it, so the test does.
    VLMediaLibraryController::mediaPanel()->hide();
}

// The screenplay icon of a topic on the canvas: a click shows the topic's
// script; with Alt held it switches whether the script prints.
TEST_F(ApplicationCommands, TheScreenplayIconShowsTheScriptOrWithAltSwitchesItsPrinting)
{
    VLMainWindowController *window = openWindow();
    ASSERT_TRUE(window);
    VLDMap *map = window->vellumarDocument()->selectedMap();
    const auto node = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, "Scene");
    // The script has to be on the topic before the canvas is laid out, because the icon looked up
    // below belongs to it.
    node->topic()->setScreenwriterElement(VLXMLElement::initWithXMLString(QStringLiteral(
        "<screenwriter><screenwriter-element><type>scene</type><string>INT. HOUSE</string></screenwriter-element>"
        "</screenwriter>")));
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    window->window()->resize(1200, 800);
    window->window()->show();
    // The topic's visual and the icon's rectangle can be relied on only once the canvas has
    // settled at its new size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(canvas, 2); }, 20000));
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(node.get());
    ASSERT_TRUE(visual);
    // The cast gives null both when the topic has no such layer and when the layer is of another
    // type; the assertion catches either.
    auto *icons =
        dynamic_cast<VLSActionItemVisualLayer *>(visual->outsidePartsLayers().value(VLVPartType::ActionItems));
    ASSERT_TRUE(icons);
    const auto item = icons->itemWithIdentifier(QStringLiteral("D_SCREENWRITER_SCRIPT_IDENTIFIER"));
    ASSERT_TRUE(item);
    // Converted from the layer's rectangle to a point in the view once and used for all three
    // clicks, so the icon must stay in place between them.
    const QPoint at = vltest::onView(canvas, icons->rectForItem(item.get())).center();
    const bool printed = node->topic()->printScreenWriterText().toBool();
    // Two Alt clicks: from false the first gives true and the second false again, so the flag ends
    // as it began.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::AltModifier, at);
        vltest::settleWindow();
        EXPECT_EQ(node->topic()->printScreenWriterText().toBool(), i == 0 ? !printed : printed);
    }
    // Checked before the plain click, which opens the window; afterwards it could no longer show
    // that Alt kept it closed.
    EXPECT_FALSE(SWScreenWriterController::sharedScreenWriterController()->isScreenWriterWindowVisible());
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, at);
    vltest::settleWindow();
    SWScreenWriterController *screenwriter = SWScreenWriterController::sharedScreenWriterController();
    EXPECT_TRUE(screenwriter->isScreenWriterWindowVisible());
    EXPECT_EQ(screenwriter->screenWriterView()->currentTopic(), node);
}

TEST_F(ApplicationCommands, WebPagesOpenOnTheMakersSiteAndNotWithoutIt)
{
    ASSERT_TRUE(openWindow());
    QMenu *help = app.mainMenu().menuTitled("Help");
    // With no site stored the items must be disabled. TearDown puts the former value back.
    VLUserDefaults::standardUserDefaults().removeObjectForKey("VLVellumarWebsiteURL");
    QAction *tutorial = itemTitled(help, "Introductory Tutorial");
    EXPECT_FALSE(enabledInMenu(help, tutorial));
    EXPECT_FALSE(enabledInMenu(help, itemTitled(help, "Update History")));

    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringLiteral("https://maker.example/"),
                                                           "VLVellumarWebsiteURL");
    const struct
    {
        const char *item;
        const char *address;
    } pages[] = {
        {"Vellumar Help", "https://maker.example/help/vellumar5/mac/top.html"},
        {"Introductory Tutorial", "https://maker.example/tutorials/vellumar5/mac/introduction.php"},
        {"Video Tutorials", "https://maker.example/tutorials/vellumar5/mac/"},
        {"Mind Map Gallery", "https://maker.example/gallery/"},
        {"Newsletter Signup...", "https://maker.example/support/newsletter-signup/"},
    };
    for (const auto &page : pages) {
        SCOPED_TRACE(page.item);
        // Emptied for each page, so that a size of one means this click opened exactly one
        // address.
        workspace->opened.clear();
        clickItem(help, itemTitled(help, page.item));
        ASSERT_EQ(workspace->opened.size(), 1);
        EXPECT_EQ(workspace->opened.first().toString(), QString::fromLatin1(page.address));
    }
    workspace->opened.clear();
    clickItem(help, itemTitled(help, "Update History"));
    const QString system = VLApplication::majorMinorReleaseString();
    // The release string can be empty, depending on the system the test runs on; then the command
    // is expected to open nothing, so both outcomes are covered.
    if (system.isEmpty()) {
        EXPECT_TRUE(workspace->opened.isEmpty());
    } else {
        ASSERT_EQ(workspace->opened.size(), 1);
        EXPECT_EQ(workspace->opened.first().toString(),
                  QStringLiteral("https://maker.example/Updates/allUpdates.php?osType=Mac&osVersion=%1"
                                 "&productType=All&productVersion=%2")
                      .arg(system, QCoreApplication::applicationVersion()));
    }
    // An address that is no web address opens nothing.
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringLiteral("not a site"), "VLVellumarWebsiteURL");
    EXPECT_FALSE(enabledInMenu(help, tutorial));
    workspace->opened.clear();
    // A disabled item cannot be clicked, so the command is sent by its selector; this shows that
    // the command itself refuses the address, whatever the menu allows.
    app.performSelector(QStringLiteral("showMindMapGallery:"), nullptr);
    EXPECT_TRUE(workspace->opened.isEmpty());
}

// Another program edits a map it embedded: its first request makes the
// document, the second shows the same one, and its close closes it.
TEST_F(ApplicationCommands, LiveLinkRequestsMakeTheDocumentOnceAndTheClientsCloseClosesIt)
{
    // Starting from no documents makes the counts of one and zero below exact.
    vltest::closeAllDocuments();
    auto source = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    // The map is taken out as a plain dictionary before its document closes. The source serves
    // only to supply this content and plays no part in the link.
    const QVariantMap map = source->vellumarDocument()->maps().first()->dictionaryRepresentation();
    source->close();
    auto link = std::make_shared<VLRoundtripLink>(QStringLiteral("Memo"), QStringLiteral("Writer"));
    // Builds what a client would hand over: the archived map, wrapped in a property list under the
    // server's name and set under the link's own pasteboard type.
    link->pasteboard().setData(VLRoundtripPasteboard::propertyListWithApplicationData(
                                   VLArchiver::archivedDataWithRootObject(map), VLRoundtripFramework::ServerName),
                               VLRoundtripPasteboardType);
    ASSERT_TRUE(VLRoundtripFramework::deliverEditRequest(link));
    // The link keeps the document made for it as its represented object; the cast gives null if
    // there is none or it is of another class.
    auto *linked = qobject_cast<VLPersistentDocument *>(link->representedObject());
    ASSERT_TRUE(linked && linked->mainWindowController());
    EXPECT_EQ(app.documentController().documents().size(), 1);
    ASSERT_TRUE(VLRoundtripFramework::deliverEditRequest(link));
    // The same pointer and an unchanged count show that the second request found the open document
    // again, though the log below counts both requests.
    EXPECT_EQ(link->representedObject(), linked);
    EXPECT_EQ(app.documentController().documents().size(), 1);
    EXPECT_EQ(count(QStringLiteral("Roundtrip client requested edit.")), 2);

    ASSERT_TRUE(VLRoundtripFramework::deliverClose(link));
    vltest::settleWindow();
    // The linked document is gone from the list, so the raw pointer from above must not be used
    // from here on.
    EXPECT_TRUE(app.documentController().documents().isEmpty());
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Roundtrip client closed the item")));
}

} // namespace
