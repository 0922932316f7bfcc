// Tree editing of topic nodes: creating, deleting, moving and reordering
// children, link lines, and the undo companions that announce removals
// before nodes leave the tree and additions after they are back.

#include "model/VLDTopicNode.h"
#include "model/VLDTopicNodeElementNames.h"

#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNodeOutlineNumbering.h"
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
#include "model/VLDTopicNodeSupport.h"

#include <QSet>

VL_LOGGER(VLDTopicNodeTreeEditing)

using namespace VLDTopicNodeElementNames;

using namespace VLDTopicNodeSupport;

namespace {

using NodePtr = VLDTopicNode::NodePtr;



void postWillBeRemoved(QObject *map, const QList<NodePtr> &nodes)
{
    post(VLTopicNodesWillBeRemovedNotification, map, {{QStringLiteral("affectedTopics"), variantNodes(nodes)}});
}

void postAdded(VLDTopicNode *node)
{
    const auto map = node->derivedMap();
    post(VLTopicNodeAddedNotification, map.get(), {{QStringLiteral("topicNode"), VLObject::variantFromObject(node)}});
}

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

int VLDTopicNode::maximumTopicNodeLevel()
{
    // A node at level L has its element at depth 4 + 2L: each level adds
    // `sub-topics` and `topic-node`.
    return (VLXMLDocument::MaximumElementDepth - kElementsAboveRootNode - 1 - kNodeContentDepth) / 2;
}

int VLDTopicNode::branchHeight() const
{
    int height = 0;
    QList<std::pair<const VLDTopicNode *, int>> pending{{this, 1}};
    while (!pending.isEmpty()) {
        const auto [node, levels] = pending.takeLast();
        height = qMax(height, levels);
        for (const NodePtr &child : node->m_children)
            pending.append({child.get(), levels + 1});
    }
    return height;
}

QString VLDTopicNode::depthRefusalForBranchOfHeight(int levels) const
{
    return depthRefusal(levels, nullptr);
}

QString VLDTopicNode::depthRefusalForBranch(const VLDTopicNode &branch) const
{
    return depthRefusal(0, &branch);
}

QString VLDTopicNode::depthRefusal(int levels, const VLDTopicNode *branch) const
{
    int level = 0;
    const VLDTopicNode *top = this;
    for (NodePtr up = parent(); up; up = up->parent()) {
        ++level;
        top = up.get();
    }
    // Only a map's tree is saved; a branch still being built is checked when
    // it joins one.
    const auto owner = top->map();
    if (!owner || owner->rootTopicNode().get() != top)
        return QString();
    const int deepest = level + (branch ? branch->branchHeight() : levels);
    if (deepest <= maximumTopicNodeLevel())
        return QString();
    return VLLocalizedString("Topics can lie at most %1 levels below the central topic. This would place one %2 "
                             "levels below it, and the document could not be opened again.")
        .arg(maximumTopicNodeLevel())
        .arg(deepest);
}

// --- Reordering -------------------------------------------------------------------------

void VLDTopicNode::setReorderedChildrenArray(const QList<NodePtr> &reordered, bool invalidatingLayout)
{
    if (reordered.size() != m_children.size())
        VLException::raise(QStringLiteral("ChildrenReorderingError"),
                           QStringLiteral("Trying to replace children array with different array: \nOld: %1\nNew: %2")
                               .arg(describeNodes(m_children), describeNodes(reordered)));
    for (const NodePtr &child : m_children) {
        if (!reordered.contains(child))
            VLException::raise(QStringLiteral("ChildrenReorderingError"),
                               QStringLiteral("Child %1 not found in original children array %2")
                                   .arg(child->VLDataObject::description(), describeNodes(m_children)));
    }
    registerUndo<VLDTopicNode>(QString(), [old = QList<NodePtr>(m_children), invalidatingLayout](VLDTopicNode &self) {
        self.setReorderedChildrenArray(old, invalidatingLayout);
    });
    willChangeValueForKey(kChildrenKey);
    for (const NodePtr &child : m_children) {
        if (child->element() && child->element()->hasParent())
            child->element()->detach();
    }
    m_children = reordered;
    if (!m_children.isEmpty()) {
        const ElementPtr subTopics = childElement(kSubTopics, true);
        for (const NodePtr &child : m_children) {
            if (child->element())
                subTopics->addChild(child->element());
        }
    }
    if (invalidatingLayout)
        post(InvalidateLayoutNotification, this);
    didChangeValueForKey(kChildrenKey);
    invalidateThumbnailsOfBranch();
}

// --- Creation -----------------------------------------------------------------------------

VLDTopicNode::NodePtr VLDTopicNode::createChildOfType(int topicNodeType, int index, const QString &initialText)
{
    if (index < 0 || index > countOfChildren())
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("Index %1 is beyond the children count %2").arg(index).arg(countOfChildren()));
    if (!canAddSubtopicOfType(topicNodeType)) {
        VLLogError(QStringLiteral("Trying to add subtopic of type %1 to topic of type %2")
                       .arg(topicNodeType)
                       .arg(m_topicNodeType));
        return nullptr;
    }
    if (const QString refusal = depthRefusalForBranchOfHeight(1); !refusal.isEmpty()) {
        VLLogError(refusal);
        return nullptr;
    }
    const NodePtr child = VLDTopicNode::initWithDocument(persistentDocument());
    child->setTopicNodeType(topicNodeType);
    child->setMap(derivedMap());
    child->createTopic();
    insertObject(child, index);
    if (topicNodeType == TopicType) {
        if (m_view && !m_view->isExpanded())
            m_view->setIsExpanded(true);
    } else if (topicNodeType == ShapeType) {
        if (child->view())
            child->view()->setLocationPoint(QPointF(0.0, -70.0));
    }
    child->setInitialZOrder();
    if (child->topic())
        child->topic()->setPlainTextTitle(initialText);
    refreshOutlineNumbersAfterInserting(child, true);
    postAdded(child.get());
    registerUndo<VLDTopicNode>(QString(), [child](VLDTopicNode &self) { self.processUndoRedoForAddChild(child); });
    return child;
}

