/*
 * Checks how VLDEffectStyle keeps a topic's shadow and reflection settings in step with its XML
 * element. The tests follow a value from a setter or a loaded element into the record, out again
 * as attributes, and back through undo and redo. Later ones cover comparison, defaults, change
 * reporting and the text description. Cases that need undo build their records on the fixture's
 * shared document, while those about comparison and defaults pass a null document. Where undo
 * steps matter, events must be processed between changes, because that is what separates one step
 * from the next.
 */
#include "StyleRecordTestSupport.h"

#include "platform/VLException.h"
#include "styles/VLDEffectStyle.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDShapeStyle.h"
#include "styles/VLStyleRecordValues.h"

#include <QColor>

#include <functional>

namespace effectstyletest {

using EffectStyle = styletest::StyleRecordFixture;

// A record made from a document starts with a bare element, and a setter adds the child it writes
// to. The text is compared as a whole, so a stray child or attribute would fail too.
TEST_F(EffectStyle, ChildrenAreMadeOnFirstUseAndStay)
{
    auto record = VLDEffectStyle::initWithDocument(&document);
    EXPECT_EQ(record->element()->XMLString(), QStringLiteral("<effect-style/>"));

    record->setShadowRadius(2.5);
    EXPECT_EQ(record->element()->XMLString(), QStringLiteral("<effect-style><shadow radius=\"2.5\"/></effect-style>"));
    // A null variant removes the radius attribute but leaves the shadow child, which the colour
    // setter below then fills again.
    record->setShadowRadius(QVariant());
    EXPECT_EQ(record->element()->XMLString(), QStringLiteral("<effect-style><shadow/></effect-style>"));

    // In the written form the first argument 1 becomes C5 and the second argument 2 becomes V2.
    record->setShadowColor(VLThemedColor::accentColor(1, 2));
    record->setDrawsReflection(true);
    record->setReflectionOpacity(0.25);
    EXPECT_EQ(record->element()->XMLString(),
              QStringLiteral("<effect-style><shadow color=\"C5V2AFF\"/>"
                             "<reflection draws-reflection=\"True\" opacity=\"0.25\"/></effect-style>"));
    // Text that is not a number, or not a colour, is refused with an exception; the last line of
    // this test confirms that the refused offset left no value behind.
    EXPECT_THROW(record->setShadowXOffset(QStringLiteral("left")), VLException);
    EXPECT_THROW(record->setShadowColorValue(QStringLiteral("xy")), VLException);
    // Key-value access accepts the attribute's text form, so the word becomes a themed colour and
    // is not stored as a string.
    record->setValueForKey(QStringLiteral("Automatic"), QStringLiteral("shadowColor"));
    EXPECT_TRUE(record->shadowColor()->isAutomatic());
    // A plain QColor is kept as a fixed colour and written with alpha first: opaque red gives FF
    // for alpha, then FF0000.
    record->setShadowColorValue(QColor(Qt::red));
    EXPECT_EQ(record->element()->firstElementForName(u"shadow")->attributeForName(u"color"),
              QStringLiteral("#FFFF0000"));
    EXPECT_TRUE(record->shadowXOffset().isNull());
}

TEST_F(EffectStyle, LoadingNormalisesTheElement)
{
    // Unlike a record made from a document, one made from an element adds both children at once,
    // even when there is nothing to read. The values themselves stay null.
    auto bare = parse(QStringLiteral("<effect-style/>"));
    auto empty = VLDEffectStyle::initWithElement(bare, &document);
    EXPECT_TRUE(empty->drawsShadow().isNull());
    EXPECT_TRUE(empty->reflectionHeight().isNull());
    EXPECT_FALSE(empty->shadowColor());
    EXPECT_EQ(bare->XMLString(), QStringLiteral("<effect-style><reflection/><shadow/></effect-style>"));

    auto element =
        parse(QStringLiteral("<effect-style>"
                             "<shadow draws-shadow=\"yes\" color=\"#4C000000\" radius=\"3.50\" x-offset=\"\"/>"
                             "<reflection draws-reflection=\"0\" height=\"0.5\"/>"
                             "</effect-style>"));
    // Loading rewrites the element that was passed in, not a copy: "yes" becomes "True", "0"
    // becomes "False" and "3.50" becomes "3.5".
    auto record = VLDEffectStyle::initWithElement(element, &document);
    EXPECT_EQ(record->drawsShadow(), QVariant(true));
    ASSERT_TRUE(record->shadowColor());
    EXPECT_EQ(record->shadowColor()->attributeRepresentation(), QStringLiteral("#4C000000"));
    EXPECT_DOUBLE_EQ(record->shadowRadius().toDouble(), 3.5);
    EXPECT_TRUE(record->shadowXOffset().isNull()) << "an empty attribute is no value";
    EXPECT_EQ(record->drawsReflection(), QVariant(false));
    EXPECT_EQ(element->XMLString(), QStringLiteral("<effect-style>"
                                                   "<shadow draws-shadow=\"True\" color=\"#4C000000\" radius=\"3.5\"/>"
                                                   "<reflection draws-reflection=\"False\" height=\"0.5\"/>"
                                                   "</effect-style>"));
}

TEST_F(EffectStyle, UndoRestoresValueAndAttribute)
{
    auto record = VLDEffectStyle::initWithDocument(&document);
    record->setReflectionHeight(0.5);
    // Ends the current undo step. Without it the heights 0.5 and 0.25 would share one step, and
    // the first undo would go straight back to null.
    vltest::processEvents();
    record->setReflectionHeight(0.25);
    vltest::processEvents();
    undo.undo();
    EXPECT_DOUBLE_EQ(record->reflectionHeight().toDouble(), 0.5);
    EXPECT_EQ(record->element()->firstElementForName(u"reflection")->attributeForName(u"height"),
              QStringLiteral("0.5"));
    // The first height also made the reflection child, so undoing it has to take that child away
    // as well as the attribute.
    undo.undo();
    EXPECT_TRUE(record->reflectionHeight().isNull());
    EXPECT_EQ(record->element()->XMLString(), QStringLiteral("<effect-style/>"));
}

// A child element a change made goes again when the change is undone, and
// comes back with its redo; one that was there before stays.
TEST_F(EffectStyle, UndoLeavesNoTraceOfTheChildrenItsChangeMade)
{
    const struct
    {
        const char *label;
        // Held by base class so that one table can mix effect, fill and shape styles. Each change
        // casts back to the type its own row created, so the two must be altered together.
        std::shared_ptr<VLDataObject> record;
        std::function<void(VLDataObject &)> change;
    } cases[] = {
        {"shadow and reflection", VLDEffectStyle::initWithDocument(&document),
         [](VLDataObject &record) {
             auto &effect = static_cast<VLDEffectStyle &>(record);
             effect.setShadowRadius(2.5);
             effect.setDrawsReflection(true);
         }},
        {"shadow and reflection read as empty",
         VLDEffectStyle::initWithElement(parse(QStringLiteral("<effect-style/>")), &document),
         [](VLDataObject &record) { static_cast<VLDEffectStyle &>(record).setShadowRadius(2.5); }},
        {"simple gradient", VLDFillStyle::initWithDocument(&document),
         [](VLDataObject &record) { static_cast<VLDFillStyle &>(record).setBasicGradientAngle(45.0); }},
        {"advanced gradient", VLDFillStyle::initWithDocument(&document),
         [](VLDataObject &record) {
             static_cast<VLDFillStyle &>(record).setAdvancedGradientMode(QStringLiteral("Radial"));
         }},
        {"topic shape", VLDShapeStyle::initWithDocument(&document),
         [](VLDataObject &record) { static_cast<VLDShapeStyle &>(record).setShapeCornerAmount(0.5); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Closes whatever was registered while the records were built, then drops it, so that the
        // single undo below can revert nothing but the change under test.
        vltest::processEvents();
        undo.removeAllActions();
        const QString before = c.record->element()->XMLString();
        c.change(*c.record);
        vltest::processEvents();
        const QString after = c.record->element()->XMLString();
        // Stops here if the change had no effect, since the undo and redo checks would then pass
        // without proving anything.
        ASSERT_NE(after, before);
        undo.undo();
        EXPECT_EQ(c.record->element()->XMLString(), before);
        undo.redo();
        EXPECT_EQ(c.record->element()->XMLString(), after);
        // A second undo shows that redo registered its own way back, including the removal of
        // children it made again.
        undo.undo();
        EXPECT_EQ(c.record->element()->XMLString(), before);
    }
}

TEST_F(EffectStyle, ComparesOnlyWhatTheFlagsDraw)
{
    const auto make = [] { return VLDEffectStyle::initWithDocument(nullptr); };

    auto withFalse = make();
    withFalse->setDrawsShadow(false);
    auto nothing = make();
    // Comparison is one-sided. The record holding an explicit false finds no such value in the
    // other and differs, while the one without a flag has nothing to compare and accepts.
    EXPECT_FALSE(withFalse->isEqual(nothing.get()));
    EXPECT_TRUE(nothing->isEqual(withFalse.get()));
    EXPECT_TRUE(nothing->isEmptyStyle());
    EXPECT_FALSE(withFalse->isEmptyStyle());

    auto a = make();
    auto b = make();
    a->setShadowRadius(2);
    b->setShadowRadius(3);
    EXPECT_TRUE(a->isEqual(b.get())) << "no shadow is drawn, so its radius does not count";
    EXPECT_TRUE(a->isEmptyStyle());
    a->setDrawsShadow(true);
    b->setDrawsShadow(true);
    EXPECT_FALSE(a->isEqual(b.get()));
    // With both flags on, radius 2 against 3 differed; now an integer 2 meets a float 2.0 and they
    // match.
    b->setShadowRadius(2.0f);
    EXPECT_TRUE(a->isEqual(b.get())) << "numbers compare by value";

    auto colourOnly = make();
    colourOnly->setShadowColor(VLThemedColor::automaticColor());
    EXPECT_TRUE(colourOnly->isEmptyStyle());
    EXPECT_TRUE(colourOnly->dictionaryRepresentation().isEmpty());

    auto c = make();
    auto d = make();
    // An explicit false hides the heights 0.1 and 0.9 just as a missing flag would; they count
    // once both flags are true.
    c->setDrawsReflection(false);
    d->setDrawsReflection(false);
    c->setReflectionHeight(0.1);
    d->setReflectionHeight(0.9);
    EXPECT_TRUE(c->isEqual(d.get()));
    c->setDrawsReflection(true);
    d->setDrawsReflection(true);
    EXPECT_FALSE(c->isEqual(d.get()));
    EXPECT_FALSE(c->isEqual(VLDataObject::makeWithDocument<styletest::RecordingOwner>(nullptr).get()));
}

TEST_F(EffectStyle, DefaultsAreSinglePrecision)
{
    // The comparison is exact: 0.8f widened to double is about 0.800000012, so a default written
    // as the double 0.8 would fail.
    EXPECT_EQ(VLDEffectStyle::defaultValueForKey(QStringLiteral("reflectionHeight")).toDouble(), double(0.8f));
    EXPECT_EQ(VLDEffectStyle::defaultValueForKey(QStringLiteral("reflectionOpacity")).toDouble(), double(0.7f));
    EXPECT_EQ(VLDEffectStyle::defaultValueForKey(QStringLiteral("shadowXOffset")).toDouble(), 4.0);
    EXPECT_EQ(VLDEffectStyle::defaultValueForKey(QStringLiteral("drawsShadow")), QVariant(false));
    const auto colour = VLDEffectStyle::defaultValueForKey(QStringLiteral("shadowColor")).value<VLThemedColor>();
    EXPECT_TRUE(colour.isFixed());
    // QColor stores components as 16-bit integers, so the alpha can only be near 0.3. The mask on
    // the next check drops the alpha byte and leaves red, green and blue.
    EXPECT_NEAR(colour.baseColor().alphaF(), 0.3, 1e-4);
    EXPECT_EQ(colour.baseColor().rgb() & 0xFFFFFF, 0u);
    EXPECT_THROW(VLDEffectStyle::defaultValueForKey(QStringLiteral("glow")), VLException);

    // A held 0.8 in double precision is not the single-precision default.
    auto held = VLDEffectStyle::initWithDocument(nullptr);
    held->setDrawsReflection(true);
    auto other = VLDEffectStyle::initWithDocument(nullptr);
    other->setDrawsReflection(true);
    other->setReflectionHeight(0.8);
    // The left record has no height, so its default of about 0.800000012 is compared with the 0.8
    // held by the other.
    EXPECT_FALSE(held->isEqual(other.get()));
}

TEST_F(EffectStyle, ChangesReachTheOwnerAndTheTopicsThumbnail)
{
    auto owner = styletest::RecordingOwner::make();
    auto record = VLDEffectStyle::initWithDocument(&document);
    record->setTopicNodeStyle(owner);
    // Observation is started before the changes, and the owner then sees them in order, with the
    // key prefixed by its own name for this record.
    record->startObserving();
    record->setDrawsShadow(true);
    record->setReflectionOffset(1);
    EXPECT_EQ(owner->changedKeyPaths,
              (QStringList{QStringLiteral("effectStyle.drawsShadow"), QStringLiteral("effectStyle.reflectionOffset")}));
    record->prepareForDeletion();
    EXPECT_FALSE(record->topicNodeStyleObject());

    auto tree = makeTree();
    auto own = VLDEffectStyle::initWithDocument(&document);
    own->setTopicNodeStyle(tree.first->view());
    own->setShadowRadius(6);
    EXPECT_EQ(refreshed, QList<VLDTopicNode *>{tree.first.get()}) << "only the topic itself";
}

TEST_F(EffectStyle, DescriptionShowsOwnAndResolvedEffects)
{
    auto tree = makeTree();
    const auto viewEffect = tree.first->view()->effectStyle();
    ASSERT_TRUE(viewEffect);
    viewEffect->setDrawsReflection(true);
    viewEffect->setReflectionHeight(2);
    // Takes the first line from the output itself, so the expected text below pins down only what
    // follows it.
    const QString address = viewEffect->description().section(u'\n', 0, 0);
    // The first sentence prints held values, with (null) for missing ones; the second fills the
    // gaps from defaults and prints six decimals.
    EXPECT_EQ(viewEffect->description(),
              address
                  + QStringLiteral("\nDraws Reflection of height 2 with offset (null) and opacity (null)\n"
                                   "Topic Node Style says: Draws reflection of height 2.000000 with offset "
                                   "0.000000 and opacity 0.700000\n"));

    // Without an owner only the record's own values are shown.
    auto alone = VLDEffectStyle::initWithDocument(&document);
    alone->setDrawsShadow(true);
    alone->setShadowRadius(6);
    const QString shadow = QStringLiteral("Draws Shadow of color (null) with radius 6 and offset (null),(null)\n");
    EXPECT_TRUE(alone->description().endsWith(QStringLiteral("\n") + shadow));
    EXPECT_FALSE(alone->description().contains(QStringLiteral("radius 6.000000")));

    auto owner = styletest::RecordingOwner::make();
    alone->setTopicNodeStyle(owner);
    const QString black =
        VLStyleRecordValues::themedColorText(VLDEffectStyle::defaultValueForKey(QStringLiteral("shadowColor")));
    // Once an owner is set, a resolved line follows: the radius 6 is the record's own, while both
    // offsets of 4 and the colour are defaults.
    EXPECT_TRUE(alone->description().endsWith(
        shadow
        + QStringLiteral("Draws Shadow of color %1 with radius 6.000000 and offset 4.000000,4.000000\n").arg(black)));
    EXPECT_FALSE(alone->description().contains(QStringLiteral("reflection")));
}

} // namespace effectstyletest
