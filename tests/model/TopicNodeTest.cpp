/*
 * Exercises VLDTopicNode first in a bare document, then inside a whole map document, where the
 * topic pool, the node tree, undo, notifications, link lines and thumbnails take part. Most tests
 * make an edit through the node or its topic and then compare both the object links and the XML
 * element, since the two must stay in step. Calls to vltest::processEvents() close the current
 * undo step, so they must stand between edits that are to be undone one by one. Setup that should
 * leave nothing on the undo stack runs with undo registration disabled, and registration is
 * enabled again before the edit under test.
 */
#include "MapDocumentFixture.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "model/VLThumbnailInvalidation.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "platform/VLXMLImpliedContent.h"
#include "styles/VLDLineStyle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>


namespace {

using ElementPtr = std::shared_ptr<VLXMLElement>;
using NodePtr = VLDTopicNode::NodePtr;

ElementPtr nodeElement(const QString &xml)
{
    return VLXMLElement::initWithXMLString(xml);
}

// Keeps document order and repeated names, so comparing the result with a list checks the order
// and number of the children as well as their names.
QStringList nodeChildNames(const ElementPtr &element)
{
    QStringList names;
    for (const ElementPtr &child : element->childElements())
        names.append(child->name());
    return names;
}

// Runs the callable and gives back the name of the VLException it throws. An empty result means
// that nothing was thrown, so a comparison with an expected name fails in that case too. An
// exception of another type is not caught here and reaches the test framework.
template <class F>
QString nodeExceptionName(F &&f)
{
    try {
        f();
    } catch (const VLException &exception) {
        return exception.name();
    }
    return QString();
}

// A node outside any document model: the type, capability and element rules.
struct TopicNodeAlone : ::testing::Test
{
    VLPersistentDocument document;
    // Bound to the manager owned by `document`, so it has to be declared after it: members are
    // initialised in the order of their declaration.
    VLUndoManager &undo = *document.undoManager();

