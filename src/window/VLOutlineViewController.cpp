/*
 * Shows a map's topic tree as a three-column outline and keeps its selection in step with the
 * map's. The inner Qt model holds no data of its own: rows are listed lazily, parent by parent, in
 * m_rows, and m_entries records each listed node's parent and row so that indexes can be rebuilt
 * from a bare node. Changes in the topic tree arrive as notifications and end in reloadItem or
 * reloadData, which swap those lists between the model's begin and end calls. Selection flows both
 * ways, and the flags m_selectingFromMap, m_pushingSelection and m_restructuring stop one
 * direction from echoing into the other.
 */
#include "window/VLOutlineViewController.h"

#include "window/VLHeightResizableTextFieldCell.h"
#include "window/VLMainOutlineView.h"
#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAttributedString.h"
#include "platform/VLKeyValueChange.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QAbstractItemModel>
#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QSet>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLOutlineViewController)

const QString VLOutlineViewController::OutlineColumn = QStringLiteral("Outline");
// Posting this makes the controller read the user defaults again through updateUIFromDefaults,
// which also remeasures and reloads the rows.
const QString VLOutlineViewController::UIUpdateNotification = QStringLiteral("VLOutlineViewUIUpdate");
const QString VLOutlineViewController::TopicTypeColumn = QStringLiteral("TopicType");
const QString VLOutlineViewController::HasNotesColumn = QStringLiteral("HasNotes");

namespace {

// Floor for a measured row, and the answer for an empty title or a layout that yields no usable
// height.
constexpr double kMinimumRowHeight = 16.0;

// Rows below a node: its topics, then its callouts.
bool isRowBelowParent(const VLDTopicNode *node)
{
    // Must accept the same children as the two passes in makeRowsBelow. If they differ,
    // hasChildren and rowCount disagree and the view offers an expander with nothing under it, or
    // hides rows that exist.
    return node->isDefaultTopicType() || node->isCallout();
}

} // namespace

// The 16-pixel icons, drawn once.
QIcon VLOutlineViewController::outlineIcon(const QString &name)
{
    // Keyed by name for the life of the program. An unknown name also gets an entry, a fully
    // transparent icon.
    static QHash<QString, QIcon> made;
    const auto found = made.constFind(name);
    if (found != made.constEnd())
        return *found;
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // 32 pixels at a ratio of 2 give a 16 by 16 drawing area, so the coordinates below are in
    // 16-unit space. The ratio has to be set before the painter opens on the image.
    image.setDevicePixelRatio(2.0);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // pixmap is made from it.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        if (name == QLatin1String("FloatingTopic16")) {
            // A topic box floating free: no connector, a soft shadow.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 45));
            p.drawRoundedRect(QRectF(3, 5, 11, 8), 2.5, 2.5);
            p.setPen(QPen(QColor(60, 100, 160), 1.0));
            p.setBrush(QColor(215, 230, 250));
            p.drawRoundedRect(QRectF(1.5, 3.5, 11, 8), 2.5, 2.5);
        } else if (name == QLatin1String("Callout16")) {
            // A speech bubble.
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 8.5), 3, 3);
            QPainterPath tail;
            tail.moveTo(4.5, 10);
            tail.lineTo(3.5, 14.5);
            tail.lineTo(8.5, 10);
            tail.closeSubpath();
            p.setPen(QPen(QColor(150, 110, 30), 1.0));
            p.setBrush(QColor(255, 240, 190));
            // Uniting the two paths drops the line where the tail, which starts at y 10, overlaps
            // the bubble, whose lower edge is at 11.
            p.drawPath(bubble.united(tail));
        } else if (name == QLatin1String("Note16")) {
            p.drawImage(QRectF(0, 0, 16, 16), VLSActionItemVisualLayer::glyphNamed(name));
        } else if (name == QLatin1String("Shape16")) {
            // An oval beside a square corner.
            p.setPen(QPen(QColor(70, 120, 70), 1.0));
            p.setBrush(QColor(210, 240, 210));
            p.drawRect(QRectF(1.5, 5.5, 8, 8));
            p.drawEllipse(QRectF(6.5, 2.5, 8, 8));
        } else if (name == QLatin1String("script16")) {
            // A page with lines of dialogue.
            p.setPen(QPen(QColor(90, 90, 90), 1.0));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3.5, 1.5, 9, 13));
            for (const double y : {5.0, 8.0, 11.0})
                p.drawLine(QPointF(5.5, y), QPointF(10.5, y));
        }
        // "ClearPixel" stays transparent.
    }
    return made.insert(name, QIcon(QPixmap::fromImage(image))).value();
}

// --- The model the outline view reads -------------------------------------------------------------

