// Exports: a generated map written as a native package comes back through
// each format that the converter also reads (native → export → import), and
// the Office packages are read back as archives: every part they list exists,
// every relationship leads to a part, the XML is well formed and the titles
// stand in order at their levels.

#include "ImportDescription.h"
#include "ImportTreeGenerator.h"
#include "support/TestSupport.h"

#include "converter/VLConverterFormats.h"
#include "converter/VLConverterOutput.h"
#include "converter/VLImportedPackageWriter.h"
#include "converter/VLNativeReader.h"
#include "document/VLFileIO.h"
#include "platform/VLError.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// What a format keeps of a map.
struct FormatCarries
{
    // Every flag starts false, so a case names just what survives; an empty list, as for Text,
    // leaves titles, identifiers and the order of children.
    bool name = false;
    bool notes = false;
    bool links = false;
    bool folds = false;
    bool tasks = false;
    bool durations = false;
    bool floating = false;
    bool lines = false;
};

// Starts from a fresh topic and copies what the flags allow, so a field not named here, whatever
// the generator filled in, is expected back at its default. The recursion applies the same flags
// at every depth.
VLImportedTopic keptOf(const VLImportedTopic &topic, const FormatCarries &carried)
{
    VLImportedTopic kept;
    // The identifier is copied for every format because describeByTitles needs it to turn the ends
    // of link lines into titles.
    kept.identifier = topic.identifier;
    kept.title = topic.title;
    if (carried.notes)
        kept.notes = topic.notes;
    if (carried.links)
        kept.hyperlink = topic.hyperlink;
    if (carried.folds)
        kept.folded = topic.folded;
    if (carried.tasks) {
        kept.task = topic.task;
        // MindManager is the case with tasks but without durations. Value and unit are cleared
        // together, so no unit is left standing without its number.
        if (!carried.durations) {
            kept.task.duration.reset();
            kept.task.durationUnit.clear();
        }
    }
    for (const VLImportedTopic &child : topic.children)
        kept.children.push_back(keptOf(child, carried));
    if (carried.floating)
        for (const VLImportedTopic &floating : topic.floatingTopics)
            kept.floatingTopics.push_back(keptOf(floating, carried));
    return kept;
}

VLImportedMap keptOf(const VLImportedMap &map, const FormatCarries &carried)
{
    VLImportedMap kept;
    kept.name = carried.name ? map.name : QString();
    kept.centralTopic = keptOf(map.centralTopic, carried);
    if (carried.lines)
        kept.linkLines = map.linkLines;
    return kept;
}

// Walks children and floating topics alike. When two topics share an identifier, the one visited
// last gives the title, because QHash::insert replaces the value.
void titlesByIdentifier(const VLImportedTopic &topic, QHash<QString, QString> &titles)
{
    titles.insert(topic.identifier, topic.title);
    for (const VLImportedTopic &child : topic.children)
        titlesByIdentifier(child, titles);
    for (const VLImportedTopic &floating : topic.floatingTopics)
        titlesByIdentifier(floating, titles);
}

// The map's description with its link lines' ends named by title, since
// each format names topics its own way.
QString describeByTitles(VLImportedMap map)
{
    QHash<QString, QString> titles;
    titlesByIdentifier(map.centralTopic, titles);
    for (VLImportedLinkLine &line : map.linkLines) {
        // An end that matches no topic shows as "?", which makes a lost end visible in the
        // comparison instead of an identifier that may differ by format.
        line.startIdentifier = titles.value(line.startIdentifier, QStringLiteral("?"));
        line.endIdentifier = titles.value(line.endIdentifier, QStringLiteral("?"));
    }
    return importtest::describe(map);
}

struct ExportFixture : ::testing::Test
{
    QTemporaryDir folder;

    QString path(const QString &name) const { return folder.filePath(name); }

    // The package has one fixed name, so each call targets the same file as the call before.
    // Callers export or read a package before they write the next.
    QString writePackage(const VLImportedMap &map)
    {
        const QString package = path(QStringLiteral("generated.vl5"));
        VLImportedDocument document;
        document.maps.push_back(map);
        VLConverterFailure failure;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this method
        // must return the path.
        EXPECT_TRUE(VLImportedPackageWriter::write(document, package, failure)) << failure.detail.toStdString();
        return package;
    }

