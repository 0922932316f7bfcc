/*
 * Turns an XMind archive into imported maps, one for each sheet. The entry point takes
 * content.json when it can be read and tries content.xml on one particular error; each form has
 * its own recursive topic reader, but both fill the same structures. While a sheet is read,
 * detached topics gather in a shared XMindReading, and they move under the sheet's central topic
 * only once its whole tree is done. Relationships are kept as pairs of topic identifiers and are
 * not resolved here. A failure anywhere ends the whole read, so callers must go by the returned
 * bool.
 */
#include "converter/VLXMindReader.h"

#include "converter/VLForeignFileReading.h"
#include "document/VLFileIO.h"
#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <deque>

namespace {

const QString XMindFormatName = QStringLiteral("XMind");

// The entry "content.json" or "content.xml" read into memory is held to
// the import's own bound on input.
constexpr qint64 MaximumContentSize = VLImportLimits::MaximumInputSize;

// State shared by the whole recursion over a document's sheets. The bounds and the failure belong
// to the caller and must outlive it; the floating topics belong to the sheet being read and must
// be taken before the next one starts.
struct XMindReading
{
    VLForeignFileReading::TreeBounds &bounds;
    VLConverterFailure &failure;
    // Detached topics at any depth stand free in the map.  A deque, since
    // one is added while another of them may still be read.
    std::deque<VLImportedTopic> floatingTopics;

