#include "converter/VLImportedPackageWriter.h"

#include "converter/VLConverterOutput.h"
#include "converter/VLKeptDurationUnit.h"
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLDate.h"
#include "foundation/VLNumber.h"
#include "foundation/VLString.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLDataObject.h"
#include "model/VLHyperlink.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLThemedColor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

namespace {

using NodePtr = VLDTopicNode::NodePtr;
using ResourcesByName = QHash<QString, std::shared_ptr<VLDTaskResource>>;

// --- Through the model ---------------------------------------------------------------------

struct Building
{
    VLPersistentDocument *document = nullptr;
    // The imported identifiers of the map being built, for its link lines.
    QHash<QString, NodePtr> nodesByIdentifier;
    // The document's task resources by name: one record per name.
    ResourcesByName *resourcesByName = nullptr;
};

std::shared_ptr<VLDTaskResource> resourceNamed(const QString &name, VLPersistentDocument *document,
                                               ResourcesByName &resources)
{
    auto &resource = resources[name];
    if (!resource) {
        resource = VLDTaskResource::initWithDocument(document);
        resource->setName(name);
        document->vellumarDocument()->addTaskResource(resource);
    }
    return resource;
}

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
    for (const QString &name : task.resources)
        topic.addTaskResourceAssignment(resourceNamed(name, building.document, *building.resourcesByName));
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
        topic->setLinks(
            QList<VLDTopic::LinkPtr>{std::make_shared<VLHyperlink>(imported.hyperlink, imported.hyperlink)});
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

// Names the map and fills its central topic; its node.
NodePtr startMap(const std::shared_ptr<VLDMap> &map, const VLImportedMap &imported, Building &building)
{
    if (!imported.name.isEmpty())
        map->setName(imported.name);
    const NodePtr root = map->rootTopicNode();
    fillTopic(root, imported.centralTopic, building);
    return root;
}

void buildMap(const std::shared_ptr<VLDMap> &map, const VLImportedMap &imported, VLPersistentDocument *document,
              ResourcesByName &resourcesByName)
{
    Building building{document, {}, &resourcesByName};
    const NodePtr root = startMap(map, imported, building);
    addChildren(root, imported.centralTopic, building);
    for (const VLImportedTopic &floating : imported.centralTopic.floatingTopics) {
        const NodePtr node =
            root->createChildOfType(VLDTopicNode::FloatingTopicType, root->countOfChildren(), QString());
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

// --- As saved XML --------------------------------------------------------------------------

// What the model saves for a topic, a floating topic and a link line it
// has just made, taken from ones it makes in a scratch document: the saved
// form of new records follows the model (and the user's settings, such as
// the last duration unit) without being restated here.
struct Templates
{
    QByteArray topicView;
    QByteArray floatingView;
    QByteArray lineView;
    // The attributes of a new topic's `project-task`; `hasTask` false when a
    // new topic has none.
    bool hasTask = false;
    VLXMLAttributeList taskAttributes;
    // A new topic takes the duration unit set last (the model keeps it in
    // the user defaults): it follows the topics written.
    QString lastDurationUnit;

    Templates()
    {
        const auto scratch = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        scratch->undoManager()->disableUndoRegistration();
        const NodePtr root = scratch->vellumarDocument()->maps().first()->rootTopicNode();
        const NodePtr topic = root->createChildOfType(VLDTopicNode::TopicType, 0, QString());
        const NodePtr floating = root->createChildOfType(VLDTopicNode::FloatingTopicType, 1, QString());
        const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(topic, floating);
        topicView = topic->view()->element()->XMLData();
        floatingView = floating->view()->element()->XMLData();
        lineView = line->view()->element()->XMLData();
        if (const auto task = topic->topic()->element()->firstElementForName(u"project-task")) {
            hasTask = true;
            taskAttributes = task->attributes();
            lastDurationUnit = task->attributeForName(u"duration-unit");
        }
        scratch->close();
    }
};

void appendEscaped(QByteArray &out, const QString &text, bool attribute)
{
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '\n':
            out += attribute ? "&#10;" : "\n";
            break;
        case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
        default:
            out += c;
        }
    }
}

void appendAttribute(QByteArray &out, const char *name, const QString &value)
{
    out += ' ';
    out += name;
    out += "=\"";
    appendEscaped(out, value, true);
    out += '"';
}

void appendRichText(QByteArray &out, const QString &text, const QString &fontColor)
{
    out += "<rich-text xml:space=\"preserve\"><text-run";
    if (!fontColor.isEmpty())
        appendAttribute(out, "font-color", fontColor);
    out += '>';
    appendEscaped(out, VLString::cleanedString(text), false);
    out += "</text-run></rich-text>";
}

// Writes the records of one document's imported topics as the model saves
// them: topic nodes (their views from the templates) into `nodes`, the
// topics they refer to into `topics`, link lines into `lines`.
struct Writing
{
    Templates &templates;
    VLPersistentDocument *document;
    ResourcesByName &resourcesByName;
    QByteArray topics;
    // The node identifiers of the map being written, by imported identifier.
    QHash<QString, QString> nodesByIdentifier;
    // New identifiers drawn all at once (one draw of random bits each costs
    // a system call).
    QStringList identifiers;
    qsizetype nextIdentifier = 0;

