/*
 * Checks the layout record for a topic's children: its words and numbers, the XML it reads and
 * writes, undo, key access, comparison and the refreshing of topics. Values go in through the
 * setters or through an element, and the tests then look at the element's text to see what would
 * be saved. The setters check the mode word, while loading keeps whatever word the element holds.
 * A record refreshes topics only once it has been tied to one.
 */
#include "StyleRecordTestSupport.h"

#include "platform/VLException.h"
#include "styles/VLDLayoutStyle.h"

namespace layoutstyletest {

using LayoutStyle = styletest::StyleRecordFixture;

TEST_F(LayoutStyle, ModeWordsAreCheckedAndWritten)
{
    auto record = VLDLayoutStyle::initWithDocument(&document);
    EXPECT_EQ(record->element()->name(), QStringLiteral("children-layout-style"));
    record->setLayoutMode(QStringLiteral("Radial"));
    record->setChildrenOffset(40);
    // Only the values that were set are written, and a whole number appears without decimals.
    EXPECT_EQ(record->element()->XMLString(),
              QStringLiteral("<children-layout-style layout-mode=\"Radial\" children-offset=\"40\"/>"));

    try {
        record->setLayoutMode(QStringLiteral("radial"));
        // FAIL leaves the test at once, so the checks below the catch run only if the word was
        // refused.
        FAIL() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("LayoutMode"));
        EXPECT_EQ(e.reason(), QStringLiteral("Layout Mode 'radial' is not valid. Valid values are Radial, Linear."));
    }
    EXPECT_EQ(record->layoutMode(), QStringLiteral("Radial"));

    // This text is empty but not null. It passes the check of valid words and clears the mode,
    // which also removes the attribute.
    record->setLayoutMode(QString::fromLatin1(""));
    EXPECT_TRUE(record->layoutMode().isNull());
    EXPECT_FALSE(record->element()->hasAttributeForName(u"layout-mode"));

    // A word a file holds is kept as it stands; only code is refused.
    const auto kept = VLDLayoutStyle::initWithElement(
        parse(QStringLiteral("<children-layout-style layout-mode=\"Spiral\"/>")), &document);
    EXPECT_EQ(kept->layoutMode(), QStringLiteral("Spiral"));
    EXPECT_EQ(kept->element()->XMLString(), QStringLiteral("<children-layout-style layout-mode=\"Spiral\"/>"));
    // A kept foreign word does not loosen the setter, which still refuses one.
    EXPECT_THROW(kept->setLayoutMode(QStringLiteral("Helix")), VLException);
}

TEST_F(LayoutStyle, LoadsInItsOrderAndUndoes)
{
    // The attributes stand in another order than the one the record writes. Loading rewrites them
    // as angle, layout-mode, repel-distance, shortens 12.50 to 12.5 and 90.0 to 90, and drops the
    // empty children-offset, which reads as no value.
    auto element = parse(QStringLiteral("<children-layout-style repel-distance=\"12.50\" layout-mode=\"Linear\" "
                                        "angle=\"90.0\" children-offset=\"\"/>"));
    auto record = VLDLayoutStyle::initWithElement(element, &document);
    EXPECT_TRUE(record->childrenOffset().isNull());
    EXPECT_EQ(record->layoutAngle().toDouble(), 90.0);
    EXPECT_EQ(record->layoutMode(), QStringLiteral("Linear"));
    EXPECT_EQ(record->repelDistance().toDouble(), 12.5);
    EXPECT_EQ(element->XMLString(),
              QStringLiteral("<children-layout-style angle=\"90\" layout-mode=\"Linear\" repel-distance=\"12.5\"/>"));

    // Ends the step in which the record was loaded, so the undo below takes back only the angle.
    vltest::processEvents();
    record->setLayoutAngle(45.25);
    vltest::processEvents();
    EXPECT_EQ(element->attributeForName(u"angle"), QStringLiteral("45.25"));
    undo.undo();
    EXPECT_EQ(element->attributeForName(u"angle"), QStringLiteral("90"));
    EXPECT_EQ(record->layoutAngle().toDouble(), 90.0);

    // Key-value coding, as the style cascade uses it, reaches the same setters.
    EXPECT_EQ(record->valueForKey(QStringLiteral("layoutMode")).toString(), QStringLiteral("Linear"));
    // An invalid QVariant clears the value and removes the attribute, as an empty word does in the
    // setter.
    record->setValueForKey(QVariant(), QStringLiteral("layoutMode"));
    EXPECT_TRUE(record->layoutMode().isNull());
    EXPECT_FALSE(element->hasAttributeForName(u"layout-mode"));
    record->setValueForKey(15, QStringLiteral("childrenOffset"));
    EXPECT_EQ(element->attributeForName(u"children-offset"), QStringLiteral("15"));
    EXPECT_TRUE(record->valueForKey(QStringLiteral("repelDistance")) == QVariant(12.5));
}