// A thin face over the controller: every answer comes from it.  Rows carry
// their node as internal pointer; the controller's lists keep those nodes
// alive while their rows exist.
class VLOutlineViewController::Model : public QAbstractItemModel
{
public:
    explicit Model(VLOutlineViewController *controller) : m_controller(controller) {}

    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        // Only column 0 has children, as Qt expects of tree models, so a parent in another column
        // yields no index.
        if (row < 0 || column < 0 || column >= ColumnCount || parent.column() > 0)
            return {};
        VLDTopicNode *item = parent.isValid() ? m_controller->nodeForIndex(parent) : nullptr;
        // A valid parent that gives no node belongs to another model. Without this check the null
        // item would be taken as the invisible top and list the top-level rows.
        if (parent.isValid() && !item)
            return {};
        const auto &rows = m_controller->rowsBelow(item);
        // The index carries a raw pointer. It stays usable because the list in m_rows shares
        // ownership of the node.
        return row < rows.size() ? createIndex(row, column, rows.at(row).get()) : QModelIndex();
    }

    QModelIndex parent(const QModelIndex &child) const override
    {
        const auto *node = child.isValid() ? static_cast<const VLDTopicNode *>(child.internalPointer()) : nullptr;
        // The node pointer serves purely as a lookup key here and is not dereferenced, so an index
        // whose node is no longer listed simply gets no parent.
        const auto entry = node ? m_controller->m_entries.constFind(node) : m_controller->m_entries.constEnd();
        // An entry with a null parent is a top-level row: the represented root or one of its
        // floating topics.
        if (entry == m_controller->m_entries.constEnd() || !entry->parent)
            return {};
        return m_controller->indexOfListedNode(entry->parent);
    }

    int rowCount(const QModelIndex &parent) const override
    {
        if (parent.column() > 0)
            return 0;
        VLDTopicNode *item = parent.isValid() ? m_controller->nodeForIndex(parent) : nullptr;
        if (parent.isValid() && !item)
            return 0;
        // Counting lists the rows as a side effect, so a parent the view never asks about costs
        // nothing.
        return m_controller->numberOfChildrenOfItem(item);
    }

    int columnCount(const QModelIndex &) const override { return ColumnCount; }

    // Asked for every shown row: answered without making the row's list.
    bool hasChildren(const QModelIndex &parent) const override
    {
        if (!parent.isValid())
            return m_controller->m_representedObject != nullptr;
        // Answered from the node's children instead of m_rows, which keeps collapsed branches
        // unlisted until they are opened.
        return parent.column() == 0 && m_controller->isItemExpandable(m_controller->nodeForIndex(parent));
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        VLDTopicNode *node = m_controller->nodeForIndex(index);
        if (!node)
            return {};
        if (role == Qt::ToolTipRole) {
            const QString tip = m_controller->toolTip(index.column(), node);
            // An invalid variant tells Qt that there is no tip, where an empty string would still
            // be a value.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        return m_controller->objectValue(index.column(), node, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        switch (section) {
        case OutlineColumnIndex:
            return VLLocalizedString("Topic");
        case TopicTypeColumnIndex:
            return VLLocalizedString("Type");
        case HasNotesColumnIndex:
            return VLLocalizedString("Notes");
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        if (index.column() == OutlineColumnIndex)
            flags |= Qt::ItemIsEditable;
        return flags;
    }

    // Titles reach the topic while they are typed.
    bool setData(const QModelIndex &, const QVariant &, int) override { return false; }

    // Drags carry topic trees, and only those are taken.
    QStringList mimeTypes() const override { return {VLGraftOverlayView::TopicTreeType}; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
    // The drag's start: the rows' nodes, each once, in row order.
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        // The view passes an index for each selected cell, so one row can come up to three times.
        // Taking a node out of this set when it is appended lets it into the list once.
        QSet<VLDTopicNode *> named;
        for (const QModelIndex &index : indexes) {
            if (VLDTopicNode *node = m_controller->nodeForIndex(index))
                named.insert(node);
        }
        QList<VLDTopicNode *> items;
        for (VLDTopicNode *node : m_controller->selectedTopicNodes()) {
            if (named.remove(node))
                items.append(node);
        }
        // Picks up dragged nodes that are not in the current selection, in the order the indexes
        // came.
        for (const QModelIndex &index : indexes) {
            VLDTopicNode *node = m_controller->nodeForIndex(index);
            if (node && named.remove(node))
                items.append(node);
        }
        return m_controller->writeItems(items);
    }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const override
    {
        // An invalid parent gives a null item, which stands for the top level, as in rowsBelow.
        return m_controller->validateDrop(data, m_controller->nodeForIndex(parent), row);
    }
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent) override
    {
        VLDTopicNode *item = m_controller->nodeForIndex(parent);
        // Validated again at the drop itself, since dropMimeData can be called without
        // canDropMimeData having been asked.
        if (!m_controller->validateDrop(data, item, row))
            return false;
        // Qt passes row -1 for a drop onto the item itself, and that is kept as -1. Other rows
        // need translating, because rows list topics before callouts while children() keeps its
        // own order: with children callout, topic, the topic is row 0 but child 1.
        const int index = row < 0 ? -1 : m_controller->childIndexForRow(item, row);
        return m_controller->acceptDrop(data, item, index, action, QGuiApplication::keyboardModifiers());
    }

    QModelIndex makeIndex(int row, int column, const VLDTopicNode *node) const
    {
        // createIndex is protected in Qt's base class. This and the wrappers below let the
        // controller build indexes and announce changes while it edits its own lists.
        return createIndex(row, column, const_cast<VLDTopicNode *>(node));
    }
    void rowChanged(const QModelIndex &index, const QList<int> &roles = {})
    {
        // An empty role list means that any role may have changed. The range runs from the first
        // to the last column, so the whole row is repainted.
        emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(ColumnCount - 1), roles);
    }
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }
    void beginRemove(const QModelIndex &parent, int first, int last) { beginRemoveRows(parent, first, last); }
    void endRemove() { endRemoveRows(); }
    void beginInsert(const QModelIndex &parent, int first, int last) { beginInsertRows(parent, first, last); }
    void endInsert() { endInsertRows(); }