    // Builds a node of the given type code without a parent, a map or a topic. Tests that need a
    // topic call createTopic() themselves.
    NodePtr node(int type)
    {
        // Making the node and setting its type would otherwise count as undoable edits. The
        // disabling call is paired with an enabling one before the return.
        undo.disableUndoRegistration();
        auto made = VLDTopicNode::initWithDocument(&document);
        made->setTopicNodeType(type);
        undo.enableUndoRegistration();
        return made;
    }
};

TEST_F(TopicNodeAlone, TypeWordsAndCodes)
{
    const QStringList words{QStringLiteral("Topic"),         QStringLiteral("Callout"),  QStringLiteral("Shape"),
                            QStringLiteral("FloatingTopic"), QStringLiteral("Boundary"), QStringLiteral("LinkLine")};
    // The index in the word list is the type code, so the order of the words matters: "Boundary"
    // stands at index 4 and must map to 4 and back.
    for (int code = 0; code < words.size(); ++code) {
        EXPECT_EQ(VLDTopicNode::topicNodeTypeFromString(words[code]), code);
        EXPECT_EQ(VLDTopicNode::stringFromTopicNodeType(code), words[code]);
    }
    // A null string and an empty one both read as code 0, so a missing word is no error.
    EXPECT_EQ(VLDTopicNode::topicNodeTypeFromString(QString()), 0);
    EXPECT_EQ(VLDTopicNode::topicNodeTypeFromString(QString("")), 0);
    // A code outside 0 to 5 falls back to "Topic" on either side of the range, whereas an unknown
    // word throws.
    EXPECT_EQ(VLDTopicNode::stringFromTopicNodeType(7), QStringLiteral("Topic"));
    EXPECT_EQ(VLDTopicNode::stringFromTopicNodeType(-1), QStringLiteral("Topic"));
    // The static conversion and the setter below refuse the same word under different exception
    // names, so code that catches one by name will not recognise the other.
    EXPECT_EQ(nodeExceptionName([] { VLDTopicNode::topicNodeTypeFromString(QStringLiteral("Cloud")); }),
              QStringLiteral("Unknown topic type"));

    const auto plain = node(0);
    EXPECT_EQ(nodeExceptionName([&] { plain->setType(QStringLiteral("Cloud")); }), QStringLiteral("InvalidTopicType"));
    EXPECT_EQ(plain->type(), QStringLiteral("Topic")) << "a refused word changes nothing";
    // Setting a null word is allowed and means "Topic". The attribute is still written out in full
    // instead of being left empty.
    plain->setType(QString());
    EXPECT_EQ(plain->type(), QStringLiteral("Topic"));
    EXPECT_EQ(plain->element()->attributeForName(u"type"), QStringLiteral("Topic"));
    // Setting the type by its code updates the attribute as well: 4 gives type="Boundary".
    plain->setTopicNodeType(4);
    EXPECT_TRUE(plain->isBoundary());
    EXPECT_EQ(plain->element()->attributeForName(u"type"), QStringLiteral("Boundary"));
}

TEST_F(TopicNodeAlone, CapabilitiesByType)
{
    // Columns: Topic, Callout, Shape, FloatingTopic, Boundary, LinkLine.
    struct Row
    {
        const char *name;
        // A pointer to a const member function lets one loop ask every question of the table, so a
        // new capability needs only a new row.
        bool (VLDTopicNode::*predicate)() const;
        // Indexed by type code, in the column order given above. Column 4, Boundary, for instance,
        // is true in the canHaveFill row alone.
        bool answers[6];
    };
    // The canAddSibling row is false throughout because node() gives its nodes no parent. It says
    // nothing about nodes that stand in a tree.
    const Row rows[] = {
        {"canAddChild", &VLDTopicNode::canAddChild, {true, true, false, true, false, false}},
        {"canAddShape", &VLDTopicNode::canAddShape, {true, true, false, true, false, false}},
        {"canHaveNotes", &VLDTopicNode::canHaveNotes, {true, true, false, true, false, false}},
        {"canAddTaskData", &VLDTopicNode::canAddTaskData, {true, true, false, true, false, false}},
        {"canAddLinkLine", &VLDTopicNode::canAddLinkLine, {true, true, true, true, false, false}},
        {"canHaveReflection", &VLDTopicNode::canHaveReflection, {true, true, true, true, false, true}},
        {"canGraft", &VLDTopicNode::canGraft, {true, false, false, false, false, false}},
        {"canAddSibling (no parent)", &VLDTopicNode::canAddSibling, {false, false, false, false, false, false}},
        {"canAddBoundary", &VLDTopicNode::canAddBoundary, {true, true, false, true, false, false}},
        {"canHaveContentImage", &VLDTopicNode::canHaveContentImage, {true, true, false, true, false, true}},
        {"canHaveFill", &VLDTopicNode::canHaveFill, {true, true, true, true, true, true}},
    };
    for (int type = 0; type < 6; ++type) {
        const auto subject = node(type);
        // The parentheses around the member access are required, because a call binds more tightly
        // than the ->* operator.
        for (const Row &row : rows)
            EXPECT_EQ((subject.get()->*row.predicate)(), row.answers[type]) << row.name << " of type " << type;
    }

    // Code 2 is a shape. It takes no children, yet the answer for a subtopic still depends on the
    // type asked for: 3 is allowed and 1 is not.
    const auto shape = node(2);
    EXPECT_FALSE(shape->canAddChild());
    EXPECT_TRUE(shape->canAddSubtopicOfType(3)) << "a floating topic can always be made";
    EXPECT_FALSE(shape->canAddSubtopicOfType(1));
    // 6 is the first code past the last type and -1 the one before the first. Both throw here,
    // while stringFromTopicNodeType() quietly answers "Topic" for such codes.
    EXPECT_EQ(nodeExceptionName([&] { shape->canAddSubtopicOfType(6); }),
              QStringLiteral("Don't know about that topic type"));
    EXPECT_EQ(nodeExceptionName([&] { shape->canAddSubtopicOfType(-1); }),
              QStringLiteral("Don't know about that topic type"));

    // The kind of document matters besides the type of node: a plain topic may carry task data in
    // the ordinary document of the table above, but not in a theme editor document, where it can
    // still take children.
    VLPersistentDocument themeEditor(VLPersistentDocument::ThemeEditorDocumentType);
    themeEditor.undoManager()->disableUndoRegistration();
    const auto inEditor = VLDTopicNode::initWithDocument(&themeEditor);
    EXPECT_FALSE(inEditor->canAddTaskData());
    EXPECT_TRUE(inEditor->canAddChild());
}

TEST_F(TopicNodeAlone, NewNodeElementAndViewRecord)
{
    const auto fresh = VLDTopicNode::initWithDocument(&document);
    EXPECT_EQ(fresh->element()->name(), QStringLiteral("topic-node"));
    // The identifier is written into the element as soon as the node is made, so the element can
    // be referred to before anything is saved.
    EXPECT_EQ(fresh->element()->attributeForName(u"id"), fresh->vlObjectId());
    EXPECT_EQ(fresh->element()->attributeForName(u"type"), QStringLiteral("Topic"))
        << "written as loading would write it, so a new document reads back unchanged";
    EXPECT_EQ(fresh->topicNodeType(), 0);
    // The view record is the only child element at first. There is no empty sub-topics element
    // waiting for children.
    EXPECT_EQ(nodeChildNames(fresh->element()), QStringList{QStringLiteral("topic-node-view")});
    ASSERT_TRUE(fresh->view() != nullptr);
    // The link runs both ways: the node holds its view, and the view finds its way back to the
    // node.
    EXPECT_EQ(fresh->view()->topicNode(), fresh);
    EXPECT_TRUE(fresh->view()->expandedInOutlineView());
    // Written with the style's ten empty sub-style elements and a fresh
    // children layout state, which the tree leaves out.
    const QString view = fresh->view()->element()->XMLString();
    // Only the two ends of the text are compared, the first sub-style here and the last one with
    // the layout state below. The sub-styles between them are not looked at.
    EXPECT_TRUE(view.startsWith(QStringLiteral("<topic-node-view><topic-node-style><callout-style/>")));
    EXPECT_TRUE(
        view.endsWith(QStringLiteral("<shape-style/></topic-node-style><children-layout-state "
                                     "previous-layout-angle=\"0.00000\"><layout-groups><layout-group-state "
                                     "previous-children-height=\"0.00000\" previous-children-displacement="
                                     "\"0.00000,0.00000\"/><layout-group-state previous-children-height="
                                     "\"0.00000\" previous-children-displacement=\"0.00000,0.00000\" "
                                     "name=\"Left\"/></layout-groups></children-layout-state></topic-node-view>")))
        << view.toStdString();
    {
        // What the tree holds, as the code that knows the view's form reads it.
        const VLXMLImpliedContent::LeanAccess lean;
        // While `lean` is alive, reads show what is really stored: the style element with no
        // sub-styles in it and no children layout state. The block ends its life so that the
        // checks below see the full form again.
        EXPECT_EQ(nodeChildNames(fresh->view()->element()), QStringList{QStringLiteral("topic-node-style")});
        EXPECT_EQ(fresh->view()->element()->firstElementForName(u"topic-node-style")->childElements().size(), 0u);
    }
    // Making a node does not start its observing. That is a separate step, which nodes in a
    // document tree have behind them.
    EXPECT_FALSE(fresh->isObserving());

    // A new record replaces the old one in the element.
    const auto record = VLDTopicMapView::initWithDocument(&document);
    // The count must stay at one, and the comparison is between pointers: the node's element takes
    // in the record's own element and not a copy of it.
    fresh->setView(record);
    ASSERT_EQ(fresh->element()->elementsForName(u"topic-node-view").size(), 1u);
    EXPECT_EQ(fresh->element()->firstElementForName(u"topic-node-view"), record->element());
}

TEST_F(TopicNodeAlone, LoadingFillsInIdentifierAndType)
{
    undo.disableUndoRegistration();
    const auto boundary =
        VLDTopicNode::initWithElement(nodeElement(QStringLiteral("<topic-node type=\"Boundary\"/>")), &document);
    // The XML has no id, so one is made while loading. 36 characters is the length of a UUID
    // written with its hyphens.
    EXPECT_EQ(boundary->vlObjectId().size(), 36);
    EXPECT_EQ(boundary->element()->attributeForName(u"id"), boundary->vlObjectId());
    EXPECT_TRUE(boundary->topic() == nullptr) << "a boundary needs no topic";
    EXPECT_EQ(boundary->element()->elementsForName(u"topic-node-view").size(), 1u) << "a missing view is made";
    EXPECT_TRUE(boundary->view()->expandedInOutlineView());

    // A content node naming no topic cannot load; neither can a strange type.
    EXPECT_EQ(nodeExceptionName([&] {
                  // With no type attribute the element counts as a Topic, which needs content. The
                  // identifier "nowhere" matches no topic in this document, so the load throws
                  // instead of giving a node without a topic.
                  VLDTopicNode::initWithElement(
                      nodeElement(QStringLiteral("<topic-node id=\"N\" topic-ref=\"nowhere\"/>")), &document);
              }),
              QStringLiteral("MissingTopic"));
    // Loading refuses an unknown word under the same exception name as setType(), not under the
    // one topicNodeTypeFromString() uses.
    EXPECT_EQ(nodeExceptionName([&] {
                  VLDTopicNode::initWithElement(nodeElement(QStringLiteral("<topic-node type=\"Cloud\"/>")), &document);
              }),
              QStringLiteral("InvalidTopicType"));
    undo.enableUndoRegistration();
}

TEST_F(TopicNodeAlone, OutsideADocumentTheTopicIsNotPooled)
{
    const auto lonely = node(0);
    lonely->createTopic();
    // createTopic() has to set up three things together: the node's topic, the topic's way back to
    // the node and the topic-ref attribute.
    ASSERT_TRUE(lonely->topic() != nullptr);
    EXPECT_EQ(lonely->topic()->topicNode(), lonely);
    EXPECT_EQ(lonely->element()->attributeForName(u"topic-ref"), lonely->topic()->vlObjectId());
    // Letting go of the topic removes the attribute altogether. An empty topic-ref is not left
    // behind.
    lonely->setTopic(nullptr);
    EXPECT_FALSE(lonely->element()->hasAttributeForName(u"topic-ref"));

    const auto line = node(5);
    // Asking a link line for a topic is not an error. The call simply leaves it without one, so
    // callers need to check topic() afterwards, as addChild() below does.
    line->createTopic();
    EXPECT_TRUE(line->topic() == nullptr) << "link lines and boundaries show no content";
    EXPECT_TRUE(line->derivedMap() == nullptr) << "a link line with unattached ends has no map";
}

// Nodes inside a whole document: pool, tree, undo, link lines.
struct TopicNodeInDocument : modeltest::MapDocumentFixture
{
    // Collects the notifications of one name from now on, whoever sends them, so it must be called
    // before the edit to be watched. The observer and the caller share the list, which therefore
    // lives as long as either of them needs it.
    std::shared_ptr<QList<VLNotification>> record(const QString &name)
    {
        auto seen = std::make_shared<QList<VLNotification>>();
        tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, [seen](const VLNotification &notification) { seen->append(notification); }));
        return seen;
    }

    // A new node of the type with a pooled topic titled `title`, appended to
    // `parent` as one undo step.
    NodePtr addChild(const NodePtr &parent, int type, const QString &title)
    {
        // The order counts. The type comes first because createTopic() gives boundaries and link
        // lines no topic, and the map is set before the topic is made so that the node already
        // belongs to the document by then.
        auto child = VLDTopicNode::initWithDocument(&document);
        child->setTopicNodeType(type);
        child->setMap(map);
        child->createTopic();
        // Null for boundaries and link lines, in which case the title is ignored.
        if (child->topic())
            child->topic()->setPlainTextTitle(title);
        parent->addChild(child);
        // Closes the undo step, so that the next undo() takes back this addition and not a later
        // edit along with it.
        vltest::processEvents();
        return child;
    }

    std::string mapXML() const { return map->element()->XMLString().toStdString(); }
    // Topics are stored in their own element under the root and not inside the map, so a test that
    // edits nodes has to compare both texts to see the whole effect.
    std::string topicsXML() const { return root->element()->firstElementForName(u"topics")->XMLString().toStdString(); }
};

