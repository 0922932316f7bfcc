// The routing and clipping of a link line: the automatic route between two
// topics, where the line leaves the topics' outlines, the terminators at the
// two ends and the handles beside them.  All in map coordinates.

#include "shapes/VLSLinkLineLayer.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometryFunctions.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLLineTerminators.h"

#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cfloat>
#include <cmath>

using VLGeometryMath::singleDistance;

namespace {

constexpr double kAutomaticVertexDistance = 75;
constexpr double kAutomaticVertexMargin = 50;
constexpr double kShortestClippedHandle = 15;
constexpr double kLeastHandleShare = 0.6;
constexpr double kNearEnough = 1.5;

// One cubic piece of a line together with its own start.
struct LinkGeoCubic
{
    QPointF p0, c1, c2, p3;

    QPointF at(double t) const
    {
        const double u = 1 - t;
        return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
    }
    // The two halves at t (de Casteljau): the curve itself is kept exactly.
    std::pair<LinkGeoCubic, LinkGeoCubic> split(double t) const
    {
        const QPointF a = p0 + (c1 - p0) * t, b = c1 + (c2 - c1) * t, c = c2 + (p3 - c2) * t;
        const QPointF d = a + (b - a) * t, e = b + (c - b) * t;
        const QPointF f = d + (e - d) * t;
        return {LinkGeoCubic{p0, a, d, f}, LinkGeoCubic{f, e, c, p3}};
    }
    double roughLength() const { return QLineF(p0, c1).length() + QLineF(c1, c2).length() + QLineF(c2, p3).length(); }
};

QList<LinkGeoCubic> linkGeoCubics(QPointF start, const VLPathElementArray &segments)
{
    QList<LinkGeoCubic> cubics;
    cubics.reserve(segments.size());
    QPointF from = start;
    for (const auto &element : segments) {
        cubics.append(LinkGeoCubic{from, element->point0(), element->point1(), element->point2()});
        from = element->point2();
    }
    return cubics;
}

// Where on the line the point nearest to `target` lies: the cubic and its
// parameter.  Cubics are visited from the start or from the end; one that
// passes within reach of the target ends the search, so a line that crosses
// itself is cut where the caller expects.
struct LinkGeoSpot
{
    int index = -1;
    double t = 0;
};

LinkGeoSpot linkGeoNearest(const QList<LinkGeoCubic> &cubics, QPointF target, bool fromStart)
{
    LinkGeoSpot best;
    double bestDistance = DBL_MAX;
    const int n = int(cubics.size());
    for (int visit = 0; visit < n; ++visit) {
        const int i = fromStart ? visit : n - 1 - visit;
        const LinkGeoCubic &c = cubics[i];
        const int steps = std::clamp(int(std::ceil(c.roughLength() / 3)), 4, 2000);
        double t = 0, d = DBL_MAX;
        for (int s = 0; s <= steps; ++s) {
            const double u = double(s) / steps;
            const double e = QLineF(c.at(u), target).length();
            if (e < d) {
                d = e;
                t = u;
            }
        }
        // Narrowed down between the neighbouring samples.
        double step = 1.0 / steps;
        for (int k = 0; k < 30 && step > 1e-9; ++k) {
            step /= 2;
            for (double u : {t - step, t + step}) {
                if (u < 0 || u > 1)
                    continue;
                const double e = QLineF(c.at(u), target).length();
                if (e < d) {
                    d = e;
                    t = u;
                }
            }
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = {i, t};
        }
        if (d <= kNearEnough)
            break;
    }
    return best;
}

// A path-shaped element list: a move to `start`, then the segments.
VLPathElementArray linkGeoPath(QPointF start, const VLPathElementArray &segments)
{
    VLPathElementArray path{VLPathElement::pathPointOfType(VLCGPath::MoveToPoint, start)};
    path.append(segments);
    return path;
}

VLCGPath linkGeoCGPath(const VLPathElementArray &elements)
{
    VLCGPath path;
    for (const auto &element : elements)
        element->applyToPath(path);
    return path;
}

bool linkGeoHasParent(const VLDTopicNode *node)
{
    return node && node->parent();
}

} // namespace

