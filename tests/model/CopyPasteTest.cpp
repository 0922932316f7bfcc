/*
 * Tests copying topic branches and whole maps into nested dictionaries and pasting them back, into
 * the same document or another. A typical test builds a small tree in the source, takes its
 * dictionary form, sometimes alters that form, and pastes it. It then compares titles,
 * identifiers, link lines, log lines or the document's XML, often across undo and redo. The
 * fixture's two documents and captured log are what the helpers work on. Tests that undo process
 * pending events first, so that each edit ends up in an undo step of its own.
 */
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSet>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Two open documents (a source and a target), with a resource cache of the
// test's own and the log lines written meanwhile.
struct CopyPaste : ::testing::Test
{
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
    QTemporaryDir cache;
    std::shared_ptr<VLPersistentDocument> source;
    std::shared_ptr<VLPersistentDocument> target;
    // Raw pointers into the two documents, usable only as long as source and target hold them.
    VLDMap *map = nullptr;
    VLDMap *targetMap = nullptr;

    void SetUp() override
    {
        // The log and the cache path are in place before the documents are made, so messages
        // written while they are opened are captured as well.
        VLLogger::addAppender(memory);
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), QStringLiteral("GlobalResourcesPath"));
        source = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        target = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        map = source->vellumarDocument()->selectedMap();
        targetMap = target->vellumarDocument()->selectedMap();
    }
    void TearDown() override
    {
        // The defaults and the logger are shared by the whole process. Left as they are, later
        // tests would write to this memory and be pointed at a directory that QTemporaryDir has
        // deleted.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("GlobalResourcesPath"));
        VLLogger::removeAppender(memory);
    }

    NodePtr child(const NodePtr &parent, const QString &title, int type = VLDTopicNode::TopicType)
    {
        // The node is given its type and joined to the tree before its topic is created. A type
        // that gets no topic, such as the boundary used further down, is returned without a title.
        auto node = VLDTopicNode::initWithDocument(parent->persistentDocument());
        node->setTopicNodeType(type);
        parent->addChild(node);
        node->createTopic();
        if (node->topic())
            node->topic()->setPlainTextTitle(title);
        return node;
    }

    // Both ends are set before the line joins the map. The line becomes a child of neither end; it
    // is found through the map's own list of link lines.
    NodePtr linkLine(VLDMap *owner, const NodePtr &from, const NodePtr &to)
    {
        auto line = VLDTopicNode::initWithDocument(owner->persistentDocument());
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        line->setLinkLineStartTopicNode(from);
        line->setLinkLineEndTopicNode(to);
        owner->addLinkLine(line);
        return line;
    }

    // Direct children only, in their order, so one comparison checks number, order and titles
    // together. A child without a topic is listed by its type word.
    static QStringList titles(const VLDTopicNode *node)
    {
        QStringList list;
        for (const auto &c : node->children())
            list.append(c->topic() ? c->topic()->plainTextTitle() : c->type());
        return list;
    }

    // Matches part of a message, and looks at everything logged since SetUp or since memory was
    // last cleared. A test that expects the same text more than once must clear in between, as the
    // depth test does.
    bool logged(const QString &text) const
    {
        for (const QString &message : memory->messages())
            if (message.contains(text))
                return true;
        return false;
    }

    // A branch "A" with children A1 (with A11) and A2 under the source root.
    NodePtr branch()
    {
        // Four nodes, each with a topic, which is where the increases of 4 in the topic counts
        // come from. Tests rely on A1 being the first child and A2 the last.
        const NodePtr a = child(map->rootTopicNode(), QStringLiteral("A"));
        const NodePtr a1 = child(a, QStringLiteral("A1"));
        child(a1, QStringLiteral("A11"));
        child(a, QStringLiteral("A2"));
        return a;
    }
};

// A pasted branch, node by node: type, title, notes and the identifier it
// was copied under.
QStringList describePastedBranch(const NodePtr &node)
{
    // The identifiers made anew by a paste are left out, so the results of two pastes of one copy
    // can be compared for equality. A node without a topic gives "-" as title and empty notes. A
    // branch top with notes might read "Topic|A|a note|" followed by the original's identifier.
    QStringList parts;
    for (const NodePtr &each : node->selfAndAllSubtopics()) {
        const auto topic = each->topic();
        parts.append(
            QStringLiteral("%1|%2|%3|%4")
                .arg(each->type(), topic ? topic->plainTextTitle() : QStringLiteral("-"),
                     topic && topic->notesRichTextElement() ? topic->notesRichTextElement()->stringValue() : QString(),
                     each->oldObjectId()));
    }
    return parts;
}

} // namespace

TEST_F(CopyPaste, NodeDictionaryCarriesItsPartsAndLeavesLinkLineChildrenOut)
{
    const NodePtr a = branch();
    const NodePtr b = child(map->rootTopicNode(), QStringLiteral("B"));
    const NodePtr line = linkLine(map, a, b);
    // Only B is selected, so the two forms below show the selection mark both absent and present.
    map->addTopicNodeToSelection(b.get());

    const QVariantMap form = a->dictionaryRepresentation();
    EXPECT_FALSE(form.contains(VLDTopicNode::IsSelectedKey));
    EXPECT_EQ(form.value(VLDTopicNode::OldObjectIdKey).toString(), a->vlObjectId());
    EXPECT_EQ(form.value(VLDTopicNode::TopicNodeTypeKey).toInt(), VLDTopicNode::TopicType);
    // A1 and A2 only; A11 sits one level down, in A1's own dictionary.
    EXPECT_EQ(form.value(VLDTopicNode::ChildrenKey).toList().size(), 2);
    EXPECT_TRUE(form.contains(VLDTopicNode::TopicKey));
    EXPECT_TRUE(form.contains(VLDTopicNode::ViewKey));
    EXPECT_EQ(form.value(VLDataObject::DocAddressKey).toString(), source->documentToken());
    EXPECT_FALSE(form.contains(VLDTopicNode::LinkLineStartTopicNodeKey));

    // The mark is the string YES and not a boolean, so code that reads it must compare
    // accordingly.
    EXPECT_EQ(b->dictionaryRepresentation().value(VLDTopicNode::IsSelectedKey).toString(), QStringLiteral("YES"));
    const QVariantMap lineForm = line->dictionaryRepresentation();
    // A line's form names its ends by the identifiers they had when copied. A paste therefore has
    // to translate them to the copies, which the link line tests below check.
    EXPECT_EQ(lineForm.value(VLDTopicNode::LinkLineStartTopicNodeKey).toString(), a->vlObjectId());
    EXPECT_EQ(lineForm.value(VLDTopicNode::LinkLineEndTopicNodeKey).toString(), b->vlObjectId());
}

TEST_F(CopyPaste, PastingIntoTheSameDocumentGivesNewIdentifiersAndNewTopics)
{
    const NodePtr a = branch();
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    const NodePtr root = map->rootTopicNode();

    QString reason;
    const QList<NodePtr> pasted = root->pasteTopicNodesFromDictionary(copied, -1, false, &reason);
    ASSERT_EQ(pasted.size(), 1) << qPrintable(reason);
    const NodePtr copy = pasted.first();
    EXPECT_EQ(titles(root.get()), (QStringList{QStringLiteral("A"), QStringLiteral("A")}));
    EXPECT_NE(copy->vlObjectId(), a->vlObjectId());
    // The copy remembers the identifier it was copied under. This is the link by which tests pair
    // a copy with its original.
    EXPECT_EQ(copy->oldObjectId(), a->vlObjectId());
    // The new identifier has to reach the XML element as well, or the written document and the
    // object would disagree about the node's name.
    EXPECT_EQ(copy->element()->attributeForName(u"id"), copy->vlObjectId());
    EXPECT_NE(copy->topic(), a->topic()) << "a paste makes topics of its own";
    EXPECT_EQ(copy->topic()->oldObjectId(), a->topic()->vlObjectId());
    EXPECT_EQ(titles(copy.get()), (QStringList{QStringLiteral("A1"), QStringLiteral("A2")}));
    EXPECT_EQ(titles(copy->children().first().get()), QStringList{QStringLiteral("A11")});
    const NodePtr a11 = copy->children().first()->children().first();
    EXPECT_EQ(a11->oldObjectId(), a->children().first()->children().first()->vlObjectId());
    // Checked at the deepest node, since membership of the map has to reach the whole pasted
    // branch and not just its top.
    EXPECT_EQ(a11->derivedMap().get(), map);

    // Every node and topic of the document has its own identifier, of the
    // form new ones take, and each node's element says it.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    // Sets drop duplicates, so a size equal to the number of nodes shows that no two nodes share
    // an identifier. Nodes and topics are kept apart, because each kind is counted on its own.
    QSet<QString> identifiers;
    QSet<QString> topicIdentifiers;
    for (VLDTopicNode *node : map->allTopicNodes()) {
        identifiers.insert(node->vlObjectId());
        EXPECT_TRUE(form.match(node->vlObjectId()).hasMatch()) << qPrintable(node->vlObjectId());
        if (node->topic()) {
            topicIdentifiers.insert(node->topic()->vlObjectId());
            EXPECT_TRUE(form.match(node->topic()->vlObjectId()).hasMatch()) << qPrintable(node->topic()->vlObjectId());
        }
    }
    EXPECT_EQ(identifiers.size(), map->allTopicNodes().size());
    EXPECT_EQ(topicIdentifiers.size(), 9) << "the root, A's four and their four copies";
    // Three attributes have to move together: the node's id, its topic-ref, and the id of the
    // topic that it names. A topic-ref left unchanged would tie the copy to the original's topic.
    for (const NodePtr &node : copy->selfAndAllSubtopics()) {
        EXPECT_EQ(node->element()->attributeForName(u"id"), node->vlObjectId());
        EXPECT_EQ(node->element()->attributeForName(u"topic-ref"), node->topic()->vlObjectId());
        EXPECT_EQ(node->topic()->element()->attributeForName(u"id"), node->topic()->vlObjectId());
    }
}

