#include "canvas/interaction/VLSCanvasOverlay.h"

#include "canvas/VLSCanvasView.h"

#include <QGraphicsScene>

VLSCanvasOverlay::VLSCanvasOverlay(VLSCanvasView *canvas) : m_canvas(canvas)
{
    setZValue(OverlayZValue);
    setFlag(QGraphicsItem::ItemHasNoContents);
}

VLSCanvasOverlay::~VLSCanvasOverlay() = default;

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
    if (!overlay || !m_overlays.contains(overlay))
        return;
    m_overlays.removeAll(overlay);
    overlay->stopObserving();
    if (QGraphicsScene *scene = overlay->scene())
        scene->removeItem(overlay);
    overlay->deleteLater();
}
