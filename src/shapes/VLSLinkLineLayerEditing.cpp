// Editing a selected link line on the canvas: its vertex handles, the control
// stick of the selected vertex, the ghost mark where a click inserts a vertex,
// the drags, the context menu and the commands behind it.  Every edit is
// written back into the link-line node through its undoable setters; a whole
// gesture is one undo step.

#include "shapes/VLSLinkLineLayer.h"

#include "document/VLPersistentDocument.h"
#include "foundation/VLKVONotification.h"
#include "foundation/VLKVONotificationCenter.h"
#include "foundation/VLNamedCursor.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLSLinkLineHandles.h"
#include "styles/VLDColorSet.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Keeps the line as a list of cubic segments in map coordinates, where vertex k is the end point
// of segment k, beside a list of flags saying which vertices have computed control points.
// Observers on the node, its view record, its line style and the map's selection rebuild or redraw
// the line, or refresh its handles. mouseDown chooses a drag and opens an undo group, mouseDragged
// reshapes the segments and commits each move, and mouseUp or cancelTracking closes the group.
// Segments, flags and handles share the vertex index, so inserting or deleting a vertex has to
// keep them in step. A drag, an insertion or a point deletion first turns an automatic line into a
// manual one.
VL_LOGGER(VLSLinkLineLayerEditing)

namespace {

const QColor kLinkEditGhostFill(255, 250, 205);

// Distance in single precision, as the line's own tests measure.
float linkEditDistance(QPointF a, QPointF b)
{
    const float dx = float(a.x() - b.x()), dy = float(a.y() - b.y());
    return std::sqrt(dx * dx + dy * dy);
}

// The point of `path` (flattened) nearest to `point`.
std::optional<QPointF> linkEditNearestPointOnPath(const QPainterPath &path, QPointF point)
{
    std::optional<QPointF> best;
    double bestDistance = 0;
    for (const QPolygonF &polygon : path.toSubpathPolygons()) {
        for (int i = 0; i + 1 < polygon.size(); ++i) {
            const QPointF a = polygon[i], b = polygon[i + 1];
            const QPointF ab = b - a;
            const double length2 = QPointF::dotProduct(ab, ab);
            // t is the position along the edge, clamped so the result stays between its ends. For
            // an edge from (0,0) to (10,0), the point (4,3) gives t = 40/100 = 0.4 and the
            // candidate (4,0); the point (14,3) gives 1.4, clamped to 1, so (10,0). An edge of
            // zero length uses t = 0 instead of dividing by zero.
            const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(point - a, ab) / length2, 0.0, 1.0) : 0.0;
            const QPointF candidate = a + ab * t;
            const double d = QLineF(candidate, point).length();
            if (!best || d < bestDistance) {
                best = candidate;
                bestDistance = d;
            }
        }
    }
    return best;
}

// Looks the title up in the layer's translation context; where no translation is installed, Qt
// hands back the English text.
QString linkEditTitle(const char *english)
{
    return QCoreApplication::translate("VLSLinkLineLayer", english);
}

} // namespace

// --- Node watching ----------------------------------------------------------------------------------

void VLSLinkLineLayer::setLinkLineNode(const NodePtr &node)
{
    if (node == m_linkLineNode.lock())
        return;
    watchNode(false);
    m_linkLineNode = node;
    watchNode(true);
}

namespace {

// The line style's keys that change the line's geometry (its clipping and
// terminators) and those that only change how it is drawn.
const QStringList &linkLineGeometryStyleKeys()
{
    static const QStringList keys = {QStringLiteral("strokeWidth"), QStringLiteral("lineStartTerminator"),
                                     QStringLiteral("lineEndTerminator"), QStringLiteral("lineStartTerminatorScale"),
                                     QStringLiteral("lineEndTerminatorScale")};
    return keys;
}

const QStringList &linkLineDrawingStyleKeys()
{
    static const QStringList keys = {QStringLiteral("drawsStroke"), QStringLiteral("lineCap"),
                                     QStringLiteral("lineDash"), QStringLiteral("lineJoin"),
                                     QStringLiteral("strokeColor")};
    return keys;
}

} // namespace

