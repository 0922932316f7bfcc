// The canvas's mouse dispatch, driven with Qt mouse events on a real canvas
// view (offscreen): the order in which a press is offered, the selection
// clicks, checkboxes, text editing, the slide show and the tracking of a
// gesture after the press.
#include "CanvasTestSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLVMapViewModelLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasCursorRects.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSPresentationClicks.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "layout/VLMLayoutExecutor.h"
#include "layout/VLMMapViewModel.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLSLinkLineHandles.h"
#include "shapes/VLSLinkLineLayer.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainterPath>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace {

using canvastest::GridMapFixture;

// A presentation controller that only records what the canvas asks of it.
struct FakePresentation : VLPresentationControlling, VLSPresentationClicks
{
    bool running = false;
    int mode = 2;
    bool coloredScreen = false;
    int nextSlides = 0;
    QList<std::shared_ptr<QPainterPath>> strokes;
    int strokeUpdates = 0;

    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override {}
    bool hideColoredScreen() override { return std::exchange(coloredScreen, false); }
    void nextSlide() override { ++nextSlides; }
    void addDrawnBezierPath(const std::shared_ptr<QPainterPath> &path) override { strokes.append(path); }
    void drawnBezierPathUpdated() override { ++strokeUpdates; }
};

struct FakeWindow : VLDocumentWindowControlling
{
    std::shared_ptr<FakePresentation> presentation; // the document may outlive the test's fixture
    VLPresentationControlling *presentationController() const override { return presentation.get(); }
    void showWindow() override {}
    void prepareForDocumentClosing() override {}
    void prepareForRemoval() override {}
};

struct MouseDispatch : GridMapFixture
{
    std::shared_ptr<FakePresentation> fake = std::make_shared<FakePresentation>();
    FakePresentation &presentation = *fake;
    VLDocumentServices savedServices;

    void SetUp() override
    {
        GridMapFixture::SetUp();
        savedServices = VLDocumentServices::shared();
    }
    void TearDown() override
    {
        GridMapFixture::TearDown();
        VLDocumentServices::setShared(savedServices);
    }

    VLSCanvasMouseDispatch *dispatch() { return canvas()->mouseDispatch(); }
    VLVTopicNodeVisual *visual(const VLDTopicNode::NodePtr &node)
    {
        return canvas()->mapVisualController()->getTopicVisualForTopicNode(node.get());
    }
    // The viewport point of a map point.
    QPoint at(QPointF mapPoint) { return canvas()->mapFromScene(mapPoint); }
    // The middle of a topic's laid-out rectangle, as a viewport point.
    QPoint centreOf(const VLDTopicNode::NodePtr &node)
    {
        return at(visual(node)->latestLayoutData()->boundsInCanvasCoordinates.center());
    }
    void click(QPoint point, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, modifiers, point);
    }
    QList<VLDTopicNode *> selection() { return map->selectedTopicNodes(); }

    void installPresentation(int mode)
    {
        presentation.running = true;
        presentation.mode = mode;
        VLDocumentServices services = savedServices;
        services.makeMainWindowController = [fake = fake](VLPersistentDocument *) {
            auto window = std::make_shared<FakeWindow>();
            window->presentation = fake;
            return window;
        };
        VLDocumentServices::setShared(services);
        document.makeWindowControllers();
    }
};

// Plain, toggle and context-menu clicks, one after the other, as a user
// would make them.
TEST_F(MouseDispatch, ClicksSelectToggleAndOpenTheContextMenu)
{
    canvas();
    int menus = 0;
    QObject::connect(dispatch(), &VLSCanvasMouseDispatch::doContextMenusForEvent, [&] { ++menus; });
    struct Step
    {
        const char *what;
        VLDTopicNode::NodePtr GridMapFixture::*node;
        Qt::KeyboardModifiers modifiers;
        QList<VLDTopicNode::NodePtr GridMapFixture::*> selected;
        int menus;
    };
    const Step steps[] = {
        {"a plain click selects A alone", &GridMapFixture::a, Qt::NoModifier, {&GridMapFixture::a}, 0},
        {"Command adds B", &GridMapFixture::b, Qt::ControlModifier, {&GridMapFixture::a, &GridMapFixture::b}, 0},
        {"Shift takes A away", &GridMapFixture::a, Qt::ShiftModifier, {&GridMapFixture::b}, 0},
        {"Control alone opens the menu, keeps the selection",
         &GridMapFixture::a,
         Qt::MetaModifier,
         {&GridMapFixture::b},
         1},
        {"Control with Shift toggles",
         &GridMapFixture::a,
         Qt::MetaModifier | Qt::ShiftModifier,
         {&GridMapFixture::b, &GridMapFixture::a},
         1},
        {"a plain click on an unselected topic makes it the only one",
         &GridMapFixture::a1,
         Qt::NoModifier,
         {&GridMapFixture::a1},
         1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        visual(this->*step.node)->setSelectedContent(VLVTopicNodeVisual::TextContent);
        click(centreOf(this->*step.node), step.modifiers);
        QList<VLDTopicNode *> expected;
        for (auto member : step.selected)
            expected.append((this->*member).get());
        EXPECT_EQ(selection(), expected);
        EXPECT_EQ(menus, step.menus);
        if (step.menus == menus && step.modifiers != Qt::MetaModifier)
            EXPECT_EQ(visual(this->*step.node)->selectedContent(), VLVTopicNodeVisual::NoContent);
    }
}

// Without a rubber band of its own the canvas still clears the selection on
// a click in the empty area and selects what a drag spans.
TEST_F(MouseDispatch, EmptyCanvasClearsOrSpansTheSelection)
{
    canvas();
    click(centreOf(a));
    ASSERT_EQ(selection(), QList<VLDTopicNode *>{a.get()});
    click(at(QPointF(600, 60)));
    EXPECT_TRUE(selection().isEmpty());

    // From above-left of A to the middle of B: A, A1 and B.
    QWidget *viewport = canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(240, 135)));
    QTest::mouseMove(viewport, at(QPointF(300, 200)));
    QTest::mouseMove(viewport, at(QPointF(420, 235)));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(420, 235)));
    const auto picked = selection();
    EXPECT_EQ(picked.size(), 3);
    EXPECT_TRUE(picked.contains(a.get()) && picked.contains(a1.get()) && picked.contains(b.get()));
    EXPECT_FALSE(picked.contains(central.get()));
}

