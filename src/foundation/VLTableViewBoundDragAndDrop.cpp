/*
 * Lets the user reorder the rows of one table by dragging. startDrag writes a row number into the
 * drag's data; while the pointer moves, dropTargetAt turns its position into a gap or a row, and
 * validateDrop decides whether that place is allowed. dropEvent repeats both steps, then
 * acceptDrop asks the model to move the row. The drag handlers record the current gap in
 * m_dropGapRow through showDropGap, and paintEvent draws the line from it.
 */
#include "foundation/VLTableViewBoundDragAndDrop.h"

#include "foundation/VLTableViewKeyHandling.h"
#include "platform/VLLogger.h"

#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QMetaMethod>
#include <QMimeData>
#include <QPainter>
#include <algorithm>

VL_LOGGER(VLTableViewBoundDragAndDrop)

const QString VLTableViewBoundDragAndDrop::VLTableViewBoundDragType = QStringLiteral("_VLTableViewBoundDragType");


VLTableViewBoundDragAndDrop::VLTableViewBoundDragAndDrop(QWidget *parent) : QTableView(parent)
{
    // The rows come from the model; the table itself only handles dragging.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false); // drawn here: the view's own needs model drop flags
}

VLTableViewBoundDragAndDrop *VLTableViewBoundDragAndDrop::initWithFrame(const QRectF &, QWidget *parent)
{
    auto *table = new VLTableViewBoundDragAndDrop(parent);
    table->setGeometry(QRect());
    return table;
}

bool VLTableViewBoundDragAndDrop::writeRowsWithIndexes(QTableView *, const QList<int> &rows, QMimeData *pasteboard)
{
    // The empty check has to come before min_element, whose result could not be dereferenced for
    // an empty list.
    if (!boundArrayController() || rows.isEmpty() || !pasteboard)
        return false;
    // One row travels per drag: with rows 4, 2 and 7 selected, the data holds "2".
    const int first = *std::min_element(rows.begin(), rows.end());
    if (first < 0)
        return false;
    pasteboard->setData(VLTableViewBoundDragType, QByteArray::number(qulonglong(first)));
    return true;
}

Qt::DropActions VLTableViewBoundDragAndDrop::validateDrop(QTableView *, const QMimeData *, QObject *dragSource, int,
                                                          DropOperation dropOperation)
{
    // The data holds a bare row number, which means nothing in another table's model, so the
    // source must be this very table.
    if (boundArrayController() && dragSource == this && dropOperation == DropAbove)
        return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    return {};
}

bool VLTableViewBoundDragAndDrop::acceptDrop(QTableView *, const QMimeData *drag, int row, DropOperation)
{
    QAbstractItemModel *controller = boundArrayController();
    if (!controller || !drag)
        return false;
    bool ok = false;
    // Data without the private format comes back empty, fails to parse and leaves ok false.
    const qulonglong dragged = drag->data(VLTableViewBoundDragType).trimmed().toULongLong(&ok);
    const int count = controller->rowCount();
    // A stale or foreign drag must not move some other row.
    if (!ok || dragged >= qulonglong(count) || row < 0 || row > count) {
        VLLogWarn(QStringLiteral("Ignoring a drop of row \"%1\" at row %2 of %3 rows")
                      .arg(QString::fromLatin1(drag->data(VLTableViewBoundDragType)))
                      .arg(row)
                      .arg(count));
        return false;
    }
    // The cast fits, since the check above kept the number below count. Example with five rows:
    // moving row 1 to gap 4 places it before the old row 4, so it ends at position 3 once its old
    // place has closed up.
    const int source = int(dragged);
    if (row == source)
        return false;
    // moveRows takes the gap in the rows' positions before the move, which is
    // where the dropped row belongs.  A model that cannot move rows is left
    // unchanged, and the drop still counts as taken.
    if (!controller->moveRows(QModelIndex(), source, 1, QModelIndex(), row))
        VLLogDebug(QStringLiteral("The model did not move row %1 to row %2").arg(source).arg(row));
    return true;
}

