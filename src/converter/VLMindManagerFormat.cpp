/*
 * Turns the XML entry inside a .mmap archive into an imported map, and an imported map back into
 * such an archive. Reading parses the entry into an element tree, finds the central topic, walks
 * down from it recursively and then collects the link lines, which name topics by identifier.
 * Writing streams the same structure into a byte array and hands it to the archive writer once it
 * is complete. The two halves mirror each other, so a change to how one spells a value must be
 * made in the other too.
 */
#include "converter/VLMindManagerFormat.h"

#include "converter/VLConverterOutput.h"
#include "converter/VLForeignFileReading.h"
#include "document/VLFileIO.h"
#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFileInfo>
#include <QXmlStreamWriter>

namespace {

const QString MindManagerFormatName = QStringLiteral("MindManager");
const QString DocumentEntry = QStringLiteral("Document.xml");
const QString ApplicationNamespace = QStringLiteral("http://schemas.mindjet.com/MindManager/Application/2003");
const QString XHTMLNamespace = QStringLiteral("http://www.w3.org/1999/xhtml");
// Priorities are written as "urn:mindjet:Prio1" … "urn:mindjet:Prio9".
const QString PriorityPrefix = QStringLiteral("urn:mindjet:Prio");

// --- Reading -----------------------------------------------------------------------------------

QStringView localName(const QString &qualified)
{
    // "ap:Topic" has its colon at 2 and gives "Topic"; a name without a colon is returned whole.
    // The result is a view into `qualified`, so that string must outlive it.
    const qsizetype colon = qualified.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView(qualified) : QStringView(qualified).mid(colon + 1);
}

std::shared_ptr<VLXMLElement> child(const VLXMLElement &element, QLatin1StringView name)
{
    // Looks at direct children, not deeper descendants, and takes the first match in document
    // order; null when there is none, which callers test for.
    for (const auto &candidate : element.childElements())
        if (localName(candidate->name()) == name)
            return candidate;
    return nullptr;
}

std::vector<std::shared_ptr<VLXMLElement>> children(const VLXMLElement &element, QLatin1StringView name)
{
    std::vector<std::shared_ptr<VLXMLElement>> found;
    for (const auto &candidate : element.childElements())
        if (localName(candidate->name()) == name)
            found.push_back(candidate);
    return found;
}

// What stays the same through one recursive read: the bounds that count the whole tree, and the
// failure they fill in when a topic goes beyond them.
struct MindManagerReading
{
    VLForeignFileReading::TreeBounds &bounds;
    VLConverterFailure &failure;
};

// Fills the fields whose attributes hold usable values. A value that does not parse or is out of
// range leaves the field unset and does not fail the import.
void readTask(const VLXMLElement &task, VLImportedTask &imported)
{
    const QString priority = task.attributeForName(u"TaskPriority");
    if (priority.startsWith(PriorityPrefix)) {
        bool ok = false;
        // "urn:mindjet:Prio3" leaves "3" and gives priority 3; "urn:mindjet:Prio12" parses as 12,
        // is out of range and leaves the priority unset.
        const int value = priority.mid(PriorityPrefix.size()).toInt(&ok);
        if (ok && value >= 1 && value <= 9)
            imported.priority = value;
    }
    // An empty or non-numeric percentage clears `ok`, so an unset percentage stays distinct from a
    // real 0.
    bool ok = false;
    const int percent = task.attributeForName(u"TaskPercentage").toInt(&ok);
    if (ok && percent >= 0 && percent <= 100)
        imported.percentComplete = percent;
    // Text that is not an ISO date gives an invalid QDateTime, which is how the writer recognises
    // a date that is not set.
    imported.start = QDateTime::fromString(task.attributeForName(u"StartDate"), Qt::ISODate);
    imported.due = QDateTime::fromString(task.attributeForName(u"DeadlineDate"), Qt::ISODate);
    // "Ann; ;Bob" splits into "Ann", " " and "Bob"; the blank middle part survives the split and
    // is dropped after trimming.
    for (const QString &name : task.attributeForName(u"Resources").split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (const QString trimmed = name.trimmed(); !trimmed.isEmpty())
            imported.resources.append(trimmed);
}

// Reads one topic and, by recursion, everything below it. `level` is 1 for the central topic.
// `floatingTopics` is non-null just for the central topic, so a FloatingTopics element further
// down is passed over. False means the bounds were exceeded and the failure is set; each caller
// passes that straight up.
bool readTopic(const VLXMLElement &element, VLImportedTopic &topic, int level, MindManagerReading &reading,
               std::vector<VLImportedTopic> *floatingTopics)
{
    // Checked before the topic's content is read or its children are entered, so an oversized or
    // very deep tree stops the walk early.
    if (!reading.bounds.enter(level, reading.failure))
        return false;
    topic.identifier = element.attributeForName(u"OId");
    // The parts are told apart by name, so their order in the file does not matter.
    for (const auto &part : element.childElements()) {
        const QStringView name = localName(part->name());
        if (name == QLatin1String("Text")) {
            topic.title = part->attributeForName(u"PlainText");
        } else if (name == QLatin1String("NotesGroup")) {
            // The XHTML body is preferred; the preview attribute stands in when the body yields no
            // text.
            if (const auto data = child(*part, QLatin1StringView("NotesXhtmlData"))) {
                const QString text = VLForeignFileReading::plainTextOfHTML(*data);
                topic.notes = text.isEmpty() ? data->attributeForName(u"PreviewPlainText") : text;
            }
        } else if (name == QLatin1String("Hyperlink")) {
            topic.hyperlink = part->attributeForName(u"Url");
        } else if (name == QLatin1String("TopicViewGroup")) {
            if (const auto collapsed = child(*part, QLatin1StringView("Collapsed")))
                topic.folded = collapsed->attributeForName(u"Collapsed") == QLatin1String("true");
        } else if (name == QLatin1String("Task")) {
            readTask(*part, topic.task);
        } else if (name == QLatin1String("SubTopics")) {
            for (const auto &sub : children(*part, QLatin1StringView("Topic"))) {
                // The new topic is filled in place. The recursion appends to that topic's own
                // children and not to this vector, so the reference from back() stays valid during
                // the call.
                topic.children.emplace_back();
                if (!readTopic(*sub, topic.children.back(), level + 1, reading, nullptr))
                    return false;
            }
        } else if (name == QLatin1String("FloatingTopics") && floatingTopics) {
            for (const auto &floating : children(*part, QLatin1StringView("Topic"))) {
                floatingTopics->emplace_back();
                // Floating topics start at level 2, the same depth as the central topic's direct
                // subtopics.
                if (!readTopic(*floating, floatingTopics->back(), 2, reading, nullptr))
                    return false;
            }
        }
    }
    return true;
}

// The topic a relationship's connection group names.
QString connectionEnd(const VLXMLElement &relationship, QLatin1StringView index)
{
    // Index "0" marks the start and "1" the end, as writeConnection writes them. A matching group
    // without a reference does not end the search; an empty string is returned when no group gives
    // one.
    for (const auto &group : children(relationship, QLatin1StringView("ConnectionGroup"))) {
        if (group->attributeForName(u"Index") != index)
            continue;
        if (const auto connection = child(*group, QLatin1StringView("Connection")))
            if (const auto reference = child(*connection, QLatin1StringView("ObjectReference")))
                return reference->attributeForName(u"OIdRef");
    }
    return QString();
}

// --- Writing -----------------------------------------------------------------------------------

struct MindManagerWriting
{
    QXmlStreamWriter &xml;
    int nextIdentifier = 1;

    QString identifierFor(const VLImportedTopic &topic) { return identifier(topic.identifier); }
    QString identifier(const QString &given)
    {
        // Topics and relationships without an identifier draw from the same counter: "vl-1",
        // "vl-2" and so on. A given identifier goes through the same xmlText call as the link line
        // ends, so the two still match in the file.
        return given.isEmpty() ? QStringLiteral("vl-%1").arg(nextIdentifier++) : VLConverterOutput::xmlText(given);
    }
};

void writeTask(QXmlStreamWriter &xml, const VLImportedTask &task)
{
    // No Task element is written for a topic without any of these. The tests on priority and
    // percentage ask whether a value is present, so a percentage of 0 still gets written.
    if (!task.priority && !task.percentComplete && !task.start.isValid() && !task.due.isValid()
        && task.resources.isEmpty())
        return;
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("Task"));
    if (task.priority)
        xml.writeAttribute(QStringLiteral("TaskPriority"), PriorityPrefix + QString::number(*task.priority));
    if (task.percentComplete)
        xml.writeAttribute(QStringLiteral("TaskPercentage"), QString::number(*task.percentComplete));
    // Dates go out in UTC: 10:00 at two hours ahead of UTC is written as 08:00:00Z, which reads
    // back as the same instant.
    if (task.start.isValid())
        xml.writeAttribute(QStringLiteral("StartDate"), task.start.toUTC().toString(Qt::ISODate));
    if (task.due.isValid())
        xml.writeAttribute(QStringLiteral("DeadlineDate"), task.due.toUTC().toString(Qt::ISODate));
    // readTask splits at the semicolon and trims, so the space after it does not end up in a name.
    if (!task.resources.isEmpty())
        xml.writeAttribute(QStringLiteral("Resources"),
                           VLConverterOutput::xmlText(task.resources.join(QStringLiteral("; "))));
    xml.writeEndElement();
}

// The counterpart of readTopic: `floating` is given for the central topic and null for the rest.
void writeTopic(MindManagerWriting &writing, const VLImportedTopic &topic, const std::vector<VLImportedTopic> *floating)
{
    QXmlStreamWriter &xml = writing.xml;
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("Topic"));
    // Attributes must follow their start element directly, so the identifier is written before any
    // child element is opened.
    xml.writeAttribute(QStringLiteral("OId"), writing.identifierFor(topic));
    if (!topic.children.empty()) {
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("SubTopics"));
        for (const VLImportedTopic &sub : topic.children)
            writeTopic(writing, sub, nullptr);
        xml.writeEndElement();
    }
    if (floating && !floating->empty()) {
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("FloatingTopics"));
        for (const VLImportedTopic &free : *floating)
            writeTopic(writing, free, nullptr);
        xml.writeEndElement();
    }
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("Text"));
    xml.writeAttribute(QStringLiteral("PlainText"), VLConverterOutput::xmlText(topic.title));
    xml.writeEndElement();
    if (!topic.notes.isEmpty()) {
        const QString notes = VLConverterOutput::xmlText(topic.notes);
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("NotesGroup"));
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("NotesXhtmlData"));
        xml.writeAttribute(QStringLiteral("PreviewPlainText"), notes);
        xml.writeStartElement(XHTMLNamespace, QStringLiteral("html"));
        // Each line becomes its own paragraph, an empty line an empty one: "a\n\nb" gives three.
        for (const QString &line : notes.split(QLatin1Char('\n')))
            xml.writeTextElement(XHTMLNamespace, QStringLiteral("p"), line);
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    }
    if (!topic.hyperlink.isEmpty()) {
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("Hyperlink"));
        xml.writeAttribute(QStringLiteral("Url"), VLConverterOutput::xmlText(topic.hyperlink));
        xml.writeEndElement();
    }
    writeTask(xml, topic.task);
    // A fold is written just for topics that have something to hide; a missing view group means
    // unfolded.
    if (topic.folded && !topic.children.empty()) {
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("TopicViewGroup"));
        xml.writeAttribute(QStringLiteral("ViewIndex"), QStringLiteral("0"));
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("Collapsed"));
        xml.writeAttribute(QStringLiteral("Collapsed"), QStringLiteral("true"));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// Writes the nesting that connectionEnd walks: group, connection, then the reference holding the
