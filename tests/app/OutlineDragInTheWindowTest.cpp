// Dragging a branch in the sidebar outline of a document window: the row is
// pressed and dragged with the mouse, the outline view starts its drag with
// its own drag data (the platform's drag loop stood in for by the canvas's
// drag call, which sends Qt's drag events to the outline's viewport), and
// the drop on another row moves the branch; Edit ▸ Undo puts it back.
// Insert ▸ Create Mind Map from Topic shows the new map's tab, and Undo
// brings the branch back.
#include "WindowTestSupport.h"

#include "canvas/interaction/VLGraftOverlayView.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "platform/VLUndoManager.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"
#include "window/VLTabView.h"

#include <QAbstractItemModel>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Gives each test a new document in an active window. The raw pointers are borrowed from that
// document and its window, so they hold only while it is open; TearDown closes it.
struct OutlineDragInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;
    VLOutlineViewController *controller = nullptr;
    VLMainOutlineView *outline = nullptr;
    VLDMap *map = nullptr;

    // A failed ASSERT here makes the test framework skip the test body but still run TearDown, so
    // the tests use these pointers without checking them again.
    void SetUp() override
    {
        document = vltest::newDocumentAsKeyWindow();
        ASSERT_TRUE(document);
        window = vltest::windowControllerOf(document.get());
        ASSERT_TRUE(window && window->window());
        window->window()->resize(1200, 800);
        window->window()->show();
        window->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        app.commandRouter().setKeyWindowOverride(window->window());
        controller = window->outlineViewController();
        outline = controller->outlineView();
        map = document->vellumarDocument()->selectedMap();
        ASSERT_TRUE(outline && map);
    }
    void TearDown() override
    {
        // The executor set by a test captures that test's locals by reference. They are gone by
        // now, so it must not stay behind for a later drag.
        VLSCanvasView::setDragExecutor(nullptr);
        // Dropped before the documents close, so the router does not keep naming a window that is
        // going away.
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
    }
    // The wait keeps the event loop running for 20 ms, so work queued by the first pass, or due on
    // a short timer, gets its turn before the second pass.
    static void settle()
    {
        vltest::settleWindow();
        QTest::qWait(20);
        vltest::settleWindow();
    }
    NodePtr root() const { return map->rootTopicNode(); }
    static QString title(const NodePtr &node) { return node->topic() ? node->topic()->plainTextTitle() : QString(); }
    // Writes a branch as its title followed by its children in braces, by recursion: A with the
    // one child A1 gives "A{A1}", and a leaf gives its bare title. Children keep their order, so
    // comparing two shapes compares sibling order too.
    static QString shape(const NodePtr &node)
    {
        QStringList children;
        for (const auto &each : node->children())
            children << shape(each);
        return title(node)
               + (children.isEmpty() ? QString() : QLatin1Char('{') + children.join(',') + QLatin1Char('}'));
    }
    // Edit ▸ Undo, its title naming the step once the menu has shown.
    QAction *undoItem() const
    {
        QAction *edit = vltest::menuItem(window->window(), {"Edit"});
        // With no Edit menu the loop runs over an empty list and the result is null, which callers
        // have to check before triggering.
        for (QAction *item : edit && edit->menu() ? edit->menu()->actions() : QList<QAction *>()) {
            // The mnemonic ampersand is taken out of a copy of the text, and only the start is
            // compared, so the item is found with or without a step name after "Undo".
            if (item->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Undo")))
                return item;
        }
        return nullptr;
    }
    // Scrolls first, because the rectangle is in viewport coordinates and shifts with the scroll
    // position. Take it just before use: asking for another row may scroll the view again.
    QRect rowRect(const NodePtr &node)
    {
        const QModelIndex row = controller->indexForNode(node.get(), true);
        outline->scrollTo(row);
        return outline->visualRect(row);
    }
};

