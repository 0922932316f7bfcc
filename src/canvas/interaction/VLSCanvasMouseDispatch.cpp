/*
 * Turns the canvas's mouse events into gestures on a mind map: selecting, resizing, moving,
 * ticking, link line editing and presentation clicks. A left press runs through mouseDown's
 * ordered steps, and the first step that takes it ends the search. Gestures that need more than
 * the press install a tracker in m_tracker, which then receives the drags, the periodic ticks and
 * the release until it is finished or cancelled. Trackers hold their topic node by shared pointer
 * and look visuals up again at each event, since the map can change in mid-gesture. Points pass
 * between viewport, map, layer (map times scale factor) and topic coordinates.
 */
#include "canvas/interaction/VLSCanvasMouseDispatch.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSGenericPartVisualLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasCursorRects.h"
#include "canvas/interaction/VLSPresentationClicks.h"
#include "canvas/interaction/VLSTopicControls.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLSLinkLineLayer.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLSCanvasMouseDispatch)

namespace {

// Whether `node` is still part of `map`'s tree (a topic deleted earlier in
// the same event pass may still have its layer on the canvas).
bool mouseDispatchNodeIsLive(VLDTopicNode *node, VLDMap *map)
{
    // A null node or a map without a root counts as not live, so callers can pass on whatever a
    // lookup gave them.
    if (!node || !map)
        return false;
    const auto root = map->rootTopicNode();
    if (!root)
        return false;
    // The walk holds shared pointers, so no ancestor can go away while it is being examined.
    std::shared_ptr<VLDTopicNode> at = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
    while (at) {
        if (at == root)
            return true;
        // A removed topic may still name its former parent, so the upward link alone proves
        // nothing. The parent must also list the node among its children, otherwise the branch
        // counts as detached.
        const auto parent = at->parent();
        if (parent && !parent->children().contains(at))
            return false;
        at = parent;
    }
    return false;
}

// The tracker of a gesture that only waits: each drag and the release go to
// the functions given (either may be empty).
class VLSFunctionTracker : public VLSMouseTracker
{
public:
    std::function<bool(const VLSMouseEvent &)> dragged; // false: the gesture is over
    std::function<void(const VLSMouseEvent &)> released;
    // Set once a drag function returns false. From then on both further drags and the release are
    // swallowed, which is how a drag handed on to someone else avoids also counting as a click.
    bool over = false;

    void mouseDragged(const VLSMouseEvent &event) override
    {
        if (!over && dragged && !dragged(event))
            over = true;
    }
    void mouseReleased(const VLSMouseEvent &event) override
    {
        if (!over && released)
            released(event);
    }
};

// The drags and the release of a gesture on a selected link line go to the
// line's layer, looked up afresh each time (the line may go meanwhile).
class VLSLinkLineTracker : public VLSMouseTracker
{
public:
    // Takes a shared hold on the node, so the pointer used for the layer lookup stays valid even
    // if the line is deleted during the drag.
    VLSLinkLineTracker(VLSCanvasMouseDispatch *dispatch, VLDTopicNode *node)
        : m_dispatch(dispatch), m_node(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()))
    {
    }
    void mouseDragged(const VLSMouseEvent &event) override
    {
        if (VLSLinkLineLayer *layer = this->layer())
            layer->mouseDragged(m_dispatch->mapPointForEvent(event));
    }
    void mouseReleased(const VLSMouseEvent &event) override
    {
        // If the line has gone there is nothing to finish, and the canvas size is left as it is.
        if (VLSLinkLineLayer *layer = this->layer()) {
            layer->mouseUp(m_dispatch->mapPointForEvent(event));
            // The line may now reach past the map's former bounds.
            if (VLVMapVisualController *controller = m_dispatch->canvas()->mapVisualController())
                controller->updateCanvasSize();
        }
    }
    void cancelTracking() override
    {
        if (VLSLinkLineLayer *layer = this->layer())
            layer->cancelTracking();
    }

private:
    VLSLinkLineLayer *layer() const
    {
        // Gives null when the canvas has no controller or the line no longer has a layer. The
        // three event methods above treat both cases as nothing to do.
        VLVMapVisualController *controller = m_dispatch->canvas()->mapVisualController();
        return controller ? controller->getLinkLineVisualForTopicNode(m_node.get()) : nullptr;
    }
    VLSCanvasMouseDispatch *m_dispatch;
    std::shared_ptr<VLDTopicNode> m_node;
};

// Keeps a topic node alive while a gesture refers to it.
std::shared_ptr<VLObject> mouseDispatchHold(VLObject *object)
{
    // The hold is typed as VLObject, so the lambdas that capture it cast it back with static_cast.
    // That is valid because the callers in this file pass in a VLDTopicNode.
    return object ? object->shared_from_this() : nullptr;
}

} // namespace

// --- Events ---------------------------------------------------------------------------------------

VLSMouseEvent VLSMouseEvent::fromQt(const QMouseEvent *event, Kind kind, int clickCount)
{
    // Copies the values out of the Qt event, which lives only as long as its handler. Trackers and
    // timers keep the copy and use it later.
    VLSMouseEvent result;
    result.kind = kind;
    result.position = event->position();
    result.globalPosition = event->globalPosition();
    result.button = event->button();
    result.buttons = event->buttons();
    result.modifiers = event->modifiers();
    result.clickCount = clickCount;
    return result;
}

// Qt on macOS reports the Control key as MetaModifier and the Command key as ControlModifier, so
// Meta alone is the Control-click that asks for a context menu. Control with Shift gives false,
// because the comparison is for equality.
bool VLSMouseEvent::isControlAlone() const
{
    // Keypad and group-switch flags are not modifiers a user holds.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return held == Qt::MetaModifier;
}

// Either modifier is enough, and others held as well do not matter. On macOS ControlModifier is
// the Command key, so this does not overlap with the Control-click above.
bool VLSMouseEvent::isToggle() const
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
}

// --- The dispatch ----------------------------------------------------------------------------------

VLSCanvasMouseDispatch::VLSCanvasMouseDispatch(VLSCanvasView *canvas) : QObject(nullptr), m_canvas(canvas)
{
    // Both helpers receive this object while it is still being constructed, so at this point the
    // timers below are not yet connected.
    m_topicControls = std::make_unique<VLSTopicControls>(this);
    m_cursorRects = std::make_unique<VLSCanvasCursorRects>(this);
    m_periodicDelay.setSingleShot(true);
    // The repeating timer waits a whole interval before its first timeout, so the first tick is
    // given by hand when the delay ends. With a delay and a period of 0.1 s the ticks come at
    // about 100, 200 and 300 ms.
    connect(&m_periodicDelay, &QTimer::timeout, this, [this] {
        m_periodic.start();
        periodicTick();
    });
    connect(&m_periodic, &QTimer::timeout, this, &VLSCanvasMouseDispatch::periodicTick);
    m_doubleClickTimer.setSingleShot(true);
    connect(&m_doubleClickTimer, &QTimer::timeout, this, &VLSCanvasMouseDispatch::notHandlingDoubleClick);
}

VLSCanvasMouseDispatch::~VLSCanvasMouseDispatch()
{
    // The running gesture is abandoned first, while the canvas pointer, the topic controls and the
    // timers it may use are still there.
    cancelTracking();
    m_doubleClickTimer.stop();
    m_cursorRects.reset();
    m_topicControls.reset();
}

// A value of zero or more set on this object takes precedence. A negative one means the platform's
// own double click interval.
int VLSCanvasMouseDispatch::doubleClickInterval() const
{
    if (m_doubleClickInterval >= 0)
        return m_doubleClickInterval;
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

// The event is accepted whatever the button, so a press that starts nothing here does not travel
// on to a parent widget. The right button acts at its release instead.
void VLSCanvasMouseDispatch::mousePressEvent(QMouseEvent *event)
{
    const VLSMouseEvent press = VLSMouseEvent::fromQt(event, VLSMouseEvent::Press, 1);
    if (event->button() == Qt::LeftButton)
        mouseDown(press);
    event->accept();
}

// The second press takes the same path as a first one and differs just in its click count of 2,
// which the slide show and text editing look at.
void VLSCanvasMouseDispatch::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt gives the second click of a double click as its own event.
    const VLSMouseEvent press = VLSMouseEvent::fromQt(event, VLSMouseEvent::Press, 2);
    if (event->button() == Qt::LeftButton)
        mouseDown(press);
    event->accept();
}

void VLSCanvasMouseDispatch::mouseMoveEvent(QMouseEvent *event)
{
    // While a gesture runs, hover marks and cursor changes are suspended. A move without the left
    // button is dropped rather than ending the gesture, which ends with a release, a new press or
    // a cancel.
    if (m_tracker) {
        if (event->buttons() & Qt::LeftButton)
            m_tracker->mouseDragged(VLSMouseEvent::fromQt(event, VLSMouseEvent::Drag));
        event->accept();
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        const VLSMouseEvent move = VLSMouseEvent::fromQt(event, VLSMouseEvent::Move);
        updateHoverCursor(move);
        mouseMoved(move);
    }
    event->accept();
}

