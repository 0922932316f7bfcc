/*
 * Checks what a topic tree answers about itself: walks, visibility, neighbours, check states,
 * outline numbers, highlights, descriptions and edge pictures. MapDocument opens a document and
 * hands out its first map and root. TopicQueries hangs a fixed tree of topics, a callout and a
 * floating topic on that root, and CheckStates adds checkbox helpers on top. The expected lists
 * follow from the order in which SetUp creates the nodes, so a change there changes the expected
 * values throughout. Queued work runs only in processEvents, which tests call where they depend on
 * it or want one undo step to end.
 */
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "styles/VLDOutlineStyle.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// Nodes without topic content, such as boundaries, stand in the list by their type, so that no
// list of nodes makes the helper dereference null.
QStringList titles(const QList<NodePtr> &nodes)
{
    QStringList list;
    for (const NodePtr &node : nodes)
        list.append(node->topic() ? node->topic()->plainTextTitle() : node->type());
    return list;
}

// One document with a map whose root is titled "R".
struct MapDocument
{
    // The members are initialized in the order they are declared, and each initializer reads the
    // one before it: root needs the document, map needs root, central needs map. Keep this order.
    VLPersistentDocument document;
    std::shared_ptr<VLDDocument> root = VLDDocument::initWithDocument(&document);
    std::shared_ptr<VLDMap> map = root->maps().first();
    NodePtr central = map->rootTopicNode();

    MapDocument() { central->topic()->setPlainTextTitle(QStringLiteral("R")); }

    // Gives no index, so the new node goes after the children already there; the sequence of calls
    // is therefore the sequence of siblings.
    NodePtr add(const NodePtr &parent, int type, const QString &title)
    {
        return parent->createChildOfType(type, title);
    }
};

// GoogleTest builds a new fixture for each test, so each starts with its own document and may
// change the tree freely.
struct TopicQueries : ::testing::Test, MapDocument
{
    // R
    // ├─ A
    // │  ├─ A1
    // │  ├─ callout c  ── c1
    // │  └─ A2
    // ├─ B
    // │  └─ B1
    // └─ floating F ── F1
    NodePtr a, a1, c, c1, a2, b, b1, f, f1;

    // The numbers are the node types: 0 is a topic, 1 a callout, 3 a floating topic. A2 is added
    // after the callout on purpose, so that the tests can tell a position among all children from
    // a position among the topics.
    void SetUp() override
    {
        a = add(central, 0, QStringLiteral("A"));
        a1 = add(a, 0, QStringLiteral("A1"));
        c = add(a, 1, QStringLiteral("c"));
        c1 = add(c, 0, QStringLiteral("c1"));
        a2 = add(a, 0, QStringLiteral("A2"));
        b = add(central, 0, QStringLiteral("B"));
        b1 = add(b, 0, QStringLiteral("B1"));
        f = add(central, 3, QStringLiteral("F"));
        f1 = add(f, 0, QStringLiteral("F1"));
        // Lets the work queued by building the tree run now, so that it does not arrive in the
        // middle of a test.
        vltest::processEvents();
    }
};

