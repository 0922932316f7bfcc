// The document window's toolbar in the running application: the default
// set in a new window, its commands through the application's command
// router, a "Drag Topic" pressed through the top-level window and dragged
// onto the canvas (Qt's drag events with the drag's own data on the
// canvas's viewport, the platform's drag loop stood in for by the canvas's
// drag call, the layout on its thread), and a customised toolbar coming
// back in the next window and follows changes made in another.
#include "WindowTestSupport.h"

#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLGraftOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"
#include "window/VLMainWindowController.h"
#include "window/VLToolbar.h"
#include "window/VLToolbarCustomizationPalette.h"
#include "window/VLToolbarDragTopicView.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Runs each toolbar test from the stored default state and leaves none of its own state behind.
// The toolbar's set of items lives in user defaults under one key shared by all windows, so that
// key is removed before a test and again after it. The drag executor and the key window override
// are also global to the process, and TearDown resets both. The tests open their windows through
// the vltest helpers and call finish() wherever a change to the map has to be laid out before it
// is read.
struct ToolbarInTheWindow : ::testing::Test
{
    void SetUp() override { VLUserDefaults::standardUserDefaults().removeObjectForKey("VLMainToolbar2"); }
    void TearDown() override
    {
        // The executor set by the drag test captures that test's locals by reference, so it must
        // not outlive the test.
        VLSCanvasView::setDragExecutor(nullptr);
        VLApplication &app = *VLApplication::sharedApplication();
        app.commandRouter().setKeyWindowOverride(nullptr);
        app.documentArchitecture().closeAllDocuments();
        vltest::settleWindow();
        // Removed after the windows are closed, so that a set customised by this test does not
        // become the starting set of the next one.
        VLUserDefaults::standardUserDefaults().removeObjectForKey("VLMainToolbar2");
    }
    // Brings the canvas to rest without playing animations in real time: it waits up to 10 seconds
    // for the layout, then sets a running animation to its end. A timeout is not reported here;
    // the caller's expectations show it.
    static void finish(VLSCanvasView *canvas)
    {
        (void)QTest::qWaitFor([&] { return vltest::layoutAtRest(canvas); }, 10000);
        // Runs before the animation check, so that animations set going by the layout's result are
        // already running when it is made.
        vltest::settleWindow();
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
        vltest::settleWindow();
    }
    static int topicsTitled(VLDMap *map, const QString &title)
    {
        int count = 0;
        // Adds 1 for each match, the root included; a node without a topic adds 0.
        for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics())
            count += node->topic() && node->topic()->plainTextTitle() == title;
        return count;
    }
};

} // namespace

TEST_F(ToolbarInTheWindow, ANewWindowShowsTheDefaultSetAndItsButtonsSendTheirCommands)
{
    // The 4 is the number of topics in the document: the helper waits until exactly that many
    // visuals exist, and a wrong count would use up its whole 60 second timeout.
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.window && opened.canvas);
    QMainWindow *mainWindow = opened.window->window();
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(mainWindow);
    mainWindow->activateWindow();
    vltest::settleWindow();
    VLToolbar *toolbar = opened.window->toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_TRUE(toolbar->isVisibleTo(mainWindow));
    EXPECT_EQ(toolbar->itemIdentifiers(), toolbar->delegate()->toolbarDefaultItemIdentifiers(toolbar));
    // Wide enough for every item (a narrower window puts the last ones in
    // the toolbar's overflow menu).
    mainWindow->resize(2200, 800);
    vltest::settleWindow();
    for (VLToolbarItem *item : toolbar->items()) {
        if (item->isSeparator())
            continue;
        QWidget *shown = item->widget();
        ASSERT_TRUE(shown) << item->itemIdentifier().toStdString();
        EXPECT_TRUE(shown->isVisibleTo(mainWindow))
            << item->itemIdentifier().toStdString() << " window width " << mainWindow->width();
    }

    // A click on "Notes" toggles the notes pane through the router.
    toolbar->validateVisibleItems();
    auto *notes = qobject_cast<QToolButton *>(toolbar->itemWithIdentifier("Notes")->widget());
    ASSERT_TRUE(notes);
    ASSERT_TRUE(notes->isEnabled());
    // The state before the click is kept and compared, so the test holds whether the pane starts
    // hidden or shown.
    const bool notesHidden = opened.window->areNotesHidden();
    QTest::mouseClick(notes, Qt::LeftButton);
    vltest::settleWindow();
    (void)QTest::qWaitFor([&] { return opened.window->areNotesHidden() != notesHidden; }, 3000);
    EXPECT_NE(opened.window->areNotesHidden(), notesHidden);
}