struct MouseDispatchWithShapes : MouseDispatch
{
    void SetUp() override
    {
        MouseDispatch::SetUp();
        VLMTopicShapeModelBase::installShapeModelMaker();
    }
    VLMTopicShapeModelBase *shape(const VLDTopicNode::NodePtr &node)
    {
        return dynamic_cast<VLMTopicShapeModelBase *>(visual(node)->topicNodeViewModel()->topicShapeModel().get());
    }
    // A part's rectangle centre in viewport points.
    QPoint partCentre(const VLDTopicNode::NodePtr &node, int partType)
    {
        const auto part = shape(node)->partModelForPartType(partType);
        EXPECT_TRUE(part);
        const QPointF location = visual(node)->latestLayoutData()->absoluteLocation;
        return at(part->boundsWithMarginApplied().center() + location);
    }
};

// A click on the text of a selected topic opens the editor (through the
// dispatch's hook); on an unselected topic it only selects.
TEST_F(MouseDispatchWithShapes, ClickOnTheTextOfASelectedTopicBeginsEditing)
{
    canvas();
    QList<std::pair<VLVTopicNodeVisual *, int>> editing;
    QObject::connect(dispatch(), &VLSCanvasMouseDispatch::beginEditingVisual,
                     [&](VLVTopicNodeVisual *v, const QPointF &, int clicks) {
                         editing.append({v, clicks});
                     });
    const QPoint text = partCentre(a, VLVPartType::Text);
    click(text);
    EXPECT_TRUE(editing.isEmpty());
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{a.get()});
    click(text);
    ASSERT_EQ(editing.size(), 1);
    EXPECT_EQ(editing.first().first, visual(a));
    EXPECT_EQ(editing.first().second, 1);
    EXPECT_EQ(visual(a)->selectedContent(), VLVTopicNodeVisual::TextContent);
}

// The checkbox cycles -1 → 0 → 1 → -1 on a release inside it; a press on
// it clears the selection without selecting the topic; a release outside
// changes nothing.
TEST_F(MouseDispatchWithShapes, CheckboxCyclesOnARelease)
{
    a->topic()->setShowCheckbox(true);
    a->topic()->setCheckedState(-1);
    canvas();
    vltest::processEvents();
    ASSERT_TRUE(shape(a)->partModelForPartType(VLVPartType::Checkbox));
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(b.get());
    const QPoint box = partCentre(a, VLVPartType::Checkbox);
    for (const int expected : {0, 1, -1, 0}) {
        click(box);
        EXPECT_EQ(a->topic()->checkedState().toInt(), expected);
    }
    EXPECT_TRUE(selection().isEmpty());
    QWidget *viewport = canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, box);
    QTest::mouseMove(viewport, centreOf(b));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, centreOf(b));
    EXPECT_EQ(a->topic()->checkedState().toInt(), 0);
    // Undoable, as every change of the model.
    EXPECT_TRUE(undo.canUndo());
}

// A topic deleted while the button is down (between the press on its
// checkbox and the release) is left alone.
TEST_F(MouseDispatchWithShapes, TopicDeletedBeforeTheReleaseIsLeftAlone)
{
    a->topic()->setShowCheckbox(true);
    a->topic()->setCheckedState(0);
    canvas();
    vltest::processEvents();
    const QPoint box = partCentre(a, VLVPartType::Checkbox);
    QWidget *viewport = canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_TRUE(dispatch()->isTracking());
    const auto topic = a->topic();
    central->deleteChild(a);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, box);
    EXPECT_EQ(topic->checkedState().toInt(), 0);
    EXPECT_FALSE(dispatch()->isTracking());
    // The next press lands on whatever is there now.
    click(box);
    EXPECT_FALSE(selection().contains(a.get()));
}

