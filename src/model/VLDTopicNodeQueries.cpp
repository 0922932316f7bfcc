// The read side of topic nodes: walks over a branch, visibility, ancestry
// and neighbours, check-state propagation, outline numbers, the style-change
// walk, the temporary highlight and the display texts of the outline and
// the presenter.

#include "model/VLDTopicNodeQueries.h"

#include "model/VLDTopicNodeCheckStates.h"

#include "model/VLDTopicNodeOutlineNumbers.h"

#include "model/VLDTopicNodeDisplayText.h"

#include "model/VLDTopicNode.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNodeOutlineNumbering.h"
#include "model/VLDTopicNodeSupport.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLAttributedString.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLTextStorage.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDOutlineStyle.h"
#include "styles/VLThemedColor.h"

#include <QFontDatabase>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

VL_LOGGER(VLDTopicNodeQueries)

using namespace VLDTopicNodeSupport;

namespace {

using NodePtr = VLDTopicNode::NodePtr;


// --- Display text -----------------------------------------------------------------------

// The base text attributes of the node's title: its view record's resolved
// text style.
std::optional<QVariantMap> topicTextStyleDictionary(VLDTopicNode *node)
{
    const auto view = node ? node->view() : nullptr;
    return view ? view->topicTextStyleDictionary() : std::nullopt;
}

// The notes text style in effect for the node's map.
std::optional<QVariantMap> notesTextStyleDictionary(VLDTopicNode *node)
{
    const auto map = node->derivedMap();
    return map ? map->derivedNotesTextStyleDictionary() : std::nullopt;
}

// Gives the storage its node, color set, font set and base style. Both callers run this before
// they regenerate the text, so that the storage has its context by the time the element is read.
void prepareTextStorage(VLTextStorage &storage, VLDTopicNode *node, const std::optional<QVariantMap> &baseStyle)
{
    storage.setTopicNode(sharedNode(node));
    storage.setColorSet(VLTextStorage::derivedColorSetForNode(node));
    storage.setFontSet(VLTextStorage::derivedFontSetForNode(node));
    storage.setBaseAttributes(baseStyle);
}

// Builds the notes afresh on each call, unlike the simplified title, which is kept on the node. A
// node without a topic hands over a null element. The text is taken into a local before the
// storage stops observing.
VLAttributedString regeneratedNotes(VLDTopicNode *node)
{
    VLTextStorage storage;
    prepareTextStorage(storage, node, notesTextStyleDictionary(node));
    storage.regenerateFromXMLElement(node->topic() ? node->topic()->notesRichTextElement() : nullptr);
    VLAttributedString text = storage.attributedString();
    storage.stopObserving();
    return text;
}

// --- Check states -----------------------------------------------------------------------

bool takesPart(const VLDTopicNode *node)
{
    // False for a null node and for a node without a topic. An unset setting also counts as false,
    // since a null QVariant converts to false.
    const auto topic = node ? node->topic() : nullptr;
    return topic && topic->automaticCheckbox().toBool();
}

bool showsCheckbox(const VLDTopicNode *node)
{
    const auto topic = node ? node->topic() : nullptr;
    return topic && topic->showCheckbox().toBool();
}

// A missing state counts as Unchecked.
int stateNumber(const QVariant &state)
{
    return state.isNull() ? 0 : state.toInt();
}

// The node must have a topic, as topic() is dereferenced directly. The callers make sure of it
// through takesPart, showsCheckbox or a test of m_topic.
int topicState(const VLDTopicNode *node)
{
    return stateNumber(node->topic()->checkedState());
}

// The checkbox-showing Topic children of the node.
QList<NodePtr> checkboxChildren(const VLDTopicNode *node)
{
    // Looks at direct children. A child without a checkbox is left out together with what lies
    // below it, so states further down that branch have no part in the parent's derived state.
    QList<NodePtr> list;
    for (const NodePtr &child : node->children()) {
        if (child->isDefaultTopicType() && showsCheckbox(child.get()))
            list.append(child);
    }
    return list;
}

bool isUndoingOrRedoing(const VLDTopicNode *node)
{
    const VLUndoManager *manager = node->undoManager();
    // A node with no undo manager counts as neither undoing nor redoing.
    return manager && (manager->isUndoing() || manager->isRedoing());
}

// Documents whose propagation runs on this thread.  The flag belongs to one
// document: a propagation in one document never holds back another.
QSet<const void *> &propagationsInProgress()
{
    // One set for each thread, so no lock is needed; a propagation on another thread does not show
    // up here. The entries serve as identities and are not dereferenced.
    thread_local QSet<const void *> documents;
    return documents;
}

const void *propagationKey(const VLDTopicNode *node)
{
    if (const VLPersistentDocument *document = node->persistentDocument())
        return document;
    // A tree outside any document: its top node stands for it.
    const VLDTopicNode *top = node;
    // Nodes of one detached tree climb to the same top and so share one key. A node without a
    // parent is its own key.
    for (NodePtr up = node->parent(); up; up = up->parent())
        top = up.get();
    return top;
}

// Marks a document, or a detached tree, as being propagated for as long as the object lives, early
// returns included. The set does not count: a second scope on the same key would remove the mark
// when it ended, while the outer one was still at work. Callers therefore test
// hierarchyCheckInProgress before they open one.
class PropagationScope
{
public:
    explicit PropagationScope(const VLDTopicNode *node) : m_key(propagationKey(node))
    {
        propagationsInProgress().insert(m_key);
    }
    ~PropagationScope() { propagationsInProgress().remove(m_key); }
    // A copy would remove the key in its own destructor and end the mark too early.
    PropagationScope(const PropagationScope &) = delete;
    PropagationScope &operator=(const PropagationScope &) = delete;

private:
    // Worked out once in the constructor, so the destructor removes the same entry even if the
    // node has moved to another tree meanwhile.
    const void *m_key;
};

} // namespace

// --- Branch walks ------------------------------------------------------------------------

QList<NodePtr> VLDTopicNodeQueries::selfAndAllSubtopicsBreadthFirst(VLDTopicNode &self)
{
    // Siblings stay together, but the order is not strictly level by level. If the root holds A
    // and B, A holds A1, A1 holds A2 and B holds B1, the result is root, A, B, A1, A2, B1: A2
    // comes ahead of B1 although it lies deeper.
    QList<NodePtr> nodes{self.sharedAs<VLDTopicNode>()};
    // F(n): n's children, then F of each child in order.
    std::function<void(const VLDTopicNode *)> families = [&](const VLDTopicNode *node) {
        for (const NodePtr &child : node->m_children)
            nodes.append(child);
        for (const NodePtr &child : node->m_children)
            families(child.get());
    };
    families(&self);
    return nodes;
}

