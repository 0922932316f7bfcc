/*
 * Drives a real document window through its commands, canvas, tabs and editors, and checks the
 * outcome in the model, the undo stack and the widgets. The tests open a window through the
 * fixture, change the model or send a command, let the event loop settle and then look. Settling
 * also ends the current undo group, so its place in a test decides how much one undo takes back.
 * Alerts and file panels go to presenters the tests control. Presenters, defaults and the
 * workspace are shared by the whole process, so what a test changes there has to be put back.
 */
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLAttachmentEditorController.h"
#include "canvas/interaction/VLHyperlinkEditorController.h"
#include "canvas/interaction/VLSAttachmentEditorOverlayView.h"
#include "canvas/interaction/VLSHyperlinkEditorOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "inspectors/VLColorSetChooserController.h"
#include "inspectors/VLFontSetChooserController.h"
#include "inspectors/VLThemeChooserController.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLColorPanel.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLFindPasteboard.h"
#include "platform/VLFontManager.h"
#include "platform/VLLinkTextField.h"
#include "platform/VLLogger.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLSpellCheckerService.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorkspace.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLSpellingUnderliner.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLSLinkLineLayer.h"
#include "shapes/VLVPartsArrays.h"
#include "styles/VLDLayoutStyle.h"
#include "support/RecordingWorkspace.h"
#include "support/TestSupport.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSplitView.h"
#include "window/VLTabBarView.h"
#include "window/VLTabButtonView.h"
#include "window/WindowTestFixture.h"

#include "window/VLMainOutlineView.h"
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// A document with its window, built with the given layout defaults.
struct MainWindowTest : WindowTestFixture
{
    // The test's own handle on the presenter that SetUp installs: it queues answers before a
    // command and reads the shown alerts afterwards. GoogleTest builds a new fixture for each
    // test, so nothing queued or shown carries over to the next one.
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<VLScriptedFilePanelPresenter> panels = std::make_shared<VLScriptedFilePanelPresenter>();

    // GoogleTest calls this once, before the suite's first test, so the shape model maker is in
    // place before a window draws its first topic.
    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }

    // Opens no window. The layout settings take effect as a window is built, so a test can still
    // write its own defaults between this step and its call to open().
    void SetUp() override
    {
        // The shared colour and font panels stay open after the inspector
        // tests that show them; standing over the window, they would take the
        // pointer's moves meant for the canvas.
        VLColorPanel::sharedColorPanel()->close();
        VLFontManager::sharedFontManager()->closeFontPanel();
        VLAlertPresenter::setSharedPresenter(alerts);
        VLFilePanelPresenter::setSharedPresenter(panels);
        // The defaults outlast a test within one process. Without this clearing, a notes position
        // or a slides setting left by one test would arrange the window of the next.
        auto &defaults = VLUserDefaults::standardUserDefaults();
        for (const char *key : {"VLShowSlidesPanel", "VLNotesPosition", "VLSidebarPosition"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
        // Split sizes are kept under keys derived from the autosave names, so the keys are asked
        // for rather than spelled out. A size left here would be restored by the next window.
        for (const char *name :
             {"DocumentContentSplitView", "ContentSplitView", "VLNBSplitView", "VLSideBarSplitViewSizes"})
            defaults.removeObjectForKey(VLSplitView::defaultsKeyForAutosaveName(QString::fromLatin1(name)));
    }
    void TearDown() override
    {
        // The window closes while the test's presenters are still installed, so a question raised
        // by closing would reach them. They are taken away only after that.
        close();
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLFilePanelPresenter::setSharedPresenter(nullptr);
    }


    // This and the accessors below reach through the open document, so they may be used only
    // between open() and close(). map() and root() follow the selected map: after another tab is
    // picked they answer for that one, so a test that changes maps keeps its own pointers.
    VLDDocument &model() { return *document->vellumarDocument(); }
    VLDMap &map() { return *model().selectedMap(); }
    NodePtr root() { return map().rootTopicNode(); }
    VLUndoManager &undo() { return *document->undoManager(); }
    // Ends the current undo group as the event loop would.
    void settle()
    {
        // Handling events is what closes overlays and requests their deletion, so this comes
        // first. A nested call to processEvents can leave such requests in the queue, which is why
        // they are then sent by their type.
        vltest::processEvents();
        // Closed overlays delete themselves later: let them go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Adds to the selection and deselects nothing, so a test that needs exactly these nodes clears
    // the selection first. The order matters too: commands that work on one topic take the last
    // one selected.
    static void select(const QList<VLDTopicNode *> &nodes)
    {
        for (VLDTopicNode *node : nodes)
            node->view()->setIsSelected(true);
    }
    // Settles after creating the node, so that the creation is an undo step of its own and a later
    // undo takes back only the command being tested.
    NodePtr child(const NodePtr &parent, const QString &title)
    {
        NodePtr node = parent->createChildOfType(VLDTopicNode::TopicType, title);
        settle();
        return node;
    }
    // A child without a topic, such as a boundary, gives an empty string, so the list keeps the
    // length and the order of children().
    QStringList titles(const NodePtr &parent) const
    {
        QStringList result;
        for (const auto &node : parent->children())
            result << (node->topic() ? node->topic()->plainTextTitle() : QString());
        return result;
    }
    QStringList tabLabels() const
    {
        QStringList labels;
        for (VLTabViewItem *item : controller->tabView()->tabViewItems())
            labels << item->label();
        return labels;
    }
    // Whether the selected canvas comes to draw each node (once the
    // animations of the change have played).
    bool canvasShows(const QList<NodePtr> &nodes)
    {
        // Taken from the selected map's canvas, so nodes of another map count as not drawn. Select
        // their map before asking for them.
        VLVMapVisualController *visuals = controller->selectedMapViewController()->mapView()->mapVisualController();
        // Answers the first node that has no visual after a layout pass, or null when all are
        // drawn. The raw pointer stays good because `nodes` holds the owners.
        auto missing = [&]() -> VLDTopicNode * {
            visuals->layoutSynchronously();
            for (const NodePtr &node : nodes) {
                if (!visuals->getTopicVisualForTopicNode(node.get()))
                    return node.get();
            }
            return nullptr;
        };
        (void)QTest::qWaitFor([&] { return missing() == nullptr; }, 5000);
        // The result of the wait is dropped and the question asked once more, because the failure
        // message needs the node itself. The node must have a topic, since its title goes into
        // that message.
        if (VLDTopicNode *node = missing()) {
            ADD_FAILURE() << "The canvas does not draw " << node->topic()->plainTextTitle().toStdString();
            return false;
        }
        return true;
    }
    // Tab i, canvas controller i and map i belong together.
    void expectTabsMatchMaps()
    {
        const auto &controllers = controller->sortedMapViewControllersArray();
        // The sizes are asserted before the loop uses one index for three lists. A failed ASSERT
        // leaves only this helper; the test that called it runs on with the failure recorded.
        ASSERT_EQ(controllers.size(), model().maps().size());
        ASSERT_EQ(controller->tabView()->numberOfTabViewItems(), model().maps().size());
        for (int i = 0; i < controllers.size(); ++i) {
            EXPECT_EQ(controllers.at(i)->map(), model().maps().at(i).get()) << i;
            EXPECT_EQ(controller->tabView()->tabViewItemAtIndex(i)->view(), controllers.at(i)->view()) << i;
        }
        // The lists can agree while the window still shows another map than the model has
        // selected, so the selection is compared on its own.
        EXPECT_EQ(controller->selectedMapViewController()->map(), model().selectedMap());
    }
};

} // namespace

// --- The window's layout ------------------------------------------------------------------------

TEST_F(MainWindowTest, TheContentSplitFollowsTheNotesSidebarAndSlidesSettings)
{
    // One arrangement of the window: three settings going in, then the areas of the content split
    // in their order, and the areas of the one split nested in it.
    struct Case
    {
        // Written to VLNotesPosition. With 1 the notes share a split with the map; with 0 they
        // share the sidebar's split with the outline.
        int notes;
        // Written to VLSidebarPosition. With 1 the sidebar stands before the map's area, with 0
        // after it.
        int sidebar;
        bool slides;
        QStringList content;
        QString inner; // the nested split and its areas
        QStringList innerAreas;
    };
    // The nested split changes with the notes. In the first row it is MapContentSplitView, holding
    // map and notes. In the row with notes at 0 that split is absent: the map area stands directly
    // in the content split, and the sidebar is the nested split.
    const QList<Case> cases{
        {1,
         1,
         true,
         {"SlidesContentView", "SidebarContentView", "MapContentSplitView"},
         "MapContentSplitView",
         {"MapContentView", "NotesView"}},
        {1,
         0,
         true,
         {"SlidesContentView", "MapContentSplitView", "SidebarContentView"},
         "MapContentSplitView",
         {"MapContentView", "NotesView"}},
        {0, 1, false, {"SidebarContentView", "MapContentView"}, "SidebarContentView", {"OutlineView", "NotesView"}},
        // Values other than 0 act as 1.
        {2,
         2,
         false,
         {"SidebarContentView", "MapContentSplitView"},
         "MapContentSplitView",
         {"MapContentView", "NotesView"}},
    };
    // Each round writes the settings before open(), as the window arranges its areas while it is
    // built, and closes the window at the end so that the next round builds a new one.
    for (const Case &c : cases) {
        auto &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setObjectForKey(c.notes, QStringLiteral("VLNotesPosition"));
        defaults.setObjectForKey(c.sidebar, QStringLiteral("VLSidebarPosition"));
        defaults.setBoolForKey(c.slides, QStringLiteral("VLShowSlidesPanel"));
        open();
        ASSERT_TRUE(controller->splitView());
        EXPECT_EQ(controller->splitView()->areaIdentifiers(), QStringList({"TabBar", "ContentView"}));
        EXPECT_EQ(controller->contentSplitView()->areaIdentifiers(), c.content) << c.notes << c.sidebar;
        // The cast gives null for a missing area and also for an area that is a plain view, so the
        // assertion covers both before the pointer is used.
        auto *inner = qobject_cast<VLSplitView *>(controller->areaWithIdentifier(c.inner));
        ASSERT_TRUE(inner) << qPrintable(c.inner);
        EXPECT_EQ(inner->areaIdentifiers(), c.innerAreas);
        EXPECT_EQ(controller->presentationController() != nullptr, c.slides);
        // The map area holds the tab view.
        EXPECT_TRUE(controller->areaWithIdentifier("MapContentView")->isAncestorOf(controller->tabView()));
        close();
    }
}

// The slides setting is switched on first, so that the missing slides area and presentation
// controller come from the document type and not from the default.
TEST_F(MainWindowTest, ThemeEditorsHaveNoSlidesAndShowTheBarOnlyForTwoMaps)
{
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("VLShowSlidesPanel"));
    open(VLPersistentDocument::ThemeEditorDocumentType);
    EXPECT_FALSE(controller->areaWithIdentifier("SlidesContentView"));
    EXPECT_FALSE(controller->presentationController());
    EXPECT_FALSE(controller->tabView()->shouldShowBar());
    // New maps are not made in a theme editor.
    const auto maps = model().maps().size();
    // Called directly, past the menu's validation, to show that the command itself refuses to add
    // a map in this type of document.
    controller->createMap();
    EXPECT_EQ(model().maps().size(), maps);
}

// Opens the window twice with the same defaults. The first run sets a sidebar width, collapses the
// slides and saves; the second must show both without being told.
TEST_F(MainWindowTest, TheFirstWindowTurnsTheSlidesPanelOnAndSplitsRestoreTheirSizes)
{
    open();
    // SetUp removed this key, so a true value here was written while the window opened.
    EXPECT_TRUE(VLUserDefaults::standardUserDefaults().boolForKey("VLShowSlidesPanel"));
    VLSplitView *content = controller->contentSplitView();
    QWidget *sidebar = controller->areaWithIdentifier("SidebarContentView");
    content->setDimensionOfArea(sidebar, 300);
    ASSERT_TRUE(content->collapseArea(controller->areaWithIdentifier("SlidesContentView")));
    vltest::processEvents();
    // The width reached may differ a little from the 300 asked for, as the other areas need room.
    // The second window is compared with the width really reached, not with 300.
    const int saved = content->dimensionOfArea(sidebar);
    EXPECT_NEAR(saved, 300, 10);
    // Saved by hand while the window still exists. The sizes go to the defaults under the splits'
    // autosave names, where the splits of the next window find them.
    controller->splitView()->saveState();
    content->saveState();
    close();

    open();
    EXPECT_TRUE(controller->contentSplitView()->isAreaCollapsed(controller->areaWithIdentifier("SlidesContentView")));
    EXPECT_EQ(controller->contentSplitView()->dimensionOfArea(controller->areaWithIdentifier("SidebarContentView")),
              saved);
    // A non-collapsible area stays.
    EXPECT_FALSE(controller->contentSplitView()->collapseArea(controller->areaWithIdentifier("MapContentSplitView")));
}

// The two teardown steps may come in either order and more than once, as a window can go before
// its document or after it. The first half runs removal, closing, removal; the second runs closing
// twice and leaves removal to the destructor.
TEST_F(MainWindowTest, TeardownRunsInEitherOrderAndTwice)
{
    open();
    // The guard turns null when the window is deleted, so the check further down can tell that it
    // is gone without touching a dangling pointer.
    QPointer<QMainWindow> window = controller->window();
    controller->prepareForRemoval();
    EXPECT_TRUE(controller->sortedMapViewControllersArray().isEmpty());
    // After removal the controller no longer answers with a document, so the second removal below
    // runs without one.
    EXPECT_FALSE(controller->vellumarDocument());
    controller->prepareForDocumentClosing();
    controller->prepareForRemoval();
    vltest::processEvents();
    EXPECT_FALSE(window);
    // The model no longer reaches the window.
    model().createMap();
    settle();
    EXPECT_TRUE(controller->sortedMapViewControllersArray().isEmpty());
    // Dropped by hand, so that the second half starts from a new controller instead of one already
    // torn down.
    controller.reset();

    open();
    controller->prepareForDocumentClosing();
    controller->prepareForDocumentClosing();
    controller.reset(); // the destructor runs the removal step
    vltest::processEvents();
}

