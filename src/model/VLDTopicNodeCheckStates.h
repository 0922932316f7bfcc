/*
 * Carries VLDTopicNode's check-state calls to static functions that receive the node as self, so
 * the class here holds no data and whatever a call reads or changes is reached through its
 * arguments. The member definitions are inline, so a source file that calls one of them must
 * include this header, not just VLDTopicNode.h.
 */
#pragma once

#include "model/VLDTopicNode.h"

// The check states of task topics and how a parent's follows its children.
// The section of VLDTopicNode behind the check-state functions, which
// document them.
class VLDTopicNodeCheckStates
{
public:
    static bool hierarchyCheckInProgress(const VLDTopicNode &self);
    static bool getCheckStateValue(const VLDTopicNode &self, QVariant &value, VLDTopicNode *child);
    static bool setState(VLDTopicNode &self, const QVariant &state, const QList<VLDTopicNode::NodePtr> &children);
    // Takes the node as mutable, unlike getCheckStateValue, so it cannot be called through a const
    // node.
    static bool checkStateValue(VLDTopicNode &self, QVariant &state);
    // Both pointers have the same type, so the compiler would accept them swapped; the forwarding
    // member passes ancestor first, then sourceNode.
    static void setCheckValueFromChildrenWithAncestor(VLDTopicNode &self, VLDTopicNode *ancestor,
                                                      VLDTopicNode *sourceNode);
    static void refreshCheckHierarchyInfoRefreshingSelf(VLDTopicNode &self, bool refreshingSelf);
};

// The node's public face forwards to this section.

inline bool VLDTopicNode::hierarchyCheckInProgress() const
{
    return VLDTopicNodeCheckStates::hierarchyCheckInProgress(*this);
}

inline bool VLDTopicNode::getCheckStateValue(QVariant &value, VLDTopicNode *child) const
{
    return VLDTopicNodeCheckStates::getCheckStateValue(*this, value, child);
}

inline bool VLDTopicNode::setState(const QVariant &state, const QList<VLDTopicNode::NodePtr> &children)
{
    return VLDTopicNodeCheckStates::setState(*this, state, children);
}

inline bool VLDTopicNode::checkStateValue(QVariant &state)
{
    return VLDTopicNodeCheckStates::checkStateValue(*this, state);
}

inline void VLDTopicNode::setCheckValueFromChildrenWithAncestor(VLDTopicNode *ancestor, VLDTopicNode *sourceNode)
{
    VLDTopicNodeCheckStates::setCheckValueFromChildrenWithAncestor(*this, ancestor, sourceNode);
}

inline void VLDTopicNode::refreshCheckHierarchyInfoRefreshingSelf(bool refreshingSelf)
{
    VLDTopicNodeCheckStates::refreshCheckHierarchyInfoRefreshingSelf(*this, refreshingSelf);
}