// Collects matches in pre-order, parents before children. An empty predicate matches everything. A
// mismatch of self keeps self out of the list but does not end the walk, even with
// stopRecursionOnMismatch.
QList<NodePtr> VLDTopicNodeQueries::getDescendantTopicNodesMatchingPredicate(
    VLDTopicNode &self, const std::function<bool(VLDTopicNode *)> &predicate, bool includingSelf, bool recursive,
    bool stopRecursionOnMismatch)
{
    QList<NodePtr> nodes;
    if (includingSelf && (!predicate || predicate(&self)))
        nodes.append(self.sharedAs<VLDTopicNode>());
    for (const NodePtr &child : self.m_children) {
        const bool matches = !predicate || predicate(child.get());
        if (matches)
            nodes.append(child);
        // With stopRecursionOnMismatch a child that fails takes its whole branch out of the
        // result; without it the search goes on below the child. The child has been tested
        // already, so the inner call passes false for includingSelf and does not list it twice.
        if (recursive && (matches || !stopRecursionOnMismatch))
            nodes.append(
                child->getDescendantTopicNodesMatchingPredicate(predicate, false, true, stopRecursionOnMismatch));
    }
    return nodes;
}

QList<NodePtr> VLDTopicNodeQueries::orderedChildrenOfType(const VLDTopicNode &self, int topicNodeType)
{
    QList<NodePtr> nodes;
    for (const NodePtr &child : self.m_children) {
        if (child->topicNodeType() == topicNodeType)
            nodes.append(child);
    }
    return nodes;
}

bool VLDTopicNodeQueries::hasAttachedShapes(const VLDTopicNode &self)
{
    for (const NodePtr &child : self.m_children) {
        if (child->isShape())
            return true;
    }
    return false;
}

VLDTopicNode::NodePtr VLDTopicNodeQueries::boundary(const VLDTopicNode &self)
{
    // The first boundary in child order wins.
    for (const NodePtr &child : self.m_children) {
        if (child->isBoundary())
            return child;
    }
    return nullptr;
}

bool VLDTopicNodeQueries::hasChildren(const VLDTopicNode &self)
{
    // Counts children of the default topic type. A node that holds nothing but callouts, floating
    // topics or shapes answers false here although its child list is not empty.
    for (const NodePtr &child : self.m_children) {
        if (child->isDefaultTopicType())
            return true;
    }
    return false;
}

bool VLDTopicNodeQueries::containsChild(const VLDTopicNode &self, const VLDTopicNode *node)
{
    // Despite the name this covers the whole branch: a grandchild counts as contained, the node
    // itself does not.
    return node && node != (&self) && node->isDescendantOf(&self);
}

// --- Ancestry ------------------------------------------------------------------------------

bool VLDTopicNodeQueries::isDescendantOf(const VLDTopicNode &self, const VLDTopicNode *node)
{
    if (!node)
        return false;
    // Starts at the parent, so a node is not its own descendant.
    for (NodePtr up = self.parent(); up; up = up->parent()) {
        if (up.get() == node)
            return true;
    }
    return false;
}

// The nearest parent comes first and the top node last. parentHierarchyDescription relies on this
// order when it reads the list backwards.
QList<NodePtr> VLDTopicNodeQueries::parentHierarchy(const VLDTopicNode &self)
{
    QList<NodePtr> nodes;
    for (NodePtr up = self.parent(); up; up = up->parent())
        nodes.append(up);
    return nodes;
}

// Like parentHierarchy, but ends at the nearest floating topic, which is still included. A
// floating topic itself gets an empty list, and a node with no floating ancestor gets the full
// chain up to the top.
QList<NodePtr> VLDTopicNodeQueries::parentHierarchyToFloatingTopic(const VLDTopicNode &self)
{
    QList<NodePtr> nodes;
    if (self.isFloatingTopic())
        return nodes;
    for (NodePtr up = self.parent(); up; up = up->parent()) {
        nodes.append(up);
        if (up->isFloatingTopic())
            break;
    }
    return nodes;
}

// The top node has level 0 and its children level 1. siblingInList compares these numbers to tell
// siblings from deeper and higher nodes.
int VLDTopicNodeQueries::level(const VLDTopicNode &self)
{
    int count = 0;
    for (NodePtr up = self.parent(); up; up = up->parent())
        ++count;
    return count;
}

// Prefers the node's own boundary child, then that of the nearest ancestor that has one. A
// boundary node is answered with null and not with a boundary further out.
VLDTopicNode::NodePtr VLDTopicNodeQueries::enclosingBoundary(const VLDTopicNode &self)
{
    if (self.isBoundary())
        return nullptr;
    if (NodePtr own = self.boundary())
        return own;
    for (NodePtr up = self.parent(); up; up = up->parent()) {
        if (NodePtr theirs = up->boundary())
            return theirs;
    }
    return nullptr;
}

int VLDTopicNodeQueries::getHighlightIndexForBoundary(const VLDTopicNode &self)
{
    // Boundaries nested in one another alternate between the two indexes. For a boundary whose
    // parent is the sole ancestor with a boundary child the count is 1, which gives 7; one more
    // such ancestor makes it 2, which gives 8.
    int count = 0;
    for (NodePtr up = self.parent(); up; up = up->parent()) {
        if (up->hasBoundaryChild())
            ++count;
    }
    return count % 2 == 0 ? 8 : 7;
}

// Climbs for as long as the parent takes part in automatic checking and shows its checkbox, and
// returns the last node reached. Floating topics and callouts end the climb, so a state does not
// pass beyond them. The starting node is not tested itself and comes back unchanged when no step
// is possible; null gives null.
VLDTopicNode::NodePtr VLDTopicNodeQueries::findTopAutomaticAncestorForTopicNode(const NodePtr &node)
{
    NodePtr current = node;
    while (current && !current->isFloatingTopic() && !current->isCallout()) {
        const NodePtr up = current->parent();
        if (!up || !up->topic() || !takesPart(up.get()) || !showsCheckbox(up.get()))
            break;
        current = up;
    }
    return current;
}

// --- Visibility -----------------------------------------------------------------------------

bool VLDTopicNodeQueries::isHidden(const VLDTopicNode &self)
{
    // A link line follows its two ends and not its parent: it is hidden when an end is missing or
    // hidden.
    if (self.isLinkLine()) {
        const NodePtr start = self.linkLineStartTopicNode();
        const NodePtr end = self.linkLineEndTopicNode();
        return !start || !end || start->isHidden() || end->isHidden();
    }
    // Walked as a loop: a node is hidden as soon as one of its ancestors
    // collapses a Topic on the way down.
    const VLDTopicNode *node = (&self);
    // node takes over up's pointer before up moves on, so the two stay child and parent
    // throughout. A collapsed parent hides children of the default topic type; a callout or
    // floating topic on it stays visible unless a collapse higher up hides the parent itself.
    for (NodePtr up = node->parent(); up; node = up.get(), up = up->parent()) {
        if (node->isDefaultTopicType() && up->view() && !up->view()->isExpanded())
            return true;
    }
    return false;
}