// --- Map tabs ----------------------------------------------------------------------------------------

TEST_F(MainWindowTest, ThreeMapsGiveThreeTabsWithTheirNames)
{
    open();
    const auto first = model().maps().first();
    const auto second = model().createMap();
    const auto third = model().createMap();
    second->rootTopicNode()->topic()->setPlainTextTitle("Second");
    // The map is selected in the model and not in the tab view, so the tab, the canvas and the
    // outline all have to follow the model. The click below tests the opposite direction.
    model().setSelectedMap(second.get());
    settle();
    // Only the second map was renamed. The other labels are compared with what their maps answer
    // as their effective names, so the test does not depend on the default wording.
    EXPECT_EQ(tabLabels(), QStringList({first->effectiveMapName(), "Second", third->effectiveMapName()}));
    expectTabsMatchMaps();
    EXPECT_EQ(controller->tabView()->selectedTabViewItem(), controller->tabViewItemForMap(second.get()));
    EXPECT_TRUE(controller->tabBarView()->isBarVisible());
    EXPECT_EQ(controller->tabBarView()->numberOfVisibleTabs(), 3);
    EXPECT_EQ(controller->outlineViewController()->representedObject(), second->rootTopicNode().get());

    // Picking a tab in the bar selects its map.
    QTest::mouseClick(controller->tabBarView()->tabButtonAtIndex(2), Qt::LeftButton);
    // Looked at without settling: the click has to reach the model before it returns.
    EXPECT_EQ(model().selectedMap(), third.get());
    expectTabsMatchMaps();
}

// A move has to reorder the maps, the tabs and the canvas controllers alike, and its undo has to
// do the same backwards. expectTabsMatchMaps compares them index by index after each direction.
TEST_F(MainWindowTest, MovingAMapIsUndoneWithItsTab)
{
    open();
    model().createMap();
    model().createMap();
    settle();
    // A copy of the list in its old order. The shared pointers in it let the test compare the maps
    // themselves, not their names, after the move and after the undo.
    const auto maps = model().maps();
    model().setSelectedMap(maps.at(0).get());
    settle();
    // The second number is the map's index after the move: moving 0 to 2 turns m0, m1, m2 into m1,
    // m2, m0.
    controller->moveMapAtIndex(0, 2);
    settle();
    EXPECT_EQ(model().maps(), QList({maps.at(1), maps.at(2), maps.at(0)}));
    expectTabsMatchMaps();
    undo().undo();
    settle();
    EXPECT_EQ(model().maps(), maps);
    expectTabsMatchMaps();
    EXPECT_EQ(controller->selectedMapViewController()->map(), maps.at(0).get());
}

// Removing a map with content asks one question, and a second one when topics elsewhere link into
// it. The test refuses the first, then accepts the first and refuses the second, and at last
// accepts both.
TEST_F(MainWindowTest, RemovingAMapAsksAndStripsLinksIntoIt)
{
    open();
    const auto keep = model().maps().first();
    const auto target = model().createMap();
    settle();
    const NodePtr linked = child(target->rootTopicNode(), "Linked");
    // An internal link names the identifier of the topic, not that of the node which shows it.
    const QString url = "vellumar://topic/" + linked->topic()->vlObjectId();
    const NodePtr onlyLink = child(keep->rootTopicNode(), "Only link");
    const NodePtr twoLinks = child(keep->rootTopicNode(), "Two links");
    onlyLink->topic()->setLinks(QList{std::make_shared<VLHyperlink>("to target", url)});
    // One topic has only the internal link and the other a web link as well, to tell removing a
    // single link from dropping the whole list.
    twoLinks->topic()->setLinks(
        QList{std::make_shared<VLHyperlink>("web", "https://example.org"), std::make_shared<VLHyperlink>("t", url)});
    settle();

    // "No" to the first question, then "No" to the second: nothing changes.
    alerts->enqueueAnswer(VLAlertPresenter::SecondButtonReturn);
    controller->removeMapAtIndex(1);
    // Answers are used in the order they were queued, and the command asks within the call, so
    // both must be in the queue before it starts.
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    alerts->enqueueAnswer(VLAlertPresenter::SecondButtonReturn);
    controller->removeMapAtIndex(1);
    EXPECT_EQ(model().maps().size(), 2);
    EXPECT_EQ(onlyLink->topic()->links()->size(), 1);
    // One question from the first attempt and two from the second. Index 2 is therefore the
    // question about links, and index 0 the one about the map.
    ASSERT_EQ(alerts->shownAlerts().size(), 3);
    EXPECT_EQ(alerts->shownAlerts().at(0).messageText,
              "Are you sure you want to delete this Mind Map from your document?");
    EXPECT_EQ(alerts->shownAlerts().at(0).informativeText,
              "This Mind Map will be completely removed from your document.\n- To delete this Mind Map, click Yes.\n"
              "- To cancel the deletion, click No.");
    EXPECT_EQ(alerts->shownAlerts().at(2).messageText, "Delete Internal Link");
    EXPECT_EQ(alerts->shownAlerts().at(2).alertStyle, VLAlertStyle::Critical);

    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    controller->removeMapAtIndex(1);
    settle();
    EXPECT_EQ(model().maps(), QList({keep}));
    // When its last link goes, a topic has no list at all, while the topic with a web link keeps a
    // list of one. Testing for an empty list would miss this difference.
    EXPECT_FALSE(onlyLink->topic()->links().has_value());
    ASSERT_TRUE(twoLinks->topic()->links().has_value());
    ASSERT_EQ(twoLinks->topic()->links()->size(), 1);
    EXPECT_EQ(twoLinks->topic()->links()->first()->url(), "https://example.org");
    expectTabsMatchMaps();

    // An empty map goes without a question.
    alerts->clear();
    model().createMap();
    settle();
    // No answer is queued for this call, and the empty list of shown alerts confirms that none was
    // needed.
    controller->removeMapAtIndex(1);
    settle();
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    EXPECT_EQ(model().maps().size(), 1);
}

// Both commands must name their undo step themselves. The names are read right after each call,
// before the settling that ends the undo group.
TEST_F(MainWindowTest, CreateAndDeleteMapNameTheirUndoSteps)
{
    open();
    controller->createMap();
    EXPECT_EQ(undo().undoActionName(), "Create Mind Map");
    settle();
    ASSERT_EQ(model().maps().size(), 2);
    EXPECT_EQ(controller->tabView()->selectedTabViewItem(), controller->tabViewItemForMap(model().maps().at(1).get()));
    // The map just made is selected and empty, so it can go without a question and no answer has
    // to be queued.
    controller->deleteMap();
    EXPECT_EQ(undo().undoActionName(), "Delete Map");
    settle();
    EXPECT_EQ(model().maps().size(), 1);
    expectTabsMatchMaps();
}

// --- Creating topics ----------------------------------------------------------------------------------

TEST_F(MainWindowTest, TopicCommandsMakeTheTabledNodeAloneSelected)
{
    open();
    const NodePtr a = child(root(), "A");
    const NodePtr b = child(root(), "B");
    const NodePtr c = child(root(), "C");
    // One creation command: the node it is sent for, what it must create, and where. The rows call
    // the controller's methods directly, so no menu validation stands in between.
    struct Case
    {
        void (VLMainWindowController::*command)(QAction *);
        // Selected after the central topic, so that it is the last of two selected nodes and the
        // one the command has to work from.
        VLDTopicNode *target;
        int type;
        QString text;
        QString undoName;
        // Where the new node must appear. For siblings and floating topics this is not the target
        // itself.
        VLDTopicNode *parent;
        int index; // -1: last
    };
    // The rows share one map and build on each other. Under the central topic A, B, C, the sibling
    // of B lands at 2; the later sibling before B takes index 1. A gains a subtopic, a callout, a
    // text shape and an oval in that order, so the checks after the loop find the two shapes at 2
    // and 3.
    const QList<Case> cases{
        {&VLMainWindowController::createChildNode, a.get(), VLDTopicNode::TopicType, "Subtopic", "Create Subtopic",
         a.get(), -1},
        {&VLMainWindowController::createSiblingNode, b.get(), VLDTopicNode::TopicType, "Subtopic",
         "Create Sibling Topic", root().get(), 2},
        {&VLMainWindowController::createSiblingNode, c.get(), VLDTopicNode::TopicType, "Subtopic",
         "Create Sibling Topic", root().get(), -1},
        {&VLMainWindowController::createSiblingNode, root().get(), VLDTopicNode::TopicType, "Subtopic",
         "Create Sibling Topic", root().get(), -1},
        {&VLMainWindowController::createSiblingBefore, b.get(), VLDTopicNode::TopicType, "Subtopic",
         "Create Sibling Topic", root().get(), 1},
        {&VLMainWindowController::createCallout, a.get(), VLDTopicNode::CalloutType, "Callout", "Create Callout",
         a.get(), -1},
        {&VLMainWindowController::createFloatingTopic, a.get(), VLDTopicNode::FloatingTopicType, "Floating Topic",
         "Create Floating Topic", root().get(), -1},
        {&VLMainWindowController::createTextShape, a.get(), VLDTopicNode::ShapeType, "New Text Shape",
         "Create Text Shape", a.get(), -1},
        {&VLMainWindowController::createOvalShape, a.get(), VLDTopicNode::ShapeType, "", "Create Oval Shape", a.get(),
         -1},
        {&VLMainWindowController::createBoundary, b.get(), VLDTopicNode::BoundaryType, "", "Create Boundary", b.get(),
         -1},
    };
    for (const Case &k : cases) {
        // Several selected: the last one counts.
        select({root().get(), k.target});
        (controller.get()->*k.command)(nullptr);
        const auto children = k.parent->children();
        // Found by its place in the tree and not by the selection, so that the selection can be
        // checked against it afterwards.
        const NodePtr made = k.index < 0 ? children.last() : children.at(k.index);
        EXPECT_EQ(made->topicNodeType(), k.type) << qPrintable(k.undoName);
        // Boundaries have no topic and so no title; the table gives them an empty text. The oval's
        // row expects an empty text as well.
        EXPECT_EQ(made->topic() ? made->topic()->plainTextTitle() : QString(), k.text) << qPrintable(k.undoName);
        EXPECT_EQ(undo().undoActionName(), k.undoName);
        EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>({made.get()})) << qPrintable(k.undoName);
        if (k.type == VLDTopicNode::ShapeType) {
            // Made at 100, in front of the topics; the canvas then numbers the
            // shapes in front from 10001 in their order.
            EXPECT_GE(made->view()->zIndex().toInt(), 100);
            EXPECT_EQ(made->view()->locationPoint(), QPointF(0, -70));
        }
        settle();
        // The command left its new node selected and select() only adds, so without this the next
        // row would start with three nodes instead of two.
        map().clearSelectedTopicNodes();
    }
    EXPECT_EQ(c->topicNodeType(), VLDTopicNode::TopicType);
    const NodePtr text = a->children().at(2);
    EXPECT_FALSE(text->view()->drawsStroke());
    EXPECT_FALSE(text->view()->drawsFill());
    EXPECT_EQ(text->view()->shapeType(), 1);
    EXPECT_EQ(a->children().at(3)->view()->shapeType(), 4);
}

// A new sibling copies what its target is: the layout group of an ordinary topic, the floating
// type of a floating one. Only a callout breaks the pattern.
TEST_F(MainWindowTest, SiblingsFollowTheirTargetsKindAndGroup)
{
    open();
    const NodePtr left = child(root(), "Left");
    left->view()->setIsInSecondLayoutGroup(true);
    const NodePtr deep = child(child(left, "Mid"), "Deep");
    settle();

    select({left.get()});
    controller->createSiblingNode();
    // The first command left its new sibling as the only selected node. Adding Left makes it the
    // last one selected again, so the second command also works from Left.
    select({left.get()});
    controller->createSiblingBefore();
    // The order is now the sibling made before Left at 0, Left at 1 and the sibling made after it
    // at 2. Index 1 is skipped because Left's group was set by the test.
    EXPECT_TRUE(root()->children().at(0)->view()->isInSecondLayoutGroup());
    EXPECT_TRUE(root()->children().at(2)->view()->isInSecondLayoutGroup());
    settle();

    // A floating topic's sibling is another floating topic; a deep selection
    // still puts a floating topic under the central topic.
    select({deep.get()});
    controller->createFloatingTopic();
    const NodePtr floating = root()->children().last();
    ASSERT_TRUE(floating->isFloatingTopic());
    settle();
    // Nothing is selected by hand here: the floating topic just made is still the selection, so
    // this asks for a sibling of it.
    controller->createSiblingNode();
    EXPECT_TRUE(root()->children().last()->isFloatingTopic());
    EXPECT_NE(root()->children().last(), floating);
    EXPECT_EQ(undo().undoActionName(), "Create Floating Topic");
    settle();

    // A callout's sibling is a subtopic of the callout.
    select({deep.get()});
    controller->createCallout();
    const NodePtr callout = deep->children().last();
    settle();
    controller->createSiblingNode();
    EXPECT_EQ(callout->children().size(), 1);
    EXPECT_EQ(undo().undoActionName(), "Create Subtopic");
}

// Each refusal is checked twice, in the tree and in the name of the last undo step, because a
// command can leave the tree alone and still register an empty step.
TEST_F(MainWindowTest, RefusedAndPointlessCreationsChangeNothing)
{
    open();
    const NodePtr a = child(root(), "A");
    a->topic()->setPlainTextTitle("Renamed");
    // Puts a known name on top of the undo stack. A refused command that registered a step of its
    // own would replace it.
    undo().setActionName("Rename");
    settle();

    // Sibling before the central topic.
    select({root().get()});
    controller->createSiblingBefore();
    EXPECT_EQ(root()->children().size(), 1);
    EXPECT_EQ(undo().undoActionName(), "Rename");

    // A boundary takes no children; a second boundary only beeps.
    select({a.get()});
    controller->createBoundary();
    settle();
    const NodePtr boundary = a->children().last();
    ASSERT_TRUE(boundary->isBoundary());
    select({a.get()});
    controller->createBoundary();
    EXPECT_EQ(a->children().size(), 1);
    settle();
    // B is out of this: A and the boundary are now both selected, with the boundary last, so the
    // boundary is what createChildNode works from.
    select({boundary.get()});
    controller->createChildNode();
    EXPECT_TRUE(boundary->children().isEmpty());
    // Although nothing was created, the command leaves the selection empty. The name below is
    // still that of the first boundary, so no step was added.
    EXPECT_TRUE(map().selectedTopicNodes().isEmpty());
    EXPECT_EQ(undo().undoActionName(), "Create Boundary");
}

