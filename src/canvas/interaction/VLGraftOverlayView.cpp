/*
 * Takes topic trees dragged over the map, previews where they would go and performs the drop. Drag
 * events and a repeating timer feed the pointer position to updateFromCurrentMousePosition, which
 * picks the target; computePreview then sets the side and the anchor point. The drop reads this
 * shared state through getSubtopicsIndex, so it lands where the last preview was drawn. Pointer
 * positions and topic bounds are in map units, while the preview paths and m_lastDrawnRect are map
 * units times zoom. A drop checks the trees first and then changes the map.
 */
#include "canvas/interaction/VLGraftOverlayView.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLGeometryFunctions.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLCopiedLinkLines.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLMovedBranches.h"
#include "platform/VLArchiver.h"
#include "platform/VLException.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"

#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QHash>
#include <QMimeData>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QtMath>

#include <cmath>
#include <limits>

VL_LOGGER(VLGraftOverlayView)

const QString RefreshTopicControlsNotification = QStringLiteral("RefreshTopicControls");

const QString VLGraftOverlayView::TopicTreeType = QStringLiteral("VLTopicNodeTreePboardType");
const QString VLGraftOverlayView::ToolbarDragTopicViewClassName = QStringLiteral("VLToolbarDragTopicView");

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

// Both keys are written into the view dictionary of a dropped tree before nodes are made from it.
const QString kGraftLayoutGroup = QStringLiteral("layoutGroup");
const QString kGraftManualLocation = QStringLiteral("manualLocation");
// Largest distance (map units) of a topic from the pointer for it to be the target.
constexpr float kGraftMaxDistance = 120.0f;
// These lengths are in map units: the stub from a radial topic, the ghost box's length and half
// its height, and the gap between anchor and ghost. The preview multiplies them by the zoom.
constexpr double kGraftRadialStub = 20.0;
constexpr double kGraftGhostLength = 75.0;
constexpr double kGraftGhostHalfWidth = 7.0;
constexpr double kGraftGhostGap = 10.0;

NodePtr graftShared(VLDTopicNode *node)
{
    // shared_from_this needs a node that is already held by a shared_ptr. The cast brings the base
    // pointer back to the node type.
    return node ? std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()) : nullptr;
}

double graftDot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// The layout engine's record of a node, when the canvas's layout has one.
VLMLayoutData *graftLayoutRecord(VLVMapVisualController *owner, VLDTopicNode *node)
{
    VLMTopicNodeViewModel *viewModel = owner ? owner->getTopicNodeViewModelForTopicNode(node) : nullptr;
    // Null also when the layout data is of another type. The raw pointer does not keep the record
    // alive, so use it at once and do not store it.
    return viewModel ? dynamic_cast<VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
}

int graftOrientation(VLDTopicNode *node)
{
    const auto view = node ? node->view() : nullptr;
    const auto settings = view ? view->axisLayoutSettings() : nullptr;
    // A missing node, view or settings counts as orientation 0, which the code below treats as
    // children to the right.
    return settings ? settings->orientation() : 0;
}

bool graftIsHorizontal(VLDTopicNode *node)
{
    const auto view = node ? node->view() : nullptr;
    const auto settings = view ? view->axisLayoutSettings() : nullptr;
    // Horizontal refers to the axis along which siblings are lined up: getSubtopicsIndex then
    // compares x positions, and the children sit above or below.
    return settings && settings->isHorizontal();
}

bool graftIsRadial(VLDTopicNode *node)
{
    const auto view = node ? node->view() : nullptr;
    return view && view->layoutMode() == 1;
}

// Where the connectors of a node's children leave it (map units).
QPointF graftChildrenConnectionPoint(VLVMapVisualController *owner, VLDTopicNode *node)
{
    const auto view = node->view();
    const auto settings = view ? view->axisLayoutSettings() : nullptr;
    if (VLMLayoutData *record = graftLayoutRecord(owner, node); record && settings) {
        const int id = VLMLayoutData::connectionIdForUnitPoint(settings->childrenOrigin());
        // Ids from 4 upwards are not used with the record; such a node takes the box side below,
        // as if it had no record.
        if (id < 4)
            return record->absoluteLocation() + record->connectionPointForConnectionId(id);
    }
    // Without the engine's record: the middle of the box's side facing the children.
    const QRectF box = owner->boundsForTopicNode(node);
    switch (graftOrientation(node)) {
    case 0:
        return {box.right(), box.center().y()};
    case 2:
        return {box.center().x(), box.top()};
    case 3:
        return {box.center().x(), box.bottom()};
    default:
        return {box.left(), box.center().y()};
    }
}

bool graftIsSelfOrAncestorOf(const VLDTopicNode *candidate, const VLDTopicNode *node)
{
    // Walks up from the node itself, so a node counts as its own ancestor. This is what keeps a
    // branch from being dropped into itself.
    for (NodePtr walk = node ? graftShared(const_cast<VLDTopicNode *>(node)) : nullptr; walk; walk = walk->parent()) {
        if (walk.get() == candidate)
            return true;
    }
    return false;
}

