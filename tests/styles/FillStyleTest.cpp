/*
 * Checks VLDFillStyle, which holds a solid colour, two kinds of gradient and a texture, and
 * mirrors them in an XML element. The fixture gives each test a fresh document, its undo manager
 * and a temporary resource directory; its helpers make empty records, load records from XML
 * without leaving undo steps, and put images into a document's resource store. The tests then
 * follow values through setters, loading, comparison, copying between documents, and the
 * notifications or thumbnail refreshes a change causes. Several of them depend on order: events
 * are processed before undo steps are counted, recorders are cleared before the change under test,
 * and a texture's average colour is asked for before its coverage.
 */
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "foundation/VLXML.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLProportionAndColorHolder.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDFillStyle.h"
#include "support/TestSupport.h"

#include "SubRecordTestHelpers.h"
#include "support/LogCapture.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using subrecordtest::NotificationRecorder;
using subrecordtest::raisedExceptionName;
using subrecordtest::xmlText;

namespace {

// Encodes the image in memory. The buffer writes straight into the returned array, so no temporary
// file is involved.
QByteArray pngData(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The members depend on their order. The document and undo references are bound through
// ownDocument, so they must come after it, and the cache directory comes first so that it is
// removed only after the document has been destroyed.
struct FillStyle : vltest::LogCapture
{
    QTemporaryDir cache;
    std::unique_ptr<VLPersistentDocument> ownDocument = std::make_unique<VLPersistentDocument>();
    VLPersistentDocument &document = *ownDocument;
    VLUndoManager &undo = *document.undoManager();

    void SetUp() override
    {
        // The defaults object is shared by the whole process, so the path is set for each test
        // here and reset in TearDown; otherwise a later test would be pointed at a directory that
        // has already been deleted.
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), VLResourceManager::GlobalResourcesPathKey);
        LogCapture::SetUp();
    }
    void TearDown() override
    {
        LogCapture::TearDown();
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), VLResourceManager::GlobalResourcesPathKey);
    }

    // Makes an empty record in the fixture's document unless another one is given.
    std::shared_ptr<VLDFillStyle> record(VLPersistentDocument *in = nullptr)
    {
        return VLDFillStyle::initWithDocument(in ? in : &document);
    }
    // Loads a record with undo registration switched off, so that reading values does not add
    // steps to the history the tests count. Registration is switched on again before returning,
    // because the same undo manager serves the rest of the test.
    std::shared_ptr<VLDFillStyle> loaded(const QString &xml)
    {
        undo.disableUndoRegistration();
        auto made = VLDFillStyle::initWithElement(VLXMLElement::initWithXMLString(xml), &document);
        undo.enableUndoRegistration();
        return made;
    }
    // Stores the image through the resource manager of the chosen document. A texture is looked up
    // in its own document's store, so a record in another document needs its resource made there.
    std::shared_ptr<VLDResource> imageResource(const QImage &image, VLPersistentDocument *in = nullptr)
    {
        return VLResourceManager::resourceManagerForDocument(in ? in : &document)
            ->resourceWithData(pngData(image), QStringLiteral("texture.png"), VLResourceManager::ImageResourceKind);
    }
    // Builds gradient stops in the order given, without sorting them by proportion.
    static VLColorStopList stops(const QList<std::pair<float, VLThemedColor>> &entries)
    {
        VLColorStopList list;
        for (const auto &[proportion, color] : entries)
            list.append(std::make_shared<VLProportionAndColorHolder>(proportion, color));
        return list;
    }
};

