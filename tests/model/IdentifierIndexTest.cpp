// The identifier indexes: topic nodes by identifier and old identifier,
// task resources and attachments, answered right after every kind of change
// and never by a stale entry.
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLIdentifierIndex.h"
#include "model/VLObjectIdentifier.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRandomGenerator>

#include <map>
#include <set>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// The fixture's tree is central with A and B below it, A1 below A and A1x below A1. That makes
// five nodes filed in the map's index before a test adds its own, and the counts expected further
// down build on this five.
struct IdentifierIndex : ::testing::Test
{
    // Kept as a member because TearDown has to hand the logger the same appender that SetUp added.
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    std::shared_ptr<VLPersistentDocument> document;
    // These three are plain pointers reached through the document, so they are of use only while
    // the document above is held.
    VLDDocument *root = nullptr;
    VLDMap *map = nullptr;
    VLUndoManager *undo = nullptr;
    // Shared pointers keep the nodes alive after a test has taken them out of the tree. Their
    // identifiers can then still be asked for, and a look-up that should fail can be tried.
    NodePtr central, a, a1, a1x, b;

    void SetUp() override
    {
        VLLogger::addAppender(memory);
        // This has to come before the document is created, so that creation sees no default theme
        // set by something that ran earlier in the process.
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("DefaultThemeId"));
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        root = document->vellumarDocument();
        map = root->selectedMap();
        undo = document->undoManager();
        central = map->rootTopicNode();
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        a1 = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
        a1x = a1->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1x"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        vltest::processEvents(); // closes the event's undo group
        // Without this, the steps that built the tree would stay on the stack below a test's own
        // steps, and an undo too many would take the fixture apart.
        undo->removeAllActions();
        // From here on the event loop opens and closes no undo groups, so a test decides through
        // group() what one undo takes back.
        undo->setGroupsByEvent(false);
    }
    void TearDown() override { VLLogger::removeAppender(memory); }

    // Every node of the branch is found by its identifier in the map and
    // the document, or none is.
    void expectFound(const NodePtr &top, bool found, const char *when)
    {
        // The walk starts at the node itself and not at the map, so it also works for a branch
        // that has been cut off. The comparison is by pointer: a different node filed under the
        // same identifier would fail too.
        for (const NodePtr &node : top->selfAndAllSubtopics()) {
            EXPECT_EQ(map->findTopicNodeById(node->vlObjectId()), found ? node.get() : nullptr) << when;
            EXPECT_EQ(root->findTopicNodeById(node->vlObjectId()), found ? node.get() : nullptr) << when;
        }
    }

    // Whatever edit does between begin and end becomes one undo step, so a single undo() takes all
    // of it back, for example the creation of a node together with its placing in the map.
    void group(const std::function<void()> &edit)
    {
        undo->beginUndoGrouping();
        edit();
        undo->endUndoGrouping();
    }
};

} // namespace