// Dragged trees are outside input: every node a dictionary with a known
// type code, its view, topic and children of the expected kinds.
bool graftTreeIsWellFormed(const QVariant &value, int depth, int *height)
{
    // The depth limit is tested before going further down, so deeply nested data cannot exhaust
    // the stack.
    if (value.typeId() != QMetaType::QVariantMap || depth > VLArchiver::MaximumDepth)
        return false;
    const QVariantMap node = value.toMap();
    bool ok = false;
    // toInt sets ok to false for a missing or unreadable code. That is needed because it also
    // returns 0, which could pass for a real type.
    const int type = node.value(VLDTopicNode::TopicNodeTypeKey).toInt(&ok);
    if (!ok || type < VLDTopicNode::TopicType || type > VLDTopicNode::LinkLineType)
        return false;
    for (const QString &key : {VLDTopicNode::ViewKey, VLDTopicNode::TopicKey}) {
        // Both entries may be absent, but if present they have to be dictionaries, as the drop
        // code reads them as such.
        if (node.contains(key) && node.value(key).typeId() != QMetaType::QVariantMap)
            return false;
    }
    const QVariant children = node.value(VLDTopicNode::ChildrenKey);
    if (children.isValid() && children.typeId() != QMetaType::QVariantList)
        return false;
    int below = 0;
    for (const QVariant &child : children.toList()) {
        int childHeight = 0;
        if (!graftTreeIsWellFormed(child, depth + 1, &childHeight))
            return false;
        below = std::max(below, childHeight);
    }
    *height = below + 1;
    return true;
}

// The dragged dictionary, or nullopt (logged) for anything that is not one
// whole topic tree.  `heights` gets each top-level tree's height.
std::optional<QVariantMap> graftReadTrees(const QByteArray &bytes, QList<int> &heights)
{
    QString error;
    const std::optional<QVariant> value = VLArchiver::unarchiveObjectWithData(bytes, &error);
    if (!value) {
        VLLogWarn(QStringLiteral("The dragged topics cannot be read: %1").arg(error));
        return std::nullopt;
    }
    if (value->typeId() != QMetaType::QVariantMap) {
        VLLogWarn(QStringLiteral("The dragged topics are no dictionary"));
        return std::nullopt;
    }
    const QVariantMap trees = value->toMap();
    const QVariant top = trees.value(VLDMap::CopiedTopLevelTopicsKey);
    const QVariant lines = trees.value(VLDMap::CopiedLinkLinesKey);
    // The list of trees is required; the list of link lines may be missing.
    if (top.typeId() != QMetaType::QVariantList || (lines.isValid() && lines.typeId() != QMetaType::QVariantList)) {
        VLLogWarn(QStringLiteral("The dragged topics hold no list of trees"));
        return std::nullopt;
    }
    for (const QVariant &tree : top.toList()) {
        int height = 0;
        if (!graftTreeIsWellFormed(tree, 0, &height)) {
            VLLogWarn(QStringLiteral("The dragged topics hold a tree of unexpected form"));
            return std::nullopt;
        }
        // Appended in the order of the trees, so heights and trees share their index in
        // performDragOperation.
        heights.append(height);
    }
    for (const QVariant &line : lines.toList()) {
        if (line.typeId() != QMetaType::QVariantMap) {
            VLLogWarn(QStringLiteral("The dragged topics hold a link line of unexpected form"));
            return std::nullopt;
        }
    }
    return trees;
}

} // namespace

std::optional<QVariantMap> VLGraftOverlayView::readDraggedTrees(const QByteArray &bytes, QList<int> *heights)
{
    QList<int> measured;
    std::optional<QVariantMap> trees = graftReadTrees(bytes, measured);
    // After a refusal this holds the heights of the trees read before the bad one, so test the
    // returned value first.
    if (heights)
        *heights = measured;
    return trees;
}

VLGraftOverlayView::VLGraftOverlayView(VLSCanvasView *canvas) : VLSCanvasOverlay(canvas)
{
    m_owner = canvas ? canvas->mapVisualController() : nullptr;
    // While this flag is set, Qt does not call paint for the item.
    setFlag(QGraphicsItem::ItemHasNoContents, false);
    setAcceptDrops(true);
    m_periodic = new QTimer(this);
    m_periodic->setInterval(PeriodicUpdateInterval);
    // Works the preview out again for the last known pointer position, so it follows changes in
    // layout or zoom while the pointer rests.
    connect(m_periodic, &QTimer::timeout, this, [this] {
        if (!m_drawingDisabled && m_owner)
            updateFromCurrentMousePosition(m_lastMapPoint);
    });
}

VLGraftOverlayView::~VLGraftOverlayView() = default;

VLVMapVisualController *VLGraftOverlayView::ownerViewController() const
{
    return m_owner.data();
}

bool VLGraftOverlayView::isUpdatingPeriodically() const
{
    return m_periodic->isActive();
}

double VLGraftOverlayView::zoom() const
{
    // Falls back to 1 without a controller, so divisions by the zoom still work after goAway has
    // cleared it.
    return m_owner ? m_owner->scaleFactor() : 1.0;
}

