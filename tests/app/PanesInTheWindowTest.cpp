// The notes pane, the sidebar outline and the slides panel of a document
// window, worked from the View menu with clicks on its open items, and
// moved by the notes and sidebar positions.
#include "WindowTestSupport.h"

#include "app/VLMainMenu.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSplitView.h"

#include "window/VLMainOutlineView.h"
#include <QMenu>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// A presentation controller with no real slide show behind it. The test body writes its fields
// directly and the window reads them through the virtual calls, so a change to running or mode
// counts from the next call on.
struct RunningSlideShow : VLPresentationControlling
{
    bool running = true;
    int mode = 0;
    // Counts the calls that handed the notes to the presentation. A count that stays the same
    // after showNotes() means the window dealt with the notes itself.
    int notesShown = 0;
    bool isRunningPresentation() const override { return running; }
    int presentationMode() const override { return mode; }
    bool presentInFullScreen() const override { return false; }
    void prepareForDocumentClosing() override { running = false; }
    void showTopicNotes() override { ++notesShown; }
};

// Each test starts with both positions at 1 and no saved split sizes. Panes are named by area
// identifier, and the helpers look them up afresh on each call, because moving the notes puts them
// under a different split view.
struct PanesInTheWindow : ::testing::Test
{
    VLApplication &app = *VLApplication::sharedApplication();
    std::shared_ptr<VLPersistentDocument> document;
    VLMainWindowController *window = nullptr;

    // An invalid QVariant here means the key held no value before the test, which TearDown has to
    // tell apart from a stored 0.
    QVariant savedNotesPosition, savedSidebarPosition;

