/*
 * Shows the controls of the focused topic on the canvas and acts on presses on them. Pointer moves
 * choose the focus, which lives in the canvas; a refresh then asks the topic's visual for one
 * rectangle per side, places four reusable layers and an indicator layer there, and registers tool
 * tips. Those same rectangles feed back into the choice of focus, so the pointer can travel from
 * topic to control without losing it. A press is matched against the control frames and either
 * starts a move or graft at once or waits for the release. A selection observer refreshes the
 * controls when the focused topic's selected state flips, because control frames depend on it.
 */
#include "canvas/interaction/VLSTopicControls.h"
#include "canvas/interaction/VLSCanvasCursorRects.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLSTopicControlLayer.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"

#include <QGraphicsScene>
#include <QMetaMethod>

#include <algorithm>

VL_LOGGER(VLSTopicControls)

namespace {
// Control layers stand above every layer of the map.
constexpr double kTopicControlsZValue = 1e15;

// The terminating hook may be unset, which counts as not terminating.
bool topicControlsAppTerminating()
{
    const auto &terminating = VLDocumentServices::shared().applicationIsTerminating;
    return terminating && terminating();
}
} // namespace

// The layers start transparent and outside any scene; placeLayer adds each one when it is first
// needed. The side number 0 to 3 doubles as the layer's Kind and as the argument of
// getFrameForControlsAtSide, so the three numberings have to stay aligned.
VLSTopicControls::VLSTopicControls(VLSCanvasMouseDispatch *dispatch) : m_dispatch(dispatch)
{
    m_toolTipTags.fill(NoToolTipTag);
    for (int side = 0; side < 4; ++side) {
        m_layers[size_t(side)] = new VLSTopicControlLayer(canvas(), VLSTopicControlLayer::Kind(side));
        m_layers[size_t(side)]->setOpacity(0);
    }
    m_indicator = new VLSTopicControlLayer(canvas(), VLSTopicControlLayer::AttachedShapesIndicator);
    m_indicator->setOpacity(0);
}

// The observation goes first because its block captures this object, and the tool tips go because
// their text callbacks capture it too.
VLSTopicControls::~VLSTopicControls()
{
    stopObservingSelection();
    removeToolTips();
    // Deleting an item takes it out of its scene.
    for (VLSTopicControlLayer *layer : m_layers)
        delete layer;
    delete m_indicator;
}

VLSCanvasView *VLSTopicControls::canvas() const
{
    return m_dispatch->canvas();
}

// Looked up afresh on each call, so no visual is kept across a change of map or layout. Null
// without a focused topic or a visual controller.
VLVTopicNodeVisual *VLSTopicControls::focussedVisual() const
{
    VLDTopicNode *node = canvas()->currentFocussedTopicNode();
    VLVMapVisualController *controller = canvas()->mapVisualController();
    return node && controller ? controller->getTopicVisualForTopicNode(node) : nullptr;
}

bool VLSTopicControls::focussedTopicIsSelected() const
{
    VLDTopicNode *node = canvas()->currentFocussedTopicNode();
    const auto view = node ? node->view() : nullptr;
    return view && view->isSelected();
}

// --- The press ---------------------------------------------------------------------------------------

