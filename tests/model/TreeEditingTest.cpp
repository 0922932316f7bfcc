/*
 * Edits the topic tree through its public operations and checks the children, the saved XML, the
 * notifications and the undo steps. The usual pattern is to keep the XML as text, edit, undo and
 * compare with the first text, then redo and compare with the second. Undo steps are grouped by
 * event, so a test calls processEvents to close one step before the next begins. TreeEditing
 * supplies the creation, recording and XML helpers on top of the shared document fixture. The last
 * test puts the same checks to long random sequences of all these edits.
 */
#include "MapDocumentFixture.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDFillStyle.h"
#include "styles/VLDLineStyle.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// Returns an empty string when nothing is raised, so comparing with a name also fails if the call
// succeeds. Exceptions of other types pass through and fail the test.
template <class F>
QString editExceptionName(F &&f)
{
    try {
        f();
    } catch (const VLException &exception) {
        return exception.name();
    }
    return QString();
}

// The two texts around their first difference, for a readable failure.
std::string firstXMLDifference(const std::string &a, const std::string &b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // Starts up to 200 characters before the difference: one at 1000 shows from 800, one at 50
    // from the beginning. from never exceeds the length of either text, so substr cannot throw,
    // even when one text is just the beginning of the other.
    const size_t from = i > 200 ? i - 200 : 0;
    return "\n  got: ..." + a.substr(from, 400) + "\n want: ..." + b.substr(from, 400);
}

// A node without topic content is listed by its type, which keeps boundaries and link lines usable
// in comparisons.
QStringList nodeTitles(const QList<NodePtr> &nodes)
{
    QStringList list;
    for (const NodePtr &node : nodes)
        list.append(node->topic() ? node->topic()->plainTextTitle() : node->type());
    return list;
}

struct TreeEditing : modeltest::MapDocumentFixture
{
    // Every notification of the names, in the order they arrive, as
    // "name:title" of the node they carry.
    std::shared_ptr<QStringList> record(const QStringList &names)
    {
        // The list is shared between the caller and the blocks, which go on writing to it after
        // this function has returned. The tokens are kept in the fixture so that the observers
        // outlive the call too.
        auto seen = std::make_shared<QStringList>();
        for (const QString &name : names) {
            tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [seen, name](const VLNotification &) { seen->append(name); }));
        }
        return seen;
    }

    // A negative index appends. Running the events at the end closes the undo group, so each
    // create() is one undo step, and tests count on that when they call undo once for each node.
    NodePtr create(const NodePtr &parent, int type, const QString &title, int index = -1)
    {
        const NodePtr child = parent->createChildOfType(type, index < 0 ? parent->countOfChildren() : index, title);
        vltest::processEvents();
        return child;
    }

    // The document's XML with every element's attributes in name order:
    // attribute order carries no meaning, and a setter that is undone writes
    // its attribute again at the end.
    std::string xml() const { return canonical(root->element()); }

    // The whole saved state: content.xml and style-sheet.xml.
    std::string savedXML() const
    {
        // A document may have no style sheet; the text then ends after the line break, and two
        // such states still compare equal.
        const auto styleSheet = document.styleSheetXML() ? document.styleSheetXML()->rootElement() : nullptr;
        return canonical(root->element()) + "\n" + (styleSheet ? canonical(styleSheet) : std::string());
    }

    static std::string canonical(const std::shared_ptr<VLXMLElement> &element)
    {
        // Sorting works on a copy, because reordering the attributes of the live elements would
        // change the very document under test.
        const auto copy = element->copy()->asElement();
        // A std::function, since the lambda has to call itself by name for the child elements.
        // Only attributes are sorted: the order of the elements is the order of the topics and
        // must show up in a comparison.
        std::function<void(const std::shared_ptr<VLXMLElement> &)> sortAttributes =
            [&](const std::shared_ptr<VLXMLElement> &element) {
                VLXMLAttributeList attributes = element->attributes();
                std::sort(attributes.begin(), attributes.end(),
                          [](const VLXMLAttribute &a, const VLXMLAttribute &b) { return a.name < b.name; });
                element->setAttributes(attributes);
                for (const auto &child : element->childElements())
                    sortAttributes(child);
            };
        sortAttributes(copy);
        return copy->XMLString().toStdString();
    }
};