TEST_F(IdentifierIndex, FollowsInsertDeleteUndoRedoAndMoves)
{
    NodePtr made;
    group([&] { made = a1x->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("new")); });
    expectFound(made, true, "right after an insertion");
    // The local pointer keeps the undone node alive. The redo below must bring back this very
    // object, since expectFound compares addresses.
    undo->undo();
    expectFound(made, false, "after undoing the insertion");
    undo->redo();
    expectFound(made, true, "after redoing the insertion");

    // Six at this point: the fixture's five and the new node below A1x.
    const int indexed = map->countOfIndexedTopicNodes();
    group([&] { central->deleteChild(a); });
    expectFound(a, false, "after deleting the branch");
    // The branch of A holds A, A1, A1x and the new node, so four entries go and two stay: central
    // and B.
    EXPECT_EQ(map->countOfIndexedTopicNodes(), indexed - 4);
    undo->undo();
    expectFound(a, true, "after undoing the deletion");
    undo->redo();
    expectFound(a, false, "after redoing the deletion");
    undo->undo();
    expectFound(a, true, "after undoing again");
    // Equality with the first count shows that repeated undo and redo neither lost an entry nor
    // filed a node twice, which the look-ups alone would not show.
    EXPECT_EQ(map->countOfIndexedTopicNodes(), indexed);

    // Moves keep the branch filed once; a move into a detached node takes it
    // out, and a removed node's own children go with it.
    group([&] { a->moveChild(a1, b, 0); });
    expectFound(a1, true, "after a move");
    EXPECT_EQ(map->countOfIndexedTopicNodes(), indexed);
    // A1 was moved below B just before, so this takes out A1, A1x and the new node, while B itself
    // stays in the map.
    group([&] { b->removeAllChildren(); });
    expectFound(a1, false, "after removing all children");
    undo->undo();
    expectFound(a1, true, "after undoing that");

    // A node that gets a new identifier is filed under it.
    const QString former = a1->vlObjectId();
    // The old identifier had to be copied before this call, because afterwards the node only knows
    // its new one.
    a1->chooseNewObjectID();
    EXPECT_EQ(map->findTopicNodeById(former), nullptr);
    EXPECT_EQ(map->findTopicNodeById(a1->vlObjectId()), a1.get());
}

TEST_F(IdentifierIndex, NodesThatGoAwayLeaveNoEntry)
{
    // With registration on, an undo action could hold on to the removed node, and it would not be
    // destroyed at the end of its block.
    undo->disableUndoRegistration();
    QString identifier;
    {
        NodePtr gone = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("gone"));
        // Copied as text, since the node can no longer be asked once the block has ended.
        identifier = gone->vlObjectId();
        a->removeChild(gone);
    }
    // An entry left behind would make this return a pointer to a destroyed node instead of null.
    EXPECT_EQ(map->findTopicNodeById(identifier), nullptr);

    // A map destroyed before its nodes: the nodes outlive it unfiled, and
    // going later they touch no map.
    NodePtr survivor;
    {
        const auto other = root->createMap();
        survivor = other->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("x"));
        // The document's look-up reaches nodes of maps other than the selected one. This also
        // proves the node was filed, so that the null expected below means something.
        EXPECT_EQ(root->findTopicNodeById(survivor->vlObjectId()), survivor.get());
        // The document lets go of the map here and the local pointer does so at the closing brace,
        // while survivor still holds a node of its tree.
        root->removeMap(other);
    }
    EXPECT_EQ(root->findTopicNodeById(survivor->vlObjectId()), nullptr);
    // No expectation follows: the point is that the node's destruction runs through although its
    // map has gone first.
    survivor.reset();
    undo->enableUndoRegistration();
}

TEST_F(IdentifierIndex, LinkLinesOldIdentifiersAndDuplicates)
{
    NodePtr line;
    // A link line is itself a topic node, so it is filed in the same index as the topics and adds
    // one to the count.
    group([&] { line = VLDTopicNode::createLinkLineFromTopicNode(a1, b); });
    EXPECT_EQ(map->findTopicNodeById(line->vlObjectId()), line.get());
    group([&] { central->deleteChild(b); });
    EXPECT_EQ(map->findTopicNodeById(line->vlObjectId()), nullptr) << "a line touching a deleted branch goes";
    // One undo returns both B and the line that went with it, because both left within the same
    // group.
    undo->undo();
    EXPECT_EQ(map->linkLines().size(), 1);
    // Five topics and one link line.
    EXPECT_EQ(map->countOfIndexedTopicNodes(), 6);
    EXPECT_EQ(map->findTopicNodeById(line->vlObjectId()), line.get());

    a1->setOldObjectId(QStringLiteral("first"));
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("first")), a1.get());
    // Setting another old identifier has to take out the entry for the former one as well as add
    // the new one.
    a1->setOldObjectId(QStringLiteral("second"));
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("first")), nullptr);
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("second")), a1.get());
    // Two nodes under one old identifier: the first in tree order answers.
    b->setOldObjectId(QStringLiteral("second"));
    // B was given the shared identifier before A1x, yet A1x must answer once A1 drops out. The
    // order of the tree is A1, A1x, B, so the order of filing does not decide.
    a1x->setOldObjectId(QStringLiteral("second"));
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("second")), a1.get());
    a1->setOldObjectId(QString());
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("second")), a1x.get());
    // An empty old identifier means the node has none. Asking for it must not return one of the
    // nodes without an old identifier, such as central.
    EXPECT_EQ(root->findTopicNodeByOldId(QString()), nullptr);
}