// Plays a whole drag, from enter to drop, inside the executor that stands in for QDrag's own loop.
// Topics are counted before and after, so ones already titled "Topic" do not disturb the result.
TEST_F(ToolbarInTheWindow, DraggingDragTopicOntoTheCanvasAddsATopic)
{
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.window && opened.canvas);
    QMainWindow *mainWindow = opened.window->window();
    VLSCanvasView *canvas = opened.canvas;
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(mainWindow);
    mainWindow->activateWindow();
    finish(canvas);
    VLDMap *map = opened.document->vellumarDocument()->selectedMap();
    ASSERT_TRUE(map);
    const int before = topicsTitled(map, QStringLiteral("Topic"));
    const int topLevelBefore = map->rootTopicNode()->countOfChildren();

    bool overlayDuringDrag = false;
    // The platform's drag loop: over empty canvas right of the map, and the
    // drop there.
    VLSCanvasView::setDragExecutor([&](QDrag *drag, Qt::DropActions actions, Qt::DropAction) {
        // Read before any drag event is sent: the overlay has to be there by the time the drag
        // call is made.
        overlayDuringDrag = canvas->graftOverlay() != nullptr;
        QWidget *viewport = canvas->viewport();
        const QRectF mapBox = canvas->mapVisualController()->boundsForTopicNode(map->rootTopicNode().get());
        // Straight below the root topic's centre by half the viewport's height less 40 pixels;
        // with a viewport 700 high that is 310 pixels down.
        const QPoint end = canvas->mapFromScene(mapBox.center()) + QPoint(0, viewport->height() / 2 - 40);
        const QPoint start = end + QPoint(-40, -30);
        QDragEnterEvent enter(start, actions, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        // Five moves from start to end. The offset is (40, 30), so the steps add (0, 0), (10, 8),
        // (20, 15), (30, 23) and (40, 30), as QPoint rounds the quotient; the last move is at the
        // drop point.
        for (int step = 0; step <= 4; ++step) {
            QDragMoveEvent move(start + (end - start) * step / 4, actions, drag->mimeData(), Qt::LeftButton, {});
            QApplication::sendEvent(viewport, &move);
        }
        // The event loop runs with the drag still over the canvas, so timers and layout results
        // can land before the drop.
        QTest::qWait(120);
        QDropEvent drop(end, actions, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &drop);
        // Like QDrag::exec, reports the action carried out, or IgnoreAction when the canvas did
        // not take the drop.
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    });
    auto *view =
        qobject_cast<VLToolbarDragTopicView *>(opened.window->toolbar()->itemWithIdentifier("DragTopic")->view());
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->isVisible());
    // Pressed through the top-level window, as a user does.
    const QPoint press = view->mapTo(mainWindow, view->rect().center());
    const QPoint windowPos = mainWindow->pos();
    QTest::mousePress(mainWindow->windowHandle(), Qt::LeftButton, {}, press);
    QTest::mouseRelease(mainWindow->windowHandle(), Qt::LeftButton, {}, press);
    finish(canvas);
    // Deletes what was handed to deleteLater; processEvents called at the same loop level leaves
    // such objects alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(overlayDuringDrag);
    EXPECT_FALSE(canvas->graftOverlay()) << "the overlay goes when the drag ends";
    EXPECT_EQ(mainWindow->pos(), windowPos) << "the press does not move the window";
    EXPECT_EQ(topicsTitled(map, QStringLiteral("Topic")), before + 1);
    // Together with the count by title, this shows that the new topic hangs directly below the
    // root.
    EXPECT_EQ(map->rootTopicNode()->countOfChildren(), topLevelBefore + 1);
    // Undoable as one step.
    opened.document->undoManager()->undo();
    finish(canvas);
    EXPECT_EQ(topicsTitled(map, QStringLiteral("Topic")), before);
}

TEST_F(ToolbarInTheWindow, ACustomisedToolbarComesBackInANewWindow)
{
    std::shared_ptr<VLPersistentDocument> first = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(first);
    VLToolbar *toolbar = vltest::windowControllerOf(first.get())->toolbar();
    ASSERT_TRUE(toolbar);
    // The item must be absent from the default set, or finding it in the second window would prove
    // nothing.
    ASSERT_FALSE(toolbar->itemWithIdentifier("AddLinkLine"));
    // "Customize Toolbar..." from the toolbar's own item.
    auto *customize = qobject_cast<QToolButton *>(
        toolbar->itemWithIdentifier(VLToolbarDelegate::CustomizeToolbarItemIdentifier)->widget());
    ASSERT_TRUE(customize);
    QTest::mouseClick(customize, Qt::LeftButton);
    vltest::settleWindow();
    VLToolbarCustomizationPalette *palette = toolbar->customizationPalette();
    ASSERT_TRUE(palette && palette->isVisible());
    // The new item goes in after the current row: with row 1 current it lands at index 2, as
    // checked below.
    palette->currentItemsList()->setCurrentRow(1);
    ASSERT_TRUE(palette->addAllowedItem("AddLinkLine"));
    palette->accept();
    EXPECT_EQ(toolbar->itemIdentifiers().at(2), "AddLinkLine");
    const QStringList customised = toolbar->itemIdentifiers();

    // Made directly rather than with newDocumentAsKeyWindow(), which would close the first
    // document; both toolbars must be alive for the last check.
    auto second = VLApplication::sharedApplication()->documentArchitecture().newDocument();
    ASSERT_TRUE(second);
    vltest::settleWindow();
    VLToolbar *next = vltest::windowControllerOf(second.get())->toolbar();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->itemIdentifiers(), customised);
    VLToolbarItem *linkLine = next->itemWithIdentifier("AddLinkLine");
    ASSERT_TRUE(linkLine);
    // The item is rebuilt with its label and command, not just its identifier.
    EXPECT_EQ(linkLine->label(), "Link Line");
    EXPECT_EQ(linkLine->selector(), "createLinkLine:");

    // A change in one window reaches the toolbar of the other.
    next->removeItemAtIndex(int(next->itemIdentifiers().indexOf("AddLinkLine")));
    // No event loop pass lies between the removal and this check, so the other toolbar has to be
    // updated within the call itself.
    EXPECT_FALSE(toolbar->itemWithIdentifier("AddLinkLine"));
    EXPECT_EQ(toolbar->itemIdentifiers(), next->itemIdentifiers());
}
