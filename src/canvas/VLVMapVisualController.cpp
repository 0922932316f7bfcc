/*
 * Turns the layout results of a map into topic shapes, connectors and link lines on a canvas. An
 * announcement reaches layoutChanged, and processChangedTopicNodeViewModels decides whether the
 * result is animated or jumps, and which topics far from the view may wait.
 * placeChangedTopicNodeViewModels then makes missing visuals, moves the others, orders layers and
 * hands each topic to processIntendedAnimation. Waiting topics are finished when their area comes
 * into view or when their visual is asked for. Generation counters tell which visuals are behind.
 * On removal observing stops first and the view models go last.
 */
#include "canvas/VLVMapVisualController.h"

#include <QScopeGuard>

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSGenericPartVisualLayer.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapViewModelLayoutSource.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "layers/VLCAShapeLayer.h"
#include "layers/VLLayer.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLSLinkLineLayer.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

VL_LOGGER(VLVMapVisualController)

const QString VLViewScaleChangedNotification = QStringLiteral("VLViewScaleChangedNotification");

namespace {

bool applicationIsTerminating()
{
    // The hook may be unset, and the answer is then no.
    const auto &terminating = VLDocumentServices::shared().applicationIsTerminating;
    return terminating && terminating();
}

// The smallest rectangle with whole-number edges holding `r`.
QRectF integralRect(const QRectF &r)
{
    // A null rectangle comes back unchanged, so "nothing" stays recognisable. Otherwise the edges
    // move outwards and the size follows from them: (0.4, 1.2, 10.3 x 5) has its right edge at
    // 10.7 and its bottom at 6.2, which gives (0, 1, 11 x 6).
    if (r.isNull())
        return r;
    const double left = std::floor(r.left()), top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

// Unites two rectangles where a zero-sized one still counts as its point
// (QRectF::united ignores null rectangles, which would drop the origin).
QRectF unitePoints(const QRectF &a, const QRectF &b)
{
    // The point (0, 0, 0 x 0) and (100, 50, 20 x 10) give (0, 0, 120 x 60), where QRectF::united
    // would give the second rectangle alone.
    const double left = std::min(a.left(), b.left()), top = std::min(a.top(), b.top());
    const double right = std::max(a.right(), b.right()), bottom = std::max(a.bottom(), b.bottom());
    return QRectF(left, top, right - left, bottom - top);
}

int zIndexOf(VLDTopicNode *node)
{
    // A node without a view counts as 0, which fillArraysForTopics places in front of the topics,
    // since only negative values go behind.
    const auto view = node->view();
    return view ? view->zIndex().toInt() : 0;
}

} // namespace

VLVMapVisualController::VLVMapVisualController() = default;

VLVMapVisualController::~VLVMapVisualController()
{
    // Once prepareForRemoval has run the layout source is gone and nothing is left to do here. A
    // controller that never got a source skips the teardown too.
    if (m_viewModel)
        prepareForRemoval();
}

std::shared_ptr<VLVMapVisualController> VLVMapVisualController::initWithMap(const std::shared_ptr<VLDMap> &map,
                                                                            VLSCanvasHost *host, bool immediate)
{
    return make(map, host, immediate, false);
}

std::shared_ptr<VLVMapVisualController> VLVMapVisualController::initWithMapInSlices(const std::shared_ptr<VLDMap> &map,
                                                                                    VLSCanvasHost *host, bool immediate)
{
    return make(map, host, immediate, true);
}

std::shared_ptr<VLVMapVisualController> VLVMapVisualController::make(const std::shared_ptr<VLDMap> &map,
                                                                     VLSCanvasHost *host, bool immediate, bool inSlices)
{
    // The caller gets a controller even when no layout source could be made. Such a controller
    // does not observe, and its layout methods return early because m_viewModel is null.
    auto controller = std::make_shared<VLVMapVisualController>();
    // The map is held as a plain pointer here, so it has to outlive the controller's use of it.
    controller->m_map = map.get();
    controller->m_mapView = host;
    controller->m_viewModel =
        inSlices ? VLVMapLayoutSource::makeInSlices(map, immediate) : VLVMapLayoutSource::make(map, immediate);
    if (!controller->m_viewModel) {
        VLLogWarn(QStringLiteral("No layout source for the map %1; it is not shown.")
                      .arg(map ? map->vlObjectId() : QString()));
        return controller;
    }
    const bool synchronous =
        VLUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("DisableBackgroundLayoutExecution"));
    // The mode is set before observing starts. No pass is asked for here; that is left to the
    // caller.
    controller->m_viewModel->setIsExecutedInBackground(!synchronous);
    controller->startObserving();
    return controller;
}

VLSCanvasView *VLVMapVisualController::mapView() const
{
    return m_mapView ? m_mapView->canvasView() : nullptr;
}

// Takes everything down once; m_removed turns further calls into no-ops. The order goes from the
// outside in: no more notifications, then link lines, waiting placements and visuals, and last the
// layout source, because the visuals refer to view models which the source removes.
void VLVMapVisualController::prepareForRemoval()
{
    if (m_removed)
        return;
    m_removed = true;
    stopObserving();
    // Link-line layers may still be animating: their registrations go first.
    if (m_mapView && !m_linkLineVisualsDictionary.isEmpty())
        m_mapView->clearAnimationRegistrations();
    // The controller owns the link-line layers still in its dictionary. Each one leaves the holder
    // layer before it is deleted, so that the holder keeps no pointer to it.
    for (VLSLinkLineLayer *layer : std::as_const(m_linkLineVisualsDictionary)) {
        if (m_mapView)
            m_mapView->holderLayer()->removeSublayer(layer);
        layer->removeFromSuperlayer();
        layer->prepareForRemoval();
        delete layer;
    }
    m_linkLineVisualsDictionary.clear();
    // The waiting records hold plain pointers to visuals, so they are dropped before the visuals
    // are.
    clearDeferredPlacements();
    m_deferredSubtrees.clear();
    // A copy is walked: it keeps each visual alive through its own teardown and is untouched if
    // the teardown changes the dictionary.
    const auto visuals = m_visualsDictionary;
    for (const VisualPtr &visual : visuals)
        visual->prepareForRemoval();
    m_visualsByNode.clear();
    m_visualsDictionary.clear();
    if (m_viewModel) {
        // With triggers suppressed, the removals announced by the next call start no new pass.
        m_viewModel->setSuppressLayoutTrigger(true);
        m_viewModel->prepareForRemoval();
        m_viewModel.reset();
    }
}

// --- Layout ---------------------------------------------------------------------------

void VLVMapVisualController::runLayout(bool suspend, bool immediate)
{
    if (!m_viewModel)
        return;
    // Mode and immediacy are remembered and put back afterwards, so a forced synchronous pass
    // leaves the source as it was found.
    const bool background = m_viewModel->isExecutedInBackground();
    const bool wasImmediate = m_viewModel->immediateLayout();
    // Off the worker thread, executeLayout has done its pass by the time it returns, which is what
    // makes the callers synchronous.
    m_viewModel->setIsExecutedInBackground(false);
    if (suspend)
        m_viewModel->suspendLayout();
    if (immediate)
        m_viewModel->setImmediateLayout(true);
    m_viewModel->executeLayout();
    // The pass may post its announcements at once, and an observer may take this controller down.
    // The source is therefore checked again before each step that restores a setting.
    if (immediate && m_viewModel)
        m_viewModel->setImmediateLayout(wasImmediate);
    // Lifts the suspension made above; left in place, later invalidations would only be collected.
    if (suspend && m_viewModel)
        m_viewModel->cancelLayout();
    if (m_viewModel)
        m_viewModel->setIsExecutedInBackground(background);
}

// Lays out now with invalidations suspended around the pass, so that what the pass itself
// invalidates starts no further one.
void VLVMapVisualController::layoutSynchronouslyOnce()
{
    runLayout(true, false);
}

void VLVMapVisualController::layoutSynchronously()
{
    runLayout(false, false);
}

// As layoutSynchronously, but the announcements are also delivered before this returns, since the
// source is in immediate mode during the pass.
void VLVMapVisualController::layoutSynchronouslyForcingImmediateProcessing()
{
    runLayout(false, true);
}

void VLVMapVisualController::startObserving()
{
    // m_observing keeps a second call from registering the same observers twice, which would
    // handle each announcement twice.
    if (m_observing || !m_map)
        return;
    m_observing = true;
    auto &center = VLNotificationCenter::defaultCenter();
    // Layout and link-line announcements are filtered by the map, which several canvases may
    // share; removals are filtered by this canvas's own source, so another canvas's removals are
    // not heard here.
    center.addObserver(this, &VLVMapVisualController::layoutChanged, VLViewModelLayoutChanged, m_map);
    center.addObserver(this, &VLVMapVisualController::linkLineChanged, VLLinkLineChangedNotification, m_map);
    center.addObserver(this, &VLVMapVisualController::linkLineRemoved, VLLinkLineRemovedNotification, m_map);
    if (m_viewModel && m_viewModel->notificationObject())
        center.addObserver(this, &VLVMapVisualController::topicRemoved, VLTopicRemovedNotification,
                           m_viewModel->notificationObject());
    center.addObserver(this, &VLVMapVisualController::incrementImmediateUpdateCount, VLIncrementImmediateUpdateCount,
                       m_map);
    center.addObserver(this, &VLVMapVisualController::decrementImmediateUpdateCount, VLDecrementImmediateUpdateCount,
                       m_map);
    // A new background (a theme, the fill tab) repaints the whole canvas, and
    // link lines that take the colour standing out against it follow.
    if (auto *source = dynamic_cast<VLVMapViewModelLayoutSource *>(m_viewModel.get());
        source && source->mapViewModel()) {
        m_backgroundSource = source->mapViewModel();
        // The model is remembered as a plain pointer so that stopObserving can undo exactly this
        // registration. prepareForRemoval calls stopObserving before it resets the source, while
        // the pointer still holds.
        m_backgroundSource->addObserver(this, VLBackgroundChangedEvent,
                                        VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) {
                                            // The event may also come before the change is made;
                                            // repainting then would show the old background.
                                            if (!change.isPrior)
                                                mapBackgroundChanged();
                                        }),
                                        0);
    }
}

void VLVMapVisualController::mapBackgroundChanged()
{
    // Link lines drop their cached automatic colour first, so that the repaint below reads the new
    // one.
    for (VLSLinkLineLayer *layer : linkLineLayers())
        layer->invalidateAutomaticColor();
    if (m_mapView && m_mapView->mapScene())
        m_mapView->mapScene()->update();
}

void VLVMapVisualController::stopObserving()
{
    if (!m_observing)
        return;
    m_observing = false;
    // Removes the notification centre's registrations for this object in one go; the background
    // observation is kept elsewhere and needs its own removal.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    if (m_backgroundSource)
        VLKVONotification::removeObservations(m_backgroundSource, this, VLBackgroundChangedEvent, nullptr);
    m_backgroundSource = nullptr;
}

// Collects visuals whose changes should appear together with the next layout result. The first one
// of a round starts two timers, and whichever comes first of the result, the short timer with
// layout at rest, and the long timer applies the whole round.
void VLVMapVisualController::noteDeferredChanges(VLVTopicNodeVisual *visual)
{
    m_deferredChangeVisuals.append(visual);
    // Only the first change of a round starts timers; later ones join the list and go with them.
    if (std::exchange(m_deferredChangesTimed, true))
        return;
    // Once the key is handled: with no pass to come (a layout made at once,
    // or none needed) the changes go now.
    QTimer::singleShot(0, this, [this, round = m_deferredChangesRound] {
        // The round number makes an old timer harmless. If the timers were started in round 3 and
        // a layout result applied the changes, the round is now 4, and a timer still carrying 3
        // does nothing, even when new changes are waiting by then.
        if (round == m_deferredChangesRound && (!m_viewModel || m_viewModel->isLayoutAtRest()))
            applyDeferredChanges();
    });
    // The layout result of a key comes within a few frames even on a large
    // map; this is only for one that does not come.
    constexpr int kLongestWaitMs = 250;
    QTimer::singleShot(kLongestWaitMs, this, [this, round = m_deferredChangesRound] {
        if (round == m_deferredChangesRound)
            applyDeferredChanges();
    });
}

void VLVMapVisualController::applyDeferredChanges()
{
    // The flag, the round and the list are all reset before any visual is called. A change noted
    // while the loop runs therefore opens a round of its own with its own timers, and the list
    // being walked does not grow.
    m_deferredChangesTimed = false;
    ++m_deferredChangesRound;
    const QList<QPointer<VLVTopicNodeVisual>> visuals = std::exchange(m_deferredChangeVisuals, {});
    for (const QPointer<VLVTopicNodeVisual> &visual : visuals) {
        // A visual may have been deleted while it waited; the guarded pointer is null then.
        if (visual)
            visual->applyDeferredChanges();
    }
}

void VLVMapVisualController::layoutChanged(const VLNotification &notification)
{
    // An announcement may still arrive after removal has dropped the source.
    if (!m_viewModel)
        return;
    // The changes of the topic being typed in go with this result.
    if (!m_deferredChangeVisuals.isEmpty())
        applyDeferredChanges();
    QList<VLMTopicNodeViewModel *> viewModels;
    const QVariantList list = notification.userInfoValue(QStringLiteral("topicNodeViewModels")).toList();
    viewModels.reserve(list.size());
    // Every canvas showing the map hears the announcements of every other
    // one (they all name the map): only this canvas's own view models are
    // shown here, since another canvas's go with that canvas.
    for (const QVariant &value : list) {
        auto *viewModel = qobject_cast<VLMTopicNodeViewModel *>(VLObject::objectFromVariant(value));
        if (viewModel && m_viewModel->topicNodeViewModelForTopicNode(viewModel->topicNode()) == viewModel)
            viewModels.append(viewModel);
    }
    // Announced before every visible topic was placed, with nothing laid
    // out since: the topics placed then stand where this would put them.  A
    // result too large to animate would leave most of them waiting to be
    // placed again as they come into view; a smaller one is played as it
    // always is.
    const quint64 placedAt = std::exchange(m_placedAllAtLayoutChange, 0);
    if (placedAt != 0 && placedAt == m_viewModel->layoutChangeCount() && viewModels.size() > maximumAnimatedTopics()) {
        // Only topics whose visual has layers, belongs to this very view model and is not waiting
        // are dropped. Any other one still needs work from this result.
        viewModels.removeIf([this](VLMTopicNodeViewModel *viewModel) {
            const VLVTopicNodeVisual *visual = visualOfNode(viewModel->topicNode());
            return visual && !visual->isRemoved() && visual->topicNodeViewModel() == viewModel && visual->hasLayers()
                   && !waitsForPlacement(visual);
        });
    }
    // Subtrees moved as a whole come as their tops and the distance.
    QList<VLVShiftedSubtree> shifted;
    const QVariantList tops = notification.userInfoValue(QStringLiteral("shiftedTopicNodeViewModels")).toList();
    const QVariantList shifts = notification.userInfoValue(QStringLiteral("shifts")).toList();
    // Tops and distances belong together by index; a surplus in either list is ignored.
    for (qsizetype i = 0; i < tops.size() && i < shifts.size(); ++i) {
        auto *viewModel = qobject_cast<VLMTopicNodeViewModel *>(VLObject::objectFromVariant(tops.at(i)));
        if (viewModel && m_viewModel->topicNodeViewModelForTopicNode(viewModel->topicNode()) == viewModel)
            shifted.append({viewModel, shifts.at(i).toPointF()});
    }
    processChangedTopicNodeViewModels(viewModels, shifted);
}

