/*
 * Checks the typed accessors of VLDTopicNodeStyle, which turn codes, colours and numbers into the
 * words and sub-record values that are stored, and back again. A read takes the topic's own value
 * if there is one, and otherwise a value from the parent, the theme or the class defaults. The
 * typed getters show the resolved value, while ownStylePropertyForKeyPath shows what the record
 * itself holds, and many checks rest on the difference. The fixture installs a theme whose root
 * style R carries the level style L1, so tests can change a topic's view or the theme and read the
 * effect through a topic.
 */
#include "model/MapDocumentFixture.h"

#include "model/VLDTopicMapView.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDConnectionStyle.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedColor.h"

#include "SubRecordTestHelpers.h"

#include <QImage>

#include <functional>

using subrecordtest::raisedExceptionName;

namespace {

using NodePtr = VLDTopicNode::NodePtr;
using StylePtr = std::shared_ptr<VLDTopicNodeStyle>;

// Takes theme references such as C4V2AFF as well as literal colours such as #FF0000AA. The text
// must be one that parses, since the result is dereferenced at once.
VLThemedColor typedThemed(const char *text)
{
    return *VLThemedColor::themedColorFromAttributeRepresentation(QString::fromLatin1(text));
}

// Two missing colours both give "none" and so compare as equal; checks that need a colour to be
// present compare with its literal text.
QString colorText(const std::optional<VLThemedColor> &color)
{
    return color ? color->attributeRepresentation() : QStringLiteral("none");
}

// The name and reason of the exception a call raises; empty when none.
std::pair<QString, QString> typedRaised(const std::function<void()> &call)
{
    // Only VLException is caught. An exception of another type passes through to GoogleTest, which
    // fails the test.
    try {
        call();
    } catch (const VLException &e) {
        return {e.name(), e.reason()};
    }
    return {};
}

// A map whose theme has a root style with one level style.
struct TypedAccessors : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLDTheme> theme;
    // R is the theme's root style and L1 the style for the topics below the central one. Both
    // pointers are kept so that tests can change the theme after the map has taken it.
    StylePtr R, L1;

    void SetUp() override
    {
        // The base set-up has to run first, because the document, root and map used below come
        // from the base fixture.
        MapDocumentFixture::SetUp();
        theme = VLDTheme::initWithDocument(&document);
        R = VLDTopicNodeStyle::initWithDocument(&document);
        L1 = VLDTopicNodeStyle::initWithDocument(&document);
        // Empty sub-records give tests something to write to through fillStyle() and shapeStyle(),
        // yet hold no values, so the class defaults still show through the theme.
        L1->setFillStyle(VLDFillStyle::initWithDocument(&document));
        L1->setShapeStyle(VLDShapeStyle::initWithDocument(&document));
        R->setChildrenDefaultStyle(L1);
        theme->setRootTopicStyle(R);
        root->addTheme(theme);
        map->setTheme(theme);
        vltest::processEvents();
    }
    // The type is a parameter so that boundaries are made the same way as topics.
    NodePtr add(const NodePtr &parent, int type = VLDTopicNode::TopicType)
    {
        const NodePtr node = parent->createChildOfType(type, QStringLiteral("t"));
        vltest::processEvents();
        return node;
    }
    // Counts over all messages captured so far, not just the new ones, so a later check in the
    // same test has to expect the running total.
    int warnings(const QString &part) const
    {
        int n = 0;
        for (const QString &line : memory->messages())
            n += line.contains(part) ? 1 : 0;
        return n;
    }
};

// One word table with its conversions in both directions and the exceptions each direction raises.
// The position of a word in the list is its code, and the length of the list is the first code
// that is out of range.
struct TableCase
{
    const char *table;
    std::function<int(const QString &)> toCode;
    std::function<QString(int)> toWord;
    QStringList words; // by code; empty: the code has no word
    const char *wordName;
    // The full text, with the probe word 'solid' already in it.
    const char *wordMessage;
    // Kept apart from wordName because the two differ for boundaries: "Unknown boundary shape
    // type" for a word, "Unknown boundary shape" for a code.
    const char *codeName;
    // Holds %1 where the loop puts in the rejected code.
    const char *codeMessage;
};