TEST_F(TopicNodeInDocument, ChildrenEditsAreUndoneToTheSameXML)
{
    const std::string startMap = mapXML();
    const std::string startTopics = topicsXML();
    const auto a = addChild(central, 0, QStringLiteral("A"));
    const auto b = addChild(central, 1, QStringLiteral("B"));
    const auto a1 = addChild(a, 0, QStringLiteral("A1"));
    EXPECT_EQ(a1->parent(), a);
    EXPECT_EQ(a1->derivedMap(), map);
    EXPECT_EQ(central->children(), (QList<NodePtr>{a, b}));
    // The children sit in a wrapper element, in the same order as children(), and they are the
    // nodes' own elements. The checks below compare pointers, not text.
    const ElementPtr subTopics = central->element()->firstElementForName(u"sub-topics");
    ASSERT_TRUE(subTopics != nullptr);
    EXPECT_EQ(subTopics->childElements().at(0), a->element());
    EXPECT_EQ(subTopics->childElements().at(1), b->element());
    const std::string editedMap = mapXML();
    const std::string editedTopics = topicsXML();

    // Kept in a variable because removing the branch clears a1->topic(). Without it there would be
    // no identifier left to look for in the pool.
    const auto a1Topic = a1->topic();
    central->removeChild(a);
    vltest::processEvents();
    EXPECT_EQ(central->children(), QList<NodePtr>{b});
    EXPECT_TRUE(root->findTopicById(a1Topic->vlObjectId()) == nullptr) << "the branch's topics leave the pool";
    // Only `a` was removed by name, but its descendant a1 loses its topic too: the removal works
    // through the whole branch.
    EXPECT_TRUE(a1->topic() == nullptr);
    EXPECT_TRUE(a->isBeingRemoved());

    // One undo brings back everything the removal took apart: the tree, the pooled topics, the
    // observing of both nodes and the place of the view's element. The old handles a and a1 remain
    // valid for the restored nodes.
    undo.undo();
    EXPECT_EQ(mapXML(), editedMap);
    EXPECT_EQ(topicsXML(), editedTopics);
    EXPECT_TRUE(a->isObserving());
    EXPECT_TRUE(a1->isObserving());
    EXPECT_EQ(a1->topic()->topicNode(), a1);
    EXPECT_EQ(a->view()->element()->parent(), a->element());

    // Going back to the very start must give the exact opening text, so no edit may leave an empty
    // element or a stray topic behind.
    while (undo.canUndo())
        undo.undo();
    EXPECT_EQ(mapXML(), startMap);
    EXPECT_EQ(topicsXML(), startTopics);
    // Redo runs through the whole history, including the removal that was undone first: A, B and
    // A1 are added, then A goes with its branch, which leaves B alone.
    while (undo.canRedo())
        undo.redo();
    EXPECT_EQ(central->children().size(), 1);
    EXPECT_EQ(central->children().first(), b);
}