// Places each visible topic from its latest layout without waiting for an announcement, then
// records the source's announcement count. If the next large result carries the same count,
// nothing was laid out since and layoutChanged can skip what already stands in place.
void VLVMapVisualController::placeAllVisibleTopics()
{
    if (!m_viewModel || !m_map || !m_map->rootTopicNode())
        return;
    QList<VLMTopicNodeViewModel *> viewModels;
    for (const auto &node : m_map->rootTopicNode()->allVisibleTopicNodesIncludingSelf()) {
        // A visible topic may have no view model yet; it is logged and left out, and a later
        // result brings it.
        if (VLMTopicNodeViewModel *viewModel = m_viewModel->topicNodeViewModelForTopicNode(node.get()))
            viewModels << viewModel;
        else
            VLLogDebug(QStringLiteral("No topic node view model for topic node %1").arg(node->description()));
    }
    processChangedTopicNodeViewModels(viewModels);
    if (m_viewModel)
        m_placedAllAtLayoutChange = m_viewModel->layoutChangeCount();
}

void VLVMapVisualController::incrementImmediateUpdateCount(const VLNotification &)
{
    // A count and not a flag, so that nested or overlapping updates end with the last of them.
    ++m_immediateUpdateCount;
}

void VLVMapVisualController::decrementImmediateUpdateCount(const VLNotification &)
{
    --m_immediateUpdateCount;
}

void VLVMapVisualController::processChangedTopicNodeViewModels(const QList<VLMTopicNodeViewModel *> &viewModels,
                                                               const QList<VLVShiftedSubtree> &shifted)
{
    if (!m_viewModel)
        return;
    // How many topics the result moves, counted no further than decides
    // whether it jumps.
    const int most = maximumAnimatedTopics();
    // Counting stops just past the limit. With a limit of 5000, 4900 changed topics and a shifted
    // subtree of 300, the subtree is counted with 100 to spare; that count stops at 101, and 5001
    // is enough to decide for a jump.
    qsizetype counted = viewModels.size();
    for (const VLVShiftedSubtree &subtree : shifted) {
        if (counted > most)
            break;
        counted += shownSubtreeCount(subtree.top, most - counted);
    }
    // Where no intents are played, as on an image or print canvas, this stays false whatever the
    // size. Nothing is deferred by such a result, so the drawing is complete when it ends.
    const bool jumping = counted > most && playsIntents();
    // A shifted subtree waits as a whole while the result jumps, but for
    // what reaches near the view; otherwise every topic in it is placed.
    const QRectF area = jumping && !m_placingDeferred && !shifted.isEmpty() ? placementArea() : QRectF();
    QList<VLMTopicNodeViewModel *> all = viewModels;
    if (!area.isNull()) {
        all += deferShiftedSubtrees(shifted, area);
    } else {
        for (const VLVShiftedSubtree &subtree : shifted)
            all += shownSubtree(subtree.top);
    }
    // Topics waiting in a shifted subtree are put in place before a played
    // result starts them from where they stand.
    if (!jumping && !m_placingDeferred && !m_deferredSubtrees.isEmpty()) {
        QList<VLMTopicNodeViewModel *> due;
        QSet<const VLVTopicNodeVisual *> seen;
        for (VLMTopicNodeViewModel *viewModel : std::as_const(all)) {
            VLVTopicNodeVisual *visual = viewModel ? visualOfNode(viewModel->topicNode()) : nullptr;
            // The look-up used here does not place anything by itself, so waiting topics can be
            // collected first and placed together.
            if (visual && visual->topicNodeViewModel() == viewModel && waitsInShiftedSubtree(visual))
                appendWaitingWithNeighbours(visual, due, seen, false);
        }
        placeDue(due);
    }
    // Finishing waiting topics must not defer them again, and a result without jumps or waiting
    // records needs no sorting out: both go straight to placement.
    if (m_placingDeferred || (!jumping && m_deferredPlacementCount == 0)) {
        placeChangedTopicNodeViewModels(all, false);
        return;
    }
    // A waiting visual in the result is decided again; the waiting ancestors
    // of those placed now come along (their items draw the connectors).
    if (m_deferredPlacementCount > 0) {
        // The list is thrown away. The call is made only to delete the old record, as the view
        // model is in this result already and its place is decided anew below.
        QList<VLMTopicNodeViewModel *> listed;
        for (VLMTopicNodeViewModel *viewModel : std::as_const(all)) {
            VLVTopicNodeVisual *visual = viewModel ? visualOfNode(viewModel->topicNode()) : nullptr;
            if (visual && visual->deferredPlacement() >= 0)
                takeDeferredPlacement(visual, listed, false);
        }
    }
    // Only a jumping result may leave topics waiting; a played one needs each layer in place to
    // animate it.
    QList<VLMTopicNodeViewModel *> now = jumping ? deferPlacementsOutOfView(all) : all;
    if (m_deferredPlacementCount > 0) {
        // The count is fixed before the loop. Topics appended inside it have brought their waiting
        // ancestors with them, so they need no look of their own.
        const qsizetype count = now.size();
        for (qsizetype i = 0; i < count; ++i) {
            VLMTopicNodeViewModel *parent = now[i] ? now[i]->parentTopicNodeViewModel() : nullptr;
            VLVTopicNodeVisual *visual = parent ? visualOfNode(parent->topicNode()) : nullptr;
            // This parent may have been deferred a moment ago by the same result. It is taken
            // back, because its item draws the connector to a child that is placed now.
            if (visual && visual->deferredPlacement() >= 0)
                takeDeferredPlacement(visual, now, true);
        }
    }
    placeChangedTopicNodeViewModels(now, jumping);
}

void VLVMapVisualController::placeChangedTopicNodeViewModels(const QList<VLMTopicNodeViewModel *> &viewModels,
                                                             bool partOfJumpingResult)
{
    // Each laid-out view model with its visual, found once: the visual is
    // held for the whole result, and one removed meanwhile is passed over.
    struct LaidOut
    {
        VLMTopicNodeViewModel *viewModel;
        VisualPtr visual;
        // Asked again at each later step, since a visual can be removed or rebuilt for another
        // view model while the result is being worked through.
        bool shows() const { return visual && !visual->isRemoved() && visual->topicNodeViewModel() == viewModel; }
    };
    QList<LaidOut> laidOut;
    laidOut.reserve(viewModels.size());
    // While this is set, getTopicVisualForTopicNode hands out visuals without finishing their
    // waiting placement, which would start a second placement inside this one. The guard restores
    // the former value on each way out, so nested calls keep it set.
    const bool wasPlacing = std::exchange(m_placing, true);
    const auto endPlacing = qScopeGuard([this, wasPlacing] { m_placing = wasPlacing; });
    // A first result (a bind) brings a visual for each of its topics.
    if (m_visualsDictionary.isEmpty()) {
        m_visualsDictionary.reserve(viewModels.size());
        m_visualsByNode.reserve(viewModels.size());
    }
    bool created = false;
    bool moved = false;
    // Played intents start each layer from where it stands now.  A result
    // moving more topics than a frame can animate is played as jumps.
    const bool tooLarge = partOfJumpingResult || viewModels.size() > maximumAnimatedTopics();
    const bool playing = playsIntents() && !tooLarge;
    // Stays false where no intents would play in any case. processIntendedAnimation then jumps but
    // leaves the topics' intents unspent for a canvas that plays them.
    m_jumpingResult = tooLarge && playsIntents();
    // Frames noted by an earlier result would give wrong starting places and may belong to layers
    // since deleted.
    m_currentFrames.clear();
    m_nextFrames.clear();
    QList<VLLayer *> layers;
    // A cancelled image job places nothing more: its canvas is only taken
    // apart (visuals made so far have no layers yet).
    const auto cancelled = [this] {
        if (!vlmIsAmbientWorkCancelled())
            return false;
        // An early return skips the reset at the end of this method, so it is done here.
        m_jumpingResult = false;
        return true;
    };
    for (VLMTopicNodeViewModel *viewModel : viewModels) {
        if (cancelled())
            return;
        if (!viewModel)
            continue;
        // No committed layout yet means there is nowhere to put the topic; the result that lays it
        // out will bring it again.
        const auto layout = m_viewModel->latestLayout(viewModel);
        if (!layout)
            continue;
        VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(viewModel->topicNode());
        // The starting frames must be read before the position change below moves the layers. Only
        // a played result needs them.
        if (visual && playing && visual->topicNodeViewModel() == viewModel)
            noteFramesOf(visual, layers, true);
        if (!visual) {
            visual = createVisualForTopicNodeViewModel(viewModel);
            if (!visual) {
                // The entry is kept without a visual so that the topic still reaches
                // processIntendedAnimation, where a jump can clear its intent.
                laidOut.append(LaidOut{viewModel, nullptr});
                continue;
            }
            created = true;
        }
        // The shared pointer keeps the visual alive until the whole result is done, even if
        // something removes it from the dictionaries on the way.
        laidOut.append(
            LaidOut{viewModel, std::static_pointer_cast<VLVTopicNodeVisual>(visual->weak_from_this().lock())});
        // The visual under this topic's identifier belongs to another view model, whose layout is
        // not the one read here.
        if (visual->topicNodeViewModel() != viewModel)
            continue;
        // Connectors are left for a pass of their own further down, when both of their ends stand
        // in their new places.
        visual->notifyPositionChangedWithoutUpdatingConnectors();
        // Marks the visual as up to date with the shifts recorded so far; waitsInShiftedSubtree
        // compares this number.
        visual->setPlacedShiftGeneration(m_shiftGeneration);
        countBounds(visual, layout->boundsInCanvasCoordinates);
        moved = true;
    }
    if (cancelled())
        return;
    // The visuals made now: their layers join the drawing order below.
    QList<VLVTopicNodeVisual *> own;
    // Layers are made only after each topic of the result has its visual and position, and
    // observing starts only after all layers exist, so that no new visual reacts to the making of
    // another.
    if (created) {
        for (const LaidOut &entry : std::as_const(laidOut)) {
            // Those with layers by now observe as any other.
            if (cancelled())
                break;
            if (entry.shows() && !entry.visual->hasLayers()) {
                entry.visual->createLayers();
                own.append(entry.visual.get());
            }
        }
        for (VLVTopicNodeVisual *visual : std::as_const(own))
            visual->startObserving();
    }
    if (cancelled())
        return;
    // Connectors are drawn by their parent topic's item: they join no
    // drawing order.
    {
        // Siblings ask for the same parent's connector style, so answers are kept for this one
        // pass. The guard empties the cache on each way out, because the styles can change between
        // results.
        m_asksConnectorStylesOnce = true;
        const auto endPass = qScopeGuard([this] {
            m_asksConnectorStylesOnce = false;
            m_connectorStyles.clear();
        });
        for (const LaidOut &entry : std::as_const(laidOut)) {
            if (cancelled())
                return;
            if (entry.shows())
                entry.visual->updateConnection();
        }
    }
    // New layers join the drawing order where they belong: in place when
    // they are few, else by one walk of the map.
    if (!own.isEmpty() && !insertIntoDrawingOrder(own))
        refreshDrawingOrder();
    if (moved) {
        // Once for the result and not per topic; the bounds it needs were gathered by countBounds
        // in the loop above.
        updateCanvasSize();
        if (m_mapView && !created)
            m_mapView->invalidateOverview();
    }
    // Where each layer is heading; played intents animate there, jumps go
    // there at once.  A result whose topics all jump (and that no collapse
    // waits for) reads each layer's place from its visual as it jumps:
    // nothing moves a next frame meanwhile.
    m_jumpsToVisualsFrames = !playing && m_pendingCollapses.isEmpty();
    if (!m_jumpsToVisualsFrames) {
        m_nextFrames.reserve(2 * laidOut.size());
        for (const LaidOut &entry : std::as_const(laidOut)) {
            if (!entry.visual || entry.visual->isRemoved())
                continue;
            noteFramesOf(entry.visual.get(), layers, false);
        }
    }
    // Runs for each entry, also those without a visual. Collapses met here add themselves to the
    // pending ones handled below.
    for (const LaidOut &entry : std::as_const(laidOut))
        processIntendedAnimation(entry.viewModel->topicNode(),
                                 entry.visual && !entry.visual->isRemoved() ? entry.visual : nullptr);
    m_jumpsToVisualsFrames = false;
    // Children that collapsed before this result shrink into their parent's
    // new place.
    if (m_mapView && !m_pendingCollapses.isEmpty() && !m_placingDeferred) {
        // Emptied before use, so each collapse is retargeted by one result only. While waiting
        // topics are being finished this is skipped, and the collapses stay for a real result.
        const auto collapses = std::exchange(m_pendingCollapses, {});
        for (const auto &intent : collapses)
            m_mapView->updateCollapsingAnimationEndPointForIntent(*intent);
    }
    // The noted frames hold plain layer pointers and must not outlive the result.
    m_currentFrames.clear();
    m_nextFrames.clear();
    m_jumpingResult = false;
    if (m_mapView)
        m_mapView->runRegisteredAnimations();
}

VLVMapVisualController::ChildConnectorStyle VLVMapVisualController::childConnectorStyle(
    const VLVTopicNodeVisual *parent)
{
    VLDTopicNode *node = parent ? parent->topicNode() : nullptr;
    // Outside the connector pass nothing clears the cache in time, so the view is read directly.
    if (!m_asksConnectorStylesOnce)
        return childConnectorStyleOfView(node ? node->view().get() : nullptr);
    const auto found = m_connectorStyles.constFind(parent);
    if (found != m_connectorStyles.constEnd())
        return *found;
    // Defaults are cached as well: a missing parent or view gives an unchanged ChildConnectorStyle
    // and not an error.
    const ChildConnectorStyle style = childConnectorStyleOfView(node ? node->view().get() : nullptr);
    m_connectorStyles.insert(parent, style);
    return style;
}

VLVMapVisualController::ChildConnectorStyle VLVMapVisualController::childConnectorStyleOfView(
    const VLDTopicMapView *view)
{
    ChildConnectorStyle style;
    if (view) {
        style.connectionType = view->childrenConnectionType();
        style.layoutMode = view->layoutMode();
        style.childrenOffset = view->childrenOffset();
    }
    return style;
}

QList<VLLayer *> VLVMapVisualController::layersOf(VLVTopicNodeVisual *visual) const
{
    QList<VLLayer *> layers;
    appendLayersOf(visual, layers);
    return layers;
}

void VLVMapVisualController::appendLayersOf(VLVTopicNodeVisual *visual, QList<VLLayer *> &layers) const
{
    visual->appendReverseOrderedLayers(layers);
}

void VLVMapVisualController::noteFramesOf(VLVTopicNodeVisual *visual, QList<VLLayer *> &layers, bool current)
{
    // The caller's list is reused from topic to topic to save allocations; whatever it held is
    // dropped.
    layers.clear();
    appendLayersOf(visual, layers);
    // A current frame is what the layer shows at this moment, possibly in the middle of an
    // animation; a next frame is where the visual says the layer belongs after this result.
    for (VLLayer *layer : std::as_const(layers))
        (current ? m_currentFrames : m_nextFrames)
            .insert(layer,
                    current ? VLAnimationRegistrationItem::animatedFrame(layer) : visual->nextFrameOfLayer(layer));
    // The connector is not among the visual's ordered layers and has to be noted separately.
    if (VLSTopicConnectorLayer *connector = visual->connectorLayer())
        (current ? m_currentFrames : m_nextFrames)
            .insert(connector, current ? connector->animatedFrame() : visual->nextFrameOfConnector());
}