// The conversions are static, so no document or fixture is needed.
TEST(TypedStyleTables, WordsCodesAndTheirExceptions)
{
    using S = VLDTopicNodeStyle;
    // The connection, shape and boundary tables begin with an empty word, which makes code 0 valid
    // but wordless. In the other four, code 0 is a real word such as "Solid" or "Butt".
    const QList<TableCase> cases{
        {"fill",
         S::fillModeFromString,
         S::stringFromFillMode,
         {"Solid", "SimpleGradient", "AdvancedGradient"},
         "Unknown topic fill mode",
         "Do not understand fill mode 'solid'",
         "Unknown topic fill mode",
         "Can not set fill mode to '%1' - unknown mode."},
        {"gradient",
         S::advancedGradientModeFromString,
         S::stringFromAdvancedGradientMode,
         {"Linear", "Radial"},
         "Unknown topic gradient fill mode",
         "Gradient mode 'solid' is not understood.",
         "Unknown topic gradient fill mode",
         "Can not set gradient mode to '%1' - unknown mode."},
        {"cap",
         S::lineCapFromString,
         S::stringFromLineCap,
         {"Butt", "Round", "Square"},
         "Unknown line cap style",
         "Vellumar does not understand line cap style 'solid'",
         "Unknown line cap style",
         "Vellumar does not understand line cap style %1."},
        {"join",
         S::lineJoinFromString,
         S::stringFromLineJoin,
         {"Miter", "Round", "Bevel"},
         "Unknown line join style",
         "Vellumar does not understand line join style 'solid'.",
         "Unknown line join style",
         "Vellumar does not understand line join style %1."},
        {"connection",
         S::childrenConnectionTypeFromString,
         S::stringFromChildrenConnectionType,
         {"", "Straight", "Curve", "Elbow", "RoundedElbow", "ShearedElbow"},
         "Unknown type",
         "The children connection type 'solid' is not valid.",
         "Unknown type",
         "The children connection type %1 is not valid."},
        {"shape",
         S::shapeTypeFromString,
         S::stringFromShapeType,
         {"", "Rectangle", "Line", "Flexiline", "Oval", "Cloud", "ParallelogramLeft", "ParallelogramRight",
          "RoundedRectangle", "ChamferedRectangle", "ArrowLeft", "ArrowRight", "Custom"},
         "Unacceptable Value",
         "Topic shape can not be 'solid' - incorrect value",
         "Unacceptable Value",
         "Topic shape can not be '%1' - incorrect value"},
        {"boundary",
         S::boundaryShapeTypeFromString,
         S::stringFromBoundaryShapeType,
         {"", "Rectangle", "RoundedRectangle", "ChamferedRectangle", "Outline", "RoundedOutline", "ChamferedOutline",
          "Cloud"},
         "Unknown boundary shape type",
         "The boundary shape 'solid' is not understood by Vellumar",
         "Unknown boundary shape",
         "The boundary shape %1 is not a valid value."},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(c.table);
        for (int code = 0; code < c.words.size(); ++code) {
            const QString word = c.words.at(code);
            EXPECT_EQ(c.toWord(code), word);
            // QString treats null and empty as equal, so the check above cannot tell them apart. A
            // code without a word must give a null string, while a code with a word must not.
            EXPECT_EQ(c.toWord(code).isNull(), word.isEmpty());
            if (!word.isEmpty())
                EXPECT_EQ(c.toCode(word), code);
        }
        // Words compare case-sensitively; an empty word is never the code
        // that has none.
        EXPECT_EQ(typedRaised([&] { c.toCode(QStringLiteral("solid")); }),
                  std::make_pair(QString::fromLatin1(c.wordName), QString::fromLatin1(c.wordMessage)));
        // Only the name is compared here, since the expected message was written for the word
        // 'solid'.
        EXPECT_EQ(typedRaised([&] { c.toCode(QString()); }).first, QString::fromLatin1(c.wordName));
        // Tries the codes just outside both ends. For shapes these are -1 and 13, as "Custom" is
        // 12, and the second gives "Topic shape can not be '13' - incorrect value".
        for (int bad : {-1, int(c.words.size())})
            EXPECT_EQ(typedRaised([&] { c.toWord(bad); }),
                      std::make_pair(QString::fromLatin1(c.codeName), QString::fromLatin1(c.codeMessage).arg(bad)));
    }
    EXPECT_EQ(S::nsLineJoinFromString(QStringLiteral("Bevel")), 2u);
    // The code is unsigned, so -1 wraps to the largest 64-bit value and the message has to print
    // it that way, not as -1.
    EXPECT_EQ(typedRaised([] { S::stringFromNSLineCap(quint64(-1)); }).second,
              QStringLiteral("Vellumar does not understand line cap style 18446744073709551615."));
}

// Topic index 19 gives the same seed as index 15, so a large index still yields a seed. For
// boundaries -3 gives 0, and 99 gives the same 73 as index 19.
TEST(TypedStyleTables, CloudSeedsClampToTheirTables)
{
    EXPECT_EQ(VLDTopicNodeStyle::topicCloudSeedForIndex(0), 2107);
    EXPECT_EQ(VLDTopicNodeStyle::topicCloudSeedForIndex(15), 1959);
    EXPECT_EQ(VLDTopicNodeStyle::topicCloudSeedForIndex(19), 1959);
    EXPECT_EQ(VLDTopicNodeStyle::boundaryCloudSeedForIndex(19), 73);
    EXPECT_EQ(VLDTopicNodeStyle::boundaryCloudSeedForIndex(-3), 0);
    EXPECT_EQ(VLDTopicNodeStyle::boundaryCloudSeedForIndex(99), 73);
}