// Slide show: a click advances only after the double-click interval; a
// second click selects the topic instead; a stroke never advances.
TEST_F(MouseDispatch, SlideShowClickWaitsForTheDoubleClickInterval)
{
    installPresentation(0);
    canvas();
    dispatch()->setDoubleClickInterval(40);
    map->clearSelectedTopicNodes();

    click(at(QPointF(600, 60)));
    EXPECT_TRUE(dispatch()->potentiallyHandlingDoubleClick());
    EXPECT_EQ(presentation.nextSlides, 0);
    QTest::qWait(120);
    EXPECT_EQ(presentation.nextSlides, 1);
    EXPECT_FALSE(dispatch()->potentiallyHandlingDoubleClick());

    // A double click on a topic selects it and shows no slide.
    dispatch()->setDoubleClickInterval(5000);
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(a));
    QTest::mouseDClick(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(a));
    QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(a));
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{a.get()});
    EXPECT_EQ(presentation.nextSlides, 1);
    EXPECT_FALSE(dispatch()->potentiallyHandlingDoubleClick());

    // A click while one waits shows the next slide at once.
    click(at(QPointF(600, 60)));
    click(at(QPointF(600, 60)));
    EXPECT_EQ(presentation.nextSlides, 2);

    // A drag of more than 5 points draws a stroke and shows no slide.
    QWidget *viewport = canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(600, 60)));
    QTest::mouseMove(viewport, at(QPointF(603, 62)));
    EXPECT_TRUE(presentation.strokes.isEmpty());
    QTest::mouseMove(viewport, at(QPointF(640, 80)));
    QTest::mouseMove(viewport, at(QPointF(660, 90)));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(660, 90)));
    ASSERT_EQ(presentation.strokes.size(), 1);
    EXPECT_EQ(presentation.strokeUpdates, 1);
    EXPECT_EQ(presentation.strokes.first()->elementCount(), 3);
    EXPECT_FALSE(dispatch()->potentiallyHandlingDoubleClick());
    EXPECT_EQ(presentation.nextSlides, 2);
}

// Walkthrough: the empty canvas does nothing, Shift does not toggle, a
// click on a topic selects it; a covering screen only goes away.
TEST_F(MouseDispatch, WalkthroughClicksOnlySelect)
{
    installPresentation(1);
    canvas();
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(a.get());
    click(at(QPointF(600, 60)));
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{a.get()});
    click(centreOf(b), Qt::ShiftModifier);
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{b.get()});
    presentation.coloredScreen = true;
    click(centreOf(a));
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{b.get()});
    click(centreOf(a));
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{a.get()});
}

// A gesture after the press gets the drags, periodic events while it asks
// for them, and the release; nothing afterwards.
TEST_F(MouseDispatch, TrackerGetsDragsPeriodicEventsAndTheRelease)
{
    canvas();
    struct Recorder : VLSMouseTracker
    {
        int *drags, *ticks, *releases;
        void mouseDragged(const VLSMouseEvent &) override { ++*drags; }
        void mouseReleased(const VLSMouseEvent &) override { ++*releases; }
        void periodicEvent() override { ++*ticks; }
    };
    int drags = 0, ticks = 0, releases = 0;
    QObject::connect(dispatch(), &VLSCanvasMouseDispatch::rubberbandSelectWithEvent, [&](const VLSMouseEvent &) {
        auto recorder = std::make_unique<Recorder>();
        recorder->drags = &drags;
        recorder->ticks = &ticks;
        recorder->releases = &releases;
        dispatch()->beginTracking(std::move(recorder));
        dispatch()->startPeriodicEvents(0.02, 0.02);
    });
    QWidget *viewport = canvas()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(600, 60)));
    QTest::mouseMove(viewport, at(QPointF(620, 70)));
    QTest::mouseMove(viewport, at(QPointF(640, 80)));
    QTest::qWait(150);
    EXPECT_TRUE(dispatch()->isTracking());
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(QPointF(640, 80)));
    EXPECT_EQ(drags, 2);
    EXPECT_GE(ticks, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(dispatch()->isTracking());
    EXPECT_FALSE(dispatch()->periodicEventsRunning());
    const int ticksAtRelease = ticks;
    QTest::qWait(60);
    EXPECT_EQ(ticks, ticksAtRelease);
}

} // namespace