TEST_F(TopicQueries, Walks)
{
    // Parent first, then each branch to its end, with callouts and floating topics in their place
    // among the children.
    EXPECT_EQ(titles(central->selfAndAllSubtopics()),
              (QStringList{"R", "A", "A1", "c", "c1", "A2", "B", "B1", "F", "F1"}));
    // Not strictly level by level: a node lists all its children and then each child does the same
    // in turn. So c1, at level 3, comes before B1, at level 2, because A's branch is finished
    // before B's is begun.
    EXPECT_EQ(titles(central->selfAndAllSubtopicsBreadthFirst()),
              (QStringList{"R", "A", "B", "F", "A1", "c", "A2", "c1", "B1", "F1"}));
    const auto topics = [](VLDTopicNode *node) { return node->isDefaultTopicType(); };
    // This call counts the starting node and does not go below a node that fails the predicate, so
    // c1 and F1 are left out along with c and F.
    EXPECT_EQ(titles(central->getDescendantTopicNodesMatchingPredicate(topics, true, true, true)),
              (QStringList{"R", "A", "A1", "A2", "B", "B1"}));
    // With these flags R itself is left out, while the walk goes on through c and F, which do not
    // match, and finds c1 and F1 below them.
    EXPECT_EQ(titles(central->getDescendantTopicNodesMatchingPredicate(topics, false, true, false)),
              (QStringList{"A", "A1", "c1", "A2", "B", "B1", "F1"}));
    EXPECT_EQ(titles(a->orderedChildrenTopics()), (QStringList{"A1", "A2"}));
    EXPECT_EQ(titles(a->orderedChildrenCallouts()), QStringList{"c"});
    // Any depth counts, not just direct children: c1 lies three levels below R.
    EXPECT_TRUE(central->containsChild(c1.get()));
    EXPECT_FALSE(a->containsChild(b1.get()));
    EXPECT_TRUE(c1->isDescendantOf(a.get()));
    // Nearest ancestor first, without the node itself.
    EXPECT_EQ(titles(c1->parentHierarchy()), (QStringList{"c", "A", "R"}));
    // The climb stops at the floating topic and includes it. F has no floating topic above it, so
    // its own list is empty.
    EXPECT_EQ(titles(f1->parentHierarchyToFloatingTopic()), QStringList{"F"});
    EXPECT_TRUE(f->parentHierarchyToFloatingTopic().isEmpty());
    EXPECT_EQ(a->level(), 1);
    EXPECT_EQ(central->level(), 0);
    // The second Topic child, after a callout, is number 2.
    EXPECT_EQ(a2->logicalSequenceNumber(), 2);
    EXPECT_EQ(central->logicalSequenceNumber(), -1);
}

TEST_F(TopicQueries, VisibilityUnderACollapsedParent)
{
    // Collapsing A hides its topics A1 and A2, but not the callout c. c1 hangs on c, which is
    // visible and expanded, so it stays visible as well.
    a->view()->setIsExpanded(false);
    EXPECT_TRUE(a1->isHidden());
    EXPECT_FALSE(c->isHidden()) << "a callout of a collapsed but visible parent shows";
    EXPECT_TRUE(c1->isHidden() == false);
    // The parent of the hidden A2 is itself visible, so the search for a visible ancestor ends at
    // A.
    EXPECT_EQ(a2->visibleParent(), a);
    EXPECT_EQ(titles(a->directlyVisibleChildren()), QStringList{"c"});
    EXPECT_EQ(titles(central->allVisibleTopicNodesIncludingSelf()),
              (QStringList{"R", "A", "c", "c1", "B", "B1", "F", "F1"}));
    EXPECT_EQ(titles(central->allVisibleTopicNodesIncludingSelfButExcludingFloatingTopics()),
              (QStringList{"R", "A", "c", "c1", "B", "B1"}));
    // Descendants come before their parents. A1 is hidden, so the first node reached at the bottom
    // of A's branch is c1, and the root comes last.
    const QList<NodePtr> childrenFirst = central->allVisibleTopicNodesIncludingSelfChildrenFirst();
    EXPECT_EQ(childrenFirst.last(), central);
    EXPECT_EQ(childrenFirst.first(), c1);
    // A hidden starting node gives an empty list, not a list with just itself.
    EXPECT_TRUE(a1->allVisibleTopicNodesIncludingSelf().isEmpty());

    // The map's selection follows the queries.
    map->addTopicNodeToSelection(b1.get());
    // Collapsing B hides the selected B1, and that alone must take it out of the selection.
    b->view()->setIsExpanded(false);
    EXPECT_FALSE(map->selectedTopicNodes().contains(b1.get()));
    map->selectAllVisibleTopicNodes();
    EXPECT_FALSE(map->selectedTopicNodes().contains(a1.get()));
    EXPECT_TRUE(map->selectedTopicNodes().contains(c.get()));

    // A link line is hidden with either end.
    const NodePtr line = VLDTopicNode::createLinkLineFromTopicNode(a1, b);
    // B is collapsed too but is itself visible; the line is hidden because its other end, A1, lies
    // under the collapsed A. Expanding A is therefore enough to show it.
    EXPECT_TRUE(line->isHidden());
    a->view()->setIsExpanded(true);
    EXPECT_FALSE(line->isHidden());
}

