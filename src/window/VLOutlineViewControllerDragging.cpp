// Dragging topic branches out of the sidebar outline and dropping topic
// trees into it.  A drop builds new nodes from the dragged dictionaries;
// a move then deletes the sources and carries their topic links, calendar
// items and link lines over to the new nodes.

#include "window/VLOutlineViewController.h"

#include "window/VLMainOutlineView.h"
#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLMovedBranches.h"
#include "platform/VLArchiver.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"

#include <QApplication>
#include <QMimeData>
#include <QSet>
#include <QWidget>

VL_LOGGER(VLOutlineViewControllerDragging)

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;


// A null node gives a null pointer. Any other node must already be held by a shared pointer,
// because shared_from_this only adds an owner to existing ones.
NodePtr outlineShared(VLDTopicNode *node)
{
    return node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : nullptr;
}

// Climbs from the node itself to the top of its tree. In a tree A > B > C, A counts as an ancestor
// of C and C matches itself, but C is no ancestor of A. A null node gives false.
bool dropIsSelfOrAncestorOf(const VLDTopicNode *candidate, const VLDTopicNode *node)
{
    for (NodePtr walk = outlineShared(const_cast<VLDTopicNode *>(node)); walk; walk = walk->parent()) {
        if (walk.get() == candidate)
            return true;
    }
    return false;
}

// Whether the node still hangs in its map's tree.
bool dropIsInItsMap(VLDTopicNode *node)
{
    // A derived map alone is not enough: the climb through the parents must also end at that map's
    // root, which a branch cut from the tree no longer reaches. No node, map or root gives false.
    const auto map = node ? node->derivedMap() : nullptr;
    const NodePtr root = map ? map->rootTopicNode() : nullptr;
    return root && dropIsSelfOrAncestorOf(root.get(), node);
}

// The document of the window a drag came from, when it came from a window.
VLPersistentDocument *dropDocumentOfSource(const QObject *source)
{
    // qobject_cast accepts null, so an absent source, or one that is no widget, falls through to
    // null. dropOperation then decides by the data instead.
    const auto *widget = qobject_cast<const QWidget *>(source);
    const QWidget *window = widget ? widget->window() : nullptr;
    VLMainWindowController *controller = window ? VLMainWindowController::windowControllerForWindow(window) : nullptr;
    return controller ? controller->document() : nullptr;
}

} // namespace

// --- Dragging out ------------------------------------------------------------------------------------