QRectF VLGraftOverlayView::boundingRect() const
{
    // The whole scene: drags anywhere over the map reach the overlay.
    const QGraphicsScene *scene = this->scene();
    return scene ? scene->sceneRect() : QRectF();
}

void VLGraftOverlayView::redisplay(const QRectF &zoomedRect)
{
    // Skips the null rectangle from before the first preview. One that is flat in a single
    // direction is still redrawn.
    if (zoomedRect.isEmpty() && zoomedRect.isNull())
        return;
    const double s = 1.0 / zoom();
    // From zoomed to map units: at zoom 2, a rectangle at (200, 100) of 80 x 40 becomes (100, 50)
    // of 40 x 20. One extra unit on each side covers softened edges.
    const QRectF area(zoomedRect.topLeft() * s, zoomedRect.size() * s);
    m_lastRedisplayed = area;
    update(area.adjusted(-1, -1, 1, 1));
}

void VLGraftOverlayView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_drawingDisabled)
        return;
    const double s = 1.0 / zoom();
    const QColor red(255, 0, 0, qRound(0.8 * 255));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The paths are stored times zoom and the item is painted in map units, so the scale cancels
    // the zoom. The pen is multiplied by the zoom for the same reason and ends up 2.5 map units
    // wide.
    painter->scale(s, s);
    painter->setPen(QPen(red, 2.5 * zoom(), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(m_drawingPath);
    painter->setPen(Qt::NoPen);
    painter->setBrush(red);
    painter->drawPath(m_rectanglePath);
    painter->restore();
}

// --- Answering the drag -------------------------------------------------------------------------

bool VLGraftOverlayView::isToolbarSource(const QObject *source)
{
    // Compares the exact class name at run time, so no header is needed, but a subclass of the
    // toolbar view does not match. A null source gives false.
    return source && QLatin1String(source->metaObject()->className()) == ToolbarDragTopicViewClassName;
}

// A plain move is answered with None while the central topic is among the selected ones; a copy is
// still offered.
bool VLGraftOverlayView::centralTopicSelected() const
{
    VLDMap *map = m_owner ? m_owner->map() : nullptr;
    VLDTopicNode *root = map ? map->rootTopicNode().get() : nullptr;
    return root && map->isTopicNodeSelected(root);
}

VLGraftOverlayView::DragOperation VLGraftOverlayView::draggingEntered(Qt::KeyboardModifiers modifiers, const QObject *)
{
    m_drawingDisabled = false;
    if (modifiers.testFlag(Qt::AltModifier))
        return DragOperation::Copy;
    return centralTopicSelected() ? DragOperation::None : DragOperation::Move;
}

VLGraftOverlayView::DragOperation VLGraftOverlayView::draggingUpdated(const QPointF &mapPoint,
                                                                      Qt::KeyboardModifiers modifiers,
                                                                      const QObject *source)
{
    m_drawingDisabled = false;
    updateFromCurrentMousePosition(mapPoint);
    // The toolbar test comes before the selection test, so new topics can be dragged in even while
    // the central topic is selected.
    if (isToolbarSource(source) || modifiers.testFlag(Qt::AltModifier))
        return DragOperation::Copy;
    return centralTopicSelected() ? DragOperation::None : DragOperation::Move;
}

void VLGraftOverlayView::draggingExited()
{
    // Set before the redisplay, so that the repaint finds drawing disabled and wipes the last
    // preview instead of drawing it again.
    m_drawingDisabled = true;
    m_periodic->stop();
    redisplay(m_lastDrawnRect);
}

namespace {
Qt::DropAction graftDropAction(VLGraftOverlayView::DragOperation operation)
{
    switch (operation) {
    case VLGraftOverlayView::DragOperation::Copy:
        return Qt::CopyAction;
    case VLGraftOverlayView::DragOperation::Move:
        return Qt::MoveAction;
    default:
        return Qt::IgnoreAction;
    }
}

void graftAnswer(QGraphicsSceneDragDropEvent *event, VLGraftOverlayView::DragOperation operation)
{
    const Qt::DropAction action = graftDropAction(operation);
    // An action the drag source does not offer is refused rather than replaced by another one.
    if (action == Qt::IgnoreAction || !event->possibleActions().testFlag(action)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}
} // namespace

void VLGraftOverlayView::dragEnterEvent(QGraphicsSceneDragDropEvent *event)
{
    // The format is tested on entering and moving alike. After goAway the item can still get
    // events until it is removed, hence the last test.
    if (!event->mimeData() || !event->mimeData()->hasFormat(TopicTreeType) || m_wentAway) {
        event->ignore();
        return;
    }
    // Stored before the timer starts, so its first tick has a valid position.
    m_lastMapPoint = event->scenePos();
    graftAnswer(event, draggingEntered(event->modifiers(), event->source()));
    // Updates go on while the pointer rests; the answer still needs the
    // drag, so the first update answers too.
    event->accept();
    if (m_owner)
        m_periodic->start();
}

void VLGraftOverlayView::dragMoveEvent(QGraphicsSceneDragDropEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasFormat(TopicTreeType) || m_wentAway) {
        event->ignore();
        return;
    }
    m_lastMapPoint = event->scenePos();
    graftAnswer(event, draggingUpdated(event->scenePos(), event->modifiers(), event->source()));
    // Starts the timer again if something stopped it during the drag, as draggingExited does.
    if (m_owner && !m_periodic->isActive())
        m_periodic->start();
}

void VLGraftOverlayView::dragLeaveEvent(QGraphicsSceneDragDropEvent *)
{
    draggingExited();
}

void VLGraftOverlayView::dropEvent(QGraphicsSceneDragDropEvent *event)
{
    // Stopped first, so that no tick can choose another target while the drop changes the map.
    m_periodic->stop();
    if (m_wentAway) {
        event->ignore();
        return;
    }
    // The same test that performDragOperation uses, so the reported action agrees with what was
    // done.
    const bool copy = event->modifiers().testFlag(Qt::AltModifier) || isToolbarSource(event->source());
    if (performDragOperation(event->mimeData(), event->scenePos(), event->modifiers(), event->source())) {
        event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
        concludeDragOperation();
    } else {
        event->ignore();
    }
}

// --- Target and side ------------------------------------------------------------------------------

float VLGraftOverlayView::minOfAbsValues(const QList<float> &values)
{
    // An empty list gives the largest float, which as a distance is beyond any limit.
    float smallest = std::numeric_limits<float>::max();
    for (const float value : values)
        smallest = std::min(smallest, std::fabs(value));
    return smallest;
}

// Takes a zoomed point because hitTestWithPoint expects one; the distances are measured in map
// units.
VLDTopicNode *VLGraftOverlayView::findClosestTopicNodeToPoint(const QPointF &zoomedPoint, float maxDistance) const
{
    VLDMap *map = m_owner ? m_owner->map() : nullptr;
    const NodePtr root = map ? map->rootTopicNode() : nullptr;
    if (!root)
        return nullptr;
    float best = std::numeric_limits<float>::max();
    VLDTopicNode *result = nullptr;
    const QPointF p = zoomedPoint / zoom();
    for (const NodePtr &candidate : root->allVisibleTopicNodesIncludingSelf()) {
        // Boundaries, shapes and link lines cannot be targets, so the drop passes through to
        // topics near them.
        if (candidate->isBoundary() || candidate->isShape() || candidate->isLinkLine())
            continue;
        // A topic under the pointer wins at once, even if an earlier candidate was close by.
        VLVTopicNodeVisual *visual = m_owner->getTopicVisualForTopicNode(candidate.get());
        if (visual && visual->hitTestWithPoint(zoomedPoint))
            return candidate.get();
        const QRectF b = m_owner->boundsForTopicNode(candidate.get());
        // Each axis takes the nearest of both edges and the centre, so this is not the distance to
        // the box. For a box of 100 x 20 at (0, 0) and a pointer at (30, 50), dx is 20 and dy is
        // 30, so d is about 36.
        const float dx =
            minOfAbsValues({float(b.left() - p.x()), float(b.right() - p.x()), float(b.center().x() - p.x())});
        const float dy =
            minOfAbsValues({float(b.top() - p.y()), float(b.bottom() - p.y()), float(b.center().y() - p.y())});
        const float d = std::sqrt(dx * dx + dy * dy);
        // Both tests are strict: a topic exactly at the limit is left out, and of two equally near
        // ones the first stays.
        if (d < maxDistance && d < best) {
            best = d;
            result = candidate.get();
        }
    }
    return result;
}

void VLGraftOverlayView::updateFromCurrentMousePosition(const QPointF &mapPoint)
{
    m_lastMapPoint = mapPoint;
    m_drawingPath = QPainterPath();
    m_rectanglePath = QPainterPath();
    // Marks the old preview's area before a new rectangle replaces it; otherwise traces of the old
    // drawing could remain.
    redisplay(m_lastDrawnRect);
    if (!m_owner)
        return;
    const double z = zoom();
    const QPointF M = mapPoint;
    VLDTopicNode *c = findClosestTopicNodeToPoint(M * z, kGraftMaxDistance);
    if (!c) {
        // With no topic near, the ghost box alone is drawn, its top left corner at the pointer.
        m_rectanglePath.addRect(QRectF(M * z, QSizeF(kGraftGhostLength * z, 2 * kGraftGhostHalfWidth * z)));
        m_lastDrawnRect = m_rectanglePath.boundingRect();
        redisplay(m_lastDrawnRect);
        // Without a target the drop makes floating topics, so the old target has to be cleared
        // here.
        m_targetNode = nullptr;
        m_targetHold.reset();
        return;
    }
    VLDTopicNode *target = c;
    // These topics take the dragged trees as their own children wherever the pointer is; for
    // others the place within the box decides.
    if (!graftIsRadial(c) && !c->isFloatingTopic() && !c->isCallout()) {
        const QRectF B = m_owner->boundsForTopicNode(c);
        bool inChildrenThird = false;
        switch (graftOrientation(c)) {
        case 0:
            // Orientation 0 has its children on the right. For a box from x = 0 to 90 the limit is
            // 60: a pointer at 70 makes the trees children of this topic, one at 50 makes them its
            // siblings.
            inChildrenThird = M.x() > B.right() - B.width() / 3;
            break;
        case 2:
            inChildrenThird = M.y() < B.top() + B.height() / 3;
            break;
        case 3:
            inChildrenThird = M.y() > B.bottom() - B.height() / 3;
            break;
        default:
            inChildrenThird = M.x() < B.left() + B.width() / 3;
            break;
        }
        if (!inChildrenThird) {
            // The root has no parent and stays the target itself.
            if (const NodePtr parent = c->parent())
                target = parent.get();
        }
    }
    m_targetNode = target;
    // The weak pointer goes with the raw one, so a later drop can tell whether the topic still
    // exists.
    m_targetHold = graftShared(target);
    computePreview(c, M);
}

// Needs m_targetNode to be set. C is where the connector leaves the target, E the end of its stub,
// A the anchor beside the siblings and F the start of the ghost box.
void VLGraftOverlayView::computePreview(VLDTopicNode *closest, const QPointF &M)
{
    VLDTopicNode *target = m_targetNode;
    const double z = zoom();
    const auto view = target->view();
    QPointF C = graftChildrenConnectionPoint(m_owner, target);
    const double f = view ? view->childrenOffset() : 20.0;
    QPointF E;
    // The direction comes from the topic nearest the pointer, while the starting point belongs to
    // the target, which may be its parent.
    switch (graftOrientation(closest)) {
    case 3:
        E = C + QPointF(0, f);
        break;
    case 2:
        E = C + QPointF(0, -f);
        break;
    case 0:
        E = C + QPointF(f, 0);
        break;
    default:
        E = C + QPointF(-f, 0);
        break;
    }
    double a = view ? view->calculatedLayoutAngle() : 0.0;
    // A radial topic has children on two opposite sides, so the pointer's side of its centre picks
    // the side and replaces C and E.
    if (graftIsRadial(target)) {
        const QRectF B = m_owner->boundsForTopicNode(target);
        if (graftIsHorizontal(target)) {
            if (B.center().y() > M.y()) {
                C = QPointF(B.center().x(), B.top());
                E = C + QPointF(0, -kGraftRadialStub);
                // The first group lies in the direction of the layout angle, and the other side is
                // the second group. With an angle of 90, which points down, a pointer above is in
                // the second group and the angle becomes -90, pointing up.
                m_isInSecondLayoutGroup = a < 180;
                if (m_isInSecondLayoutGroup)
                    a -= 180;
            } else {
                C = QPointF(B.center().x(), B.bottom());
                E = C + QPointF(0, kGraftRadialStub);
                m_isInSecondLayoutGroup = a > 180;
                if (m_isInSecondLayoutGroup)
                    a += 180;
            }
        } else if (B.center().x() > M.x()) {
            C = QPointF(B.left(), B.center().y());
            E = C + QPointF(-kGraftRadialStub, 0);
            // Here the pointer is left of the centre. An angle of 0 points right, so this is the
            // second group and 0 + 180 = 180 points left.
            m_isInSecondLayoutGroup = a < 90 || a > 270;
            if (m_isInSecondLayoutGroup)
                a += 180;
        } else {
            C = QPointF(B.right(), B.center().y());
            E = C + QPointF(kGraftRadialStub, 0);
            m_isInSecondLayoutGroup = 90 < a && a < 270;
            if (m_isInSecondLayoutGroup)
                a -= 180;
        }
    } else {
        // Topics that are not radial have one group, so a value left by an earlier radial target
        // has to be reset.
        m_isInSecondLayoutGroup = false;
    }
    const double radians = qDegreesToRadians(a);
    // d points away from the target along the layout angle, and u is at right angles to it, along
    // the line of siblings.
    const QPointF u(-std::sin(radians), std::cos(radians));
    const QPointF d(std::cos(radians), std::sin(radians));
    QPointF A;
    // Drops a perpendicular from the pointer onto the sibling line through E. With angle 0, E =
    // (120, 50) and the pointer at (150, 80), A is (120, 80). Without an intersection the stub's
    // end serves.
    if (!lineIntersectsLine(&A, E, E + u, M, M + QPointF(-u.y(), u.x())))
        A = E;
    // getSubtopicsIndex compares this point with the children's positions, so the drop follows the
    // drawn line.
    m_calculatedAnchorPoint = A;
    const QPointF Eh = (C + E) / 2;
    const QPointF F = A + kGraftGhostGap * d;

    m_drawingPath.moveTo(C * z);
    m_drawingPath.lineTo((C + (Eh - C) / 2) * z);
    m_drawingPath.cubicTo(Eh * z, Eh * z, ((Eh + A) / 2) * z);
    m_drawingPath.cubicTo(A * z, A * z, ((A + F) / 2) * z);
    m_drawingPath.lineTo(F * z);

    // Turns a corner from the ghost's own axes into the layout direction. With F = (130, 80) and
    // angle 0, the box covers x from 130 to 205 and y from 73 to 87.
    const auto R = [&](double x, double y) { return QPointF(x * d.x() - y * d.y(), x * d.y() + y * d.x()); };
    QPolygonF ghost;
    for (const QPointF &corner : {R(0, -kGraftGhostHalfWidth), R(kGraftGhostLength, -kGraftGhostHalfWidth),
                                  R(kGraftGhostLength, kGraftGhostHalfWidth), R(0, kGraftGhostHalfWidth)})
        ghost << (F + corner) * z;
    m_rectanglePath.addPolygon(ghost);
    m_rectanglePath.closeSubpath();

    const double width = 2.5 * z;
    // The path's bounding box leaves out the pen's width, so the rectangle is widened to have the
    // whole stroke redrawn next time.
    m_lastDrawnRect =
        m_drawingPath.boundingRect().adjusted(-width, -width, width, width) | m_rectanglePath.boundingRect();
    redisplay(m_lastDrawnRect);
}

// Gives the place among the target's children for the last preview, or -1 without a living target.
int VLGraftOverlayView::getSubtopicsIndex() const
{
    VLDTopicNode *target = m_targetNode;
    if (!target || m_targetHold.expired())
        return -1;
    if (target->countOfChildren() == 0)
        return 0;
    // The children of a collapsed topic are not on show to compare with, so the trees go to the
    // end.
    if (target->view() && !target->view()->isExpanded())
        return target->countOfChildren();
    const QPointF v = graftIsHorizontal(target) ? QPointF(1, 0) : QPointF(0, 1);
    VLMLayoutData *record = graftLayoutRecord(m_owner, target);
    // Positions along the sibling axis: the engine's, relative to the
    // children's origin; without its record, the laid-out places.
    double t = 0;
    if (record) {
        t = graftDot(v, m_calculatedAnchorPoint - (record->absoluteLocation() + record->childrenDisplacement()));
    } else {
        t = graftDot(v, m_calculatedAnchorPoint);
    }
    const QList<NodePtr> K = target->orderedChildrenTopics();
    QList<int> list;
    if (m_isInSecondLayoutGroup) {
        // Starts with all children of the first group, so a drop in the second group comes after
        // them. For two children on each side and a drop ahead of the second pair, the list is 0,
        // 1 and the result is 2.
        for (int i = 0; i < K.size(); ++i) {
            if (!(K.at(i)->view() && K.at(i)->view()->isInSecondLayoutGroup()))
                list.append(i);
        }
    }
    for (int i = 0; i < K.size(); ++i) {
        VLDTopicNode *child = K.at(i).get();
        const bool second = child->view() && child->view()->isInSecondLayoutGroup();
        VLVTopicNodeVisual *visual = m_owner ? m_owner->getTopicVisualForTopicNode(child) : nullptr;
        // Children on the other side, or without a visual, have no position to compare with.
        if (second != m_isInSecondLayoutGroup || !visual)
            continue;
        double position = 0;
        if (VLMLayoutData *childRecord = record ? graftLayoutRecord(m_owner, child) : nullptr)
            position = graftDot(v, childRecord->locationRelativeToParent());
        else if (const auto layout = visual->latestLayoutData())
            position = graftDot(v, layout->absoluteLocation);
        else
            continue;
        // Collects the children that lie before the anchor. With positions -40, 0 and 40 and t =
        // 10, the first two are passed, and the result is 2.
        if (t > position)
            list.append(i);
    }
    if (list.isEmpty())
        return 0;
    // The position among all the target's children.
    return int(target->children().indexOf(K.at(list.last()))) + 1;
}

// --- The drop --------------------------------------------------------------------------------------

bool VLGraftOverlayView::performDragOperation(const QMimeData *data, const QPointF &mapPoint,
                                              Qt::KeyboardModifiers modifiers, const QObject *source)
{
    // True without a change ends the drag as handled, while false makes dropEvent ignore it.
    // Unreadable data and refused trees take the second way.
    if (!data || !data->hasFormat(TopicTreeType))
        return true;
    VLDMap *map = m_owner ? m_owner->map() : nullptr;
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    VLDDocument *model = document ? document->vellumarDocument() : nullptr;
    if (!map || !model)
        return true;
    QList<int> heights;
    // The data is read and checked again at the drop, whatever was answered during the drag.
    std::optional<QVariantMap> read = graftReadTrees(data->data(TopicTreeType), heights);
    if (!read)
        return false;
    QVariantMap T = *read;
    int index = getSubtopicsIndex();
    NodePtr target = m_targetHold.lock();
    // A topic that has left this map since the preview is no target, and the drop is treated as
    // one on empty canvas.
    if (target && target->derivedMap().get() != map)
        target.reset();

    QVariantList top = T.value(VLDMap::CopiedTopLevelTopicsKey).toList();
    for (QVariant &entry : top) {
        QVariantMap tree = entry.toMap();
        // A floating topic dropped on a target becomes an ordinary child. Without a target it
        // keeps its type.
        if (tree.value(VLDTopicNode::TopicNodeTypeKey).toInt() == VLDTopicNode::FloatingTopicType && target)
            tree.insert(VLDTopicNode::TopicNodeTypeKey, int(VLDTopicNode::TopicType));
        QVariantMap view = tree.value(VLDTopicNode::ViewKey).toMap();
        view.insert(kGraftLayoutGroup, m_isInSecondLayoutGroup ? QStringLiteral("Left") : QStringLiteral("Right"));
        tree.insert(VLDTopicNode::ViewKey, view);
        // toMap returns copies, so the view has to be put back into the tree and the tree into the
        // list for the change to last.
        entry = tree;
    }
    const bool onEmptyCanvas = !target;
    if (onEmptyCanvas) {
        target = map->rootTopicNode();
        if (!target)
            return true;
        const QPointF K = m_owner->boundsForTopicNode(target.get()).center();
        for (QVariant &entry : top) {
            QVariantMap tree = entry.toMap();
            tree.insert(VLDTopicNode::TopicNodeTypeKey, int(VLDTopicNode::FloatingTopicType));
            QVariantMap view = tree.value(VLDTopicNode::ViewKey).toMap();
            // The location is relative to the centre of the central topic. With that centre at
            // (400, 300), a drop at (450, 260) stores (50, -40).
            view.insert(kGraftManualLocation, mapPoint - K);
            tree.insert(VLDTopicNode::ViewKey, view);
            entry = tree;
        }
        index = target->countOfChildren();
    }
    // insertion needs an index from 0 to the number of children, and the -1 for no target must not
    // get through.
    index = std::clamp(index, 0, target->countOfChildren());
    const bool sameDocument = T.value(VLDataObject::DocAddressKey).toString() == document->documentToken();
    QList<QVariantMap> dictionaries;
    for (const QVariant &entry : std::as_const(top)) {
        QVariantMap tree = entry.toMap();
        if (tree.contains(VLDTopicNode::HasSubSelectionKey))
            VLDTopicNode::tidyMutableDictionaryForPaste(tree);
        dictionaries.append(tree);
    }
    const bool copy = modifiers.testFlag(Qt::AltModifier) || isToolbarSource(source);

    // Every tree is checked before anything changes: a tree the target
    // cannot take refuses the whole drop.
    for (int i = 0; i < dictionaries.size(); ++i) {
        const QVariantMap &tree = dictionaries.at(i);
        const int type = tree.value(VLDTopicNode::TopicNodeTypeKey).toInt();
        if (!copy) {
            VLDTopicNode *old = model->findTopicNodeById(tree.value(VLDTopicNode::OldObjectIdKey).toString());
            // The target lies in the dragged branch itself. The move skips such a tree later on,
            // so it needs no check here.
            if (old && graftIsSelfOrAncestorOf(old, target.get()))
                continue; // stays where it is
            if (!VLMovedBranches::targetTakesBranch(*target, type, heights.value(i, 1)))
                return false;
            continue;
        }
        // An empty text means that the depth is acceptable.
        if (const QString refusal = target->depthRefusalForBranchOfHeight(heights.value(i, 1)); !refusal.isEmpty()) {
            VLLogError(refusal);
            return false;
        }
    }

    // Registered ahead of the insertions: undo runs steps in reverse, so this refresh comes after
    // the inserted branches have been taken out.
    VLMovedBranches::registerOnTarget(target, [](VLDTopicNode &node) { node.refreshDisplayOfChildrenForUndo(); });
    QList<NodePtr> created;
    if (copy) {
        VLMovedBranches::registerOnTarget(target, [](VLDTopicNode &node) { node.refreshDisplayOfChildrenForUndo(); });
        for (const QVariantMap &tree : std::as_const(dictionaries)) {
            // Counting the created nodes and not the loop's steps leaves no gap when a branch
            // could not be inserted.
            if (const NodePtr n = VLMovedBranches::insertCopiedBranch(target, tree, index + int(created.size()),
                                                                      document, sameDocument))
                created.append(n);
        }
        VLMovedBranches::clearCalendarIdentifiers(VLMovedBranches::allNodesOf(created));
    } else {
        // The nodes that leave: those the trees were copied from, found by
        // their identifiers in this document (never "the selection", which
        // names other topics when the drag came from another map).
        QList<NodePtr> removal;
        // Trees from another document have no originals here, so nothing is removed for them.
        if (sameDocument) {
            for (const QVariantMap &tree : std::as_const(dictionaries)) {
                VLDTopicNode *old = model->findTopicNodeById(tree.value(VLDTopicNode::OldObjectIdKey).toString());
                // The parent test leaves out the root, and contains keeps an original from being
                // listed twice.
                if (old && old->parent() && !removal.contains(graftShared(old)))
                    removal.append(graftShared(old));
            }
        }
        map->clearSelectedTopicNodes();
        VLDDocument::immediatelyUpdateInspectors();
        int inserted = 0;
        for (const QVariantMap &tree : std::as_const(dictionaries)) {
            VLDTopicNode *old = model->findTopicNodeById(tree.value(VLDTopicNode::OldObjectIdKey).toString());
            if (old && graftIsSelfOrAncestorOf(old, target.get())) {
                // A branch that stays where it is must not be removed either, so it is taken off
                // the list again.
                removal.removeAll(graftShared(old));
                continue;
            }
            const bool second = m_isInSecondLayoutGroup;
            // Inserting before removing keeps the index right. Moving a to index 2 of a, b, c
            // gives a, b, a, c, and taking out the first a leaves b, a, c. Removing first would
            // put it behind c.
            const NodePtr n = VLMovedBranches::insertMovedBranch(target, tree, index + inserted, document, sameDocument,
                                                                 [second](VLDTopicNode &node) {
                                                                     if (node.view())
                                                                         node.view()->setIsInSecondLayoutGroup(second);
                                                                 });
            ++inserted;
            created.append(n);
        }
        target->refreshChildrenOutlineNumbers(0, false);
        for (const NodePtr &old : std::as_const(removal)) {
            // A node inside another removed branch went with it.
            if (const NodePtr parent = old->parent(); parent && parent->derivedMap().get() == map)
                parent->deleteChild(old);
        }
        const QList<NodePtr> all = VLMovedBranches::allNodesOf(created);
        // The calendar items and topic links of the moved topics follow them.
        VLMovedBranches::keepCalendarItems(all, document->iCalSynchronizer());
        VLMovedBranches::rewriteTopicLinks(*model, VLMovedBranches::topicLinkRewriteTable(all));
        map->clearSelectedTopicNodes();
        VLDDocument::immediatelyUpdateInspectors();
    }

    // Covers the subtopics too, so that a whole branch fades in together.
    for (const NodePtr &node : created) {
        for (const NodePtr &each : node->selfAndAllSubtopics())
            each->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentFadeIn));
    }
    VLMovedBranches::resetLayoutOf(created);
    // Link lines that belong to the dropped trees.
    VLMovedBranches::recreateLinkLinesTouching(T.value(VLDMap::CopiedLinkLinesKey).toList(), created, *map, document,
                                               sameDocument);

    // The dropped branches become the selection, by their top nodes and not by each subtopic.
    map->clearSelectedTopicNodes();
    QList<VLDTopicNode *> createdRaw;
    for (const NodePtr &node : created)
        createdRaw.append(node.get());
    map->addTopicNodesToSelection(createdRaw);
    target->refreshOutlineNumbers();
    VLMovedBranches::registerOnTarget(target, [](VLDTopicNode &node) { node.refreshDisplayOfChildrenForRedo(); });
    if (VLUndoManager *manager = map->undoManager())
        manager->setActionName(modifiers.testFlag(Qt::AltModifier) ? VLLocalizedString("Copy Topics")
                                                                   : VLLocalizedString("Graft Topics"));
    if (created.size() == 1) {
        const std::weak_ptr<VLDTopicNode> only = created.first();
        const std::weak_ptr<VLDMap> heldMap = std::static_pointer_cast<VLDMap>(map->shared_from_this());
        // Selects a single dropped topic again after 100 ms. Weak pointers are held because the
        // topic or map may be gone by then, and the map comparison covers a topic that an undo has
        // taken out.
        QTimer::singleShot(100, [only, heldMap] {
            const NodePtr node = only.lock();
            const auto liveMap = heldMap.lock();
            if (node && liveMap && node->derivedMap() == liveMap)
                liveMap->replaceTopicNodeSelectionWithTopicNodes({node.get()});
        });
    }
    VLNotificationCenter::defaultCenter().postNotificationName(RefreshTopicControlsNotification, map->document());
    VLNotificationCenter::defaultCenter().postNotificationName(SWReloadRequiredNotification, map);
    return true;
}

