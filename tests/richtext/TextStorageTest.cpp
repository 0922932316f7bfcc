/*
 * Checks how rich text XML becomes attributed text in a text storage. Most tests parse a short XML
 * string, hand it to the fixture's storage, then compare the resulting string and the attributes
 * found at chosen character positions. Others cover base attributes, readings shared between
 * several storages, image resources and the notification that makes storages take the map's colour
 * set again. A storage holds its topic node, colour set and font set before it reads, since colour
 * and font references are resolved against them during the reading.
 */
#include "TextStorageFixture.h"

#include "../model/RecordsTestSupport.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;
using recordstest::parse;

using richtexttest::key;

// Encodes a plain red picture in memory, so the image test needs no file on disk. The buffer
// writes straight into the returned array.
QByteArray pngData(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Looks at the attribute names of each run and ignores their values. The stop flag is left
// untouched, so the walk goes on to the end, but once a name has matched the predicate is not
// called again.
bool hasKeyMatching(const VLAttributedString &text, const std::function<bool(const QString &)> &match)
{
    bool found = false;
    text.enumerateAttributes(text.fullRange(), [&](const QVariantMap &attributes, const VLRange &, bool &) {
        for (const QString &name : attributes.keys())
            found = found || match(name);
    });
    return found;
}

struct TextStorageTest : richtexttest::TextStorageFixture
{};

// Mixes ordinary formatting with awkward input: an unknown attribute, a "nil" colour, a tab stop
// that can't be read and a space in the link address. The text comes out as "Hello", a line
// separator at 5, "world", a newline at 11, "link" at 12 to 15 and "end" at 16 to 18.
const char *kFormatted =
    "<rich-text xml:space=\"preserve\">"
    "<text-run xml:space=\"preserve\" bold=\"True\" font-size=\"30.00\" font-color=\"C4V0AFF\" "
    "background-color=\"nil\" custom-thing=\"kept\" underline-style=\"Double\" underline-pattern=\"Dash\" "
    "tab-stops=\"28.00L bogus 56.00R\" line-spacing=\"4.00\">Hello<br/>world<p/></text-run>"
    "<hyperlink url=\"https://example.org/a b\"><text-run xml:space=\"preserve\" font-size=\"9.00\">link</text-run>"
    "</hyperlink>"
    "<text-run xml:space=\"preserve\" italic=\"True\">end</text-run>"
    "</rich-text>";

TEST_F(TextStorageTest, FullReadingKeepsRunAttributesAndResolvesColours)
{
    storage->regenerateFromXMLElement(parse(QString::fromUtf8(kFormatted)));
    // A br element reads as the line separator U+2028, which stays within the paragraph, while a p
    // element reads as a newline and ends it.
    EXPECT_EQ(storage->string(), QStringLiteral("Hello\u2028world\nlinkend"));

    const QVariantMap first = storage->attributesAtIndex(0);
    const QFont font = first.value(A::Font).value<QFont>();
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 30.0);
    EXPECT_TRUE(font.bold());
    // Every attribute of the run is kept under its own key, "nil" as the null
    // marker, unknown ones included.
    EXPECT_EQ(first.value(key("custom-thing")).toString(), QStringLiteral("kept"));
    EXPECT_TRUE(VLTextStorage::isNullMarker(first.value(key("background-color"))));
    EXPECT_EQ(first.value(key("font-color")).toString(), QStringLiteral("C4V0AFF"));
    // The colour reference resolves against the colour set, the themed value
    // kept beside it.
    EXPECT_EQ(first.value(A::ForegroundColor).value<QColor>(), colors->colorAtIndex(4, 0, 1.0));
    EXPECT_EQ(first.value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>().attributeRepresentation(),
              QStringLiteral("C4V0AFF"));
    // Style and pattern are added into one integer, so Double with Dash reads as 9 + 512 = 521.
    EXPECT_EQ(first.value(A::UnderlineStyle).toInt(), 9 + 512);
    const VLParagraphStyle paragraph = first.value(A::ParagraphStyle).value<VLParagraphStyle>();
    ASSERT_EQ(paragraph.tabStops.size(), 2); // the bad item is skipped
    // The letter after the number gives the alignment, so "56.00R" is a right tab at 56. It sits
    // at index 1 because the bad item between the two stops leaves no gap.
    EXPECT_EQ(paragraph.tabStops[1], (VLTabStop{56.0, VLTabStop::Right}));
    EXPECT_DOUBLE_EQ(paragraph.lineSpacing, 4.0);

    // The hyperlink group: link, tooltip and cursor over its text only.
    const int linkAt = int(storage->string().indexOf(QStringLiteral("link")));
    VLRange range;
    const QVariantMap linked = storage->attributesAtIndex(linkAt, &range);
    // The returned range is that of the run around position 12, so a length of 4 shows that the
    // link attributes cover exactly "link".
    EXPECT_EQ(range, (VLRange{linkAt, 4}));
    // The link holds an encoded URL, with the space as %20, while the tooltip shows the address as
    // it was written in the XML.
    EXPECT_EQ(linked.value(A::Link).toUrl(), QUrl(QStringLiteral("https://example.org/a%20b")));
    EXPECT_TRUE(linked.value(A::ToolTip).toString().contains(QStringLiteral("https://example.org/a b")));
    // Position 16 is the first character of "end", directly behind the link.
    EXPECT_FALSE(storage->attributesAtIndex(linkAt + 4).contains(A::Link));
    EXPECT_TRUE(storage->attributesAtIndex(linkAt + 4).value(A::Font).value<QFont>().italic());

    // The smallest stored size.
    EXPECT_DOUBLE_EQ(storage->minTextSize(), 9.0);
}