// The flattened form of a path-shaped element list, measured once and shared
// by the searches along it.
struct VLSLinkLineLayer::FlatLine
{
    explicit FlatLine(const VLPathElementArray &path)
        : elements(VLFlattenedCGPathArray(path, 1, 25)), length(VLFlexibleLineHelper::getPathFigureLength(path))
    {
        VLFlexibleLineHelper::preCalculateSegmentStartOffsetsForFlattenedPathArray(elements);
    }
    QPointF at(double position, QPointF *tangent) const
    {
        return VLFlexibleLineHelper::getPointFromFlattenedLine(elements, position / length, tangent);
    }

    VLPathElementArray elements;
    double length;
};

// --- Queries ---------------------------------------------------------------------------------------

QPointF VLSLinkLineLayer::centerOfTopicNode(const VLDTopicNode *node) const
{
    const auto center = m_host && node ? m_host->linkLineCenterOfTopicNode(node) : std::nullopt;
    return center.value_or(QPointF());
}

const VLDTopicNode *VLSLinkLineLayer::findCommonAncestorForNode1(const VLDTopicNode *node1, const VLDTopicNode *node2)
{
    for (const VLDTopicNode *a = node1; a; a = a->parent().get()) {
        if (!a->parent())
            return a;
        for (const VLDTopicNode *b = node2; b; b = b->parent().get()) {
            if (a == b)
                return a;
        }
    }
    return node1;
}

QPointF VLSLinkLineLayer::findClosestPointInLine(const VLPathElementArray &line, QPointF point,
                                                 double *passedPercentage) const
{
    return findClosestPointInFlatLine(FlatLine(line), point, passedPercentage);
}

QPointF VLSLinkLineLayer::findClosestPointInFlatLine(const FlatLine &flat, QPointF point, double *passedPercentage)
{
    double written = 0;
    const double length = flat.length;
    QPointF nearest;
    double nearestDistance = FLT_MAX;
    double from = 0, to = length;
    auto sample = [&](double position) {
        written = position / length;
        const QPointF p = flat.at(position, nullptr);
        return std::pair<QPointF, double>(p, singleDistance(p, point));
    };
    auto finish = [&](QPointF p) {
        if (passedPercentage)
            *passedPercentage = written;
        return p;
    };
    if (!(length > 0))
        return finish(QPointF());
    // Coarse steps of 10 find the window; single units inside it the point.
    if (length >= 10) {
        for (double position = 10;; position += 10) {
            const double clipped = std::min(position, length);
            const auto [p, distance] = sample(clipped);
            if (distance <= 1)
                return finish(p);
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = p;
                from = clipped - 10;
                to = clipped;
            }
            if (clipped >= length)
                break;
        }
    }
    for (double position = std::max(0.0, from); position <= to; position += 1) {
        const auto [p, distance] = sample(position);
        if (distance < 1)
            return finish(p);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = p;
        }
    }
    return finish(nearest);
}

// --- Routing -----------------------------------------------------------------------------------------

VLPathElementArray VLSLinkLineLayer::createOriginalLinkLineGeometry()
{
    if (isAutomaticLine())
        createAutomaticLinkLineSegments();
    return VLPathElementArray(m_lineSegments);
}

void VLSLinkLineLayer::createAutomaticLinkLineSegments()
{
    const NodePtr start = startTopicNode();
    const NodePtr end = endTopicNode();
    if (!m_host || !start || !end)
        return;
    m_lineSegments.clear();
    if ((start->isShape() || end->isShape()) && start != end) {
        // A line touching a shape goes straight.
        const QPointF e = endPoint();
        m_lineSegments.append(VLPathElement::pathPointOfType(VLCGPath::AddCurveToPoint, e, e, e));
    } else {
        createAutomaticLine();
    }
    m_isAutomaticControlPoint = QList<bool>(std::max<qsizetype>(0, m_lineSegments.size() - 1), true);
    // The vertex handles are made afresh for the new route; the vertex the
    // user had selected stays selected while the route still has it.
    const int selected = m_selectedVertex;
    if (m_drag == NoDrag)
        clearVertexControlPointVisuals();
    updateSelectionStatus();
    if (selected >= 0 && m_selectedVertex < 0 && selected < m_vertexHandles.size())
        selectVertex(selected);
}

