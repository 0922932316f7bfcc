// The window's panes: showing, hiding and toggling the notes, the sidebar
// outline and the slides panel, the notes and sidebar positions, and the
// slide updates that follow the slides panel's size.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLNotesEditorView.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSplitView.h"

#include <QEvent>
#include <QMainWindow>

// Works on areas found by identifier inside nested split views. A pane counts as hidden when its
// area is missing, collapsed or too small, and the show and toggle methods use that test to choose
// between opening an area and collapsing it. The stored notes position steers the notes: 0 puts
// them inside the sidebar, so both areas then have to be visible. Changing that position rebuilds
// the content split, while the sidebar is simply moved. Events of the observed slides area pass
// through the event filter and become notifications that switch slide updates on or off.
const QString EnableSlideUpdatesNotification = QStringLiteral("EnableSlideUpdates");
const QString DisableSlideUpdatesNotification = QStringLiteral("DisableSlideUpdates");

namespace {

// Below this a pane shows too little to count as shown.
constexpr int LeastShownDimension = 50;
// An area that is opened comes back at least this large.
constexpr int LeastOpenedDimension = 150;

// Read anew at each call, so a changed setting counts at once. The callers here only tell 0, notes
// inside the sidebar, from all other values.
int notesPositionDefault()
{
    return int(VLUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("VLNotesPosition")));
}

} // namespace

// --- Looking at the panes ------------------------------------------------------------------------

VLSplitView *VLMainWindowController::splitHolding(const QString &identifier) const
{
    // Areas may lie in a nested split, and size and collapsed state are asked of the split that
    // holds the area. Null before the split view exists, so callers test the result.
    return m_splitView ? m_splitView->splitViewHoldingArea(identifier) : nullptr;
}

bool VLMainWindowController::isPaneHidden(const QString &identifier) const
{
    // An area that cannot be found counts as hidden. A dimension of 49 is hidden and one of 50 is
    // shown.
    VLSplitView *split = splitHolding(identifier);
    QWidget *area = split ? split->areaWithIdentifier(identifier) : nullptr;
    if (!area || split->isAreaCollapsed(area))
        return true;
    // The notes are measured by their height, the side panes by their
    // width; each is its area's dimension in its split.
    return split->dimensionOfArea(area) < LeastShownDimension;
}

bool VLMainWindowController::areNotesHidden() const
{
    // Outside the sidebar the notes depend on their own area alone.
    if (notesPositionDefault() != 0)
        return isPaneHidden(NotesViewIdentifier);
    // Inside the sidebar the notes' area may keep its height while the sidebar is collapsed, so
    // either one being hidden hides the notes.
    return isPaneHidden(SidebarContentViewIdentifier) || isPaneHidden(NotesViewIdentifier);
}

// Called once a pane has been told to collapse, so that typing goes to the canvas and not to a
// pane leaving the view. Without a selected canvas the focus stays where it is.
void VLMainWindowController::focusSelectedCanvas()
{
    if (VLCanvasViewController *canvas = selectedMapViewController()) {
        if (VLSCanvasView *view = canvas->mapView())
            view->setFocus(Qt::OtherFocusReason);
    }
}

void VLMainWindowController::openArea(const QString &identifier)
{
    if (VLSplitView *split = splitHolding(identifier))
        split->openArea(split->areaWithIdentifier(identifier), LeastOpenedDimension);
}

// More than a lookup: it also sets the size limits of both areas, so the latest caller's minimum
// holds. Showing the notes passes 50, toggling them passes 100. Either area may come back null.
VLMainWindowController::PaneAreas VLMainWindowController::notesAndSidebar(int minimum) const
{
    PaneAreas panes;
    panes.notesSplit = splitHolding(NotesViewIdentifier);
    panes.sidebarSplit = splitHolding(SidebarContentViewIdentifier);
    panes.notes = panes.notesSplit ? panes.notesSplit->areaWithIdentifier(NotesViewIdentifier) : nullptr;
    panes.sidebar = panes.sidebarSplit ? panes.sidebarSplit->areaWithIdentifier(SidebarContentViewIdentifier) : nullptr;
    for (auto [split, area] :
         {std::pair{panes.notesSplit, panes.notes}, std::pair{panes.sidebarSplit, panes.sidebar}}) {
        // An area is found only through its split, so a non-null area means its split is non-null
        // too.
        if (area) {
            split->setMinimumDimensionOfArea(area, minimum);
            split->setMaximumDimensionOfArea(area, 0);
        }
    }
    return panes;
}