VLDTopicNode::NodePtr VLDTopicNode::createChildOfType(int topicNodeType, const QString &initialText)
{
    return createChildOfType(topicNodeType, countOfChildren(), initialText);
}

VLDTopicNode::NodePtr VLDTopicNode::createChildOfType(int topicNodeType)
{
    return createChildOfType(topicNodeType, VLLocalizedString("Start Here..."));
}

void VLDTopicNode::setInitialZOrder()
{
    if (!m_view)
        return;
    switch (m_topicNodeType) {
    case TopicType:
    case FloatingTopicType:
    case CalloutType:
        m_view->setZIndex(1);
        break;
    case BoundaryType:
        m_view->setZIndex(-20000);
        break;
    case ShapeType: {
        int shapes = 0;
        if (VLDDocument *root = modelRoot()) {
            for (VLDTopicNode *node : root->allTopicNodes()) {
                if (node->type() == QLatin1String("Shape"))
                    ++shapes;
            }
        } else {
            shapes = 1;
        }
        m_view->setZIndex(10000 + shapes);
        break;
    }
    default:
        break;
    }
}

VLDTopicNode::NodePtr VLDTopicNode::createLinkLineFromTopicNode(const NodePtr &start, const NodePtr &end)
{
    if (!start)
        return nullptr;
    const NodePtr line = VLDTopicNode::initWithDocument(start->persistentDocument());
    line->setTopicNodeType(LinkLineType);
    line->setLinkLineStartTopicNode(start);
    line->setLinkLineEndTopicNode(end);
    if (line->view())
        line->view()->ensureLineStyle()->setStrokeColor(VLThemedColor::automaticColor());
    if (const auto map = start->derivedMap())
        map->addLinkLine(line);
    return line;
}