// Makes and registers the visual of a view model, without layers yet;
// placeChangedTopicNodeViewModels adds these once the positions are known. Returns null when the
// view model, its node or the node's identifier is missing, because the dictionary could not hold
// the visual.
VLVTopicNodeVisual *VLVMapVisualController::createVisualForTopicNodeViewModel(VLMTopicNodeViewModel *viewModel)
{
    if (!viewModel) {
        VLLogDebug(QStringLiteral("No topic view model!"));
        return nullptr;
    }
    VLDTopicNode *node = viewModel->topicNode();
    if (!node) {
        VLLogDebug(QStringLiteral("No topic node"));
        return nullptr;
    }
    const VLObjectIdentifier &identifier = node->objectIdentifier();
    if (identifier.isEmpty()) {
        VLLogDebug(QStringLiteral("No object id for %1").arg(node->objectName()));
        return nullptr;
    }
    VisualPtr visual = VLVTopicNodeVisual::initWithModel(viewModel, this);
    if (!visual)
        return nullptr;
    // An identifier has one visual at a time. The older one leaves the quick look-up before it is
    // taken down, while its topic node can still be asked for.
    if (VisualPtr old = m_visualsDictionary.value(identifier)) {
        m_visualsByNode.remove(old->topicNode());
        old->prepareForRemoval();
    }
    // Its layers are made at the scale of now.
    visual->setScaleGeneration(m_scaleGeneration);
    m_visualsDictionary.insert(identifier, visual);
    m_visualsByNode.insert(node, visual.get());
    return visual.get();
}

// Removes the visuals of a topic and of everything below it, children first. A node without a
// visual ends the walk there and its children are not visited.
void VLVMapVisualController::removeVisualForTopicNode(VLDTopicNode *node)
{
    if (!node)
        return;
    const VLObjectIdentifier identifier = node->objectIdentifier();
    const auto found = m_visualsDictionary.constFind(identifier);
    if (found == m_visualsDictionary.constEnd())
        return;
    // A shift recorded for this node would otherwise stay under a plain pointer to a node that may
    // soon be gone.
    m_deferredSubtrees.remove(node);
    for (const auto &child : node->children())
        removeVisualForTopicNode(child.get());
    // The children's removal may have changed the dictionary.
    const VisualPtr visual = m_visualsDictionary.take(identifier);
    if (visual) {
        if (visual->deferredPlacement() >= 0) {
            QList<VLMTopicNodeViewModel *> unused;
            // The waiting record points at this visual and must be emptied before the visual goes;
            // the collected view model is not needed.
            takeDeferredPlacement(visual.get(), unused, false);
        }
        m_visualsByNode.remove(visual->topicNode());
        // A visual that never came to the present scale was still being counted as behind; without
        // this step bringVisualsToScaleIn would go on looking for it.
        if (visual->scaleGeneration() != m_scaleGeneration && m_visualsBehindScale > 0)
            --m_visualsBehindScale;
        forgetBounds(visual.get());
        // The layers are listed before the teardown, after which the visual may no longer know
        // them.
        const QList<VLLayer *> layers = layersOf(visual.get());
        visual->prepareForRemoval();
        // Layers still fading or collapsing stay until their animation ends
        // (the registrations keep the visual alive meanwhile).
        if (m_mapView) {
            for (VLLayer *layer : layers)
                m_mapView->keepLayerWhileAnimating(layer);
        }
    }
}

void VLVMapVisualController::topicRemoved(const VLNotification &notification)
{
    auto *node = qobject_cast<VLDTopicNode *>(
        VLObject::objectFromVariant(notification.userInfoValue(QStringLiteral("topicNode"))));
    if (!node)
        return;
    const bool runDeletionAnimation = notification.userInfoValue(QStringLiteral("runDeletionAnimation")).toBool();
    // Fades are registered while the visuals still exist. Asking for the visual also finishes a
    // waiting placement of the removed topic, so that it fades where it belongs.
    if (runDeletionAnimation && !node->isLinkLine() && getTopicVisualForTopicNode(node)) {
        // The whole branch goes, so each member gets its own fade-out, those in collapsed parts
        // included.
        for (const auto &member : node->allDescendantTopicNodesIncludingSelf()) {
            member->setAnimationIntent(
                VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentFadeOut));
            processIntendedAnimationForTopicNode(member.get());
        }
    }
    if (node->isLinkLine())
        linkLinesRemoved({node});
    else
        removeVisualForTopicNode(node);
    if (m_mapView)
        m_mapView->invalidateOverview();
}

bool VLVMapVisualController::playsIntents() const
{
    // Intents play only on a canvas in its normal drawing mode, with animations enabled, for a map
    // that belongs to an interactive or theme editor document. Everything else jumps, and only
    // results on such a canvas can leave topics waiting.
    if (!m_mapView || animationsDisabled() || m_mapView->drawingMode() != VLDrawingModeCanvas || !m_map)
        return false;
    const VLPersistentDocument *document = m_map->persistentDocument();
    if (!document)
        return false;
    const int type = document->documentType();
    return type == VLPersistentDocument::InteractiveDocumentType
           || type == VLPersistentDocument::ThemeEditorDocumentType;
}

QRectF VLVMapVisualController::currentFrameOf(VLLayer *layer) const
{
    // A layer the result did not note is read as it stands now.
    const auto found = m_currentFrames.constFind(layer);
    return found != m_currentFrames.constEnd() ? *found : VLAnimationRegistrationItem::animatedFrame(layer);
}

QRectF VLVMapVisualController::nextFrameOf(VLLayer *layer) const
{
    // A layer without a noted target is taken to be at its target already.
    const auto found = m_nextFrames.constFind(layer);
    return found != m_nextFrames.constEnd() ? *found : layer->frame();
}

QRectF VLVMapVisualController::currentFrameOf(VLSTopicConnectorLayer *connector) const
{
    const auto found = m_currentFrames.constFind(connector);
    return found != m_currentFrames.constEnd() ? *found : connector->animatedFrame();
}

QRectF VLVMapVisualController::nextFrameOf(VLSTopicConnectorLayer *connector) const
{
    const auto found = m_nextFrames.constFind(connector);
    return found != m_nextFrames.constEnd() ? *found : connector->frame();
}

// Finds the point on the related topic's outline where the connector to `node` starts, which is
// where growing topics come from and collapsing ones go. The outline point is given in path
// coordinates, so it is carried over by the distance between the path origin and the frame.
// Without a related topic, its visual, its shape layer or a layout the answer is (0, 0).
QPointF VLVMapVisualController::relatedConnectionPoint(const VLAnimationIntent &intent, VLDTopicNode *node,
                                                       bool atNextPlace)
{
    const QString related = intent.relatedTopicId();
    if (related.isEmpty())
        return QPointF(0, 0);
    const auto found = m_visualsDictionary.constFind(related);
    if (found == m_visualsDictionary.constEnd())
        return QPointF(0, 0);
    VLVTopicNodeVisual *visual = found->get();
    VLLayer *layer = visual->topicShapeLayer();
    const auto layout = visual->latestLayoutData();
    if (!layer || !layout)
        return QPointF(0, 0);
    // Where the related topic's path origin is, relative to its frame.
    const QRectF next = nextFrameOf(layer);
    // With a next frame at (100, 50) and a path origin at (105, 52) the offset is (5, 2). A
    // connection point of (80, 20) then lies at (185, 72) at the next place, or at (145, 72) while
    // the frame still stands at (60, 50).
    const QPointF offset = layout->absoluteLocation - next.topLeft();
    QPointF connection;
    VLMTopicNodeViewModel *relatedModel = visual->topicNodeViewModel();
    if (relatedModel && relatedModel->topicShapeModel()) {
        int location = 4; // the centre when the layout names no side
        VLMTopicNodeViewModel *nodeModel = node ? getTopicNodeViewModelForTopicNode(node) : nullptr;
        auto *parentData = dynamic_cast<VLMLayoutData *>(relatedModel->latestLayoutData().get());
        auto *childData = nodeModel ? dynamic_cast<VLMLayoutData *>(nodeModel->latestLayoutData().get()) : nullptr;
        // The side depends on the child, so both layouts are needed; with either one missing the
        // centre chosen above stays.
        if (parentData && childData)
            location = parentData->getStartConnectionIDForChild(childData);
        connection = relatedModel->topicShapeModel()->connectionPointForConnectionAtLocation(location);
    }
    // The offset was taken from the next frame but holds for the present one too, as long as the
    // shape only moves.
    const QRectF frame = atNextPlace ? next : currentFrameOf(layer);
    return frame.topLeft() + offset + connection;
}

QPointF VLVMapVisualController::getNewParentConnectionForIntent(const VLAnimationIntent &intent, VLDTopicNode *node)
{
    return relatedConnectionPoint(intent, node, true);
}

QPointF VLVMapVisualController::getNewParentConnectionForIntent(const VLAnimationIntent &intent,
                                                                const QString &topicObjectId)
{
    // An unknown topic gives a null node. The point is then still found, at the related topic's
    // centre.
    const auto found = m_visualsDictionary.constFind(topicObjectId);
    return relatedConnectionPoint(intent, found == m_visualsDictionary.constEnd() ? nullptr : (*found)->topicNode(),
                                  true);
}

namespace {

QRectF zeroRectAt(const QPointF &point)
{
    return QRectF(point, QSizeF(0, 0));
}

} // namespace

// --- Link lines -------------------------------------------------------------------------

namespace {

QList<VLDTopicNode *> linkLineNodesFromList(const QVariant &value)
{
    QList<VLDTopicNode *> nodes;
    for (const QVariant &each : value.toList()) {
        if (auto *node = qobject_cast<VLDTopicNode *>(VLObject::objectFromVariant(each)))
            nodes.append(node);
    }
    return nodes;
}

// Whether the node is the map's root or one of its descendants.
bool linkLineEndIsInTree(const VLDTopicNode *node, const VLDTopicNode *root)
{
    // Climbs the parents, so the cost is the depth of the node and not the size of the map. A null
    // node or a null root gives false.
    for (const VLDTopicNode *each = node; each; each = each->parent().get()) {
        if (each == root)
            return true;
    }
    return false;
}

} // namespace

namespace {
// One value for the whole process: setMaximumAnimatedTopics changes it for each controller.
// Results are compared with "more than", so 5000 topics are still animated and 5001 jump.
int g_maximumAnimatedTopics = 5000;
} // namespace

int VLVMapVisualController::maximumAnimatedTopics()
{
    return g_maximumAnimatedTopics;
}

void VLVMapVisualController::setMaximumAnimatedTopics(int count)
{
    g_maximumAnimatedTopics = count;
}

void VLVMapVisualController::linkLineChanged(const VLNotification &notification)
{
    linkLinesChanged(linkLineNodesFromList(notification.userInfoValue(QStringLiteral("linkLineNodes"))));
}

void VLVMapVisualController::linkLineRemoved(const VLNotification &notification)
{
    linkLinesRemoved(linkLineNodesFromList(notification.userInfoValue(QStringLiteral("linkLines"))));
}

void VLVMapVisualController::linkLinesChanged(const QList<VLDTopicNode *> &nodes)
{
    // New lines join the drawing order together: a pasted branch's hundred
    // lines reorder the canvas once, not once each.
    QList<std::pair<VLDTopicNode *, VLSLinkLineLayer *>> created;
    for (VLDTopicNode *node : nodes) {
        if (!node)
            continue;
        // A line that has a layer is only animated to its new course; one without a layer gets it
        // now, unless it is hidden.
        if (VLSLinkLineLayer *layer = getLinkLineVisualForTopicNode(node)) {
            playLinkLineChange(layer);
        } else if (!node->isHidden()) {
            if (VLSLinkLineLayer *made = makeLinkLineLayer(node))
                created.append({node, made});
        }
    }
    if (!created.isEmpty())
        showNewLinkLineLayers(created);
}

VLSLinkLineLayer *VLVMapVisualController::createLinkLineForTopicNode(VLDTopicNode *node)
{
    // Asking twice gives the same layer, so a caller need not check first.
    if (VLSLinkLineLayer *existing = node ? getLinkLineVisualForTopicNode(node) : nullptr)
        return existing;
    VLSLinkLineLayer *layer = makeLinkLineLayer(node);
    if (layer)
        showNewLinkLineLayers({{node, layer}});
    return layer;
}

// Builds and registers a link line's layer but neither draws nor orders it; showNewLinkLineLayers
// does that, for many lines at once. Null means the line cannot be shown: no identifier, an end
// missing or outside the tree, hidden, or a layer there already.
VLSLinkLineLayer *VLVMapVisualController::makeLinkLineLayer(VLDTopicNode *node)
{
    if (!node || node->objectIdentifier().isEmpty())
        return nullptr;
    VLDTopicNode *root = rootTopic();
    const auto start = node->linkLineStartTopicNode();
    const auto end = node->linkLineEndTopicNode();
    // File data: a dangling end is logged and the line skipped.
    for (const auto &each : {start, end}) {
        // An end counts only if it hangs below this map's root. A topic that was cut out may still
        // exist as an object without having a place on the canvas.
        if (!each || !linkLineEndIsInTree(each.get(), root)) {
            VLLogWarn(QStringLiteral("Topic Node Not Found: A topic node with the id %1 was not found")
                          .arg(each ? each->vlObjectId() : QString()));
            return nullptr;
        }
    }
    if (node->isHidden()) {
        VLLogDebug(QStringLiteral("Not creating link line as topic node is hidden."));
        return nullptr;
    }
    if (getLinkLineVisualForTopicNode(node))
        return nullptr;
    auto *layer = VLSLinkLineLayer::layer();
    layer->setMapVisualController(this);
    layer->setStartTopicNode(start);
    layer->setEndTopicNode(end);
    layer->setLinkLineNode(std::static_pointer_cast<VLDTopicNode>(node->weak_from_this().lock()));
    // Registered before it is shown, because the drawing order is built from this dictionary and
    // would leave the layer out otherwise.
    m_linkLineVisualsDictionary.insert(node->objectIdentifier(), layer);
    return layer;
}

void VLVMapVisualController::showNewLinkLineLayers(const QList<std::pair<VLDTopicNode *, VLSLinkLineLayer *>> &made)
{
    // The layers join the canvas first, then each computes its course and plays its arrival. The
    // canvas size comes last, since a line may reach beyond the topics.
    refreshDrawingOrder();
    for (const auto &[node, layer] : made) {
        layer->updateLinkLine();
        playLinkLineCreation(node, layer);
    }
    updateCanvasSize();
}

void VLVMapVisualController::linkLinesRemoved(const QList<VLDTopicNode *> &nodes)
{
    for (VLDTopicNode *node : nodes) {
        // Taken out of the dictionary first, so that the refreshed order no longer lists the
        // layer, whose removal is left to playLinkLineRemoval.
        VLSLinkLineLayer *layer = node ? m_linkLineVisualsDictionary.take(node->objectIdentifier()) : nullptr;
        if (!layer)
            continue;
        playLinkLineRemoval(node, layer);
    }
    // Once for all lines, after the last one is out of the dictionary.
    refreshDrawingOrder();
}

VLSLinkLineLayer *VLVMapVisualController::getLinkLineVisualForTopicNode(const VLDTopicNode *node) const
{
    return node ? m_linkLineVisualsDictionary.value(node->objectIdentifier()) : nullptr;
}

QList<VLSLinkLineLayer *> VLVMapVisualController::linkLineLayers() const
{
    QList<VLSLinkLineLayer *> result;
    if (m_linkLineVisualsDictionary.isEmpty() || !m_map)
        return result;
    result.reserve(m_linkLineVisualsDictionary.size());
    // Walks the map's own list to get its order, which the dictionary does not keep. A layer whose
    // line has left that list is not returned.
    for (const auto &node : m_map->linkLines()) {
        if (VLSLinkLineLayer *layer = getLinkLineVisualForTopicNode(node.get()))
            result.append(layer);
    }
    return result;
}

std::optional<QRectF> VLVMapVisualController::linkLineFrameForTopicNode(const VLDTopicNode *node) const
{
    const auto laidOut = laidOutShapeOfTopicNode(node);
    if (!laidOut)
        return std::nullopt;
    return laidOut->shape->shapeRect().translated(laidOut->location);
}

