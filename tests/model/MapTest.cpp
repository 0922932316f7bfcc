/*
 * Builds a real document and checks VLDMap from three sides at once: the values it returns, the
 * XML element it writes, and the undo history and change notices it causes. Tests grow a tree with
 * `child` and `linkLine`, edit the map, then compare objects by pointer, so a copy where the same
 * object is expected counts as a failure. `step` processes pending events between edits; where a
 * test counts or undoes actions, it must run first so that earlier edits do not mix with the one
 * under test. The later tests carry a map through its dictionary form or its saved XML into
 * another map or document.
 */
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedColor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// A parse failure is recorded with the parser's own description but does not stop the test, so the
// caller can still receive a null document and has to cope with it.
std::shared_ptr<VLXMLDocument> parsedMapDocument(const QString &text)
{
    VLError error;
    auto document = VLXMLDocument::initWithXMLString(text, VLXMLNodeOptionsNone, &error);
    EXPECT_TRUE(document) << qPrintable(error.description());
    return document;
}

// Counts the change notices of one key of one object.
struct KeyWatcher : VLObject
{
    // The block captures `this`, so a watcher has to stay at one address while the observed object
    // can still send notices. That is why the tests hold it as a plain local and never copy it.
    KeyWatcher(VLObject *object, const QString &key)
    {
        object->addObserver(
            this, key, VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { ++notices; }), 0);
    }
    // Counts calls, not distinct values: two edits that end at the old value still add two.
    int notices = 0;
};

} // namespace

// `document` owns the model; `root` and `map` are plain pointers borrowed from it and are usable
// only while it lives. A test that needs a second document has to keep that one alive itself.
struct Map : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    std::shared_ptr<VLPersistentDocument> document;
    VLDDocument *root = nullptr;
    VLDMap *map = nullptr;

    // The appender goes in first so that messages logged while the document is being made are
    // captured too.
    void SetUp() override
    {
        VLLogger::addAppender(memory);
        // An invalid value is stored under the key before the document exists, because tests here
        // expect VLDefaultThemeId and must not depend on a theme left in the user defaults by
        // something else.
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("DefaultThemeId"));
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        root = document->vellumarDocument();
        map = root->selectedMap();
    }
    void TearDown() override { VLLogger::removeAppender(memory); }

    // Order matters here: the type is set before the node joins its parent, and the topic is made
    // once it has joined. The title is set only if a topic is really there. The node goes to the
    // end of the parent's children, so the order of calls is the order that later checks on
    // `children()` expect.
    NodePtr child(const NodePtr &parent, const QString &title, int type = VLDTopicNode::TopicType)
    {
        auto node = VLDTopicNode::initWithDocument(document.get());
        node->setTopicNodeType(type);
        parent->addChild(node);
        node->createTopic();
        if (node->topic())
            node->topic()->setPlainTextTitle(title);
        return node;
    }

    // Both ends are set, but the line belongs to no map yet. The caller passes it to
    // `addLinkLine`, which lets a test keep the pointer and compare it after an undo.
    NodePtr linkLine(const NodePtr &from, const NodePtr &to)
    {
        auto line = VLDTopicNode::initWithDocument(document.get());
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        line->setLinkLineStartTopicNode(from);
        line->setLinkLineEndTopicNode(to);
        return line;
    }

    // Lets pending events run, which closes the current undo step. Edits made between two calls
    // are undone together; without a call between preparation and the edit under test, one
    // `undo()` would take back both.
    void step() { vltest::processEvents(); }
};

TEST_F(Map, NewMapRefersToTheDefaultThemeAndHasAnEmptyRoot)
{
    // Made directly instead of through `createMap`, to see the map as its initialiser leaves it.
    const auto made = VLDMap::initWithDocument(document.get());
    const auto element = made->element();
    EXPECT_EQ(element->name(), QStringLiteral("map"));
    EXPECT_EQ(element->attributeForName(u"id"), made->vlObjectId());
    EXPECT_EQ(element->attributeForName(u"theme-ref"), VLDefaultThemeId);
    ASSERT_TRUE(made->rootTopicNode());
    EXPECT_EQ(made->rootTopicNode()->view()->zIndex().toInt(), 1);
    EXPECT_FALSE(made->rootTopicNode()->topic()) << "the caller gives the root its topic";
    // The comparison is by pointer: the root node works on the very element inside the map's
    // element, so an edit to the node is an edit to the map's XML with no copying back.
    EXPECT_EQ(element->firstElementForName(u"topic-node"), made->rootTopicNode()->element());
    EXPECT_TRUE(made->selectedTopicNodes().isEmpty());
    // The initialiser takes the persistent document, yet `document()` answers with the model root
    // that belongs to it.
    EXPECT_EQ(made->document(), root);
}