private:
    VLOutlineViewController *m_controller;
};

// --- Lifecycle -------------------------------------------------------------------------------------

VLOutlineViewController::VLOutlineViewController() : m_model(new Model(this))
{
    // From here the QObject parent owns the model, which is therefore destroyed after the
    // controller's own destructor body has run.
    m_model->setParent(this);
    VLNotificationCenter::defaultCenter().addObserver(this, &VLOutlineViewController::outlineViewUIUpdate,
                                                      UIUpdateNotification);
}

VLOutlineViewController::~VLOutlineViewController()
{
    // The selection observer is registered on the map itself, so it has to be removed there. The
    // two centre calls below do not name it.
    if (m_observedMap)
        m_observedMap->removeObserver(this, QStringLiteral("selectedTopicNodes"),
                                      &VLOutlineViewController::selectedTopicNodesChanged);
    VLKVONotificationCenter::defaultCenter()->removeObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // A view without a parent still belongs to the controller and goes with it. One placed in a
    // window belongs to that window and may live longer, so its outline lets go of the model
    // before the model is destroyed.
    if (m_view && !m_view->parent())
        delete m_view.data();
    else if (m_outlineView)
        m_outlineView->setModel(nullptr);
}

// The name is ignored: the widgets are built in code when view() is first called.
std::shared_ptr<VLOutlineViewController> VLOutlineViewController::initWithNibName(const QString &)
{
    return std::make_shared<VLOutlineViewController>();
}

// Builds the widgets on first use and returns the same container afterwards. Methods that test
// m_outlineView do so because the controller can be given a root before this has run.
QWidget *VLOutlineViewController::view()
{
    if (!m_view) {
        auto *container = new QWidget();
        container->setObjectName(QStringLiteral("VLOutlineView"));
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        m_outlineView = new VLMainOutlineView(this, container);
        m_outlineView->setItemDelegate(new VLHeightResizableTextFieldCell(this, m_outlineView));
        m_outlineView->setModel(m_model);
        layout->addWidget(m_outlineView);
        // Connected after setModel, because Qt gives the view a new selection model whenever a
        // model is set. Setting the model again would need this connection made again.
        QObject::connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                         [this] { outlineSelectionChangedByUser(); });
        QObject::connect(m_outlineView->header(), &QHeaderView::sectionResized, this,
                         [this](int section, int oldSize, int newSize) {
                             // Titles wrap in the outline column alone, so the widths of the other
                             // two have no bearing on row heights.
                             if (section == OutlineColumnIndex && oldSize != newSize)
                                 outlineViewColumnDidResize();
                         });
        m_view = container;
        // Comes last because it needs m_outlineView. It also reloads the rows, so a root set
        // before the view existed appears now.
        updateUIFromDefaults();
    }
    return m_view;
}

VLMainOutlineView *VLOutlineViewController::outlineView()
{
    // Called for its side effect of building the outline view.
    view();
    return m_outlineView.data();
}

QAbstractItemModel *VLOutlineViewController::model() const
{
    return m_model;
}

// Null when there is no root or the root has no map, which callers check. The pointer does not
// keep the map alive.
VLDMap *VLOutlineViewController::shownMap() const
{
    return m_representedObject ? m_representedObject->derivedMap().get() : nullptr;
}

void VLOutlineViewController::setRepresentedObject(const std::shared_ptr<VLDTopicNode> &root)
{
    if (root == m_representedObject)
        return;
    // The order matters: observers leave the old map and the selection is emptied before the root
    // changes. The lists in m_rows keep the old rows' nodes alive until the reload replaces them.
    representedObjectWillChange();
    m_representedObject = root;
    representedObjectDidChange();
}

void VLOutlineViewController::representedObjectWillChange()
{
    if (m_observedMap) {
        // Removal goes through m_observedMap, the very map the observers were added to, and not
        // through a map derived anew from the root.
        m_observedMap->removeObserver(this, QStringLiteral("selectedTopicNodes"),
                                      &VLOutlineViewController::selectedTopicNodesChanged);
        VLNotificationCenter::defaultCenter().removeObserver(this, VLTopicNodeDidModifyChildrenNotification,
                                                             m_observedMap.data());
    }
    m_observedMap = nullptr;
    // Clears the outline's selection alone. selectTopicNodes raises m_selectingFromMap, so the
    // topics in the old map stay selected.
    selectTopicNodes({});
    VLNotificationCenter::defaultCenter().removeObserver(this, VLTopicDidEditNoteNotification, nullptr);
}

