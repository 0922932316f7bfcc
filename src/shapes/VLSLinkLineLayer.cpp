/*
 * Turns a link line's stored vertices into cubic segments, works out its frame and paths, and
 * paints them. updateLinkLine fills m_lineSegments from the node and leaves the result in the
 * "next" paths; immediatelyCommitChanges or the steps of setAnimationProportion then produce the
 * "current" paths, which drawInContext paints. Drawn points go the other way: addNewPoint extends
 * the segments and rebuildData writes them back to the node. Flag k in m_isAutomaticControlPoint
 * belongs to the vertex between segments k and k + 1, so a change to one list must be matched in
 * the other.
 */
#include "shapes/VLSLinkLineLayer.h"

#include "foundation/VLBezierPath.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "platform/VLLogger.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLLineTerminators.h"
#include "shapes/VLSLinkLineHandles.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPalette>
#include <QTransform>

#include <algorithm>
#include <cmath>

// --- Host defaults ----------------------------------------------------------------------------

std::optional<QPointF> VLSLinkLineLayerHost::linkLineCenterOfTopicNode(const VLDTopicNode *node) const
{
    const auto frame = linkLineFrameForTopicNode(node);
    return frame ? std::optional<QPointF>(frame->center()) : std::nullopt;
}

std::optional<QPainterPath> VLSLinkLineLayerHost::linkLineOutlineOfTopicNode(const VLDTopicNode *node) const
{
    // No frame means the topic is not shown. That stays none and does not become an empty path, so
    // callers can tell the two apart.
    const auto frame = linkLineFrameForTopicNode(node);
    if (!frame)
        return std::nullopt;
    QPainterPath path;
    path.addRect(*frame);
    return path;
}

VL_LOGGER(VLSLinkLineLayer)

namespace {

// boundingRect() follows the curve itself and not its control points, so a handle far from the
// line does not enlarge the frame. An empty path gives a null rectangle, which adds nothing when
// united with another.
QRectF linkTightBounds(const VLCGPath &path)
{
    return path.isEmpty() ? QRectF() : path.painterPath().boundingRect();
}

VLCGPath linkTranslated(const VLCGPath &path, QPointF offset)
{
    if (path.isEmpty())
        return path;
    const QTransform t = QTransform::fromTranslate(offset.x(), offset.y());
    VLCGPath result;
    result.addPath(path, &t);
    return result;
}

} // namespace

// The layer starts fully transparent, so a new line needs its opacity raised as well as a commit
// before it can be seen.
VLSLinkLineLayer::VLSLinkLineLayer()
{
    setFillColor(QColor());
    setLineCap(Qt::RoundCap);
    setLineJoin(Qt::RoundJoin);
    setStrokeColor(QColor(Qt::black));
    setLineWidth(1);
    setOpacity(0);
}

VLSLinkLineLayer::~VLSLinkLineLayer()
{
    watchNode(false);
    endEditGroup();
}

// A line from a topic to itself would have no length, and the stored vertices are relative to the
// stretch from start to end. With the topic's centre at (100, 50), the start becomes (98, 50) and
// endPoint gives (102, 50), which leaves 4 units to measure against.
QPointF VLSLinkLineLayer::startPoint() const
{
    const NodePtr start = startTopicNode();
    QPointF point = centerOfTopicNode(start.get());
    if (start && start == endTopicNode())
        point.rx() -= 2;
    return point;
}

QPointF VLSLinkLineLayer::endPoint() const
{
    const NodePtr end = endTopicNode();
    QPointF point = centerOfTopicNode(end.get());
    if (end && end == startTopicNode())
        point.rx() += 2;
    return point;
}

bool VLSLinkLineLayer::isAutomaticLine() const
{
    const NodePtr node = linkLineNode();
    return node && node->isAutomaticLinkLine().toBool();
}

bool VLSLinkLineLayer::isSelected() const
{
    const NodePtr node = linkLineNode();
    return node && node->view() && node->view()->isSelected();
}

// Without a node or view record the width is 1, the same fallback drawInContext uses, so the frame
// margin and hit square match what is painted.
double VLSLinkLineLayer::strokeWidthOfLine() const
{
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    return view ? view->strokeWidth() : 1.0;
}

// --- Building ----------------------------------------------------------------------------------