TEST_F(TreeEditing, CreationWritesTheTreeAndIsOneUndoStep)
{
    const std::string before = xml();
    const NodePtr a = create(central, VLDTopicNode::TopicType, QStringLiteral("A"));
    // Index 0 puts B in front of A, so the undo has to restore positions and not just cut off the
    // end.
    const NodePtr b = create(central, VLDTopicNode::TopicType, QStringLiteral("B"), 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(nodeTitles(central->children()), (QStringList{"B", "A"}));
    EXPECT_EQ(a->view()->zIndex().toInt(), 1);
    EXPECT_EQ(a->derivedMap(), map);
    // The new topic can also be found through the document by its id, not only through the tree.
    EXPECT_TRUE(root->findTopicById(a->topic()->vlObjectId()));
    const std::string after = xml();

    // Two creations were two events, hence two steps back to the first text and two forward to the
    // last.
    undo.undo();
    undo.undo();
    EXPECT_EQ(xml(), before);
    EXPECT_TRUE(central->children().isEmpty());
    undo.redo();
    undo.redo();
    EXPECT_EQ(xml(), after);
}

TEST_F(TreeEditing, BadCreationsRaiseOrAreRefused)
{
    create(central, VLDTopicNode::TopicType, QStringLiteral("A"));
    const NodePtr shape = create(central, VLDTopicNode::ShapeType, QStringLiteral("S"));
    // Where a new shape is placed when no location is given.
    EXPECT_EQ(shape->view()->locationPoint(), QPointF(0, -70));
    const std::string before = xml();

    // An index equal to the count appends; one past it raises.
    EXPECT_EQ(editExceptionName([&] { central->createChildOfType(0, 3, QStringLiteral("x")); }),
              QStringLiteral("NSInvalidArgumentException"));
    // The root has two children, so index 3 is out of range; the call must raise before it has
    // changed anything.
    EXPECT_EQ(xml(), before);

    // A type that the parent cannot take is refused with null and a log message, not with an
    // exception, and again leaves the document as it was.
    EXPECT_EQ(shape->createChildOfType(VLDTopicNode::CalloutType, QStringLiteral("c")), nullptr);
    EXPECT_TRUE(memory->containsMessage(QStringLiteral("Trying to add subtopic of type 1 to topic of type 2")));
    EXPECT_EQ(xml(), before);
}

TEST_F(TreeEditing, TopicUnderACollapsedNodeExpandsItACalloutDoesNot)
{
    const NodePtr a = create(central, VLDTopicNode::TopicType, QStringLiteral("A"));
    create(a, VLDTopicNode::TopicType, QStringLiteral("A1"));
    a->view()->setIsExpanded(false);
    create(a, VLDTopicNode::CalloutType, QStringLiteral("c"));
    // A callout shows under a collapsed parent, so nothing needs to open. A new topic would be
    // hidden there, which is why adding A2 expands A.
    EXPECT_FALSE(a->view()->isExpanded());
    create(a, VLDTopicNode::TopicType, QStringLiteral("A2"));
    EXPECT_TRUE(a->view()->isExpanded());
}

TEST_F(TreeEditing, ZIndexesByType)
{
    const NodePtr a = create(central, VLDTopicNode::TopicType, QStringLiteral("A"));
    // Boundaries get a far negative index, which puts them behind the topics and callouts at 1.
    EXPECT_EQ(create(a, VLDTopicNode::BoundaryType, QString())->view()->zIndex().toInt(), -20000);
    EXPECT_EQ(create(a, VLDTopicNode::CalloutType, QStringLiteral("c"))->view()->zIndex().toInt(), 1);
    create(central, VLDTopicNode::ShapeType, QStringLiteral("s1"));
    create(central, VLDTopicNode::ShapeType, QStringLiteral("s2"));
    // s3 is the first shape under A but the third in the map, and it gets 10003: the shapes are
    // counted across parents.
    EXPECT_EQ(create(a, VLDTopicNode::ShapeType, QStringLiteral("s3"))->view()->zIndex().toInt(), 10003);
}

TEST_F(TreeEditing, UndoOfACreationAnnouncesRemovalFirstThenQueuesTheChildrenNotice)
{
    const NodePtr a = create(central, VLDTopicNode::TopicType, QStringLiteral("A"));
    // The recorder is registered before the observer below, which relies on the first notice
    // already being in the list when its own block runs.
    const auto seen = record({VLTopicNodesWillBeRemovedNotification, VLTopicNodeAddedNotification,
                              VLTopicNodeDidModifyChildrenNotification});
    // The removal is announced while the node is still a child.
    bool childWhenAnnounced = false;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLTopicNodesWillBeRemovedNotification, nullptr, [&](const VLNotification &) {
            // Looks at the first notice only, when the list holds one entry; later ones must not
            // overwrite the answer.
            if (seen->size() == 1)
                childWhenAnnounced = central->children().contains(a);
        }));
    undo.undo();
    EXPECT_TRUE(childWhenAnnounced);
    ASSERT_FALSE(seen->isEmpty());
    EXPECT_EQ(seen->first(), VLTopicNodesWillBeRemovedNotification);
    // What has arrived by now was sent during the undo itself. The children notice goes through
    // the queue, so it may only add to this count after the events have run.
    const qsizetype immediate = seen->size();
    vltest::processEvents();
    ASSERT_GT(seen->size(), immediate) << "the queued children notice arrives once idle";
    EXPECT_EQ(seen->last(), VLTopicNodeDidModifyChildrenNotification);

    seen->clear();
    undo.redo();
    EXPECT_TRUE(central->children().contains(a));
    // Checked without running events, so the addition must be announced within the redo.
    EXPECT_EQ(seen->last(), VLTopicNodeAddedNotification) << "the addition is announced once the child is back";
}

