/*
 * Turns the first map of an imported document into a Word document or a PowerPoint presentation,
 * both of them Office Open XML packages. Each XML part is built in memory as a byte array, and the
 * finished list of named parts goes to VLConverterOutput::writeArchive in one call. The parts
 * refer to each other by relationship ids, so an id written into a part must match an entry in
 * that part's .rels file, and a part's name must agree between the archive, the content types and
 * the relationship targets. Hyperlinks and slides add relationships as they are produced, so those
 * lists are serialized only after the content that fills them. In Word the topic tree becomes
 * nested headings; in PowerPoint a first-level topic becomes a slide and its descendants become
 * bullets.
 */
#include "converter/VLOfficeWriters.h"

#include "converter/VLConverterOutput.h"

#include <QXmlStreamWriter>

#include <functional>

namespace {

// Elements are written with these full URIs. The prefixes, or the default binding, come from the
// writeNamespace and writeDefaultNamespace calls made just before a part's root element.
const QString RelationshipsNamespace = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString ContentTypesNamespace = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
// Serves two purposes: the namespace of the r:id attributes inside parts, and the base that a
// relationship's short type is appended to in relationshipsPart.
const QString DocumentRelationships =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString WordNamespace = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString DrawingNamespace = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString PresentationNamespace = QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main");
// Ends in a dot because contentTypesPart appends the rest directly: "theme+xml" gives
// "application/vnd.openxmlformats-officedocument.theme+xml".
const QString OfficeType = QStringLiteral("application/vnd.openxmlformats-officedocument.");

using Parts = QList<QPair<QString, QByteArray>>;
using Body = std::function<void(QXmlStreamWriter &)>;

// One XML part: the declaration, then what `body` writes.
QByteArray xmlPart(const Body &body)
{
    // The writer appends straight into this array. The body runs before the function returns, so
    // callers can pass lambdas that capture their locals by reference and even change them, as the
    // Word export does with its relationship list.
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    // The second argument writes standalone="yes" into the declaration.
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    body(xml);
    xml.writeEndDocument();
    return bytes;
}

// One entry of a .rels part. The id has to be unique within that part only, which is why several
// parts here can each have their own "rId1".
struct Relationship
{
    QString id;
    QString type; // the last word of the type's URI: "officeDocument", "hyperlink"…
    // For an internal part this is a path relative to the folder of the part that owns the
    // relationships, hence the "../" in slide and layout targets. For an external one it is the
    // address itself.
    QString target;
    // Has to be true for hyperlinks: without TargetMode="External" a reader takes the target for a
    // part inside the package.
    bool external = false;
};

QByteArray relationshipsPart(const QList<Relationship> &relationships)
{
    return xmlPart([&](QXmlStreamWriter &xml) {
        // Declared before the root is opened, so the writer attaches it to that root and the
        // elements carry no prefix.
        xml.writeDefaultNamespace(RelationshipsNamespace);
        xml.writeStartElement(RelationshipsNamespace, QStringLiteral("Relationships"));
        for (const Relationship &relationship : relationships) {
            xml.writeStartElement(RelationshipsNamespace, QStringLiteral("Relationship"));
            xml.writeAttribute(QStringLiteral("Id"), relationship.id);
            // The short type is completed here: "slide" becomes the officeDocument relationships
            // URI followed by "/slide".
            xml.writeAttribute(QStringLiteral("Type"), DocumentRelationships + QLatin1Char('/') + relationship.type);
            xml.writeAttribute(QStringLiteral("Target"), relationship.target);
            if (relationship.external)
                xml.writeAttribute(QStringLiteral("TargetMode"), QStringLiteral("External"));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    });
}

// `overrides`: (part name without the leading slash, content type after
// "application/vnd.openxmlformats-officedocument.").
QByteArray contentTypesPart(const QList<QPair<QString, QString>> &overrides)
{
    return xmlPart([&](QXmlStreamWriter &xml) {
        xml.writeDefaultNamespace(ContentTypesNamespace);
        xml.writeStartElement(ContentTypesNamespace, QStringLiteral("Types"));
        // writeEmptyElement needs no matching end call. The attributes written right after it
        // belong to it, and the next element closes it. The whole file relies on this.
        xml.writeEmptyElement(ContentTypesNamespace, QStringLiteral("Default"));
        xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("rels"));
        xml.writeAttribute(QStringLiteral("ContentType"),
                           QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
        // The fallback for .xml parts says only that they are XML. A part whose role matters to
        // the reading program therefore needs an entry in the overrides.
        xml.writeEmptyElement(ContentTypesNamespace, QStringLiteral("Default"));
        xml.writeAttribute(QStringLiteral("Extension"), QStringLiteral("xml"));
        xml.writeAttribute(QStringLiteral("ContentType"), QStringLiteral("application/xml"));
        for (const auto &[part, type] : overrides) {
            xml.writeEmptyElement(ContentTypesNamespace, QStringLiteral("Override"));
            // Content types name parts by absolute path, whereas archive entries have no leading
            // slash. It is added here so that callers can use the same string for both.
            xml.writeAttribute(QStringLiteral("PartName"), QLatin1Char('/') + part);
            xml.writeAttribute(QStringLiteral("ContentType"), OfficeType + type);
        }
        xml.writeEndElement();
    });
}

// The topics below the central topic in the order a document reads them:
// its children, then the floating topics.
std::vector<const VLImportedTopic *> firstLevel(const VLImportedTopic &central)
{
    // The pointers refer to topics inside `central`, so the result is usable only while that topic
    // exists and its lists stay unchanged.
    std::vector<const VLImportedTopic *> topics;
    for (const VLImportedTopic &child : central.children)
        topics.push_back(&child);
    for (const VLImportedTopic &floating : central.floatingTopics)
        topics.push_back(&floating);
    return topics;
}

// Splits text into one string per line. Blank lines are kept, and empty input yields a list with
// one empty string rather than an empty list, so callers that want nothing for empty text must
// test for it first.
QStringList lines(const QString &text)
{
    return VLConverterOutput::xmlText(text).split(QLatin1Char('\n'));
}

// --- Word --------------------------------------------------------------------------------------

struct WordWriting
{
    QXmlStreamWriter &xml;
    // Holds hyperlinks only. The relationship to the styles part is kept outside, so the size of
    // this list gives the next free number.
    QList<Relationship> relationships;
};

// Writes one run of text. With `linkStyle` the run refers to the character style whose id is
// "Hyperlink", which wordStyles defines; the two names must stay equal for links to look like
// links.
void writeWordRun(QXmlStreamWriter &xml, const QString &text, bool linkStyle)
{
    xml.writeStartElement(WordNamespace, QStringLiteral("r"));
    if (linkStyle) {
        xml.writeStartElement(WordNamespace, QStringLiteral("rPr"));
        xml.writeEmptyElement(WordNamespace, QStringLiteral("rStyle"));
        xml.writeAttribute(WordNamespace, QStringLiteral("val"), QStringLiteral("Hyperlink"));
        xml.writeEndElement();
    }
    xml.writeStartElement(WordNamespace, QStringLiteral("t"));
    // Without this attribute Word drops spaces at the start and end of the text.
    xml.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    xml.writeCharacters(text);
    xml.writeEndElement();
    xml.writeEndElement();
}

// A paragraph of the style; `indent` in twentieths of a point.
void writeWordParagraph(WordWriting &writing, const QString &style, int indent, const QString &text,
                        const QString &hyperlink = QString())
{
    QXmlStreamWriter &xml = writing.xml;
    xml.writeStartElement(WordNamespace, QStringLiteral("p"));
    // Paragraph properties must come before the runs, and the style reference before the indent,
    // to follow the schema's order.
    xml.writeStartElement(WordNamespace, QStringLiteral("pPr"));
    xml.writeEmptyElement(WordNamespace, QStringLiteral("pStyle"));
    xml.writeAttribute(WordNamespace, QStringLiteral("val"), style);
    // An indent of 0 is left out, so the paragraph takes whatever its style gives.
    if (indent > 0) {
        xml.writeEmptyElement(WordNamespace, QStringLiteral("ind"));
        xml.writeAttribute(WordNamespace, QStringLiteral("left"), QString::number(indent));
    }
    xml.writeEndElement();
    const QString clean = VLConverterOutput::xmlText(text);
    if (hyperlink.isEmpty()) {
        writeWordRun(xml, clean, false);
    } else {
        // Numbering starts at rId1 and follows the order of the links in the document: with two
        // links recorded, the next one is rId3. A repeated address gets a new relationship each
        // time. It cannot collide with the styles relationship, which uses rId0.
        const QString id = QStringLiteral("rId%1").arg(writing.relationships.size() + 1);
        writing.relationships.append({id, QStringLiteral("hyperlink"), VLConverterOutput::xmlText(hyperlink), true});
        // The element wraps the run and carries just the id; the address itself lives in the
        // document's .rels part.
        xml.writeStartElement(WordNamespace, QStringLiteral("hyperlink"));
        xml.writeAttribute(DocumentRelationships, QStringLiteral("id"), id);
        writeWordRun(xml, clean, true);
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// Writes notes as one "Normal" paragraph per line, with the indent of the topic they belong to.
// Blank lines inside the notes become empty paragraphs.
void writeWordNotes(WordWriting &writing, const QString &notes, int indent)
{
    // Needed because lines() returns one empty string for empty text, which would put an empty
    // paragraph below each topic without notes.
    if (notes.isEmpty())
        return;
    for (const QString &line : lines(notes))
        writeWordParagraph(writing, QStringLiteral("Normal"), indent, line);
}

// Levels 1 to 9 are headings; deeper ones list paragraphs indented a
// quarter inch more per level.
void writeWordTopic(WordWriting &writing, const VLImportedTopic &topic, int level)
{
    // 360 twentieths of a point are 18 points, a quarter of an inch. Level 9 gives 0, level 10
    // gives 360 and level 12 gives 1080.
    const int indent = level > 9 ? (level - 9) * 360 : 0;
    // These ids must match the ones wordStyles defines, which are Heading1 to Heading9 and
    // ListParagraph. The limit of 9 here goes together with the loop there.
    const QString style = level > 9 ? QStringLiteral("ListParagraph") : QStringLiteral("Heading%1").arg(level);
    writeWordParagraph(writing, style, indent, topic.title, topic.hyperlink);
    writeWordNotes(writing, topic.notes, indent);
    // Depth first, so a topic's whole branch is written before its next sibling. That is what
    // makes the headings form the right outline. The call depth equals the depth of the topic
    // tree.
    for (const VLImportedTopic &child : topic.children)
        writeWordTopic(writing, child, level + 1);
}

// Writes one style definition. An `outlineLevel` below 0 leaves out the paragraph properties and a
// `halfPoints` of 0 leaves out the size, so that the style inherits both. The children are written
// in the schema's order: name, basedOn, qFormat, pPr, rPr.
void writeWordStyle(QXmlStreamWriter &xml, const QString &type, const QString &id, const QString &name,
                    int outlineLevel, int halfPoints, bool bold)
{
    xml.writeStartElement(WordNamespace, QStringLiteral("style"));
    xml.writeAttribute(WordNamespace, QStringLiteral("type"), type);
    xml.writeAttribute(WordNamespace, QStringLiteral("styleId"), id);
    xml.writeEmptyElement(WordNamespace, QStringLiteral("name"));
    xml.writeAttribute(WordNamespace, QStringLiteral("val"), name);
    // Normal is the root of the paragraph styles and cannot be based on itself. Character styles
    // are excluded because a style can only be based on one of its own type.
    if (id != QLatin1String("Normal") && type == QLatin1String("paragraph")) {
        xml.writeEmptyElement(WordNamespace, QStringLiteral("basedOn"));
        xml.writeAttribute(WordNamespace, QStringLiteral("val"), QStringLiteral("Normal"));
        xml.writeEmptyElement(WordNamespace, QStringLiteral("qFormat"));
    }
    if (outlineLevel >= 0) {
        xml.writeStartElement(WordNamespace, QStringLiteral("pPr"));
        // Keeps a heading on the same page as the paragraph after it.
        xml.writeEmptyElement(WordNamespace, QStringLiteral("keepNext"));
        xml.writeEmptyElement(WordNamespace, QStringLiteral("outlineLvl"));
        xml.writeAttribute(WordNamespace, QStringLiteral("val"), QString::number(outlineLevel));
        xml.writeEndElement();
    }
    xml.writeStartElement(WordNamespace, QStringLiteral("rPr"));
    if (bold)
        xml.writeEmptyElement(WordNamespace, QStringLiteral("b"));
    // Link colour and underline go to any character style written here; at present "Hyperlink" is
    // the only one.
    if (type == QLatin1String("character")) {
        xml.writeEmptyElement(WordNamespace, QStringLiteral("color"));
        xml.writeAttribute(WordNamespace, QStringLiteral("val"), QStringLiteral("0563C1"));
        xml.writeEmptyElement(WordNamespace, QStringLiteral("u"));
        xml.writeAttribute(WordNamespace, QStringLiteral("val"), QStringLiteral("single"));
    }
    if (halfPoints > 0) {
        xml.writeEmptyElement(WordNamespace, QStringLiteral("sz"));
        xml.writeAttribute(WordNamespace, QStringLiteral("val"), QString::number(halfPoints));
    }
    xml.writeEndElement();
    xml.writeEndElement();
}

// Builds the styles part. Each style id used by the Word writing functions has to be defined here,
// because a paragraph that names an unknown style falls back to the default look.
QByteArray wordStyles()
{
    return xmlPart([](QXmlStreamWriter &xml) {
        xml.writeNamespace(WordNamespace, QStringLiteral("w"));
        xml.writeStartElement(WordNamespace, QStringLiteral("styles"));
        // Sizes are in half-points, so 22 means 11 points and the title's 56 means 28 points.
        writeWordStyle(xml, QStringLiteral("paragraph"), QStringLiteral("Normal"), QStringLiteral("Normal"), -1, 22,
                       false);
        writeWordStyle(xml, QStringLiteral("paragraph"), QStringLiteral("Title"), QStringLiteral("Title"), -1, 56,
                       false);
        // The outline level counts from 0, so Heading1 gets 0 and Heading9 gets 8. Sizes shrink by
        // one point per level down to that of Normal: level 1 gives 34 half-points, level 6 gives
        // 24, level 7 gives 22, and levels 8 and 9 are held at 22 by the maximum.
        for (int level = 1; level <= 9; ++level)
            writeWordStyle(xml, QStringLiteral("paragraph"), QStringLiteral("Heading%1").arg(level),
                           QStringLiteral("heading %1").arg(level), level - 1, std::max(22, 36 - 2 * level), true);
        // A size of 0 means none is written, so the 11 points come from Normal through basedOn.
        writeWordStyle(xml, QStringLiteral("paragraph"), QStringLiteral("ListParagraph"),
                       QStringLiteral("List Paragraph"), -1, 0, false);
        writeWordStyle(xml, QStringLiteral("character"), QStringLiteral("Hyperlink"), QStringLiteral("Hyperlink"), -1,
                       0, false);
        xml.writeEndElement();
    });
}

// --- PowerPoint --------------------------------------------------------------------------------

// Shapes of a slide tree: the group's own properties, then the shapes.
void beginShapeTree(QXmlStreamWriter &xml)
{
    // This element and the shape tree inside it stay open on return. The caller adds its shapes
    // and then must call endShapeTree.
    xml.writeStartElement(PresentationNamespace, QStringLiteral("cSld"));
    xml.writeStartElement(PresentationNamespace, QStringLiteral("spTree"));
    xml.writeStartElement(PresentationNamespace, QStringLiteral("nvGrpSpPr"));
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("cNvPr"));
    // The group takes shape id 1, so the placeholders that callers add start at 2; ids must be
    // unique within a slide.
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("name"), QString());
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("cNvGrpSpPr"));
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("nvPr"));
    xml.writeEndElement();
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("grpSpPr"));
}

