// Hover on the canvas: one mouse move over a map of 5,000 topics (a square
// grid, every topic a fixed 100 × 30 shape), through the canvas view's own
// event handling, as the pointer wanders over topics, between them, beside
// the focused topic's controls and over the empty canvas, with or without a
// selected link line (which marks where a click would add a vertex).  Aim:
// under 1 ms a move.
//
// Resizing a topic: one drag step of a resize handle on a map of 5,000
// topics with the real shapes and the layout engine (the size change, the
// immediate layout and the scroll that keeps the opposite corner still),
// beside the shape model's own resize with one immediate layout.  Aim: a
// step under 16 ms, a frame.
//
// Dragging a link-line vertex: one drag step (rebuild of the clipped line,
// commit, store into the node) of a vertex in the middle of a 5,000-unit
// line over 50 vertices, beside the build of the line's drawn geometry
// alone, timed in the same run.  Aims: under 2 ms a step, and at most 1.5
// times the build ("timesRenderGeometry").
//
// Rubber-band selection: one drag event of a band over a map of 5,000
// topics that touches about 1,000 of them (the rectangle query, the
// selection rebuilt and the band's overlay moved), beside the bare
// rectangle query of the map visual controller.  Aim: an event under
// 16 ms, a frame.
//
// Grafting: one drag update of topic trees over a map of 5,000 topics (the
// graft overlay finds the target and redraws its preview), aim under 4 ms;
// and the move drop of a branch of about 1,000 topics onto another topic,
// beside the model's own copy and paste of the same branch on the same
// canvas, aim within 2× of it.
#include "CanvasBenchSupport.h"
#include "LinkLineBenchSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLArchiver.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <algorithm>

#include <QRandomGenerator>
#include <chrono>
#include <functional>

#include <benchmark/benchmark.h>

namespace {

using canvasbench::BoundCanvas;

void sendHover(VLSCanvasView *view, QPoint point)
{
    QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
}

// Points of the visible area, on and between topics; `steps` small moves
// around each, as a pointer makes them.
QList<QPoint> hoverPath(VLSCanvasView *view, int count, int steps)
{
    QRandomGenerator random(7);
    const QSize size = view->viewport()->size();
    QList<QPoint> points;
    for (int i = 0; i < count; ++i) {
        QPoint at(random.bounded(size.width()), random.bounded(size.height()));
        for (int j = 0; j < steps; ++j) {
            points.append(at);
            at += QPoint(random.bounded(-6, 7), random.bounded(-4, 5));
        }
    }
    return points;
}

void BM_HoverMove(benchmark::State &state)
{
    canvasbench::installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLSCanvasView *view = canvas.view();
    // The middle of the map at zoom 1.
    view->scrollPointToCentre(view->mapVisualController()->boundsOfVisibleTopics().center());
    QApplication::processEvents();
    if (state.range(2) > 0) {
        // A selected link line across the visible area.
        VLVMapVisualController *visuals = view->mapVisualController();
        const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
        std::shared_ptr<VLDTopicNode> ends[2];
        const auto root = canvas.map.map->rootTopicNode();
        for (const auto &node : root->allDescendantTopicNodes()) {
            const auto layout = visuals->getTopicVisualForTopicNode(node.get())
                                    ? visuals->getTopicVisualForTopicNode(node.get())->latestLayoutData()
                                    : std::nullopt;
            if (!layout)
                continue;
            const QPointF at = layout->boundsInCanvasCoordinates.center();
            if (!ends[0] && visible.contains(at) && at.x() < visible.center().x() - 300)
                ends[0] = node;
            else if (!ends[1] && visible.contains(at) && at.x() > visible.center().x() + 300)
                ends[1] = node;
        }
        if (ends[0] && ends[1]) {
            const auto line = VLDTopicNode::createLinkLineFromTopicNode(ends[0], ends[1]);
            line->setIsAutomaticLinkLine(true);
            visuals->linkLinesChanged({line.get()});
            QApplication::processEvents();
            canvas.map.map->clearSelectedTopicNodes();
            canvas.map.map->addTopicNodeToSelection(line.get());
            QApplication::processEvents();
        } else {
            state.SkipWithError("no two topics to link");
            return;
        }
    }
    const QList<QPoint> path = hoverPath(view, 256, int(state.range(1)));
    qsizetype i = 0;
    int changes = 0;
    VLDTopicNode *focus = nullptr;
    for (auto _ : state) {
        sendHover(view, path.at(i));
        i = (i + 1) % path.size();
        if (view->currentFocussedTopicNode() != focus) {
            focus = view->currentFocussedTopicNode();
            ++changes;
        }
    }
    state.counters["focusChanges"] = benchmark::Counter(changes, benchmark::Counter::kAvgIterations);
    state.counters["visuals"] = view->mapVisualController()->visualCount();
}
// Second argument: moves near each point (1: every move jumps somewhere new
// and mostly changes the focus; 8: small moves that mostly keep it).  Third:
// a selected link line (1) or none (0).
BENCHMARK(BM_HoverMove)->Args({5000, 1, 0})->Args({5000, 8, 0})->Args({5000, 8, 1})->Unit(benchmark::kMicrosecond);

// A topic in the middle of the visible area of a bound map of the real
// shapes and layout, selected, its visual laid out.
struct ResizeScene
{
    canvasbench::RealCanvas canvas;
    VLDTopicNode *topic = nullptr;
    VLVTopicNodeVisual *visual = nullptr;

