/*
 * Tests how a topic's style value is resolved when the topic holds none itself: from a parent
 * whose children inherit, from children-default styles of ancestors, from the map's theme, and
 * last from class defaults. The fixture builds a small theme and gives it to the map, and the
 * tests add topics under the central one and compare resolved values as text. Resolved values are
 * remembered between reads, so many tests read once, change something at one level and read again.
 * Other tests cover the setter, which drops values equal to the inherited ones, the spreading of
 * changes in a theme editor, and reads that must leave no trace in the saved XML.
 */
#include "model/MapDocumentFixture.h"

#include "foundation/VLKVONotification.h"
#include "model/VLDTopicMapView.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLThemedColor.h"

#include "SubRecordTestHelpers.h"

#include <QPointF>

#include <cmath>

using subrecordtest::raisedExceptionName;

// A value kind the style code does not know.
struct Opaque
{
    int x = 0;
};
// Makes the type known to QVariant, which carries it into the comparison at the end of
// ComparingValues.
Q_DECLARE_METATYPE(Opaque)

namespace {

using NodePtr = VLDTopicNode::NodePtr;
using StylePtr = std::shared_ptr<VLDTopicNodeStyle>;

// The text has to be a colour the parser accepts, because the result is dereferenced at once.
QVariant color(const char *text)
{
    return QVariant::fromValue(*VLThemedColor::themedColorFromAttributeRepresentation(QString::fromLatin1(text)));
}

// Brings a value into a form the tests can compare: a colour becomes its attribute text, a null
// value "none", and the rest goes through toString. The colour is tested first because QVariant
// has no text of its own for such a type.
QString text(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<VLThemedColor>())
        return value.value<VLThemedColor>().attributeRepresentation();
    return value.isNull() ? QStringLiteral("none") : value.toString();
}

// A map whose theme has a root style R with one level style L1.
struct StyleCascade : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLDTheme> theme;
    // R is the style of the central topic. L1 hangs below it and answers for the ordinary topics
    // under the central one, at whatever depth, as no deeper level style exists.
    StylePtr R, L1;

    void SetUp() override
    {
        // The base set-up runs first, since the document, root and map used below come from it.
        MapDocumentFixture::SetUp();
        theme = VLDTheme::initWithDocument(&document);
        R = record();
        L1 = record();
        // L1 becomes the level style simply by being the children-default style of R. The tests
        // change L1 later and expect the topics to follow.
        R->setChildrenDefaultStyle(L1);
        theme->setRootTopicStyle(R);
        // The theme joins the document's themes before the map selects it.
        root->addTheme(theme);
        map->setTheme(theme);
        vltest::processEvents();
    }
    // A plain record with the sub-records the tests write into.
    StylePtr record()
    {
        // The fill, line, effect and shape sub-records are made here so that tests can write
        // straight into them. Colouring and layout records are left out, and tests that need them
        // add their own.
        const StylePtr style = VLDTopicNodeStyle::initWithDocument(&document);
        style->setFillStyle(VLDFillStyle::initWithDocument(&document));
        style->setLineStyle(VLDLineStyle::initWithDocument(&document));
        style->setEffectStyle(VLDEffectStyle::initWithDocument(&document));
        style->setShapeStyle(VLDShapeStyle::initWithDocument(&document));
        return style;
    }
    NodePtr add(const NodePtr &parent, int type = VLDTopicNode::TopicType)
    {
        // Events are processed after each new topic, so work queued by its creation is finished
        // before a test reads or counts anything.
        const NodePtr node = parent->createChildOfType(type, QStringLiteral("t"));
        vltest::processEvents();
        return node;
    }
    static void set(const StylePtr &style, const QString &keyPath, const QVariant &value)
    {
        // Goes through the setter that compares the value with the inherited one and may drop it.
        // Tests that need a value stored as given write into the sub-record with setValueForKey
        // instead.
        style->setStyleProperty(value, keyPath);
    }
};

TEST_F(StyleCascade, LinkLinesTakeOnlyTheThemeLinkLineStyle)
{
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    auto line = VLDTopicNode::initWithDocument(&document);
    line->setTopicNodeType(VLDTopicNode::LinkLineType);
    // The line is tied to two topics, and its start topic gets a stroke colour of its own below.
    // That colour competes with the one from the theme's link line style and must not win.
    line->setLinkLineStartTopicNode(a);
    line->setLinkLineEndTopicNode(b);
    map->addLinkLine(line);
    set(a->view(), QStringLiteral("lineStyle.strokeColor"), color("#FF112233"));
    auto linkLines = VLDLineStyle::initWithDocument(&document);
    linkLines->setValueForKey(QStringLiteral("#FF445566"), QStringLiteral("strokeColor"));
    theme->setLinkLineStyle(linkLines);

    const auto view = line->view();
    EXPECT_EQ(view->getStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType")).toString(),
              QStringLiteral("Line"));
    EXPECT_EQ(text(view->getStylePropertyForKeyPath(QStringLiteral("lineStyle.strokeColor"))),
              QStringLiteral("#FF445566"));
    // The fill is set neither on the line nor in the theme's link line style, so the class default
    // answers.
    EXPECT_EQ(text(view->getStylePropertyForKeyPath(QStringLiteral("fillStyle.solidFillColor"))),
              text(VLDFillStyle::defaultValueForKey(QStringLiteral("solidFillColor"))));
}