// Closes the shape tree and then the cSld element, both left open by beginShapeTree. Whatever the
// caller writes next is a sibling of cSld.
void endShapeTree(QXmlStreamWriter &xml)
{
    xml.writeEndElement();
    xml.writeEndElement();
}

// One line of text in a placeholder. Level 0 is the outermost bullet level.
struct Paragraph
{
    int level = 0;
    QString text;
};

// A placeholder shape; `paragraphs` null for one without text (a master's).
void writePlaceholder(QXmlStreamWriter &xml, int id, const QString &name, const QString &type, int index,
                      const QList<Paragraph> *paragraphs)
{
    // The shape has three children in fixed order: non-visual properties, shape properties, text
    // body. The type and index decide which placeholder of the layout or master this shape
    // inherits from, so a slide and its layout must pass the same values.
    xml.writeStartElement(PresentationNamespace, QStringLiteral("sp"));
    xml.writeStartElement(PresentationNamespace, QStringLiteral("nvSpPr"));
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("cNvPr"));
    xml.writeAttribute(QStringLiteral("id"), QString::number(id));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeStartElement(PresentationNamespace, QStringLiteral("cNvSpPr"));
    xml.writeEmptyElement(DrawingNamespace, QStringLiteral("spLocks"));
    xml.writeAttribute(QStringLiteral("noGrp"), QStringLiteral("1"));
    xml.writeEndElement();
    xml.writeStartElement(PresentationNamespace, QStringLiteral("nvPr"));
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("ph"));
    // An empty type and an index of 0 are left out and stand for the schema's defaults. The
    // content placeholder has no type and is matched by its index of 1.
    if (!type.isEmpty())
        xml.writeAttribute(QStringLiteral("type"), type);
    if (index > 0)
        xml.writeAttribute(QStringLiteral("idx"), QString::number(index));
    xml.writeEndElement();
    xml.writeEndElement();
    // Left empty, so the shape sets no position or size of its own and depends on inheritance for
    // them.
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("spPr"));
    xml.writeStartElement(PresentationNamespace, QStringLiteral("txBody"));
    xml.writeEmptyElement(DrawingNamespace, QStringLiteral("bodyPr"));
    xml.writeEmptyElement(DrawingNamespace, QStringLiteral("lstStyle"));
    // A text body must hold at least one paragraph, so a null list and an empty one, such as the
    // bullets of a topic without children, both produce a single empty paragraph.
    if (!paragraphs || paragraphs->isEmpty()) {
        xml.writeEmptyElement(DrawingNamespace, QStringLiteral("p"));
    } else {
        for (const Paragraph &paragraph : *paragraphs) {
            xml.writeStartElement(DrawingNamespace, QStringLiteral("p"));
            // Level 0 is the default and needs no properties element.
            if (paragraph.level > 0) {
                xml.writeEmptyElement(DrawingNamespace, QStringLiteral("pPr"));
                xml.writeAttribute(QStringLiteral("lvl"), QString::number(paragraph.level));
            }
            xml.writeStartElement(DrawingNamespace, QStringLiteral("r"));
            xml.writeEmptyElement(DrawingNamespace, QStringLiteral("rPr"));
            xml.writeAttribute(QStringLiteral("lang"), QStringLiteral("en-US"));
            xml.writeTextElement(DrawingNamespace, QStringLiteral("t"), VLConverterOutput::xmlText(paragraph.text));
            xml.writeEndElement();
            xml.writeEndElement();
        }
    }
    xml.writeEndElement();
    xml.writeEndElement();
}

