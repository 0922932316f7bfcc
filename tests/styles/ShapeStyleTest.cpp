/*
 * Exercises the shape style record and the corner styles it can hold, mostly by writing on one
 * side and checking the other: a setter against the XML, or an XML text against the typed values.
 * The fixture supplies the document, the undo manager, the log and the list of refreshed topics
 * that the tests share. Loading an element reads its two groups, one for the topic and one for the
 * boundary, and rewrites the element in the record's own form. Words are checked in the setters
 * but not while loading, so several tests take both paths with the same kind of word. The last
 * tests follow a change outwards, to thumbnails, the owning style and undo.
 */
#include "StyleRecordTestSupport.h"

#include "platform/VLException.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDShapeStyle.h"

namespace shapestyletest {

using ShapeStyle = styletest::StyleRecordFixture;

// Builds a record tied to no document, which is enough for comparing and describing. Tests that
// need the log, undo or refreshes pass the fixture's document instead.
std::shared_ptr<VLDShapeStyle> make()
{
    return VLDShapeStyle::initWithDocument(nullptr);
}

// An amount of 15 is left out of the XML and has to come back as 15 on reading, so a style
// survives a save unchanged. Any other amount is written with six decimals: 15.5 becomes
// 15.500000.
TEST_F(ShapeStyle, CornerStylesWriteOnlyWhatDiffersFromTheDefault)
{
    const auto fifteen = VLCornerStyle::cornerStyleWithName(QStringLiteral("Rounded"), 15.0);
    EXPECT_EQ(fifteen->freshXMLElementNamed(QStringLiteral("corner-style"))->XMLString(),
              QStringLiteral("<corner-style name=\"Rounded\"/>"));
    const auto odd = VLCornerStyle::cornerStyleWithName(QStringLiteral("AngledLeft"), 15.5);
    EXPECT_EQ(odd->freshXMLElementNamed(QStringLiteral("corner-style"))->XMLString(),
              QStringLiteral("<corner-style name=\"AngledLeft\" amount=\"15.500000\"/>"));

    const auto back = VLCornerStyle::objectWithXMLElement(parse(QStringLiteral("<corner-style name=\"Rounded\"/>")));
    ASSERT_TRUE(back);
    // The parsed element has no amount attribute, so this 15 comes from the reader filling in the
    // default.
    EXPECT_EQ(back->amount(), 15.0);
    EXPECT_TRUE(back->isEqual(fifteen.get()));
    EXPECT_FALSE(back->isEqual(odd.get()));
    EXPECT_FALSE(back->isEqual(nullptr));
    EXPECT_FALSE(VLCornerStyle::objectWithXMLElement(nullptr));
    // A missing name has to stay distinct from an empty one. Both styles compared here have amount
    // 3, so the null name against "" is what makes them unequal.
    const auto nameless = VLCornerStyle::objectWithXMLElement(parse(QStringLiteral("<corner-style amount=\"3\"/>")));
    EXPECT_TRUE(nameless->name().isNull());
    EXPECT_FALSE(nameless->isEqual(VLCornerStyle::cornerStyleWithName(QStringLiteral(""), 3.0).get()));
    EXPECT_EQ(VLCornerStyle::defaultAmountForCornerStyle(QStringLiteral("Square")), 15.0);
}

TEST_F(ShapeStyle, LoadsAndSavesBothGroups)
{
    // The text uses spellings that the record does not write itself: 8.0, yes, an empty
    // corner-amount and a plain 4. The comparison further down shows what each of them turns into.
    auto element = parse(QStringLiteral(
        "<shape-style>"
        "<boundary-shape-style cloud-seed-index=\"3\" margin=\"8.0\" type=\"Cloud\"/>"
        "<topic-shape-style children-inherit-values=\"yes\" type=\"Custom\" corner-amount=\"\">"
        "<corner-styles><corner-style name=\"Rounded\"/><corner-style name=\"Square\" amount=\"4\"/></corner-styles>"
        "</topic-shape-style>"
        "</shape-style>"));
    // Loading is enough to rewrite the element: no setter is called before its XML is compared
    // below, where 8.0 has become 8, yes has become True and 4 has become 4.000000.
    auto record = VLDShapeStyle::initWithElement(element, &document);
    EXPECT_EQ(record->boundaryCloudSeedIndex().toLongLong(), 3);
    EXPECT_EQ(record->boundaryMargin().toDouble(), 8.0);
    EXPECT_EQ(record->boundaryShapeType(), QStringLiteral("Cloud"));
    EXPECT_TRUE(record->boundaryCornerAmount().isNull());
    EXPECT_EQ(record->childrenInheritValues(), QVariant(true));
    EXPECT_EQ(record->shapeType(), QStringLiteral("Custom"));
    // The attribute is there but empty, and it reads as no value, like the absent boundary corner
    // amount. It is also dropped from the rewritten XML.
    EXPECT_TRUE(record->shapeCornerAmount().isNull());
    ASSERT_TRUE(record->cornerStyles());
    ASSERT_EQ(record->cornerStyles()->size(), 2);
    EXPECT_EQ(record->cornerStyles()->at(1)->amount(), 4.0);
    EXPECT_EQ(element->XMLString(),
              QStringLiteral("<shape-style>"
                             "<boundary-shape-style cloud-seed-index=\"3\" margin=\"8\" type=\"Cloud\"/>"
                             "<topic-shape-style children-inherit-values=\"True\" type=\"Custom\">"
                             "<corner-styles><corner-style name=\"Rounded\"/>"
                             "<corner-style name=\"Square\" amount=\"4.000000\"/></corner-styles>"
                             "</topic-shape-style>"
                             "</shape-style>"));

    // Without groups every value is cleared and both groups are made.
    auto bare = parse(QStringLiteral("<shape-style/>"));
    auto empty = VLDShapeStyle::initWithElement(bare, &document);
    EXPECT_TRUE(empty->isEmptyStyle());
    EXPECT_EQ(bare->XMLString(),
              QStringLiteral("<shape-style><boundary-shape-style/><topic-shape-style/></shape-style>"));

    // A topic group without corner styles keeps the list the record has.
    record->setElement(parse(QStringLiteral("<shape-style><topic-shape-style type=\"Oval\"/></shape-style>")));
    // The reload reads the element the record holds now, so the new one goes in first. It names
    // the type Oval, which replaces Custom, and has no corner-styles, so the two loaded corner
    // styles stay.
    record->populateFromElement();
    ASSERT_TRUE(record->cornerStyles());
    EXPECT_EQ(record->cornerStyles()->size(), 2);
    EXPECT_EQ(record->shapeType(), QStringLiteral("Oval"));
}

// A refused word must raise before either the value or the element is touched. If the check came
// after the write, the record would keep a word it had just rejected.
TEST_F(ShapeStyle, WordsAreCheckedBeforeAnythingChanges)
{
    auto record = VLDShapeStyle::initWithDocument(&document);
    record->setShapeType(QStringLiteral("Oval"));
    try {
        // Words are matched with their case, so oval is refused although Oval is in the list.
        record->setShapeType(QStringLiteral("oval"));
        FAIL() << "no exception";
    } catch (const VLException &e) {
        // The name tells which property refused the word, and the reason spells out the whole list
        // in its order. Adding or moving a word in that list therefore changes the expected text.
        EXPECT_EQ(e.name(), QStringLiteral("ShapeType"));
        EXPECT_EQ(e.reason(), QStringLiteral("Shape type 'oval' is not valid. Valid values are "
                                             "Rectangle|Line|Flexiline|Oval|Cloud|ParallelogramLeft|"
                                             "ParallelogramRight|RoundedRectangle|ChamferedRectangle|"
                                             "AngledRectangle|ArrowLeft|ArrowRight|Custom"));
    }
    EXPECT_EQ(record->shapeType(), QStringLiteral("Oval"));
    try {
        // Oval is a topic shape but not a boundary shape: the two properties are checked against
        // separate lists.
        record->setBoundaryShapeType(QStringLiteral("Oval"));
        FAIL() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("BoundaryShapeType"));
        EXPECT_EQ(e.reason(), QStringLiteral("Boundary shape type 'Oval' is not valid. Valid values are "
                                             "Rectangle|RoundedRectangle|ChamferedRectangle|Outline|"
                                             "RoundedOutline|ChamferedOutline|Cloud"));
    }
    // A record made from a document starts without groups, and a group appears at the first write
    // to it. Its absence shows that the refused word did not get as far as the element.
    EXPECT_FALSE(record->element()->firstElementForName(u"boundary-shape-style"));
    // An empty string that is not null clears the value like a null one. The type attribute goes,
    // while the group element stays.
    record->setShapeType(QString::fromLatin1(""));
    EXPECT_TRUE(record->shapeType().isNull());
    EXPECT_FALSE(record->element()->firstElementForName(u"topic-shape-style")->hasAttributeForName(u"type"));

