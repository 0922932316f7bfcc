// Dragging branches out of the sidebar outline and dropping topic trees into
// it, through the outline controller of a document window; and turning a
// branch into a map of its own with Create Mind Map from Topic.
#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLArchiver.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tasks/VLICalSynchronizer.h"
#include "window/VLMainOutlineView.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"
#include "window/VLTabView.h"

#include <QAbstractItemModel>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Fixture that builds a live document, its calendar synchronizer and a shown main window for each
// test, then drives drags through that window's outline controller. The accessors look everything
// up through `document` and `controller` on each call, so a test that swaps the document or
// switches maps gets the current one without further work.
struct OutlineDragAndDropTest : vltest::LogCapture
{
    // Must outlive `controller`, which is built from a raw pointer to it. Code that replaces the
    // document therefore releases the controller first.
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> controller;
    // The same synchronizer the document is given in SetUp, kept so that a test can seed its
    // deleted-id lists before a drop and read them afterwards.
    std::shared_ptr<VLICalSynchronizer> calendar;

    // Runs once before the first test of the suite, so the maker is in place before SetUp builds
    // any document or window.
    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }

    void SetUp() override
    {
        // The base is set up first and torn down last, so log capture spans the whole life of the
        // document and window.
        LogCapture::SetUp();
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        ASSERT_TRUE(document);
        calendar = VLICalSynchronizer::initWithDocument(document->vellumarDocument());
        document->setICalSynchronizer(calendar);
        controller = std::make_shared<VLMainWindowController>(document.get());
        controller->showWindow();
        // The expected strings of the tests start with this title, as in "Root{A}".
        root()->topic()->setPlainTextTitle(QStringLiteral("Root"));
        settle();
    }
    void TearDown() override
    {
        // The order matters: the window is told to close and detach, then released, and the events
        // this leaves queued run while the document still exists. Releasing the document earlier
        // would leave the controller with a dangling pointer.
        controller->prepareForDocumentClosing();
        controller->prepareForRemoval();
        controller.reset();
        vltest::processEvents();
        document.reset();
        LogCapture::TearDown();
    }

    VLDDocument &model() { return *document->vellumarDocument(); }
    // Resolves the selected map anew each time. After a command that selects another map this is a
    // different object, so a test that still needs the earlier map has to keep its address
    // beforehand.
    VLDMap &map() { return *model().selectedMap(); }
    NodePtr root() { return map().rootTopicNode(); }
    VLUndoManager &undo() { return *document->undoManager(); }
    VLOutlineViewController &outline() { return *controller->outlineViewController(); }
    // Lets pending events run, so that checks after it see the result of deferred work too.
    void settle() { vltest::processEvents(); }

    // Makes the child through its parent. The default is an ordinary topic; tests pass another
    // type for floating topics, boundaries and callouts.
    NodePtr child(const NodePtr &parent, const QString &title, int type = VLDTopicNode::TopicType)
    {
        return parent->createChildOfType(type, title);
    }
    // Both ends are set before the line is added, so the map does not receive a half-connected
    // one.
    NodePtr linkLine(const NodePtr &from, const NodePtr &to)
    {
        auto line = VLDTopicNode::initWithDocument(document.get());
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        line->setLinkLineStartTopicNode(from);
        line->setLinkLineEndTopicNode(to);
        map().addLinkLine(line);
        return line;
    }
    // Gives a null string for a missing node or a node without a topic, so a failed lookup shows
    // up as a text mismatch instead of a crash. The overload for raw pointers serves the selection
    // list, which does not hold shared ones.
    static QString title(const NodePtr &node)
    {
        return node && node->topic() ? node->topic()->plainTextTitle() : QString();
    }
    static QString title(const VLDTopicNode *node)
    {
        return node && node->topic() ? node->topic()->plainTextTitle() : QString();
    }
    // The branch as "A{B,C}" text (topics only).
    static QString shape(const NodePtr &node)
    {
        // Depth first: a leaf gives its bare title and a parent wraps its children's results in
        // braces. A root with A, which holds A1, and then B reads "Root{A{A1},B}". Child order is
        // kept, so one comparison checks both nesting and position.
        QStringList children;
        for (const auto &each : node->children())
            children << shape(each);
        return title(node)
               + (children.isEmpty() ? QString() : QLatin1Char('{') + children.join(',') + QLatin1Char('}'));
    }
    // Returns the first match, or null if there is none. When a copy leaves two topics of one
    // title, reach the wanted one through its parent instead.
    NodePtr titled(VLDMap &in, const QString &text)
    {
        for (const auto &node : in.rootTopicNode()->selfAndAllSubtopics()) {
            if (title(node) == text)
                return node;
        }
        return nullptr;
    }
    QStringList selectedTitles()
    {
        QStringList result;
        for (VLDTopicNode *node : map().selectedTopicNodes())
            result << title(node);
        return result;
    }
    // The link lines of the map as "start-end" by titles.
    QStringList lines(VLDMap &in)
    {
        QStringList result;
        for (const auto &line : in.linkLines())
            result << title(line->linkLineStartTopicNode()) + "-" + title(line->linkLineEndTopicNode());
        // Sorted so that the order in which lines were added does not matter. Adding A1-A2 before
        // A-A1 still gives "A-A1", "A1-A2", because '-' sorts before '1'.
        result.sort();
        return result;
    }
    // The drag of these rows, begun as the outline view begins it.
    std::unique_ptr<QMimeData> dragOut(const QList<NodePtr> &nodes)
    {
        // The outline takes raw pointers; the shared ones in `nodes` keep the topics alive during
        // the call. The caller owns the returned data.
        QList<VLDTopicNode *> raw;
        for (const NodePtr &node : nodes)
            raw << node.get();
        return std::unique_ptr<QMimeData>(outline().writeItems(raw));
    }
    // Plays a whole drop: accept, end the drag, run events. The drag is ended after a refusal as
    // well, so its list and overlay do not leak into the next drag. A `childIndex` of -1 means
    // onto the target itself; from 0 up it is a place among the target's children.
    bool drop(const QMimeData &data, const NodePtr &target, int childIndex, Qt::DropAction operation = Qt::MoveAction,
              Qt::KeyboardModifiers modifiers = {})
    {
        const bool accepted = outline().acceptDrop(&data, target.get(), childIndex, operation, modifiers);
        outline().draggingEnded();
        settle();
        return accepted;
    }
};

} // namespace