// L1 has only empty sub-records, so each read falls through to the class defaults. By the word
// tables, shape 2 is "Line", connection 2 is "Curve", and fill and gradient mode 0 are "Solid" and
// "Linear".
TEST_F(TypedAccessors, ClassDefaultsWhenNothingIsSet)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    EXPECT_EQ(view->shapeType(), 2);
    EXPECT_EQ(view->childrenConnectionType(), 2);
    EXPECT_EQ(view->fillMode(), 0);
    EXPECT_TRUE(view->drawsFill());
    EXPECT_EQ(view->advancedGradientMode(), 0);
    EXPECT_EQ(view->advancedGradientColors().size(), 2);
    EXPECT_DOUBLE_EQ(view->textureImageScale(), 0.5);
    EXPECT_EQ(view->textureImage(), nullptr);
    EXPECT_EQ(colorText(view->solidFillColor()), colorText(VLThemedColor::backgroundColor(0, 0)));
}

// Every value is written by code and read back by code, while the own property shows the word that
// is stored: shape 4 is kept as "Oval", fill mode 1 as "SimpleGradient" and connection 3 as
// "Elbow".
TEST_F(TypedAccessors, ValuesRoundTripThroughTheCascadeAndStoreWords)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    view->setShapeType(4);
    view->setFillMode(1);
    view->setLineCap(1);
    view->setNSLineJoin(2);
    view->setChildrenConnectionType(3);
    view->setBoundaryShapeType(7);
    view->setStrokeWidth(2.1);
    view->setShadowRadius(3.3);
    view->setLineDash(qint8('-'));
    EXPECT_EQ(view->shapeType(), 4);
    EXPECT_EQ(view->ownStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType")).toString(),
              QStringLiteral("Oval"));
    EXPECT_EQ(view->ownStylePropertyForKeyPath(QStringLiteral("fillStyle.fillMode")).toString(),
              QStringLiteral("SimpleGradient"));
    EXPECT_EQ(view->ownStylePropertyForKeyPath(QStringLiteral("childrenConnectionStyle.connectionType")).toString(),
              QStringLiteral("Elbow"));
    EXPECT_EQ(view->fillMode(), 1);
    EXPECT_EQ(view->lineCap(), 1);
    EXPECT_EQ(view->nsLineJoin(), 2u);
    EXPECT_EQ(view->childrenConnectionType(), 3);
    EXPECT_EQ(view->boundaryShapeType(), 7);
    // The width passes through a float, so 2.1 comes back as about 2.0999999. A comparison with
    // the plain double 2.1 would fail, as EXPECT_DOUBLE_EQ allows only a few units in the last
    // place.
    EXPECT_DOUBLE_EQ(view->strokeWidth(), double(2.1f));
    EXPECT_DOUBLE_EQ(view->shadowRadius(), double(3.3f));
    EXPECT_EQ(view->lineDash(), qint8('-'));

    // A code no table holds changes nothing.
    EXPECT_EQ(raisedExceptionName([&] { view->setShapeType(13); }), QStringLiteral("Unacceptable Value"));
    EXPECT_EQ(view->shapeType(), 4);

    // Code 0 clears the own value: the inherited shape shows again.
    L1->shapeStyle()->setShapeType(QStringLiteral("Cloud"));
    view->setShapeType(0);
    EXPECT_TRUE(view->ownStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType")).isNull());
    // "Cloud" is code 5 in the shape table. The value comes from L1, because the view no longer
    // holds one.
    EXPECT_EQ(view->shapeType(), 5);
    view->setChildrenConnectionType(0);
    // L1 has no connection style, so clearing this value leads on to the class default, "Curve".
    EXPECT_EQ(view->childrenConnectionType(), 2);

    undo.undo();
    vltest::processEvents();
}

TEST_F(TypedAccessors, UnknownStoredWordsReadAsTheDefaultAndAreReportedOnce)
{
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    // The shape record keeps a word the typed table does not know.
    a->view()->shapeStyle()->setShapeType(QStringLiteral("AngledRectangle"));
    b->view()->shapeStyle()->setShapeType(QStringLiteral("AngledRectangle"));
    EXPECT_EQ(a->view()->shapeType(), 2);
    EXPECT_EQ(a->view()->shapeType(), 2);
    EXPECT_EQ(b->view()->shapeType(), 2);
    // Three reads over two topics give a single message, so the report is made once for the
    // document and word, not for each read or each topic.
    EXPECT_EQ(warnings(QStringLiteral("'AngledRectangle'")), 1);
    // The stored word itself is kept for saving.
    EXPECT_EQ(a->view()->ownStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType")).toString(),
              QStringLiteral("AngledRectangle"));

    // Another document reports it again.
    VLPersistentDocument other;
    auto otherRoot = VLDDocument::initWithDocument(&other);
    // The new document already has a map with a root topic, so a topic can be added to it
    // directly.
    const NodePtr c =
        otherRoot->maps().first()->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("t"));
    other.undoManager()->disableUndoRegistration();
    c->view()->shapeStyle()->setShapeType(QStringLiteral("AngledRectangle"));
    EXPECT_EQ(c->view()->shapeType(), 2);
    // The messages of both documents are counted together: one from the first, one from this one.
    EXPECT_EQ(warnings(QStringLiteral("'AngledRectangle'")), 2);
}