TEST_F(LayoutStyle, ComparisonIsOneSided)
{
    auto empty = VLDLayoutStyle::initWithDocument(nullptr);
    auto twenty = VLDLayoutStyle::initWithDocument(nullptr);
    twenty->setChildrenOffset(20);
    // The comparison goes from the left record. The empty one holds no offset and is measured by
    // the default, which 20 matches; the other way round, a held 20 meets a missing value and
    // counts as different.
    EXPECT_TRUE(empty->isEqual(twenty.get()));
    EXPECT_FALSE(twenty->isEqual(empty.get()));
    EXPECT_FALSE(twenty->isEmptyStyle());
    EXPECT_TRUE(empty->isEmptyStyle());
    EXPECT_TRUE(empty->dictionaryRepresentation().isEmpty());
    EXPECT_FALSE(twenty->dictionaryRepresentation().isEmpty());

    auto radial = VLDLayoutStyle::initWithDocument(nullptr);
    radial->setLayoutMode(QStringLiteral("Radial"));
    EXPECT_FALSE(empty->isEqual(radial.get())) << "the default mode is the empty word";
    auto angled = VLDLayoutStyle::initWithDocument(nullptr);
    // Zero is the default angle, so holding it makes no difference to a record that holds none.
    angled->setLayoutAngle(0);
    EXPECT_TRUE(empty->isEqual(angled.get()));

    EXPECT_EQ(VLDLayoutStyle::defaultValueForKey(QStringLiteral("repelDistance")).toDouble(), 10.0);
    EXPECT_EQ(VLDLayoutStyle::defaultValueForKey(QStringLiteral("layoutMode")).toString(), QString());
    // A key the record does not know raises instead of giving an empty default.
    EXPECT_THROW(VLDLayoutStyle::defaultValueForKey(QStringLiteral("layoutGroup")), VLException);
}

TEST_F(LayoutStyle, ATopicsChangeRefreshesItsWholeMap)
{
    auto tree = makeTree();
    auto record = VLDLayoutStyle::initWithDocument(&document);
    // Ties the record to the view of one topic, which is how a later change finds the map to
    // refresh.
    record->setTopicNodeStyle(tree.second->view());
    record->setRepelDistance(3);
    // The change belongs to one topic, yet four are refreshed, among them the root above it and
    // the grandchild.
    EXPECT_EQ(refreshed.size(), 4);
    EXPECT_TRUE(refreshed.contains(tree.root));
    EXPECT_TRUE(refreshed.contains(tree.grandchild.get()));

    // The list still holds the topics of the first record and has to be empty before the untied
    // one is changed.
    refreshed.clear();
    auto loose = VLDLayoutStyle::initWithDocument(&document);
    loose->setRepelDistance(3);
    EXPECT_TRUE(refreshed.isEmpty()) << "a record that is no topic's own refreshes nothing";
}

} // namespace layoutstyletest