VLDTopicNode::NodePtr VLDTopicNodeQueries::visibleParent(const VLDTopicNode &self)
{
    const NodePtr up = self.parent();
    if (!up)
        return nullptr;
    // Climbs past hidden parents to the nearest visible ancestor. The top node has no parent and
    // is answered with null above.
    return up->isHidden() ? up->visibleParent() : up;
}

QList<NodePtr> VLDTopicNodeQueries::directlyVisibleChildren(const VLDTopicNode &self)
{
    QList<NodePtr> nodes;
    if (self.isHidden())
        return nodes;
    // A node without a view counts as expanded. When it is collapsed, children of the default
    // topic type drop out and the others stay.
    const bool expanded = !self.m_view || self.m_view->isExpanded();
    for (const NodePtr &child : self.m_children) {
        if (!child->isDefaultTopicType() || expanded)
            nodes.append(child);
    }
    return nodes;
}

namespace {

// The visible part of a branch whose top is visible, in pre-order or with
// each node after its children.
void collectVisible(VLDTopicNode *node, QList<NodePtr> &nodes, bool skipFloating, bool childrenFirst)
{
    // The caller has to make sure that the top is visible, since it is added without a test. From
    // there on the expanded flag of each parent is enough, which saves a walk up to the root for
    // each node.
    if (!childrenFirst)
        nodes.append(sharedNode(node));
    const bool expanded = !node->view() || node->view()->isExpanded();
    for (const NodePtr &child : node->children()) {
        if (child->isDefaultTopicType() && !expanded)
            continue;
        // Leaves out the whole branch of a floating topic, not just its head.
        if (skipFloating && child->isFloatingTopic())
            continue;
        collectVisible(child.get(), nodes, skipFloating, childrenFirst);
    }
    if (childrenFirst)
        nodes.append(sharedNode(node));
}

} // namespace

QList<NodePtr> VLDTopicNodeQueries::allVisibleTopicNodesIncludingSelf(VLDTopicNode &self)
{
    QList<NodePtr> nodes;
    // A hidden start gives an empty list, even if nodes in its branch are expanded. The two
    // variants below follow the same rule.
    if (!self.isHidden())
        collectVisible((&self), nodes, false, false);
    return nodes;
}

// The exclusion applies to nodes below the start. Called on a floating topic, the list still
// begins with that topic itself.
QList<NodePtr> VLDTopicNodeQueries::allVisibleTopicNodesIncludingSelfButExcludingFloatingTopics(VLDTopicNode &self)
{
    QList<NodePtr> nodes;
    if (!self.isHidden())
        collectVisible((&self), nodes, true, false);
    return nodes;
}

QList<NodePtr> VLDTopicNodeQueries::allVisibleTopicNodesIncludingSelfChildrenFirst(VLDTopicNode &self)
{
    QList<NodePtr> nodes;
    if (!self.isHidden())
        collectVisible((&self), nodes, false, true);
    return nodes;
}

// Calls back for the children's branches before the node itself. A hidden start has no visible
// children, yet the callback still runs for the start node.
void VLDTopicNodeQueries::postOrderTaverseVisibleTreeWithCallback(VLDTopicNode &self,
                                                                  const std::function<void(VLDTopicNode *)> &callback)
{
    for (const NodePtr &child : self.directlyVisibleChildren())
        child->postOrderTaverseVisibleTreeWithCallback(callback);
    if (callback)
        callback(&self);
}

// --- Neighbours -----------------------------------------------------------------------------

namespace {

// The map's nodes of type Topic in pre-order from its root, root included.
QList<NodePtr> mapTopicList(VLDTopicNode *node)
{
    const auto map = node->derivedMap();
    const NodePtr root = map ? map->rootTopicNode() : nullptr;
    if (!root)
        return {};
    // The last argument is false, so nodes under a child that is not a Topic are still searched.
    // Visibility is not looked at: topics in collapsed branches are part of the list. The list is
    // built anew for each call.
    return root->getDescendantTopicNodesMatchingPredicate(
        [](VLDTopicNode *each) { return each->type() == QLatin1String("Topic"); }, true, true, false);
}

int indexIn(const QList<NodePtr> &list, const VLDTopicNode *node)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).get() == node)
            return i;
    }
    return -1;
}

// Walks the pre-order list in the direction of step and compares levels. Deeper nodes belong to
// branches passed on the way and are skipped; a shallower node means that the family has ended.
// With levels 1, 2, 2, 1, a step of 1 from index 0 passes both 2s and returns index 3, whereas
// from index 2 it meets the 1 and returns null.
NodePtr siblingInList(const QList<NodePtr> &list, const VLDTopicNode *node, int step)
{
    int index = indexIn(list, node);
    if (index < 0)
        return nullptr;
    const int level = node->level();
    for (index += step; index >= 0 && index < list.size(); index += step) {
        const int other = list.at(index)->level();
        if (other > level)
            continue;
        return other == level ? list.at(index) : nullptr;
    }
    return nullptr;
}

} // namespace

VLDTopicNode::NodePtr VLDTopicNodeQueries::topicNodeAbove(VLDTopicNode &self, VLDTopicNode *node)
{
    const QList<NodePtr> list = mapTopicList(&self);
    const int index = indexIn(list, node);
    // Covers two cases at once: index 0 has nothing above it, and -1 means that the node is not in
    // the list.
    return index > 0 ? list.at(index - 1) : nullptr;
}

VLDTopicNode::NodePtr VLDTopicNodeQueries::topicNodeBelow(VLDTopicNode &self, VLDTopicNode *node)
{
    const QList<NodePtr> list = mapTopicList(&self);
    const int index = indexIn(list, node);
    // The test for a negative index is needed here, because -1 + 1 would otherwise pick the first
    // topic for a node that is not in the list.
    return index >= 0 && index + 1 < list.size() ? list.at(index + 1) : nullptr;
}

VLDTopicNode::NodePtr VLDTopicNodeQueries::siblingTopicNodeAbove(VLDTopicNode &self, VLDTopicNode *node)
{
    return node ? siblingInList(mapTopicList(&self), node, -1) : nullptr;
}

VLDTopicNode::NodePtr VLDTopicNodeQueries::siblingTopicNodeBelow(VLDTopicNode &self, VLDTopicNode *node)
{
    return node ? siblingInList(mapTopicList(&self), node, 1) : nullptr;
}

QList<NodePtr> VLDTopicNodeQueries::siblingTopicNodesBelow(VLDTopicNode &self, VLDTopicNode *node)
{
    QList<NodePtr> nodes;
    if (!node)
        return nodes;
    const QList<NodePtr> list = mapTopicList(&self);
    // Hops from sibling to sibling over one list built beforehand, so the tree is walked once and
    // not once for each hop.
    for (NodePtr next = siblingInList(list, node, 1); next; next = siblingInList(list, next.get(), 1))
        nodes.append(next);
    return nodes;
}