    QString newIdentifier()
    {
        return nextIdentifier < identifiers.size() ? identifiers.at(nextIdentifier++) : VLDataObject::generateUUID();
    }

    void appendTask(const VLImportedTask &task)
    {
        // A new topic's record, with the unit set last.
        VLXMLAttributeList attributes = templates.taskAttributes;
        const QString unit = templates.lastDurationUnit;
        const auto defaultUnit =
            std::find_if(attributes.begin(), attributes.end(), [](const VLXMLAttribute &attribute) {
                return attribute.name == QLatin1String("duration-unit");
            });
        if (defaultUnit != attributes.end())
            defaultUnit->value = unit;
        else if (!unit.isEmpty())
            attributes.prepend({QStringLiteral("duration-unit"), unit});
        if (attributes.isEmpty() && !templates.hasTask && task.isEmpty())
            return;
        // Each value set replaces the attribute and goes last, as the
        // model's setters do.
        const auto set = [&attributes](const QString &name, const QString &value) {
            attributes.removeIf([&name](const VLXMLAttribute &attribute) { return attribute.name == name; });
            if (!value.isNull())
                attributes.append({name, value});
        };
        if (task.start.isValid())
            set(QStringLiteral("start-time"), VLDate::vlStringValue(task.start));
        if (task.due.isValid())
            set(QStringLiteral("end-time"), VLDate::vlStringValue(task.due));
        if (task.duration) {
            set(QStringLiteral("duration"), VLNumber::cgFloatStringValue(*task.duration));
            if (VLDTopicTaskData::DurationUnits.contains(task.durationUnit)) {
                set(QStringLiteral("duration-unit"), task.durationUnit);
                templates.lastDurationUnit = task.durationUnit;
            }
        }
        if (task.priority)
            set(QStringLiteral("priority"), VLNumber::integerStringValue(*task.priority));
        if (task.percentComplete)
            set(QStringLiteral("percentage-complete"), VLNumber::integerStringValue(*task.percentComplete));
        topics += "<project-task";
        for (const VLXMLAttribute &attribute : attributes) {
            topics += ' ';
            topics += attribute.name.toUtf8();
            topics += "=\"";
            appendEscaped(topics, attribute.value, true);
            topics += '"';
        }
        if (task.resources.isEmpty()) {
            topics += "/>";
            return;
        }
        topics += "><assigned-resources>";
        for (const QString &name : task.resources) {
            topics += "<project-resource-ref>";
            appendEscaped(topics, resourceNamed(name, document, resourcesByName)->vlObjectId(), false);
            topics += "</project-resource-ref>";
        }
        topics += "</assigned-resources></project-task>";
    }