void VLSCanvasMouseDispatch::mouseReleaseEvent(QMouseEvent *event)
{
    const VLSMouseEvent release = VLSMouseEvent::fromQt(event, VLSMouseEvent::Release);
    if (event->button() == Qt::LeftButton) {
        // There is no tracker when the press was dealt with at once or when the gesture was
        // cancelled meanwhile, and such a release has no effect.
        if (m_tracker)
            finishTracking(release);
    } else if (event->button() == Qt::RightButton) {
        rightMouseUp(release);
    }
    event->accept();
}

// The result tells whether a link line lies under the pointer, not whether a menu appeared. During
// a presentation it is true without a menu, so the caller does not offer another one in its place.
bool VLSCanvasMouseDispatch::linkLineContextMenu(const VLSMouseEvent &event)
{
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    if (!controller)
        return false;
    const QPointF P = mapPointForEvent(event);
    const QList<VLDTopicNode *> lines = linkLineNodesUnderPoint(P);
    if (lines.isEmpty())
        return false;
    // A link line's own menu; none at all while presenting.
    if (!isPresenting()) {
        // The lines come uppermost first, so the menu belongs to the one drawn on top. The
        // selection state is refreshed beforehand, which also makes sure that the line has its
        // delete handler.
        if (VLSLinkLineLayer *layer = controller->getLinkLineVisualForTopicNode(lines.first())) {
            updateLinkLineSelection();
            layer->doContextMenusForEvent(P, event.globalPosition.toPoint(), m_canvas);
        }
    }
    return true;
}

void VLSCanvasMouseDispatch::rightMouseUp(const VLSMouseEvent &event)
{
    contextMenuForEvent(event);
}

void VLSCanvasMouseDispatch::contextMenuForEvent(const VLSMouseEvent &event)
{
    // A handler of the signal takes over the menus but a link line's.
    if (isSignalConnected(QMetaMethod::fromSignal(&VLSCanvasMouseDispatch::doContextMenusForEvent))) {
        // The signal goes out just when no link line claimed the event. With no receiver
        // connected, the canvas's own menu method is called instead and gets the event without
        // this check.
        if (!linkLineContextMenu(event))
            emit doContextMenusForEvent(event);
        return;
    }
    m_canvas->doContextMenusForEvent(event);
}

void VLSCanvasMouseDispatch::mouseMoved(const VLSMouseEvent &event)
{
    // The topic controls hear of every move passed in here, before the early returns below that
    // concern link lines alone.
    m_topicControls->mouseMoved(event);

    // A selected link line under the pointer shows where a click adds a
    // vertex; the others drop their marks.
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLDMap *map = m_canvas->map();
    if (!controller || !map)
        return;
    // Layers are gathered for selected lines alone. Topics in the selection, and lines that have
    // no layer at the moment, are skipped.
    QList<VLSLinkLineLayer *> selected;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        if (node && node->isLinkLine()) {
            if (VLSLinkLineLayer *layer = controller->getLinkLineVisualForTopicNode(node))
                selected.append(layer);
        }
    }
    if (selected.isEmpty())
        return;
    const QPointF P = mapPointForEvent(event);
    VLSLinkLineLayer *hover = nullptr;
    // In a walkthrough no line is tested, so hover stays null and the loop below removes the marks
    // from all selected lines.
    if (runningPresentationMode() != 1) {
        for (VLSLinkLineLayer *layer : std::as_const(selected)) {
            // The hit test works in the layer's own coordinates, so the frame's corner is
            // subtracted. With a frame starting at (40, 10), map point (50, 30) becomes (10, 20).
            if (layer->hitTestWithPoint(P - layer->frame().topLeft())) {
                hover = layer;
                break;
            }
        }
    }
    // At most one line shows a mark, because the search above stops at its first hit. The others
    // are cleared even if the pointer was never on them.
    for (VLSLinkLineLayer *layer : std::as_const(selected)) {
        if (layer == hover)
            layer->mouseMoved(P);
        else
            layer->removeGhostPoint();
    }
}

void VLSCanvasMouseDispatch::updateHoverCursor(const VLSMouseEvent &event)
{
    // The cursor is set on the viewport, since that is the widget of a QGraphicsView that lies
    // under the pointer. The attribute test avoids unsetting a cursor that was never set.
    QWidget *viewport = m_canvas->viewport();
    if (const auto cursor = m_cursorRects->cursorAtPoint(mapPointForEvent(event)))
        viewport->setCursor(*cursor);
    else if (viewport->testAttribute(Qt::WA_SetCursor))
        viewport->unsetCursor();
}

// Gestures other than a swipe return false and stay unaccepted, so the caller can treat them in
// its own way.
bool VLSCanvasMouseDispatch::swipeWithEvent(QNativeGestureEvent *event)
{
    if (!event || event->gestureType() != Qt::SwipeNativeGesture)
        return false;
    // The delta is in the canvas's own units (map units).
    const QPointF delta = event->delta();
    // Asking for the whole visible rectangle, shifted by the delta and with no margins, scrolls by
    // just that delta. The canvas's extent limits how far it goes.
    const QRectF visible = m_canvas->mapToScene(m_canvas->viewport()->rect()).boundingRect();
    m_canvas->ensureVisible(visible.translated(delta), 0, 0);
    event->accept();
    return true;
}

// --- Link lines -------------------------------------------------------------------------------------

QList<VLDTopicNode *> VLSCanvasMouseDispatch::linkLineNodesUnderPoint(const QPointF &mapPoint) const
{
    QList<VLDTopicNode *> result;
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    // A walkthrough leaves link lines out.
    if (!controller || runningPresentationMode() == 1)
        return result;
    const QList<VLSLinkLineLayer *> layers = controller->linkLineLayers();
    // The last line in the map's list is drawn uppermost.
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        VLSLinkLineLayer *layer = *it;
        // Hidden or fully transparent lines, and layers whose node has gone, cannot be hit, so a
        // click passes through them to whatever lies below.
        const auto node = layer->linkLineNode();
        if (!node || !layer->isVisible() || layer->opacity() <= 0)
            continue;
        if (layer->hitTestWithPoint(mapPoint - layer->frame().topLeft()))
            result.append(node.get());
    }
    return result;
}

// Link lines come before topics in the result, so the first entry is a link line whenever one is
// under the point. The press handling relies on this when it takes the first node as the one
// pressed.
QList<VLDTopicNode *> VLSCanvasMouseDispatch::nodesUnderMapPoint(const QPointF &mapPoint) const
{
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLDMap *map = m_canvas->map();
    QList<VLDTopicNode *> nodes = linkLineNodesUnderPoint(mapPoint);
    if (!controller || !map)
        return nodes;
    // The controller's search expects layer coordinates. At a scale factor of 2, map point (100,
    // 50) is looked up as (200, 100).
    for (VLDTopicNode *node : controller->topicNodesUnderPoint(mapPoint * controller->scaleFactor())) {
        if (mouseDispatchNodeIsLive(node, map))
            nodes.append(node);
    }
    return nodes;
}

void VLSCanvasMouseDispatch::updateLinkLineSelection()
{
    // To be called after link lines enter or leave the selection, because the layers do not learn
    // of it from the selection calls made here.
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    if (!controller)
        return;
    for (VLSLinkLineLayer *layer : controller->linkLineLayers()) {
        // The handler is installed when a layer is first met and not replaced later. It holds the
        // dispatch weakly, since a layer may outlive it.
        if (!layer->hasDeleteLinkLineHandler()) {
            layer->setDeleteLinkLineHandler(
                [dispatch = QPointer<VLSCanvasMouseDispatch>(this)](VLSLinkLineLayer *line) {
                    if (dispatch)
                        dispatch->deleteLinkLine(line);
                });
        }
        layer->updateSelectionStatus();
        layer->setNeedsDisplay();
    }
}

// Returns whether a vertex was deleted, so a caller can fall back to deleting the selection when
// there was none. It stops after the first line that has a selected vertex, leaving other selected
// lines untouched.
bool VLSCanvasMouseDispatch::deleteSelectedLinkLinePoint()
{
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLDMap *map = m_canvas->map();
    if (!controller || !map)
        return false;
    for (VLDTopicNode *node : map->selectedTopicNodes()) {
        VLSLinkLineLayer *layer =
            node && node->isLinkLine() ? controller->getLinkLineVisualForTopicNode(node) : nullptr;
        if (layer && layer->hasSelectedPoint()) {
            layer->deletePoint();
            return true;
        }
    }
    return false;
}

void VLSCanvasMouseDispatch::deleteLinkLine(VLSLinkLineLayer *layer)
{
    VLDMap *map = m_canvas->map();
    // The shared pointer keeps the node alive through its own removal, during which the layer that
    // supplied it may be destroyed.
    const auto node = layer ? layer->linkLineNode() : nullptr;
    if (!map || !node)
        return;
    // The window's Delete deletes the selection, which holds the line.
    VLPersistentDocument *document = map->persistentDocument();
    // The cast to VLCommandTarget fails for a window that does not take commands, and a null
    // target leads to the direct removal further down.
    auto *target = document ? dynamic_cast<VLCommandTarget *>(document->mainWindowController()) : nullptr;
    if (target && target->respondsToSelector(QStringLiteral("delete:"))) {
        // The command works on the whole selection, so the selection is first narrowed to this
        // line. Otherwise other selected topics would be deleted along with it.
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(node.get());
        target->performSelector(QStringLiteral("delete:"), nullptr);
        return;
    }
    // With no command to call, the line is taken out of the selection before it leaves the map, so
    // the selection never refers to a removed node.
    map->removeTopicNodeFromSelection(node.get());
    map->removeLinkLine(node);
}