    void SetUp() override
    {
        auto &defaults = VLUserDefaults::standardUserDefaults();
        // Both positions are read before setPositions(1, 1) below overwrites them; in the other
        // order TearDown would restore the test's own values.
        savedNotesPosition = defaults.objectForKey(QStringLiteral("VLNotesPosition"));
        savedSidebarPosition = defaults.objectForKey(QStringLiteral("VLSidebarPosition"));
        forgetSavedSplits();
        // The slides pane has to be open at the start, since the toggle test asserts that it is
        // not collapsed before its first click.
        VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("VLShowSlidesPanel"));
        setPositions(1, 1);
    }
    void TearDown() override
    {
        // The maker set by a test captures that test's locals by reference, and they are gone once
        // the body has returned. It is cleared first so that no later window calls it.
        VLMainWindowController::setPresentationControllerMaker({});
        app.commandRouter().setKeyWindowOverride(nullptr);
        vltest::closeAllDocuments();
        // The next windows of this process start from the layout they had.
        auto &defaults = VLUserDefaults::standardUserDefaults();
        for (const auto &[key, value] : {std::pair{QStringLiteral("VLNotesPosition"), savedNotesPosition},
                                         std::pair{QStringLiteral("VLSidebarPosition"), savedSidebarPosition}}) {
            // A key that had no value is removed rather than written, so that reading it gives the
            // default again.
            if (value.isValid())
                defaults.setObjectForKey(value, key);
            else
                defaults.removeObjectForKey(key);
        }
        // Done after the windows have closed, so that sizes stored up to that point are dropped
        // too.
        forgetSavedSplits();
    }
    // The split views keep their sizes under keys derived from their autosave names, so the names
    // go through the same function here. A split view with a new autosave name must be added to
    // this list, or its sizes leak from one test into the next.
    static void forgetSavedSplits()
    {
        auto &defaults = VLUserDefaults::standardUserDefaults();
        for (const char *name :
             {"DocumentContentSplitView", "ContentSplitView", "VLNBSplitView", "VLSideBarSplitViewSizes"})
            defaults.removeObjectForKey(VLSplitView::defaultsKeyForAutosaveName(QString::fromLatin1(name)));
    }
    // Notes position 0 puts the notes in the sidebar, 1 in the split view with the map. Sidebar
    // position 0 places the sidebar after the map, 1 before it. This writes the defaults alone, so
    // call it before openWindow(), or follow it with the window's own setter.
    static void setPositions(int notes, int sidebar)
    {
        auto &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setIntegerForKey(notes, QStringLiteral("VLNotesPosition"));
        defaults.setIntegerForKey(sidebar, QStringLiteral("VLSidebarPosition"));
    }

    // A new document in its own key window, shown at a real size.
    void openWindow()
    {
        vltest::closeAllDocuments();
        document = app.documentArchitecture().newDocument();
        // The cast gives null for any other kind of controller, and the assertion below then
        // reports it together with a failed newDocument().
        window = document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
        ASSERT_TRUE(window && window->window());
        app.commandRouter().setKeyWindowOverride(window->window());
        window->window()->resize(1200, 800);
        window->window()->activateWindow();
        vltest::settleWindow();
    }
    // Pointers to views or split views taken from the window must not be used after this; fetch
    // them again once openWindow() has run.
    void closeWindow()
    {
        vltest::closeAllDocuments();
        document.reset();
        window = nullptr;
    }

    // The search starts at the window's outermost split view and returns the one that directly
    // holds the area. The answer for NotesView changes with the notes position, so don't keep it
    // across a move.
    VLSplitView *splitOf(const char *identifier) const
    {
        return window->splitView()->splitViewHoldingArea(QString::fromLatin1(identifier));
    }
    QWidget *area(const char *identifier) const { return window->areaWithIdentifier(QString::fromLatin1(identifier)); }
    // An area that no split view holds measures 0, and collapsed() reports it as folded, so the
    // two helpers agree on it.
    int dimension(const char *identifier) const
    {
        VLSplitView *split = splitOf(identifier);
        return split ? split->dimensionOfArea(area(identifier)) : 0;
    }
    bool collapsed(const char *identifier) const
    {
        VLSplitView *split = splitOf(identifier);
        return !split || split->isAreaCollapsed(area(identifier));
    }
    // Every split view of the window has ended its animation.
    void waitForPanes()
    {
        // The split views are looked up again on each poll, so one that is created or replaced
        // during the wait is counted as well.
        const auto still = [this] {
            for (VLSplitView *split : window->window()->findChildren<VLSplitView *>()) {
                if (split->isAnimating())
                    return true;
            }
            return false;
        };
        // Gives up after 5000 ms with a non-fatal failure, and the test goes on to its own checks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !still(); }, 5000));
        vltest::settleWindow();
    }

    // Null when no menu item has the selector. If several have it, the first one is used.
    QAction *viewItem(const char *selector) const
    {
        const QList<QAction *> items = app.mainMenu().itemsWithSelector(QString::fromLatin1(selector));
        return items.isEmpty() ? nullptr : items.first();
    }
    // The item's title as the open View menu shows it.
    QString viewTitle(const char *selector)
    {
        QMenu *view = app.mainMenu().menuTitled("View");
        // popup() returns at once, where exec() would block here until the menu closed. The title
        // is read while the menu is open, because it is brought up to date for showing.
        view->popup(QPoint(10, 10));
        vltest::settleWindow();
        const QString title = viewItem(selector)->text();
        view->hide();
        vltest::settleWindow();
        return title;
    }
    // Opens the View menu and clicks the item, then waits for the panes.
    void clickViewItem(const char *selector)
    {
        QMenu *view = app.mainMenu().menuTitled("View");
        view->popup(QPoint(10, 10));
        vltest::settleWindow();
        QAction *item = viewItem(selector);
        ASSERT_TRUE(item && item->isEnabled()) << selector;
        // actionGeometry() is in the menu's own coordinates and needs a menu that is laid out,
        // hence the popup and the settling before it. Going through a real click also covers the
        // item's enabled state and its wiring, which calling the window directly would not.
        QTest::mouseClick(view, Qt::LeftButton, {}, view->actionGeometry(item).center());
        vltest::settleWindow();
        // The click may start an animation, and a size read before it ends would be somewhere
        // between the old and the new one.
        waitForPanes();
    }
    bool canvasHasFocus() const { return window->selectedMapViewController()->mapView()->hasFocus(); }
};

} // namespace

// The three View items hide and show their panes, and their titles follow.
TEST_F(PanesInTheWindow, TheViewMenuTogglesEachPaneAndItsTitle)
{
    openWindow();
    struct Case
    {
        const char *selector;
        const char *pane;
        const char *hide;
        const char *show;
    };
    // The pane names are area identifiers, used for lookup; the titles are what the menu must read
    // while the pane is open and while it is folded.
    const QList<Case> cases{
        {"toggleShowOutlineView:", "SidebarContentView", "Hide Outline View", "Show Outline View"},
        {"toggleShowNotes:", "NotesView", "Hide Notes", "Show Notes"},
        {"toggleShowPresentationSlides:", "SlidesContentView", "Hide Presentation Slides", "Show Presentation Slides"}};
    for (const Case &c : cases) {
        ASSERT_FALSE(collapsed(c.pane)) << c.pane;
        EXPECT_EQ(viewTitle(c.selector), c.hide);
        clickViewItem(c.selector);
        EXPECT_TRUE(collapsed(c.pane)) << c.pane;
        EXPECT_TRUE(area(c.pane)->isHidden()) << c.pane;
        // Folding a pane must leave the keyboard with the canvas, not with a view that is now
        // hidden.
        EXPECT_TRUE(canvasHasFocus()) << c.pane;
        EXPECT_EQ(viewTitle(c.selector), c.show);
        clickViewItem(c.selector);
        EXPECT_FALSE(collapsed(c.pane)) << c.pane;
        EXPECT_GE(dimension(c.pane), 150) << c.pane;
        EXPECT_EQ(viewTitle(c.selector), c.hide);
    }
}