TEST_F(CopyPaste, PastingIntoAnotherDocumentAndUndoingIt)
{
    const NodePtr a = branch();
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    const NodePtr root = targetMap->rootTopicNode();
    const int topicsBefore = int(target->vellumarDocument()->topics().size());
    vltest::processEvents();
    // Drops the steps left from setting up, after pending work has been processed, so that the
    // single undo below can only take back the paste.
    target->undoManager()->removeAllActions();

    const QList<NodePtr> pasted = root->pasteTopicNodesFromDictionary(copied);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(titles(root.get()), QStringList{QStringLiteral("A")});
    // One topic for each node of the branch: A, A1, A11 and A2.
    EXPECT_EQ(int(target->vellumarDocument()->topics().size()), topicsBefore + 4);
    // The topics must belong to the document pasted into, not to the one they were copied from.
    EXPECT_EQ(pasted.first()->topic()->persistentDocument(), target.get());

    vltest::processEvents();
    target->undoManager()->undo();
    EXPECT_TRUE(root->children().isEmpty());
    // Undo has to take the topics out of the document's pool too. Removing only the nodes would
    // leave four topics that nothing refers to.
    EXPECT_EQ(int(target->vellumarDocument()->topics().size()), topicsBefore);
    target->undoManager()->redo();
    EXPECT_EQ(titles(root.get()), QStringList{QStringLiteral("A")});
}

TEST_F(CopyPaste, LinkLinesArePointedAtTheCopiesOrDropped)
{
    const NodePtr a = branch();
    const NodePtr a1 = a->children().first();
    const NodePtr a2 = a->children().last();
    const NodePtr b = child(map->rootTopicNode(), QStringLiteral("B"));
    linkLine(map, a1, a2); // inside the copied branch
    linkLine(map, a2, b);  // to a node that is not copied
    // Only A is named here. The copy brings the link lines that touch its branch by itself.
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});

    const QList<NodePtr> pasted = targetMap->rootTopicNode()->pasteTopicNodesFromDictionary(copied);
    ASSERT_EQ(pasted.size(), 1);
    ASSERT_EQ(targetMap->linkLines().size(), 1) << "the line to B has no end in the target and is dropped";
    const NodePtr line = targetMap->linkLines().first();
    // The ends are the copies of A1 and A2, found by their place under the pasted top, and not the
    // nodes of the source document.
    EXPECT_EQ(line->linkLineStartTopicNode(), pasted.first()->children().first());
    EXPECT_EQ(line->linkLineEndTopicNode(), pasted.first()->children().last());
    EXPECT_EQ(line->derivedMap().get(), targetMap);
    EXPECT_TRUE(logged(QStringLiteral("Dropping pasted link line")));

    // Within the same map the line to B keeps its end on B.
    const QList<NodePtr> again = map->rootTopicNode()->pasteTopicNodesFromDictionary(copied);
    ASSERT_EQ(again.size(), 1);
    // Two lines were there already and the paste adds two more, 2 + 2 = 4. B can be found in this
    // map, so the line to it is kept this time.
    EXPECT_EQ(map->linkLines().size(), 4);
    EXPECT_EQ(map->linkLines().last()->linkLineEndTopicNode(), b);
    EXPECT_EQ(map->linkLines().last()->linkLineStartTopicNode(), again.first()->children().last());
}

TEST_F(CopyPaste, FloatingTopicsGoToTheRootOfTheTree)
{
    const NodePtr a = branch();
    // The floating topic hangs below A1, two levels under the copied top, so the paste has to find
    // it inside the branch and not only at its top.
    child(a->children().first(), QStringLiteral("Floating"), VLDTopicNode::FloatingTopicType);
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    const NodePtr holder = child(targetMap->rootTopicNode(), QStringLiteral("Holder"));

    const QList<NodePtr> pasted = holder->pasteTopicNodesFromDictionary(copied);
    ASSERT_EQ(pasted.size(), 1);
    // Floating leaves its place under A1 and lands at the target's root, behind Holder, although
    // the paste was made into Holder. The copy of A1 below is left with A11 alone.
    EXPECT_EQ(titles(targetMap->rootTopicNode().get()),
              (QStringList{QStringLiteral("Holder"), QStringLiteral("Floating")}));
    EXPECT_EQ(titles(pasted.first()->children().first().get()), QStringList{QStringLiteral("A11")});
}

TEST_F(CopyPaste, AFailedPasteLeavesTheDocumentAsItWas)
{
    const NodePtr a = branch();
    QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    // A second branch whose deepest node carries a type word no node can have.
    const NodePtr broken = child(map->rootTopicNode(), QStringLiteral("Broken"));
    const NodePtr inner = child(broken, QStringLiteral("Inner"));
    // Assigned to the failing branch so that the paste has something besides nodes and topics to
    // bring along. The target must end up without this resource.
    const auto resource = source->vellumarDocument()->createTaskResource();
    resource->setName(QStringLiteral("Ann"));
    broken->topic()->addTaskResourceAssignment(resource);
    QVariantMap brokenForm = broken->dictionaryRepresentation();
    QString element = brokenForm.value(VLDataObject::ElementKey).toString();
    // The search starts at Inner's identifier and so passes over the type of Broken, which stands
    // earlier. If the identifier were missing, the inner call would give -1, the outer search
    // would begin at the last character and find nothing, and the check below would stop the test.
    const int at = element.indexOf(QStringLiteral("type=\"Topic\""), element.indexOf(inner->vlObjectId()));
    ASSERT_GT(at, 0);
    // The text replaced, type="Topic", is 12 characters long: 4 for the name, 1 for the equals
    // sign, 2 quotes and 5 letters. Only the word changes, so the XML stays well formed and the
    // failure comes from the type.
    element.replace(at, 12, QStringLiteral("type=\"Bogus\""));
    brokenForm.insert(VLDataObject::ElementKey, element);
    QVariantList topLevel = copied.value(QStringLiteral("topLevelTopics")).toList();
    // The sound branch stays in front of the broken one, so the result shows whether a failure in
    // the second entry also undoes the first.
    topLevel.append(brokenForm);
    copied.insert(QStringLiteral("topLevelTopics"), topLevel);

    VLDDocument *root = target->vellumarDocument();
    // The whole text is kept, so anything left behind in the target would show, whether or not a
    // check below names it.
    const QString before = target->documentXML()->XMLString();
    const int topics = int(root->topics().size());
    QString reason;
    const QList<NodePtr> pasted = targetMap->rootTopicNode()->pasteTopicNodesFromDictionary(copied, -1, false, &reason);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_TRUE(reason.contains(QStringLiteral("InvalidTopicType"))) << qPrintable(reason);
    EXPECT_TRUE(targetMap->rootTopicNode()->children().isEmpty()) << "the first, sound branch is taken back too";
    EXPECT_EQ(int(root->topics().size()), topics);
    EXPECT_TRUE(root->taskResources().isEmpty());
    EXPECT_EQ(target->documentXML()->XMLString().toStdString(), before.toStdString());
    EXPECT_TRUE(logged(QStringLiteral("Paste failed")));

    // The history stays consistent: undoing and redoing the step changes
    // nothing either (the pool may keep an empty container).
    const auto content = [this] {
        return target->documentXML()->XMLString().remove(QStringLiteral("<project-resources/>")).toStdString();
    };
    vltest::processEvents();
    target->undoManager()->undo();
    EXPECT_EQ(content(), before.toStdString());
    target->undoManager()->redo();
    EXPECT_EQ(content(), before.toStdString());
}

