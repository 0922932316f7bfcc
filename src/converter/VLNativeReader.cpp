/*
 * Walks an opened native package and copies its maps into the converter's neutral form. Each map's
 * root node is read recursively together with its subtopics, then the floating topics, then the
 * link lines, which refer to topics by the same object identifiers the walk stored. The failure
 * exits come before anything is added to the document, so a failed read leaves it unchanged. A
 * damaged package that could be repaired is still read, with a warning.
 */
#include "converter/VLNativeReader.h"

#include "converter/VLKeptDurationUnit.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLError.h"
#include "platform/VLXMLElement.h"
#include "styles/VLThemedColor.h"

#include <QFileInfo>

namespace {

// The neutral form has one colour per title, so the first text run stands for the whole. An
// invalid QColor means that no colour was found.
QColor titleColor(const VLDTopic &topic)
{
    const auto title = topic.richTextElement();
    const auto run = title ? title->firstElementForName(u"text-run") : nullptr;
    const QString form = run ? run->attributeForName(u"font-color") : QString();
    if (form.isEmpty())
        return QColor();
    const auto color = VLThemedColor::themedColorFromAttributeRepresentation(form);
    return color ? color->colorWithColorSet(nullptr) : QColor();
}

// The model returns an invalid QVariant for a value that is not set. Testing that first keeps a
// missing duration, priority or percentage distinct from 0.
VLImportedTask taskOf(const VLDTopic &topic)
{
    VLImportedTask task;
    task.start = topic.taskStart();
    task.due = topic.taskEnd();
    if (const QVariant duration = topic.taskDuration(); duration.isValid())
        task.duration = duration.toDouble();
    task.durationUnit = topic.taskDurationUnit();
    if (const QVariant priority = topic.taskPriority(); priority.isValid())
        task.priority = priority.toInt();
    if (const QVariant percent = topic.taskPercentComplete(); percent.isValid())
        task.percentComplete = percent.toInt();
    for (const auto &resource : topic.taskResourceAssignments())
        if (resource)
            task.resources.append(resource->name());
    return task;
}

// The model bounds its own depth, so the walk is as deep as a map can be.
void readNode(const VLDTopicNode &node, VLImportedTopic &topic, int level)
{
    topic.identifier = node.vlObjectId();
    if (const auto content = node.topic()) {
        topic.title = content->plainTextTitle();
        topic.notes = content->plainTextTopicNotes();
        if (content->links() && !content->links()->isEmpty() && content->links()->first())
            topic.hyperlink = content->links()->first()->url();
        topic.textColor = titleColor(*content);
        topic.task = taskOf(*content);
    }
    if (const auto view = node.view()) {
        // A node without children is not reported as folded, even if its view is collapsed.
        topic.folded = node.hasChildren() && !view->isExpanded();
        // The side is taken at level 2 alone; topics further down do not carry it.
        topic.secondSide = level == 2 && view->layoutGroup() == QLatin1String("Left");
        if (const auto fill = view->solidFillColor())
            topic.fillColor = fill->colorWithColorSet(nullptr);
    }
    for (const auto &child : node.orderedChildrenTopics()) {
        topic.children.emplace_back();
        readNode(*child, topic.children.back(), level + 1);
    }
}

} // namespace

bool VLNativeReader::read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    const QString unreadable = QStringLiteral("The file %1 could not be read.").arg(path);
    if (!QFileInfo(path).isFile())
        return failure.set(VLConverterStatus::BadInput, unreadable, QStringLiteral("No such file"));
    // Declared before the package, so it is destroyed after it: the user's setting is put back
    // once this function has let go of the package.
    const VLKeptDurationUnit keeping;
    auto package = std::make_shared<VLPersistentDocument>();
    VLError error;
    if (!package->readFromURL(path, QStringLiteral("vl5"), &error) || !package->vellumarDocument()) {
        package->close();
        return failure.set(VLConverterStatus::BadInput,
                           QStringLiteral("The file %1 is not a valid Vellumar file.").arg(path),
                           error.localizedDescription());
    }
    if (!package->repairReport().isEmpty())
        document.warnings.append(QStringLiteral("%1 was damaged; what could be read is exported: %2")
                                     .arg(path, package->repairReport().join(QLatin1Char(' '))));
    for (const auto &map : package->vellumarDocument()->maps()) {
        VLImportedMap imported;
        imported.identifier = map->vlObjectId();
        imported.name = map->name();
        const auto root = map->rootTopicNode();
        // A map without a root node is skipped whole, so the document can end up with fewer maps
        // than the package.
        if (!root)
            continue;
        readNode(*root, imported.centralTopic, 1);
        for (const auto &floating : root->orderedChildrenFloatingTopics()) {
            imported.centralTopic.floatingTopics.emplace_back();
            readNode(*floating, imported.centralTopic.floatingTopics.back(), 2);
        }
        for (const auto &line : map->linkLines()) {
            const auto start = line->linkLineStartTopicNode();
            const auto end = line->linkLineEndTopicNode();
            // A line is kept when both its ends are topic nodes. These identifiers equal the ones
            // readNode stored, which lets a writer match line to topic.
            if (start && end)
                imported.linkLines.push_back({start->vlObjectId(), end->vlObjectId()});
        }
        document.maps.push_back(std::move(imported));
    }
    package->close();
    return true;
}
