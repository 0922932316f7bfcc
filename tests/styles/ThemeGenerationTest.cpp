/*
 * Tests how a theme is derived from a map: the built-in default theme, a theme taken from the
 * fixture's map, and the single style that one topic yields. Tests add nodes below the central
 * topic, change shapes, fills or text on them, then build a theme or style and walk the result.
 * Level n of a theme is reached by following childrenDefaultStyle n times from the root topic
 * style, so many checks compare shape names along that chain. Parts that the map does not offer
 * are filled from its current theme, which is why some expected values are set nowhere in the
 * test.
 */
#include "model/MapDocumentFixture.h"

#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <thread>

namespace {

using NodePtr = VLDTopicNode::NodePtr;
using StylePtr = VLDTheme::StylePtr;

QString shapeOf(const StylePtr &style)
{
    return style && style->shapeStyle() ? style->shapeStyle()->shapeType() : QStringLiteral("<none>");
}

// Counts the styles reached through childrenDefaultStyle without counting the given one: a root
// style with level 1 and level 2 below it gives 2, and a null style gives 0.
int levelsBelow(const StylePtr &style)
{
    int levels = 0;
    for (StylePtr level = style ? style->childrenDefaultStyle() : nullptr; level; level = level->childrenDefaultStyle())
        ++levels;
    return levels;
}

// Each theme made gets identifiers of its own; the rest is what is compared.
QString withoutIdentifiers(const QString &text)
{
    static const QRegularExpression identifier(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    // Works on a copy, since replace() changes the string in place. Every identifier becomes the
    // same ID, so two texts that compare equal may still differ in which identifiers refer to each
    // other.
    return QString(text).replace(identifier, QStringLiteral("ID"));
}

// Adds a lookup of the default theme and a short way to grow the map. The default title has one
// letter because a theme's text style is taken from the first character, and an empty title goes
// another way.
struct ThemeGeneration : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLDTheme> defaultTheme() const { return root->sharedTheme(VLDefaultThemeId); }

    NodePtr add(const NodePtr &parent, int type = VLDTopicNode::TopicType, const QString &title = QStringLiteral("t"))
    {
        return parent->createChildOfType(type, title);
    }
};

TEST_F(ThemeGeneration, DefaultThemeIsBuiltFromTheSampleMap)
{
    const auto theme = defaultTheme();
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->vlObjectId(), VLDefaultThemeId);
    EXPECT_EQ(theme->name(), QStringLiteral("Basic"));
    ASSERT_TRUE(theme->colorSet());
    EXPECT_EQ(theme->colorSet()->name(), QStringLiteral("Business Blue"));
    EXPECT_EQ(theme->colorSet()->calibratedBaseColors().size(), 10);
    ASSERT_TRUE(theme->fontSet());
    EXPECT_EQ(theme->fontSet()->name(), QStringLiteral("Default"));
    EXPECT_EQ(theme->fontSet()->fontDict().size(), 5);

    // Root, two levels and nothing deeper.
    const StylePtr rootStyle = theme->rootTopicStyle();
    ASSERT_TRUE(rootStyle);
    EXPECT_EQ(levelsBelow(rootStyle), 2);
    EXPECT_EQ(shapeOf(rootStyle), QStringLiteral("Oval"));
    EXPECT_EQ(shapeOf(rootStyle->childrenDefaultStyle()), QStringLiteral("RoundedRectangle"));
    EXPECT_EQ(shapeOf(rootStyle->childrenDefaultStyle()->childrenDefaultStyle()), QStringLiteral("Line"));
    // The size is held as text with two decimals, so it is compared as a string. The empty map
    // stands in for a missing dictionary, which then shows up as a mismatch and not as an
    // exception.
    EXPECT_EQ(rootStyle->textStyleDictionary().value_or(QVariantMap()).value(QStringLiteral("VLAttribute:font-size")),
              QStringLiteral("22.00"));
    ASSERT_TRUE(rootStyle->fillStyle());
    EXPECT_EQ(rootStyle->fillStyle()->solidFillColor(), VLThemedColor::themedColorWithVariation(3, 4));

