#pragma once

#include "shapes/VLVPartsPlaceholder.h"

#include <QList>

class VLVGenericActionItem;

// The action-item icons under a topic (notes, hyperlinks, attachments,
// screenplay, and any plugin item): a grid of five 16 by 16 cells per row
// inside a border of 2, in ascending order of the items' identifiers.
class VLVActionItemPanelModel : public VLVPartsPlaceholder
{
    Q_OBJECT

public:
    using ItemPtr = std::shared_ptr<VLVGenericActionItem>;

    VLVActionItemPanelModel();
    ~VLVActionItemPanelModel() override;

    // The items sorted by identifier.
    QList<ItemPtr> childrenList() const;
    // The first item, in insertion order, with that identifier.
    ItemPtr childWithPluginID(const QString &identifier) const;
    bool containsChild(const ItemPtr &item) const { return m_childrenList.contains(item); }
    bool isEmpty() const { return m_childrenList.isEmpty(); }
    // Sets the item's size to 16 by 16, appends it and sizes the panel again.
    void addChild(const ItemPtr &item);
    void removeChild(const ItemPtr &item);
    QSizeF calculateSize() const;

private:
    QList<ItemPtr> m_childrenList;
};