    void appendTopic(const VLImportedTopic &imported, const QString &topicId)
    {
        topics += "<topic";
        appendAttribute(topics, "id", topicId);
        topics += '>';
        QString fontColor;
        if (imported.textColor.isValid())
            if (const auto color = VLThemedColor::themedColorForColor(imported.textColor))
                fontColor = color->attributeRepresentation();
        // A title the file leaves out is no title at all, as for the model.
        if (!imported.title.isNull() || imported.textColor.isValid())
            appendRichText(topics, imported.title, fontColor);
        if (!imported.notes.isEmpty()) {
            topics += "<notes>";
            appendRichText(topics, imported.notes, QString());
            topics += "</notes>";
        }
        if (!imported.hyperlink.isEmpty()) {
            topics += "<links>";
            VLHyperlink(imported.hyperlink, imported.hyperlink)
                .freshXMLElementNamed(QStringLiteral("link"))
                ->appendXMLData(topics);
            topics += "</links>";
        }
        appendTask(imported.task);
        topics += "</topic>";
    }

    // The node of a child or floating topic and its subtree.
    void appendNode(QByteArray &out, const VLImportedTopic &imported, bool floating)
    {
        const QString nodeId = newIdentifier();
        const QString topicId = newIdentifier();
        out += "<topic-node";
        appendAttribute(out, "id", nodeId);
        out += floating ? " type=\"FloatingTopic\"" : " type=\"Topic\"";
        appendAttribute(out, "topic-ref", topicId);
        out += '>';
        appendTopic(imported, topicId);
        appendView(out, floating ? templates.floatingView : templates.topicView, imported, !floating);
        if (!imported.identifier.isEmpty())
            nodesByIdentifier.insert(imported.identifier, nodeId);
        if (!imported.children.empty()) {
            out += "<sub-topics>";
            for (const VLImportedTopic &child : imported.children)
                appendNode(out, child, false);
            out += "</sub-topics>";
        }
        out += "</topic-node>";
    }

