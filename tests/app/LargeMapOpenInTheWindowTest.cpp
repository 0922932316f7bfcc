// A large map opened in the application's window: the window comes first and
// shows the map being prepared while the canvas binds it from the event loop,
// a slice at a time.  The threshold and the slice are made small here so that
// a map of 300 topics binds in several slices.
#include "WindowTestSupport.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"

#include <QProgressBar>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

const char *const kDocument = VL_SOURCE_TESTS_DATA "/documents/generated-300.vl5";

struct LargeMapOpenInTheWindow : ::testing::Test
{
    void SetUp() override { bindInSlicesFrom(50); }
    void TearDown() override
    {
        vltest::closeAllDocuments();
        VLSCanvasView::setTopicsToBindInSlices(5000);
        VLSCanvasView::setBindSliceMilliseconds(30);
    }
    static void bindInSlicesFrom(int topics)
    {
        VLSCanvasView::setTopicsToBindInSlices(topics);
        // Each slice binds its smallest batch.
        VLSCanvasView::setBindSliceMilliseconds(0);
    }

    // Opens the document and returns as soon as the window is there.
    vltest::OpenedMap open()
    {
        vltest::closeAllDocuments();
        vltest::OpenedMap opened;
        opened.document =
            VLApplication::sharedApplication()->documentArchitecture().openDocumentAtPath(QString::fromUtf8(kDocument));
        opened.window = vltest::windowControllerOf(opened.document.get());
        if (opened.window && opened.window->selectedMapViewController())
            opened.canvas = opened.window->selectedMapViewController()->mapView();
        return opened;
    }
    static VLDMap *mapOf(const vltest::OpenedMap &opened) { return opened.document->vellumarDocument()->selectedMap(); }
    static int visibleTopics(VLDMap *map)
    {
        return int(map->rootTopicNode()->allVisibleTopicNodesIncludingSelf().size());
    }
    static bool waitUntilBound(const vltest::OpenedMap &opened)
    {
        const bool bound = QTest::qWaitFor(
            [&] {
                return !opened.canvas->isBindingMap() && vltest::settled(opened.canvas, visibleTopics(mapOf(opened)));
            },
            60000);
        if (!bound && opened.canvas->mapVisualController())
            ADD_FAILURE() << "binding " << opened.canvas->isBindingMap() << ", "
                          << opened.canvas->mapVisualController()->visualCount() << " visuals for "
                          << visibleTopics(mapOf(opened)) << " topics";
        return bound;
    }
    // Every visible topic of the map has its visual and no other topic has one.
    static void expectVisualsMatchTheMap(const vltest::OpenedMap &opened)
    {
        VLDMap *map = mapOf(opened);
        VLVMapVisualController *visuals = opened.canvas->mapVisualController();
        ASSERT_TRUE(visuals);
        const auto shown = map->rootTopicNode()->allVisibleTopicNodesIncludingSelf();
        EXPECT_EQ(visuals->visualCount(), shown.size());
        for (const auto &node : shown) {
            EXPECT_TRUE(visuals->getTopicVisualForTopicNode(node.get())) << node->description().toStdString();
            EXPECT_TRUE(visuals->viewModel()->topicNodeViewModelForTopicNode(node.get()));
        }
    }
};

TEST_F(LargeMapOpenInTheWindow, WindowComesFirstWithProgressAndTheMapDrawsAsWhenBoundWhole)
{
    vltest::OpenedMap opened = open();
    ASSERT_TRUE(opened.canvas && opened.window->window());
    EXPECT_TRUE(opened.window->window()->isVisible());
    ASSERT_TRUE(opened.canvas->isBindingMap());
    QCoreApplication::processEvents();
    auto *progress = opened.canvas->findChild<QWidget *>(QStringLiteral("VLCanvasBindProgress"));
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    // It covers the viewport, which takes no clicks or wheel meanwhile.
    EXPECT_EQ(progress->geometry(), opened.canvas->viewport()->geometry());

    // The progress rises slice by slice while the event loop runs.
    auto *bar = progress->findChild<QProgressBar *>();
    ASSERT_TRUE(bar);
    const int first = bar->value();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (opened.canvas->isBindingMap())
        EXPECT_GT(bar->value(), first);
    ASSERT_TRUE(waitUntilBound(opened));
    EXPECT_FALSE(opened.canvas->findChild<QWidget *>(QStringLiteral("VLCanvasBindProgress")));
    expectVisualsMatchTheMap(opened);
    EXPECT_TRUE(mapOf(opened)->selectedTopicNodes().contains(mapOf(opened)->rootTopicNode().get()));
    const QImage sliced = vltest::mapPicture(opened.canvas);

    // The same map bound whole draws the same picture.
    VLSCanvasView::setTopicsToBindInSlices(100000);
    vltest::OpenedMap whole = open();
    ASSERT_TRUE(whole.canvas);
    EXPECT_FALSE(whole.canvas->isBindingMap());
    ASSERT_TRUE(waitUntilBound(whole));
    EXPECT_EQ(vltest::mapPicture(whole.canvas), sliced);
}