void VLSLinkLineLayer::createAutomaticLine()
{
    const NodePtr startNode = startTopicNode();
    const NodePtr endNode = endTopicNode();
    const QPointF s = startPoint();
    const QPointF e = endPoint();
    const VLDTopicNode *ancestor = findCommonAncestorForNode1(startNode.get(), endNode.get());
    const QPointF c = centerOfTopicNode(ancestor);
    const QTransform storage = VLFlexibleLineHelper::createTransformToStorageCoordinatesFromStartPoint(s, e);
    // The side of the line S→E a point lies on.
    auto side = [&storage](QPointF p) { return storage.map(p).y(); };
    const double ancestorSide = side(c);
    const double theta =
        qRadiansToDegrees(double(std::atan2(float(std::abs(s.y() - e.y())), float(std::abs(s.x() - e.x())))));
    const QRectF r1 = m_host ? m_host->linkLineFrameForTopicNode(startNode.get()).value_or(QRectF()) : QRectF();
    const QRectF r2 = m_host ? m_host->linkLineFrameForTopicNode(endNode.get()).value_or(QRectF()) : QRectF();
    const bool orphan = !linkGeoHasParent(startNode.get()) || !linkGeoHasParent(endNode.get());
    const bool endIsAncestor = endNode.get() == ancestor;
    const bool startIsAncestor = startNode.get() == ancestor;
    QPointF vertex;
    if (theta > 45) {
        // Steep: beside both centres, level with the midpoint.
        const double y = (s.y() + e.y()) / 2;
        const double d =
            std::max(kAutomaticVertexDistance, std::max(r1.width(), r2.width()) / 2 + kAutomaticVertexMargin);
        const double left = std::min(s.x(), e.x()) - d;
        const double right = std::max(s.x(), e.x()) + d;
        double x;
        if (endIsAncestor)
            x = e.x() > s.x() ? left : right;
        else if (startIsAncestor)
            x = s.x() > e.x() ? left : right;
        else if (ancestorSide > 0 || orphan)
            x = side(QPointF(left, y)) > 0 ? right : left;
        else
            x = side(QPointF(left, y)) > 0 ? left : right;
        vertex = QPointF(x, y);
    } else {
        // Flat: above or below both centres, at the middle.
        const double x = (s.x() + e.x()) / 2;
        const double d =
            std::max(kAutomaticVertexDistance, std::max(r1.height(), r2.height()) / 2 + kAutomaticVertexMargin);
        const double top = std::min(s.y(), e.y()) - d;
        const double bottom = std::max(s.y(), e.y()) + d;
        double y;
        if (endIsAncestor)
            y = e.y() < s.y() ? bottom : top;
        else if (startIsAncestor)
            y = s.y() < e.y() ? bottom : top;
        else if (ancestorSide > 0 || orphan)
            y = side(QPointF(x, top)) > 0 ? bottom : top;
        else
            y = side(QPointF(x, top)) > 0 ? top : bottom;
        vertex = QPointF(x, y);
    }
    m_lineSegments.append(VLPathElement::pathPointOfType(VLCGPath::AddCurveToPoint, QPointF(), QPointF(), vertex));
    m_lineSegments.append(VLPathElement::pathPointOfType(VLCGPath::AddCurveToPoint, QPointF(), QPointF(), e));
    VLFlexibleLineHelper::recalculateLineFromArray(m_lineSegments, s);
}

// --- Clipping ----------------------------------------------------------------------------------------------