void VLSLinkLineLayer::updateLinkLine()
{
    // Set while rebuildData writes to the node. A rebuild at that moment would clear
    // m_lineSegments, the very list being written out.
    if (m_isInBuildData)
        return;
    const NodePtr start = startTopicNode();
    const NodePtr end = endTopicNode();
    // Both frames are checked before anything is cleared, so a line whose topic is hidden keeps
    // its last segments and paths.
    const bool shown = m_host && start && end && m_host->linkLineFrameForTopicNode(start.get())
                       && m_host->linkLineFrameForTopicNode(end.get());
    if (!shown) {
        VLLogDebug(QStringLiteral("Start and end visuals need to be defined."));
        return;
    }
    createLineFromData();
    updateFrame();
}

void VLSLinkLineLayer::clearLine()
{
    m_lineSegments.clear();
    m_isAutomaticControlPoint.clear();
}

// n stored points give n + 1 segments and n flags. Vertex k is segment k's point2; its incoming
// handle is segment k's point1 and its outgoing handle is segment k + 1's point0. Two stored
// points thus make three segments, the last of which ends at the end topic.
void VLSLinkLineLayer::createLineFromData()
{
    const NodePtr node = linkLineNode();
    if (!node)
        return;
    clearLine();
    const QPointF start = startPoint();
    const QPointF end = endPoint();
    const QTransform t = VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(start, end);
    m_lineSegments.append(VLPathElement::pathPointOfType(3));
    const auto &points = node->linkLineControlPoints();
    if (!isAutomaticLine() && points) {
        for (const auto &point : *points) {
            // A null entry is skipped before either list grows, so segments and flags stay in
            // step.
            if (!point)
                continue;
            // `last` refers into the list that the append below changes, so it is written first
            // and not used afterwards.
            const auto &last = m_lineSegments.last();
            last->setPoint1(t.map(point->startHandlePoint()));
            last->setPoint2(t.map(point->location()));
            m_lineSegments.append(VLPathElement::pathPointOfType(3, t.map(point->endHandlePoint())));
            m_isAutomaticControlPoint.append(point->isAutomatic());
        }
    }
    m_lineSegments.last()->setPoint2(end);
    // Without vertices both handles sit on the end point, which makes the cubic a straight line.
    if (m_lineSegments.size() == 1) {
        m_lineSegments.first()->setPoint0(end);
        m_lineSegments.first()->setPoint1(end);
    } else {
        VLFlexibleLineHelper::recalculateBezierLineFirstPointForLine(m_lineSegments, start);
    }
    // Handles read from an automatic vertex are replaced here. fillLinkLineData does not store
    // them, so they have to be worked out from the segments on each rebuild.
    for (int i = 0; i < m_isAutomaticControlPoint.size(); ++i) {
        if (m_isAutomaticControlPoint[i])
            VLFlexibleLineHelper::recalculateControlPointFromArray(m_lineSegments, i, start);
    }
    VLFlexibleLineHelper::recalculateBezierLineLastPointForLine(m_lineSegments);
    setNeedsDisplay();
}

void VLSLinkLineLayer::updateFrame()
{
    createRenderGeometry();
    QRectF box = linkTightBounds(m_linkLinePath);
    for (const VLCGPath *terminator : {&m_startTerminatorPath, &m_endTerminatorPath}) {
        if (!terminator->isEmpty())
            box = box.united(linkTightBounds(*terminator));
    }
    // The margin has to hold the halo that drawInContext paints, which reaches 6 units beyond the
    // stroke. At width 2 the halo ends 1 + 6 = 7 units from the centre line, inside the margin of
    // 8.
    const double margin = float(strokeWidthOfLine()) + 6.0f;
    const QRectF grown = box.adjusted(-margin, -margin, margin, margin);
    // Rounding outwards gives the frame whole-number edges without cutting anything off. With a
    // margin of 8, a box from x = 10.3 to 50.5 grows to 2.3 to 58.5 and the frame runs from 2 to
    // 59; a path point at x = 10.3 then lies at 8.3 in the layer.
    const QPointF origin(std::floor(grown.left()), std::floor(grown.top()));
    const QPointF far(std::ceil(grown.right()), std::ceil(grown.bottom()));
    m_nextFrame = QRectF(origin, far);
    // The paths are placed exactly: their origin is the frame's.
    m_frameOffset = -origin;
    nextPathForWriting() = linkTranslated(m_linkLinePath, m_frameOffset);
    m_nextStartTerminatorPath = linkTranslated(m_startTerminatorPath, m_frameOffset);
    m_nextEndTerminatorPath = linkTranslated(m_endTerminatorPath, m_frameOffset);
}

void VLSLinkLineLayer::immediatelyCommitChanges()
{
    setCurrentPath(nextPath());
    m_currentStartTerminatorPath = m_nextStartTerminatorPath;
    m_currentEndTerminatorPath = m_nextEndTerminatorPath;
    // The new paths are measured from m_nextFrame's origin, so frame and paths must change
    // together or the line would appear displaced.
    if (m_hasGeometry)
        setFrame(m_nextFrame);
    // Cleared before the sync, so that the handles are no longer held back when syncEditingHandles
    // runs.
    m_controlsWereHidden = false;
    syncEditingHandles();
    setNeedsDisplay();
}