// --- Tracking ---------------------------------------------------------------------------------------

void VLSCanvasMouseDispatch::beginTracking(std::unique_ptr<VLSMouseTracker> tracker)
{
    // Any earlier gesture gets its cancelTracking call before it is replaced. The new tracker has
    // already been constructed by then, so its constructor must not count on the old gesture
    // having ended.
    cancelTracking();
    m_tracker = std::move(tracker);
}

// Abandons the gesture without a release, so no click action follows. Calling it with no gesture
// running just stops the timers.
void VLSCanvasMouseDispatch::cancelTracking()
{
    stopPeriodicEvents();
    // Moving the pointer out leaves m_tracker empty before the tracker is told, so a nested call
    // finds nothing left to cancel. The tracker is destroyed when the block ends.
    if (auto tracker = std::move(m_tracker))
        tracker->cancelTracking();
}

// The caller must have checked that a tracker exists, because it is used here without a test.
void VLSCanvasMouseDispatch::finishTracking(const VLSMouseEvent &release)
{
    // The tracker leaves first: its release may start the next gesture.
    std::unique_ptr<VLSMouseTracker> tracker = std::move(m_tracker);
    // The timers stop before the release is delivered. Stopping them afterwards would also kill
    // ticks that a new gesture, begun from that release, had started.
    stopPeriodicEvents();
    tracker->mouseReleased(release);
}

// Both times are in seconds and are rounded to whole milliseconds, so 0.1 becomes 100. Calling
// this again restarts the delay, which is why a tracker that wants steady ticks checks
// periodicEventsRunning first.
void VLSCanvasMouseDispatch::startPeriodicEvents(double delay, double period)
{
    stopPeriodicEvents();
    m_periodic.setInterval(int(std::lround(period * 1000)));
    m_periodicDelay.start(int(std::lround(delay * 1000)));
}

void VLSCanvasMouseDispatch::stopPeriodicEvents()
{
    // Both timers have to stop, because the delay timer would otherwise start the repeating one
    // again.
    m_periodicDelay.stop();
    m_periodic.stop();
}

void VLSCanvasMouseDispatch::periodicTick()
{
    // A tick that finds no tracker shuts the timers down, so they cannot keep running after their
    // gesture has gone.
    if (m_tracker)
        m_tracker->periodicEvent();
    else
        stopPeriodicEvents();
}

// --- Points -----------------------------------------------------------------------------------------

QPointF VLSCanvasMouseDispatch::mapPointForEvent(const VLSMouseEvent &event) const
{
    // mapToScene takes whole pixels, so the rounded-off part is added back in map units. At view
    // scale 2, a position of 10.75 rounds to 11 and the remainder of -0.25 adds -0.125 map units.
    // Without this, slow drags on a zoomed canvas would move in steps.
    return m_canvas->mapToScene(event.position.toPoint())
           + (event.position - event.position.toPoint()) / m_canvas->viewScale();
}

QPointF VLSCanvasMouseDispatch::layerPointForEvent(const VLSMouseEvent &event) const
{
    // Layer coordinates are map coordinates times the controller's scale factor. The view scale
    // stands in for it when there is no controller.
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    const double s = controller ? controller->scaleFactor() : m_canvas->viewScale();
    return mapPointForEvent(event) * s;
}

// Converts to coordinates relative to the topic's own origin, in map units. With layer point (300,
// 200), a topic at (100, 50) and scale 2, the result is (300 - 200, 200 - 100) / 2 = (50, 50).
QPointF VLSCanvasMouseDispatch::topicPointForLayerPoint(const QPointF &layerPoint, VLDTopicNode *node) const
{
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLVTopicNodeVisual *visual = controller ? controller->getTopicVisualForTopicNode(node) : nullptr;
    const auto layout = visual ? visual->latestLayoutData() : std::nullopt;
    const double s = controller ? controller->scaleFactor() : 1.0;
    // Without a layout the location falls back to the origin, so the result is simply the point in
    // map units.
    const QPointF location = layout ? layout->absoluteLocation : QPointF();
    return (layerPoint - location * s) / s;
}

// --- Presentation -------------------------------------------------------------------------------------

VLPresentationControlling *VLSCanvasMouseDispatch::presentationController() const
{
    // Any missing link in the chain from map to document to window gives null, which the callers
    // read as no presentation.
    VLDMap *map = m_canvas->map();
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    return window ? window->presentationController() : nullptr;
}

// The result is -1 when nothing is running. As the press handling uses the values, 0 is the slide
// show and 1 the walkthrough, so a bare test for non-zero would be wrong.
int VLSCanvasMouseDispatch::runningPresentationMode() const
{
    VLPresentationControlling *presentation = presentationController();
    return presentation && presentation->isRunningPresentation() ? presentation->presentationMode() : -1;
}

VLSPresentationClicks *VLSCanvasMouseDispatch::presentationClicks() const
{
    // A presentation controller need not offer these click methods, so callers have to check for
    // null even while a presentation runs.
    return dynamic_cast<VLSPresentationClicks *>(presentationController());
}

bool VLSCanvasMouseDispatch::isPresenting() const
{
    const int mode = runningPresentationMode();
    return mode == 0 || mode == 1;
}

// --- The press ------------------------------------------------------------------------------------------