std::optional<QPointF> VLSLinkLineLayer::getIntersectionBetweenLine(const VLPathElementArray &line,
                                                                    const QPainterPath *andTopicPath, bool fromStart,
                                                                    QPointF *tangent) const
{
    if (tangent)
        *tangent = QPointF();
    if (!andTopicPath)
        return std::nullopt;
    double position = 0;
    return intersectionWithFlatLine(FlatLine(line), *andTopicPath, fromStart, tangent, &position);
}

std::optional<QPointF> VLSLinkLineLayer::intersectionWithFlatLine(const FlatLine &flat, const QPainterPath &outline,
                                                                  bool fromStart, QPointF *tangent, double *position)
{
    if (tangent)
        *tangent = QPointF();
    const double length = flat.length;
    if (!(length > 0))
        return std::nullopt;
    QPainterPath winding = outline;
    winding.setFillRule(Qt::WindingFill);
    // One map unit at a time until the line is outside; then narrowed down
    // to the outline between that step and the one before, so the cut does
    // not move in steps of a unit as the topics move.
    const double step = fromStart ? 1 : -1;
    for (double at = fromStart ? 0 : length; at >= 0 && at <= length; at += step) {
        QPointF direction;
        QPointF p = flat.at(at, &direction);
        if (winding.contains(p))
            continue;
        if (at != (fromStart ? 0 : length)) {
            double inside = at - step, outside = at;
            for (int k = 0; k < 12; ++k) {
                const double middle = (inside + outside) / 2;
                if (winding.contains(flat.at(middle, nullptr)))
                    inside = middle;
                else
                    outside = middle;
            }
            at = outside;
            p = flat.at(at, &direction);
        }
        if (tangent)
            *tangent = direction;
        *position = at;
        return p;
    }
    return std::nullopt;
}

VLPathElementArray VLSLinkLineLayer::createLineSimilarToLine(const VLPathElementArray &line, QPointF startingAt,
                                                             QPointF withStartingPoint, QPointF endPoint)
{
    // The line is cut exactly (the pieces keep its form); the indices of the
    // segments that hold the two cuts are kept for the handle corrections.
    const QList<LinkGeoCubic> cubics = linkGeoCubics(startingAt, line);
    const LinkGeoSpot end = linkGeoNearest(cubics, endPoint, false);
    const LinkGeoSpot start = linkGeoNearest(cubics, withStartingPoint, true);
    m_renderStartSegmentID = start.index;
    m_renderEndSegmentID = end.index;
    VLPathElementArray result;
    if (start.index < 0 || end.index < 0 || start.index > end.index || (start.index == end.index && start.t >= end.t))
        return result;
    for (int i = start.index; i <= end.index; ++i) {
        LinkGeoCubic c = cubics[i];
        const double from = i == start.index ? start.t : 0;
        const double to = i == end.index ? end.t : 1;
        if (to < 1)
            c = c.split(to).first;
        if (from > 0 && to > 0)
            c = c.split(from / to).second;
        result.append(VLPathElement::pathPointOfType(VLCGPath::AddCurveToPoint, c.c1, c.c2, c.p3));
    }
    result.last()->setPoint2(endPoint);
    return result;
}

VLCGPath VLSLinkLineLayer::setTerminatorPositionForTerminator(const VLPathElementArray &terminator,
                                                              double withLineThickness, QPointF actualStartPoint,
                                                              QPointF tangent, bool isStartTerminator,
                                                              QPointF *connectionPoint, QPointF *supportingPoint)
{
    const double t = withLineThickness;
    double angle = double(std::atan2(float(tangent.y()), float(tangent.x()))) + M_PI / 2;
    if (isStartTerminator)
        angle += M_PI;
    // The terminator's height with half a line width on each side.
    QPainterPath own;
    for (const auto &element : terminator)
        element->applyToBezierPath(own);
    const double height = own.boundingRect().height() + t;
    QTransform m;
    m.translate(actualStartPoint.x(), actualStartPoint.y());
    m.rotateRadians(angle);
    m.translate(0, t);
    *supportingPoint = m.map(QPointF(connectionPoint->x(), connectionPoint->y() + height / 3));
    *connectionPoint = m.map(*connectionPoint);
    VLCGPath path;
    for (const auto &element : terminator)
        element->applyToPath(path, &m);
    return path;
}

