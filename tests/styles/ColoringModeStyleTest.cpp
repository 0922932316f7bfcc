/*
 * Checks how VLDColoringModeStyle reads, writes and compares the colouring of a topic's children,
 * and whom it tells about changes. The mode decides most of it: without one the record counts as
 * empty whatever else it holds, and a comparison looks at the colour list or the rainbow values
 * just when the mode uses them. Words are treated differently by origin, since loading accepts
 * what the setter refuses. Tests of the saved form compare the whole XML text, so attribute order
 * and number format are part of what is checked.
 */
#include "StyleRecordTestSupport.h"

#include "platform/VLException.h"
#include "styles/VLDColoringModeStyle.h"
#include "styles/VLThemedColor.h"

#include <QColor>

namespace coloringmodestyletest {

using ColoringModeStyle = styletest::StyleRecordFixture;

// Made without a document, which is enough for comparing records; tests that look at undo or at
// the map's thumbnails pass the fixture's document.
std::shared_ptr<VLDColoringModeStyle> make()
{
    return VLDColoringModeStyle::initWithDocument(nullptr);
}

TEST_F(ColoringModeStyle, ModesInheritAndInterpolatedVanish)
{
    // Loading rewrites this very element into the normal form: "Inherit" means no mode, so its
    // attribute goes, 45.0 becomes 45, 0.50 becomes 0.5 and the flag "1" becomes "True". The
    // attributes also get a fixed order.
    auto element = parse(
        QStringLiteral("<children-coloring-mode-style is-custom-coloring-mode-set=\"True\" rainbow-angle=\"45.0\" "
                       "coloring-mode=\"Inherit\" rainbow-saturation=\"0.50\" rainbow-alternating=\"1\"/>"));
    auto record = VLDColoringModeStyle::initWithElement(element, &document);
    EXPECT_TRUE(record->childrenColoringMode().isNull());
    EXPECT_TRUE(record->isEmptyStyle());
    EXPECT_EQ(element->XMLString(),
              QStringLiteral("<children-coloring-mode-style rainbow-alternating=\"True\" rainbow-angle=\"45\" "
                             "rainbow-saturation=\"0.5\" is-custom-coloring-mode-set=\"True\"/>"));

    // Interpolated is accepted without an exception but stored as no mode, unlike Gradient below,
    // which raises.
    record->setChildrenColoringMode(QStringLiteral("Interpolated"));
    EXPECT_TRUE(record->childrenColoringMode().isNull());
    try {
        record->setChildrenColoringMode(QStringLiteral("Gradient"));
        FAIL() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("InvalidChildrenColoringMode"));
        EXPECT_EQ(e.reason(), QStringLiteral("Children coloring mode 'Gradient' is not a valid value. Acceptable "
                                             "values are Fixed, Rainbow, ColorArray"));
    }
    // A word a file holds is kept as it stands; only code is refused.
    const auto kept = VLDColoringModeStyle::initWithElement(
        parse(QStringLiteral("<children-coloring-mode-style coloring-mode=\"rainbow\"/>")), &document);
    EXPECT_EQ(kept->childrenColoringMode(), QStringLiteral("rainbow"));
    EXPECT_THROW(kept->setChildrenColoringMode(QStringLiteral("gradient")), VLException);
}

TEST_F(ColoringModeStyle, ColourListsSaveThemedAndConcreteColours)
{
    auto record = VLDColoringModeStyle::initWithDocument(&document);
    record->setChildrenColoringMode(QStringLiteral("ColorArray"));
    // The list may mix both kinds of colour. A themed one is saved by its place in the colour set:
    // accent 2 with variation 3 becomes C6V3, as the accents start at index 4. A QColor is saved
    // as hex text.
    record->setChildrenColorsetArray(QVariantList{QVariant::fromValue(VLThemedColor::accentColor(2, 3)),
                                                  QVariant::fromValue(QColor(0x11, 0x22, 0x33))});
    EXPECT_EQ(record->element()->XMLString(),
              QStringLiteral("<children-coloring-mode-style coloring-mode=\"ColorArray\">"
                             "<color-array><color>C6V3AFF</color><color>#FF112233</color></color-array>"
                             "</children-coloring-mode-style>"));

    // Read from a copy, because loading may rewrite the element it is given and `record` goes on
    // using its own below.
    auto reread = VLDColoringModeStyle::initWithElement(record->element()->copy(), &document);
    ASSERT_TRUE(reread->childrenColorsetArray());
    ASSERT_EQ(reread->childrenColorsetArray()->size(), 2);
    const auto concrete = reread->childrenColorsetArray()->at(1).value<VLThemedColor>();
    EXPECT_TRUE(concrete.isFixed()) << "a concrete colour comes back as a fixed themed colour";
    EXPECT_EQ(concrete.attributeRepresentation(), QStringLiteral("#FF112233"));

    // Closes the undo step of the set-up. The mode and the list changed next then form one step,
    // so the single undo below must bring both back.
    vltest::processEvents();
    record->setChildrenColoringMode(QStringLiteral("Rainbow"));
    record->setChildrenColorsetArray(std::nullopt);
    vltest::processEvents();
    EXPECT_FALSE(record->element()->firstElementForName(u"color-array"));
    undo.undo();
    EXPECT_EQ(record->element()->attributeForName(u"coloring-mode"), QStringLiteral("ColorArray"));
    EXPECT_TRUE(record->element()->firstElementForName(u"color-array"));
}