TEST_F(TreeEditing, DeletionTakesTouchingLinkLinesAndTopicsAndUndoBringsThemBack)
{
    const NodePtr a = create(central, VLDTopicNode::TopicType, QStringLiteral("A"));
    const NodePtr a1 = create(a, VLDTopicNode::TopicType, QStringLiteral("A1"));
    const NodePtr b = create(central, VLDTopicNode::TopicType, QStringLiteral("B"));
    // One line ends inside the branch to be deleted, below its top node, and the other does not
    // touch the branch at all.
    VLDTopicNode::createLinkLineFromTopicNode(b, a1);
    VLDTopicNode::createLinkLineFromTopicNode(central, b);
    vltest::processEvents();
    ASSERT_EQ(map->linkLines().size(), 2);
    // The id is kept as text, because after the deletion the topic is to be looked up in the
    // document and not through the node.
    const QString a1Topic = a1->topic()->vlObjectId();
    const std::string before = xml();

    central->deleteChild(a);
    vltest::processEvents();
    EXPECT_EQ(map->linkLines().size(), 1) << "the line into the deleted branch goes, the other stays";
    EXPECT_EQ(root->findTopicById(a1Topic), nullptr);
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Delete"));
    const std::string deleted = xml();

    undo.undo();
    EXPECT_EQ(xml(), before);
    EXPECT_EQ(map->linkLines().size(), 2);
    // Compares node pointers: the line must end in the same A1 object as before, not in one built
    // anew from the XML.
    EXPECT_EQ(map->linkLines().first()->linkLineEndTopicNode(), a1);
    EXPECT_TRUE(root->findTopicById(a1Topic));
    undo.redo();
    EXPECT_EQ(xml(), deleted);
}