void VLSCanvasMouseDispatch::mouseDown(const VLSMouseEvent &event)
{
    // A press while a gesture still runs (its release was lost) ends it.
    if (m_tracker)
        cancelTracking();
    // 1. Key window, first responder.
    if (QWidget *window = m_canvas->window()) {
        // The window comes forward before anything else, so even a press that is not used further
        // down still activates it.
        window->raise();
        window->activateWindow();
    }
    m_canvas->setFocus(Qt::MouseFocusReason);
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    // Without a controller or a map, the press has no more effect than giving the canvas the
    // focus.
    if (!controller || !m_canvas->map())
        return;

    // 2. Topic controls.
    if (m_topicControls->dealWithTopicControls(event))
        return;

    // 3. (The nodes under the pointer are found after the presentation
    // steps, which may change what is shown.)
    const QPointF P = mapPointForEvent(event);

    // 4. A selected link line under the pointer takes the press: its
    // handles, a new vertex, or its own menu.
    for (VLDTopicNode *node : linkLineNodesUnderPoint(P)) {
        const auto view = node->view();
        VLSLinkLineLayer *layer = controller->getLinkLineVisualForTopicNode(node);
        // Unselected lines are passed over here and are treated like topics later on. So the first
        // click selects a line and a later one edits it.
        if (!view || !view->isSelected() || !layer)
            continue;
        if (layer->mouseDown(P, event.isControlAlone(), event.globalPosition.toPoint(), m_canvas))
            beginTracking(std::make_unique<VLSLinkLineTracker>(this, node));
        // The press is used up even if the layer did not ask for a drag, for instance after it
        // showed its menu. Nothing lying below a selected line reacts to it.
        return;
    }

    // 5. Control alone: the context menu, the selection as it was.
    if (event.isControlAlone()) {
        contextMenuForEvent(event);
        return;
    }

    // 6. Action items.
    if (QGraphicsScene *scene = m_canvas->holderLayer()->scene()) {
        // The scene search goes by bounding rectangles with the topmost item first and gives
        // candidates alone. The part's own hit test decides.
        const auto items = scene->items(P, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
        for (QGraphicsItem *item : items) {
            // Comparing the item type first is what makes the static_cast below valid, as the
            // scene holds other kinds of items too.
            if (item->type() != VLSGenericPartVisualLayer::Type)
                continue;
            auto *part = static_cast<VLSGenericPartVisualLayer *>(item);
            if (part->partType() == VLVPartType::ActionItems && part->isVisible() && part->hitTestWithPoint(P)) {
                // Part layers work in map coordinates (their layer scale is 1).
                part->mouseClickedAtPoint(P);
                return;
            }
        }
    }

    // The mode is read at this point because the earlier steps may have run code that starts or
    // ends a presentation.
    const int mode = runningPresentationMode();
    const bool presenting = mode == 0 || mode == 1;
    // 7. Slide show.
    if (mode == 0) {
        // The flag becomes true for a double click alone. A single press is kept back by
        // slideShowClick until it turns out to be a stroke, a double click or a request for the
        // next slide.
        bool goOn = false;
        slideShowClick(event, &goOn);
        if (!goOn)
            return;
    }
    // 8. Walkthrough: hide what covers the slide, else perhaps a stroke.
    if (mode == 1) {
        if (VLSPresentationClicks *clicks = presentationClicks()) {
            // If something was covering the slide, this press just uncovers it and does nothing to
            // the topics beneath.
            if (clicks->hideColoredScreen())
                return;
        }
        // The callback runs at the release, after the caller's event has gone, so it carries its
        // own copy of the press.
        const VLSMouseEvent press = event;
        // Whether the press meant a stroke or a click is known at the release. If nothing was
        // drawn, the topics are handled then, from the place where the press happened.
        beginFreehandStroke(event, [this, press](bool drawn) {
            if (!drawn)
                mouseDownOnTopics(press, true, 1);
        });
        return;
    }
    mouseDownOnTopics(event, presenting, mode);
}

// Also runs from a stroke's callback in a walkthrough, when the button is already up. The mode is
// therefore passed in by the caller instead of being read again.
void VLSCanvasMouseDispatch::mouseDownOnTopics(const VLSMouseEvent &event, bool presenting, int mode)
{
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLDMap *map = m_canvas->map();
    if (!controller || !map)
        return;
    // L is the press in layer coordinates, which visuals use for handles and adornments. The node
    // search takes map coordinates and does its own scaling.
    const double s = controller->scaleFactor();
    const QPointF L = mapPointForEvent(event) * s;
    const QList<VLDTopicNode *> N = nodesUnderMapPoint(mapPointForEvent(event));

    // 9. Toggle, never during a walkthrough.
    const bool toggle = event.isToggle() && mode != 1;

    // 10., 11. Nothing, or only boundaries, under the pointer: rubber band.
    const bool onlyBoundaries =
        !N.isEmpty() && std::all_of(N.cbegin(), N.cend(), [](VLDTopicNode *node) { return node->isBoundary(); });
    // The emptiness test in onlyBoundaries matters because all_of is true for an empty list.
    // Boundaries surround topics, so outside a presentation a press inside one starts a selection
    // rectangle, while in a presentation the boundary itself is treated as the pressed node.
    if (N.isEmpty() || (onlyBoundaries && !presenting)) {
        if (N.isEmpty() && mode == 1)
            return;
        // A connected receiver takes over the rubber band completely. The canvas's own version
        // runs only when nobody listens.
        if (isSignalConnected(QMetaMethod::fromSignal(&VLSCanvasMouseDispatch::rubberbandSelectWithEvent))) {
            emit rubberbandSelectWithEvent(event);
            return;
        }
        m_canvas->rubberbandSelectWithEvent(event);
        return;
    }

    // 12. Resize handles.
    if (!presenting) {
        // All nodes under the pointer are tried, not just the first, so a selected topic's handle
        // still works when another node overlaps it.
        for (VLDTopicNode *node : N) {
            if (node->isLinkLine())
                continue;
            VLVTopicNodeVisual *visual = controller->getTopicVisualForTopicNode(node);
            // Only a selected topic shows (and so offers) its handles.
            const auto nodeView = node->view();
            if (!visual || !nodeView || !nodeView->isSelected())
                continue;
            // The edges of a side image, as the selected content offers them.
            const int imageHandle = visual->enclosedImageResizeHandleAtPoint(topicPointForLayerPoint(L, node));
            // Image edges are tested before the topic's own handles, so where the two overlap the
            // image edge wins. This test takes a point relative to the topic, whereas the handle
            // test below takes layer coordinates.
            if (imageHandle != VLVTopicNodeVisual::NoImageHandle) {
                if (isSignalConnected(QMetaMethod::fromSignal(&VLSCanvasMouseDispatch::internalResizeVisual)))
                    emit internalResizeVisual(visual, imageHandle, event);
                else
                    trackInternalResize(visual, imageHandle, event);
                return;
            }
            // With an image selected inside the topic, the topic's own handles are not offered.
            // They apply when nothing or the text is the selected content.
            const int content = visual->selectedContent();
            if (content == VLVTopicNodeVisual::NoContent || content == VLVTopicNodeVisual::TextContent) {
                const int handle = visual->resizeHandleUnderPoint(L);
                if (handle != VLVTopicNodeVisual::NoHandle) {
                    resizeTopicNodeVisual(visual, handle, event);
                    return;
                }
            }
        }
    }

    // 13. The topic pressed.
    VLDTopicNode *T = N.first();
    // Selection changes run other code, and the trackers below outlast this call, so the node is
    // held by shared pointer from here on.
    const std::shared_ptr<VLObject> holdT = mouseDispatchHold(T);
    const auto view = T->view();
    // Noted before the selection is cleared, since the later steps need the state at the time of
    // the press. It is false in any presentation, so a press there selects the topic afresh.
    const bool wasSelected = !presenting && view && view->isSelected();
    // A link line not yet selected: selected (or toggled) like a topic.
    if (T->isLinkLine()) {
        // A plain press on an unselected line replaces the selection. With the toggle modifier the
        // rest stays, and a line that was selected leaves it.
        if (!wasSelected && !toggle)
            map->clearSelectedTopicNodes();
        if (toggle && wasSelected)
            map->removeTopicNodeFromSelection(T);
        else if (!wasSelected)
            map->addTopicNodeToSelection(T);
        updateLinkLineSelection();
        return;
    }
    VLVTopicNodeVisual *V = controller->getTopicVisualForTopicNode(T);
    // A node without a visual ends the press here, before the selection has been changed.
    if (!V)
        return;
    // The checkbox and adornment steps come after this, so a plain press on either of them in an
    // unselected topic already clears the former selection.
    if (!wasSelected && !toggle)
        map->clearSelectedTopicNodes();

    // 14. Checkbox.
    if (!presenting) {
        // The cast gives null when the topic's shape is of another kind. Such a topic has no
        // checkbox to test, and the press moves on to the next step.
        auto *shape = dynamic_cast<VLMTopicShapeModelBase *>(
            V->topicNodeViewModel() ? V->topicNodeViewModel()->topicShapeModel().get() : nullptr);
        const auto checkbox = shape ? shape->partModelForPartType(VLVPartType::Checkbox) : nullptr;
        const auto layout = V->latestLayoutData();
        if (checkbox && layout) {
            // The checkbox bounds are relative to the topic, so they are shifted to map units and
            // then scaled. A 16 by 16 box at (10, 10) in a topic at (100, 50) with scale 2 gives a
            // layer rectangle at (220, 120) sized 32 by 32.
            const QRectF box = checkbox->boundsWithMarginApplied().translated(layout->absoluteLocation);
            const QRectF layerBox(box.topLeft() * s, box.size() * s);
            if (layerBox.contains(L)) {
                auto tracker = std::make_unique<VLSFunctionTracker>();
                // The state changes at the release, and only if the pointer is still inside the
                // rectangle noted at the press. Sliding off the box before letting go leaves it
                // unchanged.
                tracker->released = [this, holdT, layerBox](const VLSMouseEvent &release) {
                    auto *node = static_cast<VLDTopicNode *>(holdT.get());
                    if (!layerBox.contains(layerPointForEvent(release))
                        || !mouseDispatchNodeIsLive(node, m_canvas->map()))
                        return;
                    const auto topic = node->topic();
                    if (!topic)
                        return;
                    // A topic with no state, or one whose state is not a number, is left alone
                    // rather than being read as 0.
                    const QVariant state = topic->checkedState();
                    bool ok = false;
                    const int value = state.toInt(&ok);
                    if (!state.isValid() || !ok)
                        return;
                    // -1 (mixed) → 0 → 1 → -1; other values stay.
                    if (value == -1)
                        topic->setCheckedState(0);
                    else if (value == 0)
                        topic->setCheckedState(1);
                    else if (value == 1)
                        topic->setCheckedState(-1);
                };
                beginTracking(std::move(tracker));
                return;
            }
        }
    }

    // 15. Adornments: a drag from one drags it out; a click goes on below.
    if (!presenting && V->adornmentUnderPoint(L)) {
        auto tracker = std::make_unique<VLSFunctionTracker>();
        const VLSMouseEvent press = event;
        // The first drag ends the waiting whatever happens, because both paths return false. The
        // release then no longer counts as a click. The visual is looked up again since the one
        // pressed may have been replaced.
        tracker->dragged = [this, holdT, press](const VLSMouseEvent &drag) {
            VLVMapVisualController *visuals = m_canvas->mapVisualController();
            auto *node = static_cast<VLDTopicNode *>(holdT.get());
            VLVTopicNodeVisual *visual = visuals ? visuals->getTopicVisualForTopicNode(node) : nullptr;
            if (!visual || !mouseDispatchNodeIsLive(node, m_canvas->map()))
                return false;
            emit beginAdornmentDragWithEvent(visual, press, drag);
            return false;
        };
        // Reached when the button came up without a drag. The selection step runs now with the
        // state noted at the press, and the last argument tells it that no further release will
        // come.
        tracker->released = [this, holdT, press, toggle, wasSelected](const VLSMouseEvent &) {
            auto *node = static_cast<VLDTopicNode *>(holdT.get());
            if (mouseDispatchNodeIsLive(node, m_canvas->map()))
                mouseDownOnSelection(press, node, toggle, wasSelected, true);
        };
        beginTracking(std::move(tracker));
        return;
    }
    mouseDownOnSelection(event, T, toggle, wasSelected, false);
}

// Requires that a plain press on an unselected topic has already cleared the selection, as
// mouseDownOnTopics does, because the topic is just added here. With released true the button is
// already up, so side images must not wait for a drag.
void VLSCanvasMouseDispatch::mouseDownOnSelection(const VLSMouseEvent &event, VLDTopicNode *T, bool toggle,
                                                  bool wasSelected, bool released)
{
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLDMap *map = m_canvas->map();
    VLVTopicNodeVisual *V = controller ? controller->getTopicVisualForTopicNode(T) : nullptr;
    if (!map || !V)
        return;
    const std::shared_ptr<VLObject> holdT = mouseDispatchHold(T);
    const QPointF L = mapPointForEvent(event) * controller->scaleFactor();

    // 16. Toggle.
    if (toggle) {
        if (wasSelected)
            map->removeTopicNodeFromSelection(T);
        else
            map->addTopicNodeToSelection(T);
        // Content selection belongs to a topic selected by itself, so toggling drops it, whichever
        // way the toggle went.
        V->setSelectedContent(VLVTopicNodeVisual::NoContent);
        return;
    }
    // 17. A topic not selected becomes the selection.
    if (!wasSelected) {
        // The first click selects the topic as a whole. Its text or images react from the next
        // click on, when wasSelected is true.
        map->addTopicNodeToSelection(T);
        V->setSelectedContent(VLVTopicNodeVisual::NoContent);
        return;
    }

    // 18. Content of a selected topic.
    const QPointF topicPoint = topicPointForLayerPoint(L, T);
    const int c = V->contentTypeAtPoint(topicPoint);
    // The range test depends on the side image values lying in one unbroken run from
    // LeftImageContent to BottomImageContent, so new content values must not be placed between
    // them.
    if (c >= VLVTopicNodeVisual::LeftImageContent && c <= VLVTopicNodeVisual::BottomImageContent) {
        // Shared by the immediate path and the release path. It fetches the visual again because
        // at a release the one from the press may have been replaced.
        const auto selectImage = [this, holdT, c] {
            VLVMapVisualController *visuals = m_canvas->mapVisualController();
            auto *node = static_cast<VLDTopicNode *>(holdT.get());
            VLVTopicNodeVisual *visual = visuals ? visuals->getTopicVisualForTopicNode(node) : nullptr;
            if (!visual || !mouseDispatchNodeIsLive(node, m_canvas->map()))
                return;
            const auto topic = node->topic();
            // Each image pointer is turned into 0 or 1, so the sum is the number of sides that
            // carry an image, from 0 to 4.
            const int images = topic ? int(bool(topic->imageTop())) + int(bool(topic->imageBottom()))
                                           + int(bool(topic->imageLeft())) + int(bool(topic->imageRight()))
                                     : 0;
            // A topic that consists of a single image and no text selects its text content
            // instead. With a left image alone the count is 1 and TextContent is chosen, while
            // with left and top images the clicked side c is selected.
            if (topic && !topic->hasTopicText() && images == 1)
                visual->setSelectedContent(VLVTopicNodeVisual::TextContent);
            else
                visual->setSelectedContent(c);
        };
        // After an adornment click the button is already up.
        if (released) {
            selectImage();
            return;
        }
        auto tracker = std::make_unique<VLSFunctionTracker>();
        // The first drag ends the gesture even when no receiver is connected, so moving the
        // pointer prevents the image from being selected at the release.
        tracker->dragged = [this, holdT, c](const VLSMouseEvent &drag) {
            VLVMapVisualController *visuals = m_canvas->mapVisualController();
            auto *node = static_cast<VLDTopicNode *>(holdT.get());
            VLVTopicNodeVisual *visual = visuals ? visuals->getTopicVisualForTopicNode(node) : nullptr;
            if (visual
                && isSignalConnected(QMetaMethod::fromSignal(&VLSCanvasMouseDispatch::beginDragOfInternalImageContent)))
                emit beginDragOfInternalImageContent(c, visual, drag);
            return false;
        };
        tracker->released = [selectImage](const VLSMouseEvent &) { selectImage(); };
        beginTracking(std::move(tracker));
        return;
    }
    if (c == VLVTopicNodeVisual::TextContent) {
        // The text is marked as selected before the signal, so the receivers already find the
        // visual in that state.
        V->setSelectedContent(VLVTopicNodeVisual::TextContent);
        // The receivers get the point in window coordinates, not relative to the viewport,
        // together with the click count so they can tell a double click.
        const QPointF inWindow = m_canvas->viewport()->mapTo(m_canvas->window(), event.position.toPoint());
        emit beginEditingVisual(V, inWindow, event.clickCount);
        // Starting to edit may rebuild the visual or remove the topic. The content is set again
        // only if the same visual is still in use, and it is worked out anew because the layout
        // may have shifted under the unchanged topic point.
        if (VLVTopicNodeVisual *after = controller->getTopicVisualForTopicNode(T);
            after == V && mouseDispatchNodeIsLive(T, map))
            V->setSelectedContent(V->contentTypeAtPoint(topicPoint));
        return;
    }
    // What remains is neither text nor a side image, including the case of no content at that
    // point, which drops any earlier content selection.
    V->setSelectedContent(c);
}

// --- Resizing a side image -----------------------------------------------------------------------------

namespace {

// Moves an image's edge by the pointer's movement `d` (map units).
void mouseDispatchApplyImageHandle(VLMTopicShapeModelBase *shape, int handle, QPointF d)
{
    // Odd handles change the inner size of a single image, and even ones shift the boundary
    // between an image and the text, naming the upper or left part first. Top and bottom use the
    // vertical movement, left and right the horizontal one.
    switch (handle) {
    case 1:
        shape->changeImageInnerHeightForPart(VLVPartType::ImageTop, d.y());
        break;
    case 2:
        shape->changeHeightOfPositivePart(VLVPartType::ImageTop, VLVPartType::Text, d.y());
        break;
    case 3:
        // The sign is turned for the bottom and right images, whose inner edges lie on the
        // opposite side. Moving 4 units down passes 4 for a top image but -4 for a bottom one.
        shape->changeImageInnerHeightForPart(VLVPartType::ImageBottom, -d.y());
        break;
    case 4:
        shape->changeHeightOfPositivePart(VLVPartType::Text, VLVPartType::ImageBottom, d.y());
        break;
    case 5:
        shape->changeImageInnerWidthForPart(VLVPartType::ImageLeft, d.x());
        break;
    case 6:
        shape->changeWidthOfPositivePart(VLVPartType::ImageLeft, VLVPartType::Text, d.x());
        break;
    case 7:
        shape->changeImageInnerWidthForPart(VLVPartType::ImageRight, -d.x());
        break;
    case 8:
        shape->changeWidthOfPositivePart(VLVPartType::Text, VLVPartType::ImageRight, d.x());
        break;
    default:
        break;
    }
}

// One undo group around a whole drag, so that the view-record changes of
// every step undo together; closed at the release, when the gesture is
// abandoned, or when the tracker goes.
class VLSGestureUndoGroup
{
public:
    // Without a document or an undo manager no group is opened, and end() then has nothing to do.
    explicit VLSGestureUndoGroup(VLDTopicNode *node)
    {
        VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
        if (VLUndoManager *undo = document ? document->undoManager() : nullptr) {
            undo->beginUndoGrouping();
            m_undo = undo;
        }
    }
    ~VLSGestureUndoGroup() { end(); }
    // A copy would close the same group a second time, so the group has exactly one owner.
    VLSGestureUndoGroup(const VLSGestureUndoGroup &) = delete;
    VLSGestureUndoGroup &operator=(const VLSGestureUndoGroup &) = delete;
    void end()
    {
        if (VLUndoManager *undo = m_undo) {
            // Cleared before the group is closed, so the release, the cancel and the destructor
            // can each call end() and just the first call counts. The weak pointer also covers an
            // undo manager destroyed during the drag.
            m_undo = nullptr;
            // The level is checked because the group may have been closed elsewhere meanwhile, and
            // ending one that is not open would upset the undo manager.
            if (undo->groupingLevel() > 0)
                undo->endUndoGrouping();
        }
    }

private:
    QPointer<VLUndoManager> m_undo;
};

// The drag of a side image's edge: each drag moves the edge by the
// pointer's movement; the whole drag is one undo step.
class VLSInternalResizeTracker : public VLSMouseTracker
{
public:
    // The undo group opens here, before the first drag, so even the first change to the image
    // falls inside it.
    VLSInternalResizeTracker(VLSCanvasMouseDispatch *dispatch, VLDTopicNode *node, int handle, QPointF start)
        : m_dispatch(dispatch),
          m_node(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this())),
          m_handle(handle),
          m_previous(start),
          m_undo(node)
    {
    }
    void mouseDragged(const VLSMouseEvent &event) override
    {
        VLVMapVisualController *controller = m_dispatch->canvas()->mapVisualController();
        VLVTopicNodeVisual *visual = controller ? controller->getTopicVisualForTopicNode(m_node.get()) : nullptr;
        VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
        auto *shape = viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
        // If the shape cannot be found, m_previous stays where it was, so the movement is applied
        // with the next drag that does find one.
        if (!shape)
            return;
        const QPointF current = m_dispatch->layerPointForEvent(event);
        const double s = controller->scaleFactor();
        // The points are in layer coordinates and the shape works in map units. At scale 1.5 a
        // movement of 30 becomes 20.
        mouseDispatchApplyImageHandle(shape, m_handle, (current - m_previous) / s);
        // Movement is counted from step to step, because the shape has already taken in the
        // earlier steps.
        m_previous = current;
    }
    void mouseReleased(const VLSMouseEvent &) override { m_undo.end(); }
    void cancelTracking() override { m_undo.end(); }

private:
    VLSCanvasMouseDispatch *m_dispatch;
    std::shared_ptr<VLDTopicNode> m_node;
    int m_handle;
    QPointF m_previous;
    VLSGestureUndoGroup m_undo;
};

} // namespace