// --- Showing the notes ------------------------------------------------------------------------------

void VLMainWindowController::showNotesMakingFirstResponder(bool makeFirstResponder)
{
    VLPresentationControlling *presentation = presentationController();
    // While a presentation runs in a mode other than 2, the presentation shows the notes itself.
    // The window's panes and the focus request are then left alone.
    if (presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2) {
        presentation->showTopicNotes();
        return;
    }
    if (VLCanvasViewController *canvas = selectedMapViewController())
        canvas->finishEditingVisual();
    const PaneAreas panes = notesAndSidebar(LeastShownDimension);
    VLSplitView *notesSplit = panes.notesSplit, *sidebarSplit = panes.sidebarSplit;
    QWidget *notes = panes.notes, *sidebar = panes.sidebar;
    // From here on the notes and their split exist; the sidebar may still be null.
    if (!notes)
        return;
    const bool inSidebar = notesPositionDefault() == 0;
    const int sidebarWidth = sidebar ? sidebarSplit->dimensionOfArea(sidebar) : 0;
    // The notes' width is the sidebar's when they lie in it, else the map side's.
    const int notesWidth = inSidebar ? sidebarWidth : notes->width();
    // Every dimension has to reach 50. With the notes in a sidebar 200 wide but only 40 high, the
    // height test fails and the notes' area is opened below.
    const bool shown =
        !notesSplit->isAreaCollapsed(notes) && notesSplit->dimensionOfArea(notes) >= LeastShownDimension
        && notesWidth >= LeastShownDimension
        && (!inSidebar || (sidebar && !sidebarSplit->isAreaCollapsed(sidebar) && sidebarWidth >= LeastShownDimension));
    if (!shown) {
        // The sidebar is opened before the notes, which lie inside it and take their width from
        // it. One already wider than its minimum keeps its width.
        if (inSidebar && sidebar
            && (sidebarSplit->isAreaCollapsed(sidebar) || sidebarWidth <= VLSplitView::minimumDimensionOfArea(sidebar)))
            openArea(SidebarContentViewIdentifier);
        openArea(NotesViewIdentifier);
    }
    if (makeFirstResponder && m_notesView)
        m_notesView->setFocus(Qt::OtherFocusReason);
}

void VLMainWindowController::showNotes(QAction *)
{
    showNotesMakingFirstResponder(false);
}

void VLMainWindowController::showAndMakeNotesFirstResponder(QAction *)
{
    showNotesMakingFirstResponder(true);
}

// --- Toggles ------------------------------------------------------------------------------------------

void VLMainWindowController::toggleShowNotes(QAction *)
{
    const PaneAreas panes = notesAndSidebar(100);
    VLSplitView *notesSplit = panes.notesSplit;
    QWidget *notes = panes.notes;
    const bool inSidebar = notesPositionDefault() == 0;
    const bool sidebarHidden = isPaneHidden(SidebarContentViewIdentifier);
    // The null test comes first because the split may be null whenever the area is. Notes inside a
    // hidden sidebar count as not shown, so the toggle opens both instead of collapsing the notes.
    const bool shown = notes && !notesSplit->isAreaCollapsed(notes) && (!inSidebar || !sidebarHidden)
                       && notesSplit->dimensionOfArea(notes) >= LeastShownDimension;
    if (shown) {
        // Only the notes collapse; a sidebar that holds them stays open.
        notesSplit->collapseAreaAnimated(notes);
        focusSelectedCanvas();
        return;
    }
    if (inSidebar && sidebarHidden)
        openArea(SidebarContentViewIdentifier);
    openArea(NotesViewIdentifier);
}

void VLMainWindowController::toggleSideArea(const QString &identifier)
{
    VLSplitView *split = splitHolding(identifier);
    QWidget *area = split ? split->areaWithIdentifier(identifier) : nullptr;
    // A slides panel that was never built stays absent.
    if (!area)
        return;
    split->setMinimumDimensionOfArea(area, 100);
    split->setMaximumDimensionOfArea(area, 0);
    if (!isPaneHidden(identifier)) {
        split->collapseAreaAnimated(area);
        focusSelectedCanvas();
        return;
    }
    openArea(identifier);
}

void VLMainWindowController::toggleShowOutlineView(QAction *)
{
    toggleSideArea(SidebarContentViewIdentifier);
}