// The map starts on the default theme and ends on it, since null is answered with the default.
// Even so, setting null gives one notice and one undo action; only passing the theme object
// already in use is filtered out.
TEST_F(Map, SettingNoThemeAlwaysCountsAsAChange)
{
    KeyWatcher watcher(map, QStringLiteral("theme"));
    step();
    // Taken after `step` so that nothing left over from setting up is counted, and the difference
    // of one belongs to `setTheme` alone.
    const int before = document->undoManager()->undoCount();
    map->setTheme(nullptr);
    step();
    EXPECT_EQ(watcher.notices, 1);
    EXPECT_EQ(document->undoManager()->undoCount(), before + 1);
    EXPECT_EQ(map->theme()->vlObjectId(), VLDefaultThemeId);

    // The same theme object again is no change.
    map->setTheme(map->theme());
    EXPECT_EQ(watcher.notices, 1);
}

// Covers the whole life of a pooled colour set: it enters the document's list when a map first
// uses it, is shared by value, and goes when its last reference does.
TEST_F(Map, AColourSetEqualToAPooledOneIsShared)
{
    const auto pooled = VLDColorSet::initWithDocument(document.get());
    pooled->setName(QStringLiteral("Sea"));
    for (const QString &text : VLDColorSet::standardColorTexts())
        pooled->addBaseColor(QColor::fromString(text));
    map->setColorSet(pooled);
    ASSERT_EQ(root->colorSets().size(), 1);

    // The twin is a separate object with the same name and the same base colours in the same
    // order. Handing it to the second map must yield `pooled` itself, and the XML reference must
    // carry the pooled id, because the twin's id would point at nothing in the document.
    const auto twin = VLDColorSet::initWithDocument(document.get());
    twin->setName(QStringLiteral("Sea"));
    for (const QString &text : VLDColorSet::standardColorTexts())
        twin->addBaseColor(QColor::fromString(text));
    const auto second = root->createMap();
    second->setColorSet(twin);
    EXPECT_EQ(second->colorSet(), pooled);
    EXPECT_EQ(root->colorSets().size(), 1) << "the twin is not added";
    EXPECT_EQ(second->element()->attributeForName(u"color-set-ref"), pooled->vlObjectId());

    // When no map refers to it any more, it leaves the pool.
    map->setColorSet(nullptr);
    // The first map's reference is already gone, so this drops the last one. The pool empties
    // without an explicit removal, and the reference attribute is removed instead of being left
    // blank.
    second->setColorSet(nullptr);
    EXPECT_TRUE(root->colorSets().isEmpty());
    EXPECT_FALSE(map->element()->hasAttributeForName(u"color-set-ref"));
}

// The selection is an ordered list without duplicates, and `selectedTopicNode` is its first entry.
// Both keys are watched because a change of order can alter the first entry while the members stay
// the same.
TEST_F(Map, SelectionKeepsOrderAndAnnouncesOnlyChanges)
{
    const NodePtr top = map->rootTopicNode();
    const NodePtr a = child(top, QStringLiteral("a"));
    const NodePtr b = child(top, QStringLiteral("b"));
    KeyWatcher list(map, QStringLiteral("selectedTopicNodes"));
    KeyWatcher first(map, QStringLiteral("selectedTopicNode"));

    map->addTopicNodesToSelection({a.get(), b.get()});
    EXPECT_EQ(map->selectedTopicNode(), a.get());
    // Selecting a node again moves it to the end: [a, b] becomes [b, a], so the first entry
    // changes from a to b. Adding two nodes in one call gave one notice and this move gives
    // another, hence 2 for each key.
    map->addTopicNodeToSelection(a.get());
    EXPECT_EQ(map->selectedTopicNodes(), (QList<VLDTopicNode *>{b.get(), a.get()}));
    EXPECT_EQ(map->selectedTopicNode(), b.get());
    EXPECT_EQ(list.notices, 2);
    EXPECT_EQ(first.notices, 2);

    // The central topic was never selected, so neither the single nor the list form of removal has
    // anything to do.
    map->removeTopicNodeFromSelection(top.get());
    map->removeTopicNodesFromSelection({top.get()});
    EXPECT_EQ(list.notices, 2) << "removing unselected nodes announces nothing";

    // A deleted node leaves the selection.
    top->removeChild(b);
    // b was the first entry. Taking it out of the tree removes it from the selection as well,
    // which keeps the list of plain pointers from naming a node the map no longer holds.
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{a.get()});

    map->clearSelectedTopicNodes();
    // Read after the first clear, which did change something; the second clear finds an empty
    // selection and must leave the count as it is.
    const int notices = list.notices;
    map->clearSelectedTopicNodes();
    EXPECT_EQ(list.notices, notices);
}