    // A word in a file outside the list is kept as it stands.
    EXPECT_EQ(VLDShapeStyle::initWithElement(
                  parse(QStringLiteral("<shape-style><topic-shape-style type=\"Star\"/></shape-style>")), &document)
                  ->shapeType(),
              QStringLiteral("Star"));

    // Clearing a value makes its group.
    auto margin = VLDShapeStyle::initWithDocument(&document);
    // There was no margin to clear, yet the write still reaches the element and leaves an empty
    // boundary group. The topic group is not made by it.
    margin->setBoundaryMargin(QVariant());
    EXPECT_EQ(margin->element()->XMLString(), QStringLiteral("<shape-style><boundary-shape-style/></shape-style>"));
}

// AngledRectangle is a valid word, so the record and the XML keep it and a message names it. The
// replacement by Line happens only in the answer of drawableShapeType, so saving does not lose the
// word.
TEST_F(ShapeStyle, AWordTheCanvasCannotDrawIsKeptAndDrawnAsTheDefault)
{
    auto element = parse(QStringLiteral("<shape-style><topic-shape-style type=\"AngledRectangle\"/></shape-style>"));
    auto record = VLDShapeStyle::initWithElement(element, &document);
    EXPECT_EQ(record->shapeType(), QStringLiteral("AngledRectangle"));
    EXPECT_EQ(element->firstElementForName(u"topic-shape-style")->attributeForName(u"type"),
              QStringLiteral("AngledRectangle"));
    EXPECT_TRUE(log->containsMessage(QStringLiteral("AngledRectangle")));

    EXPECT_EQ(VLDShapeStyle::drawableShapeType(record->shapeType()), QStringLiteral("Line"));
    EXPECT_EQ(VLDShapeStyle::drawableShapeType(QStringLiteral("Cloud")), QStringLiteral("Cloud"));
    // No word stays no word. Turning null into Line here would hide that the record has no type of
    // its own.
    EXPECT_TRUE(VLDShapeStyle::drawableShapeType(QString()).isNull());
    EXPECT_FALSE(VLDShapeStyle::isDrawableShapeType(QStringLiteral("Star")));
}