// A whole tree leaving its map empties the index at once; anything else
// filed there (a link line) keeps its entry, and undo files the tree again.
TEST_F(IdentifierIndex, WholeTreeTakenAwayAndBack)
{
    // Gives the tree an entry under an old identifier too, so that both kinds of look-up are
    // tested when the tree leaves.
    group([&] { a1->setOldObjectId(QStringLiteral("old-a1")); });
    // The first pass has only the tree in the index, the second a link line as well. The counts
    // before the replacement are therefore 5 and 6.
    for (const bool withLine : {false, true}) {
        NodePtr line;
        if (withLine)
            group([&] { line = VLDTopicNode::createLinkLineFromTopicNode(a1, b); });
        const int indexed = map->countOfIndexedTopicNodes();
        NodePtr replacement;
        group([&] {
            replacement = VLDTopicNode::initWithDocument(document.get());
            map->setRootTopicNode(replacement);
        });
        // central is no longer the map's root but is still held by the fixture, so its whole
        // former tree can be walked and looked up.
        expectFound(central, false, "after the tree was replaced");
        EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("old-a1")), nullptr);
        EXPECT_EQ(map->findTopicNodeById(replacement->vlObjectId()), replacement.get());
        // The replacement root is a single node, so 1 entry remains, or 2 with the link line.
        EXPECT_EQ(map->countOfIndexedTopicNodes(), withLine ? 2 : 1);
        if (withLine)
            EXPECT_EQ(map->findTopicNodeById(line->vlObjectId()), line.get());
        // The same undo has to file the old tree again and take the replacement out, which the
        // following checks test from both sides.
        undo->undo();
        expectFound(central, true, "after undoing the replacement");
        EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("old-a1")), a1.get());
        EXPECT_EQ(map->findTopicNodeById(replacement->vlObjectId()), nullptr);
        EXPECT_EQ(map->countOfIndexedTopicNodes(), indexed);
    }
}

TEST_F(IdentifierIndex, FollowsPasteAndItsUndo)
{
    // The dictionary describes A with its subtopics, so the paste below yields one top node with a
    // branch of three: A, A1 and A1x.
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    QList<NodePtr> pasted;
    group([&] { pasted = b->pasteTopicNodesFromDictionary(copied); });
    // Stops the test here on a wrong count, because first() below needs an element.
    ASSERT_EQ(pasted.size(), 1);
    // Taken once and kept, so that the checks after undo and redo refer to the same node objects.
    const QList<NodePtr> branch = pasted.first()->selfAndAllSubtopics();
    ASSERT_EQ(branch.size(), 3);
    expectFound(pasted.first(), true, "right after the paste");
    // A pasted node gets an identifier of its own and carries the source's as its old one. The
    // branch is listed from the top down, so place 2 is the copy of A1x.
    EXPECT_EQ(root->findTopicNodeByOldId(a1x->vlObjectId()), branch.at(2).get());
    EXPECT_EQ(root->findTopicNodeById(a1x->vlObjectId()), a1x.get()) << "the source keeps its identifier";

    undo->undo();
    expectFound(pasted.first(), false, "after undoing the paste");
    // No original node has an old identifier here, so after the undo nothing may answer.
    EXPECT_EQ(root->findTopicNodeByOldId(a1x->vlObjectId()), nullptr);
    undo->redo();
    expectFound(pasted.first(), true, "after redoing the paste");
    EXPECT_EQ(root->findTopicNodeByOldId(a1x->vlObjectId()), branch.at(2).get());
}