void VLSCanvasMouseDispatch::trackInternalResize(VLVTopicNodeVisual *visual, int handle, const VLSMouseEvent &event)
{
    VLDTopicNode *node = visual ? visual->topicNode() : nullptr;
    // These bounds match the cases of mouseDispatchApplyImageHandle. Anything outside them would
    // open an undo group and a gesture with no effect.
    if (!node || handle < 1 || handle > 8)
        return;
    beginTracking(std::make_unique<VLSInternalResizeTracker>(this, node, handle, layerPointForEvent(event)));
}

// --- Moving a topic -----------------------------------------------------------------------------------

namespace {

// Gives null when the layout behind the view model is of another kind. Callers take that to mean
// the canvas cannot move topics.
VLMMapViewModel *mouseDispatchMapViewModelOf(VLMTopicNodeViewModel *viewModel)
{
    return viewModel ? dynamic_cast<VLMMapViewModel *>(viewModel->mapViewModel()) : nullptr;
}

// Sets the intent on the topic and all its descendants, since the whole branch moves along. A null
// intent removes it again, and every gesture that sets one has to do so at its end.
void mouseDispatchSetBranchIntent(VLDTopicNode *node, const std::shared_ptr<VLAnimationIntent> &intent)
{
    for (const auto &each : node->allDescendantTopicNodesIncludingSelf())
        each->setAnimationIntent(intent);
}

// Registers the undo (or redo) step of a move with the canvas as its
// target.  The canvas is held weakly: once it has gone the step does
// nothing (the model's own step still restores the location).
void mouseDispatchRegisterMoveUndo(VLSCanvasView *canvas, const std::shared_ptr<VLDTopicNode> &node)
{
    VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
    VLUndoManager *undo = document ? document->undoManager() : nullptr;
    if (!undo || !canvas)
        return;
    // The undone step registers itself again through undoRedoFloatingTopicCalloutShapeMove.
    // Running inside an undo it becomes the redo step, and the other way round. Both references
    // are weak so that the undo stack does not keep the canvas or the topic alive.
    undo->registerUndo(canvas, [view = QPointer<VLSCanvasView>(canvas), weak = std::weak_ptr<VLDTopicNode>(node)] {
        const auto moved = weak.lock();
        if (view && moved && view->mouseDispatch())
            view->mouseDispatch()->undoRedoFloatingTopicCalloutShapeMove(moved.get());
    });
}

// Moving the focused topic with its move control: the branch follows the
// pointer through partial layouts (the model is untouched), the canvas
// scrolls while the pointer is outside it, and the release commits the move.
class VLSMoveTracker : public VLSMouseTracker
{
public:
    VLSMoveTracker(VLSCanvasMouseDispatch *dispatch, VLDTopicNode *node, const VLSMouseEvent &press)
        : m_dispatch(dispatch),
          m_node(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this())),
          m_start(dispatch->layerPointForEvent(press)),
          m_last(m_start)
    {
        // Set for the length of the drag. The release, the cancel or, failing those, the
        // destructor takes it off the branch again.
        mouseDispatchSetBranchIntent(node,
                                     VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentJump));
    }
    ~VLSMoveTracker() override
    {
        // Covers a tracker destroyed without a release or a cancel, which would otherwise leave
        // the branch with the drag's intent.
        if (!m_finished)
            mouseDispatchSetBranchIntent(m_node.get(), nullptr);
    }
    void mouseDragged(const VLSMouseEvent &event) override
    {
        if (autoscroll(event)) {
            // The event is kept because no more mouse events arrive while the pointer rests
            // outside the viewport. The ticks go on scrolling from this stored position.
            m_scrollEvent = event;
            // Started once only. Restarting at each drag would begin the delay anew, and a moving
            // pointer would never get a tick.
            if (!m_dispatch->periodicEventsRunning())
                m_dispatch->startPeriodicEvents(0.1, 0.1);
        } else if (m_dispatch->periodicEventsRunning()) {
            // Reached when the pointer is back inside the viewport, but also when the scroll bars
            // can go no further.
            m_dispatch->stopPeriodicEvents();
            m_scrollEvent.reset();
        }
        follow(m_dispatch->layerPointForEvent(event));
    }
    void periodicEvent() override
    {
        if (!m_scrollEvent)
            return;
        // The viewport position is unchanged, but after the scroll it stands for another map
        // point. The same event therefore yields a new layer point, and the branch keeps up with
        // the pointer.
        autoscroll(*m_scrollEvent);
        follow(m_dispatch->layerPointForEvent(*m_scrollEvent));
    }
    void mouseReleased(const VLSMouseEvent &event) override
    {
        m_dispatch->stopPeriodicEvents();
        m_scrollEvent.reset();
        const QPointF current = m_dispatch->layerPointForEvent(event);
        // Brings the preview up to the release point before the move is stored, as the last drag
        // may have ended elsewhere.
        follow(current);
        m_finished = true;
        VLVMapVisualController *controller = m_dispatch->canvas()->mapVisualController();
        VLMTopicNodeViewModel *viewModel = viewModelOf(controller);
        // Stores the whole way from press to release in one go, not the sum of the steps. A press
        // at layer point (100, 100) and a release at (160, 100) with scale 2 move the topic by
        // (30, 0).
        if (viewModel && controller)
            viewModel->moveTopicBy((current - m_start) / controller->scaleFactor());
        mouseDispatchSetBranchIntent(m_node.get(), nullptr);
        mouseDispatchRegisterMoveUndo(m_dispatch->canvas(), m_node);
    }
    void cancelTracking() override
    {
        // Back where the layout puts it: nothing was stored.
        m_finished = true;
        mouseDispatchSetBranchIntent(m_node.get(), nullptr);
        VLVMapVisualController *controller = m_dispatch->canvas()->mapVisualController();
        VLMTopicNodeViewModel *viewModel = viewModelOf(controller);
        // Takes back all the preview steps at once. If the press was at (100, 100), the last step
        // at (160, 100) and the scale is 2, the layout is shifted by (-30, 0). The controller
        // cannot be null here, since the map view model was reached through it.
        if (VLMMapViewModel *mapViewModel = mouseDispatchMapViewModelOf(viewModel))
            mapViewModel->partlyUpdateLayoutForModel(viewModel, (m_start - m_last) / controller->scaleFactor());
    }