void VLVMapVisualController::processIntendedAnimationForTopicNode(VLDTopicNode *node)
{
    if (!node || !m_mapView)
        return;
    // Looked up directly and not through getTopicVisualForTopicNode, so a waiting visual stays
    // waiting.
    const auto found = m_visualsDictionary.constFind(node->objectIdentifier());
    processIntendedAnimation(node, found == m_visualsDictionary.constEnd() ? nullptr : *found);
}

// Decides how one topic gets from where it stands to where the result puts it, and registers the
// animations for it. A jump sets the frames at once; any other code needs a visual and a canvas
// and gives frame, opacity and path animations. The registrations only start when
// runRegisteredAnimations is called.
void VLVMapVisualController::processIntendedAnimation(VLDTopicNode *node, const VisualPtr &visual)
{
    if (!node || !m_mapView)
        return;
    VLVTopicNodeVisual *v = visual.get();
    VLLayer *topic = v ? v->topicShapeLayer() : nullptr;
    VLSTopicConnectorLayer *connector = v ? v->connectorLayer() : nullptr;
    QList<VLLayer *> attached; // reflection and outside parts
    if (v) {
        v->appendReverseOrderedLayers(attached);
        // The topic's shape is among the listed layers but is handled separately, since it alone
        // carries the callbacks and the parent's identifier.
        attached.removeIf([topic](VLLayer *layer) { return layer == topic; });
    }
    // Outside a layout result (a topic that changed size without moving) the
    // visual knows where its layers are heading.
    const bool ownNextFrames = v && m_nextFrames.isEmpty() && !m_jumpsToVisualsFrames;
    if (ownNextFrames) {
        QList<VLLayer *> layers;
        noteFramesOf(v, layers, false);
    }
    const auto forgetNextFrames = qScopeGuard([this, ownNextFrames] {
        if (ownNextFrames)
            m_nextFrames.clear();
    });

    // The intent played: the node's own while intents are played (none
    // means a move); otherwise a jump that leaves the node's intent waiting
    // for a result that is played.
    // Only a played intent of the node's own is kept as an object (grows
    // and collapses read it); the others are known by their code alone.
    std::shared_ptr<VLAnimationIntent> intent;
    int code = VLAnimationIntent::VLAnimationIntentMove;
    if (m_jumpingResult) {
        // Too many topics to animate: everything jumps, and the intents a
        // played run would have spent are spent now.
        const auto own = VLAnimationIntent::effectiveIntentOf(node);
        // A topic that asked for a plain jump keeps that intent; all others, and those without
        // one, are cleared after jumping, as the end of a played animation would have done.
        code = own && own->intent() == VLAnimationIntent::VLAnimationIntentJump
                   ? VLAnimationIntent::VLAnimationIntentJump
                   : VLAnimationIntent::VLAnimationIntentJumpAndClear;
    } else if (playsIntents()) {
        intent = VLAnimationIntent::effectiveIntentOf(node);
        if (intent)
            code = intent->intent();
    } else {
        code = VLAnimationIntent::VLAnimationIntentJump;
    }
    const bool jumps =
        code == VLAnimationIntent::VLAnimationIntentJump || code == VLAnimationIntent::VLAnimationIntentJumpAndClear;

    const auto jumpLayer = [this, v](VLLayer *layer) {
        if (!layer)
            return;
        // Every layer of a topic of the result is moved by it.
        if (m_jumpsToVisualsFrames) {
            // In this mode no next frames were noted, so the test further down would wrongly take
            // each layer as unmoved.
            VLAnimationRegistrationItem::setAnimatedFrame(layer, v->nextFrameOfLayer(layer));
            return;
        }
        // A layer the result did not move and that is not stretched already
        // stands where it belongs.
        if (!m_nextFrames.contains(layer) && layer->transform().isIdentity())
            return;
        VLAnimationRegistrationItem::setAnimatedFrame(layer, nextFrameOf(layer));
    };
    const auto jumpConnector = [this, v, connector] {
        if (m_jumpsToVisualsFrames) {
            connector->setAnimatedFrame(v->nextFrameOfConnector());
            return;
        }
        if (!m_nextFrames.contains(connector) && !connector->isStretched())
            return;
        connector->setAnimatedFrame(nextFrameOf(connector));
    };
    // An unknown code changes nothing, not even the opacity; the two jump codes place everything
    // and are done.
    if (jumps || code < 0 || code > VLAnimationIntent::VLAnimationIntentJumpAndClear) {
        if (jumps) {
            jumpLayer(topic);
            for (VLLayer *layer : std::as_const(attached))
                jumpLayer(layer);
            if (connector) {
                jumpConnector();
                connector->jumpToNextPath();
            }
            // A jump shows what it places: a new topic's layers start
            // transparent, waiting for a fade that is not played.
            if (VLSTopicVisualLayer *shape = v ? v->topicShapeLayer() : nullptr)
                shape->setOpacity(1);
            if (connector)
                connector->setOpacity(1);
        }
        if (code == VLAnimationIntent::VLAnimationIntentJumpAndClear)
            node->clearAnimationIntent();
        return;
    }
    // Intents play only on the interactive canvas.
    VLSCanvasView *canvas = mapView();
    if (!v || !canvas)
        return;

    // Handed to the registrations so that the visual, and the layers it owns, last as long as the
    // animations that move them.
    const std::shared_ptr<void> owner = visual;
    const QString parentId = node->parent() ? node->parent()->vlObjectId() : QString();
    const QString topicId = node->vlObjectId();
    // The callbacks run when an animation ends, by which time the topic or the canvas may be gone.
    // The guarded pointers make a late callback do nothing.
    const QPointer<VLDTopicNode> nodeRef(node);
    const QPointer<VLSCanvasView> canvasRef(canvas);
    const auto clearIntent = [nodeRef] {
        if (nodeRef)
            nodeRef->clearAnimationIntent();
    };
    const auto removeLayer = [canvasRef](VLLayer *layer) {
        return [canvasRef, layer] {
            if (canvasRef)
                canvasRef->removeLayerFromTree(layer);
        };
    };
    // A connector is in no tree: once faded, nothing drives it any more.
    const auto releaseConnector = [canvasRef](VLSTopicConnectorLayer *shape) {
        return [canvasRef, shape] {
            if (canvasRef)
                canvasRef->animationRegistry()->detachShape(shape);
        };
    };
    // Topic and connector frames note the parent, so that a collapse can
    // retarget them to the parent's new place.
    const auto frameAnimation = [&](VLLayer *layer, const QRectF &from, const QRectF &to) {
        // The layer goes to its starting frame now, so that nothing drawn before the first
        // animation step shows it at the end.
        VLAnimationRegistrationItem::setAnimatedFrame(layer, from);
        auto item = VLAnimationRegistrationItem::make(layer, QStringLiteral("frame"), VLAnimationValue::rect(from),
                                                      VLAnimationValue::rect(to), 0, owner);
        // Only the shape notes the parent; a collapse retargeted later finds the registrations by
        // it.
        if (layer == topic)
            item->setStoredParentObjectId(parentId);
        item->setTopicObjectId(topicId);
        canvas->addAnimationRegistration(item);
        return item;
    };
    const auto connectorFrameAnimation = [&](const QRectF &from, const QRectF &to) {
        connector->setAnimatedFrame(from);
        auto item = VLAnimationRegistrationItem::make(connector, QStringLiteral("frame"), VLAnimationValue::rect(from),
                                                      VLAnimationValue::rect(to), 0, owner);
        // The connector runs to the parent, so it follows a retargeted collapse as the shape does.
        item->setStoredParentObjectId(parentId);
        item->setTopicObjectId(topicId);
        canvas->addAnimationRegistration(item);
        return item;
    };
    // Unlike the frame helpers, the opacity ones only make the registration. The caller adds
    // callbacks first and registers it afterwards.
    const auto connectorOpacityAnimation = [&](double from, double to) {
        connector->setOpacity(from);
        return VLAnimationRegistrationItem::make(connector, QStringLiteral("opacity"),
                                                 VLAnimationValue::single(float(from)),
                                                 VLAnimationValue::single(float(to)), 0, owner);
    };
    const auto opacityAnimation = [&](VLLayer *layer, double from, double to) {
        layer->setOpacity(from);
        auto item =
            VLAnimationRegistrationItem::make(layer, QStringLiteral("opacity"), VLAnimationValue::single(float(from)),
                                              VLAnimationValue::single(float(to)), 0, owner);
        return item;
    };
    const auto proportionAnimation = [&](VLSTopicConnectorLayer *shape) {
        // Drives the connector's path from its start (0) to its end (1), while the frame animation
        // moves the connector as a whole.
        auto item =
            VLAnimationRegistrationItem::make(shape, QStringLiteral("animationProportion"), VLAnimationValue::single(0),
                                              VLAnimationValue::single(1), 0, owner);
        canvas->addAnimationRegistration(item);
        return item;
    };
    // Read before any helper changes it. Below 1 it tells that the topic was caught in the middle
    // of a fade, which a move then finishes.
    const double topicOpacity = topic ? topic->opacity() : 1.0;
    const bool needsGrowPoint =
        code == VLAnimationIntent::VLAnimationIntentGrow || code == VLAnimationIntent::VLAnimationIntentCollapse;
    // Grow and collapse codes come only from an intent object of the node's own, so the object is
    // there whenever these points are asked for.
    const QPointF grow = needsGrowPoint ? relatedConnectionPoint(*intent, node, false) : QPointF();
    const QPointF collapse =
        code == VLAnimationIntent::VLAnimationIntentCollapse ? relatedConnectionPoint(*intent, node, true) : QPointF();

    // The connector first.
    if (connector) {
        // A morph in flight keeps the path it started from.
        if (!canvas->animationRegistry()->hasAnimationWithTarget(static_cast<VLAnimationMorphTarget *>(connector),
                                                                 QStringLiteral("animationProportion")))
            connector->setStartPathToCurrentPath();
        // The cases below replace one end of the morph where they need to: growing starts from a
        // path shrunk to nothing and collapsing ends in one.
        connector->setEndPathToNextPath();
        const QRectF current = currentFrameOf(connector), next = nextFrameOf(connector);
        switch (code) {
        case VLAnimationIntent::VLAnimationIntentGrow:
            // The connector unfolds from the related topic's connection point: an empty frame at
            // that point and a zeroed path, while it fades in.
            connector->setStartPathToZeroedNextPath();
            connectorFrameAnimation(zeroRectAt(grow), next);
            proportionAnimation(connector);
            canvas->addAnimationRegistration(connectorOpacityAnimation(0, 1));
            break;
        case VLAnimationIntent::VLAnimationIntentCollapse: {
            connector->setEndPathToZeroedCurrentPath();
            connectorFrameAnimation(current, zeroRectAt(collapse));
            proportionAnimation(connector);
            // Fades from the opacity it has, not from 1, so a collapse that interrupts another
            // animation does not flash.
            auto fade = connectorOpacityAnimation(connector->opacity(), 0);
            fade->addCallback(QStringLiteral("removeFromSuperlayer"), releaseConnector(connector));
            canvas->addAnimationRegistration(fade);
            break;
        }
        case VLAnimationIntent::VLAnimationIntentMove:
            // The connector takes up the opacity of its topic, so the two finish an interrupted
            // fade together.
            if (topicOpacity < 1)
                canvas->addAnimationRegistration(connectorOpacityAnimation(topicOpacity, 1));
            connectorFrameAnimation(current, next);
            proportionAnimation(connector);
            break;
        case VLAnimationIntent::VLAnimationIntentFadeOut: {
            auto fade = connectorOpacityAnimation(connector->opacity(), 0);
            fade->addCallback(QStringLiteral("removeFromSuperlayer"), releaseConnector(connector));
            canvas->addAnimationRegistration(fade);
            break;
        }
        case VLAnimationIntent::VLAnimationIntentFadeIn:
            // Fading in does not travel: frame and path are set to their end at once and only the
            // opacity is animated.
            jumpConnector();
            connector->jumpToNextPath();
            canvas->addAnimationRegistration(connectorOpacityAnimation(connector->opacity(), 1));
            break;
        default:
            break;
        }
    }

    // A visual without layers has no shape to animate; its connector, if any, is done by now.
    if (!topic)
        return;
    switch (code) {
    case VLAnimationIntent::VLAnimationIntentGrow: {
        frameAnimation(topic, zeroRectAt(grow), nextFrameOf(topic));
        for (VLLayer *layer : std::as_const(attached))
            frameAnimation(layer, zeroRectAt(grow), nextFrameOf(layer));
        // The intent is cleared when the fade ends and not now, so a result that arrives in
        // between still finds it.
        auto fade = opacityAnimation(topic, 0, 1);
        fade->addCallback(QStringLiteral("clearAnimationIntent"), clearIntent);
        canvas->addAnimationRegistration(fade);
        break;
    }
    case VLAnimationIntent::VLAnimationIntentCollapse: {
        frameAnimation(topic, currentFrameOf(topic), zeroRectAt(collapse));
        for (VLLayer *layer : std::as_const(attached))
            frameAnimation(layer, currentFrameOf(layer), zeroRectAt(grow));
        auto fade = opacityAnimation(topic, topic->opacity(), 0);
        fade->addCallback(QStringLiteral("clearAnimationIntent"), clearIntent);
        // The layers leave the canvas only when the fade is over. The outside parts have no fade
        // of their own and hang their removal on the shape's.
        fade->addCallback(QStringLiteral("removeFromSuperlayer"), removeLayer(topic));
        for (VLLayer *layer : std::as_const(attached))
            fade->addCallback(QStringLiteral("removeFromSuperlayer"), removeLayer(layer));
        canvas->addAnimationRegistration(fade);
        // The parent may move in the result that follows the collapse. The intent is kept so that
        // the next result can point the running animation to the parent's new place.
        m_pendingCollapses.insert(intent->relatedTopicId(), intent);
        break;
    }
    case VLAnimationIntent::VLAnimationIntentMove: {
        if (topicOpacity < 1)
            canvas->addAnimationRegistration(opacityAnimation(topic, topicOpacity, 1));
        // A layer standing at its place and not animating needs no
        // registration.
        const auto move = [&](VLLayer *layer) {
            const QRectF current = currentFrameOf(layer), next = nextFrameOf(layer);
            // A layer that is animating gets a new registration even when its present frame equals
            // the target, because the running animation would carry it on to its old end.
            if (current == next && !canvas->animationRegistry()->isAnimatingLayer(layer))
                return;
            frameAnimation(layer, current, next);
        };
        move(topic);
        for (VLLayer *layer : std::as_const(attached))
            move(layer);
        break;
    }
    case VLAnimationIntent::VLAnimationIntentFadeOut: {
        auto fade = opacityAnimation(topic, topic->opacity(), 0);
        fade->addCallback(QStringLiteral("clearAnimationIntent"), clearIntent);
        fade->addCallback(QStringLiteral("removeFromSuperlayer"), removeLayer(topic));
        for (VLLayer *layer : std::as_const(attached))
            fade->addCallback(QStringLiteral("removeFromSuperlayer"), removeLayer(layer));
        canvas->addAnimationRegistration(fade);
        break;
    }
    case VLAnimationIntent::VLAnimationIntentFadeIn: {
        // Position and size are set at once, the outside parts included; only the shape's opacity
        // is animated.
        jumpLayer(topic);
        for (VLLayer *layer : std::as_const(attached))
            jumpLayer(layer);
        auto fade = opacityAnimation(topic, topic->opacity(), 1);
        fade->addCallback(QStringLiteral("clearAnimationIntent"), clearIntent);
        canvas->addAnimationRegistration(fade);
        break;
    }
    default:
        break;
    }
}

// --- Drawing order -------------------------------------------------------------------