TEST_F(FillStyle, SavedFormFollowsTheSetters)
{
    auto fill = record();
    EXPECT_EQ(xmlText(fill->element()), QStringLiteral("<fill-style/>"));

    // An angle of 45 is written without decimals, in contrast to the stop locations further down,
    // which are written with six.
    fill->setBasicGradientAngle(45);
    EXPECT_EQ(xmlText(fill->element()), QStringLiteral("<fill-style><simple-gradient angle=\"45\"/></fill-style>"));
    fill->setBasicGradientAngle(QVariant());
    EXPECT_EQ(xmlText(fill->element()), QStringLiteral("<fill-style><simple-gradient/></fill-style>"))
        << "a child stays once made";

    fill->setSolidFillColor(VLThemedColor::accentColor(2, 3));
    EXPECT_EQ(fill->element()->firstElementForName(u"solid-color")->attributeForName(u"color"),
              QStringLiteral("C6V3AFF"));
    // The solid colour behaves differently from the gradients: its child exists only while there
    // is a colour, so clearing removes the element and not just the attribute.
    fill->setSolidFillColor(std::nullopt);
    EXPECT_FALSE(fill->element()->firstElementForName(u"solid-color")) << "clearing the colour removes its child";

    // The stops have three states that the XML must tell apart: a filled list, an empty list that
    // keeps an empty colors element, and no list, which removes colors but leaves
    // advanced-gradient in place.
    fill->setAdvancedGradientColors(
        stops({{0.0f, VLThemedColor::accentColor(0, 1)}, {0.5f, VLThemedColor::automaticColor()}}));
    auto colors = fill->element()->firstElementForName(u"advanced-gradient")->firstElementForName(u"colors");
    ASSERT_TRUE(colors);
    ASSERT_EQ(colors->elementsForName(u"color-stop").size(), 2u);
    // The second stop's proportion of 0.5 becomes "0.500000".
    EXPECT_EQ(colors->elementsForName(u"color-stop").at(1)->attributeForName(u"location"), QStringLiteral("0.500000"));
    fill->setAdvancedGradientColors(VLColorStopList());
    EXPECT_EQ(xmlText(fill->element()->firstElementForName(u"advanced-gradient")),
              QStringLiteral("<advanced-gradient><colors/></advanced-gradient>"));
    fill->setAdvancedGradientColors(std::nullopt);
    EXPECT_EQ(xmlText(fill->element()->firstElementForName(u"advanced-gradient")),
              QStringLiteral("<advanced-gradient/>"));

    fill->setDrawsFill(false);
    fill->setTextureImageScale(0.25);
    EXPECT_EQ(fill->element()->attributeForName(u"draws-fill"), QStringLiteral("False"));
    EXPECT_EQ(fill->element()->firstElementForName(u"texture-image")->attributeForName(u"scale"),
              QStringLiteral("0.25"));
}

TEST_F(FillStyle, WordsAreValidatedBeforeAnythingChanges)
{
    auto fill = record();
    fill->setFillMode(QStringLiteral("SimpleGradient"));
    fill->setAdvancedGradientMode(QStringLiteral("Radial"));
    // Puts both setters above into one closed undo step, which is why the count below is 1 and
    // stays 1 after the two refusals.
    vltest::processEvents();
    const QString before = xmlText(fill->element());
    // The words are case-sensitive: "solid" is refused although "Solid" is a valid mode.
    EXPECT_EQ(raisedExceptionName([&] { fill->setFillMode(QStringLiteral("solid")); }),
              QStringLiteral("InvalidFillMode"));
    EXPECT_EQ(raisedExceptionName([&] { fill->setAdvancedGradientMode(QStringLiteral("Conic")); }),
              QStringLiteral("InvalidFillAdvancedGradientMode"));
    EXPECT_EQ(fill->fillMode(), QStringLiteral("SimpleGradient"));
    EXPECT_EQ(fill->advancedGradientMode(), QStringLiteral("Radial"));
    EXPECT_EQ(xmlText(fill->element()), before);
    EXPECT_EQ(undo.undoCount(), 1) << "a refused word registers nothing";

    fill->setFillMode(QStringLiteral(""));
    EXPECT_TRUE(fill->fillMode().isNull());
    EXPECT_FALSE(fill->element()->hasAttributeForName(u"fill-mode"));
    vltest::processEvents();
    // Undo has to bring back the field and its attribute together, or the saved form would no
    // longer match the record.
    undo.undo();
    EXPECT_EQ(fill->fillMode(), QStringLiteral("SimpleGradient"));
    EXPECT_EQ(fill->element()->attributeForName(u"fill-mode"), QStringLiteral("SimpleGradient"));

    // A word a file holds is kept as it stands; only code is refused.
    EXPECT_EQ(loaded(QStringLiteral("<fill-style fill-mode=\"Plaid\"/>"))->fillMode(), QStringLiteral("Plaid"));
    EXPECT_EQ(raisedExceptionName([] { VLDFillStyle::defaultValueForKey(QStringLiteral("strokeWidth")); }),
              QStringLiteral("Unknown key exception"));
}