private:
    VLMTopicNodeViewModel *viewModelOf(VLVMapVisualController *controller) const
    {
        VLVTopicNodeVisual *visual = controller ? controller->getTopicVisualForTopicNode(m_node.get()) : nullptr;
        return visual ? visual->topicNodeViewModel() : nullptr;
    }
    // Scrolls so that the pointer's place comes into view; whether it did.
    bool autoscroll(const VLSMouseEvent &event)
    {
        VLSCanvasView *canvas = m_dispatch->canvas();
        if (canvas->viewport()->rect().contains(event.position.toPoint()))
            return false;
        // The scroll bars are compared before and after because ensureVisible reports nothing. At
        // the edge of the canvas they do not change, the result is false and the periodic
        // scrolling stops.
        const QPoint before(canvas->horizontalScrollBar()->value(), canvas->verticalScrollBar()->value());
        canvas->ensureVisible(QRectF(m_dispatch->mapPointForEvent(event), QSizeF(1, 1)), 0, 0);
        return QPoint(canvas->horizontalScrollBar()->value(), canvas->verticalScrollBar()->value()) != before;
    }
    void follow(const QPointF &current)
    {
        VLVMapVisualController *controller = m_dispatch->canvas()->mapVisualController();
        VLMTopicNodeViewModel *viewModel = viewModelOf(controller);
        VLMMapViewModel *mapViewModel = mouseDispatchMapViewModelOf(viewModel);
        // When the view model is missing, m_last is not moved on, so the next successful step
        // makes up for the skipped distance.
        if (!mapViewModel || current == m_last)
            return;
        // Animations are off just around this update, so the branch stays under the pointer
        // instead of gliding after it.
        controller->setAnimationsDisabled(true);
        mapViewModel->partlyUpdateLayoutForModel(viewModel, (current - m_last) / controller->scaleFactor());
        controller->setAnimationsDisabled(false);
        // The controls are drawn at the topic's position, so they have to be refreshed after each
        // step to travel with it.
        m_dispatch->topicControls()->refreshDisplayOfTopicControls();
        m_last = current;
    }

    VLSCanvasMouseDispatch *m_dispatch;
    std::shared_ptr<VLDTopicNode> m_node;
    // Must stay declared ahead of m_last, because the constructor initialises m_last from it and
    // members are initialised in order of declaration.
    QPointF m_start;
    // The layer point up to which the preview has been applied. A cancel uses its distance from
    // m_start to restore the layout.
    QPointF m_last;
    std::optional<VLSMouseEvent> m_scrollEvent;
    // Tells the destructor that the branch's intents have been dealt with.
    bool m_finished = false;
};

} // namespace