TEST_F(ColoringModeStyle, ComparesWhatTheModeUses)
{
    auto fixed = make();
    fixed->setChildrenColoringMode(QStringLiteral("Fixed"));
    // The comparison is one-sided: a held mode wants the same mode on the other side, while a
    // record without a mode accepts Fixed.
    EXPECT_FALSE(fixed->isEqual(make().get()));
    EXPECT_TRUE(make()->isEqual(fixed.get()));

    const QVariantList one{QVariant::fromValue(VLThemedColor::accentColor(0, 0))};
    const QVariantList two{QVariant::fromValue(VLThemedColor::accentColor(1, 0))};
    auto a = make();
    auto b = make();
    a->setChildrenColoringMode(QStringLiteral("Fixed"));
    b->setChildrenColoringMode(QStringLiteral("Fixed"));
    // The lists differ, but Fixed does not use them, so the records stay equal until both switch
    // to ColorArray.
    a->setChildrenColorsetArray(one);
    b->setChildrenColorsetArray(two);
    EXPECT_TRUE(a->isEqual(b.get()));
    a->setChildrenColoringMode(QStringLiteral("ColorArray"));
    b->setChildrenColoringMode(QStringLiteral("ColorArray"));
    EXPECT_FALSE(a->isEqual(b.get()));
    b->setChildrenColorsetArray(one);
    EXPECT_TRUE(a->isEqual(b.get()));

    a->setChildrenColoringMode(QStringLiteral("Rainbow"));
    b->setChildrenColoringMode(QStringLiteral("Rainbow"));
    // Both lists are equal by now, so the brightness alone makes the difference, and it does so
    // from either side until both records hold 0.5.
    a->setChildrenRainbowBrightness(0.5);
    EXPECT_FALSE(a->isEqual(b.get()));
    EXPECT_FALSE(b->isEqual(a.get()));
    b->setChildrenRainbowBrightness(0.5);
    a->setIsCustomColoringModeSet(true);
    EXPECT_TRUE(a->isEqual(b.get())) << "the custom flag is never compared";

    auto listOnly = make();
    listOnly->setChildrenColorsetArray(two);
    // A colour list and a rainbow angle without a mode have no effect: the record still counts as
    // empty and gives an empty dictionary.
    listOnly->setChildrenRainbowAngle(30);
    EXPECT_TRUE(listOnly->isEmptyStyle());
    EXPECT_TRUE(listOnly->dictionaryRepresentation().isEmpty());

    const QVariantList defaults =
        VLDColoringModeStyle::defaultValueForKey(QStringLiteral("childrenColorsetArray")).toList();
    ASSERT_EQ(defaults.size(), 2);
    EXPECT_EQ(defaults.at(1).value<VLThemedColor>().attributeRepresentation(), QStringLiteral("C4V1AFF"));
    EXPECT_THROW(VLDColoringModeStyle::defaultValueForKey(QStringLiteral("hue")), VLException);
}

TEST_F(ColoringModeStyle, ChangesReachTheOwnerAndTheMapsThumbnails)
{
    auto owner = styletest::RecordingOwner::make();
    auto record = VLDColoringModeStyle::initWithDocument(&document);
    record->setTopicNodeStyle(owner);
    // From here on changes are passed to the owner, each as a key path of
    // "childrenColoringModeStyle." and the property's name, in the order they were made.
    record->startObserving();
    record->setChildrenRainbowAlternating(true);
    record->setIsCustomColoringModeSet(true);
    EXPECT_EQ(owner->changedKeyPaths,
              (QStringList{QStringLiteral("childrenColoringModeStyle.childrenRainbowAlternating"),
                           QStringLiteral("childrenColoringModeStyle.isCustomColoringModeSet")}));
    record->stopObserving();

    auto tree = makeTree();
    auto own = VLDColoringModeStyle::initWithDocument(&document);
    own->setTopicNodeStyle(tree.first->view());
    // startObserving() is not called for this record, and still the one change of mode refreshes
    // four thumbnails: they do not depend on the owner's observing.
    own->setChildrenColoringMode(QStringLiteral("Rainbow"));
    EXPECT_EQ(refreshed.size(), 4);
}

} // namespace coloringmodestyletest