// Number fields hold numbers: a text that reads as one is stored as that
// number, anything else is refused before the record or its element changes.
TEST_F(FillStyle, NumberFieldsTakeNumbersOnly)
{
    // Describes one number field by its setter, its getter and the place its value is written, so
    // the same checks run over every field in the table. A new number field needs just one more
    // row.
    struct Field
    {
        const char *key;
        void (VLDFillStyle::*set)(const QVariant &);
        QVariant (VLDFillStyle::*get)() const;
        const char *child;
        const char *attribute;
    };
    const std::vector<Field> fields{
        {"basicGradientAngle", &VLDFillStyle::setBasicGradientAngle, &VLDFillStyle::basicGradientAngle,
         "simple-gradient", "angle"},
        {"advancedGradientAngle", &VLDFillStyle::setAdvancedGradientAngle, &VLDFillStyle::advancedGradientAngle,
         "advanced-gradient", "angle"},
        {"advancedGradientRadialXOffset", &VLDFillStyle::setAdvancedGradientRadialXOffset,
         &VLDFillStyle::advancedGradientRadialXOffset, "advanced-gradient", "radial-x-offset"},
        {"advancedGradientRadialYOffset", &VLDFillStyle::setAdvancedGradientRadialYOffset,
         &VLDFillStyle::advancedGradientRadialYOffset, "advanced-gradient", "radial-y-offset"},
        {"textureImageScale", &VLDFillStyle::setTextureImageScale, &VLDFillStyle::textureImageScale, "texture-image",
         "scale"},
        {"textureImageOpacity", &VLDFillStyle::setTextureImageOpacity, &VLDFillStyle::textureImageOpacity,
         "texture-image", "opacity"},
    };
    for (const Field &field : fields) {
        SCOPED_TRACE(field.key);
        // One record receives the text and the other the number 0.5; after that their values and
        // their XML must be indistinguishable.
        auto fill = record();
        auto held = record();
        ((*fill).*field.set)(QStringLiteral("0.5"));
        ((*held).*field.set)(0.5);
        // Closes the undo step opened by the two setters before the steps are counted, so that a
        // change in the count below can come only from the refused value.
        vltest::processEvents();
        const QVariant stored = ((*fill).*field.get)();
        // Checks the stored type as well as the value, so that text which merely converts to 0.5
        // on demand does not pass.
        EXPECT_EQ(stored.typeId(), QMetaType::Double);
        EXPECT_EQ(stored, ((*held).*field.get)());
        EXPECT_EQ(xmlText(fill->element()), xmlText(held->element()));

        const QString before = xmlText(fill->element());
        const int undoSteps = undo.undoCount();
        // The refusal must come before any change: value, element and undo count are each compared
        // with what they were beforehand.
        EXPECT_EQ(raisedExceptionName([&] { ((*fill).*field.set)(QStringLiteral("abc")); }),
                  QStringLiteral("NSInvalidArgumentException"));
        EXPECT_EQ(((*fill).*field.get)(), stored);
        EXPECT_EQ(xmlText(fill->element()), before);
        EXPECT_EQ(undo.undoCount(), undoSteps);
        EXPECT_EQ(fill->element()
                      ->firstElementForName(QString::fromLatin1(field.child))
                      ->attributeForName(QString::fromLatin1(field.attribute)),
                  QStringLiteral("0.5"));
    }

    // Flags are kept as flags, whatever form they are given in.
    auto fill = record();
    // Three forms of flag are given: a word in mixed case, an integer and another word. They are
    // read back as real booleans, and the attribute is written as "True" whatever was passed.
    fill->setDrawsFill(QStringLiteral("Yes"));
    fill->setDrawsGlassyEffect(1);
    fill->setChildrenInheritValues(QStringLiteral("False"));
    EXPECT_EQ(fill->drawsFill(), QVariant(true));
    EXPECT_EQ(fill->drawsGlassyEffect(), QVariant(true));
    EXPECT_EQ(fill->childrenInheritValues(), QVariant(false));
    EXPECT_EQ(fill->element()->attributeForName(u"draws-fill"), QStringLiteral("True"));
}