// --- Deletion -----------------------------------------------------------------------------

void VLDTopicNode::removeRelatedLinkLinesForTopicNode(VLDTopicNode *node)
{
    if (!node || !node->derivedMap())
        return;
    removeLinkLinesTouching({node});
}

void VLDTopicNode::removeLinkLinesTouching(const QSet<const VLDTopicNode *> &nodes)
{
    // Lines of every map of the document: a line may end in another map.
    if (VLDDocument *root = modelRoot()) {
        root->removeLinkLinesTouching(nodes);
        return;
    }
    const auto map = derivedMap();
    if (!map)
        return;
    for (const NodePtr &line : QList<NodePtr>(map->linkLines())) {
        if (nodes.contains(line->linkLineStartTopicNode().get()) || nodes.contains(line->linkLineEndTopicNode().get()))
            map->removeLinkLine(line);
    }
}

void VLDTopicNode::deleteChild(const NodePtr &child)
{
    if (!child || !m_children.contains(child))
        return;
    registerUndo<VLDTopicNode>(QString(), [child](VLDTopicNode &self) { self.processUndoRedoForDeleteChild(child); });
    const QList<NodePtr> branch = child->selfAndAllSubtopics();
    const auto map = derivedMap();
    // The link lines that touch the branch, in any map of the document, found
    // in one pass over the lines rather than one pass per node.
    if (map) {
        QSet<const VLDTopicNode *> inBranch;
        for (const NodePtr &node : branch)
            inBranch.insert(node.get());
        removeLinkLinesTouching(inBranch);
    }
    postWillBeRemoved(map.get(), branch);
    for (const NodePtr &node : branch)
        node->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
    removeChild(child);
    if (parent()) {
        const NodePtr top = findTopAutomaticAncestorForTopicNode(sharedAs<VLDTopicNode>());
        if (top)
            top->setCheckValueFromChildrenWithAncestor(top.get(), this);
    }
    queueChildrenChangedNotice();
    if (VLUndoManager *manager = undoManager())
        manager->setActionName(VLLocalizedString("Delete"));
}

void VLDTopicNode::queueChildrenChangedNotice()
{
    const auto map = derivedMap();
    VLNotificationQueue::defaultQueue().enqueueNotification(
        VLNotification(VLTopicNodeDidModifyChildrenNotification, map.get(),
                       {{QStringLiteral("topicNodes"), variantNodes({sharedAs<VLDTopicNode>()})}}),
        VLPostingStyle::WhenIdle);
}

// --- Moves ------------------------------------------------------------------------------------

void VLDTopicNode::moveChild(const NodePtr &child, const NodePtr &newParent, int index)
{
    const int oldIndex = child ? int(m_children.indexOf(child)) : -1;
    if (oldIndex < 0 || !newParent)
        return;
    // A branch cannot hold itself: moving a node under itself or under one of
    // its descendants would cut the branch off the tree.
    if (newParent == child || newParent->isDescendantOf(child.get())) {
        VLLogError(QStringLiteral("Refusing to move topic node %1 into its own branch (under %2)")
                       .arg(child->vlObjectId(), newParent->vlObjectId()));
        return;
    }
    const int available = newParent->countOfChildren() - (newParent.get() == this ? 1 : 0);
    if (index < 0 || index > available)
        VLException::raise(QStringLiteral("NSRangeException"),
                           QStringLiteral("Index %1 is beyond the children count %2").arg(index).arg(available));
    VLUndoManager *undo = undoManager();
    if (!undo || !(undo->isUndoing() || undo->isRedoing())) {
        if (const QString refusal = newParent->depthRefusalForBranch(*child); !refusal.isEmpty()) {
            VLLogError(refusal);
            return;
        }
    }

    child->removeTopicNodeVisuals();
    const QList<int> indexes{oldIndex};
    willChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    if (VLUndoManager *manager = child->undoManager(); manager && manager->isUndoRegistrationEnabled()) {
        manager->registerUndoWithTarget(newParent, [child, self = sharedAs<VLDTopicNode>(), oldIndex](
                                                       VLDTopicNode &target) { target.moveChild(child, self, oldIndex); });
    }
    m_children.removeAt(oldIndex);
    if (child->element() && child->element()->hasParent())
        child->element()->detach();
    if (m_children.isEmpty()) {
        if (const ElementPtr subTopics = childElement(kSubTopics); subTopics && subTopics->childElements().empty())
            subTopics->detach();
    }
    // The move's inverse stands for the insertion; what the insertion sets
    // off (check states, say) is still recorded.
    newParent->insertObject(child, index, false);
    child->setParent(newParent);
    didChange(VLKeyValueChangeKind::Removal, indexes, kChildrenKey);
    // Expanded once the child is in: a parent that had no children answers
    // expanded whatever it stores, so only now does the flag matter.  Undo
    // and redo give the flags back through their own steps.
    VLUndoManager *manager = undoManager();
    const bool replaying = manager && (manager->isUndoing() || manager->isRedoing());
    if (newParent->view() && !replaying)
        newParent->view()->setIsExpanded(true);
    child->createTopicNodeVisuals();
}

