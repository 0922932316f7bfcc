/*
 * Builds nodes from the dictionary form of branches and repoints what referred to the originals.
 * insertMovedBranch and insertCopiedBranch create the nodes, and allNodesOf flattens branches for
 * steps that work node by node. Old and new are tied together by oldObjectId, which both the topic
 * link table and the link line matching rely on. The new branches must already be in the map when
 * recreateLinkLinesTouching runs, because it looks for both ends of a line in the tree under the
 * map's root.
 */
#include "model/VLMovedBranches.h"

#include "document/VLDocumentServices.h"
#include "model/VLCopiedLinkLines.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"

#include <QSet>

#include <algorithm>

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

// A topic copied from A that now has identifier B yields the entry link(A) to link(B). Topics with
// no old identifier, or with one equal to their own, yield none. If two nodes were copied from the
// same source, the later one in the list wins, since insert replaces the earlier value.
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

// Counts topics, not links: a topic with two rewritten links adds one. Urls must match a table key
// in full, so a url with anything after the identifier is left alone.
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
            // A null link is given the end iterator, so it is skipped and keeps its slot in the
            // list.
            const auto found = link ? table.constFind(link->url()) : table.constEnd();
            if (found == table.constEnd())
                continue;
            // A new hyperlink takes the slot instead of the old one being edited, so the object
            // the topic held before stays unaltered.
            link = std::make_shared<VLHyperlink>(link->displayName(), *found, link->bookmark());
            replaced = true;
        }
        // setLinks is called once per topic and only after a real replacement, which spares
        // untouched topics a change.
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
        // The setters run only for identifiers that are present, so topics without a calendar item
        // are not modified.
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
    // Set again after filling, so the node is a link line whatever type the dictionary left on it.
    lineNode->setTopicNodeType(VLDTopicNode::LinkLineType);
    // No early exit: one node may serve as both ends, and if several nodes share an old identifier
    // the last one is used. The nodes are dereferenced unchecked, so the list must hold no null.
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
    // An end that matched no new node must have been set while filling from the dictionary; if it
    // was not, the line is dropped here.
    if (!lineNode->linkLineStartTopicNode() || !lineNode->linkLineEndTopicNode()) {
        VLLogWarn(QStringLiteral("A copied link line without both ends is left out"));
        return nullptr;
    }
    return lineNode;
}

bool targetTakesBranch(const VLDTopicNode &target, int type, int height)
{
    bool takes = false;
    try {
        takes = target.canAddSubtopicOfType(type);
    } catch (const VLException &) {
        takes = false; // a type code no node has
    }
    if (!takes) {
        VLLogError(QStringLiteral("Trying to add subtopic of type %1 to topic of type %2")
                       .arg(type)
                       .arg(target.topicNodeType()));
        return false;
    }
    // An empty text means the depth is accepted; otherwise the text is the reason that gets
    // logged.
    if (const QString refusal = target.depthRefusalForBranchOfHeight(height); !refusal.isEmpty()) {
        VLLogError(refusal);
        return false;
    }
    return true;
}

// The action receives the target as a parameter and so need not capture it. Does nothing for a
// null target, a target without an undo manager, or while registration is disabled.
void registerOnTarget(const NodePtr &target, std::function<void(VLDTopicNode &)> action)
{
    VLUndoManager *manager = target ? target->undoManager() : nullptr;
    if (manager && manager->isUndoRegistrationEnabled())
        manager->registerUndoWithTarget(target, QString(), std::move(action));
}

namespace {
// A failed read is logged and the node kept with whatever was filled before the exception, unlike
// recreateLinkLine, which gives up the whole line.
void fillDroppedNode(const NodePtr &node, const QVariantMap &entry, VLPersistentDocument *document, bool sameDocument)
{
    try {
        node->populateFromDictionary(entry, sameDocument, document);
    } catch (const VLException &exception) {
        VLLogError(QStringLiteral("A dropped topic could not be read whole: %1").arg(exception.reason()));
    }
}
} // namespace

NodePtr insertCopiedBranch(const NodePtr &target, const QVariantMap &entry, int index, VLPersistentDocument *document,
                           bool sameDocument)
{
    const int type = entry.value(VLDTopicNode::TopicNodeTypeKey).toInt();
    if (!targetTakesBranch(*target, type, 1))
        return nullptr;
    // Filled before it joins the tree, as a moved branch is.
    const NodePtr node = VLDTopicNode::initWithDocument(document);
    node->setTopicNodeType(type);
    fillDroppedNode(node, entry, document, sameDocument);
    // Out-of-range indexes are pulled in: with three children, 9 becomes 3 and -1 becomes 0.
    target->insertObject(node, std::clamp(index, 0, target->countOfChildren()));
    registerOnTarget(target, [node](VLDTopicNode &parent) { parent.refreshChildrenDisplayForAddedNodes({node}, {}); });
    return node;
}