// --- Dragging out -------------------------------------------------------------------------------------

TEST_F(OutlineDragAndDropTest, DraggingOutCarriesTheTreeOnlyAndOpensTheGraftOverlayUntilTheDragEnds)
{
    const NodePtr a = child(root(), "A");
    child(a, "A1");
    settle();
    // Taken before the drag begins, so the overlay checks before and after look at the same view.
    VLSCanvasView *canvas = controller->selectedMapViewController()->mapView();
    const auto data = dragOut({a});
    ASSERT_TRUE(data);
    // Compares the complete list, so an additional format such as plain text would fail here.
    EXPECT_EQ(data->formats(), QStringList{VLGraftOverlayView::TopicTreeType});
    const QVariantMap trees =
        VLArchiver::unarchiveObjectWithData(data->data(VLGraftOverlayView::TopicTreeType))->toMap();
    // One entry although A has a child: A1 is not listed as a top-level topic of its own.
    ASSERT_EQ(trees.value(VLDMap::CopiedTopLevelTopicsKey).toList().size(), 1);
    EXPECT_EQ(trees.value(VLDMap::CopiedTopLevelTopicsKey).toList().first().toMap().value("oldObjectId"),
              a->vlObjectId());
    EXPECT_EQ(outline().draggedTopicNodesForMove(), QList<NodePtr>{a});
    EXPECT_TRUE(canvas->graftOverlay());

    // Nothing was dropped, so ending the drag must by itself close the overlay and empty the list
    // of dragged nodes.
    outline().draggingEnded();
    settle();
    EXPECT_FALSE(canvas->graftOverlay());
    EXPECT_TRUE(outline().draggedTopicNodesForMove().isEmpty());
}