QMimeData *VLOutlineViewController::writeItems(const QList<VLDTopicNode *> &items)
{
    // Every check that can fail comes before the first side effect, so a null result leaves the
    // remembered nodes, the canvas editor and the overlays as they were. On success the caller
    // receives the new QMimeData.
    VLDMap *map = shownMap();
    if (!map || items.isEmpty())
        return nullptr;
    const QVariantMap trees = map->dictionaryRepresentationOfTopicsInArray(items);
    if (trees.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(VLGraftOverlayView::TopicTreeType, VLArchiver::archivedDataWithRootObject(trees));
    QList<NodePtr> dragged;
    // Strong references are kept, so the nodes outlive any change to the tree during the drag.
    // acceptDrop later picks the sources of a move from this list.
    for (VLDTopicNode *item : items) {
        if (item)
            dragged.append(outlineShared(item));
    }
    setDraggedTopicNodesForMove(dragged);
    VLMainWindowController *window = mainWindowController();
    VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr;
    if (canvas) {
        canvas->finishEditingVisual();
        if (VLSCanvasView *view = canvas->mapView(); view && view->mapVisualController())
            view->addOverlay(new VLGraftOverlayView(view));
    }
    return data;
}

void VLOutlineViewController::draggingEnded()
{
    // Must run after acceptDrop, which still needs the remembered nodes to find what a move
    // deletes. The list is cleared even when no canvas is selected, since it would otherwise keep
    // the nodes alive.
    VLMainWindowController *window = mainWindowController();
    if (VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr) {
        canvas->finishEditingVisual();
        if (VLSCanvasView *view = canvas->mapView())
            view->removeOverlayWindows();
    }
    setDraggedTopicNodesForMove({});
}

// --- Where a drop may land ---------------------------------------------------------------------------

Qt::DropAction VLOutlineViewController::dropOperation(const QMimeData *data, const QObject *source,
                                                      Qt::DropActions possible, Qt::KeyboardModifiers modifiers)
{
    if (!data || !data->hasFormat(VLGraftOverlayView::TopicTreeType))
        return Qt::IgnoreAction;
    VLMainWindowController *window = mainWindowController();
    VLPersistentDocument *document = window ? window->document() : nullptr;
    bool sameDocument = false;
    if (VLPersistentDocument *from = dropDocumentOfSource(source)) {
        sameDocument = from == document;
    } else if (document) {
        // Without a known source the data say which document made them.
        const std::optional<QVariantMap> trees =
            VLGraftOverlayView::readDraggedTrees(data->data(VLGraftOverlayView::TopicTreeType));
        // Data that cannot be read count as foreign, so they are offered as a copy at most.
        sameDocument = trees && trees->value(VLDataObject::DocAddressKey).toString() == document->documentToken();
    }
    // With move and copy both possible, a drag within the document gives a move, and the same drag
    // with Alt gives a copy. A drag from another document that permits only moving gives
    // IgnoreAction, because a foreign branch is never moved.
    const bool copyOnly = !sameDocument || possible == Qt::CopyAction || modifiers.testFlag(Qt::AltModifier);
    if (!copyOnly && possible.testFlag(Qt::MoveAction))
        return Qt::MoveAction;
    return possible.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::IgnoreAction;
}

bool VLOutlineViewController::validateDrop(const QMimeData *data, VLDTopicNode *item, int childIndex) const
{
    Q_UNUSED(childIndex);
    // Only the format is tested here, not the content. Unreadable trees, or branches the item does
    // not take, are refused later by acceptDrop.
    return item && data && data->hasFormat(VLGraftOverlayView::TopicTreeType) && item->derivedMap().get() == shownMap();
}

int VLOutlineViewController::childIndexForRow(VLDTopicNode *item, int childIndex)
{
    if (!item || childIndex < 0)
        return 0;
    // Rows and children can differ in order and number, so a row is translated by way of the node
    // it shows. With children a, x, b and rows a, b, row 1 gives child index 2, and row 2, past
    // the end, gives 3.
    const QList<NodePtr> &rows = rowsBelow(item);
    const QList<NodePtr> &children = item->children();
    if (childIndex < rows.size())
        return std::max(0, int(children.indexOf(rows.at(childIndex))));
    // Without rows there is no node to translate by, so the number is taken as a child index,
    // limited to the number of children.
    if (rows.isEmpty())
        return std::min(childIndex, int(children.size()));
    return int(children.indexOf(rows.last())) + 1;
}

// --- The drop ----------------------------------------------------------------------------------------

bool VLOutlineViewController::acceptDrop(const QMimeData *data, VLDTopicNode *item, int childIndex,
                                         Qt::DropAction operation, Qt::KeyboardModifiers modifiers)
{
    if (!data || !data->hasFormat(VLGraftOverlayView::TopicTreeType)) {
        reloadData();
        return true;
    }
    VLDMap *map = shownMap();
    // Holding the target as a shared pointer keeps it alive while the tree and the lists of rows
    // are rebuilt below.
    const NodePtr target = outlineShared(item);
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    VLDDocument *model = document ? document->vellumarDocument() : nullptr;
    if (!map || !target || !model || target->derivedMap().get() != map)
        return false;
    QList<int> heights;
    const std::optional<QVariantMap> read =
        VLGraftOverlayView::readDraggedTrees(data->data(VLGraftOverlayView::TopicTreeType), &heights);
    if (!read) {
        QApplication::beep();
        return false;
    }
    const QVariantMap &D = *read;
    const bool sameDocument = D.value(VLDataObject::DocAddressKey).toString() == document->documentToken();
    // A move asked for with trees from another document is carried out as a copy, so nothing is
    // deleted for it.
    const bool move = operation == Qt::MoveAction && sameDocument;
    // With three children, -1 becomes 0 and 7 becomes 3, which appends.
    const int index = childIndex < 0 ? 0 : std::clamp(childIndex, 0, target->countOfChildren());

    // The entries, floating topics made ordinary subtopics, partly selected
    // branches tidied.
    QList<QVariantMap> entries;
    for (const QVariant &value : D.value(VLDMap::CopiedTopLevelTopicsKey).toList()) {
        QVariantMap entry = value.toMap();
        // The type must change before the check below, which reads it from the entry: a floating
        // topic is then judged as the ordinary subtopic it will become.
        if (entry.value(VLDTopicNode::TopicNodeTypeKey).toInt() == VLDTopicNode::FloatingTopicType)
            entry.insert(VLDTopicNode::TopicNodeTypeKey, int(VLDTopicNode::TopicType));
        if (entry.contains(VLDTopicNode::HasSubSelectionKey))
            VLDTopicNode::tidyMutableDictionaryForPaste(entry);
        entries.append(entry);
    }

    // Everything is checked before anything changes.  A branch dropped onto
    // itself or into its own subtree stays where it is.
    QList<bool> stays;
    QSet<QString> movedIds;
    // Each pass that goes on appends exactly one value to `stays`, so its positions match those of
    // `entries` when the move loop reads them.
    for (int i = 0; i < entries.size(); ++i) {
        const QVariantMap &entry = entries.at(i);
        const int type = entry.value(VLDTopicNode::TopicNodeTypeKey).toInt();
        const QString oldId = entry.value(VLDTopicNode::OldObjectIdKey).toString();
        // Looked up for a move only. A copy may therefore land inside its own original: the entry
        // is a finished description and does not grow while it is inserted.
        VLDTopicNode *old = move && !oldId.isEmpty() ? model->findTopicNodeById(oldId) : nullptr;
        if (old && dropIsSelfOrAncestorOf(old, target.get())) {
            stays.append(true);
            continue;
        }
        stays.append(false);
        // One unsuitable branch refuses the whole drop. A branch without a listed height counts as
        // 1.
        if (!VLMovedBranches::targetTakesBranch(*target, type, heights.value(i, 1)))
            return false;
        // Branches that stay are not recorded, which keeps them out of `sources` and so from being
        // deleted.
        if (move && !oldId.isEmpty())
            movedIds.insert(oldId);
    }
    // The sources: nodes of this document, still in a map, that the drop
    // names.  The central topic never moves.
    QList<NodePtr> sources;
    if (move) {
        QList<VLDTopicNode *> dragged;
        for (const NodePtr &node : std::as_const(m_draggedTopicNodesForMove)) {
            if (node && node->persistentDocument() == document && dropIsInItsMap(node.get()))
                dragged.append(node.get());
        }
        // Has to come before any insertion, since it too can refuse the whole drop.
        for (VLDTopicNode *node : std::as_const(dragged)) {
            if (node->derivedMap() && node->derivedMap()->rootTopicNode().get() == node) {
                QApplication::beep();
                return false;
            }
        }
        // Only the topmost dragged nodes are considered: deleting one takes its descendants along.
        for (VLDTopicNode *node : VLDTopicNode::getTopLevelTopicNodesFromArray(dragged)) {
            if (movedIds.contains(node->vlObjectId()))
                sources.append(outlineShared(node));
        }
    }
    // Also true for an empty list, so data without topics end here as an accepted drop, with no
    // undo step and no reload.
    if (std::all_of(stays.begin(), stays.end(), [](bool each) { return each; }))
        return true;

    // Registered ahead of the insertions because undo replays its steps in reverse: this refresh
    // then comes last, when the earlier children are back.
    VLMovedBranches::registerOnTarget(target, [](VLDTopicNode &node) { node.refreshDisplayOfChildrenForUndo(); });
    QList<NodePtr> created;
    if (!move) {
        VLMovedBranches::registerOnTarget(target, [](VLDTopicNode &node) { node.refreshDisplayOfChildrenForUndo(); });
        for (const QVariantMap &entry : std::as_const(entries)) {
            // Counting the nodes made, not the entries read, leaves no gap when one fails: from
            // index 2, with the second of three failing, the others land at 2 and 3.
            if (const NodePtr node = VLMovedBranches::insertCopiedBranch(target, entry, index + int(created.size()),
                                                                         document, sameDocument))
                created.append(node);
        }
        VLMovedBranches::clearCalendarIdentifiers(VLMovedBranches::allNodesOf(created));
    } else {
        // The selected topics may be the very ones deleted below, so the selection and the
        // inspectors let go of them first.
        map->clearSelectedTopicNodes();
        VLDDocument::immediatelyUpdateInspectors();
        // The new nodes go in before the sources go out, so `index` keeps its meaning. Moving A to
        // index 3 among A, B, C gives A, B, C, A' and then B, C, A'. Deleting A first would leave
        // only two children and put index 3 out of range.
        for (int i = 0; i < entries.size(); ++i) {
            if (stays.at(i))
                continue;
            const QVariantMap &entry = entries.at(i);
            const NodePtr node =
                VLMovedBranches::insertMovedBranch(target, entry, index + int(created.size()), document, sameDocument);
            created.append(node);
        }
        target->refreshChildrenOutlineNumbers(0, false);
        for (const NodePtr &source : std::as_const(sources)) {
            // A source inside another removed branch went with it.
            if (const NodePtr parent = source->parent(); parent && dropIsInItsMap(source.get()))
                parent->deleteChild(source);
        }
        // Descendants are included, because a link or calendar item may belong to any node of a
        // moved branch, not just its top.
        const QList<NodePtr> all = VLMovedBranches::allNodesOf(created);
        VLMovedBranches::keepCalendarItems(all, document->iCalSynchronizer());
        VLMovedBranches::rewriteTopicLinks(*model, VLMovedBranches::topicLinkRewriteTable(all));
        map->clearSelectedTopicNodes();
        VLDDocument::immediatelyUpdateInspectors();
    }

    // The new nodes are placed afresh; the link lines that touched the
    // dragged topics join their new nodes.
    VLMovedBranches::resetLayoutOf(created);
    VLMovedBranches::recreateLinkLinesTouching(D.value(VLDMap::CopiedLinkLinesKey).toList(), created, *map, document,
                                               sameDocument);

    map->clearSelectedTopicNodes();
    // The raw pointers stay valid because `created` owns the nodes until the function returns.
    QList<VLDTopicNode *> selection;
    for (const NodePtr &node : std::as_const(created))
        selection.append(node.get());
    map->addTopicNodesToSelection(selection);
    target->refreshOutlineNumbers();
    VLMovedBranches::registerOnTarget(target, [](VLDTopicNode &node) { node.refreshDisplayOfChildrenForRedo(); });
    // The name follows the Alt key, not the operation: a copy from another document without Alt is
    // still called "Graft Topics".
    if (VLUndoManager *manager = map->undoManager())
        manager->setActionName(modifiers.testFlag(Qt::AltModifier) ? VLLocalizedString("Copy Topics")
                                                                   : VLLocalizedString("Graft Topics"));
    VLNotificationCenter::defaultCenter().postNotificationName(SWReloadRequiredNotification, map);
    // The target's children have changed, so its kept list of rows is out of date and must be made
    // again.
    reloadData();
    return true;
}
