#pragma once

#include "window/VLViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <Qt>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QAction;
class QMimeData;
class QModelIndex;
class QWidget;
class VLDMap;
class QIcon;
class VLDTopicNode;
struct VLKeyValueChange;
class VLMainOutlineView;
class VLNotification;

// The sidebar outline of the selected map: decides which topic nodes are
// rows (the central topic, then the floating topics; below a node its
// topics, then its callouts), supplies the cells, icons, tool tips and row
// heights, and keeps the outline's expansion and selection in step with the
// map.  Its model hands the view what it asks for: a node's list of rows is
// made the first time the node is opened and kept until its children change,
// so a large map costs only what is shown.  Owned by the window controller;
// main thread only.
class VLOutlineViewController : public VLViewController
{
    Q_OBJECT

public:
    // The column identifiers.
    static const QString OutlineColumn;   // "Outline"
    static const QString TopicTypeColumn; // "TopicType"
    static const QString HasNotesColumn;  // "HasNotes"
    // Posted (no object) when the outline preferences changed: every
    // outline takes its appearance from the defaults again.
    static const QString UIUpdateNotification; // "VLOutlineViewUIUpdate"
    enum Column { OutlineColumnIndex = 0, TopicTypeColumnIndex = 1, HasNotesColumnIndex = 2, ColumnCount = 3 };
    // The model's role that carries the row's node.
    static constexpr int TopicNodeRole = 0x0100 + 0x4E;

    VLOutlineViewController();
    ~VLOutlineViewController() override;

    // initWithNibName:bundle: ("VLOutlineView").
    static std::shared_ptr<VLOutlineViewController> initWithNibName(const QString &nibName);

    // Made on first request; owned by its Qt parent once placed in a window.
    QWidget *view();
    QWidget *loadedView() const override { return m_view.data(); }
    VLMainOutlineView *outlineView();
    QAbstractItemModel *model() const;

    // The root topic node shown; none empties the outline.
    VLDTopicNode *representedObject() const { return m_representedObject.get(); }
    void setRepresentedObject(const std::shared_ptr<VLDTopicNode> &root);
    // The map of the root.
    VLDMap *shownMap() const;

    // --- Rows ---------------------------------------------------------------------------------------
    void reloadData();
    // The node's row again, with its children.
    void reloadItem(VLDTopicNode *node);
    // The outline rows below a node (none: the top level).
    int numberOfChildrenOfItem(VLDTopicNode *item);
    VLDTopicNode *childOfItem(int index, VLDTopicNode *item);
    // Without making the node's list of rows.
    bool isItemExpandable(VLDTopicNode *item) const;
    // The node a row stands for, and the row of a node: the latter with its
    // ancestors expanded to make it when `reveal`, else only when every
    // ancestor is open already (invalid when the node is no row).
    VLDTopicNode *nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(VLDTopicNode *node, bool reveal = false);
    // The cell's value for the role at the column, and its tool tip.
    QVariant objectValue(int column, VLDTopicNode *item, int role) const;
    QString toolTip(int column, VLDTopicNode *item) const;
    // The row's height, measured once and kept on the node; `level` is the
    // row's depth in the outline (top-level rows 0).
    double heightOfRowByItem(VLDTopicNode *item, int level);
    // Expanding and collapsing are always allowed; outside a reload they are
    // remembered on the node.
    bool shouldExpandItem(VLDTopicNode *item, bool expand);
    void outlineViewColumnDidResize();
    // The row's cells changed (its title, its height, its icons).
    void noteRowChanged(const QModelIndex &index);

    // --- Columns --------------------------------------------------------------------------------------
    static QString identifierOfColumn(int column);
    // The row icons by name ("FloatingTopic16", "Callout16", "Shape16",
    // "Note16", "script16", "ClearPixel"), drawn once; the find panel's
    // results list shows them too.
    static QIcon outlineIcon(const QString &name);
    // The title in "Configure Columns"; empty for a column it does not know.
    QString menuStringForColumn(int column) const;
    bool shouldAllowTogglingColumn(int column) const;

    // --- Selection -------------------------------------------------------------------------------------
    // The nodes of the selected rows, in row order.
    QList<VLDTopicNode *> selectedTopicNodes() const;
    // Shows the nodes as the outline's selection, opening collapsed rows to
    // reach them; nodes that are no rows are left out.
    void selectTopicNodes(const QList<VLDTopicNode *> &nodes);
    void synchronizeSelectionFromMap();
    // Pushes the outline's selection into the map when it differs.
    void synchronizeSelectionFromOutlineView();
    // The user changed the outline's selection: the map follows and the
    // canvas shows the selected topics.
    void outlineSelectionChangedByUser();

    // --- Appearance ------------------------------------------------------------------------------------
    // The alternating rows, grid lines and text size of the user defaults.
    void updateUIFromDefaults();

