#pragma once

#include <QGraphicsObject>
#include <QPointer>

#include <functional>

class VLSCanvasView;

// Something shown over the map without being one of its layers: the title
// editor, drop targets, the rubber band.  An overlay is an item of the
// canvas's scene standing above every layer, so it is in map coordinates and
// follows every scroll and zoom of the canvas by construction; its children
// (a proxy holding a text view, say) are placed in map coordinates too.
//
// The canvas owns an overlay from `addOverlay` on: it sends
// `initializationComplete` once the overlay is in the scene and
// `stopObserving` before it removes it (`removeOverlayWindows`).  An overlay
// keeps a guarded reference to its canvas.
class VLSCanvasOverlay : public QGraphicsObject
{
    Q_OBJECT

public:
    // Above every layer of the map (layers stack by z-position × 2^20).
    static constexpr double OverlayZValue = 1e15;

    explicit VLSCanvasOverlay(VLSCanvasView *canvas);
    ~VLSCanvasOverlay() override;

    VLSCanvasView *mapView() const { return m_canvas.data(); }
    bool isInitialized() const { return m_initialized; }

    // Sent by the canvas once the overlay is in its scene.
    virtual void initializationComplete() { m_initialized = true; }
    // Sent by the canvas before it removes the overlay: drop observations
    // and references to model objects.  Called at most once.
    virtual void stopObserving() {}

    // Whether the overlay's own widgets take the pointer at a map point: the
    // canvas then hands presses, drags and releases there to its scene
    // instead of its own mouse handling.
    virtual bool takesPointerAtPoint(const QPointF &mapPoint) const
    {
        Q_UNUSED(mapPoint);
        return false;
    }

    // The overlay itself draws nothing; its children do.
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    // For overlays that answer the canvas's own events: the canvas's and its
    // viewport's events come to this overlay's event filter, and
    // `scaleChanged` runs after every zoom, until `stopWatchingCanvas`.
    void watchCanvas(std::function<void()> scaleChanged);
    void stopWatchingCanvas();

private:
    QPointer<VLSCanvasView> m_canvas;
    bool m_initialized = false;
    bool m_watchingCanvas = false;
};