TEST_F(TypedAccessors, CloudSeedIndexesAreClampedAndPickTheSeed)
{
    const NodePtr a = add(central);
    const NodePtr boundary = add(a, VLDTopicNode::BoundaryType);
    a->view()->setCloudSeedIndex(-5);
    // The index is clamped before it is stored, so -5 is kept as 0 and a saved file never sees the
    // value that was passed in.
    EXPECT_EQ(a->view()->ownStylePropertyForKeyPath(QStringLiteral("shapeStyle.cloudSeedIndex")).toInt(), 0);
    EXPECT_EQ(a->view()->cloudSeed(), 2107);
    a->view()->setCloudSeedIndex(25);
    EXPECT_EQ(a->view()->cloudSeedIndex(), 19);
    EXPECT_EQ(a->view()->cloudSeed(), 1959);
    boundary->view()->setBoundaryCloudSeedIndex(19);
    // The kind of node decides which seeds are used: index 19 gives 1959 for the topic above and
    // 73 for this boundary, whose index is also set separately.
    EXPECT_EQ(boundary->view()->cloudSeed(), 73);
}

TEST_F(TypedAccessors, BoundaryColoursEqualToTheHighlightAreNotKept)
{
    const NodePtr a = add(central);
    const NodePtr boundary = add(a, VLDTopicNode::BoundaryType);
    const auto view = boundary->view();
    // Read before any colour is set, so it is the automatic one. ASSERT stops the test if it
    // differs, because the steps below rely on this exact colour.
    const QString automaticFill = colorText(view->solidFillColor());
    ASSERT_EQ(automaticFill, QStringLiteral("C7V1AFF"));

    view->setSolidFillColor(typedThemed("C7V1AFF"));
    EXPECT_TRUE(view->ownStylePropertyForKeyPath(QStringLiteral("fillStyle.solidFillColor")).isNull());
    view->setStrokeColor(typedThemed("C7V5AFF"));
    // The stroke has its own highlight colour, and setting exactly that one leaves the boundary
    // without a custom line.
    EXPECT_FALSE(view->hasCustomLineStyle());

    // Forced: another colour is kept even where it equals what a theme gives.
    view->setSolidFillColor(typedThemed("#FF102030"));
    EXPECT_EQ(colorText(view->solidFillColor()), QStringLiteral("#FF102030"));
    EXPECT_FALSE(view->ownStylePropertyForKeyPath(QStringLiteral("fillStyle.solidFillColor")).isNull());
    // An own colour is stored by now, so this shows that setting the highlight colour removes it,
    // and does not merely skip the write.
    view->setSolidFillColor(typedThemed("C7V1AFF"));
    EXPECT_TRUE(view->ownStylePropertyForKeyPath(QStringLiteral("fillStyle.solidFillColor")).isNull());
}

// Whether a topic keeps a colour depends on how its parent colours the branch. With a colour set,
// a colour equal to the one the topic would get anyway is not stored; under a rainbow even the
// inherited colour is.
TEST_F(TypedAccessors, BranchColouringDecidesWhatAChildKeeps)
{
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    const QString own = QStringLiteral("fillStyle.solidFillColor");
    // Mode 2 takes colours from the list below. As second child, b gets the second entry,
    // #FF0000BB, so that colour leaves no own value, while #FF0000AA differs from its entry and is
    // kept.
    central->view()->setChildrenColoringMode(2);
    central->view()->setChildrenColorsetArray(
        {QVariant::fromValue(typedThemed("#FF0000AA")), QVariant::fromValue(typedThemed("#FF0000BB"))});
    // The entry the child gets anyway clears its own colour.
    b->view()->setSolidFillColor(typedThemed("#FF0000BB"));
    EXPECT_TRUE(b->view()->ownStylePropertyForKeyPath(own).isNull());
    b->view()->setSolidFillColor(typedThemed("#FF0000AA"));
    EXPECT_EQ(b->view()->ownStylePropertyForKeyPath(own).value<VLThemedColor>().attributeRepresentation(),
              QStringLiteral("#FF0000AA"));

    // Under a Rainbow every colour is the child's own, even the inherited one.
    central->view()->setChildrenColoringMode(1);
    // Read after the mode has changed, so that it is the colour the topic inherits under the
    // rainbow and not its former list entry.
    const auto inherited = a->view()->getInheritedStylePropertyForKeyPath(own).value<VLThemedColor>();
    a->view()->setSolidFillColor(inherited);
    EXPECT_FALSE(a->view()->ownStylePropertyForKeyPath(own).isNull());

    // Plain records write through the cascade.
    L1->setSolidFillColor(typedThemed("#FF000001"));
    EXPECT_EQ(colorText(L1->solidFillColor()), QStringLiteral("#FF000001"));
}

