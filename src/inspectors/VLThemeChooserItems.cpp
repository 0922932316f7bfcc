/*
 * Supplies the parts of a theme grid: the rule for which item commands are enabled, a flat list
 * model, a delegate that paints thumbnails and a view that reports left clicks. The model hands
 * out shared item pointers, so the delegate reads the current image, name and default flag from
 * the item itself at each paint. Where the image is missing it draws a grey square and, unless the
 * thumbnail was already requested, emits thumbnailNeeded. Whoever changes an item in place must
 * call itemChanged, because views learn of it only through the model's signals.
 */
#include "inspectors/VLThemeChooserItems.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

bool VLThemeItemCommandEnabled(VLThemeItemCommand command, const VLThemeModelItem &item, const QString &defaultThemeId,
                               bool currentDocumentIsThemeEditor)
{
    switch (command) {
    case VLThemeItemCommand::UseTheme:
    case VLThemeItemCommand::ToggleFavorite:
        return true;
    case VLThemeItemCommand::SetAsDefault:
        // Identifiers are compared, not items, so a second item for the default theme is refused
        // too.
        return item.themeId != defaultThemeId
               && (item.themeSource == VLThemeModelItem::BuiltIn || item.themeSource == VLThemeModelItem::Custom);
    case VLThemeItemCommand::EditTheme:
        return !currentDocumentIsThemeEditor;
    case VLThemeItemCommand::DeleteTheme:
        return item.themeSource == VLThemeModelItem::Custom;
    case VLThemeItemCommand::ExportTheme:
        return item.themeSource != VLThemeModelItem::BuiltIn;
    case VLThemeItemCommand::SaveTheme:
        return item.themeSource == VLThemeModelItem::InThisFile;
    }
    return true;
}

// --- The list -------------------------------------------------------------------------------

int VLThemeItemListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows have no children, so any valid parent answers 0.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant VLThemeItemListModel::data(const QModelIndex &index, int role) const
{
    const VLThemeModelItemPtr item = itemAt(index.row());
    if (!item || index.parent().isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return item->themeName;
    case Qt::DecorationRole:
        return item->image;
    case ItemRole:
        return QVariant::fromValue(item);
    case IsDefaultRole:
        return item->isDefaultTheme;
    case SourceRole:
        return item->themeSource;
    default:
        return QVariant();
    }
}

VLThemeModelItemPtr VLThemeItemListModel::itemAt(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

void VLThemeItemListModel::setItems(const QList<VLThemeModelItemPtr> &items)
{
    // A reset makes attached views drop their selection, so it has to be set again afterwards.
    beginResetModel();
    m_items = items;
    endResetModel();
}

void VLThemeItemListModel::appendItem(const VLThemeModelItemPtr &item)
{
    // The new row is the old count: with 3 items, row 3 is announced before the append makes the
    // size 4.
    const int row = int(m_items.size());
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(item);
    endInsertRows();
}

int VLThemeItemListModel::rowOf(const VLThemeModelItem *item) const
{
    // Compares addresses, so another item with the same themeId does not match.
    for (int row = 0; row < m_items.size(); ++row)
        if (m_items.at(row).get() == item)
            return row;
    return -1;
}

void VLThemeItemListModel::itemChanged(const QString &themeId)
{
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row)->themeId == themeId)
            emit dataChanged(index(row), index(row));
    }
}

// --- Drawing --------------------------------------------------------------------------------

QSize VLThemeItemDelegate::itemSizeForZoom(double zoom)
{
    // The margins come to 24 across and 48 down, so the size is 24 + 120 × zoom by 48 + 120 ×
    // zoom: 144 × 168 at zoom 1, 84 × 108 at 0.5.
    const QRect v = originalViewFrame();
    const QRect i = originalImageFrame();
    const double width = v.x() + v.width() - (i.x() + i.width()) + i.x() + i.width() * zoom;
    const double height = v.y() + v.height() - (i.y() + i.height()) + i.y() + i.height() * zoom;
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

void VLThemeItemDelegate::drawItemFrame(QPainter *painter, const QRectF &bounds, bool selected)
{
    // Inset by 6 and 2 shorter, the top edge staying where it is.
    QRectF frame = bounds.adjusted(6, 6, -6, -6);
    // Bounds of 144 × 168 give a frame of 132 × 154. The stroke is centred on its edge and reaches
    // 2 points outside it, still within the bounds.
    frame.setHeight(frame.height() - 2);
    QPainterPath path;
    path.addRoundedRect(frame, 4, 4);
    const QColor stroke = selected ? QColor::fromRgbF(243 / 255.0f, 214 / 255.0f, 86 / 255.0f, 1.0f)
                                   : QApplication::palette().color(QPalette::Active, QPalette::Dark);
    const QColor fill =
        selected ? QApplication::palette().color(QPalette::Disabled, QPalette::ButtonText) : QColor(Qt::white);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path, fill);
    painter->strokePath(path, QPen(stroke, 4));
    painter->restore();
}