    explicit ResizeScene(int topics) : canvas(topics)
    {
        if (!canvas.bind())
            return;
        VLSCanvasView *view = canvas.view();
        view->mapVisualController()->layoutSynchronouslyForcingImmediateProcessing();
        QApplication::processEvents();
        // A leaf in the middle of the map's list, scrolled to the centre.
        const auto &node = canvas.map.nodes.at(canvas.map.nodes.size() * 3 / 4);
        VLVTopicNodeVisual *each = view->mapVisualController()->getTopicVisualForTopicNode(node.get());
        if (!each || !each->latestLayoutData())
            return;
        topic = node.get();
        visual = each;
        view->scrollPointToCentre(each->latestLayoutData()->boundsInCanvasCoordinates.center());
        QApplication::processEvents();
        canvas.map.map->clearSelectedTopicNodes();
        canvas.map.map->addTopicNodeToSelection(topic);
        QApplication::processEvents();
    }
    VLMTopicShapeModelBase *shape() const
    {
        return dynamic_cast<VLMTopicShapeModelBase *>(visual->topicNodeViewModel()->topicShapeModel().get());
    }
};

void sendButton(VLSCanvasView *view, QEvent::Type type, QPoint point)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, view->viewport()->mapToGlobal(point), button, held, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &event);
}

// One drag step of the bottom-right handle, through the canvas's own event
// handling; the steps go out and back so that the topic stays near its size.
void BM_ResizeStep(benchmark::State &state)
{
    canvasbench::installRealMakers();
    ResizeScene scene(int(state.range(0)));
    if (!scene.topic) {
        state.SkipWithError("no topic in view");
        return;
    }
    VLSCanvasView *view = scene.canvas.view();
    const QRectF handle = scene.visual->boundingRectForResizeHandle(VLVTopicNodeVisual::BottomRightHandle, true);
    const QPoint grab = view->mapFromScene(handle.center() / view->viewScale());
    sendButton(view, QEvent::MouseButtonPress, grab);
    if (!view->mouseDispatch()->isTracking()) {
        state.SkipWithError("the handle did not take the press");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        const int phase = i++ % 16;
        sendButton(view, QEvent::MouseMove, grab + QPoint(phase < 8 ? 2 * phase : 2 * (16 - phase), 1));
    }
    sendButton(view, QEvent::MouseButtonRelease, grab);
    state.counters["visuals"] = view->mapVisualController()->visualCount();
}
BENCHMARK(BM_ResizeStep)->Arg(5000)->Unit(benchmark::kMillisecond);