TEST_F(TextStorageTest, SimplifiedReadingForcesTheSizeAndDropsColoursAndKeys)
{
    // No run in the text has size 77, so the value checked at the end can only be the one set
    // here, not one measured during the reading.
    storage->setMinTextSize(77);
    storage->regenerateSimplifiedFromXMLElement(parse(QString::fromUtf8(kFormatted)), 11.0);
    const VLAttributedString text = storage->attributedString();
    EXPECT_EQ(text.string(), QStringLiteral("Hello\u2028world\nlinkend"));
    // The source sizes are 30, 9 and none at all, and each font run must still come out at the
    // forced 11.
    text.enumerateAttribute(A::Font, text.fullRange(), [](const QVariant &value, const VLRange &, bool &) {
        EXPECT_DOUBLE_EQ(value.value<QFont>().pointSizeF(), 11.0);
    });
    // Only the size is forced; traits such as bold survive, while the line spacing of 4.00 falls
    // back to 0.
    EXPECT_TRUE(text.attributesAtIndex(0).value(A::Font).value<QFont>().bold());
    EXPECT_FALSE(text.attributesAtIndex(0).contains(A::ForegroundColor));
    EXPECT_DOUBLE_EQ(text.attributesAtIndex(0).value(A::ParagraphStyle).value<VLParagraphStyle>().lineSpacing, 0.0);
    // Covers both kinds of extra key: the raw XML attributes stored under the prefix and the
    // themed values kept beside the resolved ones.
    EXPECT_FALSE(hasKeyMatching(text, [](const QString &name) {
        return name.startsWith(VLTextStorage::AttributePrefix) || name.endsWith(A::ThemedSuffix);
    }));
    EXPECT_DOUBLE_EQ(storage->minTextSize(), 77.0); // left alone with a forced size
    // The flag must be down again after a reading, because listeners that write edits back ignore
    // changes made while it is up.
    EXPECT_FALSE(storage->processingInternalUpdates());
}

