// The text tab's controls shown from attribute runs (no window: what the
// runs say, not where they come from), its colour actions' senders, and the
// font-size steps of theme editors.
// The focus table and the edits are driven through the real window in
// tests/app/TextTabInTheWindowTest.cpp.
#include "inspectors/VLButtonMatrix.h"
#include "inspectors/VLTextInspector.h"
#include "inspectors/VLThemedColorwell.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLException.h"
#include "richtext/VLTextStorage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

namespace A = VLTextAttribute;

// Feeds hand-made attribute runs to a text inspector and reads its controls back. Small helpers
// build the runs, and tables of cases pass them to updateFromAttributeDictionaryArray one after
// another on the same tab, so a refresh must also undo what the case before it left. The last test
// works on a map document instead: it reads the font sizes of topic titles through a text storage
// before and after stepFontSizesOfMap, which is static and needs no tab.
VLThemedColor fixed(const QColor &color)
{
    return *VLThemedColor::themedColorForColor(color);
}

// The number is the alignment code of the paragraph style, which is not the tag of the button.
// Code 1 selects tag 2, while 0 and 3 select the tags of the same number, and code 4 selects none.
QVariantMap paragraph(int alignment)
{
    VLParagraphStyle style;
    style.alignment = alignment;
    return {{A::ParagraphStyle, QVariant::fromValue(style)}};
}

// The first map is taken by value, so the caller's map stays unchanged. Where both have a key, the
// value from b is kept.
QVariantMap with(QVariantMap a, const QVariantMap &b)
{
    a.insert(b);
    return a;
}

struct TextTab : ::testing::Test
{
    VLTextInspector tab{QVariantMap{{QStringLiteral("class"), QStringLiteral("VLTextInspector")},
                                    {QStringLiteral("identifier"), QStringLiteral("com.vellumar.app.text")}}};
    void SetUp() override { tab.inspectorView(); }
};

// What the controls show for a list of runs.
struct Shown
{
    // The tag of the pop-up entry, which can differ from the style code in the run.
    int underline;
    // Empty means that the colour is not checked for this case, not that the well must be empty.
    std::optional<QColor> underlineColor;
    int strikethrough;
    // Partially checked stands for a value that some of the runs carry and others lack. The same
    // holds for kerning.
    Qt::CheckState background;
    Qt::CheckState kerning;
    // Empty means that no alignment button is selected.
    std::optional<int> alignment;
};

struct RefreshCase
{
    const char *name;
    // One map of attributes per run, in the order of the text. An empty map is a run that sets
    // nothing.
    QList<QVariantMap> runs;
    Shown shown;
};

} // namespace

