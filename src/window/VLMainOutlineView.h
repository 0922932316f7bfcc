#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class VLHeightResizableTextFieldCell;
class VLDTopicNode;
class VLNotification;
class VLOutlineViewController;

// The sidebar outline of a document window: a tree view over the outline
// controller's model.  On top of the tree view it starts editing a title
// when text is typed on a selected row, runs the window's commands for
// Return, Delete and Escape, offers the "Outline View" context menu with
// its "Configure Columns" submenu, restores each row's expansion from the
// model after a reload, and measures the rows of edited titles again once
// the event loop is idle.  Made and owned by its controller's view; main
// thread only.
class VLMainOutlineView : public QTreeView
{
    Q_OBJECT

public:
    // The queued notice that re-measures edited rows (sent by the view to
    // itself, coalesced).
    static const QString ProcessEditedTopicNodesNotification; // "OutlineViewProcessEditedTopicNodes"
    // Where the shown columns are kept.
    static const QString ShownColumnsDefaultsKey;

    explicit VLMainOutlineView(VLOutlineViewController *controller, QWidget *parent = nullptr);
    ~VLMainOutlineView() override;

    VLOutlineViewController *controller() const { return m_controller.data(); }
    // Builds both menus and shows the columns kept in the settings.
    void setModel(QAbstractItemModel *model) override;

    // --- Reloading and expansion ----------------------------------------------------------------
    // Yes only while the model resets.
    bool isReloading() const { return m_reloading; }
    // Runs the reset, then restores every shown row's expansion.
    void reloadData(const std::function<void()> &reset);
    // Expands or collapses each child of the item as its node's
    // `expandedInOutlineView` says, going on below the expanded ones; a
    // leaf is recorded as expanded.  Collapsed branches are left for when
    // they open, so a large map costs only what is shown.
    void resetExpandedStateForItem(const QModelIndex &item, int recursionLevel);
    // The same for one row and what is open below it.
    void resetExpandedStateForRow(const QModelIndex &row, int recursionLevel);
    // Every row's height must be asked for again.
    void noteHeightOfAllRowsChanged();

    // --- Menus and columns ----------------------------------------------------------------------
    QMenu *mainContextMenu() const { return m_mainMenu; }
    QMenu *configurationMenu() const { return m_configurationMenu; }
    // The column's item of "Configure Columns", searched from the last.
    QAction *itemForTableColumn(int column) const;
    void toggleColumn(QObject *sender);
    void toggleTableColumn(int column);
    void activateTableColumn(int column);
    void deactivateTableColumn(int column);
    bool isColumnShown(int column) const { return !isColumnHidden(column); }

    // --- Grid ------------------------------------------------------------------------------------
    void setGridLines(bool horizontal, bool vertical);

    // --- Editing ---------------------------------------------------------------------------------
    // The index whose title is being edited; invalid when none.
    QModelIndex editedIndex() const;
    // The field editor's text changed: the edited row may need another
    // height, and the editor follows the cell.
    void textDidChange();
    // The field editor's next typing attributes: beside an image in a title
    // the old ones win over what the image offers, so the words typed there
    // look like the words before; elsewhere the proposed ones.
    static QVariantMap shouldChangeTypingAttributes(const QVariantMap &oldAttributes, const QVariantMap &newAttributes);

    // --- Drag and drop ---------------------------------------------------------------------------
    // Where a drop at a point of the viewport lands: onto `item` (row -1) or
    // between its rows, before row `row`; no item at the top level or off
    // the rows.  `indicator` is the row's box, or the line between rows.
    struct DropTarget
    {
        VLDTopicNode *item = nullptr;
        int row = -1;
        QRect indicator;
    };
    DropTarget dropTargetAt(const QPoint &viewportPoint) const;
    // The line or box drawn where a hovering drag would land.
    QRect dropIndicator() const { return m_dropIndicator; }

    // --- Commands --------------------------------------------------------------------------------
    void insertNewline();
    void delete_();
    void cancelOperation();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // Drags of the selected rows' branches, and drops of topic trees.
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The shown rows, whatever the selection: the tree view would place
    // every selected row, measuring every row between.
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    Qt::DropAction dropActionFor(const QDropEvent *event, DropTarget *target);
    void buildMenus();
    void topicNodeEdited(const VLNotification &notification);
    void processEditedTopicNodes(const VLNotification &notification);
    // Starts editing the title of the most recently selected row with the
    // whole title selected; the editor, or none when no row is selected.
    QWidget *beginEditingSelectedRow();
    VLHeightResizableTextFieldCell *titleCell() const;
    void writeShownColumns() const;
    void readShownColumns();

    // Guarded: the view may outlive its controller inside its window.
    QPointer<VLOutlineViewController> m_controller;
    QMenu *m_mainMenu = nullptr;
    QMenu *m_configurationMenu = nullptr;
    bool m_reloading = false;
    // The drag hovering over the outline: what it was offered, and where it
    // would land.
    std::optional<Qt::DropAction> m_dragOperation;
    QRect m_dropIndicator;
    bool m_restoringExpansion = false;
    bool m_horizontalGrid = false;
    bool m_verticalGrid = false;
    // Topics whose titles changed since the last idle time, by node.
    // Past this many edited rows in one burst the rows are laid out afresh.
    static constexpr qsizetype ManyEditedRows = 64;
    QHash<const VLDTopicNode *, std::weak_ptr<VLDTopicNode>> m_editedTopicNodes;
};