void VLVMapVisualController::fillArraysForTopics(QList<VLDTopicNode *> &topics, QList<VLDTopicNode *> &shapesInFront,
                                                 QList<VLDTopicNode *> &shapesBehind, QList<VLDTopicNode *> &boundaries)
{
    // Sorts the map's nodes into the groups the drawing order is made of: topics, shapes in front,
    // shapes behind and boundaries. Topics and boundaries come out in reverse tree order, so what
    // comes later in the tree is drawn above. Shapes are ordered by z-index and renumbered.
    // Without a root the lists stay as they were passed in.
    VLDTopicNode *root = rootTopic();
    if (!root)
        return;
    // Tree order: the root, then each node's children followed by the same
    // walk below each child (the model's selfAndAllSubtopicsBreadthFirst),
    // walked here without collecting shared pointers.
    QList<VLDTopicNode *> nodes{root};
    nodes.reserve(m_visualsDictionary.size() + 1);
    // For a root R with children A and B, where A has A1, A1 has A2 and B has B1, the walk gives
    // R, A, B, A1, A2, B1. It is not a true breadth-first order, and treeOrderPredecessor relies
    // on exactly this one.
    std::function<void(const VLDTopicNode *)> families = [&](const VLDTopicNode *parent) {
        for (const auto &child : parent->children())
            nodes.append(child.get());
        for (const auto &child : parent->children())
            families(child.get());
    };
    families(root);
    for (VLDTopicNode *node : std::as_const(nodes)) {
        // Visuals are kept by identifier, so a node without one can have nothing to draw.
        if (node->objectIdentifier().isEmpty()) {
            VLLogDebug(QStringLiteral("Ignoring object because it doesn't have an id"));
            continue;
        }
        switch (node->topicNodeType()) {
        case VLDTopicNode::TopicType:
        case VLDTopicNode::CalloutType:
        case VLDTopicNode::FloatingTopicType:
            topics.append(node);
            break;
        case VLDTopicNode::ShapeType:
            (zIndexOf(node) < 0 ? shapesBehind : shapesInFront).append(node);
            break;
        case VLDTopicNode::BoundaryType:
            boundaries.append(node);
            break;
        case VLDTopicNode::LinkLineType:
            // File data: logged and left out, never thrown from here.
            VLLogWarn(QStringLiteral("IncorrectTopicType: Link line topics should not be in the topic hierarchy."));
            break;
        default:
            VLLogWarn(QStringLiteral("UnknownTopicType: Vellumar does not understand this topic type."));
            break;
        }
    }
    // For the walk R, A, B, A1, A2, B1 the topics become B1, A2, A1, B, A, R, with the root
    // lowest.
    std::reverse(topics.begin(), topics.end());
    std::reverse(boundaries.begin(), boundaries.end());
    // Stable sorting keeps the tree order between shapes of equal z-index, so repeated calls
    // agree.
    const auto byZIndex = [](VLDTopicNode *a, VLDTopicNode *b) { return zIndexOf(a) < zIndexOf(b); };
    std::stable_sort(shapesInFront.begin(), shapesInFront.end(), byZIndex);
    std::stable_sort(shapesBehind.begin(), shapesBehind.end(), byZIndex);
    const auto renumber = [](const QList<VLDTopicNode *> &shapes, int first) {
        int next = first;
        for (VLDTopicNode *shape : shapes) {
            const auto view = shape->view();
            // Written only when the number differs, so an order that is settled already does not
            // touch the model.
            if (view && (!view->zIndex().isValid() || view->zIndex().toInt() != next))
                view->setZIndex(next);
            ++next;
        }
    };
    // Three shapes behind get -19999, -19998 and -19997, and those in front count up from 10001.
    // The signs keep the two groups apart, so the next call sorts each shape into the same group
    // again.
    renumber(shapesBehind, -19999);
    renumber(shapesInFront, 10001);
}

QList<VLDTopicNode *> VLVMapVisualController::topicNodesOrderedAsDrawn()
{
    // The groups follow each other from the top of the drawing to the bottom: link lines, shapes
    // in front, topics, shapes behind, boundaries.
    QList<VLDTopicNode *> topics, front, behind, boundaries;
    fillArraysForTopics(topics, front, behind, boundaries);
    QList<VLDTopicNode *> result;
    if (m_map) {
        for (const auto &linkLine : m_map->linkLines())
            result.append(linkLine.get());
    }
    result.append(front);
    result.append(topics);
    result.append(behind);
    result.append(boundaries);
    return result;
}

QList<VLLayer *> VLVMapVisualController::extractViewsFromTopicNodes(const QList<VLDTopicNode *> &nodes) const
{
    QList<VLLayer *> result;
    result.reserve(nodes.size());
    for (VLDTopicNode *node : nodes) {
        // This look-up finishes a waiting placement on the way unless a result is being placed,
        // and topics without a visual are skipped.
        if (VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(node))
            visual->appendReverseOrderedLayers(result);
    }
    return result;
}

QList<VLLayer *> VLVMapVisualController::viewsOrderedAsDrawn()
{
    QList<VLDTopicNode *> topics, front, behind, boundaries;
    fillArraysForTopics(topics, front, behind, boundaries);
    QList<VLLayer *> result;
    // Link lines on top, the last in the map's list uppermost.
    const QList<VLSLinkLineLayer *> linkLines = linkLineLayers();
    for (auto it = linkLines.crbegin(); it != linkLines.crend(); ++it)
        result.append(*it);
    result.append(extractViewsFromTopicNodes(front));
    // The topics' layers, with one look-up per topic; each topic's item
    // draws the connectors to its children below itself.
    result.reserve(result.size() + topics.size());
    for (VLDTopicNode *node : std::as_const(topics)) {
        if (VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(node))
            visual->appendReverseOrderedLayers(result);
    }
    result.append(extractViewsFromTopicNodes(behind));
    result.append(extractViewsFromTopicNodes(boundaries));
    return result;
}

void VLVMapVisualController::refreshDrawingOrder()
{
    // Collecting the layers and setting their order can lead back here; the nested call returns,
    // and the outer one finishes the job.
    if (m_refreshingDrawingOrder || !m_mapView)
        return;
    m_refreshingDrawingOrder = true;
    m_mapView->setOrderOfViews(viewsOrderedAsDrawn());
    m_refreshingDrawingOrder = false;
}

namespace {

// The last node of the tree walk below `node` (its children, then the walk
// below each child); none when it has no children.
const VLDTopicNode *lastOfWalkBelow(const VLDTopicNode *node)
{
    // Goes down into the last child that has children, again and again, since its walk is the last
    // to be appended. With children A and B, where only A has a child A1, the walk is A, B, A1 and
    // the answer is A1, not B.
    for (;;) {
        const auto &children = node->children();
        if (children.isEmpty())
            return nullptr;
        const VLDTopicNode *deeper = nullptr;
        for (auto it = children.crbegin(); it != children.crend(); ++it) {
            if (!(*it)->children().isEmpty()) {
                deeper = it->get();
                break;
            }
        }
        if (!deeper)
            return children.last().get();
        node = deeper;
    }
}

qsizetype childPosition(const VLDTopicNode *parent, const VLDTopicNode *child)
{
    // A plain search, so its cost grows with the number of siblings; -1 means the parent does not
    // list the node.
    const auto &children = parent->children();
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children.at(i).get() == child)
            return i;
    }
    return -1;
}

// Whether the drawing order draws the node among the topics.
bool drawnAsTopic(const VLDTopicNode *node)
{
    // Must agree with the groups made in fillArraysForTopics. Shapes and boundaries are ordered by
    // other rules and cannot be inserted by their place in the tree.
    switch (node->topicNodeType()) {
    case VLDTopicNode::TopicType:
    case VLDTopicNode::CalloutType:
    case VLDTopicNode::FloatingTopicType:
        return !node->objectIdentifier().isEmpty();
    default:
        return false;
    }
}

} // namespace

const VLDTopicNode *VLVMapVisualController::treeOrderPredecessor(const VLDTopicNode *node)
{
    // Finds the node just before this one in the walk of fillArraysForTopics without doing the
    // walk. The root has none. The two orders must change together, or new layers would be
    // inserted in the wrong place.
    const auto parent = node ? node->parent() : nullptr;
    if (!parent)
        return nullptr;
    const qsizetype at = childPosition(parent.get(), node);
    if (at < 0)
        return nullptr;
    // Siblings are appended one after the other, so a later child directly follows the one before
    // it.
    if (at > 0)
        return parent->children().at(at - 1).get();
    // The first child: its family follows the walks below the parent's
    // earlier siblings, or the grandparent's children when those are empty.
    const auto grandparent = parent->parent();
    // The root's first child comes directly after the root.
    if (!grandparent)
        return parent.get();
    const qsizetype parentAt = childPosition(grandparent.get(), parent.get());
    // Take a root with children A and B, where A has A1 and A2 and B has B1. The walk is root, A,
    // B, A1, A2, B1. For B1 the nearest earlier sibling of its parent is A, whose walk ends in A2.
    // If A had no children, the answer would be B, the last of the root's children.
    for (qsizetype k = parentAt - 1; k >= 0; --k) {
        if (const VLDTopicNode *last = lastOfWalkBelow(grandparent->children().at(k).get()))
            return last;
    }
    return grandparent->children().isEmpty() ? nullptr : grandparent->children().last().get();
}

// Slips the layers of a few new topics into the existing order, each just above the topic that
// comes before it in the tree. False asks the caller to rebuild the whole order, which is also
// right after a partly finished insertion.
bool VLVMapVisualController::insertIntoDrawingOrder(const QList<VLVTopicNodeVisual *> &visuals)
{
    if (!m_mapView)
        return true;
    // Beyond a few visuals one walk of the map is cheaper than many look-ups.
    constexpr int mostVisuals = 64;
    constexpr int longestSearch = 256;
    VLSCanvasLayer *holder = m_mapView->holderLayer();
    // An empty holder offers nothing to insert above, so the first result of a canvas takes the
    // full walk.
    if (visuals.size() > mostVisuals || holder->sublayers().isEmpty())
        return false;
    QSet<const VLVTopicNodeVisual *> unplaced;
    for (VLVTopicNodeVisual *visual : visuals) {
        if (!visual || !visual->topicNode() || !drawnAsTopic(visual->topicNode()))
            return false;
        // While a visual is in this set its layers have no place yet and may not serve as a
        // neighbour.
        unplaced.insert(visual);
    }
    // The nearest node before `node` in tree order whose visual is placed and
    // has a layer `pick` chooses; none when the search gives up.
    const auto nearestBefore = [&](const VLDTopicNode *node, const auto &pick, bool &blocked) -> VLLayer * {
        const VLDTopicNode *each = node;
        // The search is bounded, because a long run of topics without visuals, as below a
        // collapsed branch, could cost more than the full walk.
        for (int step = 0; step < longestSearch; ++step) {
            each = treeOrderPredecessor(each);
            if (!each)
                return nullptr;
            if (!drawnAsTopic(each))
                continue;
            VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(each);
            if (!visual)
                continue;
            if (unplaced.contains(visual)) {
                // The neighbour is itself new: the caller must wait for it, as anything found
                // further back would be too low.
                blocked = true;
                return nullptr;
            }
            if (VLLayer *layer = pick(visual); layer && holder->containsSublayer(layer))
                return layer;
        }
        // Giving up counts as blocked, so the visual is put off and, if nothing else helps, the
        // whole insertion fails.
        blocked = true;
        return nullptr;
    };
    const auto topLayerOf = [](VLVTopicNodeVisual *visual) -> VLLayer * {
        QList<VLLayer *> layers;
        visual->appendReverseOrderedLayers(layers);
        // The layers are listed from the top down, so the first one is what the next topic has to
        // stand above.
        return layers.isEmpty() ? nullptr : layers.first();
    };
    // A visual's place depends on the one before it: those whose neighbour is
    // new too wait for a later pass.
    QList<VLVTopicNodeVisual *> pending = visuals;
    while (!pending.isEmpty()) {
        QList<VLVTopicNodeVisual *> waiting;
        for (VLVTopicNodeVisual *visual : std::as_const(pending)) {
            bool blocked = false;
            VLLayer *below = nearestBefore(visual->topicNode(), topLayerOf, blocked);
            if (blocked) {
                waiting.append(visual);
                continue;
            }
            if (!below)
                return false; // only the root stands below no topic
            QList<VLLayer *> layers;
            visual->appendReverseOrderedLayers(layers);
            // Bottom first, each above the one before.
            for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
                holder->insertSublayerAbove(*it, below);
                below = *it;
            }
            unplaced.remove(visual);
        }
        // A pass that placed nothing cannot help the next one either, and without this test the
        // loop would not end.
        if (waiting.size() == pending.size())
            return false;
        pending = std::move(waiting);
    }
    m_mapView->invalidateOverview();
    return true;
}

// --- Sizes and bounds -----------------------------------------------------------------

QRectF VLVMapVisualController::interactiveCanvasRect(const QRectF &topicBounds, double scale, const QSizeF &visibleSize)
{
    // The topics' bounds in view pixels, with one visible area and 25 pixels more on each side, so
    // that each topic can be scrolled to the centre. Bounds of (-100, -50, 300 x 100) at scale 2
    // with 800 x 600 visible give (-1025, -725, 2250 x 1450).
    const QRectF scaled(topicBounds.topLeft() * scale, topicBounds.size() * scale);
    const QSizeF margin = visibleSize + QSizeF(25, 25);
    return integralRect(scaled.adjusted(-margin.width(), -margin.height(), margin.width(), margin.height()));
}

QRectF VLVMapVisualController::mapImageCanvasRect(const QRectF &boundsWithReflections, double scale)
{
    // The margin of 20 is added in map units before scaling, so it grows and shrinks with the
    // picture.
    const QRectF grown = boundsWithReflections.adjusted(-20, -20, 20, 20);
    return integralRect(QRectF(grown.topLeft() * scale, grown.size() * scale));
}

void VLVMapVisualController::updateCanvasSize()
{
    // Nothing is resized while the application quits or while resizing is switched off by
    // m_disableCanvasResize.
    if (applicationIsTerminating() || m_disableCanvasResize || !m_mapView)
        return;
    const double scale = scaleFactor();
    const int mode = m_mapView->drawingMode();
    switch (mode) {
    case VLDrawingModeMapImage:
    case 3: {
        // An image starts at (0, 0) in pixels; the origin handed over beside it is in map units,
        // hence the division by the scale.
        const QRectF r = mapImageCanvasRect(boundsOfVisibleTopicsWithReflections(), scale);
        m_mapView->setCanvasFrame(QRectF(QPointF(0, 0), r.size()), r.topLeft() / scale);
        return;
    }
    case VLDrawingModeMapPrint: {
        // Without a page size the printing canvas keeps a 20-point margin;
        // a print job frames the canvas itself.
        if (m_mapView->currentPrintInfo().isEmpty())
            VLLogError(QStringLiteral("Trying to print with no available print information."));
        // Printing uses map units without a scale and keeps the origin the canvas has.
        const QRectF r = integralRect(boundsOfVisibleTopicsWithReflections().adjusted(-20, -20, 20, 20));
        m_mapView->setCanvasFrame(QRectF(QPointF(0, 0), r.size()), m_mapView->canvasBoundsOrigin());
        return;
    }
    case VLDrawingModeSlideThumbnail:
    case VLDrawingModeSlidePrint:
    case VLDrawingModeSlideExport: {
        const QRectF slide = boundsOfSlideAutomaticallyIncludingBoundaries(false);
        // An empty slide leaves the canvas frame as it is. Past this point the rectangle is not
        // empty, which also means that the map and its slide exist.
        if (slide.width() <= 0 || slide.height() <= 0) {
            VLLogDebug(QStringLiteral("Presentation slide size is zero"));
            return;
        }
        double margin = 10;
        // Zero means that no proportion is asked for, and slideCanvasRect then keeps the slide's
        // own.
        double aspect = 0;
        if (mode == VLDrawingModeSlideThumbnail) {
            margin = slideThumbnailMargin(m_map->slide()->zoomMode());
            aspect = VLSCanvasHost::mainScreenAspectRatio();
        } else {
            const QSizeF fixed = m_mapView->fixedMapSize();
            if (fixed.width() > 0 && fixed.height() > 0)
                aspect = fixed.width() / fixed.height();
        }
        const QRectF r = slideCanvasRect(slide, margin, scale, aspect);
        m_mapView->setCanvasFrame(QRectF(QPointF(0, 0), r.size()), r.topLeft() / scale);
        return;
    }
    default:
        break;
    }
    // Read before the frame changes and scrolled back to afterwards; otherwise a canvas that grows
    // to the left or the top would make the map jump under the user.
    const QPointF centre = m_mapView->centredPointInDocView();
    const QRectF r = interactiveCanvasRect(boundsOfVisibleTopics(), scale, m_mapView->visibleSize());
    // The origin is rounded to whole map units: -1025 at scale 2 is -512.5 and becomes -513.
    const QPointF origin(std::round(r.x() / scale), std::round(r.y() / scale));
    m_mapView->setCanvasFrame(r, origin);
    m_mapView->scrollPointToCentre(centre);
}