TEST_F(TypedAccessors, ReflectionsAreNeverDrawnByBoundariesOrLinkLines)
{
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    const NodePtr boundary = add(a, VLDTopicNode::BoundaryType);
    auto line = VLDTopicNode::initWithDocument(&document);
    // The type and both ends are set before the map receives the line.
    line->setTopicNodeType(VLDTopicNode::LinkLineType);
    line->setLinkLineStartTopicNode(a);
    line->setLinkLineEndTopicNode(b);
    map->addLinkLine(line);

    line->view()->setDrawsReflection(true);
    // The setter was given true, yet nothing true is stored for a link line.
    EXPECT_FALSE(line->view()->ownStylePropertyForKeyPath(QStringLiteral("effectStyle.drawsReflection")).toBool());
    EXPECT_TRUE(line->view()->canUseTerminators());
    EXPECT_FALSE(a->view()->canUseTerminators());
    // Writes the flag straight into the effect record, past the typed setter. The getter therefore
    // has to refuse it too, since such a value can already be in the record.
    boundary->view()->effectStyle()->setDrawsReflection(true);
    EXPECT_FALSE(boundary->view()->drawsReflection());
    // An ordinary topic, as the counterpart: here the same setter takes effect.
    a->view()->setDrawsReflection(true);
    EXPECT_TRUE(a->view()->drawsReflection());
}

TEST_F(TypedAccessors, GradientCommands)
{
    // The stops come from a parent whose children take its fill.
    VLColorStopList stops;
    // All stops share one colour, so their proportions alone tell them apart after the swap.
    for (float p : {0.0f, 0.3f, 1.0f})
        stops.append(std::make_shared<VLProportionAndColorHolder>(p, typedThemed("#FF000001")));
    central->view()->setAdvancedGradientColors(stops);
    central->view()->setChildrenInheritFillValues(true);
    const NodePtr a = add(central);
    const auto view = a->view();
    ASSERT_EQ(view->advancedGradientColors().size(), 3);

    // Each stop moves from p to 1 - p while the list keeps its order: 0 becomes 1, 0.3 becomes 0.7
    // and 1 becomes 0.
    view->swapAdvancedGradientColors();
    const VLColorStopList swapped = view->advancedGradientColors();
    ASSERT_EQ(swapped.size(), 3);
    EXPECT_FLOAT_EQ(swapped.at(0)->proportion(), 1.0f);
    EXPECT_FLOAT_EQ(swapped.at(1)->proportion(), 0.7f);
    EXPECT_FLOAT_EQ(swapped.at(2)->proportion(), 0.0f);
    // The stops are shared pointers and were inherited from the parent. The swap must work on
    // copies, or the parent's gradient and this list would turn round along with the topic's.
    EXPECT_FLOAT_EQ(stops.at(1)->proportion(), 0.3f);
    EXPECT_FLOAT_EQ(central->view()->advancedGradientColors().at(1)->proportion(), 0.3f);

    view->setStartGradientFillColor(typedThemed("#FF0000AA"));
    view->setEndGradientFillColor(typedThemed("#FF0000BB"));
    view->swapBasicGradientColors();
    EXPECT_EQ(colorText(view->startGradientFillColor()), QStringLiteral("#FF0000BB"));
    EXPECT_EQ(colorText(view->endGradientFillColor()), QStringLiteral("#FF0000AA"));
    view->makeBasicGradientHorizontal();
    EXPECT_DOUBLE_EQ(view->basicGradientAngle(), 270);
}