void VLOutlineViewController::representedObjectDidChange()
{
    reloadData();
    VLDMap *map = shownMap();
    if (!map)
        return;
    // Remembered so that representedObjectWillChange and the destructor can undo exactly these
    // registrations.
    m_observedMap = map;
    map->addObserver(this, QStringLiteral("selectedTopicNodes"), &VLOutlineViewController::selectedTopicNodesChanged,
                     {}, VLKeyValueObservingOptionInitial);
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, &VLOutlineViewController::topicNodeChildrenModified,
                       VLTopicNodeDidModifyChildrenNotification, map);
    // Registered without a map to filter by, so edits in other maps arrive too. topicNoteEdited
    // ignores them because indexForNode finds no row for their nodes.
    center.addObserver(this, &VLOutlineViewController::topicNoteEdited, VLTopicDidEditNoteNotification);
}

void VLOutlineViewController::selectedTopicNodesChanged(const QString &, VLObject *, const VLKeyValueChange &change,
                                                        const QVariant &)
{
    // The map follows the outline while the outline pushes its selection:
    // the rows are right already.
    if (change.isPrior || m_pushingSelection)
        return;
    synchronizeSelectionFromMap();
}

void VLOutlineViewController::topicNodeChildrenModified(const VLNotification &notification)
{
    QList<VLDTopicNode *> nodes;
    for (const QVariant &each : notification.userInfoValue(QStringLiteral("topicNodes")).toList()) {
        if (auto *node = qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(each)))
            nodes.append(node);
    }
    if (nodes.isEmpty() || !m_representedObject)
        return;
    // Floating topics are listed beside the root, not below it, so a change in the root's children
    // can alter the top-level list. reloadItem rebuilds just the rows below one node, hence the
    // full reload.
    if (nodes.contains(m_representedObject.get())) {
        reloadData();
    } else {
        for (VLDTopicNode *node : std::as_const(nodes))
            reloadItem(node);
        // Removing rows takes them out of Qt's selection, so the map's selection is applied again
        // once the last node is done. reloadData does this itself.
        synchronizeSelectionFromMap();
    }
}

void VLOutlineViewController::topicNoteEdited(const VLNotification &notification)
{
    const auto *topic = qobject_cast<const VLDTopic *>(notification.object());
    if (!topic)
        return;
    // One topic may be shown by several nodes. Rows under a collapsed parent are skipped, as they
    // read the note state afresh when they are next painted.
    for (const auto &node : topic->topicNodes()) {
        const QModelIndex row = indexForNode(node.get());
        if (row.isValid())
            m_model->rowChanged(row, {Qt::DecorationRole, Qt::ToolTipRole});
    }
}

void VLOutlineViewController::outlineViewUIUpdate(const VLNotification &)
{
    updateUIFromDefaults();
}

// --- Rows --------------------------------------------------------------------------------------------

QList<std::shared_ptr<VLDTopicNode>> VLOutlineViewController::makeRowsBelow(VLDTopicNode *item) const
{
    QList<std::shared_ptr<VLDTopicNode>> rows;
    // A null item stands for the invisible top. For a root with children A, floating F and B the
    // top level is root, F, while A and B appear below the root.
    if (!item) {
        if (!m_representedObject)
            return rows;
        rows.append(m_representedObject);
        for (const auto &child : m_representedObject->children()) {
            if (child->isFloatingTopic())
                rows.append(child);
        }
        return rows;
    }
    for (const auto &child : item->children()) {
        if (child->isDefaultTopicType())
            rows.append(child);
    }
    // A second pass instead of one shared test puts callouts last: children callout C, topic A,
    // topic B become rows A, B, C.
    for (const auto &child : item->children()) {
        if (child->isCallout())
            rows.append(child);
    }
    return rows;
}

// Writes both tables together: m_rows maps a parent to its nodes, m_entries maps a node back to
// its parent and row. A node already listed elsewhere has its entry overwritten, so the newest
// place wins.
void VLOutlineViewController::installRows(VLDTopicNode *item, QList<std::shared_ptr<VLDTopicNode>> rows)
{
    for (int i = 0; i < rows.size(); ++i)
        m_entries.insert(rows.at(i).get(), Entry{item, i});
    m_rows.insert(item, std::move(rows));
}

// The reference points into m_rows. Use it before anything else lists or drops rows, since that
// can move or remove the list.
const QList<std::shared_ptr<VLDTopicNode>> &VLOutlineViewController::rowsBelow(VLDTopicNode *item)
{
    auto found = m_rows.constFind(item);
    if (found == m_rows.constEnd()) {
        // An empty result is stored as well, so a childless node is not scanned again and counts
        // as listed in reloadItem.
        installRows(item, makeRowsBelow(item));
        found = m_rows.constFind(item);
    }
    return *found;
}

// Forgets the lists of the item and of its listed descendants, but leaves the item's own entry in
// place. It walks with a worklist, not recursion, so a deep tree does not use up the stack.
void VLOutlineViewController::dropRowsBelow(const VLDTopicNode *item)
{
    QList<const VLDTopicNode *> pending{item};
    while (!pending.isEmpty()) {
        // Pending pointers are used as keys and never dereferenced, because taking a list may
        // release the last hold on the nodes in it.
        const VLDTopicNode *each = pending.takeLast();
        const auto rows = m_rows.take(each);
        for (const auto &row : rows) {
            // A node listed since below another parent keeps that place.
            const auto entry = m_entries.constFind(row.get());
            if (entry != m_entries.constEnd() && entry->parent == each) {
                m_entries.erase(entry);
                pending.append(row.get());
            }
        }
    }
}

