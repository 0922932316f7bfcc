#include "support/TestSupport.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSplitView.h"
#include "window/VLTabBarView.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// A document with its window, built with the given layout defaults.
struct MainWindowTest : ::testing::Test
{
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<VLScriptedFilePanelPresenter> panels = std::make_shared<VLScriptedFilePanelPresenter>();
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> controller;

    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }

    void SetUp() override
    {
        VLAlertPresenter::setSharedPresenter(alerts);
        VLFilePanelPresenter::setSharedPresenter(panels);
        auto &defaults = VLUserDefaults::standardUserDefaults();
        for (const char *key : {"VLShowSlidesPanel", "VLNotesPosition", "VLSidebarPosition"})
            defaults.removeObjectForKey(QString::fromLatin1(key));
        for (const char *name : {"DocumentContentSplitView", "ContentSplitView", "VLNBSplitView",
                                 "VLSideBarSplitViewSizes"})
            defaults.removeObjectForKey(VLSplitView::defaultsKeyForAutosaveName(QString::fromLatin1(name)));
    }
    void TearDown() override
    {
        close();
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLFilePanelPresenter::setSharedPresenter(nullptr);
    }

    void open(int documentType = VLPersistentDocument::InteractiveDocumentType)
    {
        document = VLPersistentDocument::initWithType(
            documentType == VLPersistentDocument::ThemeEditorDocumentType ? QStringLiteral("ThemeEditor")
                                                                          : QStringLiteral("vl5"),
            nullptr, documentType);
        ASSERT_TRUE(document);
        controller = std::make_shared<VLMainWindowController>(document.get());
        controller->showWindow();
        vltest::processEvents();
    }
    void close()
    {
        if (controller) {
            controller->prepareForDocumentClosing();
            controller->prepareForRemoval();
            controller.reset();
        }
        vltest::processEvents();
        document.reset();
    }

    VLDDocument &model() { return *document->vellumarDocument(); }
    VLDMap &map() { return *model().selectedMap(); }
    NodePtr root() { return map().rootTopicNode(); }
    VLUndoManager &undo() { return *document->undoManager(); }
    // Ends the current undo group as the event loop would.
    void settle()
    {
        vltest::processEvents();
        // Closed overlays delete themselves later: let them go now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void select(const QList<VLDTopicNode *> &nodes)
    {
        for (VLDTopicNode *node : nodes)
            node->view()->setIsSelected(true);
    }
    NodePtr child(const NodePtr &parent, const QString &title)
    {
        NodePtr node = parent->createChildOfType(VLDTopicNode::TopicType, title);
        settle();
        return node;
    }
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
    // Tab i, canvas controller i and map i belong together.
    void expectTabsMatchMaps()
    {
        const auto &controllers = controller->sortedMapViewControllersArray();
        ASSERT_EQ(controllers.size(), model().maps().size());
        ASSERT_EQ(controller->tabView()->numberOfTabViewItems(), model().maps().size());
        for (int i = 0; i < controllers.size(); ++i) {
            EXPECT_EQ(controllers.at(i)->map(), model().maps().at(i).get()) << i;
            EXPECT_EQ(controller->tabView()->tabViewItemAtIndex(i)->view(), controllers.at(i)->view()) << i;
        }
        EXPECT_EQ(controller->selectedMapViewController()->map(), model().selectedMap());
    }
};

} // namespace

// --- The window's layout ------------------------------------------------------------------------