void VLDTopicNode::addChildren(const QList<NodePtr> &nodes)
{
    const NodePtr self = sharedAs<VLDTopicNode>();
    for (const NodePtr &node : QList<NodePtr>(nodes)) {
        const NodePtr from = node ? node->parent() : nullptr;
        if (!from)
            continue;
        // The end of the children, counted without the node itself.
        from->moveChild(node, self, countOfChildren() - (from == self ? 1 : 0));
    }
}

void VLDTopicNode::addChildren(const QList<NodePtr> &nodes, int startingAtIndex)
{
    const NodePtr self = sharedAs<VLDTopicNode>();
    const QList<NodePtr> copy = nodes;
    for (int n = 0; n < copy.size(); ++n) {
        const NodePtr &node = copy.at(n);
        const NodePtr from = node ? node->parent() : nullptr;
        if (!from)
            continue;
        const int available = countOfChildren() - (from == self ? 1 : 0);
        from->moveChild(node, self, qBound(0, startingAtIndex + n, available));
    }
}

void VLDTopicNode::indent()
{
    if (!isDefaultTopicType())
        return;
    const NodePtr sibling = siblingTopicNodeAbove(this);
    if (!sibling || sibling->isDescendantOf(this))
        return;
    if (sibling->view())
        sibling->view()->setIsExpanded(true);
    sibling->addChildren({sharedAs<VLDTopicNode>()});
}

void VLDTopicNode::outdent()
{
    if (!isDefaultTopicType())
        return;
    addChildren(siblingTopicNodesBelow(this));
    moveLeft();
}

void VLDTopicNode::moveLeft()
{
    const NodePtr parentNode = parent();
    const NodePtr grandparent = parentNode ? parentNode->parent() : nullptr;
    if (!grandparent)
        return;
    const int index = int(grandparent->children().indexOf(parentNode));
    grandparent->addChildren({sharedAs<VLDTopicNode>()}, index + 1);
}

// Swaps the node with its neighbour `step` places away (-1 up, +1 down);
// nothing at either end.
static void moveAmongSiblings(VLDTopicNode &node, int step)
{
    const VLDTopicNode::NodePtr parentNode = node.parent();
    if (!parentNode)
        return;
    QList<VLDTopicNode::NodePtr> order = parentNode->children();
    const int index = int(order.indexOf(std::static_pointer_cast<VLDTopicNode>(node.shared_from_this())));
    if (index < 0) {
        VLLogError(QStringLiteral("Could not find topic node %1 in %2")
                       .arg(node.VLDataObject::description(), parentNode->VLDataObject::description()));
        return;
    }
    const int target = index + step;
    if (target < 0 || target >= order.size())
        return;
    order.swapItemsAt(index, target);
    parentNode->setReorderedChildrenArray(order, true);
}

