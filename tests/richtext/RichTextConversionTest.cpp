/*
 * Converts rich-text XML into the text storage and back, and checks what survives each way, also
 * through pretty-printed XML and a QTextDocument made from the storage. Most tests build an
 * element from wrapped() and run(), load it with regenerateFromXMLElement, then read attributes by
 * character index or compare the output of convertToXMLElement. The storage, the resource manager
 * and the colours come from the fixture and are shared by the steps of a test, so a load has to
 * replace whatever the load before it left behind. The last test lets edits made in the document
 * flow back into the storage and then undoes them.
 */
#include "TextStorageFixture.h"

#include "document/VLResourceManager.h"
#include "model/VLDResource.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLNode.h"
#include "richtext/VLRichTextElement.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"
#include "support/TestSupport.h"

#include <QFontDatabase>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;
using recordstest::parse;
using richtexttest::key;

// The storage is inherited, so each helper and test step works on the same text.
struct RichTextConversionTest : richtexttest::TextStorageFixture
{
    // Reads the element and writes it again.
    std::shared_ptr<VLXMLElement> roundTrip(const QString &xml)
    {
        // The storage keeps this text afterwards, and a test can go on from there, as the image
        // test does when it inserts at index 4 of the text just read.
        storage->regenerateFromXMLElement(parse(xml));
        return storage->convertToXMLElement();
    }
};

// Puts the preserve mark on the outer element, because whole elements built here are compared with
// what the writer returns, and the writer's elements carry the mark.
QString wrapped(const QString &runs)
{
    return QStringLiteral("<rich-text xml:space=\"preserve\">") + runs + QStringLiteral("</rich-text>");
}

// The content goes in as XML and not as plain text: callers can nest breaks or images in it and
// have to escape ampersands and angle brackets themselves. Attributes come as ready-made name and
// value pairs; the space before them is added here, and only if there are some. Both markers are
// filled by one arg call, so a percent sign followed by a digit in the attributes is not taken for
// the second marker.
QString run(const QString &content, const QString &attributes = QString())
{
    return QStringLiteral("<text-run xml:space=\"preserve\"%1>%2</text-run>")
        .arg(attributes.isEmpty() ? QString() : QLatin1Char(' ') + attributes, content);
}

// Elements the writer makes read and write back unchanged, also through a
// pretty-printed file.
TEST_F(RichTextConversionTest, WrittenElementsReadAndWriteBackUnchanged)
{
    // Each input doubles as the expected output, so a case has to be written the way the writer
    // would write it. The cases cover an empty run, breaks in the middle and at the end of a run,
    // repeated spaces and a tab, escaped characters, a link holding two runs, and an invented
    // attribute, custom-thing, which must come back with its value.
    const QStringList cases = {
        wrapped(run(QString())),
        wrapped(run(QStringLiteral("a<p/><p/>b"))),
        wrapped(run(QStringLiteral("ends<p/>"))),
        wrapped(run(QStringLiteral("line<br/><p/>  two  spaces \t<p/>"))),
        wrapped(run(QStringLiteral("&lt;a &amp; \"b\"&gt;"))),
        wrapped(run(QStringLiteral("before ")) + QStringLiteral("<hyperlink url=\"https://example.org/a b?q=é\">")
                + run(QStringLiteral("link"), QStringLiteral("bold=\"True\"")) + run(QStringLiteral(" more"))
                + QStringLiteral("</hyperlink>") + run(QStringLiteral(" after"))),
        wrapped(run(QStringLiteral("styled"),
                    QStringLiteral("bold=\"True\" font-size=\"30.00\" font-color=\"C4V0AFF\" background-color=\"nil\" "
                                   "custom-thing=\"kept\" underline-style=\"Double\" tab-stops=\"28.00L 56.00R\" "
                                   "shadow-color=\"#FF102030\" shadow-radius=\"2.00\" shadow-x-offset=\"1.00\" "
                                   "shadow-y-offset=\"-1.00\" kerning=\"nil\""))
                + run(QStringLiteral("plain"))),
        wrapped(run(QStringLiteral("slot"), QStringLiteral("font-theme-name=\"Title\" italic=\"True\""))),
    };
    for (const QString &xml : cases) {
        const auto written = roundTrip(xml);
        EXPECT_TRUE(written->isEqual(*parse(xml))) << qPrintable(xml) << "\n" << qPrintable(written->XMLString());
        // Pretty printing adds no white space inside the preserved runs.
        const QString pretty = written->XMLString(VLXMLNodePrettyPrint);
        // The pretty text is parsed on its own first, so a failure shows whether the printing or
        // the second trip through the storage changed something.
        const auto reread = parse(pretty);
        EXPECT_TRUE(reread && reread->isEqual(*written)) << qPrintable(pretty);
        // Starts from the indented text and compares exact strings: if the reader took any
        // indentation for content, it would turn up here as extra characters.
        EXPECT_EQ(roundTrip(pretty)->XMLString(), written->XMLString());
        // The flag has to be down again once both loads and both writes are done.
        EXPECT_FALSE(storage->processingInternalUpdates());
    }
}