    // The package exported to the format, through the converter's own
    // reader and writer.
    QString exportPackage(const QString &package, const QString &format, const QString &name)
    {
        VLConverterFormats::Reader reader;
        VLConverterFormats::Writer writer;
        VLConverterFailure failure;
        const QString output = path(name);
        VLImportedDocument document;
        // The steps are chained with && so that the first failure stops the rest and is the one
        // printed. The native reader fills the document that the format's writer then takes.
        EXPECT_TRUE(VLConverterFormats::readerFor(QStringLiteral("Vellumar5"), reader, failure)
                    && VLConverterFormats::writerFor(format, writer, failure) && reader(package, document, failure)
                    && writer(document, output, failure))
            << failure.message.toStdString() << failure.detail.toStdString();
        return output;
    }
};

struct ExportTripCase
{
    const char *format;
    const char *file;
    FormatCarries carried;
};

void PrintTo(const ExportTripCase &roundTrip, std::ostream *os)
{
    *os << roundTrip.format;
}

// The parameter comes in through WithParamInterface because ExportFixture already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class ExportRoundTrip : public ExportFixture, public ::testing::WithParamInterface<ExportTripCase>
{};

TEST_P(ExportRoundTrip, GivesBackWhatTheFormatCarries)
{
    for (const quint32 seed : {3u, 11u}) {
        const VLImportedMap map = importtest::generateMap(seed, 200);
        const QString exported =
            exportPackage(writePackage(map), QLatin1String(GetParam().format), QLatin1String(GetParam().file));
        VLConverterFormats::Reader reader;
        VLConverterFailure failure;
        VLImportedDocument document;
        ASSERT_TRUE(VLConverterFormats::readerFor(QLatin1String(GetParam().format), reader, failure)
                    && reader(exported, document, failure))
            << failure.message.toStdString() << failure.detail.toStdString();
        ASSERT_EQ(document.maps.size(), 1u);
        // Both sides are compared as text, so a mismatch shows as a readable difference, and the
        // expected side is cut down from the generated map itself, not from the package.
        EXPECT_EQ(describeByTitles(document.maps.front()).toStdString(),
                  describeByTitles(keptOf(map, GetParam().carried)).toStdString())
            << "seed " << seed;
    }
}

// Designated initializers must follow the order of the fields in FormatCarries. A set flag demands
// that the field comes back as it was; a flag left out demands that it comes back at its default,
// so a format that starts to carry more fails until its flag is set.
INSTANTIATE_TEST_SUITE_P(
    ExportFormats, ExportRoundTrip,
    ::testing::Values(
        ExportTripCase{"Text", "map.txt", {}},
        ExportTripCase{"Opml", "map.opml", {.name = true, .notes = true, .links = true}},
        ExportTripCase{"MindManager",
                       "map.mmap",
                       {.notes = true, .links = true, .folds = true, .tasks = true, .floating = true, .lines = true}},
        ExportTripCase{"Project",
                       "map.xml",
                       {.name = true, .notes = true, .links = true, .tasks = true, .durations = true, .lines = true}}));

// --- Office packages ---------------------------------------------------------------------------

// The parts of an Office package, parsed.
struct OfficePackage
{
    QStringList entries;
    QHash<QString, std::shared_ptr<VLXMLDocument>> parts;
    QStringList faults;

    explicit OfficePackage(const QString &archive)
    {
        entries = VLFileIO::entryNames(archive);
        for (const QString &entry : entries) {
            VLError error;
            const QByteArray bytes = VLFileIO::dataForEntry(archive, entry, 1 << 26, &error);
            // Every entry is parsed as XML whatever its extension, so a binary part such as an
            // image would be reported as a fault.
            auto xml = VLXMLDocument::initWithData(bytes, VLXMLNodeOptionsNone, &error);
            if (!xml || !xml->rootElement())
                faults.append(entry + QStringLiteral(" is not well formed"));
            else
                parts.insert(entry, xml);
        }
        const auto types = parts.value(QStringLiteral("[Content_Types].xml"));
        if (!types) {
            faults.append(QStringLiteral("no content types"));
            return;
        }
        // Part names count from the package root: "/word/document.xml" loses its first character
        // and is looked up as "word/document.xml", the way the archive names it.
        for (const auto &override : types->rootElement()->elementsForName(u"Override"))
            if (!entries.contains(override->attributeForName(u"PartName").mid(1)))
                faults.append(override->attributeForName(u"PartName") + QStringLiteral(" is listed but missing"));
        for (const QString &entry : entries) {
            if (!entry.endsWith(QLatin1String(".rels")) || !parts.contains(entry))
                continue;
            // "word/_rels/document.xml.rels" speaks for "word/document.xml".
            const QString source = QString(entry).remove(QStringLiteral("_rels/")).chopped(5);
            const QDir base(QLatin1Char('/') + source.section(QLatin1Char('/'), 0, -2));
            for (const auto &relationship : parts.value(entry)->rootElement()->elementsForName(u"Relationship")) {
                if (relationship->attributeForName(u"TargetMode") == QLatin1String("External"))
                    continue;
                // Relative targets resolve against the source's folder:
                // "../notesSlides/notesSlide1.xml" from "ppt/slides/slide1.xml" becomes
                // "/ppt/notesSlides/notesSlide1.xml" and then loses its slash. A target that
                // already begins with a slash does not depend on the base folder.
                const QString target =
                    QDir::cleanPath(base.absoluteFilePath(relationship->attributeForName(u"Target"))).mid(1);
                if (!entries.contains(target))
                    faults.append(entry + QStringLiteral(" leads to missing ") + target);
            }
        }
    }