// Drops all current observations and, when watch is true and there is a node, registers the full
// set again. Because it starts from nothing each time, a repeated call does not double the
// callbacks.
void VLSLinkLineLayer::watchNode(bool watch)
{
    // Every observation the layer makes goes through its watcher, so one
    // call ends them all.
    if (m_watcher)
        VLKVONotificationCenter::defaultCenter()->removeObserver(m_watcher.get());
    m_watchedView.reset();
    m_watchedLineStyle.reset();
    const NodePtr node = linkLineNode();
    if (!watch || !node)
        return;
    // The watcher is a plain QObject that serves only as the observer's identity; it is made on
    // first use and kept for later nodes.
    if (!m_watcher)
        m_watcher = std::make_unique<QObject>();
    QObject *watcher = m_watcher.get();
    node->addObserver(
        watcher, VLTopicNodeWillBeRemoved,
        VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { prepareForRemoval(); }), 0);
    for (const QString &key : {QStringLiteral("linkLineControlPoints"), QStringLiteral("isAutomaticLinkLine")}) {
        node->addObserver(
            watcher, key,
            VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { linkLineDataChanged(); }), 0);
    }
    // A new view record (or line style) is watched from the moment it is set.
    node->addObserver(
        watcher, QStringLiteral("view"),
        VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) { watchView(!change.isPrior); }),
        VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
    // Handles follow the selection however it is made: the canvas, the
    // outline, the keyboard, a rubber band, undo.
    if (const auto map = node->derivedMap()) {
        map->addObserver(watcher, QStringLiteral("selectedTopicNodes"),
                         VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) {
                             selectionChanged(change);
                         }),
                         VLKeyValueObservingOptionOld | VLKeyValueObservingOptionNew);
    }
}

// Compares whether this node is in the old and in the new selection and acts only when that
// differs. If the selection grows from A to A and B, the layer of A does nothing and the layer of
// B gets its handles.
void VLSLinkLineLayer::selectionChanged(const VLKeyValueChange &change)
{
    const NodePtr node = linkLineNode();
    if (!node)
        return;
    auto holds = [&node](const QVariant &list) {
        for (const QVariant &each : list.toList()) {
            if (VLObject::objectFromVariant(each) == node.get())
                return true;
        }
        return false;
    };
    if (holds(change.oldValue) == holds(change.newValue))
        return;
    updateSelectionStatus();
    setNeedsDisplay();
}

void VLSLinkLineLayer::watchView(bool watch)
{
    // Only the lineStyle observation is removed here, not everything the watcher holds, because
    // the same watcher still observes the node and the map.
    if (const std::shared_ptr<VLObject> view = m_watchedView.lock(); view && m_watcher) {
        VLKVONotification::removeObservations(view.get(), m_watcher.get(), QStringLiteral("lineStyle"), nullptr);
        watchLineStyle(false);
    }
    m_watchedView.reset();
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    if (!watch || !view || !m_watcher)
        return;
    // Has to be set before the observer is added: the initial notice runs watchLineStyle(true) at
    // once, and that refuses a view other than m_watchedView.
    m_watchedView = view;
    view->addObserver(m_watcher.get(), QStringLiteral("lineStyle"),
                      VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) {
                          watchLineStyle(!change.isPrior);
                          // A whole new style shows as any one of its keys would.
                          if (!change.isPrior && m_host && m_hasGeometry) {
                              updateLinkLine();
                              immediatelyCommitChanges();
                          }
                      }),
                      VLKeyValueObservingOptionInitial | VLKeyValueObservingOptionPrior);
}

// The line style of the node's view record: a new width or terminator
// rebuilds and shows the line at once, a new colour, dash, cap or join
// only redraws it.
void VLSLinkLineLayer::watchLineStyle(bool watch)
{
    if (const std::shared_ptr<VLObject> record = m_watchedLineStyle.lock(); record && m_watcher) {
        // Keys are removed one by one from the remembered record, since by now the view may
        // already hand out another style.
        for (const QString &key : linkLineGeometryStyleKeys() + linkLineDrawingStyleKeys())
            VLKVONotification::removeObservations(record.get(), m_watcher.get(), key, nullptr);
    }
    m_watchedLineStyle.reset();
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    // A style is watched only for the view record that watchView has registered, so a style from a
    // record that is not being watched is never picked up.
    if (!watch || !view || view != m_watchedView.lock() || !m_watcher)
        return;
    const auto record = std::dynamic_pointer_cast<VLObject>(view->subStyleForKey(QStringLiteral("lineStyle")));
    if (!record)
        return;
    m_watchedLineStyle = record;
    for (const QString &key : linkLineGeometryStyleKeys()) {
        record->addObserver(m_watcher.get(), key,
                            VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) {
                                if (!m_host)
                                    return;
                                updateLinkLine();
                                immediatelyCommitChanges();
                            }),
                            0);
    }
    for (const QString &key : linkLineDrawingStyleKeys()) {
        record->addObserver(
            m_watcher.get(), key,
            VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &) { setNeedsDisplay(); }), 0);
    }
}

// Answers a change of the node's control points or of its automatic flag made outside the layer,
// such as by undo, by rebuilding the line from the node.
void VLSLinkLineLayer::linkLineDataChanged()
{
    // The layer's own stores are already shown.
    if (m_isInBuildData || !m_host)
        return;
    updateLinkLine();
    if (m_hasGeometry || !m_linkLinePath.isEmpty())
        immediatelyCommitChanges();
}

// --- Colours ----------------------------------------------------------------------------------------