TEST_F(StyleCascade, BoundariesAlternateByNesting)
{
    const NodePtr outer = add(central);
    const NodePtr inner = add(outer);
    const NodePtr innermost = add(inner);
    // One boundary on each of three nested topics gives nesting depths one, two and three.
    const NodePtr b1 = add(outer, VLDTopicNode::BoundaryType);
    const NodePtr b2 = add(inner, VLDTopicNode::BoundaryType);
    const NodePtr b3 = add(innermost, VLDTopicNode::BoundaryType);
    const QString fill = QStringLiteral("fillStyle.solidFillColor");

    // Without boundary styles: the highlight colours of the colour set.
    EXPECT_EQ(text(b1->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("C7V1AFF"));
    EXPECT_EQ(text(b1->view()->getStylePropertyForKeyPath(QStringLiteral("lineStyle.strokeColor"))),
              QStringLiteral("C7V5AFF"));
    // The second depth uses the other highlight colour, C8 in place of C7, so nested boundaries
    // stay apart even without boundary styles in the theme.
    EXPECT_EQ(text(b2->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("C8V1AFF"));

    const StylePtr odd = record();
    const StylePtr even = record();
    odd->fillStyle()->setValueForKey(QStringLiteral("#FF000001"), QStringLiteral("solidFillColor"));
    even->fillStyle()->setValueForKey(QStringLiteral("#FF000002"), QStringLiteral("solidFillColor"));
    theme->setBoundaryStyle1(odd);
    theme->setBoundaryStyle2(even);
    // Depths one and three take the first boundary style and depth two the second. These reads
    // repeat paths read before the styles were set, so the earlier answers must not linger.
    EXPECT_EQ(text(b1->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FF000001"));
    EXPECT_EQ(text(b2->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FF000002"));
    EXPECT_EQ(text(b3->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FF000001"));
}

TEST_F(StyleCascade, ParentsWhoseChildrenInheritAndChildrenDefaults)
{
    // Below a stand an ordinary child with a child of its own, and a callout. The callout has the
    // same parent as the child but must not take the parent's fill.
    const NodePtr a = add(central);
    const NodePtr child = add(a);
    const NodePtr grandchild = add(child);
    const NodePtr callout = add(a, VLDTopicNode::CalloutType);
    const QString fill = QStringLiteral("fillStyle.solidFillColor");
    L1->fillStyle()->setValueForKey(QStringLiteral("#FF0000AA"), QStringLiteral("solidFillColor"));
    // The theme's level style for topics below level 1 is L1 too (the
    // deepest level).
    EXPECT_EQ(text(child->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FF0000AA"));

    set(a->view(), fill, color("#FFFF0000"));
    // The flag belongs to the fill record, so it hands down the fill values of this topic and not
    // its line or effects.
    a->view()->fillStyle()->setChildrenInheritValues(true);
    EXPECT_EQ(text(child->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FFFF0000"));
    EXPECT_NE(text(callout->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FFFF0000"))
        << "a callout does not inherit";
    set(child->view(), fill, color("#FF00FF00"));
    // The flag was set on a alone, yet the grandchild reads the colour of the child between them:
    // handing down goes on below the first level, and the nearest own value wins.
    EXPECT_EQ(text(grandchild->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FF00FF00"))
        << "the parent's own colour, handed down";

    // A topic under a floating topic stops at the floating topic's
    // children-default style.
    const NodePtr floating = add(central, VLDTopicNode::FloatingTopicType);
    const NodePtr underFloating = add(floating);
    const StylePtr centralDefaults = record();
    centralDefaults->setOpacity(0.3);
    central->view()->setChildrenDefaultStyle(centralDefaults);
    // The long number is 0.3 after a trip through single precision. An exact comparison with 0.3
    // would fail here, which is why other opacity checks allow a difference of 1e-6.
    EXPECT_DOUBLE_EQ(a->view()->topicOpacity(), 0.30000001192092896);
    // The floating topic has no children-default style yet, and still the 0.3 of the central topic
    // does not get past it. The answer falls through to 1.0.
    EXPECT_DOUBLE_EQ(underFloating->view()->topicOpacity(), 1.0);
    const StylePtr floatingDefaults = record();
    floatingDefaults->setOpacity(0.6);
    floating->view()->setChildrenDefaultStyle(floatingDefaults);
    EXPECT_NEAR(underFloating->view()->topicOpacity(), 0.6, 1e-6);
}

// A topic that holds no fill of its own passes its parent's inherited fill
// down: the grandchild gets the grandparent's colour, and so it does in the
// saved and reopened document.
TEST_F(StyleCascade, InheritanceReachesThroughATopicWithoutValues)
{
    const NodePtr a = add(central);
    const NodePtr b = add(a);
    const NodePtr c = add(b);
    const QString fill = QStringLiteral("fillStyle.solidFillColor");
    // Gives the theme a competing colour: reading red below shows that a parent's handed-down
    // value goes before the theme's.
    L1->fillStyle()->setValueForKey(QStringLiteral("#FF0000AA"), QStringLiteral("solidFillColor"));
    set(a->view(), fill, color("#FFFF0000"));
    a->view()->fillStyle()->setChildrenInheritValues(true);
    // The case depends on b having no fill record at all. With one, the grandchild could be
    // answered from b and the longer way up would go untested.
    ASSERT_FALSE(b->view()->existingSubStyleForKey(QStringLiteral("fillStyle")));
    EXPECT_EQ(text(b->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FFFF0000"));
    EXPECT_EQ(text(c->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FFFF0000"));
    // Own keys are plain values: nothing is handed down through them.
    EXPECT_FALSE(c->view()->inheritFromParent(QStringLiteral("opacity")));

    const auto parse = [](const QString &xml) {
        return VLXMLDocument::initWithXMLString(xml, VLXMLNodeOptionsNone, nullptr);
    };
    const auto styleSheet = document.styleSheetXML();
    VLPersistentDocument reopened;
    VLError error;
    // The style sheet is passed only if the document has one. Loading builds a new set of topics,
    // so nothing remembered by the first document can answer for the second.
    ASSERT_TRUE(reopened.readFromXMLDocuments(parse(root->element()->XMLString()),
                                              styleSheet ? parse(styleSheet->XMLString()) : nullptr, nullptr, {},
                                              &error))
        << error.localizedDescription().toStdString();
    VLDMap *loaded = reopened.vellumarDocument()->selectedMap();
    // The reopened document has objects of its own, so the topic is found again by its stored id.
    const VLDTopicNode *reopenedC = loaded->findTopicNodeById(c->vlObjectId());
    ASSERT_TRUE(reopenedC);
    EXPECT_EQ(text(reopenedC->view()->getStylePropertyForKeyPath(fill)), QStringLiteral("#FFFF0000"));
    reopened.prepareForClosing();
}

// Reads are answered from the cache until something they depend on
// changes; replacing the theme empties every cache of the map.
TEST_F(StyleCascade, CacheOfResolvedValues)
{
    const NodePtr a = add(central);
    const NodePtr child = add(a);
    const QString texture = QStringLiteral("fillStyle.textureImageScale");
    // Creating topics and processing events must not resolve anything through this view, or the
    // counts below would start too high.
    EXPECT_EQ(child->view()->cachedInheritedPropertyCount(), 0);
    const QVariant first = child->view()->getStylePropertyForKeyPath(texture);
    // The value is of no interest here. The read adds a second key path to the cache, which makes
    // the count 2.
    child->view()->getStylePropertyForKeyPath(QStringLiteral("opacity"));
    EXPECT_EQ(child->view()->cachedInheritedPropertyCount(), 2);
    // A repeated read has to give the same answer as the one that filled the cache.
    EXPECT_EQ(child->view()->getStylePropertyForKeyPath(texture), first);

    const StylePtr defaults = record();
    defaults->setOpacity(0.5);
    a->view()->setChildrenDefaultStyle(defaults);
    EXPECT_NEAR(child->view()->topicOpacity(), 0.5, 1e-6) << "an ancestor's change is seen at the next read";
    defaults->setOpacity(0.25);
    EXPECT_NEAR(child->view()->topicOpacity(), 0.25, 1e-6) << "so is a change inside its children-default style";
    // The theme's value changes while the children-default style still hides it. Removing that
    // style then has to uncover 0.75, not the remembered 0.25 and not an older theme value.
    L1->setOpacity(0.75);
    a->view()->setChildrenDefaultStyle(nullptr);
    EXPECT_NEAR(child->view()->topicOpacity(), 0.75, 1e-6) << "and one of the theme";

    // Makes sure the cache holds something, so the zero after the theme change is a real emptying.
    child->view()->topicOpacity();
    EXPECT_GT(child->view()->cachedInheritedPropertyCount(), 0);
    map->setTheme(root->sharedTheme(VLDefaultThemeId));
    // The cache is empty as soon as the theme is replaced, before any further read.
    EXPECT_EQ(child->view()->cachedInheritedPropertyCount(), 0);
    EXPECT_DOUBLE_EQ(child->view()->topicOpacity(), 1.0);

    // A change of type: a callout takes no children-default style.
    map->setTheme(theme);
    const StylePtr fresh = record();
    fresh->setOpacity(0.25);
    a->view()->setChildrenDefaultStyle(fresh);
    EXPECT_NEAR(child->view()->topicOpacity(), 0.25, 1e-6);
    // The child has just answered 0.25. As a callout it must forget that and skip both the
    // children-default style and the 0.75 of L1, which leaves 1.0.
    child->setTopicNodeType(VLDTopicNode::CalloutType);
    EXPECT_DOUBLE_EQ(child->view()->topicOpacity(), 1.0);
}

// Remembered values are shared between topics that resolve to the same one,
// yet each reads back exactly what the cascade gave it (type, sign and all),
// and a later change on one topic leaves what the others read alone.
TEST_F(StyleCascade, RememberedValuesKeepTheirExactForm)
{
    // Two branches of the same shape, each with its own children-default style, so the two lower
    // topics read the same key path with different sources.
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    const NodePtr underA = add(a);
    const NodePtr underB = add(b);
    const StylePtr first = record();
    const StylePtr second = record();
    a->view()->setChildrenDefaultStyle(first);
    b->view()->setChildrenDefaultStyle(second);
    const QString scale = QStringLiteral("fillStyle.textureImageScale");
    set(first, scale, 0.0);
    set(second, scale, -0.0);
    // The first pass resolves the values and the second reads them again once they are remembered.
    // Both must give the same type and sign.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "read" : "remembered");
        const QVariant x = underA->view()->getStylePropertyForKeyPath(scale);
        const QVariant y = underB->view()->getStylePropertyForKeyPath(scale);
        ASSERT_EQ(x.typeId(), QMetaType::Double);
        ASSERT_EQ(y.typeId(), QMetaType::Double);
        // 0.0 and -0.0 compare as equal, so a store that shares values by plain equality would
        // hand one topic the other's zero. The sign bit is what tells them apart.
        EXPECT_FALSE(std::signbit(x.toDouble()));
        EXPECT_TRUE(std::signbit(y.toDouble()));
        EXPECT_NEAR(underA->view()->topicOpacity(), 1.0, 1e-6);
    }
    set(second, scale, 2.5);
    EXPECT_DOUBLE_EQ(underB->view()->getStylePropertyForKeyPath(scale).toDouble(), 2.5);
    // The change to 2.5 was made in the style of the other branch. This topic must still read its
    // own positive zero.
    EXPECT_FALSE(std::signbit(underA->view()->getStylePropertyForKeyPath(scale).toDouble()));
    EXPECT_DOUBLE_EQ(underA->view()->getStylePropertyForKeyPath(scale).toDouble(), 0.0);
}

// The whole folding table of the setter: a topic below `a`, which gives it
// every inherited value through its children-default style.
TEST_F(StyleCascade, SetterFoldsValuesEqualToTheInheritedOnes)
{
    // One row of the table: what the parent's children-default style offers, what the topic holds
    // already, the call to make, and the topic's own values expected afterwards.
    struct Case
    {
        const char *what;
        QList<std::pair<const char *, QVariant>> inherited; // on the children-default style
        QList<std::pair<const char *, QVariant>> local;     // on the topic before the call
        const char *keyPath;
        QVariant value;
        QList<std::pair<const char *, const char *>> expected; // own values after ("none": no value)
    };
    const QVariant blue = color("#FF0000FF");
    const QVariant red = color("#FFFF0000");
    const QVariant grey1 = color("#FF111111");
    const QVariant grey2 = color("#FF222222");
    // A value equal to the inherited one is dropped only if the topic's related values agree as
    // well. In the first row the own blue equals the inherited blue, so mode and colour both go.
    // In the second the own red differs, so Solid stays beside it. The inherited mode counts too:
    // a blue solid colour is kept under an inherited gradient although the colours match. The
    // drawsFill row keeps its value without any related one.
    const Case cases[] = {
        {"solid mode, colour inherited",
         {{"fillMode", "Solid"}, {"solidFillColor", blue}},
         {{"solidFillColor", blue}},
         "fillStyle.fillMode",
         "Solid",
         {{"fillStyle.fillMode", "none"}, {"fillStyle.solidFillColor", "none"}}},
        {"solid mode, own colour",
         {{"fillMode", "Solid"}, {"solidFillColor", blue}},
         {{"solidFillColor", red}},
         "fillStyle.fillMode",
         "Solid",
         {{"fillStyle.fillMode", "Solid"}, {"fillStyle.solidFillColor", "#FFFF0000"}}},
        {"simple gradient, own start",
         {{"fillMode", "SimpleGradient"}, {"startGradientFillColor", grey1}},
         {{"startGradientFillColor", grey2}},
         "fillStyle.fillMode",
         "SimpleGradient",
         {{"fillStyle.fillMode", "SimpleGradient"}, {"fillStyle.startGradientFillColor", "#FF222222"}}},
        {"simple gradient, start inherited",
         {{"fillMode", "SimpleGradient"}, {"startGradientFillColor", grey1}},
         {{"startGradientFillColor", grey1}, {"basicGradientAngle", 0}},
         "fillStyle.fillMode",
         "SimpleGradient",
         {{"fillStyle.fillMode", "none"},
          {"fillStyle.startGradientFillColor", "none"},
          {"fillStyle.basicGradientAngle", "none"}}},
        {"linear advanced gradient",
         {{"fillMode", "AdvancedGradient"}, {"advancedGradientMode", "Linear"}, {"advancedGradientAngle", 30}},
         {{"advancedGradientAngle", 30}},
         "fillStyle.fillMode",
         "AdvancedGradient",
         {{"fillStyle.fillMode", "none"},
          {"fillStyle.advancedGradientAngle", "none"},
          {"fillStyle.advancedGradientMode", "none"}}},
        {"radial advanced gradient, own offset",
         {{"fillMode", "AdvancedGradient"}, {"advancedGradientMode", "Radial"}, {"advancedGradientRadialXOffset", 0.5}},
         {{"advancedGradientRadialXOffset", 0.7}},
         "fillStyle.fillMode",
         "AdvancedGradient",
         {{"fillStyle.fillMode", "AdvancedGradient"}, {"fillStyle.advancedGradientRadialXOffset", "0.7"}}},
        {"solid colour under a solid mode",
         {{"fillMode", "Solid"}, {"solidFillColor", blue}},
         {{"solidFillColor", red}, {"fillMode", "Solid"}},
         "fillStyle.solidFillColor",
         blue,
         {{"fillStyle.solidFillColor", "none"}, {"fillStyle.fillMode", "none"}}},
        {"solid colour under a gradient",
         {{"fillMode", "SimpleGradient"}, {"solidFillColor", blue}},
         {},
         "fillStyle.solidFillColor",
         blue,
         {{"fillStyle.solidFillColor", "#FF0000FF"}}},
        {"gradient colour, own end",
         {{"startGradientFillColor", grey1}, {"endGradientFillColor", grey1}},
         {{"endGradientFillColor", grey2}},
         "fillStyle.startGradientFillColor",
         grey1,
         {{"fillStyle.startGradientFillColor", "#FF111111"}, {"fillStyle.endGradientFillColor", "#FF222222"}}},
        {"gradient angle, own start equal to the inherited one",
         {{"basicGradientAngle", 45}, {"startGradientFillColor", grey1}},
         {{"startGradientFillColor", grey1}},
         "fillStyle.basicGradientAngle",
         45,
         {{"fillStyle.basicGradientAngle", "none"}, {"fillStyle.startGradientFillColor", "none"}}},
        {"linear gradient mode",
         {{"advancedGradientMode", "Linear"}, {"advancedGradientAngle", 10}},
         {{"advancedGradientAngle", 10}},
         "fillStyle.advancedGradientMode",
         "Linear",
         {{"fillStyle.advancedGradientMode", "none"}, {"fillStyle.advancedGradientAngle", "none"}}},
        {"radial offset under a radial mode",
         {{"advancedGradientMode", "Radial"}, {"advancedGradientRadialYOffset", 0.2}},
         {{"advancedGradientMode", "Radial"}},
         "fillStyle.advancedGradientRadialYOffset",
         0.2,
         {{"fillStyle.advancedGradientRadialYOffset", "none"}, {"fillStyle.advancedGradientMode", "none"}}},
        {"draws fill stays local",
         {{"drawsFill", true}},
         {},
         "fillStyle.drawsFill",
         true,
         {{"fillStyle.drawsFill", "true"}}},
        {"shadow radius, others unset",
         {{"shadowRadius", 4}},
         {},
         "effectStyle.shadowRadius",
         4,
         {{"effectStyle.shadowRadius", "none"}}},
        {"shadow radius, own offset",
         {{"shadowRadius", 4}},
         {{"shadowXOffset", 9}},
         "effectStyle.shadowRadius",
         4,
         {{"effectStyle.shadowRadius", "4"}, {"effectStyle.shadowXOffset", "9"}}},
        {"reflection",
         {{"drawsReflection", true}},
         {{"reflectionHeight", 0.5}},
         "effectStyle.drawsReflection",
         true,
         {{"effectStyle.drawsReflection", "true"}, {"effectStyle.reflectionHeight", "0.5"}}},
        {"stroke width",
         {{"strokeWidth", 3}},
         {{"strokeWidth", 5}},
         "lineStyle.strokeWidth",
         3,
         {{"lineStyle.strokeWidth", "none"}}},
        {"opacity", {}, {}, "opacity", 1.0, {{"opacity", "none"}}},
        {"different value", {{"strokeWidth", 3}}, {}, "lineStyle.strokeWidth", 4, {{"lineStyle.strokeWidth", "4"}}},
    };
    // Finds the sub-record for a bare field name. The search for "eflection" matches both
    // drawsReflection and reflectionHeight, whose first letter differs in case. A name that fits
    // neither test counts as a fill value, so a row with a field of another group needs a branch
    // here.
    const auto groupOf = [](const char *field) {
        const QString name = QString::fromLatin1(field);
        if (name.startsWith(u"shadow") || name.contains(u"eflection"))
            return QStringLiteral("effectStyle.");
        if (name.startsWith(u"stroke"))
            return QStringLiteral("lineStyle.");
        return QStringLiteral("fillStyle.");
    };
    for (const Case &c : cases) {
        // Each row gets a fresh parent and topic, so nothing held from an earlier row can affect
        // the result.
        const NodePtr a = add(central);
        const NodePtr node = add(a);
        const StylePtr defaults = record();
        for (const auto &[field, value] : c.inherited)
            defaults->setStyleProperty(value, groupOf(field) + QString::fromLatin1(field));
        a->view()->setChildrenDefaultStyle(defaults);
        // The starting values are written straight into the sub-record, because the setter under
        // test might drop them. Chopping one character turns "fillStyle." into the key
        // "fillStyle".
        for (const auto &[field, value] : c.local)
            node->view()->subStyleForKey(groupOf(field).chopped(1))->setValueForKey(value, QString::fromLatin1(field));
        node->view()->setStyleProperty(c.value, QString::fromLatin1(c.keyPath));
        for (const auto &[keyPath, expected] : c.expected) {
            QString own = text(node->view()->ownStylePropertyForKeyPath(QString::fromLatin1(keyPath)));
            // A flag may read back as 1 or as true, and both are accepted where the table expects
            // true.
            if (own == QLatin1String("1") && QLatin1String(expected) == QLatin1String("true"))
                own = QStringLiteral("true");
            EXPECT_EQ(own, QString::fromLatin1(expected)) << c.what << ": " << keyPath;
        }
    }
}

// A topic without its own colour changes in effect when its ancestor's handed-down colour does, so
// its observers must hear of it although nothing was written to it.
TEST_F(StyleCascade, ChildrenThatInheritAnnounceTheChange)
{
    const NodePtr a = add(central);
    const NodePtr child = add(a);
    const NodePtr grandchild = add(child);
    const NodePtr own = add(a);
    const NodePtr below = add(own);
    a->view()->fillStyle()->setChildrenInheritValues(true);
    // This topic holds its own green, so the change above it alters neither its colour nor that of
    // the topic below it.
    own->view()->fillStyle()->setValueForKey(QStringLiteral("#FF00FF00"), QStringLiteral("solidFillColor"));
    QList<VLObject *> announced;
    // The list and the watcher are declared ahead of the observations and so outlive them. The
    // blocks write into the list by reference.
    QObject watcher;
    std::vector<std::shared_ptr<VLKVObservation>> observations;
    // All four topics are observed, including the two expected to stay silent, so an announcement
    // that goes too far is caught.
    for (const NodePtr &node : {child, grandchild, own, below})
        observations.push_back(node->view()->fillStyle()->addObserver(
            &watcher, QStringLiteral("solidFillColor"),
            VLKVOBlock([&announced, node](const QString &, VLObject *, const VLKeyValueChange &change) {
                // Skips the notice sent before a change, so that a topic counts as announced only
                // once the change is made.
                if (!change.isPrior)
                    announced.append(node.get());
            }),
            0));
    a->view()->setStyleProperty(color("#FFFF0000"), QStringLiteral("fillStyle.solidFillColor"));
    EXPECT_TRUE(announced.contains(child.get()));
    EXPECT_TRUE(announced.contains(grandchild.get()));
    EXPECT_FALSE(announced.contains(own.get())) << "a child with its own value stops the descent";
    EXPECT_FALSE(announced.contains(below.get()));
}

// In a theme-editor document one change styles the whole level.
TEST(StyleCascadeThemeEditor, EqualizesSameLevelPeersOnly)
{
    // The type of the document switches the behaviour tested here, so the test builds its own
    // document and model in place of the fixture's.
    VLPersistentDocument document(VLPersistentDocument::ThemeEditorDocumentType);
    const auto model = VLDDocument::initWithDocument(&document);
    const auto central = model->maps().first()->rootTopicNode();
    const auto add = [](const NodePtr &parent, int type = VLDTopicNode::TopicType) {
        return parent->createChildOfType(type, QStringLiteral("t"));
    };
    // The topics a and b share a level and are the peers. The others are near misses: topics one
    // level deeper, a callout, a floating topic, their children, and a boundary on a.
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    const NodePtr a1 = add(a);
    const NodePtr b1 = add(b);
    const NodePtr callout = add(a, VLDTopicNode::CalloutType);
    const NodePtr calloutChild = add(callout);
    const NodePtr floating = add(central, VLDTopicNode::FloatingTopicType);
    const NodePtr floatingChild = add(floating);
    const NodePtr boundary = add(a, VLDTopicNode::BoundaryType);
    // Colours the children of the central topic by rainbow, which would compete with a stroke
    // colour given to that whole level.
    central->view()->setChildrenColoringMode(1);
    const QString stroke = QStringLiteral("lineStyle.strokeColor");
    // One write with three effects to check: b takes the same own colour, the central topic's mode
    // drops from 1 to 0, and the topics in the loop below get no colour of their own.
    a->view()->setStyleProperty(color("#FF123456"), stroke);
    EXPECT_EQ(text(b->view()->ownStylePropertyForKeyPath(stroke)), QStringLiteral("#FF123456"));
    EXPECT_EQ(central->view()->childrenColoringMode(), 0) << "the parent's rainbow gives way";
    for (const NodePtr &untouched : {a1, b1, callout, calloutChild, floating, floatingChild, central})
        EXPECT_EQ(text(untouched->view()->ownStylePropertyForKeyPath(stroke)), QStringLiteral("none"));
    // A boundary is no peer of the topic it belongs to, so its colour must not replace the one
    // that topic already has.
    boundary->view()->setStyleProperty(color("#FF654321"), stroke);
    EXPECT_EQ(text(a->view()->ownStylePropertyForKeyPath(stroke)), QStringLiteral("#FF123456"));
}

// The same call as in the theme editor, made in an ordinary document, where it must leave the
// neighbour without a value.
TEST_F(StyleCascade, NormalDocumentsTouchNoOtherTopic)
{
    const NodePtr a = add(central);
    const NodePtr b = add(central);
    a->view()->setStyleProperty(color("#FF123456"), QStringLiteral("lineStyle.strokeColor"));
    EXPECT_TRUE(b->view()->ownStylePropertyForKeyPath(QStringLiteral("lineStyle.strokeColor")).isNull());
}

// The dropping of inherited values applies to ordinary topics. Shapes and the styles inside a
// theme must store what they are given, even when 1.0 is what they would read anyway.
TEST_F(StyleCascade, ShapesAndThemeStylesKeepWhatTheyAreGiven)
{
    const NodePtr a = add(central);
    const NodePtr shape = add(a, VLDTopicNode::ShapeType);
    shape->view()->setTopicOpacity(1.0);
    EXPECT_DOUBLE_EQ(shape->view()->opacity().toDouble(), 1.0);
    L1->setStyleProperty(1.0, QStringLiteral("opacity"));
    EXPECT_DOUBLE_EQ(L1->opacity().toDouble(), 1.0);
    // The 0.5 first creates an own value. Setting 1.0, which the topic would inherit, then has to
    // remove that value and not store a new one.
    a->view()->setTopicOpacity(0.5);
    a->view()->setTopicOpacity(1.0);
    EXPECT_TRUE(a->view()->opacity().isNull()) << "the inherited opacity is not kept";
}

TEST_F(StyleCascade, ComparingValues)
{
    // Numbers compare by value across types, so 1 equals 1.0, also inside lists. A colour equals
    // its own text form. A null value equals another null but not 1, text does not equal a number,
    // and lists of different length differ.
    const struct
    {
        QVariant one, two;
        bool equal;
    } cases[] = {
        {QVariant(), QVariant(), true},
        {1, QVariant(), false},
        {1, 1.0, true},
        {QStringLiteral("a"), QStringLiteral("a"), true},
        {QStringLiteral("a"), 1, false},
        {color("#FF000000"), color("#FF000000"), true},
        {color("#FF000000"), QStringLiteral("#FF000000"), true},
        {QVariantList{1, 2}, QVariantList{1, 2.0}, true},
        {QVariantList{1}, QVariantList{1, 2}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLDTopicNodeStyle::styleProperty(c.one, c.two), c.equal) << text(c.one).toStdString();
    // An empty name from the helper means that nothing was raised.
    EXPECT_EQ(raisedExceptionName([] { VLDTopicNodeStyle::styleProperty(QPointF(1, 2), QPointF(1, 2)); }), QString())
        << "a comparable value compares";
    // The two values have equal contents, and the comparison still raises: a type it cannot handle
    // is an error and not a plain "unequal".
    EXPECT_EQ(raisedExceptionName([] {
                  VLDTopicNodeStyle::styleProperty(QVariant::fromValue(Opaque{1}), QVariant::fromValue(Opaque{1}));
              }),
              QStringLiteral("Unknown style property type"));
}

TEST_F(StyleCascade, ColoringModes)
{
    const NodePtr a = add(central);
    // The words are matched with their case, so rainbow in small letters is refused.
    EXPECT_EQ(raisedExceptionName([] { VLDTopicNodeStyle::childrenColoringModeFromString(QStringLiteral("rainbow")); }),
              QStringLiteral("Invalid coloring mode"));
    // The modes used in these tests are 0, 1 and 2, and the next number up is refused.
    EXPECT_EQ(raisedExceptionName([] { VLDTopicNodeStyle::stringFromChildrenColoringMode(3); }),
              QStringLiteral("Invalid coloring mode"));

    // The theme's mode answers; the parent's is never consulted.
    central->view()->setChildrenColoringMode(2);
    auto rainbow = VLDColoringModeStyle::initWithDocument(&document);
    rainbow->setChildrenColoringMode(QStringLiteral("Rainbow"));
    L1->setChildrenColoringModeStyle(rainbow);
    // L1 says Rainbow, which is 1, while the central topic holds 2. Reading 1 shows which of them
    // was asked.
    EXPECT_EQ(a->view()->childrenColoringMode(), 1);

    // Setting the inherited mode still stores it and marks it custom.
    a->view()->setChildrenColoringMode(1);
    // This setter does not follow the rule of dropping inherited values: the mode already read as
    // 1 from the theme, and it is stored on the topic all the same.
    EXPECT_EQ(a->view()->childrenColoringModeStyle()->childrenColoringMode(), QStringLiteral("Rainbow"));
    EXPECT_TRUE(a->view()->isCustomColoringModeSet());
    a->view()->setChildrenRainbowAngle(12.5);
    EXPECT_DOUBLE_EQ(a->view()->childrenRainbowAngle(), 12.5);
}

TEST_F(StyleCascade, ColourFromAnAncestorsColoringMode)
{
    const NodePtr a = add(central);
    // Three children against two colours, so the last child's index goes past the end of the
    // array.
    const NodePtr children[] = {add(a), add(a), add(a)};
    const NodePtr deeper = add(children[2]);
    bool force = false;
    // No ancestor has a colouring mode yet, so there is no colour, and the flag passed in stays as
    // the caller set it.
    EXPECT_FALSE(VLDTopicNodeStyle::effectiveChildrenColorForTopicNode(children[2].get(), &force));
    EXPECT_FALSE(force) << "a fixed mode leaves the flag";

    a->view()->setChildrenColoringMode(2);
    a->view()->childrenColoringModeStyle()->setChildrenColorsetArray(
        QVariantList{color("#FF000001"), color("#FF000002")});
    // Resets the flag before each call, because a call may leave it untouched and an older true
    // would then look like a new answer.
    auto colorOf = [&force](const NodePtr &node) {
        force = false;
        const auto found = VLDTopicNodeStyle::effectiveChildrenColorForTopicNode(node.get(), &force);
        return found ? found->attributeRepresentation() : QStringLiteral("none");
    };
    // The third child has index 2, and with two colours the choice starts again at the first: 2
    // modulo 2 is 0.
    EXPECT_EQ(colorOf(children[2]), QStringLiteral("#FF000001"));
    EXPECT_TRUE(force);
    EXPECT_EQ(colorOf(deeper), QStringLiteral("#FF000001")) << "the branch's colour";
    // With an empty array there is no length to wrap the index by, so this case has to be caught
    // before a colour is picked.
    a->view()->childrenColoringModeStyle()->setChildrenColorsetArray(QVariantList{});
    EXPECT_EQ(colorOf(children[1]), QStringLiteral("none")) << "an empty array gives no colour";
    a->view()->setChildrenColoringMode(1);
    EXPECT_EQ(colorOf(children[1]), QStringLiteral("none"));
    // Rainbow gives no colour from this call but still sets the flag, so a caller has to look at
    // the flag and the colour separately.
    EXPECT_TRUE(force);
}

// Every remembered answer (the cascade, the theme's answer to the short
// cascade, the ancestors' layout angle) is read once, then the style is
// changed at one level and read again: the new value must show at once.
TEST_F(StyleCascade, RememberedValuesFollowChangesAtEveryLevel)
{
    const NodePtr a = add(central);
    const NodePtr child = add(a);
    const QString fill = QStringLiteral("fillStyle.solidFillColor");
    // Reads four values in a fixed order that the checks below refer to by position: 0 is the
    // fill, 1 the opacity, 2 the colouring mode and 3 the layout angle. Each call also refreshes
    // what is remembered, so the next change always meets filled caches.
    const auto readAll = [&] {
        return QStringList{
            text(child->view()->getStylePropertyForKeyPath(fill)), QString::number(child->view()->topicOpacity()),
            QString::number(child->view()->childrenColoringMode()), QString::number(child->view()->layoutAngle())};
    };
    // The first reading fills the caches. Without it the later checks would pass even if changes
    // cleared nothing.
    const QStringList first = readAll();
    EXPECT_EQ(readAll(), first) << "reading twice changes nothing";

    // The theme: a level style's values and the theme's children colouring.
    L1->fillStyle()->setValueForKey(QStringLiteral("#FF0000AA"), QStringLiteral("solidFillColor"));
    EXPECT_EQ(readAll().at(0), QStringLiteral("#FF0000AA"));
    auto rainbow = VLDColoringModeStyle::initWithDocument(&document);
    rainbow->setChildrenColoringMode(QStringLiteral("Rainbow"));
    L1->setChildrenColoringModeStyle(rainbow);
    EXPECT_EQ(readAll().at(2), QStringLiteral("1"));
    // The record is changed after it was attached to L1, so a change deep inside the theme has to
    // reach the topic's remembered answer.
    rainbow->setChildrenColoringMode(QStringLiteral("ColorArray"));
    EXPECT_EQ(readAll().at(2), QStringLiteral("2")) << "a change inside the theme's record";

    // The map's defaults: the central topic's children-default style.
    const StylePtr defaults = record();
    central->view()->setChildrenDefaultStyle(defaults);
    // The style is attached first and filled afterwards, so the change inside it has to be
    // noticed. Its colour then wins over the theme's #FF0000AA, which is still set.
    defaults->fillStyle()->setValueForKey(QStringLiteral("#FF0000BB"), QStringLiteral("solidFillColor"));
    defaults->setOpacity(0.5);
    EXPECT_EQ(readAll().at(0), QStringLiteral("#FF0000BB"));
    EXPECT_NEAR(child->view()->topicOpacity(), 0.5, 1e-6);
    central->view()->childrenLayoutStyle()->setLayoutAngle(30.0);
    EXPECT_EQ(readAll().at(3), QStringLiteral("30")) << "an ancestor's angle";

    // The parent, whose children inherit its fill.
    set(a->view(), fill, color("#FF0000CC"));
    // From here the parent hands its fill down, and #FF0000CC wins over the central topic's
    // children-default colour.
    a->view()->fillStyle()->setChildrenInheritValues(true);
    EXPECT_EQ(readAll().at(0), QStringLiteral("#FF0000CC"));
    set(a->view(), fill, color("#FF0000CD"));
    EXPECT_EQ(readAll().at(0), QStringLiteral("#FF0000CD"));
    a->view()->childrenLayoutStyle()->setLayoutAngle(45.0);
    EXPECT_EQ(readAll().at(3), QStringLiteral("45")) << "the nearest ancestor's angle";

    // The node itself.
    set(child->view(), fill, color("#FF0000DD"));
    child->view()->childrenLayoutStyle()->setLayoutAngle(90.0);
    child->view()->setChildrenColoringMode(0);
    // All four values at once: the child's own fill, the 0.5 still coming from the central topic's
    // defaults, the child's own mode 0 against the theme's 2, and its own angle.
    EXPECT_EQ(readAll(), (QStringList{QStringLiteral("#FF0000DD"), QStringLiteral("0.5"), QStringLiteral("0"),
                                      QStringLiteral("90")}));

    // A move under another parent takes the new ancestors' values.
    child->view()->fillStyle()->setSolidFillColor(std::nullopt);
    // A null angle clears the topic's own value, as the empty fill does, so the answers come from
    // the ancestors again before the move.
    child->view()->childrenLayoutStyle()->setLayoutAngle(QVariant());
    const NodePtr b = add(central);
    a->moveChild(child, b, 0);
    EXPECT_EQ(readAll().at(0), QStringLiteral("#FF0000BB")) << "b's children do not inherit its fill";
    // The new parent has no angle, so the search goes on to the central topic's 30. The former
    // parent's 45 must no longer show.
    EXPECT_EQ(readAll().at(3), QStringLiteral("30"));

    // Another theme for the map: what is read equals what a reading with
    // nothing remembered finds.
    map->setTheme(root->sharedTheme(VLDefaultThemeId));
    // Read right after the theme change, so anything stale would be in this list.
    const QStringList afterTheme = readAll();
    // Drops the remembered values, so the next reading is worked out anew. A difference between
    // the two lists would mean the theme change had left an old value behind.
    VLDTopicNodeStyle::invalidateResolvedStyleValues();
    EXPECT_EQ(afterTheme, readAll());
    EXPECT_NE(afterTheme.at(2), QStringLiteral("2")) << "the former theme's colouring is gone";
    central->view()->setChildrenDefaultStyle(nullptr);
    // Removing the children-default style must also remove its colour from the answers, though it
    // was read just before.
    EXPECT_NE(readAll().at(0), QStringLiteral("#FF0000BB"));
}

// Undo and redo of a style change are changes like any other: a value read
// in between is read afresh.
TEST_F(StyleCascade, RememberedValuesFollowUndoAndRedo)
{
    const NodePtr a = add(central);
    const NodePtr child = add(a);
    const QString stroke = QStringLiteral("lineStyle.strokeWidth");
    // These reads give the values to return to, and they also fill the caches that the changes and
    // the undo below have to clear.
    const double before = child->view()->getStylePropertyForKeyPath(stroke).toDouble();
    const double angleBefore = child->view()->layoutAngle();
    // Empties the undo stack of what building the topics put there, so one undo takes back exactly
    // the group that follows.
    undo.removeAllActions();

    // The width, the flag and the angle form one step. They are changed on the parent, so the
    // child sees them through inheritance alone.
    undo.beginUndoGrouping();
    a->view()->lineStyle()->setStrokeWidth(7.0);
    a->view()->lineStyle()->setChildrenInheritValues(true);
    a->view()->childrenLayoutStyle()->setLayoutAngle(20.0);
    undo.endUndoGrouping();
    EXPECT_DOUBLE_EQ(child->view()->getStylePropertyForKeyPath(stroke).toDouble(), 7.0);
    EXPECT_DOUBLE_EQ(child->view()->layoutAngle(), 20.0);

    undo.undo();
    // The child has just remembered 7, so an undo that restored the parent without clearing the
    // child's answer would fail here.
    EXPECT_DOUBLE_EQ(child->view()->getStylePropertyForKeyPath(stroke).toDouble(), before);
    EXPECT_DOUBLE_EQ(child->view()->layoutAngle(), angleBefore);
    undo.redo();
    // Redo has to clear the answer remembered after the undo in the same way.
    EXPECT_DOUBLE_EQ(child->view()->getStylePropertyForKeyPath(stroke).toDouble(), 7.0);
    EXPECT_DOUBLE_EQ(child->view()->layoutAngle(), 20.0);
}

// Reading resolved values and the layout helpers makes no sub-record and
// leaves the saved element as it was.
TEST_F(StyleCascade, ReadingChangesNothingSaved)
{
    const NodePtr a = add(central);
    const NodePtr child = add(a);
    const auto view = child->view();
    // Taken before any read, for comparison with the element at the end.
    const QString saved = child->element()->XMLString();
    // The topic must start without sub-records, or the same check after the reads would prove
    // nothing.
    for (const QString &key : VLDTopicNodeStyle::subStyleKeys())
        EXPECT_FALSE(view->existingSubStyleForKey(key)) << qPrintable(key);

    // The results of these calls are ignored, because what counts is their side effects. Accessors
    // such as childrenLayoutStyle() make the sub-record when it is absent, so a read that went
    // through one would leave a record behind.
    view->getStylePropertyForKeyPath(QStringLiteral("fillStyle.solidFillColor"));
    view->getStylePropertyForKeyPath(QStringLiteral("shapeStyle.shapeType"));
    view->getLocalThemeOrDefaultValueForKeyPath(QStringLiteral("childrenColoringModeStyle.childrenColoringMode"));
    view->ownStylePropertyForKeyPath(QStringLiteral("childrenLayoutStyle.layoutAngle"));
    view->layoutAngle();
    view->layoutMode();
    view->childrenOffset();
    view->repelDistance();
    view->calculatedLayoutAngle();
    view->shouldApplyBaselineOffset();
    view->isCustomColoringModeSet();
    view->strokeColor();
    view->drawsFill();

    // Compares the sub-records as well as the XML, because an empty record could exist in memory
    // without showing in the saved text.
    for (const QString &key : VLDTopicNodeStyle::subStyleKeys())
        EXPECT_FALSE(view->existingSubStyleForKey(key)) << qPrintable(key);
    EXPECT_EQ(child->element()->XMLString(), saved);
}

} // namespace