namespace {

// The text-capable node `direction` (1 or -1) steps from `node` in the
// pre-order of its map's tree, going round at the ends.
NodePtr textCapableNeighbour(VLDTopicNode *node, const NodePtr &self, int direction)
{
    const auto map = node->derivedMap();
    const NodePtr root = map ? map->rootTopicNode() : nullptr;
    if (!root)
        return self;
    // This list holds nodes of all types, so a callout or shape can also be the starting point.
    // Without a map or root the node is its own answer; a node that the list does not hold falls
    // back to the root.
    const QList<NodePtr> all = root->selfAndAllSubtopics();
    const int index = indexIn(all, node);
    if (index < 0)
        return root;
    const int count = int(all.size());
    for (int step = 1; step <= count; ++step) {
        // The remainder of a negative number is negative in C++, so count is added before the
        // second remainder. With 4 nodes, index 0 and direction -1 the first step gives -1, then
        // 3, the last node. The final step, equal to count, comes back to the node itself, so a
        // lone text-capable node is its own neighbour.
        const NodePtr &candidate = all.at(((index + direction * step) % count + count) % count);
        if (candidate->isTextCapable())
            return candidate;
    }
    return root;
}

} // namespace

VLDTopicNode::NodePtr VLDTopicNodeQueries::findNextTextCapableTopicNode(VLDTopicNode &self)
{
    return textCapableNeighbour((&self), self.sharedAs<VLDTopicNode>(), 1);
}

VLDTopicNode::NodePtr VLDTopicNodeQueries::findPreviousTextCapableTopicNode(VLDTopicNode &self)
{
    return textCapableNeighbour((&self), self.sharedAs<VLDTopicNode>(), -1);
}

QList<NodePtr> VLDTopicNodeQueries::screenwriterOrderedTopics(VLDTopicNode &self)
{
    QList<NodePtr> nodes;
    const auto map = self.derivedMap();
    const NodePtr root = map ? map->rootTopicNode() : nullptr;
    if (!root)
        return nodes;
    // Pre-order, with the children of a node grouped by type: topics, then callouts, then floating
    // topics, each group in child order. Children stored as floating F, topic T, callout C are
    // visited as T, C, F. Shapes, boundaries and link lines are not visited, which is why
    // screenwriterNeighbour treats them separately.
    std::function<void(const NodePtr &)> visit = [&](const NodePtr &node) {
        nodes.append(node);
        for (const int type :
             {int(VLDTopicNode::TopicType), int(VLDTopicNode::CalloutType), int(VLDTopicNode::FloatingTopicType)}) {
            for (const NodePtr &child : node->orderedChildrenOfType(type))
                visit(child);
        }
    };
    visit(root);
    return nodes;
}

namespace {

NodePtr screenwriterNeighbour(VLDTopicNode *node, int step)
{
    const QList<NodePtr> list = node->screenwriterOrderedTopics();
    const int index = indexIn(list, node);
    if (index >= 0) {
        const int other = index + step;
        // Stops at both ends with null, unlike the search for text-capable nodes, which goes
        // round.
        return other >= 0 && other < list.size() ? list.at(other) : nullptr;
    }
    // Nodes that the ordered list leaves out are sent to a related node, whatever the direction:
    // shapes and boundaries to their parent, link lines to their start.
    if (node->isShape() || node->isBoundary())
        return node->parent();
    if (node->isLinkLine())
        return node->linkLineStartTopicNode();
    // The qualified call picks the base class's description and not the node's own, which runs
    // over several lines.
    VLLogWarn(
        QStringLiteral("Error: Could not find topic %1 in list of topics").arg(node->VLDataObject::description()));
    return nullptr;
}

} // namespace

VLDTopicNode::NodePtr VLDTopicNodeQueries::siblingTopicBelow(VLDTopicNode &self)
{
    return screenwriterNeighbour((&self), 1);
}

VLDTopicNode::NodePtr VLDTopicNodeQueries::siblingTopicAbove(VLDTopicNode &self)
{
    return screenwriterNeighbour((&self), -1);
}

// --- Check states -------------------------------------------------------------------------------

bool VLDTopicNodeCheckStates::hierarchyCheckInProgress(const VLDTopicNode &self)
{
    // Answers for the whole document, or the whole detached tree, and not just for this node's
    // branch.
    return propagationsInProgress().contains(propagationKey(&self));
}

// Derives child's state from its direct checkbox children: their common state if they agree,
// otherwise -1. States 1 and 1 give 1; states 1 and 0 give -1. A return of false means that
// nothing can be derived, because the child does not take part, shows no checkbox or has no
// checkbox children. value is -1 in that case too, so the returned bool has to be looked at first.
bool VLDTopicNodeCheckStates::getCheckStateValue(const VLDTopicNode &, QVariant &value, VLDTopicNode *child)
{
    value = -1;
    if (!child || !takesPart(child) || !showsCheckbox(child))
        return false;
    const QList<NodePtr> children = checkboxChildren(child);
    if (children.isEmpty())
        return false;
    int derived = topicState(children.first().get());
    for (const NodePtr &each : children) {
        if (topicState(each.get()) != derived) {
            derived = -1;
            break;
        }
    }
    value = derived;
    return true;
}

// Pushes a state down the branches of the given children and reports whether any topic changed.
// Children that take no part or show no checkbox are skipped with their branches.
bool VLDTopicNodeCheckStates::setState(VLDTopicNode &self, const QVariant &state, const QList<NodePtr> &children)
{
    bool changed = false;
    for (const NodePtr &child : children) {
        if (!takesPart(child.get()) || !showsCheckbox(child.get()))
            continue;
        // The lower levels come first, since the child's own state is then derived from theirs. A
        // subtopic that shows a checkbox but takes no part keeps its state: if 1 is pushed onto a
        // child with one automatic subtopic and one such subtopic at 0, the states below are 1 and
        // 0 and the child gets -1, not 1.
        const bool belowChanged = self.setState(state, child->orderedChildrenTopics());
        QVariant derived;
        if (!self.getCheckStateValue(derived, child.get()))
            derived = state;
        // A state is written where it differs. An unchanged child still passes on that something
        // below it changed.
        if (topicState(child.get()) == stateNumber(derived)) {
            changed = changed || belowChanged;
        } else {
            child->topic()->setCheckedState(derived);
            changed = true;
        }
    }
    return changed;
}

