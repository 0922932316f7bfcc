#include "canvas/VLSConnectorTiles.h"

#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLSTopicVisualLayer.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Pixels drawn around a tile and cut off when it is copied, so that a stroke
// whose frame ends just outside the tile still reaches into it.
constexpr int kTileBleed = 8;
// How far a stroke reaches beyond its connector's frame, scene units.
constexpr double kStrokeReach = 24;

// Per thread: tiles belong to the interactive canvas, which the main thread
// lays out and paints; an off-screen canvas on a worker thread has none and
// finds none.
QHash<const QGraphicsScene *, VLSConnectorTiles *> &connectorTilesByScene()
{
    thread_local QHash<const QGraphicsScene *, VLSConnectorTiles *> byScene;
    return byScene;
}

thread_local const VLSConnectorTiles *g_paintingTiles = nullptr;

int tileFloor(double pixels)
{
    return int(std::floor(pixels / VLSConnectorTiles::TileSide));
}

// Writes the pixels of `part` of a tile kept as coverage indices into
// `into` (the tile's size) as premultiplied colours.
void spreadConnectorTile(const QImage &tile, const QRect &part, QImage &into)
{
    const QList<QRgb> table = tile.colorTable();
    QRgb shades[256] = {};
    for (int i = 0; i < std::min<int>(256, int(table.size())); ++i)
        shades[i] = qPremultiply(table.at(i));
    const int width = part.width();
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const uchar *in = tile.constScanLine(y) + part.left();
        QRgb *out = reinterpret_cast<QRgb *>(into.scanLine(y)) + part.left();
        // Most of a tile is empty: eight empty pixels at a time.
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            quint64 eight;
            std::memcpy(&eight, in + x, sizeof eight);
            if (!eight) {
                std::fill_n(out + x, 8, QRgb(0));
                continue;
            }
            for (int k = x; k < x + 8; ++k)
                out[k] = shades[in[k]];
        }
        for (; x < width; ++x)
            out[x] = shades[in[x]];
    }
}

// A tile as kept: most hold the strokes of one colour only, every pixel that
// colour at some coverage.  Such a tile is kept as 8-bit coverage indices
// into the 256 shades of its colour (a quarter of the bytes, drawn the same);
// any other as it was drawn.  A tile with nothing in it keeps no image.
QImage compactConnectorTile(const QImage &drawn)
{
    const int width = drawn.width(), height = drawn.height();
    // The most opaque pixel names the colour.
    QRgb strongest = 0;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (qAlpha(line[x]) > qAlpha(strongest)) {
                strongest = line[x];
                if (qAlpha(strongest) == 255)
                    break;
            }
        }
        if (qAlpha(strongest) == 255)
            break;
    }
    if (qAlpha(strongest) == 0)
        return QImage();
    // Faint strokes only: too little to tell their colour by.
    if (qAlpha(strongest) < 128)
        return drawn;
    const QRgb colour = qUnpremultiply(strongest);
    QList<QRgb> shades(256);
    for (int a = 0; a < 256; ++a)
        shades[a] = qRgba(qRed(colour), qGreen(colour), qBlue(colour), a);
    QImage compact(width, height, QImage::Format_Indexed8);
    compact.setColorTable(shades);
    compact.setDevicePixelRatio(drawn.devicePixelRatio());
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        uchar *out = compact.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            const int a = qAlpha(pixel);
            if (pixel != 0) {
                const QRgb expected = qPremultiply(shades[a]);
                if (!near(qRed(pixel), qRed(expected)) || !near(qGreen(pixel), qGreen(expected))
                    || !near(qBlue(pixel), qBlue(expected)))
                    return drawn; // another colour in it
            }
            out[x] = uchar(a);
        }
    }
    return compact;
}

// The connectors of `hosts` stroked into a bitmap of `pixels` (device
// pixels) as a tile is drawn.
QImage strokedHosts(const QList<VLSTopicVisualLayer *> &hosts, const QRect &pixels, double scale)
{
    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QTransform sceneToTile;
    sceneToTile.translate(-double(pixels.left()), -double(pixels.top()));
    sceneToTile.scale(scale, scale);
    for (VLSTopicVisualLayer *host : hosts) {
        painter.setWorldTransform(host->sceneTransform() * sceneToTile);
        VLSTopicConnectorLayer::drawConnectorsOfHost(&painter, host, host->hostedConnectors(), false);
    }
    painter.end();
    return image;
}