// A pane 50 points across counts as shown, 49 as hidden; a hidden one
// opens at least 150 points, a shown one collapses.
TEST_F(PanesInTheWindow, FiftyPointsAcrossIsTheThresholdOfShown)
{
    openWindow();
    VLSplitView *split = splitOf("NotesView");
    QWidget *notes = area("NotesView");
    // Without a minimum of 0 the split view could refuse a height as small as 49.
    split->setMinimumDimensionOfArea(notes, 0);
    for (const int high : {50, 49}) {
        // The first round ends with the notes collapsed, so the second has to open them before it
        // can set a height. At 50 the item reads Hide Notes and the click collapses the pane; at
        // 49 it reads Show Notes and the click enlarges it to 150 or more.
        split->expandArea(notes);
        vltest::settleWindow();
        split->setMinimumDimensionOfArea(notes, 0);
        split->setDimensionOfArea(notes, high);
        vltest::settleWindow();
        // Makes sure the exact height was taken; one point off would test the wrong side of the
        // threshold.
        ASSERT_EQ(dimension("NotesView"), high);
        const bool shown = high >= 50;
        EXPECT_EQ(viewTitle("toggleShowNotes:"), shown ? "Hide Notes" : "Show Notes");
        clickViewItem("toggleShowNotes:");
        EXPECT_EQ(collapsed("NotesView"), shown) << high;
        if (!shown)
            EXPECT_GE(dimension("NotesView"), 150);
    }
}

// With the notes in the sidebar, a folded or narrow sidebar hides them: the
// notes commands open the sidebar first.
TEST_F(PanesInTheWindow, NotesInTheSidebarOpenTheSidebarFirst)
{
    // Set before the window opens, so that it is built with the notes already in the sidebar.
    setPositions(0, 1);
    openWindow();
    // The sidebar's area and the split view nested inside it share one identifier.
    ASSERT_EQ(splitOf("NotesView")->identifier(), "SidebarContentView");
    clickViewItem("toggleShowOutlineView:");
    ASSERT_TRUE(collapsed("SidebarContentView"));
    // The notes keep a height of 50 or more inside the folded sidebar, so their own size would
    // count as shown. The title must therefore depend on the sidebar as well.
    EXPECT_GE(splitOf("NotesView")->dimensionOfArea(area("NotesView")), 50);
    EXPECT_EQ(viewTitle("toggleShowNotes:"), "Show Notes");
    clickViewItem("toggleShowNotes:");
    EXPECT_FALSE(collapsed("SidebarContentView"));
    EXPECT_FALSE(collapsed("NotesView"));
    EXPECT_EQ(viewTitle("toggleShowNotes:"), "Hide Notes");

    // A sidebar 40 points wide: hidden, and opened to at least 150.
    VLSplitView *content = window->contentSplitView();
    content->setMinimumDimensionOfArea(area("SidebarContentView"), 0);
    // 40 is under the threshold of 50 although the sidebar is not collapsed, so the width alone
    // has to make the notes count as hidden.
    content->setDimensionOfArea(area("SidebarContentView"), 40);
    vltest::settleWindow();
    ASSERT_EQ(dimension("SidebarContentView"), 40);
    EXPECT_EQ(viewTitle("toggleShowNotes:"), "Show Notes");
    clickViewItem("toggleShowNotes:");
    EXPECT_GE(dimension("SidebarContentView"), 150);

    // Show Notes from the canvas does the same with a folded sidebar.
    clickViewItem("toggleShowOutlineView:");
    ASSERT_TRUE(collapsed("SidebarContentView"));
    // This bypasses the menu helper, which would have waited for the animation, so the wait
    // follows here.
    window->showNotes();
    waitForPanes();
    EXPECT_FALSE(collapsed("SidebarContentView"));
    EXPECT_GE(dimension("NotesView"), 50);
}

