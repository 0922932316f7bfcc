#include "model/VLMovedBranches.h"

#include "document/VLDocumentServices.h"
#include "model/VLDDocument.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"

VL_LOGGER(VLMovedBranches)

namespace VLMovedBranches {

QList<NodePtr> allNodesOf(const QList<NodePtr> &tops)
{
    QList<NodePtr> all;
    for (const NodePtr &top : tops) {
        if (top)
            all += top->selfAndAllSubtopics();
    }
    return all;
}

QString topicLinkText(const QString &topicIdentifier)
{
    return QStringLiteral("vellumar://topic/%1").arg(topicIdentifier);
}

QHash<QString, QString> topicLinkRewriteTable(const QList<NodePtr> &nodes)
{
    QHash<QString, QString> table;
    for (const NodePtr &node : nodes) {
        const auto topic = node ? node->topic() : nullptr;
        if (topic && !topic->oldObjectId().isEmpty() && topic->oldObjectId() != topic->vlObjectId())
            table.insert(topicLinkText(topic->oldObjectId()), topicLinkText(topic->vlObjectId()));
    }
    return table;
}

int rewriteTopicLinks(const VLDDocument &model, const QHash<QString, QString> &table)
{
    if (table.isEmpty())
        return 0;
    int changed = 0;
    for (const auto &topic : model.topics()) {
        if (!topic || !topic->links())
            continue;
        QList<VLDTopic::LinkPtr> rewritten = *topic->links();
        bool replaced = false;
        for (VLDTopic::LinkPtr &link : rewritten) {
            const auto found = link ? table.constFind(link->url()) : table.constEnd();
            if (found == table.constEnd())
                continue;
            link = std::make_shared<VLHyperlink>(link->displayName(), *found, link->bookmark());
            replaced = true;
        }
        if (replaced) {
            topic->setLinks(rewritten);
            ++changed;
        }
    }
    return changed;
}

void keepCalendarItems(const QList<NodePtr> &nodes, VLCalendarSynchronizing *synchronizer)
{
    if (!synchronizer)
        return;
    for (const NodePtr &node : nodes) {
        if (const auto topic = node ? node->topic() : nullptr) {
            synchronizer->deRegisterDeletedTaskId(topic->iCalTaskId());
            synchronizer->deRegisterDeletedEventId(topic->iCalEventId());
        }
    }
}

void clearCalendarIdentifiers(const QList<NodePtr> &nodes)
{
    for (const NodePtr &node : nodes) {
        const auto topic = node ? node->topic() : nullptr;
        if (!topic)
            continue;
        if (!topic->iCalEventId().isEmpty())
            topic->setICalEventId(QString());
        if (!topic->iCalTaskId().isEmpty())
            topic->setICalTaskId(QString());
    }
}

NodePtr recreateLinkLine(const QVariantMap &line, const QList<NodePtr> &newNodes, VLPersistentDocument *document,
                         bool sameDocument, bool *endsMatched)
{
    if (endsMatched)
        *endsMatched = false;
    const QString start = line.value(VLDTopicNode::LinkLineStartTopicNodeKey).toString();
    const QString end = line.value(VLDTopicNode::LinkLineEndTopicNodeKey).toString();
    const NodePtr lineNode = VLDTopicNode::initWithDocument(document);
    lineNode->setTopicNodeType(VLDTopicNode::LinkLineType);
    try {
        lineNode->populateFromDictionary(line, sameDocument, document);
    } catch (const VLException &exception) {
        VLLogWarn(QStringLiteral("A copied link line is left out: %1").arg(exception.reason()));
        return nullptr;
    }
    lineNode->setTopicNodeType(VLDTopicNode::LinkLineType);
    for (const NodePtr &node : newNodes) {
        if (node->oldObjectId().isEmpty())
            continue;
        if (node->oldObjectId() == end) {
            lineNode->setLinkLineEndTopicNode(node);
            if (endsMatched)
                *endsMatched = true;
        }
        if (node->oldObjectId() == start) {
            lineNode->setLinkLineStartTopicNode(node);
            if (endsMatched)
                *endsMatched = true;
        }
    }
    if (!lineNode->linkLineStartTopicNode() || !lineNode->linkLineEndTopicNode()) {
        VLLogWarn(QStringLiteral("A copied link line without both ends is left out"));
        return nullptr;
    }
    return lineNode;
}

} // namespace VLMovedBranches
