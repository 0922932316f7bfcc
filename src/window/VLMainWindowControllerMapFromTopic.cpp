// Create Mind Map from Topic: a branch moves into a map of its own, whose
// central topic copies the branch's topic; the two topics link to each other.

#include "window/VLMainWindowController.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "model/VLMovedBranches.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "window/VLTabView.h"

#include <QAction>
#include <QSet>

VL_LOGGER(VLMainWindowControllerMapFromTopic)

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// A VLException ends the reading of this one node but not the command: it is logged, and the node
// keeps whatever was read before the failure.
void mapFromTopicFill(const NodePtr &node, const QVariantMap &entry, VLPersistentDocument *document)
{
    try {
        node->populateFromDictionary(entry, true, document);
    } catch (const VLException &exception) {
        VLLogError(QStringLiteral("A topic of the new map could not be read whole: %1").arg(exception.reason()));
    }
}

// Appends an internal link to the topic's links.
void mapFromTopicAppendLink(VLDTopic &topic, const QString &topicIdentifier)
{
    // A topic without links gives an empty list here. The list is a copy, so the new link takes
    // effect only through setLinks.
    QList<VLDTopic::LinkPtr> links = topic.links().value_or(QList<VLDTopic::LinkPtr>());
    links.append(std::make_shared<VLHyperlink>(QString(), VLMovedBranches::topicLinkText(topicIdentifier)));
    topic.setLinks(links);
}

} // namespace