// --- Moving -----------------------------------------------------------------------------------------

// Onto a topic the branch becomes its first child; between rows it lands at
// that place; either way the whole move is one undo step.
TEST_F(OutlineDragAndDropTest, AMoveLandsFirstOrBetweenChildrenAndUndoesInOneStep)
{
    const NodePtr a = child(root(), "A");
    child(a, "A1");
    const NodePtr b = child(root(), "B");
    child(b, "B1");
    child(b, "B2");
    settle();
    // The index counts B's children as they stand before the move. With B1 and B2 there, 1 falls
    // between them and 2 equals the count, so A goes to the end; -1 puts A ahead of both.
    const struct
    {
        const char *name;
        int childIndex;
        QString after;
    } cases[] = {
        {"onto the topic", -1, "Root{B{A{A1},B1,B2}}"},
        {"between the children", 1, "Root{B{B1,A{A1},B2}}"},
        {"after the last", 2, "Root{B{B1,B2,A{A1}}}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Looked up in each pass, because a move puts a new node in A's place and an earlier
        // pointer may no longer be the one in the map. B is not moved, so its pointer serves all
        // passes.
        const NodePtr moved = titled(map(), "A");
        const auto data = dragOut({moved});
        ASSERT_TRUE(drop(*data, b, c.childIndex));
        EXPECT_EQ(shape(root()), c.after);
        EXPECT_EQ(undo().undoActionName(), "Graft Topics");
        EXPECT_EQ(selectedTitles(), QStringList{"A"});
        EXPECT_NE(titled(map(), "A"), moved); // a new node stands for the moved one
        // This one undo has to take A out of B and put it back under the root ahead of B. It also
        // restores the starting tree for the next case.
        undo().undo();
        settle();
        EXPECT_EQ(shape(root()), "Root{A{A1},B{B1,B2}}");
    }
}

// Validation and acceptance differ here. Validation refuses data without the tree type, while
// accepting the same data reports success and leaves the map alone. Only data that claims the type
// but cannot be read makes the drop itself fail.
TEST_F(OutlineDragAndDropTest, DropsNeedATargetRowAndTheTopicTreeType)
{
    const NodePtr a = child(root(), "A");
    settle();
    const auto data = dragOut({a});
    EXPECT_FALSE(outline().validateDrop(data.get(), nullptr, 0)); // the top level
    EXPECT_TRUE(outline().validateDrop(data.get(), root().get(), -1));
    QMimeData text;
    text.setText("A");
    EXPECT_FALSE(outline().validateDrop(&text, root().get(), -1));
    // A drop without the tree type is taken and does nothing.
    EXPECT_TRUE(drop(text, a, -1));
    EXPECT_EQ(shape(root()), "Root{A}");
    // A damaged archive is refused.
    QMimeData damaged;
    // Carries the right format name, so a check of the format alone would let it through; it is
    // the unarchiving that has to fail.
    damaged.setData(VLGraftOverlayView::TopicTreeType, QByteArray("not an archive"));
    EXPECT_FALSE(drop(damaged, a, -1));
    EXPECT_EQ(shape(root()), "Root{A}");
}

// A branch dropped into its own subtree stays; the others dragged with it
// move.  The central topic never moves.
TEST_F(OutlineDragAndDropTest, OwnSubtreeAndCentralTopicAreRespected)
{
    const NodePtr a = child(root(), "A");
    const NodePtr a1 = child(a, "A1");
    const NodePtr b = child(root(), "B");
    settle();
    // The target A1 lies inside A, so moving A there would cut the branch off from the tree. B has
    // no such conflict and goes into A1, which turns "Root{A{A1},B}" into "Root{A{A1{B}}}", and
    // the drop still counts as accepted.
    auto data = dragOut({a, b});
    ASSERT_TRUE(drop(*data, a1, -1));
    EXPECT_EQ(shape(root()), "Root{A{A1{B}}}");

    const QString before = shape(root());
    const QString undoBefore = undo().undoActionName();
    // The central topic is the sole entry, and B by now sits below it through A and A1. With
    // nothing left to move, the drop is refused instead of partly carried out.
    data = dragOut({root()});
    EXPECT_FALSE(drop(*data, titled(map(), "B"), -1));
    EXPECT_EQ(shape(root()), before);
    EXPECT_EQ(undo().undoActionName(), undoBefore);
}

// Every entry is checked before anything is inserted: one the target cannot
// take refuses the whole drop, and nothing is duplicated.
TEST_F(OutlineDragAndDropTest, AnEntryTheTargetRefusesChangesNothing)
{
    const NodePtr a = child(root(), "A");
    const NodePtr b = child(root(), "B");
    const NodePtr boundaryOfB = child(b, QString(), VLDTopicNode::BoundaryType);
    const NodePtr c = child(root(), "C");
    const NodePtr boundaryOfC = child(c, QString(), VLDTopicNode::BoundaryType);
    settle();
    // C takes topic A, but not a second boundary.
    const auto data = dragOut({a, boundaryOfB});
    // A comes first in the drag and would be acceptable alone. If entries were inserted as they
    // were checked, A would already be under C when the boundary failed, and this text would
    // differ afterwards.
    const QString before = shape(root());
    EXPECT_FALSE(drop(*data, c, -1));
    // Ties the refusal to the boundary's type; a drop refused for some other reason would not log
    // this message.
    EXPECT_TRUE(logged(QStringLiteral("Trying to add subtopic of type %1 to topic of type %2")
                           .arg(VLDTopicNode::BoundaryType)
                           .arg(VLDTopicNode::TopicType)));
    EXPECT_EQ(shape(root()), before);
    // These lists compare node identity, not titles, so a boundary replaced by an equal copy would
    // fail as well.
    EXPECT_EQ(c->children(), QList<NodePtr>{boundaryOfC});
    EXPECT_EQ(b->children(), QList<NodePtr>{boundaryOfB});
}

// The sources removed are only nodes of this document, still in a map,
// named by the drop: a stale list removes nothing else.
TEST_F(OutlineDragAndDropTest, AStaleDragListRemovesOnlyTheDroppedSources)
{
    const NodePtr a = child(root(), "A");
    const NodePtr b = child(root(), "B");
    const NodePtr c = child(root(), "C");
    settle();
    const auto data = dragOut({a});
    outline().setDraggedTopicNodesForMove({a, b}); // stale: B was not dragged
    ASSERT_TRUE(drop(*data, c, -1));
    // Had the list alone decided what to remove, B would be lost without a copy anywhere and the
    // result would be "Root{C{A}}".
    EXPECT_EQ(shape(root()), "Root{B,C{A}}");
}

// Topic links to a moved topic follow it, keeping their name and bookmark;
// its calendar items stay with it.
TEST_F(OutlineDragAndDropTest, AMoveCarriesTopicLinksAndCalendarItems)
{
    const NodePtr a = child(root(), "A");
    const NodePtr b = child(root(), "B");
    const NodePtr other = child(root(), "Other");
    a->topic()->setICalEventId("event-a");
    a->topic()->setICalTaskId("task-a");
    // Puts both ids on the deleted lists beforehand. The last two checks can then pass only if the
    // move takes them off again, not merely because nothing had added them.
    calendar->registerDeletedEventId("event-a");
    calendar->registerDeletedTaskId("task-a");
    // Built from the id of the topic, not of the node that holds it; the two are separate objects.
    const QString oldLink = "vellumar://topic/" + a->topic()->vlObjectId();
    // The web link is the control: rewriting the first link must leave it with the same address
    // and in the same position.
    other->topic()->setLinks(QList<VLDTopic::LinkPtr>{std::make_shared<VLHyperlink>("To A", oldLink, "mark"),
                                                      std::make_shared<VLHyperlink>("Web", "https://example.org")});
    settle();
    const auto data = dragOut({a});
    ASSERT_TRUE(drop(*data, b, -1));
    const NodePtr moved = titled(map(), "A");
    ASSERT_TRUE(moved);
    const auto links = *other->topic()->links();
    ASSERT_EQ(links.size(), 2);
    // The link has to name the topic now under B, because the node it was made for has been
    // replaced.
    EXPECT_EQ(links.at(0)->url(), "vellumar://topic/" + moved->topic()->vlObjectId());
    EXPECT_EQ(links.at(0)->displayName(), "To A");
    EXPECT_EQ(links.at(0)->bookmark(), "mark");
    EXPECT_EQ(links.at(1)->url(), "https://example.org");
    EXPECT_EQ(moved->topic()->iCalEventId(), "event-a");
    EXPECT_EQ(moved->topic()->iCalTaskId(), "task-a");
    EXPECT_FALSE(calendar->deletedEventIds().contains("event-a"));
    EXPECT_FALSE(calendar->deletedTaskIds().contains("task-a"));
}

// Alt copies: the sources stay, the copies are linked to no calendar item,
// and the step is named "Copy Topics".
TEST_F(OutlineDragAndDropTest, AnAltDropCopiesWithoutCalendarItems)
{
    const NodePtr a = child(root(), "A");
    child(a, "A1");
    const NodePtr b = child(root(), "B");
    a->topic()->setICalEventId("event-a");
    settle();
    const auto data = dragOut({a});
    // The copy action and the Alt key are passed together, as they would arrive from a real Alt
    // drag.
    ASSERT_TRUE(drop(*data, b, -1, Qt::CopyAction, Qt::AltModifier));
    EXPECT_EQ(shape(root()), "Root{A{A1},B{A{A1}}}");
    EXPECT_EQ(undo().undoActionName(), "Copy Topics");
    EXPECT_EQ(a->topic()->iCalEventId(), "event-a");
    // Two topics are called A at this point, so the copy is reached through B rather than by
    // title.
    EXPECT_TRUE(b->children().first()->topic()->iCalEventId().isEmpty());
    undo().undo();
    settle();
    EXPECT_EQ(shape(root()), "Root{A{A1},B}");
}

// A floating topic dropped becomes an ordinary subtopic.
TEST_F(OutlineDragAndDropTest, AFloatingTopicDroppedBecomesASubtopic)
{
    // A floating topic hangs under the root like any other child; its type is what sets it apart,
    // and that type must not survive the drop.
    const NodePtr floating = child(root(), "F", VLDTopicNode::FloatingTopicType);
    const NodePtr b = child(root(), "B");
    settle();
    const auto data = dragOut({floating});
    ASSERT_TRUE(drop(*data, b, -1));
    ASSERT_EQ(b->countOfChildren(), 1);
    EXPECT_TRUE(b->children().first()->isDefaultTopicType());
    EXPECT_EQ(title(b->children().first()), "F");
    EXPECT_FALSE(titled(map(), "F")->isFloatingTopic());
}

// Link lines that touched the moved branch join the new nodes; one to a
// topic outside the branch keeps that topic.
TEST_F(OutlineDragAndDropTest, LinkLinesFollowTheMovedTopics)
{
    const NodePtr a = child(root(), "A");
    const NodePtr a1 = child(a, "A1");
    const NodePtr b = child(root(), "B");
    const NodePtr c = child(root(), "C");
    // One line lies wholly inside the branch and the other leaves it for C, so the first needs
    // both ends renewed and the second just its start.
    linkLine(a, a1);
    linkLine(a1, c);
    settle();
    const auto data = dragOut({a});
    ASSERT_TRUE(drop(*data, b, -1));
    EXPECT_EQ(lines(map()), (QStringList{"A-A1", "A1-C"}));
    const NodePtr movedA = titled(map(), "A");
    // Titles cannot tell a new node from the old one, so identity is checked. A-A1 passes by
    // starting at the new A, and A1-C by ending at the C that stayed in place.
    for (const auto &line : map().linkLines())
        EXPECT_TRUE(line->linkLineStartTopicNode() == movedA || line->linkLineEndTopicNode() == titled(map(), "C"));
    undo().undo();
    settle();
    EXPECT_EQ(lines(map()), (QStringList{"A-A1", "A1-C"}));
    // After the undo the line must start at a node that belongs to this map; the titles alone
    // would look right even if it still hung on a removed one.
    EXPECT_EQ(map().linkLines().first()->linkLineStartTopicNode()->derivedMap().get(), &map());
}

// --- Create Mind Map from Topic -------------------------------------------------------------------

TEST_F(OutlineDragAndDropTest, MapFromTopicMovesTheBranchAndLinksBothTopics)
{
    const NodePtr a = child(root(), "A");
    const NodePtr a1 = child(a, "A1");
    const NodePtr a2 = child(a, "A2");
    const NodePtr outside = child(root(), "Outside");
    // Two lines stay within the branch and the third leaves it, which covers both outcomes once
    // the branch has a map of its own.
    linkLine(a1, a2);
    linkLine(a, a1);
    linkLine(a2, outside);
    // Both addresses are recorded before the command: A1 gets a new one by moving, while A stays
    // behind and keeps its own.
    const QString linkToA1 = "vellumar://topic/" + a1->topic()->vlObjectId();
    const QString linkToA = "vellumar://topic/" + a->topic()->vlObjectId();
    outside->topic()->setLinks(QList<VLDTopic::LinkPtr>{std::make_shared<VLHyperlink>("one", linkToA1),
                                                        std::make_shared<VLHyperlink>("source", linkToA)});
    // The command selects the new map, after which `map()` no longer returns this one.
    VLDMap *oldMap = &map();
    // Called without an action, the command works on the selection, so A has to be the one topic
    // selected.
    map().clearSelectedTopicNodes();
    map().addTopicNodeToSelection(a.get());
    settle();
    const int maps = int(model().maps().size());

    controller->createMindMapFromTopic();
    settle();
    ASSERT_EQ(int(model().maps().size()), maps + 1);
    VLDMap &newMap = map();
    ASSERT_NE(&newMap, oldMap);
    EXPECT_EQ(shape(newMap.rootTopicNode()), "A{A1,A2}");
    // A itself remains in the old map without its children; the new map's central topic is a
    // second topic of the same title.
    EXPECT_EQ(shape(oldMap->rootTopicNode()), "Root{A,Outside}");
    EXPECT_EQ(undo().undoActionName(), "Create Mind Map");
    // Link lines inside the branch went along; the one leaving it is gone.
    EXPECT_EQ(lines(newMap), (QStringList{"A-A1", "A1-A2"}));
    EXPECT_TRUE(lines(*oldMap).isEmpty());
    // The two topics link to each other.
    const NodePtr central = newMap.rootTopicNode();
    // A had no links before, so the list is checked for existence ahead of reading its last entry.
    ASSERT_TRUE(a->topic()->links());
    EXPECT_EQ(a->topic()->links()->last()->url(), "vellumar://topic/" + central->topic()->vlObjectId());
    ASSERT_TRUE(central->topic()->links());
    EXPECT_EQ(central->topic()->links()->last()->url(), linkToA);
    // A link to a moved subtopic follows it; a link to the source stays.
    const auto links = *outside->topic()->links();
    EXPECT_EQ(links.at(0)->url(), "vellumar://topic/" + titled(newMap, "A1")->topic()->vlObjectId());
    EXPECT_EQ(links.at(0)->displayName(), "one");
    EXPECT_EQ(links.at(1)->url(), linkToA);
    // The new map is shown with only its central topic selected.
    EXPECT_EQ(newMap.selectedTopicNodes(), QList<VLDTopicNode *>{central.get()});
    EXPECT_EQ(controller->tabView()->selectedTabViewItem(), controller->tabViewItemForMap(&newMap));
    EXPECT_EQ(controller->tabViewItemForMap(&newMap)->label(), newMap.effectiveMapName());
    EXPECT_TRUE(central->isDefaultTopicType());
    // The branch grows out of the new central topic.
    const auto intent = titled(newMap, "A2")->animationIntent();
    // Checked before use, so that a missing intent ends the test here instead of dereferencing
    // null.
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->intent(), VLAnimationIntent::VLAnimationIntentGrow);
    EXPECT_EQ(intent->relatedTopicId(), central->vlObjectId());

    undo().undo();
    settle();
    // The undo takes the new map out of the document again, so from here on the checks use
    // `oldMap` and the nodes that were in it at the start.
    EXPECT_EQ(int(model().maps().size()), maps);
    EXPECT_EQ(shape(oldMap->rootTopicNode()), "Root{A{A1,A2},Outside}");
    EXPECT_EQ(lines(*oldMap), (QStringList{"A-A1", "A1-A2", "A2-Outside"}));
    // The undo must also restore links rewritten in topics outside the branch, not just the branch
    // itself.
    EXPECT_EQ(outside->topic()->links()->at(0)->url(), linkToA1);
}