    // --- Commands --------------------------------------------------------------------------------------
    // Creates a child of the selected topic and edits its title.
    void createChildNode(QAction *sender = nullptr);
    // The outline has no rules of its own: its window's controller decides
    // (nothing is enabled outside a document window).
    bool validateUserInterfaceItem(const QString &selector, QAction *item) const;

    // --- Field editor ----------------------------------------------------------------------------------
    // Who supplies the editor of a cell: asked with the outline view each
    // time a cell is edited.  The window installs its one field editor here,
    // which the outline never deletes.
    void setFieldEditorProvider(std::function<QWidget *(QWidget *client)> provider);
    QWidget *fieldEditorFor(QWidget *client) const;

    // The nodes a drag that may end in this outline is moving.
    QList<std::shared_ptr<VLDTopicNode>> draggedTopicNodesForMove() const { return m_draggedTopicNodesForMove; }
    void setDraggedTopicNodesForMove(const QList<std::shared_ptr<VLDTopicNode>> &nodes)
    {
        m_draggedTopicNodesForMove = nodes;
    }

    // --- Drag and drop (VLOutlineViewControllerDragging.cpp) ----------------------------------------
    // The dragged rows' branches as a topic tree, the drag's only type.  The
    // rows' nodes become `draggedTopicNodesForMove`, in-place editing on the
    // canvas ends and the graft overlay opens over the selected canvas, so
    // that the drag may end on the map too.  None when there is nothing to drag.
    QMimeData *writeItems(const QList<VLDTopicNode *> &items);
    // Whatever became of the drag: editing ends, the canvas's overlays go
    // and `draggedTopicNodesForMove` is cleared.
    void draggingEnded();
    // What a drag with these data offers this outline: nothing without the
    // topic-tree type; from another document a copy; from this one a move,
    // unless the source offers copying only or Alt is held.  `source` is the
    // drag's source when it is known; without it the data's own document
    // address tells.
    Qt::DropAction dropOperation(const QMimeData *data, const QObject *source, Qt::DropActions possible,
                                 Qt::KeyboardModifiers modifiers);
    // Whether a drop may land on the item (childIndex -1) or between its
    // rows (before row `childIndex`): never at the top level (no item).
    bool validateDrop(const QMimeData *data, VLDTopicNode *item, int childIndex) const;
    // Carries out the drop: the trees become children of the item, at its
    // row `childIndex` or first (-1); moved (their sources removed) or
    // copied.  One undo step, "Graft Topics" or, with Alt held, "Copy
    // Topics".  False when the drop was refused and nothing changed.
    bool acceptDrop(const QMimeData *data, VLDTopicNode *item, int childIndex, Qt::DropAction operation,
                    Qt::KeyboardModifiers modifiers);
    // The child index of the item's children before which the outline's
    // row `childIndex` stands (past the last row: after it).
    int childIndexForRow(VLDTopicNode *item, int childIndex);

private:
    class Model;
    friend class Model;
    struct Entry
    {
        const VLDTopicNode *parent = nullptr; // the row's parent in the outline; none at the top
        int row = 0;
    };

    const QList<std::shared_ptr<VLDTopicNode>> &rowsBelow(VLDTopicNode *item);
    QList<std::shared_ptr<VLDTopicNode>> makeRowsBelow(VLDTopicNode *item) const;
    void installRows(VLDTopicNode *item, QList<std::shared_ptr<VLDTopicNode>> rows);
    // Forgets the node's list of rows and those of every branch below.
    void dropRowsBelow(const VLDTopicNode *item);
    QModelIndex indexOfListedNode(const VLDTopicNode *node, int column = 0) const;
    void dropAllRowHeights();

    void representedObjectWillChange();
    void representedObjectDidChange();
    void selectedTopicNodesChanged(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                   const QVariant &userInfo);
    void topicNodeChildrenModified(const VLNotification &notification);
    void topicNoteEdited(const VLNotification &notification);
    void outlineViewUIUpdate(const VLNotification &notification);

    std::shared_ptr<VLDTopicNode> m_representedObject;
    QPointer<VLDMap> m_observedMap;
    QPointer<QWidget> m_view;
    QPointer<VLMainOutlineView> m_outlineView;
    Model *m_model = nullptr;
    // The rows below each opened node (the top level under none), and where
    // each listed node stands.  The lists keep their nodes alive, so a row
    // never outlives the node it shows.
    QHash<const VLDTopicNode *, QList<std::shared_ptr<VLDTopicNode>>> m_rows;
    QHash<const VLDTopicNode *, Entry> m_entries;
    bool m_selectingFromMap = false;
    bool m_pushingSelection = false;
    bool m_restructuring = false;
    QList<std::shared_ptr<VLDTopicNode>> m_draggedTopicNodesForMove;
    // Shared with the cell delegate, which may outlive this controller.
    std::shared_ptr<std::function<QWidget *(QWidget *client)>> m_fieldEditorProvider =
        std::make_shared<std::function<QWidget *(QWidget *client)>>();
};
