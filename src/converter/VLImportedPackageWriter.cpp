#include "converter/VLImportedPackageWriter.h"

#include "converter/VLConverterOutput.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLThemedColor.h"

#include <QHash>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct Building
{
    VLPersistentDocument *document = nullptr;
    // The imported identifiers of the map being built, for its link lines.
    QHash<QString, NodePtr> nodesByIdentifier;
    // The document's task resources by name: one record per name.
    QHash<QString, std::shared_ptr<VLDTaskResource>> *resourcesByName = nullptr;
};

void fillTask(VLDTopic &topic, const VLImportedTask &task, Building &building)
{
    if (task.isEmpty())
        return;
    if (task.start.isValid())
        topic.setTaskStart(task.start);
    if (task.due.isValid())
        topic.setTaskEnd(task.due);
    if (task.duration) {
        topic.setTaskDuration(*task.duration);
        if (VLDTopicTaskData::DurationUnits.contains(task.durationUnit))
            topic.setTaskDurationUnit(task.durationUnit);
    }
    if (task.priority)
        topic.setTaskPriority(*task.priority);
    if (task.percentComplete)
        topic.setTaskPercentComplete(*task.percentComplete);
    for (const QString &name : task.resources) {
        auto &resource = (*building.resourcesByName)[name];
        if (!resource) {
            resource = VLDTaskResource::initWithDocument(building.document);
            resource->setName(name);
            building.document->vellumarDocument()->addTaskResource(resource);
        }
        topic.addTaskResourceAssignment(resource);
    }
}

void fillTopic(const NodePtr &node, const VLImportedTopic &imported, Building &building)
{
    const auto topic = node->topic();
    if (imported.textColor.isValid()) {
        // The title's one run carries the colour.
        const auto title = VLDTopic::richTextElementWithPlainText(imported.title);
        if (const auto color = VLThemedColor::themedColorForColor(imported.textColor))
            if (const auto run = title->firstElementForName(u"text-run"))
                run->setAttribute(QStringLiteral("font-color"), color->attributeRepresentation());
        topic->setRichTextElement(title);
    } else {
        topic->setPlainTextTitle(imported.title);
    }
    if (!imported.notes.isEmpty())
        topic->setPlainTextTopicNotes(imported.notes);
    if (!imported.hyperlink.isEmpty())
        topic->setLinks(QList<VLDTopic::LinkPtr>{std::make_shared<VLHyperlink>(imported.hyperlink, imported.hyperlink)});
    fillTask(*topic, imported.task, building);
    if (imported.fillColor.isValid())
        node->view()->setSolidFillColor(VLThemedColor::themedColorForColor(imported.fillColor));
    if (!imported.identifier.isEmpty())
        building.nodesByIdentifier.insert(imported.identifier, node);
}

void addChildren(const NodePtr &node, const VLImportedTopic &imported, Building &building)
{
    for (const VLImportedTopic &child : imported.children) {
        const NodePtr childNode = node->createChildOfType(VLDTopicNode::TopicType, node->countOfChildren(), QString());
        if (!childNode)
            continue; // refused and logged; the readers' bounds keep this from happening
        fillTopic(childNode, child, building);
        if (child.secondSide)
            childNode->view()->setIsInSecondLayoutGroup(true);
        addChildren(childNode, child, building);
    }
    // Adding a child expands its parent: the fold is set once they are in.
    if (imported.folded && !imported.children.empty())
        node->view()->setIsExpanded(false);
}

void buildMap(const std::shared_ptr<VLDMap> &map, const VLImportedMap &imported, VLPersistentDocument *document,
              QHash<QString, std::shared_ptr<VLDTaskResource>> &resourcesByName)
{
    Building building;
    building.document = document;
    building.resourcesByName = &resourcesByName;
    if (!imported.name.isEmpty())
        map->setName(imported.name);
    const NodePtr root = map->rootTopicNode();
    fillTopic(root, imported.centralTopic, building);
    addChildren(root, imported.centralTopic, building);
    for (const VLImportedTopic &floating : imported.centralTopic.floatingTopics) {
        const NodePtr node = root->createChildOfType(VLDTopicNode::FloatingTopicType, root->countOfChildren(), QString());
        if (!node)
            continue;
        fillTopic(node, floating, building);
        addChildren(node, floating, building);
    }
    for (const VLImportedLinkLine &line : imported.linkLines) {
        const NodePtr start = building.nodesByIdentifier.value(line.startIdentifier);
        const NodePtr end = building.nodesByIdentifier.value(line.endIdentifier);
        // A line to a topic the file does not hold is left out.
        if (start && end && start != end)
            VLDTopicNode::createLinkLineFromTopicNode(start, end);
    }
}

} // namespace

bool VLImportedPackageWriter::write(const VLImportedDocument &imported, const QString &outputPath,
                                    VLConverterFailure &failure)
{
    if (!VLConverterOutput::checkOutputPath(outputPath, failure))
        return false;
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    document->undoManager()->disableUndoRegistration();
    VLDDocument *root = document->vellumarDocument();
    bool first = true;
    QHash<QString, std::shared_ptr<VLDTaskResource>> resourcesByName;
    for (const VLImportedMap &map : imported.maps) {
        const auto target = first ? root->maps().first() : root->createMap();
        first = false;
        buildMap(target, map, document.get(), resourcesByName);
    }
    if (!root->maps().isEmpty())
        root->setSelectedMap(root->maps().first().get());
    VLError error;
    const bool written = document->writeToURL(outputPath, QStringLiteral("vl5"), VLPersistentDocument::SaveToOperation,
                                              &error);
    document->close();
    if (!written)
        return VLConverterOutput::notWritten(outputPath, error, failure);
    return true;
}
