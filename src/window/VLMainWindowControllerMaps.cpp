// The map tabs of the document window: one canvas per map, kept in step
// with the document's maps and selected map.

#include "window/VLMainWindowController.h"

#include "window/VLCanvasSpelling.h"
#include "window/VLInternalLinks.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLSCanvasKeyboard.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLKeyValueChange.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLNotesEditorView.h"
#include "styles/VLDTheme.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSplitView.h"
#include "window/VLTabBarView.h"

#include "window/VLToolbar.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QSet>
#include <QTreeWidget>

VL_LOGGER(VLMainWindowControllerMaps)

namespace {

// Names the topic whose notes are being edited without keeping it alive: once the topic is gone,
// topicNode() returns null, and setNotesOwner no longer takes this owner for a match.
class VLSelectedNotesOwner : public VLTextOwnerVisual
{
public:
    explicit VLSelectedNotesOwner(std::shared_ptr<VLDTopicNode> node) : m_node(std::move(node)) {}
    std::shared_ptr<VLDTopicNode> topicNode() const override { return m_node.lock(); }

private:
    std::weak_ptr<VLDTopicNode> m_node;
};

QVariantList variantNodes(const QList<std::shared_ptr<VLDTopicNode>> &nodes)
{
    QVariantList list;
    for (const auto &node : nodes)
        list << VLObject::variantFromObject(node.get());
    return list;
}

// Rounds to whole percent, so 0.666 gives "67%". setZoomDisplay looks this text up among the
// pop-up's entries, so both must be written the same way.
QString percentTextForScale(double scale)
{
    return QStringLiteral("%1%").arg(qRound(scale * 100.0));
}

} // namespace

// --- Rebuilding the tabs ---------------------------------------------------------------------

