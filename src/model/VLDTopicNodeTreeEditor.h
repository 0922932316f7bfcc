/*
 * Splits the tree-editing work off VLDTopicNode: a class of static functions takes the node being
 * edited as its first argument, self, and inline members of VLDTopicNode hand their calls on to
 * it. A call such as node.deleteChild(child) thus becomes
 * VLDTopicNodeTreeEditor::deleteChild(node, child). The editor class declares no data, so whatever
 * an edit must remember has to live outside it. The node class must be complete before its members
 * can be defined here, hence the include. Because those members are inline, a source file that
 * calls them needs this header, directly or through another.
 */
#pragma once

#include "model/VLDTopicNode.h"

// Editing a node's tree: depth limits, creating and deleting children and
// link lines, reordering and moving branches, with their undo steps and
// notices.  The section of VLDTopicNode behind its tree-editing functions,
// which document the rules.
class VLDTopicNodeTreeEditor
{
public:
    // Takes no node, so the limit can't depend on which node is asked.
    static int maximumTopicNodeLevel();
    static int branchHeight(const VLDTopicNode &self);
    // Takes a bare number of levels, so the question can be put before any branch exists.
    static QString depthRefusalForBranchOfHeight(const VLDTopicNode &self, int levels);
    static QString depthRefusalForBranch(const VLDTopicNode &self, const VLDTopicNode &branch);
    // The branch is a pointer here, so its type allows null, whereas depthRefusalForBranch needs a
    // real node to bind its reference.
    static QString depthRefusal(const VLDTopicNode &self, int levels, const VLDTopicNode *branch);
    static void setReorderedChildrenArray(VLDTopicNode &self, const QList<VLDTopicNode::NodePtr> &reordered,
                                          bool invalidatingLayout);
    // A position can be given only together with a text; the two shorter overloads leave the
    // position to the editor.
    static VLDTopicNode::NodePtr createChildOfType(VLDTopicNode &self, int topicNodeType, int index,
                                                   const QString &initialText);
    static VLDTopicNode::NodePtr createChildOfType(VLDTopicNode &self, int topicNodeType, const QString &initialText);
    static VLDTopicNode::NodePtr createChildOfType(VLDTopicNode &self, int topicNodeType);
    static void setInitialZOrder(VLDTopicNode &self);
    // Has no self: the two ends are the whole input. Both have the same type, so swapping them
    // compiles without a warning.
    static VLDTopicNode::NodePtr createLinkLineFromTopicNode(const VLDTopicNode::NodePtr &start,
                                                             const VLDTopicNode::NodePtr &end);
    static void removeRelatedLinkLinesForTopicNode(VLDTopicNode &self, VLDTopicNode *node);
    // The set holds raw addresses, so nodes are matched by identity and not by content. It doesn't
    // keep them alive; the caller must do that for the length of the call.
    static void removeLinkLinesTouching(VLDTopicNode &self, const QSet<const VLDTopicNode *> &nodes);
    static void deleteChild(VLDTopicNode &self, const VLDTopicNode::NodePtr &child);
    static void queueChildrenChangedNotice(VLDTopicNode &self);
    // The child comes first and the new parent second; they share a type, so the compiler won't
    // catch a swap.
    static void moveChild(VLDTopicNode &self, const VLDTopicNode::NodePtr &child,
                          const VLDTopicNode::NodePtr &newParent, int index);
    static void addChildren(VLDTopicNode &self, const QList<VLDTopicNode::NodePtr> &nodes);
    static void addChildren(VLDTopicNode &self, const QList<VLDTopicNode::NodePtr> &nodes, int startingAtIndex);
    // Like the outdent and move functions below, this returns nothing, so a caller can't tell from
    // the call whether the node moved.
    static void indent(VLDTopicNode &self);
    static void outdent(VLDTopicNode &self);
    static void moveLeft(VLDTopicNode &self);
    static void moveUp(VLDTopicNode &self);
    static void moveDown(VLDTopicNode &self);
    static void recreateTopicNodeVisualsForUndoAndRedo(VLDTopicNode &self);
    static void processUndoRedoForAddChild(VLDTopicNode &self, const VLDTopicNode::NodePtr &child);
    static void processUndoRedoForDeleteChild(VLDTopicNode &self, const VLDTopicNode::NodePtr &child);
    // Both lists have the same type: added comes first, removed second.
    static void refreshChildrenDisplayForAddedNodes(VLDTopicNode &self, const QList<VLDTopicNode::NodePtr> &added,
                                                    const QList<VLDTopicNode::NodePtr> &removed);
    static void refreshDisplayOfChildrenForUndo(VLDTopicNode &self);
    static void refreshDisplayOfChildrenForRedo(VLDTopicNode &self);
};

// The node's public face forwards to this section.

inline int VLDTopicNode::maximumTopicNodeLevel()
{
    // The class name in front is essential. An unqualified call would find this same member again
    // and recurse without end.
    return VLDTopicNodeTreeEditor::maximumTopicNodeLevel();
}

inline int VLDTopicNode::branchHeight() const
{
    // In a const member *this is const, so the editor's function must take self as a const
    // reference for this to compile.
    return VLDTopicNodeTreeEditor::branchHeight(*this);
}

inline QString VLDTopicNode::depthRefusalForBranchOfHeight(int levels) const
{
    return VLDTopicNodeTreeEditor::depthRefusalForBranchOfHeight(*this, levels);
}