// Taking back a deletion gives each topic the very title and notes elements
// it held (not copies), in place, and tells of the changed titles once the
// step is over, one notice per topic.
TEST_F(TreeEditing, TakingBackADeletionGivesTheTopicsTheirOwnTextElements)
{
    const NodePtr a = create(central, VLDTopicNode::TopicType, QStringLiteral("A"));
    const NodePtr a1 = create(a, VLDTopicNode::TopicType, QStringLiteral("A1"));
    const NodePtr a2 = create(a, VLDTopicNode::TopicType, QStringLiteral("A2"));
    a1->topic()->setPlainTextTopicNotes(QStringLiteral("Notes of A1"));
    vltest::processEvents();
    // Leaves only the deletions below on the undo stack.
    undo.removeAllActions();
    const std::string before = xml();
    // Kept as addresses, because equal XML would not tell an original element from a copy of it.
    const VLXMLNode *titles[] = {a->topic()->richTextElement().get(), a1->topic()->richTextElement().get(),
                                 a2->topic()->richTextElement().get()};
    const auto notes = a1->topic()->notesRichTextElement();
    // The notes have an element around them, which must also be the same one after the undo.
    const auto notesWrapper = notes ? notes->parent() : nullptr;
    ASSERT_TRUE(notesWrapper);
    int told = 0;
    tokens.append(VLNotificationCenter::defaultCenter().addObserverForName(
        VLRichTextChangedDuringUndoNotification, nullptr, [&told](const VLNotification &) { ++told; }));

    // The second round deletes elements that have already been through an undo, so coming back
    // once is not enough.
    for (int round = 0; round < 2; ++round) {
        central->deleteChild(a);
        vltest::processEvents();
        // Counts only what the undo causes, not what the deletion may have sent.
        told = 0;
        undo.undo();
        EXPECT_EQ(told, 0) << "not during the undo step";
        EXPECT_EQ(xml(), before);
        EXPECT_EQ(a->topic()->richTextElement().get(), titles[0]);
        EXPECT_EQ(a1->topic()->richTextElement().get(), titles[1]);
        EXPECT_EQ(a2->topic()->richTextElement().get(), titles[2]);
        EXPECT_EQ(a1->topic()->notesRichTextElement(), notes);
        EXPECT_EQ(notes->parent(), notesWrapper);
        EXPECT_EQ(a1->topic()->plainTextTopicNotes(), QStringLiteral("Notes of A1"));
        EXPECT_TRUE(a2->topic()->notesRichTextElement() == nullptr);
        vltest::processEvents();
        // Three titles came back: A, A1 and A2. The notes of A1 add no notice of their own.
        EXPECT_EQ(told, 3) << "one notice per topic whose title came back";
        undo.redo();
        EXPECT_FALSE(central->children().contains(a));
        undo.undo();
        EXPECT_EQ(xml(), before) << "after redo and undo again";
        undo.removeAllActions();
    }
}

// A link line lives in its start node's map but may end in another map:
// deleting its end there, as a branch or with the whole map, takes the line
// too, so that the saved file opens again; undo brings it back.
TEST_F(TreeEditing, DeletingALinkLinesEndInAnotherMapTakesTheLine)
{
    // Writes the document out as text, parses it and reads it into a new document, which is the
    // real test that no line points to a node that is gone. An empty style-sheet element is used
    // when the document has none; the argument names the stage in the failure message.
    const auto reopens = [this](const char *when) {
        VLError error;
        const auto parse = [](const QString &text) {
            return VLXMLDocument::initWithXMLString(text, VLXMLNodeOptionsNone, nullptr);
        };
        const auto styleSheet = document.styleSheetXML() ? document.styleSheetXML()->rootElement() : nullptr;
        VLPersistentDocument reopened;
        EXPECT_TRUE(reopened.readFromXMLDocuments(
            parse(root->element()->XMLString()),
            parse(styleSheet ? styleSheet->XMLString() : QStringLiteral("<style-sheet/>")), nullptr, {}, &error))
            << when << ": " << qPrintable(error.description());
        reopened.prepareForClosing();
    };
    const auto other = root->createMap();
    const NodePtr a = create(central, 0, QStringLiteral("A"));
    const NodePtr a1 = create(a, 0, QStringLiteral("A1"));
    const NodePtr b = create(other->rootTopicNode(), 0, QStringLiteral("B"));
    const NodePtr intoA1 = VLDTopicNode::createLinkLineFromTopicNode(b, a1);     // kept by the other map
    const NodePtr intoB = VLDTopicNode::createLinkLineFromTopicNode(central, b); // kept by this map
    vltest::processEvents();
    undo.removeAllActions();
    // A map lists the lines that start in it, wherever they end, so the two lines cross between
    // the maps in opposite directions.
    ASSERT_EQ(other->linkLines(), QList<NodePtr>{intoA1});
    ASSERT_EQ(map->linkLines(), QList<NodePtr>{intoB});
    const std::string before = xml();

    central->deleteChild(a);
    vltest::processEvents();
    // The line belongs to the other map and its start node B is untouched, yet it must go because
    // its end A1 was in the deleted branch.
    EXPECT_TRUE(other->linkLines().isEmpty());
    EXPECT_EQ(map->linkLines(), QList<NodePtr>{intoB});
    reopens("after deleting the branch");
    const std::string deleted = xml();
    undo.undo();
    EXPECT_EQ(xml(), before);
    EXPECT_EQ(other->linkLines(), QList<NodePtr>{intoA1});
    undo.redo();
    EXPECT_EQ(xml(), deleted);
    // Back to the state with both lines, from which the next deletion starts.
    undo.undo();

    // B is the end of one line and the start of the other, so deleting it concerns the lines of
    // both maps.
    other->rootTopicNode()->deleteChild(b);
    vltest::processEvents();
    EXPECT_TRUE(map->linkLines().isEmpty()) << "a deleted node takes the lines of other maps that end in it";
    reopens("after deleting a node");
    undo.undo();
    EXPECT_EQ(xml(), before);

    root->deleteMap(other);
    vltest::processEvents();
    EXPECT_TRUE(map->linkLines().isEmpty()) << "a deleted map takes the lines of other maps that end in it";
    reopens("after deleting the map");
    const std::string mapDeleted = xml();
    // A single undo has to bring back the map, its nodes, its own line and the line that the first
    // map lost.
    undo.undo();
    EXPECT_EQ(xml(), before);
    ASSERT_EQ(map->linkLines(), QList<NodePtr>{intoB});
    // The restored line must point to the same B object, not merely to one with the same content.
    EXPECT_EQ(intoB->linkLineEndTopicNode(), b);
    EXPECT_EQ(other->linkLines(), QList<NodePtr>{intoA1});
    undo.redo();
    EXPECT_EQ(xml(), mapDeleted);
}