// An element that came without the mark gets it when a topic keeps it, so
// that a pretty-printed file adds nothing to its runs.
TEST_F(RichTextConversionTest, KeptElementsAreMarkedPreserved)
{
    // Neither the element nor its runs have the mark here, so whatever protects them in the
    // printed file was added by the cleaning.
    const auto kept = VLRichTextElement::cleanedCopy(
        parse(QStringLiteral("<rich-text><text-run><p/><br/></text-run><text-run>ab</text-run></rich-text>")));
    EXPECT_EQ(kept->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    storage->regenerateFromXMLElement(parse(kept->XMLString(VLXMLNodePrettyPrint)));
    // Four characters in all: the p element gives a line feed, the br element gives U+2028, and
    // the second run adds its two letters. Indentation read as text would make the string longer.
    EXPECT_EQ(storage->string(), QStringLiteral("\n\u2028ab"));
}

// Cleaning takes out what XML cannot hold, in texts and attribute values at
// any depth, and leaves clean elements (nearly every stored title) as they
// are, whichever way that is found out.
TEST_F(RichTextConversionTest, CleaningKeepsCleanTextAndTakesOutTheRest)
{
    // Builds the element node by node instead of parsing it, since XML 1.0 does not allow
    // characters such as U+0001 and a parser would stop before the cleaning could see them.
    const auto textRun = [](const QString &text, const QString &attribute) {
        auto richText = VLXMLElement::initWithName(QStringLiteral("rich-text"));
        auto run = VLXMLElement::initWithName(QStringLiteral("text-run"));
        run->setAttribute(QStringLiteral("font"), attribute);
        run->addChild(VLXMLNode::textWithStringValue(text));
        richText->addChild(run);
        return richText;
    };
    // The first three rows must come out as they went in. Tab, line feed and carriage return are
    // the control characters below U+0020 that XML allows, and U+1F600 is held by a QString as two
    // surrogates, so a check of single code units would wrongly drop it. The last two rows put a
    // forbidden character once into the text and once into the attribute, with the other value
    // clean.
    const struct
    {
        QString text, attribute, cleanText, cleanAttribute;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("Helvetica"), QStringLiteral("plain"), QStringLiteral("Helvetica")},
        {QStringLiteral("tab\tline\nr\r"), QString(), QStringLiteral("tab\tline\nr\r"), QString()},
        {QStringLiteral("\u00e9\u4e2d\U0001F600\uFFFD"), QStringLiteral("\u00df"),
         QStringLiteral("\u00e9\u4e2d\U0001F600\uFFFD"), QStringLiteral("\u00df")},
        {QStringLiteral("a\u0001b\u001Fc"), QStringLiteral("ok"), QStringLiteral("abc"), QStringLiteral("ok")},
        {QStringLiteral("ok"), QStringLiteral("x\u0008y"), QStringLiteral("ok"), QStringLiteral("xy")},
    };
    for (const auto &c : cases) {
        const auto element = textRun(c.text, c.attribute);
        const auto cleaned = VLRichTextElement::cleanedInPlace(element);
        // Comparing the shared pointers compares addresses, so a cleaned copy with equal content
        // would fail here.
        EXPECT_EQ(cleaned, element) << "cleaned in place";
        const auto run = cleaned->firstElementForName(u"text-run");
        EXPECT_EQ(run->stringValue(), c.cleanText) << qPrintable(c.text);
        EXPECT_EQ(run->attributeForName(u"font"), c.cleanAttribute) << qPrintable(c.text);
        EXPECT_EQ(cleaned->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    }
    // A mark already there stays the only one; another value is set right.
    const auto marked = parse(QStringLiteral("<rich-text xml:space=\"preserve\"><text-run>a</text-run></rich-text>"));
    // A second mark added beside the first would make the count 2.
    EXPECT_EQ(VLRichTextElement::cleanedInPlace(marked)->attributeCount(), 1);
    const auto other = parse(QStringLiteral("<rich-text xml:space=\"default\"><text-run>a</text-run></rich-text>"));
    EXPECT_EQ(VLRichTextElement::cleanedInPlace(other)->attributeForName(u"xml:space"), QStringLiteral("preserve"));
    // Only a rich-text element is marked.
    const auto notes = parse(QStringLiteral("<text-run>a</text-run>"));
    EXPECT_FALSE(VLRichTextElement::cleanedInPlace(notes)->hasAttributeForName(u"xml:space"));
}

// Tests the writer alone: the characters go straight into the storage, so the reader cannot have
// tidied them beforehand.
TEST_F(RichTextConversionTest, WriterMarkersAndCharacters)
{
    // The text is what the storage holds; the content is what the single written run should have
    // inside.
    struct Case
    {
        QString text;
        QString content;
    };
    // A carriage return with a line feed ends one paragraph, not two, so the first text has four
    // separator characters but gives three p elements. U+2028 is a line break and becomes br. In
    // the last row U+D800 is half a surrogate pair without its partner and U+FFFE is a
    // noncharacter; both go, along with U+0001, and the letters around them close up to abc.
    const QList<Case> cases = {
        {QStringLiteral("a\r\nb\rc\u2029d"), QStringLiteral("a<p/>b<p/>c<p/>d")},
        {QStringLiteral("x\u2028\n"), QStringLiteral("x<br/><p/>")},
        {QStringLiteral("\n\n"), QStringLiteral("<p/><p/>")},
        // What XML cannot hold is never written.
        {QStringLiteral("a\u0001b") + QChar(0xD800) + QStringLiteral("c\uFFFE"), QStringLiteral("abc")},
    };
    for (const Case &c : cases) {
        // Loading null empties the storage, so the insertion at 0 makes up the whole text and
        // nothing of the previous case remains.
        storage->regenerateFromXMLElement(nullptr);
        storage->replaceCharacters({0, 0}, c.text);
        const auto written = storage->convertToXMLElement();
        EXPECT_TRUE(written->isEqual(*parse(wrapped(run(c.content))))) << qPrintable(written->XMLString());
        // Comparing elements in memory would not show that the written string is well formed;
        // parsing it again does.
        EXPECT_TRUE(VLXMLElement::initWithXMLString(written->XMLString())) << qPrintable(written->XMLString());
    }
}

TEST_F(RichTextConversionTest, InlineImagesAreRunsOfTheirOwn)
{
    const auto resource =
        manager->findOrCreateImageResourceFromInfo({{QStringLiteral("imageData"), vltest::pngData(40, 20)}});
    ASSERT_TRUE(resource);
    const QString image =
        QStringLiteral("<media-element resource-ref=\"%1\" width=\"40\" height=\"20\"/>").arg(resource->vlObjectId());
    // Two images side by side stay two runs; text around them keeps its own.
    const QString xml = wrapped(run(QStringLiteral("one ")) + run(image) + run(image) + run(QStringLiteral(" two")));
    // After this the storage holds "one " at 0 to 3, the two images as one character each at 4 and
    // 5, and " two" from 6 on.
    const auto written = roundTrip(xml);
    EXPECT_TRUE(written->isEqual(*parse(xml))) << qPrintable(written->XMLString());

    // An image pasted into the text gets a resource of the document.
    VLTextAttachment pasted;
    pasted.image = QImage(12, 8, QImage::Format_ARGB32);
    pasted.image.fill(Qt::blue);
    // Index 4 lies between the first text and the first image. The new character therefore becomes
    // the second child of the written element, the one picked with at(1) below.
    storage->replaceCharacters({4, 0}, QString(VLAttachmentCharacter));
    // The character becomes a picture through this attribute, which is set on just the one
    // inserted position; the two older images now stand at 5 and 6.
    storage->setAttributes({{A::Attachment, QVariant::fromValue(pasted)}}, {4, 1});
    const auto media = storage->convertToXMLElement()->childElements().at(1)->firstElementForName(u"media-element");
    ASSERT_TRUE(media);
    // The written id must lead to a resource the manager knows, or the picture could not be found
    // when the element is read again.
    EXPECT_TRUE(manager->findResourceById(media->attributeForName(u"resource-ref")));
    // No size was set on the attachment, so 12 is the pixel width of the image made above.
    EXPECT_EQ(media->attributeForName(u"width"), QStringLiteral("12"));

    // An attachment without resource or image writes nothing.
    storage->setAttributes({{A::Attachment, QVariant::fromValue(VLTextAttachment())}}, {4, 1});
    // Called for the message it logs; the returned element is not needed.
    storage->convertToXMLElement();
    EXPECT_TRUE(logged(QStringLiteral("No image found for the attachment ")));
}

TEST_F(RichTextConversionTest, SizesFromTheFileAreBounded)
{
    const auto resource =
        manager->findOrCreateImageResourceFromInfo({{QStringLiteral("imageData"), vltest::pngData(40, 20)}});
    ASSERT_TRUE(resource);
    // The width and height are the texts as they stand in the file; the size is that of the image
    // expected in the storage.
    struct Case
    {
        QString width, height;
        QSize size;
    };
    // If one of the two values is zero, negative or not a number, both are dropped and the picture
    // keeps its own 40 by 20, as with -5 and 30, where the 30 alone would be usable. Values that
    // are too large are cut side by side at 2048, so the last row gives a square although the
    // picture is twice as wide as high.
    const QList<Case> cases = {
        {QStringLiteral("0"), QStringLiteral("0"), QSize(40, 20)},
        {QStringLiteral("-5"), QStringLiteral("30"), QSize(40, 20)},
        {QStringLiteral("nan"), QStringLiteral("10"), QSize(40, 20)},
        {QStringLiteral("40"), QStringLiteral("20"), QSize(40, 20)},
        {QStringLiteral("1e12"), QStringLiteral("99999999"), QSize(2048, 2048)},
    };
    for (const Case &c : cases) {
        storage->regenerateFromXMLElement(
            parse(wrapped(run(QStringLiteral("<media-element resource-ref=\"%1\" width=\"%2\" height=\"%3\"/>")
                                  .arg(resource->vlObjectId(), c.width, c.height)))));
        // The run holds nothing but the image, so index 0 is its character. The image kept in the
        // attachment is measured, which means the bound also limits the pixels held in memory.
        EXPECT_EQ(storage->attributesAtIndex(0).value(A::Attachment).value<VLTextAttachment>().image.size(), c.size)
            << qPrintable(c.width) << " " << qPrintable(c.height);
    }
    // An absurd font size draws at the bound and is written back as it came.
    const QString huge = wrapped(run(QStringLiteral("x"), QStringLiteral("font-size=\"1e9\"")));
    storage->regenerateFromXMLElement(parse(huge));
    EXPECT_DOUBLE_EQ(storage->attributesAtIndex(0).value(A::Font).value<QFont>().pointSizeF(), 10000.0);
    EXPECT_TRUE(storage->convertToXMLElement()->isEqual(*parse(huge)));
}

// Watches the storage's edit notifications to see how much of the text a load really touches.
TEST_F(RichTextConversionTest, RegenerationKeepsUnchangedCharactersAndMeasuresTheSmallestSize)
{
    QList<int> masks;
    // Collects one mask for each processed edit; the three numbers after the mask are ignored.
    QObject::connect(storage.get(), &VLTextStorage::didProcessEditing,
                     [&masks](int mask, int, int, int) { masks.append(mask); });
    const QString xml = wrapped(run(QStringLiteral("nine"), QStringLiteral("font-size=\"9.00\""))
                                + run(QStringLiteral("fourteen"), QStringLiteral("font-size=\"14.00\"")));
    storage->regenerateFromXMLElement(parse(xml));
    // Two runs were loaded, yet one notification came: the whole load counts as a single edit.
    ASSERT_EQ(masks.size(), 1);
    // The mask is a set of bits and is tested with an and here, because a first load may report
    // changed attributes as well.
    EXPECT_TRUE(masks.first() & VLTextStorage::EditedCharacters);
    EXPECT_DOUBLE_EQ(storage->minTextSize(), 9.0);
    masks.clear();
    storage->regenerateFromXMLElement(parse(xml));
    // The same element again leaves both characters and attributes as they are, so no edit is
    // reported.
    EXPECT_TRUE(masks.isEmpty());
    // Only the attributes of the changed run.
    storage->regenerateFromXMLElement(
        parse(wrapped(run(QStringLiteral("nine"), QStringLiteral("font-size=\"9.00\""))
                      + run(QStringLiteral("fourteen"), QStringLiteral("bold=\"True\"")))));
    ASSERT_EQ(masks.size(), 1);
    // Compared for equality this time. The text is "ninefourteen" before and after, and a load
    // that replaced equal characters would set a further bit.
    EXPECT_EQ(masks.first(), int(VLTextStorage::EditedAttributes));
    // Loading does not count as a change of the text; in the document test below, typing does.
    EXPECT_FALSE(storage->changedText());

    storage->regenerateFromXMLElement(parse(wrapped(run(QStringLiteral("x"), QStringLiteral("font-size=\"1200\"")))));
    // The measure stops at 1000: the only run has 1200, and the smaller number is reported.
    EXPECT_DOUBLE_EQ(storage->minTextSize(), 1000.0);
    // Emptying the text for a missing element is no user edit either.
    storage->regenerateFromXMLElement(nullptr);
    EXPECT_FALSE(storage->changedText());
    // An empty text has no run to measure and reports the same upper limit.
    EXPECT_DOUBLE_EQ(storage->minTextSize(), 1000.0);
}

// What a run leaves as the base style has it.
TEST_F(RichTextConversionTest, RunsWithoutAValidValueKeepTheBaseStyle)
{
    // The base gives every value a run could lose: a left tab stop at 10, an offset of 3 and a
    // complete green shadow.
    storage->setBaseAttributes(QVariantMap{{key("tab-stops"), QStringLiteral("10.00L")},
                                           {key("baseline-offset"), QStringLiteral("3.00")},
                                           {key("shadow-color"), QStringLiteral("#FF00FF00")},
                                           {key("shadow-radius"), QStringLiteral("2.00")},
                                           {key("shadow-x-offset"), QStringLiteral("1.00")},
                                           {key("shadow-y-offset"), QStringLiteral("1.00")}});
    // The first run has an empty tab list, an offset of 0 and a shadow colour without radius or
    // offsets. The last has tab stops that cannot be read, an unknown ligature value, and nil as
    // the shadow colour. The middle one sits in a link and has an unusual element name.
    storage->regenerateFromXMLElement(parse(wrapped(
        run(QStringLiteral("a"), QStringLiteral("tab-stops=\"\" baseline-offset=\"0\" shadow-color=\"#FFFF0000\""))
        + QStringLiteral("<hyperlink url=\"https://example.org\"><odd-run bold=\"True\">b</odd-run></hyperlink>")
        + run(QStringLiteral("c"), QStringLiteral("tab-stops=\"bogus 5\" shadow-color=\"nil\" ligatures=\"Many\"")))));
    EXPECT_EQ(storage->string(), QStringLiteral("abc"));
    // Index 1 is the run inside the link and is checked separately at the end.
    for (int i : {0, 2}) {
        const QVariantMap attributes = storage->attributesAtIndex(i);
        const auto stops = attributes.value(A::ParagraphStyle).value<VLParagraphStyle>().tabStops;
        EXPECT_EQ(stops, (QList<VLTabStop>{{10.0, VLTabStop::Left}})) << i;
        EXPECT_DOUBLE_EQ(attributes.value(A::BaselineOffset).toDouble(), 3.0) << i;
        EXPECT_FALSE(attributes.contains(A::Ligature)) << i;
    }
    // A colour alone does not replace the shadow: the run asks for red, and the base's green
    // stays.
    EXPECT_EQ(storage->attributesAtIndex(0).value(A::Shadow).value<VLTextShadow>().color, QColor(Qt::green));
    // Unlike an unreadable value, nil is an answer of its own and takes the base's shadow away.
    EXPECT_FALSE(storage->attributesAtIndex(2).contains(A::Shadow));
    // Whatever its name, an element of a link group is a run.
    EXPECT_TRUE(storage->attributesAtIndex(1).value(A::Font).value<QFont>().bold());
    EXPECT_TRUE(storage->attributesAtIndex(1).contains(A::Link));
}

TEST_F(RichTextConversionTest, ColoursOfLinksAndRunsAgainstTheirBackground)
{
    storage->setBaseAttributes(QVariantMap{{key("font-color"), QStringLiteral("Automatic")},
                                           {key("background-color"), QStringLiteral("#FFFFFF00")}});
    // The four runs start at 0, 4, 9 and 13, the indexes used below.
    storage->regenerateFromXMLElement(parse(
        wrapped(QStringLiteral("<hyperlink url=\"https://example.org\">") + run(QStringLiteral("link"))
                + QStringLiteral("</hyperlink>") + run(QStringLiteral("black"), QStringLiteral("font-color=\"nil\""))
                + run(QStringLiteral("none"), QStringLiteral("background-color=\"nil\""))
                + run(QStringLiteral("dark"), QStringLiteral("background-color=\"#FF000000\"")))));
    const QVariantMap link = storage->attributesAtIndex(0);
    // The link is drawn blue, while the themed key beside it still says automatic. The drawn
    // colour does not replace the setting it came with.
    EXPECT_EQ(link.value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_TRUE(link.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>().isAutomatic());
    // A font colour of nil gives black instead of the base's automatic colour.
    EXPECT_EQ(storage->attributesAtIndex(4).value(A::ForegroundColor).value<QColor>(), QColor(Qt::black));
    EXPECT_FALSE(storage->attributesAtIndex(9).contains(A::BackgroundColor));
    // "Automatic" contrasts with the run's own dark background.
    const QColor onDark = storage->attributesAtIndex(13).value(A::ForegroundColor).value<QColor>();
    // The sum is the start of the third run, after the four letters of "link" and the five of
    // "black".
    const QColor onLight = storage->attributesAtIndex(4 + 5).value(A::ForegroundColor).value<QColor>();
    EXPECT_EQ(onDark, colors->mostContrastingColorForColor(Qt::black));
    // With its background taken away, the run is measured against white and not against the base's
    // yellow.
    EXPECT_EQ(onLight, colors->mostContrastingColorForColor(QColor(Qt::white)));
}

// A document made from the text gives back the same text, every attribute
// included, and edits made in the document come back with their rich-text
// keys in step.
TEST_F(RichTextConversionTest, TextDocumentBridgeIsExactAndCarriesEdits)
{
    const auto resource =
        manager->findOrCreateImageResourceFromInfo({{QStringLiteral("imageData"), vltest::pngData(4, 4)}});
    // Read into the storage, this gives "Head" at 0 to 3, a line feed at 4, "body" at 5 to 8,
    // U+2028 at 9, "line" from 10, the image at 14 and "link" from 15.
    storage->regenerateFromXMLElement(parse(wrapped(
        run(QStringLiteral("Head<p/>"), QStringLiteral("font-size=\"20.00\" alignment=\"Center\" custom=\"x\""))
        + run(QStringLiteral("body<br/>line"), QStringLiteral("font-color=\"C4V1AFF\" strikethrough-style=\"Single\""))
        + run(QStringLiteral("<media-element resource-ref=\"%1\"/>").arg(resource->vlObjectId()))
        + QStringLiteral("<hyperlink url=\"https://example.org\">") + run(QStringLiteral("link"))
        + QStringLiteral("</hyperlink>"))));
    // Appends characters that a QTextDocument treats specially: paragraph ends in two spellings,
    // U+FDD0 and U+FDD1, with which Qt marks frames, the no-break space, which its plain text
    // turns into a space, and U+FFFC, which stands for an inline object. The bridge must return
    // each of them as it was.
    storage->replaceCharacters({storage->length(), 0}, QStringLiteral("\r\n\u2029\uFDD0end\u00A0\t\uFFFC\uFDD1"));
    const VLAttributedString before = storage->attributedString();
    const auto document = storage->textDocument();
    EXPECT_TRUE(VLAttributedString::fromTextDocument(*document) == before)
        << qPrintable(VLAttributedString::fromTextDocument(*document).debugDescription()) << "\n"
        << qPrintable(before.debugDescription());

    // Bold "body" in the document, type a word at the start; the storage
    // follows each change as the document reports it.
    const QString element = storage->convertToXMLElement()->XMLString();
    // Connected after the document has been filled, so the filling is not applied to the storage a
    // second time. The document emits the signal for undo as well, which is how the two undo calls
    // at the end reach the storage.
    QObject::connect(document.get(), &QTextDocument::contentsChange, [&](int position, int removed, int added) {
        storage->applyTextDocumentChange(*document, position, removed, added);
    });
    QTextCursor cursor(document.get());
    // Positions 5 to 9 span "body", after the four letters of "Head" and the paragraph end.
    cursor.setPosition(5);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    cursor.setPosition(0);
    cursor.insertText(QStringLiteral("New "));
    EXPECT_TRUE(storage->changedText());
    // "New " is four characters long and went in at 0, so the caret belongs at 4.
    EXPECT_EQ(storage->newCaratLocation(), 4);

    const auto written = storage->convertToXMLElement();
    const auto runs = written->childElements();
    ASSERT_GE(runs.size(), 3u);
    // The break after "Head" is an element inside the run and adds nothing to its string value.
    EXPECT_EQ(runs[0]->stringValue(), QStringLiteral("New Head"));
    // The typed word took on the attributes of the text it was typed into, the invented one
    // included, so it joined that run instead of making one of its own.
    EXPECT_EQ(runs[0]->attributeForName(u"custom"), QStringLiteral("x"));
    EXPECT_EQ(runs[1]->stringValue(), QStringLiteral("body"));
    EXPECT_EQ(runs[1]->attributeForName(u"bold"), QStringLiteral("True"));
    EXPECT_EQ(runs[1]->attributeForName(u"font-color"), QStringLiteral("C4V1AFF"));
    EXPECT_FALSE(runs[1]->hasAttributeForName(u"mac-font-family")); // the face did not change
    // Bolding "body" split the old run in two; the rest, from the line break on, keeps its weight.
    EXPECT_FALSE(runs[2]->hasAttributeForName(u"bold"));
    // Undoing both edits in the document gives the first element again; the
    // filling of the document is nothing to undo.
    document->undo();
    // The steps come off in reverse order: first the typed word, now the bold.
    document->undo();
    EXPECT_FALSE(document->isUndoAvailable());
    EXPECT_EQ(storage->convertToXMLElement()->XMLString(), element)
        << qPrintable(storage->attributedString().debugDescription());
}

} // namespace