// --- Lifecycle -------------------------------------------------------------------------------------

void VLGraftOverlayView::goAway()
{
    if (m_wentAway)
        return;
    m_wentAway = true;
    m_periodic->stop();
    // Clearing the controller stops previews and makes a later stopObserving skip restoreCanvas.
    m_owner = nullptr;
    QPointer<VLGraftOverlayView> self(this);
    // Removal waits for the event loop, so goAway can be called from one of the item's own event
    // handlers.
    QTimer::singleShot(0, this, [self] {
        if (self && self->mapView())
            self->mapView()->removeOverlay(self);
    });
}

void VLGraftOverlayView::stopObserving()
{
    // The flag makes a second call do nothing, so the canvas is not restored twice.
    if (m_stopped)
        return;
    m_stopped = true;
    m_periodic->stop();
    // A drag that ended without a concluded drop (elsewhere, cancelled or
    // refused) leaves the canvas as the drag found it.
    if (m_owner && !m_wentAway)
        restoreCanvas();
    m_owner = nullptr;
}

void VLGraftOverlayView::restoreCanvas()
{
    VLSCanvasView *canvas = mapView();
    VLVMapVisualController *owner = m_owner;
    if (!canvas || !owner)
        return;
    // An empty list tells listeners that no topics are being dragged any more.
    emit canvas->draggedTopicNodesForMoveChanged({});
    if (QWidget *top = canvas->window()) {
        top->raise();
        top->activateWindow();
    }
    canvas->setFocus(Qt::OtherFocusReason);
    // The layout is brought up to date before the selection and the topic controls are refreshed.
    owner->layoutSynchronouslyForcingImmediateProcessing();
    if (VLDMap *map = owner->map()) {
        // The list is copied before clearing. Setting the same selection again makes the map go
        // through its selection change once more.
        const QList<VLDTopicNode *> selection = map->selectedTopicNodes();
        map->clearSelectedTopicNodes();
        map->addTopicNodesToSelection(selection);
    }
    canvas->refreshDisplayOfTopicControls();
}