TEST_F(TopicQueries, Neighbours)
{
    // Above and below follow the parent-first walk, so the node above a first child is its parent.
    EXPECT_EQ(central->topicNodeAbove(a1.get()), a);
    EXPECT_EQ(central->topicNodeBelow(a1.get()), c1) << "Topic nodes below callouts are listed too";
    EXPECT_EQ(central->topicNodeAbove(central.get()), nullptr);
    EXPECT_EQ(central->siblingTopicNodeAbove(a2.get()), a1) << "the walk passes over the callout's topics";
    // A topic below a callout, with no earlier sibling, can find a topic of
    // the same depth in an earlier branch.
    EXPECT_EQ(central->siblingTopicNodeAbove(c1.get()), nullptr);
    // A11 is at level 3, like c1, and comes before it in the walk. That turns the null answer
    // above into A11, although the two have different parents.
    const NodePtr a11 = add(a1, 0, QStringLiteral("A11"));
    EXPECT_EQ(central->siblingTopicNodeAbove(c1.get()), a11);
    EXPECT_EQ(central->siblingTopicNodeAbove(a1.get()), nullptr);
    EXPECT_EQ(central->siblingTopicNodeBelow(a.get()), b);
    EXPECT_EQ(titles(central->siblingTopicNodesBelow(a.get())), QStringList{"B"});
    // B is the next node in the walk after A2. F1 is the last one, so its search starts again at
    // the root.
    EXPECT_EQ(a2->findNextTextCapableTopicNode(), b);
    EXPECT_EQ(f1->findNextTextCapableTopicNode(), central) << "wraps round to the root";
    // Here the callouts of a parent follow its topics: A2 comes before c, although c was created
    // first.
    EXPECT_EQ(titles(central->screenwriterOrderedTopics()),
              (QStringList{"R", "A", "A1", "A11", "A2", "c", "c1", "B", "B1", "F", "F1"}));
    // Agrees with the order above: c follows A2 here, while in the children list it stands before
    // it.
    EXPECT_EQ(a2->siblingTopicBelow(), c);
    EXPECT_EQ(central->siblingTopicAbove(), nullptr);
    const NodePtr boundary = add(a, 4, QString());
    // A boundary answers with the topic it is attached to, not with one of the other children.
    EXPECT_EQ(boundary->siblingTopicBelow(), a);
    // The boundary is a child of A yet encloses A and the branch below it, so both A and A1 find
    // it.
    EXPECT_EQ(a->enclosingBoundary(), boundary);
    EXPECT_EQ(a1->enclosingBoundary(), boundary);
    EXPECT_EQ(boundary->getHighlightIndexForBoundary(), 7);
    const NodePtr inner = add(a1, 4, QString());
    // A boundary on A1 lies inside the one on A, and each step inwards raises the index by one: 7,
    // then 8.
    EXPECT_EQ(inner->getHighlightIndexForBoundary(), 8);
}

// --- Check states ----------------------------------------------------------------------

struct CheckStates : TopicQueries
{
    void showCheckbox(const QList<NodePtr> &nodes)
    {
        for (const NodePtr &node : nodes)
            node->topic()->setShowCheckbox(true);
    }
    // 1 is checked, 0 is unchecked and -1 is mixed. Whether a state was set at all has to be asked
    // with isNull(), as the test of the guard does.
    static int state(const NodePtr &node) { return node->topic()->checkedState().toInt(); }
};

TEST_F(CheckStates, ParentFollowsItsCheckboxTopicChildren)
{
    // The third child allows states of 1, 1 and 0, which give -1 for A; once A3 is 1 as well, all
    // agree and A becomes 1.
    const NodePtr a3 = add(a, 0, QStringLiteral("A3"));
    showCheckbox({a, a1, a2, a3, c, c1});
    a1->topic()->setCheckedState(1);
    a2->topic()->setCheckedState(1);
    a3->topic()->setCheckedState(0);
    EXPECT_EQ(state(a), -1) << "mixed children make the parent Indeterminate";
    a3->topic()->setCheckedState(1);
    EXPECT_EQ(state(a), 1);
    // Callouts never count.
    c->topic()->setCheckedState(0);
    EXPECT_EQ(state(a), 1);
    // Ends the undo group of this event. Without it the undo below would take back the setup of
    // the states together with the push from A.
    vltest::processEvents();

    // Checking the parent pushes the state down.
    a->topic()->setCheckedState(0);
    EXPECT_EQ(state(a1), 0);
    EXPECT_EQ(state(a3), 0);
    vltest::processEvents();

    // Undo gives back each state exactly.
    document.undoManager()->undo();
    EXPECT_EQ(state(a1), 1);
    EXPECT_EQ(state(a), 1);
}