// Three tries with the same command: a cancelled panel, a file that is no picture, and a real
// picture. The undo name set before them must survive the first two.
TEST_F(MainWindowTest, ImageShapesNeedAReadableImage)
{
    open();
    QTemporaryDir folder;
    // The name ends like a picture's but the content is text, so the refusal has to come from
    // reading the file and not from its extension.
    const QString notImage = folder.filePath("notes.png");
    QFile file(notImage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const QString picture = folder.filePath("picture.png");
    QImage image(40, 100, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    select({root().get()});
    root()->topic()->setPlainTextTitle("Root");
    undo().setActionName("Before");
    settle();

    // An empty answer stands for a cancelled panel. Each command opens the panel once and uses one
    // answer, so every call is preceded by its own.
    panels->enqueueOpenAnswer({});
    controller->createImageShape();
    panels->enqueueOpenAnswer({notImage});
    controller->createImageShape();
    EXPECT_TRUE(root()->children().isEmpty());
    EXPECT_EQ(undo().undoActionName(), "Before");

    panels->enqueueOpenAnswer({picture});
    controller->createImageShape();
    // Exactly one child, although the command ran three times: neither of the first two tries left
    // a node behind.
    ASSERT_EQ(root()->children().size(), 1);
    const NodePtr shape = root()->children().first();
    EXPECT_TRUE(shape->isShape());
    EXPECT_TRUE(shape->topic()->imageTop());
    EXPECT_GE(shape->view()->zIndex().toInt(), 100); // in front of the topics
    EXPECT_EQ(undo().undoActionName(), "Create Image Shape");
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>({shape.get()}));
}

// The keys work on the current selection, and each new topic becomes the selection for the next
// key. No select() is needed after the first, and the test depends on the order of the key
// presses.
TEST_F(MainWindowTest, ReturnKeysOnTheCanvasCreateTopics)
{
    open();
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    ASSERT_TRUE(canvas);
    select({root().get()});
    // Return on the central topic makes a subtopic, then a sibling after it.
    QTest::keyClick(canvas, Qt::Key_Return);
    QTest::keyClick(canvas, Qt::Key_Return);
    ASSERT_EQ(root()->children().size(), 2);
    // The first Return made n1 below the central topic, and the second made n2 after n1.
    EXPECT_EQ(map().selectedTopicNodes().first(), root()->children().at(1).get());
    // With Shift the new topic goes before the selected one: n1, n2 becomes n1, n3, n2, so the
    // selected topic is again the one at index 1.
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(root()->children().size(), 3);
    EXPECT_EQ(map().selectedTopicNodes().first(), root()->children().at(1).get());
    // Control makes a subtopic of n3. It becomes the selection, so the callout made next with Alt
    // added hangs below that subtopic and not below n3.
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ControlModifier);
    const NodePtr middle = root()->children().at(1);
    ASSERT_EQ(middle->children().size(), 1);
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(middle->children().first()->children().size(), 1);
    EXPECT_TRUE(middle->children().first()->children().first()->isCallout());
}

// --- Drawing a link line -------------------------------------------------------------------------

namespace {

// Where a topic is drawn on the canvas's viewport.
QPoint viewportPointOfTopic(VLSCanvasView *canvas, const NodePtr &node)
{
    // The frame is in scene coordinates and missing for a topic that is not drawn. The point (-1,
    // -1) lies outside any viewport, so such a topic fails the test for being in view instead of
    // being clicked at a wrong place.
    const auto frame = canvas->mapVisualController()->linkLineFrameForTopicNode(node.get());
    return frame ? canvas->mapFromScene(frame->center()) : QPoint(-1, -1);
}

} // namespace

// Follows the overlay through its whole life: opened by the command, a click on the first topic,
// moves over empty canvas and onto the second topic, and a press there that makes the line. The
// line and its undo are checked at the end.
TEST_F(MainWindowTest, DrawingALinkLineJoinsTwoTopicsWithAnArrow)
{
    open();
    const NodePtr a = child(root(), QStringLiteral("A"));
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    ASSERT_TRUE(canvas && canvas->mapVisualController());
    canvas->mapVisualController()->layoutSynchronously();
    settle();
    // The canvas centres the map once the window has its size, and the new
    // topic grows into place: both topics end up in view.
    auto inView = [&] {
        // Both points are computed anew at each look, because the canvas may still be scrolling
        // and the topic growing while the test waits.
        return canvas->viewport()->rect().contains(viewportPointOfTopic(canvas, root()))
               && canvas->viewport()->rect().contains(viewportPointOfTopic(canvas, a));
    };
    (void)QTest::qWaitFor(inView, 5000);
    const QPoint from = viewportPointOfTopic(canvas, root());
    const QPoint to = viewportPointOfTopic(canvas, a);
    // The wait's own answer is dropped, and the condition is asserted here so that a failure
    // prints both points and the size of the viewport.
    ASSERT_TRUE(inView()) << from.x() << "," << from.y() << " " << to.x() << "," << to.y() << " in "
                          << canvas->viewport()->width() << "x" << canvas->viewport()->height();
    // Selected beforehand, so that the empty selection checked below shows that the command
    // cleared it.
    select({a.get()});

    controller->createLinkLine();
    // An overlay deletes itself some time after closing. The guarded pointer turns null then,
    // which the end of the test relies on.
    QPointer<VLSNewLinkLineOverlayView> overlay = controller->newLinkLineOverlay();
    ASSERT_TRUE(overlay);
    // A child of the canvas's viewport covering it, never a window.
    EXPECT_EQ(overlay->parentWidget(), canvas->viewport());
    EXPECT_FALSE(overlay->isWindow());
    EXPECT_EQ(overlay->geometry(), canvas->viewport()->rect());
    EXPECT_TRUE(map().selectedTopicNodes().isEmpty());
    // While the overlay is open the command is disabled, so a second line cannot be begun on top
    // of the first.
    EXPECT_FALSE(controller->validateUserInterfaceItem(QStringLiteral("createLinkLine:"), nullptr));

    // The cursors: the application's images over a topic, idle and with a
    // line under way; the crosshair over empty canvas while one is.
    const auto shows = [&](const QString &name) {
        // Every picture cursor has the same shape, BitmapCursor, so the shape cannot tell the two
        // images apart. The pixmap's cache key can, without a comparison of pixels.
        const QCursor expected = VLSLinkLineLayer::cursorNamed(name);
        return overlay->cursor().shape() == Qt::BitmapCursor && overlay->cursor().hotSpot() == QPoint(1, 1)
               && overlay->cursor().pixmap().cacheKey() == expected.pixmap().cacheKey();
    };
    QTest::mouseMove(overlay, from);
    EXPECT_TRUE(shows(QStringLiteral("addColorCursor")));
    // A click on the central topic starts the line; the pointer then moves
    // over empty canvas and onto A, where a click ends it.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, from);
    // A point of empty canvas near the two, clear of both topics' frames
    // whatever room the window's toolbar leaves the canvas.
    const auto onTopic = [&](QPoint point) {
        // The frames are widened by 12 pixels on each side, so that a point just beside a topic
        // counts as on it too.
        for (const NodePtr &node : {root(), a}) {
            const auto frame = canvas->mapVisualController()->linkLineFrameForTopicNode(node.get());
            if (frame && canvas->mapFromScene(*frame).boundingRect().adjusted(-12, -12, 12, 12).contains(point))
                return true;
        }
        return false;
    };
    // Starts halfway between the topics and 40 pixels lower. The loop tries the other offsets in
    // turn, but only while the current point is on a topic or out of view, so the first point that
    // fits is kept.
    QPoint empty = (from + to) / 2 + QPoint(0, 40);
    for (int dy : {40, -40, 80, -80, 120, -120})
        if (onTopic(empty) || !canvas->viewport()->rect().contains(empty))
            empty = (from + to) / 2 + QPoint(0, dy);
    ASSERT_FALSE(onTopic(empty));
    QTest::mouseMove(overlay, empty);
    EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor);
    QTest::mouseMove(overlay, to);
    EXPECT_TRUE(shows(QStringLiteral("FinishLinkLineCursor")));
    // In and out of the topic again and again: each time the cursor that
    // fits, and the highlight follows the pointer.
    for (int round = 0; round < 3; ++round) {
        QTest::mouseMove(overlay, empty);
        EXPECT_EQ(overlay->cursor().shape(), Qt::CrossCursor) << round;
        EXPECT_FALSE(overlay->highlightedTopicNode()) << round;
        QTest::mouseMove(overlay, to);
        EXPECT_TRUE(shows(QStringLiteral("FinishLinkLineCursor"))) << round;
        EXPECT_EQ(overlay->highlightedTopicNode(), a.get()) << round;
    }
    QTest::mousePress(overlay, Qt::LeftButton, {}, to);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    settle();
    EXPECT_FALSE(overlay);
    // The highlight is a state of the node and not of the overlay, so it has to be taken back when
    // the overlay goes; otherwise the topic would stay highlighted.
    EXPECT_FALSE(a->highlighted());
    ASSERT_EQ(map().linkLines().size(), 1);
    const NodePtr line = map().linkLines().first();
    // The start is the topic that was clicked first and the end the one clicked last. The
    // direction matters, since the terminator is set at the end.
    EXPECT_EQ(line->linkLineStartTopicNode(), root());
    EXPECT_EQ(line->linkLineEndTopicNode(), a);
    EXPECT_EQ(line->view()->lineJoin(), 0);
    EXPECT_EQ(line->view()->lineEndTerminator(), 1);
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>{line.get()});
    // One step undoes the whole line.
    undo().undo();
    settle();
    EXPECT_TRUE(map().linkLines().isEmpty());
}

// Delete means two things for a selected link line: with a vertex selected it removes that vertex,
// without one the whole line. The test gets its vertex by clicking on the line, so it first has to
// find a point that stays on it.
TEST_F(MainWindowTest, DeleteWithAVertexSelectedRemovesOnlyThatVertex)
{
    open();
    const NodePtr a = child(root(), QStringLiteral("A"));
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    ASSERT_TRUE(canvas && canvas->mapVisualController());
    const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(root(), a);
    ASSERT_TRUE(line);
    line->setIsAutomaticLinkLine(true);
    canvas->mapVisualController()->layoutSynchronously();
    settle();
    // Belongs to the canvas and is valid only while the line is drawn. The last use of it comes
    // before the Delete that removes the line.
    VLSLinkLineLayer *layer = canvas->mapVisualController()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_TRUE(layer);

    // The line is routed once its ends are laid out, and the new topic grows
    // into place with the line following it: aim only once it stands still,
    // over several looks (a busy machine can hold an animation frame back
    // longer than one look).
    QPointF onLine(-1e9, -1e9);
    // The start value of onLine is a point the path does not reach, so the first look always
    // counts as movement.
    int stillLooks = 0;
    (void)QTest::qWaitFor(
        [&] {
            // Before the line is routed its path is empty and has no point to ask for. The look
            // ends early and the count of still looks is left alone.
            if (layer->linkLinePath().isEmpty()) {
                QTest::qWait(20);
                return false;
            }
            const QPointF now = layer->linkLinePath().painterPath().pointAtPercent(0.4);
            // Counts looks in a row that found the same point; any movement sets it back to 0.
            // Reaching 5 takes six equal readings, each followed by a wait of 60 ms.
            stillLooks = now == onLine ? stillLooks + 1 : 0;
            onLine = now;
            QTest::qWait(60);
            return stillLooks >= 5;
        },
        8000);
    ASSERT_FALSE(layer->linkLinePath().isEmpty());
    // A click on the line selects it and puts a vertex where it landed.
    canvas->centerOn(onLine);
    settle();
    // The point is mapped to the viewport only now, since centring the canvas changes the viewport
    // position of everything in the scene.
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->mapFromScene(onLine));
    settle();
    ASSERT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>{line.get()});
    // The line is already selected when this second click lands on the same place, and after it a
    // point of the line must be selected. The point is mapped again in case the view moved.
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->mapFromScene(onLine));
    settle();
    ASSERT_TRUE(layer->hasSelectedPoint());
    const qsizetype segments = layer->currentLineSegments().size();
    // A vertex inside the line divides it, so there must be at least two segments. Removing the
    // vertex joins two of them into one, hence one segment fewer below.
    ASSERT_GE(segments, 2);

    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("delete:"), nullptr));
    controller->delete_();
    settle();
    EXPECT_EQ(map().linkLines(), QList<NodePtr>{line});
    EXPECT_EQ(layer->currentLineSegments().size(), segments - 1);

    // Without a selected vertex Delete takes the whole line.
    map().clearSelectedTopicNodes();
    map().addTopicNodeToSelection(line.get());
    settle();
    // Selecting the line anew must not bring back a selected vertex, or the next Delete would take
    // a vertex instead of the line.
    ASSERT_FALSE(layer->hasSelectedPoint());
    controller->delete_();
    settle();
    EXPECT_TRUE(map().linkLines().isEmpty());
}

// Two ways to give up a line before it has begun. Neither may leave a line in the map, and the
// command must be able to open an overlay again after the first.
TEST_F(MainWindowTest, EscapeOrAPressOnNothingClosesTheLinkLineOverlay)
{
    open();
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    ASSERT_TRUE(canvas);
    controller->createLinkLine();
    QPointer<VLSNewLinkLineOverlayView> overlay = controller->newLinkLineOverlay();
    ASSERT_TRUE(overlay);
    QTest::keyClick(overlay, Qt::Key_Escape);
    settle();
    // Both outcomes are allowed: the overlay may already be deleted, or closed and still waiting
    // for its deletion.
    EXPECT_TRUE(!overlay || overlay->isClosed());

    controller->createLinkLine();
    overlay = controller->newLinkLineOverlay();
    ASSERT_TRUE(overlay);
    // A point in the corner of the canvas, away from the central topic in its middle, so the press
    // meets no topic to start from.
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_TRUE(!overlay || overlay->isClosed());
    EXPECT_TRUE(map().linkLines().isEmpty());
}

