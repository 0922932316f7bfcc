/*
 * Puts overlays into the canvas's scene, takes them out again, and lets an overlay listen to its
 * canvas in between. The canvas keeps guarded pointers, so an overlay deleted elsewhere merely
 * leaves a null entry. Removal follows one order: off the list, stopObserving, out of the scene,
 * then deletion once control is back in the event loop.
 */
#include "canvas/interaction/VLSCanvasOverlay.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"

#include <QGraphicsScene>

VLSCanvasOverlay::VLSCanvasOverlay(VLSCanvasView *canvas) : m_canvas(canvas)
{
    setZValue(OverlayZValue);
    // Qt then skips paint() for this item, while its children still draw.
    setFlag(QGraphicsItem::ItemHasNoContents);
}

VLSCanvasOverlay::~VLSCanvasOverlay()
{
    // Qt drops the event filters of a destroyed object by itself; the notification centre's entry
    // has to be removed here.
    if (m_watchingCanvas)
        VLNotificationCenter::defaultCenter().removeObserver(this);
}

void VLSCanvasOverlay::watchCanvas(std::function<void()> scaleChanged)
{
    VLSCanvasView *canvas = mapView();
    if (!canvas || m_watchingCanvas)
        return;
    // The viewport receives the mouse events and the view the keys, so both need the filter. A
    // second call while watching is ignored, callback included.
    canvas->viewport()->installEventFilter(this);
    canvas->installEventFilter(this);
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLViewScaleChangedNotification, canvas,
        [scaleChanged = std::move(scaleChanged)](const VLNotification &) { scaleChanged(); });
    m_watchingCanvas = true;
}

void VLSCanvasOverlay::stopWatchingCanvas()
{
    if (!m_watchingCanvas)
        return;
    // With the canvas gone its filters are gone too, but the observer must still be removed.
    if (VLSCanvasView *canvas = mapView()) {
        canvas->viewport()->removeEventFilter(this);
        canvas->removeEventFilter(this);
    }
    VLNotificationCenter::defaultCenter().removeObserver(this);
    m_watchingCanvas = false;
}

void VLSCanvasOverlay::paint(QPainter *, const QStyleOptionGraphicsItem *, QWidget *) {}

// --- The canvas's side --------------------------------------------------------------------------

void VLSCanvasView::addOverlay(VLSCanvasOverlay *overlay)
{
    if (!overlay || !m_scene)
        return;
    m_overlays.removeAll(nullptr);
    overlay->setZValue(VLSCanvasOverlay::OverlayZValue);
    // The canvas's child as well, so that one removed but not yet deleted
    // goes with the canvas.
    overlay->setParent(this);
    m_scene->addItem(overlay);
    m_overlays.append(overlay);
    // Comes after addItem, so an override can already use scene().
    overlay->initializationComplete();
}

QList<VLSCanvasOverlay *> VLSCanvasView::overlays() const
{
    QList<VLSCanvasOverlay *> result;
    for (const QPointer<QObject> &object : m_overlays) {
        if (auto *overlay = qobject_cast<VLSCanvasOverlay *>(object.data()))
            result.append(overlay);
    }
    return result;
}

int VLSCanvasView::removeOverlayWindowsActivatingWindow(bool activate)
{
    // A snapshot: stopping an overlay may end editing, which removes overlays.
    const QList<VLSCanvasOverlay *> snapshot = overlays();
    // Emptied before any overlay is told to stop: a nested removeOverlay then finds nothing, and
    // stopObserving reaches each overlay once.
    m_overlays.clear();
    for (VLSCanvasOverlay *overlay : snapshot)
        overlay->stopObserving();
    for (VLSCanvasOverlay *overlay : snapshot) {
        if (QGraphicsScene *scene = overlay->scene())
            scene->removeItem(overlay);
        // The overlay may be inside one of its own handlers (a key of its
        // editor): it goes once that has returned.
        overlay->deleteLater();
    }
    if (activate && !snapshot.isEmpty()) {
        if (QWidget *top = window())
            top->activateWindow();
        setFocus(Qt::OtherFocusReason);
    }
    return int(snapshot.size());
}

void VLSCanvasView::removeOverlay(VLSCanvasOverlay *overlay)
{
    // An overlay already taken off the list is left alone, so repeated calls do nothing.
    if (!overlay || !m_overlays.contains(overlay))
        return;
    m_overlays.removeAll(overlay);
    overlay->stopObserving();
    if (QGraphicsScene *scene = overlay->scene())
        scene->removeItem(overlay);
    overlay->deleteLater();
}