TEST_F(TextStorageTest, BaseAttributesApplyToRunsWithoutFormatting)
{
    // The base is given in the raw form of the XML attributes, under prefixed keys, and not as
    // finished fonts and colours.
    storage->setBaseAttributes(QVariantMap{{key("font-size"), QStringLiteral("20.00")},
                                           {key("italic"), QStringLiteral("True")},
                                           {key("font-color"), QStringLiteral("#FF00FF00")}});
    ASSERT_TRUE(storage->baseAttributes());
    // Setting the base already resolves it: the raw colour key gives way to a real colour.
    // "#FF00FF00" has its alpha first, so it is opaque green.
    EXPECT_FALSE(storage->baseAttributes()->contains(key("font-color")));
    EXPECT_EQ(storage->baseAttributes()->value(A::ForegroundColor).value<QColor>(), QColor(Qt::green));
    storage->regenerateFromXMLElement(
        parse(QStringLiteral("<rich-text><text-run>plain</text-run><text-run bold=\"True\">b</text-run></rich-text>")));
    const QVariantMap plain = storage->attributesAtIndex(0);
    EXPECT_DOUBLE_EQ(plain.value(A::Font).value<QFont>().pointSizeF(), 20.0);
    EXPECT_TRUE(plain.value(A::Font).value<QFont>().italic());
    EXPECT_EQ(plain.value(A::ForegroundColor).value<QColor>(), QColor(Qt::green));
    // The base's own keys are not copied into the runs.
    EXPECT_FALSE(plain.contains(key("font-size")));
    // Position 5 is the "b" right after "plain". Its bold comes from the run and its italic from
    // the base, so the run's formatting adds to the base instead of replacing it.
    const QFont bold = storage->attributesAtIndex(5).value(A::Font).value<QFont>();
    EXPECT_TRUE(bold.bold());
    EXPECT_TRUE(bold.italic());
}

// Titles filled inside one shared reading read exactly as they read alone:
// equal bases share one reading, another base, background or colour set
// gets its own.
TEST_F(TextStorageTest, TitlesOfASharedReadingReadAsAlone)
{
    // Uses the same hues as the fixture's set but other saturations and values, so one colour
    // reference resolves differently in each set. For i = 4 the fixture has saturation 200 and
    // value 140, this set 50 and 210.
    auto otherColors = VLDColorSet::initWithDocument(document.get());
    for (int i = 0; i < 10; ++i)
        otherColors->addBaseColor(QColor::fromHsv(i * 36, 50, 250 - i * 10));
    const auto fonts = VLDFontSet::initWithDocument(document.get());
    // The colour is a reference into the colour set, so a reading of this base depends on the set
    // as well as on the base itself.
    const QVariantMap big{{key("font-size"), QStringLiteral("20.00")},
                          {key("italic"), QStringLiteral("True")},
                          {key("font-color"), QStringLiteral("C4V0AFF")}};
    const QVariantMap small{{key("font-size"), QStringLiteral("9.00")}};
    // The first run takes its look from the base alone, while the second adds bold and a colour
    // reference of its own.
    const auto element = parse(QStringLiteral("<rich-text><text-run>plain</text-run><text-run bold=\"True\" "
                                              "font-color=\"C2V0AFF\">b</text-run></rich-text>"));
    struct Reading
    {
        QFont plainFont, boldFont;
        QColor plainColor, boldColor, baseColor;
    };
    // Reads the element with a storage of its own and copies the results out, so they stay valid
    // after the storage is gone. The base has to be set before the reading, and observing ends
    // before the storage leaves scope.
    const auto read = [&](const std::shared_ptr<VLDColorSet> &colorSet, const QVariantMap &base, QColor background) {
        VLTextStorage title;
        title.setTopicNode(central);
        title.setColorSet(colorSet);
        title.setFontSet(fonts);
        title.setBaseAttributes(base);
        title.regenerateFromXMLElement(element, background, 0.0);
        const QVariantMap plain = title.attributesAtIndex(0);
        const QVariantMap bold = title.attributesAtIndex(5);
        Reading reading{plain.value(A::Font).value<QFont>(), bold.value(A::Font).value<QFont>(),
                        plain.value(A::ForegroundColor).value<QColor>(), bold.value(A::ForegroundColor).value<QColor>(),
                        title.baseAttributes()->value(A::ForegroundColor).value<QColor>()};
        title.stopObserving();
        return reading;
    };
    struct Case
    {
        std::shared_ptr<VLDColorSet> colorSet;
        QVariantMap base;
        QColor background;
    };
    // The first four cases differ from one another in colour set, base or background. The last
    // three repeat cases 0, 1 and 2 after others have come between, so a shared reading must be
    // found again and not just be the latest one.
    const QList<Case> cases{{colors, big, Qt::white},  {otherColors, big, Qt::white}, {colors, small, Qt::white},
                            {colors, big, Qt::black},  {colors, big, Qt::white},      {otherColors, big, Qt::white},
                            {colors, small, Qt::white}};
    // This pass has to run before the shared reading exists, as it supplies the expected values.
    QList<Reading> alone;
    for (const Case &each : cases)
        alone.append(read(each.colorSet, each.base, each.background));
    // Makes sure that the cases really give different results; otherwise the comparison below
    // would pass even if the wrong reading were shared.
    EXPECT_NE(alone.at(0).plainColor, alone.at(1).plainColor);
    EXPECT_DOUBLE_EQ(alone.at(0).plainFont.pointSizeF(), 20.0);
    EXPECT_DOUBLE_EQ(alone.at(2).plainFont.pointSizeF(), 9.0);
    // The reads below are never handed this object. That it is alive during the loop is all that
    // sets the second pass apart from the first.
    const VLTextStorage::SharedReading shared;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Reading together = read(cases.at(i).colorSet, cases.at(i).base, cases.at(i).background);
        EXPECT_EQ(together.plainFont, alone.at(i).plainFont);
        EXPECT_EQ(together.boldFont, alone.at(i).boldFont);
        EXPECT_EQ(together.plainColor, alone.at(i).plainColor);
        EXPECT_EQ(together.boldColor, alone.at(i).boldColor);
        EXPECT_EQ(together.baseColor, alone.at(i).baseColor);
    }
}