inline QString VLDTopicNode::depthRefusalForBranch(const VLDTopicNode &branch) const
{
    return VLDTopicNodeTreeEditor::depthRefusalForBranch(*this, branch);
}

inline QString VLDTopicNode::depthRefusal(int levels, const VLDTopicNode *branch) const
{
    return VLDTopicNodeTreeEditor::depthRefusal(*this, levels, branch);
}

inline void VLDTopicNode::setReorderedChildrenArray(const QList<VLDTopicNode::NodePtr> &reordered,
                                                    bool invalidatingLayout)
{
    VLDTopicNodeTreeEditor::setReorderedChildrenArray(*this, reordered, invalidatingLayout);
}

inline VLDTopicNode::NodePtr VLDTopicNode::createChildOfType(int topicNodeType, int index, const QString &initialText)
{
    // The arguments pass by reference through both hops; only the new child comes back as a value.
    return VLDTopicNodeTreeEditor::createChildOfType(*this, topicNodeType, index, initialText);
}

inline VLDTopicNode::NodePtr VLDTopicNode::createChildOfType(int topicNodeType, const QString &initialText)
{
    return VLDTopicNodeTreeEditor::createChildOfType(*this, topicNodeType, initialText);
}

inline VLDTopicNode::NodePtr VLDTopicNode::createChildOfType(int topicNodeType)
{
    // Goes to the matching overload instead of filling in an index or text here, so such defaults
    // are decided in one place, the editor.
    return VLDTopicNodeTreeEditor::createChildOfType(*this, topicNodeType);
}

inline void VLDTopicNode::setInitialZOrder()
{
    VLDTopicNodeTreeEditor::setInitialZOrder(*this);
}

inline VLDTopicNode::NodePtr VLDTopicNode::createLinkLineFromTopicNode(const VLDTopicNode::NodePtr &start,
                                                                       const VLDTopicNode::NodePtr &end)
{
    // Doesn't pass *this, so the node on which it is called has no influence on the line.
    return VLDTopicNodeTreeEditor::createLinkLineFromTopicNode(start, end);
}

inline void VLDTopicNode::removeRelatedLinkLinesForTopicNode(VLDTopicNode *node)
{
    VLDTopicNodeTreeEditor::removeRelatedLinkLinesForTopicNode(*this, node);
}

inline void VLDTopicNode::removeLinkLinesTouching(const QSet<const VLDTopicNode *> &nodes)
{
    VLDTopicNodeTreeEditor::removeLinkLinesTouching(*this, nodes);
}

inline void VLDTopicNode::deleteChild(const VLDTopicNode::NodePtr &child)
{
    // The child's pointer is handed on by reference, so forwarding adds no owner of its own.
    VLDTopicNodeTreeEditor::deleteChild(*this, child);
}

inline void VLDTopicNode::queueChildrenChangedNotice()
{
    VLDTopicNodeTreeEditor::queueChildrenChangedNotice(*this);
}

inline void VLDTopicNode::moveChild(const VLDTopicNode::NodePtr &child, const VLDTopicNode::NodePtr &newParent,
                                    int index)
{
    VLDTopicNodeTreeEditor::moveChild(*this, child, newParent, index);
}

inline void VLDTopicNode::addChildren(const QList<VLDTopicNode::NodePtr> &nodes)
{
    VLDTopicNodeTreeEditor::addChildren(*this, nodes);
}

inline void VLDTopicNode::addChildren(const QList<VLDTopicNode::NodePtr> &nodes, int startingAtIndex)
{
    VLDTopicNodeTreeEditor::addChildren(*this, nodes, startingAtIndex);
}

inline void VLDTopicNode::indent()
{
    VLDTopicNodeTreeEditor::indent(*this);
}

inline void VLDTopicNode::outdent()
{
    VLDTopicNodeTreeEditor::outdent(*this);
}

inline void VLDTopicNode::moveLeft()
{
    VLDTopicNodeTreeEditor::moveLeft(*this);
}

inline void VLDTopicNode::moveUp()
{
    VLDTopicNodeTreeEditor::moveUp(*this);
}

inline void VLDTopicNode::moveDown()
{
    VLDTopicNodeTreeEditor::moveDown(*this);
}

inline void VLDTopicNode::recreateTopicNodeVisualsForUndoAndRedo()
{
    VLDTopicNodeTreeEditor::recreateTopicNodeVisualsForUndoAndRedo(*this);
}

inline void VLDTopicNode::processUndoRedoForAddChild(const VLDTopicNode::NodePtr &child)
{
    VLDTopicNodeTreeEditor::processUndoRedoForAddChild(*this, child);
}

inline void VLDTopicNode::processUndoRedoForDeleteChild(const VLDTopicNode::NodePtr &child)
{
    VLDTopicNodeTreeEditor::processUndoRedoForDeleteChild(*this, child);
}

inline void VLDTopicNode::refreshChildrenDisplayForAddedNodes(const QList<VLDTopicNode::NodePtr> &added,
                                                              const QList<VLDTopicNode::NodePtr> &removed)
{
    // Keeps the order added, then removed; turned round, it would still compile.
    VLDTopicNodeTreeEditor::refreshChildrenDisplayForAddedNodes(*this, added, removed);
}

inline void VLDTopicNode::refreshDisplayOfChildrenForUndo()
{
    VLDTopicNodeTreeEditor::refreshDisplayOfChildrenForUndo(*this);
}

inline void VLDTopicNode::refreshDisplayOfChildrenForRedo()
{
    VLDTopicNodeTreeEditor::refreshDisplayOfChildrenForRedo(*this);
}