// The item's title is written in two places, by the command when it is given the item and by
// validation. The test switches the window in three ways to see that the title follows the
// window's real state.
TEST_F(MainWindowTest, FullScreenTogglesTheWindowAndItsMenuTitle)
{
    open();
    QAction item(QStringLiteral("Enter Full Screen"));
    EXPECT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("toggleFullScreen:"), &item));
    EXPECT_EQ(item.text(), "Enter Full Screen");
    controller->toggleFullScreen(&item);
    EXPECT_TRUE(controller->window()->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(item.text(), "Exit Full Screen");
    // Left some other way (the window manager): the next validation follows.
    controller->window()->showNormal();
    EXPECT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("toggleFullScreen:"), &item));
    EXPECT_EQ(item.text(), "Enter Full Screen");
    // Called without an item, so the title is out of date until the next validation corrects it.
    controller->toggleFullScreen();
    EXPECT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("toggleFullScreen:"), &item));
    EXPECT_EQ(item.text(), "Exit Full Screen");
    controller->toggleFullScreen(&item);
    EXPECT_FALSE(controller->window()->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(item.text(), "Enter Full Screen");
}

// Validation sets the title from the toolbar's present state, and the command changes the toolbar
// and the title together. Two calls bring both back to where they began.
TEST_F(MainWindowTest, TheToolbarIsShownAndHiddenFromItsMenuItem)
{
    open();
    QAction item(QStringLiteral("Hide Toolbar"));
    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("toggleToolbarShown:"), &item));
    EXPECT_EQ(item.text(), "Hide Toolbar");
    controller->toggleToolbarShown(&item);
    // isVisibleTo tells whether the toolbar would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(controller->toolbar()->isVisibleTo(controller->window()));
    EXPECT_EQ(item.text(), "Show Toolbar");
    controller->toggleToolbarShown(&item);
    EXPECT_TRUE(controller->toolbar()->isVisibleTo(controller->window()));
    EXPECT_EQ(item.text(), "Hide Toolbar");
}

// --- Group, ungroup, delete ---------------------------------------------------------------------------

namespace {

// A presenter that keeps sheets open until the test answers them, as a user
// would some time later.
class DeferredSheetPresenter : public VLAlertPresenter
{
public:
    // A modal question has to be answered before it returns, so it gets the first button at once.
    // Only sheets can be kept waiting.
    int runModal(VLAlert &alert) override
    {
        shown << alert;
        return FirstButtonReturn;
    }
    // Returns with the question still open; the completion is held until answer() is called. There
    // is room for one, so a second sheet begun meanwhile would replace the first one's completion.
    void beginSheetModal(const VLAlert &alert, QObject *, Completion completion) override
    {
        shown << alert;
        pending = std::move(completion);
    }
    void answer(int returnCode)
    {
        // Taken out before it is called, so a completion that opens another sheet can store its
        // own in `pending`. Answering when no sheet is open fails the test.
        Completion completion = std::exchange(pending, {});
        ASSERT_TRUE(completion);
        completion(returnCode, shown.last());
    }
    QList<VLAlert> shown;
    Completion pending;
};

} // namespace

// Covers three kinds of selection: ordinary topics, which get a new parent among their siblings; a
// floating topic, which gets a floating parent; and a callout, for which the command does nothing.
TEST_F(MainWindowTest, GroupPutsANewParentInTheLastSelectedTopicsPlace)
{
    open();
    const NodePtr a = child(root(), "A");
    QList<NodePtr> c;
    for (const char *title : {"c0", "B", "c2", "D", "c4"})
        c << child(a, title);
    map().clearSelectedTopicNodes();
    select({c.at(1).get(), c.at(3).get()});
    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("group:"), nullptr));
    controller->group();
    EXPECT_EQ(undo().undoActionName(), "Group");
    settle();
    // B stood at 1 and D at 3. The new parent takes the place of D, the last one selected; with B
    // and D gone from the row that is index 2, between c2 and c4.
    EXPECT_EQ(titles(a), QStringList({"c0", "c2", "Subtopic", "c4"}));
    const NodePtr made = a->children().at(2);
    EXPECT_TRUE(made->isDefaultTopicType());
    EXPECT_EQ(titles(made), QStringList({"B", "D"}));
    EXPECT_TRUE(made->view()->isExpanded());
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>({made.get()}));
    // The tree can be right while the canvas still lacks a visual for a topic that was moved, so
    // the drawing is checked separately, here and after the undo.
    EXPECT_TRUE(canvasShows({made, c.at(1), c.at(3)}));
    undo().undo();
    settle();
    EXPECT_EQ(titles(a), QStringList({"c0", "B", "c2", "D", "c4"}));
    EXPECT_TRUE(canvasShows(c));

    // A floating topic gets a floating parent where it stood, and becomes a
    // topic of its own.
    map().clearSelectedTopicNodes();
    const NodePtr floating = root()->createChildOfType(VLDTopicNode::FloatingTopicType, "Loose");
    floating->view()->setManualLocationPoint(QPointF(300, -120));
    settle();
    // Read back after settling instead of reusing the point set above, so that the new parent is
    // compared with the value as the view stores it.
    const QVariant where = floating->view()->manualLocation();
    ASSERT_TRUE(where.isValid());
    select({floating.get()});
    controller->group();
    settle();
    const NodePtr holder = floating->parent();
    // The parent must exist and must no longer be the central topic, or the checks below would
    // look at the wrong node.
    ASSERT_TRUE(holder && holder != root());
    EXPECT_TRUE(holder->isFloatingTopic());
    EXPECT_EQ(holder->topic()->plainTextTitle(), "Floating Topic");
    EXPECT_EQ(holder->view()->manualLocation(), where);
    EXPECT_TRUE(floating->isDefaultTopicType());
    EXPECT_EQ(floating->view()->layoutMode(), 0);

    // Only callouts, shapes and link lines: nothing to group.
    map().clearSelectedTopicNodes();
    const NodePtr callout = a->createChildOfType(VLDTopicNode::CalloutType, "Note");
    settle();
    select({callout.get()});
    // Holds the number of A's children, the callout included. The command is called directly and
    // must change neither this number nor the callout's parent.
    const int steps = int(a->children().size());
    controller->group();
    settle();
    EXPECT_EQ(a->children().size(), steps);
    EXPECT_EQ(callout->parent(), a);
}

// Both an outer topic and one inside it are selected, so the result depends on which is ungrouped
// first.
TEST_F(MainWindowTest, UngroupLiftsChildrenAfterTheirParentInnerFirst)
{
    open();
    const NodePtr p = child(root(), "P");
    const NodePtr a = child(p, "A");
    const NodePtr after = child(p, "After");
    const NodePtr b = child(a, "B");
    child(a, "X");
    child(b, "C");
    child(b, "D");
    select({a.get(), b.get()});
    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("ungroup:"), nullptr));
    controller->ungroup();
    EXPECT_EQ(undo().undoActionName(), "Ungroup");
    settle();
    // B goes first: C and D move up behind it, giving A(B, C, D, X). Then A's children move up
    // behind A, giving A, B, C, D, X, After. In the other order B's children would not be next to
    // it in time for the same move.
    EXPECT_EQ(titles(p), QStringList({"A", "B", "C", "D", "X", "After"}));
    EXPECT_TRUE(a->children().isEmpty());
    EXPECT_TRUE(b->children().isEmpty());
    // Topics moved to another parent need their visuals moved as well, so the canvas is asked for
    // every child of P.
    EXPECT_TRUE(canvasShows(p->children()));
    undo().undo();
    settle();
    EXPECT_TRUE(canvasShows(b->children()));
    EXPECT_EQ(titles(p), QStringList({"A", "After"}));
    EXPECT_EQ(titles(a), QStringList({"B", "X"}));
    EXPECT_EQ(titles(b), QStringList({"C", "D"}));
}

// Deletes by index among three siblings, checks what is left and what is selected, and undoes each
// time so that the same nodes can be checked for their return.
TEST_F(MainWindowTest, DeleteRemovesTheBranchesAndSelectsANeighbour)
{
    open();
    struct Case
    {
        const char *name;
        QList<int> deleted;
        QStringList left;
        int selected; // index among the left siblings, -1 the parent
    };
    // The selection goes to the sibling before the first deleted one, else to the one that
    // followed, else to the parent. Deleting 2 of 1, 2, 3 selects 1; deleting 1 selects 2, which
    // is then at index 0; deleting all three selects P.
    const QList<Case> cases{
        {"middle", {1}, {"1", "3"}, 0},
        {"first", {0}, {"2", "3"}, 0},
        {"last", {2}, {"1", "2"}, 1},
        {"all", {0, 1, 2}, {}, -1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        map().clearSelectedTopicNodes();
        const NodePtr p = child(root(), "P");
        QList<NodePtr> kids{child(p, "1"), child(p, "2"), child(p, "3")};
        // Gives the first deleted topic a child, to show that a branch goes as a whole and comes
        // back with what was below it.
        child(kids.at(test.deleted.first()), "below");
        for (int index : test.deleted)
            kids.at(index)->view()->setIsSelected(true);
        ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("delete:"), nullptr));
        controller->delete_();
        EXPECT_EQ(undo().undoActionName(), "Delete");
        settle();
        EXPECT_EQ(titles(p), test.left);
        // Looked up after the deletion, because the table's index counts the siblings that are
        // left and not the original three.
        VLDTopicNode *expected = test.selected < 0 ? p.get() : p->children().at(test.selected).get();
        EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>({expected}));
        undo().undo();
        settle();
        EXPECT_EQ(titles(p), QStringList({"1", "2", "3"}));
        EXPECT_EQ(titles(kids.at(test.deleted.first())), QStringList({"below"}));
        EXPECT_TRUE(canvasShows(kids + kids.at(test.deleted.first())->children()));
    }

    // The central topic alone is never deleted; with another topic only the
    // other goes.
    map().clearSelectedTopicNodes();
    select({root().get()});
    EXPECT_FALSE(controller->validateUserInterfaceItem(QStringLiteral("delete:"), nullptr));
    EXPECT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("group:"), nullptr));
    const int count = root()->countOfChildren();
    // Validation has already refused this, and the command is called all the same: it must keep
    // the central topic by itself, since a call need not come through the menu.
    controller->delete_();
    settle();
    EXPECT_EQ(root()->countOfChildren(), count);
    EXPECT_EQ(map().rootTopicNode(), root());
    const NodePtr extra = child(root(), "Extra");
    select({root().get(), extra.get()});
    EXPECT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("delete:"), nullptr));
    controller->delete_();
    settle();
    EXPECT_EQ(root()->countOfChildren(), count);
    // A node without a parent is out of the tree. The node itself lives on through the test's
    // shared pointer, so it can still be asked.
    EXPECT_FALSE(extra->parent());
}

// Undo and redo of a deletion change the tree under whatever is selected. Both maps are given a
// selection so that the clearing can be seen in the map on show and in the other one.
TEST_F(MainWindowTest, UndoOfAStructuralStepEndsEditingAndClearsEverySelection)
{
    open();
    const NodePtr a = child(root(), "A");
    const auto second = model().createMap();
    settle();
    // Selected on the map that is then left. Without this, clearing only the visible map's
    // selection would pass the test too.
    second->rootTopicNode()->view()->setIsSelected(true);
    model().setSelectedMap(model().maps().first().get());
    settle();
    map().clearSelectedTopicNodes();
    select({a.get()});
    controller->delete_();
    settle();
    QAction item(QStringLiteral("Undo"));
    // Validation also writes the name of the waiting step into the item's title, which is how the
    // menu comes to say what will be undone.
    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("undoChanges:"), &item));
    EXPECT_EQ(item.text(), "Undo Delete");
    controller->undoChanges();
    settle();
    EXPECT_EQ(a->parent(), root());
    EXPECT_TRUE(map().selectedTopicNodes().isEmpty());
    EXPECT_TRUE(second->selectedTopicNodes().isEmpty());
    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("redoChanges:"), &item));
    EXPECT_TRUE(item.text().startsWith("Redo"));
    // Redo takes A out again, so its parent is empty as it was after the first deletion.
    controller->redoChanges();
    settle();
    EXPECT_FALSE(a->parent());
}

// Undo during typing in the notes must change the text in place: the same editor stays, the topic
// stays selected, and the caret is moved along with the text. This differs from undoing a
// deletion, which clears every selection.
TEST_F(MainWindowTest, UndoWhileTypingNotesKeepsTheEditorWithTheCaretWhereTheTextChanged)
{
    open();
    const NodePtr a = child(root(), "A");
    a->topic()->setPlainTextTopicNotes("0123456789");
    ASSERT_TRUE(canvasShows({a}));
    map().clearSelectedTopicNodes();
    select({a.get()});
    settle();
    VLNotesEditorView *notes = controller->notesView();
    ASSERT_EQ(notes->toPlainText(), "0123456789");
    notes->setFocus();
    // Puts the caret behind the tenth character, so that the typed letters are added at the end.
    notes->setSelectedRange({10, 0});
    QTest::keyClicks(notes, "abcde");
    // Ends the typing's undo group, so that the undo below takes back the five letters and not the
    // notes set at the start.
    settle();
    ASSERT_EQ(a->topic()->plainTextTopicNotes(), "0123456789abcde");
    ASSERT_EQ(undo().undoActionName(), "Edit Topic Notes");
    // Makes sure that the undo comes while the notes have the focus, which is the case this test
    // is about.
    ASSERT_EQ(QApplication::focusWidget(), notes);
    notes->setSelectedRange({12, 0});
    controller->undoChanges();
    settle();
    EXPECT_EQ(a->topic()->plainTextTopicNotes(), "0123456789");
    EXPECT_EQ(notes->toPlainText(), "0123456789");
    // The caret stood at 12 in a text of 15, and the undo made the text 5 shorter, so it is
    // expected at 12 - 5 = 7.
    EXPECT_EQ(notes->selectedRange().location, 7);
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>({a.get()}));
    // A caret at the start stays there.
    notes->setSelectedRange({0, 0});
    controller->redoChanges();
    settle();
    EXPECT_EQ(notes->toPlainText(), "0123456789abcde");
    EXPECT_EQ(notes->selectedRange().location, 0);
}