    // The callout with a copy of level 2 below it; the floating topic with
    // level 1 and its level 2.
    EXPECT_EQ(shapeOf(theme->calloutStyle()), QStringLiteral("ChamferedRectangle"));
    EXPECT_EQ(shapeOf(theme->calloutStyle()->childrenDefaultStyle()), QStringLiteral("Line"));
    EXPECT_EQ(shapeOf(theme->floatingTopicStyle()), QStringLiteral("Oval"));
    EXPECT_EQ(shapeOf(theme->floatingTopicStyle()->childrenDefaultStyle()), QStringLiteral("RoundedRectangle"));
    // Counted below the floating topic's own style: the rounded rectangle is the first level and
    // its child the second.
    EXPECT_EQ(levelsBelow(theme->floatingTopicStyle()), 2);

    ASSERT_TRUE(theme->linkLineStyle());
    EXPECT_DOUBLE_EQ(theme->linkLineStyle()->strokeWidth().toDouble(), 1.5);
    // Null means that the style makes no statement about the terminator, which is different from a
    // stored value of zero.
    EXPECT_TRUE(theme->linkLineStyle()->lineEndTerminator().isNull());
    ASSERT_TRUE(theme->backgroundStyle());
    EXPECT_TRUE(theme->backgroundStyle()->drawsFill().toBool());
    EXPECT_EQ(theme->backgroundStyle()->solidFillColor(), VLThemedColor::themedColorForColor(QColor(Qt::white)));
    // These parts are optional. The default theme leaves them unset, so code that reads a theme
    // must be ready to get nothing here.
    EXPECT_FALSE(theme->notesTextStyleDictionary());
    EXPECT_FALSE(theme->boundaryStyle1());
    EXPECT_FALSE(theme->boundaryStyle2());

    // The theme is the document's own: its records live in this document
    // and its element in the style sheet.
    EXPECT_EQ(rootStyle->persistentDocument(), &document);
    // Compares pointers: the style works on the very element inside the theme's XML and not on a
    // copy, so a change to the style is a change to the theme.
    EXPECT_EQ(theme->element()->firstElementForName(u"root-topic-style"), rootStyle->element());
}

// The application works the default theme out on a worker thread from its
// start while documents are made and read elsewhere: a form worked out off
// this thread, while this one works out its own, is the same form.
TEST_F(ThemeGeneration, DefaultThemeFormWorkedOutOnAnotherThreadIsTheSame)
{
    QVariantMap elsewhere;
    // Only the worker writes this map, and it is read after join(), so the variable needs no lock.
    // The call on the next line runs between start and join, which lets the two computations
    // overlap.
    std::thread worker([&elsewhere] { elsewhere = VLDTheme::generateDefaultThemeForm(); });
    const QVariantMap here = VLDTheme::generateDefaultThemeForm();
    worker.join();
    const QString hereText = QString::fromUtf8(QJsonDocument::fromVariant(here).toJson());
    // Guards the comparison below: two forms that both failed to turn into JSON would give equal
    // empty texts and pass.
    ASSERT_TRUE(hereText.contains(QStringLiteral("Business Blue")));
    EXPECT_EQ(withoutIdentifiers(QString::fromUtf8(QJsonDocument::fromVariant(elsewhere).toJson())),
              withoutIdentifiers(hereText));

    // And a document made after the background start reads the same theme.
    VLDTheme::prepareDefaultThemeInBackground();
    // Nothing waits for the background work, so this document may ask for the theme before that
    // work is done. It has to get the complete theme either way.
    const auto made = VLPersistentDocument::initForImageGeneration();
    const auto theme = made->vellumarDocument()->sharedTheme(VLDefaultThemeId);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->name(), QStringLiteral("Basic"));
    // The themes belong to different documents and carry different identifiers, so only the text
    // with the identifiers masked can be equal.
    EXPECT_EQ(withoutIdentifiers(theme->element()->XMLString()),
              withoutIdentifiers(defaultTheme()->element()->XMLString()));
    made->prepareForClosing();
}

