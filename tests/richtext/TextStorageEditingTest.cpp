/*
 * Tests how `VLTextStorage` turns edits into stored run attributes and back. XML runs are read
 * against a base, a font set and a colour set; edits then change the resolved attributes, and
 * writing the storage out again shows which differences from the base it kept. Further tests cover
 * ranges beyond the text, nested edit groups with their single report, and results that must not
 * go stale when the base, colour set or size changes. The last test runs the same edits alone and
 * inside a shared scope and demands identical storages.
 */
#include "TextStorageFixture.h"

#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

namespace A = VLTextAttribute;
using recordstest::parse;
using richtexttest::key;

// `firstRun` writes the whole storage out anew on each call, so it shows the state after the
// latest edit. It needs non-empty text, since it takes the front child unchecked, and a text that
// begins with a link would give the link's group instead of a run.
struct TextStorageEditingTest : richtexttest::TextStorageFixture
{
    // The first `text-run` the storage writes for its text now.
    std::shared_ptr<VLXMLElement> firstRun() { return storage->convertToXMLElement()->childElements().front(); }

    // Replaces the whole text of the storage. `runs` is pasted in as markup, so it must be well
    // formed, and the preserved spaces matter for runs such as "go ", where they count towards the
    // indexes.
    void read(const QString &runs)
    {
        storage->regenerateFromXMLElement(
            parse(QStringLiteral("<rich-text xml:space=\"preserve\">") + runs + QStringLiteral("</rich-text>")));
    }

    // A missing font attribute gives a default `QFont` rather than a failure.
    QFont fontAt(int index) { return storage->attributesAtIndex(index).value(A::Font).value<QFont>(); }
};

TEST(TextStorageRules, ThreeWayRule)
{
    using Text = std::optional<QString>;
    // The three texts are compared with each other, while `before` and `after` are what the
    // dictionary holds under the key. `std::nullopt` stands for a value that is absent.
    struct Case
    {
        Text existing, desired, fallback;
        QVariant before, after; // invalid: no key
    };
    // Spelled differently from the existing "30.00" on purpose. In the second case, where desired
    // and existing agree, getting "30" back proves that the entry was left alone and not written
    // again.
    const QString held = QStringLiteral("30");
    // A desired value equal to the fallback removes the key, so 12.00 over a fallback of 12.00
    // leaves nothing. One that differs from both, 14.00, is written. If nothing is desired but the
    // fallback has a value, removing the key would let the fallback show through, so the null
    // marker is stored.
    const QList<Case> cases = {
        {QStringLiteral("30.00"), QStringLiteral("12.00"), QStringLiteral("12.00"), held, QVariant()},
        {QStringLiteral("30.00"), QStringLiteral("30.00"), QStringLiteral("12.00"), held, held},
        {QStringLiteral("30.00"), QStringLiteral("14.00"), QStringLiteral("12.00"), held, QStringLiteral("14.00")},
        {QStringLiteral("30.00"), std::nullopt, std::nullopt, held, QVariant()},
        {QStringLiteral("#FF000000"), std::nullopt, QStringLiteral("#FF000000"), held, VLTextStorage::nullMarker()},
    };
    for (const Case &c : cases) {
        QVariantMap attributes{{key("font-size"), c.before}};
        VLTextStorage::updateAttributesDictionary(attributes, QStringLiteral("font-size"), c.existing, c.desired,
                                                  c.fallback);
        EXPECT_EQ(attributes.value(key("font-size")), c.after) << qPrintable(c.desired.value_or("none"));
        // `value()` also returns an invalid variant for a key that is present with an invalid
        // value, so the key's absence is checked separately.
        EXPECT_EQ(attributes.contains(key("font-size")), c.after.isValid());
    }
}