TEST_F(TopicNodeInDocument, RemovingAllChildrenAndUndoKeepsTheOrder)
{
    // With the three additions kept off the stack, the removal below is the step that undo() takes
    // back.
    undo.disableUndoRegistration();
    const auto a = addChild(central, 0, QStringLiteral("A"));
    const auto b = addChild(central, 0, QStringLiteral("B"));
    const auto c = addChild(central, 3, QStringLiteral("C"));
    undo.enableUndoRegistration();
    const std::string before = mapXML();
    central->removeAllChildren();
    // The wrapper element goes together with its last child. An empty one would make the text
    // differ from that of a node that never had children.
    EXPECT_TRUE(central->element()->firstElementForName(u"sub-topics") == nullptr);
    EXPECT_TRUE(central->view()->expandedInOutlineView());
    vltest::processEvents();
    undo.undo();
    EXPECT_EQ(central->children(), (QList<NodePtr>{a, b, c}));
    EXPECT_EQ(mapXML(), before);
}

TEST_F(TopicNodeInDocument, InsertionAnnouncesTheBranchAndTheParent)
{
    const auto added = record(VLTopicNodeAddedNotification);
    const auto leaving = record(VLTopicNodesWillBeRemovedNotification);
    const auto modified = record(VLTopicNodeDidModifyChildrenNotification);
    const auto hierarchy = record(VLInvalidateThemeStyleHierarchy);
    const auto child = addChild(central, 0, QStringLiteral("A"));

    ASSERT_FALSE(added->isEmpty());
    // The sender is the map, so an observer can follow one map. The node itself travels in the
    // user info, wrapped in a variant.
    EXPECT_EQ(added->last().object(), map.get());
    EXPECT_EQ(VLObject::objectFromVariant(added->last().userInfo().value(QStringLiteral("topicNode"))), child.get());
    ASSERT_FALSE(modified->isEmpty());
    EXPECT_EQ(modified->last().object(), map.get());
    // This list names the parent whose children changed, not the child that was added.
    const QVariantList parents = modified->last().userInfo().value(QStringLiteral("topicNodes")).toList();
    ASSERT_EQ(parents.size(), 1);
    EXPECT_EQ(VLObject::objectFromVariant(parents.first()), central.get());
    EXPECT_FALSE(hierarchy->isEmpty());
    Q_UNUSED(leaving);

    // Emptied so that first() below belongs to the removal and not to anything sent during the
    // insertion.
    leaving->clear();
    central->removeChild(child);
    ASSERT_FALSE(leaving->isEmpty());
    // The removed node heads the list of affected topics.
    const QVariantList affected = leaving->first().userInfo().value(QStringLiteral("affectedTopics")).toList();
    EXPECT_EQ(VLObject::objectFromVariant(affected.first()), child.get());
}

