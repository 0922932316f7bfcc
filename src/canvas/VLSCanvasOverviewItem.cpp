#include "canvas/VLSCanvasOverviewItem.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "layers/VLCAShapeLayer.h"

#include <QHash>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

VLSCanvasOverviewItem::VLSCanvasOverviewItem()
{
    setFlag(ItemUsesExtendedStyleOption);
}

VLSCanvasOverviewItem::~VLSCanvasOverviewItem() = default;

int VLSCanvasOverviewItem::rectCount() const
{
    int count = 0;
    for (const Group &group : m_groups)
        count += int(group.rects.size());
    return count;
}

void VLSCanvasOverviewItem::setStale()
{
    m_stale = true;
    update();
}

void VLSCanvasOverviewItem::setArea(const QRectF &area)
{
    if (area == m_bounds)
        return;
    prepareGeometryChange();
    m_bounds = area;
}

void VLSCanvasOverviewItem::rebuild(VLVMapVisualController *controller)
{
    QHash<QRgb, int> indexOfColor;
    QVector<Group> groups;
    if (controller) {
        const auto visuals = controller->allVisuals();
        for (VLVTopicNodeVisual *visual : visuals) {
            VLCAShapeLayer *layer = visual->topicShapeLayer();
            if (!layer)
                continue;
            const QRectF frame = layer->frame();
            if (frame.isEmpty())
                continue;
            QColor color = layer->fillColor();
            if (!color.isValid() || color.alpha() == 0)
                color = layer->strokeColor().isValid() ? layer->strokeColor() : QColor(Qt::gray);
            const QRgb rgb = color.rgba();
            auto found = indexOfColor.find(rgb);
            if (found == indexOfColor.end()) {
                found = indexOfColor.insert(rgb, int(groups.size()));
                groups.append(Group{rgb, {}});
            }
            groups[*found].rects.append(frame);
        }
    }
    m_groups = std::move(groups);
    m_stale = false;
}

void VLSCanvasOverviewItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (m_stale)
        rebuild(m_canvas ? m_canvas->mapVisualController() : nullptr);
    const QRectF exposed = option->exposedRect;
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    // A topic narrower than a pixel is drawn as at least one pixel.
    const double minimum = lod > 0 ? 1.0 / lod : 1.0;
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing, false);
    QVector<QRectF> visible;
    for (const Group &group : std::as_const(m_groups)) {
        visible.clear();
        for (const QRectF &r : group.rects) {
            if (!r.intersects(exposed))
                continue;
            visible.append(QRectF(r.x(), r.y(), std::max(r.width(), minimum), std::max(r.height(), minimum)));
        }
        if (visible.isEmpty())
            continue;
        painter->setBrush(QColor::fromRgba(group.color));
        painter->drawRects(visible.constData(), int(visible.size()));
    }
}
