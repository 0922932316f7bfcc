// Tree editing of topic nodes: creating, deleting, moving and reordering
// children, link lines, and the undo companions that announce removals
// before nodes leave the tree and additions after they are back.

#include "model/VLDTopicNodeTreeEditor.h"

#include "model/VLDTopicNode.h"
#include "model/VLDTopicNodeElementNames.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNodeOutlineNumbering.h"
#include "model/VLDTopicNodeSupport.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotification.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationQueue.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLThemedColor.h"

#include <QSet>

VL_LOGGER(VLDTopicNodeTreeEditing)

using namespace VLDTopicNodeElementNames;

using namespace VLDTopicNodeSupport;

namespace {

using NodePtr = VLDTopicNode::NodePtr;


// Call this while the nodes are still in the tree, so that observers can still look up their
// parents and map. The list is sent as given: deleteChild passes the whole branch, while undoing a
// creation passes the one child.
void postWillBeRemoved(QObject *map, const QList<NodePtr> &nodes)
{
    post(VLTopicNodesWillBeRemovedNotification, map, {{QStringLiteral("affectedTopics"), variantNodes(nodes)}});
}

// Takes the map from the node itself, so the node has to be in place before the call. Only the top
// node of an added branch is named; observers that care about its subtopics must walk down from
// it.
void postAdded(VLDTopicNode *node)
{
    const auto map = node->derivedMap();
    post(VLTopicNodeAddedNotification, map.get(), {{QStringLiteral("topicNode"), VLObject::variantFromObject(node)}});
}

// Builds the text for the reordering errors. The qualified call picks VLDataObject's own
// description even where a subclass overrides it. A null entry is written as "(null)" and an empty
// list gives "()", so a faulty list can still be printed.
QString describeNodes(const QList<NodePtr> &nodes)
{
    QStringList parts;
    for (const NodePtr &node : nodes)
        parts.append(node ? node->VLDataObject::description() : QStringLiteral("(null)"));
    return QStringLiteral("(") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Element levels of `content.xml` above a map's root node (`document`,
// `maps`, `map`), and room for the deepest a node's own content (view
// record, link-line data) reaches below its element.
constexpr int kElementsAboveRootNode = 3;
constexpr int kNodeContentDepth = 32;

} // namespace

// --- Depth ----------------------------------------------------------------------------------

int VLDTopicNodeTreeEditor::maximumTopicNodeLevel()
{
    // A node at level L has its element at depth 4 + 2L: each level adds
    // `sub-topics` and `topic-node`.
    return (VLXMLDocument::MaximumElementDepth - kElementsAboveRootNode - 1 - kNodeContentDepth) / 2;
}

// Counts levels including the node itself, so a leaf gives 1 and a node with a child and a
// grandchild gives 3. An explicit list of pending nodes replaces recursion, which keeps a very
// deep branch from using up the call stack. The visiting order does not matter, because only the
// maximum is kept.
int VLDTopicNodeTreeEditor::branchHeight(const VLDTopicNode &self)
{
    int height = 0;
    QList<std::pair<const VLDTopicNode *, int>> pending{{(&self), 1}};
    while (!pending.isEmpty()) {
        const auto [node, levels] = pending.takeLast();
        height = qMax(height, levels);
        for (const NodePtr &child : node->m_children)
            pending.append({child.get(), levels + 1});
    }
    return height;
}

// For nodes that do not exist yet: createChildOfType asks with 1 before it builds the child.
QString VLDTopicNodeTreeEditor::depthRefusalForBranchOfHeight(const VLDTopicNode &self, int levels)
{
    return self.depthRefusal(levels, nullptr);
}

QString VLDTopicNodeTreeEditor::depthRefusalForBranch(const VLDTopicNode &self, const VLDTopicNode &branch)
{
    return self.depthRefusal(0, &branch);
}

// Returns an empty string when the depth is allowed, otherwise the message to show. The node's
// level is the number of its ancestors, and the added levels count from its children down. With
// the node at level 2 and a branch of height 3, the branch top lands on level 3 and its lowest
// node on 2 + 3 = 5. When a branch is given, its height is used and `levels` is ignored.
QString VLDTopicNodeTreeEditor::depthRefusal(const VLDTopicNode &self, int levels, const VLDTopicNode *branch)
{
    int level = 0;
    const VLDTopicNode *top = (&self);
    for (NodePtr up = self.parent(); up; up = up->parent()) {
        ++level;
        top = up.get();
    }
    // Only a map's tree is saved; a branch still being built is checked when
    // it joins one.
    const auto owner = top->map();
    if (!owner || owner->rootTopicNode().get() != top)
        return QString();
    const int deepest = level + (branch ? branch->branchHeight() : levels);
    // A deepest level equal to the maximum is still accepted.
    if (deepest <= VLDTopicNode::maximumTopicNodeLevel())
        return QString();
    return VLLocalizedString("Topics can lie at most %1 levels below the central topic. This would place one %2 "
                             "levels below it, and the document could not be opened again.")
        .arg(VLDTopicNode::maximumTopicNodeLevel())
        .arg(deepest);
}

// --- Reordering -------------------------------------------------------------------------

void VLDTopicNodeTreeEditor::setReorderedChildrenArray(VLDTopicNode &self, const QList<NodePtr> &reordered,
                                                       bool invalidatingLayout)
{
    // Together the two checks demand the same children in another order. Replacing [A, B] with [A,
    // A] passes the size test but fails the next one, because B is missing. Both run before undo
    // is registered and before the list or the elements are touched, so a rejected order leaves
    // the node as it was.
    if (reordered.size() != self.m_children.size())
        VLException::raise(QStringLiteral("ChildrenReorderingError"),
                           QStringLiteral("Trying to replace children array with different array: \nOld: %1\nNew: %2")
                               .arg(describeNodes(self.m_children), describeNodes(reordered)));
    for (const NodePtr &child : self.m_children) {
        if (!reordered.contains(child))
            VLException::raise(QStringLiteral("ChildrenReorderingError"),
                               QStringLiteral("Child %1 not found in original children array %2")
                                   .arg(child->VLDataObject::description(), describeNodes(self.m_children)));
    }
    // The step holds a copy of the old order and comes back through this same function. Run during
    // an undo, it therefore registers the opposite step, which serves the redo.
    self.registerUndo<VLDTopicNode>(QString(),
                                    [old = QList<NodePtr>(self.m_children), invalidatingLayout](VLDTopicNode &self) {
                                        self.setReorderedChildrenArray(old, invalidatingLayout);
                                    });
    self.willChangeValueForKey(kChildrenKey);
    // The elements are all detached first and then added again in list order, so that the saved
    // order under the sub-topics element follows m_children. Changing only the list would leave
    // the document with the old order.
    for (const NodePtr &child : self.m_children) {
        if (child->element() && child->element()->hasParent())
            child->element()->detach();
    }
    self.m_children = reordered;
    if (!self.m_children.isEmpty()) {
        const VLDTopicNode::ElementPtr subTopics = self.childElement(kSubTopics, true);
        for (const NodePtr &child : self.m_children) {
            if (child->element())
                subTopics->addChild(child->element());
        }
    }
    if (invalidatingLayout)
        post(InvalidateLayoutNotification, (&self));
    self.didChangeValueForKey(kChildrenKey);
    self.invalidateThumbnailsOfBranch();
}

// --- Creation -----------------------------------------------------------------------------

VLDTopicNode::NodePtr VLDTopicNodeTreeEditor::createChildOfType(VLDTopicNode &self, int topicNodeType, int index,
                                                                const QString &initialText)
{
    // An index equal to the count is valid and appends: with three children, 0 to 3 are accepted.
    // A bad index raises an exception, while a type that is not allowed here or a depth refusal is
    // logged and answered with null, so callers must test the result.
    if (index < 0 || index > self.countOfChildren())
        VLException::raise(
            QStringLiteral("NSInvalidArgumentException"),
            QStringLiteral("Index %1 is beyond the children count %2").arg(index).arg(self.countOfChildren()));
    if (!self.canAddSubtopicOfType(topicNodeType)) {
        VLLogError(QStringLiteral("Trying to add subtopic of type %1 to topic of type %2")
                       .arg(topicNodeType)
                       .arg(self.m_topicNodeType));
        return nullptr;
    }
    // Asked before the child is built, so a refusal leaves neither a stray node nor an undo step
    // behind.
    if (const QString refusal = self.depthRefusalForBranchOfHeight(1); !refusal.isEmpty()) {
        VLLogError(refusal);
        return nullptr;
    }
    const NodePtr child = VLDTopicNode::initWithDocument(self.persistentDocument());
    child->setTopicNodeType(topicNodeType);
    child->setMap(self.derivedMap());
    child->createTopic();
    self.insertObject(child, index);
    if (topicNodeType == VLDTopicNode::TopicType) {
        // Tested after the insertion on purpose. A node without children answers expanded whatever
        // flag it stores, so a stored collapsed flag would go unnoticed before the child is in,
        // and the new topic would then be hidden.
        if (self.m_view && !self.m_view->isExpanded())
            self.m_view->setIsExpanded(true);
    } else if (topicNodeType == VLDTopicNode::ShapeType) {
        if (child->view())
            child->view()->setLocationPoint(QPointF(0.0, -70.0));
    }
    child->setInitialZOrder();
    if (child->topic())
        child->topic()->setPlainTextTitle(initialText);
    // The numbers are refreshed before the addition is announced, so observers that draw the new
    // topic find its number ready.
    self.refreshOutlineNumbersAfterInserting(child, true);
    postAdded(child.get());
    // Registered after the insertion, because undo runs steps in reverse order. The companion thus
    // runs first on undo, while the child is still in the tree, and announces its removal. It
    // registers itself again ahead of the other reversed steps, so on redo it runs after them,
    // when the child is back.
    self.registerUndo<VLDTopicNode>(QString(), [child](VLDTopicNode &self) { self.processUndoRedoForAddChild(child); });
    return child;
}

VLDTopicNode::NodePtr VLDTopicNodeTreeEditor::createChildOfType(VLDTopicNode &self, int topicNodeType,
                                                                const QString &initialText)
{
    return self.createChildOfType(topicNodeType, self.countOfChildren(), initialText);
}

// Appends at the end with the localized placeholder as title; the overload with an index does the
// work and can return null.
VLDTopicNode::NodePtr VLDTopicNodeTreeEditor::createChildOfType(VLDTopicNode &self, int topicNodeType)
{
    return self.createChildOfType(topicNodeType, VLLocalizedString("Start Here..."));
}

// Gives a new node its starting place in the stacking order: boundaries far below, topics and
// callouts at 1, shapes from 10000 upwards. Other types keep the index they have, and a node
// without a view is left alone.
void VLDTopicNodeTreeEditor::setInitialZOrder(VLDTopicNode &self)
{
    if (!self.m_view)
        return;
    switch (self.m_topicNodeType) {
    case VLDTopicNode::TopicType:
    case VLDTopicNode::FloatingTopicType:
    case VLDTopicNode::CalloutType:
        self.m_view->setZIndex(1);
        break;
    case VLDTopicNode::BoundaryType:
        self.m_view->setZIndex(-20000);
        break;
    // The index comes from the number of Shape nodes that the document lists at this moment. With
    // three of them it is 10003; a node that has no model root yet counts as the only shape and
    // gets 10001.
    case VLDTopicNode::ShapeType: {
        int shapes = 0;
        if (VLDDocument *root = self.modelRoot()) {
            for (VLDTopicNode *node : root->allTopicNodes()) {
                if (node->type() == QLatin1String("Shape"))
                    ++shapes;
            }
        } else {
            shapes = 1;
        }
        self.m_view->setZIndex(10000 + shapes);
        break;
    }
    default:
        break;
    }
}

// Only the start is required. It supplies both the document and the map, and without it the result
// is null. If the start has no map, the line is still created and returned, but it is not added to
// any map.
VLDTopicNode::NodePtr VLDTopicNodeTreeEditor::createLinkLineFromTopicNode(const NodePtr &start, const NodePtr &end)
{
    if (!start)
        return nullptr;
    const NodePtr line = VLDTopicNode::initWithDocument(start->persistentDocument());
    line->setTopicNodeType(VLDTopicNode::LinkLineType);
    line->setLinkLineStartTopicNode(start);
    line->setLinkLineEndTopicNode(end);
    if (line->view())
        line->view()->ensureLineStyle()->setStrokeColor(VLThemedColor::automaticColor());
    if (const auto map = start->derivedMap())
        map->addLinkLine(line);
    return line;
}

// --- Deletion -----------------------------------------------------------------------------

void VLDTopicNodeTreeEditor::removeRelatedLinkLinesForTopicNode(VLDTopicNode &self, VLDTopicNode *node)
{
    // Form for a single node; a node that belongs to no map is skipped.
    if (!node || !node->derivedMap())
        return;
    self.removeLinkLinesTouching({node});
}

void VLDTopicNodeTreeEditor::removeLinkLinesTouching(VLDTopicNode &self, const QSet<const VLDTopicNode *> &nodes)
{
    // Lines of every map of the document: a line may end in another map.
    if (VLDDocument *root = self.modelRoot()) {
        root->removeLinkLinesTouching(nodes);
        return;
    }
    const auto map = self.derivedMap();
    if (!map)
        return;
    // Loops over a copy, because removeLinkLine changes the map's lines during the loop. One end
    // in the set is enough for a line to go. This path serves nodes without a model root and
    // covers only their own map.
    for (const NodePtr &line : QList<NodePtr>(map->linkLines())) {
        if (nodes.contains(line->linkLineStartTopicNode().get()) || nodes.contains(line->linkLineEndTopicNode().get()))
            map->removeLinkLine(line);
    }
}

// Removes the child with its whole branch. The order matters: link lines go first, then the
// removal is announced while the branch is still attached, and only then does the child leave. A
// null child or one that is not in this node's list changes nothing.
void VLDTopicNodeTreeEditor::deleteChild(VLDTopicNode &self, const NodePtr &child)
{
    if (!child || !self.m_children.contains(child))
        return;
    // Registered before the removal, the mirror image of creation: on undo this step runs last,
    // once the child is back, and can announce the addition. On redo it runs first, while the
    // child is still in place.
    self.registerUndo<VLDTopicNode>(QString(),
                                    [child](VLDTopicNode &self) { self.processUndoRedoForDeleteChild(child); });
    const QList<NodePtr> branch = child->selfAndAllSubtopics();
    const auto map = self.derivedMap();
    // The link lines that touch the branch, in any map of the document, found
    // in one pass over the lines rather than one pass per node.
    if (map) {
        QSet<const VLDTopicNode *> inBranch;
        for (const NodePtr &node : branch)
            inBranch.insert(node.get());
        self.removeLinkLinesTouching(inBranch);
    }
    postWillBeRemoved(map.get(), branch);
    for (const NodePtr &node : branch)
        node->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
    self.removeChild(child);
    // Done after the removal so that the deleted child no longer counts towards the check values
    // of its ancestors. A node without a parent skips this.
    if (self.parent()) {
        const NodePtr top = VLDTopicNode::findTopAutomaticAncestorForTopicNode(self.sharedAs<VLDTopicNode>());
        if (top)
            top->setCheckValueFromChildrenWithAncestor(top.get(), (&self));
    }
    self.queueChildrenChangedNotice();
    if (VLUndoManager *manager = self.undoManager())
        manager->setActionName(VLLocalizedString("Delete"));
}

// Queued for idle time instead of being posted at once, so observers react after the current edit
// and not in the middle of it. The notice names this node, whose children changed, and not the
// child that was added or removed.
void VLDTopicNodeTreeEditor::queueChildrenChangedNotice(VLDTopicNode &self)
{
    const auto map = self.derivedMap();
    VLNotificationQueue::defaultQueue().enqueueNotification(
        VLNotification(VLTopicNodeDidModifyChildrenNotification, map.get(),
                       {{QStringLiteral("topicNodes"), variantNodes({self.sharedAs<VLDTopicNode>()})}}),
        VLPostingStyle::WhenIdle);
}

// --- Moves ------------------------------------------------------------------------------------

void VLDTopicNodeTreeEditor::moveChild(VLDTopicNode &self, const NodePtr &child, const NodePtr &newParent, int index)
{
    // Moves a child of this node to newParent, which may be this same node. `index` is the place
    // among the new parent's children after the child has been taken out. A null child, one that
    // is not in this list, or a null parent does nothing.
    const int oldIndex = child ? int(self.m_children.indexOf(child)) : -1;
    if (oldIndex < 0 || !newParent)
        return;
    // A branch cannot hold itself: moving a node under itself or under one of
    // its descendants would cut the branch off the tree.
    if (newParent == child || newParent->isDescendantOf(child.get())) {
        VLLogError(QStringLiteral("Refusing to move topic node %1 into its own branch (under %2)")
                       .arg(child->vlObjectId(), newParent->vlObjectId()));
        return;
    }
    // Within the same parent the moved child is not counted: with three children, 0 to 2 are valid
    // and 2 means the end.
    const int available = newParent->countOfChildren() - (newParent.get() == (&self) ? 1 : 0);
    if (index < 0 || index > available)
        VLException::raise(QStringLiteral("NSRangeException"),
                           QStringLiteral("Index %1 is beyond the children count %2").arg(index).arg(available));
    // Undo and redo skip the depth check. They return to arrangements that existed before, and a
    // refusal in mid-replay would leave the remaining steps working on a tree they do not match.
    VLUndoManager *undo = self.undoManager();
    if (!undo || !(undo->isUndoing() || undo->isRedoing())) {
        if (const QString refusal = newParent->depthRefusalForBranch(*child); !refusal.isEmpty()) {
            VLLogError(refusal);
            return;
        }
    }

    // The visuals are taken down while the child is still at its old place and built again as the
    // last step, under the new parent.
    child->removeTopicNodeVisuals();
    const QList<int> indexes{oldIndex};
    self.willChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    // The inverse is a move in the other direction, registered on the new parent because that is
    // where the child will be. The old index fits the rule for `index` unchanged: moving C in [A,
    // B, C] to 0 gives [C, A, B], and taking C out and inserting it at 2 restores [A, B, C]. The
    // captured owning pointers keep both nodes alive for the replay.
    if (VLUndoManager *manager = child->undoManager(); manager && manager->isUndoRegistrationEnabled()) {
        manager->registerUndoWithTarget(
            newParent, [child, thisNode = self.sharedAs<VLDTopicNode>(), oldIndex](VLDTopicNode &target) {
                target.moveChild(child, thisNode, oldIndex);
            });
    }
    self.m_children.removeAt(oldIndex);
    if (child->element() && child->element()->hasParent())
        child->element()->detach();
    // Drops the sub-topics element once the last child has gone, unless it still holds other
    // elements.
    if (self.m_children.isEmpty()) {
        if (const VLDTopicNode::ElementPtr subTopics = self.childElement(kSubTopics);
            subTopics && subTopics->childElements().empty())
            subTopics->detach();
    }
    // The move's inverse stands for the insertion; what the insertion sets
    // off (check states, say) is still recorded.
    newParent->insertObject(child, index, false);
    child->setParent(newParent);
    self.didChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    // Expanded once the child is in: a parent that had no children answers
    // expanded whatever it stores, so only now does the flag matter.  Undo
    // and redo give the flags back through their own steps.
    VLUndoManager *manager = self.undoManager();
    const bool replaying = manager && (manager->isUndoing() || manager->isRedoing());
    if (newParent->view() && !replaying)
        newParent->view()->setIsExpanded(true);
    child->createTopicNodeVisuals();
}

// Moves nodes that already have a parent to the end of this node's children, in list order; null
// or parentless entries are skipped. The loop runs over a copy because the list passed in may be a
// parent's own list, which shrinks with the moves.
void VLDTopicNodeTreeEditor::addChildren(VLDTopicNode &self, const QList<NodePtr> &nodes)
{
    const NodePtr thisNode = self.sharedAs<VLDTopicNode>();
    for (const NodePtr &node : QList<NodePtr>(nodes)) {
        const NodePtr from = node ? node->parent() : nullptr;
        if (!from)
            continue;
        // The end of the children, counted without the node itself.
        from->moveChild(node, thisNode, self.countOfChildren() - (from == thisNode ? 1 : 0));
    }
}

// Entry n aims at startingAtIndex + n, limited to the valid range. Three nodes from elsewhere,
// added at 1 to a node with two children, land at 1, 2 and 3. A start of 9 there is cut to 2, the
// end, so the index cannot trigger the range exception in moveChild.
void VLDTopicNodeTreeEditor::addChildren(VLDTopicNode &self, const QList<NodePtr> &nodes, int startingAtIndex)
{
    const NodePtr thisNode = self.sharedAs<VLDTopicNode>();
    const QList<NodePtr> copy = nodes;
    for (int n = 0; n < copy.size(); ++n) {
        const NodePtr &node = copy.at(n);
        const NodePtr from = node ? node->parent() : nullptr;
        if (!from)
            continue;
        const int available = self.countOfChildren() - (from == thisNode ? 1 : 0);
        from->moveChild(node, thisNode, qBound(0, startingAtIndex + n, available));
    }
}

// Makes the topic the last child of the sibling above it. The sibling is expanded so that the
// topic stays in sight. Without a sibling above there is nothing to go under, and the topic stays
// put.
void VLDTopicNodeTreeEditor::indent(VLDTopicNode &self)
{
    if (!self.isDefaultTopicType())
        return;
    const NodePtr sibling = self.siblingTopicNodeAbove(&self);
    if (!sibling || sibling->isDescendantOf(&self))
        return;
    if (sibling->view())
        sibling->view()->setIsExpanded(true);
    sibling->addChildren({self.sharedAs<VLDTopicNode>()});
}

void VLDTopicNodeTreeEditor::outdent(VLDTopicNode &self)
{
    if (!self.isDefaultTopicType())
        return;
    // The siblings below are adopted before the topic moves, since afterwards they would no longer
    // be its siblings. With A, B and C under P, outdenting B first puts C under B and then places
    // B right after P, so the topics still read in the order A, B, C.
    self.addChildren(self.siblingTopicNodesBelow(&self));
    self.moveLeft();
}

// Places the node directly after its former parent: if the parent is at index 2 under the
// grandparent, the node goes to 3. Without a grandparent there is no level to move to.
void VLDTopicNodeTreeEditor::moveLeft(VLDTopicNode &self)
{
    const NodePtr parentNode = self.parent();
    const NodePtr grandparent = parentNode ? parentNode->parent() : nullptr;
    if (!grandparent)
        return;
    const int index = int(grandparent->children().indexOf(parentNode));
    grandparent->addChildren({self.sharedAs<VLDTopicNode>()}, index + 1);
}

// Swaps the node with its neighbour `step` places away (-1 up, +1 down);
// nothing at either end.
static void moveAmongSiblings(VLDTopicNode &node, int step)
{
    const VLDTopicNode::NodePtr parentNode = node.parent();
    if (!parentNode)
        return;
    // A copy of the children, so the swap leaves the parent's list alone until
    // setReorderedChildrenArray takes the new order, with its undo step and notices.
    QList<VLDTopicNode::NodePtr> order = parentNode->children();
    const int index = int(order.indexOf(std::static_pointer_cast<VLDTopicNode>(node.shared_from_this())));
    if (index < 0) {
        VLLogError(QStringLiteral("Could not find topic node %1 in %2")
                       .arg(node.VLDataObject::description(), parentNode->VLDataObject::description()));
        return;
    }
    // For the first child, step -1 gives target -1; for the last of three, step +1 gives 3. Both
    // lie outside the list and end the call without an undo step.
    const int target = index + step;
    if (target < 0 || target >= order.size())
        return;
    order.swapItemsAt(index, target);
    parentNode->setReorderedChildrenArray(order, true);
}

void VLDTopicNodeTreeEditor::moveUp(VLDTopicNode &self)
{
    moveAmongSiblings(self, -1);
}

void VLDTopicNodeTreeEditor::moveDown(VLDTopicNode &self)
{
    moveAmongSiblings(self, +1);
}

// --- Announcements and undo companions -----------------------------------------------------------

void VLDTopicNodeTreeEditor::recreateTopicNodeVisualsForUndoAndRedo(VLDTopicNode &self)
{
    self.removeTopicNodeVisuals();
    self.createTopicNodeVisuals();
    // Registers itself again on each run, so the visuals are rebuilt on undo as well as on redo.
    self.registerUndo<VLDTopicNode>(QString(),
                                    [](VLDTopicNode &self) { self.recreateTopicNodeVisualsForUndoAndRedo(); });
}

// Runs once per undo or redo of a creation. On undo the child is still attached and its removal is
// announced; on redo it is already back and its addition is announced. This depends on
// createChildOfType registering the step after the insertion.
void VLDTopicNodeTreeEditor::processUndoRedoForAddChild(VLDTopicNode &self, const NodePtr &child)
{
    if (!child)
        return;
    VLUndoManager *manager = self.undoManager();
    if (manager && manager->isUndoing()) {
        child->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
        postWillBeRemoved(self.derivedMap().get(), {child});
    } else if (manager && manager->isRedoing()) {
        postAdded(child.get());
    }
    child->invalidateSimplifiedAttributedString();
    self.queueChildrenChangedNotice();
    self.registerUndo<VLDTopicNode>(QString(), [child](VLDTopicNode &self) { self.processUndoRedoForAddChild(child); });
}

// Counterpart for deletions, with the roles exchanged: undo brings the branch back and redo takes
// it away. Outside undo and redo it only queues the notice about changed children and registers
// nothing.
void VLDTopicNodeTreeEditor::processUndoRedoForDeleteChild(VLDTopicNode &self, const NodePtr &child)
{
    if (!child)
        return;
    VLUndoManager *manager = self.undoManager();
    const QList<NodePtr> branch = child->selfAndAllSubtopics();
    const auto again = [child](VLDTopicNode &self) { self.processUndoRedoForDeleteChild(child); };
    if (manager && manager->isUndoing()) {
        self.registerUndo<VLDTopicNode>(QString(), again);
        // The cached texts of the whole branch are dropped and the outline numbers refreshed
        // before the addition is announced, so observers do not build their display from stale
        // values.
        for (const NodePtr &node : branch)
            node->invalidateSimplifiedAttributedString();
        self.refreshOutlineNumbersAfterInserting(child, false);
        const auto childMap = child->derivedMap();
        VLLogDebug(QStringLiteral("About to post notification VLTopicNodeAddedNotification with object %1")
                       .arg(quintptr(childMap.get()), 0, 16));
        postAdded(child.get());
    } else if (manager && manager->isRedoing()) {
        child->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
        postWillBeRemoved(self.derivedMap().get(), branch);
        self.registerUndo<VLDTopicNode>(QString(), again);
    }
    self.queueChildrenChangedNotice();
}

// Companion for an edit that adds and removes several nodes at once. The same two lists serve both
// directions: on undo the added nodes leave and the removed ones return, on redo the reverse.
// Outside undo and redo only the notice about the map's root is posted and the step registered.
void VLDTopicNodeTreeEditor::refreshChildrenDisplayForAddedNodes(VLDTopicNode &self, const QList<NodePtr> &added,
                                                                 const QList<NodePtr> &removed)
{
    VLUndoManager *manager = self.undoManager();
    const auto map = self.derivedMap();
    const auto leave = [&map](const NodePtr &node) {
        node->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
        postWillBeRemoved(map.get(), node->selfAndAllSubtopics());
    };
    if (manager && manager->isUndoing()) {
        for (const NodePtr &node : added)
            leave(node);
        for (const NodePtr &node : removed) {
            for (const NodePtr &each : node->selfAndAllSubtopics())
                each->invalidateSimplifiedAttributedString();
            post(VLTopicNodeAddedNotification, map.get(),
                 {{QStringLiteral("topicNode"), VLObject::variantFromObject(node.get())}});
        }
    } else if (manager && manager->isRedoing()) {
        for (const NodePtr &node : removed)
            leave(node);
        for (const NodePtr &node : added) {
            for (const NodePtr &each : node->selfAndAllSubtopics())
                each->invalidateSimplifiedAttributedString();
            postAdded(node.get());
        }
    }
    const NodePtr root = map ? map->rootTopicNode() : nullptr;
    // Posted at once and naming the map's root, unlike queueChildrenChangedNotice, which waits for
    // idle time and names the node itself. Without a map or a root the list is empty.
    post(VLTopicNodeDidModifyChildrenNotification, map.get(),
         {{QStringLiteral("topicNodes"), variantNodes(root ? QList<NodePtr>{root} : QList<NodePtr>())}});
    // The lists are passed on unswapped, because the undo manager's state decides which one is
    // leaving.
    self.registerUndo<VLDTopicNode>(
        QString(), [added, removed](VLDTopicNode &self) { self.refreshChildrenDisplayForAddedNodes(added, removed); });
}

// Forms a pair with refreshDisplayOfChildrenForRedo, each registering the other as its inverse. If
// an edit calls the redo half, undo runs this function and posts the expanded notice, and redo
// then runs the other half, which posts it again. Called directly during an edit, either half only
// registers its partner and refreshes the numbers.
void VLDTopicNodeTreeEditor::refreshDisplayOfChildrenForUndo(VLDTopicNode &self)
{
    self.registerUndo<VLDTopicNode>(QString(), [](VLDTopicNode &self) { self.refreshDisplayOfChildrenForRedo(); });
    VLUndoManager *manager = self.undoManager();
    if (manager && manager->isUndoing()) {
        const auto map = self.derivedMap();
        post(VLTopicNodeIsExpandedChanged, map.get(),
             {{QStringLiteral("topicNode"), VLObject::variantFromObject(&self)}});
    }
    self.refreshOutlineNumbers();
}

// The notice goes out only while redoing. The outline numbers are refreshed in any case, since
// they depend on which children are present.
void VLDTopicNodeTreeEditor::refreshDisplayOfChildrenForRedo(VLDTopicNode &self)
{
    self.registerUndo<VLDTopicNode>(QString(), [](VLDTopicNode &self) { self.refreshDisplayOfChildrenForUndo(); });
    VLUndoManager *manager = self.undoManager();
    if (manager && manager->isRedoing()) {
        const auto map = self.derivedMap();
        post(VLTopicNodeIsExpandedChanged, map.get(),
             {{QStringLiteral("topicNode"), VLObject::variantFromObject(&self)}});
    }
    self.refreshOutlineNumbers();
}