TEST_F(TopicNodeInDocument, TopicLeavesThePoolWithItsLastNode)
{
    const auto a = addChild(central, 0, QStringLiteral("A"));
    const auto b = addChild(central, 0, QStringLiteral("B"));
    // These handles keep both topics alive after they leave the pool, so the end of the test can
    // check that undo restores the same objects and not copies.
    const auto shared = a->topic();
    const auto ownB = b->topic();
    vltest::processEvents();

    // The same topic again: nothing registered, nothing announced.
    const int steps = undo.undoCount();
    const auto willChange = record(QStringLiteral("TopicWillChange"));
    a->setTopic(shared);
    vltest::processEvents();
    EXPECT_EQ(undo.undoCount(), steps);
    EXPECT_TRUE(willChange->isEmpty());

    // b shows a's topic: b's own topic leaves the pool.
    const auto deleted = record(QStringLiteral("TopicWillBeDeleted"));
    b->setTopic(shared);
    // The new node joins at the end of the topic's list, so a stays in front of b.
    EXPECT_EQ(shared->topicNodes(), (QList<NodePtr>{a, b}));
    EXPECT_TRUE(root->findTopicById(ownB->vlObjectId()) == nullptr);
    // Only b's former topic is announced as deleted, since a shared topic that gains a node loses
    // nothing.
    ASSERT_EQ(deleted->size(), 1);
    EXPECT_EQ(deleted->first().object(), ownB.get());
    // Recording began before the repeated setTopic() above, so a count of one also confirms that
    // the repeated call stayed silent.
    EXPECT_EQ(willChange->size(), 1);
    EXPECT_EQ(b->element()->attributeForName(u"topic-ref"), shared->vlObjectId());
    vltest::processEvents();

    // a lets go: the topic stays, b still shows it.
    a->setTopic(nullptr);
    EXPECT_TRUE(root->findTopicById(shared->vlObjectId()) != nullptr);
    vltest::processEvents();

    // Two steps are taken back, newest first: a gets the shared topic again, then b returns to its
    // own, which goes back into the pool. Each topic ends with one node.
    undo.undo();
    undo.undo();
    EXPECT_EQ(root->findTopicById(ownB->vlObjectId()), ownB.get());
    EXPECT_EQ(b->topic(), ownB);
    EXPECT_EQ(ownB->topicNodes(), QList<NodePtr>{b});
    EXPECT_EQ(shared->topicNodes(), QList<NodePtr>{a});
}

TEST_F(TopicNodeInDocument, RootTitleChangeIsTheMapsTitle)
{
    const auto titles = record(QStringLiteral("MindMapTitleChanged"));
    const auto child = addChild(central, 0, QStringLiteral("A"));
    // Any value but zero will do. It makes the reset visible, since a changed title must drop the
    // cached height to 0 so that the row is measured again.
    central->setCachedRowHeight(20);
    child->setCachedRowHeight(20);
    // Discards whatever the setup sent, so that the next two edits are judged on their own.
    titles->clear();

    child->topic()->setPlainTextTitle(QStringLiteral("child"));
    EXPECT_EQ(child->cachedRowHeight(), 0.0);
    EXPECT_TRUE(titles->isEmpty());

    central->topic()->setPlainTextTitle(QStringLiteral("My map"));
    EXPECT_EQ(central->cachedRowHeight(), 0.0);
    ASSERT_EQ(titles->size(), 1);
    EXPECT_EQ(titles->first().object(), map.get());
}

TEST_F(TopicNodeInDocument, RoundTripGivesTheSameElement)
{
    const auto a = addChild(central, 0, QStringLiteral("A"));
    addChild(a, 1, QStringLiteral("callout"));
    // A boundary has no topic, so the title passed here is not used.
    addChild(a, 4, QString());
    addChild(central, 2, QStringLiteral("shape"));
    // The saved tree is central with A and a shape, and under A a callout followed by a boundary.
    // The counts and positions below follow from that.
    const QString saved = central->element()->XMLString();

    undo.disableUndoRegistration();
    // Loaded into the same document on purpose: the topic-ref attributes are looked up in its
    // pool, and the text of the node alone does not hold the topics.
    const auto loaded = VLDTopicNode::initWithElement(nodeElement(saved), &document);
    // Loading writes each view in the writer's form (layout state, shape
    // layout and its sides); from then on a round trip changes nothing.
    const QString once = loaded->element()->XMLString();
    const auto reloaded = VLDTopicNode::initWithElement(nodeElement(once), &document);
    undo.enableUndoRegistration();
    EXPECT_EQ(reloaded->element()->XMLString().toStdString(), once.toStdString());
    EXPECT_EQ(reloaded->children().size(), 2);
    EXPECT_EQ(loaded->children().size(), 2);
    EXPECT_TRUE(loaded->children().first()->children().at(1)->isBoundary());
    EXPECT_EQ(loaded->children().first()->topic(), a->topic()) << "the same pooled topic, found by identifier";
    loaded->prepareForDeletion();
}