    // Gives null for a part that is absent or did not parse. childOf passes null on, so a chain of
    // lookups needs one check at its end.
    std::shared_ptr<VLXMLElement> root(const QString &part) const
    {
        const auto xml = parts.value(part);
        return xml ? xml->rootElement() : nullptr;
    }
};

std::shared_ptr<VLXMLElement> childOf(const std::shared_ptr<VLXMLElement> &element, QStringView name)
{
    return element ? element->firstElementForName(name) : nullptr;
}

// A chain twelve topics deep below the central topic, with a note and a
// hyperlink at the bottom.
VLImportedMap deepChain()
{
    VLImportedMap map;
    map.centralTopic.title = QStringLiteral("Root");
    VLImportedTopic *topic = &map.centralTopic;
    // Twelve levels go past both limits expected below: nine heading styles in Word and bullet
    // level 4 in PowerPoint.
    for (int level = 1; level <= 12; ++level) {
        // emplace_back returns the new child and the pointer moves on to it. Each list gets one
        // element and is not grown again, so the topic pointed at stays in place while the chain
        // grows.
        topic = &topic->children.emplace_back();
        topic->title = QStringLiteral("Level %1").arg(level);
    }
    topic->notes = QStringLiteral("Bottom note\nsecond line");
    topic->hyperlink = QStringLiteral("https://example.org/bottom");
    return map;
}

// --- Word: (style, text) of each paragraph, headings by level.
void expectedParagraphs(const VLImportedTopic &topic, int level, QStringList &out)
{
    // Level 9 is the last with a heading style, so in the deep chain "Level 9" becomes "Heading9:
    // Level 9" and "Level 10" becomes "ListParagraph: Level 10".
    out.append((level > 9 ? QStringLiteral("ListParagraph") : QStringLiteral("Heading%1").arg(level))
               + QStringLiteral(": ") + topic.title);
    // Splitting an empty string still gives one empty line, so without this check a topic without
    // notes would expect a blank paragraph.
    if (!topic.notes.isEmpty())
        for (const QString &line : topic.notes.split(QLatin1Char('\n')))
            out.append(QStringLiteral("Normal: ") + line);
    for (const VLImportedTopic &child : topic.children)
        expectedParagraphs(child, level + 1, out);
}

QStringList expectedWordParagraphs(const VLImportedTopic &central)
{
    // The central topic takes the Title style, so its children start at Heading1. Its floating
    // topics follow after the whole tree, also from Heading1.
    QStringList out{QStringLiteral("Title: ") + central.title};
    if (!central.notes.isEmpty())
        for (const QString &line : central.notes.split(QLatin1Char('\n')))
            out.append(QStringLiteral("Normal: ") + line);
    for (const VLImportedTopic &child : central.children)
        expectedParagraphs(child, 1, out);
    for (const VLImportedTopic &floating : central.floatingTopics)
        expectedParagraphs(floating, 1, out);
    return out;
}

QStringList wordParagraphs(const OfficePackage &package)
{
    QStringList out;
    const auto body = childOf(package.root(QStringLiteral("word/document.xml")), u"w:body");
    if (!body)
        return {QStringLiteral("no body")};
    for (const auto &paragraph : body->elementsForName(u"w:p"))
        out.append(childOf(childOf(paragraph, u"w:pPr"), u"w:pStyle")->attributeForName(u"w:val") + QStringLiteral(": ")
                   + paragraph->stringValue());
    return out;
}

