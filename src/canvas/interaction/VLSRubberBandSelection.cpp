/*
 * Runs the selection rectangle a user drags out on the canvas. `rubberbandSelectWithEvent` hands
 * the canvas's mouse dispatcher a tracker, which fixes the start point and remembers the selection
 * as it was at the press. Later drags, scroll ticks and modifier changes meet in `update`, which
 * spans the rectangle, places the overlay, gathers candidates and has `rubberBandSelection` merge
 * them with the remembered selection. Hit tests use layer coordinates, the overlay uses map
 * coordinates, and the controller's scale factor converts between them. `finish` takes the overlay
 * down and resets the canvas's rubber-band state.
 */
#include "canvas/interaction/VLSRubberBandSelection.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>

#include <cmath>
#include <optional>

VL_LOGGER(VLSRubberBandSelectionOverlayView)

// --- The overlay ----------------------------------------------------------------------------------

VLSRubberBandSelectionOverlayView::VLSRubberBandSelectionOverlayView(VLSCanvasView *canvas) : VLSCanvasOverlay(canvas)
{
    // Qt does not call `paint` on an item that has this flag set, so it must be off for the
    // rectangle to show.
    setFlag(QGraphicsItem::ItemHasNoContents, false);
}

VLSRubberBandSelectionOverlayView::~VLSRubberBandSelectionOverlayView() = default;

void VLSRubberBandSelectionOverlayView::setFrame(const QRectF &mapRect)
{
    if (mapRect == m_frame)
        return;
    // Must come before `m_frame` changes: `boundingRect` is computed from it, and the scene has to
    // learn of the change while the old bounds still hold.
    prepareGeometryChange();
    m_frame = mapRect;
    // The position carries the corner, so `boundingRect` and `paint` start at (0, 0) and use only
    // the frame's size.
    setPos(mapRect.topLeft());
    update();
}

QRectF VLSRubberBandSelectionOverlayView::boundingRect() const
{
    // The outline may reach half a device pixel beyond the bounds.
    return QRectF(QPointF(), m_frame.size()).adjusted(-1, -1, 1, 1);
}

void VLSRubberBandSelectionOverlayView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QRectF bounds(QPointF(), m_frame.size());
    // The inset below takes one unit off each side, so a width or height of 2 or less would leave
    // nothing to draw.
    if (bounds.width() <= 2 || bounds.height() <= 2)
        return;
    // Work in device pixels so that the one-pixel line falls on whole pixels.
    const QRectF device = painter->worldTransform().mapRect(bounds.adjusted(1, 1, -1, -1));
    // A one-pixel pen is centred on its line, so the half-pixel shift makes it cover whole pixels:
    // a left edge at 10.3 rounds to 10 and moves to 10.5, filling the column from 10 to 11.
    const QRectF r =
        QRectF(std::round(device.x()), std::round(device.y()), std::round(device.width()), std::round(device.height()))
            .translated(0.5, 0.5);
    painter->save();
    // `r` is already in device pixels; leaving the view's transform on would scale and shift it a
    // second time.
    painter->resetTransform();
    QColor fill = mapView() ? mapView()->palette().color(QPalette::Shadow) : QColor(Qt::black);
    fill.setAlphaF(0.2f);
    painter->fillRect(r, fill);
    painter->setPen(QPen(QColor(0, 0, 0, 128), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r);
    painter->restore();
}

// --- The gesture ----------------------------------------------------------------------------------

// One rubber-band gesture from the press to the release: the selection is
// rebuilt from the rectangle's candidates after every drag, periodic event
// and change of Shift, Ctrl or Alt.
class VLSRubberBandTracker : public QObject, public VLSMouseTracker
{
public:
    // The controller is used unchecked here; `rubberbandSelectWithEvent` makes a tracker only when
    // there is one.
    VLSRubberBandTracker(VLSCanvasView *canvas, const VLSMouseEvent &press) : m_canvas(canvas), m_last(press)
    {
        VLVMapVisualController *controller = canvas->mapVisualController();
        for (VLVTopicNodeVisual *visual : controller->allVisuals())
            visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
        canvas->m_rubberBandIsActive = true;
        m_modifiers = press.modifiers;
        m_start = canvas->mouseDispatch()->layerPointForEvent(press);
        for (VLDTopicNode *node : controller->topicNodesUnderPoint(m_start)) {
            if (node->isBoundary())
                m_startBoundaries.append(hold(node));
        }
        m_view = new VLSRubberBandSelectionOverlayView(canvas);
        canvas->addOverlay(m_view);
        canvas->m_rubberBandView = m_view;
        // The snapshot has to be taken before the first `update`, which replaces the map's
        // selection. Rebuilding from it each time lets topics drop out again when the rectangle
        // shrinks.
        if (VLDMap *map = canvas->map()) {
            for (VLDTopicNode *node : map->selectedTopicNodes())
                m_before.append(hold(node));
        }
        // Modifier keys reach the canvas as key events while the button is held.
        qApp->installEventFilter(this);
    }
    // Covers a tracker destroyed without a release or cancel; after either of those `finish`
    // returns at once.
    ~VLSRubberBandTracker() override { finish(); }