TEST_F(MainWindowTest, TheContentSplitFollowsTheNotesSidebarAndSlidesSettings)
{
    struct Case
    {
        int notes;
        int sidebar;
        bool slides;
        QStringList content;
        QString inner; // the nested split and its areas
        QStringList innerAreas;
    };
    const QList<Case> cases{
        {1, 1, true, {"SlidesContentView", "SidebarContentView", "MapContentSplitView"}, "MapContentSplitView",
         {"MapContentView", "NotesView"}},
        {1, 0, true, {"SlidesContentView", "MapContentSplitView", "SidebarContentView"}, "MapContentSplitView",
         {"MapContentView", "NotesView"}},
        {0, 1, false, {"SidebarContentView", "MapContentView"}, "SidebarContentView", {"OutlineView", "NotesView"}},
        // Values other than 0 act as 1.
        {2, 2, false, {"SidebarContentView", "MapContentSplitView"}, "MapContentSplitView",
         {"MapContentView", "NotesView"}},
    };
    for (const Case &c : cases) {
        auto &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setObjectForKey(c.notes, QStringLiteral("VLNotesPosition"));
        defaults.setObjectForKey(c.sidebar, QStringLiteral("VLSidebarPosition"));
        defaults.setBoolForKey(c.slides, QStringLiteral("VLShowSlidesPanel"));
        open();
        ASSERT_TRUE(controller->splitView());
        EXPECT_EQ(controller->splitView()->areaIdentifiers(), QStringList({"TabBar", "ContentView"}));
        EXPECT_EQ(controller->contentSplitView()->areaIdentifiers(), c.content) << c.notes << c.sidebar;
        auto *inner = qobject_cast<VLSplitView *>(controller->areaWithIdentifier(c.inner));
        ASSERT_TRUE(inner) << qPrintable(c.inner);
        EXPECT_EQ(inner->areaIdentifiers(), c.innerAreas);
        EXPECT_EQ(controller->presentationController() != nullptr, c.slides);
        // The map area holds the tab view.
        EXPECT_TRUE(controller->areaWithIdentifier("MapContentView")->isAncestorOf(controller->tabView()));
        close();
    }
}

TEST_F(MainWindowTest, ThemeEditorsHaveNoSlidesAndShowTheBarOnlyForTwoMaps)
{
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("VLShowSlidesPanel"));
    open(VLPersistentDocument::ThemeEditorDocumentType);
    EXPECT_FALSE(controller->areaWithIdentifier("SlidesContentView"));
    EXPECT_FALSE(controller->presentationController());
    EXPECT_FALSE(controller->tabView()->shouldShowBar());
    // New maps are not made in a theme editor.
    const auto maps = model().maps().size();
    controller->createMap();
    EXPECT_EQ(model().maps().size(), maps);
}