// Here the topic comes from the action's data instead of the selection. The central topic made
// from the callout is an ordinary one, while the callout keeps its type and its place under A.
TEST_F(OutlineDragAndDropTest, MapFromACalloutHasAnOrdinaryCentralTopic)
{
    const NodePtr a = child(root(), "A");
    const NodePtr callout = child(a, "Said", VLDTopicNode::CalloutType);
    settle();
    QAction item;
    item.setData(VLObject::variantFromObject(callout.get()));
    controller->createMindMapFromTopic(&item);
    settle();
    EXPECT_EQ(shape(map().rootTopicNode()), "Said");
    EXPECT_TRUE(map().rootTopicNode()->isDefaultTopicType());
    EXPECT_TRUE(callout->isCallout());
    EXPECT_EQ(callout->parent(), a);
}

// In a theme editor the command does nothing.
TEST_F(OutlineDragAndDropTest, MapFromTopicDoesNothingInAThemeEditor)
{
    // Repeats the order of TearDown, since assigning a new document releases the old one and the
    // first window must be gone by then. TearDown later closes the second window in the same way.
    controller->prepareForDocumentClosing();
    controller->prepareForRemoval();
    controller.reset();
    settle();
    document = VLPersistentDocument::initWithType(QStringLiteral("ThemeEditor"), nullptr,
                                                  VLPersistentDocument::ThemeEditorDocumentType);
    ASSERT_TRUE(document);
    controller = std::make_shared<VLMainWindowController>(document.get());
    controller->showWindow();
    settle();
    const NodePtr a = child(root(), "A");
    child(a, "A1");
    // The same selection with which the command works in an ordinary document, so an empty
    // selection cannot be what stops it here.
    map().clearSelectedTopicNodes();
    map().addTopicNodeToSelection(a.get());
    const int maps = int(model().maps().size());
    controller->createMindMapFromTopic();
    settle();
    EXPECT_EQ(int(model().maps().size()), maps);
    EXPECT_EQ(shape(a), "A{A1}");
}