TEST_F(LargeMapOpenInTheWindow, TheFirstResultIsPlacedOnceWithNothingLeftWaiting)
{
    // A result of more topics than are animated jumps, and topics placed
    // already that it moves out of view wait to be placed again: the
    // announcement of the bind's own result, which comes after every
    // visible topic was placed, must leave them as they stand.
    VLVMapVisualController::setMaximumAnimatedTopics(50);
    const auto restore = qScopeGuard([] { VLVMapVisualController::setMaximumAnimatedTopics(5000); });
    for (const bool inSlices : {true, false}) {
        SCOPED_TRACE(inSlices ? "bound in slices" : "bound whole");
        VLSCanvasView::setTopicsToBindInSlices(inSlices ? 50 : 100000);
        vltest::OpenedMap opened = open();
        ASSERT_TRUE(opened.canvas);
        ASSERT_TRUE(waitUntilBound(opened));
        // The announcement is delivered when the event loop is idle.
        QTest::qWait(50);
        VLVMapVisualController *visuals = opened.canvas->mapVisualController();
        ASSERT_TRUE(visuals);
        EXPECT_FALSE(visuals->hasDeferredPlacements());
        expectVisualsMatchTheMap(opened);
        for (const auto &node : mapOf(opened)->rootTopicNode()->allVisibleTopicNodesIncludingSelf()) {
            VLVTopicNodeVisual *visual = visuals->getTopicVisualForTopicNode(node.get());
            ASSERT_TRUE(visual);
            EXPECT_FALSE(visuals->waitsForPlacement(visual)) << node->description().toStdString();
        }

        // A change after it is placed as before.
        VLDTopicNode *first = mapOf(opened)->rootTopicNode()->children().first().get();
        first->topic()->setPlainTextTitle(QStringLiteral("A much longer title than the generated one"));
        ASSERT_TRUE(waitUntilBound(opened));
        QTest::qWait(50);
        expectVisualsMatchTheMap(opened);
    }
}