bool VLSTopicControls::dealWithTopicControls(const VLSMouseEvent &event)
{
    // Returns true when the press is used up and the caller should do nothing more with it. Frames
    // are compared in layer points, at the topic's present selection state, and the first control
    // that takes the press wins.
    const bool presenting = m_dispatch->isPresenting();
    VLVTopicNodeVisual *visual = focussedVisual();
    if (!visual)
        return false;
    const QPointF L = m_dispatch->layerPointForEvent(event);
    const bool selected = focussedTopicIsSelected();
    const auto controls = visual->topicControls();
    for (const auto &control : controls) {
        if (!control || !control->frameWhenSelected(selected).contains(L))
            continue;
        switch (control->controlId()) {
        case VLSTopicControl::Move:
            // While presenting, a press on the move or graft control does nothing but still counts
            // as handled.
            if (!presenting)
                m_dispatch->trackMoveOperationWithEvent(event);
            return true;
        case VLSTopicControl::Graft:
            if (!presenting)
                emit m_dispatch->beginGraftOperationWithEvent(event);
            return true;
        case VLSTopicControl::UnlockWidth:
        case VLSTopicControl::UnlockHeight:
            // This continue belongs to the for loop, not the switch: while presenting, an unlock
            // control lets the press through to any later control under the same point, and to the
            // caller if there is none.
            if (presenting)
                continue;
            unlockWithEvent(control->controlId(), event);
            return true;
        case VLSTopicControl::Collapse:
        case VLSTopicControl::Expand:
            collapseOrExpandWithEvent(control->controlId(), event);
            return true;
        default:
            continue;
        }
    }
    return false;
}

namespace {
// Carries a single callback for the release and ignores drags, so the pointer may leave the
// control and come back before the button goes up.
class VLSTopicControlReleaseTracker : public VLSMouseTracker
{
public:
    std::function<void(const VLSMouseEvent &)> released;
    void mouseDragged(const VLSMouseEvent &) override {}
    void mouseReleased(const VLSMouseEvent &event) override
    {
        if (released)
            released(event);
    }
};

// The first control of `controlId` of the canvas's focused topic, hit by
// the layer point at the selection state of now.
bool topicControlHit(VLSCanvasView *canvas, int controlId, const QPointF &layerPoint)
{
    VLDTopicNode *node = canvas->currentFocussedTopicNode();
    VLVMapVisualController *controller = canvas->mapVisualController();
    VLVTopicNodeVisual *visual = node && controller ? controller->getTopicVisualForTopicNode(node) : nullptr;
    if (!visual)
        return false;
    const auto view = node->view();
    const bool selected = view && view->isSelected();
    const auto controls = visual->topicControls();
    return std::any_of(controls.cbegin(), controls.cend(), [&](const auto &control) {
        return control && control->controlId() == controlId
               && control->frameWhenSelected(selected).contains(layerPoint);
    });
}
} // namespace

// Runs the action like a push button: only if the release lands on a control of the same id and
// the focus is still the topic that was pressed. Sliding off before letting go cancels it.
void VLSTopicControls::onReleaseOverControl(int controlId,
                                            const std::function<void(VLDTopicNode *, const VLSMouseEvent &)> &action)
{
    VLDTopicNode *node = canvas()->currentFocussedTopicNode();
    // The shared pointer keeps the topic alive until the tracker is gone, so comparing it with the
    // current focus at release cannot match a new topic at a reused address. Without a focus at
    // the press, the release does nothing.
    const std::shared_ptr<VLObject> hold = node ? node->shared_from_this() : nullptr;
    auto tracker = std::make_unique<VLSTopicControlReleaseTracker>();
    tracker->released = [this, hold, controlId, action](const VLSMouseEvent &release) {
        auto *focussed = static_cast<VLDTopicNode *>(hold.get());
        if (!focussed || canvas()->currentFocussedTopicNode() != focussed)
            return;
        if (!topicControlHit(canvas(), controlId, m_dispatch->layerPointForEvent(release)))
            return;
        // The action runs before the visual's controls are rebuilt, and the layers are refreshed
        // last, so that they are placed from the new control frames.
        action(focussed, release);
        // The control changes at once, not only after the next layout pass.
        if (VLVTopicNodeVisual *visual = focussedVisual())
            visual->refreshTopicControls();
        refreshDisplayOfTopicControls();
    };
    m_dispatch->beginTracking(std::move(tracker));
}