void VLSLinkLineLayer::correctFirstControlPointForLine(const VLPathElementArray &line, QPointF toPoint)
{
    const int k = m_renderStartSegmentID;
    if (line.size() < 2 || k < 0 || k >= m_lineSegments.size())
        return;
    const QPointF segmentStart = k == 0 ? startPoint() : m_lineSegments[k - 1]->point2();
    double passed = 0;
    findClosestPointInLine(linkGeoPath(segmentStart, {m_lineSegments[k]}), toPoint, &passed);
    // The share of the first piece left after the cut, measured on the
    // handle the vertex had before.
    const double share = std::max(kLeastHandleShare, 1 - passed);
    const double handle = singleDistance(m_lineSegments[k]->point2(), m_lineSegments[k]->point1());
    const double d = std::max(kShortestClippedHandle, double(float(handle) * float(share)));
    line[0]->setPoint1(VLFlexibleLineHelper::getPointInExtendLineFrom(line[1]->point0(), line[0]->point2(), d));
}

void VLSLinkLineLayer::correctLastControlPointForLine(const VLPathElementArray &line, QPointF toPoint)
{
    const int k = m_renderEndSegmentID;
    const int m = int(line.size()) - 1;
    if (m < 1 || k < 1 || k >= m_lineSegments.size())
        return;
    double passed = 0;
    findClosestPointInLine(linkGeoPath(m_lineSegments[k - 1]->point2(), {m_lineSegments[k]}), toPoint, &passed);
    const double share = std::max(kLeastHandleShare, passed);
    const double handle = singleDistance(m_lineSegments[k]->point0(), m_lineSegments[k - 1]->point2());
    const double d = std::max(kShortestClippedHandle, double(float(handle) * float(share)));
    line[m]->setPoint0(VLFlexibleLineHelper::getPointInExtendLineFrom(line[m - 1]->point1(), line[m - 1]->point2(), d));
}

// --- The build ---------------------------------------------------------------------------------------------