void VLDTopicNode::moveUp()
{
    moveAmongSiblings(*this, -1);
}

void VLDTopicNode::moveDown()
{
    moveAmongSiblings(*this, +1);
}

// --- Announcements and undo companions -----------------------------------------------------------

void VLDTopicNode::recreateTopicNodeVisualsForUndoAndRedo()
{
    removeTopicNodeVisuals();
    createTopicNodeVisuals();
    registerUndo<VLDTopicNode>(QString(), [](VLDTopicNode &self) { self.recreateTopicNodeVisualsForUndoAndRedo(); });
}

void VLDTopicNode::processUndoRedoForAddChild(const NodePtr &child)
{
    if (!child)
        return;
    VLUndoManager *manager = undoManager();
    if (manager && manager->isUndoing()) {
        child->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
        postWillBeRemoved(derivedMap().get(), {child});
    } else if (manager && manager->isRedoing()) {
        postAdded(child.get());
    }
    child->invalidateSimplifiedAttributedString();
    queueChildrenChangedNotice();
    registerUndo<VLDTopicNode>(QString(), [child](VLDTopicNode &self) { self.processUndoRedoForAddChild(child); });
}

void VLDTopicNode::processUndoRedoForDeleteChild(const NodePtr &child)
{
    if (!child)
        return;
    VLUndoManager *manager = undoManager();
    const QList<NodePtr> branch = child->selfAndAllSubtopics();
    const auto again = [child](VLDTopicNode &self) { self.processUndoRedoForDeleteChild(child); };
    if (manager && manager->isUndoing()) {
        registerUndo<VLDTopicNode>(QString(), again);
        for (const NodePtr &node : branch)
            node->invalidateSimplifiedAttributedString();
        refreshOutlineNumbersAfterInserting(child, false);
        const auto childMap = child->derivedMap();
        VLLogDebug(QStringLiteral("About to post notification VLTopicNodeAddedNotification with object %1")
                       .arg(quintptr(childMap.get()), 0, 16));
        postAdded(child.get());
    } else if (manager && manager->isRedoing()) {
        child->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
        postWillBeRemoved(derivedMap().get(), branch);
        registerUndo<VLDTopicNode>(QString(), again);
    }
    queueChildrenChangedNotice();
}

void VLDTopicNode::refreshChildrenDisplayForAddedNodes(const QList<NodePtr> &added, const QList<NodePtr> &removed)
{
    VLUndoManager *manager = undoManager();
    const auto map = derivedMap();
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
    post(VLTopicNodeDidModifyChildrenNotification, map.get(),
         {{QStringLiteral("topicNodes"), variantNodes(root ? QList<NodePtr>{root} : QList<NodePtr>())}});
    registerUndo<VLDTopicNode>(QString(), [added, removed](VLDTopicNode &self) {
        self.refreshChildrenDisplayForAddedNodes(added, removed);
    });
}

void VLDTopicNode::refreshDisplayOfChildrenForUndo()
{
    registerUndo<VLDTopicNode>(QString(), [](VLDTopicNode &self) { self.refreshDisplayOfChildrenForRedo(); });
    VLUndoManager *manager = undoManager();
    if (manager && manager->isUndoing()) {
        const auto map = derivedMap();
        post(VLTopicNodeIsExpandedChanged, map.get(), {{QStringLiteral("topicNode"), VLObject::variantFromObject(this)}});
    }
    refreshOutlineNumbers();
}

void VLDTopicNode::refreshDisplayOfChildrenForRedo()
{
    registerUndo<VLDTopicNode>(QString(), [](VLDTopicNode &self) { self.refreshDisplayOfChildrenForUndo(); });
    VLUndoManager *manager = undoManager();
    if (manager && manager->isRedoing()) {
        const auto map = derivedMap();
        post(VLTopicNodeIsExpandedChanged, map.get(), {{QStringLiteral("topicNode"), VLObject::variantFromObject(this)}});
    }
    refreshOutlineNumbers();
}