TEST_F(TypedAccessors, ThemeGradientStopsResolveWhereTheThemeLevelSetsTheMode)
{
    VLColorStopList stops;
    for (float p : {0.0f, 0.5f, 1.0f})
        stops.append(std::make_shared<VLProportionAndColorHolder>(p, typedThemed("#FF0000C1")));
    // Written through the typed setters of the theme's own record.
    L1->setFillMode(2);
    L1->setAdvancedGradientMode(1);
    L1->setAdvancedGradientColors(stops);
    const NodePtr a = add(central);
    EXPECT_EQ(a->view()->fillMode(), 2);
    EXPECT_EQ(a->view()->advancedGradientMode(), 1);
    ASSERT_EQ(a->view()->advancedGradientColors().size(), 3);
    EXPECT_FLOAT_EQ(a->view()->advancedGradientColors().at(1)->proportion(), 0.5f);

    // The same theme saved and read back.
    const auto reread =
        VLDTheme::initWithElement(VLXMLElement::initWithXMLString(theme->element()->XMLString()), &document);
    ASSERT_TRUE(reread);
    root->addTheme(reread);
    map->setTheme(reread);
    EXPECT_EQ(a->view()->fillMode(), 2);
    ASSERT_EQ(a->view()->advancedGradientColors().size(), 3);
    EXPECT_EQ(colorText(a->view()->advancedGradientColors().at(2)->color()), QStringLiteral("#FF0000C1"));
    // A topic one level deeper than the theme's levels takes the deepest one.
    const NodePtr b = add(a);
    EXPECT_EQ(b->view()->advancedGradientColors().size(), 3);
}

// Views remember resolved values, so every way of changing the theme has to make them forget. The
// steps write through a sub-record, through the level's typed setters, by key, by replacing a
// whole sub-record, through a new stop list and by adding a level. Each step sets a value not seen
// before, so a stale answer cannot pass by chance.
TEST_F(TypedAccessors, DirectChangesOfThemeStylesReachTopicsAtTheirNextRead)
{
    const NodePtr a = add(central);
    const NodePtr b = add(a);
    const auto view = a->view();
    // Resolved (and remembered) before each change.
    EXPECT_EQ(colorText(view->solidFillColor()), colorText(b->view()->solidFillColor()));
    EXPECT_DOUBLE_EQ(view->topicOpacity(), 1.0);
    EXPECT_EQ(view->shapeType(), 2);

    L1->fillStyle()->setSolidFillColor(typedThemed("#FF0000D1"));
    EXPECT_EQ(colorText(view->solidFillColor()), QStringLiteral("#FF0000D1"));
    EXPECT_EQ(colorText(b->view()->solidFillColor()), QStringLiteral("#FF0000D1"));
    L1->setSolidFillColor(typedThemed("#FF0000D2"));
    EXPECT_EQ(colorText(view->solidFillColor()), QStringLiteral("#FF0000D2"));
    L1->shapeStyle()->setValueForKey(QStringLiteral("Oval"), QStringLiteral("shapeType"));
    EXPECT_EQ(view->shapeType(), 4);
    L1->setOpacity(0.5);
    EXPECT_NEAR(view->topicOpacity(), 0.5, 1e-6);
    auto fill = VLDFillStyle::initWithDocument(&document);
    fill->setSolidFillColor(typedThemed("#FF0000D3"));
    L1->setFillStyle(fill);
    EXPECT_EQ(colorText(view->solidFillColor()), QStringLiteral("#FF0000D3"));
    // A stop changed inside the theme's list is seen too.
    VLColorStopList stops{std::make_shared<VLProportionAndColorHolder>(0.0f, typedThemed("#FF0000D4")),
                          std::make_shared<VLProportionAndColorHolder>(1.0f, typedThemed("#FF0000D5"))};
    // L1 holds this very record, so a write to it after setFillStyle must still reach the topics.
    fill->setAdvancedGradientColors(stops);
    ASSERT_EQ(view->advancedGradientColors().size(), 2);
    EXPECT_EQ(colorText(view->advancedGradientColors().at(0)->color()), QStringLiteral("#FF0000D4"));
    VLColorStopList replaced{std::make_shared<VLProportionAndColorHolder>(0.25f, typedThemed("#FF0000D6"))};
    fill->setAdvancedGradientColors(replaced);
    // The count falls from two to one, so the remembered list was dropped and not merely updated
    // in place.
    ASSERT_EQ(view->advancedGradientColors().size(), 1);
    // A level style made later (the theme had no level 2).
    auto level2 = VLDTopicNodeStyle::initWithDocument(&document);
    level2->setShapeStyle(VLDShapeStyle::initWithDocument(&document));
    level2->shapeStyle()->setValueForKey(QStringLiteral("Rectangle"), QStringLiteral("shapeType"));
    // With no level below L1, this topic still takes the Oval set there. The read also makes it
    // remember that value before the new level appears.
    EXPECT_EQ(b->view()->shapeType(), 4);
    L1->setChildrenDefaultStyle(level2);
    EXPECT_EQ(b->view()->shapeType(), 1);
    // A level added later must be followed like the first: the shape goes from Rectangle, code 1,
    // to Cloud, code 5.
    level2->shapeStyle()->setValueForKey(QStringLiteral("Cloud"), QStringLiteral("shapeType"));
    EXPECT_EQ(b->view()->shapeType(), 5);
}