// Maps the colour names that slides use to the colours of the theme, for example bg1 to lt1. Both
// masters need it, directly after their cSld element. Each name on the right must exist in the
// colour scheme that themePart writes.
void writeColorMap(QXmlStreamWriter &xml)
{
    xml.writeEmptyElement(PresentationNamespace, QStringLiteral("clrMap"));
    const char *const pairs[][2] = {{"bg1", "lt1"},         {"tx1", "dk1"},         {"bg2", "lt2"},
                                    {"tx2", "dk2"},         {"accent1", "accent1"}, {"accent2", "accent2"},
                                    {"accent3", "accent3"}, {"accent4", "accent4"}, {"accent5", "accent5"},
                                    {"accent6", "accent6"}, {"hlink", "hlink"},     {"folHlink", "folHlink"}};
    for (const auto &pair : pairs)
        xml.writeAttribute(QLatin1String(pair[0]), QLatin1String(pair[1]));
}

// Wraps a part with the given root element and the three namespaces of PresentationML. `body` runs
// while the root's start tag is still open, so attributes it writes before its first child land on
// the root; layoutPart depends on this.
QByteArray presentationPart(const QString &root, const Body &body)
{
    return xmlPart([&](QXmlStreamWriter &xml) {
        xml.writeNamespace(DrawingNamespace, QStringLiteral("a"));
        xml.writeNamespace(DocumentRelationships, QStringLiteral("r"));
        xml.writeNamespace(PresentationNamespace, QStringLiteral("p"));
        xml.writeStartElement(PresentationNamespace, root);
        body(xml);
        xml.writeEndElement();
    });
}

