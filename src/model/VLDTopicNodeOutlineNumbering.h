/*
 * Lets the generic numbering code walk topic nodes by specializing its traits for VLDTopicNode,
 * with functions for the tree, the kind of node and the numbering style. The functions share no
 * state and accept a null node, answering with null, false, -2 or an empty list.
 */
#pragma once

#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "styles/VLDOutlineStyle.h"

// The numbering rules of VLDOutlineStyle applied to the topic tree: a
// node's numbering values are the cascaded values of its view record.
template <>
struct VLOutlineNumberingTraits<VLDTopicNode>
{
    static VLDTopicNode *parent(VLDTopicNode *node) { return node ? node->parent().get() : nullptr; }
    static bool isFloatingTopicOrCallout(VLDTopicNode *node)
    {
        return node && (node->isFloatingTopic() || node->isCallout());
    }
    static int outlineNumberDepth(VLDTopicNode *node)
    {
        const auto view = node ? node->view() : nullptr;
        if (!view)
            return -2;
        // A missing view and an unset depth both give -2, so a caller cannot tell them apart.
        const QVariant depth = view->getStylePropertyForKeyPath(QStringLiteral("childrenOutlineNumberingStyle.depth"));
        return depth.isNull() ? -2 : depth.toInt();
    }
    static VLOutlineFormatList outlineFormatArray(VLDTopicNode *node)
    {
        VLOutlineFormatList list;
        const auto view = node ? node->view() : nullptr;
        if (!view)
            return list;
        const QVariant value =
            view->getStylePropertyForKeyPath(QStringLiteral("childrenOutlineNumberingStyle.formatArray"));
        for (const QVariant &entry : value.toList()) {
            // Entries of another type and empty pointers are dropped, so later items move up: of
            // item, empty, item, the third lands at index 1.
            if (auto item = entry.value<std::shared_ptr<VLOutlineNumberFormatItem>>())
                list.append(item);
        }
        return list;
    }
    static QList<VLDTopicNode *> orderedChildrenTopics(VLDTopicNode *node)
    {
        QList<VLDTopicNode *> list;
        if (!node)
            return list;
        for (const auto &child : node->children()) {
            if (child->isDefaultTopicType())
                list.append(child.get());
        }
        return list;
    }
    static void refreshOutlineNumbers(VLDTopicNode *node)
    {
        if (node)
            node->refreshOutlineNumbers();
    }
};
