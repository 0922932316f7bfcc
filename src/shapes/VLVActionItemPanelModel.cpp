/*
 * Keeps action items in insertion order and derives the panel's size from their number. Adding and
 * removing both recompute the size, while sorting touches only the copy that childrenList()
 * returns.
 */
#include "shapes/VLVActionItemPanelModel.h"

#include "shapes/VLVGenericActionItem.h"

#include <algorithm>

VLVActionItemPanelModel::VLVActionItemPanelModel() = default;
VLVActionItemPanelModel::~VLVActionItemPanelModel() = default;

QList<VLVActionItemPanelModel::ItemPtr> VLVActionItemPanelModel::childrenList() const
{
    QList<ItemPtr> sorted = m_childrenList;
    // A stable sort keeps items with equal identifiers in insertion order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ItemPtr &a, const ItemPtr &b) { return a->pluginIdentifier() < b->pluginIdentifier(); });
    return sorted;
}

VLVActionItemPanelModel::ItemPtr VLVActionItemPanelModel::childWithPluginID(const QString &identifier) const
{
    for (const ItemPtr &item : m_childrenList) {
        if (item->pluginIdentifier() == identifier)
            return item;
    }
    return nullptr;
}

void VLVActionItemPanelModel::addChild(const ItemPtr &item)
{
    if (!item)
        return;
    item->setSize(QSizeF(16, 16));
    m_childrenList.append(item);
    setSize(calculateSize());
}

void VLVActionItemPanelModel::removeChild(const ItemPtr &item)
{
    if (!m_childrenList.removeOne(item))
        return;
    setSize(calculateSize());
}

QSizeF VLVActionItemPanelModel::calculateSize() const
{
    const qsizetype n = m_childrenList.size();
    const double width = n <= 5 ? 16.0 * double(n) + 4.0 : 84.0;
    // Integer division rounds the rows up: 6 items give 10 / 5 = 2 rows and a size of 84 by 36. An
    // empty panel is 4 by 4.
    const double rows = double((n + 4) / 5);
    return QSizeF(width, 16.0 * rows + 4.0);
}