// A link line is picked by a click on it; once selected its vertex is dragged
// with the mouse (one undo step), the hover marks where a click adds a
// vertex, and Control alone opens the line's own menu.
TEST_F(MouseDispatch, ASelectedLinkLineIsEditedWithTheMouse)
{
    auto line = VLDTopicNode::createLinkLineFromTopicNode(a1, b);
    ASSERT_TRUE(line);
    line->setIsAutomaticLinkLine(true);
    canvas();
    // What the map view model announces for a new line (the grid layout
    // source of these tests announces nothing).
    canvas()->mapVisualController()->linkLinesChanged({line.get()});
    vltest::processEvents();
    canvas()->setAnimationProportion(1.0);
    vltest::processEvents();
    VLSLinkLineLayer *layer = canvas()->mapVisualController()->getLinkLineVisualForTopicNode(line.get());
    ASSERT_TRUE(layer);
    ASSERT_FALSE(layer->linkLinePath().isEmpty());
    const QPointF middle = layer->linkLinePath().painterPath().pointAtPercent(0.3);

    click(at(middle));
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{line.get()});
    ASSERT_EQ(layer->vertexHandles().size(), 1);

    // Hover: the mark on the line; away from it, none.
    QWidget *viewport = canvas()->viewport();
    QTest::mouseMove(viewport, at(middle));
    EXPECT_TRUE(layer->ghostPoint());
    QTest::mouseMove(viewport, at(middle + QPointF(40, -40)));
    EXPECT_FALSE(layer->ghostPoint());

    // The vertex follows the drag; the automatic line becomes manual.
    const QPointF vertex = layer->currentLineSegments().first()->point2();
    const QPointF target = vertex + QPointF(20, 30);
    undo.removeAllActions();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at(vertex));
    QTest::mouseMove(viewport, at(vertex + QPointF(10, 10)));
    QTest::mouseMove(viewport, at(target));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at(target));
    vltest::processEvents();
    EXPECT_FALSE(line->isAutomaticLinkLine().toBool());
    EXPECT_LE(QLineF(layer->currentLineSegments().first()->point2(), target).length(), 1.5);
    EXPECT_FALSE(dispatch()->isTracking());
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{line.get()});

    undo.undo();
    EXPECT_TRUE(line->isAutomaticLinkLine().toBool());
    EXPECT_FALSE(undo.canUndo());

    // Delete with the vertex still selected deletes the vertex only.
    ASSERT_TRUE(layer->hasSelectedPoint());
    EXPECT_TRUE(dispatch()->deleteSelectedLinkLinePoint());
    EXPECT_EQ(layer->currentLineSegments().size(), 1);
    EXPECT_TRUE(map->linkLines().contains(line));
    EXPECT_FALSE(dispatch()->deleteSelectedLinkLinePoint());
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(layer->currentLineSegments().size(), 2);

    // Control alone: the line's menu, the selection kept.
    int canvasMenus = 0;
    QObject::connect(dispatch(), &VLSCanvasMouseDispatch::doContextMenusForEvent, [&] { ++canvasMenus; });
    click(at(middle), Qt::MetaModifier);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Delete Link Line"));
    menu->close();
    vltest::processEvents();
    EXPECT_EQ(canvasMenus, 0);
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{line.get()});
    // Control with Shift is a plain click: a vertex goes in, no menu.
    const qsizetype segments = layer->currentLineSegments().size();
    undo.removeAllActions();
    click(at(middle), Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(layer->currentLineSegments().size(), segments + 1);
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(layer->currentLineSegments().size(), segments);

    // A slide show locks the line: no handles, presses do nothing to it;
    // back in editing mode it is editable again.
    installPresentation(0);
    dispatch()->updateLinkLineSelection();
    EXPECT_TRUE(layer->vertexHandles().isEmpty());
    EXPECT_FALSE(layer->mouseDown(middle, false, QPoint(), nullptr));
    presentation.mode = 2;
    dispatch()->updateLinkLineSelection();
    EXPECT_EQ(layer->vertexHandles().size(), int(layer->currentLineSegments().size()) - 1);
    presentation.running = false;

    // A click elsewhere deselects the line and its handles go.
    click(centreOf(a));
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{a.get()});
    EXPECT_TRUE(layer->vertexHandles().isEmpty());

    // A right click on the line: its menu, the line selected; "Delete Link
    // Line" removes it on the next pass of the event loop.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at(middle));
    menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(canvasMenus, 0);
    EXPECT_EQ(selection(), QList<VLDTopicNode *>{line.get()});
    menu->actions().first()->trigger();
    menu->close();
    vltest::processEvents();
    EXPECT_FALSE(map->linkLines().contains(line));
}

// A swipe moves the visible part of the map by the swipe's delta.
TEST_F(MouseDispatch, SwipeScrollsByTheDelta)
{
    canvas()->zoomViewToAbsoluteScale(4.0f, false);
    vltest::processEvents();
    QWidget *viewport = canvas()->viewport();
    const QScrollBar *horizontal = canvas()->horizontalScrollBar();
    ASSERT_LT(horizontal->minimum(), horizontal->maximum());
    horizontal = nullptr;
    canvas()->centerOn(canvas()->sceneRect().center());
    const QPointF before = canvas()->mapToScene(viewport->rect().center());
    const QPointF pointer(50, 50);
    QNativeGestureEvent swipe(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 3, pointer, pointer,
                              viewport->mapToGlobal(pointer), 0, QPointF(20, -10));
    QApplication::sendEvent(viewport, &swipe);
    EXPECT_TRUE(swipe.isAccepted());
    const QPointF after = canvas()->mapToScene(viewport->rect().center());
    EXPECT_NEAR(after.x() - before.x(), 20, 1.0);
    EXPECT_NEAR(after.y() - before.y(), -10, 1.0);
}