TEST_F(TopicNodeInDocument, MissingTypeReadsAsTopic)
{
    // The first turn leaves the attribute out, the second writes it with an empty value. The
    // leading space belongs to the inserted text, so the first turn still gives well-formed XML.
    for (const QString &typeAttribute : {QString(), QStringLiteral(" type=\"\"")}) {
        undo.disableUndoRegistration();
        const auto node =
            VLDTopicNode::initWithElement(nodeElement(QStringLiteral("<topic-node id=\"X\"%1 topic-ref=\"%2\"/>")
                                                          .arg(typeAttribute, central->topic()->vlObjectId())),
                                          &document);
        undo.enableUndoRegistration();
        EXPECT_EQ(node->type(), QStringLiteral("Topic"));
        EXPECT_EQ(node->topicNodeType(), 0);
        EXPECT_EQ(node->element()->attributeForName(u"type"), QStringLiteral("Topic"));
        EXPECT_EQ(node->vlObjectId(), QStringLiteral("X"));
        EXPECT_EQ(node->topic(), central->topic());
        // Tears the node down before the next turn loads another one with the same identifier X.
        node->prepareForDeletion();
    }
}

TEST_F(TopicNodeInDocument, LinkLinesResolveTheirEnds)
{
    const auto a = addChild(central, 0, QStringLiteral("A"));
    const auto b = addChild(central, 0, QStringLiteral("B"));
    // Stands for a pasted node: its present identifier is new, while the line below still refers
    // to it by the former one.
    b->setOldObjectId(QStringLiteral("PASTED-FROM"));
    const QString xml =
        QStringLiteral("<topic-node id=\"L\" type=\"LinkLine\"><link-line-data start-topic-node-ref=\"%1\" "
                       "end-topic-node-ref=\"PASTED-FROM\" is-automatic-link-line=\"False\">"
                       "<control-points><control-point is-automatic=\"True\" location=\"1.00000,2.00000\"/>"
                       "</control-points><end-terminator type=\"3\" scale=\"1.5\"/></link-line-data>"
                       "</topic-node>")
            .arg(a->vlObjectId());
    undo.disableUndoRegistration();
    const auto line = VLDTopicNode::initWithElement(nodeElement(xml), &document);
    undo.enableUndoRegistration();
    EXPECT_TRUE(line->isLinkLine());
    EXPECT_EQ(line->linkLineStartTopicNode(), a);
    EXPECT_EQ(line->linkLineEndTopicNode(), b) << "found through the old identifier";
    EXPECT_EQ(line->isAutomaticLinkLine(), QVariant(false));
    // The control points are an optional list, so the test must stop here if there is none. The
    // lines below dereference it and take its first entry.
    ASSERT_TRUE(line->linkLineControlPoints().has_value());
    ASSERT_EQ(line->linkLineControlPoints()->size(), 1);
    EXPECT_EQ(line->linkLineControlPoints()->first()->location(), QPointF(1, 2));
    EXPECT_TRUE(line->topic() == nullptr);
    EXPECT_EQ(line->derivedMap(), map) << "through its start node";
    const ElementPtr data = line->element()->firstElementForName(u"link-line-data");
    // The reference found through the old identifier is rewritten to b's present one, so the next
    // load no longer depends on the old one.
    EXPECT_EQ(data->attributeForName(u"end-topic-node-ref"), b->vlObjectId());

    // The terminators live in the view's line style and are written back
    // into `link-line-data` whenever the style changes them.
    const auto style = line->view()->lineStyle();
    ASSERT_TRUE(style != nullptr);
    EXPECT_EQ(style->lineEndTerminator().toInt(), 3);
    EXPECT_EQ(style->lineEndTerminatorScale().toDouble(), 1.5);
    EXPECT_TRUE(data->firstElementForName(u"start-terminator") == nullptr) << "no terminator, no element";
    const QString loadedXML = line->element()->XMLString();
    undo.disableUndoRegistration();
    const auto again = VLDTopicNode::initWithElement(nodeElement(loadedXML), &document);
    // The line was read without a view and got a new one; reading that view
    // writes it in full once, and from then on a saved line reads back the same.
    const QString againXML = again->element()->XMLString();
    const auto third = VLDTopicNode::initWithElement(nodeElement(againXML), &document);
    EXPECT_EQ(third->element()->XMLString().toStdString(), againXML.toStdString())
        << "a saved line reads back the same";
    third->prepareForDeletion();
    undo.enableUndoRegistration();

    // These lines were loaded on their own and not added to the tree, so observing is started by
    // hand. Both listen at once to show that each answers only to its own style.
    line->startObserving();
    again->startObserving();
    // The change is made on the style alone. The observing line must carry it over into its own
    // `link-line-data`, where the missing start-terminator element is created with type 5.
    style->setLineStartTerminator(5);
    const ElementPtr start = data->firstElementForName(u"start-terminator");
    ASSERT_TRUE(start != nullptr);
    EXPECT_EQ(start->attributeForName(u"type"), QStringLiteral("5"));
    EXPECT_TRUE(again->element()->firstElementForName(u"link-line-data")->firstElementForName(u"start-terminator")
                == nullptr)
        << "another line's style is not this line's";
    // An invalid variant means that no scale is set, so the attribute goes. The element itself
    // stays, because the end terminator still has its type 3.
    style->setLineEndTerminatorScale(QVariant());
    EXPECT_FALSE(data->firstElementForName(u"end-terminator")->hasAttributeForName(u"scale"));
    again->stopObserving();
    // Closes the step holding the style changes. Otherwise the undo further down would take them
    // back together with the teardown, and the texts would differ.
    vltest::processEvents();

    // Tearing the line down and undoing gives back the same element, line
    // style included.
    const std::string beforeDeletion = line->element()->XMLString().toStdString();
    // Tearing down drops the view and the ends of the line, but as an undoable step.
    line->prepareForDeletion();
    EXPECT_TRUE(line->view() == nullptr);
    EXPECT_TRUE(line->linkLineStartTopicNode() == nullptr);
    vltest::processEvents();
    undo.undo();
    ASSERT_TRUE(line->view() != nullptr);
    EXPECT_EQ(line->view()->lineStyle(), style);
    EXPECT_EQ(line->linkLineStartTopicNode(), a);
    EXPECT_EQ(line->element()->XMLString().toStdString(), beforeDeletion);
    // Undo also resumes the observing that was on before the teardown, so it has to be stopped by
    // hand once more at the end.
    EXPECT_TRUE(line->isObserving());
    line->stopObserving();
}

