/*
 * Lets callers put tree questions to a VLDTopicNode while the work is done by a separate class of
 * static functions. The member functions defined below are thin forwarders: they pass the node on
 * as `self`, together with their arguments, and hand the answer back unchanged. Neither layer
 * declares data of its own, and the forwarders make no null or range test, so such rules belong to
 * the static functions. The definitions are inline so that several sources can include the header
 * without clashing at link time, and a source that calls one must be able to see its definition. A
 * new query needs both halves as well as its declaration in VLDTopicNode.
 */
#pragma once

#include "model/VLDTopicNode.h"

// Questions about a node's place in its tree: branch walks, ancestry,
// visibility in the outline and the canvas, and neighbours.  The section of
// VLDTopicNode behind those functions, which document them.
class VLDTopicNodeQueries
{
public:
    static QList<VLDTopicNode::NodePtr> selfAndAllSubtopicsBreadthFirst(VLDTopicNode &self);
    // The predicate sees raw pointers, which do not own the nodes, so one that wants to keep a
    // node must take its own owning pointer. The three flags are neighbouring bools: two swapped
    // in a call still compile, and the forwarder below has to pass them in this same order.
    static QList<VLDTopicNode::NodePtr> getDescendantTopicNodesMatchingPredicate(
        VLDTopicNode &self, const std::function<bool(VLDTopicNode *)> &predicate, bool includingSelf, bool recursive,
        bool stopRecursionOnMismatch);
    static QList<VLDTopicNode::NodePtr> orderedChildrenOfType(const VLDTopicNode &self, int topicNodeType);
    static bool hasAttachedShapes(const VLDTopicNode &self);
    // The const on `self` covers only the node being asked. The pointer handed back is to a
    // mutable node, so a caller can edit the tree through the result of a const query.
    static VLDTopicNode::NodePtr boundary(const VLDTopicNode &self);
    static bool hasChildren(const VLDTopicNode &self);
    static bool containsChild(const VLDTopicNode &self, const VLDTopicNode *node);
    static bool isDescendantOf(const VLDTopicNode &self, const VLDTopicNode *node);
    static QList<VLDTopicNode::NodePtr> parentHierarchy(const VLDTopicNode &self);
    static QList<VLDTopicNode::NodePtr> parentHierarchyToFloatingTopic(const VLDTopicNode &self);
    static int level(const VLDTopicNode &self);
    static VLDTopicNode::NodePtr enclosingBoundary(const VLDTopicNode &self);
    static int getHighlightIndexForBoundary(const VLDTopicNode &self);
    static VLDTopicNode::NodePtr findTopAutomaticAncestorForTopicNode(const VLDTopicNode::NodePtr &node);
    static bool isHidden(const VLDTopicNode &self);
    static VLDTopicNode::NodePtr visibleParent(const VLDTopicNode &self);
    static QList<VLDTopicNode::NodePtr> directlyVisibleChildren(const VLDTopicNode &self);
    static QList<VLDTopicNode::NodePtr> allVisibleTopicNodesIncludingSelf(VLDTopicNode &self);
    static QList<VLDTopicNode::NodePtr> allVisibleTopicNodesIncludingSelfButExcludingFloatingTopics(VLDTopicNode &self);
    static QList<VLDTopicNode::NodePtr> allVisibleTopicNodesIncludingSelfChildrenFirst(VLDTopicNode &self);
    static void postOrderTaverseVisibleTreeWithCallback(VLDTopicNode &self,
                                                        const std::function<void(VLDTopicNode *)> &callback);
    static VLDTopicNode::NodePtr topicNodeAbove(VLDTopicNode &self, VLDTopicNode *node);
    static VLDTopicNode::NodePtr topicNodeBelow(VLDTopicNode &self, VLDTopicNode *node);
    // Both the node that is asked and the node whose neighbour is wanted are passed in.
    // VLDTopicNodeTreeEditor::indent gives the same node for both, and it takes a null answer to
    // mean that there is nothing to indent under.
    static VLDTopicNode::NodePtr siblingTopicNodeAbove(VLDTopicNode &self, VLDTopicNode *node);
    static VLDTopicNode::NodePtr siblingTopicNodeBelow(VLDTopicNode &self, VLDTopicNode *node);
    static QList<VLDTopicNode::NodePtr> siblingTopicNodesBelow(VLDTopicNode &self, VLDTopicNode *node);
    static VLDTopicNode::NodePtr findNextTextCapableTopicNode(VLDTopicNode &self);
    static VLDTopicNode::NodePtr findPreviousTextCapableTopicNode(VLDTopicNode &self);
    static QList<VLDTopicNode::NodePtr> screenwriterOrderedTopics(VLDTopicNode &self);
    static VLDTopicNode::NodePtr siblingTopicBelow(VLDTopicNode &self);
    static VLDTopicNode::NodePtr siblingTopicAbove(VLDTopicNode &self);
};