std::pair<int, VLTableViewBoundDragAndDrop::DropOperation> VLTableViewBoundDragAndDrop::dropTargetAt(
    const QPoint &viewportPoint) const
{
    // rowAt gives -1 where there is no row: a point above the viewport then means the first gap,
    // and a point below the last row means the gap at count.
    const int count = model() ? model()->rowCount() : 0;
    const int row = rowAt(viewportPoint.y());
    if (row < 0)
        return {viewportPoint.y() < 0 ? 0 : count, DropAbove};
    const int top = rowViewportPosition(row);
    const int height = rowHeight(row);
    // The top and bottom bands of a row select a gap and the middle selects the row itself. A
    // height of 30 gives a margin of 5: offsets 0 to 4 mean the gap above, 25 to 29 the gap below,
    // and 5 to 24 the row. The limits keep the bands between 2 and 12 pixels for very low or very
    // tall rows.
    const int margin = std::clamp(int(height / 5.5), 2, 12);
    if (viewportPoint.y() - top < margin)
        return {row, DropAbove};
    if (top + height - viewportPoint.y() <= margin)
        return {row + 1, DropAbove};
    return {row, DropOn};
}

void VLTableViewBoundDragAndDrop::startDrag(Qt::DropActions supportedActions)
{
    QList<int> rows;
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    for (const QModelIndex &index : selected)
        rows.append(index.row());
    // With no fully selected row, the current cell's row is dragged instead.
    if (rows.isEmpty() && currentIndex().isValid())
        rows.append(currentIndex().row());

    auto *data = new QMimeData;
    // Until setMimeData hands the data to the QDrag, it belongs to this method and must be deleted
    // on the early return.
    if (!writeRowsWithIndexes(this, rows, data)) {
        delete data;
        return;
    }
    // The rows are moved by the drop itself: nothing is removed afterwards.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // MoveAction is added because it is the default action here, while a model may offer only
    // copying. The result of exec is not used.
    drag->exec(supportedActions | Qt::MoveAction, Qt::MoveAction);
}

void VLTableViewBoundDragAndDrop::dragEnterEvent(QDragEnterEvent *event)
{
    // Position is left out here because dragMoveEvent checks it on each move.
    if (event->mimeData()->hasFormat(VLTableViewBoundDragType) && event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void VLTableViewBoundDragAndDrop::dragMoveEvent(QDragMoveEvent *event)
{
    const auto [row, operation] = dropTargetAt(event->position().toPoint());
    const Qt::DropActions allowed = validateDrop(this, event->mimeData(), event->source(), row, operation);
    // validateDrop allows copy, move and link together, so the second branch serves a proposal
    // that is none of these, such as Qt::IgnoreAction.
    if (allowed & event->proposedAction()) {
        event->acceptProposedAction();
        showDropGap(row);
    } else if (allowed) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        showDropGap(row);
    } else {
        event->ignore();
        showDropGap(-1);
    }
}

void VLTableViewBoundDragAndDrop::dragLeaveEvent(QDragLeaveEvent *event)
{
    showDropGap(-1);
    event->accept();
}

void VLTableViewBoundDragAndDrop::dropEvent(QDropEvent *event)
{
    // Cleared first, so that the line also goes when the drop is refused below; a drop brings no
    // leave event.
    showDropGap(-1);
    const auto [row, operation] = dropTargetAt(event->position().toPoint());
    if (!validateDrop(this, event->mimeData(), event->source(), row, operation)
        || !acceptDrop(this, event->mimeData(), row, operation)) {
        event->ignore();
        return;
    }
    // Reported as a move whatever was proposed, since acceptDrop does not copy.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void VLTableViewBoundDragAndDrop::showDropGap(int row)
{
    // Move events come in quick succession; the viewport is repainted only when the gap changes.
    // -1 means no line.
    if (row == m_dropGapRow)
        return;
    m_dropGapRow = row;
    viewport()->update();
}

void VLTableViewBoundDragAndDrop::paintEvent(QPaintEvent *event)
{
    // The base class paints first so that the line lies on top of the cells.
    QTableView::paintEvent(event);
    if (m_dropGapRow < 0 || !model())
        return;
    // A gap before a row is drawn at that row's top edge, the last gap at the bottom edge of the
    // last row. With three unscrolled rows of 20 pixels, gap 1 is at y = 20 and gap 3 at 40 + 20 =
    // 60. An empty model gives y = 0.
    const int count = model()->rowCount();
    int y = 0;
    if (m_dropGapRow < count)
        y = rowViewportPosition(m_dropGapRow);
    else if (count > 0)
        y = rowViewportPosition(count - 1) + rowHeight(count - 1);
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}

void VLTableViewBoundDragAndDrop::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // The edit ends where it is: Return or Tab do not move editing on to the
    // next cell.
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)
        hint = QAbstractItemDelegate::NoHint;
    // The base class closes the editor before the delegate is told. The delegate does not receive
    // the hint, so a cancelled edit looks the same to it as a committed one.
    QTableView::closeEditor(editor, hint);
    VLTableViewKeyHandling::sendToDelegate(m_delegate, "tableViewDidEndEditing", this);
}
