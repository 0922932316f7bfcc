#pragma once

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRectF>

#include <memory>

class QGraphicsScene;
class QPainter;
class VLSTopicVisualLayer;

// The connectors of the interactive canvas, drawn below every topic in
// square tiles of 512 device pixels kept in the shared bitmap cache.
//
// A frame copies the dozen or so tiles it shows instead of stroking or
// copying each connector in it: a connector is stroked once into the tiles it
// crosses and then only copied while the view scrolls and repaints, however
// many connectors cross the view (long ones of the upper branches, or many
// short ones in a dense branch).  A tile is drawn again when a connector in
// it changes: the topic layers that host connectors report the area that
// went stale (the union of their connectors before and after a change).
// Only that part of a kept tile is drawn again, from the hosts whose
// strokes reach it: a change to one branch costs its own connectors, not
// every connector of the tile it lies in.
//
// Only the connectors of hosts that show fully (visible, opaque) are drawn
// in tiles; a host that fades draws its own connectors, as vectors.  Off
// screen drawing modes, printers and transforms other than a zoom keep the
// hosts drawing their connectors themselves.
//
// Main thread only.
class VLSConnectorTiles
{
public:
    explicit VLSConnectorTiles(QGraphicsScene *scene);
    ~VLSConnectorTiles();
    VLSConnectorTiles(const VLSConnectorTiles &) = delete;
    VLSConnectorTiles &operator=(const VLSConnectorTiles &) = delete;

    // The side of a tile, in device pixels.
    static constexpr int TileSide = 512;

    // Draws the connectors in `exposed` (scene coordinates) from the tiles,
    // the painter in scene coordinates; false, drawing nothing, when tiles
    // do not fit this painter (the hosts then draw their connectors).  Ends
    // with endPaint.
    bool paint(QPainter *painter, const QRectF &exposed);
    void endPaint();

    // Whether the host's connectors are drawn by the tiles in the paint
    // under way (its item then skips them).
    static bool drawsConnectorsOf(const VLSTopicVisualLayer *host);
    // The host shows fully: its connectors go into tiles.
    static bool hostIsTiled(const VLSTopicVisualLayer *host);

    // Drops the tiles over `sceneRect` of the scene's tiles (the stroke's
    // reach around it included).
    static void invalidate(const QGraphicsScene *scene, const QRectF &sceneRect);
    void invalidate(const QRectF &sceneRect);
    void clear();

    // How many tiles were drawn whole, and how many had a stale part drawn
    // again, for tests.
    int tileDrawCount() const { return m_drawCount; }
    int tileRepairCount() const { return m_repairCount; }
    static VLSConnectorTiles *forScene(const QGraphicsScene *scene);

private:
    struct Tile
    {
        QPoint cell;
        // The part of the kept bitmap, in its pixels, that lacks the
        // connectors as they are now.
        QRect stale;
    };
    // Draws the tile and keeps it in the cache when the budget allows.
    QImage drawTile(const std::shared_ptr<Tile> &tile);
    // Draws the stale part of `kept` again and keeps the result.
    QImage repairTile(const std::shared_ptr<Tile> &tile, QImage kept);
    // The hosts whose connectors reach `sceneArea`, from the bottom of the
    // drawing order up, each connector's colour and dash looked up.
    QList<VLSTopicVisualLayer *> hostsReaching(const QRectF &sceneArea) const;
    // The tile's bitmap area in device pixels, its bleed included.
    QRect tilePixels(QPoint cell) const;
    void pruneSlots();

    QGraphicsScene *m_scene;
    // Device pixels per scene unit the tiles were drawn for.
    double m_pixelScale = 0;
    QHash<QPoint, std::shared_ptr<Tile>> m_tiles; // a tile's address keys its bitmap
    int m_drawCount = 0;
    int m_repairCount = 0;
};