// The lookup takes the nearest end of the table for an index outside it: with 16 topic seeds, 19
// gives the seed of index 15 and -4 gives that of index 0. The record's own index is not limited
// this way.
TEST_F(ShapeStyle, CloudSeedIndexesStayInsideTheTables)
{
    EXPECT_EQ(VLDShapeStyle::topicCloudSeedForIndex(0), 2107);
    EXPECT_EQ(VLDShapeStyle::topicCloudSeedForIndex(15), 1959);
    EXPECT_EQ(VLDShapeStyle::topicCloudSeedForIndex(19), 1959) << "past the end of the 16 topic seeds";
    EXPECT_EQ(VLDShapeStyle::topicCloudSeedForIndex(-4), 2107);
    EXPECT_EQ(VLDShapeStyle::boundaryCloudSeedForIndex(19), 73);
    EXPECT_EQ(VLDShapeStyle::boundaryCloudSeedForIndex(1000), 73);
    EXPECT_EQ(VLDShapeStyle::boundaryCloudSeedForIndex(2), 21);

    auto element = parse(QStringLiteral("<shape-style><boundary-shape-style cloud-seed-index=\"-3\"/>"
                                        "<topic-shape-style cloud-seed-index=\"25\"/></shape-style>"));
    // Taken before loading, because loading can rewrite the element. The equality below then
    // proves that 25 and -3 were not changed to fit the tables.
    const QString stored = element->XMLString();
    auto record = VLDShapeStyle::initWithElement(element, &document);
    // Indexes a file holds outside the tables are kept as they stand (the
    // typed accessors read them as the default), and reported.
    EXPECT_EQ(record->cloudSeedIndex().toLongLong(), 25);
    EXPECT_EQ(record->boundaryCloudSeedIndex().toLongLong(), -3);
    EXPECT_EQ(record->element()->XMLString(), stored);
    EXPECT_TRUE(log->containsMessage(QStringLiteral("cloud seed index 25")));
}