// The title on the canvas is edited in a temporary view, which an undo could easily close. The
// test types twice, undoes once, and expects the old title in an editor that is still open.
TEST_F(MainWindowTest, UndoWhileTypingATitleKeepsTheCanvasEditorOpen)
{
    open();
    VLCanvasViewController *canvasController = controller->selectedMapViewController();
    VLSCanvasView *canvas = canvasController->mapView();
    map().clearSelectedTopicNodes();
    select({root().get()});
    const QString before = root()->topic()->plainTextTitle();
    canvas->setFocus();
    // Typing on the canvas with a topic selected opens its title editor and replaces the old
    // title. That is why the title is then "Trip" alone and not the former text with "Trip" added.
    QTest::keyClicks(canvas, "Trip");
    settle();
    ASSERT_TRUE(canvasController->editingVisual());
    ASSERT_EQ(root()->topic()->plainTextTitle(), "Trip");
    ASSERT_EQ(undo().undoActionName(), "Edit Topic Title");
    // Typed after the event loop has run, yet the single undo below must take back both bursts of
    // typing.
    QTest::keyClicks(canvas, "s");
    settle();
    ASSERT_EQ(root()->topic()->plainTextTitle(), "Trips");
    // What was typed since the editor opened goes at once; the caret stays
    // at the end of the title.
    controller->undoChanges();
    settle();
    EXPECT_EQ(root()->topic()->plainTextTitle(), before);
    ASSERT_TRUE(canvasController->editingVisual());
    // Fetched from the canvas after the undo and not before it, so the check is about the editor
    // that is open now.
    auto *editor = qobject_cast<VLNotesEditorView *>(canvasController->editingVisual()->editingView());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), before);
    EXPECT_EQ(editor->selectedRange().location, before.size());
    // The text taken back must still be available, so undoing with the editor open may not throw
    // the redo step away.
    EXPECT_TRUE(undo().canRedo());
}

// Typing a title onto the canvas marks its misspelled words; Check Spelling
// selects them where they are edited: in the title on the canvas, then in
// the notes of a later topic.
TEST_F(MainWindowTest, MisspelledTitlesAreMarkedAndCheckSpellingSelectsThem)
{
    // The words found depend on an installed dictionary. Without one there is nothing to check,
    // and the test is skipped instead of failing.
    if (!VLSpellCheckerService::sharedSpellChecker().isAvailable())
        GTEST_SKIP() << "no spelling dictionary installed";
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString whileTyping = QStringLiteral("TextCheckSpellingWhileTyping");
    // Set before the window opens, so that the editors made later mark words while they are typed.
    defaults.setBoolForKey(true, whileTyping);
    open();
    VLCanvasViewController *canvasController = controller->selectedMapViewController();
    VLSCanvasView *canvas = canvasController->mapView();
    map().clearSelectedTopicNodes();
    select({root().get()});
    canvas->setFocus();
    QTest::keyClicks(canvas, "Teh wrold");
    settle();
    ASSERT_TRUE(canvasController->editingVisual());
    auto *title = qobject_cast<VLNotesEditorView *>(canvasController->editingVisual()->editingView());
    ASSERT_TRUE(title);
    // "Teh" is at 0 with length 3 and "wrold" at 4 with length 5, the space between them belonging
    // to neither.
    EXPECT_EQ(title->spellingUnderliner()->misspelledRanges(), (QList<VLRange>{{0, 3}, {4, 5}}));
    ASSERT_EQ(title->extraSelections().size(), 2);
    EXPECT_EQ(title->extraSelections().at(1).cursor.selectedText(), "wrold");

    // A right click on "wrold" through the canvas opens the menu as a window
    // of its own (not inside the scene, where it would take no input); its
    // first guess corrects the word.
    QTextCursor inWord(title->document());
    // "wrold" covers the positions 4 to 9, so 6 is inside the word and the click does not land on
    // its edge.
    inWord.setPosition(6);
    QGraphicsProxyWidget *proxy = title->window()->graphicsProxyWidget();
    ASSERT_TRUE(proxy);
    // The editor is embedded in the canvas's scene, so the point passes through four systems: from
    // the text to the editor's viewport, to its top widget, through the proxy to the scene, and at
    // last to the canvas's viewport.
    const QPointF inScene =
        proxy->mapToScene(QPointF(title->viewport()->mapTo(title->window(), title->cursorRect(inWord).center())));
    const QPoint onCanvas = canvas->mapFromScene(inScene);
    QStringList offered;
    // Starts as true, so that the test fails if no menu ever appears to set it.
    bool popupInScene = true;
    QTimer poll;
    poll.setInterval(10);
    // Runs while the menu is open, and acts only once one is visible. It notes the titles,
    // triggers the first entry and closes the menu.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QMenu *menu = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *shown = qobject_cast<QMenu *>(window); shown && shown->isVisible())
                menu = shown;
        }
        if (!menu)
            return;
        poll.stop();
        popupInScene = menu->graphicsProxyWidget() != nullptr;
        for (QAction *action : menu->actions())
            offered << action->text();
        if (!menu->actions().isEmpty())
            menu->actions().first()->trigger();
        menu->close();
    });
    // Started before the click is sent: should the menu run an event loop of its own, sendEvent
    // returns only after the timer has closed it.
    poll.start();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, onCanvas, canvas->viewport()->mapToGlobal(onCanvas));
    QApplication::sendEvent(canvas->viewport(), &rightClick);
    settle();
    EXPECT_FALSE(popupInScene);
    ASSERT_TRUE(offered.contains("Ignore Spelling")) << offered.join('|').toStdString();
    EXPECT_EQ(offered.first(), "world");
    EXPECT_EQ(root()->topic()->plainTextTitle(), "Teh world");
    // The corrected word is no longer marked, while "Teh" keeps its place because it stands before
    // the change.
    EXPECT_EQ(title->spellingUnderliner()->misspelledRanges(), QList<VLRange>{(VLRange{0, 3})});
    QTest::keyClick(canvas, Qt::Key_Return);
    settle();
    ASSERT_FALSE(canvasController->editingVisual());

    const NodePtr b = child(root(), "Fine");
    // "speling" starts at 2 and is 7 long, which is the range expected in the notes at the end.
    b->topic()->setPlainTextTopicNotes("A speling mistake");
    ASSERT_TRUE(canvasShows({b}));

    // From the central topic: its title opens with the first word selected,
    // and the open editor goes on from there.
    map().clearSelectedTopicNodes();
    select({root().get()});
    settle();
    QAction item(QStringLiteral("Check Spelling"));
    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("checkSpelling:"), &item));
    controller->performSelector(QStringLiteral("checkSpelling:"), &item);
    settle();
    ASSERT_TRUE(canvasController->editingVisual());
    // Fetched anew, because Return ended the earlier editing and this is another session. The
    // pointer from the first one must not be used again.
    title = qobject_cast<VLNotesEditorView *>(canvasController->editingVisual()->editingView());
    ASSERT_TRUE(title);
    EXPECT_EQ(title->topicNode(), root());
    EXPECT_EQ(title->selectedRange(), (VLRange{0, 3}));
    // Nothing more in this title: the pass leaves it for the notes.
    QTest::keyClick(canvas, Qt::Key_Return);
    settle();

    // From a topic whose title is fine: its notes, with the focus.
    map().clearSelectedTopicNodes();
    select({b.get()});
    canvas->setFocus();
    settle();
    controller->performSelector(QStringLiteral("checkSpelling:"), &item);
    settle();
    EXPECT_FALSE(canvasController->editingVisual());
    VLNotesEditorView *notes = controller->notesView();
    EXPECT_EQ(notes->topicNode(), b);
    EXPECT_EQ(notes->selectedRange(), (VLRange{2, 7}));
    EXPECT_EQ(notes->spellingUnderliner()->misspelledRanges(), QList<VLRange>{(VLRange{2, 7})});
    // SetUp does not clear this key, so it is removed here to keep marking while typing out of the
    // tests that follow.
    defaults.removeObjectForKey(whileTyping);
}

// Asks only for validation, with the central topic alone, with two topics, with a leaf, and with a
// leaf that already has a boundary. Commands about a single topic go off as soon as two are
// selected.
TEST_F(MainWindowTest, TopicCommandsNeedOneSelectedNodeThatTakesThem)
{
    open();
    const NodePtr a = child(root(), "A");
    const NodePtr b = child(root(), "B");
    child(a, "A1");
    auto enabled = [this](const char *selector) {
        return controller->validateUserInterfaceItem(QString::fromLatin1(selector), nullptr);
    };
    map().clearSelectedTopicNodes();
    select({root().get()});
    EXPECT_TRUE(enabled("createChildNode:"));
    // Only the menu refuses this. Called directly, createSiblingNode on the central topic adds a
    // subtopic to it instead.
    EXPECT_FALSE(enabled("createSiblingNode:"));
    EXPECT_FALSE(enabled("createSiblingBefore:"));
    EXPECT_FALSE(enabled("ungroup:"));
    // Adds A to the central topic, so two nodes are selected from here on.
    select({a.get()});
    for (const char *selector : {"createChildNode:", "createSiblingNode:", "createOvalShape:", "createBoundary:"})
        EXPECT_FALSE(enabled(selector)) << selector;
    EXPECT_TRUE(enabled("createFloatingTopic:"));
    // Ungrouping is allowed for several nodes. Of the two selected here A has a child to lift,
    // while B, tested next, has none.
    EXPECT_TRUE(enabled("ungroup:"));
    map().clearSelectedTopicNodes();
    select({b.get()});
    for (const char *selector : {"createChildNode:", "createSiblingNode:", "createSiblingBefore:", "createCallout:",
                                 "createRectangleShape:", "createBoundary:"})
        EXPECT_TRUE(enabled(selector)) << selector;
    EXPECT_FALSE(enabled("ungroup:"));
    controller->createBoundary();
    settle();
    map().clearSelectedTopicNodes();
    select({b.get()});
    // B already has a boundary from the call above, and a topic takes only one.
    EXPECT_FALSE(enabled("createBoundary:"));
}

// The question is asked as a sheet, so the command returns before the answer and the rest of the
// deletion runs in the completion. The test refuses once and accepts once, and looks at the state
// between question and answer.
TEST_F(MainWindowTest, DeleteAsksOnceAboutInternalLinksAsASheet)
{
    auto sheets = std::make_shared<DeferredSheetPresenter>();
    // Replaces the scripted presenter that SetUp installed, which answers at once. TearDown resets
    // the shared presenter either way.
    VLAlertPresenter::setSharedPresenter(sheets);
    open();
    const NodePtr target = child(root(), "Target");
    const NodePtr inner = child(target, "Inner");
    const NodePtr source = child(root(), "Source");
    const NodePtr other = child(root(), "Other");
    const QString url = "vellumar://topic/" + target->topic()->vlObjectId();
    // A link to a topic inside the branch counts as well: the branch goes as a whole, so links to
    // Inner lose their target just as links to Target do.
    const QString innerUrl = "vellumar://topic/" + inner->topic()->vlObjectId();
    // Both links of Source point into the branch, while Other has a web link that must survive.
    source->topic()->setLinks(
        QList{std::make_shared<VLHyperlink>("t", url), std::make_shared<VLHyperlink>("i", innerUrl)});
    other->topic()->setLinks(
        QList{std::make_shared<VLHyperlink>("web", "https://example.org"), std::make_shared<VLHyperlink>("t", url)});
    settle();

    // "No": nothing changes, a selected link line and the selection included.
    const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(source, other);
    settle();
    map().clearSelectedTopicNodes();
    select({target.get()});
    map().addTopicNodeToSelection(line.get());
    controller->delete_();
    ASSERT_EQ(sheets->shown.size(), 1);
    EXPECT_EQ(sheets->shown.first().messageText, "Delete Internal Link");
    EXPECT_EQ(sheets->shown.first().alertStyle, VLAlertStyle::Critical);
    EXPECT_TRUE(controller->windowIsRunningSheet());
    // The event loop runs on under the sheet; a second Delete waits.
    settle();
    controller->delete_();
    EXPECT_EQ(sheets->shown.size(), 1);
    sheets->answer(VLAlertPresenter::SecondButtonReturn);
    // Checked before settling: the window stops counting the sheet as open within the completion,
    // not at some later pass of the event loop.
    EXPECT_FALSE(controller->windowIsRunningSheet());
    settle();
    EXPECT_EQ(target->parent(), root());
    EXPECT_EQ(source->topic()->links()->size(), 2);
    EXPECT_EQ(map().linkLines(), QList<NodePtr>{line});
    // The same two nodes in the same order as before the question, the link line included.
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>({target.get(), line.get()}));
    // The stack holds the steps that built the map, so it is not empty. What matters is that no
    // Delete step was put on top of them.
    EXPECT_FALSE(undo().canUndo() && undo().undoActionName() == "Delete");

    // "Yes": the branch and every link into it go, in one undo step.
    map().clearSelectedTopicNodes();
    select({target.get()});
    controller->delete_();
    sheets->answer(VLAlertPresenter::FirstButtonReturn);
    EXPECT_EQ(undo().undoActionName(), "Delete");
    settle();
    EXPECT_EQ(sheets->shown.size(), 2);
    EXPECT_FALSE(target->parent());
    // Both links pointed into the branch, so Source is left without a list, while Other keeps its
    // web link.
    EXPECT_FALSE(source->topic()->links().has_value());
    ASSERT_EQ(other->topic()->links()->size(), 1);
    EXPECT_EQ(other->topic()->links()->first()->url(), "https://example.org");
    undo().undo();
    settle();
    EXPECT_EQ(target->parent(), root());
    // A single undo has brought back the branch and the links in both topics, so they were all
    // taken out within one step.
    EXPECT_EQ(source->topic()->links()->size(), 2);
    EXPECT_EQ(other->topic()->links()->size(), 2);
}