// The shape model's own resize of the same topic with one immediate layout,
// the floor under a drag step.
void BM_ShapeResizeWithImmediateLayout(benchmark::State &state)
{
    canvasbench::installRealMakers();
    ResizeScene scene(int(state.range(0)));
    if (!scene.topic) {
        state.SkipWithError("no topic in view");
        return;
    }
    VLMTopicShapeModelBase *shape = scene.shape();
    VLVMapVisualController *visuals = scene.canvas.view()->mapVisualController();
    const QSizeF size = shape->mainContentRect().size();
    shape->setUpdateImmediately(true);
    int i = 0;
    for (auto _ : state) {
        const int phase = i++ % 16;
        const double grow = phase < 8 ? 2 * phase : 2 * (16 - phase);
        shape->setNewSizeForMainRect(size + QSizeF(grow, 0), shape->mainContentRect().size());
        visuals->layoutSynchronouslyForcingImmediateProcessing();
    }
    shape->setUpdateImmediately(false);
}
BENCHMARK(BM_ShapeResizeWithImmediateLayout)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_LinkLineVertexDragStep(benchmark::State &state)
{
    linklinebench::LongLinkLine fixture;
    VLSLinkLineLayer &layer = fixture.layer;
    layer.immediatelyCommitChanges();
    if (const auto map = fixture.line->derivedMap())
        map->addTopicNodeToSelection(fixture.line.get());
    layer.updateSelectionStatus();
    const QPointF vertex = layer.currentLineSegments().at(25)->point2();
    // The floor: the drawn geometry of the same line built alone.
    using Clock = std::chrono::steady_clock;
    const auto buildStart = Clock::now();
    for (int i = 0; i < 200; ++i)
        layer.updateFrame();
    const double build = std::chrono::duration<double>(Clock::now() - buildStart).count() / 200;
    if (!layer.mouseDown(vertex, false, QPoint(), nullptr) || layer.selectedVertexIndex() != 25) {
        state.SkipWithError("the vertex did not take the press");
        return;
    }
    int i = 0;
    const auto dragStart = Clock::now();
    for (auto _ : state) {
        const int phase = i++ % 16;
        layer.mouseDragged(vertex + QPointF(phase < 8 ? 3 * phase : 3 * (16 - phase), 2 * phase));
    }
    const double step = std::chrono::duration<double>(Clock::now() - dragStart).count()
                        / std::max<double>(1, static_cast<double>(state.iterations()));
    layer.mouseUp(vertex);
    state.counters["timesRenderGeometry"] = build > 0 ? step / build : 0;
    state.counters["renderGeometryMs"] = build * 1000;
}
BENCHMARK(BM_LinkLineVertexDragStep)->Unit(benchmark::kMillisecond);

// A rectangle (layer coordinates) about the middle of the map that touches
// at least `wanted` topics, the map zoomed so that it fits in view.
QRectF rubberBandArea(VLSCanvasView *view, int wanted)
{
    VLVMapVisualController *visuals = view->mapVisualController();
    const QRectF bounds = visuals->boundsOfVisibleTopics();
    QRectF area(bounds.center(), QSizeF(0, 0));
    double side = 100;
    while (visuals->topicNodesIntersectingRect(area).size() < wanted && side < bounds.width() * 2) {
        side *= 1.05;
        area = QRectF(bounds.center() - QPointF(side, side * 0.6) / 2, QSizeF(side, side * 0.6));
    }
    const QSizeF viewport = view->viewport()->size();
    view->setScaleFactor(std::min(viewport.width() / (area.width() + 100), viewport.height() / (area.height() + 100)),
                         area.center());
    QApplication::processEvents();
    const double s = visuals->scaleFactor();
    return QRectF(area.topLeft() * s, area.size() * s);
}

void BM_RubberBandEvent(benchmark::State &state)
{
    canvasbench::installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLSCanvasView *view = canvas.view();
    const QRectF area = rubberBandArea(view, 1000);
    const double s = view->mapVisualController()->scaleFactor();
    // From an empty place just off the area's corner to its far corner and
    // a little beyond, back and forth.
    QPointF start = area.topLeft() / s - QPointF(2, 2);
    while (!view->mouseDispatch()->nodesUnderMapPoint(start).isEmpty())
        start -= QPointF(3, 3);
    const QPoint from = view->mapFromScene(start);
    const QPoint ends[] = {view->mapFromScene(area.bottomRight() / s),
                           view->mapFromScene(area.bottomRight() / s) + QPoint(4, 3)};
    sendButton(view, QEvent::MouseButtonPress, from);
    if (!view->rubberBandIsActive()) {
        state.SkipWithError("the press started no rubber band");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        sendButton(view, QEvent::MouseMove, ends[i]);
        i = 1 - i;
    }
    state.counters["selected"] = double(canvas.map.map->selectedTopicNodes().size());
    sendButton(view, QEvent::MouseButtonRelease, ends[i]);
}
BENCHMARK(BM_RubberBandEvent)->Arg(5000)->Unit(benchmark::kMillisecond);