TEST_F(FillStyle, LoadingNormalisesTheElement)
{
    // Loading rewrites "yes" as "True" and adds the gradient and texture children. No solid-color
    // child is added, in line with the rule that it exists only along with a colour.
    auto fill = loaded(QStringLiteral("<fill-style draws-fill=\"yes\"/>"));
    EXPECT_EQ(fill->drawsFill(), QVariant(true));
    EXPECT_EQ(fill->element()->attributeForName(u"draws-fill"), QStringLiteral("True"));
    QStringList children;
    for (const auto &child : fill->element()->childElements())
        children.append(xmlText(child));
    // Sorted because the set of children is what matters here, not the order in which loading adds
    // them.
    children.sort();
    EXPECT_EQ(children, QStringList({QStringLiteral("<advanced-gradient/>"), QStringLiteral("<simple-gradient/>"),
                                     QStringLiteral("<texture-image/>")}));

    auto full = loaded(
        QStringLiteral("<fill-style fill-mode=\"AdvancedGradient\" children-inherit-values=\"True\">"
                       "<solid-color color=\"\"/>"
                       "<simple-gradient angle=\"090\" start-color=\"#ff00ff00\"/>"
                       "<advanced-gradient mode=\"Radial\" radial-x-offset=\"0.25\"><colors>"
                       "<color-stop location=\"0.0\" color=\"C4V1AFF\"/><color-stop location=\"1\" color=\"C5V0AFF\"/>"
                       "</colors></advanced-gradient><texture-image opacity=\"0.75\" scale=\"2\"/></fill-style>"));
    // From here on each value of the fuller element is read back: the angle "090" becomes 90 and
    // is saved as "90", and a lower-case hex colour comes back in upper case.
    EXPECT_EQ(full->fillMode(), QStringLiteral("AdvancedGradient"));
    EXPECT_EQ(full->childrenInheritValues(), QVariant(true));
    EXPECT_FALSE(full->solidFillColor().has_value());
    EXPECT_FALSE(full->element()->firstElementForName(u"solid-color")) << "a solid colour without colour is removed";
    EXPECT_EQ(full->basicGradientAngle().toDouble(), 90.0);
    EXPECT_EQ(full->element()->firstElementForName(u"simple-gradient")->attributeForName(u"angle"),
              QStringLiteral("90"));
    EXPECT_EQ(full->startGradientFillColor()->attributeRepresentation(), QStringLiteral("#FF00FF00"));
    EXPECT_FALSE(full->endGradientFillColor().has_value());
    ASSERT_TRUE(full->advancedGradientColors().has_value());
    ASSERT_EQ(full->advancedGradientColors()->size(), 2);
    EXPECT_EQ(full->advancedGradientColors()->at(1)->proportion(), 1.0f);
    EXPECT_EQ(full->advancedGradientMode(), QStringLiteral("Radial"));
    EXPECT_EQ(full->advancedGradientRadialXOffset().toDouble(), 0.25);
    // An attribute that is not in the element stays null; the record does not fill in a default
    // when it is read.
    EXPECT_TRUE(full->advancedGradientRadialYOffset().isNull());
    EXPECT_EQ(full->textureImageOpacity().toDouble(), 0.75);
    EXPECT_EQ(full->textureImageScale().toDouble(), 2.0);
    EXPECT_FALSE(full->textureImage());
}