TEST_F(CheckStates, NodesThatDoNotTakePartKeepTheirStates)
{
    // Setting A to 0 reaches A1 but not A2, which keeps 1. The children then stand at 0 and 1, so
    // A ends at -1 and not at the 0 it was given: a child that is not pushed to still counts for
    // its parent.
    showCheckbox({a, a1, a2});
    a2->topic()->setAutomaticCheckbox(false);
    a2->topic()->setCheckedState(1);
    a->topic()->setCheckedState(0);
    EXPECT_EQ(state(a2), 1) << "a child that does not take part is left alone";
    EXPECT_EQ(state(a), -1) << "and the parent takes its children's derived state";

    a->topic()->setAutomaticCheckbox(false);
    a->topic()->setCheckedState(1);
    a1->topic()->setCheckedState(0);
    EXPECT_EQ(state(a), 1) << "a node that does not take part keeps what the user set";
}

TEST_F(CheckStates, DeletingAChildRecomputesTheParent)
{
    showCheckbox({a, a1, a2});
    a1->topic()->setCheckedState(1);
    a2->topic()->setCheckedState(0);
    EXPECT_EQ(state(a), -1);
    // With the unchecked A2 gone, only A1 with state 1 is left to derive from, so A goes from -1
    // to 1.
    a->deleteChild(a2);
    EXPECT_EQ(state(a), 1);
}

// The propagation guard belongs to one document: a propagation running in
// one document does not hold back another.
TEST_F(CheckStates, TheGuardBelongsToOneDocument)
{
    MapDocument other;
    const NodePtr parent = other.add(other.central, 0, QStringLiteral("P"));
    const NodePtr child = other.add(parent, 0, QStringLiteral("C"));
    parent->topic()->setShowCheckbox(true);
    child->topic()->setShowCheckbox(true);

    showCheckbox({a, a1});
    // Makes the block run its checks once, and shows afterwards that it ran at all: without the
    // assertion on it, the expectations inside could be skipped unnoticed.
    bool triggered = false;
    VLObject watcher;
    a1->topic()->addObserver(&watcher, QStringLiteral("checkedState"),
                             VLKVOBlock([&](const QString &, VLObject *, const VLKeyValueChange &) {
                                 if (triggered)
                                     return;
                                 triggered = true;
                                 // Runs in the middle of A's push to A1, so the guard is up here
                                 // and must be down in the other document. Setting C now has to
                                 // reach P at once.
                                 EXPECT_TRUE(a1->hierarchyCheckInProgress());
                                 EXPECT_FALSE(child->hierarchyCheckInProgress());
                                 child->topic()->setCheckedState(1);
                             }),
                             0);
    a->topic()->setCheckedState(1); // pushes down to A1 while the guard is up
    ASSERT_TRUE(triggered);
    EXPECT_EQ(state(child), 1);
    // The other root shows no checkbox, so the propagation ends at P and the root's state stays
    // null.
    EXPECT_EQ(other.central->topic()->checkedState().isNull(), true);
    EXPECT_EQ(parent->topic()->checkedState().toInt(), 1) << "the other document propagated";
    EXPECT_FALSE(a->hierarchyCheckInProgress());
}

// --- Outline numbers -----------------------------------------------------------------------

TEST_F(TopicQueries, OutlineNumbersWithSeparatorAndRestart)
{
    // Nothing is numbered until a style sets a depth.
    EXPECT_TRUE(b1->outlineNumber().isEmpty());
    // A depth of -1 numbers every level below the root, here both A and A2.
    central->view()->childrenOutlineNumberingStyle()->setDepth(-1);
    vltest::processEvents();
    EXPECT_EQ(a->outlineNumber(), QStringLiteral("1"));
    EXPECT_EQ(b->outlineNumber(), QStringLiteral("2"));
    // The callout between A1 and A2 takes no number, so A2 is 1.2 and not 1.3.
    EXPECT_EQ(a2->outlineNumber(), QStringLiteral("1.2"));
    EXPECT_EQ(b1->outlineNumber(), QStringLiteral("2.1"));
    EXPECT_TRUE(c->outlineNumber().isEmpty()) << "only Topic nodes are numbered";

    b->view()->childrenOutlineNumberingStyle()->setRestartNumbering(true);
    vltest::processEvents();
    // Restarting at B drops the prefix of B's own number for its children: 2.1 becomes 1.
    EXPECT_EQ(b1->outlineNumber(), QStringLiteral("1"));

    // A new first child renumbers its siblings.
    const NodePtr first = a->createChildOfType(0, 0, QStringLiteral("A0"));
    // No events run between the insertion and these checks, so the new numbers must be in place
    // when createChildOfType returns.
    EXPECT_EQ(first->outlineNumber(), QStringLiteral("1.1"));
    EXPECT_EQ(a1->outlineNumber(), QStringLiteral("1.2"));
    EXPECT_EQ(a2->outlineNumber(), QStringLiteral("1.3"));

    // Formats of the level: letters with their own separator.
    central->view()->childrenOutlineNumberingStyle()->setFormatArray(VLOutlineFormatList{
        // The first item is for the root's children, the second for the level below. A1 is the
        // second child since A0 came in, so its number is A, then the separator of the first item,
        // then 2.
        VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("AlphaUpperCase"), QStringLiteral("-")),
        VLOutlineNumberFormatItem::itemWithFormat(QStringLiteral("Numeric"), QStringLiteral("."))});
    vltest::processEvents();
    EXPECT_EQ(a->outlineNumber(), QStringLiteral("A"));
    EXPECT_EQ(a1->outlineNumber(), QStringLiteral("A-2"));
}