// --- PowerPoint: per slide its title and bullets ("1 text" by level), then
// its notes page's lines.
void expectedBullets(const VLImportedTopic &topic, int level, QStringList &slide, QStringList &notes)
{
    // Deeper levels are flattened to 4. In the deep chain "Level 1" is the slide, "Level 2" a
    // bullet at 0, "Level 6" one at 4, and "Level 7" to "Level 12" stay at 4.
    slide.append(QString::number(std::min(level, 4)) + QLatin1Char(' ') + topic.title);
    // The notes of all bullets share the slide's notes page, so the title in front tells whose
    // they are. Only the first line gets it: "Level 12: Bottom note", then "second line".
    if (!topic.notes.isEmpty())
        notes += (topic.title + QStringLiteral(": ") + topic.notes).split(QLatin1Char('\n'));
    for (const VLImportedTopic &child : topic.children)
        expectedBullets(child, level + 1, slide, notes);
}

QStringList expectedSlides(const VLImportedTopic &central)
{
    // The first slide holds the central topic alone. The newlines of its note turn into "|", the
    // same mark with which slides() joins the paragraphs it reads.
    QStringList slides{QStringLiteral("[") + central.title + QStringLiteral("] notes: ")
                       + QString(central.notes).replace(QLatin1Char('\n'), QLatin1Char('|'))};
    std::vector<const VLImportedTopic *> first;
    for (const VLImportedTopic &child : central.children)
        first.push_back(&child);
    for (const VLImportedTopic &floating : central.floatingTopics)
        first.push_back(&floating);
    for (const VLImportedTopic *topic : first) {
        QStringList slide{QStringLiteral("[") + topic->title + QLatin1Char(']')};
        QStringList notes;
        if (!topic->notes.isEmpty())
            notes += topic->notes.split(QLatin1Char('\n'));
        for (const VLImportedTopic &child : topic->children)
            expectedBullets(child, 0, slide, notes);
        slides.append(slide.join(QLatin1Char('|')) + QStringLiteral(" notes: ") + notes.join(QLatin1Char('|')));
    }
    return slides;
}

QStringList textsOfShapes(const std::shared_ptr<VLXMLElement> &root, bool withLevels)
{
    QStringList texts;
    const auto tree = childOf(childOf(root, u"p:cSld"), u"p:spTree");
    if (!tree)
        return {QStringLiteral("no shape tree")};
    for (const auto &shape : tree->elementsForName(u"p:sp")) {
        const auto placeholder = childOf(childOf(childOf(shape, u"p:nvSpPr"), u"p:nvPr"), u"p:ph");
        const QString type = placeholder ? placeholder->attributeForName(u"type") : QString();
        for (const auto &paragraph : childOf(shape, u"p:txBody")->elementsForName(u"a:p")) {
            const QString text = paragraph->stringValue();
            if (type == QLatin1String("title") || type == QLatin1String("ctrTitle")) {
                texts.append(QLatin1Char('[') + text + QLatin1Char(']'));
            } else if (!text.isEmpty() || paragraph->firstElementForName(u"a:r")) {
                // An empty paragraph gets here only when it has a run; one without runs is
                // skipped. A paragraph without a:pPr counts as level 0, where expectedBullets
                // starts.
                const auto properties = paragraph->firstElementForName(u"a:pPr");
                const QString level = properties ? properties->attributeForName(u"lvl") : QStringLiteral("0");
                texts.append(withLevels ? level + QLatin1Char(' ') + text : text);
            }
        }
    }
    return texts;
}

QStringList slides(const OfficePackage &package)
{
    QStringList out;
    // Slides are counted from 1 up to the first number without a parsed part, so a gap in the
    // numbering shortens the list and the comparison fails.
    for (int i = 1; package.parts.contains(QStringLiteral("ppt/slides/slide%1.xml").arg(i)); ++i) {
        const QStringList slide = textsOfShapes(package.root(QStringLiteral("ppt/slides/slide%1.xml").arg(i)), true);
        // Slide and notes page are paired by number. A slide without a notes page gives nothing
        // after "notes: ", which is also what expectedSlides gives for topics without notes.
        const auto notes = package.root(QStringLiteral("ppt/notesSlides/notesSlide%1.xml").arg(i));
        out.append(slide.join(QLatin1Char('|')) + QStringLiteral(" notes: ")
                   + (notes ? textsOfShapes(notes, false).join(QLatin1Char('|')) : QString()));
    }
    return out;
}