// An empty QVariant clears a stored size. Width covers the text width and the image's left and
// right widths; height covers the text height and the image's top and bottom heights.
void VLSTopicControls::unlockWithEvent(int controlId, const VLSMouseEvent &)
{
    onReleaseOverControl(controlId, [controlId](VLDTopicNode *focussed, const VLSMouseEvent &) {
        const auto view = focussed->view();
        if (!view)
            return;
        if (controlId == VLSTopicControl::UnlockWidth) {
            view->setPreferredTextWidth(QVariant());
            view->setImageLeftWidth(QVariant());
            view->setImageRightWidth(QVariant());
        } else {
            VLLogDebug(QStringLiteral("Unlocking topic height"));
            view->setPreferredTextHeight(QVariant());
            view->setImageTopHeight(QVariant());
            view->setImageBottomHeight(QVariant());
        }
    });
}

void VLSTopicControls::collapseOrExpandWithEvent(int controlId, const VLSMouseEvent &event)
{
    VLDTopicNode *node = canvas()->currentFocussedTopicNode();
    // A connected receiver takes over the whole gesture at the press, and the release handling
    // below is then not set up.
    if (m_dispatch->isSignalConnected(
            QMetaMethod::fromSignal(&VLSCanvasMouseDispatch::collapseExpandControlWithEvent))) {
        emit m_dispatch->collapseExpandControlWithEvent(controlId, node, event);
        return;
    }
    // Control alone on the release (or a right release) asks for the levels
    // menu instead; the expand control expands first.  Shift on the expand
    // control's release shows exactly one level.
    onReleaseOverControl(controlId, [this, controlId](VLDTopicNode *focussed, const VLSMouseEvent &release) {
        // With the collapse control, a release that asks for the menu shows it without collapsing
        // anything. With the expand control the request is passed along as a flag, together with
        // the Shift state.
        const bool levelsMenu = release.isControlAlone() || release.button == Qt::RightButton;
        if (controlId == VLSTopicControl::Expand)
            canvas()->expandTopicNodeFromControl(focussed, levelsMenu, release.modifiers & Qt::ShiftModifier);
        else if (levelsMenu)
            canvas()->showLevelsContextMenu();
        else
            canvas()->collapseTopicNodeFromControl(focussed);
    });
}

// --- Hover -------------------------------------------------------------------------------------------

void VLSTopicControls::mouseMoved(const VLSMouseEvent &event)
{
    // The focus stays as it is while the application quits, while a title is being edited and
    // while no visual controller exists; the last check also protects focusForLayerPoint, which
    // uses the controller unchecked.
    if (topicControlsAppTerminating())
        return;
    if (VLCanvasViewController *controller = canvas()->mapViewController(); controller && controller->editingVisual())
        return;
    if (!canvas()->mapVisualController())
        return;
    VLDTopicNode *focus = focusForLayerPoint(m_dispatch->layerPointForEvent(event));
    // Moves within the same focus change nothing, which spares rebuilding layers and tool tips on
    // each mouse event.
    if (focus != canvas()->currentFocussedTopicNode())
        setFocussedTopicNode(focus);
}