// The move control's drag over the real layout: the branch follows the
// pointer without touching the model; the release stores the move, and one
// undo puts the topic back.
struct MouseDispatchWithLayout : MouseDispatch
{
    void SetUp() override
    {
        MouseDispatch::SetUp();
        VLVMapLayoutSource::setMaker(nullptr); // the layout engine's map view model
    }
    VLMMapViewModel *mapViewModel()
    {
        auto *source = dynamic_cast<VLVMapViewModelLayoutSource *>(canvas()->mapVisualController()->viewModel());
        return source ? source->mapViewModel() : nullptr;
    }
    QPointF placeOf(const VLDTopicNode::NodePtr &node) { return visual(node)->latestLayoutData()->absoluteLocation; }
    // Hovers over the topic so that it shows its controls, and answers the
    // viewport point of its move control (a null point when it has none).
    QPoint moveControlOf(const VLDTopicNode::NodePtr &node)
    {
        QWidget *viewport = canvas()->viewport();
        QMouseEvent hover(QEvent::MouseMove, centreOf(node), viewport->mapToGlobal(centreOf(node)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &hover);
        if (canvas()->currentFocussedTopicNode() != node.get())
            return {};
        for (const auto &control : visual(node)->topicControls()) {
            if (control->controlId() == VLSTopicControl::Move)
                return at(control->frameWhenSelected(node->view()->isSelected()).center() / canvas()->viewScale());
        }
        return {};
    }
};

TEST_F(MouseDispatchWithLayout, MovingATopicFollowsThePointerAndUndoesAsOneStep)
{
    canvas();
    ASSERT_TRUE(mapViewModel());
    mapViewModel()->layoutExecutor()->setIsExecutedInBackground(false);
    vltest::processEvents();
    canvas()->setAnimationProportion(1.0);
    vltest::processEvents();
    const QPointF before = placeOf(b);
    const QPointF storedBefore = b->view()->locationPoint();
    undo.removeAllActions();

    // Hover focuses B; its move control takes the press.
    QWidget *viewport = canvas()->viewport();
    const QPoint grab = moveControlOf(b);
    ASSERT_FALSE(grab.isNull());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grab);
    ASSERT_TRUE(dispatch()->isTracking());
    QTest::mouseMove(viewport, grab + QPoint(10, 40));
    EXPECT_NEAR(placeOf(b).x(), before.x() + 10, 0.5);
    EXPECT_NEAR(placeOf(b).y(), before.y() + 40, 0.5);
    EXPECT_EQ(b->view()->locationPoint(), storedBefore) << "the model waits for the release";
    EXPECT_TRUE(b->animationIntent());
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, grab + QPoint(10, 60));
    vltest::processEvents();
    EXPECT_FALSE(dispatch()->isTracking());
    EXPECT_FALSE(b->animationIntent());
    EXPECT_NEAR(b->view()->locationPoint().x() - storedBefore.x(), 10, 0.5);
    EXPECT_NEAR(b->view()->locationPoint().y() - storedBefore.y(), 60, 0.5);

    undo.undo();
    vltest::processEvents();
    EXPECT_EQ(b->view()->locationPoint(), storedBefore);
    EXPECT_TRUE(undo.canRedo());
    undo.redo();
    vltest::processEvents();
    EXPECT_NEAR(b->view()->locationPoint().y() - storedBefore.y(), 60, 0.5);
}

// A move of length zero stores nothing but still leaves its undo step; the
// step of a move whose canvas has gone does nothing (the model's own step
// still puts the topic back).
TEST_F(MouseDispatchWithLayout, AZeroMoveAndAMoveWhoseCanvasHasGoneUndoSafely)
{
    canvas();
    ASSERT_TRUE(mapViewModel());
    mapViewModel()->layoutExecutor()->setIsExecutedInBackground(false);
    vltest::processEvents();
    canvas()->setAnimationProportion(1.0);
    vltest::processEvents();
    const QPointF stored = b->view()->locationPoint();
    QWidget *viewport = canvas()->viewport();
    undo.removeAllActions();
    const QPoint grab = moveControlOf(b);
    ASSERT_FALSE(grab.isNull());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grab);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, grab);
    vltest::processEvents();
    EXPECT_LT(QLineF(b->view()->locationPoint(), stored).length(), 0.01);
    ASSERT_TRUE(undo.canUndo()) << "the step is registered all the same";
    undo.undo();
    vltest::processEvents();
    EXPECT_LT(QLineF(b->view()->locationPoint(), stored).length(), 0.01);
    EXPECT_TRUE(undo.canRedo()) << "and registers itself for the redo";

    undo.removeAllActions();
    const QPoint again = moveControlOf(b);
    ASSERT_FALSE(again.isNull());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, again);
    QTest::mouseMove(viewport, again + QPoint(0, 50));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, again + QPoint(0, 50));
    vltest::processEvents();
    ASSERT_GT(QLineF(b->view()->locationPoint(), stored).length(), 10);
    controller.reset(); // the map's tab closes; the document stays
    vltest::processEvents();
    undo.undo();
    EXPECT_LT(QLineF(b->view()->locationPoint(), stored).length(), 0.01);
}