TEST_F(OutlineDragInTheWindow, ARowDraggedOntoAnotherMovesTheBranchAndUndoPutsItBack)
{
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
    a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
    const NodePtr b = root()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
    settle();
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();

    // The drag loop: over B's row and the drop on it, with what the
    // outline's drag carries.
    bool overlayDuringDrag = false;
    QStringList formats;
    // Runs in place of the platform's drag loop and must return the action the drag ended with.
    VLSCanvasView::setDragExecutor([&](QDrag *drag, Qt::DropActions actions, Qt::DropAction) {
        // Noted while the drag is running, since the overlay is expected to be gone once it is
        // over.
        overlayDuringDrag = canvas->graftOverlay() != nullptr;
        formats = drag->mimeData()->formats();
        QWidget *viewport = outline->viewport();
        const QPoint onB = rowRect(b).center();
        // The pointer enters 30 pixels below the centre of B's row and then moves onto it, so the
        // acceptance checked next is for B's row and not for the point of entry.
        QDragEnterEvent enter(onB + QPoint(0, 30), actions, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(onB, actions, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), Qt::MoveAction);
        QDropEvent drop(onB, actions, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        // An event can carry a drop action even when nobody accepted it, so acceptance is asked
        // first. IgnoreAction is also what QDrag reports for a drag that was not taken.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    });

    // Press A's row and drag it with the mouse.
    const QPoint onA = rowRect(a).center();
    QTest::mousePress(outline->viewport(), Qt::LeftButton, {}, onA);
    // Qt measures the start of a drag as the Manhattan distance from the press. This move covers 4
    // + 4 = 8, under the usual threshold of 10; the next covers 60 and is well past it.
    QTest::mouseMove(outline->viewport(), onA + QPoint(4, 4));
    QTest::mouseMove(outline->viewport(), onA + QPoint(30, 30));
    QTest::mouseRelease(outline->viewport(), Qt::LeftButton, {}, onA + QPoint(30, 30));
    settle();

    EXPECT_TRUE(overlayDuringDrag);
    EXPECT_EQ(formats, QStringList{VLGraftOverlayView::TopicTreeType});
    // The root's real title is put in for the literal one, so the check does not depend on what a
    // new map calls its centre. The tree was {A{A1},B} before; A now sits under B and has brought
    // A1 along.
    EXPECT_EQ(shape(root()), QStringLiteral("Central Topic{B{A{A1}}}").replace("Central Topic", title(root())));
    EXPECT_FALSE(canvas->graftOverlay());
    EXPECT_TRUE(controller->draggedTopicNodesForMove().isEmpty());
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Graft Topics"));
    EXPECT_EQ(undoItem()->text(), QStringLiteral("Undo Graft Topics"));
    // The outline shows the moved branch where it went.
    const NodePtr moved = b->children().value(0);
    // An empty child list yields a null pointer, so a move that never happened stops the test
    // here.
    ASSERT_TRUE(moved);
    EXPECT_TRUE(controller->indexForNode(moved.get(), true).isValid());

    QAction *undo = undoItem();
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    settle();
    // Undo must restore A's place among its siblings too: it comes before B again, not after it.
    EXPECT_EQ(shape(root()), title(root()) + QStringLiteral("{A{A1},B}"));
}

TEST_F(OutlineDragInTheWindow, CreateMindMapFromTopicShowsTheNewTabAndUndoBringsTheBranchBack)
{
    const NodePtr a = root()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
    a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
    settle();
    // Emptied first so that A is the only selected topic when the command runs.
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(a.get());
    settle();
    const int tabs = window->tabView()->numberOfTabViewItems();

    QAction *create = vltest::menuItem(window->window(), {"Insert", "Create Mind Map from Topic"});
    // Triggering a disabled action does nothing, so this tells a command that was not offered from
    // one that ran and failed.
    ASSERT_TRUE(create && create->isEnabled());
    create->trigger();
    settle();
    VLDDocument *model = document->vellumarDocument();
    // The fixture's pointer still names the first map, so the new one has to be asked from the
    // document.
    ASSERT_NE(model->selectedMap(), map);
    EXPECT_EQ(window->tabView()->numberOfTabViewItems(), tabs + 1);
    EXPECT_EQ(window->tabView()->selectedTabViewItem(), window->tabViewItemForMap(model->selectedMap()));
    EXPECT_EQ(shape(model->selectedMap()->rootTopicNode()), QStringLiteral("A{A1}"));
    // A stays in the first map as a bare topic, while A1 now hangs under the new map's central
    // topic.
    EXPECT_EQ(shape(a), QStringLiteral("A"));
    EXPECT_EQ(undoItem()->text(), QStringLiteral("Undo Create Mind Map"));

    QAction *undo = undoItem();
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    settle();
    EXPECT_EQ(window->tabView()->numberOfTabViewItems(), tabs);
    // The same node in the first map has its subtopic again, so the pointer taken before the
    // command is still good after undo.
    EXPECT_EQ(shape(a), QStringLiteral("A{A1}"));
}

} // namespace