// The deferred presenter shows what a scripted answer hides: between the question and the answer
// the event loop runs and the map is still there.
TEST_F(MainWindowTest, RemovingAMapAsksWithSheetsThatLeaveTheEventLoopRunning)
{
    auto sheets = std::make_shared<DeferredSheetPresenter>();
    VLAlertPresenter::setSharedPresenter(sheets);
    open();
    const auto target = model().createMap();
    settle();
    // Content makes the command ask. The map has no links into it, so one answer is enough to
    // finish.
    child(target->rootTopicNode(), "Content");
    controller->deleteMap();
    EXPECT_TRUE(controller->windowIsRunningSheet());
    settle();
    // The event loop has run since the command returned, and the map must still be there: only the
    // answer removes it.
    EXPECT_EQ(model().maps().size(), 2);
    sheets->answer(VLAlertPresenter::FirstButtonReturn);
    EXPECT_FALSE(controller->windowIsRunningSheet());
    EXPECT_EQ(undo().undoActionName(), "Delete Map");
    settle();
    EXPECT_EQ(model().maps().size(), 1);
    expectTabsMatchMaps();
}

// The window counts the dialogs it shows as sheets, and windowIsRunningSheet() stays true while
// one is open. The count has to fall both when a dialog finishes and when it is destroyed without
// finishing.
TEST_F(MainWindowTest, DialogSheetsAreWindowModalAndCounted)
{
    open();
    auto *dialog = new QDialog();
    int result = -1;
    // The dialog was made without a parent; beginSheet places it under the window and calls the
    // function with the dialog's result code.
    controller->beginSheet(dialog, [&result](int code) { result = code; });
    EXPECT_TRUE(controller->windowIsRunningSheet());
    EXPECT_EQ(dialog->parentWidget(), controller->window());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->isVisible());
    dialog->accept();
    settle();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(controller->windowIsRunningSheet());

    // A sheet that goes with its window is counted as ended too.
    auto *lost = new QDialog();
    controller->beginSheet(lost);
    EXPECT_TRUE(controller->windowIsRunningSheet());
    // Deleted without being accepted or rejected, so it never reports a result. The count must
    // fall through its destruction.
    delete lost;
    EXPECT_FALSE(controller->windowIsRunningSheet());
}

// One text view serves all the cells of the outline. The test edits two cells one after the other,
// compares the editors, and finally checks that closing the document deletes the shared one.
TEST_F(MainWindowTest, OutlineCellsShareTheWindowsFieldEditor)
{
    open();
    const NodePtr a = child(root(), "Alpha");
    const NodePtr b = child(root(), "Beta");
    controller->outlineViewController()->setRepresentedObject(root());
    settle();
    QTreeView *outline = controller->outlineViewController()->outlineView();
    // The outline's controller finds its window's controller and document.
    EXPECT_EQ(controller->outlineViewController()->mainWindowController(), controller.get());
    EXPECT_EQ(controller->outlineViewController()->document(), document.get());
    // Stands in no window, so both lookups must answer null rather than assume a parent.
    VLOutlineViewController loose;
    EXPECT_EQ(loose.mainWindowController(), nullptr);
    EXPECT_EQ(loose.document(), nullptr);
    QLineEdit elsewhere(controller->window());
    // The shared editor is offered for the outline only. Another line edit in the same window gets
    // null and keeps its own editing.
    EXPECT_EQ(controller->windowWillReturnFieldEditor(controller->window(), &elsewhere), nullptr);

    // Remembers the editor of the first cell for comparison with the second. Being guarded, it
    // also shows at the end whether the editor was deleted.
    QPointer<VLSimplifiedTextView> first;
    for (const NodePtr &node : {a, b}) {
        const QModelIndex item = controller->outlineViewController()->indexForNode(node.get(), true);
        ASSERT_TRUE(item.isValid());
        outline->edit(item);
        VLSimplifiedTextView *editor = controller->outlineFieldEditorView();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(editor->isVisible());
        if (!first)
            first = editor;
        EXPECT_EQ(editor, first.data());
        EXPECT_EQ(editor->toPlainText(), node->topic()->plainTextTitle());
        // The cell opens with its present title, so everything is selected first and the typed
        // text replaces it.
        editor->selectAll();
        QTest::keyClicks(editor, "Renamed");
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        EXPECT_EQ(node->topic()->plainTextTitle(), "Renamed");
        // Hidden and not deleted, because the next cell uses it again.
        EXPECT_FALSE(editor->isVisible());
    }
    EXPECT_TRUE(first);
    EXPECT_EQ(undo().undoActionName(), "Edit Topic Title");
    controller->prepareForDocumentClosing();
    EXPECT_FALSE(first);
}


// --- Choosers ------------------------------------------------------------------------------------

TEST_F(MainWindowTest, OneThemeChooserPerWindowAndANewSetChooserForEachRequest)
{
    // Collects the log so that the message about the missing window can be looked for at the end.
    // Loggers are shared, so the appender is taken off again.
    auto log = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(log);
    VLUserDefaults::standardUserDefaults().removeObjectForKey("SelectedThemeSet");
    open();
    // Closes a chooser as a user would, through its Done button, which is found by its object
    // name, and checks that the sheet has ended. A failed ASSERT leaves only this lambda.
    const auto done = [this](VLChooserController *chooser) {
        ASSERT_TRUE(chooser && chooser->window());
        auto *button = chooser->window()->findChild<QPushButton *>("Done");
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_FALSE(controller->windowIsRunningSheet());
    };

    controller->chooseTheme();
    VLThemeChooserController *theme = controller->themeChooserController();
    ASSERT_TRUE(theme && theme->window());
    EXPECT_TRUE(controller->windowIsRunningSheet());
    EXPECT_TRUE(theme->window()->isVisible());
    EXPECT_EQ(theme->window()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(theme->document(), &model());
    // The key was removed before the window opened, so this is the value it has after the chooser
    // was shown for the first time.
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().integerForKey("SelectedThemeSet"), 1);
    // While a sheet runs the other choosers only beep.
    controller->chooseColorSet();
    // The theme chooser's sheet is still open, so the request was refused before a chooser was
    // made.
    EXPECT_FALSE(controller->colorSetChooserController());
    done(theme);
    controller->chooseTheme();
    // The same object is shown again, unlike the colour and font set choosers below, which are
    // made anew for each request.
    EXPECT_EQ(controller->themeChooserController(), theme);
    EXPECT_TRUE(theme->window()->isVisible());
    done(theme);

    for (const bool colours : {true, false}) {
        // Asks the controller each time, because every request puts another chooser in place. The
        // base class lets one loop handle both kinds.
        const auto current = [&]() -> VLChooserController * {
            return colours ? static_cast<VLChooserController *>(controller->colorSetChooserController())
                           : controller->fontSetChooserController();
        };
        colours ? controller->chooseColorSet() : controller->chooseFontSet();
        QPointer<VLChooserController> first = current();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->windowNibName(), colours ? "ColorSetChooser" : "FontSetChooser");
        EXPECT_EQ(colours ? controller->colorSetChooserController()->map()
                          : controller->fontSetChooserController()->map(),
                  &map());
        done(first);
        colours ? controller->chooseColorSet() : controller->chooseFontSet();
        ASSERT_TRUE(current());
        // The first chooser may have been deleted by now. Its guard then gives null, which still
        // differs from the new one.
        EXPECT_NE(current(), first.data());
        done(current());
    }

    // A theme chooser without a window says so and opens nothing.
    theme->setWindow(nullptr);
    controller->chooseTheme();
    EXPECT_FALSE(controller->windowIsRunningSheet());
    EXPECT_TRUE(
        log->messages().contains("Aborting showing the theme chooser since there is no Window - please try again"));
    VLLogger::removeAppender(log);
}

// A theme editor has no slides panel: its toggle is off and does nothing;
// find is off even with a find string, while copy keeps its rule.
TEST_F(MainWindowTest, ThemeEditorsTurnOffTheirListOfCommands)
{
    open(VLPersistentDocument::ThemeEditorDocumentType);
    VLFindPasteboard::setFindString("Trip");
    map().clearSelectedTopicNodes();
    select({root().get()});
    auto enabled = [this](const char *selector) {
        return controller->validateUserInterfaceItem(QString::fromLatin1(selector), nullptr);
    };
    // A find string is set and a topic is selected, so findNext and addHyperlink are off because
    // of the document type and not for want of something to work on.
    for (const char *selector : {"findNext:", "toggleShowPresentationSlides:", "presenterStartPresentation:",
                                 "copyMindMap:", "addHyperlink:", "createMap:"})
        EXPECT_FALSE(enabled(selector)) << selector;
    EXPECT_TRUE(enabled("copy:"));
    EXPECT_TRUE(enabled("toggleShowOutlineView:"));
    const QStringList areas = controller->contentSplitView()->areaIdentifiers();
    controller->toggleShowPresentationSlides();
    settle();
    EXPECT_EQ(controller->contentSplitView()->areaIdentifiers(), areas);
    // The find string is shared beyond this window, so it is emptied again before the ordinary
    // document is opened.
    VLFindPasteboard::setFindString(QString());
    // Without a presentation controller the presenter commands are left on.
    close();
    // Written as false and not merely removed: a window that finds no value turns the slides panel
    // on.
    VLUserDefaults::standardUserDefaults().setBoolForKey(false, "VLShowSlidesPanel");
    open();
    ASSERT_FALSE(controller->presentationController());
    EXPECT_TRUE(enabled("presenterStartPresentation:"));
    EXPECT_TRUE(enabled("presenterNextSlide:"));
    controller->toggleShowPresentationSlides();
    EXPECT_FALSE(controller->areaWithIdentifier("SlidesContentView"));
}

// --- Moving topics ------------------------------------------------------------------------------

namespace {

// A branch written as text: titles, children in brackets, "~" before a
// callout, e.g. "A(B,~K),C".
void buildBranches(const NodePtr &parent, const QString &text, int &at)
{
    // Reads siblings from `at` up to a closing bracket or the end and leaves `at` there, so the
    // caller steps over the bracket. For "A(B,~K),C" it makes A, calls itself for B and the
    // callout K, returns at the bracket and goes on with C. Titles may hold only letters and
    // digits.
    while (at < text.size() && text.at(at) != QLatin1Char(')')) {
        const bool callout = text.at(at) == QLatin1Char('~');
        if (callout)
            ++at;
        QString title;
        while (at < text.size() && text.at(at).isLetterOrNumber())
            title += text.at(at++);
        const NodePtr node =
            parent->createChildOfType(callout ? VLDTopicNode::CalloutType : VLDTopicNode::TopicType, title);
        if (at < text.size() && text.at(at) == QLatin1Char('(')) {
            // `at` is shared by reference: it is moved past the opening bracket before the call,
            // and comes back pointing at the closing one.
            buildBranches(node, text, ++at);
            ++at; // ')'
        }
        if (at < text.size() && text.at(at) == QLatin1Char(','))
            ++at;
    }
}

QString branchesText(const NodePtr &parent)
{
    // The reverse of buildBranches, with the same marks, so a tree can be compared with its tabled
    // text in one step and a failure shows both forms.
    QStringList parts;
    for (const NodePtr &node : parent->children()) {
        QString part = (node->isCallout() ? QStringLiteral("~") : QString()) + node->topic()->plainTextTitle();
        if (node->countOfChildren() > 0)
            part += QLatin1Char('(') + branchesText(node) + QLatin1Char(')');
        parts << part;
    }
    return parts.join(QLatin1Char(','));
}

NodePtr nodeTitled(const NodePtr &top, const QString &title)
{
    // Answers the first match, or null, so titles must be unique below `top`. Nodes without a
    // topic are passed over.
    for (const NodePtr &node : top->selfAndAllSubtopics()) {
        if (node->topic() && node->topic()->plainTextTitle() == title)
            return node;
    }
    return nullptr;
}

QStringList titlesOf(const QList<VLDTopicNode *> &nodes)
{
    // Keeps the order of the list, which lets a test compare the order of selection. Each node
    // must have a topic, so a boundary may not be among them.
    QStringList result;
    for (VLDTopicNode *node : nodes)
        result << node->topic()->plainTextTitle();
    return result;
}

} // namespace