// Builds a complete theme with colours, fonts and formats. The slide master and the notes master
// each get their own copy, since each refers to a separate theme part.
QByteArray themePart()
{
    return xmlPart([](QXmlStreamWriter &xml) {
        xml.writeNamespace(DrawingNamespace, QStringLiteral("a"));
        xml.writeStartElement(DrawingNamespace, QStringLiteral("theme"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Vellumar"));
        xml.writeStartElement(DrawingNamespace, QStringLiteral("themeElements"));
        xml.writeStartElement(DrawingNamespace, QStringLiteral("clrScheme"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Vellumar"));
        // The schema fixes this order of the twelve colours, so they cannot be regrouped or
        // sorted.
        const char *const colors[][2] = {{"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "44546A"},
                                         {"lt2", "E7E6E6"},     {"accent1", "4472C4"}, {"accent2", "ED7D31"},
                                         {"accent3", "A5A5A5"}, {"accent4", "FFC000"}, {"accent5", "5B9BD5"},
                                         {"accent6", "70AD47"}, {"hlink", "0563C1"},   {"folHlink", "954F72"}};
        for (const auto &color : colors) {
            xml.writeStartElement(DrawingNamespace, QLatin1String(color[0]));
            xml.writeEmptyElement(DrawingNamespace, QStringLiteral("srgbClr"));
            xml.writeAttribute(QStringLiteral("val"), QLatin1String(color[1]));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeStartElement(DrawingNamespace, QStringLiteral("fontScheme"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Vellumar"));
        for (const char *font : {"majorFont", "minorFont"}) {
            xml.writeStartElement(DrawingNamespace, QLatin1String(font));
            for (const char *script : {"latin", "ea", "cs"}) {
                xml.writeEmptyElement(DrawingNamespace, QLatin1String(script));
                xml.writeAttribute(QStringLiteral("typeface"), QLatin1String(script) == QLatin1String("latin")
                                                                   ? QStringLiteral("Calibri")
                                                                   : QString());
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeStartElement(DrawingNamespace, QStringLiteral("fmtScheme"));
        xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Vellumar"));
        // phClr stands for the colour of whatever shape uses the style, so these fills take on
        // that colour instead of fixing one.
        const auto solid = [&xml](const char *color) {
            xml.writeStartElement(DrawingNamespace, QStringLiteral("solidFill"));
            xml.writeEmptyElement(DrawingNamespace, QStringLiteral("schemeClr"));
            xml.writeAttribute(QStringLiteral("val"), QLatin1String(color));
            xml.writeEndElement();
        };
        const auto fills = [&](const char *list) {
            xml.writeStartElement(DrawingNamespace, QLatin1String(list));
            // The schema demands at least three entries in each format list. They are identical
            // here, which makes the subtle, moderate and intense variants look the same.
            for (int i = 0; i < 3; ++i)
                solid("phClr");
            xml.writeEndElement();
        };
        // In the schema's order: fills, lines, effects, background fills.
        fills("fillStyleLst");
        xml.writeStartElement(DrawingNamespace, QStringLiteral("lnStyleLst"));
        // Line widths are in EMU, 12700 to the point: half a point, one point and one and a half.
        for (const char *width : {"6350", "12700", "19050"}) {
            xml.writeStartElement(DrawingNamespace, QStringLiteral("ln"));
            xml.writeAttribute(QStringLiteral("w"), QLatin1String(width));
            solid("phClr");
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeStartElement(DrawingNamespace, QStringLiteral("effectStyleLst"));
        // Three effect styles are required even though none of them has an effect.
        for (int i = 0; i < 3; ++i) {
            xml.writeStartElement(DrawingNamespace, QStringLiteral("effectStyle"));
            xml.writeEmptyElement(DrawingNamespace, QStringLiteral("effectLst"));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        fills("bgFillStyleLst");
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    });
}

// A slide's content before it is turned into XML. Gathering it first lets the export know whether
// a slide has notes, and so whether it needs a notes page with its own relationships.
struct Slide
{
    QString title;
    bool titleSlide = false;
    QList<Paragraph> bullets;
    // One entry per topic that has notes; an entry may span several lines. While the list is
    // empty, no notes slide is made.
    QStringList notes;
};

// Flattens a topic and its descendants into the slide's bullets, parents before children. Notes
// have no place among the bullets, so they are collected for the notes page in the same order.
void collectBullets(const VLImportedTopic &topic, int level, Slide &slide)
{
    // Bullets use levels 0 to 4, and deeper topics stay at 4. The recursion passes the real depth
    // on, so a topic at depth 6 is still listed, just not indented further.
    slide.bullets.append({std::min(level, 4), topic.title});
    // The title goes in front because the notes of many topics share one page: a topic "Budget"
    // with the notes "Ask first" gives "Budget: Ask first".
    if (!topic.notes.isEmpty())
        slide.notes.append(topic.title + QStringLiteral(": ") + topic.notes);
    for (const VLImportedTopic &child : topic.children)
        collectBullets(child, level + 1, slide);
}

// Builds one slide. Its placeholders repeat the types and indexes of layoutPart, so that the title
// and the bullets inherit from the layout the slide is related to.
QByteArray slidePart(const Slide &slide)
{
    return presentationPart(QStringLiteral("sld"), [&](QXmlStreamWriter &xml) {
        beginShapeTree(xml);
        const QList<Paragraph> title{{0, slide.title}};
        writePlaceholder(xml, 2, QStringLiteral("Title 1"),
                         slide.titleSlide ? QStringLiteral("ctrTitle") : QStringLiteral("title"), 0, &title);
        // The title slide's layout has no content placeholder, so its bullets are not written; the
        // opening slide has none.
        if (!slide.titleSlide)
            writePlaceholder(xml, 3, QStringLiteral("Content Placeholder 2"), QString(), 1, &slide.bullets);
        endShapeTree(xml);
        // States that the slide uses the master's colour map as it is. It has to follow the closed
        // cSld element.
        xml.writeStartElement(PresentationNamespace, QStringLiteral("clrMapOvr"));
        xml.writeEmptyElement(DrawingNamespace, QStringLiteral("masterClrMapping"));
        xml.writeEndElement();
    });
}

// Builds the notes page of a slide. Its two placeholders have the same types and indexes as those
// of the notes master. The notes of all topics on the slide run on as plain paragraphs, one per
// line.
QByteArray notesSlidePart(const Slide &slide)
{
    return presentationPart(QStringLiteral("notes"), [&](QXmlStreamWriter &xml) {
        beginShapeTree(xml);
        writePlaceholder(xml, 2, QStringLiteral("Slide Image Placeholder 1"), QStringLiteral("sldImg"), 0, nullptr);
        QList<Paragraph> paragraphs;
        for (const QString &note : slide.notes)
            for (const QString &line : lines(note))
                paragraphs.append({0, line});
        writePlaceholder(xml, 3, QStringLiteral("Notes Placeholder 2"), QStringLiteral("body"), 1, &paragraphs);
        endShapeTree(xml);
    });
}

// Builds a slide layout with empty placeholders. `titleSlide` picks the same set of placeholders
// as in slidePart, so a change to one of the two functions needs the same change in the other.
QByteArray layoutPart(const QString &type, bool titleSlide)
{
    return presentationPart(QStringLiteral("sldLayout"), [&](QXmlStreamWriter &xml) {
        // These two attributes belong to the root element and must be written before
        // beginShapeTree opens the first child.
        xml.writeAttribute(QStringLiteral("type"), type);
        xml.writeAttribute(QStringLiteral("preserve"), QStringLiteral("1"));
        beginShapeTree(xml);
        writePlaceholder(xml, 2, QStringLiteral("Title 1"),
                         titleSlide ? QStringLiteral("ctrTitle") : QStringLiteral("title"), 0, nullptr);
        if (!titleSlide)
            writePlaceholder(xml, 3, QStringLiteral("Content Placeholder 2"), QString(), 1, nullptr);
        endShapeTree(xml);
        xml.writeStartElement(PresentationNamespace, QStringLiteral("clrMapOvr"));
        xml.writeEmptyElement(DrawingNamespace, QStringLiteral("masterClrMapping"));
        xml.writeEndElement();
    });
}

} // namespace

// Exports the first map as a Word document; further maps are ignored. The central topic becomes
// the title, and its children and floating topics become level 1 headings.
bool VLWordWriter::write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure)
{
    // Must come before front(), which is undefined on an empty list.
    if (document.maps.empty())
        return VLConverterOutput::notWritten(path, QStringLiteral("There is no map to export"), failure);
    const VLImportedTopic &central = document.maps.front().centralTopic;
    // The styles relationship takes rId0 so that hyperlinks can count from rId1. No element in the
    // document refers to it; Word finds the styles through the relationship's type.
    QList<Relationship> relationships{{QStringLiteral("rId0"), QStringLiteral("styles"), QStringLiteral("styles.xml")}};
    const QByteArray body = xmlPart([&](QXmlStreamWriter &xml) {
        xml.writeNamespace(WordNamespace, QStringLiteral("w"));
        xml.writeNamespace(DocumentRelationships, QStringLiteral("r"));
        xml.writeStartElement(WordNamespace, QStringLiteral("document"));
        xml.writeStartElement(WordNamespace, QStringLiteral("body"));
        // The reference member binds to this part's writer, so the object lives no longer than the
        // part's body.
        WordWriting writing{xml, {}};
        writeWordParagraph(writing, QStringLiteral("Title"), 0, central.title, central.hyperlink);
        writeWordNotes(writing, central.notes, 0);
        for (const VLImportedTopic *topic : firstLevel(central))
            writeWordTopic(writing, *topic, 1);
        // Section properties close the body and must be its last child. Left empty, they leave the
        // page setup to the reader's defaults.
        xml.writeEmptyElement(WordNamespace, QStringLiteral("sectPr"));
        xml.writeEndElement();
        xml.writeEndElement();
        // Hands the hyperlinks out of the lambda. This happens while `body` is being built, so the
        // list is complete by the time the .rels part below is serialized.
        relationships += writing.relationships;
    });
    const Parts parts{
        {QStringLiteral("[Content_Types].xml"),
         contentTypesPart({{QStringLiteral("word/document.xml"), QStringLiteral("wordprocessingml.document.main+xml")},
                           {QStringLiteral("word/styles.xml"), QStringLiteral("wordprocessingml.styles+xml")}})},
        {QStringLiteral("_rels/.rels"), relationshipsPart({{QStringLiteral("rId1"), QStringLiteral("officeDocument"),
                                                            QStringLiteral("word/document.xml")}})},
        {QStringLiteral("word/document.xml"), body},
        {QStringLiteral("word/_rels/document.xml.rels"), relationshipsPart(relationships)},
        {QStringLiteral("word/styles.xml"), wordStyles()},
    };
    return VLConverterOutput::writeArchive(path, parts, failure);
}

// Exports the first map as a presentation: an opening slide for the central topic, then one slide
// per child and floating topic. The slides are gathered first, then their parts are built, then
// the fixed parts that list them.
bool VLPowerPointWriter::write(const VLImportedDocument &document, const QString &path, VLConverterFailure &failure)
{
    if (document.maps.empty())
        return VLConverterOutput::notWritten(path, QStringLiteral("There is no map to export"), failure);
    const VLImportedTopic &central = document.maps.front().centralTopic;
    QList<Slide> slides;
    Slide opening;
    opening.title = central.title;
    opening.titleSlide = true;
    if (!central.notes.isEmpty())
        opening.notes.append(central.notes);
    slides.append(opening);
    for (const VLImportedTopic *topic : firstLevel(central)) {
        Slide slide;
        slide.title = topic->title;
        if (!topic->notes.isEmpty())
            slide.notes.append(topic->notes);
        // Starts at the children, because the topic itself is already the slide's title.
        for (const VLImportedTopic &child : topic->children)
            collectBullets(child, 0, slide);
        slides.append(slide);
    }

    // The fixed parts. Slides and notes slides are added in the loop below, which therefore has to
    // run before the content types are serialized.
    QList<QPair<QString, QString>> types{
        {QStringLiteral("ppt/presentation.xml"), QStringLiteral("presentationml.presentation.main+xml")},
        {QStringLiteral("ppt/slideMasters/slideMaster1.xml"), QStringLiteral("presentationml.slideMaster+xml")},
        {QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), QStringLiteral("presentationml.slideLayout+xml")},
        {QStringLiteral("ppt/slideLayouts/slideLayout2.xml"), QStringLiteral("presentationml.slideLayout+xml")},
        {QStringLiteral("ppt/notesMasters/notesMaster1.xml"), QStringLiteral("presentationml.notesMaster+xml")},
        {QStringLiteral("ppt/theme/theme1.xml"), QStringLiteral("theme+xml")},
        {QStringLiteral("ppt/theme/theme2.xml"), QStringLiteral("theme+xml")},
    };
    // The first two ids are written out again in the presentation part below, where rId1 is the
    // slide master and rId2 the notes master.
    QList<Relationship> presentationRelationships{
        {QStringLiteral("rId1"), QStringLiteral("slideMaster"), QStringLiteral("slideMasters/slideMaster1.xml")},
        {QStringLiteral("rId2"), QStringLiteral("notesMaster"), QStringLiteral("notesMasters/notesMaster1.xml")},
        {QStringLiteral("rId3"), QStringLiteral("theme"), QStringLiteral("theme/theme1.xml")},
    };
    Parts slideParts;
    for (int i = 0; i < slides.size(); ++i) {
        const Slide &slide = slides.at(i);
        // File names count from 1 while the list counts from 0.
        const QString name = QStringLiteral("slide%1.xml").arg(i + 1);
        types.append({QStringLiteral("ppt/slides/") + name, QStringLiteral("presentationml.slide+xml")});
        // The offset of 4 skips the three fixed relationships: the first slide is rId4, the second
        // rId5. The slide list in the presentation part repeats this formula, so another fixed
        // relationship means changing both.
        presentationRelationships.append(
            {QStringLiteral("rId%1").arg(i + 4), QStringLiteral("slide"), QStringLiteral("slides/") + name});
        QList<Relationship> own{{QStringLiteral("rId1"), QStringLiteral("slideLayout"),
                                 slide.titleSlide ? QStringLiteral("../slideLayouts/slideLayout1.xml")
                                                  : QStringLiteral("../slideLayouts/slideLayout2.xml")}};
        slideParts.append({QStringLiteral("ppt/slides/") + name, slidePart(slide)});
        if (!slide.notes.isEmpty()) {
            // Takes the number of its slide, so numbers can be skipped: if only slides 1 and 3
            // have notes, the parts are notesSlide1.xml and notesSlide3.xml.
            const QString notesName = QStringLiteral("notesSlide%1.xml").arg(i + 1);
            types.append(
                {QStringLiteral("ppt/notesSlides/") + notesName, QStringLiteral("presentationml.notesSlide+xml")});
            // Slide and notes slide point at each other: the slide names its notes here, and the
            // notes name the slide in their own relationships below.
            own.append(
                {QStringLiteral("rId2"), QStringLiteral("notesSlide"), QStringLiteral("../notesSlides/") + notesName});
            slideParts.append({QStringLiteral("ppt/notesSlides/") + notesName, notesSlidePart(slide)});
            slideParts.append({QStringLiteral("ppt/notesSlides/_rels/") + notesName + QStringLiteral(".rels"),
                               relationshipsPart({{QStringLiteral("rId1"), QStringLiteral("notesMaster"),
                                                   QStringLiteral("../notesMasters/notesMaster1.xml")},
                                                  {QStringLiteral("rId2"), QStringLiteral("slide"),
                                                   QStringLiteral("../slides/") + name}})});
        }
        // Written after the notes branch, since that may have added a second relationship to
        // `own`.
        slideParts.append(
            {QStringLiteral("ppt/slides/_rels/") + name + QStringLiteral(".rels"), relationshipsPart(own)});
    }

    const QByteArray presentation = presentationPart(QStringLiteral("presentation"), [&](QXmlStreamWriter &xml) {
        xml.writeStartElement(PresentationNamespace, QStringLiteral("sldMasterIdLst"));
        xml.writeEmptyElement(PresentationNamespace, QStringLiteral("sldMasterId"));
        // Master and layout ids share one number range that starts at this value, and they must
        // differ from each other. The master's layout list continues from here.
        xml.writeAttribute(QStringLiteral("id"), QStringLiteral("2147483648"));
        xml.writeAttribute(DocumentRelationships, QStringLiteral("id"), QStringLiteral("rId1"));
        xml.writeEndElement();
        xml.writeStartElement(PresentationNamespace, QStringLiteral("notesMasterIdLst"));
        xml.writeEmptyElement(PresentationNamespace, QStringLiteral("notesMasterId"));
        xml.writeAttribute(DocumentRelationships, QStringLiteral("id"), QStringLiteral("rId2"));
        xml.writeEndElement();
        xml.writeStartElement(PresentationNamespace, QStringLiteral("sldIdLst"));
        for (int i = 0; i < slides.size(); ++i) {
            xml.writeEmptyElement(PresentationNamespace, QStringLiteral("sldId"));
            // Slide ids start at 256, the lowest value the format allows, so the first slide gets
            // 256 and the second 257. They are separate from the relationship id on the next line.
            xml.writeAttribute(QStringLiteral("id"), QString::number(256 + i));
            xml.writeAttribute(DocumentRelationships, QStringLiteral("id"), QStringLiteral("rId%1").arg(i + 4));
        }
        xml.writeEndElement();
        xml.writeEmptyElement(PresentationNamespace, QStringLiteral("sldSz"));
        // Sizes are in EMU, 914400 to the inch: slides measure 10 by 7.5 inches, and notes pages
        // use the same sides turned upright.
        xml.writeAttribute(QStringLiteral("cx"), QStringLiteral("9144000"));
        xml.writeAttribute(QStringLiteral("cy"), QStringLiteral("6858000"));
        xml.writeEmptyElement(PresentationNamespace, QStringLiteral("notesSz"));
        xml.writeAttribute(QStringLiteral("cx"), QStringLiteral("6858000"));
        xml.writeAttribute(QStringLiteral("cy"), QStringLiteral("9144000"));
    });
    const QByteArray master = presentationPart(QStringLiteral("sldMaster"), [](QXmlStreamWriter &xml) {
        beginShapeTree(xml);
        writePlaceholder(xml, 2, QStringLiteral("Title Placeholder 1"), QStringLiteral("title"), 0, nullptr);
        writePlaceholder(xml, 3, QStringLiteral("Text Placeholder 2"), QStringLiteral("body"), 1, nullptr);
        endShapeTree(xml);
        // The schema wants the colour map after cSld and before the list of layouts.
        writeColorMap(xml);
        xml.writeStartElement(PresentationNamespace, QStringLiteral("sldLayoutIdLst"));
        for (int i = 1; i <= 2; ++i) {
            xml.writeEmptyElement(PresentationNamespace, QStringLiteral("sldLayoutId"));
            // Gives 2147483649 and 2147483650, one and two above the master's own id. The sum is
            // unsigned because these values exceed the range of a signed 32-bit int.
            xml.writeAttribute(QStringLiteral("id"), QString::number(2147483648u + unsigned(i)));
            // rId1 and rId2 must be the two layouts in slideMaster1.xml.rels below; the theme
            // comes after them as rId3.
            xml.writeAttribute(DocumentRelationships, QStringLiteral("id"), QStringLiteral("rId%1").arg(i));
        }
        xml.writeEndElement();
    });
    const QByteArray notesMaster = presentationPart(QStringLiteral("notesMaster"), [](QXmlStreamWriter &xml) {
        beginShapeTree(xml);
        writePlaceholder(xml, 2, QStringLiteral("Slide Image Placeholder 1"), QStringLiteral("sldImg"), 0, nullptr);
        writePlaceholder(xml, 3, QStringLiteral("Notes Placeholder 2"), QStringLiteral("body"), 1, nullptr);
        endShapeTree(xml);
        writeColorMap(xml);
    });
    // Master and layouts refer to each other: the master lists both layouts, and each layout leads
    // back to the master through this target.
    const QString toMaster = QStringLiteral("../slideMasters/slideMaster1.xml");
    // A fixed part appears here under the same name as in `types`. Adding one means extending both
    // lists and the relationships of the part that refers to it.
    Parts parts{
        {QStringLiteral("[Content_Types].xml"), contentTypesPart(types)},
        {QStringLiteral("_rels/.rels"), relationshipsPart({{QStringLiteral("rId1"), QStringLiteral("officeDocument"),
                                                            QStringLiteral("ppt/presentation.xml")}})},
        {QStringLiteral("ppt/presentation.xml"), presentation},
        {QStringLiteral("ppt/_rels/presentation.xml.rels"), relationshipsPart(presentationRelationships)},
        {QStringLiteral("ppt/slideMasters/slideMaster1.xml"), master},
        {QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
         relationshipsPart({{QStringLiteral("rId1"), QStringLiteral("slideLayout"),
                             QStringLiteral("../slideLayouts/slideLayout1.xml")},
                            {QStringLiteral("rId2"), QStringLiteral("slideLayout"),
                             QStringLiteral("../slideLayouts/slideLayout2.xml")},
                            {QStringLiteral("rId3"), QStringLiteral("theme"), QStringLiteral("../theme/theme1.xml")}})},
        {QStringLiteral("ppt/slideLayouts/slideLayout1.xml"), layoutPart(QStringLiteral("title"), true)},
        {QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
         relationshipsPart({{QStringLiteral("rId1"), QStringLiteral("slideMaster"), toMaster}})},
        {QStringLiteral("ppt/slideLayouts/slideLayout2.xml"), layoutPart(QStringLiteral("obj"), false)},
        {QStringLiteral("ppt/slideLayouts/_rels/slideLayout2.xml.rels"),
         relationshipsPart({{QStringLiteral("rId1"), QStringLiteral("slideMaster"), toMaster}})},
        {QStringLiteral("ppt/notesMasters/notesMaster1.xml"), notesMaster},
        {QStringLiteral("ppt/notesMasters/_rels/notesMaster1.xml.rels"),
         relationshipsPart({{QStringLiteral("rId1"), QStringLiteral("theme"), QStringLiteral("../theme/theme2.xml")}})},
        {QStringLiteral("ppt/theme/theme1.xml"), themePart()},
        {QStringLiteral("ppt/theme/theme2.xml"), themePart()},
    };
    // The loop has already entered these parts in `types` and in the presentation's relationships,
    // so only their contents are still to be added.
    parts += slideParts;
    return VLConverterOutput::writeArchive(path, parts, failure);
}