// Equality weighs a value only where the shape type uses it, so the pairs differ in one value at a
// time. Several are compared in both directions, since the answer must not depend on which record
// is asked.
TEST_F(ShapeStyle, ComparesWhatTheShapeUses)
{
    auto oval = make();
    oval->setShapeType(QStringLiteral("Oval"));
    oval->setShapeCornerAmount(12);
    auto plainOval = make();
    plainOval->setShapeType(QStringLiteral("Oval"));
    EXPECT_TRUE(oval->isEqual(plainOval.get())) << "an oval has no corners";
    EXPECT_TRUE(plainOval->isEqual(oval.get()));

    // Without a type no value can be ruled out as unused, so the corner amount, the cloud seed and
    // the corner list each make a difference.
    auto untyped = make();
    untyped->setShapeCornerAmount(12);
    EXPECT_FALSE(untyped->isEqual(make().get())) << "no own type compares the corner amount";
    auto untypedCloud = make();
    untypedCloud->setCloudSeedIndex(4);
    EXPECT_FALSE(untypedCloud->isEqual(make().get()));
    auto untypedCorners = make();
    // An empty list is still a list, and it differs from having none.
    untypedCorners->setCornerStyles(VLCornerStyleList());
    EXPECT_FALSE(untypedCorners->isEqual(make().get()));
    EXPECT_FALSE(make()->isEqual(untypedCorners.get())) << "corner lists: both absent or both equal";

    auto custom = make();
    auto otherCustom = make();
    custom->setShapeType(QStringLiteral("Custom"));
    otherCustom->setShapeType(QStringLiteral("Custom"));
    custom->setCornerStyles(VLCornerStyleList{VLCornerStyle::cornerStyleWithName(QStringLiteral("Square"), 2.0)});
    otherCustom->setCornerStyles(VLCornerStyleList{VLCornerStyle::cornerStyleWithName(QStringLiteral("Square"), 3.0)});
    EXPECT_FALSE(custom->isEqual(otherCustom.get()));

    auto boundarySeedOnly = make();
    // With no boundary type the seed 5 is ignored and the record counts as empty. Once the type is
    // Cloud, 5 against no seed makes the records unequal.
    boundarySeedOnly->setBoundaryCloudSeedIndex(5);
    EXPECT_TRUE(boundarySeedOnly->isEmptyStyle()) << "the seed counts only for a cloud boundary";
    boundarySeedOnly->setBoundaryShapeType(QStringLiteral("Cloud"));
    auto cloud = make();
    cloud->setBoundaryShapeType(QStringLiteral("Cloud"));
    EXPECT_FALSE(boundarySeedOnly->isEqual(cloud.get()));

    auto defaultCorner = make();
    defaultCorner->setBoundaryCornerAmount(5);
    EXPECT_FALSE(defaultCorner->isEqual(make().get())) << "a held default differs from none";
    EXPECT_TRUE(make()->isEqual(defaultCorner.get()));
}

TEST_F(ShapeStyle, TheDictionaryFormCopiesTheRecord)
{
    auto source = VLDShapeStyle::initWithDocument(&document);
    EXPECT_TRUE(source->dictionaryRepresentation().isEmpty()) << "an empty record has no dictionary form";
    source->setShapeType(QStringLiteral("Custom"));
    source->setCornerStyles(VLCornerStyleList{VLCornerStyle::cornerStyleWithName(QStringLiteral("Chamfered"), 7.0)});
    source->setBoundaryShapeType(QStringLiteral("Outline"));
    const QVariantMap dictionary = source->dictionaryRepresentation();
    ASSERT_FALSE(dictionary.isEmpty());

    auto copy = VLDShapeStyle::initWithDocument(&document);
    ASSERT_TRUE(copy->populateFromDictionary(dictionary, true, &document));
    EXPECT_EQ(copy->shapeType(), QStringLiteral("Custom"));
    EXPECT_EQ(copy->boundaryShapeType(), QStringLiteral("Outline"));
    ASSERT_TRUE(copy->cornerStyles());
    EXPECT_EQ(copy->cornerStyles()->first()->amount(), 7.0);
    EXPECT_TRUE(copy->isEqual(source.get()));
    EXPECT_TRUE(source->isEqual(copy.get()));
    // The copy must have an element of its own, or a later change to one record would show in the
    // XML of the other.
    EXPECT_NE(copy->element(), source->element());
    copy->stopObserving();
}