    // The view of a new node, with the side, fold and fill the model would
    // set on it in that order.
    static void appendView(QByteArray &out, const QByteArray &view, const VLImportedTopic &imported, bool child)
    {
        QByteArray attributes;
        if (child && imported.secondSide)
            attributes += " layout-group=\"Left\"";
        if (imported.folded && !imported.children.empty())
            attributes += " is-expanded=\"False\"";
        std::optional<VLThemedColor> fill;
        if (imported.fillColor.isValid())
            fill = VLThemedColor::themedColorForColor(imported.fillColor);
        if (attributes.isEmpty() && !fill) {
            out += view;
            return;
        }
        QByteArray changed = view;
        if (fill) {
            QByteArray solid = "<fill-style><solid-color";
            appendAttribute(solid, "color", fill->attributeRepresentation());
            solid += "/></fill-style>";
            changed.replace("<fill-style/>", solid);
        }
        const qsizetype tagEnd = changed.indexOf('>');
        changed.insert(changed.at(tagEnd - 1) == '/' ? tagEnd - 1 : tagEnd, attributes);
        out += changed;
    }
};

// Where a map's records go in the saved content of its skeleton (the map
// with its central topic only).
struct MapRecords
{
    QByteArray rootNodeId;
    QByteArray centralTopicId;
    QByteArray nodes; // the central topic's sub-topics
    QByteArray topics;
    QByteArray lines;
};

qsizetype countBelow(const VLImportedTopic &topic)
{
    qsizetype count = qsizetype(topic.children.size() + topic.floatingTopics.size());
    for (const VLImportedTopic &child : topic.children)
        count += countBelow(child);
    for (const VLImportedTopic &floating : topic.floatingTopics)
        count += countBelow(floating);
    return count;
}

// The map's central topic is made by the model; what lies below it is
// written as the model saves it, to be put into the saved content.
void writeMap(const std::shared_ptr<VLDMap> &map, const VLImportedMap &imported, VLPersistentDocument *document,
              Templates &templates, ResourcesByName &resourcesByName, MapRecords &records)
{
    Building building{document, {}, &resourcesByName};
    const NodePtr root = startMap(map, imported, building);
    if (const VLImportedTask &task = imported.centralTopic.task;
        task.duration && VLDTopicTaskData::DurationUnits.contains(task.durationUnit))
        templates.lastDurationUnit = task.durationUnit;
    records.rootNodeId = root->vlObjectId().toUtf8();
    records.centralTopicId = root->topic()->vlObjectId().toUtf8();

    Writing writing{templates, document, resourcesByName, {}, {}, {}, 0};
    // Room for every record at once: the buffers grow by copying.
    const qsizetype below = countBelow(imported.centralTopic);
    writing.identifiers = VLDataObject::generateUUIDs(2 * below + qsizetype(imported.linkLines.size()));
    records.nodes.reserve(below * (templates.topicView.size() + 160));
    writing.topics.reserve(below * 200);
    if (!imported.centralTopic.identifier.isEmpty())
        writing.nodesByIdentifier.insert(imported.centralTopic.identifier, root->vlObjectId());
    for (const VLImportedTopic &child : imported.centralTopic.children)
        writing.appendNode(records.nodes, child, false);
    for (const VLImportedTopic &floating : imported.centralTopic.floatingTopics)
        writing.appendNode(records.nodes, floating, true);
    records.topics = std::move(writing.topics);
    for (const VLImportedLinkLine &line : imported.linkLines) {
        const QString start = writing.nodesByIdentifier.value(line.startIdentifier);
        const QString end = writing.nodesByIdentifier.value(line.endIdentifier);
        // A line to a topic the file does not hold is left out.
        if (start.isEmpty() || end.isEmpty() || start == end)
            continue;
        records.lines += "<topic-node";
        appendAttribute(records.lines, "id", writing.newIdentifier());
        records.lines += " type=\"LinkLine\">";
        records.lines += templates.lineView;
        records.lines += "<link-line-data";
        appendAttribute(records.lines, "start-topic-node-ref", start);
        appendAttribute(records.lines, "end-topic-node-ref", end);
        records.lines += "/></topic-node>";
    }
    if (imported.centralTopic.folded && !imported.centralTopic.children.empty())
        root->view()->setIsExpanded(false);
    // What the model remembers of the units set, as if it had set them: the
    // next map's central topic, which it makes, takes it too.
    if (!templates.lastDurationUnit.isEmpty())
        VLUserDefaults::standardUserDefaults().setObjectForKey(templates.lastDurationUnit,
                                                               VLDTopicTaskData::LastUsedDurationUnitsKey);
}

// The end of the element that begins with `start` (an element without
// elements of its own name inside, as a map's central topic node is before
// its subtopics go in, and a topic record always is); -1 when missing.
qsizetype endOfElement(const QByteArray &content, const QByteArray &start, const QByteArray &end, qsizetype from)
{
    const qsizetype begin = content.indexOf(start, from);
    if (begin < 0)
        return -1;
    const qsizetype closing = content.indexOf(end, begin);
    return closing < 0 ? -1 : closing;
}

// Writes the saved content with each map's records in it: the subtopics
// inside the central topic node, the link lines after it, the topic records
// after the central topic's, where the model would have saved them.  The
// pieces go to the file one after another rather than into one copy.
bool writeSpliced(QFile &out, const QByteArray &content, const std::vector<MapRecords> &maps)
{
    struct Insertion
    {
        qsizetype at;
        QList<QByteArrayView> pieces;
    };
    QList<Insertion> insertions;
    for (const MapRecords &map : maps) {
        const qsizetype nodeEnd = endOfElement(content, "<topic-node id=\"" + map.rootNodeId + '"', "</topic-node>", 0);
        const qsizetype topicEnd = endOfElement(content, "<topic id=\"" + map.centralTopicId + '"', "</topic>", 0);
        if (nodeEnd < 0 || topicEnd < 0)
            return false;
        if (!map.nodes.isEmpty())
            insertions.append({nodeEnd, {"<sub-topics>", map.nodes, "</sub-topics>"}});
        if (!map.lines.isEmpty())
            insertions.append(
                {nodeEnd + qsizetype(sizeof("</topic-node>") - 1), {"<link-lines>", map.lines, "</link-lines>"}});
        insertions.append({topicEnd + qsizetype(sizeof("</topic>") - 1), {map.topics}});
    }
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Insertion &a, const Insertion &b) { return a.at < b.at; });
    const auto write = [&out](QByteArrayView piece) { return out.write(piece.data(), piece.size()) == piece.size(); };
    qsizetype done = 0;
    for (const Insertion &insertion : insertions) {
        if (!write(QByteArrayView(content).sliced(done, insertion.at - done)))
            return false;
        for (const QByteArrayView piece : insertion.pieces)
            if (!write(piece))
                return false;
        done = insertion.at;
    }
    return write(QByteArrayView(content).sliced(done));
}