void VLSCanvasMouseDispatch::undoRedoFloatingTopicCalloutShapeMove(VLDTopicNode *node)
{
    if (!node)
        return;
    // Holds the topic through the notifications below, since the raw pointer from the caller does
    // not keep it alive.
    const auto moved = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLVTopicNodeVisual *visual = controller ? controller->getTopicVisualForTopicNode(node) : nullptr;
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    if (VLMMapViewModel *mapViewModel = mouseDispatchMapViewModelOf(viewModel)) {
        mapViewModel->topicNodeViewModelMoved(viewModel);
        const auto parent = node->parent();
        if (node->isDefaultTopicType() && parent) {
            // The siblings' outline numbers follow the order on the next turn.
            for (const auto &child : parent->children()) {
                // The map view model is the timer's context, so the call is dropped if it is
                // destroyed before the next turn. The child is held weakly for the same reason.
                QTimer::singleShot(0, mapViewModel, [weakChild = std::weak_ptr<VLDTopicNode>(child)] {
                    if (const auto alive = weakChild.lock())
                        alive->refreshOutlineNumbers();
                });
            }
            // The siblings may have to be placed anew after the move, so the parent is invalidated
            // and not the moved topic alone.
            mapViewModel->invalidateLayoutForTopicNode(parent.get());
        }
    }
    // Registered even if the canvas currently shows no visual for the topic, otherwise the chain
    // of undo and redo would break off at this step.
    mouseDispatchRegisterMoveUndo(m_canvas, moved);
}

void VLSCanvasMouseDispatch::trackMoveOperationWithEvent(const VLSMouseEvent &event)
{
    VLDTopicNode *node = m_canvas->currentFocussedTopicNode();
    VLDMap *map = m_canvas->map();
    if (!node || !mouseDispatchNodeIsLive(node, map))
        return;
    // Editing is finished before the visual is looked up, because storing the text may change the
    // topic's layout or its visual.
    if (VLCanvasViewController *viewController = m_canvas->mapViewController())
        viewController->finishEditingVisual();
    VLVMapVisualController *controller = m_canvas->mapVisualController();
    VLVTopicNodeVisual *visual = controller ? controller->getTopicVisualForTopicNode(node) : nullptr;
    // Checked before tracking begins, so on a layout without movable topics the press has no
    // lasting effect beyond the end of editing.
    if (!mouseDispatchMapViewModelOf(visual ? visual->topicNodeViewModel() : nullptr)) {
        VLLogDebug(QStringLiteral("This canvas's layout does not move topics"));
        return;
    }
    beginTracking(std::make_unique<VLSMoveTracker>(this, node, event));
}

// --- Resizing a topic ------------------------------------------------------------------------------------

namespace {

// The visible area's origin, in map units.
QPointF mouseDispatchVisibleOrigin(VLSCanvasView *canvas)
{
    return canvas->visibleRect().topLeft();
}

// Scrolls so that the visible area starts at `origin` (map units), as far
// as the canvas reaches.
void mouseDispatchScrollPoint(VLSCanvasView *canvas, const QPointF &origin)
{
    // The distance is turned from map units into whole scroll bar pixels. At view scale 2 a shift
    // of 10.3 units gives 20.6 and is rounded to 21. The result can differ slightly from the
    // request, so callers that need the true position have to read it back.
    const QPointF by = (origin - mouseDispatchVisibleOrigin(canvas)) * canvas->viewScale();
    QScrollBar *horizontal = canvas->horizontalScrollBar();
    QScrollBar *vertical = canvas->verticalScrollBar();
    horizontal->setValue(horizontal->value() + int(std::lround(by.x())));
    vertical->setValue(vertical->value() + int(std::lround(by.y())));
}

VLMTopicShapeModelBase *mouseDispatchShapeOf(VLVTopicNodeVisual *visual)
{
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    return viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
}

// The drag of a topic's resize handle.  Each step gives the main content
// its new size through the shape model (which keeps its own limits), lays
// the map out at once and scrolls so that the pinned edge or corner stays
// where it was on the screen; the scroll is carried into the next step's
// movement.  The canvas keeps its size until the release, and the whole drag
// is one undo step.
class VLSTopicResizeTracker : public VLSMouseTracker
{
public:
    // Visual, topic node, shape model and map controller must all exist, since they are used here
    // without tests. resizeTopicNodeVisual checks them before it builds the tracker.
    VLSTopicResizeTracker(VLSCanvasMouseDispatch *dispatch, VLVTopicNodeVisual *visual, int handle, QPointF start)
        : m_dispatch(dispatch),
          m_node(std::static_pointer_cast<VLDTopicNode>(visual->topicNode()->shared_from_this())),
          m_shape(std::dynamic_pointer_cast<VLMTopicShapeModelBase>(visual->topicNodeViewModel()->topicShapeModel())),
          m_controller(visual->mapVisualController()->weak_from_this()),
          m_map(m_node->derivedMap()),
          m_handle(handle),
          m_previous(start),
          m_undo(m_node.get())
    {
        mouseDispatchSetBranchIntent(m_node.get(),
                                     VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentJump));
        // This and the disabled canvas resizing are states outside the tracker that last for the
        // drag. They must be undone exactly once, which finish() sees to.
        m_shape->setUpdateImmediately(true);
        visual->mapVisualController()->setDisableCanvasResize(true);
    }
    ~VLSTopicResizeTracker() override { finish(); }

    void mouseDragged(const VLSMouseEvent &event) override
    {
        VLVMapVisualController *controller = liveController();
        VLVTopicNodeVisual *visual = controller ? controller->getTopicVisualForTopicNode(m_node.get()) : nullptr;
        const auto layout = visual ? visual->latestLayoutData() : std::nullopt;
        // The drag does nothing once the topic has been given another shape model, because the
        // sizes below would then go to a model that is no longer shown.
        if (m_finished || !layout || mouseDispatchShapeOf(visual) != m_shape.get()
            || !mouseDispatchNodeIsLive(m_node.get(), m_dispatch->canvas()->map()))
            return;
        VLSCanvasView *canvas = m_dispatch->canvas();
        const QPointF current = m_dispatch->mapPointForEvent(event);
        const QSizeF old = m_shape->mainContentRect().size();
        // The movement is in map units, the same as the content size, so no scaling is needed.
        const QPointF d = current - m_previous;
        QSizeF size = old;
        if (VLSCanvasMouseDispatch::pinLocationForHandle(m_handle)) {
            // The handle values are bit flags, and a corner sets one horizontal and one vertical
            // bit. A left edge grows as the pointer moves left: from a width of 100, a movement of
            // -12 gives 112. The right edge adds the movement instead.
            if (m_handle & VLVTopicNodeVisual::LeftHandle)
                size.setWidth(old.width() - d.x());
            else if (m_handle & VLVTopicNodeVisual::RightHandle)
                size.setWidth(old.width() + d.x());
            if (m_handle & VLVTopicNodeVisual::TopHandle)
                size.setHeight(old.height() - d.y());
            else if (m_handle & VLVTopicNodeVisual::BottomHandle)
                size.setHeight(old.height() + d.y());
        }
        const QPointF before = mouseDispatchVisibleOrigin(canvas);
        // Moving along an edge, such as straight up on a left handle, changes neither dimension,
        // so the layout run is saved.
        if (size != old) {
            m_shape->setNewSizeForMainRect(size, old);
            // The layout has to be complete at this point, because the position read just below
            // decides how far to scroll.
            controller->layoutSynchronouslyForcingImmediateProcessing();
        }
        // Where the pinned point now lies, kept at its place on the screen.
        const auto placed = visual->latestLayoutData();
        // The size is read back from the shape model rather than taken from the request, as the
        // model may have limited it. The pinned point must fit what is really shown.
        const QRectF R =
            m_shape->mainContentRect().translated(placed ? placed->absoluteLocation : layout->absoluteLocation);
        const QPointF pin = m_dispatch->pinLocation();
        const QPointF pinned(R.x() + pin.x() * R.width(), R.y() + pin.y() * R.height());
        // Scrolls so that the pinned point has the same distance from the visible area's corner as
        // when the drag began.
        mouseDispatchScrollPoint(canvas, pinned - m_dispatch->pinOffset());
        // After a scroll, the same pointer position stands for a map point shifted by the same
        // amount. If current was 200 and the view scrolled by 15, m_previous becomes 215, so a
        // resting pointer gives a movement of 0. Using the measured scroll also takes in rounding
        // and the canvas's limits.
        m_previous = current + (mouseDispatchVisibleOrigin(canvas) - before);
        m_dispatch->topicControls()->refreshDisplayOfTopicControls();
    }
    void mouseReleased(const VLSMouseEvent &) override { finish(); }
    void cancelTracking() override { finish(); }

private:
    VLVMapVisualController *liveController() const
    {
        VLVMapVisualController *controller = m_dispatch->canvas()->mapVisualController();
        // Null when the canvas now shows another controller than the one the drag began with,
        // which turns further drags into nothing.
        return controller && controller == m_controller.lock().get() ? controller : nullptr;
    }
    // The end of the gesture, released or abandoned: the intents go, the
    // shape model and the canvas go back to their usual ways, the canvas
    // takes its size once, and what was stored stays one undo step.
    void finish()
    {
        // The release, the cancel and the destructor all end here. The guard keeps the immediate
        // update setting from being switched off twice for one switching on.
        if (m_finished)
            return;
        m_finished = true;
        mouseDispatchSetBranchIntent(m_node.get(), nullptr);
        // The topic's present map is noted so that it can be compared with the one from the start
        // of the drag.
        const auto mapNow = m_node->derivedMap();
        m_shape->setUpdateImmediately(false);
        // A topic taken out of its map meanwhile announces to no map: the
        // canvas's count of immediate updates is brought back all the same.
        if (const auto map = m_map.lock(); map && map != mapNow)
            VLNotificationCenter::defaultCenter().postNotificationName(VLDecrementImmediateUpdateCount, map.get());
        if (const auto controller = m_controller.lock()) {
            auto *visuals = static_cast<VLVMapVisualController *>(controller.get());
            // Resizing must be allowed again before the size update that follows, which makes up
            // for the updates held back during the drag.
            visuals->setDisableCanvasResize(false);
            visuals->updateCanvasSize();
        }
        // Closed last, so that changes made while cleaning up still belong to the same undo step.
        m_undo.end();
    }