// The notes editor's hook brings the folded notes up and gives them the
// keyboard; during a slide show the presentation shows the notes instead.
TEST_F(PanesInTheWindow, ShowingTheNotesForEditingFocusesTheEditor)
{
    openWindow();
    clickViewItem("toggleShowNotes:");
    ASSERT_TRUE(collapsed("NotesView"));
    // An unset hook ends the test here instead of being called on the next line.
    ASSERT_TRUE(VLNotesEditorView::windowHooks().showAndMakeNotesFirstResponder);
    VLNotesEditorView::windowHooks().showAndMakeNotesFirstResponder();
    waitForPanes();
    EXPECT_FALSE(collapsed("NotesView"));
    EXPECT_GE(dimension("NotesView"), 150);
    EXPECT_TRUE(window->notesView()->hasFocus());

    closeWindow();
    RunningSlideShow *slideShow = nullptr;
    // The maker has to be in place before openWindow(), which is when the window gets its
    // controller. Ownership goes to the window; slideShow just points at the object so the test
    // can steer it, and is good until that window closes.
    VLMainWindowController::setPresentationControllerMaker([&](VLDDocument *) {
        auto made = std::make_unique<RunningSlideShow>();
        // Not running yet, so the notes are first folded in the ordinary way and the show begins
        // afterwards.
        made->running = false;
        slideShow = made.get();
        return made;
    });
    openWindow();
    ASSERT_TRUE(slideShow);
    clickViewItem("toggleShowNotes:");
    ASSERT_TRUE(collapsed("NotesView"));
    slideShow->running = true;
    VLNotesEditorView::windowHooks().showAndMakeNotesFirstResponder();
    waitForPanes();
    // With running true and mode 0 the request goes to the presentation once, and the folded pane
    // stays as it was.
    EXPECT_EQ(slideShow->notesShown, 1);
    EXPECT_TRUE(collapsed("NotesView"));
    // Editing a presentation leaves the notes to the window.
    slideShow->mode = 2;
    // The show still counts as running; mode 2 alone sends the notes back to the window. The count
    // stays at 1 and the pane opens.
    window->showNotes();
    waitForPanes();
    EXPECT_EQ(slideShow->notesShown, 1);
    EXPECT_FALSE(collapsed("NotesView"));
}

// Moving the notes rebuilds only the split areas: the tab view, the notes
// editor with its text, the outline with its selection and the slides'
// presentation controller stay.  The sidebar changes sides in place.
TEST_F(PanesInTheWindow, MovingTheNotesAndTheSidebarKeepsWhatThePanesHold)
{
    openWindow();
    VLDMap *map = document->vellumarDocument()->selectedMap();
    const NodePtr b = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, "B");
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    // The canvas makes the visual for the new topic while events are processed, so the test waits
    // for it before selecting the topic through its view.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return canvas->mapVisualController()->getTopicVisualForTopicNode(b.get()); }, 5000));
    vltest::settleWindow();
    // Leaves B as the single selected topic, so the notes editor turns to B and not to the topic
    // selected before.
    map->clearSelectedTopicNodes();
    b->view()->setIsSelected(true);
    VLNotesEditorView *notes = window->notesView();
    // Typing before the editor has switched would put the text into another topic's notes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes->topicNode() == b; }, 5000));
    notes->setFocus();
    QTest::keyClicks(notes, "Pack the tent");
    vltest::settleWindow();
    QTreeView *outline = window->outlineViewController()->outlineView();
    // A persistent index follows its row if the model changes, where a plain one could go stale
    // during the moves and make the later comparison meaningless.
    const QPersistentModelIndex row = window->outlineViewController()->indexForNode(b.get(), true);
    ASSERT_TRUE(row.isValid());
    outline->setCurrentIndex(row);
    // Kept for comparing addresses: a view that was rebuilt with the same contents would still
    // fail the checks below.
    VLTabView *tabs = window->tabView();
    VLPresentationControlling *presentation = window->presentationController();
    ASSERT_TRUE(presentation);

    // The window opened with the notes at 1, so going to 0 and then back to 1 makes both steps
    // real moves.
    for (const int position : {0, 1}) {
        setPositions(position, 1);
        window->setNotesPosition(position);
        vltest::settleWindow();
        EXPECT_EQ(splitOf("NotesView")->identifier(), position == 0 ? "SidebarContentView" : "MapContentSplitView");
        EXPECT_EQ(window->tabView(), tabs);
        EXPECT_EQ(window->notesView(), notes);
        // The same pointer is not enough: the editor must also have been placed inside the new
        // area, or it would survive outside the layout.
        EXPECT_TRUE(area("NotesView")->isAncestorOf(notes));
        EXPECT_TRUE(area("MapContentView")->isAncestorOf(tabs));
        EXPECT_TRUE(window->window()->isAncestorOf(outline));
        EXPECT_EQ(window->outlineViewController()->outlineView(), outline);
        EXPECT_EQ(notes->toPlainText(), "Pack the tent");
        EXPECT_EQ(outline->currentIndex(), QModelIndex(row));
        EXPECT_EQ(window->presentationController(), presentation);
        EXPECT_TRUE(notes->isVisible());
    }

    struct Side
    {
        int position;
        QStringList order;
    };
    const int sidebarWidth = dimension("SidebarContentView");
    // The slides stay first in both orders while the sidebar and the map change places. Position 0
    // comes first because the window started at 1.
    for (const Side &side : {Side{0, {"SlidesContentView", "MapContentSplitView", "SidebarContentView"}},
                             Side{1, {"SlidesContentView", "SidebarContentView", "MapContentSplitView"}}}) {
        window->setSidebarPosition(side.position);
        vltest::settleWindow();
        EXPECT_EQ(window->contentSplitView()->areaIdentifiers(), side.order);
        // The sidebar keeps its width on either side; 2 points are allowed for rounding in the
        // layout.
        EXPECT_NEAR(dimension("SidebarContentView"), sidebarWidth, 2);
    }
}

