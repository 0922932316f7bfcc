/*
 * Reads an OPML file into one map and appends that map to the document as the last step, so a
 * failure on the way leaves `document.maps` as it was. readOutline fills one topic and calls
 * itself for the nested outlines; a single TreeBounds goes through the whole walk, and a refusal
 * from it ends the read at once.
 */
#include "converter/VLOpmlReader.h"

#include "converter/VLForeignFileReading.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QFileInfo>

namespace {

const QString OpmlFormatName = QStringLiteral("OPML");

bool readOutline(const VLXMLElement &outline, VLImportedTopic &topic, int level,
                 VLForeignFileReading::TreeBounds &bounds, VLConverterFailure &failure)
{
    // Asked before the topic is filled or given children, so a tree past the bounds stops here
    // instead of recursing further.
    if (!bounds.enter(level, failure))
        return false;
    topic.title = outline.attributeForName(u"text");
    topic.notes = outline.attributeForName(u"_note");
    topic.hyperlink = outline.attributeForName(u"url");
    if (topic.hyperlink.isEmpty())
        topic.hyperlink = outline.attributeForName(u"htmlUrl");
    for (const auto &child : outline.elementsForName(u"outline")) {
        // The reference to the new child stays valid during the call, which adds only to the
        // child's own list; this vector grows again after it returns.
        topic.children.emplace_back();
        if (!readOutline(*child, topic.children.back(), level + 1, bounds, failure))
            return false;
    }
    return true;
}

} // namespace

bool VLOpmlReader::read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    const auto root = VLForeignFileReading::readXMLFile(path, OpmlFormatName, QStringLiteral("opml"), failure);
    if (!root)
        return false;
    const auto body = root->firstElementForName(u"body");
    if (!body)
        return VLForeignFileReading::malformed(failure, path, OpmlFormatName, QStringLiteral("The file has no body"));

    VLImportedMap map;
    if (const auto head = root->firstElementForName(u"head"))
        if (const auto title = head->firstElementForName(u"title"))
            map.name = title->stringValue().trimmed();
    VLForeignFileReading::TreeBounds bounds(path);
    const auto outlines = body->elementsForName(u"outline");
    // A body without outlines takes the else branch too and gives a lone central topic. Levels
    // count from 1 at the central topic, so several outlines start at 2.
    if (outlines.size() == 1) {
        if (!readOutline(*outlines.front(), map.centralTopic, 1, bounds, failure))
            return false;
    } else {
        // Several outlines at the top hang below a central topic of their own.
        if (!bounds.enter(1, failure))
            return false;
        map.centralTopic.title = map.name.isEmpty() ? QFileInfo(path).completeBaseName() : map.name;
        for (const auto &outline : outlines) {
            map.centralTopic.children.emplace_back();
            if (!readOutline(*outline, map.centralTopic.children.back(), 2, bounds, failure))
                return false;
        }
    }
    document.maps.push_back(std::move(map));
    return true;
}