TEST_F(ThemeGeneration, CentralTopicAloneTakesTheCurrentThemesLevelOne)
{
    // Without a depth, the theme gets the levels that the map and the current theme offer. The map
    // has only its central topic here, so level 1 has to come from the default theme.
    const auto theme = VLDTheme::createThemeFromMap(map.get(), std::nullopt);
    ASSERT_TRUE(theme);
    EXPECT_EQ(shapeOf(theme->rootTopicStyle()->childrenDefaultStyle()), QStringLiteral("RoundedRectangle"));
    // No callout in the map: the current theme's callout with the root's
    // colouring mode and the deepest of levels 1 to 3 below it.
    EXPECT_EQ(shapeOf(theme->calloutStyle()), QStringLiteral("ChamferedRectangle"));
    ASSERT_TRUE(theme->calloutStyle()->childrenColoringModeStyle());
    EXPECT_EQ(theme->calloutStyle()->childrenColoringModeStyle()->childrenColoringMode(), QStringLiteral("Fixed"));
    // The default theme has two levels, so the deepest one available is level 2, whose shape is
    // Line.
    EXPECT_EQ(shapeOf(theme->calloutStyle()->childrenDefaultStyle()), QStringLiteral("Line"));
    // Without floating topic, a copy of the root style with its tree.
    EXPECT_EQ(shapeOf(theme->floatingTopicStyle()), QStringLiteral("Oval"));
    // Same shape but a different object, so changing the floating topic's style later does not
    // alter the root topic's.
    EXPECT_NE(theme->floatingTopicStyle(), theme->rootTopicStyle());
    // The map uses the default theme, but what is made from it is a theme of its own with a new
    // identifier.
    EXPECT_NE(theme->vlObjectId(), VLDefaultThemeId);
}

TEST_F(ThemeGeneration, EnsureDepthGrowsAndCuts)
{
    const NodePtr one = add(central);
    const NodePtr two = add(one);
    // Only level 2 gets a shape that the default theme does not use, so each Cloud found below
    // must stem from this topic.
    two->view()->setShapeType(VLDTopicNodeStyle::shapeTypeFromString(QStringLiteral("Cloud")));

    // The map ends at level 2 while four levels are asked for. Levels 3 and 4 are filled by
    // repeating the deepest level that exists, so they are clouds too.
    const auto deep = VLDTheme::createThemeFromMap(map.get(), 4);
    EXPECT_EQ(levelsBelow(deep->rootTopicStyle()), 4);
    const StylePtr level2 = deep->rootTopicStyle()->childrenDefaultStyle()->childrenDefaultStyle();
    EXPECT_EQ(shapeOf(level2), QStringLiteral("Cloud"));
    EXPECT_EQ(shapeOf(level2->childrenDefaultStyle()), QStringLiteral("Cloud"));
    EXPECT_EQ(shapeOf(level2->childrenDefaultStyle()->childrenDefaultStyle()), QStringLiteral("Cloud"));

    // Deepens the map to three levels before one is asked for, so the single level in the result
    // shows that the given depth is also an upper limit.
    add(two);
    const auto shallow = VLDTheme::createThemeFromMap(map.get(), 1);
    EXPECT_EQ(levelsBelow(shallow->rootTopicStyle()), 1);
}

TEST_F(ThemeGeneration, StyleTreeFollowsTheBranchThatGoesDeepestAndFindsCallouts)
{
    const NodePtr first = add(central);
    const NodePtr second = add(central);
    // Makes the second branch two levels deep while the first ends after one. The second therefore
    // supplies the styles, although its sibling was added earlier.
    const NodePtr below = add(second);
    below->view()->setShapeType(VLDTopicNodeStyle::shapeTypeFromString(QStringLiteral("Cloud")));
    first->view()->setShapeType(VLDTopicNodeStyle::shapeTypeFromString(QStringLiteral("Rectangle")));
    second->view()->setShapeType(VLDTopicNodeStyle::shapeTypeFromString(QStringLiteral("ArrowLeft")));
    // A callout on the level-1 sibling styles the callouts of level 1.
    const NodePtr callout = add(first, VLDTopicNode::CalloutType);
    callout->view()->setShapeType(VLDTopicNodeStyle::shapeTypeFromString(QStringLiteral("ParallelogramLeft")));

    const StylePtr tree = VLDTheme::buildStyleTreeFromTopicNode(central.get(), false);
    ASSERT_TRUE(tree->childrenDefaultStyle());
    EXPECT_EQ(shapeOf(tree->childrenDefaultStyle()), QStringLiteral("ArrowLeft"));
    EXPECT_EQ(shapeOf(tree->childrenDefaultStyle()->childrenDefaultStyle()), QStringLiteral("Cloud"));
    // Callouts are looked for across the whole level and not just along the chosen branch: the
    // level 1 style comes from the second topic, its callout style from the first.
    EXPECT_EQ(shapeOf(tree->childrenDefaultStyle()->calloutStyle()), QStringLiteral("ParallelogramLeft"));
    // The central topic has no callout of its own, and the one found at level 1 is not passed up
    // to the root style.
    EXPECT_FALSE(tree->calloutStyle());
}