void VLMainWindowController::mapsChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &,
                                                   const QVariant &)
{
    // Rebuilds every tab and canvas when the document's maps differ from those shown. The old
    // canvases save their views and let go of their topics first; then each map gets a new canvas
    // and tab in the document's order.
    VLDDocument *model = vellumarDocument();
    if (!model || !m_tabView)
        return;
    const QList<std::shared_ptr<VLDMap>> maps = model->maps();
    if (maps.isEmpty() && m_outlineViewController)
        m_outlineViewController->setRepresentedObject(nullptr);

    // The comparison covers order as well as membership: with A and B shown, a document holding A,
    // B changes nothing, while B, A or A, B, C rebuilds all tabs.
    QList<std::shared_ptr<VLDMap>> shown;
    for (const auto &controller : m_sortedMapViewControllersArray)
        shown << controller->representedObject();
    if (shown == maps)
        return;

    // Must come before the canvases are dropped: the new ones read the saved scroll position and
    // zoom back once their map is bound.
    for (const auto &controller : m_sortedMapViewControllersArray)
        controller->saveScrollAndZoomInfo();
    while (m_tabView->numberOfTabViewItems() > 0) {
        VLTabViewItem *item = m_tabView->tabViewItemAtIndex(0);
        m_tabView->removeTabViewItem(item);
        // Removing an item from the tab view does not delete it, as setTabviewItems relies on when
        // it puts the same items back; here the items are finished with.
        delete item;
    }
    auto &center = VLNotificationCenter::defaultCenter();
    // Sent for every map that was shown, including those that stay, since all the canvases are
    // replaced. The list holds shared pointers, so a map already taken out of the document is
    // still alive here.
    for (const auto &map : shown) {
        if (!map || !map->rootTopicNode())
            continue;
        const QList<std::shared_ptr<VLDTopicNode>> nodes = map->rootTopicNode()->selfAndAllSubtopics();
        center.postNotificationName(VLTopicNodesWillBeRemovedNotification, map.get(),
                                    {{QStringLiteral("affectedTopics"), variantNodes(nodes)}});
        for (const auto &node : nodes)
            node->raiseWindowsStyleEventWithName(VLTopicNodeWillBeRemoved);
    }
    m_sortedMapViewControllersArray.clear();

    for (const auto &map : maps) {
        auto controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), false);
        // Controllers and tabs are appended in the same pass, so index i in this array and tab i
        // belong together. Finding the selected canvas, choosing a map and removing one all depend
        // on that.
        m_sortedMapViewControllersArray.append(controller);
        controller->loadView();
        setZoomDisplay(controller.get(), 1.0);
        connectZoomControls(controller.get());
        // The canvas's keys send the window's commands here.
        if (VLSCanvasView *canvas = controller->mapView()) {
            canvas->keyboard()->setCommandTarget(this, this);
            // The spelling panel's buttons work on the map while the canvas
            // has the keyboard.
            canvas->setSpellingResponder(std::make_unique<VLCanvasSpelling>(canvas, this));
            // Topics dragged from the canvas move when dropped on the outline.
            connect(canvas, &VLSCanvasView::draggedTopicNodesForMoveChanged, this,
                    [this](const QList<VLDTopicNode *> &nodes) {
                        if (!m_outlineViewController)
                            return;
                        QList<std::shared_ptr<VLDTopicNode>> held;
                        for (VLDTopicNode *node : nodes) {
                            if (node)
                                held.append(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()));
                        }
                        m_outlineViewController->setDraggedTopicNodesForMove(held);
                    });
        }
        VLTabViewItem *item = VLTabView::makeNewTabItem();
        item->setLabel(map->effectiveMapName());
        item->setView(controller->view());
        m_tabView->addTabViewItem(item);
        // The controller is already in the array at this point, so code that runs on the selection
        // finds a canvas at the tab's index.
        if (model->selectedMap() == map.get())
            m_tabView->selectTabViewItem(item);
        // The canvas centres its map when bound: give it its size first.
        if (QWidget *view = controller->view()) {
            view->resize(m_tabView->size());
            if (view->layout())
                view->layout()->activate();
        }
        controller->setRepresentedObject(map);
        // Holds weak pointers because it may run much later: by then the canvas may have been
        // replaced or have another map, and in that case nothing is restored.
        const auto shown = [controller = std::weak_ptr<VLCanvasViewController>(controller),
                            weakMap = std::weak_ptr<VLDMap>(map)] {
            const auto canvasController = controller.lock();
            const auto boundMap = weakMap.lock();
            VLSCanvasView *canvas = canvasController ? canvasController->mapView() : nullptr;
            if (!canvas || !boundMap || canvas->map() != boundMap.get())
                return;
            canvasController->restoreScrollAndZoomInfo();
            if (VLVMapVisualController *visuals = canvas->mapVisualController())
                visuals->placeAllVisibleTopics();
        };
        // A large map binds from the event loop: its saved view and its
        // visuals follow once it is bound.
        VLSCanvasView *canvas = controller->mapView();
        // The connection is used once, so a later binding of the same canvas does not jump back to
        // the saved view.
        if (canvas && canvas->isBindingMap())
            connect(canvas, &VLSCanvasView::mapBound, this, shown, Qt::SingleShotConnection);
        else
            shown();
    }
    // Posted after the loop, when every map has its tab, rather than while some are still to be
    // made.
    for (const auto &map : maps)
        center.postNotificationName(MindMapTitleChangedNotification, map.get());
}

void VLMainWindowController::centreCanvasesWithoutSavedView()
{
    // Maps with a saved scale are passed over, as their view comes from the saved information. The
    // rest are centred on their central topic, unless its bounds are still empty.
    for (const auto &controller : m_sortedMapViewControllersArray) {
        VLDMap *map = controller->map();
        VLSCanvasView *canvas = controller->mapView();
        VLVMapVisualController *visuals = canvas ? canvas->mapVisualController() : nullptr;
        if (!map || !visuals || map->savedScaleFactor() || !map->rootTopicNode())
            continue;
        const QRectF bounds = visuals->boundsOfTopicNodes({map->rootTopicNode().get()});
        if (!bounds.isEmpty())
            canvas->scrollPointToCentre(bounds.center());
    }
}

