#pragma once

#include "canvas/VLSGenericPartVisualLayer.h"

#include <memory>

class VLVGenericActionItem;

// The action-item panel: the part's items as 16-unit icons, five to a row,
// on the panel look; a tool tip per item that has one; a click performs the
// item's action.
class VLSActionItemVisualLayer : public VLSGenericPartVisualLayer
{
public:
    using ItemPtr = std::shared_ptr<VLVGenericActionItem>;

    VLSActionItemVisualLayer();
    ~VLSActionItemVisualLayer() override;

    void drawSelf(QPainter *painter) override;
    void establishTooltips() override;
    void removeTooltips() override;
    // The item drawn at the point (layer coordinates), none between icons.
    ItemPtr itemUnderPoint(const QPointF &point) const;
    // The item's icon rectangle in layer coordinates; the zero rectangle for
    // an item that is not the panel's.
    QRectF rectForItem(const VLVGenericActionItem *item) const;
    ItemPtr itemWithIdentifier(const QString &identifier) const;
    QString stringForToolTip(qint64 tag, const QPointF &point) const override;
    // The item under the point performs its action, the visual being the
    // fallback target.
    void mouseClickedAtPoint(const QPointF &point) override;
    const QList<qint64> &tooltipTags() const { return m_tooltipTags; }
    // The icon drawn for an item without an image of its own, by its image
    // name ("Note16", "Hyperlink28", "Attachment28", "script16",
    // "script16disabled"); null for another name.  Made once per name.
    static QImage glyphNamed(const QString &name);

private:
    QList<ItemPtr> items() const;
    // Icon k's rectangle in the panel (column k mod 5, row k div 5).
    static QRectF iconRect(int index, double scale);

    QList<qint64> m_tooltipTags;
};