TEST_F(TextStorageTest, FontThemeNameTakesTheFaceOfTheFontSetSlot)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    // An installed family is needed here, so the name is taken from the font database rather than
    // written into the test.
    const QString family = families.last();
    auto fonts = VLDFontSet::initWithDocument(document.get());
    fonts->setTitleFont(VLThemedFont::initWithFont(QFont(family)));
    storage->setFontSet(fonts);
    storage->regenerateFromXMLElement(parse(
        QStringLiteral("<rich-text><text-run font-theme-name=\"Title\" font-size=\"14.00\">T</text-run></rich-text>")));
    const QVariantMap attributes = storage->attributesAtIndex(0);
    // The run names only the slot "Title", so the family comes from the font set, while the size
    // of 14 comes from the run.
    EXPECT_EQ(attributes.value(A::Font).value<QFont>().family(), family);
    EXPECT_DOUBLE_EQ(attributes.value(A::Font).value<QFont>().pointSizeF(), 14.0);
    const auto themed = attributes.value(A::themedKey(A::Font)).value<std::shared_ptr<VLThemedFont>>();
    ASSERT_TRUE(themed);
    // The themed font keeps the name of the slot, not the family that filled it.
    EXPECT_EQ(themed->name(), QStringLiteral("Title"));
}

TEST_F(TextStorageTest, InlineImagesBecomeAttachments)
{
    // The stored picture is 40 by 20, unlike the 30 by 12 asked for in the XML, so the test can
    // tell which size was used.
    const auto resource = manager->findOrCreateImageResourceFromInfo({{QStringLiteral("imageData"), pngData(40, 20)}});
    ASSERT_TRUE(resource);
    const QString xml = QStringLiteral("<rich-text><text-run>a</text-run><text-run><media-element resource-ref=\"%1\" "
                                       "width=\"30\" height=\"12\"/></text-run>"
                                       "<text-run>b<media-element resource-ref=\"missing\"/><media-element/>"
                                       "<blink>x</blink>c</text-run></rich-text>")
                            .arg(resource->vlObjectId());
    storage->regenerateFromXMLElement(parse(xml));
    // The last run contains a reference to an unknown resource, an element without a reference and
    // an unknown tag. None of them leaves a character behind, not even the "x" inside the tag, but
    // each is logged.
    EXPECT_EQ(storage->string(), QStringLiteral("a") + VLAttachmentCharacter + QStringLiteral("bc"));
    const QVariantMap image = storage->attributesAtIndex(1);
    EXPECT_EQ(image.size(), 2); // the attachment and its resource reference only
    EXPECT_EQ(image.value(key("resource-ref")).toString(), resource->vlObjectId());
    const VLTextAttachment attachment = image.value(A::Attachment).value<VLTextAttachment>();
    EXPECT_EQ(attachment.image.size(), QSize(30, 12));
    EXPECT_EQ(attachment.fileName, resource->vlObjectId() + QStringLiteral(".tiff"));
    EXPECT_FALSE(attachment.fileContents.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Could not find resource with identifier missing")));
    EXPECT_TRUE(logged(QStringLiteral("No resource reference found for text attached resource")));
    EXPECT_TRUE(logged(QStringLiteral("Unrecognized tag: blink withValue: x")));

    // At a forced size the image is as high as the text.
    storage->regenerateSimplifiedFromXMLElement(parse(xml), 10.0);
    // The width follows from the picture's own proportions: 40 by 20 at height 10 gives 20. The
    // XML's 30 by 12 would have given 25.
    EXPECT_EQ(storage->attributesAtIndex(1).value(A::Attachment).value<VLTextAttachment>().image.size(), QSize(20, 10));
}

TEST_F(TextStorageTest, MarkersAndEmptyText)
{
    // Markers standing directly under the root are runs of their own.
    storage->regenerateFromXMLElement(parse(
        QStringLiteral("<rich-text>x<p/><br/><text-run>a<p/><p/>b</text-run><other>ignored</other></rich-text>")));
    // The loose "x" and the unknown element under the root are dropped with their text. The two
    // adjacent p elements stay two newlines, which keeps the empty paragraph between "a" and "b".
    EXPECT_EQ(storage->string(), QStringLiteral("\n\u2028a\n\nb"));
    // A null element is valid input and clears what the previous reading left.
    storage->regenerateFromXMLElement(nullptr);
    EXPECT_TRUE(storage->string().isEmpty());
    // Without any run to measure, the smallest size reads as 1000.
    EXPECT_DOUBLE_EQ(storage->minTextSize(), 1000.0);
    // Starts with values that can't be the answer, so the check shows that the range is written
    // even when the position lies past the end of the text.
    VLRange range{5, 5};
    EXPECT_TRUE(storage->attributesAtIndex(3, &range).isEmpty());
    EXPECT_EQ(range, (VLRange{0, 0}));
}

TEST_F(TextStorageTest, ReloadThemeTakesTheSetsOfTheMapUntilObservingStops)
{
    // Storages share one registration: every observing one is reached, from
    // the first to the last made, also after others in between have stopped
    // observing or gone.
    std::vector<std::unique_ptr<VLTextStorage>> others;
    for (int i = 0; i < 5; ++i) {
        others.push_back(std::make_unique<VLTextStorage>());
        others.back()->setTopicNode(central);
        others.back()->setColorSet(colors);
    }
    // One storage stops while it stays alive and another is destroyed, so the registration is left
    // with gaps in the middle. Storages 0, 2 and 4 and the fixture's own must still be reached.
    others[1]->stopObserving();
    others[3].reset();
    const auto map = root->maps().first();
    auto mapColors = VLDColorSet::initWithDocument(document.get());
    for (int i = 0; i < 10; ++i)
        mapColors->addBaseColor(QColor(Qt::black));
    map->setColorSet(mapColors);
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("ReloadThemeNotification"), nullptr);
    EXPECT_EQ(storage->colorSet(), map->colorSet());
    for (const int i : {0, 2, 4})
        EXPECT_EQ(others[i]->colorSet(), map->colorSet()) << i;
    // This one had stopped observing, so it keeps the set it was given.
    EXPECT_EQ(others[1]->colorSet(), colors);
    // Puts the old set back before the second post, so that a storage which still listened would
    // visibly change to the map's set. Of the three given the old set here, only storage 0 goes on
    // observing.
    storage->setColorSet(colors);
    storage->stopObserving();
    others[4]->setColorSet(colors);
    others[4]->stopObserving();
    others[0]->setColorSet(colors);
    VLNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("ReloadThemeNotification"), nullptr);
    EXPECT_EQ(storage->colorSet(), colors);
    EXPECT_EQ(others[4]->colorSet(), colors);
    EXPECT_EQ(others[0]->colorSet(), map->colorSet());
    // Entry 3 is null since its reset, hence the check. Entries 1 and 4 are stopped a second time
    // here.
    for (auto &other : others)
        if (other)
            other->stopObserving();
}

} // namespace
