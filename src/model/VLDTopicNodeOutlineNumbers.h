#pragma once

#include "model/VLDTopicNode.h"

// The outline numbers of a node and its children, worked out and refreshed.
// The section of VLDTopicNode behind the outline-number functions, which
// document them.
class VLDTopicNodeOutlineNumbers
{
public:
    static int logicalSequenceNumber(const VLDTopicNode &self);
    static QString calculateOutlineNumber(const VLDTopicNode &self);
    static void refreshOutlineNumbers(VLDTopicNode &self);
    static void refreshChildrenOutlineNumbers(VLDTopicNode &self, int fromIndex, bool pruning);
    static void clearChildrenOutlineNumbersAfterReading(VLDTopicNode &self);
    static void refreshOutlineNumbersAfterInserting(VLDTopicNode &self, const VLDTopicNode::NodePtr &child,
                                                    bool newBranch);
};

// The node's public face forwards to this section.

inline int VLDTopicNode::logicalSequenceNumber() const
{
    return VLDTopicNodeOutlineNumbers::logicalSequenceNumber(*this);
}

inline QString VLDTopicNode::calculateOutlineNumber() const
{
    return VLDTopicNodeOutlineNumbers::calculateOutlineNumber(*this);
}

inline void VLDTopicNode::refreshOutlineNumbers()
{
    VLDTopicNodeOutlineNumbers::refreshOutlineNumbers(*this);
}

inline void VLDTopicNode::refreshChildrenOutlineNumbers(int fromIndex, bool pruning)
{
    VLDTopicNodeOutlineNumbers::refreshChildrenOutlineNumbers(*this, fromIndex, pruning);
}

inline void VLDTopicNode::clearChildrenOutlineNumbersAfterReading()
{
    VLDTopicNodeOutlineNumbers::clearChildrenOutlineNumbersAfterReading(*this);
}

inline void VLDTopicNode::refreshOutlineNumbersAfterInserting(const VLDTopicNode::NodePtr &child, bool newBranch)
{
    VLDTopicNodeOutlineNumbers::refreshOutlineNumbersAfterInserting(*this, child, newBranch);
}