    void mouseDragged(const VLSMouseEvent &event) override
    {
        m_moved = true;
        m_last = event;
        m_modifiers = event.modifiers;
        // The timer runs only while scrolling gets somewhere. A pointer back inside the viewport,
        // or a map already at its scroll limit, makes `autoscroll` return false and ends it.
        if (autoscroll(event)) {
            m_scrollEvent = event;
            if (!dispatch()->periodicEventsRunning())
                dispatch()->startPeriodicEvents(0.1, 0.1);
        } else if (dispatch()->periodicEventsRunning()) {
            dispatch()->stopPeriodicEvents();
            m_scrollEvent.reset();
        }
        update(dispatch()->layerPointForEvent(event));
    }
    // Replays the last drag that scrolled, so the map keeps moving and the rectangle keeps growing
    // while the pointer rests outside the viewport.
    void periodicEvent() override
    {
        if (!m_scrollEvent)
            return;
        autoscroll(*m_scrollEvent);
        update(dispatch()->layerPointForEvent(*m_scrollEvent));
    }
    void mouseReleased(const VLSMouseEvent &event) override
    {
        m_modifiers = event.modifiers;
        m_last = event;
        update(dispatch()->layerPointForEvent(event));
        dispatch()->stopPeriodicEvents();
        m_scrollEvent.reset();
        // A click inside a boundary selects it.
        VLDMap *map = m_canvas ? m_canvas->map() : nullptr;
        // Must follow `update`, which replaces the selection. On a plain click the four corners
        // coincide at the press point, so `candidates` leaves the start boundary out and it has to
        // be added here.
        if (map && !m_moved && !m_startBoundaries.isEmpty())
            map->addTopicNodeToSelection(m_startBoundaries.first().get());
        finish();
    }
    // The selection stays as the last `update` left it; `m_before` is not put back.
    void cancelTracking() override { finish(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto *key = static_cast<QKeyEvent *>(event);
            Qt::KeyboardModifier flag = Qt::NoModifier;
            switch (key->key()) {
            case Qt::Key_Shift:
                flag = Qt::ShiftModifier;
                break;
            case Qt::Key_Control:
                flag = Qt::ControlModifier;
                break;
            case Qt::Key_Alt:
                flag = Qt::AltModifier;
                break;
            case Qt::Key_Meta:
                flag = Qt::MetaModifier;
                break;
            default:
                break;
            }
            if (flag != Qt::NoModifier && !key->isAutoRepeat() && m_canvas) {
                // The event's own flags may or may not count the key itself.
                Qt::KeyboardModifiers modifiers = key->modifiers();
                modifiers.setFlag(flag, event->type() == QEvent::KeyPress);
                if (modifiers != m_modifiers) {
                    m_modifiers = modifiers;
                    // No mouse event comes with a key, so the rectangle is rebuilt at the last
                    // known pointer place, preferring the event that is driving the scroll.
                    update(dispatch()->layerPointForEvent(m_scrollEvent ? *m_scrollEvent : m_last));
                }
                // The filter sits on the application, so returning true keeps the modifier key
                // from its receiver during the gesture. Other keys pass through.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Shared ownership keeps a node alive if the map drops it during the gesture. The node must
    // already belong to a `shared_ptr`, otherwise `shared_from_this` throws.
    static std::shared_ptr<VLDTopicNode> hold(VLDTopicNode *node)
    {
        return std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
    }
    VLSCanvasMouseDispatch *dispatch() const { return m_canvas->mouseDispatch(); }

    // Scrolls so that the pointer's place comes into view; whether it did.
    bool autoscroll(const VLSMouseEvent &event)
    {
        if (m_canvas->viewport()->rect().contains(event.position.toPoint()))
            return false;
        // Comparing the scroll bars before and after tells a real scroll from a request that
        // changed nothing at the end of the range.
        const QPoint before(m_canvas->horizontalScrollBar()->value(), m_canvas->verticalScrollBar()->value());
        m_canvas->ensureVisible(QRectF(dispatch()->mapPointForEvent(event), QSizeF(1, 1)), 0, 0);
        return QPoint(m_canvas->horizontalScrollBar()->value(), m_canvas->verticalScrollBar()->value()) != before;
    }

    void update(const QPointF &Q)
    {
        VLVMapVisualController *controller = m_canvas ? m_canvas->mapVisualController() : nullptr;
        VLDMap *map = m_canvas ? m_canvas->map() : nullptr;
        if (!controller || !map)
            return;
        // Normalised so that dragging in any direction gives a positive size: a start of (100, 80)
        // and a pointer at (60, 120) give origin (60, 80) and size 40 by 40. At scale 2 the
        // overlay's frame is then (30, 40), 20 by 20.
        const QRectF rect(std::min(m_start.x(), Q.x()), std::min(m_start.y(), Q.y()), std::abs(m_start.x() - Q.x()),
                          std::abs(m_start.y() - Q.y()));
        m_canvas->m_rubberBandRect = rect;
        const double s = controller->scaleFactor();
        if (m_view)
            m_view->setFrame(QRectF(rect.topLeft() / s, rect.size() / s));
        map->replaceTopicNodeSelectionWithTopicNodes(
            VLSCanvasView::rubberBandSelection(candidates(controller, rect), m_before, m_modifiers));
    }

    // The topics the rectangle touches, with the four-corner rule for the
    // boundaries the gesture started in.
    QList<VLDTopicNode *> candidates(VLVMapVisualController *controller, const QRectF &rect) const
    {
        QList<VLDTopicNode *> C = controller->topicNodesIntersectingRect(rect);
        // A topic deleted in this event pass may still have its layer.
        C.removeIf([this](VLDTopicNode *node) { return !node->isLinkLine() && !m_canvas->isTopicNodeInMap(node); });
        if (m_startBoundaries.isEmpty())
            return C;
        const QPointF corners[] = {rect.topLeft(), QPointF(rect.x(), rect.y() + rect.height()),
                                   QPointF(rect.x() + rect.width(), rect.y()),
                                   QPointF(rect.x() + rect.width(), rect.y() + rect.height())};
        QList<QList<VLDTopicNode *>> under;
        for (const QPointF &corner : corners)
            under.append(controller->topicNodesUnderPoint(corner));
        for (const auto &b : m_startBoundaries) {
            // True while the rectangle's four corners all lie over this boundary. A drag within it
            // then picks what it holds and not the boundary itself; once a corner leaves, the
            // boundary joins the candidates. Boundaries the gesture did not start in follow the
            // plain intersection test.
            const bool inside = std::all_of(under.cbegin(), under.cend(), [&](const QList<VLDTopicNode *> &nodes) {
                return nodes.contains(b.get());
            });
            if (inside)
                C.removeAll(b.get());
            else if (!C.contains(b.get()))
                C.append(b.get());
        }
        return C;
    }

    // Reached from release, cancel and the destructor; the flag lets the teardown run once. The
    // event filter goes first because it must be removed even when the canvas no longer exists.
    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        qApp->removeEventFilter(this);
        if (!m_canvas)
            return;
        if (dispatch())
            dispatch()->stopPeriodicEvents();
        if (m_view) {
            m_view->stopObserving();
            // `removeItem` passes ownership from the scene to the caller, hence the delete that
            // follows.
            if (QGraphicsScene *scene = m_view->scene())
                scene->removeItem(m_view);
            delete m_view.data();
        }
        m_canvas->m_rubberBandView = nullptr;
        m_canvas->m_rubberBandRect = QRectF();
        m_canvas->m_rubberBandIsActive = false;
        // Queued, so it runs from the event loop after the current event, when the rubber-band
        // state is already cleared.
        QMetaObject::invokeMethod(m_canvas.data(), &VLSCanvasView::invalidateCursorRectsForView, Qt::QueuedConnection);
    }

    QPointer<VLSCanvasView> m_canvas;
    QPointer<VLSRubberBandSelectionOverlayView> m_view;
    VLSMouseEvent m_last;
    // Set only while autoscrolling; empty means a periodic event has nothing to replay.
    std::optional<VLSMouseEvent> m_scrollEvent;
    Qt::KeyboardModifiers m_modifiers;
    // In layer coordinates, like the points passed to `update`.
    QPointF m_start;
    QList<std::shared_ptr<VLDTopicNode>> m_startBoundaries;
    QList<std::shared_ptr<VLDTopicNode>> m_before;
    bool m_moved = false;
    bool m_finished = false;
};

// The dispatcher takes ownership of the tracker and feeds it the rest of the gesture.
void VLSCanvasView::rubberbandSelectWithEvent(const VLSMouseEvent &event)
{
    if (!mapVisualController() || !m_map)
        return;
    m_mouseDispatch->beginTracking(std::make_unique<VLSRubberBandTracker>(this, event));
}

// Earlier topics come first in their old order, then new ones in candidate order. With A and B
// selected before and B and C touched: no modifier gives B, C; Shift or Ctrl gives A, B, C; adding
// Alt to either gives A, C. Alt alone acts like no modifier.
QList<VLDTopicNode *> VLSCanvasView::rubberBandSelection(const QList<VLDTopicNode *> &candidates,
                                                         const QList<std::shared_ptr<VLDTopicNode>> &before,
                                                         Qt::KeyboardModifiers modifiers)
{
    const bool extend = modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    const bool invert = modifiers & Qt::AltModifier;
    if (!extend)
        return candidates;
    const QSet<VLDTopicNode *> touched(candidates.cbegin(), candidates.cend());
    QSet<VLDTopicNode *> taken;
    QList<VLDTopicNode *> result;
    for (const auto &node : before) {
        // Inverting drops the earlier topics the rectangle touches.
        if (!invert || !touched.contains(node.get()))
            result.append(node.get());
        // Recorded even when the topic was just dropped, otherwise the loop over the candidates
        // would add it straight back.
        taken.insert(node.get());
    }
    for (VLDTopicNode *node : candidates) {
        if (!taken.contains(node)) {
            taken.insert(node);
            result.append(node);
        }
    }
    return result;
}