// Works in a fixed order: copy the children, delete them, copy the bare topic, build the new map
// from both copies, then repair links and link lines by means of the old object ids.
void VLMainWindowController::createMindMapFromTopic(QAction *sender)
{
    VLDDocument *model = vellumarDocument();
    if (!model || !m_document || m_document->documentType() == VLPersistentDocument::ThemeEditorDocumentType)
        return;
    // A topic carried by the action wins over the selection; without one, the first selected topic
    // of the selected map is used.
    VLDTopicNode *named = sender ? qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(sender->data())) : nullptr;
    if (!named) {
        VLDMap *selected = model->selectedMap();
        const QList<VLDTopicNode *> selection = selected ? selected->selectedTopicNodes() : QList<VLDTopicNode *>();
        named = selection.isEmpty() ? nullptr : selection.first();
    }
    // Held by shared pointers, so that the topic and its map outlive the edits below.
    const NodePtr source = named ? std::static_pointer_cast<VLDTopicNode>(named->shared_from_this()) : nullptr;
    const std::shared_ptr<VLDMap> sourceMap = source ? source->derivedMap() : nullptr;
    if (!source || !sourceMap || !source->topic())
        return;

    // Posted before anything is copied, so that an open text edit ends before the topic's content
    // is read.
    VLNotificationCenter::defaultCenter().postNotificationName(VLPersistentDocument::FinishEditingVisualNotification,
                                                               sourceMap.get());
    // Cleared while the children still exist, so that the selection holds no topic that is about
    // to be deleted.
    sourceMap->clearSelectedTopicNodes();
    if (m_document->documentType() == VLPersistentDocument::InteractiveDocumentType)
        VLDDocument::immediatelyUpdateInspectors();

    // The branch below the topic, as copied, then gone from its map.
    const QList<NodePtr> children = source->children();
    // Stays empty for a topic without children; the loops over child entries and link lines then
    // have nothing to do.
    QVariantMap copiedChildren;
    if (!children.isEmpty()) {
        QList<VLDTopicNode *> raw;
        for (const NodePtr &child : children)
            raw.append(child.get());
        copiedChildren = sourceMap->dictionaryRepresentationOfTopicsInArray(raw);
    }
    // The loop runs over its own list of shared pointers, so deleting a child does not disturb the
    // iteration.
    for (const NodePtr &child : children)
        source->deleteChild(child);
    // Taken after the children are gone, so the entry holds the topic alone. For a topic A with
    // children B and C, copiedChildren holds B and C and copiedTop holds only A.
    const QVariantMap copiedTop = sourceMap->dictionaryRepresentationOfTopicsInArray({source.get()});
    const QVariantList topEntries = copiedTop.value(VLDMap::CopiedTopLevelTopicsKey).toList();

    // The new map, styled as the old one, its central topic a copy of the topic.
    const std::shared_ptr<VLDMap> newMap = model->createMap();
    if (!newMap)
        return;
    newMap->setTheme(sourceMap->theme());
    newMap->setColorSet(sourceMap->colorSet());
    newMap->setFontSet(sourceMap->fontSet());
    const NodePtr central = newMap->rootTopicNode();
    if (!topEntries.isEmpty())
        mapFromTopicFill(central, topEntries.first().toMap(), m_document);
    // Set after the fill, so that the node ends with this type whatever the copied entry brought
    // along.
    central->setTopicNodeType(VLDTopicNode::TopicType);
    // Marks the central topic as the copy of the source, so that its old id is among those the
    // link lines are checked against.
    central->setOldObjectId(source->vlObjectId());

    QList<NodePtr> newChildren;
    const QVariantList childEntries = copiedChildren.value(VLDMap::CopiedTopLevelTopicsKey).toList();
    for (const QVariant &value : childEntries) {
        // The position is the number of children inserted so far, so a failed one leaves no gap:
        // if the second of three fails, the third goes in at index 1.
        if (const NodePtr child =
                VLMovedBranches::insertCopiedBranch(central, value.toMap(), int(newChildren.size()), m_document, true))
            newChildren.append(child);
    }

    // Topic links to the moved topics follow them; links to the topic itself stay.
    VLMovedBranches::rewriteTopicLinks(
        *model, VLMovedBranches::topicLinkRewriteTable(VLMovedBranches::allNodesOf(newChildren)));

    // The link lines inside the branch are made again in the new map.
    const QList<NodePtr> newNodes = central->selfAndAllSubtopics();
    // Old ids of the topics that made it into the new map. A topic without one is logged and left
    // out, so a link line that needs it is skipped below.
    QSet<QString> oldIds;
    for (const NodePtr &node : newNodes) {
        if (node->oldObjectId().isEmpty())
            VLLogError(QStringLiteral("Error creating Mind Map from topic - no old object id for topic %1")
                           .arg(node->vlObjectId()));
        else
            oldIds.insert(node->oldObjectId());
    }
    for (const QVariant &value : copiedChildren.value(VLDMap::CopiedLinkLinesKey).toList()) {
        const QVariantMap line = value.toMap();
        // A line is kept only if both its ends are in the new map. One from B to a topic outside
        // the branch fails the second test and is dropped.
        if (!oldIds.contains(line.value(VLDTopicNode::LinkLineStartTopicNodeKey).toString())
            || !oldIds.contains(line.value(VLDTopicNode::LinkLineEndTopicNodeKey).toString()))
            continue;
        bool matched = false;
        const NodePtr lineNode = VLMovedBranches::recreateLinkLine(line, newNodes, m_document, true, &matched);
        if (!lineNode)
            continue;
        // An unmatched line is reported but still added to the new map; only a line that gave no
        // node is skipped.
        if (!matched)
            VLLogError(QStringLiteral("Could not fix link line %1").arg(lineNode->vlObjectId()));
        newMap->addLinkLine(lineNode);
    }

    // The two topics link to each other.
    if (const auto sourceTopic = source->topic(), centralTopic = central->topic(); sourceTopic && centralTopic) {
        // These links carry the ids of the topics, not of the topic nodes that hold them.
        mapFromTopicAppendLink(*sourceTopic, centralTopic->vlObjectId());
        mapFromTopicAppendLink(*centralTopic, sourceTopic->vlObjectId());
    }

    sourceMap->clearSelectedTopicNodes();
    newMap->clearSelectedTopicNodes();
    newMap->addTopicNodeToSelection(central.get());
    // The list includes the central topic itself, which is skipped: the others grow out of it.
    for (const NodePtr &node : newNodes) {
        if (node != central)
            node->setAnimationIntent(
                VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, central->vlObjectId()));
    }
    // Selected before the canvas is asked for below, because selectedMapViewController goes by the
    // selected tab.
    model->setSelectedMap(newMap.get());
    // A tab made during createMap took its label before the central topic was filled, so the name
    // is read again.
    if (VLTabViewItem *item = tabViewItemForMap(newMap.get()))
        item->setLabel(newMap->effectiveMapName());
    if (VLCanvasViewController *canvas = selectedMapViewController()) {
        VLSCanvasView *view = canvas->mapView();
        VLVMapVisualController *visuals = view ? view->mapVisualController() : nullptr;
        VLMTopicNodeViewModel *viewModel =
            visuals ? visuals->getTopicNodeViewModelForTopicNode(central.get()) : nullptr;
        auto *shape = viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
        // Immediate updating covers just the layout notification that follows and is switched off
        // again right after it.
        if (shape)
            shape->setUpdateImmediately(true);
        VLNotificationCenter::defaultCenter().postNotificationName(InvalidateLayoutNotification, central.get());
        if (shape)
            shape->setUpdateImmediately(false);
    }
    VLNotificationCenter::defaultCenter().postNotificationName(SWReloadRequiredNotification, newMap.get());
    // The map's creation names the step; nothing after it may rename it.
    if (VLUndoManager *manager = undoManager())
        manager->setActionName(VLLocalizedString("Create Mind Map"));
}
