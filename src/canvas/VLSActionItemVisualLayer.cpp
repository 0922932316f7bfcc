/*
 * Draws a panel of action icons and answers which item lies at a point, for clicks and tool tips.
 * The items are fetched from the part model on each use, and iconRect turns a list index into a
 * cell, so drawing and hit testing agree on the places. Drawing and hits work in scaled layer
 * coordinates, while tool-tip rectangles are registered at scale 1. Icons for items without an
 * image come from a cache shared by all layers and guarded by a mutex.
 */
#include "canvas/VLSActionItemVisualLayer.h"

#include "canvas/VLSTaskInfoPartVisualLayer.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "shapes/VLVActionItemPanelModel.h"
#include "shapes/VLVGenericActionItem.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

VLSActionItemVisualLayer::VLSActionItemVisualLayer() = default;

VLSActionItemVisualLayer::~VLSActionItemVisualLayer() = default;

QList<VLSActionItemVisualLayer::ItemPtr> VLSActionItemVisualLayer::items() const
{
    // A missing part model, or one of another kind, gives an empty list, so the loops over the
    // items simply do nothing.
    const auto *panel = dynamic_cast<const VLVActionItemPanelModel *>(partModel());
    return panel ? panel->childrenList() : QList<ItemPtr>();
}

QRectF VLSActionItemVisualLayer::iconRect(int index, double s)
{
    // Index 7 at scale 1 falls in column 2, row 1, which gives a 16 by 16 cell at (34, 18) after
    // the margin of 2.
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
    // The inset of 1 is taken in unscaled units and grows with the scale in the next step.
    const QRectF local = QRectF(QPointF(0, 0), part->size()).adjusted(1, 1, -1, -1);
    VLSDrawPartPanel(painter, QRectF(local.topLeft() * s, local.size() * s), s);
    const QList<ItemPtr> list = items();
    for (int k = 0; k < list.size(); ++k) {
        // An item's own image wins over a named glyph. A null item, or one with neither, leaves
        // its cell blank without moving the later icons.
        QImage image = list[k] ? list[k]->image() : QImage();
        if (image.isNull() && list[k])
            image = glyphNamed(list[k]->imageName());
        if (!image.isNull()) {
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(iconRect(k, s), image);
        }
    }
    painter->restore();
}

QImage VLSActionItemVisualLayer::glyphNamed(const QString &name)
{
    // Off-screen drawing calls in from worker threads too.
    static QMutex lock;
    static QHash<QString, QImage> made;
    // Held until the return, so that two threads asking for the same new name do not both draw it
    // or change the hash at once.
    const QMutexLocker locked(&lock);
    const auto found = made.constFind(name);
    if (found != made.constEnd())
        return *found;
    // Drawn in a 16-unit square at four times the size, so that zoomed in
    // it stays sharp.
    constexpr int size = 64;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    const QColor ink(60, 60, 60);
    bool known = true;
    const auto page = [&](const QColor &paper, const QColor &lines) {
        // A sheet with a folded corner and lines of writing.
        QPainterPath sheet;
        sheet.moveTo(3.5, 1.5);
        sheet.lineTo(10, 1.5);
        sheet.lineTo(12.5, 4);
        sheet.lineTo(12.5, 14.5);
        sheet.lineTo(3.5, 14.5);
        sheet.closeSubpath();
        p.setPen(QPen(ink, 0.9));
        p.setBrush(paper);
        p.drawPath(sheet);
        p.drawLine(QPointF(10, 1.5), QPointF(10, 4));
        p.drawLine(QPointF(10, 4), QPointF(12.5, 4));
        p.setPen(QPen(lines, 1.0));
        for (double y : {6.5, 8.75, 11.0})
            p.drawLine(QPointF(5.3, y), QPointF(10.7, y));
    };
    if (name == QLatin1String("Note16")) {
        page(QColor(255, 255, 255), QColor(70, 110, 170));
    } else if (name == QLatin1String("script16") || name == QLatin1String("script16disabled")) {
        const bool on = name == QLatin1String("script16");
        page(on ? QColor(255, 255, 255) : QColor(225, 225, 225), on ? QColor(40, 40, 40) : QColor(150, 150, 150));
    } else if (name == QLatin1String("Hyperlink28")) {
        // Two links of a chain.
        p.setPen(QPen(QColor(40, 90, 170), 1.6));
        p.setBrush(Qt::NoBrush);
        // With the origin moved to the middle of the square, the links turn about the centre. They
        // span -6.5 to 0.5 and -0.5 to 6.5, so they overlap by one unit.
        p.translate(8, 8);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-6.5, -2.2, 7, 4.4), 2.2, 2.2);
        p.drawRoundedRect(QRectF(-0.5, -2.2, 7, 4.4), 2.2, 2.2);
    } else if (name == QLatin1String("Attachment28")) {
        // A paper clip.
        QPainterPath clip;
        clip.moveTo(10.5, 5);
        clip.lineTo(10.5, 11.5);
        // Qt measures arc angles anticlockwise from three o'clock, so the sweep of -180 runs from
        // the right side through the bottom to the left.
        clip.arcTo(QRectF(5.5, 9, 5, 5), 0, -180);
        clip.lineTo(5.5, 3.5);
        clip.arcTo(QRectF(5.5, 1.5, 3.5, 3.5), 180, -180);
        clip.lineTo(9, 10.5);
        p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
    } else {
        known = false;
    }
    // The painter must let go of the image before it is replaced or shared with the cache.
    p.end();
    if (!known)
        image = QImage();
    // The null image of an unknown name is kept too, so the next request for it ends at the
    // lookup.
    made.insert(name, image);
    return image;
}

void VLSActionItemVisualLayer::establishTooltips()
{
    // Dropping the old tags first lets this be called again after a change without registering a
    // rectangle twice.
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
    // Undoes the panel's scaled offset, so that the point can be tested against the same cells
    // that drawSelf fills.
    const QPointF local = point - (part->location() + absoluteLocation()) * s;
    const QList<ItemPtr> list = items();
    for (int k = 0; k < list.size(); ++k) {
        // Neighbouring cells touch and QRectF counts its edges as inside, so on a shared edge the
        // lower index wins.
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
        // The test on `item` keeps a null argument from matching a null entry of the list.
        if (item && list[k].get() == item)
            index = k;
    }
    if (!part || index < 0)
        return QRectF();
    const double s = layerScale();
    const QPointF origin = absoluteLocation() + part->location();
    // The same cell as iconRect, moved by the panel's origin before scaling. Index 7 with origin
    // (10, 20) at scale 2 gives (88, 76), 32 units square.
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
    // The shared pointer held here keeps the item alive until its action returns, even if the
    // action takes it out of the panel.
    if (const ItemPtr item = itemUnderPoint(point))
        item->performActionWithFallbackTarget(topicNodeVisual());
}