// The view's uniform item sizes rely on this being the same for each index. setZoomFactor only
// stores the number, so the view must lay out again after a change.
QSize VLThemeItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return itemSizeForZoom(m_zoom);
}

void VLThemeItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const VLThemeModelItemPtr item = index.data(VLThemeItemListModel::ItemRole).value<VLThemeModelItemPtr>();
    if (!item)
        return;
    const bool selected = option.state & QStyle::State_Selected;
    const QRectF bounds(option.rect.topLeft(), QSizeF(itemSizeForZoom(m_zoom)));
    drawItemFrame(painter, bounds, selected);

    const QRect imageFrame = originalImageFrame();
    const double side = imageFrame.width() * m_zoom;
    const QRectF thumbnail(bounds.x() + imageFrame.x(), bounds.y() + imageFrame.y(), side, side);
    if (!item->image.isNull()) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(thumbnail, item->image);
        painter->restore();
    } else {
        // paint only reads thumbnailRequested; a receiver that leaves it false is signalled again
        // at each repaint.
        painter->fillRect(thumbnail, QColor(245, 245, 245));
        // Painting is const, asking for a picture is not.
        if (!item->thumbnailRequested)
            emit const_cast<VLThemeItemDelegate *>(this)->thumbnailNeeded(item);
    }
    const QColor text = selected ? Qt::white : option.palette.color(QPalette::Text);
    // With zoom 1 and bounds at the origin, the thumbnail ends at y 132 and the name gets 136 to
    // 160, ending on the frame's lower edge.
    const QRectF nameRect(bounds.x() + 8, thumbnail.bottom() + 4, bounds.width() - 16,
                          bounds.bottom() - thumbnail.bottom() - 12);
    painter->save();
    painter->setPen(text);
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                      option.fontMetrics.elidedText(item->themeName, Qt::ElideRight, int(nameRect.width())));
    if (item->isDefaultTheme) {
        // The default mark: a small filled star in the thumbnail's corner.
        QPainterPath star;
        const QPointF centre(thumbnail.right() - 10, thumbnail.top() + 10);
        // Ten points 36° apart alternate between radius 8 and 3.5. Point 0 is at -90°, straight up
        // since y grows downwards; point 1 is at -54°.
        for (int i = 0; i < 10; ++i) {
            const double radius = i % 2 ? 3.5 : 8.0;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
            i ? star.lineTo(point) : star.moveTo(point);
        }
        star.closeSubpath();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(star, QColor(243, 214, 86));
        painter->strokePath(star, QPen(QColor(120, 100, 20), 1));
    }
    painter->restore();
}

// --- The grid -------------------------------------------------------------------------------

VLThemeCollectionView::VLThemeCollectionView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSpacing(0);
    setWrapping(true);
}

void VLThemeCollectionView::mousePressEvent(QMouseEvent *event)
{
    // Only a left press selects (and so applies); the selection keeps
    // showing the map's theme while another item's menu is open.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
    // The base class has already moved the selection, so a receiver of itemClicked finds the new
    // one. Empty space has no index and emits nothing.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        emit itemClicked(index.row());
}

// Qt sends this in place of the second press. Leaving out the base class also keeps doubleClicked
// from being emitted.
void VLThemeCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click applies nothing more.
    event->accept();
}

void VLThemeCollectionView::keyPressEvent(QKeyEvent *event)
{
    // The base class would emit activated for these keys, and an ignored key would go on to the
    // parent, where a dialog may press its default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}