TEST_F(FillStyle, EqualityIsOneSidedAndFollowsTheEffectiveMode)
{
    auto empty = VLDFillStyle::initWithDocument(nullptr);
    auto drawing = loaded(QStringLiteral("<fill-style draws-fill=\"True\"/>"));
    // Only values held by the record being asked are compared. The drawing record holds a flag the
    // empty one lacks, so it differs; the empty record holds nothing and accepts the other.
    EXPECT_FALSE(drawing->isEqualToFillStyle(empty.get()));
    EXPECT_TRUE(empty->isEqualToFillStyle(drawing.get()));
    EXPECT_TRUE(empty->isEmptyStyle());
    EXPECT_FALSE(drawing->isEmptyStyle());
    EXPECT_TRUE(empty->dictionaryRepresentation().isEmpty());

    // Without a fill mode the effective mode is Solid: gradient values are not compared.
    EXPECT_TRUE(loaded(QStringLiteral("<fill-style><simple-gradient angle=\"30\"/></fill-style>"))->isEmptyStyle());

    const QString advanced =
        QStringLiteral("<fill-style fill-mode=\"AdvancedGradient\"><advanced-gradient><colors>"
                       "<color-stop location=\"0\" color=\"C4V1AFF\"/><color-stop location=\"1\" color=\"%1\"/>"
                       "</colors></advanced-gradient></fill-style>");
    // The records a and b have the same two stops, while c differs from them only in the colour of
    // the last one, C7 in place of C4.
    auto a = loaded(advanced.arg(QStringLiteral("C4V0AFF")));
    auto b = loaded(advanced.arg(QStringLiteral("C4V0AFF")));
    auto c = loaded(advanced.arg(QStringLiteral("C7V0AFF")));
    EXPECT_TRUE(a->isEqualToFillStyle(b.get()));
    EXPECT_FALSE(a->isEqualToFillStyle(c.get()));
    // Leaves b with a single stop against the two in a. The lengths have to be compared as well,
    // since two lists can agree on the stops they share.
    b->setAdvancedGradientColors(stops({{0.0f, VLThemedColor::accentColor(0, 1)}}));
    EXPECT_FALSE(a->isEqualToFillStyle(b.get())) << "different lengths";

    // Both not filling: colours, gradients, glassy flags do not matter; mode and inheritance do.
    auto offA = loaded(QStringLiteral("<fill-style draws-fill=\"False\" draws-glassy-effect=\"True\">"
                                      "<solid-color color=\"#FF000000\"/></fill-style>"));
    auto offB = loaded(QStringLiteral("<fill-style draws-fill=\"False\"><solid-color color=\"#FFFFFFFF\"/>"
                                      "<simple-gradient angle=\"10\"/></fill-style>"));
    // The colours are opposites, one side has an angle and the other a glassy flag, yet neither
    // record fills, so none of this counts.
    EXPECT_TRUE(offA->isEqualToFillStyle(offB.get()));
    // The question is put to offB because it now holds the mode; asked the other way round, offA
    // would have no mode to compare.
    offB->setFillMode(QStringLiteral("Solid"));
    EXPECT_FALSE(offB->isEqualToFillStyle(offA.get()));
    // Clears the mode again so that the inheritance flag is the only remaining difference.
    offB->setFillMode(QString());
    offB->setChildrenInheritValues(false);
    EXPECT_FALSE(offB->isEqualToFillStyle(offA.get()));
    EXPECT_FALSE(offA->isEqual(nullptr));
}