// The ending depends on which of the two types is set: neither, the topic's, both or the
// boundary's. Only the end of the text is compared, so its beginning is left open.
TEST_F(ShapeStyle, Description)
{
    auto record = make();
    EXPECT_TRUE(record->description().endsWith(QStringLiteral(" (empty shape style)")));
    record->setShapeType(QStringLiteral("Oval"));
    EXPECT_TRUE(record->description().endsWith(QStringLiteral(": Oval")));
    record->setBoundaryShapeType(QStringLiteral("Cloud"));
    EXPECT_TRUE(record->description().endsWith(QStringLiteral(": <Oval, Cloud boundary>")));
    record->setShapeType(QString());
    EXPECT_TRUE(record->description().endsWith(QStringLiteral(": Cloud boundary")));
}

TEST_F(ShapeStyle, ThumbnailsFollowTheInheritFlag)
{
    auto tree = makeTree();
    auto record = VLDShapeStyle::initWithDocument(&document);
    // The topic to refresh is found through the owning style, so the record is attached to the
    // view of the tree's first node before anything is set.
    record->setTopicNodeStyle(tree.first->view());

    record->setShapeType(QStringLiteral("Oval"));
    EXPECT_EQ(refreshed, QList<VLDTopicNode *>{tree.first.get()});
    refreshed.clear();

    record->setChildrenInheritValues(false);
    EXPECT_EQ(refreshed.size(), 4) << "the flag itself always refreshes the whole map";
    refreshed.clear();

    record->setChildrenInheritValues(true);
    // Setting the flag has refreshed the map by itself. Clearing the list makes the four entries
    // below the work of the corner amount alone.
    refreshed.clear();
    record->setShapeCornerAmount(3);
    EXPECT_EQ(refreshed.size(), 4);
    refreshed.clear();
    record->setBoundaryMargin(4);
    EXPECT_EQ(refreshed, QList<VLDTopicNode *>{tree.first.get()}) << "boundary values refresh the topic alone";

    // A theme editor refreshes nothing.
    VLPersistentDocument editor(VLPersistentDocument::ThemeEditorDocumentType);
    record->setPersistentDocument(&editor);
    refreshed.clear();
    record->setShapeType(QStringLiteral("Cloud"));
    EXPECT_TRUE(refreshed.isEmpty());
    // The editor is declared after the record and so is destroyed before it. Pointing the record
    // back at the fixture's document keeps it from outliving the document it refers to.
    record->setPersistentDocument(&document);
}

TEST_F(ShapeStyle, ChangesReachTheOwnerAndUndo)
{
    auto owner = styletest::RecordingOwner::make();
    auto record = VLDShapeStyle::initWithDocument(&document);
    record->setTopicNodeStyle(owner);
    // Observation starts before the first change, so the owner's list covers all four setters that
    // follow.
    record->startObserving();
    record->setShapeType(QStringLiteral("Cloud"));
    record->setCloudSeedIndex(2);
    record->setChildrenInheritValues(true);
    record->setBoundaryMargin(2);
    EXPECT_EQ(owner->changedKeyPaths,
              (QStringList{QStringLiteral("shapeStyle.shapeType"), QStringLiteral("shapeStyle.boundaryMargin")}))
        << "seed indexes and the inherit flag are not reported";
    // Separates the undo steps: the four changes so far make one, and the corner styles set next
    // make another. The two undo calls below depend on this split.
    vltest::processEvents();

    record->setCornerStyles(VLCornerStyleList{VLCornerStyle::cornerStyleWithName(QStringLiteral("Square"), 1.0)});
    vltest::processEvents();
    EXPECT_TRUE(record->element()->firstElementForName(u"topic-shape-style")->firstElementForName(u"corner-styles"));
    // Takes back the corner styles alone. The value and its XML child have to disappear together.
    undo.undo();
    EXPECT_FALSE(record->cornerStyles());
    EXPECT_FALSE(record->element()->firstElementForName(u"topic-shape-style")->firstElementForName(u"corner-styles"));
    undo.undo();
    EXPECT_TRUE(record->shapeType().isNull());
    record->stopObserving();
}

} // namespace shapestyletest