QColor VLSLinkLineLayer::getAutomaticColor() const
{
    if (m_host)
        m_lastAutomaticColor = m_host->linkLineAutomaticColor();
    return m_lastAutomaticColor;
}

// Prefers the map's colour set. Without a map, a colour set or a valid colour from it, the choice
// is black above 0.5 and white otherwise, so 0.7 gives black and exactly 0.5 gives white.
QColor VLSLinkLineLayer::mostContrastingColorForPercievedBrightness(double brightness) const
{
    const NodePtr node = linkLineNode();
    const auto map = node ? node->derivedMap() : nullptr;
    const auto colorSet = map ? map->derivedColorSet() : nullptr;
    if (colorSet) {
        const QColor color = colorSet->mostContrastingColorForPercievedBrightness(brightness);
        if (color.isValid())
            return color;
    }
    return brightness > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

// --- Handles ----------------------------------------------------------------------------------------

bool VLSLinkLineLayer::isEditingLocked() const
{
    return m_host && m_host->linkLinePresentationRunning();
}

void VLSLinkLineLayer::hideSublayersImmediately()
{
    // The flag outlasts this call: while it is set, vertex handles and sticks that are placed or
    // created later also get opacity 0.
    m_controlsWereHidden = true;
    for (VLSVertexControllerLayer *handle : std::as_const(m_vertexHandles))
        handle->setOpacity(0);
    if (m_controlStick)
        m_controlStick->setOpacity(0);
    if (m_ghostPoint)
        m_ghostPoint->setOpacity(0);
}

void VLSLinkLineLayer::updateSelectionStatus()
{
    syncEditingHandles();
}

void VLSLinkLineLayer::clearVertexControlPointVisuals()
{
    // Deselecting comes first because it reaches the selected handle through m_vertexHandles,
    // which must still hold live handles then.
    deselectVertex();
    for (VLSVertexControllerLayer *handle : std::as_const(m_vertexHandles))
        delete handle;
    m_vertexHandles.clear();
}

// Needs a handle and a segment at this index. It can be called again at any time to bring an
// existing handle up to date with its segment.
void VLSLinkLineLayer::placeVertexHandle(int index)
{
    VLSVertexControllerLayer *handle = m_vertexHandles[index];
    const auto &segment = m_lineSegments[index];
    handle->setElement(segment);
    handle->setBounds(QRectF(0, 0, 11, 11));
    handle->setBorderWidth(0.6);
    handle->setCornerRadius(5);
    // Segment points are in map coordinates while sublayers are placed relative to the layer's
    // frame, so the frame's corner is subtracted.
    handle->setPosition(segment->point2() - frame().topLeft());
    handle->setOpacity(m_controlsWereHidden ? 0 : 1);
    // On an automatic line the handles are grey whether selected or not; the selected look is used
    // only on a manual line.
    if (isAutomaticLine()) {
        handle->setBackgroundColor(QColor(128, 128, 128));
        handle->setBorderColor(QColor(Qt::black));
    } else {
        handle->setSelected(index == m_selectedVertex);
    }
}

// Brings the handles into line with the segments and the selection state, reusing those that
// exist. It can be called at any moment: when the line is not selected or editing is locked, it
// removes the handles, the stick and the ghost mark instead.
void VLSLinkLineLayer::syncEditingHandles()
{
    if (!linkLineNode() || !isSelected() || isEditingLocked()) {
        clearVertexControlPointVisuals();
        removeGhostPoint();
        return;
    }
    // The last segment ends at the line's end, which is no vertex, so n segments have n - 1
    // vertices: four segments need three handles. An empty line gives 0, not -1.
    const int vertices = std::max(0, int(m_lineSegments.size()) - 1);
    while (m_vertexHandles.size() > vertices)
        delete m_vertexHandles.takeLast();
    while (m_vertexHandles.size() < vertices) {
        auto *handle = new VLSVertexControllerLayer();
        handle->setOwner(this);
        addSublayer(handle);
        m_vertexHandles.append(handle);
    }
    // The selected handle may just have been deleted by the trimming above; deselectVertex checks
    // the index against the list before touching it, and the stick goes with the selection.
    if (m_selectedVertex >= vertices)
        deselectVertex();
    for (int k = 0; k < vertices; ++k)
        placeVertexHandle(k);
    if (m_selectedVertex >= 0 && m_controlStick) {
        const int k = m_selectedVertex;
        // The stick of vertex k spans two segments, the one ending there and the one starting
        // there. They are handed over again because the segment objects may have been replaced
        // since it was made.
        m_controlStick->setStartSegment(m_lineSegments[k]);
        m_controlStick->setEndSegment(m_lineSegments[k + 1]);
        m_controlStick->setOpacity(m_controlsWereHidden ? 0 : 1);
        m_controlStick->resetStick();
    }
}

// Replaces any current selection and builds a new control stick for the vertex. An index without a
// handle or without a following segment is ignored. Selecting the vertex that is already selected
// rebuilds its stick, which smoothAllPoints relies on.
void VLSLinkLineLayer::selectVertex(int index)
{
    if (isEditingLocked() || index < 0 || index >= m_vertexHandles.size() || index + 1 >= m_lineSegments.size())
        return;
    deselectVertex();
    m_selectedVertex = index;
    if (!isAutomaticLine())
        m_vertexHandles[index]->setSelected(true);
    m_controlStick = new VLSBezierControlStickLayer();
    m_controlStick->setOwner(this);
    m_controlStick->setStartSegment(m_lineSegments[index]);
    m_controlStick->setEndSegment(m_lineSegments[index + 1]);
    // The squares are filled only for a vertex whose control points were set by hand. An index
    // beyond the flag list counts as automatic, as it does in the other methods.
    const bool manual =
        !isAutomaticLine() && index < m_isAutomaticControlPoint.size() && !m_isAutomaticControlPoint[index];
    m_controlStick->setFillHandles(manual);
    m_controlStick->setZPosition(-1);
    m_controlStick->setOpacity(m_controlsWereHidden ? 0 : 1);
    addSublayer(m_controlStick);
    m_controlStick->resetStick();
}

// Does nothing when no vertex is selected, so callers need not check. Everything that depends on
// the selection is cleared together.
void VLSLinkLineLayer::deselectVertex()
{
    if (m_selectedVertex < 0)
        return;
    if (m_selectedVertex < m_vertexHandles.size() && !isAutomaticLine())
        m_vertexHandles[m_selectedVertex]->setSelected(false);
    m_selectedVertex = -1;
    delete m_controlStick;
    m_controlStick = nullptr;
    // The grabbed square was handed out by the stick just deleted, so the pointer must not outlive
    // it.
    m_grabbedSquare = nullptr;
}

// --- Hit tests --------------------------------------------------------------------------------------

bool VLSLinkLineLayer::hitTestHandlesWithPoint(QPointF mapPoint) const
{
    if (isEditingLocked() || !isSelected())
        return false;
    const QPointF q = mapPoint - frame().topLeft();
    if (m_controlStick && m_controlStick->handleUnderPoint(q))
        return true;
    return std::any_of(m_vertexHandles.cbegin(), m_vertexHandles.cend(),
                       [q](const VLSVertexControllerLayer *handle) { return handle->hitTest(q); });
}

// Handles win over the line: a point on a stick square or a visible vertex handle does not count
// as on the line, so no ghost mark appears there.
bool VLSLinkLineLayer::hitTestOnLineWithPoint(QPointF mapPoint) const
{
    const QPointF q = mapPoint - frame().topLeft();
    if (m_controlStick && m_controlStick->handleUnderPoint(q))
        return false;
    if (isSelected()
        && std::any_of(m_vertexHandles.cbegin(), m_vertexHandles.cend(),
                       [q](const VLSVertexControllerLayer *handle) { return handle->hitTest(q); }))
        return false;
    return hitTestWithPoint(q);
}

// --- Ghost mark and cursor -----------------------------------------------------------------------------

QCursor VLSLinkLineLayer::cursorNamed(const QString &name)
{
    return vlNamedCursor(name, QPoint(1, 1), Qt::ArrowCursor);
}

QCursor VLSLinkLineLayer::addColorCursor()
{
    return cursorNamed(QStringLiteral("addColorCursor"));
}

void VLSLinkLineLayer::setCursor(const std::optional<QCursor> &cursor)
{
    // Two bitmap cursors have the same shape value, so they are told apart by the cache key of
    // their pixmaps. Returning here spares the viewports a new cursor on each mouse move.
    if (cursor && m_pushedCursor && cursor->shape() == m_pushedCursor->shape()
        && (cursor->shape() != Qt::BitmapCursor || cursor->pixmap().cacheKey() == m_pushedCursor->pixmap().cacheKey()))
        return;
    const QList<QGraphicsView *> views = scene() ? scene()->views() : QList<QGraphicsView *>();
    if (m_pushedCursor) {
        // The viewports are reset only if this layer set a cursor before, so clearing twice does
        // not disturb a cursor set by others.
        for (QGraphicsView *view : views)
            view->viewport()->unsetCursor();
        m_pushedCursor.reset();
    }
    if (cursor) {
        for (QGraphicsView *view : views)
            view->viewport()->setCursor(*cursor);
        m_pushedCursor = cursor;
    }
}

// Also gives the cursor back, since the ghost mark and the add cursor appear together. Calling it
// without a ghost mark is fine.
void VLSLinkLineLayer::removeGhostPoint()
{
    delete m_ghostPoint;
    m_ghostPoint = nullptr;
    setCursor(std::nullopt);
}

void VLSLinkLineLayer::mouseMoved(QPointF mapPoint)
{
    if (!linkLineNode() || !isSelected() || isEditingLocked())
        return;
    if (!hitTestOnLineWithPoint(mapPoint)) {
        removeGhostPoint();
        // The pointing hand is set after removeGhostPoint, which would otherwise clear it again.
        if (hitTestHandlesWithPoint(mapPoint))
            setCursor(QCursor(Qt::PointingHandCursor));
        return;
    }
    // The path is in map coordinates like the mouse point; only the mark's position below is
    // converted to the layer's own.
    const auto nearest = linkEditNearestPointOnPath(m_linkLinePath.painterPath(), mapPoint);
    if (!nearest)
        return;
    if (!m_ghostPoint) {
        m_ghostPoint = VLLayer::layer();
        m_ghostPoint->setBackgroundColor(kLinkEditGhostFill);
        m_ghostPoint->setBorderColor(QColor(Qt::black));
        m_ghostPoint->setBounds(QRectF(0, 0, 9, 9));
        m_ghostPoint->setBorderWidth(0.6);
        m_ghostPoint->setCornerRadius(4.5);
        addSublayer(m_ghostPoint);
    }
    m_ghostPoint->setOpacity(1);
    m_ghostPoint->setPosition(*nearest - frame().topLeft());
    setCursor(addColorCursor());
}

// --- Gestures -----------------------------------------------------------------------------------------

void VLSLinkLineLayer::beginEditGroup()
{
    if (m_editGroup)
        return;
    const NodePtr node = linkLineNode();
    VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
    VLUndoManager *undo = document ? document->undoManager() : nullptr;
    if (!undo)
        return;
    undo->beginUndoGrouping();
    m_editGroup = undo;
}

void VLSLinkLineLayer::endEditGroup()
{
    if (VLUndoManager *undo = m_editGroup) {
        // The member is cleared before the group is closed, so a call that comes back in here
        // finds nothing left to end. The level check avoids ending a group that is already closed.
        m_editGroup = nullptr;
        if (undo->groupingLevel() > 0)
            undo->endUndoGrouping();
    }
}

// Returns true when a drag has begun and mouse moves should follow. A press with Control alone
// opens the menu and returns false, as does a press that finds no segment to split.
bool VLSLinkLineLayer::mouseDown(QPointF mapPoint, bool controlAlone, QPoint globalPosition, QWidget *parent)
{
    if (!linkLineNode() || !isSelected() || isEditingLocked())
        return false;
    removeGhostPoint();
    if (controlAlone) {
        doContextMenusForEvent(mapPoint, globalPosition, parent);
        return false;
    }
    // A drag whose mouseUp never came still holds an open undo group; it is closed before a new
    // one starts.
    if (m_drag != NoDrag)
        cancelTracking();
    const QPointF q = mapPoint - frame().topLeft();
    // 1. A square of the selected vertex's stick.
    if (m_selectedVertex >= 0 && m_controlStick) {
        if (VLLayer *square = m_controlStick->handleUnderPoint(q)) {
            m_grabbedSquare = square;
            m_drag = HandleDrag;
            beginEditGroup();
            setCursor(QCursor(Qt::ClosedHandCursor));
            return true;
        }
    }
    // 2. A vertex.
    for (int k = int(m_vertexHandles.size()) - 1; k >= 0; --k) {
        if (m_vertexHandles[k]->hitTest(q)) {
            if (k != m_selectedVertex)
                selectVertex(k);
            m_drag = VertexDrag;
            beginEditGroup();
            setCursor(QCursor(Qt::ClosedHandCursor));
            return true;
        }
    }
    // 3. The line: a new vertex there, dragged at once.
    beginEditGroup();
    deselectVertex();
    if (isAutomaticLine())
        transformIntoNonAutomaticLine();
    const int index = insertNewPointInLineAtPoint(mapPoint);
    if (index < 0) {
        endEditGroup();
        return false;
    }
    rebuildData();
    updateFrame();
    immediatelyCommitChanges();
    // Comes after the commit because selectVertex ignores an index that has no handle yet.
    selectVertex(index);
    m_drag = VertexDrag;
    setCursor(QCursor(Qt::ClosedHandCursor));
    return true;
}

void VLSLinkLineLayer::mouseDragged(QPointF mapPoint)
{
    if (m_drag == NoDrag || isEditingLocked())
        return;
    const int k = m_selectedVertex;
    if (k < 0 || k + 1 >= m_lineSegments.size()) {
        cancelTracking();
        return;
    }
    // The conversion waits for the first movement, so merely clicking a vertex leaves an automatic
    // line automatic.
    if (isAutomaticLine())
        transformIntoNonAutomaticLine();
    const QPointF start = startPoint();
    const int last = int(m_lineSegments.size()) - 2;
    if (m_drag == HandleDrag) {
        if (!m_controlStick || !m_grabbedSquare)
            return;
        // Once its stick is dragged the vertex counts as manual, and later moves of its neighbours
        // no longer recompute its control points.
        if (k < m_isAutomaticControlPoint.size())
            m_isAutomaticControlPoint[k] = false;
        m_controlStick->moveHandle(m_grabbedSquare, mapPoint);
    } else {
        const auto &segment = m_lineSegments[k];
        // The offset must be taken before the vertex is moved. Both neighbouring control points
        // then shift with it and keep the curve's shape there: moving a vertex from (10,10) to
        // (13,14) shifts a control point at (8,10) to (11,14).
        const QPointF delta = mapPoint - segment->point2();
        segment->setPoint2(mapPoint);
        segment->setPoint1(segment->point1() + delta);
        m_lineSegments[k + 1]->setPoint0(m_lineSegments[k + 1]->point0() + delta);
        if (k < m_isAutomaticControlPoint.size() && m_isAutomaticControlPoint[k])
            VLFlexibleLineHelper::recalculateControlPointFromArray(m_lineSegments, k, start);
        // Neighbouring automatic vertices are computed from the points around them, so they have
        // to follow the moved vertex.
        recalculateAdjacentControlPointsAtIndex(k);
    }
    // A line with a single vertex has k equal to both 0 and last, so both ends are recomputed.
    if (k == 0)
        VLFlexibleLineHelper::recalculateBezierLineFirstPointForLine(m_lineSegments, start);
    if (k == last)
        VLFlexibleLineHelper::recalculateBezierLineLastPointForLine(m_lineSegments);
    commitEdit();
}

void VLSLinkLineLayer::mouseUp(QPointF mapPoint)
{
    Q_UNUSED(mapPoint);
    if (m_drag == NoDrag)
        return;
    m_drag = NoDrag;
    m_grabbedSquare = nullptr;
    setCursor(std::nullopt);
    endEditGroup();
}

// Ends a drag without a mouse release. The moves already made stay in place and the undo group is
// closed, so they can still be undone as one step.
void VLSLinkLineLayer::cancelTracking()
{
    m_drag = NoDrag;
    m_grabbedSquare = nullptr;
    setCursor(std::nullopt);
    endEditGroup();
}

void VLSLinkLineLayer::commitEdit()
{
    updateFrame();
    immediatelyCommitChanges();
    rebuildData();
}

// Recomputes the vertices on either side of index if they exist and are automatic; vertices shaped
// by hand stay as they are.
void VLSLinkLineLayer::recalculateAdjacentControlPointsAtIndex(int index)
{
    const QPointF start = startPoint();
    const int vertices = int(m_lineSegments.size()) - 1;
    for (int j : {index - 1, index + 1}) {
        if (j < 0 || j >= vertices)
            continue;
        if (j < m_isAutomaticControlPoint.size() && m_isAutomaticControlPoint[j])
            VLFlexibleLineHelper::recalculateControlPointFromArray(m_lineSegments, j, start);
    }
}

void VLSLinkLineLayer::recalculateVertex(int index)
{
    VLFlexibleLineHelper::recalculateControlPointFromArray(m_lineSegments, index, startPoint());
}

// Keeps the present route as the starting shape of a manual line. Each vertex begins as automatic,
// so its curve goes on adapting until its stick is dragged.
void VLSLinkLineLayer::transformIntoNonAutomaticLine()
{
    for (bool &flag : m_isAutomaticControlPoint)
        flag = true;
    if (const NodePtr node = linkLineNode()) {
        const bool wasInBuild = m_isInBuildData;
        // Both stores below notify this layer's own observers; with the flag set,
        // linkLineDataChanged ignores them instead of rebuilding the line halfway. The former
        // value is put back, so the call may sit inside another build.
        m_isInBuildData = true;
        fillLinkLineData(node.get(), false);
        node->setIsAutomaticLinkLine(false);
        m_isInBuildData = wasInBuild;
    }
    // Handles that were grey for the automatic line take on the look of a manual one.
    updateSelectionStatus();
}

// --- Inserting ----------------------------------------------------------------------------------------

int VLSLinkLineLayer::findClosestSegmentIndex(QPointF *point) const
{
    if (m_lineSegments.isEmpty() || !point)
        return -1;
    const QPointF p = *point;
    int bestIndex = -1;
    float bestDistance = 0;
    QPointF bestPoint;
    QPointF from = startPoint();
    for (int i = 0; i < m_lineSegments.size(); ++i) {
        const auto &segment = m_lineSegments[i];
        QPainterPath piece(from);
        piece.cubicTo(segment->point0(), segment->point1(), segment->point2());
        from = segment->point2();
        const double length = piece.length();
        // Walks the segment in steps of 3 units of length, with the end always sampled last: a
        // segment of length 7 is tried at 0, 3, 6 and 7. A segment of zero length gets one sample.
        for (double d = 0;; d += 3) {
            const double at = std::min(d, length);
            const QPointF sample = piece.pointAtPercent(length > 0 ? piece.percentAtLength(at) : 0);
            const float distance = linkEditDistance(sample, p);
            // A sample within 1 unit is accepted at once, so the first such segment wins even if a
            // later one would be nearer still.
            if (distance <= 1.0f) {
                *point = sample;
                return i;
            }
            if (bestIndex < 0 || distance < bestDistance) {
                bestIndex = i;
                bestDistance = distance;
                bestPoint = sample;
            }
            if (at >= length)
                break;
        }
    }
    *point = bestPoint;
    return bestIndex;
}

// Splits the segment nearest to the point and returns the index of the new vertex, or -1 if there
// is no segment. It changes only the segments and flags; the caller stores and shows the result.
int VLSLinkLineLayer::insertNewPointInLineAtPoint(QPointF mapPoint)
{
    QPointF p = mapPoint;
    const int i = findClosestSegmentIndex(&p);
    if (i < 0)
        return -1;
    const QPointF start = startPoint();
    auto element = VLPathElement::pathPointOfType(3, p, p, p);
    // The new vertex takes over the split segment's first handle.
    element->setPoint0(m_lineSegments[i]->point0());
    // The new element ends at p and goes in front of the split segment, which moves to i + 1 and
    // keeps its end point. The new vertex therefore has index i.
    m_lineSegments.insert(i, element);
    // The flag list may be shorter than i; the gap is filled with automatic flags so the new one
    // lands at its own index. With flags true, false and i = 1 the list becomes true, true, false,
    // and the hand-shaped vertex, now at 2, is not recomputed below.
    while (m_isAutomaticControlPoint.size() < i)
        m_isAutomaticControlPoint.append(true);
    m_isAutomaticControlPoint.insert(i, true);
    const int vertices = int(m_lineSegments.size()) - 1;
    if (i == 0)
        VLFlexibleLineHelper::recalculateBezierLineFirstPointForLine(m_lineSegments, start);
    else if (m_isAutomaticControlPoint.value(i - 1, true))
        recalculateVertex(i - 1);
    recalculateVertex(i);
    if (i + 1 < vertices && m_isAutomaticControlPoint.value(i + 1, true))
        recalculateVertex(i + 1);
    if (i == vertices - 1)
        VLFlexibleLineHelper::recalculateBezierLineLastPointForLine(m_lineSegments);
    return i;
}

// --- Commands -----------------------------------------------------------------------------------------

void VLSLinkLineLayer::deletePoint()
{
    if (isEditingLocked() || m_selectedVertex < 0 || m_selectedVertex + 1 >= m_lineSegments.size())
        return;
    // A loop keeps one vertex.
    const NodePtr start = startTopicNode();
    // Two segments are one vertex. Without it a line that starts and ends at the same topic would
    // have nothing to lead it out and back.
    if (start && start == endTopicNode() && m_lineSegments.size() <= 2)
        return;
    if (isAutomaticLine())
        transformIntoNonAutomaticLine();
    // Saved first, because deselectVertex resets m_selectedVertex to -1.
    const int i = m_selectedVertex;
    deselectVertex();
    if (i < m_vertexHandles.size())
        delete m_vertexHandles.takeAt(i);
    // The following segment now begins where the removed one began, so it takes over that
    // segment's first control point. Deleting the first vertex of a line through A and B leaves a
    // segment running from the start to B.
    if (i + 1 < m_lineSegments.size())
        m_lineSegments[i + 1]->setPoint0(m_lineSegments[i]->point0());
    m_lineSegments.removeAt(i);
    if (i < m_isAutomaticControlPoint.size())
        m_isAutomaticControlPoint.removeAt(i);
    const QPointF startAt = startPoint();
    // No vertex is left, so the remaining segment is ended at the line's end point, with its
    // second control point there too.
    if (m_lineSegments.size() == 1) {
        m_lineSegments[0]->setPoint1(endPoint());
        m_lineSegments[0]->setPoint2(endPoint());
    }
    const int vertices = int(m_lineSegments.size()) - 1;
    if (i > 0 && m_isAutomaticControlPoint.value(i - 1, true))
        recalculateVertex(i - 1);
    else if (i == 0)
        VLFlexibleLineHelper::recalculateBezierLineFirstPointForLine(m_lineSegments, startAt);
    // After the removal, index i is the vertex that followed the deleted one. With three vertices,
    // deleting the last leaves i = vertices = 2, so the end of the line is recomputed instead.
    if (i < vertices) {
        if (m_isAutomaticControlPoint.value(i, true))
            recalculateVertex(i);
    } else if (i == vertices && vertices > 0) {
        VLFlexibleLineHelper::recalculateBezierLineLastPointForLine(m_lineSegments);
    }
    rebuildData();
    updateFrame();
    immediatelyCommitChanges();
}

void VLSLinkLineLayer::deleteLinkLine()
{
    if (isEditingLocked())
        return;
    deselectVertex();
    if (!m_deleteHandler) {
        VLLogDebug(QStringLiteral("No one deletes link lines here"));
        return;
    }
    // On the next pass of the event loop: the menu that asked is gone then.
    auto handler = m_deleteHandler;
    auto guard = std::make_shared<QObject>();
    // The member becomes the guard's only owner once this method returns. If the layer goes first,
    // the guard goes too and Qt drops the pending call; a second request replaces the guard and
    // cancels the first.
    m_deleteGuard = guard;
    QTimer::singleShot(0, guard.get(), [this, handler] { handler(this); });
}

void VLSLinkLineLayer::smoothPoint()
{
    const int k = m_selectedVertex;
    if (k < 0 || m_isAutomaticControlPoint.isEmpty() || k + 1 >= m_lineSegments.size())
        return;
    recalculateVertex(k);
    // Marked automatic again, so the vertex resumes following its neighbours when they are moved.
    if (k < m_isAutomaticControlPoint.size())
        m_isAutomaticControlPoint[k] = true;
    if (m_controlStick) {
        m_controlStick->setFillHandles(false);
        m_controlStick->resetStick();
    }
    rebuildData();
    updateFrame();
    immediatelyCommitChanges();
}

void VLSLinkLineLayer::smoothAllPoints()
{
    VLFlexibleLineHelper::recalculateLineFromArray(m_lineSegments, startPoint());
    for (bool &flag : m_isAutomaticControlPoint)
        flag = true;
    // Selecting the same vertex again rebuilds its stick with unfilled squares. The index is
    // passed by value, so it survives the deselection inside selectVertex.
    if (m_selectedVertex >= 0)
        selectVertex(m_selectedVertex);
    rebuildData();
    updateFrame();
    immediatelyCommitChanges();
}

void VLSLinkLineLayer::makeAutomaticLinkLine()
{
    const NodePtr node = linkLineNode();
    if (!node)
        return;
    // Done while the line is still manual, because deselectVertex takes the selected look off a
    // handle only then; the new route may also have other vertices.
    deselectVertex();
    // The node's notice rebuilds the line along its automatic route.
    node->setIsAutomaticLinkLine(true);
    updateFrame();
    rebuildData();
    immediatelyCommitChanges();
}

// --- Context menu ---------------------------------------------------------------------------------------

QMenu *VLSLinkLineLayer::contextMenuForPoint(QPointF mapPoint, QWidget *parent)
{
    const NodePtr node = linkLineNode();
    if (!node || isEditingLocked())
        return nullptr;
    if (!isSelected()) {
        // Through the map, so that its selection and the view record agree.
        if (const auto map = node->derivedMap()) {
            map->clearSelectedTopicNodes();
            map->addTopicNodeToSelection(node.get());
        }
        if (const auto view = node->view(); view && !view->isSelected())
            view->setIsSelected(true);
        // Creates the vertex handles of a line selected just now, which the hit test below needs.
        updateSelectionStatus();
    }
    const QPointF q = mapPoint - frame().topLeft();
    int hit = -1;
    for (int k = int(m_vertexHandles.size()) - 1; k >= 0 && hit < 0; --k) {
        if (m_vertexHandles[k]->hitTest(q))
            hit = k;
    }
    // A click away from the vertices drops the selected vertex, so the menu then offers to delete
    // the whole line instead of a point.
    if (hit < 0)
        deselectVertex();
    else if (hit != m_selectedVertex)
        selectVertex(hit);

    auto *menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The layer may go while the menu is open: the actions check it first.
    std::weak_ptr<QObject> alive = m_menuGuard;
    if (!m_menuGuard) {
        m_menuGuard = std::make_shared<QObject>();
        alive = m_menuGuard;
    }
    auto add = [this, menu, alive](const char *title, void (VLSLinkLineLayer::*action)()) {
        QAction *item = menu->addAction(linkEditTitle(title));
        QObject::connect(item, &QAction::triggered, menu, [this, alive, action] {
            if (!alive.expired())
                (this->*action)();
        });
    };
    const bool vertexSelected = m_selectedVertex >= 0;
    if (vertexSelected)
        add("Delete Point", &VLSLinkLineLayer::deletePoint);
    else
        add("Delete Link Line", &VLSLinkLineLayer::deleteLinkLine);
    menu->addSeparator();
    if (vertexSelected)
        add("Smooth Selected Point", &VLSLinkLineLayer::smoothPoint);
    add("Smooth All Points", &VLSLinkLineLayer::smoothAllPoints);
    add("Automatic Link Line", &VLSLinkLineLayer::makeAutomaticLinkLine);
    return menu;
}

void VLSLinkLineLayer::doContextMenusForEvent(QPointF mapPoint, QPoint globalPosition, QWidget *parent)
{
    // popup returns at once while the menu stays open, which is why the menu deletes itself on
    // closing instead of being deleted here.
    if (QMenu *menu = contextMenuForPoint(mapPoint, parent))
        menu->popup(globalPosition);
}