// --- What a drag is offered, and where it lands ------------------------------------------------------

// Inside the document a drag moves unless its source offers copying only or
// Alt is held; from another document's window it copies.
TEST_F(OutlineDragAndDropTest, TheOperationOfferedDependsOnTheSourceDocumentTheMaskAndAlt)
{
    const NodePtr a = child(root(), "A");
    settle();
    // A second document with its own window supplies an outline that is a genuine drag source but
    // belongs elsewhere.
    auto other = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    auto otherWindow = std::make_shared<VLMainWindowController>(other.get());
    otherWindow->showWindow();
    settle();
    QObject *here = outline().outlineView();
    QObject *there = otherWindow->outlineViewController()->outlineView();
    const auto data = dragOut({a});
    QMimeData foreign;
    // Has the same format as the local data and differs just in the document its topics come from.
    foreign.setData(VLGraftOverlayView::TopicTreeType,
                    VLArchiver::archivedDataWithRootObject(
                        other->vellumarDocument()->selectedMap()->dictionaryRepresentationOfTopicsInArray(
                            {other->vellumarDocument()->selectedMap()->rootTopicNode().get()})));
    QMimeData text;
    text.setText("A");
    const Qt::DropActions both = Qt::CopyAction | Qt::MoveAction;
    // A source, when given, outweighs the data: this document's topics dragged from the other
    // outline are copied. Without a source the data decides, which is why the two null-source rows
    // differ in nothing else. Alt or a copy-only mask turns a local move into a copy, and data
    // without a topic tree gives no operation at all.
    const struct
    {
        const char *name;
        const QMimeData *data;
        QObject *source;
        Qt::DropActions possible;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction expected;
    } cases[] = {
        {"this outline", data.get(), here, both, {}, Qt::MoveAction},
        {"this outline, Alt", data.get(), here, both, Qt::AltModifier, Qt::CopyAction},
        {"this outline, copy only", data.get(), here, Qt::CopyAction, {}, Qt::CopyAction},
        {"another document's outline", data.get(), there, both, {}, Qt::CopyAction},
        {"no source, this document's data", data.get(), nullptr, both, {}, Qt::MoveAction},
        {"no source, another document's data", &foreign, nullptr, both, {}, Qt::CopyAction},
        {"no topic tree", &text, here, both, {}, Qt::IgnoreAction},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outline().dropOperation(c.data, c.source, c.possible, c.modifiers), c.expected);
    }
    // The data came from `dragOut` and was not dropped, so the drag has to be ended by hand.
    outline().draggingEnded();
    otherWindow->prepareForDocumentClosing();
    otherWindow->prepareForRemoval();
    // Released before `other` goes out of scope, because this window holds a raw pointer to that
    // document.
    otherWindow.reset();
    settle();
}