int VLOutlineViewController::numberOfChildrenOfItem(VLDTopicNode *item)
{
    return int(rowsBelow(item).size());
}

VLDTopicNode *VLOutlineViewController::childOfItem(int index, VLDTopicNode *item)
{
    const auto &rows = rowsBelow(item);
    return index >= 0 && index < rows.size() ? rows.at(index).get() : nullptr;
}

bool VLOutlineViewController::isItemExpandable(VLDTopicNode *item) const
{
    if (!item)
        return false;
    const auto &children = item->children();
    return std::any_of(children.begin(), children.end(),
                       [](const auto &child) { return isRowBelowParent(child.get()); });
}

VLDTopicNode *VLOutlineViewController::nodeForIndex(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model)
        return nullptr;
    return static_cast<VLDTopicNode *>(index.internalPointer());
}

// Looks up what is already listed and lists nothing itself. An unlisted or null node gives an
// invalid index.
QModelIndex VLOutlineViewController::indexOfListedNode(const VLDTopicNode *node, int column) const
{
    const auto entry = node ? m_entries.constFind(node) : m_entries.constEnd();
    if (entry == m_entries.constEnd())
        return {};
    return m_model->makeIndex(entry->row, column, node);
}

// Finds the row by walking up to the top level, then down again, listing rows on the way. Without
// reveal, a collapsed ancestor gives an invalid index; with reveal it is expanded. For G below A
// below the root the path is root, A, G.
QModelIndex VLOutlineViewController::indexForNode(VLDTopicNode *node, bool reveal)
{
    VLDTopicNode *root = m_representedObject.get();
    if (!node || !root || !m_outlineView)
        return {};
    // The node's path from its top-level row down.
    QList<VLDTopicNode *> path;
    for (VLDTopicNode *each = node;;) {
        path.prepend(each);
        if (each == root)
            break;
        VLDTopicNode *parent = each->parent().get();
        // The walk ran out of parents without meeting the root, so the node lies outside the
        // represented tree.
        if (!parent)
            return {};
        // A floating topic directly under the root is itself a top-level row, so the path starts
        // there and leaves the root out.
        if (parent == root && each->isFloatingTopic())
            break;
        // Other kinds of node have no row, and neither does anything beneath them.
        if (!isRowBelowParent(each))
            return {};
        each = parent;
    }
    rowsBelow(nullptr);
    const auto top = m_entries.constFind(path.first());
    // The first step of the path must be listed at the top level, which a null parent shows.
    if (top == m_entries.constEnd() || top->parent)
        return {};
    QModelIndex index = indexOfListedNode(path.first());
    for (int i = 1; i < path.size(); ++i) {
        if (!m_outlineView->isExpanded(index)) {
            if (!reveal)
                return {};
            m_outlineView->expand(index);
        }
        rowsBelow(path.at(i - 1));
        const auto entry = m_entries.constFind(path.at(i));
        // Confirms that the node is listed under the parent the path expects. A list made before
        // the tree changed may lack it, and then there is no index to give.
        if (entry == m_entries.constEnd() || entry->parent != path.at(i - 1))
            return {};
        index = indexOfListedNode(path.at(i));
    }
    return index;
}

void VLOutlineViewController::reloadData()
{
    if (!m_outlineView)
        return;
    {
        // Resetting the model disturbs the view's selection. While this flag is up,
        // outlineSelectionChangedByUser does not pass such changes on to the map.
        const QScopedValueRollback restructuring(m_restructuring, true);
        m_outlineView->reloadData([this] {
            m_model->beginReset();
            // The old lists go after the reset: until then they hold the
            // nodes the old rows name.
            const auto oldRows = std::exchange(m_rows, {});
            m_entries.clear();
            m_model->endReset();
        });
    }
    // A model reset loses the selection, so it is restored from the map.
    synchronizeSelectionFromMap();
}

