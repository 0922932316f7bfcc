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
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

struct IdentifierIndex : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    std::shared_ptr<VLPersistentDocument> document;
    VLDDocument *root = nullptr;
    VLDMap *map = nullptr;
    VLUndoManager *undo = nullptr;
    NodePtr central, a, a1, a1x, b;

    void SetUp() override
    {
        VLLogger::addAppender(memory);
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
        undo->removeAllActions();
        undo->setGroupsByEvent(false);
    }
    void TearDown() override { VLLogger::removeAppender(memory); }

    // Every node of the branch is found by its identifier in the map and
    // the document, or none is.
    void expectFound(const NodePtr &top, bool found, const char *when)
    {
        for (const NodePtr &node : top->selfAndAllSubtopics()) {
            EXPECT_EQ(map->findTopicNodeById(node->vlObjectId()), found ? node.get() : nullptr) << when;
            EXPECT_EQ(root->findTopicNodeById(node->vlObjectId()), found ? node.get() : nullptr) << when;
        }
    }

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
    undo->undo();
    expectFound(made, false, "after undoing the insertion");
    undo->redo();
    expectFound(made, true, "after redoing the insertion");

    const int indexed = map->countOfIndexedTopicNodes();
    group([&] { central->deleteChild(a); });
    expectFound(a, false, "after deleting the branch");
    EXPECT_EQ(map->countOfIndexedTopicNodes(), indexed - 4);
    undo->undo();
    expectFound(a, true, "after undoing the deletion");
    undo->redo();
    expectFound(a, false, "after redoing the deletion");
    undo->undo();
    expectFound(a, true, "after undoing again");
    EXPECT_EQ(map->countOfIndexedTopicNodes(), indexed);

    // Moves keep the branch filed once; a move into a detached node takes it
    // out, and a removed node's own children go with it.
    group([&] { a->moveChild(a1, b, 0); });
    expectFound(a1, true, "after a move");
    EXPECT_EQ(map->countOfIndexedTopicNodes(), indexed);
    group([&] { b->removeAllChildren(); });
    expectFound(a1, false, "after removing all children");
    undo->undo();
    expectFound(a1, true, "after undoing that");

    // A node that gets a new identifier is filed under it.
    const QString former = a1->vlObjectId();
    a1->chooseNewObjectID();
    EXPECT_EQ(map->findTopicNodeById(former), nullptr);
    EXPECT_EQ(map->findTopicNodeById(a1->vlObjectId()), a1.get());
}

TEST_F(IdentifierIndex, NodesThatGoAwayLeaveNoEntry)
{
    undo->disableUndoRegistration();
    QString identifier;
    {
        NodePtr gone = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("gone"));
        identifier = gone->vlObjectId();
        a->removeChild(gone);
    }
    EXPECT_EQ(map->findTopicNodeById(identifier), nullptr);

    // A map destroyed before its nodes: the nodes outlive it unfiled, and
    // going later they touch no map.
    NodePtr survivor;
    {
        const auto other = root->createMap();
        survivor = other->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("x"));
        EXPECT_EQ(root->findTopicNodeById(survivor->vlObjectId()), survivor.get());
        root->removeMap(other);
    }
    EXPECT_EQ(root->findTopicNodeById(survivor->vlObjectId()), nullptr);
    survivor.reset();
    undo->enableUndoRegistration();
}

TEST_F(IdentifierIndex, LinkLinesOldIdentifiersAndDuplicates)
{
    NodePtr line;
    group([&] { line = VLDTopicNode::createLinkLineFromTopicNode(a1, b); });
    EXPECT_EQ(map->findTopicNodeById(line->vlObjectId()), line.get());
    group([&] { central->deleteChild(b); });
    EXPECT_EQ(map->findTopicNodeById(line->vlObjectId()), nullptr) << "a line touching a deleted branch goes";
    undo->undo();
    EXPECT_EQ(map->linkLines().size(), 1);
    EXPECT_EQ(map->countOfIndexedTopicNodes(), 6);
    EXPECT_EQ(map->findTopicNodeById(line->vlObjectId()), line.get());

    a1->setOldObjectId(QStringLiteral("first"));
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("first")), a1.get());
    a1->setOldObjectId(QStringLiteral("second"));
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("first")), nullptr);
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("second")), a1.get());
    // Two nodes under one old identifier: the first in tree order answers.
    b->setOldObjectId(QStringLiteral("second"));
    a1x->setOldObjectId(QStringLiteral("second"));
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("second")), a1.get());
    a1->setOldObjectId(QString());
    EXPECT_EQ(root->findTopicNodeByOldId(QStringLiteral("second")), a1x.get());
    EXPECT_EQ(root->findTopicNodeByOldId(QString()), nullptr);
}