// Takes the state proposed for this node, passes it down and may replace it in place by what the
// children then add up to. The result tells whether something differs from before, in this node or
// below it. A null state and a node without a topic answer true and leave state alone.
bool VLDTopicNodeCheckStates::checkStateValue(VLDTopicNode &self, QVariant &state)
{
    if (state.isNull())
        return true;
    if (!self.m_topic)
        return true;
    // Undo and redo put every topic back as it was, one by one; pushing a
    // state down again meanwhile would only be taken back.
    if (!self.hierarchyCheckInProgress() && takesPart(&self) && !isUndoingOrRedoing(&self)) {
        bool answer = false;
        {
            // While this scope stands, a call that comes back in for the same document skips this
            // block and goes to the plain comparison at the end. Without it a write further down
            // could start the whole propagation again.
            const PropagationScope scope(&self);
            answer = self.setState(state, self.orderedChildrenTopics());
            QVariant derived;
            // Asked after the push, so the children already hold their new states. If they
            // disagree, the caller gets -1 in state in place of the value it passed in.
            if (self.getCheckStateValue(derived, (&self))) {
                state = derived;
                return topicState(&self) == stateNumber(state) ? answer : true;
            }
        }
        // Reached when the node has no checkbox children to derive from, or shows no checkbox
        // itself: the proposed state stands.
        return answer || topicState(&self) != stateNumber(state);
    }
    // The null test matters because a missing state compares equal to 0. With nothing stored and 0
    // proposed the numbers match, yet the answer is true.
    return topicState(&self) != stateNumber(state) || self.m_topic->checkedState().isNull();
}

// Recomputes the states from ancestor downward, children before parents. The node passed as
// sourceNode is left as it is and its branch is not entered, so its state feeds into its parents
// unchanged; null means no exception. self only carries the call.
void VLDTopicNodeCheckStates::setCheckValueFromChildrenWithAncestor(VLDTopicNode &self, VLDTopicNode *ancestor,
                                                                    VLDTopicNode *sourceNode)
{
    if (!ancestor || !takesPart(ancestor) || ancestor == sourceNode || !showsCheckbox(ancestor))
        return;
    bool joined = false;
    int derived = 0;
    for (const NodePtr &child : checkboxChildren(ancestor)) {
        // Has to run before the child's state is read, or the parent would be derived from an
        // outdated value.
        self.setCheckValueFromChildrenWithAncestor(child.get(), sourceNode);
        const int state = topicState(child.get());
        // joined marks that a first child has set the value, since 0 is itself a valid state. Once
        // derived is -1 it stays -1: another -1 matches it and anything else sets it again.
        if (!joined) {
            derived = state;
            joined = true;
        } else if (state != derived) {
            derived = -1;
        }
    }
    // An ancestor without checkbox children keeps the state it has. The write is also skipped
    // where the state already fits, with a missing one counting as 0.
    if (joined && derived != stateNumber(ancestor->topic()->checkedState()))
        ancestor->topic()->setRealCheckedState(derived);
}

// Brings the automatic ancestors in line with this node. It does nothing during a propagation or
// an undo or redo. With refreshingSelf false the node is the source and keeps its state; with true
// it is derived from its children like the others.
void VLDTopicNodeCheckStates::refreshCheckHierarchyInfoRefreshingSelf(VLDTopicNode &self, bool refreshingSelf)
{
    if (self.hierarchyCheckInProgress() || isUndoingOrRedoing(&self))
        return;
    const PropagationScope scope(&self);
    // Starts at the top of the automatic chain and walks down from there, so the other branches
    // under that top are recomputed too. If the node is its own top and is not refreshing itself,
    // the walk ends at once.
    const NodePtr top = VLDTopicNode::findTopAutomaticAncestorForTopicNode(self.sharedAs<VLDTopicNode>());
    if (top)
        self.setCheckValueFromChildrenWithAncestor(top.get(), refreshingSelf ? nullptr : (&self));
}

// A topic reaches one of its nodes by index here. An index out of range or an empty entry answers
// true and leaves state as it is, the same answer that a node without a topic gives.
bool VLDTopic::contentNodeCheckStateValue(int index, QVariant &state)
{
    const QList<NodePtr> nodes = topicNodes();
    if (index < 0 || index >= nodes.size() || !nodes.at(index))
        return true;
    return nodes.at(index)->checkStateValue(state);
}

void VLDTopic::contentNodeRefreshCheckHierarchy(int index, bool refreshingSelf)
{
    const QList<NodePtr> nodes = topicNodes();
    if (index >= 0 && index < nodes.size() && nodes.at(index))
        nodes.at(index)->refreshCheckHierarchyInfoRefreshingSelf(refreshingSelf);
}

// --- Outline numbers ------------------------------------------------------------------------------

int VLDTopicNodeOutlineNumbers::logicalSequenceNumber(const VLDTopicNode &self)
{
    // The position starts at 1 and counts siblings of the default topic type. With topic, callout,
    // topic as children, the second topic gets 2. A node without a parent gets -1.
    const NodePtr up = self.parent();
    if (!up)
        return -1;
    int position = 0;
    for (const NodePtr &child : up->m_children) {
        if (!child->isDefaultTopicType())
            continue;
        ++position;
        if (child.get() == (&self))
            return position;
    }
    // Reached by a node that is not of the default topic type: it gets the number after the last
    // topic.
    return position + 1;
}

QString VLDTopicNodeOutlineNumbers::calculateOutlineNumber(const VLDTopicNode &self)
{
    const NodePtr up = self.parent();
    if (!self.isDefaultTopicType() || !up || !up->view())
        return QString();
    const auto parentView = up->view();
    const QString formatted = parentView->getFormattedOutlineNumber(self.logicalSequenceNumber());
    // A parent without a number, or one that restarts the numbering, adds no prefix. Otherwise
    // parent number 2, separator . and formatted number 3 give 2.3.
    if (up->outlineNumber().isEmpty() || parentView->restartChildrenNumbering())
        return formatted;
    return up->outlineNumber() + parentView->outlineNumberSeparator() + formatted;
}

void VLDTopicNodeOutlineNumbers::refreshOutlineNumbers(VLDTopicNode &self)
{
    const NodePtr up = self.parent();
    if (!up) {
        // The top node gets a null string, the unnumbered case below an empty one that is not
        // null. Other code here tests isNull, so the two should not be swapped.
        self.setOutlineNumber(QString());
        return;
    }
    if (!up->view() || !up->view()->hasOutlineNumbers()) {
        // Returns without going on to the children.
        self.setOutlineNumber(QStringLiteral(""));
        return;
    }
    // The node's own number has to be set first, because each child reads it as the prefix for its
    // own.
    self.setOutlineNumber(self.calculateOutlineNumber());
    for (const NodePtr &child : self.orderedChildrenTopics())
        child->refreshOutlineNumbers();
}