// --- Following the selected map ------------------------------------------------------------------

void VLMainWindowController::selecteMapChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change,
                                                         const QVariant &)
{
    // The first of two calls for a change comes while the old map is still selected: its observers
    // and the notes editor are released then, and the new map is taken up in the second call.
    if (change.isPrior) {
        stopObservingSelection();
        setNotesOwner(nullptr);
        return;
    }
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    if (m_outlineViewController)
        m_outlineViewController->setRepresentedObject(map ? map->rootTopicNode() : nullptr);
    // Repeated here so that a call without a prior one cannot leave two registrations behind.
    stopObservingSelection();
    if (map) {
        m_selectionObservedMap = map;
        // The initial option asks for a call with the present selection at once, the prior option
        // for one before each change as well as after it.
        map->addObserver(
            this, QStringLiteral("selectedTopicNodes"), &VLMainWindowController::selectedTopicNodesChangedForKeyPath,
            {}, VLKeyValueObservingOptionNew | VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
        map->addObserver(this, QStringLiteral("rootTopicNode"), &VLMainWindowController::rootTopicNodeChangedForKeyPath,
                         {}, VLKeyValueObservingOptionNew);
    }
    updateTabViewToShowSelectedMindMap();
    VLNotificationCenter::defaultCenter().postNotificationName(VLReloadThemeNotification, nullptr);
    if (VLCanvasViewController *selected = selectedMapViewController())
        setZoomDisplay(selected, selected->mapView() ? selected->mapView()->viewScale() : 1.0);
    // Bound again after the tab has changed: bindNotesEditor wants the topic's visual on the
    // selected tab's canvas, and during the registration above that could still be the previous
    // map's canvas.
    bindNotesEditor();
}

void VLMainWindowController::selectedTopicNodesChangedForKeyPath(const QString &, VLObject *,
                                                                 const VLKeyValueChange &change, const QVariant &)
{
    // The editor lets go of the old topic before the selection changes and is bound to the new one
    // afterwards.
    if (change.isPrior)
        setNotesOwner(nullptr);
    else
        bindNotesEditor();
    if (m_notesView)
        m_notesView->viewport()->update();
}

// The editor gets an owner only when exactly one topic is selected, that topic can have notes and
// the shown canvas has a visual for it. Two selected topics, for instance, leave it without an
// owner.
void VLMainWindowController::bindNotesEditor()
{
    VLDMap *map = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    const QList<VLDTopicNode *> selected = map ? map->selectedTopicNodes() : QList<VLDTopicNode *>();
    VLCanvasViewController *canvas = selectedMapViewController();
    if (selected.size() == 1 && selected.first()->canHaveNotes() && canvas
        && canvas->visualForTopicNode(selected.first()))
        setNotesOwner(selected.first());
    else
        setNotesOwner(nullptr);
}

void VLMainWindowController::setNotesOwner(VLDTopicNode *node)
{
    if (!m_notesView) {
        m_notesOwner.reset();
        return;
    }
    const std::shared_ptr<VLDTopicNode> shared =
        node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : nullptr;
    // Selecting the same topic again keeps the present owner, so the editor is not given its
    // content anew. A null node never stops here, so it always clears the editor.
    if (m_notesOwner && shared && m_notesOwner->topicNode() == shared)
        return;
    m_notesOwner = shared ? std::make_shared<VLSelectedNotesOwner>(shared) : nullptr;
    m_notesView->setOwnerVisual(m_notesOwner);
}

// --- Tabs ----------------------------------------------------------------------------------------------

VLCanvasViewController *VLMainWindowController::selectedMapViewController() const
{
    // Goes by the selected tab, not by the document's selected map; the two can differ for a
    // moment while a change is on its way. Callers must expect null, as when there are no tabs.
    if (!m_tabView)
        return nullptr;
    const int index = m_tabView->indexOfTabViewItem(m_tabView->selectedTabViewItem());
    if (index < 0 || index >= m_sortedMapViewControllersArray.size())
        return nullptr;
    return m_sortedMapViewControllersArray.at(index).get();
}

VLCanvasViewController *VLMainWindowController::mapViewControllerForMap(const VLDMap *map) const
{
    for (const auto &controller : m_sortedMapViewControllersArray) {
        if (controller->map() == map)
            return controller.get();
    }
    return nullptr;
}

// Matches by view and map instead of by index, so the right tab is found even while the order of
// the tabs and of the controllers differ.
VLTabViewItem *VLMainWindowController::tabViewItemForMap(const VLDMap *map) const
{
    if (!m_tabView || !map)
        return nullptr;
    for (VLTabViewItem *item : m_tabView->tabViewItems()) {
        for (const auto &controller : m_sortedMapViewControllersArray) {
            if (controller->view() == item->view() && controller->map() == map)
                return item;
        }
    }
    return nullptr;
}

void VLMainWindowController::updateTabLabelForMap(const VLNotification &notification)
{
    auto *map = qobject_cast<VLDMap *>(notification.object());
    // A notification whose object is no map gives a null map, for which no tab is found, so the
    // map is not touched below.
    if (VLTabViewItem *item = tabViewItemForMap(map))
        item->setLabel(map->effectiveMapName());
}

// Carries the document's selected map over to the tabs; updateSelectedMap goes the other way. If
// no canvas has the map, the selected tab stays as it is.
void VLMainWindowController::updateTabViewToShowSelectedMindMap()
{
    VLDMap *selected = vellumarDocument() ? vellumarDocument()->selectedMap() : nullptr;
    if (!m_tabView || !selected)
        return;
    for (int i = 0; i < m_sortedMapViewControllersArray.size(); ++i) {
        if (m_sortedMapViewControllersArray.at(i)->map() == selected) {
            m_tabView->selectTabViewItemAtIndex(i);
            return;
        }
    }
}

void VLMainWindowController::updateSelectedMap(VLTabViewItem *item)
{
    const int index = m_tabView ? m_tabView->indexOfTabViewItem(item) : -1;
    if (index < 0 || index >= m_sortedMapViewControllersArray.size() || !vellumarDocument())
        return;
    vellumarDocument()->setSelectedMap(m_sortedMapViewControllersArray.at(index)->map());
}

// Puts the tabs back in the given order, for undoing a move. It is all or nothing: one item that
// is null or no longer in the tab view leaves the tabs untouched.
void VLMainWindowController::setTabviewItems(const QList<VLTabViewItem *> &items)
{
    if (!m_tabView)
        return;
    // Items of an earlier rebuild are gone: the tabs already match the maps.
    for (VLTabViewItem *item : items) {
        if (!item || !m_tabView->tabViewItems().contains(item))
            return;
    }
    // The items are taken out but not deleted, because the same ones are added again below.
    while (m_tabView->numberOfTabViewItems() > 0)
        m_tabView->removeTabViewItem(m_tabView->tabViewItemAtIndex(0));
    for (VLTabViewItem *item : items)
        m_tabView->addTabViewItem(item);
    m_tabView->numberOfTabsChanged();
}

// Moves a map in the document, its controller in the array and its tab, which must all end up in
// the same order.
void VLMainWindowController::moveMapAtIndex(int from, int toIndex)
{
    VLDDocument *model = vellumarDocument();
    const int count = int(m_sortedMapViewControllersArray.size());
    if (!model || from < 0 || from >= count || toIndex < 0 || from == toIndex)
        return;
    // A target past the end means the last place: with three maps, 5 becomes 2.
    const int to = qMin(toIndex, count - 1);
    const std::shared_ptr<VLCanvasViewController> moved = m_sortedMapViewControllersArray.at(from);
    moved->finishEditingVisual();
    VLUndoManager *manager = undoManager();
    QPointer<VLMainWindowController> self(this);
    // Guarded pointers, because a rebuild deletes the items while the undo step may still hold
    // them; a deleted one turns null, and setTabviewItems then does nothing.
    QList<QPointer<VLTabViewItem>> previousItems;
    for (VLTabViewItem *item : m_tabView->tabViewItems())
        previousItems << item;
    if (manager) {
        // Undo runs the latest registration first, so these steps are registered backwards: the
        // controller array is put back first, the tabs later, and the selected tab last, since
        // choosing it by index needs both in order.
        manager->registerUndo(this, [self] {
            if (self)
                self->updateTabViewToShowSelectedMindMap();
        });
        manager->registerUndo(this, [self, previousItems] {
            if (!self)
                return;
            QList<VLTabViewItem *> items;
            for (const auto &item : previousItems)
                items << item.data();
            self->setTabviewItems(items);
        });
    }
    model->moveMapAtIndex(from, to);
    if (manager) {
        // Reverses the move of the array: moving 0 to 2 turns A, B, C into B, C, A, and moving 2
        // to 0 gives A, B, C again.
        manager->registerUndo(this, [self, from, to] {
            if (self && to < self->m_sortedMapViewControllersArray.size())
                self->m_sortedMapViewControllersArray.move(to, from);
        });
    }
    m_sortedMapViewControllersArray.move(from, to);
    // The tab follows its canvas, alone: the other tabs keep their buttons
    // in the bar (a tab dragged along the bar lands while the rest slide).
    if (VLTabViewItem *item = m_tabView->tabViewItemAtIndex(from); item && item->view() == moved->view()) {
        m_tabView->removeTabViewItemWithoutAnimating(item);
        m_tabView->insertTabViewItem(item, to);
        updateTabViewToShowSelectedMindMap();
    }
}

// Asks up to two questions and calls the given function only if the answers allow it. While a
// sheet is already running, nothing is asked and nothing is removed.
void VLMainWindowController::confirmMapRemoval(const std::shared_ptr<VLDMap> &map, std::function<void()> remove)
{
    if (!map || m_windowIsRunningSheet)
        return;
    QPointer<VLMainWindowController> self(this);
    // The second question: links into the map.  Links are stripped and the
    // map removed in the event of the last answer, so that one undo step
    // takes everything back.
    auto askAboutLinks = [self, map, remove] {
        // Checked anew because time may have passed under the first sheet: the window may be
        // closed or the map already gone from the document.
        VLDDocument *model = self ? self->vellumarDocument() : nullptr;
        if (!model || !model->maps().contains(map))
            return;
        if (!internalLinksIntoBranches(*model, {map->rootTopicNode()}).linked) {
            remove();
            return;
        }
        const VLAlert alert = deleteInternalLinkAlert();
        self->beginSheetForAlert(alert, [self, map, remove](int answer) {
            VLDDocument *model = self ? self->vellumarDocument() : nullptr;
            // Any other answer stops before a link is stripped, so a cancelled removal leaves the
            // document as it was.
            if (answer != VLAlertPresenter::FirstButtonReturn || !model || !model->maps().contains(map))
                return;
            // The topics again: the document may have changed under the sheet.
            const VLInternalLinksIntoBranches internal = internalLinksIntoBranches(*model, {map->rootTopicNode()});
            stripInternalLinks(internal.others, internal.links);
            remove();
        });
    };
    // An empty map needs no first question, but topics elsewhere may still link to its central
    // topic, so the second one is still considered.
    if (map->isEmptyMap()) {
        askAboutLinks();
        return;
    }
    VLAlert alert;
    alert.messageText = VLLocalizedString("Are you sure you want to delete this Mind Map from your document?");
    alert.informativeText = VLLocalizedString("This Mind Map will be completely removed from your document.\n"
                                              "- To delete this Mind Map, click Yes.\n"
                                              "- To cancel the deletion, click No.");
    alert.buttonTitles = {VLLocalizedString("Yes"), VLLocalizedString("No")};
    beginSheetForAlert(alert, [askAboutLinks](int answer) {
        if (answer == VLAlertPresenter::FirstButtonReturn)
            askAboutLinks();
    });
}

void VLMainWindowController::removeMapAtIndex(int index)
{
    VLDDocument *model = vellumarDocument();
    if (!model || index < 0 || index >= model->maps().size())
        return;
    const std::shared_ptr<VLDMap> map = model->maps().at(index);
    if (index < m_sortedMapViewControllersArray.size())
        m_sortedMapViewControllersArray.at(index)->finishEditingVisual();
    QPointer<VLMainWindowController> self(this);
    // The function keeps the map, not the index, because maps may be added, moved or removed while
    // a question is open.
    confirmMapRemoval(map, [self, map] {
        if (VLDDocument *model = self ? self->vellumarDocument() : nullptr)
            model->deleteMap(map);
    });
}

void VLMainWindowController::deleteMap(QAction *)
{
    VLDDocument *model = vellumarDocument();
    VLDMap *selected = model ? model->selectedMap() : nullptr;
    if (!selected)
        return;
    const std::shared_ptr<VLDMap> map = model->sharedMap(selected);
    QPointer<VLMainWindowController> self(this);
    confirmMapRemoval(map, [self, map] {
        VLDDocument *model = self ? self->vellumarDocument() : nullptr;
        if (!model)
            return;
        // Ends an edit only now, after the answers and just before the map goes; a cancelled
        // removal does not come this far.
        if (VLCanvasViewController *canvas = self->selectedMapViewController())
            canvas->finishEditingVisual();
        model->deleteMap(map);
        // Named after the deletion, so that this name is the one left on the undo step.
        if (VLUndoManager *manager = self->undoManager())
            manager->setActionName(VLLocalizedString("Delete Map"));
    });
}

// Shows a scale in both zoom controls without zooming; the signals of each are blocked while it is
// set.
void VLMainWindowController::setZoomDisplay(VLCanvasViewController *controller, double scale)
{
    if (!controller)
        return;
    const QString text = percentTextForScale(scale);
    if (QComboBox *popup = controller->zoomPopupButton()) {
        // A scale between the levels is shown as the pop-up's title alone:
        // the levels on offer stay as they are.
        const QSignalBlocker quiet(popup);
        // With no entry for the text, the index is -1 and the pop-up shows its placeholder: 0.85
        // appears as "85%" even if the list has no such level.
        const int level = popup->findText(text);
        if (level < 0)
            popup->setPlaceholderText(text);
        popup->setCurrentIndex(level);
    }
    if (QDoubleSpinBox *field = controller->zoomTextField()) {
        // Showing the scale is no request to zoom.
        const QSignalBlocker quiet(field);
        field->setValue(qRound(scale * 100.0));
    }
}

void VLMainWindowController::connectZoomControls(VLCanvasViewController *controller)
{
    // The connections belong to the window controller, which can outlive a canvas controller when
    // the tabs are rebuilt, so each call checks that the canvas controller still exists.
    QPointer<VLCanvasViewController> guarded(controller);
    if (QComboBox *popup = controller->zoomPopupButton()) {
        // Only a choice of the user's: showing the scale changes the
        // pop-up's index too.
        QObject::connect(popup, &QComboBox::activated, this, [this, guarded](int) {
            if (guarded)
                setZoomAmountFromPlacardMenu(guarded);
        });
    }
    if (QDoubleSpinBox *field = controller->zoomTextField()) {
        // valueChanged is sent for values set in code too, which is why setZoomDisplay blocks the
        // field's signals; otherwise showing a scale would zoom again.
        QObject::connect(field, &QDoubleSpinBox::valueChanged, this, [this, guarded](double) {
            if (guarded)
                setZoomAmountFromTextField(guarded);
        });
    }
}

void VLMainWindowController::setZoomAmountFromPlacardMenu(VLCanvasViewController *controller)
{
    QComboBox *popup = controller ? controller->zoomPopupButton() : nullptr;
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    if (!popup || !canvas)
        return;
    const int tag = popup->currentData().toInt();
    VLVMapVisualController *visuals = canvas->mapVisualController();
    // Returns without refreshing the display, since no scale has been chosen yet: that follows
    // from the text field.
    if (tag == VLCanvasViewController::ZoomTypeValueTag) {
        showZoomTextField(controller);
        return;
    }
    // A positive tag is a percentage: 150 zooms to 1.5. The two fit commands are reached only by
    // tags that are not positive, and need the canvas's visuals.
    if (tag > 0)
        canvas->zoomViewToAbsoluteScale(float(tag * 0.01));
    else if (tag == VLCanvasViewController::ZoomToFitMapTag && visuals)
        visuals->zoomToFitMap();
    else if (tag == VLCanvasViewController::ZoomToFitSelectionTag && visuals)
        visuals->zoomToFitSelection();
    // The pop-up shows the scale, not the command chosen (a fit that
    // changes nothing included).
    setZoomDisplay(controller, canvas->viewScale());
}

void VLMainWindowController::setZoomAmountFromTextField(VLCanvasViewController *controller)
{
    QDoubleSpinBox *field = controller ? controller->zoomTextField() : nullptr;
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    if (!field || !canvas)
        return;
    // The canvas keeps the scale within its limits: 1% asks for its least.
    canvas->zoomViewToAbsoluteScale(std::max(float(field->value() * 0.01), canvas->minimumScale()));
    // Shows the scale reached, not the one typed: with a minimum of 0.5, an entry of 40 zooms to
    // 0.5 and the field goes back to 50.
    setZoomDisplay(controller, canvas->viewScale());
}

void VLMainWindowController::scaleChanged(const VLNotification *notification)
{
    VLCanvasViewController *selected = selectedMapViewController();
    // Other canvases change their scale as well; only the one on the selected tab is followed
    // here.
    if (!selected || !notification || notification->object() != selected->mapView())
        return;
    setZoomDisplay(selected, selected->mapView()->viewScale());
}

// Null without a document, or when the document has no undo manager, so callers check it before
// use.
VLUndoManager *VLMainWindowController::undoManager() const
{
    return vellumarDocument() ? vellumarDocument()->undoManager() : nullptr;
}

// --- Tab view delegate ---------------------------------------------------------------------------

void VLMainWindowController::tabViewWillSelectTabViewItem(VLTabView *tabView, VLTabViewItem *item)
{
    if (tabView != m_tabView || !item)
        return;
    // Runs before the tab changes, so the selected controller is still the one being left, and its
    // text edit ends while it is shown.
    if (VLCanvasViewController *selected = selectedMapViewController())
        selected->finishEditingVisual();
    if (VLTabViewItem *current = tabView->selectedTabViewItem())
        current->willDeselect();
    item->willSelect();
}

void VLMainWindowController::tabViewDidSelectTabViewItem(VLTabView *tabView, VLTabViewItem *)
{
    if (tabView == m_tabView)
        tabView->selectedTabChanged();
}

void VLMainWindowController::tabViewDidChangeNumberOfTabViewItems(VLTabView *tabView)
{
    if (tabView == m_tabView)
        tabView->numberOfTabsChanged();
}

void VLMainWindowController::tabViewItemChosen(VLTabViewItem *item)
{
    // A chosen tab only sets the document's selected map; the outline, notes editor and zoom
    // display follow when that change is observed.
    updateSelectedMap(item);
}

void VLMainWindowController::tabViewItemRemovalRequested(VLTabViewItem *item)
{
    // An item that is no longer in the tab view gives -1, and the request is dropped. Otherwise
    // the tab's index serves as the map's index, as both are in the same order.
    const int index = m_tabView ? m_tabView->indexOfTabViewItem(item) : -1;
    if (index >= 0)
        removeMapAtIndex(index);
}
