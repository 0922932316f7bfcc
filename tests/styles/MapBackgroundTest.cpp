/*
 * Checks how a map's own background values relate to those of its theme: reads fall through to the
 * theme, and the map keeps just what differs. The derived colour set, font set and notes text
 * style follow the same order, map first and theme second. Each test starts from a fixture that
 * has already given the map a theme with a solid fill and emptied the undo stack, so that an undo
 * reaches the test's own edits. Results are read back through the map, its XML element and the
 * notifications it posts.
 */
#include "model/MapDocumentFixture.h"

#include "foundation/VLXML.h"
#include "model/VLDResource.h"
#include "model/VLProportionAndColorHolder.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDFontSet.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedColor.h"

#include <QImage>

#include "SubRecordTestHelpers.h"

using subrecordtest::raisedExceptionName;

namespace {

// A map whose theme has a background that draws a solid fill.
struct MapBackground : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLDTheme> theme;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        theme = VLDTheme::initWithDocument(&document);
        auto background = VLDFillStyle::initWithDocument(&document);
        background->setValueForKey(true, QStringLiteral("drawsFill"));
        background->setValueForKey(QStringLiteral("#FF101010"), QStringLiteral("solidFillColor"));
        theme->setBackgroundStyle(background);
        root->addTheme(theme);
        map->setTheme(theme);
        // Events are processed before the stack is cleared, so that work queued by the set-up does
        // not register an action afterwards and get undone in place of a test's edit.
        vltest::processEvents();
        undo.removeAllActions();
    }
};

TEST_F(MapBackground, StoresOnlyWhatDiffersFromTheTheme)
{
    EXPECT_TRUE(map->drawsFill());
    map->setDrawsFill(true);
    EXPECT_FALSE(map->backgroundStyle()) << "the theme's value makes no record";

    // Taken while the map still has no record, so the comparison after the undo also shows that
    // the background-style element is gone.
    const QString before = subrecordtest::xmlText(map->element());
    map->setBasicGradientAngle(30);
    vltest::processEvents();
    ASSERT_TRUE(map->backgroundStyle());
    EXPECT_DOUBLE_EQ(map->basicGradientAngle(), 30);
    EXPECT_TRUE(VLXML::elementForName(map->element(), QStringLiteral("background-style")));
    undo.undo();
    EXPECT_FALSE(map->backgroundStyle()) << "undo removes the record and the value";
    EXPECT_EQ(subrecordtest::xmlText(map->element()), before);

    // #FF202020 differs from the theme's #FF101010 and is held by the map. Writing #FF101010
    // empties that key, but the record itself stays, which is why backgroundStyle() can still be
    // dereferenced.
    map->setSolidFillColor(QStringLiteral("#FF202020"));
    EXPECT_EQ(map->solidFillColor().value<VLThemedColor>().attributeRepresentation(), QStringLiteral("#FF202020"));
    map->setSolidFillColor(QStringLiteral("#FF101010"));
    EXPECT_TRUE(map->backgroundStyle()->valueForKey(QStringLiteral("solidFillColor")).isNull())
        << "setting the theme's colour again clears the map's own";
    EXPECT_EQ(map->solidFillColor().value<VLThemedColor>().attributeRepresentation(), QStringLiteral("#FF101010"));

    // Starting from 10 shows that the 270 comes from the call.
    map->setBasicGradientAngle(10);
    map->makeBasicGradientHorizontal();
    EXPECT_DOUBLE_EQ(map->basicGradientAngle(), 270);
    EXPECT_EQ(raisedExceptionName([&] { map->setFillMode(3); }), QStringLiteral("Unknown map fill mode"));
    EXPECT_EQ(raisedExceptionName([&] { map->setAdvancedGradientMode(2); }),
              QStringLiteral("Unknown map gradient fill mode"));
    EXPECT_EQ(raisedExceptionName(
                  [&] { map->getInheritedStylePropertyForKeyPath(QStringLiteral("backgroundStyle.solidFillColor")); }),
              QStringLiteral("UnknownKeyException"));
}