// fromIndex counts children of every type, not just topics, and a negative one is raised to 0. It
// applies to self; deeper parents start at 0. The number of self is taken as it stands and forms
// the prefix, so it has to be right before the call.
void VLDTopicNodeOutlineNumbers::refreshChildrenOutlineNumbers(VLDTopicNode &self, int fromIndex, bool pruning)
{
    // One pass, parents before children; what each parent's numbering
    // needs from the style cascade is looked up once per parent, not once
    // per child.
    struct Pending
    {
        VLDTopicNode *node;
        int from;
    };
    std::vector<Pending> pending{{(&self), qMax(0, fromIndex)}};
    while (!pending.empty()) {
        // Copied out, as pop_back and the later push_back would leave a reference into the vector
        // dangling.
        const Pending next = pending.back();
        pending.pop_back();
        VLDTopicNode *node = next.node;
        const auto view = node->m_view;
        const bool numbered = view && view->hasOutlineNumbers();
        // Below a parent whose children carry no number nothing depends on
        // what lies above it; a pruned pass (after an insertion) stops there.
        if (!numbered && pruning && node != (&self))
            continue;
        // Topics ahead of the starting index keep their numbers but still have to be counted. With
        // children topic, callout, topic, topic and a start at index 2, sequence begins at 1 and
        // the last two get 2 and 3.
        int sequence = 0;
        for (int i = 0; i < next.from && i < node->m_children.size(); ++i)
            sequence += node->m_children.at(i)->isDefaultTopicType() ? 1 : 0;
        std::optional<VLOutlineLevelFormat> format;
        QString prefix;
        if (numbered) {
            format = VLDOutlineStyle::findStyleForTopicNode<VLDTopicNode>(node, 0);
            if (!node->m_outlineNumber.isEmpty() && !view->restartChildrenNumbering())
                prefix = node->m_outlineNumber + view->outlineNumberSeparator();
        }
        // An index and not an iterator, because push_back below can move the vector's storage. It
        // marks where this parent's children begin on the stack.
        const int first = int(pending.size());
        for (int i = next.from; i < node->m_children.size(); ++i) {
            VLDTopicNode *child = node->m_children.at(i).get();
            if (!child->isDefaultTopicType())
                continue;
            ++sequence;
            const QString number =
                numbered ? prefix + VLDOutlineStyle::formattedNumber(sequence, format) : QStringLiteral("");
            // QString treats a null and an empty string as equal, so null is tested separately. A
            // child that was never numbered thus gets its empty, non-null number, and children
            // whose number is unchanged are not set again.
            if (number != child->m_outlineNumber || child->m_outlineNumber.isNull())
                child->setOutlineNumber(number);
            // Pushed even if the child's own number stayed the same, so its branch is still looked
            // at. It relies on the number having been set just above, which serves as the prefix
            // below.
            if (!child->m_children.isEmpty())
                pending.push_back({child, 0});
        }
        // Children in order: the stack takes them last first.
        std::reverse(pending.begin() + first, pending.end());
    }
}

// Empties the numbers in the branch below self, whose own number is not touched. The fields are
// assigned directly, not through setOutlineNumber as in the other passes. The order of the visits
// does not matter, so the stack is not reversed.
void VLDTopicNodeOutlineNumbers::clearChildrenOutlineNumbersAfterReading(VLDTopicNode &self)
{
    std::vector<VLDTopicNode *> pending{(&self)};
    while (!pending.empty()) {
        VLDTopicNode *node = pending.back();
        pending.pop_back();
        for (const NodePtr &member : node->m_children) {
            VLDTopicNode *child = member.get();
            if (!child->isDefaultTopicType())
                continue;
            // A null string is turned into an empty one too, so afterwards the topics reached here
            // hold an empty number that is not null.
            if (!child->m_outlineNumber.isEmpty() || child->m_outlineNumber.isNull())
                child->m_outlineNumber = QStringLiteral("");
            if (!child->m_children.isEmpty())
                pending.push_back(child);
        }
    }
}

void VLDTopicNodeOutlineNumbers::refreshOutlineNumbersAfterInserting(VLDTopicNode &self, const NodePtr &child,
                                                                     bool newBranch)
{
    // The child has to be in the child list already. Null, or a node that is not a child, ends the
    // call without changes.
    const int index = child ? int(self.m_children.indexOf(child)) : -1;
    if (index < 0)
        return;
    if (self.m_view && self.m_view->hasOutlineNumbers()) {
        // The child and every Topic sibling after it move by one place.
        self.refreshChildrenOutlineNumbers(index, true);
        // The pruned pass above stops at a parent whose children carry no number. A new branch may
        // have numbered levels below such a parent, so it gets a full pass of its own, after its
        // top has received its number.
        if (newBranch && !child->m_children.isEmpty())
            child->refreshChildrenOutlineNumbers(0, false);
        return;
    }
    // Unnumbered here: the siblings keep their (empty) numbers; only a new
    // branch is numbered, from its own styles.  A branch put back by undo
    // still holds the numbers it had.
    if (!newBranch)
        return;
    // The branch pass below numbers what lies under the child and not the child itself, so its own
    // empty number is set here.
    if (child->isDefaultTopicType())
        child->setOutlineNumber(QStringLiteral(""));
    if (!child->m_children.isEmpty())
        child->refreshChildrenOutlineNumbers(0, false);
}

// --- Display helpers ---------------------------------------------------------------------------------

double VLDTopicNodeDisplayText::systemFontSize()
{
    // pointSizeF gives -1 for a font whose size is set in pixels; 13 is used then.
    const double size = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
    return size > 0 ? size : 13.0;
}

double VLDTopicNodeDisplayText::outlineTextPointSize()
{
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("OutlineTextSize");
    double size =
        defaults.objectForKey(key).isValid() ? double(defaults.floatForKey(key)) : VLDTopicNode::systemFontSize();
    // A value outside 6 to 40 is replaced by the system size and not cut to the nearest limit: a
    // stored 72 gives the system size, not 40. Both 6 and 40 themselves are accepted.
    if (size < 6.0 || size > 40.0)
        size = VLDTopicNode::systemFontSize();
    return size;
}

// Returned by value: the forwarding stays here, where the text type is complete.
VLAttributedString VLDTopicNode::simplifiedAttributedString()
{
    return VLDTopicNodeDisplayText::simplifiedAttributedString(*this);
}

VLAttributedString VLDTopicNode::simplifiedNotesAttributedString()
{
    return VLDTopicNodeDisplayText::simplifiedNotesAttributedString(*this);
}

VLAttributedString VLDTopicNode::notesResizedForPresenterDisplay()
{
    return VLDTopicNodeDisplayText::notesResizedForPresenterDisplay(*this);
}

