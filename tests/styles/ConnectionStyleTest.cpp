/*
 * Checks the single value of VLDConnectionStyle, the word for the connection type, on its way
 * through setter, XML attribute, undo, comparison and thumbnails. A record without a type stands
 * for the default, Curve, and this shapes the comparison, which can give different answers from
 * its two sides. The setter raises on an unknown word, whereas loading keeps whatever the element
 * holds. A change also invalidates the thumbnails of the whole map, unless the record belongs to a
 * document for image generation.
 */
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDConnectionStyle.h"
#include "support/TestSupport.h"

#include "SubRecordTestHelpers.h"

#include <gtest/gtest.h>

using subrecordtest::raisedExceptionName;

namespace {

struct ConnectionStyle : ::testing::Test
{
    // Has to be declared before `undo`, which refers to the manager this document owns.
    VLPersistentDocument document;
    VLUndoManager &undo = *document.undoManager();

    // Without an argument the type is null and the record stays empty. Registration is off
    // meanwhile, so the first undo step in a test is the test's own change.
    std::shared_ptr<VLDConnectionStyle> record(const QString &type = QString())
    {
        undo.disableUndoRegistration();
        auto made = VLDConnectionStyle::initWithDocument(&document);
        made->setConnectionType(type);
        undo.enableUndoRegistration();
        return made;
    }
};

TEST_F(ConnectionStyle, WordIsValidatedWrittenAndUndone)
{
    auto style = record();
    EXPECT_EQ(style->element()->name(), QStringLiteral("children-connection-style"));
    EXPECT_EQ(style->element()->attributeCount(), 0);

    style->setConnectionType(QStringLiteral("Elbow"));
    // Closes the undo step, so that setting Elbow and clearing it later are undone one at a time.
    vltest::processEvents();
    EXPECT_EQ(style->connectionType(), QStringLiteral("Elbow"));
    EXPECT_EQ(style->element()->attributeForName(u"connection-type"), QStringLiteral("Elbow"));

    // A wrong word (case matters) changes nothing.
    EXPECT_EQ(raisedExceptionName([&] { style->setConnectionType(QStringLiteral("curve")); }),
              QStringLiteral("ConnectionType"));
    // The refused word leaves neither a changed value nor an undo step: the two undos at the end
    // suffice to get back to the start.
    EXPECT_EQ(style->connectionType(), QStringLiteral("Elbow"));
    EXPECT_EQ(style->element()->attributeForName(u"connection-type"), QStringLiteral("Elbow"));

    // Empty text clears the value and the attribute.
    style->setConnectionType(QStringLiteral(""));
    vltest::processEvents();
    EXPECT_TRUE(style->connectionType().isNull());
    EXPECT_FALSE(style->element()->hasAttributeForName(u"connection-type"));

    // The first undo restores Elbow from the cleared state, the second goes back to the record
    // without a type, where the attribute is missing and not just empty.
    undo.undo();
    EXPECT_EQ(style->connectionType(), QStringLiteral("Elbow"));
    EXPECT_EQ(style->element()->attributeForName(u"connection-type"), QStringLiteral("Elbow"));
    undo.undo();
    EXPECT_TRUE(style->connectionType().isNull());
    EXPECT_FALSE(style->element()->hasAttributeForName(u"connection-type"));
}

TEST_F(ConnectionStyle, EqualityIsDefaultAwareAndOneSided)
{
    auto none = record();
    auto curve = record(QStringLiteral("Curve"));
    auto elbow = record(QStringLiteral("Elbow"));
    auto otherElbow = record(QStringLiteral("Elbow"));

    EXPECT_TRUE(none->isEqualToConnectionStyle(curve.get())) << "no type here: the default on the other side is equal";
    EXPECT_FALSE(curve->isEqualToConnectionStyle(none.get())) << "a held type needs the same type there";
    EXPECT_FALSE(none->isEqualToConnectionStyle(elbow.get()));
    EXPECT_TRUE(elbow->isEqualToConnectionStyle(otherElbow.get()));
    EXPECT_TRUE(elbow->isEqual(elbow.get()));
    EXPECT_FALSE(elbow->isEqual(nullptr));
    // The hash does not tell types apart: these two records compare as unequal and still share it.
    // It must not be used in place of a comparison.
    EXPECT_EQ(elbow->hash(), none->hash());

    EXPECT_TRUE(none->isEmptyStyle());
    // Curve is the default, but a record that holds it explicitly is not empty; just a missing
    // type counts as empty.
    EXPECT_FALSE(curve->isEmptyStyle());
    // An empty record has no dictionary form; a held type gives one.
    EXPECT_TRUE(none->dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(curve->dictionaryRepresentation().contains(QStringLiteral("element")));
}

TEST_F(ConnectionStyle, LoadsItsWordAndRefusesABadOne)
{
    auto element = VLXMLElement::initWithXMLString(
        QStringLiteral("<children-connection-style connection-type=\"ShearedElbow\"/>"));
    auto loaded = VLDConnectionStyle::initWithElement(element, &document);
    EXPECT_EQ(loaded->connectionType(), QStringLiteral("ShearedElbow"));
    // The record goes on working with the element it was given, so later changes show up in the
    // caller's element too.
    EXPECT_EQ(loaded->element(), element);

    auto bad =
        VLXMLElement::initWithXMLString(QStringLiteral("<children-connection-style connection-type=\"Zigzag\"/>"));
    // A word a file holds is kept as it stands; only code is refused.
    const auto kept = VLDConnectionStyle::initWithElement(bad, &document);
    EXPECT_EQ(kept->connectionType(), QStringLiteral("Zigzag"));
    // The unknown word already held gives no licence for another one: the setter still checks each
    // new value.
    EXPECT_EQ(raisedExceptionName([&] { kept->setConnectionType(QStringLiteral("Spiral")); }),
              QStringLiteral("ConnectionType"));

    EXPECT_EQ(VLDConnectionStyle::defaultValueForKey(QStringLiteral("connectionType")).toString(),
              QStringLiteral("Curve"));
    try {
        VLDConnectionStyle::defaultValueForKey(QStringLiteral("lineCap"));
        FAIL() << "an unknown key raises";
    } catch (const VLException &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("Unknown key exception"));
        EXPECT_EQ(exception.reason(), QStringLiteral("defaultValueForKey: request for default value for key: lineCap"));
    }
}

TEST_F(ConnectionStyle, ChangeRedrawsTheWholeMapOnlyInNormalDocuments)
{
    subrecordtest::ThumbnailRecorder thumbnails;
    QList<VLDTopicNode *> &invalidated = thumbnails.invalidated;
    const auto [root, mapRoot, child] = subrecordtest::mapWithChild(document);

    auto style = record();
    style->setTopicNodeStyle(child->view());
    // Attaching the record might have invalidated something already, so the list is emptied to
    // show the effect of the type change alone.
    invalidated.clear();
    style->setConnectionType(QStringLiteral("Straight"));
    // The record is attached to the child's view, yet the map's root is invalidated as well, and
    // first: the whole map is redrawn, not just the topic.
    EXPECT_EQ(invalidated, QList<VLDTopicNode *>({mapRoot.get(), child.get()}));

    VLPersistentDocument generator(VLPersistentDocument::ImageGenerationDocumentType);
    // The record belongs to the generator document while the topic is still the one from the
    // normal document. No thumbnail is invalidated, so the type of the record's own document
    // decides.
    auto offscreen = VLDConnectionStyle::initWithDocument(&generator);
    offscreen->setTopicNodeStyle(child->view());
    invalidated.clear();
    offscreen->setConnectionType(QStringLiteral("Elbow"));
    EXPECT_TRUE(invalidated.isEmpty());
}

} // namespace