// Rebuilds the rows directly below one node as a removal of all old rows and an insertion of all
// new ones. With three rows before and two now, rows 0 to 2 are removed and rows 0 to 1 inserted.
// The node's own row stays, so its index remains valid throughout.
void VLOutlineViewController::reloadItem(VLDTopicNode *node)
{
    if (!m_outlineView)
        return;
    const QModelIndex index = indexOfListedNode(node);
    if (!index.isValid()) {
        // No row shows it: nothing to tell the view.
        dropRowsBelow(node);
        return;
    }
    const QScopedValueRollback restructuring(m_restructuring, true);
    const auto listed = m_rows.constFind(node);
    // If the rows below were never listed, the view knows none of them. They will be made fresh
    // when it asks.
    if (listed != m_rows.constEnd()) {
        // The old rows stay listed until the view has let them go.
        const QList<std::shared_ptr<VLDTopicNode>> oldRows = *listed;
        if (!oldRows.isEmpty()) {
            m_model->beginRemove(index, 0, int(oldRows.size()) - 1);
            // The list is empty by the time endRemove runs, so the view counts zero rows. The
            // m_entries of the old rows are still there, which lets Qt resolve their parents
            // during the removal.
            m_rows.insert(node, {});
            m_model->endRemove();
        }
        // Put back just so that dropRowsBelow can follow the old rows down to the lists of their
        // descendants. The local copy keeps the nodes alive meanwhile.
        m_rows.insert(node, oldRows);
        dropRowsBelow(node);
        QList<std::shared_ptr<VLDTopicNode>> rows = makeRowsBelow(node);
        // An empty insertion would announce rows 0 to -1, a range Qt does not accept, so the empty
        // list is stored without telling the view.
        if (rows.isEmpty()) {
            installRows(node, {});
        } else {
            m_model->beginInsert(index, 0, int(rows.size()) - 1);
            installRows(node, std::move(rows));
            m_model->endInsert();
        }
    }
    m_model->rowChanged(index);
    // Counts the ancestors: a top-level row has level 0, a row directly below the root level 1.
    int level = 0;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ++level;
    m_outlineView->resetExpandedStateForRow(index, level);
}

// --- Cells ---------------------------------------------------------------------------------------------

QString VLOutlineViewController::identifierOfColumn(int column)
{
    switch (column) {
    case OutlineColumnIndex:
        return OutlineColumn;
    case TopicTypeColumnIndex:
        return TopicTypeColumn;
    case HasNotesColumnIndex:
        return HasNotesColumn;
    default:
        return {};
    }
}

QVariant VLOutlineViewController::objectValue(int column, VLDTopicNode *item, int role) const
{
    if (!item)
        return {};
    // Answered before the column is looked at, so a delegate can get the node from any cell of the
    // row.
    if (role == TopicNodeRole)
        return VLObject::variantFromObject(item);
    switch (column) {
    case OutlineColumnIndex:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return item->simplifiedAttributedString().string();
        return {};
    case TopicTypeColumnIndex:
        // Cells with nothing to show get the transparent icon instead of no icon, so the
        // decoration has the same size in each row.
        if (role == Qt::DecorationRole)
            return outlineIcon(item->isFloatingTopic() ? QStringLiteral("FloatingTopic16")
                               : item->isCallout()     ? QStringLiteral("Callout16")
                                                       : QStringLiteral("ClearPixel"));
        return {};
    case HasNotesColumnIndex:
        if (role == Qt::DecorationRole) {
            const auto topic = item->topic();
            return outlineIcon(topic && topic->hasTopicNote() ? QStringLiteral("Note16")
                                                              : QStringLiteral("ClearPixel"));
        }
        return {};
    default:
        return {};
    }
}

QString VLOutlineViewController::toolTip(int column, VLDTopicNode *item) const
{
    if (!item)
        return {};
    if (column == TopicTypeColumnIndex) {
        if (item->isDefaultTopicType())
            return VLLocalizedString("Topic");
        if (item->isFloatingTopic())
            return VLLocalizedString("Floating Topic");
        if (item->isCallout())
            return VLLocalizedString("Callout");
        return VLLocalizedString("Topic Type");
    }
    if (column == HasNotesColumnIndex) {
        const auto topic = item->topic();
        return topic && topic->hasTopicNote() ? VLLocalizedString("This topic has topic notes")
                                              : VLLocalizedString("No notes on this topic");
    }
    return {};
}

// Measures the wrapped title once and caches the result on the node, where 0 means not measured.
// The cache records neither width nor text size, so a change in either has to go through
// dropAllRowHeights.
double VLOutlineViewController::heightOfRowByItem(VLDTopicNode *item, int level)
{
    if (!item)
        return kMinimumRowHeight;
    if (item->cachedRowHeight() > 0)
        return item->cachedRowHeight();
    const VLAttributedString title = item->simplifiedAttributedString();
    if (title.length() == 0) {
        item->setCachedRowHeight(kMinimumRowHeight);
        return kMinimumRowHeight;
    }
    const int indentation = m_outlineView ? m_outlineView->indentation() : 0;
    const int columnWidth = m_outlineView ? m_outlineView->columnWidth(OutlineColumnIndex) : 0;
    // The indentation counts one step more than the level. With a 300 wide column, steps of 20 and
    // level 2, the title gets 300 - 3 * 20 = 240.
    const float width = float(columnWidth - (level + 1) * indentation);
    const std::unique_ptr<QTextDocument> layout = VLHeightResizableTextFieldCell::layoutForTitle(title, width);
    const double used = layout->documentLayout()->documentSize().height();
    // The fallback height is not cached here, so the next request measures again.
    if (std::isnan(used)) {
        VLLogWarn(QStringLiteral("Could not calculate the height for topic node %1").arg(item->vlObjectId()));
        return kMinimumRowHeight;
    }
    const double height = std::max(kMinimumRowHeight, used);
    item->setCachedRowHeight(height);
    return height;
}