TEST_F(ThemeGeneration, BoundariesAreTakenByLevel)
{
    const NodePtr a = add(central);
    const NodePtr b = add(a);
    const NodePtr c = add(b);
    // Listed as levels 2, 1 and 3, so that neither the order of creation nor that of the list
    // gives the right answer. The boundary on level 1 becomes boundaryStyle1 and the one on level
    // 2 boundaryStyle2. The rectangle on level 3 finds no place, as it would be a third.
    const QList<QPair<NodePtr, QString>> boundaries{
        {b, QStringLiteral("Cloud")}, {a, QStringLiteral("RoundedOutline")}, {c, QStringLiteral("Rectangle")}};
    for (const auto &[owner, shape] : boundaries) {
        const NodePtr boundary = owner->createChildOfType(VLDTopicNode::BoundaryType, QString());
        ASSERT_TRUE(boundary);
        boundary->view()->setBoundaryShapeType(VLDTopicNodeStyle::boundaryShapeTypeFromString(shape));
    }
    const auto theme = VLDTheme::createThemeFromMap(map.get(), std::nullopt);
    ASSERT_TRUE(theme->boundaryStyle1());
    ASSERT_TRUE(theme->boundaryStyle2());
    EXPECT_EQ(theme->boundaryStyle1()->shapeStyle()->boundaryShapeType(), QStringLiteral("RoundedOutline"));
    EXPECT_EQ(theme->boundaryStyle2()->shapeStyle()->boundaryShapeType(), QStringLiteral("Cloud"));
}

// --- Theme styles from topics ------------------------------------------------------------------

TEST_F(ThemeGeneration, ThemeStyleHoldsWhatTheTopicShows)
{
    const NodePtr parent = add(central);
    const NodePtr child = add(parent);
    const auto red = VLThemedColor::themedColorForColor(QColor(Qt::red));
    parent->view()->setSolidFillColor(red);
    // The child sets no fill itself. It shows red only because its parent hands its fill down, and
    // the style has to record that resolved colour.
    parent->view()->setChildrenInheritFillValues(true);

    const StylePtr style = child->view()->createThemeStyle();
    ASSERT_TRUE(style->themeStyle());
    ASSERT_TRUE(style->fillStyle());
    EXPECT_EQ(style->fillStyle()->solidFillColor(), red);
    // The colour is taken over but the switch that passes it on is not, so the style does not
    // spread its fill to the levels below it.
    EXPECT_TRUE(style->fillStyle()->childrenInheritValues().isNull());
    // The style describes one topic alone. Callouts and deeper levels are added where a whole tree
    // is built, as buildStyleTreeFromTopicNode does.
    EXPECT_FALSE(style->calloutStyle());
    EXPECT_FALSE(style->childrenDefaultStyle());
    EXPECT_FALSE(style->childrenLayoutStyle());
    EXPECT_FALSE(style->childrenOutlineNumberingStyle());
    // The captured record is a copy: the topic's own record is unchanged.
    EXPECT_FALSE(child->view()->fillStyle()->solidFillColor());
}