    // Moves the floating topics read into the map.
    void takeFloatingTopics(VLImportedMap &map)
    {
        // Call this only after the sheet's recursion has returned: until then a reader may still
        // hold a reference to a topic in the deque, and moving it would empty the topic under that
        // reader.
        for (VLImportedTopic &topic : floatingTopics)
            map.centralTopic.floatingTopics.push_back(std::move(topic));
        // The moved-from topics are dropped here; otherwise the next sheet would receive them
        // again as blank floating topics.
        floatingTopics.clear();
    }
};

// --- content.json ------------------------------------------------------------------------------

bool readJSONTopic(const QJsonObject &object, VLImportedTopic &topic, int level, XMindReading &reading)
{
    // Checked before the topic is filled, so a tree beyond the bounds stops here instead of
    // recursing further. Each caller passes the false straight up.
    if (!reading.bounds.enter(level, reading.failure))
        return false;
    // Missing keys and values of another type need no checks: Qt's JSON accessors turn them into
    // an empty string, object or array. A topic without notes, for instance, passes through two
    // empty objects and ends with empty notes.
    topic.identifier = object.value(QLatin1String("id")).toString();
    topic.title = object.value(QLatin1String("title")).toString();
    topic.hyperlink = object.value(QLatin1String("href")).toString();
    topic.folded = object.value(QLatin1String("branch")).toString() == QLatin1String("folded");
    topic.notes = object.value(QLatin1String("notes"))
                      .toObject()
                      .value(QLatin1String("plain"))
                      .toObject()
                      .value(QLatin1String("content"))
                      .toString();
    const QJsonObject children = object.value(QLatin1String("children")).toObject();
    for (const QJsonValue child : children.value(QLatin1String("attached")).toArray()) {
        // The child is added first and filled in place. The reference stays good during the call
        // because deeper levels add only to their own children or to the floating topics, not to
        // this list.
        topic.children.emplace_back();
        if (!readJSONTopic(child.toObject(), topic.children.back(), level + 1, reading))
            return false;
    }
    for (const QJsonValue child : children.value(QLatin1String("detached")).toArray()) {
        reading.floatingTopics.emplace_back();
        // A detached topic restarts at level 2, since it ends up directly under the central topic,
        // which is level 1. One found below a level 5 topic is therefore read at 2, and its own
        // attached children at 3.
        if (!readJSONTopic(child.toObject(), reading.floatingTopics.back(), 2, reading))
            return false;
    }
    return true;
}

bool readJSONSheet(const QJsonObject &sheet, VLImportedMap &map, XMindReading &reading)
{
    map.name = sheet.value(QLatin1String("title")).toString();
    if (!readJSONTopic(sheet.value(QLatin1String("rootTopic")).toObject(), map.centralTopic, 1, reading))
        return false;
    // Done once the whole tree is read, so detached topics from every depth of this sheet land on
    // its central topic, in the order they were met.
    reading.takeFloatingTopics(map);
    for (const QJsonValue value : sheet.value(QLatin1String("relationships")).toArray()) {
        const QJsonObject relationship = value.toObject();
        // Both ends are identifiers as stored in the topics' `id`. An end that matches no topic is
        // passed on as it is.
        map.linkLines.push_back({relationship.value(QLatin1String("end1Id")).toString(),
                                 relationship.value(QLatin1String("end2Id")).toString()});
    }
    return true;
}

bool readJSON(const QByteArray &bytes, const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (json.isNull())
        return VLForeignFileReading::malformed(
            failure, path, XMindFormatName,
            QStringLiteral("content.json at offset %1: %2").arg(error.offset).arg(error.errorString()));
    // An array is taken as the list of sheets, while a lone object counts as a single sheet if it
    // has a root topic. Anything else leaves the list empty and fails below.
    QJsonArray sheets;
    if (json.isArray())
        sheets = json.array();
    else if (json.object().contains(QLatin1String("rootTopic")))
        sheets.append(json.object());
    if (sheets.isEmpty())
        return VLForeignFileReading::malformed(failure, path, XMindFormatName,
                                               QStringLiteral("content.json holds no sheet"));
    // One bounds object and one reading serve all sheets, not a fresh pair for each.
    VLForeignFileReading::TreeBounds bounds(path);
    XMindReading reading{bounds, failure, {}};
    for (const QJsonValue sheet : sheets) {
        // Tested here because a missing root would otherwise turn into an empty object and import
        // as a blank central topic.
        if (!sheet.toObject().value(QLatin1String("rootTopic")).isObject())
            return VLForeignFileReading::malformed(failure, path, XMindFormatName,
                                                   QStringLiteral("A sheet of content.json has no root topic"));
        VLImportedMap map;
        if (!readJSONSheet(sheet.toObject(), map, reading))
            return false;
        // Maps of earlier sheets stay in `document` when a later sheet fails.
        document.maps.push_back(std::move(map));
    }
    return true;
}

// --- content.xml -------------------------------------------------------------------------------

QString childText(const VLXMLElement &element, QStringView name)
{
    // A missing element gives an empty string, so callers need not tell it from an empty one.
    const auto child = element.firstElementForName(name);
    return child ? child->stringValue() : QString();
}

bool readXMLTopic(const VLXMLElement &element, VLImportedTopic &topic, int level, XMindReading &reading)
{
    if (!reading.bounds.enter(level, reading.failure))
        return false;
    topic.identifier = element.attributeForName(u"id");
    topic.title = childText(element, u"title");
    topic.hyperlink = element.attributeForName(u"xlink:href");
    topic.folded = element.attributeForName(u"branch") == QLatin1String("folded");
    if (const auto notes = element.firstElementForName(u"notes"))
        topic.notes = childText(*notes, u"plain");
    const auto children = element.firstElementForName(u"children");
    if (!children)
        return true;
    for (const auto &topics : children->elementsForName(u"topics")) {
        // Only the type "detached" makes topics float. A group with another type, or with none, is
        // read as attached.
        const bool detached = topics->attributeForName(u"type") == QLatin1String("detached");
        for (const auto &child : topics->elementsForName(u"topic")) {
            VLImportedTopic *read = nullptr;
            if (detached) {
                // Needs a container whose elements stay put: `topic` may itself be in this deque,
                // and its remaining children are still to be added after the nested call returns.
                read = &reading.floatingTopics.emplace_back();
            } else {
                read = &topic.children.emplace_back();
            }
            if (!readXMLTopic(*child, *read, detached ? 2 : level + 1, reading))
                return false;
        }
    }
    return true;
}

bool readXML(const QByteArray &bytes, const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    const auto xml = VLForeignFileReading::parseXML(bytes, path, XMindFormatName, failure);
    if (!xml)
        return false;
    const auto root = xml->rootElement();
    const auto sheets = root->elementsForName(u"sheet");
    if (root->name() != QLatin1String("xmap-content") || sheets.empty())
        return VLForeignFileReading::malformed(failure, path, XMindFormatName,
                                               QStringLiteral("content.xml holds no sheet"));
    VLForeignFileReading::TreeBounds bounds(path);
    XMindReading reading{bounds, failure, {}};
    for (const auto &sheet : sheets) {
        // The sheet's first topic element is its root; unlike the JSON form, it has no key of its
        // own.
        const auto topic = sheet->firstElementForName(u"topic");
        if (!topic)
            return VLForeignFileReading::malformed(failure, path, XMindFormatName,
                                                   QStringLiteral("A sheet of content.xml has no root topic"));
        VLImportedMap map;
        map.name = childText(*sheet, u"title");
        if (!readXMLTopic(*topic, map.centralTopic, 1, reading))
            return false;
        reading.takeFloatingTopics(map);
        if (const auto relationships = sheet->firstElementForName(u"relationships")) {
            for (const auto &relationship : relationships->elementsForName(u"relationship"))
                map.linkLines.push_back(
                    {relationship->attributeForName(u"end1"), relationship->attributeForName(u"end2")});
        }
        document.maps.push_back(std::move(map));
    }
    return true;
}

} // namespace

bool VLXMindReader::read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    if (!QFileInfo(path).isFile())
        return failure.set(VLConverterStatus::BadInput, QStringLiteral("The file %1 could not be read.").arg(path),
                           QStringLiteral("No such file"));
    // Only the one entry is inflated, after the checks of the whole entry
    // list that every archive a user opens gets.
    VLError error;
    QByteArray bytes = VLFileIO::dataForEntry(path, QStringLiteral("content.json"), MaximumContentSize, &error);
    // Success is judged by the error, not by the bytes, so an empty content.json goes to the JSON
    // parser and fails there instead of falling back to content.xml.
    if (error.isNull())
        return readJSON(bytes, path, document, failure);
    if (error.domain() == VLFileIO::PosixErrorDomain && error.code() == 11) {
        // Cleared so that the test after the second attempt sees only that attempt's result. If
        // content.xml fails too, its error is the one reported.
        error = VLError();
        bytes = VLFileIO::dataForEntry(path, QStringLiteral("content.xml"), MaximumContentSize, &error);
        if (error.isNull())
            return readXML(bytes, path, document, failure);
    }
    return VLForeignFileReading::malformedArchive(failure, path, XMindFormatName, error);
}