bool VLOutlineViewController::shouldExpandItem(VLDTopicNode *item, bool expand)
{
    // The view also expands and collapses rows while it reloads. Those changes are not written to
    // the node, or they would overwrite the state the user left.
    if (item && item->view() && m_outlineView && !m_outlineView->isReloading())
        item->view()->setExpandedInOutlineView(expand);
    return true;
}

void VLOutlineViewController::dropAllRowHeights()
{
    if (!m_representedObject)
        return;
    for (const auto &node : m_representedObject->selfAndAllSubtopics()) {
        if (node->cachedRowHeight() != 0)
            node->setCachedRowHeight(0);
    }
}

// Indexes that are invalid or come from another model are ignored.
void VLOutlineViewController::noteRowChanged(const QModelIndex &index)
{
    if (index.isValid() && index.model() == m_model)
        m_model->rowChanged(index);
}

void VLOutlineViewController::outlineViewColumnDidResize()
{
    // The cached heights must go before the view asks again, or it would be handed those for the
    // old width.
    dropAllRowHeights();
    if (m_outlineView)
        m_outlineView->noteHeightOfAllRowsChanged();
}

QString VLOutlineViewController::menuStringForColumn(int column) const
{
    switch (column) {
    case OutlineColumnIndex:
        return VLLocalizedString("Topic Outline");
    case TopicTypeColumnIndex:
        return VLLocalizedString("Topic Type");
    case HasNotesColumnIndex:
        return VLLocalizedString("Notes Indicator");
    default:
        return {};
    }
}

bool VLOutlineViewController::shouldAllowTogglingColumn(int column) const
{
    return column != OutlineColumnIndex;
}

// --- Selection ----------------------------------------------------------------------------------------

QList<VLDTopicNode *> VLOutlineViewController::selectedTopicNodes() const
{
    if (!m_outlineView)
        return {};
    // Row order is the order of the rows' paths from the top.
    QList<std::pair<QList<int>, VLDTopicNode *>> rows;
    // selectedRows returns a row only if all its columns are selected, which is why
    // selectTopicNodes selects whole rows.
    for (const QModelIndex &index : m_outlineView->selectionModel()->selectedRows(OutlineColumnIndex)) {
        QList<int> path;
        for (QModelIndex each = index; each.isValid(); each = each.parent())
            path.prepend(each.row());
        if (VLDTopicNode *node = nodeForIndex(index))
            rows.append({path, node});
    }
    // Lists compare element by element and a prefix sorts first, so [0], [0, 1], [1] puts the root
    // before its second child, and that child before the floating topic after the root.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<VLDTopicNode *> nodes;
    nodes.reserve(rows.size());
    for (const auto &row : rows)
        nodes.append(row.second);
    return nodes;
}

void VLOutlineViewController::selectTopicNodes(const QList<VLDTopicNode *> &nodes)
{
    if (!m_outlineView)
        return;
    // Qt reports the changes below through selectionChanged. The flag keeps
    // outlineSelectionChangedByUser from sending them back to the map.
    const QScopedValueRollback fromMap(m_selectingFromMap, true);
    // Rows side by side make one range: a selection of thousands of topics
    // stays a handful of ranges for the selection model.
    QHash<QModelIndex, QList<int>> rowsByParent;
    QModelIndex last;
    for (VLDTopicNode *node : nodes) {
        QModelIndex row = indexForNode(node);
        if (!row.isValid()) {
            // Hidden below a collapsed row: open the way, and the node.
            row = indexForNode(node, true);
            if (row.isValid() && isItemExpandable(node))
                m_outlineView->expand(row);
        }
        // Nodes of a kind the outline does not list have no row even with reveal, and are left
        // out.
        if (!row.isValid())
            continue;
        rowsByParent[row.parent()].append(row.row());
        last = row;
    }
    QItemSelection selection;
    for (auto each = rowsByParent.begin(); each != rowsByParent.end(); ++each) {
        QList<int> &rows = *each;
        std::sort(rows.begin(), rows.end());
        for (qsizetype first = 0; first < rows.size();) {
            qsizetype end = first + 1;
            // Extends the range while rows are adjacent; a repeated row is absorbed as well. Rows
            // 2, 3, 4, 7 become the ranges 2 to 4 and 7 to 7.
            while (end < rows.size() && rows.at(end) <= rows.at(end - 1) + 1)
                ++end;
            selection.append(QItemSelectionRange(m_model->index(rows.at(first), 0, each.key()),
                                                 m_model->index(rows.at(end - 1), ColumnCount - 1, each.key())));
            first = end;
        }
    }
    QItemSelectionModel *model = m_outlineView->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    // The last node that has a row becomes the current one. NoUpdate moves the current row without
    // touching the selection just made.
    if (last.isValid() && last != model->currentIndex()) {
        // The current row leaves while it is still shown, and the new one
        // comes once scrolled into view: placing a row far from the shown
        // ones would measure every row between.
        model->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        m_outlineView->scrollTo(last);
        model->setCurrentIndex(last, QItemSelectionModel::NoUpdate);
    }
}

void VLOutlineViewController::synchronizeSelectionFromMap()
{
    VLDMap *map = shownMap();
    selectTopicNodes(map ? map->selectedTopicNodes() : QList<VLDTopicNode *>());
}