TEST_F(FillStyle, TextureIsCountedAnalysedAndDroppedWhenDangling)
{
    // Three opaque pixels in pure red, green and blue plus one transparent pixel. Coverage is then
    // 3 of 4, or 0.75, and the average over the opaque pixels is 255 / 3 per channel, or one
    // third.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 255, 0));
    image.setPixelColor(0, 1, QColor(0, 0, 255));
    auto resource = imageResource(image);
    ASSERT_TRUE(resource);
    // The counts below are relative to this number, so the test does not depend on whether storing
    // the resource already counts as a use.
    const qint64 before = resource->usageCount();

    auto fill = record();
    NotificationRecorder posted(fill.get());
    fill->setTextureImage(resource);
    // Setting the same texture again must not count it twice, but it is still announced, hence one
    // more use and two notifications.
    fill->setTextureImage(resource);
    EXPECT_EQ(resource->usageCount(), before + 1);
    EXPECT_EQ(posted.count(VLTextureImageChangedNotification), 2);
    EXPECT_EQ(fill->element()->firstElementForName(u"texture-image")->attributeForName(u"resource-ref"),
              resource->vlObjectId());
    // Access by key has to give the very same resource object, not a copy of it.
    EXPECT_EQ(VLObject::objectFromVariant(fill->valueForKey(QStringLiteral("textureImage"))), resource.get());

    EXPECT_EQ(fill->textureImageCoverage(), 0.0) << "nothing computed yet";
    // Asking for the average colour also computes the coverage, which until then reads 0. Swapping
    // these lines would make the coverage check fail.
    const QColor average = fill->averageTextureNSColor();
    EXPECT_DOUBLE_EQ(fill->textureImageCoverage(), 0.75);
    EXPECT_NEAR(average.redF(), 1.0 / 3, 1e-3);
    EXPECT_NEAR(average.greenF(), 1.0 / 3, 1e-3);
    EXPECT_NEAR(average.blueF(), 1.0 / 3, 1e-3);
    // The transparent pixel does not dilute the result: averaged over four pixels, alpha would be
    // 0.75 instead of 1.
    EXPECT_NEAR(average.alphaF(), 1.0, 1e-6);

    // The reference survives a reload; a dangling one is dropped with a warning.
    auto reloaded = loaded(xmlText(fill->element()));
    // The resource-ref is resolved in the document's store, giving the same resource object. The
    // reloaded record also counts as a user, which matters for the counts further down.
    EXPECT_EQ(reloaded->textureImage(), resource);
    auto dangling = loaded(QStringLiteral("<fill-style><texture-image resource-ref=\"NO-SUCH-ID\"/></fill-style>"));
    EXPECT_FALSE(dangling->textureImage());
    // The dangling id is removed from the element too, so it would not be written out again.
    EXPECT_FALSE(dangling->element()->firstElementForName(u"texture-image")->hasAttributeForName(u"resource-ref"));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("NO-SUCH-ID")));

    fill->setTextureImage(nullptr);
    EXPECT_EQ(resource->usageCount(), before + 1) << "the reloaded record still counts itself in";
    reloaded->setTextureImage(nullptr);
    // With both records cleared the count is back where it started, which shows that each one
    // released its use exactly once.
    EXPECT_EQ(resource->usageCount(), before);
    // No texture gives an invalid colour, which callers can tell apart from the transparent white
    // of an empty image below.
    EXPECT_FALSE(fill->averageTextureNSColor().isValid());

    // A fully transparent texture gives transparent white and no coverage.
    QImage clear(3, 3, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    fill->setTextureImage(imageResource(clear));
    // The same record held the three-colour image earlier, so this also shows that its old average
    // and its coverage of 0.75 are replaced.
    const QColor none = fill->averageTextureNSColor();
    EXPECT_EQ(none, QColor::fromRgbF(1, 1, 1, 0));
    EXPECT_EQ(fill->textureImageCoverage(), 0.0);

    // A texture smaller than one point has no area: no pixel, no coverage.
    QImage tiny(2, 2, QImage::Format_ARGB32);
    tiny.fill(Qt::black);
    // Two pixels at a ratio of 4 are half a point wide and high, which leaves no whole point to
    // sample.
    tiny.setDevicePixelRatio(4);
    auto tinyResource = imageResource(tiny);
    ASSERT_TRUE(tinyResource);
    // Gives the resource the in-memory image directly, so that the pixel ratio does not have to
    // survive being encoded as PNG.
    tinyResource->setImage(tiny);
    fill->setTextureImage(tinyResource);
    EXPECT_EQ(fill->averageTextureNSColor(), QColor::fromRgbF(1, 1, 1, 0));
    EXPECT_EQ(fill->textureImageCoverage(), 0.0);

    // Without a document there is no store: no texture.
    auto detached = VLDFillStyle::initWithDocument(nullptr);
    detached->setTextureImage(resource);
    EXPECT_FALSE(detached->textureImage());
}