TEST(TextStorageRules, ValueWords)
{
    // Style and pattern travel in one number, and each function reads its own part: 1 + 512 is
    // Single to the style function, and 1024 + 1 is DashDotDot to the pattern function.
    EXPECT_EQ(VLTextStorage::stringForUnderlineStrikethroughStyle(9), QStringLiteral("Double"));
    EXPECT_EQ(VLTextStorage::stringForUnderlineStrikethroughStyle(1 + 512), QStringLiteral("Single"));
    EXPECT_EQ(VLTextStorage::stringForUnderlineStrikethroughStyle(2), QStringLiteral("Thick"));
    EXPECT_EQ(VLTextStorage::stringForUnderlineStrikethroughPattern(768), QStringLiteral("DashDot"));
    EXPECT_EQ(VLTextStorage::stringForUnderlineStrikethroughPattern(1024 + 1), QStringLiteral("DashDotDot"));
    // Numbers such as 17, -3 and 7 still yield a word, so the writer has something valid to store
    // for them.
    EXPECT_EQ(VLTextStorage::stringForAlignment(17), QStringLiteral("Natural"));
    EXPECT_EQ(VLTextStorage::stringForLineBreakMode(-3), QStringLiteral("WordWrap"));
    EXPECT_EQ(VLTextStorage::stringForLigatures(7), QStringLiteral("Standard"));
    // Each stop is its position with two decimals followed by a letter for its kind, and the stops
    // are joined by spaces.
    EXPECT_EQ(VLTextStorage::tabStopStringFromArray({{28, VLTabStop::Left}, {56.5, VLTabStop::Decimal}}),
              QStringLiteral("28.00L 56.50D"));
}

TEST_F(TextStorageEditingTest, TraitsAndSizesAreStoredAsDifferencesFromTheBase)
{
    // `custom` is an attribute the storage has no meaning for. It has to survive the edits below.
    read(QStringLiteral("<text-run xml:space=\"preserve\" custom=\"keep me\">word</text-run>"));
    QFont bold = fontAt(0);
    bold.setBold(true);
    storage->addAttribute(A::Font, bold, {0, 4});
    EXPECT_EQ(firstRun()->attributeForName(u"bold"), QStringLiteral("True"));
    // Going back to the base's weight removes the attribute instead of writing a "False", because
    // only a difference from the base is stored.
    bold.setBold(false);
    storage->addAttribute(A::Font, bold, {0, 4});
    EXPECT_FALSE(firstRun()->hasAttributeForName(u"bold"));

    // A colour change leaves unknown attributes and the face alone.
    storage->setThemedColor(VLThemedColor::accentColor(0, 2), {0, 4});
    const auto written = firstRun();
    EXPECT_EQ(written->attributeForName(u"font-color"), QStringLiteral("C4V2AFF"));
    EXPECT_EQ(written->attributeForName(u"custom"), QStringLiteral("keep me"));
    EXPECT_FALSE(written->hasAttributeForName(u"mac-font-family"));
    EXPECT_FALSE(written->hasAttributeForName(u"font-size"));
    EXPECT_EQ(storage->attributesAtIndex(0).value(A::ForegroundColor).value<QColor>(), colors->colorAtIndex(4, 2, 1.0));
}

TEST_F(TextStorageEditingTest, FacesKeepTheirTextUntilTheUserPicksAnother)
{
    const QStringList families = QFontDatabase::families();
    // The test tells faces apart by family, so the first and last family must not be the same one.
    ASSERT_GE(families.size(), 2);
    auto fonts = VLDFontSet::initWithDocument(document.get());
    // The title slot resolves to the last family, while the concrete face below uses the first.
    fonts->setTitleFont(VLThemedFont::initWithFont(QFont(families.last())));
    storage->setFontSet(fonts);

    // A concrete face written by another machine: a size change keeps its
    // attribute texts exactly.
    read(QStringLiteral("<text-run xml:space=\"preserve\" mac-font-family=\"%1\" mac-font-name=\"Elsewhere-Name\" "
                        "mac-font-weight=\"5\">abc</text-run>")
             .arg(families.first()));
    QFont font = fontAt(0);
    font.setPointSizeF(30);
    storage->addAttribute(A::Font, font, {0, 3});
    auto written = firstRun();
    EXPECT_EQ(written->attributeForName(u"font-size"), QStringLiteral("30.00"));
    // The name fits no installed face, yet it is kept because the edit changed the size and not
    // the face.
    EXPECT_EQ(written->attributeForName(u"mac-font-name"), QStringLiteral("Elsewhere-Name"));

    // A slot: resizing keeps the slot; another face drops it for the face's
    // own attributes.
    read(QStringLiteral("<text-run xml:space=\"preserve\" font-theme-name=\"Title\">abc</text-run>"));
    font = fontAt(0);
    EXPECT_EQ(font.family(), families.last());
    font.setPointSizeF(20);
    storage->addAttribute(A::Font, font, {0, 3});
    written = firstRun();
    EXPECT_EQ(written->attributeForName(u"font-theme-name"), QStringLiteral("Title"));
    EXPECT_EQ(written->attributeForName(u"font-size"), QStringLiteral("20.00"));
    // Given the same 20 points as the slot had, so that the family is the one thing that differs
    // and causes the slot to be dropped.
    QFont other(families.first());
    other.setPointSizeF(20);
    storage->addAttribute(A::Font, other, {0, 3});
    written = firstRun();
    EXPECT_FALSE(written->hasAttributeForName(u"font-theme-name"));
    EXPECT_TRUE(written->hasAttributeForName(u"mac-font-family"));
    // Reading the written form back shows that the attributes are enough to find the face again.
    // `QFontInfo` gives the family the system really uses for `other`, which can differ from the
    // one requested.
    storage->regenerateFromXMLElement(storage->convertToXMLElement());
    EXPECT_EQ(fontAt(0).family(), QFontInfo(other).family());
}