TEST_F(TypedAccessors, TypedValuesByName)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    // The rows are applied in order to one view and stay set, so the checks after the loop rely on
    // them. Two rows read back differently from what was written: a colour given as text returns
    // as a themed colour, and index 25 returns as 19.
    const struct
    {
        const char *key;
        QVariant value;
        QVariant expected; // read back; invalid: as set
    } cases[] = {
        {"drawsFill", true, {}},
        {"fillMode", 1, {}},
        {"solidFillColor", QVariant::fromValue(typedThemed("#FF0000E1")), {}},
        {"solidFillColor", QStringLiteral("C4V2AFF"), QVariant::fromValue(typedThemed("C4V2AFF"))},
        {"basicGradientAngle", 45.5, {}},
        {"advancedGradientMode", 1, {}},
        {"drawsStroke", false, {}},
        {"lineCap", 2, {}},
        {"nsLineJoin", QVariant::fromValue<quint64>(1), {}},
        {"strokeWidth", 3.0, {}},
        {"strokeColor", QVariant::fromValue(typedThemed("#FF0000E2")), {}},
        {"drawsShadow", true, {}},
        {"shadowRadius", 4.0, {}},
        {"childrenConnectionType", 3, {}},
        {"shapeType", 4, {}},
        {"cloudSeedIndex", 25, 19},
        {"boundaryMargin", 7.0, {}},
        {"outlineNumberDepth", 2, {}},
        {"childrenColoringMode", 1, {}},
        {"childrenRainbowAngle", 30.0, {}},
        {"topicOpacity", 0.5, {}},
        {"topicTextVerticalPosition", QStringLiteral("Top"), {}},
        {"layoutMode", 1, {}},
        {"childrenOffset", 33.0, {}},
        {"repelDistance", 12.0, {}},
    };
    for (const auto &c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // Without this assertion a misspelt key could fail further down for a less obvious reason.
        ASSERT_TRUE(VLDTopicNodeStyle::isTypedStyleKey(key)) << c.key;
        view->setValueForKey(c.value, key);
        const QVariant expected = c.expected.isValid() ? c.expected : c.value;
        const QVariant read = view->valueForKey(key);
        // Colours are compared by their text form and strings as strings. Everything else goes
        // through a double, where true is 1 and integer codes compare exactly.
        if (expected.metaType() == QMetaType::fromType<VLThemedColor>())
            EXPECT_EQ(colorText(read.value<VLThemedColor>()), colorText(expected.value<VLThemedColor>())) << c.key;
        else if (expected.typeId() == QMetaType::QString)
            EXPECT_EQ(read.toString(), expected.toString()) << c.key;
        else
            EXPECT_DOUBLE_EQ(read.toDouble(), expected.toDouble()) << c.key;
    }
    // Written through the typed setters: what is stored is the word.
    EXPECT_EQ(view->ownStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType")).toString(),
              QStringLiteral("Oval"));
    EXPECT_EQ(view->shapeType(), 4);
    // The seed is derived, not stored: it follows from the index that the loop left at 19.
    EXPECT_EQ(view->valueForKey(QStringLiteral("cloudSeed")).toLongLong(),
              VLDTopicNodeStyle::topicCloudSeedForIndex(19));
    // An invalid variant clears a colour, because a colour may be absent. The same value raises
    // for drawsFill below, where there has to be one.
    view->setValueForKey(QVariant(), QStringLiteral("solidFillColor"));
    EXPECT_EQ(view->ownStylePropertyForKeyPath(QStringLiteral("fillStyle.solidFillColor")), QVariant());

    // Wrong kinds and none for a plain value raise before anything changes;
    // a code outside its table raises the table's exception.
    EXPECT_EQ(typedRaised([&] { view->setValueForKey(QStringLiteral("wide"), QStringLiteral("strokeWidth")); }).first,
              QStringLiteral("NSInvalidArgumentException"));
    EXPECT_EQ(typedRaised([&] { view->setValueForKey(QVariant(), QStringLiteral("drawsFill")); }).first,
              QStringLiteral("NSInvalidArgumentException"));
    EXPECT_EQ(typedRaised([&] { view->setValueForKey(9, QStringLiteral("fillMode")); }).first,
              QStringLiteral("Unknown topic fill mode"));
    // These are the values the loop stored, so neither of the rejected writes got through.
    EXPECT_DOUBLE_EQ(view->strokeWidth(), 3.0);
    EXPECT_TRUE(view->drawsFill());
    // Read-only keys are not written.
    view->setValueForKey(true, QStringLiteral("hasCustomLineStyle"));
    EXPECT_TRUE(VLDTopicNodeStyle::isReadOnlyTypedStyleKey(QStringLiteral("hasCustomLineStyle")));

    // A theme's style record answers by name as well.
    view->setValueForKey(2, QStringLiteral("fillMode"));
    L1->setValueForKey(8, QStringLiteral("shapeType"));
    EXPECT_EQ(L1->valueForKey(QStringLiteral("shapeType")).toInt(), 8);
    // Code 8 is "RoundedRectangle" in the shape table, so writing by key on a theme record also
    // ends as a word in its sub-record.
    EXPECT_EQ(L1->shapeStyle()->shapeType(), QStringLiteral("RoundedRectangle"));
    // A new topic has no shape of its own, so the 8 it reports comes from L1.
    const NodePtr b = add(central);
    EXPECT_EQ(b->view()->valueForKey(QStringLiteral("shapeType")).toInt(), 8);
    // Unknown keys stay unknown.
    EXPECT_FALSE(L1->valueForKey(QStringLiteral("noSuchTypedValue")).isValid());
}