TEST_F(IdentifierIndex, FollowsMapRemovalAndLoading)
{
    std::shared_ptr<VLDMap> second;
    NodePtr there;
    group([&] {
        second = root->createMap();
        there = second->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("x"));
    });
    // Drops the step that created the map, leaving its removal below as the only one to undo.
    undo->removeAllActions();
    EXPECT_EQ(root->findTopicNodeById(there->vlObjectId()), there.get());
    // The local pointer keeps the map alive, but its nodes must no longer be found through the
    // document.
    group([&] { root->removeMap(second); });
    EXPECT_EQ(root->findTopicNodeById(there->vlObjectId()), nullptr);
    undo->undo();
    EXPECT_EQ(root->findTopicNodeById(there->vlObjectId()), there.get());

    // Loading: every node and link line of the saved map is found.
    group([&] { VLDTopicNode::createLinkLineFromTopicNode(a1x, b); });
    // The document goes out as XML text and is read into a new document, so the checks below
    // compare separate node objects that share identifiers.
    const QString content = document->documentXML()->XMLString();
    const QString styleSheet = document->styleSheetXML()->XMLString();
    auto loaded = std::make_shared<VLPersistentDocument>();
    VLError error;
    ASSERT_TRUE(loaded->readFromXMLDocuments(
        VLXMLDocument::initWithXMLString(content, VLXMLNodeOptionsNone, nullptr),
        VLXMLDocument::initWithXMLString(styleSheet, VLXMLNodeOptionsNone, nullptr), nullptr, {}, &error))
        << qPrintable(error.description());
    VLDDocument *loadedRoot = loaded->vellumarDocument();
    VLDMap *loadedMap = loadedRoot->maps().first().get();
    for (VLDTopicNode *node : loadedMap->allTopicNodes())
        EXPECT_EQ(loadedRoot->findTopicNodeById(node->vlObjectId()), node);
    // Addresses cannot be compared across the two documents, so the title shows that the
    // identifier leads to the right node.
    EXPECT_EQ(loadedRoot->findTopicNodeById(a1x->vlObjectId())->topic()->plainTextTitle(), QStringLiteral("A1x"));
    ASSERT_EQ(loadedMap->linkLines().size(), 1);
    EXPECT_EQ(loadedRoot->findTopicNodeById(loadedMap->linkLines().first()->vlObjectId()),
              loadedMap->linkLines().first().get());
    // Five topics and the link line. The two nodes of the second map do not count, since each map
    // has its own index.
    EXPECT_EQ(loadedMap->countOfIndexedTopicNodes(), 6);
}