TEST_F(TextStorageEditingTest, ThemedFontKeepsSizesAndTraitsOfEachRun)
{
    const QStringList families = QFontDatabase::families();
    auto fonts = VLDFontSet::initWithDocument(document.get());
    fonts->setTitleFont(VLThemedFont::initWithFont(QFont(families.last())));
    storage->setFontSet(fonts);
    read(QStringLiteral("<text-run xml:space=\"preserve\" bold=\"True\" font-size=\"18.00\">big</text-run>"
                        "<text-run xml:space=\"preserve\">small</text-run>"));
    // The range spans both runs: "big" at 0 to 2 and "small" at 3 to 7. The themed font brings a
    // family, while 18 points and bold stay with the first run and 12 points with the second.
    storage->setThemedFont(VLThemedFont::themedFontNamed(QStringLiteral("Title")), {0, 8});
    EXPECT_DOUBLE_EQ(fontAt(0).pointSizeF(), 18.0);
    EXPECT_TRUE(fontAt(0).bold());
    EXPECT_DOUBLE_EQ(fontAt(3).pointSizeF(), 12.0);
    EXPECT_FALSE(fontAt(3).bold());
    EXPECT_EQ(fontAt(3).family(), families.last());
    const auto runs = storage->convertToXMLElement()->childElements();
    // Size and weight still differ, so the runs must not be merged although they now share a slot.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->attributeForName(u"font-theme-name"), QStringLiteral("Title"));
    EXPECT_EQ(runs[0]->attributeForName(u"bold"), QStringLiteral("True"));
    EXPECT_EQ(runs[1]->attributeForName(u"font-theme-name"), QStringLiteral("Title"));
}

