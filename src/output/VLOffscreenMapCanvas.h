#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <memory>

class QPainter;
class VLCanvasViewController;
class VLDMap;
class VLDTopicNode;
class VLSCanvasHost;
class VLSOffscreenCanvasHost;

// One map on a canvas that is never shown, laid out at once and drawn with
// the screen's own drawing code: what exports, map images and previews are
// made from.  It builds its own view models, so the window showing the same
// map is not disturbed; the map's selection, which binding a canvas resets,
// is put back when it goes.
//
// On a canvas view controller (a widget, so main thread only) or, widget
// free, on an off-screen canvas host, which may live on any one thread with
// the map it draws.  Lives for one rendering.
class VLOffscreenMapCanvas
{
public:
    // Background types: the map's own background over white, plain white,
    // plain black.
    enum BackgroundType { MapBackground = 0, WhiteBackground = 1, BlackBackground = 2 };
    // What the map is drawn on: a canvas view under a controller, or a host
    // without widgets (no controller then).
    enum Host { CanvasViewHost, WidgetFreeHost };

    // Binds the map in `drawingMode`, lays it out synchronously without
    // animation and sizes the canvas.  The map's own background is drawn
    // only with `renderBackground` and type 0.
    VLOffscreenMapCanvas(const std::shared_ptr<VLDMap> &map, int drawingMode, bool renderBackground,
                         int backgroundType = MapBackground, const QSizeF &fixedMapSize = QSizeF(),
                         Host host = CanvasViewHost);
    ~VLOffscreenMapCanvas();
    VLOffscreenMapCanvas(const VLOffscreenMapCanvas &) = delete;
    VLOffscreenMapCanvas &operator=(const VLOffscreenMapCanvas &) = delete;

    // None on a widget-free host.
    VLCanvasViewController *controller() const { return m_controller.get(); }
    // The canvas view or the widget-free host.
    VLSCanvasHost *host() const { return m_host; }
    // One more pass (after the map or its slide changed) and a new size.
    void layoutAndResize();
    // One pass with immediate propagation of the results.
    void layoutSynchronouslyForcingImmediateProcessing();

    // What an image shows, in map coordinates, and its size in points (one
    // point per map unit): in the map-image modes the visible topics with
    // their reflections and a 20-point margin.
    QRectF bounds() const;
    QSizeF size() const { return bounds().size(); }

    // Draws the base colour, the background and every layer of `bounds()`
    // into `target` (the painter's coordinates).
    void render(QPainter *painter, const QRectF &target) const;
    // A one-page PDF of `size()` points, drawn as vectors.
    QByteArray pdfData() const { return pdfData(size()); }
    // A one-page PDF of exactly `page` points with the canvas drawn as large
    // as fits, centred.  Empty when the calling thread's work is cancelled
    // while it draws.
    QByteArray pdfData(const QSizeF &page) const;
    // A bitmap of `pixels` (the canvas's own size when empty), scaled to fit.
    QImage image(const QSize &pixels = QSize()) const;
    // The side of the square tiles a bitmap is drawn in, in pixels.
    static constexpr int ImageTileSide = 512;

private:
    std::shared_ptr<VLDMap> m_map;
    std::shared_ptr<VLCanvasViewController> m_controller;
    std::unique_ptr<VLSOffscreenCanvasHost> m_offscreenHost;
    VLSCanvasHost *m_host = nullptr;
    QList<VLDTopicNode *> m_selection;
    int m_backgroundType = MapBackground;
};