TEST_F(TypedAccessors, InheritFlagsAndCustomFill)
{
    L1->fillStyle()->setChildrenInheritValues(true);
    L1->shapeStyle()->setChildrenInheritValues(true);
    const NodePtr a = add(central);
    const auto view = a->view();
    // Both flags are set on the theme's level, but only the one for the shape shows through the
    // view; the one for the fill does not carry over.
    EXPECT_FALSE(view->childrenInheritFillValues());
    EXPECT_TRUE(view->childrenInheritShapeValues());

    EXPECT_FALSE(view->hasCustomFillStyle());
    view->setFillMode(1);
    EXPECT_TRUE(view->hasCustomFillStyle());
    // An empty word written straight to the record takes the own mode away again, so the fill is
    // back to the default, solid.
    view->fillStyle()->setFillMode(QString());
    EXPECT_FALSE(view->hasCustomFillStyle());
    // An own value that the current fill does not use does not count.
    view->setShapeType(1);
    EXPECT_TRUE(view->canDrawFill());
    // With a solid fill neither gradient angle is used, so both can be stored without making the
    // fill custom. The solid colour set afterwards is used and does count.
    view->setAdvancedGradientAngle(45);
    EXPECT_FALSE(view->hasCustomFillStyle());
    view->setBasicGradientAngle(45);
    EXPECT_FALSE(view->hasCustomFillStyle());
    view->setSolidFillColor(typedThemed("#FF000007"));
    EXPECT_TRUE(view->hasCustomFillStyle());
    // A line shape draws no fill, so nothing of the fill counts.
    view->setShapeType(2);
    EXPECT_FALSE(view->canDrawFill());
    // The own colour is still stored; only the shape has changed the answer.
    EXPECT_FALSE(view->hasCustomFillStyle());
}

TEST_F(TypedAccessors, TextureImagesBecomeResourcesOfTheDocument)
{
    const NodePtr a = add(central);
    const auto view = a->view();
    QImage image(4, 3, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before use.
    image.fill(Qt::red);
    view->setTextureNSImage(image);
    ASSERT_NE(view->textureImage(), nullptr);
    // The unequal sides would show up a swapped width and height.
    EXPECT_EQ(view->textureNSImage().size(), QSize(4, 3));
    EXPECT_TRUE(view->hasCustomFillStyle());
    // A null image removes the texture, and the view then has no resource to return.
    view->setTextureNSImage(QImage());
    EXPECT_EQ(view->textureImage(), nullptr);
}

TEST_F(TypedAccessors, OutlineNumbersSwitchOnAndOffAlongTheBranch)
{
    const NodePtr a = add(central);
    // Gives the topic a child, so the branch reaches one level further than the topic being
    // switched.
    const NodePtr b = add(a);
    int invalidations = 0;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        QStringLiteral("InvalidateChildrenOutlineNumbers"), nullptr, [&](const VLNotification &) { ++invalidations; }));

    central->view()->setHasOutlineNumbers(true);
    // Switching on by flag alone gives a depth of 3, as no depth was named.
    EXPECT_EQ(central->view()->outlineNumberDepth(), 3);
    EXPECT_TRUE(central->view()->hasOutlineNumbers());
    // Numbered already through the parent: nothing of its own is kept.
    a->view()->setHasOutlineNumbers(true);
    EXPECT_TRUE(a->view()->ownStylePropertyForKeyPath(QStringLiteral("childrenOutlineNumberingStyle.depth")).isNull());
    EXPECT_TRUE(a->view()->hasOutlineNumbers());
    a->view()->setHasOutlineNumbers(false);
    // The parent still numbers its children, so turning this topic off has to override what it
    // would inherit, and the check below makes sure the parent keeps its numbers.
    EXPECT_FALSE(a->view()->hasOutlineNumbers());
    EXPECT_TRUE(central->view()->hasOutlineNumbers());

    // The switches above may have sent notifications already, so counting starts again here.
    invalidations = 0;
    a->view()->setOutlineFormatArray({});
    // At least one is asked for, not exactly one, since a single change may notify more than once.
    EXPECT_GE(invalidations, 1);
    (void)b;
}

} // namespace