TEST_F(TopicNodeInDocument, LinkLineWithAMissingEndAsksTheUser)
{
    auto presenter = std::make_shared<VLScriptedAlertPresenter>();
    // The loader asks its question through the shared presenter, so the scripted one must be in
    // place before the first load.
    VLAlertPresenter::setSharedPresenter(presenter);
    // One end is empty and the other names a node that does not exist. Only the second counts as
    // an error worth asking about.
    const QString xml = QStringLiteral("<topic-node type=\"LinkLine\"><link-line-data start-topic-node-ref=\"\" "
                                       "end-topic-node-ref=\"GONE\"/></topic-node>");
    undo.disableUndoRegistration();

    // Nobody answers: the default button, No, stops loading.
    EXPECT_EQ(nodeExceptionName([&] { VLDTopicNode::initWithElement(nodeElement(xml), &document); }),
              QStringLiteral("LinkLineLoadError"));
    // The test must stop here if no alert was shown, since the next line takes the first one.
    ASSERT_EQ(presenter->shownAlerts().size(), 1) << "an empty start asks nothing";
    const VLAlert shown = presenter->shownAlerts().first();
    EXPECT_EQ(shown.messageText, QStringLiteral("Link Line Loading Error"));
    EXPECT_EQ(shown.buttonTitles, (QStringList{QStringLiteral("No"), QStringLiteral("Yes")}));
    EXPECT_TRUE(shown.informativeText.contains(QStringLiteral("GONE")));
    EXPECT_EQ(shown.alertStyle, VLAlertStyle::Critical);
    // The failure is also logged with the missing identifier, whatever the user answers.
    EXPECT_TRUE(
        memory->containsMessage(QStringLiteral("Error loading link line. Topic node with id GONE was not found.")));

    // Yes: the line loads without that end, for its map to drop.
    presenter->enqueueAnswerWithTitle(QStringLiteral("Yes"));
    // The same text loads this time because the answer was queued beforehand: the question is put
    // and settled inside this call.
    const auto line = VLDTopicNode::initWithElement(nodeElement(xml), &document);
    undo.enableUndoRegistration();
    ASSERT_TRUE(line != nullptr);
    EXPECT_TRUE(line->linkLineStartTopicNode() == nullptr);
    EXPECT_TRUE(line->linkLineEndTopicNode() == nullptr);
}

TEST_F(TopicNodeInDocument, ThumbnailsHearOfChangedNodes)
{
    QList<VLDTopicNode *> changed;
    VLThumbnailInvalidation::setHandler([&changed](VLDTopicNode *node) { changed.append(node); });
    const auto a = addChild(central, 0, QStringLiteral("A"));
    // Adding a child changes the parent as well, so the parent is reported too.
    EXPECT_TRUE(changed.contains(central.get()));
    changed.clear();
    a->topic()->setPlainTextTitle(QStringLiteral("retitled"));
    // The lists must be equal: a new title reports its own node once and leaves the parent out.
    EXPECT_EQ(changed, QList<VLDTopicNode *>{a.get()});

    VLPersistentDocument offscreen(VLPersistentDocument::ImageGenerationDocumentType);
    offscreen.undoManager()->disableUndoRegistration();
    const auto elsewhere = VLDTopicNode::initWithDocument(&offscreen);
    elsewhere->createTopic();
    // Drops anything reported while the node and its topic were made, so only the title change
    // below counts.
    changed.clear();
    elsewhere->topic()->setPlainTextTitle(QStringLiteral("not drawn"));
    EXPECT_TRUE(changed.isEmpty()) << "only ordinary documents keep thumbnails";
}