TEST_F(IdentifierIndex, TaskResourcesAndAttachments)
{
    std::shared_ptr<VLDTaskResource> first, second;
    group([&] {
        first = root->createTaskResource();
        second = root->createTaskResource();
    });
    EXPECT_EQ(root->findTaskResourceById(second->vlObjectId()), second.get());
    // first is still held locally, so its identifier stays available and the undo can be checked
    // for the same object.
    group([&] { root->removeTaskResource(first); });
    EXPECT_EQ(root->findTaskResourceById(first->vlObjectId()), nullptr);
    undo->undo();
    EXPECT_EQ(root->findTaskResourceById(first->vlObjectId()), first.get());
    // A pooled resource read again from an element with another identifier.
    const QString former = second->vlObjectId();
    // Changing the attribute alone is not the step under test. It is the reading below that gives
    // the resource its new identifier and has to file it anew.
    second->element()->setAttribute(QStringLiteral("id"), QStringLiteral("RESOURCE-2"));
    group([&] { second->loadFromElement(second->element(), document.get()); });
    EXPECT_EQ(root->findTaskResourceById(former), nullptr);
    EXPECT_EQ(root->findTaskResourceById(QStringLiteral("RESOURCE-2")), second.get());
    group([&] { root->removeAllTaskResources(); });
    EXPECT_EQ(root->findTaskResourceById(QStringLiteral("RESOURCE-2")), nullptr);

    VLResourceManager *store = document->resourceManager();
    undo->disableUndoRegistration();
    const auto file =
        store->resourceWithData("file", QStringLiteral("f.txt"), VLResourceManager::AttachmentResourceKind);
    // The image is put together by hand and registered under the image kind, so that the store
    // holds a resource which the attachment look-up has to leave out.
    const auto image = VLDResource::initWithDocument(document.get());
    image->setContentHash(QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    image->setUrl(QStringLiteral("Images/picture.png"));
    ASSERT_TRUE(store->registerResource(image, VLResourceManager::ImageResourceKind));
    ASSERT_TRUE(file);
    EXPECT_EQ(store->findAttachmentById(file->vlObjectId()), file);
    EXPECT_EQ(store->findAttachmentById(image->vlObjectId()), nullptr) << "an image is no attachment";
    store->unregisterResource(file);
    EXPECT_EQ(store->findAttachmentById(file->vlObjectId()), nullptr);
    undo->enableUndoRegistration();
}

// Identifiers in the model's UUID form are filed by their bits; every other
// text by itself: a text is found only as it was filed, never by another
// spelling of the same UUID.
TEST(IdentifierKeys, UuidFormsAndOtherTextsAreFoundOnlyAsFiled)
{
    using Index = VLIdentifierIndex<int>;
    Index::Key key;
    const QString upper = QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848A");
    // The accepted form has 36 characters, upper-case digits and dashes in four fixed places,
    // without braces.
    EXPECT_TRUE(VLIdentifierKey::parse(upper, &key));
    // Each text breaks one point of the form: letter case, braces, a missing digit, G just past F,
    // a digit in a dash's place. U+0141 and U+0130 end in the bytes 41 and 30, the codes of 'A'
    // and '0', so a reader that cut characters down to one byte would wrongly accept them.
    for (const QString &other :
         {QStringLiteral("b97790a3-11ca-49bf-8cd3-34b09d4d848a"),
          QStringLiteral("{B97790A3-11CA-49BF-8CD3-34B09D4D848A}"),
          QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848"), QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848G"),
          QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848a"),
          QStringLiteral("B97790A3011CA-49BF-8CD3-34B09D4D848A"),
          QString(QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848")) + QChar(0x0141),
          QString(QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848")) + QChar(0x0130),
          QStringLiteral("------------------------------------"), QString()})
        EXPECT_FALSE(VLIdentifierKey::parse(other, &key)) << qPrintable(other);

    // Only the addresses of these numbers matter: they stand for the filed objects.
    int a = 0, b = 0, c = 0;
    Index index;
    index.insert(upper, &a);
    index.insert(upper.toLower(), &b);
    index.insert(QStringLiteral("topic-7"), &c);
    // Starts as true so that the check below proves single() sets the flag to false rather than
    // leaving it alone.
    bool several = true;
    EXPECT_EQ(index.single(upper, &several), &a);
    EXPECT_FALSE(several);
    EXPECT_EQ(index.single(upper.toLower(), &several), &b);
    EXPECT_EQ(index.single(QStringLiteral("topic-7"), &several), &c);
    // Differs from a filed identifier in the last digit only. Null together with a false flag
    // means that nothing is filed there.
    EXPECT_EQ(index.single(QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848B"), &several), nullptr);
    EXPECT_FALSE(several);
    EXPECT_EQ(index.size(), 3);
}

// The 4 last digits share bits with the dashes' places: keys stay distinct
// however the digits fall, and both ways of reading give the same key.
TEST(IdentifierKeys, DistinctIdentifiersGiveDistinctKeys)
{
    using Index = VLIdentifierIndex<int>;
    // A fixed seed makes each run use the same identifiers, so a failure can be repeated.
    QRandomGenerator random(17);
    std::set<std::pair<quint64, quint64>> seen;
    QStringList identifiers;
    const QString base = QStringLiteral("00000000-0000-0000-0000-000000000000");
    // Each single place set to each digit, then random ones.
    for (int place = 0; place < 36; ++place) {
        if (base.at(place) == QLatin1Char('-'))
            continue;
        // 32 places with 16 digits give 512 texts, but setting a 0 gives the base again each time,
        // so 481 of them are distinct.
        for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
            QString identifier = base;
            identifier[place] = digit;
            identifiers.append(identifier);
        }
    }
    for (int i = 0; i < 2000; ++i) {
        QString identifier = base;
        for (QChar &character : identifier)
            if (character != QLatin1Char('-'))
                character = QLatin1Char("0123456789ABCDEF"[random.bounded(16)]);
        identifiers.append(identifier);
    }
    // The last check compares the number of keys with the number of texts, so a repeated text
    // would look like two texts sharing a key.
    identifiers.removeDuplicates();
    for (const QString &identifier : std::as_const(identifiers)) {
        Index::Key wide, narrow;
        ASSERT_TRUE(VLIdentifierKey::parse(identifier, &wide)) << qPrintable(identifier);
        // This reader is given a bare pointer and no length, so the text handed to it has to be a
        // full identifier, as each one in this list is.
        ASSERT_TRUE(VLIdentifierKey::parseNarrow(reinterpret_cast<const char16_t *>(identifier.constData()), &narrow));
        EXPECT_TRUE(wide == narrow) << qPrintable(identifier);
        // The key gives back the text it was parsed from.
        EXPECT_EQ(wide.toString(), identifier);
        seen.insert({wide.high, wide.low});
    }
    // The set holds the two halves of each key as a pair. If two texts gave the same key, it would
    // be smaller than the list.
    EXPECT_EQ(seen.size(), size_t(identifiers.size()));
}

// An object's identifier gives back exactly the text it was given, whether
// it is held as its bits (the model's form) or as text (any other), and
// compares with texts as the text would.
TEST(IdentifierKeys, ObjectIdentifiersKeepTheirText)
{
    const QString upper = QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848A");
    // The five cases are the form held as bits, three texts held as they are, one of them empty,
    // and a null text.
    for (const QString &text : {upper, upper.toLower(), QStringLiteral("topic-7"), QStringLiteral(""), QString()}) {
        const VLObjectIdentifier identifier(text);
        EXPECT_EQ(identifier.toString(), text);
        // QString treats null and empty as equal, so the comparison above would not notice one
        // turning into the other.
        EXPECT_EQ(identifier.toString().isNull(), text.isNull()) << qPrintable(text);
        EXPECT_EQ(identifier.isEmpty(), text.isEmpty());
        EXPECT_TRUE(identifier == text);
        EXPECT_FALSE(identifier != text);
        VLIdentifierKey key;
        // Only the upper-case UUID yields a key; the other four must report that they have none.
        EXPECT_EQ(identifier.key(&key), text == upper) << qPrintable(text);
        EXPECT_EQ(VLObjectIdentifier::fromUtf8(text.toUtf8()).toString(), text);
        VLObjectIdentifier copy;
        copy = identifier;
        EXPECT_TRUE(copy == identifier);
        // Assigning a text replaces what the copy held, whether bits or text. The check of the
        // source at the end of the loop shows that it was not changed along with the copy.
        copy = QStringLiteral("other");
        EXPECT_FALSE(copy == identifier);
        EXPECT_EQ(VLObjectIdentifier(identifier).toString(), text);
    }
    // One side is held as bits and the other as text of the same UUID in lower case. They must
    // differ in both directions, as the texts do.
    EXPECT_FALSE(VLObjectIdentifier(upper) == upper.toLower());
    EXPECT_FALSE(VLObjectIdentifier(upper.toLower()) == upper);
    EXPECT_FALSE(VLObjectIdentifier(upper) == VLObjectIdentifier(upper.toLower()));
    EXPECT_FALSE(VLObjectIdentifier(upper) == QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848B"));
}

// Identifiers as the keys of a table (the layout's and the canvas's): one
// put in under an identifier is found by an equal identifier and by its
// text, a moved one still finds it, and texts that differ in case or form
// stay apart.
TEST(IdentifierKeys, ObjectIdentifiersKeyTables)
{
    const QString upper = QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848A");
    // The position in this list is the value stored in the table, so a wrong match shows which
    // text it was confused with.
    const QList<QString> texts{upper,
                               upper.toLower(),
                               QStringLiteral("{") + upper + QStringLiteral("}"),
                               QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848B"),
                               QStringLiteral("topic-7"),
                               QString()};
    QHash<VLObjectIdentifier, qsizetype> table;
    for (qsizetype i = 0; i < texts.size(); ++i)
        table.insert(VLObjectIdentifier(texts.at(i)), i);
    // A smaller table would mean that two of the texts were taken for the same key.
    ASSERT_EQ(table.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString &text = texts.at(i);
        const VLObjectIdentifier identifier(text);
        // Equal identifiers built separately must hash alike under the same seed, or a QHash could
        // miss an entry that is there.
        EXPECT_EQ(qHash(identifier, 7), qHash(VLObjectIdentifier(text), 7)) << qPrintable(text);
        // -1 is the answer for an absent key and cannot be a position in the list.
        EXPECT_EQ(table.value(identifier, -1), i) << qPrintable(text);
        EXPECT_EQ(table.value(text, -1), i) << qPrintable(text);
        VLObjectIdentifier source(text);
        VLObjectIdentifier moved(std::move(source));
        EXPECT_EQ(table.value(moved, -1), i) << qPrintable(text);
        VLObjectIdentifier assigned(QStringLiteral("other"));
        // The target held another text before, so this also tests that the move replaces old
        // contents. moved is not read afterwards.
        assigned = std::move(moved);
        EXPECT_EQ(assigned.toString(), text);
        EXPECT_EQ(table.value(assigned, -1), i) << qPrintable(text);
    }
    EXPECT_FALSE(table.contains(VLObjectIdentifier(QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848C"))));
}

// Several objects under one identifier: each is listed, and taking one out
// leaves the others found (the first filed may go first).
TEST(IdentifierKeys, SeveralUnderOneIdentifier)
{
    using Index = VLIdentifierIndex<int>;
    // Run once for an identifier filed by its bits and once for one filed as text, since both ways
    // have to handle several objects.
    for (const QString &identifier : {QStringLiteral("B97790A3-11CA-49BF-8CD3-34B09D4D848A"), QStringLiteral("x")}) {
        int a = 0, b = 0, c = 0;
        Index index;
        index.insert(identifier, &a);
        index.insert(identifier, &b);
        index.insert(identifier, &c);
        bool several = false;
        // Null here does not mean absent: the flag tells several objects apart from none, so a
        // caller has to look at both.
        EXPECT_EQ(index.single(identifier, &several), nullptr);
        EXPECT_TRUE(several);
        QList<int *> all = index.values(identifier);
        // Both lists are sorted because the order in which values() gives the objects is not part
        // of what is tested.
        std::sort(all.begin(), all.end());
        QList<int *> expected{&a, &b, &c};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(all, expected);
        EXPECT_TRUE(index.contains(identifier, &b));
        EXPECT_EQ(index.remove(identifier, &a), 1);
        EXPECT_FALSE(index.contains(identifier, &a));
        EXPECT_TRUE(index.contains(identifier, &b));
        EXPECT_TRUE(index.contains(identifier, &c));
        // Removing the same pair again takes out nothing, and in particular not one of the other
        // objects under that identifier.
        EXPECT_EQ(index.remove(identifier, &a), 0);
        EXPECT_EQ(index.remove(identifier, &c), 1);
        // With a and c gone one object is left, so single() answers again and clears the flag.
        EXPECT_EQ(index.single(identifier, &several), &b);
        EXPECT_FALSE(several);
        EXPECT_EQ(index.remove(identifier, &b), 1);
        EXPECT_TRUE(index.isEmpty());
        EXPECT_EQ(index.single(identifier, &several), nullptr);
    }
}

// Many UUIDs filed and taken out in a random order (runs of the probed
// table close over the gaps they leave), checked against a plain map after
// each step of a batch.
TEST(IdentifierKeys, ManyFiledAndTakenOutStayFound)
{
    using Index = VLIdentifierIndex<int>;
    QRandomGenerator random(5);
    // Sized once and not changed later, so the addresses put in the index stay valid throughout.
    std::vector<int> objects(3000);
    std::map<QString, int *> filed;
    Index index;
    // Takes the generator by reference, so identifiers and shuffles draw from one repeatable
    // sequence. bounded(16) gives 0 to 15, one for each digit.
    const auto uuid = [&random] {
        QString identifier = QStringLiteral("00000000-0000-0000-0000-000000000000");
        for (QChar &character : identifier)
            if (character != QLatin1Char('-'))
                character = QLatin1Char("0123456789ABCDEF"[random.bounded(16)]);
        return identifier;
    };
    // Taken out: no longer found (a look-up of an absent key stops early in
    // the probed run, and must never stop before a key that is there).
    std::set<QString> taken;
    // Compares the whole index with the plain map: same size, each filed identifier found, each
    // removed one not found. The lambda returns nothing, as ASSERT requires.
    const auto check = [&] {
        ASSERT_EQ(index.size(), qsizetype(filed.size()));
        for (const auto &[identifier, object] : filed) {
            bool several = true;
            ASSERT_EQ(index.single(identifier, &several), object) << qPrintable(identifier);
            ASSERT_FALSE(several);
        }
        for (const QString &identifier : taken) {
            bool several = true;
            ASSERT_EQ(index.single(identifier, &several), nullptr) << qPrintable(identifier);
            ASSERT_FALSE(several);
        }
    };
    // Later rounds insert into a table that already has entries and has been through removals.
    // Without repeated identifiers the rounds go from 3000 entries to 1000, from 4000 to 1334 and
    // from 4334 to 1445.
    for (int round = 0; round < 3; ++round) {
        for (int &object : objects) {
            const QString identifier = uuid();
            // An identifier filed twice would make single() report several objects, while the
            // plain map can hold only one.
            if (filed.count(identifier))
                continue;
            // An identifier drawn again after its removal is present once more, so it must leave
            // the list of absent ones.
            taken.erase(identifier);
            filed[identifier] = &object;
            index.insert(identifier, &object);
        }
        check();
        // The identifiers are copied first, since the loop below erases from the map.
        std::vector<QString> keys;
        for (const auto &entry : filed)
            keys.push_back(entry.first);
        // Shuffles the list by swapping each place, from the last down, with a random one at or
        // before it. Otherwise removal would follow the map's sorted order.
        for (size_t i = keys.size(); i > 1; --i)
            std::swap(keys[i - 1], keys[random.bounded(int(i))]);
        for (size_t i = 0; i < keys.size() * 2 / 3; ++i) {
            // The object is read from the plain map before the entry is erased there; the other
            // way round, filed[] would create a new entry with a null pointer.
            ASSERT_EQ(index.remove(keys[i], filed[keys[i]]), 1);
            filed.erase(keys[i]);
            taken.insert(keys[i]);
            // A full comparison after each removal would be slow, so it runs for i = 0, 500, 1000
            // and 1500 in the first round, in the middle of the removals.
            if (i % 500 == 0)
                check();
        }
        check();
        // Squeezing may change how the entries are stored but not what is found, so the same check
        // has to hold before and after.
        index.squeeze();
        check();
    }
    index.clear();
    EXPECT_TRUE(index.isEmpty());
    bool several = false;
    // The plain map was not cleared and still has the entries left by the last round, so its first
    // identifier was in the index until just now.
    EXPECT_EQ(index.single(filed.begin()->first, &several), nullptr);
}