TEST_F(FillStyle, CopyFillsTheRecordsOwnElementInPlace)
{
    auto source = loaded(QStringLiteral("<fill-style fill-mode=\"SimpleGradient\"><simple-gradient angle=\"12\" "
                                        "end-color=\"C9V5AFF\"/></fill-style>"));
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    source->setTextureImage(imageResource(image));
    // The copy is a plain map of values, which can outlive the source and carry the texture to a
    // document that does not have it yet.
    const QVariantMap copied = source->dictionaryRepresentation();
    ASSERT_TRUE(copied.contains(QStringLiteral("textureImage")));

    // Pasted into another document: the texture is found again by its data.
    VLPersistentDocument other;
    auto parent = VLXMLElement::initWithName(QStringLiteral("topic-node-style"));
    auto target = record(&other);
    // The target's element is placed in a parent first, so that the test would notice if filling
    // the record replaced its element or added a second one. Either would cut the record off from
    // the tree it is saved with.
    parent->addChild(target->element());
    const auto ownElement = target->element();
    ASSERT_TRUE(target->populateFromDictionary(copied, false, &other));
    EXPECT_EQ(target->element(), ownElement) << "the record keeps its own element";
    EXPECT_EQ(parent->childCount(), 1);
    EXPECT_EQ(target->fillMode(), QStringLiteral("SimpleGradient"));
    EXPECT_EQ(target->basicGradientAngle().toDouble(), 12.0);
    EXPECT_EQ(target->endGradientFillColor()->attributeRepresentation(), QStringLiteral("C9V5AFF"));
    ASSERT_TRUE(target->textureImage());
    // The two textures belong to different documents, so they are matched by the hash of their
    // content and not by object.
    EXPECT_EQ(target->textureImage()->contentHash(), source->textureImage()->contentHash());
    // The other values were copied, so equality depends on the texture ids alone. The check
    // requires the two answers to agree without assuming whether the new document keeps the id.
    EXPECT_TRUE(target->isEqualToFillStyle(source.get())
                == (target->textureImage()->vlObjectId() == source->textureImage()->vlObjectId()));

    // A texture that can be neither found nor made is left out with a warning.
    QVariantMap broken = copied;
    // Just this entry is taken out, so the rest of the copy still loads: the call returns true,
    // and the missing texture costs only a warning.
    broken.remove(QStringLiteral("textureImage"));
    auto lost = record(&other);
    ASSERT_TRUE(lost->populateFromDictionary(broken, false, &other));
    EXPECT_FALSE(lost->textureImage());
    EXPECT_TRUE(log->containsMessage(QStringLiteral("Could not create texture image from the following information")));
}

TEST_F(FillStyle, MapBackgroundPostsInvalidateMapAndThemeBackgroundNothing)
{
    auto root = VLDDocument::initWithDocument(&document);
    VLDMap *map = root->maps().first().get();
    auto background = record();
    // Linking the record to a map is what makes it a map background; the later records without
    // this link show the difference.
    background->setMap(map);

    // Created without a particular sender, because the notification comes from the document object
    // and not from the style that changed.
    NotificationRecorder posted;
    background->setDrawsFill(true);
    ASSERT_EQ(posted.count(VLInvalidateMapNotification), 1);
    EXPECT_EQ(posted.last.object(), root.get());
    // The notification is sent for the whole document, so the map that needs redrawing travels in
    // the user info.
    EXPECT_EQ(VLObject::objectFromVariant(posted.last.userInfoValue(QStringLiteral("map"))), map);

    // A theme's background (no map, no owner) announces nothing.
    auto themeBackground = record();
    // Forgets the map background's notifications, so the empty list below speaks for the theme
    // background alone.
    posted.names.clear();
    themeBackground->setFillMode(QStringLiteral("Solid"));
    EXPECT_TRUE(posted.names.isEmpty());

    // In a theme editor a texture change is still announced to the inspector.
    VLPersistentDocument editor(VLPersistentDocument::ThemeEditorDocumentType);
    auto edited = record(&editor);
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::red);
    edited->setTextureImage(imageResource(image, &editor));
    // Clearing the list above means this counts only the editor's texture change. There is no map
    // to invalidate, so that count remains zero.
    EXPECT_EQ(posted.count(VLTextureImageChangedNotification), 1);
    EXPECT_EQ(posted.count(VLInvalidateMapNotification), 0);
    // Not while the user closes the document.
    editor.setUserIsClosingDocument(true);
    // Removing the texture would normally announce a change; with the closing flag set the count
    // stays at 1.
    edited->setTextureImage(nullptr);
    EXPECT_EQ(posted.count(VLTextureImageChangedNotification), 1);
}