TEST_F(TopicNodeInDocument, NonMemberRemovalFromATopicDoesNothing)
{
    const auto a = addChild(central, 0, QStringLiteral("A"));
    const auto b = addChild(central, 0, QStringLiteral("B"));
    const int steps = undo.undoCount();
    const auto topic = a->topic();
    // b shows its own topic and is not in this topic's list. Neither this call nor the one with
    // null may register an undo step or disturb the list.
    topic->removeTopicNode(b);
    topic->removeTopicNode(nullptr);
    vltest::processEvents();
    EXPECT_EQ(undo.undoCount(), steps);
    EXPECT_EQ(topic->topicNodes(), QList<NodePtr>{a});
}

} // namespace

namespace {

// The same fixture under another name, so that the tests of a topic's node list form a suite of
// their own.
struct TopicMembership : TopicNodeInDocument
{};

TEST_F(TopicMembership, ATopicKeepsItsNodesInOrderThroughEditsAndUndo)
{
    const auto a = addChild(central, 0, QStringLiteral("A"));
    const auto topic = a->topic();
    ASSERT_TRUE(topic != nullptr);
    // These three nodes have no parent and are handed straight to the topic, so the test reaches
    // its list without going through setTopic() or the tree.
    const auto b = VLDTopicNode::initWithDocument(&document);
    const auto c = VLDTopicNode::initWithDocument(&document);
    const auto d = VLDTopicNode::initWithDocument(&document);
    EXPECT_EQ(topic->topicNodes(), QList<NodePtr>{a});
    EXPECT_EQ(topic->topicNode(), a);

    // In front of the only node, at the end, between: each step on its own.
    topic->insertObject(b, 0);
    vltest::processEvents();
    topic->addTopicNode(c);
    vltest::processEvents();
    // The list is now b, a, c, so index 2 puts d in front of c and gives b, a, d, c.
    topic->insertObject(d, 2);
    vltest::processEvents();
    // a is already in the list, at index 1, so inserting it again must not create a fifth entry.
    topic->insertObject(a, 1);
    EXPECT_EQ(topic->topicNodes(), (QList<NodePtr>{b, a, d, c})) << "a node shows a topic once";
    EXPECT_EQ(topic->countOfTopicNodes(), 4);
    // topicNode() is the head of the list. It was a at the start and became b with the insertion
    // at index 0.
    EXPECT_EQ(topic->topicNode(), b);

    topic->removeTopicNode(d);
    vltest::processEvents();
    EXPECT_EQ(topic->topicNodes(), (QList<NodePtr>{b, a, c}));
    // d has to come back at index 2. Appending it would give b, a, c, d.
    undo.undo();
    EXPECT_EQ(topic->topicNodes(), (QList<NodePtr>{b, a, d, c})) << "back where it stood";

    topic->removeAllTopicNodes();
    vltest::processEvents();
    EXPECT_EQ(topic->countOfTopicNodes(), 0);
    EXPECT_TRUE(topic->topicNode() == nullptr);
    // The whole list returns in one undo, in its former order.
    undo.undo();
    EXPECT_EQ(topic->topicNodes(), (QList<NodePtr>{b, a, d, c}));

    // Down to one again, then a second: the order holds either way.
    undo.disableUndoRegistration();
    // From here the list goes from empty to c, then to a, c, back to empty and on to d, so it
    // passes between none, one and several nodes in both directions.
    topic->removeAllTopicNodes();
    topic->addTopicNode(c);
    topic->insertObject(a, 0);
    EXPECT_EQ(topic->topicNodes(), (QList<NodePtr>{a, c}));
    topic->removeTopicNode(a);
    topic->removeTopicNode(c);
    topic->addTopicNode(d);
    EXPECT_EQ(topic->topicNodes(), QList<NodePtr>{d});
    undo.enableUndoRegistration();
}

TEST_F(TopicMembership, NodesThatAreGoneDropOut)
{
    const auto a = addChild(central, 0, QStringLiteral("A"));
    const auto topic = a->topic();
    ASSERT_TRUE(topic != nullptr);
    undo.disableUndoRegistration();
    // Covers a list with a single node and one with several. In the second case a goes in first
    // and must outlive the node that disappears.
    for (const bool alone : {true, false}) {
        SCOPED_TRACE(alone ? "the only node" : "one of several");
        topic->removeAllTopicNodes();
        if (!alone)
            topic->addTopicNode(a);
        {
            // The only strong handle is local to this block. The topic does not keep its nodes
            // alive, so this one is destroyed at the closing brace without being removed from the
            // list.
            const auto gone = VLDTopicNode::initWithDocument(&document);
            topic->addTopicNode(gone);
            EXPECT_EQ(topic->countOfTopicNodes(), alone ? 1 : 2);
        }
        // The destroyed node must not show up as a null entry: the list is empty when it stood
        // alone and holds just a otherwise.
        EXPECT_EQ(topic->topicNodes(), alone ? QList<NodePtr>{} : QList<NodePtr>{a});
        const auto next = VLDTopicNode::initWithDocument(&document);
        topic->insertObject(next, 0);
        EXPECT_EQ(topic->topicNodes(), alone ? QList<NodePtr>{next} : (QList<NodePtr>{next, a}))
            << "an index counts the live nodes only";
        // The count leaves out the destroyed node too. Counting it would give 2 and 3 here instead
        // of 1 and 2.
        EXPECT_EQ(topic->countOfTopicNodes(), alone ? 1 : 2);
    }
    undo.enableUndoRegistration();
}

} // namespace