// topic's identifier.
void writeConnection(QXmlStreamWriter &xml, const QString &index, const QString &identifier)
{
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("ConnectionGroup"));
    xml.writeAttribute(QStringLiteral("Index"), index);
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("Connection"));
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("ObjectReference"));
    xml.writeAttribute(QStringLiteral("OIdRef"), identifier);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
}

} // namespace

bool VLMindManagerReader::read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    if (!QFileInfo(path).isFile())
        return failure.set(VLConverterStatus::BadInput, QStringLiteral("The file %1 could not be read.").arg(path),
                           QStringLiteral("No such file"));
    VLError error;
    // The size limit is passed to the extraction itself, so it applies before any XML is parsed.
    const QByteArray bytes = VLFileIO::dataForEntry(path, DocumentEntry, VLImportLimits::MaximumInputSize, &error);
    if (!error.isNull()) {
        return VLForeignFileReading::malformedArchive(failure, path, MindManagerFormatName, error);
    }
    const auto xml = VLForeignFileReading::parseXML(bytes, path, MindManagerFormatName, failure);
    if (!xml)
        return false;
    const auto root = xml->rootElement();
    // A root that is not a Map leaves this null, and so ends in the same failure as a map without
    // a central topic.
    const auto oneTopic =
        localName(root->name()) == QLatin1String("Map") ? child(*root, QLatin1StringView("OneTopic")) : nullptr;
    const auto central = oneTopic ? child(*oneTopic, QLatin1StringView("Topic")) : nullptr;
    if (!central)
        return VLForeignFileReading::malformed(failure, path, MindManagerFormatName,
                                               QStringLiteral("The map has no central topic"));
    // Built locally and moved into the document at the very end, so a failed read adds no partial
    // map to it.
    VLImportedMap map;
    VLForeignFileReading::TreeBounds bounds(path);
    MindManagerReading reading{bounds, failure};
    if (!readTopic(*central, map.centralTopic, 1, reading, &map.centralTopic.floatingTopics))
        return false;
    if (const auto relationships = child(*root, QLatin1StringView("Relationships"))) {
        for (const auto &relationship : children(*relationships, QLatin1StringView("Relationship"))) {
            const QString start = connectionEnd(*relationship, QLatin1StringView("0"));
            const QString end = connectionEnd(*relationship, QLatin1StringView("1"));
            // A line needs both ends; one with an end that names no topic is left out and the
            // import goes on.
            if (!start.isEmpty() && !end.isEmpty())
                map.linkLines.push_back({start, end});
        }
    }
    document.maps.push_back(std::move(map));
    return true;
}