TEST_F(CopyPaste, DamagedOrForeignEntriesGiveNothing)
{
    const NodePtr a = branch();
    QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    QVariantMap damaged = copied.value(QStringLiteral("topLevelTopics")).toList().first().toMap();
    // Neither sub-topics nor topic-node is closed, so this text is not well-formed XML.
    damaged.insert(VLDataObject::ElementKey, QStringLiteral("<topic-node id=\"x\"><sub-topics>"));
    // Starts as a copy of the damaged entry. Both keep their children and topic dictionaries,
    // which shows that those alone are not enough to make a node when the element text is
    // unusable.
    QVariantMap foreign = damaged;
    // The root here is html instead of topic-node, and its content is a reference to an external
    // entity.
    foreign.insert(VLDataObject::ElementKey,
                   QStringLiteral("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><html>&e;</html>"));
    // The third entry is no dictionary at all. With no usable entry the call returns an empty
    // list, and the target's tree stays empty.
    copied.insert(QStringLiteral("topLevelTopics"), QVariantList{damaged, foreign, QStringLiteral("text")});

    const QList<NodePtr> pasted = targetMap->rootTopicNode()->pasteTopicNodesFromDictionary(copied);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_TRUE(targetMap->rootTopicNode()->children().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Ignoring a pasted topic whose XML cannot be read")));
    EXPECT_TRUE(logged(QStringLiteral("Ignoring a pasted")));
}

TEST_F(CopyPaste, DisagreeingChildCountsUseEachChildsOwnElement)
{
    const NodePtr a = branch();
    QVariantMap form = a->dictionaryRepresentation();
    // The element lists two children; the dictionary three (the first twice).
    QVariantList children = form.value(VLDTopicNode::ChildrenKey).toList();
    // Now there are three dictionaries for two elements, so the two lists can no longer be paired
    // by position.
    children.append(children.first());
    form.insert(VLDTopicNode::ChildrenKey, children);

    // These nodes are made and attached by hand and then filled, without the paste call, so the
    // reading of the dictionary is tested alone.
    const auto node = VLDTopicNode::initWithDocument(target.get());
    targetMap->rootTopicNode()->addChild(node);
    node->populateFromDictionary(form, false, target.get());
    // The result follows the dictionaries in number and order.
    EXPECT_EQ(titles(node.get()), (QStringList{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A1")}));
    EXPECT_EQ(titles(node->children().last().get()), QStringList{QStringLiteral("A11")});

    // And fewer dictionaries than elements: only the dictionaries count.
    children = form.value(VLDTopicNode::ChildrenKey).toList().mid(0, 1);
    // The list is cut to A1 while the element still lists A2 as well. A2 is then not created,
    // because a child without a dictionary is passed over.
    form.insert(VLDTopicNode::ChildrenKey, children);
    const auto fewer = VLDTopicNode::initWithDocument(target.get());
    targetMap->rootTopicNode()->addChild(fewer);
    fewer->populateFromDictionary(form, false, target.get());
    EXPECT_EQ(titles(fewer.get()), QStringList{QStringLiteral("A1")});
}

TEST_F(CopyPaste, OnlyTheTopCarriesItsSubtreeAndTheEarlierFormStillPastes)
{
    const NodePtr a = branch();
    const QVariantMap form = a->dictionaryRepresentation();
    const QString top = form.value(VLDataObject::ElementKey).toString();
    // Identifiers are unique to their nodes, so finding each one in the text shows that no level
    // was cut off.
    for (const NodePtr &node : a->selfAndAllSubtopics())
        EXPECT_TRUE(top.contains(node->vlObjectId())) << "the top's text holds the whole branch";
    const QVariantMap a1Form = form.value(VLDTopicNode::ChildrenKey).toList().first().toMap();
    const QString a1Text = a1Form.value(VLDataObject::ElementKey).toString();
    EXPECT_TRUE(a1Text.contains(QStringLiteral("topic-node-view"))) << "a child keeps the rest of its element";
    EXPECT_FALSE(a1Text.contains(QStringLiteral("sub-topics"))) << "but not its subtree again";
    // A11 is still reachable through A1's dictionary, although A1's text no longer contains it.
    EXPECT_EQ(a1Form.value(VLDTopicNode::ChildrenKey).toList().size(), 1);

    // The form in which every node carries its whole subtree reads the same,
    // paired with the top's elements or each from its own text.
    const auto earlierForm = [](auto &&self, const NodePtr &node) -> QVariantMap {
        // A lambda cannot call itself by name, so it is passed in as self. Asking each node for
        // its own form makes that node a top, whose text holds its whole subtree, and these
        // replace the shorter child forms.
        QVariantMap d = node->dictionaryRepresentation();
        QVariantList children;
        for (const NodePtr &c : node->children())
            children.append(self(self, c));
        d.insert(VLDTopicNode::ChildrenKey, children);
        return d;
    };
    QVariantMap earlier = earlierForm(earlierForm, a);
    EXPECT_TRUE(earlier.value(VLDTopicNode::ChildrenKey)
                    .toList()
                    .first()
                    .toMap()
                    .value(VLDataObject::ElementKey)
                    .toString()
                    .contains(QStringLiteral("sub-topics")));
    // Two forms, each read in two ways, make four fillings of the target. All of them have to give
    // the same small tree, down to A11.
    for (const QVariantMap &copied : {form, earlier}) {
        for (const bool ownElements : {false, true}) {
            QVariantMap d = copied;
            // The bare element lists no children while the dictionary has two. The counts
            // disagree, so each child is read from its own text, as in the test before this one.
            if (ownElements) // children read from their own texts
                d.insert(VLDataObject::ElementKey, QStringLiteral("<topic-node type=\"Topic\"/>"));
            const auto node = VLDTopicNode::initWithDocument(target.get());
            targetMap->rootTopicNode()->addChild(node);
            node->populateFromDictionary(d, false, target.get());
            EXPECT_EQ(titles(node.get()), (QStringList{QStringLiteral("A1"), QStringLiteral("A2")}));
            EXPECT_EQ(titles(node->children().first().get()), QStringList{QStringLiteral("A11")});
        }
    }
}

TEST_F(CopyPaste, PruningKeepsThePathsToTheSelection)
{
    // Pruning works on dictionaries alone, so bare ones with a name and children are enough and no
    // document has to be built.
    const auto node = [](const QString &name, QVariantList children = {}, bool selected = false) {
        QVariantMap d{{QStringLiteral("name"), name}, {VLDTopicNode::ChildrenKey, children}};
        if (selected)
            d.insert(VLDTopicNode::IsSelectedKey, QStringLiteral("YES"));
        return QVariant(d);
    };
    // Only A1 is selected. The path to it is root, A, A1, with A2 beside it and B outside.
    QVariantMap root =
        node(QStringLiteral("root"),
             {node(QStringLiteral("A"), {node(QStringLiteral("A1"), {}, true), node(QStringLiteral("A2"))}),
              node(QStringLiteral("B"))})
            .toMap();
    // Changes the dictionary passed in; the checks below read the same variable.
    VLDTopicNode::tidyMutableDictionaryForPaste(root);

    const auto names = [](const QVariantMap &d) {
        QStringList list;
        for (const QVariant &c : d.value(VLDTopicNode::ChildrenKey).toList())
            list.append(c.toMap().value(QStringLiteral("name")).toString());
        return list;
    };
    // A2, next to the selected A1, is removed, while B stays on the first level without a mark.
    // The mark is found on root and on A, the two nodes on the way to the selection.
    EXPECT_EQ(names(root), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    const QVariantMap a = root.value(VLDTopicNode::ChildrenKey).toList().first().toMap();
    EXPECT_EQ(names(a), QStringList{QStringLiteral("A1")});
    EXPECT_TRUE(a.contains(VLDTopicNode::ShouldBeKeptKey));
    EXPECT_TRUE(root.contains(VLDTopicNode::ShouldBeKeptKey));
    EXPECT_FALSE(root.value(VLDTopicNode::ChildrenKey).toList().last().toMap().contains(VLDTopicNode::ShouldBeKeptKey));
}

TEST_F(CopyPaste, TopLevelNodesComeInTreeOrder)
{
    const NodePtr a = branch();
    const NodePtr a1 = a->children().first();
    const NodePtr a11 = a1->children().first();
    const NodePtr a2 = a->children().last();
    const NodePtr floating = child(map->rootTopicNode(), QStringLiteral("F"), VLDTopicNode::FloatingTopicType);
    const NodePtr line = linkLine(map, a1, a2);
    const auto top = [](const QList<VLDTopicNode *> &nodes) {
        return VLDTopicNode::getTopLevelTopicNodesFromArray(nodes);
    };

    // A11 is left out because its ancestor A is in the list. Copying both would paste A11 twice.
    EXPECT_EQ(top({a.get(), a11.get()}), QList<VLDTopicNode *>{a.get()});
    // A2 is passed first but A1 comes out first: the order is that of the tree, not of the
    // argument.
    EXPECT_EQ(top({a2.get(), a1.get()}), (QList<VLDTopicNode *>{a1.get(), a2.get()}));
    // A link line is not returned as a top-level node, even when it is passed in together with one
    // of its ends.
    EXPECT_EQ(top({line.get(), a2.get()}), QList<VLDTopicNode *>{a2.get()});
    EXPECT_TRUE(top({}).isEmpty());
    VLDTopicNode *root = map->rootTopicNode().get();
    // In the plain call a floating topic counts as covered by the root that holds it. The call
    // below it keeps the floating topic as an entry of its own, placed after the root whatever the
    // order passed in.
    EXPECT_EQ(top({root, floating.get()}), QList<VLDTopicNode *>{root});
    EXPECT_EQ(VLDTopicNode::getTopLevelTopicNodesFromArrayHonoringFloatingTopics({floating.get(), root}),
              (QList<VLDTopicNode *>{root, floating.get()}));
}

TEST_F(CopyPaste, AWholeMapPastesIntoAnotherDocument)
{
    const NodePtr a = branch();
    const NodePtr b = child(map->rootTopicNode(), QStringLiteral("B"));
    // Joins nodes on different levels, A1 and B, so each end has to be found at its own depth in
    // the pasted map.
    linkLine(map, a->children().first(), b);
    map->rootTopicNode()->topic()->setPlainTextTitle(QStringLiteral("Centre"));
    const QVariantMap form = map->dictionaryRepresentation();

    const auto pasted = target->vellumarDocument()->createMap();
    // Fills a map that already exists, and reports success as a boolean where the branch paste
    // returns a list.
    ASSERT_TRUE(pasted->populateFromDictionary(form, false, target.get()));
    EXPECT_EQ(pasted->rootTopicNode()->topic()->plainTextTitle(), QStringLiteral("Centre"));
    EXPECT_EQ(titles(pasted->rootTopicNode().get()), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_EQ(pasted->linkLines().size(), 1);
    const NodePtr line = pasted->linkLines().first();
    // The first child of the first child is the copy of A1, and the last child of the root is the
    // copy of B.
    EXPECT_EQ(line->linkLineStartTopicNode(), pasted->rootTopicNode()->children().first()->children().first());
    EXPECT_EQ(line->linkLineEndTopicNode(), pasted->rootTopicNode()->children().last());

    // Pasted twice in the same document, each copy's line stays in its map.
    const auto twice = target->vellumarDocument()->createMap();
    // Both maps now hold nodes copied under the same old identifiers. Looking up an end in the
    // whole document could find the node in the first map, so the check below asks which map the
    // line's start belongs to.
    ASSERT_TRUE(twice->populateFromDictionary(form, false, target.get()));
    ASSERT_EQ(twice->linkLines().size(), 1);
    EXPECT_EQ(twice->linkLines().first()->linkLineStartTopicNode()->derivedMap(), twice);
}

TEST_F(CopyPaste, AMapsLinkLineWithoutItsEndIsDroppedNotLeftDangling)
{
    const NodePtr a = branch();
    const NodePtr b = child(map->rootTopicNode(), QStringLiteral("B"));
    linkLine(map, a, b);
    QVariantMap form = map->dictionaryRepresentation();
    // The copied element's line points at a node that exists nowhere.
    QString element = form.value(VLDataObject::ElementKey).toString();
    // Only the line's reference is changed. B itself is still in the copy and is still pasted, so
    // the line is the one thing that cannot be completed.
    element.replace(QStringLiteral("end-topic-node-ref=\"%1\"").arg(b->vlObjectId()),
                    QStringLiteral("end-topic-node-ref=\"NOWHERE\""));
    form.insert(VLDataObject::ElementKey, element);

    const auto pasted = target->vellumarDocument()->createMap();
    // The map still pastes: an end that cannot be found costs the line and not the whole paste.
    ASSERT_TRUE(pasted->populateFromDictionary(form, false, target.get()));
    EXPECT_TRUE(pasted->linkLines().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Dropping a pasted link line")));
}

TEST_F(CopyPaste, AMapThatCannotBePastedTakesBackWhatItAdded)
{
    const NodePtr a = branch();
    const auto resource = source->vellumarDocument()->createTaskResource();
    resource->setName(QStringLiteral("Ann"));
    a->topic()->addTaskResourceAssignment(resource);
    QVariantMap form = map->dictionaryRepresentation();
    QString element = form.value(VLDataObject::ElementKey).toString();
    const NodePtr a2 = a->children().last();
    // Looks for the first topic type at or after A2's identifier, so that an inner node fails and
    // not the top. As in the failed branch paste, a missing identifier leads to -1 and stops the
    // test at the check below.
    const int at = element.indexOf(QStringLiteral("type=\"Topic\""), element.indexOf(a2->vlObjectId()));
    ASSERT_GT(at, 0);
    element.replace(at, 12, QStringLiteral("type=\"Bogus\""));
    form.insert(VLDataObject::ElementKey, element);

    VLDDocument *root = target->vellumarDocument();
    const auto pasted = root->createMap();
    // Counted after the map is made, so whatever the new map brings is included. The check at the
    // end allows fewer topics but not more.
    const int topics = int(root->topics().size());
    // The map made for the paste remains after the failure, but without children under its root.
    EXPECT_FALSE(pasted->populateFromDictionary(form, false, target.get()));
    EXPECT_TRUE(logged(QStringLiteral("Could not paste the map")));
    EXPECT_TRUE(pasted->rootTopicNode()->children().isEmpty());
    EXPECT_TRUE(root->taskResources().isEmpty()) << "the resource the branch brought is taken back";
    EXPECT_LE(int(root->topics().size()), topics);
}

// Maps may be as deep as a saved file can be read back, and no deeper: a
// chain at the limit saves and reopens; creating, pasting or moving a topic
// below it is refused with a reason and changes nothing.
TEST_F(CopyPaste, DeepMapsReopenAndNothingGoesBelowTheDepthLimit)
{
    const int deepest = VLDTopicNode::maximumTopicNodeLevel();
    // Makes sure the limit is high enough for the rest of the test to work on a truly deep chain.
    ASSERT_GE(deepest, 1000);
    // Built from the bottom up and attached at once: a chain at the limit.
    NodePtr top;
    NodePtr bottom;
    // Each round makes one node and hangs the chain so far below it. With a limit of 3, the node
    // for level 3 is made first and kept as bottom, level 2 takes it as child, level 1 takes level
    // 2, and the root then takes level 1.
    for (int level = deepest; level >= 1; --level) {
        auto node = VLDTopicNode::initWithDocument(source.get());
        node->setTopicNodeType(VLDTopicNode::TopicType);
        node->createTopic();
        if (top)
            node->addChild(top);
        else
            bottom = node;
        top = node;
    }
    const NodePtr root = map->rootTopicNode();
    root->addChild(top);
    // The loop made exactly as many nodes as the limit, so bottom is at the limit if the root
    // counts as level 0. The refusals below depend on this.
    ASSERT_EQ(bottom->level(), deepest);
    // A separate branch of two levels, M and M1, for the paste and the move. It is added before
    // the history is cleared and the XML is saved, so it belongs to the state that must not
    // change.
    const NodePtr side = child(root, QStringLiteral("M"));
    child(side, QStringLiteral("M1"));
    vltest::processEvents();
    source->undoManager()->removeAllActions();

    const auto reopens = [](const std::shared_ptr<VLPersistentDocument> &saved) {
        // Writes each tree as text and parses it again, so the check covers the written form and
        // not just the objects in memory.
        const auto parse = [](const std::shared_ptr<VLXMLDocument> &document) {
            return VLXMLDocument::initWithXMLString(document->XMLString(), VLXMLNodeOptionsNone, nullptr);
        };
        VLError error;
        VLPersistentDocument reopened;
        const bool loaded = reopened.readFromXMLDocuments(parse(saved->documentXML()), parse(saved->styleSheetXML()),
                                                          parse(saved->metadataXML()), {}, &error);
        EXPECT_TRUE(loaded) << qPrintable(error.description());
        reopened.prepareForClosing();
        return loaded;
    };
    ASSERT_TRUE(reopens(source));

    const QString saved = source->documentXML()->XMLString();
    const auto unchanged = [&](const char *what) {
        // Compared as a boolean, so a failure prints the short label and not two very long texts.
        EXPECT_TRUE(source->documentXML()->XMLString() == saved) << what;
        // The history was emptied beforehand, so anything to undo here would be a step left by the
        // refused edit.
        EXPECT_FALSE(source->undoManager()->canUndo()) << what;
        EXPECT_TRUE(logged(QStringLiteral("levels below the central topic"))) << what;
        // The three refusals log the same words. Without clearing, the message of the first would
        // satisfy the check for the others.
        memory->clear();
    };
    EXPECT_FALSE(bottom->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("too deep")));
    unchanged("creation");

    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({side.get()});
    QString reason;
    // Pasting beside bottom would still leave room for M, at the limit itself, but M1 would be one
    // level below it. The whole height of the branch counts, not only where its top goes.
    EXPECT_TRUE(bottom->parent()->pasteTopicNodesFromDictionary(copied, -1, false, &reason).isEmpty());
    EXPECT_TRUE(reason.contains(QStringLiteral("levels below the central topic"))) << qPrintable(reason);
    unchanged("paste");

    // Here M itself would already be one below the limit. The move returns nothing that is
    // checked, so the unchanged parent shows the refusal.
    root->moveChild(side, bottom, 0);
    EXPECT_EQ(side->parent(), root);
    unchanged("move");
}

// A branch deeper than the parser's default limit (256 elements) copies and
// pastes whole.
TEST_F(CopyPaste, ABranchDeeperThanTheParsersDefaultLimitPastes)
{
    // Every topic below the first adds two nested elements, sub-topics and topic-node. The last
    // topic-node is therefore element 129 * 2 + 1 = 259 counted from the top one, just beyond 256.
    const int levels = 130;
    NodePtr node = child(map->rootTopicNode(), QStringLiteral("L1"));
    const NodePtr top = node;
    // Begins at 2 because L1 exists already, so the chain has 130 nodes.
    for (int level = 2; level <= levels; ++level)
        node = child(node, QStringLiteral("L%1").arg(level));
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({top.get()});
    const QList<NodePtr> pasted = targetMap->rootTopicNode()->pasteTopicNodesFromDictionary(copied);
    ASSERT_EQ(pasted.size(), 1);
    // The height counts the nodes from the top to the deepest, with the top included.
    EXPECT_EQ(pasted.first()->branchHeight(), levels);
}

// Redoing a paste gives the paste's own XML: topics without task data gain
// no empty `project-task`.  Undoing a document's first tag takes its `tags`
// element away again.
TEST_F(CopyPaste, RedoOfAPasteAndUndoOfTheFirstTagGiveBackTheXML)
{
    const NodePtr a = branch();
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    VLDDocument *root = target->vellumarDocument();
    vltest::processEvents();
    target->undoManager()->removeAllActions();
    const auto content = [&] { return target->documentXML()->XMLString(); };
    const QString before = content();

    ASSERT_EQ(targetMap->rootTopicNode()->pasteTopicNodesFromDictionary(copied).size(), 1);
    vltest::processEvents();
    // Taken after pending events have run, so that anything the paste does late is part of the
    // text that redo has to reproduce.
    const QString pasted = content();
    EXPECT_FALSE(pasted.contains(QStringLiteral("project-task")));
    target->undoManager()->undo();
    EXPECT_EQ(content(), before);
    target->undoManager()->redo();
    EXPECT_EQ(content(), pasted);

    // A second step on top of the paste. The next undo must take back the tag alone and give
    // exactly the text taken after the paste.
    root->addDocumentTag(QStringLiteral("first"));
    vltest::processEvents();
    const QString tagged = content();
    target->undoManager()->undo();
    EXPECT_EQ(content(), pasted) << "no empty <tags/> is left";
    target->undoManager()->redo();
    EXPECT_EQ(content(), tagged);
}

// The copied texts read as those of documents holding a copy of each element
// (a node's without its subtree), and keep the titles' white space; the
// top's, which holds the whole branch, is written without indentation.
TEST_F(CopyPaste, CopiedTextsAreThoseOfDocumentsHoldingTheElements)
{
    const NodePtr a = branch();
    // Spaces at both ends and characters that XML has to escape, so that lost white space or wrong
    // escaping would show in the texts.
    a->children().first()->topic()->setPlainTextTitle(QStringLiteral("  spaced & <marked> \"quoted\"  "));
    a->topic()->setNotesRichTextElement(
        VLXMLElement::initWithXMLString(QStringLiteral("<rich-text><text-run>  a note  </text-run></rich-text>")));
    // Gives the expected text: a document made around the element, written indented unless told
    // otherwise. The top is compared without indentation, all other elements with it.
    const auto documentText = [](const std::shared_ptr<VLXMLElement> &element,
                                 VLXMLNodeOptions options = VLXMLNodePrettyPrint) {
        return VLXMLDocument::initWithRootElement(element)->XMLString(options);
    };
    const QVariantMap form = a->dictionaryRepresentation();
    EXPECT_EQ(form.value(VLDataObject::ElementKey).toString(),
              documentText(a->element()->copy(), VLXMLNodeOptionsNone));
    // An indented text would have a line break and a space after a tag, which is the pattern
    // looked for here.
    EXPECT_FALSE(form.value(VLDataObject::ElementKey).toString().contains(QStringLiteral(">\n ")));
    // Work still to do, as pairs of a copied dictionary and the node it should describe. It starts
    // with A's children, because the top has another written form and was compared above.
    QList<std::pair<QVariantMap, NodePtr>> pending;
    // Pairs by position, which relies on the dictionaries standing in the same order as the child
    // nodes.
    for (qsizetype i = 0; i < a->children().size(); ++i)
        pending.append({form.value(VLDTopicNode::ChildrenKey).toList().at(i).toMap(), a->children().at(i)});
    int checked = 0;
    while (!pending.isEmpty()) {
        const auto [entry, node] = pending.takeLast();
        // Works on a copy, since taking sub-topics out of the node's own element would cut the
        // branch in the source document.
        auto shallow = node->element()->copy();
        for (const auto &subTopics : shallow->elementsForName(u"sub-topics"))
            subTopics->detach();
        EXPECT_EQ(entry.value(VLDataObject::ElementKey).toString(), documentText(shallow));
        const QVariantMap topicForm = entry.value(VLDTopicNode::TopicKey).toMap();
        EXPECT_EQ(topicForm.value(VLDataObject::ElementKey).toString(), documentText(node->topic()->element()->copy()));
        EXPECT_TRUE(topicForm.value(VLDataObject::ElementKey).toString().contains(QStringLiteral("xml:space")))
            << "the element's text says what the title's text says";
        EXPECT_EQ(entry.value(VLDTopicNode::ViewKey).toMap().value(VLDataObject::ElementKey).toString(),
                  documentText(node->view()->element()->copy()));
        // Adds the next level in the same pairs. The order in which entries are taken does not
        // matter, since each is compared on its own.
        for (qsizetype i = 0; i < node->children().size(); ++i)
            pending.append({entry.value(VLDTopicNode::ChildrenKey).toList().at(i).toMap(), node->children().at(i)});
        ++checked;
    }
    // A1, A11 and A2. The count shows that the loop really reached every node below the top.
    EXPECT_EQ(checked, 3);
    EXPECT_TRUE(a->element()->elementsForName(u"sub-topics").size() == 1) << "the copied element is left whole";
}

// A branch read from its copied elements gives what the node-by-node path
// gives: titles with their white space, notes, types, selection marks and
// old identifiers; and it pastes as one undoable edit.
TEST_F(CopyPaste, ABranchReadFromItsElementsMatchesTheNodeByNodePaste)
{
    const NodePtr a = branch();
    // A child without a topic, so that both ways of reading also meet a node with neither title
    // nor notes.
    const NodePtr boundary = child(a, QString(), VLDTopicNode::BoundaryType);
    a->children().first()->topic()->setPlainTextTitle(QStringLiteral("  spaced  "));
    a->topic()->setNotesRichTextElement(
        VLXMLElement::initWithXMLString(QStringLiteral("<rich-text><text-run>a note</text-run></rich-text>")));
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    QVariantMap byNode = copied;
    {
        // Without the top's element text each node is read from its own.
        QVariantList entries = byNode.value(QStringLiteral("topLevelTopics")).toList();
        // toList and toMap give copies, so the changed top has to be put back into the list, and
        // the list into the dictionary, for the change to count.
        QVariantMap top = entries.first().toMap();
        top.remove(VLDataObject::ElementKey);
        entries[0] = top;
        byNode.insert(QStringLiteral("topLevelTopics"), entries);
    }
    const NodePtr root = targetMap->rootTopicNode();
    vltest::processEvents();
    target->undoManager()->removeAllActions();
    const auto content = [&] { return target->documentXML()->XMLString(); };
    const QString before = content();
    // The two pastes go under the same root, first the one read from the top's element and then
    // the one read node by node. Their undo steps below come back in the opposite order.
    const QList<NodePtr> loaded = root->pasteTopicNodesFromDictionary(copied);
    vltest::processEvents(); // each paste its own undo step
    const QList<NodePtr> built = root->pasteTopicNodesFromDictionary(byNode);
    vltest::processEvents();
    ASSERT_EQ(loaded.size(), 1);
    ASSERT_EQ(built.size(), 1);
    EXPECT_EQ(describePastedBranch(loaded.first()), describePastedBranch(built.first()));
    // The second entry is A1, as the list starts with A and goes on with its first child. The two
    // bars in a row enclose A1's empty notes.
    EXPECT_EQ(describePastedBranch(loaded.first()).at(1),
              QStringLiteral("Topic|  spaced  ||%1").arg(a->children().first()->vlObjectId()));
    EXPECT_TRUE(
        describePastedBranch(loaded.first()).contains(QStringLiteral("Boundary|-||%1").arg(boundary->vlObjectId())));
    // Reading a branch in one go must also make its nodes and topics known to the lookups. Each
    // new identifier has to lead to the very object that was pasted.
    for (const NodePtr &node : loaded.first()->selfAndAllSubtopics()) {
        EXPECT_EQ(targetMap->findTopicNodeById(node->vlObjectId()), node.get());
        // Asks only that some node is found. Both pastes carry the same old identifiers, so two
        // nodes of this map answer to each.
        EXPECT_EQ(targetMap->findTopicNodeByOldId(node->oldObjectId()) != nullptr, true);
        if (node->topic())
            EXPECT_EQ(target->vellumarDocument()->findTopicById(node->topic()->vlObjectId()), node->topic().get());
    }

    // Undone (the second paste, then the first): the document as before.
    target->undoManager()->undo();
    target->undoManager()->undo();
    EXPECT_TRUE(root->children().isEmpty());
    EXPECT_EQ(content(), before);
    target->undoManager()->redo();
    // One redo brings back one paste, the first, which is the one loaded refers to.
    ASSERT_EQ(root->children().size(), 1);
    EXPECT_EQ(describePastedBranch(root->children().first()), describePastedBranch(loaded.first()));
}

// The copied texts are made as UTF-8 bytes; the same dictionary with its
// texts as strings (what another document or a saved pasteboard may give,
// whatever encoding their declarations name) pastes alike.
TEST_F(CopyPaste, CopiedTextsPasteAlikeAsBytesOrAsStrings)
{
    const NodePtr a = branch();
    // Contains letters that take more than one byte in UTF-8, so a text read in the wrong encoding
    // would come out different.
    a->children().first()->topic()->setPlainTextTitle(QStringLiteral("Grüße ✓ <&>"));
    a->topic()->setNotesRichTextElement(
        VLXMLElement::initWithXMLString(QStringLiteral("<rich-text><text-run>naïve note</text-run></rich-text>")));
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    const QVariantMap top = copied.value(QStringLiteral("topLevelTopics")).toList().first().toMap();
    EXPECT_EQ(top.value(VLDataObject::ElementKey).typeId(), QMetaType::QByteArray);
    EXPECT_EQ(top.value(VLDTopicNode::TopicKey).toMap().value(VLDTopic::NotesRichTextKey).typeId(),
              QMetaType::QByteArray);

    // Every byte text at every level becomes the string it spells.
    const QVariantMap asStrings = VLDataObject::copiedTextsAsStrings(copied);
    int texts = 0;
    // Walks both forms side by side, level by level. Maps must have the same keys and lists the
    // same length, byte texts must equal the strings after decoding, and any other value must be
    // unchanged. It is a std::function so that it can call itself. A failed assertion inside
    // leaves only the level it occurs in.
    std::function<void(const QVariant &, const QVariant &)> compare = [&](const QVariant &bytes,
                                                                          const QVariant &strings) {
        if (bytes.typeId() == QMetaType::QVariantMap) {
            const QVariantMap b = bytes.toMap(), s = strings.toMap();
            ASSERT_EQ(b.keys(), s.keys());
            for (auto it = b.constBegin(); it != b.constEnd(); ++it)
                compare(it.value(), s.value(it.key()));
        } else if (bytes.typeId() == QMetaType::QVariantList) {
            const QVariantList b = bytes.toList(), s = strings.toList();
            ASSERT_EQ(b.size(), s.size());
            for (qsizetype i = 0; i < b.size(); ++i)
                compare(b.at(i), s.at(i));
        } else if (bytes.typeId() == QMetaType::QByteArray) {
            ++texts;
            EXPECT_EQ(strings.typeId(), QMetaType::QString);
            EXPECT_EQ(strings.toString(), QString::fromUtf8(bytes.toByteArray()));
        } else {
            EXPECT_EQ(bytes, strings);
        }
    };
    compare(copied, asStrings);
    // At least 4 nodes times 3 texts, which is 12. A walk that met no byte texts at all would
    // otherwise pass without having compared anything.
    EXPECT_GE(texts, 4 * 3) << "element, topic, title and view texts of each node";

    // Strings whose declarations name another encoding: the text is what
    // counts, not the name.
    std::function<QVariant(const QVariant &)> relabel = [&](const QVariant &value) -> QVariant {
        // Rebuilds the value from the inside out. Maps and lists are copies whose items are
        // replaced one by one, so asStrings itself stays as it is for the paste below.
        if (value.typeId() == QMetaType::QVariantMap) {
            QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                it.value() = relabel(it.value());
            return map;
        }
        if (value.typeId() == QMetaType::QVariantList) {
            QVariantList list = value.toList();
            for (QVariant &item : list)
                item = relabel(item);
            return list;
        }
        // Changes the name in the declaration and leaves the characters alone. A QString is
        // already decoded, so applying the named encoding to it again would garble letters such as
        // "ü".
        if (value.typeId() == QMetaType::QString)
            return value.toString().replace(QStringLiteral("encoding=\"UTF-8\""),
                                            QStringLiteral("encoding=\"ISO-8859-1\""));
        return value;
    };
    const QVariantMap relabelled = relabel(asStrings).toMap();

    const NodePtr root = targetMap->rootTopicNode();
    QStringList first;
    // All three forms go under the same root. The first result sets the expectation for the other
    // two, which is possible because the descriptions hold only old identifiers.
    for (const QVariantMap &form : {copied, asStrings, relabelled}) {
        const QList<NodePtr> pasted = root->pasteTopicNodesFromDictionary(form);
        ASSERT_EQ(pasted.size(), 1);
        if (first.isEmpty())
            first = describePastedBranch(pasted.first());
        else
            EXPECT_EQ(describePastedBranch(pasted.first()), first);
    }
    EXPECT_TRUE(first.contains(QStringLiteral("Topic|Grüße ✓ <&>||%1").arg(a->children().first()->vlObjectId())));
    EXPECT_EQ(first.first(), QStringLiteral("Topic|A|naïve note|%1").arg(a->vlObjectId()));
}

// A paste into the document the branch came from, undone and redone: the
// pool and the saved XML as before the paste, then as after it.
TEST_F(CopyPaste, UndoAndRedoOfAPasteInTheSameDocumentGiveBackTheXML)
{
    const NodePtr a = branch();
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    VLDDocument *root = source->vellumarDocument();
    vltest::processEvents();
    source->undoManager()->removeAllActions();
    const auto content = [&] { return source->documentXML()->XMLString(); };
    const QString before = content();
    const qsizetype topicsBefore = root->topics().size();

    ASSERT_EQ(map->rootTopicNode()->pasteTopicNodesFromDictionary(copied).size(), 1);
    vltest::processEvents();
    const QString pasted = content();
    // The branch came from this document, yet its four topics are added again as new ones and not
    // shared with the originals.
    EXPECT_EQ(root->topics().size(), topicsBefore + 4);
    source->undoManager()->undo();
    EXPECT_EQ(root->topics().size(), topicsBefore);
    // The whole text has to match, so the originals next to the copy must come through the undo
    // untouched.
    EXPECT_EQ(content(), before);
    source->undoManager()->redo();
    EXPECT_EQ(root->topics().size(), topicsBefore + 4);
    EXPECT_EQ(content(), pasted);
    // After undo and redo the lookup by identifier has to agree with the pool: each topic must be
    // found, and as the same object.
    for (const auto &topic : root->topics())
        EXPECT_EQ(root->findTopicById(topic->vlObjectId()), topic.get());
}

// A branch whose copied text is large (read by the parser a piece at a time,
// with the target's names) pastes into a new document and into its own the
// way a small one does: every node and topic, and a document that writes
// and reads back the same.
TEST_F(CopyPaste, ALargeBranchPastesIntoANewDocumentAndItsOwn)
{
    const NodePtr top = child(map->rootTopicNode(), QStringLiteral("Top"));
    QList<NodePtr> nodes{top};
    // Node i hangs under node (i - 1) / 5, so a node has at most five children: 1 to 5 go under
    // Top, and 6 to 10 under node 1. The tree grows wide and not deep; node 399 is reached through
    // 2, 15 and 79. With Top that makes 400 nodes.
    for (int i = 1; i < 400; ++i)
        nodes.append(child(nodes.at((i - 1) / 5), QStringLiteral("Topic %1 \u00e9").arg(i)));
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({top.get()});
    const QVariantMap topEntry = copied.value(QStringLiteral("topLevelTopics")).toList().first().toMap();
    ASSERT_GT(topEntry.value(VLDataObject::ElementKey).toByteArray().size(), 256 * 1024)
        << "the branch must be large enough to be streamed";

    // The target knows none of the copied identifiers, while the source already holds all of them.
    // The same copy has to work in both.
    for (const auto &into : {target, source}) {
        const NodePtr root = into->vellumarDocument()->selectedMap()->rootTopicNode();
        vltest::processEvents();
        const QList<NodePtr> pasted = root->pasteTopicNodesFromDictionary(copied);
        ASSERT_EQ(pasted.size(), 1);
        const QStringList described = describePastedBranch(pasted.first());
        QStringList expected;
        // Built from the original nodes and not from another paste. Every entry must carry the
        // original's title and identifier, in the original order, with the notes left empty.
        for (const NodePtr &node : top->selfAndAllSubtopics())
            expected.append(QStringLiteral("Topic|%1||%2").arg(node->topic()->plainTextTitle(), node->vlObjectId()));
        ASSERT_EQ(expected.size(), 400);
        EXPECT_EQ(described, expected);
        // Written, read and written again, the bytes must not change. The comparison of the root
        // elements then checks that the tree read back equals the one in memory.
        const QByteArray written = into->documentXML()->XMLData();
        VLError error;
        const auto reread = VLXMLDocument::initWithData(written, VLXMLNodeOptionsNone, &error);
        ASSERT_TRUE(reread) << qPrintable(error.description());
        EXPECT_EQ(reread->XMLData(), written);
        EXPECT_TRUE(reread->rootElement()->isEqual(*into->documentXML()->rootElement()));

        vltest::processEvents();
        into->undoManager()->undo();
        // Undo has taken the branch out of the tree. The shared pointer in pasted still holds the
        // node, so it can be asked for its parent.
        EXPECT_FALSE(pasted.first()->parent());
        into->undoManager()->redo();
        // The branch is taken from the root again after the redo, as its last child, instead of
        // through the pointers kept from the paste.
        EXPECT_EQ(describePastedBranch(root->children().last()), described);
    }
}

// A copied branch whose elements stand in the written form is read directly,
// as a loaded one is; it writes what the same paste read through the setters
// writes (identifiers aside, which every paste makes anew), and its nodes
// and view records hold the same values.
TEST_F(CopyPaste, ABranchPastedDirectlyWritesWhatTheSettersWrite)
{
    const NodePtr a = branch();
    // Gives the view records values that can be recognised later, so the two ways of reading are
    // compared on more than defaults.
    a->children().first()->view()->setLocationPoint(QPointF(12.5, -3));
    a->children().last()->view()->setZIndex(QVariant(7));
    a->children().last()->view()->setExpandedInOutlineView(false);
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    const auto pasteInto = [&](bool direct) {
        // This switch is static and applies to every document. It is set just before the paste and
        // put back to true right after it, ahead of the early return below, so neither a failed
        // paste nor the other call is affected.
        VLDataObject::setReadsWrittenFormsDirectly(direct);
        const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        const NodePtr root = document->vellumarDocument()->selectedMap()->rootTopicNode();
        const QList<NodePtr> pasted = root->pasteTopicNodesFromDictionary(copied);
        VLDataObject::setReadsWrittenFormsDirectly(true);
        QStringList parts;
        // A failed paste gives an empty list, which the size check after the first call would
        // catch.
        if (pasted.size() != 1)
            return parts;
        static const QRegularExpression identifiers(
            QStringLiteral("(id|topic-ref)=\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\""));
        // Keeps the attribute's name and empties its value. Two pastes make different identifiers,
        // so without this their texts could never be equal.
        parts.append(pasted.first()->element()->XMLString().replace(identifiers, QStringLiteral("\\1=\"\"")));
        for (const NodePtr &node : pasted.first()->selfAndAllSubtopics()) {
            const auto view = node->view();
            const QPointF location = view->location().toPointF();
            parts.append(QStringLiteral("%1|%2|%3,%4|%5|%6")
                             .arg(node->type(), node->oldObjectId())
                             .arg(location.x())
                             .arg(location.y())
                             .arg(view->zIndex().toString())
                             .arg(view->expandedInOutlineView()));
        }
        document->prepareForClosing();
        return parts;
    };
    const QStringList direct = pasteInto(true);
    // One entry for the text of the whole branch and one for each of its four nodes, 1 + 4 = 5.
    ASSERT_EQ(direct.size(), 5);
    EXPECT_EQ(direct, pasteInto(false));
    // Equality alone would also hold if both ways lost the same value. This looks for the point
    // given to A1.
    EXPECT_TRUE(std::any_of(direct.cbegin(), direct.cend(), [&](const QString &part) {
        return part.startsWith(QStringLiteral("Topic|%1|12.5,-3|").arg(a->children().first()->vlObjectId()));
    }));
    // The same for A2: the entry ends in 7, its z index, and 0, which is how false is printed for
    // the outline state.
    EXPECT_TRUE(std::any_of(direct.cbegin(), direct.cend(), [&](const QString &part) {
        return part.startsWith(QStringLiteral("Topic|%1|").arg(a->children().last()->vlObjectId()))
               && part.endsWith(QStringLiteral("|7|0"));
    }));
}

// A branch of a loaded map is copied for the pasteboard without its view
// records' implied children, and says so on its root; the paste puts them
// back.  What it pastes, and what undo and redo give back, is what the full
// text (the copy's other forms, or an older copy) pastes.  A branch whose
// records cannot say what they leave out is copied in full.
TEST_F(CopyPaste, ACopyLeavingOutImpliedChildrenPastesAsTheFullText)
{
    const NodePtr a = branch();
    a->children().first()->view()->setLocationPoint(QPointF(12.5, -3));
    a->children().last()->view()->setZIndex(QVariant(7));
    a->children().last()->view()->setImageTopLayoutMode(QVariant(2));
    vltest::processEvents();
    const auto parse = [](const std::shared_ptr<VLXMLDocument> &document) {
        return VLXMLDocument::initWithXMLString(document->XMLString(), VLXMLNodeOptionsNone, nullptr);
    };
    VLError error;
    auto loaded = std::make_shared<VLPersistentDocument>();
    // The branch to copy has to come from a document that was read, so the source is written out
    // and loaded into a new one. Nodes made in the session are tried separately further down.
    ASSERT_TRUE(loaded->readFromXMLDocuments(parse(source->documentXML()), parse(source->styleSheetXML()),
                                             parse(source->metadataXML()), {}, &error))
        << qPrintable(error.description());
    VLDMap *loadedMap = loaded->vellumarDocument()->selectedMap();
    const NodePtr copiedTop = loadedMap->rootTopicNode()->children().first();
    static const QRegularExpression identifiers(
        QStringLiteral("(id|topic-ref)=\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\""));
    const auto withoutIdentifiers = [](QString text) { return text.replace(identifiers, QStringLiteral("\\1=\"\"")); };
    // The attribute as it stands in the copied text: the marker's name, with the kind of element
    // whose children were left out as its value.
    const QString marker = VLDTopicNode::ImpliedLeftOutMarker + QStringLiteral("=\"topic-node-view\"");
    const auto topText = [](const QVariantMap &copied) {
        return copied.value(QStringLiteral("topLevelTopics"))
            .toList()
            .first()
            .toMap()
            .value(VLDataObject::ElementKey)
            .toByteArray();
    };

    // The pasteboard's copy, with the top's text in full in place of its own.
    const auto inFull = [](QVariantMap copied, const NodePtr &node) {
        QVariantList entries = copied.value(QStringLiteral("topLevelTopics")).toList();
        QVariantMap top = entries.first().toMap();
        // The node's own dictionary holds the full text, while the copy made for a list of topics
        // may be the shorter one. Only this text is exchanged, so the two forms differ in nothing
        // else.
        top.insert(VLDataObject::ElementKey, node->dictionaryRepresentation().value(VLDataObject::ElementKey));
        entries[0] = top;
        copied.insert(QStringLiteral("topLevelTopics"), entries);
        return copied;
    };
    const QVariantMap compact = loadedMap->dictionaryRepresentationOfTopicsInArray({copiedTop.get()});
    const QVariantMap full = inFull(compact, copiedTop);
    // Stops here if the copy was not shortened, because the comparisons below would then compare
    // the full text with itself.
    ASSERT_TRUE(topText(compact).contains(marker.toUtf8()));
    EXPECT_FALSE(topText(full).contains(marker.toUtf8()));
    // Twice the short text is still less than the full one, so more than half has been left out.
    EXPECT_LT(topText(compact).size() * 2, topText(full).size()) << "the implied children make most of the text";
    // The source is not changed by the copy.
    EXPECT_EQ(copiedTop->element()->XMLString(),
              VLXMLElement::initWithXMLString(topText(full).mid(topText(full).indexOf("<topic-node")))->XMLString());

    // Pasted into a new document, each text, and into the document it came from.
    const auto pasteInto = [&](const std::shared_ptr<VLPersistentDocument> &into, const QVariantMap &copied) {
        // Pastes one form, describes the result, and checks undo, redo and saving on the way. It
        // ends with the paste redone, so a document used twice keeps both branches. This does no
        // harm, as only the branch just pasted is described.
        const NodePtr root = into->vellumarDocument()->selectedMap()->rootTopicNode();
        vltest::processEvents();
        into->undoManager()->removeAllActions();
        const QString before = into->documentXML()->XMLString();
        const QList<NodePtr> pasted = root->pasteTopicNodesFromDictionary(copied);
        vltest::processEvents();
        QStringList parts;
        if (pasted.size() != 1)
            return parts;
        // The element's text comes first, then the four descriptions, then a line of view values
        // for each node. Identifiers are emptied so that results from different documents can be
        // compared.
        parts.append(withoutIdentifiers(pasted.first()->element()->XMLString()));
        parts.append(describePastedBranch(pasted.first()));
        for (const NodePtr &node : pasted.first()->selfAndAllSubtopics()) {
            parts.append(QStringLiteral("%1|%2|%3|%4")
                             .arg(node->view()->location().toPointF().x())
                             .arg(node->view()->zIndex().toString())
                             .arg(node->view()->imageTopLayoutMode().toString())
                             .arg(node->view()->imageBottomLayoutMode().toString()));
        }
        const QString after = into->documentXML()->XMLString();
        into->undoManager()->undo();
        EXPECT_EQ(into->documentXML()->XMLString(), before);
        into->undoManager()->redo();
        EXPECT_EQ(into->documentXML()->XMLString(), after);
        // And it saves and reads back as written.
        const auto reread = VLXMLDocument::initWithData(into->documentXML()->XMLData(), VLXMLNodeOptionsNone, nullptr);
        EXPECT_TRUE(reread && reread->XMLData() == into->documentXML()->XMLData());
        // The marker belongs to the copied text only. Once the children are back it must not get
        // into the document.
        EXPECT_FALSE(after.contains(VLDTopicNode::ImpliedLeftOutMarker));
        return parts;
    };
    // The null pointer stands for a new document, made afresh for every call. The loaded document
    // is used as it is, so there the copy is pasted next to its original.
    for (const auto &into : {std::shared_ptr<VLPersistentDocument>(), loaded}) {
        const auto fresh = [] { return VLPersistentDocument::initWithType(QStringLiteral("vl5")); };
        const QStringList fromCompact = pasteInto(into ? into : fresh(), compact);
        ASSERT_EQ(fromCompact.size(), 1 + 4 + 4); // the element, then each of the four nodes twice
        EXPECT_EQ(fromCompact, pasteInto(into ? into : fresh(), full));
        // Compared with the original as well, so a fault shared by both forms would still be
        // noticed.
        EXPECT_EQ(fromCompact.first(), withoutIdentifiers(copiedTop->element()->XMLString()));
        // The horizontal position is the first field of the view lines, so exactly one entry, that
        // of A1, may begin with 12.5.
        EXPECT_EQ(std::count_if(fromCompact.cbegin(), fromCompact.cend(),
                                [](const QString &part) { return part.startsWith(QStringLiteral("12.5|")); }),
                  1);
    }

    // Nodes made in this session paste as their full text does, whichever
    // way they were copied.
    const QVariantMap made = map->dictionaryRepresentationOfTopicsInArray({a.get()});
    // Pasted twice into the target, once as copied and once with the full text. Nothing is assumed
    // about whether the first form was shortened.
    const QStringList fromMade = pasteInto(target, made);
    EXPECT_EQ(fromMade.size(), 9);
    EXPECT_EQ(fromMade, pasteInto(target, inFull(made, a)));

    // A marker naming anything else: the text is read as written.
    QVariantMap odd = full;
    {
        QVariantList entries = odd.value(QStringLiteral("topLevelTopics")).toList();
        QVariantMap top = entries.first().toMap();
        QByteArray text = topText(full);
        // sizeof counts the closing zero of the literal, so 13 - 1 = 12 characters are skipped.
        // The marker then stands before the element's first attribute, followed by a space.
        const qsizetype root = text.indexOf("<topic-node ") + qsizetype(sizeof "<topic-node ") - 1;
        text.insert(root, VLDTopicNode::ImpliedLeftOutMarker.toUtf8() + "=\"other\" ");
        top.insert(VLDataObject::ElementKey, text);
        entries[0] = top;
        odd.insert(QStringLiteral("topLevelTopics"), entries);
    }
    // The text is complete, and the marker names something other than topic-node-view. The result
    // must be the same as without the marker, and the log line checked below shows that it was
    // noticed.
    EXPECT_EQ(pasteInto(VLPersistentDocument::initWithType(QStringLiteral("vl5")), odd),
              pasteInto(VLPersistentDocument::initWithType(QStringLiteral("vl5")), full));
    EXPECT_TRUE(logged(QStringLiteral("left out their children")));
    loaded->prepareForClosing();
}