TEST_F(TopicQueries, InsertionsRenumberOnlyTheBranchesThatMoved)
{
    // Counts the outline-number notices of one node.
    struct Notices : VLObject
    {
        // Counts from construction on, so it has to be built just before the edit under test. The
        // block holds this, so the object must not be copied or moved.
        Notices(VLObject *object)
        {
            object->addObserver(this, QStringLiteral("outlineNumber"),
                                VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { ++count; }),
                                0);
        }
        int count = 0;
    };

    // No numbering anywhere: an insertion touches no other node's number.
    Notices quietB1(b1.get());
    const NodePtr plain = central->createChildOfType(0, 0, QStringLiteral("plain"));
    EXPECT_TRUE(plain->outlineNumber().isEmpty());
    EXPECT_EQ(quietB1.count, 0);
    // Takes the extra node out again, so that the second half works on the tree from SetUp.
    central->removeChild(plain);

    // Numbered below B only: a new child of A leaves B's branch alone; a new
    // first child of B renumbers its siblings; a branch put back by undo
    // renumbers the siblings after it.
    b->view()->childrenOutlineNumberingStyle()->setDepth(-1);
    vltest::processEvents();
    // Numbering starts at B here, so B1 is plain 1 and A's branch has no numbers.
    EXPECT_EQ(b1->outlineNumber(), QStringLiteral("1"));
    Notices b1Notices(b1.get());
    const NodePtr underA = a->createChildOfType(0, 0, QStringLiteral("A0"));
    EXPECT_TRUE(underA->outlineNumber().isEmpty());
    EXPECT_EQ(b1Notices.count, 0) << "an insertion elsewhere leaves B's numbers alone";
    const NodePtr b1b = b->createChildOfType(0, QStringLiteral("B2"));
    const NodePtr b11 = b1->createChildOfType(0, QStringLiteral("B11"));
    EXPECT_EQ(b1b->outlineNumber(), QStringLiteral("2"));
    EXPECT_EQ(b11->outlineNumber(), QStringLiteral("1.1"));
    // Going in first shifts all that follow: B1 from 1 to 2, B11 below it from 1.1 to 2.1, and B2
    // from 2 to 3.
    const NodePtr b0 = b->createChildOfType(0, 0, QStringLiteral("B0"));
    EXPECT_EQ(b0->outlineNumber(), QStringLiteral("1"));
    EXPECT_EQ(b1->outlineNumber(), QStringLiteral("2"));
    EXPECT_EQ(b11->outlineNumber(), QStringLiteral("2.1")) << "a moved sibling's branch follows";
    EXPECT_EQ(b1b->outlineNumber(), QStringLiteral("3"));
    VLUndoManager &undo = *document.undoManager();
    vltest::processEvents();
    undo.removeAllActions();
    // Grouping by hand makes the deletion a step of its own without running events in between. The
    // earlier actions are cleared first, so the undo can reach nothing but the deletion.
    undo.setGroupsByEvent(false);
    undo.beginUndoGrouping();
    b->deleteChild(b0);
    undo.endUndoGrouping();
    // The deletion is followed by an explicit renumbering; the undo below is not, so it has to
    // restore the numbers by itself.
    b->refreshChildrenOutlineNumbers(0, false);
    EXPECT_EQ(b1->outlineNumber(), QStringLiteral("1"));
    EXPECT_EQ(b11->outlineNumber(), QStringLiteral("1.1"));
    undo.undo();
    EXPECT_EQ(b0->outlineNumber(), QStringLiteral("1"));
    EXPECT_EQ(b1->outlineNumber(), QStringLiteral("2"));
    EXPECT_EQ(b11->outlineNumber(), QStringLiteral("2.1"));
}