// Saves the skeleton with the model's own writer, then packs its parts
// again with the records spliced into the content.
bool writePackage(const std::shared_ptr<VLPersistentDocument> &document, const std::vector<MapRecords> &maps,
                  const QString &outputPath, VLError &error)
{
    QTemporaryDir staging;
    if (!staging.isValid()) {
        error = VLError(QStringLiteral("VLFileSaving"), 1, staging.errorString());
        return false;
    }
    const QString skeleton = staging.filePath(QStringLiteral("skeleton.vl5"));
    if (!document->writeToURL(skeleton, QStringLiteral("vl5"), VLPersistentDocument::SaveToOperation, &error))
        return false;
    QList<QPair<QString, QString>> entries;
    for (const QString &name : VLFileIO::entryNames(skeleton)) {
        const QByteArray bytes = VLFileIO::dataForEntry(skeleton, name, VLFileIO::limits().maxTotalSize, &error);
        if (!error.isNull())
            return false;
        const QString file = staging.filePath(QStringLiteral("parts/") + name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            error = VLError(QStringLiteral("VLFileSaving"), 1, out.errorString(), {{VLError::FilePathKey, file}});
            return false;
        }
        const bool written =
            name == QLatin1String("content.xml") ? writeSpliced(out, bytes, maps) : out.write(bytes) == bytes.size();
        if (!written) {
            error = VLError(QStringLiteral("VLFileSaving"), 1,
                            out.error() != QFileDevice::NoError
                                ? out.errorString()
                                : QStringLiteral("The saved content does not hold the central topics"),
                            {{VLError::FilePathKey, file}});
            return false;
        }
        entries.append({name, file});
    }
    return VLFileIO::compressEntries(entries, outputPath, false, &error);
}

void selectFirstMap(VLDDocument *root)
{
    if (!root->maps().isEmpty())
        root->setSelectedMap(root->maps().first().get());
}

} // namespace

bool VLImportedPackageWriter::write(const VLImportedDocument &imported, const QString &outputPath,
                                    VLConverterFailure &failure)
{
    if (!VLConverterOutput::checkOutputPath(outputPath, failure))
        return false;
    const VLKeptDurationUnit keeping;
    Templates templates;
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    document->undoManager()->disableUndoRegistration();
    VLDDocument *root = document->vellumarDocument();
    ResourcesByName resourcesByName;
    std::vector<MapRecords> maps(imported.maps.size());
    for (std::size_t i = 0; i < imported.maps.size(); ++i)
        writeMap(i == 0 ? root->maps().first() : root->createMap(), imported.maps[i], document.get(), templates,
                 resourcesByName, maps[i]);
    selectFirstMap(root);
    VLError error;
    const bool written = writePackage(document, maps, outputPath, error);
    document->close();
    if (!written)
        return VLConverterOutput::notWritten(outputPath, error, failure);
    return true;
}

bool VLImportedPackageWriter::writeThroughModel(const VLImportedDocument &imported, const QString &outputPath,
                                                VLConverterFailure &failure)
{
    if (!VLConverterOutput::checkOutputPath(outputPath, failure))
        return false;
    const VLKeptDurationUnit keeping;
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    document->undoManager()->disableUndoRegistration();
    VLDDocument *root = document->vellumarDocument();
    bool first = true;
    ResourcesByName resourcesByName;
    for (const VLImportedMap &map : imported.maps) {
        const auto target = first ? root->maps().first() : root->createMap();
        first = false;
        buildMap(target, map, document.get(), resourcesByName);
    }
    selectFirstMap(root);
    VLError error;
    const bool written =
        document->writeToURL(outputPath, QStringLiteral("vl5"), VLPersistentDocument::SaveToOperation, &error);
    document->close();
    if (!written)
        return VLConverterOutput::notWritten(outputPath, error, failure);
    return true;
}