    VLSCanvasMouseDispatch *m_dispatch;
    std::shared_ptr<VLDTopicNode> m_node;
    std::shared_ptr<VLMTopicShapeModelBase> m_shape;
    std::weak_ptr<VLObject> m_controller;
    std::weak_ptr<VLDMap> m_map;
    int m_handle;
    QPointF m_previous;
    // Initialised before the constructor's body runs, so the group is open before anything there
    // touches the model.
    VLSGestureUndoGroup m_undo;
    bool m_finished = false;
};

} // namespace

// Gives the point that must stay in place, as fractions of the content's width and height. It lies
// opposite the dragged handle: the left edge pins the middle of the right side at (1, 0.5), and
// the top left corner pins the bottom right at (1, 1). Values that are no known handle give
// nothing, and the drag then leaves the size alone.
std::optional<QPointF> VLSCanvasMouseDispatch::pinLocationForHandle(int handle)
{
    switch (handle) {
    case VLVTopicNodeVisual::TopHandle:
        return QPointF(0.5, 1);
    case VLVTopicNodeVisual::BottomHandle:
        return QPointF(0.5, 0);
    case VLVTopicNodeVisual::LeftHandle:
        return QPointF(1, 0.5);
    case VLVTopicNodeVisual::TopLeftHandle:
        return QPointF(1, 1);
    case VLVTopicNodeVisual::BottomLeftHandle:
        return QPointF(1, 0);
    case VLVTopicNodeVisual::RightHandle:
        return QPointF(0, 0.5);
    case VLVTopicNodeVisual::TopRightHandle:
        return QPointF(0, 1);
    case VLVTopicNodeVisual::BottomRightHandle:
        return QPointF(0, 0);
    default:
        return std::nullopt;
    }
}

void VLSCanvasMouseDispatch::resizeTopicNodeVisual(VLVTopicNodeVisual *visual, int handle, const VLSMouseEvent &event)
{
    VLDTopicNode *node = visual ? visual->topicNode() : nullptr;
    const auto layout = visual ? visual->latestLayoutData() : std::nullopt;
    // These checks are what the tracker's constructor relies on. A topic that is no longer in the
    // map is refused too.
    if (!node || !layout || !mouseDispatchShapeOf(visual) || !visual->mapVisualController()
        || !mouseDispatchNodeIsLive(node, m_canvas->map()))
        return;
    // The scroll origin is noted before the gesture starts, and the pin offset below is measured
    // from it.
    m_originalScrollPoint = mouseDispatchVisibleOrigin(m_canvas);
    if (const auto pin = pinLocationForHandle(handle))
        m_pinLocation = *pin;
    const QRectF R = mouseDispatchShapeOf(visual)->mainContentRect().translated(layout->absoluteLocation);
    // The pinned point's distance from the visible corner, in map units. For content at (100, 50)
    // sized 80 by 40 and a left handle, the pin lies at (180, 70), and with the visible area
    // starting at (20, 10) the offset is (160, 60).
    m_pinOffset = QPointF(R.x() + m_pinLocation.x() * R.width() - m_originalScrollPoint.x(),
                          R.y() + m_pinLocation.y() * R.height() - m_originalScrollPoint.y());
    beginTracking(std::make_unique<VLSTopicResizeTracker>(this, visual, handle, mapPointForEvent(event)));
}

// --- Slide show and freehand strokes ---------------------------------------------------------------------

bool VLSCanvasMouseDispatch::slideShowClick(const VLSMouseEvent &event, bool *goOn)
{
    *goOn = false;
    // A press passes through up to three stages: it may uncover the slide, it may become a stroke,
    // and otherwise it waits to see whether a second click follows. While goOn is false the caller
    // does nothing more with it.
    VLSPresentationClicks *presentation = presentationClicks();
    if (presentation && presentation->hideColoredScreen())
        return true;
    if (event.clickCount == 2) {
        // The first click of the pair is still waiting for its timer. Cancelling it keeps a double
        // click on a topic from also changing the slide.
        cancelWaitingClick();
        *goOn = true;
        return false;
    }
    // True when the timer has replayed the waiting press, or when another single press arrives
    // before it runs out. Either way the wait is over and one slide is advanced.
    if (m_potentiallyHandlingDoubleClick) {
        cancelWaitingClick();
        if (presentation)
            presentation->nextSlide();
        return true;
    }
    const VLSMouseEvent press = event;
    // The waiting begins at the release, and only if no stroke was drawn. The double click
    // interval is thus counted from the release, and drawing never leads to the next slide.
    beginFreehandStroke(event, [this, press](bool drawn) {
        if (drawn)
            return;
        m_potentiallyHandlingDoubleClick = true;
        m_potentialDoubleClickInitializerEvent = std::make_unique<VLSMouseEvent>(press);
        m_doubleClickTimer.start(doubleClickInterval());
    });
    return true;
}

// Clears the timer, the stored press and the flag together. The flag must not outlive the stored
// press, or the next single press would change the slide at once.
void VLSCanvasMouseDispatch::cancelWaitingClick()
{
    m_doubleClickTimer.stop();
    m_potentialDoubleClickInitializerEvent.reset();
    m_potentiallyHandlingDoubleClick = false;
}

// The flag m_potentiallyHandlingDoubleClick is still set here on purpose: it is what sends the
// replayed press to the next slide instead of into another wait.
void VLSCanvasMouseDispatch::notHandlingDoubleClick()
{
    // The interval passed without a second click: the press runs again and
    // shows the next slide.
    if (!m_potentialDoubleClickInitializerEvent)
        return;
    // Copied first, because slideShowClick resets the stored event while the press is being
    // handled.
    const VLSMouseEvent press = *m_potentialDoubleClickInitializerEvent;
    mouseDown(press);
}

namespace {
// Tells a freehand stroke from a click. The path is created once the pointer has moved far enough,
// and its existence at the release is the answer passed to the callback.
class VLSFreehandStrokeTracker : public VLSMouseTracker
{
public:
    VLSFreehandStrokeTracker(VLSCanvasMouseDispatch *dispatch, const VLSMouseEvent &press,
                             std::function<void(bool)> done)
        : m_dispatch(dispatch), m_start(press.position), m_done(std::move(done))
    {
    }
    void mouseDragged(const VLSMouseEvent &event) override
    {
        VLSPresentationClicks *presentation = m_dispatch->presentationClicks();
        const QPointF q = inWindow(event.position);
        if (!m_path) {
            const QPointF start = inWindow(m_start);
            const float dx = float(q.x() - start.x()), dy = float(q.y() - start.y());
            // Small jitters during a click are not strokes. A movement of (3, 4) is exactly 5
            // pixels and still waits, while (4, 4), about 5.66, starts the path.
            if (std::sqrt(dx * dx + dy * dy) <= 5.0f)
                return;
            // The path begins at the press and not where the limit was passed, so the first
            // stretch of the stroke is not lost.
            m_path = std::make_shared<QPainterPath>(start);
            m_path->lineTo(q);
            // The path object is shared with the presentation, so later points reach it without
            // being handed over again. It just has to be told that the path has changed.
            if (presentation)
                presentation->addDrawnBezierPath(m_path);
            return;
        }
        m_path->lineTo(q);
        if (presentation)
            presentation->drawnBezierPathUpdated();
    }
    void mouseReleased(const VLSMouseEvent &) override
    {
        // The dispatch has already let go of this tracker, so the callback may begin a new gesture
        // or handle the press as a click.
        if (m_done)
            m_done(bool(m_path));
    }

private:
    QPointF inWindow(const QPointF &viewportPoint) const
    {
        // Just the viewport's origin goes through mapTo, which takes whole pixels here. The point
        // is added afterwards and so keeps its fractions, giving smoother strokes.
        VLSCanvasView *canvas = m_dispatch->canvas();
        return QPointF(canvas->viewport()->mapTo(canvas->window(), QPoint(0, 0))) + viewportPoint;
    }
    VLSCanvasMouseDispatch *m_dispatch;
    QPointF m_start;
    std::function<void(bool)> m_done;
    std::shared_ptr<QPainterPath> m_path;
};
} // namespace

// The callback runs at the release alone, with true if a stroke was drawn. A gesture that is
// cancelled, for instance by another press, never calls it, so nothing that must happen in every
// case belongs in it.
void VLSCanvasMouseDispatch::beginFreehandStroke(const VLSMouseEvent &event, std::function<void(bool drawn)> done)
{
    beginTracking(std::make_unique<VLSFreehandStrokeTracker>(this, event, std::move(done)));
}
