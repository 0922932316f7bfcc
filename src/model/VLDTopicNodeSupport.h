#pragma once

// Small helpers shared by the source files of VLDTopicNode (its tree editing,
// queries and dictionary forms); not meant for use outside them.

#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"

#include <QList>
#include <QString>
#include <QVariantList>

namespace VLDTopicNodeSupport {

// The key of a node's children, as observers name it.
inline const QString kChildrenKey = QStringLiteral("children");

// The nodes as the object variants a notification's user info carries.
inline QVariantList variantNodes(const QList<VLDTopicNode::NodePtr> &nodes)
{
    QVariantList list;
    list.reserve(nodes.size());
    for (const auto &node : nodes)
        list.append(VLObject::variantFromObject(node.get()));
    return list;
}

// The owning pointer of a node that is known to be owned.
inline VLDTopicNode::NodePtr sharedNode(const VLDTopicNode *node)
{
    return node ? std::static_pointer_cast<VLDTopicNode>(const_cast<VLDTopicNode *>(node)->shared_from_this())
                : nullptr;
}

inline void post(const QString &name, QObject *object, const QVariantMap &userInfo = {})
{
    VLNotificationCenter::defaultCenter().postNotificationName(name, object, userInfo);
}

} // namespace VLDTopicNodeSupport