// Three different ways of selecting are tried on a map of an image generation document, and all of
// them must leave the selection empty. The model is declared after `offscreen`, so it is destroyed
// first, while the document it was made with still exists.
TEST_F(Map, SelectionIsFrozenInImageGeneration)
{
    VLPersistentDocument offscreen(VLPersistentDocument::ImageGenerationDocumentType);
    const auto model = VLDDocument::initWithDocument(&offscreen);
    VLDMap *imageMap = model->maps().constFirst().get();
    const NodePtr top = imageMap->rootTopicNode();
    imageMap->addTopicNodeToSelection(top.get());
    imageMap->selectAllVisibleTopicNodes();
    imageMap->replaceTopicNodeSelectionWithTopicNodes({top.get()});
    EXPECT_TRUE(imageMap->selectedTopicNodes().isEmpty());
}

// The central topic's title stands in only while the map has no name. Line breaks become spaces,
// as in "first\nsecond" giving "first second", so that the name fits on one line. Once a name is
// set it wins, and U+0002, a character XML 1.0 cannot carry, is dropped from it.
TEST_F(Map, EffectiveNameFallsBackToTheCentralTopic)
{
    map->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("first\nsecond"));
    EXPECT_EQ(map->effectiveMapName(), QStringLiteral("first second"));
    EXPECT_FALSE(map->isEmptyMap());
    map->rootTopicNode()->topic()->setPlainTextTitle(QString());
    EXPECT_EQ(map->effectiveMapName(), QStringLiteral(""));
    map->setName(QStringLiteral("Plans\u0002"));
    EXPECT_EQ(map->effectiveMapName(), QStringLiteral("Plans")) << "text XML cannot hold is dropped";
}

TEST_F(Map, LinkLinesAreCheckedAndUndoneInOrder)
{
    const NodePtr top = map->rootTopicNode();
    const NodePtr a = child(top, QStringLiteral("a"));
    const NodePtr b = child(top, QStringLiteral("b"));
    // The two lines run in opposite directions between the same nodes. Searching from a must find
    // both, one by its start and one by its end.
    const NodePtr first = linkLine(a, b);
    const NodePtr second = linkLine(b, a);
    map->addLinkLine(first);
    map->addLinkLine(second);
    EXPECT_EQ(map->findAllLinkLinesConnectedToTree(a.get()).size(), 2);
    // Link lines are nodes too and are found by identifier in the same look-up as topics.
    EXPECT_EQ(map->findTopicNodeById(second->vlObjectId()), second.get());
    // Closes the undo step that added the nodes and lines, so the single `undo()` further down
    // brings back only what `removeAllLinkLines` took away.
    step();

    // Ordinary topic nodes are refused by both calls with an exception, even though a and b do
    // belong to the map's tree.
    EXPECT_THROW(map->removeLinkLine(a), VLException);
    EXPECT_THROW(map->addLinkLine(b), VLException);

    map->removeAllLinkLines();
    step();
    EXPECT_TRUE(map->linkLines().isEmpty());
    // With the last line gone the container element goes too; an empty `link-lines` is not kept.
    EXPECT_FALSE(map->element()->firstElementForName(u"link-lines"));
    document->undoManager()->undo();
    ASSERT_EQ(map->linkLines().size(), 2);
    EXPECT_EQ(map->linkLines().at(0), first);
    EXPECT_EQ(map->linkLines().at(1), second);
    // The undo has to rebuild the container and put the same elements back in their old order,
    // matching the list in memory, since that order is what gets saved.
    const auto container = map->element()->firstElementForName(u"link-lines");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->childElements().at(0), first->element());
    EXPECT_EQ(container->childElements().at(1), second->element());
}