TEST_F(ExportFixture, WordAndPowerPointPackagesAreCompleteAndHoldTheTitlesInOrder)
{
    const VLImportedMap maps[] = {importtest::generateMap(5, 150), deepChain()};
    for (const VLImportedMap &map : maps) {
        const QString package = writePackage(map);
        VLImportedDocument document;
        VLConverterFailure failure;
        // The expected values come from the package read back, not from the map itself, so
        // whatever the native format changes is the same on both sides and just the export is
        // compared.
        ASSERT_TRUE(VLNativeReader::read(package, document, failure));
        const VLImportedTopic &central = document.maps.front().centralTopic;

        const OfficePackage word(exportPackage(package, QStringLiteral("Word"), QStringLiteral("map.docx")));
        EXPECT_EQ(word.faults, QStringList());
        EXPECT_EQ(wordParagraphs(word), expectedWordParagraphs(central));
        // Each hyperlinked topic's heading is a link to its address.
        QStringList links;
        for (const auto &relationship :
             word.root(QStringLiteral("word/_rels/document.xml.rels"))->elementsForName(u"Relationship"))
            if (relationship->attributeForName(u"TargetMode") == QLatin1String("External"))
                links.append(relationship->attributeForName(u"Target"));
        QStringList expectedLinks;
        std::function<void(const VLImportedTopic &)> collect = [&](const VLImportedTopic &topic) {
            if (!topic.hyperlink.isEmpty())
                expectedLinks.append(topic.hyperlink);
            for (const VLImportedTopic &child : topic.children)
                collect(child);
        };
        collect(central);
        EXPECT_EQ(links, expectedLinks);
        // Two empty lists would pass as equal, so both maps must hold at least one hyperlink.
        EXPECT_FALSE(expectedLinks.isEmpty());

        const OfficePackage slideshow(exportPackage(package, QStringLiteral("PowerPoint"), QStringLiteral("map.pptx")));
        EXPECT_EQ(slideshow.faults, QStringList());
        EXPECT_EQ(slides(slideshow), expectedSlides(central));
    }
}

TEST_F(ExportFixture, ForbiddenCharactersAreCleanedSoEveryExportIsWellFormed)
{
    VLImportedMap map;
    map.name = QStringLiteral("Bad\x01name");
    map.centralTopic.title = QStringLiteral("Centre\x0b of \x1f it");
    VLImportedTopic child;
    child.title = QStringLiteral("Tab\tand\u0007bell");
    child.notes = QStringLiteral("line\x02one\nline two\uFFFF");
    child.hyperlink = QStringLiteral("https://example.org/\x03");
    map.centralTopic.children.push_back(child);
    VLImportedDocument document;
    document.maps.push_back(map);
    for (const char *format : {"Text", "Opml", "MindManager", "Project", "Word", "PowerPoint"}) {
        VLConverterFormats::Writer writer;
        VLConverterFailure failure;
        const QString output = path(QLatin1String(format));
        ASSERT_TRUE(VLConverterFormats::writerFor(QLatin1String(format), writer, failure)
                    && writer(document, output, failure))
            << format << failure.detail.toStdString();
        VLConverterFormats::Reader reader;
        // Word and PowerPoint are expected to have no reader, so the lookup fails for them and the
        // file is checked as an archive instead.
        if (!VLConverterFormats::readerFor(QLatin1String(format), reader, failure)) {
            EXPECT_EQ(OfficePackage(output).faults, QStringList()) << format;
            continue;
        }
        VLImportedDocument back;
        ASSERT_TRUE(reader(output, back, failure)) << format << failure.detail.toStdString();
        // Removing a character closes no gap: the spaces on both sides of \x1f stay, hence the
        // double space.
        EXPECT_EQ(back.maps.front().centralTopic.title, QStringLiteral("Centre of  it")) << format;
        // Tabs mark depth in a text outline, so a tab inside a title is expected back as a space
        // there, while the other formats keep it.
        EXPECT_EQ(back.maps.front().centralTopic.children.front().title, QLatin1String(format) == QLatin1String("Text")
                                                                             ? QStringLiteral("Tab andbell")
                                                                             : QStringLiteral("Tab\tandbell"))
            << format;
    }
    const QString unpaired = QStringLiteral("a") + QChar(0) + QLatin1Char('b') + QChar(0xD800) + QLatin1Char('c');
    EXPECT_EQ(VLConverterOutput::xmlText(unpaired + QStringLiteral("\U0001F600\r\n")),
              QStringLiteral("abc\U0001F600\r\n"));
}

} // namespace