TEST_F(IdentifierIndex, FollowsPasteAndItsUndo)
{
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    QList<NodePtr> pasted;
    group([&] { pasted = b->pasteTopicNodesFromDictionary(copied); });
    ASSERT_EQ(pasted.size(), 1);
    const QList<NodePtr> branch = pasted.first()->selfAndAllSubtopics();
    ASSERT_EQ(branch.size(), 3);
    expectFound(pasted.first(), true, "right after the paste");
    EXPECT_EQ(root->findTopicNodeByOldId(a1x->vlObjectId()), branch.at(2).get());
    EXPECT_EQ(root->findTopicNodeById(a1x->vlObjectId()), a1x.get()) << "the source keeps its identifier";

    undo->undo();
    expectFound(pasted.first(), false, "after undoing the paste");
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
    undo->removeAllActions();
    EXPECT_EQ(root->findTopicNodeById(there->vlObjectId()), there.get());
    group([&] { root->removeMap(second); });
    EXPECT_EQ(root->findTopicNodeById(there->vlObjectId()), nullptr);
    undo->undo();
    EXPECT_EQ(root->findTopicNodeById(there->vlObjectId()), there.get());

    // Loading: every node and link line of the saved map is found.
    group([&] { VLDTopicNode::createLinkLineFromTopicNode(a1x, b); });
    const QString content = document->documentXML()->XMLString();
    const QString styleSheet = document->styleSheetXML()->XMLString();
    auto loaded = std::make_shared<VLPersistentDocument>();
    VLError error;
    ASSERT_TRUE(loaded->readFromXMLDocuments(VLXMLDocument::initWithXMLString(content, VLXMLNodeOptionsNone, nullptr),
                                             VLXMLDocument::initWithXMLString(styleSheet, VLXMLNodeOptionsNone, nullptr),
                                             nullptr, {}, &error))
        << qPrintable(error.description());
    VLDDocument *loadedRoot = loaded->vellumarDocument();
    VLDMap *loadedMap = loadedRoot->maps().first().get();
    for (VLDTopicNode *node : loadedMap->allTopicNodes())
        EXPECT_EQ(loadedRoot->findTopicNodeById(node->vlObjectId()), node);
    EXPECT_EQ(loadedRoot->findTopicNodeById(a1x->vlObjectId())->topic()->plainTextTitle(), QStringLiteral("A1x"));
    ASSERT_EQ(loadedMap->linkLines().size(), 1);
    EXPECT_EQ(loadedRoot->findTopicNodeById(loadedMap->linkLines().first()->vlObjectId()),
              loadedMap->linkLines().first().get());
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
    group([&] { root->removeTaskResource(first); });
    EXPECT_EQ(root->findTaskResourceById(first->vlObjectId()), nullptr);
    undo->undo();
    EXPECT_EQ(root->findTaskResourceById(first->vlObjectId()), first.get());
    // A pooled resource read again from an element with another identifier.
    const QString former = second->vlObjectId();
    second->element()->setAttribute(QStringLiteral("id"), QStringLiteral("RESOURCE-2"));
    group([&] { second->loadFromElement(second->element(), document.get()); });
    EXPECT_EQ(root->findTaskResourceById(former), nullptr);
    EXPECT_EQ(root->findTaskResourceById(QStringLiteral("RESOURCE-2")), second.get());
    group([&] { root->removeAllTaskResources(); });
    EXPECT_EQ(root->findTaskResourceById(QStringLiteral("RESOURCE-2")), nullptr);

    VLResourceManager *store = document->resourceManager();
    undo->disableUndoRegistration();
    const auto file = store->resourceWithData("file", QStringLiteral("f.txt"), VLResourceManager::AttachmentResourceKind);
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