// Each move, sent as the window's command, changes the tree as tabled, keeps
// what it cannot move in place, names its step and is undone in one step.
TEST_F(MainWindowTest, MoveCommandsChangeTheTreeAsTabled)
{
    open();
    struct Case
    {
        const char *name;
        const char *selector;
        QString tree;
        QStringList selected; // in the order they are selected
        QString after;
        const char *undoName;
    };
    // Several moved topics behave as if the order of selection did not matter. Indenting B and C
    // gives A(B(C)): C goes under B, and B takes it along under A. Outdenting Y from A(X,Y,Z) puts
    // it after A and gives it Z, the sibling that stood below it.
    const QList<Case> cases{
        {"the first child does not indent", "indent:", "A,B", {"A"}, "A,B", "Indent"},
        {"the second child goes under the first", "indent:", "A(X),B", {"B"}, "A(X,B)", "Indent"},
        {"B and C indented give A(B(C))", "indent:", "A,B,C", {"B", "C"}, "A(B(C))", "Indent"},
        {"selected in reverse, the same", "indent:", "A,B,C", {"C", "B"}, "A(B(C))", "Indent"},
        {"indent leaves a callout", "indent:", "A,~K", {"K"}, "A,~K", "Indent"},
        {"Move Right is named so", "moveTopicRight:", "A,B", {"B"}, "A(B)", "Move Right"},
        {"outdent adopts the siblings below", "outdent:", "A(X,Y,Z)", {"Y"}, "A(X),Y(Z)", "Outdent"},
        {"outdent leaves a callout", "outdent:", "A(X,~K)", {"K"}, "A(X,~K)", "Outdent"},
        {"Move Left of a callout", "moveTopicLeft:", "A(~K),B", {"K"}, "A,~K,B", "Move Left"},
        {"Move Left of a child of the parent", "moveTopicLeft:", "A(X,Y),B", {"X"}, "A(Y),X,B", "Move Left"},
        {"Move Up of the first child", "moveTopicUp:", "A,B,C", {"A"}, "A,B,C", "Move Up"},
        {"Move Down of the last child", "moveTopicDown:", "A,B,C", {"C"}, "A,B,C", "Move Down"},
        {"three siblings up keep their order", "moveTopicUp:", "A,B,C,D", {"D", "B", "C"}, "B,C,D,A", "Move Up"},
        {"three siblings down", "moveTopicDown:", "A,B,C,D", {"B", "A", "C"}, "D,A,B,C", "Move Down"},
        {"Move Up passes over a callout", "moveTopicUp:", "A,~K", {"K"}, "A,~K", "Move Up"},
        {"Move Down passes over a callout", "moveTopicDown:", "~K,A", {"K"}, "~K,A", "Move Down"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        map().clearSelectedTopicNodes();
        // Each row builds its tree under a P of its own, which is deleted at the end of the round.
        // That keeps the titles unique for nodeTitled.
        const NodePtr p = child(root(), "P");
        int at = 0;
        buildBranches(p, test.tree, at);
        settle();
        // Confirms that the tree was built as written; otherwise a wrong start could look like a
        // wrong move.
        ASSERT_EQ(branchesText(p), test.tree);
        QList<VLDTopicNode *> chosen;
        for (const QString &title : test.selected)
            chosen << nodeTitled(p, title).get();
        // Added in the table's order, which is not always the order in the tree. The selection
        // must still have that order after the move.
        map().addTopicNodesToSelection(chosen);
        // In this row A already has a child and is collapsed before B is moved into it. B would
        // disappear from view, so A must come out expanded.
        if (test.tree == "A(X),B")
            nodeTitled(p, "A")->view()->setIsExpanded(false);
        controller->performSelector(QString::fromLatin1(test.selector), nullptr);
        // A move that changes nothing leaves no step to undo.
        const bool moves = test.after != test.tree;
        // Works both ways: where the tree changes, the step must have the tabled name; where it
        // does not, the last step must be another one, left from building the tree.
        EXPECT_EQ(undo().undoActionName() == test.undoName, moves);
        settle();
        EXPECT_EQ(branchesText(p), test.after);
        EXPECT_EQ(titlesOf(map().selectedTopicNodes()), test.selected);
        if (test.tree == "A(X),B") {
            EXPECT_TRUE(nodeTitled(p, "A")->view()->isExpanded());
            EXPECT_TRUE(canvasShows(p->selfAndAllSubtopics()));
        }
        if (moves) {
            undo().undo();
            settle();
            EXPECT_EQ(branchesText(p), test.tree);
        }
        p->parent()->deleteChild(p);
        settle();
    }
}

// --- Selection ------------------------------------------------------------------------------------

// The selection commands over a map with a collapsed topic that has a
// callout and a subtopic: Select All in tree order, the others as sets.
TEST_F(MainWindowTest, SelectionCommandsCollectTheVisibleNodes)
{
    open();
    int at = 0;
    buildBranches(root(), "A(A1(A11),A2,~AK),B(B1,~BK),C", at);
    settle();
    // Hides B1 but not the callout BK, which is the difference several rows depend on.
    nodeTitled(root(), "B")->view()->setIsExpanded(false);
    const QString rootTitle = root()->topic()->plainTextTitle();
    struct Case
    {
        const char *name;
        const char *selector;
        QStringList selected;
        const char *represented; // the context menu's topic, or none
        QStringList expected;
        bool ordered;
    };
    // In "siblings keep a callout" AK stays selected and A1 brings in A2. In "children of a
    // collapsed topic" B1 is hidden, so B stays alone. In "this topic" A and C are selected, but
    // the item stands for B, so only B remains.
    const QList<Case> cases{
        {"all, the collapsed topic's callout but not its subtopic",
         "selectAll:",
         {},
         nullptr,
         {rootTitle, "A", "A1", "A11", "A2", "AK", "B", "BK", "C"},
         true},
        {"siblings keep a callout", "selectSiblings:", {"AK", "A1"}, nullptr, {"AK", "A1", "A2"}, false},
        {"siblings of the central topic: none", "selectSiblings:", {rootTitle}, nullptr, {}, false},
        {"children of a collapsed topic", "selectChildren:", {"B"}, nullptr, {"B"}, false},
        {"children are topics only", "selectChildren:", {"A"}, nullptr, {"A", "A1", "A2"}, false},
        {"descendants as far as expanded",
         "selectDescendants:",
         {rootTitle},
         nullptr,
         {rootTitle, "A", "A1", "A11", "A2", "B", "C"},
         false},
        {"this topic", "selectThisTopic:", {"A", "C"}, "B", {"B"}, true},
        {"this topic and siblings", "selectThisTopicAndSiblings:", {"A1"}, "C", {"A", "B", "C"}, false},
        {"this topic and children", "selectThisTopicAndChildren:", {}, "A1", {"A1", "A11"}, false},
        {"this topic and descendants", "selectThisTopicAndDescendants:", {}, "A", {"A", "A1", "A11", "A2"}, false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        map().clearSelectedTopicNodes();
        for (const QString &title : test.selected)
            map().addTopicNodeToSelection(nodeTitled(root(), title).get());
        QAction item(QStringLiteral("item"));
        // An item that carries a topic stands for the context menu. Without the data the command
        // has to go by the selection alone.
        if (test.represented)
            item.setData(VLObject::variantFromObject(nodeTitled(root(), test.represented).get()));
        controller->performSelector(QString::fromLatin1(test.selector), &item);
        QStringList got = titlesOf(map().selectedTopicNodes());
        QStringList expected = test.expected;
        // Where the table promises no order both lists are sorted, so only their members count.
        // The sort keeps duplicates, so a topic selected twice would still fail.
        if (!test.ordered) {
            got.sort();
            expected.sort();
        }
        EXPECT_EQ(got, expected);
    }
}

// --- Group with the central topic -----------------------------------------------------------------

// Grouping the central topic puts a new one above it: the former central
// topic is the same node, so link lines and internal links keep their
// ends; its floating topics move up; one undo gives the map back.
TEST_F(MainWindowTest, GroupingTheCentralTopicPutsANewOneAboveIt)
{
    open();
    const NodePtr former = root();
    // Kept as text, to look the node up later by the identifier it had before the grouping.
    const QString formerId = former->vlObjectId();
    const NodePtr a = child(former, "A");
    const NodePtr b = child(former, "B");
    const NodePtr loose = former->createChildOfType(VLDTopicNode::FloatingTopicType, "Loose");
    const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    a->topic()->setLinks(QList{std::make_shared<VLHyperlink>("b", "vellumar://topic/" + b->topic()->vlObjectId())});
    settle();
    // A is selected too, yet it stays below the former central topic: the central topic decides
    // what the command does.
    select({former.get(), a.get()});
    ASSERT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("group:"), nullptr));
    controller->group();
    EXPECT_EQ(undo().undoActionName(), "Group");
    settle();

    const NodePtr top = map().rootTopicNode();
    ASSERT_NE(top, former);
    EXPECT_EQ(top->topic()->plainTextTitle(), "Start Here...");
    // The tree goes from former(A, B, Loose) to top(former(A, B), Loose). The former central topic
    // is the only ordered child; the floating one hangs beside it.
    ASSERT_EQ(top->orderedChildrenTopics(), QList<NodePtr>{former});
    EXPECT_EQ(former->vlObjectId(), formerId);
    EXPECT_EQ(former->view()->layoutMode(), 0);
    EXPECT_EQ(loose->parent(), top);
    EXPECT_EQ(titles(former), QStringList({"A", "B"}));
    EXPECT_EQ(map().linkLines(), QList<NodePtr>{line});
    EXPECT_EQ(line->linkLineStartTopicNode(), a);
    // The search starts from the map, so it shows that the node can still be reached below the new
    // central topic under its old identifier.
    EXPECT_EQ(map().findTopicNodeById(formerId), former.get());
    EXPECT_TRUE(map().selectedTopicNodes().isEmpty());
    EXPECT_TRUE(canvasShows({top, former, a, b, loose}));
    QTreeView *outline = controller->outlineViewController()->outlineView();
    EXPECT_EQ(outline->model()->index(0, 0).data().toString(), "Start Here...");
    // The saved form holds the same tree: the map's one topic element is the
    // new central topic's, the former's lies inside it.
    const auto topElements = map().element()->elementsForName(u"topic-node");
    ASSERT_EQ(topElements.size(), 1u);
    EXPECT_EQ(topElements.front(), top->element());
    // Asserted first because the next line goes two levels up: an element that holds the children
    // lies between the two topic elements.
    ASSERT_TRUE(former->element()->parent());
    EXPECT_EQ(former->element()->parent()->parent(), top->element());

    undo().undo();
    settle();
    EXPECT_EQ(map().rootTopicNode(), former);
    EXPECT_FALSE(former->parent());
    EXPECT_EQ(loose->parent(), former);
    EXPECT_EQ(titles(former), QStringList({"A", "B", "Loose"}));
    EXPECT_EQ(map().findTopicNodeById(formerId), former.get());
    // The saved form has to follow the undo as well, or the document would be written with the
    // other tree.
    EXPECT_EQ(map().element()->elementsForName(u"topic-node").front(), former->element());
    EXPECT_TRUE(canvasShows({former, a, b, loose}));
    EXPECT_EQ(outline->model()->index(0, 0).data().toString(), former->topic()->plainTextTitle());
    undo().redo();
    settle();
    // Redo brings back the very node made by the first grouping and not a new one like it, which
    // is why `top` can still be compared.
    EXPECT_EQ(map().rootTopicNode(), top);
    EXPECT_EQ(former->parent(), top);
    EXPECT_EQ(loose->parent(), top);
    EXPECT_TRUE(canvasShows({top, former, a, b, loose}));
}

// --- Commands on the selected topics ---------------------------------------------------------------

// Shape, location and layout resets act on the represented topic when the
// context menu sends them, else on the selection (boundaries and link lines
// keep their shape).
TEST_F(MainWindowTest, TopicCommandsActOnTheRepresentedTopicElseTheSelection)
{
    open();
    int at = 0;
    buildBranches(root(), "A(A1,A2),B,C", at);
    settle();
    const NodePtr a = nodeTitled(root(), "A"), b = nodeTitled(root(), "B"), c = nodeTitled(root(), "C");
    // C is given no shape of its own, so this is the shape a topic shows by inheritance. "Default"
    // must bring A back to it.
    const int inherited = c->view()->shapeType();
    const NodePtr boundary = a->createChildOfType(VLDTopicNode::BoundaryType, QString());
    settle();
    const int boundaryShape = boundary->view()->shapeType();
    QAction cloud(QStringLiteral("Cloud"));
    // The command takes the shape from the action's tag, so one method serves every entry of the
    // shape menu. The "Default" action below is given no tag.
    VLCommandRouter::setTagOfAction(&cloud, 5);

    // From the main menu: the topic, not the boundary.
    select({boundary.get(), a.get()});
    controller->performSelector("changeTopicShape:", &cloud);
    EXPECT_EQ(a->view()->shapeType(), 5);
    EXPECT_EQ(boundary->view()->shapeType(), boundaryShape);
    // From the context menu: only the topic clicked; "Default" inherits again.
    cloud.setData(VLObject::variantFromObject(b.get()));
    // A and the boundary are still selected, but the item now carries B, which takes precedence
    // over the selection.
    controller->performSelector("changeTopicShape:", &cloud);
    EXPECT_EQ(b->view()->shapeType(), 5);
    QAction plain(QStringLiteral("Default"));
    plain.setData(VLObject::variantFromObject(a.get()));
    controller->performSelector("changeTopicShape:", &plain);
    EXPECT_EQ(a->view()->shapeType(), inherited);
    EXPECT_EQ(b->view()->shapeType(), 5);

    // Reset Location from the context menu of an unselected topic selects it
    // and resets only it.
    for (const NodePtr &node : {b, c}) {
        // B and C are given the same marks of a move by hand, so that C shows whether the reset
        // went beyond the topic clicked.
        node->view()->setManualLocationPoint(QPointF(40, 40));
        node->view()->setHasBeenMoved(true);
        node->view()->setXOffset(12.0);
    }
    map().clearSelectedTopicNodes();
    select({c.get()});
    QAction reset(QStringLiteral("Reset Location"));
    reset.setData(VLObject::variantFromObject(b.get()));
    controller->performSelector("resetTopicLocation:", &reset);
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>{b.get()});
    // The value must be absent and not merely false: the reset removes the topic's own value.
    EXPECT_FALSE(b->view()->hasBeenMoved().isValid());
    EXPECT_EQ(b->view()->xOffset().toDouble(), 0.0);
    EXPECT_EQ(c->view()->hasBeenMoved().toBool(), true);

    // Arrange Subtopics forgets the manual places below the selection.
    const NodePtr a1 = nodeTitled(a, "A1");
    a1->view()->setHasBeenMoved(true);
    a1->view()->setXOffset(30.0);
    map().clearSelectedTopicNodes();
    select({a.get()});
    controller->performSelector("arrangeSubTopics:", nullptr);
    EXPECT_FALSE(a1->view()->hasBeenMoved().toBool());
    EXPECT_EQ(a1->view()->xOffset().toDouble(), 0.0);
    EXPECT_EQ(a->view()->hasBeenMoved().toBool(), false);

    // Revert to Default Layout clears the four own children-layout values.
    const auto layout = a->view()->childrenLayoutStyle();
    layout->setLayoutMode("Radial");
    layout->setLayoutAngle(30.0);
    layout->setRepelDistance(4.0);
    layout->setChildrenOffset(70.0);
    // Ends the undo group of the four setters, so that the undo below takes back only the revert
    // and the values set here return.
    settle();
    controller->performSelector("revertToDefaultLayout:", nullptr);
    EXPECT_EQ(layout->layoutMode(), QString());
    EXPECT_FALSE(layout->layoutAngle().isValid());
    EXPECT_FALSE(layout->repelDistance().isValid());
    EXPECT_FALSE(layout->childrenOffset().isValid());
    settle();
    undo().undo();
    EXPECT_EQ(layout->layoutMode(), "Radial");

    // Edit Topic opens the title editor; not on a link line.
    VLCanvasViewController *canvas = controller->selectedMapViewController();
    // The title editor opens on the topic's drawing, so the topics have to be on the canvas before
    // editing is tried.
    ASSERT_TRUE(canvasShows({a, b, c}));
    const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(b, c);
    settle();
    map().clearSelectedTopicNodes();
    select({a.get()});
    map().addTopicNodeToSelection(line.get());
    // A link line was added after A, and the command is off although A alone could be edited. The
    // direct call that follows must do nothing either.
    EXPECT_FALSE(controller->validateUserInterfaceItem("editSelectedTopic:", nullptr));
    controller->performSelector("editSelectedTopic:", nullptr);
    EXPECT_FALSE(canvas->editingVisual());
    map().clearSelectedTopicNodes();
    select({a.get()});
    controller->performSelector("editSelectedTopic:", nullptr);
    ASSERT_TRUE(canvas->editingVisual());
    EXPECT_EQ(canvas->editingVisual()->topicNode(), a.get());
    // Ends the title editing in the test itself, so that no editor is open when TearDown closes
    // the window.
    canvas->finishEditingVisual();
}