TEST_F(TreeEditing, ReorderingChecksThePermutationFirst)
{
    const NodePtr a = create(central, 0, QStringLiteral("A"));
    const NodePtr b = create(central, 0, QStringLiteral("B"));
    const NodePtr c = create(central, 0, QStringLiteral("C"));
    const std::string before = xml();
    const int steps = undo.undoCount();
    // The first list is too short, as C is not in it. The second has the right length but holds A
    // twice, so a check of the count alone would let it through.
    EXPECT_EQ(editExceptionName([&] {
                  central->setReorderedChildrenArray({a, b}, false);
              }),
              QStringLiteral("ChildrenReorderingError"));
    EXPECT_EQ(editExceptionName([&] {
                  central->setReorderedChildrenArray({a, a, b}, false);
              }),
              QStringLiteral("ChildrenReorderingError"));
    vltest::processEvents();
    EXPECT_EQ(xml(), before);
    // A rejected order must not leave an empty step behind, which the user would have to undo for
    // nothing.
    EXPECT_EQ(undo.undoCount(), steps);

    central->setReorderedChildrenArray({c, a, b}, true);
    vltest::processEvents();
    EXPECT_EQ(nodeTitles(central->children()), (QStringList{"C", "A", "B"}));
    // The elements must move along with the nodes, since the order of the elements is what gets
    // saved.
    const auto sub = central->element()->firstElementForName(u"sub-topics");
    EXPECT_EQ(sub->childElements().front(), c->element());
    undo.undo();
    EXPECT_EQ(xml(), before);
}

TEST_F(TreeEditing, MovesCountTheIndexWithoutTheNodeAndRefuseTheOwnBranch)
{
    const NodePtr a = create(central, 0, QStringLiteral("A"));
    const NodePtr b = create(central, 0, QStringLiteral("B"));
    const NodePtr c = create(central, 0, QStringLiteral("C"));
    const NodePtr a1 = create(a, 0, QStringLiteral("A1"));

    // Once A is taken out, B and C are left, and index 2 is the end of that list. Counted with A
    // still in place, 2 would put it between B and C.
    central->moveChild(a, central, 2);
    vltest::processEvents();
    EXPECT_EQ(nodeTitles(central->children()), (QStringList{"B", "C", "A"}));

    const std::string before = xml();
    const int steps = undo.undoCount();
    // Moving A below its own child, or below itself, would cut the branch off from the root. Both
    // calls are refused with a log message and register no undo step.
    central->moveChild(a, a1, 0);
    central->moveChild(a, a, 0);
    vltest::processEvents();
    EXPECT_EQ(xml(), before);
    EXPECT_EQ(undo.undoCount(), steps);
    EXPECT_TRUE(memory->containsMessage(QStringLiteral("Refusing to move topic node %1 into its own branch (under %2)")
                                            .arg(a->vlObjectId(), a1->vlObjectId())));

    a->moveChild(a1, c, 0);
    vltest::processEvents();
    EXPECT_EQ(a1->parent(), c);
    // Checks the XML beside the tree: the element of A1 must now lie under the element of C.
    EXPECT_EQ(c->element()->firstElementForName(u"sub-topics")->childElements().front(), a1->element());
    undo.undo();
    EXPECT_EQ(xml(), before);

    // A node without a parent is skipped.
    const NodePtr loose = VLDTopicNode::initWithDocument(&document);
    // C is moved here from the root to B, while the node without a parent is left out and does not
    // stop the rest of the list.
    b->addChildren({loose, c});
    vltest::processEvents();
    EXPECT_EQ(b->children(), QList<NodePtr>{c});
}