void VLOutlineViewController::synchronizeSelectionFromOutlineView()
{
    VLDMap *map = shownMap();
    if (!map)
        return;
    const QList<VLDTopicNode *> outline = selectedTopicNodes();
    // The order counts in this comparison: the same topics in another order are deselected and
    // selected again in row order.
    if (map->selectedTopicNodes() == outline)
        return;
    // The map reports each step below as a selection change. With the flag up,
    // selectedTopicNodesChanged does not copy a half-finished selection back into the outline.
    const QScopedValueRollback pushing(m_pushingSelection, true);
    for (VLDTopicNode *node : map->selectedTopicNodes())
        node->view()->setIsSelected(false);
    for (VLDTopicNode *node : outline)
        node->view()->setIsSelected(true);
}

void VLOutlineViewController::outlineSelectionChangedByUser()
{
    // Selection changes made by selectTopicNodes, or by rows coming and going, are not the user's
    // and stop here.
    if (m_selectingFromMap || m_restructuring)
        return;
    VLDMap *map = shownMap();
    if (!map)
        return;
    const QList<VLDTopicNode *> proposed = selectedTopicNodes();
    // Holds all proposed nodes, not just the accepted ones, so a boundary, shape or link line
    // among them is not newly selected, but keeps its selection if it has one.
    const QSet<VLDTopicNode *> kept(proposed.begin(), proposed.end());
    QList<VLDTopicNode *> accepted;
    for (VLDTopicNode *node : proposed) {
        if (!node->isBoundary() && !node->isShape() && !node->isLinkLine())
            accepted.append(node);
    }
    {
        const QScopedValueRollback pushing(m_pushingSelection, true);
        // Only the differences are applied: going from A, B to B, C deselects A, leaves B alone
        // and selects C.
        for (VLDTopicNode *node : map->selectedTopicNodes()) {
            if (!kept.contains(node))
                node->view()->setIsSelected(false);
        }
        for (VLDTopicNode *node : std::as_const(accepted)) {
            if (!node->view()->isSelected())
                node->view()->setIsSelected(true);
        }
    }
    VLMainWindowController *window = mainWindowController();
    VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr;
    // Runs after the flag has been lowered, and is skipped when nothing was accepted, so clearing
    // the selection does not move the canvas.
    if (canvas && canvas->mapView() && !accepted.isEmpty())
        canvas->mapView()->scrollTopicNodesToVisible(accepted);
}

// --- Appearance ---------------------------------------------------------------------------------------

void VLOutlineViewController::updateUIFromDefaults()
{
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // Tells a key that was never set from one set to false: a missing key takes the given default,
    // so row colours alternate and grid lines are off until the user chooses.
    const auto flag = [&defaults](const QString &key, bool absent) {
        return defaults.objectForKey(key).isValid() ? defaults.boolForKey(key) : absent;
    };
    if (m_outlineView) {
        m_outlineView->setAlternatingRowColors(flag(QStringLiteral("OutlineAlternatingBackground"), true));
        m_outlineView->setGridLines(flag(QStringLiteral("OutlineHorizontalGrid"), false),
                                    flag(QStringLiteral("OutlineVerticalGrid"), false));
    }
    // The titles are made again at the text size, and measured again.
    VLNotificationCenter::defaultCenter().postNotificationName(InvalidateAllOutlineStrippedTextNotification,
                                                               shownMap());
    // Heights are dropped after the titles have been invalidated, since measuring reads the title.
    // The reload then repaints the rows with both made anew.
    dropAllRowHeights();
    if (m_outlineView)
        m_outlineView->noteHeightOfAllRowsChanged();
    reloadData();
}

// --- Commands --------------------------------------------------------------------------------------------

void VLOutlineViewController::createChildNode(QAction *sender)
{
    VLMainWindowController *window = mainWindowController();
    if (!window)
        return;
    window->performSelector(QStringLiteral("createChildNode:"), sender);
    // The selection is read after the command has run, so what gets edited is the first selected
    // row the command leaves behind. Reveal opens collapsed ancestors, as a row must be shown to
    // be edited.
    const QList<VLDTopicNode *> selected = selectedTopicNodes();
    if (selected.isEmpty() || !m_outlineView)
        return;
    const QModelIndex row = indexForNode(selected.first(), true);
    if (row.isValid())
        m_outlineView->edit(row.siblingAtColumn(OutlineColumnIndex));
}

bool VLOutlineViewController::validateUserInterfaceItem(const QString &selector, QAction *item) const
{
    VLMainWindowController *window = mainWindowController();
    // Without a window there is nothing to carry out the command, so the item is reported as not
    // valid.
    return window && window->validateUserInterfaceItem(selector, item);
}

void VLOutlineViewController::setFieldEditorProvider(std::function<QWidget *(QWidget *client)> provider)
{
    *m_fieldEditorProvider = std::move(provider);
}

QWidget *VLOutlineViewController::fieldEditorFor(QWidget *client) const
{
    // Gives null when no provider has been set, so callers must be ready for no editor.
    return *m_fieldEditorProvider ? (*m_fieldEditorProvider)(client) : nullptr;
}