TEST_F(Map, LoadingDropsLinkLinesWithAMissingEnd)
{
    const NodePtr top = map->rootTopicNode();
    const NodePtr a = child(top, QStringLiteral("a"));
    const NodePtr b = child(top, QStringLiteral("b"));
    map->addLinkLine(linkLine(a, b));
    map->addLinkLine(linkLine(a, b));
    // The second line loses its end: an empty reference asks nobody.
    const auto lines = map->element()->firstElementForName(u"link-lines")->childElements();
    // The attribute is changed in the XML directly, past the setter, so the line in memory still
    // has its end and only the saved text carries the empty reference.
    lines.at(1)->firstElementForName(u"link-line-data")->setAttribute(QStringLiteral("end-topic-node-ref"), QString());

    // Has to outlive `loaded`, which is a plain pointer into this document's model.
    auto reopened = std::make_shared<VLPersistentDocument>();
    ASSERT_TRUE(reopened->readFromXMLDocuments(parsedMapDocument(document->documentXML()->XMLString()),
                                               parsedMapDocument(document->styleSheetXML()->XMLString()), nullptr, {}));
    VLDMap *loaded = reopened->vellumarDocument()->selectedMap();
    ASSERT_EQ(loaded->linkLines().size(), 1);
    const auto line = loaded->linkLines().constFirst();
    EXPECT_EQ(line->linkLineStartTopicNode()->vlObjectId(), a->vlObjectId());
    // Identifiers survive saving, but the nodes are new objects: the end must be the loaded map's
    // own node for b's id, not the b of the first document.
    EXPECT_EQ(line->linkLineEndTopicNode().get(), loaded->findTopicNodeById(b->vlObjectId()));
    // The dropped line is also taken out of the XML, so the list and the element agree and the
    // next save does not write it again.
    EXPECT_EQ(loaded->element()->firstElementForName(u"link-lines")->childElements().size(), 1u);
}

TEST_F(Map, IdentifierLookUpsFollowEditsAndUndo)
{
    const NodePtr top = map->rootTopicNode();
    const NodePtr a = child(top, QStringLiteral("a"));
    // The first look-up builds the map's index. The edits below check that it is kept up to date
    // and does not go on answering from this early state.
    EXPECT_EQ(map->findTopicNodeById(a->vlObjectId()), a.get());
    EXPECT_EQ(root->findTopicNodeById(top->vlObjectId()), top.get());
    step();

    const NodePtr a1 = child(a, QStringLiteral("a1"));
    EXPECT_EQ(map->findTopicNodeById(a1->vlObjectId()), a1.get()) << "a node added after the index was built";
    step();

    // Only a is removed by name; a1 below it has to vanish from the look-up together with its
    // parent.
    top->removeChild(a);
    step();
    EXPECT_EQ(map->findTopicNodeById(a1->vlObjectId()), nullptr) << "a removed branch is not found";
    document->undoManager()->undo();
    // The undo brings back the same node object, not a fresh one with the same id, so pointers
    // held from before the removal match again.
    EXPECT_EQ(map->findTopicNodeById(a1->vlObjectId()), a1.get());

    // The old id is a second key beside the node's own. Setting it on a node already in the tree
    // must take effect at once in the document-wide search.
    a1->setOldObjectId(QStringLiteral("pasted-from"));
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("pasted-from")), a1.get());
    // A null id finds nothing, not some node that happens to lack one.
    EXPECT_EQ(map->findTopicNodeById(QString()), nullptr);
    // A parent comes before its sub-topics in this list.
    EXPECT_EQ(map->allTopicNodes(), (QList<VLDTopicNode *>{top.get(), a.get(), a1.get()}));
}