TEST_F(TreeEditing, KeyboardMoves)
{
    const NodePtr a = create(central, 0, QStringLiteral("A"));
    const NodePtr b = create(central, 0, QStringLiteral("B"));
    const NodePtr c = create(central, 0, QStringLiteral("C"));
    const NodePtr d = create(central, 0, QStringLiteral("D"));

    a->indent(); // the first topic has no sibling above
    vltest::processEvents();
    EXPECT_EQ(a->parent(), central);

    // Indenting puts a topic at the end of the sibling above it, so B becomes a child of A.
    b->indent();
    vltest::processEvents();
    EXPECT_EQ(nodeTitles(a->children()), QStringList{"B"});

    // B has no following siblings; C and D stay.  Outdenting C takes D along.
    c->indent();
    // C has already gone into A, so A is the sibling above D as well and the three end up side by
    // side.
    d->indent();
    vltest::processEvents();
    EXPECT_EQ(nodeTitles(a->children()), (QStringList{"B", "C", "D"}));
    // C lands right after its former parent A, and D, its following sibling, becomes its child. B
    // stands before C and stays where it is.
    c->outdent();
    vltest::processEvents();
    EXPECT_EQ(nodeTitles(central->children()), (QStringList{"A", "C"}));
    EXPECT_EQ(nodeTitles(c->children()), QStringList{"D"});

    // Moving up counts every child, a callout included.
    const NodePtr callout = create(central, VLDTopicNode::CalloutType, QStringLiteral("call"));
    const NodePtr e = create(central, 0, QStringLiteral("E"));
    // The root's children are A, C, the callout and E; one step up takes E past the callout, not
    // past the topic C.
    e->moveUp();
    vltest::processEvents();
    EXPECT_EQ(nodeTitles(central->children()), (QStringList{"A", "C", "E", "call"}));
    // The callout is last and the root has no siblings, so neither call may change the order.
    callout->moveDown(); // already last
    central->moveUp();   // no parent
    vltest::processEvents();
    EXPECT_EQ(nodeTitles(central->children()), (QStringList{"A", "C", "E", "call"}));
}