void VLMainWindowController::toggleShowPresentationSlides(QAction *)
{
    toggleSideArea(SlidesContentViewIdentifier);
}

void VLMainWindowController::setShowFormatBar(bool show)
{
    // The format bar would be an area of the outer split; the window has
    // none, so this finds nothing to change.
    QWidget *bar = m_splitView ? m_splitView->areaWithIdentifier(QStringLiteral("FormatBar")) : nullptr;
    if (!bar)
        return;
    if (show)
        m_splitView->expandAreaAnimated(bar);
    else
        m_splitView->collapseAreaAnimated(bar);
}

// --- Positions ---------------------------------------------------------------------------------------

void VLMainWindowController::setNotesPosition(int position)
{
    if (!m_contentSplitView)
        return;
    // The views that outlive the areas: taken out before the areas go.
    QWidget *outline = m_outlineViewController ? m_outlineViewController->view() : nullptr;
    QWidget *slideList = m_presentationController ? m_presentationController->slidesContainerView() : nullptr;
    // Deleting a widget deletes its children, so these views must leave their areas before the
    // areas are deleted further down.
    for (QWidget *kept :
         {static_cast<QWidget *>(m_notesView.data()), static_cast<QWidget *>(m_tabView.data()), outline, slideList}) {
        if (!kept)
            continue;
        // The area gives up its content first, so it does not go on holding a view that has moved
        // out.
        if (auto *area = qobject_cast<VLSplitArea *>(kept->parentWidget()))
            area->setContentView(nullptr);
        // A widget without a parent is hidden until it is placed again, which is left to the
        // rebuild.
        kept->setParent(nullptr);
    }
    // The observed area is about to be deleted. Dropping the filter and the pointer first keeps
    // the teardown from posting slide updates.
    if (m_observedSlidesArea)
        m_observedSlidesArea->removeEventFilter(this);
    m_observedSlidesArea = nullptr;
    // The sizes as they are now come back in the new arrangement.
    m_contentSplitView->finishAnimation();
    // Saved after the animation has ended, so that no size from halfway through it is kept.
    m_contentSplitView->saveState();
    // The search is recursive and so reaches splits nested at any depth.
    for (VLSplitView *nested : m_contentSplitView->findChildren<VLSplitView *>()) {
        nested->finishAnimation();
        nested->saveState();
    }
    // Deleting a widget takes it out of the split, so index 0 names the next one: three areas
    // leave 2, then 1, then 0. Nested splits go with the areas that hold them.
    while (m_contentSplitView->count() > 0)
        delete m_contentSplitView->widget(0);

    buildContentWithNotesPosition(position);

    // The saved sizes can be applied only now that the new areas exist.
    m_contentSplitView->restoreSavedState();
    m_contentSplitView->adjustSubviews();
}

void VLMainWindowController::setSidebarPosition(int position)
{
    if (!m_contentSplitView)
        return;
    QWidget *sidebar = m_contentSplitView->areaWithIdentifier(SidebarContentViewIdentifier);
    if (!sidebar)
        return;
    const bool slides = m_contentSplitView->areaWithIdentifier(SlidesContentViewIdentifier) != nullptr;
    // With three areas including the slides, a nonzero position moves the sidebar to index 1,
    // leaving index 0 to the slides; without slides it goes to 0. Position 0 moves it to the last
    // index, here 2.
    m_contentSplitView->moveArea(sidebar, position != 0 ? (slides ? 1 : 0) : m_contentSplitView->count() - 1);
    applyStretchFactors();
}

// --- Slide updates ----------------------------------------------------------------------------------

void VLMainWindowController::slidesSizeChanged()
{
    VLDDocument *model = vellumarDocument();
    if (!model)
        return;
    // Posted at each call, even when the state has not changed, so observers have to accept
    // repeats. The model goes along as the object, which ties the message to one document.
    const bool shown = !isPaneHidden(SlidesContentViewIdentifier);
    VLNotificationCenter::defaultCenter().postNotificationName(
        shown ? EnableSlideUpdatesNotification : DisableSlideUpdatesNotification, model);
}

bool VLMainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only watched, never consumed: the base class still decides the result. Once the
    // pointer is cleared no object matches.
    if (watched == m_observedSlidesArea.data()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Hide || event->type() == QEvent::Show))
        slidesSizeChanged();
    return VLObject::eventFilter(watched, event);
}