// `kept` with the pixels of `part` taken from `stroked` (null: nothing
// there).  A tile kept in one colour stays so while the new pixels are
// shades of it; otherwise it is spread to full colour first.
QImage withPartReplaced(QImage kept, const QImage &stroked, const QRect &part)
{
    const int width = part.width();
    const auto strokedLine = [&](int y) {
        return stroked.isNull() ? nullptr : reinterpret_cast<const QRgb *>(stroked.constScanLine(y)) + part.left();
    };
    if (kept.format() == QImage::Format_Indexed8) {
        const QList<QRgb> table = kept.colorTable();
        if (table.size() == 256) {
            QImage indices(part.size(), QImage::Format_Indexed8);
            bool shades = true;
            const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
            for (int y = 0; y < part.height() && shades; ++y) {
                const QRgb *in = strokedLine(part.top() + y);
                uchar *out = indices.scanLine(y);
                for (int x = 0; x < width; ++x) {
                    const QRgb pixel = in ? in[x] : 0;
                    const int a = qAlpha(pixel);
                    if (pixel != 0) {
                        const QRgb expected = qPremultiply(table.at(a));
                        if (!near(qRed(pixel), qRed(expected)) || !near(qGreen(pixel), qGreen(expected))
                            || !near(qBlue(pixel), qBlue(expected))) {
                            shades = false;
                            break;
                        }
                    }
                    out[x] = uchar(a);
                }
            }
            if (shades) {
                for (int y = 0; y < part.height(); ++y)
                    std::memcpy(kept.scanLine(part.top() + y) + part.left(), indices.constScanLine(y), size_t(width));
                return kept;
            }
        }
        QImage full(kept.size(), QImage::Format_ARGB32_Premultiplied);
        full.setDevicePixelRatio(kept.devicePixelRatio());
        spreadConnectorTile(kept, kept.rect(), full);
        kept = full;
    } else if (kept.format() != QImage::Format_ARGB32_Premultiplied) {
        kept = kept.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    for (int y = 0; y < part.height(); ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(kept.scanLine(part.top() + y)) + part.left();
        if (const QRgb *in = strokedLine(part.top() + y))
            std::memcpy(out, in, size_t(width) * sizeof(QRgb));
        else
            std::fill_n(out, width, QRgb(0));
    }
    return kept;
}

} // namespace

VLSConnectorTiles::VLSConnectorTiles(QGraphicsScene *scene) : m_scene(scene)
{
    connectorTilesByScene().insert(scene, this);
}

VLSConnectorTiles::~VLSConnectorTiles()
{
    if (g_paintingTiles == this)
        g_paintingTiles = nullptr;
    clear();
    connectorTilesByScene().remove(m_scene);
}

VLSConnectorTiles *VLSConnectorTiles::forScene(const QGraphicsScene *scene)
{
    return scene ? connectorTilesByScene().value(scene) : nullptr;
}

bool VLSConnectorTiles::hostIsTiled(const VLSTopicVisualLayer *host)
{
    return host && host->isVisible() && !(host->effectiveOpacity() < 1.0);
}

bool VLSConnectorTiles::drawsConnectorsOf(const VLSTopicVisualLayer *host)
{
    return g_paintingTiles && host && host->scene() == g_paintingTiles->m_scene && hostIsTiled(host);
}

void VLSConnectorTiles::endPaint()
{
    if (g_paintingTiles == this)
        g_paintingTiles = nullptr;
}