VLAttributedString VLDTopicNodeDisplayText::simplifiedAttributedString(VLDTopicNode &self)
{
    // The text is built once and returned from then on until m_simplifiedAttributedString is
    // reset. It has the point size of the first call baked in, so a change of title, style or
    // outline size shows up here only after a reset.
    if (self.m_simplifiedAttributedString)
        return *self.m_simplifiedAttributedString;
    VLTextStorage storage;
    prepareTextStorage(storage, (&self), topicTextStyleDictionary(&self));
    storage.regenerateSimplifiedFromXMLElement(self.m_topic ? self.m_topic->richTextElement() : nullptr,
                                               VLDTopicNode::outlineTextPointSize());
    self.m_simplifiedAttributedString = std::make_shared<const VLAttributedString>(storage.attributedString());
    storage.stopObserving();
    return *self.m_simplifiedAttributedString;
}

VLAttributedString VLDTopicNodeDisplayText::simplifiedNotesAttributedString(VLDTopicNode &self)
{
    namespace A = VLTextAttribute;
    VLAttributedString text = regeneratedNotes(&self);
    for (const QString &name : {A::ForegroundColor, A::BackgroundColor, A::StrokeColor, A::UnderlineColor,
                                A::StrikethroughColor, A::Shadow}) {
        // A color can sit under two keys, the plain one and its themed counterpart, so both are
        // removed.
        text.removeAttribute(name, text.fullRange());
        text.removeAttribute(A::themedKey(name), text.fullRange());
    }
    const double pointSize = VLDTopicNode::outlineTextPointSize();
    // The shorter side of an image, at least 14: text at 13 points gives 14, text at 20 points
    // gives 18.
    const double imageSide = qMax(pointSize - 2.0, 14.0);
    // Runs are collected first and changed afterwards, so the text is not altered while it is
    // being enumerated. The changes touch attributes and not characters, so the stored ranges stay
    // valid.
    QList<std::pair<VLRange, QVariantMap>> runs;
    text.enumerateAttributes(text.fullRange(), [&runs](const QVariantMap &attributes, const VLRange &range, bool &) {
        runs.append({range, attributes});
    });
    for (auto &[range, attributes] : runs) {
        for (auto it = attributes.begin(); it != attributes.end();) {
            if (it.key().startsWith(VLTextStorage::AttributePrefix))
                it = attributes.erase(it);
            else
                ++it;
        }
        if (attributes.value(A::Attachment).canConvert<VLTextAttachment>()) {
            const VLTextAttachment old = attributes.value(A::Attachment).value<VLTextAttachment>();
            // A fresh attachment takes over the file contents and name; other settings of the old
            // one are not carried along.
            VLTextAttachment scaled;
            scaled.fileContents = old.fileContents;
            scaled.fileName = old.fileName;
            const QSize size = old.image.size();
            // Keeps the divisions below from dividing by zero. An attachment without an image
            // stays without one.
            if (!size.isEmpty()) {
                QSize target;
                if (size.width() == size.height())
                    target = QSize(qRound(imageSide), qRound(imageSide));
                else if (size.width() < size.height())
                    target = QSize(qRound(imageSide), qRound(imageSide * size.height() / size.width()));
                else
                    target = QSize(qRound(imageSide * size.width() / size.height()), qRound(imageSide));
                scaled.image = old.image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            attributes.insert(A::Attachment, QVariant::fromValue(scaled));
        }
        if (attributes.value(A::Font).canConvert<QFont>()) {
            QFont font = attributes.value(A::Font).value<QFont>();
            if (font.pointSizeF() != pointSize) {
                font.setPointSizeF(pointSize);
                attributes.insert(A::Font, font);
            }
        }
        text.setAttributes(attributes, range);
    }
    return text;
}

VLAttributedString VLDTopicNodeDisplayText::notesResizedForPresenterDisplay(VLDTopicNode &self)
{
    VLAttributedString text = regeneratedNotes(&self);
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("PresenterNotesSizeMultiplier");
    // Without a stored preference the notes are shown at three times their size, so 12 points
    // become 36.
    const double multiplier = defaults.objectForKey(key).isValid() ? double(defaults.floatForKey(key)) : 3.0;
    QList<std::pair<VLRange, QFont>> fonts;
    text.enumerateAttribute(VLTextAttribute::Font, text.fullRange(),
                            [&fonts](const QVariant &value, const VLRange &range, bool &) {
                                if (value.canConvert<QFont>())
                                    fonts.append({range, value.value<QFont>()});
                            });
    for (auto &[range, font] : fonts) {
        // A font sized in pixels reports -1 and keeps its size, and so does every font if the
        // multiplier is zero or negative.
        if (font.pointSizeF() > 0 && font.pointSizeF() * multiplier > 0)
            font.setPointSizeF(font.pointSizeF() * multiplier);
        text.addAttribute(VLTextAttribute::Font, font, range);
    }
    return text;
}

// Tells whether the title has a run whose color comes from the theme. A run with its own
// font-color decides by that value; one without it follows the node's text style. A title element
// without child elements gives false, whatever the style says.
bool VLDTopicNodeDisplayText::hasThemeColoredText(VLDTopicNode &self)
{
    if (!self.m_topic || !self.m_topic->hasTopicText())
        return false;
    const VLDTopicNode::ElementPtr title = self.m_topic->richTextElement();
    if (!title)
        return false;
    bool styleColorFromTheme = false;
    if (const auto style = topicTextStyleDictionary(&self)) {
        // The style may hold the color as an object or as its text form, so both are handled. A
        // missing or unreadable color counts as not coming from the theme.
        const QVariant color = style->value(VLTextStorage::AttributePrefix + QStringLiteral("font-color"));
        if (color.canConvert<VLThemedColor>())
            styleColorFromTheme = color.value<VLThemedColor>().isFromTheme();
        else if (color.typeId() == QMetaType::QString) {
            const auto themed = VLThemedColor::themedColorFromAttributeRepresentation(color.toString());
            styleColorFromTheme = themed && themed->isFromTheme();
        }
    }
    for (const VLDTopicNode::ElementPtr &child : title->childElements()) {
        if (!child->hasAttributeForName(u"font-color")) {
            if (styleColorFromTheme)
                return true;
            continue;
        }
        const QString color = child->attributeForName(u"font-color");
        if (color == QStringLiteral("Automatic") || color.startsWith(QLatin1Char('C')))
            return true;
    }
    return false;
}

void VLDTopicNodeDisplayText::refreshAllText(VLDTopicNode &self)
{
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    // Two notices with different senders: the first carries the topic, the second the node, so an
    // observer has to register for the right one.
    center.postNotificationName(VLRichTextChangedDuringUndoNotification, self.m_topic.get());
    center.postNotificationName(VLTextNeedsUpdatingNotification, (&self));
    // Runs over a copy of the list, so an observer that adds or removes children while handling a
    // notice does not disturb the loop.
    for (const NodePtr &child : QList<NodePtr>(self.m_children))
        child->refreshAllText();
}

// quadrant picks the place: 0 top, 1 bottom, 2 left, 3 right, 4 the texture of the fill. An empty
// dictionary removes the image from places 0 to 3; for 4 it changes nothing.
void VLDTopicNodeDisplayText::setImageFromDictionary(VLDTopicNode &self, const QVariantMap &imageInfo, int quadrant)
{
    // A boundary has no topic content: it takes only the texture.
    if (!self.m_topic && quadrant != 4)
        return;
    if (imageInfo.isEmpty()) {
        switch (quadrant) {
        case 0:
            self.m_topic->setImageTop(nullptr);
            break;
        case 1:
            self.m_topic->setImageBottom(nullptr);
            break;
        case 2:
            self.m_topic->setImageLeft(nullptr);
            break;
        case 3:
            self.m_topic->setImageRight(nullptr);
            break;
        default:
            break;
        }
        return;
    }
    VLResourceManager *manager = VLResourceManager::resourceManagerForDocument(self.persistentDocument());
    const std::shared_ptr<VLDResource> resource =
        manager ? manager->findOrCreateImageResourceFromInfo(imageInfo) : nullptr;
    // On failure the log names the keys of the dictionary and not its values, the user gets a
    // modal alert, and the node keeps the image it had.
    if (!resource) {
        QStringList keys = imageInfo.keys();
        VLLogError(
            QStringLiteral("Could not find or create image resource from: %1").arg(keys.join(QStringLiteral(", "))));
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Critical;
        alert.messageText = VLLocalizedString("Could not create image from file");
        alert.informativeText = VLLocalizedString("Vellumar could not create an image with the following information");
        alert.buttonTitles = {VLLocalizedString("OK")};
        VLAlertPresenter::sharedPresenter()->runModal(alert);
        return;
    }
    const auto view = self.view();
    if (!view)
        return;
    const QSizeF size = resource->actualSize();
    switch (quadrant) {
    case 0:
        // Images above or below the text are limited in height, those beside it in width, to 64. A
        // height of 200 becomes 64, while one of 40 stays 40, as small images are not enlarged.
        view->setImageTopHeight(qMin(size.height(), 64.0));
        self.m_topic->setImageTop(resource);
        view->setImageTopOpacity(1.0);
        break;
    case 1:
        view->setImageBottomHeight(qMin(size.height(), 64.0));
        self.m_topic->setImageBottom(resource);
        view->setImageBottomOpacity(1.0);
        break;
    case 2:
        view->setImageLeftWidth(qMin(size.width(), 64.0));
        self.m_topic->setImageLeft(resource);
        view->setImageLeftOpacity(1.0);
        break;
    case 3:
        view->setImageRightWidth(qMin(size.width(), 64.0));
        self.m_topic->setImageRight(resource);
        view->setImageRightOpacity(1.0);
        break;
    case 4:
        if (view->fillStyle())
            view->fillStyle()->setTextureImage(resource);
        break;
    default:
        break;
    }
}

// Tells observers in this branch that an inherited style value may have changed. The walk ends at
// a node with its own value for keyPath, since what lies below inherits from that node and not
// from above.
void VLDTopicNodeDisplayText::recursivelyTriggerUpdateForStyleSetting(VLDTopicNode &self, const QString &keyPath)
{
    // A record not made yet holds no style of its own and nobody hears its
    // groups, but what lies below it still takes the update.
    const auto &view = self.m_view;
    if ((!view && !self.m_viewLeftToMake.load(std::memory_order_acquire)) || self.recursingStyles()
        || (view && !view->ownStylePropertyForKeyPath(keyPath).isNull()))
        return;
    // Splits at the last dot, so a.b.c gives the group a.b and the key c. A path without a dot, or
    // with nothing ahead of it, notifies nobody at this node, but the children are still visited.
    const int dot = int(keyPath.lastIndexOf(QLatin1Char('.')));
    if (view && dot > 0) {
        const QString last = keyPath.mid(dot + 1);
        if (const auto sub = view->subStyleForKey(keyPath.left(dot))) {
            // Nothing is assigned between the two calls: the pair is there to make observers of
            // the group read the inherited value again.
            sub->willChangeValueForKey(last);
            sub->didChangeValueForKey(last);
        }
    }
    // A call that comes back to this node during the walk returns at the test above. The early
    // return lies before this line, so the flag is not left set.
    self.setRecursingStyles(true);
    for (const NodePtr &child : self.orderedChildrenTopics())
        child->recursivelyTriggerUpdateForStyleSetting(keyPath);
    self.setRecursingStyles(false);
}

void VLDTopicNodeDisplayText::highlightForSeconds(VLDTopicNode &self, double seconds)
{
    self.setHighlighted(true);
    // The timer is the node's child: it goes with the node, so it never
    // fires on a node that no longer exists, and a new highlight replaces a
    // pending clearing.
    if (self.rare().highlightTimer)
        delete self.rare().highlightTimer.data();
    auto *timer = new QTimer(&self);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, (&self), [&self, timer] {
        // deleteLater and not delete, because the timer is still in the middle of emitting its
        // signal.
        timer->deleteLater();
        self.clearHighlight();
    });
    self.m_rare.write().highlightTimer = timer;
    // Seconds become whole milliseconds, so 1.5 gives 1500, and a negative time counts as 0. Even
    // then the clearing waits for the event loop, so the highlight is still set when this function
    // returns.
    timer->start(qMax(0, int(seconds * 1000.0)));
}