TEST_F(MapBackground, DerivedSets)
{
    theme->setColorSet(root->sharedTheme(VLDefaultThemeId)->colorSet() ? VLDColorSet::initWithDocument(&document)
                                                                       : nullptr);
    EXPECT_EQ(map->derivedColorSet(), theme->derivedColorSet());
    auto own = VLDColorSet::initWithDocument(&document);
    // A text that fromHexARGB rejects is skipped, so no unset colour gets into the set.
    for (const QString &text : VLDColorSet::standardColorTexts()) {
        VLCalibratedColor color;
        if (VLCalibratedColor::fromHexARGB(text, &color))
            own->addBaseColor(color);
    }
    map->setColorSet(own);
    EXPECT_EQ(map->derivedColorSet(), map->colorSet());

    auto emptyFonts = VLDFontSet::initWithDocument(&document);
    map->setFontSet(emptyFonts);
    EXPECT_EQ(map->derivedFontSet(), theme->derivedFontSet()) << "a font set without fonts counts as none";

    // With no dictionary on either side the result is empty. The dereferences below rely on a
    // value having been set first: the theme's 9 shows through until the map sets 11.
    EXPECT_FALSE(map->derivedNotesTextStyleDictionary());
    theme->setNotesTextStyleDictionary(QVariantMap{{QStringLiteral("VLAttribute:font-size"), QStringLiteral("9")}});
    EXPECT_EQ(map->derivedNotesTextStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")).toString(),
              QStringLiteral("9"));
    map->setNotesTextStyleDictionary(QVariantMap{{QStringLiteral("VLAttribute:font-size"), QStringLiteral("11")}});
    EXPECT_EQ(map->derivedNotesTextStyleDictionary()->value(QStringLiteral("VLAttribute:font-size")).toString(),
              QStringLiteral("11"));
}

TEST_F(MapBackground, TexturesAndAdvancedStops)
{
    int changes = 0;
    // The handler holds the counter by reference, so it must not run after this body has returned.
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        QStringLiteral("TextureImageChanged"), map.get(), [&](const VLNotification &) { ++changes; }));
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    map->setTextureNSImage(image);
    ASSERT_TRUE(map->textureImage());
    EXPECT_EQ(map->textureNSImage().size(), QSize(3, 2));
    EXPECT_EQ(changes, 1);

    // The theme's own texture again: the map gives its own up, and says so.
    theme->backgroundStyle()->setTextureImage(map->textureImage());
    map->setTextureImage(theme->backgroundStyle()->textureImage());
    EXPECT_FALSE(map->backgroundStyle()->textureImage());
    EXPECT_EQ(changes, 2);
    // The map has no texture of its own at this point, so neither way of clearing changes the
    // count.
    map->setTextureNSImage(QImage());
    map->setTextureImage(nullptr);
    EXPECT_EQ(changes, 2) << "clearing posts nothing";

    // Mirrored stops go to the map; the theme's stay as they are.
    VLColorStopList stops;
    // Mirroring turns a proportion p into 1 - p and keeps the list order: 0 becomes 1 and 0.3
    // becomes 0.7. The middle stop is off centre because 0.5 would look the same before and after.
    for (float p : {0.0f, 0.3f, 1.0f})
        stops.append(std::make_shared<VLProportionAndColorHolder>(
            p, VLThemedColor::themedColorFromAttributeRepresentation(QStringLiteral("#FF0000F1"))));
    theme->backgroundStyle()->setAdvancedGradientColors(stops);
    map->swapAdvancedGradientColors();
    const auto own = map->backgroundStyle()->advancedGradientColors();
    ASSERT_TRUE(own && own->size() == 3);
    EXPECT_FLOAT_EQ(own->at(0)->proportion(), 1.0f);
    EXPECT_FLOAT_EQ(own->at(1)->proportion(), 0.7f);
    // The list shares its holders by pointer, so a holder changed in place would show up here as
    // 0.7.
    EXPECT_FLOAT_EQ(stops.at(1)->proportion(), 0.3f);
}

} // namespace