namespace {
bool touchesEdge(const QRectF &r, const QRectF &bounds)
{
    // Touching counts as well as crossing, since a topic exactly on the edge is one that holds it.
    return r.left() <= bounds.left() || r.top() <= bounds.top() || r.right() >= bounds.right()
           || r.bottom() >= bounds.bottom();
}
} // namespace

void VLVMapVisualController::countBounds(VLVTopicNodeVisual *visual, const QRectF &bounds)
{
    // Keeps the map's bounds current without walking all topics. Growth is united in at once. If a
    // topic on the right edge at 1000 moves to 900, the map may have shrunk, and the bounds are
    // marked for a fresh count. A new visual has null bounds and can only add.
    const QRectF old = visual->countedBounds();
    if (m_visibleBoundsValid) {
        // A topic that held an edge and moved may have shrunk the map.
        if (old != bounds && !old.isNull() && touchesEdge(old, m_visibleBounds))
            m_visibleBoundsValid = false;
        else
            m_visibleBounds = unitePoints(m_visibleBounds, bounds);
    }
    // Stored in either case, because the fresh count in boundsOfVisibleTopics reads these values.
    visual->setCountedBounds(bounds);
}

void VLVMapVisualController::forgetBounds(VLVTopicNodeVisual *visual)
{
    // A topic inside the bounds can go without changing them; only one on the edge forces a new
    // count.
    if (m_visibleBoundsValid && touchesEdge(visual->countedBounds(), m_visibleBounds))
        m_visibleBoundsValid = false;
}

QRectF VLVMapVisualController::boundsOfVisibleTopics()
{
    if (m_visibleBoundsValid)
        return m_visibleBounds;
    // Starts from the map's origin, which therefore belongs to the result: a single topic at (100,
    // 100, 50 x 20) gives (0, 0, 150 x 120).
    QRectF result(0, 0, 0, 0);
    // Answered without marking the result as valid, so the first topics are counted when they
    // come.
    if (!rootTopic() || !m_viewModel)
        return result;
    // Every shown topic has a visual, and each visual keeps the bounds its
    // latest layout result gave it: one pass over them, no walk of the tree.
    for (const VisualPtr &visual : std::as_const(m_visualsDictionary)) {
        const QRectF counted = visual->countedBounds();
        if (!counted.isNull())
            result = unitePoints(result, counted);
    }
    m_visibleBounds = result;
    m_visibleBoundsValid = true;
    return result;
}

void VLVMapVisualController::boundsWithDecorations(VLDTopicNode *node, const QRectF &bounds, QRectF &result,
                                                   bool &started) const
{
    // The flag, and not an empty rectangle, tells the first addition apart, so that the map's
    // origin does not slip into these bounds as it does in boundsOfVisibleTopics.
    const auto add = [&](const QRectF &r) {
        result = started ? unitePoints(result, r) : r;
        started = true;
    };
    add(bounds);
    const auto view = node->view();
    if (!view)
        return;
    // Bounds of (0, 0, 100 x 40) with an offset of 2 and a height share of 0.5 add a reflection of
    // (0, 42, 100 x 20), so the result reaches down to 62.
    if (view->drawsReflection())
        add(QRectF(bounds.x(), bounds.bottom() + view->reflectionOffset(), bounds.width(),
                   bounds.height() * view->reflectionHeight()));
    if (view->drawsShadow()) {
        // The shadow is the topic grown by the radius and then moved: radius 5 and offset (3, 4)
        // turn (0, 0, 100 x 40) into (-2, -1, 110 x 50).
        const double radius = view->shadowRadius();
        add(bounds.adjusted(-radius, -radius, radius, radius).translated(view->shadowXOffset(), view->shadowYOffset()));
    }
}

QRectF VLVMapVisualController::boundsOfVisibleTopicsWithReflections()
{
    // Counted afresh at each call and not kept, unlike boundsOfVisibleTopics, because decorations
    // and link lines change without a layout result.
    QRectF result;
    bool started = false;
    VLDTopicNode *root = rootTopic();
    if (!root || !m_viewModel)
        return QRectF(0, 0, 0, 0);
    for (const auto &node : root->allVisibleTopicNodesIncludingSelf()) {
        VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(node.get());
        if (!visual)
            continue;
        const auto layout = visual->latestLayoutData();
        // A visual without a layout adds its topic as a point at the map's origin.
        boundsWithDecorations(node.get(), layout ? layout->boundsInCanvasCoordinates : QRectF(), result, started);
    }
    // A link line may bend far beyond the topics it joins.
    if (m_map) {
        for (const auto &line : m_map->linkLines()) {
            if (const std::optional<QRectF> frame = shownLinkLineFrame(line.get())) {
                result = started ? unitePoints(result, *frame) : *frame;
                started = true;
            }
        }
    }
    return started ? result : QRectF(0, 0, 0, 0);
}

