#include "canvas/VLSActionItemVisualLayer.h"

#include "canvas/VLSTaskInfoPartVisualLayer.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "shapes/VLVActionItemPanelModel.h"
#include "shapes/VLVGenericActionItem.h"

#include <QPainter>

VLSActionItemVisualLayer::VLSActionItemVisualLayer() = default;

VLSActionItemVisualLayer::~VLSActionItemVisualLayer() = default;

QList<VLSActionItemVisualLayer::ItemPtr> VLSActionItemVisualLayer::items() const
{
    const auto *panel = dynamic_cast<const VLVActionItemPanelModel *>(partModel());
    return panel ? panel->childrenList() : QList<ItemPtr>();
}

QRectF VLSActionItemVisualLayer::iconRect(int index, double s)
{
    const int column = index % 5, row = index / 5;
    return QRectF(2 * s + 16 * s * column, 2 * s + 16 * s * row, 16 * s, 16 * s);
}

void VLSActionItemVisualLayer::drawSelf(QPainter *painter)
{
    VLVPartsPlaceholder *part = partModel();
    if (!topicNodeVisual() || !part)
        return;
    const double s = layerScale();
    painter->save();
    if (topicOpacity() < 1)
        painter->setOpacity(painter->opacity() * topicOpacity());
    const QRectF local = QRectF(QPointF(0, 0), part->size()).adjusted(1, 1, -1, -1);
    VLSDrawPartPanel(painter, QRectF(local.topLeft() * s, local.size() * s), s);
    const QList<ItemPtr> list = items();
    for (int k = 0; k < list.size(); ++k) {
        const QImage image = list[k] ? list[k]->image() : QImage();
        if (!image.isNull())
            painter->drawImage(iconRect(k, s), image);
    }
    painter->restore();
}

void VLSActionItemVisualLayer::establishTooltips()
{
    removeTooltips();
    VLVPartsPlaceholder *part = partModel();
    if (!part || !topicNodeVisual())
        return;
    const QPointF origin = part->location() + absoluteLocation();
    const QList<ItemPtr> list = items();
    for (int k = 0; k < list.size(); ++k) {
        if (!list[k] || list[k]->tooltip().isEmpty())
            continue; // still takes its place in the grid
        m_tooltipTags.append(addToolTipRect(iconRect(k, 1).translated(origin)));
    }
}

void VLSActionItemVisualLayer::removeTooltips()
{
    for (qint64 tag : std::as_const(m_tooltipTags))
        removeToolTip(tag);
    m_tooltipTags.clear();
}

VLSActionItemVisualLayer::ItemPtr VLSActionItemVisualLayer::itemUnderPoint(const QPointF &point) const
{
    VLVPartsPlaceholder *part = partModel();
    if (!part)
        return nullptr;
    const double s = layerScale();
    const QPointF local = point - (part->location() + absoluteLocation()) * s;
    const QList<ItemPtr> list = items();
    for (int k = 0; k < list.size(); ++k) {
        if (iconRect(k, s).contains(local))
            return list[k];
    }
    return nullptr;
}

QRectF VLSActionItemVisualLayer::rectForItem(const VLVGenericActionItem *item) const
{
    VLVPartsPlaceholder *part = partModel();
    const QList<ItemPtr> list = items();
    int index = -1;
    for (int k = 0; k < list.size() && index < 0; ++k) {
        if (item && list[k].get() == item)
            index = k;
    }
    if (!part || index < 0)
        return QRectF();
    const double s = layerScale();
    const QPointF origin = absoluteLocation() + part->location();
    return QRectF(((index % 5) * 16 + origin.x() + 2) * s, ((index / 5) * 16 + origin.y() + 2) * s, 16 * s, 16 * s);
}

VLSActionItemVisualLayer::ItemPtr VLSActionItemVisualLayer::itemWithIdentifier(const QString &identifier) const
{
    for (const ItemPtr &item : items()) {
        if (item && item->pluginIdentifier() == identifier)
            return item;
    }
    return nullptr;
}

QString VLSActionItemVisualLayer::stringForToolTip(qint64, const QPointF &point) const
{
    // Tool-tip points are in view coordinates; items are found in layer
    // coordinates.
    const ItemPtr item = itemUnderPoint(point * layerScale());
    return item ? item->tooltip() : QString();
}

void VLSActionItemVisualLayer::mouseClickedAtPoint(const QPointF &point)
{
    if (const ItemPtr item = itemUnderPoint(point))
        item->performActionWithFallbackTarget(topicNodeVisual());
}