TEST_F(LargeMapOpenInTheWindow, ClosingTheWindowWhileTheMapBindsEndsTheBind)
{
    // Closed before the first slice, and after some slices.
    for (const int slices : {0, 3}) {
        SCOPED_TRACE(slices);
        vltest::OpenedMap opened = open();
        ASSERT_TRUE(opened.canvas && opened.canvas->isBindingMap());
        for (int i = 0; i < slices; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(opened.canvas->isBindingMap());
        const QPointer<VLSCanvasView> canvas(opened.canvas);
        VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
        opened = {};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(canvas.isNull() || !canvas->isBindingMap());
    }
    // The map opens again as before.
    bindInSlicesFrom(100000);
    vltest::OpenedMap again = open();
    ASSERT_TRUE(again.canvas);
    ASSERT_TRUE(waitUntilBound(again));
    expectVisualsMatchTheMap(again);
}

// Closing the window of a drawn map while the application goes on: the
// window leaves the screen before the map is taken apart (which takes a
// while for a large one), then everything of the map goes.
TEST_F(LargeMapOpenInTheWindow, ClosingTheWindowHidesItBeforeTheMapIsTakenApart)
{
    bindInSlicesFrom(100000);
    vltest::OpenedMap opened = open();
    ASSERT_TRUE(opened.canvas && opened.window->window());
    ASSERT_TRUE(waitUntilBound(opened));
    const QPointer<QMainWindow> window(opened.window->window());
    const QPointer<VLSCanvasView> canvas(opened.canvas);
    const std::weak_ptr<VLObject> model = opened.document->vellumarDocument()->weak_from_this();
    const auto shownTopics = qsizetype(visibleTopics(mapOf(opened)));

    // What the canvas still showed when the window was hidden.
    struct HideWatch : QObject
    {
        QPointer<VLSCanvasView> canvas;
        int hides = 0;
        qsizetype visualsAtHide = -1;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Hide && watched->isWidgetType()
                && static_cast<QWidget *>(watched)->isWindow()) {
                ++hides;
                if (canvas && canvas->mapVisualController())
                    visualsAtHide = canvas->mapVisualController()->visualCount();
                else
                    visualsAtHide = 0;
            }
            return false;
        }
    } watch;
    watch.canvas = canvas;
    window->installEventFilter(&watch);
    // As the window system's close button does.
    window->close();
    opened = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    EXPECT_GE(watch.hides, 1);
    EXPECT_EQ(watch.visualsAtHide, shownTopics);
    EXPECT_TRUE(VLApplication::sharedApplication()->documentController().documents().isEmpty());
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_TRUE(model.expired());
}