bool VLMindManagerWriter::write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure)
{
    if (document.maps.empty())
        return VLConverterOutput::notWritten(path, QStringLiteral("There is no map to export"), failure);
    const VLImportedMap &map = document.maps.front();
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    // Declared before the first start element, so that both namespaces land on the root and the
    // elements below use these prefixes instead of generated ones.
    xml.writeNamespace(ApplicationNamespace, QStringLiteral("ap"));
    xml.writeNamespace(XHTMLNamespace, QStringLiteral("xhtml"));
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("Map"));
    xml.writeStartElement(ApplicationNamespace, QStringLiteral("OneTopic"));
    MindManagerWriting writing{xml};
    writeTopic(writing, map.centralTopic, &map.centralTopic.floatingTopics);
    xml.writeEndElement();
    if (!map.linkLines.empty()) {
        xml.writeStartElement(ApplicationNamespace, QStringLiteral("Relationships"));
        for (const VLImportedLinkLine &line : map.linkLines) {
            xml.writeStartElement(ApplicationNamespace, QStringLiteral("Relationship"));
            // An empty identifier asks for the next one from the counter, which carries on from
            // where the topics left it.
            xml.writeAttribute(QStringLiteral("OId"), writing.identifier(QString()));
            writeConnection(xml, QStringLiteral("0"), VLConverterOutput::xmlText(line.startIdentifier));
            writeConnection(xml, QStringLiteral("1"), VLConverterOutput::xmlText(line.endIdentifier));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // The XML is finished in memory by now, so the archive step never sees a half-written entry.
    return VLConverterOutput::writeArchive(path, {{DocumentEntry, bytes}}, failure);
}