void VLSLinkLineLayer::setCurrentPath(const VLCGPath &path)
{
    m_currentPath = path;
    setPath(path.painterPath());
    setNeedsDisplay();
}

// A colour set by hand does not depend on the background and needs no redraw. A line without a
// view record counts as automatic, as it does in getStrokeColor.
void VLSLinkLineLayer::invalidateAutomaticColor()
{
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    const auto themed = view ? view->strokeColor() : std::nullopt;
    if (!themed || themed->isAutomatic())
        setNeedsDisplay();
}

void VLSLinkLineLayer::viewScaleDidChange()
{
    if (m_controlStick)
        m_controlStick->resetStick();
}

void VLSLinkLineLayer::prepareForRemoval()
{
    // The nodes are only watched (weakly): a line fading out keeps its look.
    if (m_host)
        getAutomaticColor();
    cancelTracking();
    removeGhostPoint();
    clearVertexControlPointVisuals();
    watchNode(false);
    // Dropped after getAutomaticColor has asked the host for its colour. From here on
    // updateLinkLine returns early, so the paths stay as they are.
    m_host = nullptr;
}

// --- Morphing ----------------------------------------------------------------------------------

void VLSLinkLineLayer::setStartTerminatorStartCGPath(const VLCGPath &path)
{
    m_startStartTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setStartTerminatorEndCGPath(const VLCGPath &path)
{
    m_endStartTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setEndTerminatorStartCGPath(const VLCGPath &path)
{
    m_startEndTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setEndTerminatorEndCGPath(const VLCGPath &path)
{
    m_endEndTerminatorPath = VLPathElement::arrayByExtractingElementsFromPath(path);
}

void VLSLinkLineLayer::setAnimationProportion(double proportion)
{
    VLCAShapeLayer::setAnimationProportion(proportion);
    // With either end of the morph missing, the current line, terminators and handles are left
    // untouched.
    if (startPath().isEmpty() || endPath().isEmpty())
        return;
    VLCGPath line;
    // Elements can be paired only when the counts agree. Otherwise a proportion of 0.49 still
    // shows the whole start line and 0.5 the whole end line.
    if (startPath().size() == endPath().size())
        applyProportion(proportion, line, startPath(), endPath());
    else
        applyProportion(proportion < 0.5 ? 0 : 1, line, startPath(), endPath());
    m_currentPath = line;
    setPath(line.painterPath());
    // A terminator that is being added stays empty at 0.9 and appears at 1. One that is being
    // removed has an empty `to` list and disappears at the first step.
    auto terminatorAt = [proportion](const VLPathElementArray &from, const VLPathElementArray &to) {
        VLCGPath path;
        if (!from.isEmpty() && from.size() == to.size())
            applyProportion(proportion, path, from, to);
        else if (proportion >= 1 && !to.isEmpty())
            applyProportion(1, path, to, to); // a terminator that is new shows at the end
        return path;
    };
    m_currentStartTerminatorPath = terminatorAt(m_startStartTerminatorPath, m_endStartTerminatorPath);
    m_currentEndTerminatorPath = terminatorAt(m_startEndTerminatorPath, m_endEndTerminatorPath);
    if (proportion >= 1) {
        m_controlsWereHidden = false;
        syncEditingHandles();
    }
    setNeedsDisplay();
}

// --- Drawn points (the new-link overlay) --------------------------------------------------------

void VLSLinkLineLayer::addNewPoint(QPointF point)
{
    if (!m_lineSegments.isEmpty()) {
        const QPointF last = m_lineSegments.last()->point2();
        // With the line's end at (100, 100), a point at (112, 109) is 15 away and moves that end;
        // one at (120, 100) is exactly 20 away and starts a new segment.
        if (QLineF(last, point).length() < 20.0f) {
            m_lineSegments.last()->setPoint2(point);
            VLFlexibleLineHelper::recalculateLine(m_lineSegments, int(m_lineSegments.size()) - 1, startPoint());
            setNeedsDisplay();
            return;
        }
    }
    addPointToLinkLine(point);
    setNeedsDisplay();
}

void VLSLinkLineLayer::addPointToLinkLine(QPointF point)
{
    const QPointF last = m_lineSegments.isEmpty() ? startPoint() : m_lineSegments.last()->point2();
    // Repeating the last point would add a segment of no length.
    if (point == last)
        return;
    const int index = int(m_lineSegments.size());
    VLFlexibleLineHelper::addPoint(point, startPoint(), index, m_lineSegments);
    // There is normally one flag fewer than there are segments, so the index is capped to stay
    // within the list. With one segment and no flags the index is 1 and the flag goes in at 0.
    m_isAutomaticControlPoint.insert(std::min<qsizetype>(index, m_isAutomaticControlPoint.size()), true);
    rebuildData();
}

void VLSLinkLineLayer::rebuildData()
{
    const NodePtr node = linkLineNode();
    if (!node)
        return;
    m_isInBuildData = true;
    fillLinkLineData(node.get(), isAutomaticLine());
    m_isInBuildData = false;
}

void VLSLinkLineLayer::fillLinkLineData(VLDTopicNode *node, bool isAutomaticLine)
{
    if (!node)
        return;
    // Stored positions are relative to the two topics, so vertices follow when a topic moves. With
    // ends at (0, 0) and (200, 0), the point (100, 0) is stored as (0.5, 0); if the end moves to
    // (400, 0), it comes back as (200, 0).
    const QTransform storage =
        VLFlexibleLineHelper::createTransformToStorageCoordinatesFromStartPoint(startPoint(), endPoint());
    // An automatic line keeps this "none", whereas a manual line without vertices gets an empty
    // list below.
    node->setLinkLineControlPoints(std::nullopt);
    if (isAutomaticLine)
        return;
    VLDTopicNode::ControlPoints points;
    if (m_lineSegments.isEmpty()) {
        VLLogWarn(QStringLiteral("No line segments!"));
        node->setLinkLineControlPoints(points);
        return;
    }
    // The last segment ends at the end topic and not at a vertex, so it is left out: three
    // segments store two points.
    for (int k = 0; k + 1 < m_lineSegments.size(); ++k) {
        auto point = std::make_shared<VLLLControlPoint>();
        // An empty flag list makes every vertex automatic, but a vertex beyond the end of a
        // shorter list counts as set by hand. With three segments and the single flag true, vertex
        // 1 is stored with its handles.
        const bool automatic = m_isAutomaticControlPoint.isEmpty()
                               || (k < m_isAutomaticControlPoint.size() && m_isAutomaticControlPoint[k]);
        point->setIsAutomatic(automatic);
        point->setLocation(storage.map(m_lineSegments[k]->point2()));
        if (!automatic) {
            point->setStartHandlePoint(storage.map(m_lineSegments[k]->point1()));
            point->setEndHandlePoint(storage.map(m_lineSegments[k + 1]->point0()));
        }
        points.append(point);
    }
    node->setLinkLineControlPoints(points);
}

// --- Hit tests ---------------------------------------------------------------------------------

bool VLSLinkLineLayer::hitTestWithPoint(QPointF point) const
{
    // The handles of a selected line belong to it.
    if (m_controlStick && m_controlStick->handleUnderPoint(point))
        return true;
    if (!m_vertexHandles.isEmpty() && isSelected()) {
        for (const VLSVertexControllerLayer *handle : m_vertexHandles) {
            if (handle->hitTest(point))
                return true;
        }
    }
    return hitTestWithRect(hitSquareAroundPoint(point));
}

QRectF VLSLinkLineLayer::hitSquareAroundPoint(QPointF point) const
{
    // A few units of slack around the line's width.
    const double side = strokeWidthOfLine() + 10.0;
    // At stroke width 2 the side is 12, so a press up to 6 units away horizontally or vertically
    // still reaches the line.
    return QRectF(point - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
}


// --- Drawing -----------------------------------------------------------------------------------

QColor VLSLinkLineLayer::getStrokeColor() const
{
    const NodePtr node = linkLineNode();
    // A line without a node, such as the overlay's scratch line, has no style to read and gets a
    // fixed blue.
    if (!node)
        return QColor(0, 0, 255);
    const auto view = node->view();
    const auto themed = view ? view->strokeColor() : std::nullopt;
    if (!themed || themed->isAutomatic())
        return getAutomaticColor();
    const auto map = node->derivedMap();
    const auto colorSet = map ? map->derivedColorSet() : nullptr;
    const QColor color = themed->colorWithColorSet(colorSet.get());
    return color.isValid() ? color : QColor(Qt::black);
}

namespace {

// A soft shadow of a filled outline, without offset, reaching `blur` beyond
// its edge: rings of decreasing width, each adding a little of the colour,
// so that it is strongest at the edge and fades out.
void drawSoftShadow(QPainter *painter, const QPainterPath &outline, const QColor &color, double blur)
{
    constexpr int rings = 6;
    QColor ring = color;
    ring.setAlphaF(color.alphaF() * 0.16);
    painter->fillPath(outline, ring);
    // Half of each pen's width falls outside the outline, so with a blur of 6 the rings reach 6,
    // 5, 4, 3, 2 and 1 units. A spot 0.5 outside is covered by all six and one at 5.5 by a single
    // ring: about 65% against 16% for an opaque colour.
    for (int i = rings; i >= 1; --i) {
        QPen pen(ring, 2.0 * blur * i / rings, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->strokePath(outline, pen);
    }
}

} // namespace

void VLSLinkLineLayer::drawInContext(QPainter *painter)
{
    if (m_currentPath.isEmpty())
        return;
    const NodePtr node = linkLineNode();
    const auto view = node ? node->view() : nullptr;
    const QColor color = getStrokeColor();
    const double width = view ? std::max(0.5, view->strokeWidth()) : 1.0;
    static const Qt::PenCapStyle caps[] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
    static const Qt::PenJoinStyle joins[] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
    // The stored number indexes the table, and clamping keeps an unexpected value inside it: 5
    // gives a square cap.
    const Qt::PenCapStyle cap = view ? caps[std::clamp(view->lineCap(), 0, 2)] : Qt::RoundCap;
    const Qt::PenJoinStyle join = view ? joins[std::clamp(view->lineJoin(), 0, 2)] : Qt::RoundJoin;
    QVector<qreal> dashes;
    if (view) {
        for (double each : VLBezierPath::dashPatternForLetter(char(view->lineDash())))
            dashes.append(each);
    }

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The line is no more opaque than the fainter of its two topics.
    double alpha = 1;
    for (const NodePtr &end : {startTopicNode(), endTopicNode()}) {
        if (end && end->view())
            alpha = std::min(alpha, end->view()->topicOpacity());
    }
    // Multiplied into the painter's present opacity, so a fade already under way still counts.
    // Topics at 0.4 and 1 draw the line at 0.4 of it. A negative value is raised to 0.
    if (alpha < 1)
        painter->setOpacity(painter->opacity() * std::max(alpha, 0.0));
    const QPainterPath line = m_currentPath.painterPath();
    const QPainterPath startTerminator = m_currentStartTerminatorPath.painterPath();
    const QPainterPath endTerminator = m_currentEndTerminatorPath.painterPath();

    // A halo around a selected or highlighted line: the line and its
    // terminators as stroked, with two soft glows beneath them.
    const bool highlighted = node && node->highlighted();
    if ((isSelected() || highlighted) && view && view->drawsStroke()) {
        // Highlighting wins over selection: a line that is both gets the green halo, even during a
        // presentation.
        const QColor halo = highlighted ? QColor(Qt::green)
                            : (m_host && m_host->linkLinePresentationRunning())
                                ? QColor(Qt::red)
                                : QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        QPainterPathStroker stroker;
        stroker.setWidth(width);
        stroker.setCapStyle(cap);
        stroker.setJoinStyle(join);
        if (!dashes.isEmpty())
            stroker.setDashPattern(dashes);
        QPainterPath stroked = stroker.createStroke(line);
        // Terminators are stroked solid even on a dashed line, here and in the final drawing, so
        // that the halo matches their shape.
        stroker.setDashPattern(Qt::SolidLine);
        for (const QPainterPath *terminator : {&startTerminator, &endTerminator}) {
            if (!terminator->isEmpty())
                stroked.addPath(stroker.createStroke(*terminator));
        }
        // The strokes of line and terminators overlap within one path. The default odd-even rule
        // would leave holes where they do.
        stroked.setFillRule(Qt::WindingFill);
        // The two glows add up: the inner 4 units get both and the outer 2 just the wider one.
        for (double blur : {6.0, 4.0})
            drawSoftShadow(painter, stroked, halo, blur);
    }

    QPen pen(color, width, Qt::SolidLine, cap, join);
    if (!dashes.isEmpty())
        pen.setDashPattern(dashes);
    painter->strokePath(line, pen);
    pen.setStyle(Qt::SolidLine);
    const std::pair<const QPainterPath *, bool> terminators[] = {{&startTerminator, m_startTerminatorRequiresFill},
                                                                 {&endTerminator, m_endTerminatorRequiresFill}};
    for (const auto &[terminator, fill] : terminators) {
        if (terminator->isEmpty())
            continue;
        // Filled before it is stroked, so that the outline lies on top with its full width.
        if (fill)
            painter->fillPath(*terminator, color);
        painter->strokePath(*terminator, pen);
    }
    painter->restore();
}