// Onto a row, or between the rows of a parent; the top level takes nothing.
TEST_F(OutlineDragAndDropTest, DropsLandOnARowOrBetweenItsSiblingsButNeverAtTheTopLevel)
{
    const NodePtr a = child(root(), "A");
    const NodePtr b = child(root(), "B");
    settle();
    VLMainOutlineView *view = outline().outlineView();
    // A fixed size keeps the row positions predictable and leaves free space under the three rows
    // for the point at y = 390.
    view->resize(300, 400);
    outline().reloadData();
    settle();
    const QRect rowA = view->visualRect(outline().indexForNode(a.get(), true));
    const QRect rowRoot = view->visualRect(outline().indexForNode(root().get()));
    // An empty rectangle would mean the row is not laid out, and the points derived from it would
    // test nothing.
    ASSERT_FALSE(rowA.isEmpty());
    // The edge points lie one pixel inside the row. A is the root's first child, so its top edge
    // means place 0 under the root and its bottom edge place 1, between A and B. Where no item is
    // expected, the row is not compared.
    const struct
    {
        const char *name;
        QPoint at;
        VLDTopicNode *item;
        int row;
    } cases[] = {
        {"middle of A", rowA.center(), a.get(), -1},
        {"top edge of A", QPoint(rowA.center().x(), rowA.top() + 1), root().get(), 0},
        {"bottom edge of A", QPoint(rowA.center().x(), rowA.bottom() - 1), root().get(), 1},
        {"top edge of the central topic", QPoint(rowRoot.center().x(), rowRoot.top() + 1), nullptr, 0},
        {"below every row", QPoint(10, 390), nullptr, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const VLMainOutlineView::DropTarget target = view->dropTargetAt(c.at);
        EXPECT_EQ(target.item, c.item);
        if (c.item)
            EXPECT_EQ(target.row, c.row);
    }
    // Between rows the place counts the node's children: B's row 1 is its second child.
    EXPECT_EQ(outline().childIndexForRow(root().get(), 1), 1);
    // The root has two children, so 2 is the place after the last one.
    EXPECT_EQ(outline().childIndexForRow(root().get(), 2), 2);
}