TEST_F(TextTab, TheControlsShowTheLastRunThatCarriesAValueAndWhetherTheRunsAgree)
{
    const QColor red(200, 0, 0), blue(0, 0, 200), yellow(250, 240, 0);
    // This run stores its colour under the themed key and the next one under the plain key, so the
    // cases cover both ways of reading an underline colour.
    const QVariantMap redSingle{{A::UnderlineStyle, 1},
                                {A::themedKey(A::UnderlineColor), QVariant::fromValue(fixed(red))}};
    const QVariantMap blueDouble{{A::UnderlineStyle, 9}, {A::UnderlineColor, blue}};
    const QVariantMap shaded{{A::BackgroundColor, yellow}};
    // A code with both the 1 and the 2 bit set shows the entry without the 2: 3 becomes 1, and 11
    // becomes 9. For two underlined runs the order decides, so swapping them swaps both style and
    // colour. A run without a paragraph style does not count against a common alignment, whereas a
    // run without a background or kerning does make its box partial.
    const QList<RefreshCase> cases{
        {"underline code 0", {{{A::UnderlineStyle, 0}}}, {0, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"underline code 1", {{{A::UnderlineStyle, 1}}}, {1, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"underline code 2", {{{A::UnderlineStyle, 2}}}, {2, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"underline code 3", {{{A::UnderlineStyle, 3}}}, {1, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"underline code 9", {{{A::UnderlineStyle, 9}}}, {9, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"underline code 11", {{{A::UnderlineStyle, 11}}}, {9, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"red single then blue double", {redSingle, blueDouble}, {9, blue, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"blue double then red single", {blueDouble, redSingle}, {1, red, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"strikethrough thick", {{{A::StrikethroughStyle, 2}}}, {0, {}, 2, Qt::Unchecked, Qt::Unchecked, {}}},
        {"a background on one run of two", {shaded, {}}, {0, {}, 0, Qt::PartiallyChecked, Qt::Unchecked, {}}},
        {"a background on every run", {shaded, shaded}, {0, {}, 0, Qt::Checked, Qt::Unchecked, {}}},
        {"kerning on some runs", {{{A::Kern, 1.5}}, {}}, {0, {}, 0, Qt::Unchecked, Qt::PartiallyChecked, {}}},
        {"kerning on every run", {{{A::Kern, 2.5}}}, {0, {}, 0, Qt::Unchecked, Qt::Checked, {}}},
        {"all right-aligned", {paragraph(1), paragraph(1)}, {0, {}, 0, Qt::Unchecked, Qt::Unchecked, 2}},
        {"centred and right-aligned", {paragraph(2), paragraph(1)}, {0, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"runs without a paragraph style",
         {paragraph(3), {}, paragraph(3)},
         {0, {}, 0, Qt::Unchecked, Qt::Unchecked, 3}},
        {"natural", {paragraph(4)}, {0, {}, 0, Qt::Unchecked, Qt::Unchecked, {}}},
        {"left", {with(paragraph(0), redSingle)}, {1, red, 0, Qt::Unchecked, Qt::Unchecked, 0}},
    };
    for (const RefreshCase &c : cases) {
        SCOPED_TRACE(c.name);
        tab.updateFromAttributeDictionaryArray(c.runs);
        EXPECT_EQ(tab.underlinePopup()->currentData().toInt(), c.shown.underline);
        // A colour well is usable just when its style is shown, so the pop-up's tag 0 must leave
        // it disabled.
        EXPECT_EQ(tab.underlineColorWell()->isEnabled(), c.shown.underline != 0);
        if (c.shown.underlineColor)
            EXPECT_EQ(tab.underlineColorWell()->resolvedColor(), *c.shown.underlineColor);
        EXPECT_EQ(tab.strikethroughPopup()->currentData().toInt(), c.shown.strikethrough);
        EXPECT_EQ(tab.drawBackgroundColorCheckbox()->checkState(), c.shown.background);
        EXPECT_EQ(tab.backgroundColorWell()->isEnabled(), c.shown.background != Qt::Unchecked);
        // Yellow is the one background the cases use, so a single value serves for all of them.
        if (c.shown.background != Qt::Unchecked)
            EXPECT_EQ(tab.backgroundColorWell()->resolvedColor(), yellow);
        EXPECT_EQ(tab.adjustKerningCheckbox()->checkState(), c.shown.kerning);
        EXPECT_EQ(tab.kerningSlider()->isEnabled(), c.shown.kerning != Qt::Unchecked);
        // Both sides are optionals, so this also proves that no button is selected when no
        // alignment is expected.
        EXPECT_EQ(tab.alignmentMatrix()->selectedTag(), c.shown.alignment);
        EXPECT_TRUE(tab.textColorWell()->isEnabled());
    }
    // The kerning value of the last run that has one.
    tab.updateFromAttributeDictionaryArray(QList<QVariantMap>{{{A::Kern, 1.0}}, {}, {{A::Kern, 2.5}}});
    // The slider counts in tenths: a kerning of 2.5 stands at 25, while the field shows 2.5. The
    // empty run in the middle is passed over.
    EXPECT_EQ(tab.kerningSlider()->value(), 25);
    EXPECT_EQ(tab.kerningTextField()->text(), QStringLiteral("2.5"));
}

// The last run alone decides here, even when it has no colour. In the case "none" the red of the
// first run is not used and black is shown, unlike the underline, whose value comes from the last
// run that carries one.
TEST_F(TextTab, TheTextColourIsTheLastRunsThemedThenPlainColourElseBlack)
{
    const VLThemedColor reference = VLThemedColor::themedColorWithVariation(2, 5);
    const struct
    {
        const char *name;
        QList<QVariantMap> runs;
        VLThemedColor shown;
    } cases[] = {
        {"themed wins over plain",
         {{{A::ForegroundColor, QColor(Qt::red)}, {A::themedKey(A::ForegroundColor), QVariant::fromValue(reference)}}},
         reference},
        {"plain",
         {{{A::themedKey(A::ForegroundColor), QVariant::fromValue(reference)}},
          {{A::ForegroundColor, QColor(Qt::red)}}},
         fixed(Qt::red)},
        {"none", {{{A::ForegroundColor, QColor(Qt::red)}}, {}}, fixed(Qt::black)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tab.updateFromAttributeDictionaryArray(c.runs);
        // Stops the test if the well has no colour, since the next line dereferences it.
        ASSERT_TRUE(tab.textColorWell()->themedColor());
        EXPECT_EQ(tab.textColorWell()->themedColor()->attributeRepresentation(), c.shown.attributeRepresentation());
    }
}

TEST_F(TextTab, NoRunsDisableEveryControl)
{
    // Enables the underline and kerning controls first, so that finding them disabled below is a
    // real change and not their starting state.
    tab.updateFromAttributeDictionaryArray(QList<QVariantMap>{{{A::UnderlineStyle, 1}, {A::Kern, 1.0}}});
    // Covers both ways of having nothing to show: no list at all and a list without runs.
    for (const std::optional<QList<QVariantMap>> &runs :
         {std::optional<QList<QVariantMap>>(), std::optional(QList<QVariantMap>())}) {
        tab.updateFromAttributeDictionaryArray(runs);
        for (QWidget *control : std::initializer_list<QWidget *>{
                 tab.textColorWell(), tab.alignmentMatrix(), tab.verticalAlignmentMatrix(), tab.underlinePopup(),
                 tab.underlineColorWell(), tab.strikethroughPopup(), tab.strikethroughColorWell(),
                 tab.drawBackgroundColorCheckbox(), tab.backgroundColorWell(), tab.adjustKerningCheckbox(),
                 tab.kerningSlider(), tab.kerningTextField()})
            EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    // With nothing inspected the refresh disables them too.
    tab.inspectObjects({});
    EXPECT_FALSE(tab.underlinePopup()->isEnabled());
    EXPECT_TRUE(tab.selectedVisuals().isEmpty());
}

TEST_F(TextTab, ATextColourFromAnythingButAThemedColourOrAGridRaises)
{
    for (const QVariant &sender : {QVariant(QColor(Qt::red)), QVariant(QStringLiteral("red"))}) {
        try {
            tab.updateTextColor(sender);
            // Reached only if updateTextColor returns normally, which makes a missing exception
            // fail the test.
            ADD_FAILURE() << sender.typeName();
        } catch (const VLException &exception) {
            EXPECT_EQ(exception.name(), QStringLiteral("Invalid new color in text color setting"));
            // The message names the type of the refused value, so it differs between the two
            // senders.
            EXPECT_EQ(exception.reason(),
                      QStringLiteral("The text inspector can not set the new color to an object of type %1")
                          .arg(QString::fromLatin1(sender.typeName())));
        }
    }
    // The Automatic colour goes only to an active text, underline or
    // strikethrough well.
    EXPECT_FALSE(tab.respondsToSelector(QStringLiteral("setAutomaticThemedColor")));
    EXPECT_TRUE(tab.respondsToSelector(QStringLiteral("updateUnderline:")));
    // An active background well is not enough for the selector to be accepted. The underline well,
    // activated next, is.
    tab.backgroundColorWell()->activate(true);
    EXPECT_FALSE(tab.respondsToSelector(QStringLiteral("setAutomaticThemedColor")));
    tab.underlineColorWell()->activate(true);
    EXPECT_TRUE(tab.respondsToSelector(QStringLiteral("setAutomaticThemedColor")));
    // Switches the well off again so that it is not left active when the test ends.
    tab.underlineColorWell()->deactivate();
}

namespace {

struct FontSteps : modeltest::MapDocumentFixture
{
    // The point sizes of the title's runs, as the topic holds them.
    static QList<double> sizesOf(VLDTopicNode &node)
    {
        VLTextStorage storage;
        // shared_from_this needs a node that a shared pointer already owns, which holds for the
        // nodes of the map.
        storage.setTopicNode(std::static_pointer_cast<VLDTopicNode>(node.shared_from_this()));
        // The base attributes are set before the text is read in, so that runs without a font of
        // their own can take the topic's.
        storage.setBaseAttributes(node.view()->topicTextStyleDictionary());
        storage.regenerateFromXMLElement(node.topic()->richTextElement());
        QList<double> sizes;
        // Adds one size for each stretch of text with the same font, so a title in a single font
        // gives a list of one.
        storage.attributedString().enumerateAttribute(
            A::Font, {0, storage.length()},
            [&sizes](const QVariant &font, const VLRange &, bool &) { sizes << font.value<QFont>().pointSizeF(); });
        // Ends the observation before the local storage goes out of scope.
        storage.stopObserving();
        return sizes;
    }
};

} // namespace

TEST_F(FontSteps, EveryFontOfEveryTopicGrowsOrShrinksByOnePointAndNeverBelowOne)
{
    central->topic()->setPlainTextTitle(QStringLiteral("Plan"));
    const auto child = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Pack"));
    // A second run of 1.5 points in the child's title.
    {
        VLTextStorage storage;
        storage.setTopicNode(child);
        storage.setBaseAttributes(child->view()->topicTextStyleDictionary());
        storage.regenerateFromXMLElement(child->topic()->richTextElement());
        // Copies the font of the first character and changes just its size, so the two runs of the
        // title differ in nothing else.
        QFont tiny = storage.attributesAtIndex(0).value(A::Font).value<QFont>();
        tiny.setPointSizeF(1.5);
        // The range starts at character 2 and is 2 long, so it covers the "ck" of "Pack" and
        // leaves "Pa" in the topic's font.
        storage.addAttribute(A::Font, tiny, {2, 2});
        child->topic()->setRichTextElement(storage.convertToXMLElement());
        storage.stopObserving();
    }
    const QList<double> centralBefore = sizesOf(*central);
    const QList<double> childBefore = sizesOf(*child);
    // These sizes are asserted because first() and last() below need lists that are not empty.
    ASSERT_EQ(centralBefore.size(), 1);
    ASSERT_EQ(childBefore.size(), 2);
    ASSERT_EQ(childBefore.last(), 1.5);
    // Removes the steps of the preparation, so the single undo below takes back the size change
    // and nothing more.
    undo.removeAllActions();

    VLTextInspector::stepFontSizesOfMap(*map, 1.0);
    EXPECT_EQ(sizesOf(*central), QList<double>{centralBefore.first() + 1});
    // Both runs of the child grow by one point, the small one from 1.5 to 2.5, so a step changes
    // the runs one by one and does not give the title a single size.
    EXPECT_EQ(sizesOf(*child), (QList<double>{childBefore.first() + 1, 2.5}));
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(sizesOf(*central), centralBefore);
    EXPECT_EQ(sizesOf(*child), childBefore);

    // Starts again from the restored sizes. The small run would go from 1.5 to 0.5 and is held at
    // 1.0, while the other runs lose a full point.
    VLTextInspector::stepFontSizesOfMap(*map, -1.0);
    EXPECT_EQ(sizesOf(*central), QList<double>{centralBefore.first() - 1});
    EXPECT_EQ(sizesOf(*child), (QList<double>{childBefore.first() - 1, 1.0}));
}