TEST_F(FillStyle, TopicFillInvalidatesItsTopicOrTheWholeMap)
{
    subrecordtest::ThumbnailRecorder thumbnails;
    // A reference to the recorder's own list, so that clearing it here really resets what has been
    // recorded.
    QList<VLDTopicNode *> &invalidated = thumbnails.invalidated;
    const auto [root, mapRoot, child] = subrecordtest::mapWithChild(document);
    ASSERT_TRUE(mapRoot);
    // Adds a third level, giving a chain of root, child and grandchild. The style sits on the
    // middle topic, so a refresh of the topic alone can be told from one that also reaches its
    // parent and its descendant.
    auto grandChild = VLDTopicNode::initWithDocument(&document);
    child->addChild(grandChild);

    auto fill = record();
    fill->setTopicNodeStyle(child->view());
    // Attaching the style may itself refresh topics, so the list is emptied before the change
    // under test.
    invalidated.clear();
    fill->setSolidFillColor(VLThemedColor::accentColor(1, 1));
    // The inheritance flag has not been set yet, and in that state a colour change refreshes only
    // the topic that owns the style.
    EXPECT_EQ(invalidated, QList<VLDTopicNode *>({child.get()}));

    invalidated.clear();
    fill->setChildrenInheritValues(false);
    // All three topics are refreshed even though the flag is being set to false, since topics that
    // used to inherit have to be redrawn as well.
    EXPECT_EQ(invalidated.size(), 3) << "changing the inheritance flag redraws the whole map";

    fill->setChildrenInheritValues(true);
    invalidated.clear();
    // With inheritance on, an ordinary value change now reaches the whole chain, and in order from
    // the root down.
    fill->setBasicGradientAngle(10);
    EXPECT_EQ(invalidated, QList<VLDTopicNode *>({mapRoot.get(), child.get(), grandChild.get()}));

    // Other documents refresh nothing.
    VLPersistentDocument editor(VLPersistentDocument::ThemeEditorDocumentType);
    auto themed = record(&editor);
    // The owner is still a topic of the ordinary document, but the record belongs to a theme
    // editor, and that is enough to suppress the refresh.
    themed->setTopicNodeStyle(child->view());
    invalidated.clear();
    themed->setDrawsFill(true);
    EXPECT_TRUE(invalidated.isEmpty());
}

TEST_F(FillStyle, ABadWordInAFileIsKeptAndTheDocumentOpens)
{
    const auto made = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    ASSERT_TRUE(made && made->documentXML()->rootElement());
    // Builds document content with the given background inside its first map. It works on a copy
    // of the root element, so each call starts from the same unmodified content and the
    // backgrounds do not pile up.
    const auto contentFor = [&](const QString &background) {
        auto content = made->documentXML()->rootElement()->copy();
        auto map = VLXML::elementForPath(content, QStringLiteral("maps/map"));
        EXPECT_TRUE(map);
        // EXPECT_TRUE does not end the lambda, so the pointer is tested again before it is used.
        if (map)
            map->addChild(VLXMLElement::initWithXMLString(background));
        return VLXMLDocument::initWithRootElement(content);
    };

    // The word stays for saving; the background reads the class default.
    VLPersistentDocument damaged;
    VLError error;
    ASSERT_TRUE(damaged.readFromXMLDocuments(contentFor(QStringLiteral("<background-style fill-mode=\"Bogus\"/>")),
                                             nullptr, nullptr, {}, &error));
    const auto damagedMap = damaged.vellumarDocument()->maps().first();
    ASSERT_TRUE(damagedMap->backgroundStyle());
    // The style reports the word as it was read, while the map translates it into a mode and falls
    // back to 0 for a word it does not know.
    EXPECT_EQ(damagedMap->backgroundStyle()->fillMode(), QStringLiteral("Bogus"));
    EXPECT_EQ(damagedMap->fillMode(), 0);
    // Saving must not replace the unknown word with the default, or opening and saving a document
    // would lose it.
    EXPECT_TRUE(damaged.documentXML()->XMLString().contains(QStringLiteral("fill-mode=\"Bogus\"")));

    // A dangling texture is only dropped, with a warning.
    VLPersistentDocument dangling;
    VLError none;
    // A missing resource does not make reading fail: the background style is still created, only
    // without its texture.
    EXPECT_TRUE(dangling.readFromXMLDocuments(
        contentFor(QStringLiteral("<background-style><texture-image resource-ref=\"GONE\"/></background-style>")),
        nullptr, nullptr, {}, &none));
    ASSERT_TRUE(dangling.vellumarDocument());
    const auto background = dangling.vellumarDocument()->maps().first()->backgroundStyle();
    ASSERT_TRUE(background);
    EXPECT_FALSE(background->textureImage());
    // The warning names the missing id, so the log shows which reference was dropped.
    EXPECT_TRUE(log->containsMessage(QStringLiteral("GONE")));
}

} // namespace