std::optional<QRectF> VLVMapVisualController::shownLinkLineFrame(VLDTopicNode *line) const
{
    // Gives a frame only for a line that can be seen: not hidden in the model, with a visible
    // layer that has an area. Anything else must not stretch the bounds.
    if (!line || line->isHidden())
        return std::nullopt;
    VLSLinkLineLayer *layer = getLinkLineVisualForTopicNode(line);
    if (!layer || !layer->isVisible())
        return std::nullopt;
    const QRectF frame = layer->frame();
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

QRectF VLVMapVisualController::boundsOfTopicNodes(const QList<VLDTopicNode *> &nodes)
{
    QRectF result;
    bool started = false;
    // Link lines and topics may be mixed. Nodes without a visual are passed over, and if nothing
    // is left the answer is an empty rectangle at the origin.
    for (VLDTopicNode *node : nodes) {
        if (!node)
            continue;
        if (node->isLinkLine()) {
            if (const std::optional<QRectF> frame = shownLinkLineFrame(node)) {
                result = started ? unitePoints(result, *frame) : *frame;
                started = true;
            }
            continue;
        }
        if (!getTopicVisualForTopicNode(node))
            continue;
        boundsWithDecorations(node, boundsForTopicNode(node), result, started);
    }
    return started ? result : QRectF(0, 0, 0, 0);
}

QRectF VLVMapVisualController::boundsOfSlideAutomaticallyIncludingBoundaries(bool includeBoundaries)
{
    VLDPresentationSlide *slide = m_map ? m_map->slide() : nullptr;
    if (!slide)
        return QRectF();
    // The slide stores identifiers; they are resolved against the map, and the slide itself works
    // out which topics it shows, given the ones it has collapsed.
    const QList<VLDTopicNode *> nodes = slide->topicNodesInMap(m_map, slide->topicNodeIds());
    const QList<VLDTopicNode *> collapsed = slide->topicNodesInMap(m_map, slide->collapsedTopicNodeIds());
    const QList<VLDTopicNode *> shown =
        slide->calculateSelectedTopicsFromSelection(nodes, includeBoundaries, collapsed);
    // Logged only: the empty list then gives an empty rectangle, which updateCanvasSize leaves
    // alone.
    if (shown.isEmpty()) {
        VLLogWarn(QStringLiteral("No relevant topics!"));
        VLLogWarn(QStringLiteral("Topics: %1").arg(slide->topicNodeIds().join(QStringLiteral(", "))));
        VLLogWarn(QStringLiteral("Collapsed: %1").arg(slide->collapsedTopicNodeIds().join(QStringLiteral(", "))));
    }
    return boundsOfTopicNodes(shown);
}

QRectF VLVMapVisualController::slideCanvasRect(const QRectF &slideBounds, double margin, double scale, double aspect)
{
    // The margin is in map units and is scaled along with the slide.
    const QRectF grown = slideBounds.adjusted(-margin, -margin, margin, margin);
    QRectF r(grown.topLeft() * scale, grown.size() * scale);
    if (aspect > 0 && r.width() > 0 && r.height() > 0) {
        // Only ever widens or heightens, so no part of the slide is cut off. A slide of 200 x 100
        // at the origin with margin 10, scale 1 and aspect 2 grows to 220 x 120; that is too
        // narrow, so it becomes 240 wide and starts at -20 instead of -10.
        if (aspect > r.width() / r.height()) {
            const double width = aspect * r.height();
            // QRectF::setX keeps the right edge and thereby changes the width, so the new width
            // has to be set after it.
            r.setX(r.x() - (width - r.width()) / 2);
            r.setWidth(width);
        } else {
            const double height = r.width() / aspect;
            r.setY(r.y() - (height - r.height()) / 2);
            r.setHeight(height);
        }
    }
    return integralRect(r);
}

double VLVMapVisualController::slideThumbnailMargin(int zoomMode)
{
    // An unknown zoom mode gets no margin at all.
    switch (zoomMode) {
    case 0: // normal
        return 50;
    case 1: // distant
        return 100;
    case 2: // close-up
        return 1;
    default:
        return 0;
    }
}

QRectF VLVMapVisualController::boundsForTopicNode(VLDTopicNode *node)
{
    VLMTopicNodeViewModel *viewModel = getTopicNodeViewModelForTopicNode(node);
    const auto layout = viewModel && m_viewModel ? m_viewModel->latestLayout(viewModel) : std::nullopt;
    // A topic without a layout stands at the origin, and one without a shape is reduced to its
    // location, so a caller always gets a usable rectangle.
    const QPointF location = layout ? layout->absoluteLocation : QPointF();
    const auto &shape = viewModel ? viewModel->topicShapeModel() : nullptr;
    if (!shape)
        return QRectF(location, QSizeF(0, 0));
    return shape->visualRect().translated(location);
}

// --- Hit testing -----------------------------------------------------------------------

QList<VLDTopicNode *> VLVMapVisualController::topicNodesUnderPoint(const QPointF &layerPoint)
{
    // In a running presentation of this mode a hit on a boundary counts for the topic it belongs
    // to.
    bool walkthrough = false;
    if (m_map && m_map->persistentDocument()) {
        if (auto *window = m_map->persistentDocument()->mainWindowController()) {
            if (auto *presentation = window->presentationController())
                walkthrough = presentation->isRunningPresentation() && presentation->presentationMode() == 1;
        }
    }
    QList<VLDTopicNode *> result;
    for (VLDTopicNode *node : topicNodesOrderedAsDrawn()) {
        if (node->isLinkLine())
            continue; // link lines are picked by their own layers, not here
        VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(node);
        if (!visual || !visual->hitTestWithPoint(layerPoint))
            continue;
        VLDTopicNode *hit = node;
        if (walkthrough && node->isBoundary() && node->parent())
            hit = node->parent().get();
        // The boundary's parent may have been hit itself; it is listed once, at its first place in
        // the order.
        if (!result.contains(hit))
            result.append(hit);
    }
    return result;
}

VLDTopicNode *VLVMapVisualController::hitTest(const QPointF &layerPoint)
{
    const auto nodes = topicNodesUnderPoint(layerPoint);
    return nodes.isEmpty() ? nullptr : nodes.last();
}

QList<VLLayer *> VLVMapVisualController::visualsUnderPoint(const QPointF &layerPoint)
{
    QList<VLLayer *> result;
    const double scale = scaleFactor();
    // Layer frames are in map units, while the point comes in scaled by the view.
    const QPointF mapPoint = layerPoint / scale;
    for (VLLayer *layer : viewsOrderedAsDrawn()) {
        // While the overview is shown the layers may be invisible, yet they are still to be found
        // by their frames.
        if (layer->isVisible() || m_mapView->isShowingOverview()) {
            if (layer->frame().contains(mapPoint))
                result.append(layer);
        }
    }
    return result;
}

QList<VLDTopicNode *> VLVMapVisualController::topicNodesIntersectingRect(const QRectF &layerRect)
{
    QList<VLDTopicNode *> result;
    for (VLDTopicNode *node : topicNodesOrderedAsDrawn()) {
        VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(node);
        // Link lines are in the drawn order too but have no topic visual under their node unless
        // one was made, so they normally drop out here.
        if (visual && visual->hitTestWithRect(layerRect))
            result.append(node);
    }
    return result;
}

QRectF VLVMapVisualController::zoomToFitMapRect()
{
    return integralRect(boundsOfVisibleTopicsWithReflections().adjusted(-20, -20, 20, 20));
}

std::optional<QRectF> VLVMapVisualController::zoomToFitSelectionRect()
{
    // No selection gives no rectangle at all, which zoomToFitSelection answers with a beep.
    if (!m_map || m_map->selectedTopicNodes().isEmpty())
        return std::nullopt;
    return integralRect(boundsOfTopicNodes(m_map->selectedTopicNodes()).adjusted(-20, -20, 20, 20));
}

void VLVMapVisualController::zoomToFitMap()
{
    if (!m_mapView)
        return;
    const QRectF target = zoomToFitMapRect();
    if (target.isEmpty())
        return;
    m_mapView->zoomViewToRect(target);
}

bool VLVMapVisualController::zoomToFitSelection()
{
    const auto target = zoomToFitSelectionRect();
    if (!target) {
        QApplication::beep();
        return false;
    }
    if (m_mapView && !target->isEmpty())
        m_mapView->zoomViewToRect(*target);
    return true;
}

QRectF VLVMapVisualController::focusRectForTopic(VLDTopicNode *node)
{
    if (!node || !m_mapView)
        return QRectF();
    // Three answers are tried in turn: the present scale if the branch fits into the view, the
    // scale at which it just fits, and last the smallest scale with the topic itself kept in view.
    const QRectF topic = boundsOfTopicNodes({node});
    QList<VLDTopicNode *> branchNodes;
    for (const auto &member : node->allVisibleTopicNodesIncludingSelf())
        branchNodes.append(member.get());
    const QRectF branch = boundsOfTopicNodes(branchNodes);
    const QRectF visible = m_mapView->visibleRect();
    const auto centredOn = [](const QRectF &rect, const QSizeF &size) {
        // The surplus is split evenly: a 100 wide branch at x 50 in a 300 wide view starts the
        // view at -50.
        return QRectF(rect.topLeft() - QPointF((size.width() - rect.width()) / 2, (size.height() - rect.height()) / 2),
                      size);
    };
    if (visible.width() > branch.width() && visible.height() > branch.height())
        return centredOn(branch, visible.size());
    // Zoomed out until the branch fits, but no further than the limit; the
    // visible area's size at that scale.
    const QSizeF pixels = m_mapView->visibleSize();
    // Used as it is only when the branch has no area to fit.
    double scale = m_mapView->viewScale();
    if (branch.width() > 0 && branch.height() > 0)
        scale = std::min(pixels.width() / branch.width(), pixels.height() / branch.height());
    // A view of 800 x 600 pixels and a branch of 4000 x 1000 would fit at 0.2. With a minimum of
    // 0.25 the view covers 3200 x 2400 map units, and the branch stays wider than that.
    scale = std::max(scale, double(m_mapView->minimumScale()));
    const QSizeF size = pixels / scale;
    if (size.width() > branch.width() && size.height() > branch.height())
        return centredOn(branch, size);
    // The branch is too big even so: centred on it, moved so that the topic
    // itself stays in view.
    QRectF target(branch.center() - QPointF(size.width() / 2, size.height() / 2), size);
    // Left and top are settled before right and bottom, so for a topic larger than the view the
    // right and bottom edges have the last word.
    if (target.left() > topic.left())
        target.moveLeft(topic.left());
    if (target.top() > topic.top())
        target.moveTop(topic.top());
    if (topic.right() > target.right())
        target.translate(topic.right() - target.right(), 0);
    if (topic.bottom() > target.bottom())
        target.translate(0, topic.bottom() - target.bottom());
    return target;
}

void VLVMapVisualController::focusOnTopic(VLDTopicNode *node)
{
    const QRectF target = focusRectForTopic(node);
    // A rectangle without an area gives no scale to zoom to.
    if (!m_mapView || target.isEmpty())
        return;
    m_mapView->zoomViewToRect(target);
    m_mapView->runRegisteredAnimations();
}

// --- Look-ups --------------------------------------------------------------------------

VLVTopicNodeVisual *VLVMapVisualController::getTopicVisualForTopicNode(const VLDTopicNode *node) const
{
    // The look-up for everyone outside the placement code: it may finish a waiting placement
    // before it answers. Code that only wants to know whether a visual exists, or that runs over
    // waiting ones, uses visualOfNode, which has no such effect.
    VLVTopicNodeVisual *visual = visualOfNode(node);
    // Whoever asks for a topic's visual gets it where its layout put it.
    // The waiting placements belong to the controller's state, not to what
    // it shows: finishing one changes nothing a caller holds.
    if (!visual || m_placing)
        return visual;
    auto *self = const_cast<VLVMapVisualController *>(this);
    if (visual->deferredPlacement() >= 0) {
        // Waiting alone and waiting within a shifted subtree are recorded differently, so each has
        // its own way of being finished.
        self->placeDeferredVisual(visual);
    } else if (!m_deferredSubtrees.isEmpty() && waitsInShiftedSubtree(visual)) {
        QList<VLMTopicNodeViewModel *> due;
        QSet<const VLVTopicNodeVisual *> seen;
        appendWaitingWithNeighbours(visual, due, seen, false);
        self->placeDue(due);
    }
    return visual;
}

VLVTopicNodeVisual *VLVMapVisualController::visualOfNode(const VLDTopicNode *node) const
{
    if (!node)
        return nullptr;
    const auto quick = m_visualsByNode.constFind(node);
    // The entry is trusted only if the visual still belongs to this node. Otherwise the identifier
    // decides, which also finds the visual for another node object with the same identifier.
    if (quick != m_visualsByNode.constEnd() && (*quick)->topicNode() == node)
        return *quick;
    const auto found = m_visualsDictionary.constFind(node->objectIdentifier());
    return found == m_visualsDictionary.constEnd() ? nullptr : found->get();
}

VLMTopicNodeViewModel *VLVMapVisualController::getTopicNodeViewModelForTopicNode(const VLDTopicNode *node) const
{
    return m_viewModel && node ? m_viewModel->topicNodeViewModelForTopicNode(node) : nullptr;
}

QList<VLVTopicNodeVisual *> VLVMapVisualController::allVisuals() const
{
    // The order is that of the dictionary and carries no meaning.
    QList<VLVTopicNodeVisual *> result;
    result.reserve(m_visualsDictionary.size());
    for (const VisualPtr &visual : m_visualsDictionary)
        result.append(visual.get());
    return result;
}

QList<VLVTopicNodeVisual *> VLVMapVisualController::selectedVisuals() const
{
    QList<VLVTopicNodeVisual *> result;
    if (!m_map)
        return result;
    for (VLDTopicNode *node : m_map->selectedTopicNodes()) {
        if (VLVTopicNodeVisual *visual = getTopicVisualForTopicNode(node))
            result.append(visual);
    }
    return result;
}

VLVTopicNodeVisual *VLVMapVisualController::lastSelectedVisual() const
{
    if (!m_map || m_map->selectedTopicNodes().isEmpty())
        return nullptr;
    // The map's selection list ends with the topic selected last.
    return getTopicVisualForTopicNode(m_map->selectedTopicNodes().last());
}

VLDTopicNode *VLVMapVisualController::rootTopic() const
{
    return m_map ? m_map->rootTopicNode().get() : nullptr;
}

double VLVMapVisualController::scaleFactor() const
{
    // Without a canvas one map unit is one pixel.
    return m_mapView ? m_mapView->viewScale() : 1.0;
}

void VLVMapVisualController::viewScaleDidChange()
{
    // Topic visuals are not touched here. The new generation makes them all outdated at once, and
    // bringVisualsToScaleIn updates them as they come into view, so zooming costs the same on a
    // large map. Link lines are updated at once.
    ++m_scaleGeneration;
    m_visualsBehindScale = visualCount();
    updateCanvasSize();
    for (VLSLinkLineLayer *layer : linkLineLayers())
        layer->viewScaleDidChange();
}

void VLVMapVisualController::bringVisualsToScaleIn(const QRectF &mapRect)
{
    // With no visual behind, this costs nothing, so it can be called for each repaint.
    if (m_visualsBehindScale <= 0 || !m_mapView || mapRect.isEmpty())
        return;
    const auto bring = [this](VLVTopicNodeVisual *visual) {
        // The same visual may be found several times through its shape, parts and connector; the
        // generation lets it count once.
        if (!visual || visual->isRemoved() || visual->scaleGeneration() == m_scaleGeneration)
            return;
        visual->setScaleGeneration(m_scaleGeneration);
        --m_visualsBehindScale;
        visual->updateFrames();
    };
    // The visuals are collected first: setting frames moves items in the
    // index being read.
    const QList<VLVTopicNodeVisual *> found = visualsStandingIn(mapRect);
    for (VLVTopicNodeVisual *visual : found) {
        if (m_visualsBehindScale <= 0)
            break;
        bring(visual);
    }
    // The count is kept by several methods and must not stay negative, or the next scale change
    // would start from a wrong state.
    if (m_visualsBehindScale < 0)
        m_visualsBehindScale = 0;
}

// --- Placements waiting for the view ----------------------------------------------------

namespace {
// The cells of the deferred placements' grid (map units a side) that a
// rectangle of the map touches.
constexpr double DeferredCellSide = 1024;
// A placement reaching over more cells is filed once, under a key of its own
// that every look-up reads.
constexpr qint64 MaximumDeferredCells = 64;
// deferredCellsOf stays between -1000000 and 1000000, so no real cell can share this key.
const QPoint WideDeferredPlacements(std::numeric_limits<int>::min(), std::numeric_limits<int>::min());

QRect deferredCellsOf(const QRectF &r)
{
    // Rounds down, so negative coordinates get cells of their own: x from -10 to 2100 covers the
    // cells -1 to 2. The clamp keeps the conversion to int within range. Both corners belong to
    // the resulting QRect, so its width is the number of cells.
    const auto cell = [](double v) { return int(std::clamp(std::floor(v / DeferredCellSide), -1.0e6, 1.0e6)); };
    return QRect(QPoint(cell(r.left()), cell(r.top())), QPoint(cell(r.right()), cell(r.bottom())));
}
} // namespace

QRectF VLVMapVisualController::placementArea() const
{
    VLSCanvasView *canvas = mapView();
    // A null area means that nothing may wait: without a visible canvas no scrolling would ever
    // finish the placements, and the overview shows the whole map.
    if (!canvas || !canvas->isVisible() || canvas->isShowingOverview())
        return QRectF();
    // Half a view more on each side: what a scroll step or a shape's
    // decorations bring in is placed already.
    const QRectF shown = canvas->visibleRect();
    // A view of 800 x 600 gives an area of 1600 x 1200 around it.
    return shown.adjusted(-shown.width() / 2, -shown.height() / 2, shown.width() / 2, shown.height() / 2);
}

QList<VLMTopicNodeViewModel *> VLVMapVisualController::deferPlacementsOutOfView(
    const QList<VLMTopicNodeViewModel *> &viewModels)
{
    // Splits a jumping result: topics whose old place, new place or connector comes near the view
    // are returned to be placed now, and the rest are recorded with the area they touch. A
    // recorded visual keeps its old frames until someone asks for it or the view comes near.
    const QRectF area = placementArea();
    if (area.isNull())
        return viewModels;
    QList<VLMTopicNodeViewModel *> now;
    // The bounds of a topic's shape where the result puts it.
    const auto boundsOf = [this](VLMTopicNodeViewModel *viewModel) {
        const auto layout = viewModel ? m_viewModel->latestLayout(viewModel) : std::nullopt;
        const auto &shape = viewModel ? viewModel->topicShapeModel() : nullptr;
        return layout && shape ? shape->visualRect().translated(layout->absoluteLocation) : QRectF();
    };
    const auto standing = [](VLVTopicNodeVisual *visual) {
        const VLSTopicVisualLayer *layer = visual ? visual->topicShapeLayer() : nullptr;
        return layer ? layer->frame() : QRectF();
    };
    const auto unite = [](QRectF &into, const QRectF &r) {
        // Null rectangles are skipped, because a topic without a shape or a layer must not pull
        // the reach to the origin.
        if (!r.isNull())
            into = into.isNull() ? r : into.united(r);
    };
    // Siblings follow each other in a result: their parent's reach is
    // found once for them.
    VLMTopicNodeViewModel *lastParent = nullptr;
    QRectF parentReach;
    for (VLMTopicNodeViewModel *viewModel : viewModels) {
        VLVTopicNodeVisual *visual = viewModel ? visualOfNode(viewModel->topicNode()) : nullptr;
        const auto layout = viewModel ? m_viewModel->latestLayout(viewModel) : std::nullopt;
        // Only a complete visual can wait. A new topic, or one whose visual has no layers yet, has
        // nothing on the canvas that could stand in for it.
        if (!visual || !layout || !visual->hasLayers() || visual->isRemoved()
            || visual->topicNodeViewModel() != viewModel || !visual->topicShapeLayer()) {
            now.append(viewModel);
            continue;
        }
        // Its layers where they stand and where they go, and its connector,
        // which runs to its parent's.
        QRectF reach;
        const QRectF going = boundsOf(viewModel);
        unite(reach, going);
        // The old place counts as well: a topic that leaves the view has to be moved away now, or
        // it would stay visible where it no longer belongs.
        unite(reach, standing(visual));
        if (VLMTopicNodeViewModel *parent = viewModel->parentTopicNodeViewModel()) {
            if (parent != lastParent) {
                lastParent = parent;
                parentReach = boundsOf(parent);
                unite(parentReach, standing(visualOfNode(parent->topicNode())));
            }
            unite(reach, parentReach);
        }
        // Reflections and parts outside the shape reach about a shape's
        // height further.
        const double margin = 50 + going.height();
        reach.adjust(-margin, -margin, margin, margin);
        if (reach.isNull() || reach.intersects(area)) {
            now.append(viewModel);
            continue;
        }
        // The new bounds are counted although the visual does not move yet, so the canvas gets its
        // full size and the waiting topic can be scrolled to.
        countBounds(visual, layout->boundsInCanvasCoordinates);
        // A result this large jumps: intents other than a jump are spent.
        VLDTopicNode *node = viewModel->topicNode();
        if (const auto own = VLAnimationIntent::effectiveIntentOf(node);
            own && own->intent() != VLAnimationIntent::VLAnimationIntentJump)
            node->clearAnimationIntent();
        const std::size_t index = m_deferredPlacements.size();
        // The visual keeps its index in the list. That works because entries are only emptied,
        // never moved or erased one by one; the list is cleared as a whole when the last one is
        // taken.
        visual->setDeferredPlacement(qsizetype(index));
        m_deferredPlacements.push_back(DeferredPlacement{reach, viewModel->weak_from_this(), visual});
        ++m_deferredPlacementCount;
        const QRect cells = deferredCellsOf(reach);
        // A record over up to 64 cells is filed under each of them; a larger one, such as that of
        // a child far from its parent, goes under the one wide key.
        if (qint64(cells.width()) * cells.height() > MaximumDeferredCells) {
            m_deferredCells[WideDeferredPlacements].push_back(index);
        } else {
            for (int y = cells.top(); y <= cells.bottom(); ++y) {
                for (int x = cells.left(); x <= cells.right(); ++x)
                    m_deferredCells[QPoint(x, y)].push_back(index);
            }
        }
    }
    return now;
}

void VLVMapVisualController::takeDeferredPlacement(VLVTopicNodeVisual *visual, QList<VLMTopicNodeViewModel *> &due,
                                                   bool withAncestors)
{
    // With ancestors, climbs as long as the parent waits too and stops at the first that does not.
    // The parents are needed because their items draw the connectors to the children.
    while (visual && visual->deferredPlacement() >= 0) {
        DeferredPlacement &entry = m_deferredPlacements[std::size_t(visual->deferredPlacement())];
        visual->setDeferredPlacement(-1);
        // The view model is moved out and the entry emptied before the count is lowered, since
        // taking the last entry clears the list and `entry` with it.
        const auto viewModel = std::exchange(entry, DeferredPlacement{}).viewModel.lock();
        if (--m_deferredPlacementCount == 0)
            clearDeferredPlacements();
        auto *model = static_cast<VLMTopicNodeViewModel *>(viewModel.get());
        // The view model may have been deleted or replaced while its visual waited; there is
        // nothing to place then, and the climb ends.
        if (!model || visual->topicNodeViewModel() != model)
            return;
        due.append(model);
        if (!withAncestors)
            return;
        VLMTopicNodeViewModel *parent = model->parentTopicNodeViewModel();
        visual = parent ? visualOfNode(parent->topicNode()) : nullptr;
    }
}

void VLVMapVisualController::placeDue(const QList<VLMTopicNodeViewModel *> &due)
{
    // Places the collected topics as part of a jump. Callers collect everything first, because
    // placing moves items in the scene and changes the records they were reading.
    if (due.isEmpty() || !m_viewModel)
        return;
    // A visual may wait both alone and within a shifted subtree.
    QList<VLMTopicNodeViewModel *> once;
    once.reserve(due.size());
    QSet<const VLMTopicNodeViewModel *> seen;
    seen.reserve(due.size());
    for (VLMTopicNodeViewModel *viewModel : due) {
        if (!seen.contains(viewModel)) {
            seen.insert(viewModel);
            once.append(viewModel);
        }
    }
    // Keeps placeChangedTopicNodeViewModels from using up pending collapses, which belong to the
    // next real result.
    const bool was = std::exchange(m_placingDeferred, true);
    // Passed as part of a jumping result, so that even a handful of topics jump instead of
    // animating in from their outdated places.
    placeChangedTopicNodeViewModels(once, true);
    m_placingDeferred = was;
}

void VLVMapVisualController::placeDeferredVisual(VLVTopicNodeVisual *visual)
{
    QList<VLMTopicNodeViewModel *> due;
    takeDeferredPlacement(visual, due, true);
    placeDue(due);
}

void VLVMapVisualController::placeDeferredVisualsIn(const QRectF &mapRect)
{
    // Finishes what waits in the part of the map about to be shown. During a placement it does
    // nothing: that one is still changing the records.
    if (!hasDeferredPlacements() || m_placing || mapRect.isEmpty())
        return;
    // The placements filed under the cells the rectangle touches, taken in
    // the order they were made.
    std::vector<std::size_t> near;
    const QRect cells = deferredCellsOf(mapRect);
    const auto take = [&](const QPoint &key) {
        const auto found = m_deferredCells.constFind(key);
        if (found != m_deferredCells.cend())
            near.insert(near.end(), found->cbegin(), found->cend());
    };
    // A rectangle of 3000 x 3000 at the origin touches 9 cells; with only 5 keys filled, reading
    // these 5 is quicker. They include the wide key, which the other branch has to read
    // separately.
    if (qint64(cells.width()) * cells.height() > qint64(m_deferredCells.size())) {
        // A rectangle over more cells than are filled: each filled one is looked at.
        for (auto it = m_deferredCells.cbegin(); it != m_deferredCells.cend(); ++it)
            near.insert(near.end(), it->cbegin(), it->cend());
    } else {
        for (int y = cells.top(); y <= cells.bottom(); ++y) {
            for (int x = cells.left(); x <= cells.right(); ++x)
                take(QPoint(x, y));
        }
        take(WideDeferredPlacements);
    }
    // A record is filed under several cells and so turns up several times. Sorting by index brings
    // duplicates together and restores the order in which the records were made.
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    QList<VLMTopicNodeViewModel *> due;
    for (const std::size_t i : near) {
        // Taking the last record empties the list, and the remaining indices would point past its
        // end.
        if (m_deferredPlacementCount == 0)
            break;
        const DeferredPlacement &entry = m_deferredPlacements[i];
        // A cell may still name a record that was taken, whose visual is null by now, and sharing
        // a cell does not yet mean that the rectangles meet.
        if (entry.visual && entry.reach.intersects(mapRect))
            takeDeferredPlacement(entry.visual, due, true);
    }
    if (!m_deferredSubtrees.isEmpty()) {
        QSet<const VLVTopicNodeVisual *> seen;
        appendWaitingShiftedIn(mapRect, due, seen);
    }
    placeDue(due);
}

void VLVMapVisualController::clearDeferredPlacements()
{
    // Records, count and cells belong together: the cells hold indices into the list and must
    // never outlast it.
    m_deferredPlacements.clear();
    m_deferredPlacementCount = 0;
    m_deferredCells.clear();
}

void VLVMapVisualController::placeAllDeferredVisuals()
{
    if (!hasDeferredPlacements() || m_placing)
        return;
    // For users of the canvas that need each visual in its place, whether it is in view or not.
    QList<VLMTopicNodeViewModel *> due;
    due.reserve(m_deferredPlacementCount);
    // The size is read again at each step because taking the last record clears the list.
    // Ancestors need not be brought along, since they are all in the list themselves.
    for (std::size_t i = 0; i < m_deferredPlacements.size() && m_deferredPlacementCount > 0; ++i) {
        if (VLVTopicNodeVisual *visual = m_deferredPlacements[i].visual)
            takeDeferredPlacement(visual, due, false);
    }
    // Every waiting visual of the shifted subtrees (those placed since stay).
    const auto subtrees = std::exchange(m_deferredSubtrees, {});
    for (auto it = subtrees.cbegin(); it != subtrees.cend(); ++it) {
        const auto top = std::static_pointer_cast<VLMTopicNodeViewModel>(it->top.lock());
        // The node is only a key here; the record is used if its view model still exists and still
        // belongs to that node.
        if (!top || top->topicNode() != it.key())
            continue;
        for (VLMTopicNodeViewModel *viewModel : shownSubtree(top.get())) {
            VLVTopicNodeVisual *visual = visualOfNode(viewModel->topicNode());
            // A visual placed since the shift carries its generation or a later one and already
            // stands where it should.
            if (visual && visual->placedShiftGeneration() < it->generation)
                due.append(viewModel);
        }
    }
    placeDue(due);
}

// --- Subtrees moved as a whole ------------------------------------------------------------

QList<VLMTopicNodeViewModel *> VLVMapVisualController::shownSubtree(VLMTopicNodeViewModel *top) const
{
    // Breadth first: siblings follow each other.
    QList<VLMTopicNodeViewModel *> result;
    // Gathers the top and everything shown below it. The result list serves as its own queue. A
    // child without a matching visual is left out together with all that is below it.
    if (!top)
        return result;
    result.append(top);
    for (qsizetype i = 0; i < result.size(); ++i) {
        // The list grows while it is read, so it is walked by index and not by iterator.
        for (const auto &child : result.at(i)->children()) {
            const VLVTopicNodeVisual *visual = visualOfNode(child->topicNode());
            if (visual && !visual->isRemoved() && visual->topicNodeViewModel() == child.get())
                result.append(child.get());
        }
    }
    return result;
}

qsizetype VLVMapVisualController::shownSubtreeCount(VLMTopicNodeViewModel *top, qsizetype limit) const
{
    if (!top)
        return 0;
    QList<VLMTopicNodeViewModel *> stack{top};
    qsizetype count = 0;
    // Stops one past the limit: with a limit of 100 it returns at most 101, which is enough for
    // the caller to know that the limit is exceeded.
    while (!stack.isEmpty() && count <= limit) {
        VLMTopicNodeViewModel *each = stack.takeLast();
        ++count;
        for (const auto &child : each->children()) {
            const VLVTopicNodeVisual *visual = visualOfNode(child->topicNode());
            if (visual && !visual->isRemoved() && visual->topicNodeViewModel() == child.get())
                stack.append(child.get());
        }
    }
    return count;
}

bool VLVMapVisualController::waitsForPlacement(const VLVTopicNodeVisual *visual) const
{
    return visual && (visual->deferredPlacement() >= 0 || waitsInShiftedSubtree(visual));
}

bool VLVMapVisualController::waitsInShiftedSubtree(const VLVTopicNodeVisual *visual) const
{
    if (m_deferredSubtrees.isEmpty() || !visual || visual->isRemoved())
        return false;
    // Holds the parent while its address is being used in the loop, as parent() hands out a shared
    // pointer.
    std::shared_ptr<VLDTopicNode> node;
    for (const VLDTopicNode *each = visual->topicNode(); each; each = (node = each->parent()).get()) {
        const auto found = m_deferredSubtrees.constFind(each);
        // A shift recorded on the topic or on any ancestor applies if it is newer than the
        // visual's last placement. If the branch was shifted in generation 7, a visual placed in
        // generation 5 waits and one placed in 7 does not.
        if (found != m_deferredSubtrees.cend() && visual->placedShiftGeneration() < found->generation
            && !found->top.expired())
            return true;
    }
    return false;
}

void VLVMapVisualController::appendWaitingWithNeighbours(VLVTopicNodeVisual *visual,
                                                         QList<VLMTopicNodeViewModel *> &due,
                                                         QSet<const VLVTopicNodeVisual *> &seen,
                                                         bool withChildren) const
{
    const auto add = [&](VLVTopicNodeVisual *each) {
        VLMTopicNodeViewModel *model = each ? each->topicNodeViewModel() : nullptr;
        // `seen` is shared between the calls of one collection, so ancestors common to many topics
        // are added once.
        if (!model || each->isRemoved() || !each->hasLayers() || seen.contains(each))
            return;
        seen.insert(each);
        due.append(model);
    };
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    if (!viewModel)
        return;
    // The visual itself is added without asking whether it waits; callers have checked that, or
    // want it placed in any case.
    add(visual);
    // Children come along where the parent is found by its place in the view, because its item
    // draws the connectors that run to them.
    if (withChildren) {
        for (const auto &child : viewModel->children()) {
            VLVTopicNodeVisual *each = visualOfNode(child->topicNode());
            if (each && each->topicNodeViewModel() == child.get() && waitsInShiftedSubtree(each))
                add(each);
        }
    }
    // Climbs to the root and skips ancestors that stand right, instead of stopping there: one
    // placed already may have a waiting ancestor above it.
    for (VLMTopicNodeViewModel *up = viewModel->parentTopicNodeViewModel(); up; up = up->parentTopicNodeViewModel()) {
        VLVTopicNodeVisual *each = visualOfNode(up->topicNode());
        if (each && each->topicNodeViewModel() == up && waitsInShiftedSubtree(each))
            add(each);
    }
}

QList<VLVTopicNodeVisual *> VLVMapVisualController::visualsStandingIn(const QRectF &mapRect) const
{
    QList<VLVTopicNodeVisual *> found;
    QGraphicsScene *scene = m_mapView ? m_mapView->mapScene() : nullptr;
    if (!scene)
        return found;
    // Asks the scene's index, so the cost follows what stands in the rectangle and not the size of
    // the map. A visual can be found more than once, and callers have to cope with that.
    for (QGraphicsItem *item : scene->items(mapRect, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder)) {
        // The item's type makes the static cast valid; generic parts are recognised by a dynamic
        // cast instead.
        if (item->type() == VLSTopicVisualLayer::Type) {
            auto *layer = static_cast<VLSTopicVisualLayer *>(item);
            found.append(layer->topicNodeVisual());
            // The connectors to its children are drawn by this item.
            for (VLSTopicConnectorLayer *connector : layer->hostedConnectors())
                found.append(connector->topicNodeVisual());
        } else if (item->type() == VLSReflectionLayer::Type) {
            found.append(static_cast<VLSReflectionLayer *>(item)->topicNodeVisual());
        } else if (auto *part = dynamic_cast<VLSGenericPartVisualLayer *>(item)) {
            found.append(part->topicNodeVisual());
        }
    }
    return found;
}

void VLVMapVisualController::appendWaitingShiftedIn(const QRectF &mapRect, QList<VLMTopicNodeViewModel *> &due,
                                                    QSet<const VLVTopicNodeVisual *> &seen) const
{
    // Where they stand now, and where those of each distance stand whose
    // place lies in the rectangle.
    QList<QPointF> offsets{QPointF()};
    for (const DeferredSubtree &entry : m_deferredSubtrees) {
        for (const QPointF &offset : entry.offsets) {
            if (!offsets.contains(offset))
                offsets.append(offset);
        }
    }
    for (const QPointF &offset : std::as_const(offsets)) {
        // For a branch waiting to move by (300, 0) and a view of (0, 0, 800 x 600), the search
        // looks in (-300, 0, 800 x 600): a topic standing at x -250 is found there and belongs at
        // 50.
        for (VLVTopicNodeVisual *visual : visualsStandingIn(mapRect.translated(-offset))) {
            if (!seen.contains(visual) && waitsInShiftedSubtree(visual))
                appendWaitingWithNeighbours(visual, due, seen, true);
        }
    }
}

namespace {

// Past so many distances a shifted subtree's visuals may stand apart from
// their places, the subtree is placed whole.
constexpr qsizetype MapVisualMostShiftOffsets = 24;
constexpr qsizetype MapVisualMostSingleWaitsBesideShifts = 4096;

bool mapVisualIsBelow(const VLDTopicNode *node, const VLDTopicNode *top)
{
    // The node itself is not below itself; the walk starts at its parent. The held pointer keeps
    // each parent alive while it is compared.
    std::shared_ptr<VLDTopicNode> held;
    for (const VLDTopicNode *each = node ? (held = node->parent()).get() : nullptr; each;
         each = (held = each->parent()).get()) {
        if (each == top)
            return true;
    }
    return false;
}

} // namespace

QList<VLMTopicNodeViewModel *> VLVMapVisualController::deferShiftedSubtrees(const QList<VLVShiftedSubtree> &shifted,
                                                                            const QRectF &area)
{
    // Records each shifted subtree by its top and the distances its visuals stand from their
    // places, instead of touching every topic in it. Returned are only the topics that must be
    // placed now: the tops, their waiting ancestors, and whatever stands in the area or belongs
    // there.
    QList<VLMTopicNodeViewModel *> now;
    // Visuals waiting alone within a shifted subtree have their reach
    // carried along while they are few; past so many (a large result left
    // most of the map waiting where it already stands) the reach they have
    // and its margin serve.
    const bool carrySingles = m_deferredPlacementCount <= MapVisualMostSingleWaitsBesideShifts;
    QSet<const VLVTopicNodeVisual *> seen;
    // One new generation for the whole result. It is higher than that of any visual placed so far,
    // so everything in these subtrees waits until it is placed again.
    const quint64 generation = ++m_shiftGeneration;
    QList<QPointF> queried;
    for (const VLVShiftedSubtree &subtree : shifted) {
        VLMTopicNodeViewModel *top = subtree.top;
        VLDTopicNode *node = top ? top->topicNode() : nullptr;
        VLVTopicNodeVisual *visual = node ? visualOfNode(node) : nullptr;
        // The top has no usable visual to record the shift under, so its shown topics are all
        // placed now.
        if (!visual || visual->isRemoved() || visual->topicNodeViewModel() != top || !visual->hasLayers()) {
            now += shownSubtree(top);
            continue;
        }
        // Where its waiting visuals stand relative to their places: moved
        // by this result alone, or by it and what waited before.
        QList<QPointF> offsets{subtree.shift};
        const auto addOffset = [](QList<QPointF> &list, QPointF offset) {
            if (!list.contains(offset))
                list.append(offset);
        };
        std::shared_ptr<VLDTopicNode> held;
        // Ancestors are asked too, as a shift waiting higher up applies to this subtree as well.
        for (const VLDTopicNode *each = node; each; each = (held = each->parent()).get()) {
            const auto found = m_deferredSubtrees.constFind(each);
            if (found == m_deferredSubtrees.cend() || found->top.expired())
                continue;
            for (const QPointF &offset : found->offsets)
                addOffset(offsets, offset + subtree.shift);
        }
        // The waiting subtrees within it moved along.
        QList<QPointF> within;
        for (auto it = m_deferredSubtrees.begin(); it != m_deferredSubtrees.end(); ++it) {
            if (it.key() == node || !mapVisualIsBelow(it.key(), node))
                continue;
            // The records inside the subtree keep their own entries but now lie further from their
            // places by this shift.
            for (QPointF &offset : it->offsets) {
                offset += subtree.shift;
                addOffset(within, offset);
            }
        }
        if (offsets.size() + within.size() > MapVisualMostShiftOffsets) {
            // Each distance costs one search of the scene whenever the view moves. Past the limit
            // the records of the subtree are dropped and all of its shown topics are placed now.
            for (auto it = m_deferredSubtrees.begin(); it != m_deferredSubtrees.end();) {
                if (it.key() == node || mapVisualIsBelow(it.key(), node))
                    it = m_deferredSubtrees.erase(it);
                else
                    ++it;
            }
            now += shownSubtree(top);
            continue;
        }
        DeferredSubtree &entry = m_deferredSubtrees[node];
        // Held weakly: a subtree removed while it waits simply stops counting, which the expired()
        // tests rely on.
        entry.top = top->weak_from_this();
        entry.generation = generation;
        entry.offsets = offsets;
        for (DeferredPlacement &single : m_deferredPlacements) {
            if (!carrySingles)
                break;
            if (single.visual
                && (single.visual->topicNode() == node || mapVisualIsBelow(single.visual->topicNode(), node)))
                single.reach = single.reach.united(single.reach.translated(subtree.shift));
        }
        // The map reaches as far as the subtree went.
        if (m_visibleBoundsValid)
            m_visibleBounds = unitePoints(m_visibleBounds, m_visibleBounds.translated(subtree.shift));
        // The top joins its parent, placed by this result, by a connector
        // its parent draws.
        appendWaitingWithNeighbours(visual, now, seen, false);
        for (const QPointF &offset : std::as_const(offsets))
            addOffset(queried, offset);
        for (const QPointF &offset : std::as_const(within))
            addOffset(queried, offset);
    }
    // What stands in view now, and what stands where the view shows its
    // place.
    if (!queried.isEmpty())
        queried.prepend(QPointF());
    for (const QPointF &offset : std::as_const(queried)) {
        for (VLVTopicNodeVisual *each : visualsStandingIn(area.translated(-offset))) {
            // Only what is still waiting counts; topics placed correctly may stand in the same
            // area and need nothing.
            if (!seen.contains(each) && waitsInShiftedSubtree(each))
                appendWaitingWithNeighbours(each, now, seen, true);
        }
    }
    return now;
}