void VLSLinkLineLayer::createRenderGeometry()
{
    m_hitSamples.reset();
    m_linkLinePath = VLCGPath();
    m_startTerminatorPath = VLCGPath();
    m_endTerminatorPath = VLCGPath();
    m_startTerminatorRequiresFill = false;
    m_endTerminatorRequiresFill = false;
    m_hasGeometry = true;
    const NodePtr node = linkLineNode();
    const NodePtr startNode = startTopicNode();
    const NodePtr endNode = endTopicNode();
    const QPointF start = startPoint();

    const VLPathElementArray original = createOriginalLinkLineGeometry();
    const VLPathElementArray line = linkGeoPath(start, original);

    // Where the line leaves the two topics' outlines.
    const auto startOutline = m_host && startNode ? m_host->linkLineOutlineOfTopicNode(startNode.get()) : std::nullopt;
    const auto endOutline = m_host && endNode ? m_host->linkLineOutlineOfTopicNode(endNode.get()) : std::nullopt;
    std::optional<QPointF> hs, he;
    if (node && startOutline && endOutline && !original.isEmpty()) {
        const FlatLine flat(line);
        QPointF ts, te;
        double startAt = 0, endAt = 0;
        hs = intersectionWithFlatLine(flat, *startOutline, true, &ts, &startAt);
        he = hs ? intersectionWithFlatLine(flat, *endOutline, false, &te, &endAt) : std::nullopt;
        // Overlapping topics: the line leaves the end topic before it has
        // left the start topic, and nothing is left between the two.
        if (he && endAt <= startAt)
            he.reset();
    }
    const VLPathElementArray sim = hs && he ? createLineSimilarToLine(original, start, *hs, *he) : VLPathElementArray();
    const int simStartSegment = m_renderStartSegmentID;
    if (sim.isEmpty()) {
        // No crossing: the line from centre to centre, bare.
        m_linkLinePath = linkGeoCGPath(line);
        return;
    }

    // Terminators at the two clip points, each turned along the line one
    // terminator height inside it.
    const VLPathElementArray clipped = linkGeoPath(*hs, sim);
    const FlatLine flat(clipped);
    const double length = flat.length;
    const auto view = node->view();
    const double thickness = strokeWidthOfLine();
    QPointF startConnection = *hs, startSupport, endConnection = *he, endSupport;
    bool hasStartTerminator = false, hasEndTerminator = false;
    if (view) {
        QPointF connection;
        QRectF bounds;
        bool fill = false;
        const VLPathElementArray startShape = VLLineTerminators::createTerminatorOfType(
            view->lineStartTerminator(), view->lineStartTerminatorScale(), thickness, &connection, &bounds, &fill);
        m_startTerminatorRequiresFill = fill;
        // A terminator longer than the line is left out: there would be no
        // line to turn it along.
        if (!startShape.isEmpty() && bounds.height() < length) {
            QPointF tangent;
            flat.at(bounds.height(), &tangent);
            m_startTerminatorPath = setTerminatorPositionForTerminator(startShape, thickness, *hs, tangent, true,
                                                                       &connection, &startSupport);
            startConnection = connection;
            hasStartTerminator = true;
        }
        fill = false;
        const VLPathElementArray endShape = VLLineTerminators::createTerminatorOfType(
            view->lineEndTerminator(), view->lineEndTerminatorScale(), thickness, &connection, &bounds, &fill);
        m_endTerminatorRequiresFill = fill;
        if (!endShape.isEmpty() && bounds.height() < length) {
            QPointF tangent;
            flat.at(length - bounds.height(), &tangent);
            m_endTerminatorPath =
                setTerminatorPositionForTerminator(endShape, thickness, *he, tangent, false, &connection, &endSupport);
            endConnection = connection;
            hasEndTerminator = true;
        }
    }

    // The line runs from one connection point to the other.
    const VLPathElementArray line2 = createLineSimilarToLine(sim, *hs, startConnection, endConnection);
    if (line2.isEmpty()) {
        // The terminators meet: the clipped line shows between them.
        m_linkLinePath = linkGeoCGPath(clipped);
        return;
    }
    // The cuts counted in the segment list, not in the clipped line.
    m_renderStartSegmentID += simStartSegment;
    m_renderEndSegmentID += simStartSegment;
    if (hasStartTerminator) {
        // It leaves the terminator along the terminator's axis.
        line2.first()->setPoint0(startSupport);
        correctFirstControlPointForLine(line2, startConnection);
    }
    if (hasEndTerminator)
        correctLastControlPointForLine(line2, endConnection);
    m_linkLinePath = linkGeoCGPath(linkGeoPath(startConnection, line2));
}

// --- Hit tests ------------------------------------------------------------------------------------------

bool VLSLinkLineLayer::hitTestWithRect(const QRectF &rect) const
{
    if (m_linkLinePath.isEmpty())
        return false;
    const QRectF mapRect = rect.translated(frame().topLeft());
    // A straight line's box has no height: compared edge to edge.
    const QRectF box = m_linkLinePath.painterPath().controlPointRect();
    if (mapRect.left() > box.right() || mapRect.right() < box.left() || mapRect.top() > box.bottom()
        || mapRect.bottom() < box.top())
        return false;
    // The clipped line sampled every 3 map units; the terminators are not
    // part of the hit area.
    if (!m_hitSamples) {
        QPolygonF samples;
        const FlatLine flat(VLPathElement::arrayByExtractingElementsFromPath(m_linkLinePath));
        if (flat.length > 0) {
            for (double along = 0; along < flat.length; along += 3.0)
                samples << flat.at(along, nullptr);
            samples << flat.at(flat.length, nullptr);
        }
        m_hitSamples = samples;
    }
    return std::any_of(m_hitSamples->cbegin(), m_hitSamples->cend(),
                       [&mapRect](const QPointF &sample) { return mapRect.contains(sample); });
}
