/*
 * Turns the tree below the central topic into tabbed text or OPML by walking it depth first, each
 * topic before its children. Both writers refuse a document without maps first, then build the
 * whole result in memory and hand it to VLConverterOutput::writeFile in one call at the end.
 */
#include "converter/VLOutlineWriters.h"

#include "converter/VLConverterOutput.h"

#include <QXmlStreamWriter>

namespace {

bool noMap(const QString &path, VLConverterFailure &failure)
{
    return VLConverterOutput::notWritten(path, QStringLiteral("There is no map to export"), failure);
}

// Line breaks and tabs carry the structure of the text export, so each becomes one space: a CR LF
// inside a title leaves two. Trimming comes last to drop the spaces made from breaks at either end
// as well.
QString oneLine(const QString &title)
{
    QString line = VLConverterOutput::xmlText(title);
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return line.trimmed();
}

// Level 0, the central topic, gets no tab and its children one. Each line ends in a line feed, the
// last one too.
void appendLines(const VLImportedTopic &topic, int level, QString &out)
{
    out += QString(level, QLatin1Char('\t'));
    out += oneLine(topic.title);
    out += QLatin1Char('\n');
    for (const VLImportedTopic &child : topic.children)
        appendLines(child, level + 1, out);
}

void writeOutline(QXmlStreamWriter &xml, const VLImportedTopic &topic)
{
    xml.writeStartElement(QStringLiteral("outline"));
    xml.writeAttribute(QStringLiteral("text"), VLConverterOutput::xmlText(topic.title));
    // Notes and link are left out when empty, while `text` is written even for an empty title.
    if (!topic.notes.isEmpty())
        xml.writeAttribute(QStringLiteral("_note"), VLConverterOutput::xmlText(topic.notes));
    if (!topic.hyperlink.isEmpty())
        xml.writeAttribute(QStringLiteral("url"), VLConverterOutput::xmlText(topic.hyperlink));
    // Children are written before the end element, since nesting alone gives their level in OPML.
    for (const VLImportedTopic &child : topic.children)
        writeOutline(xml, child);
    xml.writeEndElement();
}

} // namespace

bool VLTextWriter::write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure)
{
    if (document.maps.empty())
        return noMap(path, failure);
    QString text;
    appendLines(document.maps.front().centralTopic, 0, text);
    return VLConverterOutput::writeFile(path, text.toUtf8(), failure);
}

bool VLOpmlWriter::write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure)
{
    if (document.maps.empty())
        return noMap(path, failure);
    const VLImportedMap &map = document.maps.front();
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), VLConverterOutput::xmlText(map.name));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    writeOutline(xml, map.centralTopic);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return VLConverterOutput::writeFile(path, bytes, failure);
}