TEST_F(MainWindowTest, TheFirstWindowTurnsTheSlidesPanelOnAndSplitsRestoreTheirSizes)
{
    open();
    EXPECT_TRUE(VLUserDefaults::standardUserDefaults().boolForKey("VLShowSlidesPanel"));
    VLSplitView *content = controller->contentSplitView();
    QWidget *sidebar = controller->areaWithIdentifier("SidebarContentView");
    content->setDimensionOfArea(sidebar, 300);
    ASSERT_TRUE(content->collapseArea(controller->areaWithIdentifier("SlidesContentView")));
    vltest::processEvents();
    const int saved = content->dimensionOfArea(sidebar);
    EXPECT_NEAR(saved, 300, 10);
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

TEST_F(MainWindowTest, TeardownRunsInEitherOrderAndTwice)
{
    open();
    QPointer<QMainWindow> window = controller->window();
    controller->prepareForRemoval();
    EXPECT_TRUE(controller->sortedMapViewControllersArray().isEmpty());
    EXPECT_FALSE(controller->vellumarDocument());
    controller->prepareForDocumentClosing();
    controller->prepareForRemoval();
    vltest::processEvents();
    EXPECT_FALSE(window);
    // The model no longer reaches the window.
    model().createMap();
    settle();
    EXPECT_TRUE(controller->sortedMapViewControllersArray().isEmpty());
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
    model().setSelectedMap(second.get());
    settle();
    EXPECT_EQ(tabLabels(), QStringList({first->effectiveMapName(), "Second", third->effectiveMapName()}));
    expectTabsMatchMaps();
    EXPECT_EQ(controller->tabView()->selectedTabViewItem(), controller->tabViewItemForMap(second.get()));
    EXPECT_TRUE(controller->tabBarView()->isBarVisible());
    EXPECT_EQ(controller->tabBarView()->count(), 3);
    EXPECT_EQ(controller->outlineViewController()->representedObject(), second->rootTopicNode().get());

    // Picking a tab in the bar selects its map.
    controller->tabBarView()->setCurrentIndex(2);
    EXPECT_EQ(model().selectedMap(), third.get());
    expectTabsMatchMaps();
}

TEST_F(MainWindowTest, MovingAMapIsUndoneWithItsTab)
{
    open();
    model().createMap();
    model().createMap();
    settle();
    const auto maps = model().maps();
    model().setSelectedMap(maps.at(0).get());
    settle();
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

TEST_F(MainWindowTest, RemovingAMapAsksAndStripsLinksIntoIt)
{
    open();
    const auto keep = model().maps().first();
    const auto target = model().createMap();
    settle();
    const NodePtr linked = child(target->rootTopicNode(), "Linked");
    const QString url = "vellumar://topic/" + linked->topic()->vlObjectId();
    const NodePtr onlyLink = child(keep->rootTopicNode(), "Only link");
    const NodePtr twoLinks = child(keep->rootTopicNode(), "Two links");
    onlyLink->topic()->setLinks(QList{std::make_shared<VLHyperlink>("to target", url)});
    twoLinks->topic()->setLinks(
        QList{std::make_shared<VLHyperlink>("web", "https://example.org"), std::make_shared<VLHyperlink>("t", url)});
    settle();

    // "No" to the first question, then "No" to the second: nothing changes.
    alerts->enqueueAnswer(VLAlertPresenter::SecondButtonReturn);
    controller->removeMapAtIndex(1);
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    alerts->enqueueAnswer(VLAlertPresenter::SecondButtonReturn);
    controller->removeMapAtIndex(1);
    EXPECT_EQ(model().maps().size(), 2);
    EXPECT_EQ(onlyLink->topic()->links()->size(), 1);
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
    EXPECT_FALSE(onlyLink->topic()->links().has_value());
    ASSERT_TRUE(twoLinks->topic()->links().has_value());
    ASSERT_EQ(twoLinks->topic()->links()->size(), 1);
    EXPECT_EQ(twoLinks->topic()->links()->first()->url(), "https://example.org");
    expectTabsMatchMaps();

    // An empty map goes without a question.
    alerts->clear();
    model().createMap();
    settle();
    controller->removeMapAtIndex(1);
    settle();
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    EXPECT_EQ(model().maps().size(), 1);
}

TEST_F(MainWindowTest, CreateAndDeleteMapNameTheirUndoSteps)
{
    open();
    controller->createMap();
    EXPECT_EQ(undo().undoActionName(), "Create Mind Map");
    settle();
    ASSERT_EQ(model().maps().size(), 2);
    EXPECT_EQ(controller->tabView()->selectedTabViewItem(), controller->tabViewItemForMap(model().maps().at(1).get()));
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
    struct Case
    {
        void (VLMainWindowController::*command)(QAction *);
        VLDTopicNode *target;
        int type;
        QString text;
        QString undoName;
        VLDTopicNode *parent;
        int index; // -1: last
    };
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
        const NodePtr made = k.index < 0 ? children.last() : children.at(k.index);
        EXPECT_EQ(made->topicNodeType(), k.type) << qPrintable(k.undoName);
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
        map().clearSelectedTopicNodes();
    }
    EXPECT_EQ(c->topicNodeType(), VLDTopicNode::TopicType);
    const NodePtr text = a->children().at(2);
    EXPECT_FALSE(text->view()->drawsStroke());
    EXPECT_FALSE(text->view()->drawsFill());
    EXPECT_EQ(text->view()->shapeType(), 1);
    EXPECT_EQ(a->children().at(3)->view()->shapeType(), 4);
}

TEST_F(MainWindowTest, SiblingsFollowTheirTargetsKindAndGroup)
{
    open();
    const NodePtr left = child(root(), "Left");
    left->view()->setIsInSecondLayoutGroup(true);
    const NodePtr deep = child(child(left, "Mid"), "Deep");
    settle();

    select({left.get()});
    controller->createSiblingNode();
    select({left.get()});
    controller->createSiblingBefore();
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

TEST_F(MainWindowTest, RefusedAndPointlessCreationsChangeNothing)
{
    open();
    const NodePtr a = child(root(), "A");
    a->topic()->setPlainTextTitle("Renamed");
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
    select({boundary.get()});
    controller->createChildNode();
    EXPECT_TRUE(boundary->children().isEmpty());
    EXPECT_TRUE(map().selectedTopicNodes().isEmpty());
    EXPECT_EQ(undo().undoActionName(), "Create Boundary");
}

TEST_F(MainWindowTest, ImageShapesNeedAReadableImage)
{
    open();
    QTemporaryDir folder;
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

    panels->enqueueOpenAnswer({});
    controller->createImageShape();
    panels->enqueueOpenAnswer({notImage});
    controller->createImageShape();
    EXPECT_TRUE(root()->children().isEmpty());
    EXPECT_EQ(undo().undoActionName(), "Before");

    panels->enqueueOpenAnswer({picture});
    controller->createImageShape();
    ASSERT_EQ(root()->children().size(), 1);
    const NodePtr shape = root()->children().first();
    EXPECT_TRUE(shape->isShape());
    EXPECT_TRUE(shape->topic()->imageTop());
    EXPECT_GE(shape->view()->zIndex().toInt(), 100); // in front of the topics
    EXPECT_EQ(undo().undoActionName(), "Create Image Shape");
    EXPECT_EQ(map().selectedTopicNodes(), QList<VLDTopicNode *>({shape.get()}));
}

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
    EXPECT_EQ(map().selectedTopicNodes().first(), root()->children().at(1).get());
    QTest::keyClick(canvas, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(root()->children().size(), 3);
    EXPECT_EQ(map().selectedTopicNodes().first(), root()->children().at(1).get());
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
    const auto frame = canvas->mapVisualController()->linkLineFrameForTopicNode(node.get());
    return frame ? canvas->mapFromScene(frame->center()) : QPoint(-1, -1);
}

} // namespace

TEST_F(MainWindowTest, DrawingALinkLineJoinsTwoTopicsWithAnArrow)
{
    open();
    const NodePtr a = child(root(), QStringLiteral("A"));
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    ASSERT_TRUE(canvas && canvas->mapVisualController());
    canvas->mapVisualController()->layoutSynchronously();
    settle();
    const QPoint from = viewportPointOfTopic(canvas, root());
    const QPoint to = viewportPointOfTopic(canvas, a);
    ASSERT_TRUE(canvas->viewport()->rect().contains(from) && canvas->viewport()->rect().contains(to));
    select({a.get()});

    controller->createLinkLine();
    QPointer<VLSNewLinkLineOverlayView> overlay = controller->newLinkLineOverlay();
    ASSERT_TRUE(overlay);
    // A child of the canvas's viewport covering it, never a window.
    EXPECT_EQ(overlay->parentWidget(), canvas->viewport());
    EXPECT_FALSE(overlay->isWindow());
    EXPECT_EQ(overlay->geometry(), canvas->viewport()->rect());
    EXPECT_TRUE(map().selectedTopicNodes().isEmpty());
    EXPECT_FALSE(controller->validateUserInterfaceItem(QStringLiteral("createLinkLine:"), nullptr));

    // Press on the central topic, drag, release on A.
    QTest::mousePress(overlay, Qt::LeftButton, {}, from);
    QTest::mouseMove(overlay, (from + to) / 2 + QPoint(0, 40));
    QTest::mouseMove(overlay, to);
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    settle();
    EXPECT_FALSE(overlay);
    ASSERT_EQ(map().linkLines().size(), 1);
    const NodePtr line = map().linkLines().first();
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
    EXPECT_TRUE(!overlay || overlay->isClosed());

    controller->createLinkLine();
    overlay = controller->newLinkLineOverlay();
    ASSERT_TRUE(overlay);
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(2, 2));
    settle();
    EXPECT_TRUE(!overlay || overlay->isClosed());
    EXPECT_TRUE(map().linkLines().isEmpty());
}

TEST_F(MainWindowTest, FullScreenTogglesTheWindow)
{
    open();
    EXPECT_TRUE(controller->validateUserInterfaceItem(QStringLiteral("toggleFullScreen:"), nullptr));
    controller->toggleFullScreen();
    EXPECT_TRUE(controller->window()->windowState() & Qt::WindowFullScreen);
    controller->toggleFullScreen();
    EXPECT_FALSE(controller->window()->windowState() & Qt::WindowFullScreen);
}