// Random edit sequences over two maps: every step undoes and redoes to the
// same saved XML (content.xml and style-sheet.xml), undoing all of them gives
// back the starting XML, redoing them all the edited XML.
TEST_F(TreeEditing, RandomEditSequencesUndoAndRedoToTheSameXML)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        // Each seed gives a fixed series of numbers, so the seed and step in a failure message are
        // enough to run into the same edits again.
        std::mt19937 random(seed);
        // Gives 0 to count - 1. The lower bound of 1 avoids a remainder by zero, so a count of 0
        // gives 0, which is a valid position in an empty list.
        const auto pick = [&random](int count) { return int(random() % unsigned(qMax(1, count))); };
        // A small starting tree in two maps, made without undo steps.
        undo.disableUndoRegistration();
        for (int i = 0; i < 3; ++i) {
            const NodePtr n = central->createChildOfType(0, QStringLiteral("start %1").arg(i));
            n->createChildOfType(0, QStringLiteral("start %1.1").arg(i));
        }
        const auto second = root->createMap();
        second->rootTopicNode()->createChildOfType(0, QStringLiteral("second 0"));
        // Every sequence starts with the fixture's own map selected, whatever creating the second
        // one did.
        root->setSelectedMap(map.get());
        undo.enableUndoRegistration();
        vltest::processEvents();
        // Cleared only after the events have run, so that nothing queued during the setup counts
        // as a first step.
        undo.removeAllActions();
        const std::string start = savedXML();

        int edits = 0;
        for (int step = 0; step < 60; ++step) {
            QList<NodePtr> nodes;
            // Collected anew at each step, since the previous one may have removed nodes or whole
            // maps. The shared pointers keep a node alive while the step deletes it.
            for (VLDTopicNode *node : root->allTopicNodes())
                nodes.append(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()));
            const NodePtr node = nodes.at(pick(nodes.size()));
            const NodePtr parent = node->parent();
            const auto nodeMap = node->derivedMap();
            // Together with the text below, this tells after the step whether anything was
            // registered and what its undo must restore.
            const int before = undo.undoCount();
            const std::string beforeStep = savedXML();
            const int operation = pick(20);
            switch (operation) {
            case 0:
            case 1: {
                // Topics are listed twice, so they come up in two of six draws and the tree keeps
                // growing in depth.
                const int types[] = {0, 0, 1, 2, 3, 4};
                const int type = types[pick(6)];
                if (node->canAddSubtopicOfType(type))
                    node->createChildOfType(type, pick(node->countOfChildren() + 1), QStringLiteral("n%1").arg(step));
                break;
            }
            case 2:
                if (parent)
                    parent->deleteChild(node);
                break;
            case 3:
                if (parent) {
                    const NodePtr target = nodes.at(pick(nodes.size()));
                    // The target can lie in the moved branch itself. Such a move is refused and
                    // adds no undo step, and the checks after the switch pass over it.
                    if (target->canAddChild())
                        parent->moveChild(node, target, pick(target->countOfChildren()));
                }
                break;
            case 4:
                node->indent();
                break;
            case 5:
                node->outdent();
                break;
            case 6:
                if (pick(2))
                    node->moveUp();
                else
                    node->moveDown();
                break;
            case 7:
                // With fewer than two children there is no other order to try.
                if (node->countOfChildren() > 1) {
                    QList<NodePtr> order = node->children();
                    std::shuffle(order.begin(), order.end(), random);
                    node->setReorderedChildrenArray(order, pick(2));
                }
                break;
            case 8:
                // Link lines within a map and across maps.
                if (!node->isLinkLine() && node->canAddLinkLine())
                    VLDTopicNode::createLinkLineFromTopicNode(node, nodes.at(pick(nodes.size())));
                break;
            case 9:
                node->view()->setIsExpanded(!node->view()->isExpanded());
                break;
            case 10:
                if (node->topic()) {
                    // Both setters run in one event and so form a single step, in which the check
                    // state may also spread to parents and children.
                    node->topic()->setShowCheckbox(true);
                    node->topic()->setCheckedState(pick(2));
                }
                break;
            case 11: {
                // Four properties of different kinds change in one step, and a single undo has to
                // take all of them back.
                const auto view = node->view();
                view->setLayoutGroup(pick(2) ? QStringLiteral("Left") : QStringLiteral("Right"));
                view->setManualLocationPoint(QPointF(pick(100), pick(100)));
                view->setPaddingLeft(pick(5));
                view->setImageTopLayoutMode(pick(3));
                break;
            }
            case 12:
                if (pick(2)) {
                    node->view()->fillStyle()->setDrawsFill(true);
                    node->view()->lineStyle()->setStrokeWidth(pick(4) + 1);
                } else {
                    node->view()->resetVisualStyles();
                }
                break;
            case 13:
                if (node->topic())
                    node->topic()->setPlainTextTitle(QStringLiteral("title %1").arg(step));
                break;
            case 14:
                // In one of three draws an empty string is set instead, so notes are also taken
                // away and not only written.
                if (node->topic())
                    node->topic()->setPlainTextTopicNotes(pick(3) ? QStringLiteral("note %1").arg(step) : QString());
                break;
            case 15:
                if (node->topic()) {
                    if (pick(3)) {
                        QList<std::shared_ptr<VLHyperlink>> links;
                        // Runs from the drawn number down to 0, so it makes one to three links: a
                        // draw of 2 gives link 2, link 1 and link 0.
                        for (int i = pick(3); i >= 0; --i)
                            links.append(std::make_shared<VLHyperlink>(
                                QStringLiteral("link %1").arg(i), QStringLiteral("http://example.com/%1").arg(step)));
                        node->topic()->setLinks(links);
                    } else {
                        node->topic()->setLinks(std::nullopt);
                    }
                }
                break;
            case 16: {
                // Copy a branch (with the map's link lines) and paste it
                // anywhere in the document.
                if (node->isLinkLine() || !nodeMap)
                    break;
                // The copy is complete before the target is drawn, so a branch may also be pasted
                // into itself.
                const QVariantMap copied = nodeMap->dictionaryRepresentationOfTopicsInArray({node.get()});
                const NodePtr target = nodes.at(pick(nodes.size()));
                if (target->canAddChild())
                    target->pasteTopicNodesFromDictionary(copied, pick(target->countOfChildren() + 1));
                break;
            }
            case 17:
                // Only four names are drawn from, so adding a tag that is already there happens as
                // well.
                if (pick(2) || root->documentTags().isEmpty())
                    root->addDocumentTag(QStringLiteral("tag %1").arg(pick(4)));
                else
                    root->removeDocumentTag(root->documentTags().at(pick(int(root->documentTags().size()))));
                break;
            case 18:
                switch (pick(3)) {
                case 0:
                    root->createMap()->rootTopicNode()->createChildOfType(0, QStringLiteral("m%1").arg(step));
                    break;
                case 1:
                    // The last map is never deleted. Any other may be, the fixture's own included;
                    // undoing the whole sequence brings it back.
                    if (root->maps().size() > 1)
                        root->deleteMap(root->maps().at(pick(int(root->maps().size()))));
                    break;
                default:
                    // Both positions may be the same, in which case the order stays as it is.
                    root->moveMapAtIndex(pick(int(root->maps().size())), pick(int(root->maps().size())));
                    break;
                }
                break;
            case 19:
                // A branch deleted with lines from other maps ending in it.
                if (!node->isLinkLine() && node->canAddLinkLine()) {
                    // Lines and deletion fall into one step, so its undo must restore a branch
                    // together with lines that were made in the same step. A root node has no
                    // parent, so there the lines simply stay.
                    for (const auto &other : root->maps()) {
                        if (other != nodeMap && other->rootTopicNode())
                            VLDTopicNode::createLinkLineFromTopicNode(other->rootTopicNode(), node);
                    }
                    if (parent)
                        parent->deleteChild(node);
                }
                break;
            }
            // Closes the step, so that the single undo below takes back this edit and nothing
            // else.
            vltest::processEvents();
            // Edits that were refused or changed nothing register no step and are neither counted
            // nor checked.
            if (undo.undoCount() > before) {
                ++edits;
                // Each step on its own undoes and redoes exactly, too.
                const std::string afterStep = savedXML();
                undo.undo();
                // ASSERT_TRUE on the comparison instead of ASSERT_EQ, which would print both whole
                // documents; the message shows just the part around the difference.
                ASSERT_TRUE(savedXML() == beforeStep) << "seed " << seed << " step " << step << " operation "
                                                      << operation << firstXMLDifference(savedXML(), beforeStep);
                // Brings the edit back, so that the next step builds on it and the sequence stays
                // complete for the long undo at the end.
                undo.redo();
                ASSERT_TRUE(savedXML() == afterStep) << "seed " << seed << " step " << step << " operation "
                                                     << operation << firstXMLDifference(savedXML(), afterStep);
            }
        }
        const std::string edited = savedXML();
        // Makes sure that enough of the 60 steps really edited something; otherwise the checks
        // would prove little.
        ASSERT_GT(edits, 15) << "seed " << seed;

        // Single steps have been checked already; this finds a step that restores its own text but
        // leaves behind something that an earlier one trips over.
        while (undo.canUndo())
            undo.undo();
        ASSERT_TRUE(savedXML() == start) << "seed " << seed << firstXMLDifference(savedXML(), start);
        while (undo.canRedo())
            undo.redo();
        ASSERT_TRUE(savedXML() == edited) << "seed " << seed << firstXMLDifference(savedXML(), edited);

        // Back to the start, then clear the maps for the next sequence.
        while (undo.canUndo())
            undo.undo();
        // By now the undo has brought back the second map and the starting children, so both can
        // be deleted by the pointers held here. Registration is off, so the clearing leaves no
        // steps for the next seed.
        undo.disableUndoRegistration();
        root->deleteMap(second);
        // Walks over a copy, because each deletion changes the list of children.
        for (const NodePtr &child : QList<NodePtr>(central->children()))
            central->deleteChild(child);
        undo.enableUndoRegistration();
        vltest::processEvents();
        undo.removeAllActions();
    }
}

} // namespace