void VLDTopicNodeDisplayText::clearHighlight(VLDTopicNode &self)
{
    // Does not stop a pending timer, which will simply call this again when it fires.
    self.setHighlighted(false);
}

QString VLDTopicNodeDisplayText::parentHierarchyDescription(const VLDTopicNode &self)
{
    QString text;
    const QList<NodePtr> ancestors = self.parentHierarchy();
    // The list begins with the nearest parent, so it is read backwards to start the text at the
    // top node.
    for (auto it = ancestors.crbegin(); it != ancestors.crend(); ++it) {
        const NodePtr &node = *it;
        // Both values go in through one arg call, so a title that contains %2 is not taken for a
        // placeholder.
        text += QStringLiteral("%1 (%2) >> ")
                    .arg(node->topic() ? node->topic()->plainTextTitle() : QString(), node->vlObjectId());
    }
    text += QStringLiteral("%1 (%2)").arg(self.m_topic ? self.m_topic->plainTextTitle() : QString(), self.m_vlObjectId);
    return text;
}

QString VLDTopicNodeDisplayText::description(const VLDTopicNode &self)
{
    return QStringLiteral("%1 (%2 children)\nTopic Title: %3\nHierarchy: %4\n")
        .arg(self.VLDataObject::description())
        .arg(self.m_children.size())
        .arg(self.m_topic ? self.m_topic->plainTextTitle() : QString(), self.parentHierarchyDescription());
}