// Outside the canvas the move scrolls, and keeps scrolling every 0.1 s while
// the pointer rests there; back inside the scrolling stops.
TEST_F(MouseDispatchWithLayout, MovingOutsideTheCanvasKeepsScrolling)
{
    canvas();
    ASSERT_TRUE(mapViewModel());
    mapViewModel()->layoutExecutor()->setIsExecutedInBackground(false);
    vltest::processEvents();
    canvas()->setAnimationProportion(1.0);
    canvas()->zoomViewToAbsoluteScale(3.0f, false);
    vltest::processEvents();
    QWidget *viewport = canvas()->viewport();
    canvas()->centerOn(visual(b)->latestLayoutData()->boundsInCanvasCoordinates.center());
    const QPoint grab = moveControlOf(b);
    ASSERT_FALSE(grab.isNull());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grab);
    ASSERT_TRUE(dispatch()->isTracking());
    const QScrollBar *vertical = canvas()->verticalScrollBar();
    const int start = vertical->value();
    ASSERT_LT(start, vertical->maximum());
    QTest::mouseMove(viewport, QPoint(grab.x(), viewport->height() + 30));
    const int first = vertical->value();
    EXPECT_GT(first, start);
    EXPECT_TRUE(dispatch()->periodicEventsRunning());
    QTest::qWait(350);
    EXPECT_GT(vertical->value(), first) << "resting outside goes on scrolling";
    QTest::mouseMove(viewport, QPoint(grab.x(), viewport->height() / 2));
    EXPECT_FALSE(dispatch()->periodicEventsRunning());
    const int inside = vertical->value();
    QTest::qWait(250);
    EXPECT_EQ(vertical->value(), inside);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(grab.x(), viewport->height() / 2));
    EXPECT_FALSE(dispatch()->isTracking());
}

// --- Resizing a topic with its handles, and the resize cursors -------------------------------

namespace {

std::shared_ptr<VLDResource> resizeTestImage(VLPersistentDocument &document, int width, int height)
{
    static int serial = 0;
    auto resource = VLDResource::initWithDocument(&document);
    const QByteArray seed = "resize-image" + QByteArray::number(++serial);
    resource->setContentHash(QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex()));
    resource->setUrl(QStringLiteral("Images/resize%1.png").arg(serial));
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    resource->setImage(image);
    VLResourceManager::resourceManagerForDocument(&document)->registerResource(resource,
                                                                               VLResourceManager::ImageResourceKind);
    return resource;
}

} // namespace

struct TopicResizing : MouseDispatchWithShapes
{
    VLSCanvasView *shown()
    {
        VLSCanvasView *view = canvas();
        view->mapVisualController()->layoutSynchronouslyForcingImmediateProcessing();
        vltest::processEvents();
        view->setAnimationProportion(1.0);
        vltest::processEvents();
        return view;
    }
    void selectAlone(const VLDTopicNode::NodePtr &node)
    {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(node.get());
    }
    // The topic's main content rectangle in map coordinates.
    QRectF mainRect(const VLDTopicNode::NodePtr &node)
    {
        return shape(node)->mainContentRect().translated(visual(node)->latestLayoutData()->absoluteLocation);
    }
    // Where a point of the main content rectangle (fractions of it) shows
    // in the viewport, unrounded.
    QPointF onScreen(const VLDTopicNode::NodePtr &node, QPointF fraction)
    {
        const QRectF r = mainRect(node);
        return canvas()->viewportTransform().map(
            QPointF(r.x() + fraction.x() * r.width(), r.y() + fraction.y() * r.height()));
    }
    QPoint handleOf(const VLDTopicNode::NodePtr &node, int handle)
    {
        return at(visual(node)->boundingRectForResizeHandle(handle, true).center() / canvas()->viewScale());
    }
    void sendDrag(QPoint to)
    {
        QMouseEvent drag(QEvent::MouseMove, to, canvas()->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &drag);
    }
    void sendRelease(QPoint to)
    {
        QMouseEvent release(QEvent::MouseButtonRelease, to, canvas()->viewport()->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas()->viewport(), &release);
    }
};