TEST_F(Map, CopiedTopicsNameTheirTopLevel)
{
    const NodePtr top = map->rootTopicNode();
    const NodePtr a = child(top, QStringLiteral("a"));
    const NodePtr a1 = child(a, QStringLiteral("a1"));
    const NodePtr b = child(top, QStringLiteral("b"));
    const NodePtr line = linkLine(a, b);
    map->addLinkLine(line);
    const NodePtr c = child(top, QStringLiteral("c"));
    map->addLinkLine(linkLine(b, c)); // no end among the copied nodes: left out

    // a1 lies below a and both are chosen, so only a counts as top level and is marked as having a
    // selection beneath it; listing a1 as well would paste it twice. The order of the argument
    // does not matter, as a1 comes first here.
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a1.get(), a.get()});
    const QVariantList topLevel = copied.value(QStringLiteral("topLevelTopics")).toList();
    ASSERT_EQ(topLevel.size(), 1);
    EXPECT_EQ(topLevel.constFirst().toMap().value(QStringLiteral("hasSubSelection")).toString(), QStringLiteral("YES"));
    // One copied end is enough to take a link line along: a to b is included though b is not
    // copied, while b to c touches neither copied node.
    EXPECT_EQ(copied.value(QStringLiteral("linkLines")).toList().size(), 1);
    EXPECT_EQ(copied.value(QStringLiteral("docAddress")).toString(), document->documentToken());

    // A link line on its own gives an empty dictionary, just as an empty selection does.
    EXPECT_TRUE(map->dictionaryRepresentationOfTopicsInArray({line.get()}).isEmpty());
    EXPECT_TRUE(map->dictionaryRepresentationOfTopicsInArray({}).isEmpty());

    const QVariantMap whole = map->dictionaryRepresentation();
    EXPECT_EQ(whole.value(QStringLiteral("className")).toString(), QStringLiteral("VLDMap"));
    EXPECT_EQ(whole.value(QStringLiteral("fileVersion")).toString(), QStringLiteral("6"));
    EXPECT_TRUE(whole.contains(QStringLiteral("theme")));
    EXPECT_TRUE(whole.contains(QStringLiteral("rootTopicNode")));
}

// The form is put back into the document it came from. Parts the document already has are shared,
// while the map itself needs an identity of its own.
TEST_F(Map, PastingAWholeMapTakesItsPartsByReference)
{
    map->setName(QStringLiteral("Original"));
    const auto extra = VLDTheme::initWithDocument(document.get());
    extra->setName(QStringLiteral("Extra"));
    map->setTheme(extra);
    const QVariantMap form = map->dictionaryRepresentation();

    const auto pasted = root->createMap();
    ASSERT_TRUE(pasted->populateFromDictionary(form, true, document.get()));
    EXPECT_EQ(pasted->name(), QStringLiteral("Original"));
    EXPECT_EQ(pasted->theme(), extra) << "the same document's theme is taken by reference";
    EXPECT_NE(pasted->vlObjectId(), map->vlObjectId());
    // The form carries the original's element with the original's id. The new id must replace it
    // there too, or two maps in one document would be saved under the same identifier.
    EXPECT_EQ(pasted->element()->attributeForName(u"id"), pasted->vlObjectId());
    // A copied "Extra" would make a third theme.
    EXPECT_EQ(root->themes().size(), 2);
}

// The map's form holds its tree once, in the map's element: the central
// topic's entry names its nodes without their sub-topics' text, and a copy
// in another document, floating topics and link lines included, is whole.
TEST_F(Map, AMapsFormHoldsItsTreeOnceAndCopiesWhole)
{
    const NodePtr top = map->rootTopicNode();
    top->createTopic();
    top->topic()->setPlainTextTitle(QStringLiteral("Top"));
    const NodePtr a = child(top, QStringLiteral("A"));
    const NodePtr a1 = child(a, QStringLiteral("A1"));
    const NodePtr b = child(top, QStringLiteral("B"));
    const NodePtr floating = child(top, QStringLiteral("Floating"), VLDTopicNode::FloatingTopicType);
    // Nests F2 below F1 below the floating topic, so the copy has to follow a floating branch down
    // more than one level.
    child(child(floating, QStringLiteral("F1")), QStringLiteral("F2"));
    map->addLinkLine(linkLine(a1, b));

    const QVariantMap form = map->dictionaryRepresentation();
    const QVariantMap central = form.value(QStringLiteral("rootTopicNode")).toMap();
    // The central entry's element leaves out the nested text and its children are listed under
    // ChildrenKey instead: A, B and Floating make 3. Only the map's own element holds the nested
    // `sub-topics`, so the tree's text is not stored once more at each level.
    EXPECT_FALSE(central.value(VLDataObject::ElementKey).toByteArray().contains("sub-topics"));
    EXPECT_EQ(central.value(VLDTopicNode::ChildrenKey).toList().size(), 3);
    EXPECT_TRUE(form.value(VLDataObject::ElementKey).toByteArray().contains("sub-topics"));

    const auto other = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    const auto copy = other->vellumarDocument()->createMap();
    ASSERT_TRUE(copy->populateFromDictionary(form, false, other.get()));
    const NodePtr copiedTop = copy->rootTopicNode();
    ASSERT_TRUE(copiedTop && copiedTop->topic());
    EXPECT_EQ(copiedTop->topic()->plainTextTitle(), QStringLiteral("Top"));
    QStringList titles;
    // Each title gets the node's type number as a prefix, so one comparison checks order, type and
    // text together. A floating topic copied as an ordinary one would fail even with the right
    // title.
    for (const NodePtr &node : copiedTop->children())
        titles.append(QString::number(node->topicNodeType()) + node->topic()->plainTextTitle());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("%1A").arg(VLDTopicNode::TopicType),
                                   QStringLiteral("%1B").arg(VLDTopicNode::TopicType),
                                   QStringLiteral("%1Floating").arg(VLDTopicNode::FloatingTopicType)}));
    ASSERT_EQ(copiedTop->children().first()->children().size(), 1);
    const NodePtr copiedA1 = copiedTop->children().first()->children().first();
    EXPECT_EQ(copiedA1->topic()->plainTextTitle(), QStringLiteral("A1"));
    {
        const NodePtr f = copiedTop->children().at(2);
        ASSERT_EQ(f->children().size(), 1);
        EXPECT_EQ(f->children().first()->topic()->plainTextTitle(), QStringLiteral("F1"));
        ASSERT_EQ(f->children().first()->children().size(), 1);
        EXPECT_EQ(f->children().first()->children().first()->topic()->plainTextTitle(), QStringLiteral("F2"));
    }
    ASSERT_EQ(copy->linkLines().size(), 1);
    // The ends are compared by pointer with the copied nodes. A link line that still referred to
    // the source document's A1 or B would fail here.
    EXPECT_EQ(copy->linkLines().first()->linkLineStartTopicNode(), copiedA1);
    EXPECT_EQ(copy->linkLines().first()->linkLineEndTopicNode(), copiedTop->children().at(1));
}