TEST_F(TextStorageEditingTest, AutomaticColourLeavesLinksBlueAndSameColourChangesNothing)
{
    // "go " takes indexes 0 to 2 and the link "there" 3 to 7, so index 5 checks the link and index
    // 0 the plain text.
    read(QStringLiteral("<text-run xml:space=\"preserve\">go </text-run><hyperlink url=\"https://example.org\">"
                        "<text-run xml:space=\"preserve\">there</text-run></hyperlink>"));
    int edits = 0;
    QObject::connect(storage.get(), &VLTextStorage::didProcessEditing, [&edits](int, int, int, int) { ++edits; });
    // The range has two runs that end up with different colours, yet they are changed within one
    // edit group and give one signal.
    storage->setThemedColor(VLThemedColor::automaticColor(), {0, 8});
    EXPECT_EQ(edits, 1); // one group
    EXPECT_EQ(storage->attributesAtIndex(5).value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
    EXPECT_TRUE(
        storage->attributesAtIndex(5).value(A::themedKey(A::ForegroundColor)).value<VLThemedColor>().isAutomatic());
    EXPECT_NE(storage->attributesAtIndex(0).value(A::ForegroundColor).value<QColor>(), QColor(Qt::blue));
    // Both runs already have the automatic colour, so nothing is edited and the count stays at 1.
    storage->setThemedColor(VLThemedColor::automaticColor(), {0, 8});
    EXPECT_EQ(edits, 1);
    // The link is written as a group, never as a run attribute.
    const auto written = storage->convertToXMLElement();
    EXPECT_EQ(written->childElements().at(1)->name(), QStringLiteral("hyperlink"));
    EXPECT_FALSE(written->XMLString().contains(QStringLiteral("hyperlink=")));
}

TEST_F(TextStorageEditingTest, ReplacingCharactersOutsideTheTextAndCountedEditing)
{
    // Lowered to Debug so that the messages checked below are recorded; the level is cleared again
    // at the end because the logger is shared by name.
    VLLogger::loggerNamed(QStringLiteral("VLTextStorage")).setLevel(VLLogLevel::Debug);
    read(QStringLiteral("<text-run xml:space=\"preserve\">abc</text-run>"));
    QList<QList<int>> edits;
    QObject::connect(storage.get(), &VLTextStorage::didProcessEditing,
                     [&edits](int mask, int location, int length, int change) {
                         edits.append({mask, location, length, change});
                     });
    // Position 4 lies past the end of "abc", so the call is refused with a message and sends no
    // signal. Position 3, just behind the last character, is valid and appends.
    storage->replaceCharacters({4, 0}, QStringLiteral("x"));
    EXPECT_TRUE(logged(QStringLiteral("Trying to replace characters beyond the end of the string")));
    EXPECT_EQ(storage->string(), QStringLiteral("abc"));
    storage->replaceCharacters({3, 0}, QStringLiteral("d"));
    // The range {2, 10} is cut to the two characters that exist in "abcd". "cd" becomes "Z", which
    // puts the caret at 2 + 1 = 3 and reports a change of 1 - 2 = -1.
    storage->replaceCharacters({2, 10}, QStringLiteral("Z"));
    EXPECT_TRUE(logged(QStringLiteral("End of replacement range is beyond the end of the string")));
    EXPECT_EQ(storage->string(), QStringLiteral("abZ"));
    EXPECT_TRUE(storage->changedText());
    EXPECT_EQ(storage->newCaratLocation(), 3);
    ASSERT_EQ(edits.size(), 2);
    EXPECT_EQ(edits[1], (QList<int>{VLTextStorage::EditedCharacters, 2, 1, -1}));

    // Filled with values that cannot be right, so the comparison proves that the call wrote the
    // range. At the end of the text it is empty and starts at the length, 3.
    VLRange range{9, 9};
    EXPECT_TRUE(storage->attributesAtIndex(3, &range).isEmpty());
    EXPECT_EQ(range, (VLRange{3, 0}));

    // Edits inside a group are reported once, when it closes.
    edits.clear();
    storage->beginEditing();
    storage->beginEditing();
    storage->replaceCharacters({0, 0}, QStringLiteral("12"));
    // Closes just the inner group, so the edits stay unreported until the count is back at zero.
    storage->endEditing();
    // The text is "12abZ" by now, so 5 is its end.
    storage->replaceCharacters({5, 0}, QStringLiteral("!"));
    EXPECT_TRUE(edits.isEmpty());
    storage->endEditing();
    // One call too many: it is logged and the count stays at 0, so a later group still opens and
    // closes correctly.
    storage->endEditing();
    EXPECT_EQ(storage->editing(), 0);
    EXPECT_EQ(count(QStringLiteral("can't end editing because we weren't editing to start with.")), 1);
    ASSERT_EQ(edits.size(), 1);
    // Both edits are joined into one report: "abZ" grew from 3 to 6 characters, and the edited
    // range stretches from the inserted "12" to the "!", that is from 0 over 6.
    EXPECT_EQ(edits[0], (QList<int>{VLTextStorage::EditedCharacters, 0, 6, 3}));
    VLLogger::loggerNamed(QStringLiteral("VLTextStorage")).clearLevel();
}

// What the base gives the runs is made once per edit group and reading: a
// base replaced within a group holds for every run edited or read after it.
TEST_F(TextStorageEditingTest, ABaseReplacedWithinAnEditGroupHoldsForTheRunsAfterIt)
{
    read(QStringLiteral("<text-run xml:space=\"preserve\" font-size=\"20.00\">ab</text-run>"));
    storage->beginEditing();
    // Setting the underline makes the run's attributes be worked out against the base. Its 20
    // points differ from that base, so the size must still be written.
    storage->addAttribute(A::UnderlineStyle, 1, {0, 2});
    EXPECT_EQ(firstRun()->attributeForName(u"font-size"), QStringLiteral("20.00"));
    // The run's 20 points are the base's now: no difference left to write.
    storage->setBaseAttributes(QVariantMap{{key("font-size"), QStringLiteral("20.00")}});
    // A different value from the first edit, so the run really changes and is compared with the
    // base set a moment ago. Values kept from the earlier base would leave the size in place.
    storage->addAttribute(A::UnderlineStyle, 2, {0, 2});
    EXPECT_FALSE(firstRun()->hasAttributeForName(u"font-size"));
    storage->setBaseAttributes(QVariantMap{{key("font-size"), QStringLiteral("30.00")}});
    // Reading has to use the new base too, although the group is still open: 30 points, and not
    // the 20 of the base before.
    read(QStringLiteral("<text-run xml:space=\"preserve\">cd</text-run>"));
    EXPECT_DOUBLE_EQ(fontAt(0).pointSizeF(), 30.0);
    storage->endEditing();
    // The same holds once the group has closed, so nothing worked out inside it may linger.
    storage->setBaseAttributes(QVariantMap{{key("font-size"), QStringLiteral("14.00")}});
    read(QStringLiteral("<text-run xml:space=\"preserve\">ef</text-run>"));
    EXPECT_DOUBLE_EQ(fontAt(0).pointSizeF(), 14.0);
}

// Runs written alike read alike, but only on the same colour set and at the
// same size: a title read again after either changed shows the change.
TEST_F(TextStorageEditingTest, RunsWrittenAlikeAreReadAgainOnAnotherColourSetOrSize)
{
    // Two identical runs, so the second can reuse what the first one gave. Index 0 lies in the
    // first and index 3 in the second, and both are checked after each change.
    const QString runs = QStringLiteral("<text-run xml:space=\"preserve\" font-color=\"C4V2AFF\">ab</text-run>"
                                        "<text-run xml:space=\"preserve\" font-color=\"C4V2AFF\">cd</text-run>");
    // Ten colours at hues 0 to 324 give the set an index 4 of its own. The assertion makes sure
    // that it differs from the fixture's, since otherwise a stale colour would go unnoticed.
    const auto other = VLDColorSet::initWithDocument(document.get());
    for (int i = 0; i < 10; ++i)
        other->addBaseColor(QColor::fromHsv(i * 36, 100, 200));
    ASSERT_NE(other->colorAtIndex(4, 2, 1.0), colors->colorAtIndex(4, 2, 1.0));
    const auto colourAt = [this](int index) {
        return storage->attributesAtIndex(index).value(A::ForegroundColor).value<QColor>();
    };
    // The group stays open across the readings, so closing it cannot be what clears the earlier
    // results.
    storage->beginEditing();
    read(runs);
    EXPECT_EQ(colourAt(0), colors->colorAtIndex(4, 2, 1.0));
    EXPECT_EQ(colourAt(3), colors->colorAtIndex(4, 2, 1.0));
    storage->setColorSet(other);
    read(runs);
    EXPECT_EQ(colourAt(0), other->colorAtIndex(4, 2, 1.0));
    EXPECT_EQ(colourAt(3), other->colorAtIndex(4, 2, 1.0));
    // The simplified reading shares the same runs but must not share results with the full one: it
    // uses 9 points and leaves out the stored colour key.
    storage->regenerateSimplifiedFromXMLElement(
        parse(QStringLiteral("<rich-text xml:space=\"preserve\">") + runs + QStringLiteral("</rich-text>")), 9.0);
    EXPECT_DOUBLE_EQ(fontAt(0).pointSizeF(), 9.0);
    EXPECT_DOUBLE_EQ(fontAt(3).pointSizeF(), 9.0);
    EXPECT_FALSE(storage->attributesAtIndex(3).contains(key("font-color")));
    // Going back to the full reading must restore both the 12 points and the colour key, with
    // nothing left over from the simplified one.
    read(runs);
    EXPECT_DOUBLE_EQ(fontAt(3).pointSizeF(), 12.0);
    EXPECT_EQ(storage->attributesAtIndex(3).value(key("font-color")).toString(), QStringLiteral("C4V2AFF"));
    storage->endEditing();
}

TEST_F(TextStorageEditingTest, BaseAttributeTextsArriveUnchanged)
{
    // At this point no base has been set, so passing none leaves the storage without one.
    storage->setBaseAttributes(std::nullopt);
    EXPECT_FALSE(storage->baseAttributes());
    // Quotes, angle brackets and an ampersand would be altered if the text went through XML
    // escaping on its way, so getting them back as they were shows that it did not.
    storage->setBaseAttributes(QVariantMap{{key("custom"), QStringLiteral("a \"quoted\" <tag> & more")}});
    EXPECT_EQ(storage->baseAttributes()->value(key("custom")).toString(), QStringLiteral("a \"quoted\" <tag> & more"));
    // Taking away a base that was set is different from not having had one: the storage now
    // reports a base that holds the user font.
    storage->setBaseAttributes(std::nullopt);
    ASSERT_TRUE(storage->baseAttributes());
    EXPECT_EQ(storage->baseAttributes()->value(A::Font).value<QFont>(), VLTextStorage::userFont());
}

// An edit over many storages inside one SharedRunEdits scope leaves every
// storage exactly as the same edit made on it alone: the same runs and the
// same written title, whatever base and font set each storage has and
// whatever its runs held beside the edited keys.
TEST_F(TextStorageEditingTest, RunsEditedTogetherComeOutAsEditedOneByOne)
{
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    auto titled = VLDFontSet::initWithDocument(document.get());
    titled->setTitleFont(VLThemedFont::initWithFont(QFont(families.last())));
    // Runs holding keys equal to the base's (which an edit drops), a slot,
    // traits, kerning and a link.
    const QString runs = QStringLiteral(
        "<rich-text xml:space=\"preserve\">"
        "<text-run xml:space=\"preserve\" font-size=\"12.00\" font-color=\"C4V2AFF\">ab</text-run>"
        "<text-run xml:space=\"preserve\" underline-style=\"Single\" font-theme-name=\"Title\" "
        "bold=\"True\">cd</text-run>"
        "<text-run xml:space=\"preserve\" font-size=\"20.00\" kerning=\"1.50\" alignment=\"Natural\">ef</text-run>"
        "<hyperlink url=\"https://example.org\"><text-run xml:space=\"preserve\">gh</text-run></hyperlink>"
        "</rich-text>");
    // The first run's 12.00 equals the third base, and the third run's 20.00 equals the second. A
    // result worked out for one base is therefore wrong for another, which is what sharing could
    // mix up.
    const std::vector<std::optional<QVariantMap>> bases = {
        std::nullopt, QVariantMap{{key("font-size"), QStringLiteral("20.00")}},
        QVariantMap{{key("font-size"), QStringLiteral("12.00")}, {key("bold"), QStringLiteral("True")}},
        QVariantMap{{key("font-theme-name"), QStringLiteral("Title")}}};
    // The slot "Title" resolves through the font set, so the same run can get another face
    // depending on which of the two its storage has.
    const std::vector<std::shared_ptr<VLDFontSet>> fontSets = {storage->fontSet(), titled};

    using Edit = std::function<void(VLTextStorage &)>;
    // A line style as the text tab sets it: none also takes the line's colours.
    const auto lineStyle = [](VLTextStorage &s, const VLRange &range, const QString &style, int value) {
        s.beginEditing();
        s.addAttribute(style, value, range);
        if (value == 0) {
            s.removeAttribute(A::themedKey(A::UnderlineColor), range);
            s.removeAttribute(A::UnderlineColor, range);
        }
        s.endEditing();
    };
    // The full range {0, 8} covers four runs with different contents. Each edit gets the storage
    // as its argument, so the same function serves for both ways of editing.
    const std::vector<std::pair<const char *, Edit>> edits = {
        {"double underline",
         [&](VLTextStorage &s) {
             lineStyle(s, {0, 8}, A::UnderlineStyle, 9);
         }},
        {"no underline",
         [&](VLTextStorage &s) {
             lineStyle(s, {0, 8}, A::UnderlineStyle, 0);
         }},
        {"strikethrough in part",
         [&](VLTextStorage &s) {
             // Characters 1 to 4 start in the middle of "ab" and end in the middle of "ef", so
             // this edit has to split two runs.
             lineStyle(s, {1, 4}, A::StrikethroughStyle, 1);
         }},
        {"kerning removed",
         [](VLTextStorage &s) {
             s.removeAttribute(A::Kern, {0, 8});
         }},
        {"bold font",
         [](VLTextStorage &s) {
             // The font comes from the first run and is laid over the others, so it also replaces
             // the slot and the different size found there.
             QFont font = s.attributesAtIndex(0).value(A::Font).value<QFont>();
             font.setBold(true);
             s.addAttribute(A::Font, font, {0, 8});
         }},
        {"slot font",
         [](VLTextStorage &s) {
             s.setThemedFont(VLThemedFont::themedFontNamed(QStringLiteral("Title")), {0, 8});
         }},
        {"attributes set",
         [](VLTextStorage &s) {
             // Puts what "ef" holds on the first two runs in place of their own attributes.
             s.setAttributes(s.attributesAtIndex(4), {0, 4});
         }},
    };

    // Topic, colour set, font set and base are set before the reading, because the runs are
    // resolved against them. The XML is parsed anew for each storage, so no two storages share an
    // element.
    const auto make = [&](const std::optional<QVariantMap> &base, const std::shared_ptr<VLDFontSet> &fonts) {
        auto made = std::make_unique<VLTextStorage>();
        made->setTopicNode(central);
        made->setColorSet(colors);
        made->setFontSet(fonts);
        made->setBaseAttributes(base);
        made->regenerateFromXMLElement(parse(runs));
        return made;
    };
    // Comparing variants that hold shared pointers would compare addresses, and two storages may
    // hold equal themed fonts in different objects, so those are compared by content; a null on
    // either side counts as different. Types are compared as well, because `QVariant` can find an
    // int and a double equal.
    const auto sameValue = [](const QVariant &a, const QVariant &b) {
        const auto left = a.value<std::shared_ptr<VLThemedFont>>();
        const auto right = b.value<std::shared_ptr<VLThemedFont>>();
        if (a.metaType() == QMetaType::fromType<std::shared_ptr<VLThemedFont>>())
            return b.metaType() == a.metaType() && left && right && left->isEqualToThemedFont(*right);
        return a.metaType() == b.metaType() && a == b;
    };
    // Compares the written XML first and then the attributes in memory, since the XML leaves out
    // what equals the base. The assertions leave this lambda and not the test, so the remaining
    // pairs are still compared.
    const auto expectSame = [&](VLTextStorage &alone, VLTextStorage &together, const std::string &what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(together.convertToXMLElement()->XMLString(), alone.convertToXMLElement()->XMLString());
        ASSERT_EQ(together.length(), alone.length());
        for (int at = 0; at < alone.length();) {
            // The effective ranges are compared too: equal attributes split into different runs
            // would otherwise pass.
            VLRange one, other;
            const QVariantMap a = alone.attributesAtIndex(at, &one);
            const QVariantMap b = together.attributesAtIndex(at, &other);
            ASSERT_EQ(one, other) << at;
            ASSERT_EQ(a.keys(), b.keys()) << at;
            for (auto it = a.cbegin(); it != a.cend(); ++it)
                EXPECT_TRUE(sameValue(it.value(), b.value(it.key()))) << at << " " << it.key().toStdString();
            // Jumps to the next run, so each run is looked at once instead of once per character.
            at = one.end();
        }
    };

    for (const auto &[name, edit] : edits) {
        std::vector<std::unique_ptr<VLTextStorage>> alone, together;
        // Four bases, two font sets and two copies make 16 storages on each side for every edit.
        for (const auto &base : bases) {
            for (const auto &fonts : fontSets) {
                // Two alike of each, so that the second meets the first's runs.
                for (int copy = 0; copy < 2; ++copy) {
                    alone.push_back(make(base, fonts));
                    together.push_back(make(base, fonts));
                }
            }
        }
        for (auto &one : alone)
            edit(*one);
        {
            // This scope lasts over all the storages, so results can carry from one to the next
            // across different bases and font sets. It ends with the block, before anything is
            // compared.
            const VLTextStorage::SharedRunEdits shared;
            for (auto &one : together) {
                // Opens and closes once per storage. Closing an inner scope must not upset the
                // outer one for the storages that follow.
                const VLTextStorage::SharedRunEdits nested;
                edit(*one);
            }
        }
        // Both lists were filled in the same order, so equal indexes belong together. The number
        // in the label leads back to the setup: #5 = 1 * 4 + 0 * 2 + 1 is the second base, the
        // first font set and the second copy.
        for (std::size_t i = 0; i < alone.size(); ++i)
            expectSame(*alone[i], *together[i], std::string(name) + " #" + std::to_string(i));
        // The storages are destroyed at the end of this round while the fixture's topic and colour
        // set live on, so they stop observing first.
        for (auto &one : alone)
            one->stopObserving();
        for (auto &one : together)
            one->stopObserving();
    }
}

} // namespace