// Topics near a layer point, closest first. The scene query works in map coordinates, so the point
// is divided by the scale: at scale 2, layer point (200, 100) with distance 10 searches x 90 to
// 110 and y 40 to 60 on the map.
QList<VLDTopicNode *> VLSTopicControls::orderedTopicNodesWithinDistance(double distance,
                                                                        const QPointF &layerPoint) const
{
    QList<VLDTopicNode *> result;
    VLVMapVisualController *controller = canvas()->mapVisualController();
    QGraphicsScene *scene = canvas()->holderLayer()->scene();
    if (!controller || !scene)
        return result;
    const QPointF P = layerPoint / controller->scaleFactor();
    const QRectF area(P.x() - distance, P.y() - distance, 2 * distance, 2 * distance);
    struct Found
    {
        int closeness;
        VLDTopicNode *node;
    };
    QList<Found> found;
    const auto items = scene->items(area, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    for (QGraphicsItem *item : items) {
        if (item->type() != VLSTopicVisualLayer::Type)
            continue;
        auto *layer = static_cast<VLSTopicVisualLayer *>(item);
        VLVTopicNodeVisual *visual = layer->topicNodeVisual();
        VLDTopicNode *node = visual ? visual->topicNode() : nullptr;
        // Skips a layer whose visual is not the one the controller currently holds for that topic,
        // so a topic is not reported through an outdated visual.
        if (!node || controller->getTopicVisualForTopicNode(node) != visual)
            continue;
        // The query only narrows the candidates by bounding rectangle; the layer itself measures
        // the closeness, and a negative answer drops the topic.
        const int closeness = layer->closenessToPoint(layerPoint, unsigned(distance));
        if (closeness >= 0)
            found.append({closeness, node});
    }
    // The scene returns items topmost first and the sort is stable, so of two equally close topics
    // the one on top comes first.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found &a, const Found &b) { return a.closeness < b.closeness; });
    result.reserve(found.size());
    for (const Found &f : std::as_const(found))
        result.append(f.node);
    return result;
}

// Tries four rules in order and returns at the first that applies; null means the focus should be
// cleared. The early rules favour what is already focused or selected, which keeps the controls
// from jumping to a neighbour as the pointer passes.
VLDTopicNode *VLSTopicControls::focusForLayerPoint(const QPointF &L) const
{
    VLDTopicNode *focussed = canvas()->currentFocussedTopicNode();
    // 1. The pointer on its way from the topic to its controls keeps them.
    if (focussed) {
        for (int side = 0; side < 4; ++side) {
            QRectF r = m_controlsRects[size_t(side)];
            if (r.isNull())
                continue;
            // Each side's rectangle grows by 8 all round and by 10 more in one direction: right,
            // left, down and up for sides 0 to 3. For side 0, a rectangle at x 100 with width 20
            // reaches from 92 to 138.
            r.adjust(-8, -8, 8, 8);
            switch (side) {
            case 0:
                r.setWidth(r.width() + 10);
                break;
            case 1:
                r.setX(r.x() - 10);
                break; // keeps the right edge: x − 10, width + 10
            case 2:
                r.setHeight(r.height() + 10);
                break;
            case 3:
                r.setY(r.y() - 10);
                break;
            default:
                break;
            }
            if (r.contains(L))
                return focussed;
        }
    }
    // 2. A selected topic close by.
    const QList<VLDTopicNode *> near = orderedTopicNodesWithinDistance(10, L);
    VLDTopicNode *selectedNear = nullptr;
    for (VLDTopicNode *node : near) {
        const auto view = node->view();
        // Boundaries are passed over, but a selected link line can take the focus here, unlike in
        // the last rule.
        if (view && view->isSelected() && !node->isBoundary())
            selectedNear = node;
    }
    if (selectedNear)
        return selectedNear;
    // 3. Still on the focused topic.
    if (focussed && !focussed->isBoundary()) {
        VLVMapVisualController *controller = canvas()->mapVisualController();
        if (VLVTopicNodeVisual *visual = controller->getTopicVisualForTopicNode(focussed)) {
            // Layer frames are in map coordinates, so the point is scaled down first. In the
            // overview, hidden layers count as well.
            const QPointF P = L / controller->scaleFactor();
            for (VLLayer *layer : visual->reverseOrderedLayers()) {
                if ((layer->isVisible() || canvas()->isShowingOverview()) && layer->frame().contains(P))
                    return focussed;
            }
        }
    }
    // 4. The nearest topic within reach.
    for (VLDTopicNode *node : orderedTopicNodesWithinDistance(25, L)) {
        // The reach of 25 is wider than the 10 used for selected topics, so an unselected topic
        // gains the focus from further away once the earlier rules have failed.
        if (!node->isBoundary() && !node->isLinkLine())
            return node;
    }
    return nullptr;
}

void VLSTopicControls::setFocussedTopicNode(VLDTopicNode *node)
{
    canvas()->setCurrentFocussedTopicNode(node);
    // Hiding comes first because the refresh may return early, for example while the document is
    // about to be saved, and the old topic's controls would otherwise stay visible.
    hideAll();
    refreshDisplayOfTopicControls();
}

// --- Refreshing ----------------------------------------------------------------------------------------

void VLSTopicControls::hideAll()
{
    for (VLSTopicControlLayer *layer : m_layers)
        layer->setOpacity(0);
    m_indicator->setOpacity(0);
}

// Resetting each tag makes repeated calls harmless.
void VLSTopicControls::removeToolTips()
{
    for (qint64 &tag : m_toolTipTags) {
        if (tag != NoToolTipTag) {
            canvas()->removeToolTip(tag);
            tag = NoToolTipTag;
        }
    }
}

// Does nothing without a document, just before a save, or for document types other than
// interactive and theme editor; the layers then keep the state they have.
void VLSTopicControls::refreshDisplayOfTopicControls()
{
    VLDMap *map = canvas()->map();
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    if (!document || document->isAboutToBeSaved())
        return;
    const int type = document->documentType();
    if (type != VLPersistentDocument::InteractiveDocumentType && type != VLPersistentDocument::ThemeEditorDocumentType)
        return;
    reallyRefreshDisplayOfTopicControls();
}

// Puts a layer at a rectangle given in layer points and makes it visible. The layer follows the
// holder layer's scene, leaving an earlier scene before it joins the new one.
void VLSTopicControls::placeLayer(VLSTopicControlLayer *layer, const QRectF &layerRect)
{
    VLVMapVisualController *controller = canvas()->mapVisualController();
    layer->setLayerRect(layerRect, controller ? controller->scaleFactor() : 1.0);
    QGraphicsScene *scene = canvas()->holderLayer()->scene();
    if (scene && layer->scene() != scene) {
        if (layer->scene())
            layer->scene()->removeItem(layer);
        scene->addItem(layer);
    }
    layer->setZValue(kTopicControlsZValue);
    layer->update();
    layer->setOpacity(1);
}

void VLSTopicControls::reallyRefreshDisplayOfTopicControls()
{
    removeToolTips();
    VLVTopicNodeVisual *visual = focussedVisual();
    // Recorded even when nothing is shown, because selectionChanged compares against it to decide
    // whether a refresh is due.
    m_focusWasSelected = focussedTopicIsSelected();
    if (!visual || visual->editingView()) {
        hideAll();
        return;
    }
    for (int side = 0; side < 4; ++side) {
        const QRectF rect = visual->getFrameForControlsAtSide(side);
        // Null rectangles are stored too, so that focusForLayerPoint skips a side that has no
        // controls now.
        m_controlsRects[size_t(side)] = rect;
        if (rect.isNull())
            m_layers[size_t(side)]->setOpacity(0);
        else
            placeLayer(m_layers[size_t(side)], rect);
    }
    // The attached-shapes indicator.
    const auto lines = VLSTopicControlLayer::indicatorLines(canvas());
    if (lines.isEmpty()) {
        m_indicator->setOpacity(0);
    } else {
        QRectF bounds;
        for (const auto &line : lines) {
            const QRectF piece = QRectF(line.from, line.to).normalized();
            bounds = bounds.isNull() ? piece : bounds.united(piece);
        }
        // A level or upright line has a rectangle without height or width, so the margin gives it
        // some area: a line from (10, 5) to (30, 5) becomes a 22 by 2 rectangle at (9, 4).
        placeLayer(m_indicator, bounds.adjusted(-1, -1, 1, 1));
    }
    // Tool tips, in map coordinates.
    VLVMapVisualController *controller = canvas()->mapVisualController();
    const double s = controller ? controller->scaleFactor() : 1.0;
    const bool selected = m_focusWasSelected;
    const auto controls = visual->topicControls();
    for (const auto &control : controls) {
        const int id = control ? control->controlId() : -1;
        // The tag array is indexed by control id, and ids outside 0 to 5 get no tool tip.
        if (id < 0 || id > 5)
            continue;
        const QRectF frame = control->frameWhenSelected(selected);
        // Control frames are in layer points: at scale 2, a 20 by 20 frame at (200, 100) becomes
        // 10 by 10 at (100, 50).
        const QRectF mapRect(frame.topLeft() / s, frame.size() / s);
        // If two controls share an id, the later one replaces the earlier one's tool tip, so no
        // registered tag is lost.
        if (m_toolTipTags[size_t(id)] != NoToolTipTag)
            canvas()->removeToolTip(m_toolTipTags[size_t(id)]);
        // The callback keeps only the id and looks the text up when asked, so it holds no pointer
        // to a control that a refresh may have replaced.
        m_toolTipTags[size_t(id)] =
            canvas()->addToolTipRect(mapRect, canvas(), [this, id] { return tooltipForControlId(id); });
    }
}

QString VLSTopicControls::tooltipForControlId(int controlId) const
{
    VLVTopicNodeVisual *visual = focussedVisual();
    if (!visual)
        return QString();
    for (const auto &control : visual->topicControls()) {
        if (control && control->controlId() == controlId)
            return control->tooltip();
    }
    return QString();
}

// Finds the control id by its tag. The early return matters because unused slots hold
// NoToolTipTag, and searching for that value would match the first unused slot.
QString VLSTopicControls::stringForToolTip(qint64 tag) const
{
    if (tag == NoToolTipTag)
        return QString();
    for (int id = 0; id < 6; ++id) {
        if (m_toolTipTags[size_t(id)] == tag)
            return tooltipForControlId(id);
    }
    return QString();
}

// --- Selection and removal ---------------------------------------------------------------------------------

void VLSTopicControls::observeSelection()
{
    const auto current = canvas()->map() ? canvas()->map()->shared_from_this() : nullptr;
    // Calling this again for the same map keeps the existing observation instead of adding a
    // second one. With no map, any earlier observation is dropped.
    if (current == m_observedMap.lock() && current)
        return;
    stopObservingSelection();
    if (!current)
        return;
    m_observedMap = current;
    // The registered observer is the dispatch object, not this one, so stopObservingSelection has
    // to remove it under the same observer and key.
    current->addObserver(
        m_dispatch, QStringLiteral("selectedTopicNodes"),
        VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { selectionChanged(); }), 0);
}