TEST_F(Map, ResettingStylesClearsTheBackgroundAndEveryNodesOwnValues)
{
    const NodePtr central = map->rootTopicNode();
    const NodePtr first = child(central, QStringLiteral("First"));
    const NodePtr deeper = child(first, QStringLiteral("Deeper"));
    // Values go on the central topic and on `deeper` but not on `first`, so the reset has to pass
    // through a node with nothing to clear in order to reach the one below it.
    for (const NodePtr &node : {central, deeper})
        node->view()->fillStyle()->setDrawsFill(true);
    // A new map has no background style of its own; give it one that holds
    // values.
    ASSERT_FALSE(map->backgroundStyle());
    map->setBackgroundStyle(VLDFillStyle::initWithDocument(document.get()));
    const auto background = map->backgroundStyle();
    ASSERT_TRUE(background);
    background->setDrawsFill(true);
    background->setFillMode(QStringLiteral("Solid"));
    background->setSolidFillColor(VLThemedColor::accentColor(1, 0));
    ASSERT_TRUE(background->element()->hasAttributeForName(u"draws-fill"));
    // Ends the preparation's undo step, so the `undo()` at the end takes back the reset and not
    // the values set above.
    vltest::processEvents();

    map->resetStyles();

    for (const NodePtr &node : {central, first, deeper})
        EXPECT_FALSE(node->view()->fillStyle()->drawsFill().isValid()) << qPrintable(node->vlObjectId());
    // The reset empties the style object in place. Replacing it would leave holders of the old
    // pointer with a style the map no longer uses.
    EXPECT_EQ(map->backgroundStyle(), background);
    // An invalid variant, a null string and a missing colour all mean "no value of its own", which
    // differs from a stored false. The XML must agree by lacking the attributes and the colour
    // element altogether.
    EXPECT_FALSE(background->drawsFill().isValid());
    EXPECT_TRUE(background->fillMode().isNull());
    EXPECT_FALSE(background->solidFillColor());
    EXPECT_FALSE(background->element()->hasAttributeForName(u"draws-fill"));
    EXPECT_FALSE(background->element()->hasAttributeForName(u"fill-mode"));
    EXPECT_FALSE(background->element()->firstElementForName(u"solid-color"));

    vltest::processEvents();
    // One undo restores the background and the nodes together, so the reset is a single step for
    // the user.
    document->undoManager()->undo();
    EXPECT_EQ(background->drawsFill(), QVariant(true));
    EXPECT_EQ(background->fillMode(), QStringLiteral("Solid"));
    EXPECT_TRUE(central->view()->fillStyle()->drawsFill().isValid());
}