TEST_F(TopicQueries, HighlightClearsLaterAndNeverOnAGoneNode)
{
    a->highlightForSeconds(0.01);
    EXPECT_TRUE(a->highlighted());
    QElapsedTimer clock;
    clock.start();
    // Polls up to two seconds instead of relying on one exact delay. The events must be run as
    // well, since sleeping alone would never let the clearing happen on this thread.
    while (a->highlighted() && clock.elapsed() < 2000) {
        QThread::msleep(5);
        vltest::processEvents();
    }
    EXPECT_FALSE(a->highlighted());

    // A node that goes away with a highlight pending: the clearing goes
    // with it.
    {
        // The only reference ends with this block, while the clearing is still due. Nothing is
        // asserted: the test passes if running the events past the 10 ms does no harm.
        NodePtr loose = VLDTopicNode::initWithDocument(&document);
        loose->highlightForSeconds(0.01);
    }
    QThread::msleep(30);
    vltest::processEvents();

    // A second highlight replaces the pending clearing.
    b->highlightForSeconds(0.01);
    b->highlightForSeconds(5);
    // 30 ms is well past the first delay of 10 ms and far short of the second of 5 s, so a
    // clearing that was not replaced would show here.
    QThread::msleep(30);
    vltest::processEvents();
    EXPECT_TRUE(b->highlighted());
    // Ends the highlight now instead of leaving its five-second clearing pending when the test
    // ends.
    b->clearHighlight();
}

TEST_F(TopicQueries, DescriptionsNameTheHierarchy)
{
    const QString hierarchy = a1->parentHierarchyDescription();
    // The path runs from the root down, each node as its title and id, the opposite direction to
    // parentHierarchy().
    EXPECT_TRUE(hierarchy.startsWith(QStringLiteral("R (%1) >> A (").arg(central->vlObjectId())));
    EXPECT_TRUE(hierarchy.endsWith(QStringLiteral("A1 (%1)").arg(a1->vlObjectId())));
    // The count covers every child: A1, the callout and A2.
    EXPECT_TRUE(a->treeDescription().contains(QStringLiteral("(3 children)\nTopic Title: A\n")));
}

} // namespace

namespace {

TEST_F(TopicQueries, EdgeImagesFromADroppedPicture)
{
    QImage wide(200, 100, QImage::Format_ARGB32);
    wide.fill(Qt::red);
    // The second argument picks the place: 2 is the left edge, 0 the top and 4 the texture. The
    // picture 200 wide comes out 64 wide, while the one 50 high below keeps its height.
    a->setImageFromDictionary({{QStringLiteral("image"), wide}}, 2);
    ASSERT_TRUE(a->topic()->imageLeft());
    EXPECT_EQ(a->view()->imageLeftWidth().toDouble(), 64.0);
    EXPECT_EQ(a->view()->imageLeftOpacity().toDouble(), 1.0);

    QImage tall(30, 50, QImage::Format_ARGB32);
    tall.fill(Qt::blue);
    a->setImageFromDictionary({{QStringLiteral("image"), tall}}, 0);
    EXPECT_EQ(a->view()->imageTopHeight().toDouble(), 50.0);

    // A dictionary without a picture takes the present one away.
    a->setImageFromDictionary({}, 2);
    EXPECT_FALSE(a->topic()->imageLeft());

    // A boundary has no topic content: it takes the picture as its texture
    // only.
    const auto boundary = a->createChildOfType(VLDTopicNode::BoundaryType, QString());
    ASSERT_FALSE(boundary->topic());
    // An edge position has no effect on a boundary; only position 4 sets the texture, which keeps
    // the picture's full size of 30 by 50.
    boundary->setImageFromDictionary({{QStringLiteral("image"), tall}}, 0);
    EXPECT_FALSE(boundary->view()->textureImage());
    boundary->setImageFromDictionary({{QStringLiteral("image"), tall}}, 4);
    ASSERT_TRUE(boundary->view()->textureImage());
    EXPECT_EQ(boundary->view()->textureImage()->actualSize(), QSizeF(30, 50));
}

} // namespace