// Unlike insertCopiedBranch, this neither asks targetTakesBranch nor clamps the index, so the
// caller must have settled both. The target must not be null.
NodePtr insertMovedBranch(const NodePtr &target, const QVariantMap &entry, int index, VLPersistentDocument *document,
                          bool sameDocument, const std::function<void(VLDTopicNode &)> &placed)
{
    const int type = entry.value(VLDTopicNode::TopicNodeTypeKey).toInt();
    const NodePtr node = VLDTopicNode::initWithDocument(document);
    node->setTopicNodeType(type);
    // Filled before it joins the tree: nothing observes the branch while it
    // is built (bench_branch_moves measures the difference).
    fillDroppedNode(node, entry, document, sameDocument);
    target->insertObject(node, index);
    if (type == VLDTopicNode::TopicType && target->view() && !target->view()->isExpanded())
        target->view()->setIsExpanded(true);
    // Comes after filling, so it replaces any location the entry brought along.
    if (type == VLDTopicNode::ShapeType && node->view())
        node->view()->setLocationPoint(QPointF(0.0, -70.0));
    node->setInitialZOrder();
    if (placed)
        placed(*node);
    VLNotificationCenter::defaultCenter().postNotificationName(
        VLTopicNodeAddedNotification, node->derivedMap().get(),
        {{QStringLiteral("topicNode"), VLObject::variantFromObject(node.get())}});
    // The lambda holds the node by shared pointer, keeping it alive for as long as the undo
    // manager keeps the action.
    registerOnTarget(target, [node](VLDTopicNode &parent) { parent.processUndoRedoForAddChild(node); });
    return node;
}

// Only the given tops are reset; the nodes below them keep their offsets. The moved flag is set to
// an invalid QVariant, meaning no value, not false.
void resetLayoutOf(const QList<NodePtr> &tops)
{
    for (const NodePtr &node : tops) {
        if (!node || node->isShape() || node->isBoundary() || node->isLinkLine() || !node->view())
            continue;
        node->view()->setHasBeenMoved(QVariant());
        node->view()->setXOffset(0.0);
        node->view()->setYOffset(0.0);
        VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, node.get());
    }
}

void recreateLinkLinesTouching(const QVariantList &copiedLines, const QList<NodePtr> &tops, VLDMap &map,
                               VLPersistentDocument *document, bool sameDocument)
{
    QList<QVariantMap> lines;
    QSet<QString> lineEnds;
    for (const QVariant &value : VLCopiedLinkLinesWithBothEnds(copiedLines)) {
        const QVariantMap line = value.toMap();
        lines.append(line);
        lineEnds << line.value(VLDTopicNode::LinkLineStartTopicNodeKey).toString()
                 << line.value(VLDTopicNode::LinkLineEndTopicNodeKey).toString();
    }
    const QList<NodePtr> newNodes = allNodesOf(tops);
    // Old identifiers that are both an end of some copied line and the source of a new node. If
    // there are none, no line touches the new branches and the map is not searched.
    QSet<QString> found;
    for (const NodePtr &node : newNodes) {
        if (!node->oldObjectId().isEmpty() && lineEnds.contains(node->oldObjectId()))
            found.insert(node->oldObjectId());
    }
    const NodePtr root = map.rootTopicNode();
    if (found.isEmpty() || !root)
        return;
    // Holds current and old identifiers, because the lines still name the originals. Say a line
    // joins A and C, and only A was copied, as B: A is found through B's old identifier and C
    // through its own, so the line is remade from B to C. Were C outside this map, the line would
    // be skipped.
    QSet<QString> inMap;
    for (const NodePtr &node : root->selfAndAllSubtopics()) {
        inMap.insert(node->vlObjectId());
        if (!node->oldObjectId().isEmpty())
            inMap.insert(node->oldObjectId());
    }
    for (const QVariantMap &line : std::as_const(lines)) {
        const QString start = line.value(VLDTopicNode::LinkLineStartTopicNodeKey).toString();
        const QString end = line.value(VLDTopicNode::LinkLineEndTopicNodeKey).toString();
        if ((!found.contains(start) && !found.contains(end)) || !inMap.contains(start) || !inMap.contains(end))
            continue;
        if (const NodePtr lineNode = recreateLinkLine(line, newNodes, document, sameDocument))
            map.addLinkLine(lineNode);
    }
}

} // namespace VLMovedBranches