// The node's public face forwards to this section.

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::selfAndAllSubtopicsBreadthFirst()
{
    return VLDTopicNodeQueries::selfAndAllSubtopicsBreadthFirst(*this);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::getDescendantTopicNodesMatchingPredicate(
    const std::function<bool(VLDTopicNode *)> &predicate, bool includingSelf, bool recursive,
    bool stopRecursionOnMismatch)
{
    return VLDTopicNodeQueries::getDescendantTopicNodesMatchingPredicate(*this, predicate, includingSelf, recursive,
                                                                         stopRecursionOnMismatch);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::orderedChildrenOfType(int topicNodeType) const
{
    return VLDTopicNodeQueries::orderedChildrenOfType(*this, topicNodeType);
}

inline bool VLDTopicNode::hasAttachedShapes() const
{
    return VLDTopicNodeQueries::hasAttachedShapes(*this);
}

inline VLDTopicNode::NodePtr VLDTopicNode::boundary() const
{
    return VLDTopicNodeQueries::boundary(*this);
}

inline bool VLDTopicNode::hasChildren() const
{
    return VLDTopicNodeQueries::hasChildren(*this);
}

inline bool VLDTopicNode::containsChild(const VLDTopicNode *node) const
{
    return VLDTopicNodeQueries::containsChild(*this, node);
}

// VLDTopicNodeTreeEditor::moveChild relies on this to keep a branch from being moved into itself.
// It compares the two nodes for equality separately, so the check there does not depend on whether
// a node counts as its own descendant.
inline bool VLDTopicNode::isDescendantOf(const VLDTopicNode *node) const
{
    return VLDTopicNodeQueries::isDescendantOf(*this, node);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::parentHierarchy() const
{
    return VLDTopicNodeQueries::parentHierarchy(*this);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::parentHierarchyToFloatingTopic() const
{
    return VLDTopicNodeQueries::parentHierarchyToFloatingTopic(*this);
}

inline int VLDTopicNode::level() const
{
    return VLDTopicNodeQueries::level(*this);
}

inline VLDTopicNode::NodePtr VLDTopicNode::enclosingBoundary() const
{
    return VLDTopicNodeQueries::enclosingBoundary(*this);
}

inline int VLDTopicNode::getHighlightIndexForBoundary() const
{
    return VLDTopicNodeQueries::getHighlightIndexForBoundary(*this);
}

// Works on the node in the argument and uses no `this`, so it is called through the class name.
// The answer can be null: VLDTopicNodeTreeEditor::deleteChild tests it before refreshing check
// values.
inline VLDTopicNode::NodePtr VLDTopicNode::findTopAutomaticAncestorForTopicNode(const VLDTopicNode::NodePtr &node)
{
    return VLDTopicNodeQueries::findTopAutomaticAncestorForTopicNode(node);
}

inline bool VLDTopicNode::isHidden() const
{
    return VLDTopicNodeQueries::isHidden(*this);
}

inline VLDTopicNode::NodePtr VLDTopicNode::visibleParent() const
{
    return VLDTopicNodeQueries::visibleParent(*this);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::directlyVisibleChildren() const
{
    return VLDTopicNodeQueries::directlyVisibleChildren(*this);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::allVisibleTopicNodesIncludingSelf()
{
    return VLDTopicNodeQueries::allVisibleTopicNodesIncludingSelf(*this);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::allVisibleTopicNodesIncludingSelfButExcludingFloatingTopics()
{
    return VLDTopicNodeQueries::allVisibleTopicNodesIncludingSelfButExcludingFloatingTopics(*this);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::allVisibleTopicNodesIncludingSelfChildrenFirst()
{
    return VLDTopicNodeQueries::allVisibleTopicNodesIncludingSelfChildrenFirst(*this);
}

// The callback returns nothing, so it has no return value with which to end the walk early. A
// caller that needs one particular node has to remember it in the callback's captured state.
inline void VLDTopicNode::postOrderTaverseVisibleTreeWithCallback(const std::function<void(VLDTopicNode *)> &callback)
{
    VLDTopicNodeQueries::postOrderTaverseVisibleTreeWithCallback(*this, callback);
}

inline VLDTopicNode::NodePtr VLDTopicNode::topicNodeAbove(VLDTopicNode *node)
{
    return VLDTopicNodeQueries::topicNodeAbove(*this, node);
}

inline VLDTopicNode::NodePtr VLDTopicNode::topicNodeBelow(VLDTopicNode *node)
{
    return VLDTopicNodeQueries::topicNodeBelow(*this, node);
}

inline VLDTopicNode::NodePtr VLDTopicNode::siblingTopicNodeAbove(VLDTopicNode *node)
{
    return VLDTopicNodeQueries::siblingTopicNodeAbove(*this, node);
}

inline VLDTopicNode::NodePtr VLDTopicNode::siblingTopicNodeBelow(VLDTopicNode *node)
{
    return VLDTopicNodeQueries::siblingTopicNodeBelow(*this, node);
}

// The list comes back by value, so it stays intact while its nodes are moved.
// VLDTopicNodeTreeEditor::outdent depends on that when it takes these siblings out of their parent
// one after another.
inline QList<VLDTopicNode::NodePtr> VLDTopicNode::siblingTopicNodesBelow(VLDTopicNode *node)
{
    return VLDTopicNodeQueries::siblingTopicNodesBelow(*this, node);
}

inline VLDTopicNode::NodePtr VLDTopicNode::findNextTextCapableTopicNode()
{
    return VLDTopicNodeQueries::findNextTextCapableTopicNode(*this);
}

inline VLDTopicNode::NodePtr VLDTopicNode::findPreviousTextCapableTopicNode()
{
    return VLDTopicNodeQueries::findPreviousTextCapableTopicNode(*this);
}

inline QList<VLDTopicNode::NodePtr> VLDTopicNode::screenwriterOrderedTopics()
{
    return VLDTopicNodeQueries::screenwriterOrderedTopics(*this);
}

// Not the same query as siblingTopicNodeBelow, whose name differs by one word: this one takes no
// node argument and forwards to a separate static function.
inline VLDTopicNode::NodePtr VLDTopicNode::siblingTopicBelow()
{
    return VLDTopicNodeQueries::siblingTopicBelow(*this);
}

inline VLDTopicNode::NodePtr VLDTopicNode::siblingTopicAbove()
{
    return VLDTopicNodeQueries::siblingTopicAbove(*this);
}
