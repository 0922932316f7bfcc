#pragma once

#include <QPointF>
#include <QRectF>

class QPainter;
class VLDMap;
class VLSCanvasHost;

// Paints a map's background behind its topics: white, then the map's own
// fill (a solid colour or a gradient whose radial form is centred on the
// central topic), then its tiled texture image.
//
// Stateless, and it touches no widget: the interactive canvas calls it on
// the main thread, off-screen canvases on whichever thread draws them.
class VLMapRenderer
{
public:
    struct Request
    {
        VLDMap *map = nullptr;
        // An image made without background leaves the area untouched.
        bool renderBackground = true;
        // The canvas's whole rectangle, map coordinates.
        QRectF bounds;
        double viewScale = 1.0;
        int drawingMode = 0;
        // The middle of the central topic, map coordinates (zero without one).
        QPointF centralTopicCenter;
    };

    // The inputs as the canvas has them now (main thread).
    static Request requestForMapView(const VLSCanvasHost *mapView);

    // Paints the background of `rect` (map coordinates; the painter maps map
    // coordinates to its device).  The painter comes back as it was.
    static void drawRect(QPainter *painter, const QRectF &rect, const Request &request);
    static void drawRect(QPainter *painter, const QRectF &rect, const VLSCanvasHost *mapView);
};
