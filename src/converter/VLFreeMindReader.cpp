/*
 * Turns the XML tree of a FreeMind map into one VLImportedMap. The static read() checks the root
 * and finds the central node, then readNode() descends depth first, filling each topic in place.
 * One FreeMindReading goes down the whole recursion, so the topic count, the failure and the link
 * lines are shared by every level. The finished map joins the document only after the whole tree
 * has been read.
 */
#include "converter/VLFreeMindReader.h"

#include "converter/VLForeignFileReading.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

namespace {

const QString FreeMindFormatName = QStringLiteral("FreeMind");

struct FreeMindReading
{
    VLForeignFileReading::TreeBounds &bounds;
    VLConverterFailure &failure;
    std::vector<VLImportedLinkLine> &linkLines;
};

bool readNode(const VLXMLElement &node, VLImportedTopic &topic, int level, FreeMindReading &reading)
{
    // Checked before anything is stored or descended into, so this also bounds the recursion.
    if (!reading.bounds.enter(level, reading.failure))
        return false;
    topic.identifier = node.attributeForName(u"ID");
    topic.title = node.attributeForName(u"TEXT");
    topic.hyperlink = node.attributeForName(u"LINK");
    topic.folded = node.attributeForName(u"FOLDED") == QLatin1String("true");
    // The central topic is level 1, so only its direct children, level 2, can take a side;
    // POSITION deeper down is ignored.
    topic.secondSide = level == 2 && node.attributeForName(u"POSITION") == QLatin1String("left");
    topic.textColor = VLForeignFileReading::colorFromText(node.attributeForName(u"COLOR"));
    topic.fillColor = VLForeignFileReading::colorFromText(node.attributeForName(u"BACKGROUND_COLOR"));
    for (const auto &child : node.childElements()) {
        const QString name = child->name();
        if (name == QLatin1String("node")) {
            topic.children.emplace_back();
            // The reference to back() stays valid: the recursion grows the child's own vector, not
            // this one.
            if (!readNode(*child, topic.children.back(), level + 1, reading))
                return false;
        } else if (name == QLatin1String("richcontent")) {
            const QString type = child->attributeForName(u"TYPE");
            const QString text = VLForeignFileReading::plainTextOfHTML(*child);
            // Replaces the title taken from TEXT, even when the rich text comes out empty.
            if (type == QLatin1String("NODE"))
                topic.title = text;
            else if (type == QLatin1String("NOTE"))
                topic.notes = text;
        } else if (name == QLatin1String("arrowlink")) {
            // The destination may come later in the file, so identifiers are stored unresolved.
            const QString destination = child->attributeForName(u"DESTINATION");
            if (!topic.identifier.isEmpty() && !destination.isEmpty())
                reading.linkLines.push_back({topic.identifier, destination});
        }
    }
    return true;
}

} // namespace

bool VLFreeMindReader::read(const QString &path, VLImportedDocument &document, VLConverterFailure &failure)
{
    const auto root = VLForeignFileReading::readXMLFile(path, FreeMindFormatName, QStringLiteral("map"), failure);
    if (!root)
        return false;
    const auto central = root->firstElementForName(u"node");
    if (!central)
        return VLForeignFileReading::malformed(failure, path, FreeMindFormatName,
                                               QStringLiteral("The map has no node"));

    VLImportedMap map;
    VLForeignFileReading::TreeBounds bounds(path);
    // Refers to map.linkLines, so the map may be moved only once readNode() has returned.
    FreeMindReading reading{bounds, failure, map.linkLines};
    if (!readNode(*central, map.centralTopic, 1, reading))
        return false;
    document.maps.push_back(std::move(map));
    return true;
}