// What the user folded and sized comes back in the next window.
TEST_F(PanesInTheWindow, FoldedPanesAndSizesSurviveCloseAndReopen)
{
    openWindow();
    clickViewItem("toggleShowOutlineView:");
    VLSplitView *notesSplit = splitOf("NotesView");
    notesSplit->setDimensionOfArea(area("NotesView"), 220);
    vltest::settleWindow();
    // The height is read back rather than taken as 220, since the split view may settle on a
    // slightly different one.
    const int notesHigh = dimension("NotesView");
    // The folded sidebar and the notes height belong to different split views, so each of them is
    // saved before the window goes.
    window->splitView()->saveState();
    window->contentSplitView()->saveState();
    notesSplit->saveState();
    closeWindow();

    openWindow();
    EXPECT_TRUE(collapsed("SidebarContentView"));
    EXPECT_EQ(viewTitle("toggleShowOutlineView:"), "Show Outline View");
    EXPECT_NEAR(dimension("NotesView"), notesHigh, 2);
}

// Slide images are drawn only while the slides panel is 50 points wide.
TEST_F(PanesInTheWindow, TheSlidesPanelsWidthSwitchesSlideUpdates)
{
    openWindow();
    QStringList posted;
    QObject observer;
    auto &center = VLNotificationCenter::defaultCenter();
    VLDDocument *model = document->vellumarDocument();
    // Passing the model limits the observer to this document's notifications. The two names go
    // into one list, so their order is kept.
    for (const char *name : {"EnableSlideUpdates", "DisableSlideUpdates"})
        center.addObserver(&observer, QString::fromLatin1(name), model,
                           [&posted](const VLNotification &n) { posted << n.name(); });
    clickViewItem("toggleShowPresentationSlides:");
    ASSERT_FALSE(posted.isEmpty());
    // Just the last name is checked, since a single toggle may post more than once while the width
    // changes; the final state is what counts.
    EXPECT_EQ(posted.last(), "DisableSlideUpdates");
    // Emptied before each step, so that the next check can't pass on a notification left from the
    // previous one.
    posted.clear();
    clickViewItem("toggleShowPresentationSlides:");
    ASSERT_FALSE(posted.isEmpty());
    EXPECT_EQ(posted.last(), "EnableSlideUpdates");
    posted.clear();
    VLSplitView *content = window->contentSplitView();
    content->setMinimumDimensionOfArea(area("SlidesContentView"), 0);
    // At 30 points the panel is still open, but under 50, so the updates must stop without any
    // folding.
    content->setDimensionOfArea(area("SlidesContentView"), 30);
    vltest::settleWindow();
    ASSERT_FALSE(posted.isEmpty());
    EXPECT_EQ(posted.last(), "DisableSlideUpdates");
    // The callback writes to a local list, and the document is closed later, in TearDown. Removing
    // the observer here keeps a notification posted then from reaching a list that no longer
    // exists.
    center.removeObserver(&observer);
}