bool VLSConnectorTiles::paint(QPainter *painter, const QRectF &exposed)
{
    endPaint();
    if (!painter || !painter->paintEngine() || painter->paintEngine()->type() != QPaintEngine::Raster
        || !painter->device())
        return false;
    const QTransform sceneToDevice = painter->worldTransform();
    if (sceneToDevice.type() > QTransform::TxScale || !(sceneToDevice.m11() > 0)
        || sceneToDevice.m11() != sceneToDevice.m22())
        return false;
    const double pixelScale = sceneToDevice.m11() * painter->device()->devicePixelRatioF();
    if (!std::isfinite(pixelScale) || pixelScale <= 0)
        return false;
    if (pixelScale != m_pixelScale) {
        clear();
        m_pixelScale = pixelScale;
    }
    // What the painter reaches, in scene coordinates.
    QRectF deviceRect(0, 0, painter->device()->width(), painter->device()->height());
    if (painter->hasClipping())
        deviceRect = deviceRect.intersected(sceneToDevice.mapRect(painter->clipBoundingRect()));
    const QRectF visible = sceneToDevice.inverted().mapRect(deviceRect).intersected(exposed);
    g_paintingTiles = this;
    if (visible.isEmpty())
        return true;
    const double limit = 1e9; // far beyond any canvas in pixels; keeps the casts defined
    if (!(std::abs(visible.left() * pixelScale) < limit && std::abs(visible.right() * pixelScale) < limit
          && std::abs(visible.top() * pixelScale) < limit && std::abs(visible.bottom() * pixelScale) < limit)) {
        g_paintingTiles = nullptr;
        return false;
    }
    // Hosts whose connectors changed since the scene last asked take their
    // new bounds now, marking the tiles there stale, before any tile is copied.
    m_scene->items(visible, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder);

    const int left = tileFloor(visible.left() * pixelScale);
    const int right = tileFloor(visible.right() * pixelScale);
    const int top = tileFloor(visible.top() * pixelScale);
    const int bottom = tileFloor(visible.bottom() * pixelScale);
    auto &cache = VLSTopicBitmapCache::shared();
    const double side = TileSide / pixelScale;
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    QImage scratch;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const QPoint cell(x, y);
            // Held here: drawing a tile may drop tiles (itself included).
            std::shared_ptr<Tile> slot = m_tiles.value(cell);
            if (!slot) {
                slot = std::make_shared<Tile>(Tile{cell, QRect()});
                m_tiles.insert(cell, slot);
            }
            const VLSTopicBitmapCache::Entry *entry = cache.find(slot.get());
            // A tile the budget cannot hold is drawn for this paint only.
            const QImage image = !entry                 ? drawTile(slot)
                                 : slot->stale.isNull() ? entry->image
                                                        : repairTile(slot, entry->image);
            if (image.isNull())
                continue; // no connector there
            const QRectF tileArea(x * side, y * side, side, side);
            if (image.format() != QImage::Format_Indexed8) {
                painter->drawImage(tileArea, image, QRectF(kTileBleed, kTileBleed, TileSide, TileSide));
                continue;
            }
            // A tile of one colour is spread back to full pixels for the part
            // in view only (the painter blends those fastest), in one scratch
            // image for the whole paint, and copied with the same placement.
            const QRectF shown = tileArea.intersected(visible);
            if (shown.isEmpty())
                continue;
            const auto pixelAt = [pixelScale](double offset, bool up) {
                const double pixels = offset * pixelScale;
                return (up ? int(std::ceil(pixels)) + 1 : int(std::floor(pixels)) - 1) + kTileBleed;
            };
            const int first = kTileBleed, last = kTileBleed + TileSide;
            const QRect part(QPoint(std::clamp(pixelAt(shown.left() - tileArea.left(), false), first, last),
                                    std::clamp(pixelAt(shown.top() - tileArea.top(), false), first, last)),
                             QPoint(std::clamp(pixelAt(shown.right() - tileArea.left(), true), first, last) - 1,
                                    std::clamp(pixelAt(shown.bottom() - tileArea.top(), true), first, last) - 1));
            if (part.isEmpty())
                continue;
            if (scratch.size() != image.size())
                scratch = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
            spreadConnectorTile(image, part, scratch);
            const double unit = side / TileSide; // scene units a tile pixel
            painter->drawImage(QRectF(tileArea.left() + (part.left() - kTileBleed) * unit,
                                      tileArea.top() + (part.top() - kTileBleed) * unit, part.width() * unit,
                                      part.height() * unit),
                               scratch, QRectF(part));
        }
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    pruneSlots();
    return true;
}

QRect VLSConnectorTiles::tilePixels(QPoint cell) const
{
    const int full = TileSide + 2 * kTileBleed;
    return QRect(cell.x() * TileSide - kTileBleed, cell.y() * TileSide - kTileBleed, full, full);
}