// The rectangle query alone, the floor under a rubber-band event.
void BM_TopicNodesIntersectingRect(benchmark::State &state)
{
    canvasbench::installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLSCanvasView *view = canvas.view();
    const QRectF area = rubberBandArea(view, 1000);
    qsizetype found = 0;
    for (auto _ : state) {
        found = view->mapVisualController()->topicNodesIntersectingRect(area).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["touched"] = double(found);
}
BENCHMARK(BM_TopicNodesIntersectingRect)->Arg(5000)->Unit(benchmark::kMillisecond);
// --- Grafting ---------------------------------------------------------------------------------

// A drag entering the canvas and moving along a path, one move an
// iteration; `hasTarget` tells whether the move found a target.
void playDragMoves(benchmark::State &state, VLSCanvasView *view, const QMimeData &data,
                   const std::function<bool()> &hasTarget)
{
    const QList<QPoint> path = hoverPath(view, 400, 4);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(path.first(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    qsizetype i = 0;
    int targets = 0;
    for (auto _ : state) {
        QDragMoveEvent move(path.at(i), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        targets += hasTarget() ? 1 : 0;
        i = (i + 1) % path.size();
    }
    state.counters["withTarget"] = benchmark::Counter(targets, benchmark::Counter::kAvgIterations);
}

void BM_GraftDragUpdate(benchmark::State &state)
{
    canvasbench::installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLSCanvasView *view = canvas.view();
    view->scrollPointToCentre(view->mapVisualController()->boundsOfVisibleTopics().center());
    QApplication::processEvents();
    VLDMap *map = canvas.map.map.get();
    VLDTopicNode *dragged = canvas.map.nodes.back().get();
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(dragged);
    QMimeData data;
    data.setData(VLGraftOverlayView::TopicTreeType,
                 VLArchiver::archivedDataWithRootObject(map->dictionaryRepresentationOfTopicsInArray({dragged})));
    auto *overlay = new VLGraftOverlayView(view);
    view->addOverlay(overlay);
    playDragMoves(state, view, data, [overlay] { return overlay->targetNode() != nullptr; });
    view->removeOverlayWindows();
}
BENCHMARK(BM_GraftDragUpdate)->Arg(5000)->Unit(benchmark::kMillisecond);

// --- Drops ---------------------------------------------------------------------------------------

// One evaluation of a colour dragged over the canvas (a move event through
// the viewport, with the hit test), beside the hit test alone: the aim is
// under 2 ms on 5,000 topics.
void BM_DropDragUpdate(benchmark::State &state)
{
    canvasbench::installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLSCanvasView *view = canvas.view();
    view->scrollPointToCentre(view->mapVisualController()->boundsOfVisibleTopics().center());
    QApplication::processEvents();
    QMimeData data;
    data.setColorData(QColor(Qt::red));
    playDragMoves(state, view, data, [view] { return view->dropTarget() != nullptr; });
    QDragLeaveEvent leave;
    QApplication::sendEvent(view->viewport(), &leave);
}
BENCHMARK(BM_DropDragUpdate)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_DropHitTestAlone(benchmark::State &state)
{
    canvasbench::installMakers();
    BoundCanvas canvas(int(state.range(0)));
    VLSCanvasView *view = canvas.view();
    view->scrollPointToCentre(view->mapVisualController()->boundsOfVisibleTopics().center());
    QApplication::processEvents();
    const QList<QPoint> path = hoverPath(view, 400, 4);
    qsizetype i = 0;
    for (auto _ : state) {
        const QPointF layerPoint = view->mapToScene(path.at(i)) * view->viewScale();
        benchmark::DoNotOptimize(view->mapVisualController()->topicNodesUnderPoint(layerPoint));
        i = (i + 1) % path.size();
    }
}
BENCHMARK(BM_DropHitTestAlone)->Arg(5000)->Unit(benchmark::kMillisecond);

// A map of 4,125 topics (five children a topic, filled level by level) on a
// bound canvas, undo on: the central topic's first child holds 1,000.
struct GraftScene
{
    BoundCanvas canvas;
    VLGraftOverlayView *overlay = nullptr;

    GraftScene() : canvas(4125)
    {
        canvas.map.document->undoManager()->enableUndoRegistration();
        QApplication::processEvents();
    }
    VLDMap *map() const { return canvas.map.map.get(); }
    // The drop of the dragged trees onto `target`'s children side.
    bool graft(VLDTopicNode *target, const QMimeData &data)
    {
        VLSCanvasView *view = canvas.view();
        overlay = new VLGraftOverlayView(view);
        view->addOverlay(overlay);
        const QRectF box = view->mapVisualController()->boundsForTopicNode(target);
        overlay->updateFromCurrentMousePosition(QPointF(box.right() - 2, box.center().y()));
        return overlay->targetNode() == target
               && overlay->performDragOperation(&data, QPointF(box.right() - 2, box.center().y()), Qt::NoModifier,
                                                nullptr);
    }
    // The central topic's first child, and one of the next three in turn
    // to put it under.
    std::pair<std::shared_ptr<VLDTopicNode>, std::shared_ptr<VLDTopicNode>> nextBranchAndTarget()
    {
        const auto &children = map()->rootTopicNode()->children();
        return {children.first(), children.at(1 + round++ % 3)};
    }
    // Takes the last step back, once its event-loop pass has closed it.
    void undoLastStep()
    {
        QApplication::processEvents();
        canvas.map.document->undoManager()->undo();
        canvas.view()->removeOverlayWindows();
        QApplication::processEvents();
    }
    int round = 0;
};

void BM_GraftMoveDropOfBranch(benchmark::State &state)
{
    canvasbench::installMakers();
    GraftScene scene;
    VLDMap *map = scene.map();
    for (auto _ : state) {
        state.PauseTiming();
        const auto [branch, target] = scene.nextBranchAndTarget();
        QMimeData data;
        data.setData(
            VLGraftOverlayView::TopicTreeType,
            VLArchiver::archivedDataWithRootObject(map->dictionaryRepresentationOfTopicsInArray({branch.get()})));
        const int size = int(branch->selfAndAllSubtopics().size());
        state.ResumeTiming();
        const bool dropped = scene.graft(target.get(), data);
        state.PauseTiming();
        const auto &placed = target->children();
        const bool arrived = std::any_of(placed.begin(), placed.end(), [size](const auto &child) {
            return int(child->selfAndAllSubtopics().size()) == size;
        });
        if (!dropped || !arrived || map->rootTopicNode()->children().contains(branch)) {
            state.SkipWithError("the drop did not move the branch");
            break;
        }
        state.counters["topics"] = size;
        // Back to the start: the moved branch becomes the first child again.
        scene.undoLastStep();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GraftMoveDropOfBranch)->Unit(benchmark::kMillisecond)->Iterations(6);

// The model's own copy (the dictionary form) and paste of the same branch
// onto the same target, on the same canvas.
void BM_ModelCopyPasteOfBranch(benchmark::State &state)
{
    canvasbench::installMakers();
    GraftScene scene;
    VLDMap *map = scene.map();
    for (auto _ : state) {
        const auto [branch, target] = scene.nextBranchAndTarget();
        const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({branch.get()});
        const auto pasted = target->pasteTopicNodesFromDictionary(copied);
        state.PauseTiming();
        if (pasted.size() != 1) {
            state.SkipWithError("paste failed");
            break;
        }
        state.counters["topics"] = int(branch->selfAndAllSubtopics().size());
        scene.undoLastStep();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ModelCopyPasteOfBranch)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

VL_CANVAS_BENCHMARK_MAIN()