TEST_F(LargeMapOpenInTheWindow, QuittingLeavesTheMapToTheProcessEndWithNothingLeftRunning)
{
    // Quitting while the map binds (before its first slice and after a few),
    // and once it is bound with a pass just asked for by an edit.
    struct Case
    {
        const char *name;
        int slices; // -1: bound whole first
    };
    const Case cases[] = {{"before the first slice", 0}, {"after a few slices", 3}, {"bound, a pass asked for", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bindInSlicesFrom(c.slices < 0 ? 100000 : 50);
        vltest::OpenedMap opened = open();
        ASSERT_TRUE(opened.canvas && opened.window->window());
        if (c.slices < 0) {
            ASSERT_TRUE(waitUntilBound(opened));
            mapOf(opened)->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New"));
        } else {
            for (int i = 0; i < c.slices; ++i)
                QCoreApplication::processEvents();
            ASSERT_TRUE(opened.canvas->isBindingMap());
        }
        int willClose = 0;
        const VLObserverToken token = VLNotificationCenter::defaultCenter().addObserverForName(
            VLPersistentDocument::WillCloseNotification, opened.document.get(),
            [&willClose](const VLNotification &) { ++willClose; });
        const QPointer<VLSCanvasView> canvas(opened.canvas);
        const QPointer<QMainWindow> window(opened.window->window());
        const std::weak_ptr<VLObject> model = opened.document->vellumarDocument()->weak_from_this();

        VLPersistentDocument::setProcessEndsAfterClosing(true);
        VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
        VLPersistentDocument::setProcessEndsAfterClosing(false);
        opened = {};
        VLNotificationCenter::defaultCenter().removeObserver(token);

        // Closed as ever, but the window is only hidden and the map stays
        // bound, with nothing left to run: no slice binds and nothing is
        // placed however long the event loop turns.
        EXPECT_EQ(willClose, 1);
        EXPECT_TRUE(VLApplication::sharedApplication()->documentController().documents().isEmpty());
        ASSERT_FALSE(canvas.isNull());
        ASSERT_FALSE(window.isNull());
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(canvas->isBindingMap());
        EXPECT_FALSE(canvas->findChild<QWidget *>(QStringLiteral("VLCanvasBindProgress")));
        ASSERT_TRUE(canvas->mapVisualController());
        EXPECT_FALSE(model.expired());
        const auto visuals = canvas->mapVisualController()->visualCount();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QTest::qWait(50);
        EXPECT_EQ(canvas->mapVisualController()->visualCount(), visuals);

        // Taken apart after all (as the process's end would), it goes whole.
        VLPersistentDocument::tearDownWhatWasLeftForProcessEnd();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        EXPECT_TRUE(model.expired());
        EXPECT_TRUE(canvas.isNull() || !canvas->mapVisualController());
    }
    // The map opens again as before.
    bindInSlicesFrom(100000);
    vltest::OpenedMap again = open();
    ASSERT_TRUE(again.canvas);
    ASSERT_TRUE(waitUntilBound(again));
    expectVisualsMatchTheMap(again);
}

TEST_F(LargeMapOpenInTheWindow, ChangesToTheMapWhileItBindsAreShownOnceBound)
{
    using NodePtr = std::shared_ptr<VLDTopicNode>;
    // Each edit while the bind has gone through a few slices: the last topic
    // in the tree is far from bound then, the root's first child bound.
    struct Edit
    {
        const char *name;
        std::function<void(VLDMap *)> run;
    };
    // The last plain topic of the tree (not a boundary, callout or the like).
    const auto lastTopic = [](VLDMap *map) {
        const auto all = map->rootTopicNode()->allDescendantTopicNodes();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            const NodePtr &node = *it;
            if (!node->isBoundary() && !node->isCallout() && !node->isShape() && !node->isFloatingTopic()
                && !node->isLinkLine())
                return node;
        }
        return NodePtr();
    };
    const Edit edits[] = {
        {"a topic added under the root",
         [](VLDMap *map) { map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New")); }},
        {"a topic added under one not bound yet",
         [&](VLDMap *map) { lastTopic(map)->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Deep")); }},
        {"a topic not bound yet removed",
         [&](VLDMap *map) {
             const NodePtr last = lastTopic(map);
             last->parent()->removeChild(last);
         }},
        {"a bound topic removed",
         [](VLDMap *map) {
             const NodePtr first = map->rootTopicNode()->children().first();
             map->rootTopicNode()->removeChild(first);
         }},
        {"a topic not bound yet moved under the root",
         [&](VLDMap *map) {
             const NodePtr last = lastTopic(map);
             last->parent()->removeChild(last);
             map->rootTopicNode()->addChild(last);
         }},
        {"a bound subtree moved under a topic not bound yet",
         [&](VLDMap *map) {
             const NodePtr first = map->rootTopicNode()->children().first();
             const NodePtr target = lastTopic(map);
             map->rootTopicNode()->removeChild(first);
             target->addChild(first);
         }},
    };
    // The same edit made once the map is bound whole is the reference: the
    // same topics have view models and visuals either way.
    const auto shownAfter = [&](const Edit &edit, bool inSlices) {
        VLSCanvasView::setTopicsToBindInSlices(inSlices ? 50 : 100000);
        // Where each topic with a visual stands in the tree (new topics
        // get new identifiers in each run).
        QList<int> shown;
        vltest::OpenedMap opened = open();
        if (!opened.canvas || opened.canvas->isBindingMap() != inSlices) {
            ADD_FAILURE() << "not bound as asked";
            return shown;
        }
        for (int i = 0; i < 2; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(opened.canvas->isBindingMap(), inSlices);
        VLDMap *map = mapOf(opened);
        edit.run(map);
        if (inSlices) {
            // Keys wait while the map binds (Tab would add a topic).
            const auto edited = map->rootTopicNode()->allDescendantTopicNodes().size();
            QTest::keyClick(opened.canvas, Qt::Key_Tab);
            EXPECT_EQ(map->rootTopicNode()->allDescendantTopicNodes().size(), edited);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !opened.canvas->isBindingMap(); }, 60000));
        // Layout and fade-ins run out.
        (void)QTest::qWaitFor([&] { return vltest::settled(opened.canvas, visibleTopics(map)); }, 3000);
        VLVMapVisualController *visuals = opened.canvas->mapVisualController();
        const auto all = map->rootTopicNode()->allDescendantTopicNodesIncludingSelf();
        for (int i = 0; i < all.size(); ++i) {
            EXPECT_TRUE(visuals->viewModel()->topicNodeViewModelForTopicNode(all.at(i).get()));
            if (visuals->getTopicVisualForTopicNode(all.at(i).get()))
                shown.append(i);
        }
        EXPECT_EQ(visuals->visualCount(), shown.size());
        return shown;
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        const QList<int> whole = shownAfter(edit, false);
        EXPECT_GT(whole.size(), 150);
        EXPECT_EQ(shownAfter(edit, true), whole);
    }
}

} // namespace