// Each of the eight handles, at zoom 1 and 2, dragged outwards in steps: a
// corner changes both sizes and an edge one; the opposite edge or corner
// stays where it was on the screen at every step; the canvas keeps its size
// until the release; the whole drag undoes in one step.
TEST_F(TopicResizing, EveryHandleGrowsItsSidesAndKeepsTheOppositePointStill)
{
    struct Case
    {
        int handle;
        QPoint outwards;
    };
    const Case cases[] = {{1, {0, -1}},  {2, {0, 1}},  {4, {-1, 0}}, {8, {1, 0}},
                          {5, {-1, -1}}, {9, {1, -1}}, {6, {-1, 1}}, {10, {1, 1}}};
    shown();
    selectAlone(b);
    vltest::processEvents();
    QWidget *viewport = canvas()->viewport();
    VLVMapVisualController *controller = canvas()->mapVisualController();
    for (const double zoom : {1.0, 2.0}) {
        canvas()->zoomViewToAbsoluteScale(float(zoom), false);
        vltest::processEvents();
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", handle " << c.handle);
            canvas()->centerOn(mainRect(b).center());
            vltest::processEvents();
            undo.removeAllActions();
            const QRectF before = mainRect(b);
            const QPointF pin = *VLSCanvasMouseDispatch::pinLocationForHandle(c.handle);
            const QPointF pinned = onScreen(b, pin);
            const QRectF canvasRect = canvas()->sceneRect();
            const QPoint grab = handleOf(b, c.handle);
            QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grab);
            ASSERT_TRUE(dispatch()->isTracking());
            EXPECT_EQ(dispatch()->pinLocation(), pin);
            for (int step = 1; step <= 4; ++step) {
                sendDrag(grab + c.outwards * 6 * step);
                const QPointF now = onScreen(b, pin);
                EXPECT_NEAR(now.x(), pinned.x(), 0.5) << "step " << step;
                EXPECT_NEAR(now.y(), pinned.y(), 0.5) << "step " << step;
                EXPECT_EQ(canvas()->sceneRect(), canvasRect);
                EXPECT_TRUE(controller->disableCanvasResize());
            }
            sendRelease(grab + c.outwards * 24);
            EXPECT_FALSE(dispatch()->isTracking());
            const QRectF after = mainRect(b);
            const double grown = 24 / zoom;
            EXPECT_NEAR(after.width() - before.width(), c.outwards.x() ? grown : 0, 1.0);
            EXPECT_NEAR(after.height() - before.height(), c.outwards.y() ? grown : 0, 1.0);
            // Back to normal: no intent, animations and canvas sizing on.
            EXPECT_FALSE(b->animationIntent());
            EXPECT_FALSE(shape(b)->updateImmediately());
            EXPECT_FALSE(controller->animationsDisabled());
            EXPECT_FALSE(controller->disableCanvasResize());

            undo.undo();
            vltest::processEvents();
            EXPECT_FALSE(undo.canUndo()) << "one step for the whole drag";
            EXPECT_NEAR(mainRect(b).width(), before.width(), 0.5);
            EXPECT_NEAR(mainRect(b).height(), before.height(), 0.5);
        }
    }
}

// Codes that are not one of the eight handles (top and bottom together,
// and so on) change nothing and keep the pin of the resize before; the
// shape model's own limits hold when the pointer goes far past them.
TEST_F(TopicResizing, OtherCodesChangeNothingAndTheShapeModelKeepsItsLimits)
{
    shown();
    selectAlone(b);
    vltest::processEvents();
    const QPoint grab = handleOf(b, VLVTopicNodeVisual::BottomRightHandle);
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, grab);
    sendRelease(grab);
    ASSERT_EQ(dispatch()->pinLocation(), QPointF(0, 0));
    for (const int code : {3, 7}) {
        SCOPED_TRACE(code);
        const QRectF before = mainRect(b);
        VLSMouseEvent press;
        press.position = grab;
        dispatch()->resizeTopicNodeVisual(visual(b), code, press);
        ASSERT_TRUE(dispatch()->isTracking());
        sendDrag(grab + QPoint(30, 30));
        sendRelease(grab + QPoint(30, 30));
        EXPECT_EQ(mainRect(b).size(), before.size());
        EXPECT_EQ(dispatch()->pinLocation(), QPointF(0, 0));
        EXPECT_FALSE(canvas()->mapVisualController()->animationsDisabled());
    }

    // The right edge pulled far to the left: the topic stops at its least
    // width, and pulling further changes nothing.
    const QPoint right = handleOf(b, VLVTopicNodeVisual::RightHandle);
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, right);
    sendDrag(right - QPoint(400, 0));
    const double least = mainRect(b).width();
    EXPECT_GT(least, 0);
    sendDrag(right - QPoint(600, 0));
    EXPECT_EQ(mainRect(b).width(), least);
    sendRelease(right - QPoint(600, 0));
}

