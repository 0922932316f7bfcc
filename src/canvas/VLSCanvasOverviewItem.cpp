/*
 * Paints a simplified picture of a whole map as one scene item. rebuild reads the topic layers
 * once and sorts their shapes by colour into blocks, fills and outlines, with text lines kept as
 * bars. setStale only raises a flag, and the next paint does the rebuilding before it draws. Paint
 * then chooses by each topic's width on screen: narrow topics become plain blocks, wider ones get
 * fill, outline and text bars. Sorting by colour lets each group go out in one call for its
 * rectangles and one for its lines.
 */
#include "canvas/VLSCanvasOverviewItem.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"

#include <QHash>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace {

// The group of `color` in `groups`, made when missing.
struct Grouper
{
    // Holds positions in the vector rather than pointers, because appending a group may move the
    // others. For the same reason a reference returned by `of` is good only until the next call
    // that adds a colour.
    QHash<QRgb, int> index;
    template <typename Group>
    Group &of(QVector<Group> &groups, QRgb color)
    {
        auto found = index.find(color);
        if (found == index.end()) {
            found = index.insert(color, int(groups.size()));
            groups.append(Group{color, {}, {}});
        }
        return groups[*found];
    }
};

bool shows(const QColor &color)
{
    return color.isValid() && color.alpha() > 0;
}

} // namespace

VLSCanvasOverviewItem::VLSCanvasOverviewItem()
{
    // Without this flag Qt passes the item's whole bounding rectangle as exposedRect, and the
    // culling in paint would leave nothing out.
    setFlag(ItemUsesExtendedStyleOption);
}

VLSCanvasOverviewItem::~VLSCanvasOverviewItem() = default;

int VLSCanvasOverviewItem::rectCount() const
{
    int count = 0;
    for (const Group &group : m_blocks)
        count += int(group.rects.size());
    return count;
}

void VLSCanvasOverviewItem::setStale()
{
    // Several changes between two paints cost one rebuild, since the work waits for the next
    // paint.
    m_stale = true;
    update();
}

void VLSCanvasOverviewItem::setArea(const QRectF &area)
{
    if (area == m_bounds)
        return;
    // The scene must hear of the change while the old bounds still hold, or its index and the area
    // to repaint go wrong.
    prepareGeometryChange();
    m_bounds = area;
}

void VLSCanvasOverviewItem::rebuild(VLVMapVisualController *controller)
{
    Grouper blockGroups, fillGroups, outlineGroups;
    QVector<Group> blocks, fills, outlines;
    QVector<Bar> bars;
    if (controller) {
        // The whole map is drawn: every visual where its layout put it.
        controller->placeAllDeferredVisuals();
        const auto visuals = controller->allVisuals();
        for (VLVTopicNodeVisual *visual : visuals) {
            VLSTopicVisualLayer *layer = visual->topicShapeLayer();
            if (!layer)
                continue;
            const QRectF frame = layer->frame();
            if (frame.isEmpty())
                continue;
            const QPointF origin = frame.topLeft();
            QRectF shape = layer->sketchShapeRect().translated(origin);
            // A layer without a sketch shape is shown by its full frame. Moving a rectangle leaves
            // its size alone, so the null test still works after the translation.
            if (shape.isNull())
                shape = frame;
            const QColor fill = layer->isLineShape() ? QColor() : layer->fillColor();
            const QColor stroke = layer->strokeColor();
            // The block takes the first colour that can be seen: fill, then stroke, then text. A
            // topic with a transparent fill and a red stroke becomes a red block, and a line shape
            // never uses its fill.
            const QColor main = shows(fill) ? fill : shows(stroke) ? stroke : VLSTopicVisualLayer::sketchTextColor();
            blockGroups.of(blocks, main.rgba()).rects.append(shape);
            if (shows(fill))
                fillGroups.of(fills, fill.rgba()).rects.append(shape);
            if (shows(stroke)) {
                Group &group = outlineGroups.of(outlines, stroke.rgba());
                if (layer->isLineShape())
                    group.lines.append(QLineF(shape.bottomLeft(), shape.bottomRight()));
                else
                    group.rects.append(shape);
            }
            // Each bar carries its topic's width, so that paint can decide on the text by the
            // topic's size and not by the length of the line.
            for (const QRectF &line : layer->sketchTextLines())
                bars.append(Bar{line.translated(origin), shape.width()});
        }
    }
    m_blocks = std::move(blocks);
    m_fills = std::move(fills);
    m_outlines = std::move(outlines);
    m_bars = std::move(bars);
    // Cleared even without a controller: the item then stays empty until setStale is called again.
    m_stale = false;
}

void VLSCanvasOverviewItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (m_stale)
        rebuild(m_canvas ? m_canvas->mapVisualController() : nullptr);
    const QRectF exposed = option->exposedRect;
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // Whatever is drawn is at least a pixel across.
    const double pixel = lod > 0 ? 1.0 / lod : 1.0;
    // The threshold in map units grows as the view zooms out: at a level of detail of 0.25 a pixel
    // is 4 units, so a topic must be four times as wide as at 1 to be drawn in detail.
    const double detailed = DetailedTopicPixels * pixel;
    const auto atLeastAPixel = [pixel](const QRectF &r) {
        return QRectF(r.x(), r.y(), std::max(r.width(), pixel), std::max(r.height(), pixel));
    };
    painter->setRenderHint(QPainter::Antialiasing, false);
    QVector<QRectF> visible;
    QVector<QLineF> visibleLines;
    const auto drawGroups = [&](const QVector<Group> &groups, bool small, bool outline) {
        for (const Group &group : groups) {
            visible.clear();
            visibleLines.clear();
            for (const QRectF &r : group.rects) {
                if ((r.width() < detailed) != small)
                    continue;
                const QRectF shown = atLeastAPixel(r);
                // Outlines keep their true rectangle because the cosmetic pen already makes them a
                // pixel wide. The widened one still serves for the culling test.
                if (shown.intersects(exposed))
                    visible.append(outline ? r : shown);
            }
            for (const QLineF &line : group.lines) {
                if ((std::abs(line.dx()) < detailed) != small)
                    continue;
                // A level line has a rectangle of no height, which QRectF never reports as
                // intersecting, so it is widened to a pixel before the test.
                if (atLeastAPixel(QRectF(line.p1(), line.p2()).normalized()).intersects(exposed))
                    visibleLines.append(line);
            }
            if (visible.isEmpty() && visibleLines.isEmpty())
                continue;
            if (outline) {
                // A cosmetic pen: a pixel wide at every zoom.
                QPen pen(QColor::fromRgba(group.color), 0);
                painter->setPen(pen);
                painter->setBrush(Qt::NoBrush);
            } else {
                painter->setPen(Qt::NoPen);
                painter->setBrush(QColor::fromRgba(group.color));
            }
            if (!visible.isEmpty())
                painter->drawRects(visible.constData(), int(visible.size()));
            if (!visibleLines.isEmpty())
                painter->drawLines(visibleLines.constData(), int(visibleLines.size()));
        }
    };
    // The order is the stacking: outlines go over the fills and the text bars come last. Blocks
    // and fills split the topics by the same threshold, so none is painted both ways.
    drawGroups(m_blocks, true, false);
    drawGroups(m_fills, false, false);
    drawGroups(m_outlines, false, true);
    visible.clear();
    for (const Bar &bar : m_bars) {
        if (bar.topicWidth < detailed)
            continue;
        const QRectF shown = atLeastAPixel(bar.rect);
        if (shown.intersects(exposed))
            visible.append(shown);
    }
    if (!visible.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(VLSTopicVisualLayer::sketchTextColor());
        painter->drawRects(visible.constData(), int(visible.size()));
    }
}
