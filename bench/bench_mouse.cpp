// Hover on the canvas: one mouse move over a map of 5,000 topics (a square
// grid, every topic a fixed 100 × 30 shape), through the canvas view's own
// event handling, as the pointer wanders over topics, between them, beside
// the focused topic's controls and over the empty canvas.  Aim: under 1 ms a
// move.
#include "CanvasBenchSupport.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRandomGenerator>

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
// and mostly changes the focus; 8: small moves that mostly keep it).
BENCHMARK(BM_HoverMove)->Args({5000, 1})->Args({5000, 8})->Unit(benchmark::kMicrosecond);

} // namespace

VL_CANVAS_BENCHMARK_MAIN()