// A drag abandoned midway (the canvas cancels it when its map changes or it
// goes; the topic deleted before the release) leaves the canvas as usual:
// no intent, animations and canvas sizing back on; what was stored stays
// one undo step.
TEST_F(TopicResizing, AnAbandonedDragLeavesTheCanvasAsUsual)
{
    shown();
    for (const bool deleteTopic : {false, true}) {
        SCOPED_TRACE(deleteTopic ? "topic deleted" : "cancelled");
        const VLDTopicNode::NodePtr topic = deleteTopic ? b : a;
        selectAlone(topic);
        vltest::processEvents();
        undo.removeAllActions();
        VLVMapVisualController *controller = canvas()->mapVisualController();
        const double width = mainRect(topic).width();
        const QPoint grab = handleOf(topic, VLVTopicNodeVisual::RightHandle);
        QTest::mousePress(canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, grab);
        sendDrag(grab + QPoint(20, 0));
        ASSERT_GT(mainRect(topic).width(), width + 10);
        EXPECT_TRUE(controller->animationsDisabled());
        if (deleteTopic) {
            map->clearSelectedTopicNodes();
            central->removeChild(topic);
            vltest::processEvents();
            sendDrag(grab + QPoint(40, 0));
            sendRelease(grab + QPoint(40, 0));
        } else {
            dispatch()->cancelTracking();
        }
        EXPECT_FALSE(dispatch()->isTracking());
        EXPECT_FALSE(topic->animationIntent());
        EXPECT_FALSE(controller->animationsDisabled());
        EXPECT_FALSE(controller->disableCanvasResize());
        if (!deleteTopic) {
            EXPECT_GT(topic->view()->preferredTextWidth().toDouble(), 0);
            undo.undo();
            EXPECT_FALSE(undo.canUndo());
            EXPECT_FALSE(topic->view()->preferredTextWidth().isValid()
                         && !topic->view()->preferredTextWidth().isNull());
        }
    }
}

// The resize places the canvas offers, with their cursors: a selected
// topic's eight handles; only the edges of a selected image; the handles
// and the inner edge of each image while its text is selected; nothing for
// a boundary, a hidden topic, or while a slide show runs.
TEST_F(TopicResizing, CursorRectanglesFollowTheSelection)
{
    a->topic()->setImageTop(resizeTestImage(document, 60, 30));
    a->topic()->setImageRight(resizeTestImage(document, 20, 20));
    b->topic()->setImageLeft(resizeTestImage(document, 20, 20));
    auto boundary = central->createChildOfType(VLDTopicNode::BoundaryType, QString());
    shown();
    VLSCanvasCursorRects *rects = dispatch()->cursorRects();
    const auto kinds = [&] {
        QList<int> counted(4, 0);
        for (const auto &r : rects->cursorRects())
            ++counted[r.kind];
        return counted;
    };
    struct Case
    {
        const char *what;
        std::function<void()> select;
        QList<int> upDownLeftRightAngle135Angle45;
    };
    const Case cases[] = {
        {"selected topic", [&] { selectAlone(b); }, {2, 2, 2, 2}},
        {"its left image",
         [&] {
             selectAlone(b);
             visual(b)->setSelectedContent(VLVTopicNodeVisual::LeftImageContent);
         },
         {0, 2, 0, 0}},
        {"text with a top and a right image",
         [&] {
             selectAlone(a);
             visual(a)->setSelectedContent(VLVTopicNodeVisual::TextContent);
         },
         {3, 3, 2, 2}},
        {"a boundary", [&] { selectAlone(boundary); }, {0, 0, 0, 0}},
        {"a hidden topic",
         [&] {
             a->view()->setIsExpanded(false);
             selectAlone(a1);
         },
         {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        EXPECT_FALSE(rects->isValid()) << "the change invalidates them";
        vltest::processEvents();
        EXPECT_TRUE(rects->isValid()) << "rebuilt on the next pass";
        EXPECT_EQ(kinds(), c.upDownLeftRightAngle135Angle45);
    }
    a->view()->setIsExpanded(true);
    shown();

    // Each lies over its handle in map coordinates, at any zoom.
    canvas()->zoomViewToAbsoluteScale(2.0f, false);
    selectAlone(b);
    visual(b)->setSelectedContent(VLVTopicNodeVisual::NoContent);
    vltest::processEvents();
    const double s = canvas()->mapVisualController()->scaleFactor();
    ASSERT_EQ(s, 2.0);
    const QRectF corner = visual(b)->boundingRectForResizeHandle(VLVTopicNodeVisual::BottomRightHandle, true);
    const auto hover = rects->cursorAtPoint(corner.center() / s);
    ASSERT_TRUE(hover);
    EXPECT_EQ(hover->hotSpot(), QPoint(8, 8));
    EXPECT_EQ(hover->pixmap().toImage(),
              VLSCanvasCursorRects::angleCursorNamed(QStringLiteral("Angle135ResizeCursor")).pixmap().toImage());
    const QRectF left = visual(b)->boundingRectForResizeHandle(VLVTopicNodeVisual::LeftHandle, true);
    EXPECT_EQ(rects->cursorAtPoint(left.center() / s)->shape(), Qt::SizeHorCursor);
    EXPECT_FALSE(rects->cursorAtPoint(mainRect(b).center()));
    // The hover of the viewport shows it.
    QWidget *viewport = canvas()->viewport();
    QMouseEvent move(QEvent::MouseMove, at(left.center() / s), viewport->mapToGlobal(at(left.center() / s)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(viewport->cursor().shape(), Qt::SizeHorCursor);

    // A running slide show offers none.
    installPresentation(0);
    rects->invalidateCursorRectsForView();
    vltest::processEvents();
    EXPECT_TRUE(rects->cursorRects().isEmpty());
}
