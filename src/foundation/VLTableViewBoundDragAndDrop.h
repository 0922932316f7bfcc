#pragma once

#include <QList>
#include <QPointer>
#include <QTableView>
#include <utility>

class QMimeData;

// A table view whose rows the user reorders by dragging.  The bound array
// controller is the model the table shows; a drop moves the dragged row with
// the model's moveRows, so a model that supports moving reorders its own
// content and its observers hear of it, while one that does not stays as it
// is.  Only drags that start in this same table and end between two rows are
// taken; a row can be dragged when the model flags it Qt::ItemIsDragEnabled.
//
// The delegate (any QObject) hears of the end of cell editing when it has
//   void tableViewDidEndEditing(QTableView *tableView);
class VLTableViewBoundDragAndDrop : public QTableView
{
    Q_OBJECT
public:
    // The private drag type: the dragged row as decimal text.
    static const QString VLTableViewBoundDragType;

    enum DropOperation { DropOn, DropAbove };

    explicit VLTableViewBoundDragAndDrop(QWidget *parent = nullptr);
    // The frame is not used: the table starts with an empty frame and takes
    // its place from its layout.
    static VLTableViewBoundDragAndDrop *initWithFrame(const QRectF &frame, QWidget *parent = nullptr);

    QAbstractItemModel *boundArrayController() const { return model(); }
    void setBoundArrayController(QAbstractItemModel *controller) { setModel(controller); }

    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    // Writes the first (lowest) of the rows; false without a bound controller
    // or without rows.
    bool writeRowsWithIndexes(QTableView *table, const QList<int> &rows, QMimeData *pasteboard);
    // Every action for a drag from this table dropped between rows; none
    // otherwise.
    Qt::DropActions validateDrop(QTableView *table, const QMimeData *drag, QObject *dragSource, int row,
                                 DropOperation dropOperation);
    // Moves the dragged row to the gap before `row`.  False without a bound
    // controller, when the row is the dragged row, or when the drag does not
    // name a row of the table.
    bool acceptDrop(QTableView *table, const QMimeData *drag, int row, DropOperation dropOperation);

    // Where a drop at a viewport point would go: the gap before the returned
    // row (DropAbove) or onto it (DropOn); the gap after the last row below
    // the rows.
    std::pair<int, DropOperation> dropTargetAt(const QPoint &viewportPoint) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void showDropGap(int row);

    QPointer<QObject> m_delegate;
    int m_dropGapRow = -1;
};