// Attach File copies the chosen file into the document and attaches it to
// the last selected topic; a file the document cannot take is reported and
// nothing is attached.
TEST_F(MainWindowTest, AttachFileAttachesOneChosenFileOrReportsWhyNot)
{
    open();
    const NodePtr a = child(root(), "A");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("plan.txt");
    {
        // The inner scope closes the file, so that its bytes are written before the command copies
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("day one");
    }
    map().clearSelectedTopicNodes();
    select({root().get(), a.get()});
    // Two topics are selected, and the command takes exactly one. With A alone it is on.
    EXPECT_FALSE(controller->validateUserInterfaceItem("addAttachedFile:", nullptr));
    map().clearSelectedTopicNodes();
    select({a.get()});
    ASSERT_TRUE(controller->validateUserInterfaceItem("addAttachedFile:", nullptr));
    panels->enqueueOpenAnswer({path});
    controller->performSelector("addAttachedFile:", nullptr);
    ASSERT_EQ(panels->requests().size(), 1);
    EXPECT_FALSE(panels->requests().last().allowsMultipleSelection);
    EXPECT_FALSE(panels->requests().last().choosesDirectories);
    ASSERT_EQ(a->topic()->attachments().size(), 1);
    // Held by the test, so the attachment can be examined apart from the topic's list, which the
    // undo empties.
    const auto attachment = a->topic()->attachments().first();
    EXPECT_EQ(attachment->displayName(), "plan.txt");
    ASSERT_TRUE(attachment->resource());
    settle();
    undo().undo();
    EXPECT_TRUE(a->topic()->attachments().isEmpty());

    // A file that is gone: the store's error is shown, nothing attached.
    const int alertsBefore = int(alerts->shownAlerts().size());
    panels->enqueueOpenAnswer({folder.filePath("missing.txt")});
    controller->performSelector("addAttachedFile:", nullptr);
    EXPECT_TRUE(a->topic()->attachments().isEmpty());
    EXPECT_EQ(int(alerts->shownAlerts().size()), alertsBefore + 1);
    // Cancelled: nothing.
    panels->enqueueOpenAnswer({});
    controller->performSelector("addAttachedFile:", nullptr);
    EXPECT_TRUE(a->topic()->attachments().isEmpty());
    // Nothing selected: no panel at all.
    map().clearSelectedTopicNodes();
    // Counts the earlier panels, the cancelled one included. An unchanged number shows that no
    // panel was opened, which an unchanged topic alone would not prove.
    const qsizetype asked = panels->requests().size();
    controller->performSelector("addAttachedFile:", nullptr);
    EXPECT_EQ(panels->requests().size(), asked);
}

// --- The hyperlink editor in the window ------------------------------------------------------------

namespace {


// Where a widget of an overlay shows in the canvas's viewport.
QPoint viewportPointOfOverlayWidget(VLSCanvasView *canvas, QWidget *widget)
{
    // The widget's topmost parent is the one a proxy embeds in the scene. The centre is taken from
    // the widget to that parent, through the proxy to the scene and on to the viewport. A widget
    // that is not embedded gives (-1, -1), outside the viewport.
    QWidget *top = widget;
    while (top->parentWidget())
        top = top->parentWidget();
    QGraphicsProxyWidget *proxy = top->graphicsProxyWidget();
    return proxy ? canvas->mapFromScene(proxy->mapToScene(QPointF(widget->mapTo(top, widget->rect().center()))))
                 : QPoint(-1, -1);
}

VLSHyperlinkEditorOverlayView *openHyperlinkEditor(VLSCanvasView *canvas)
{
    // A closed editor can stay in the list until it is deleted, so it is treated as if there were
    // none.
    for (VLSCanvasOverlay *overlay : canvas->overlays()) {
        if (auto *editor = qobject_cast<VLSHyperlinkEditorOverlayView *>(overlay))
            return editor->isClosed() ? nullptr : editor;
    }
    return nullptr;
}

} // namespace

// Takes one link through its life: made by the command, typed in and saved, opened from the
// topic's icon, and undone. Mouse and keys go to the canvas and not to the editor's widgets, so
// the way through the scene is tested too.
TEST_F(MainWindowTest, HyperlinksAreAddedSavedUndoneAndFollowedFromTheCanvas)
{
    auto desktop = std::make_shared<vltest::RecordingWorkspace>();
    VLWorkspace::setSharedWorkspace(desktop);
    // Brings the confirmation back in case it was switched off, as the answer queued further down
    // is meant for it.
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowHyperlinkWarning"));
    open();
    const NodePtr a = child(root(), QStringLiteral("A"));
    ASSERT_TRUE(canvasShows({a}));
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    const auto click = [&](QWidget *widget) {
        // Clicks on the canvas's viewport where the widget is drawn, so the event reaches the
        // widget through the scene. The place is worked out at each click, since the editor's
        // layout changes between views.
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier,
                          viewportPointOfOverlayWidget(canvas, widget));
        settle();
    };

    // The window's command opens the editor with a new link being edited.
    map().clearSelectedTopicNodes();
    select({a.get()});
    controller->performSelector(QStringLiteral("addHyperlink:"), nullptr);
    settle();
    VLSHyperlinkEditorOverlayView *editor = openHyperlinkEditor(canvas);
    ASSERT_NE(editor, nullptr);
    // Owned by the editor, so it may be used only until Escape closes the editor below.
    VLHyperlinkEditorController *row = editor->editors().front().get();
    ASSERT_EQ(row->currentView(), row->editingView());
    // The new link's "http://" is selected, so the address typed at once replaces it.
    EXPECT_EQ(row->urlEntryField()->selectedText(), QStringLiteral("http://"));
    QTest::keyClicks(canvas, QStringLiteral("https://example.test"));
    click(row->displayNameField());
    QTest::keyClicks(canvas, QStringLiteral("Example"));
    click(row->saveButton());
    // A topic without links has no list, so the list itself is asserted before its size is read.
    ASSERT_TRUE(a->topic()->links());
    ASSERT_EQ(a->topic()->links()->size(), 1);
    EXPECT_EQ(a->topic()->links()->first()->url(), QStringLiteral("https://example.test"));
    EXPECT_EQ(a->topic()->links()->first()->displayName(), QStringLiteral("Example"));
    QTest::keyClick(canvas, Qt::Key_Escape);
    settle();
    EXPECT_EQ(openHyperlinkEditor(canvas), nullptr);

    // A click on the topic's icon opens the editor there; the link, once
    // confirmed, goes to the desktop.
    ASSERT_TRUE(canvasShows({a}));
    settle();
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(a.get());
    auto *icons =
        dynamic_cast<VLSActionItemVisualLayer *>(visual->outsidePartsLayers().value(VLVPartType::ActionItems));
    // The layer exists only for a topic with something to show beside it, so this fails if the
    // saved link brought no icon.
    ASSERT_NE(icons, nullptr);
    const auto item = icons->itemWithIdentifier(VLMTopicShapeModelBase::HyperlinksIdentifier);
    ASSERT_TRUE(item);
    const QRectF icon = icons->rectForItem(item.get());
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, canvas->mapFromScene(icon.center()));
    settle();
    editor = openHyperlinkEditor(canvas);
    // Another editor than the first, which Escape closed, so its rows have to be fetched again.
    ASSERT_NE(editor, nullptr);
    // On the icon, to the device pixel.
    EXPECT_NEAR(editor->anchorPoint().x(), icon.center().x() * canvas->viewScale(), 0.5);
    EXPECT_NEAR(editor->anchorPoint().y(), icon.center().y() * canvas->viewScale(), 0.5);
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    click(editor->editors().front()->hyperlinkDisplayField());
    // Nothing is opened for real: the recording workspace keeps the address that would have gone
    // to the desktop.
    ASSERT_EQ(desktop->opened.size(), 1);
    EXPECT_EQ(desktop->opened.first(), QUrl(QStringLiteral("https://example.test")));

    // Undo takes the saved link away again.
    QTest::keyClick(canvas, Qt::Key_Escape);
    settle();
    undo().undo();
    settle();
    EXPECT_FALSE(a->topic()->links() && !a->topic()->links()->isEmpty());
    // The workspace is shared by the process, and TearDown does not reset it, so later tests would
    // otherwise go on recording into this one.
    VLWorkspace::setSharedWorkspace(nullptr);
}

// --- The attachment editor in the window -----------------------------------------------------------

TEST_F(MainWindowTest, AttachmentsAreShownExtractedAndOpenedFromTheCanvas)
{
    // Three separate folders: one for the document's stored resources, one for the source file and
    // one for the extracted copy. A file found in one of them cannot be mistaken for another.
    QTemporaryDir cache, files, target;
    VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), VLResourceManager::GlobalResourcesPathKey);
    // Switches the warning off, so that opening the attachment asks nothing; the empty list of
    // alerts below depends on it.
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("DontShowAttachmentWarning"));
    auto desktop = std::make_shared<vltest::RecordingWorkspace>();
    VLWorkspace::setSharedWorkspace(desktop);
    open();
    const NodePtr a = child(root(), QStringLiteral("A"));
    const QString source = QDir(files.path()).filePath(QStringLiteral("budget.ods"));
    // Holds a zero byte and a byte above 127, so a copy handled as text would come out cut or
    // changed. The length is passed because the zero byte would otherwise end the data: 4 + 1 + 6
    // + 2 = 13.
    const QByteArray bytes("PK\x03\x04 budget\0\xfe", 13);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Copies the file into the document's resources without a file panel, as attaching by command
    // has a test of its own.
    const auto resource = document->resourceManager()->createAttachmentResourceForURL(QUrl::fromLocalFile(source));
    ASSERT_TRUE(resource);
    const auto attachment = VLDAttachment::initWithDocument(document.get());
    attachment->setResource(resource);
    a->topic()->addAttachment(attachment);
    settle();
    ASSERT_TRUE(canvasShows({a}));
    settle();
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    const auto click = [&](QWidget *widget) {
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier,
                          viewportPointOfOverlayWidget(canvas, widget));
        settle();
    };
    // The new topic at its place, its growing-in played to the end.
    canvas->mapVisualController()->layoutSynchronouslyForcingImmediateProcessing();
    canvas->setAnimationProportion(1.0);
    settle();

    // A click on the attachments icon shows the topic's row and the add row.
    VLVTopicNodeVisual *visual = canvas->mapVisualController()->getTopicVisualForTopicNode(a.get());
    auto *icons =
        dynamic_cast<VLSActionItemVisualLayer *>(visual->outsidePartsLayers().value(VLVPartType::ActionItems));
    ASSERT_NE(icons, nullptr);
    const auto item = icons->itemWithIdentifier(VLMTopicShapeModelBase::AttachmentsIdentifier);
    ASSERT_TRUE(item);
    // The icon's rectangle is in scene coordinates, so its centre is mapped to the viewport after
    // the topic has stopped growing. Earlier the click could miss.
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier,
                      canvas->mapFromScene(icons->rectForItem(item.get()).center()));
    settle();
    VLSAttachmentEditorOverlayView *editor = nullptr;
    for (VLSCanvasOverlay *overlay : canvas->overlays()) {
        if (auto *found = qobject_cast<VLSAttachmentEditorOverlayView *>(overlay))
            editor = found;
    }
    ASSERT_NE(editor, nullptr);
    // The front row is the attachment's and the last one is for adding. The size is asserted
    // before the front row is used.
    ASSERT_EQ(editor->editors().size(), 2u);
    VLAttachmentEditorController *row = editor->editors().front().get();
    EXPECT_EQ(row->attachment(), attachment);

    // Extract writes the exact bytes into the chosen folder.
    panels->enqueueOpenAnswer({target.path()});
    click(row->extractButton());
    QFile extracted(QDir(target.path()).filePath(QStringLiteral("budget.ods")));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), bytes);

    // Open hands the private copy to the desktop.
    desktop->opened.clear();
    click(row->attachmentDisplayField());
    ASSERT_EQ(desktop->opened.size(), 1);
    const QString copy = desktop->opened.first().toLocalFile();
    // The desktop must get another file than the one attached, so that changes made there do not
    // reach the user's original.
    EXPECT_NE(copy, source);
    QFile opened(copy);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), bytes);
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());

    // The copy goes when the document closes.
    close();
    EXPECT_FALSE(QFileInfo::exists(copy));
    VLWorkspace::setSharedWorkspace(nullptr);
    // SetUp does not clear these two keys. The resource folder is deleted with this test, so a
    // later window must not be sent to it.
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("DontShowAttachmentWarning"));
    VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
}