QList<VLSTopicVisualLayer *> VLSConnectorTiles::hostsReaching(const QRectF &sceneArea) const
{
    QList<VLSTopicVisualLayer *> hosts;
    const QRectF reach = sceneArea.adjusted(-kStrokeReach, -kStrokeReach, kStrokeReach, kStrokeReach);
    for (QGraphicsItem *item : m_scene->items(reach, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
        if (item->type() != VLSTopicVisualLayer::Type)
            continue;
        auto *host = static_cast<VLSTopicVisualLayer *>(item);
        if (!hostIsTiled(host))
            continue;
        const QList<VLSTopicConnectorLayer *> connectors = host->hostedConnectors();
        if (connectors.isEmpty())
            continue;
        // A connector looks its colour and dash up when first drawn, telling
        // its host (and the tiles) of the change: before the tile is drawn.
        for (VLSTopicConnectorLayer *connector : connectors) {
            connector->strokeColor();
            connector->lineDashPattern();
        }
        hosts.append(host);
    }
    return hosts;
}

QImage VLSConnectorTiles::drawTile(const std::shared_ptr<Tile> &tile)
{
    const double scale = m_pixelScale;
    const QRect pixels = tilePixels(tile->cell);
    const QList<VLSTopicVisualLayer *> hosts =
        hostsReaching(QRectF(QPointF(pixels.topLeft()) / scale, QSizeF(pixels.size()) / scale));
    // Whatever the look-ups found changed is drawn as it is now.
    tile->stale = QRect();
    QImage image;
    if (!hosts.isEmpty())
        image = compactConnectorTile(strokedHosts(hosts, pixels, scale));
    ++m_drawCount;
    // Dropped meanwhile or not, the tile shows the connectors as they are.
    m_tiles.insert(tile->cell, tile);
    // An empty tile keeps a null image: found, and nothing copied.
    VLSTopicBitmapCache::shared().insert(tile.get(),
                                         VLSTopicBitmapCache::Entry{image, scale, QSizeF(pixels.size()), QPointF()});
    return image;
}

QImage VLSConnectorTiles::repairTile(const std::shared_ptr<Tile> &tile, QImage kept)
{
    const QRect pixels = tilePixels(tile->cell);
    const QRect dirty = tile->stale.intersected(QRect(QPoint(0, 0), pixels.size()));
    // An empty tile gains its first connectors, or most of it went stale:
    // drawn whole.
    if (kept.isNull() || kept.size() != pixels.size()
        || qint64(dirty.width()) * dirty.height() * 2 > qint64(pixels.width()) * pixels.height())
        return drawTile(tile);
    const double scale = m_pixelScale;
    if (!dirty.isEmpty()) {
        const QList<VLSTopicVisualLayer *> hosts =
            hostsReaching(QRectF(QPointF(pixels.topLeft() + dirty.topLeft()) / scale, QSizeF(dirty.size()) / scale));
        // The look-ups told of changes beyond the stale part.
        if (tile->stale.intersected(QRect(QPoint(0, 0), pixels.size())) != dirty)
            return drawTile(tile);
        // Every connector that reaches the stale part is stroked whole into
        // a bitmap of the tile's size, as the tile itself was (a painter
        // clipped to the part would cut long connectors differently), and
        // the part copied over.
        const QImage stroked = hosts.isEmpty() ? QImage() : strokedHosts(hosts, pixels, scale);
        kept = withPartReplaced(kept, stroked, dirty);
    }
    tile->stale = QRect();
    ++m_repairCount;
    m_tiles.insert(tile->cell, tile);
    VLSTopicBitmapCache::shared().insert(tile.get(),
                                         VLSTopicBitmapCache::Entry{kept, scale, QSizeF(pixels.size()), QPointF()});
    return kept;
}

void VLSConnectorTiles::pruneSlots()
{
    // Slots whose bitmaps the cache let go of.
    if (m_tiles.size() < 4096)
        return;
    auto &cache = VLSTopicBitmapCache::shared();
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (!cache.contains(it->get()))
            it = m_tiles.erase(it);
        else
            ++it;
    }
}

void VLSConnectorTiles::invalidate(const QGraphicsScene *scene, const QRectF &sceneRect)
{
    if (VLSConnectorTiles *tiles = forScene(scene))
        tiles->invalidate(sceneRect);
}

void VLSConnectorTiles::invalidate(const QRectF &sceneRect)
{
    if (m_tiles.isEmpty() || m_pixelScale <= 0)
        return;
    const double reach = kStrokeReach + kTileBleed / m_pixelScale;
    const QRectF r = sceneRect.normalized().adjusted(-reach, -reach, reach, reach);
    const double s = m_pixelScale;
    const double limit = 1e9;
    auto &cache = VLSTopicBitmapCache::shared();
    // A tile with a bitmap kept has the part marked stale, drawn again when
    // next shown; one without has nothing to keep.
    const auto mark = [&](QHash<QPoint, std::shared_ptr<Tile>>::iterator it) {
        if (!cache.contains(it->get()))
            return m_tiles.erase(it);
        const QRect pixels = tilePixels(it.key());
        const QRect part = QRectF(r.left() * s, r.top() * s, r.width() * s, r.height() * s)
                               .toAlignedRect()
                               .intersected(pixels)
                               .translated(-pixels.topLeft());
        Tile &tile = **it;
        tile.stale = tile.stale.isNull() ? part : tile.stale.united(part);
        return std::next(it);
    };
    if (!(std::abs(r.left() * s) < limit && std::abs(r.right() * s) < limit && std::abs(r.top() * s) < limit
          && std::abs(r.bottom() * s) < limit)) {
        clear();
        return;
    }
    const int left = tileFloor(r.left() * s), right = tileFloor(r.right() * s);
    const int top = tileFloor(r.top() * s), bottom = tileFloor(r.bottom() * s);
    if (qint64(right - left + 1) * (bottom - top + 1) > m_tiles.size()) {
        for (auto it = m_tiles.begin(); it != m_tiles.end();) {
            const QPoint c = it.key();
            if (c.x() >= left && c.x() <= right && c.y() >= top && c.y() <= bottom)
                it = mark(it);
            else
                ++it;
        }
        return;
    }
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const auto it = m_tiles.find(QPoint(x, y));
            if (it != m_tiles.end())
                mark(it);
        }
    }
}

void VLSConnectorTiles::clear()
{
    auto &cache = VLSTopicBitmapCache::shared();
    for (const auto &tile : std::as_const(m_tiles))
        cache.remove(tile.get());
    m_tiles.clear();
}