TEST_F(ThemeGeneration, LinkLineThemeStyleCarriesNoTerminators)
{
    const NodePtr a = add(central);
    const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(central, a);
    ASSERT_TRUE(line);
    // Both ends get a value first, so the nulls below show that the terminators were dropped and
    // not simply never set.
    line->view()->setLineEndTerminator(3);
    line->view()->setLineStartTerminator(2);
    const StylePtr style = line->view()->createThemeStyle();
    ASSERT_TRUE(style->lineStyle());
    EXPECT_TRUE(style->lineStyle()->lineEndTerminator().isNull());
    EXPECT_TRUE(style->lineStyle()->lineStartTerminator().isNull());
    EXPECT_TRUE(style->lineStyle()->lineEndTerminatorScale().isNull());
}

TEST_F(ThemeGeneration, TextStyleComesFromTheFirstCharacterOfTheTitle)
{
    const NodePtr bold = add(central);
    // Two runs with different sizes: the title begins with the bold B at 18.00, so the 9.00 of the
    // second run must not appear in the style.
    bold->topic()->setRichTextElement(VLXMLElement::initWithXMLString(QStringLiteral(
        R"(<rich-text xml:space="preserve"><text-run bold="True" font-size="18.00" font-color="C5V2AFF">B</text-run>)"
        R"(<text-run font-size="9.00">rest</text-run></rich-text>)")));
    const QVariantMap text = bold->view()->createThemeStyle()->textStyleDictionary().value_or(QVariantMap());
    EXPECT_EQ(text.value(QStringLiteral("VLAttribute:bold")), QStringLiteral("True"));
    EXPECT_EQ(text.value(QStringLiteral("VLAttribute:font-size")), QStringLiteral("18.00"));
    EXPECT_EQ(text.value(QStringLiteral("VLAttribute:font-color")), QStringLiteral("C5V2AFF"));
    // The run names no font, so this one comes from the styles the topic inherits. It is stored as
    // an object, unlike the text values around it, and the check is that the pointer is not null.
    EXPECT_TRUE(text.value(QStringLiteral("VLAttribute:NSFont(Themed)")).value<VLDTheme::FontPtr>());
    // An attribute that the first character does not set is left out altogether and not stored as
    // False.
    EXPECT_FALSE(text.contains(QStringLiteral("VLAttribute:italic")));

    // An empty title keeps the merged text style of the cascade.
    const NodePtr empty = add(central, VLDTopicNode::TopicType, QString());
    const auto resolved = empty->view()->topicTextStyleDictionary().value_or(QVariantMap());
    const QVariantMap kept = empty->view()->createThemeStyle()->textStyleDictionary().value_or(QVariantMap());
    EXPECT_EQ(kept.value(QStringLiteral("VLAttribute:font-size")),
              resolved.value(QStringLiteral("VLAttribute:font-size")));
    EXPECT_FALSE(kept.contains(QStringLiteral("VLAttribute:bold")));
}

TEST_F(ThemeGeneration, NotesStyleComesFromTheFirstNotesCharacter)
{
    // Until notes text is set below, the result can only come from the map's derived style. The
    // two are compared just for being present, since the map may have none.
    EXPECT_EQ(VLDTheme::buildNotesStyleForTopicNode(central.get()).has_value(),
              map->derivedNotesTextStyleDictionary().has_value());
    central->topic()->setNotesRichTextElement(VLXMLElement::initWithXMLString(QStringLiteral(
        R"(<rich-text xml:space="preserve"><text-run italic="True" font-size="12.00">n</text-run></rich-text>)")));
    const auto notes = VLDTheme::buildNotesStyleForTopicNode(central.get());
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->value(QStringLiteral("VLAttribute:italic")), QStringLiteral("True"));
    EXPECT_EQ(notes->value(QStringLiteral("VLAttribute:font-size")), QStringLiteral("12.00"));
    // Building a whole theme has to pick up the same notes style, with no separate call for it.
    const auto inTheme = VLDTheme::createThemeFromMap(map.get(), std::nullopt)->notesTextStyleDictionary();
    ASSERT_TRUE(inTheme);
    EXPECT_EQ(inTheme->value(QStringLiteral("VLAttribute:italic")), QStringLiteral("True"));
}

} // namespace