void VLSTopicControls::stopObservingSelection()
{
    // The map is held weakly: if it is already gone, there is nothing to remove and only the
    // reference is reset.
    if (const auto map = m_observedMap.lock())
        VLKVONotification::removeObservations(map.get(), m_dispatch, QStringLiteral("selectedTopicNodes"), nullptr);
    m_observedMap.reset();
}

// Link lines and cursor rectangles are updated on each selection change, even without a focused
// topic. The controls are refreshed only when the focused topic itself was selected or deselected.
void VLSTopicControls::selectionChanged()
{
    // A selected link line shows its vertex handles.
    m_dispatch->updateLinkLineSelection();
    // The selected topics' resize places move with the selection.
    m_dispatch->cursorRects()->invalidateCursorRectsForView();
    if (!canvas()->currentFocussedTopicNode())
        return;
    if (focussedTopicIsSelected() != m_focusWasSelected)
        refreshDisplayOfTopicControls();
}

// Clears the focus if it is the topic being removed, so that later lookups do not reach a topic
// that is going away. Other topics leave the controls untouched.
void VLSTopicControls::topicNodeBeingRemoved(VLDTopicNode *node)
{
    if (node && node == canvas()->currentFocussedTopicNode()) {
        canvas()->setCurrentFocussedTopicNode(nullptr);
        removeToolTips();
        hideAll();
    }
}

void VLSTopicControls::mapWillChange()
{
    removeToolTips();
    hideAll();
    // Rectangles of the old map would otherwise still hold the focus for a pointer that happens to
    // be over them.
    m_controlsRects.fill(QRectF());
    stopObservingSelection();
}
