/*
 * Plane geometry on polygons held as point lists: bounds, hulls, projections, overlap and distance
 * tests, line crossings, grown outlines and paths with worked corners. The overlap and distance
 * tests share one scheme: an edge gives a perpendicular axis, both outlines are projected on it
 * and the two ranges are compared, which suits convex outlines. The corner paths run through one
 * template, which asks getRadiusForCurveFromStartPoint for a radius at each corner and draws
 * through a small adapter for the path class at hand. Inflation keeps working lists per thread
 * between calls; apart from those, the functions work on their arguments alone.
 */
#include "foundation/VLGeometry.h"

#include "foundation/VLBezierPath.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLGeometryFunctions.h"
#include "foundation/VLInterval.h"
#include "foundation/VLMLine2D.h"
#include "foundation/VLPolygon.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLStackTrace.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

VL_LOGGER(VLGeometry)

using VLGeometryMath::cross;
using VLGeometryMath::dot;
using VLGeometryMath::exactlyEqual;
using VLGeometryMath::singleLength;

namespace {

// Compared with plain lengths in some places and with squared lengths or cross products in others.
// As a squared distance it stands for about 0.0045 units, as a length for 0.00002, so a new value
// shifts the tests by different amounts.
constexpr double kTolerance = 2e-5;
// Shared by the clean-up in inflatePolygonPoints and the test in inflateFourPoints. Both must use
// the same limit, or the short cut would take outlines from which the general walk drops a point.
constexpr double kCleanupDistance = 0.05;
constexpr double kBoxGrowth = 0.001;

inline double squaredDistance(QPointF a, QPointF b)
{
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    return dx * dx + dy * dy;
}

// The projection of every point on `axis`, without allocating.
inline void projectPoints(const std::vector<QPointF> &points, QPointF axis, double &minimum, double &maximum)
{
    const QPointF *p = points.data();
    const size_t n = points.size();
    // Reading the first point needs a list that is not empty; both callers check that beforehand.
    // The axis is not normalised, so the range is scaled by its length: (3, 4) on the axis (0, 2)
    // gives 8, not 4.
    double lo = p[0].x() * axis.x() + p[0].y() * axis.y();
    double hi = lo;
    for (size_t i = 1; i < n; ++i) {
        const double v = p[i].x() * axis.x() + p[i].y() * axis.y();
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    minimum = lo;
    maximum = hi;
}

// The mitred offset of four points none of whose edges is shorter than the
// clean-up distance (rectangles, slabs, connectors): the common case of
// inflatePolygon.  The clean-up keeps all four, so each edge's length, normal
// and offset start are worked out once here, where the general walk works
// them out for both corners the edge meets; every value goes through the same
// operations in the same order, so the points come out the same to the bit.
// False, with `out` untouched, when an edge is short (or NaN): the general
// walk then takes the outline.
bool inflateFourPoints(const QPointF *p, double amount, bool isClockwise, QPointF *out)
{
    QPointF edge[4];
    double length[4];
    for (int k = 0; k < 4; ++k) {
        edge[k] = p[(k + 1) & 3] - p[k];
        length[k] = singleLength(edge[k]);
        if (!(length[k] > kCleanupDistance))
            return false;
    }
    // The sign picks the side the edges move to: an edge (10, 0) has the normal (0, 1) when
    // clockwise and (0, -1) otherwise. A flag that does not match the winding moves the edges
    // inwards.
    const double side = isClockwise ? 1 : -1;
    QPointF start[4];
    for (int k = 0; k < 4; ++k) {
        const QPointF n(-edge[k].y() / length[k] * side, edge[k].x() / length[k] * side);
        start[k] = p[k] + n * amount;
    }
    for (int j = 0; j < 4; ++j) {
        // Edge i arrives at corner j and edge j leaves it; for j = 0 the arriving edge is 3. The
        // new corner is where their offset lines meet: for (0, 0), (0, 10), (10, 10), (10, 0),
        // clockwise, amount 2, corner 0 lies on x = -2 and y = -2. Without a crossing the corner
        // moves along the normal of edge j.
        const int i = (j + 3) & 3;
        if (!lineIntersectsLine(&out[j], start[i], start[i] + edge[i], start[j], start[j] + edge[j]))
            out[j] = start[j];
    }
    return true;
}

void logStackTraceAtErrorLevel()
{
    VLLogError(QStringLiteral("Stack trace \n") + VLStackTrace::currentStackTrace(1));
}

// Logs first because the raise does not come back. Being noreturn, it lets the callers use the
// tested pointers after the check without another branch.
[[noreturn]] void logAndRaise(const QString &name, const QString &reason)
{
    VLLogError(reason);
    VLException::raise(name, reason);
}

// Edge i of a polygon runs from point i − 1 to point i (point n is point 0).
struct EdgeWalk
{
    // A reference to the caller's list, which must outlive the walk and keep its size. k runs from
    // 1 to n, since previous(0) would index before the start; with three points, k = 3 is the edge
    // from point 2 back to point 0.
    const std::vector<QPointF> &points;
    QPointF previous(size_t k) const { return points[k - 1]; }
    QPointF current(size_t k) const { return points[k % points.size()]; }
};

// The crossing walk shared by both forms of the convex-polygon line crossing.
// Every pair is an edge: the walk moves on after an edge parallel to the line
// too, since a pair spanning two edges would be a chord, and a crossing found
// on a chord lies inside the polygon, not on its outline.
template <typename OnEdge>
bool walkLineCrossings(const VLPolygon *polygon, QPointF lineStart, QPointF lineEnd, QPointF *point1, QPointF *point2,
                       OnEdge onCrossing)
{
    // A crossing that is not found is reported as NaN. A false answer can still carry a valid
    // first point, when the outline was met at one point only.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QPointF first(nan, nan);
    QPointF second(nan, nan);
    bool found = false;
    bool answer = false;
    if (polygon && polygon->numberOfPoints() > 0) {
        const std::vector<QPointF> &points = polygon->elementArray();
        const size_t n = points.size();
        QPointF s = points[0];
        for (size_t j = 1; j <= n; ++j) {
            const QPointF c = points[j % n];
            QPointF x;
            const bool crosses = lineIntersectsLine(&x, s, c, lineStart, lineEnd);
            if (crosses) {
                // The box confines the crossing to the edge itself. No such test is made here
                // against lineStart and lineEnd, so this walk does not limit the crossing to the
                // stretch between them.
                const double minX = std::min(s.x(), c.x()) - kBoxGrowth;
                const double maxX = std::max(s.x(), c.x()) + kBoxGrowth;
                const double minY = std::min(s.y(), c.y()) - kBoxGrowth;
                const double maxY = std::max(s.y(), c.y()) + kBoxGrowth;
                // Lower edges inclusive, upper edges exclusive.
                if (x.x() >= minX && x.x() < maxX && x.y() >= minY && x.y() < maxY) {
                    // A line through a vertex meets both edges that share it at the same point.
                    // That repeat is skipped and the walk goes on, so the answer is true only once
                    // two different points are found.
                    if (!found) {
                        first = x;
                        found = true;
                        onCrossing(1, s, c);
                    } else if (!exactlyEqual(x, first)) {
                        second = x;
                        onCrossing(2, s, c);
                        answer = true;
                        break;
                    }
                }
            }
            s = c;
        }
    }
    if (point1)
        *point1 = first;
    if (point2)
        *point2 = second;
    return answer;
}

// Path calls shared by the two outline builders.
struct CGPathCalls
{
    // The adapters are passed by value, but each holds a reference, so the calls still draw on the
    // caller's path.
    VLCGPath &path;
    void moveTo(QPointF p) { path.moveTo(p); }
    void lineTo(QPointF p) { path.lineTo(p); }
    void arcTo(QPointF corner, QPointF target, double r) { path.addArcToPoint(corner, target, r); }
    void close() { path.closeSubpath(); }
};

struct BezierPathCalls
{
    QPainterPath &path;
    void moveTo(QPointF p) { path.moveTo(p); }
    void lineTo(QPointF p) { path.lineTo(p); }
    // QPainterPath has no arc given by two tangents and a radius, so a free function adds it.
    void arcTo(QPointF corner, QPointF target, double r) { VLAddArcToPoint(path, corner, target, r); }
    void close() { path.closeSubpath(); }
};

// The platform bezier path has no arc-to-point of its own: the arc is built on a
// scratch path from the current point and its lines and curves are copied over.
struct VLBezierPathCalls
{
    VLBezierPath &path;
    void moveTo(QPointF p) { path.moveToPoint(p); }
    void lineTo(QPointF p) { path.lineToPoint(p); }
    void arcTo(QPointF corner, QPointF target, double r)
    {
        // With no current point there is no incoming side to round, so the path just starts at the
        // corner.
        if (!path.hasCurrentPoint()) {
            path.moveToPoint(corner);
            return;
        }
        VLCGPath arc;
        arc.moveTo(path.currentPoint());
        arc.addArcToPoint(corner, target, r);
        // Element 0 is the scratch path's own move to the current point. The real path is already
        // there, so copying starts at 1.
        for (size_t i = 1; i < arc.elements().size(); ++i) {
            const VLCGPath::Element &e = arc.elements()[i];
            // The element stores its two control points first and the end point last, while
            // curveToPoint takes the end point first.
            if (e.type == VLCGPath::AddCurveToPoint)
                path.curveToPoint(e.points[2], e.points[0], e.points[1]);
            else
                path.lineToPoint(e.points[0]);
        }
    }
    void close() { path.closePath(); }
};

// Draws an outline with each corner rounded or cut off. Each step handles the corner b between the
// middles of its two edges. As the radius is limited by those half edges, the work on one corner
// stays clear of the next.
template <typename Calls>
void addCorneredPolygon(const VLPolygon *polygon, double cornerAmount, int drawType, Calls calls, bool pathWasClosed)
{
    // With fewer than three points the path is left as it was, not even closed. This test comes
    // before the one on drawType, so a short outline with an unknown type does not raise.
    if (!polygon || polygon->numberOfPoints() < 3)
        return;
    if (drawType != VLGeometry::Rounded && drawType != VLGeometry::Chamfered) {
        VLException::raise(QStringLiteral("Not implemented"),
                           QStringLiteral("Don't know how to represent that kind of corner type on the boundary."));
    }
    const std::vector<QPointF> &p = polygon->elementArray();
    const size_t n = p.size();
    // Without pathWasClosed the indices wrap and every point becomes a corner: n = 4 works corners
    // 1, 2, 3 and 0. With it the walk stops before i + 2 would wrap, which covers corners 1 to n -
    // 2. The check for three points keeps the subtraction from underflowing.
    const size_t corners = pathWasClosed ? n - 2 : n;
    for (size_t i = 0; i < corners; ++i) {
        const QPointF a = p[i];
        const QPointF b = p[(i + 1) % n];
        const QPointF d = p[(i + 2) % n];
        const QPointF m1 = (a + b) / 2;
        const QPointF m2 = (b + d) / 2;
        // Starting in the middle of an edge puts the seam on a straight run, so the closing line
        // meets the start without touching a worked corner.
        if (i == 0)
            calls.moveTo(m1);
        const double r = VLGeometry::getRadiusForCurveFromStartPoint(m1, b, m2, cornerAmount);
        // An exact comparison is enough, because getRadiusForCurveFromStartPoint returns a literal
        // 0 for a corner that is to stay sharp.
        if (r == 0) {
            calls.lineTo(b);
        } else if (drawType == VLGeometry::Rounded) {
            calls.arcTo(b, m2, r);
        } else {
            const double inLength = singleLength(b - a);
            const double outLength = singleLength(d - b);
            if (inLength > 0 && outLength > 0) {
                // For a chamfer r is the distance cut off along each edge, not a radius. At corner
                // (10, 0) of a square of side 10 with r = 2, the lines go to (8, 0) and then to
                // (10, 2).
                calls.lineTo(b - (b - a) * (r / inLength));
                calls.lineTo(b + (d - b) * (r / outLength));
            } else {
                calls.lineTo(b);
            }
        }
    }
    calls.close();
}

} // namespace

// The distance of c from the line through a and b, multiplied by the length of a to b. For (0, 0),
// (10, 0) and (3, 2) it is 20, not 2. It ranks points against one and the same line; values from
// different lines do not compare.
double VLGeometry::distanceBetweenPointA(QPointF a, QPointF b, QPointF c)
{
    return std::fabs(cross(b - a, a - c));
}

// A point exactly on the line gives -1, like the points on that side. hullWithFirstPoint relies on
// this to leave out points on the hull edges and repeats of their ends.
int VLGeometry::locationForPointA(QPointF a, QPointF b, QPointF c)
{
    return cross(b - a, c - a) > 0 ? 1 : -1;
}

double VLGeometry::scalarProductOfPointA(QPointF a, QPointF b)
{
    return scalarProduct(a, b);
}

double VLGeometry::vectorProductOfPointA(QPointF a, QPointF b)
{
    return vectorProduct(a, b);
}

QPointF VLGeometry::deplacementOfPointA(QPointF a, QPointF b)
{
    return displacement(a, b);
}

QRectF VLGeometry::rectForPoints(const VLPolygon *polygon)
{
    // Null and empty outlines give the same zero rectangle as a single point at the origin, so a
    // caller that must tell them apart has to test beforehand.
    if (!polygon || polygon->numberOfPoints() == 0)
        return QRectF(0, 0, 0, 0);
    const std::vector<QPointF> &points = polygon->elementArray();
    double minX = points[0].x(), maxX = minX;
    double minY = points[0].y(), maxY = minY;
    for (const QPointF &p : points) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

// Builds a first triangle from points that are clearly apart, then adds the later points one at a
// time, replacing the hull edges a new point lies outside of. Null is returned for fewer than
// three points, and a result of just the first and last point when no triangle is found.
std::shared_ptr<VLPolygon> VLGeometry::convexHullOfPoints(const VLPolygon *polygon)
{
    if (!polygon || polygon->numberOfPoints() < 3)
        return nullptr;
    const std::vector<QPointF> &p = polygon->elementArray();
    const size_t n = p.size();
    auto twoPoints = [&] { return VLPolygon::polygonWithPoints({p[0], p[n - 1]}); };

    size_t i = 1;
    while (i < n && !(squaredDistance(p[0], p[i]) > kTolerance))
        ++i;
    if (i == n)
        return twoPoints();
    const QPointF base = p[i] - p[0];
    size_t k = i + 1;
    // The third corner must be apart from the second and also off the line through the first two;
    // otherwise the winding below would be zero or decided by rounding.
    while (k < n && !(squaredDistance(p[i], p[k]) > kTolerance && std::fabs(cross(base, p[k] - p[i])) > kTolerance))
        ++k;
    if (k >= n)
        return twoPoints();

    // Multiplying by this value makes a positive product mean the inner side, whichever way the
    // first triangle turns. The hull keeps that direction.
    const double winding = cross(base, p[k] - p[i]);
    std::vector<size_t> hull{0, i, k};
    std::vector<size_t> next;
    hull.reserve(n);
    next.reserve(n);
    for (size_t m = k + 1; m < n; ++m) {
        next.clear();
        const size_t h = hull.size();
        // A point stays if m is inside the edge leaving it. If m is inside only the arriving edge,
        // m follows it; if inside neither, the point goes. Adding (10, 10) to (0, 0), (10, 0), (0,
        // 10) keeps all three and puts m after (10, 0). A zero product counts as outside, so a
        // repeat of a hull point takes that point's place.
        for (size_t pos = 0; pos < h; ++pos) {
            const size_t a = hull[pos];
            const size_t b = hull[(pos + 1) % h];
            const size_t prev = hull[(pos + h - 1) % h];
            if (cross(p[b] - p[a], p[m] - p[a]) * winding > 0) {
                next.push_back(a);
            } else if (cross(p[a] - p[prev], p[m] - p[prev]) * winding > 0) {
                next.push_back(a);
                next.push_back(m);
            }
        }
        // Swapping lets the two index lists reuse their storage for each further point.
        hull.swap(next);
    }

    std::vector<QPointF> points;
    points.reserve(hull.size());
    for (size_t index : hull)
        points.push_back(p[index]);
    return VLPolygon::polygonWithPoints(points);
}

// One recursive step of a hull: the points of set that lie beyond the line from a to b are worked
// into hull between those two. b must already be in hull, because its index is the place of
// insertion. The set is used up as working storage and loses the point chosen.
void VLGeometry::hullWithFirstPoint(QPointF a, QPointF b, VLPolygon *set, VLPolygon *hull)
{
    if (!set || !hull || set->numberOfPoints() == 0)
        return;
    const qsizetype r = hull->indexOfPoint(b);
    if (set->numberOfPoints() == 1) {
        hull->insertPoint(set->elementArray()[0], r);
        set->removePointAtIndex(0);
        return;
    }
    const std::vector<QPointF> &points = set->elementArray();
    size_t farthest = 0;
    // Distances are compared as whole numbers, so 20.9 and 20.2 are equal, and of equals the
    // earliest in the list is taken.
    double best = std::trunc(distanceBetweenPointA(a, b, points[0]));
    for (size_t i = 1; i < points.size(); ++i) {
        const double d = std::trunc(distanceBetweenPointA(a, b, points[i]));
        if (d > best) {
            best = d;
            farthest = i;
        }
    }
    // The point is copied because points refers to the list inside set, which the removal on the
    // next line changes.
    const QPointF apex = points[farthest];
    set->removePointAtIndex(static_cast<qsizetype>(farthest));
    hull->insertPoint(apex, r);

    auto left = VLPolygon::polygon();
    auto right = VLPolygon::polygon();
    // Points beyond a to apex go left, those beyond apex to b go right. The others lie within the
    // triangle or on its sides and are dropped, so each recursive call gets fewer points and the
    // recursion ends.
    for (const QPointF &point : set->elementArray()) {
        if (locationForPointA(a, apex, point) == 1)
            left->addPoint(point);
        else if (locationForPointA(apex, b, point) == 1)
            right->addPoint(point);
    }
    // Each call looks up the index of its own end point afresh, so the points inserted by the
    // first call do not put the second in the wrong place.
    hullWithFirstPoint(a, apex, left.get(), hull);
    hullWithFirstPoint(apex, b, right.get(), hull);
}

void VLGeometry::projectPolygon(const VLPolygon *polygon, QPointF axis, double *minimum, double *maximum)
{
    // Null and empty outlines give NaN for both ends without raising, unlike the form that returns
    // an interval.
    double lo = std::numeric_limits<double>::quiet_NaN();
    double hi = lo;
    if (polygon && polygon->numberOfPoints() > 0)
        projectPoints(polygon->elementArray(), axis, lo, hi);
    if (minimum)
        *minimum = lo;
    if (maximum)
        *maximum = hi;
}

VLInterval VLGeometry::projectPolygon(const VLPolygon *polygon, QPointF axis)
{
    // Stricter than the form with pointers: a single point raises here, while there it gives a
    // range of no width.
    if (!polygon || polygon->numberOfPoints() < 2) {
        VLException::raise(QStringLiteral("PolygonArgError"),
                           QStringLiteral("Polygon doesn't have enough points for projection"));
    }
    const std::vector<QPointF> &points = polygon->elementArray();
    VLInterval interval = VLInterval::intervalWithValue(dot(points[0], axis));
    for (size_t i = 1; i < points.size(); ++i)
        interval.add(dot(points[i], axis));
    return interval;
}

// Measures how far p can move along direction, and against it, before meeting q, on axes from the
// edges of p alone. Results are multiples of direction, and negative ones mean overlap or that q
// lies the other way. For a unit square at the origin, another at x = 3 and direction (1, 0),
// before is 2 and after is -4; with (2, 0) they are 1 and -2.
void VLGeometry::convexPolygonDistanceImpl(const VLPolygon *p, const VLPolygon *q, QPointF direction,
                                           bool optimizeHitTesting, double *before, double *after)
{
    if (!p)
        logAndRaise(QStringLiteral("Nil argument exception"), QStringLiteral("Poly1 arg can not be nil."));
    if (!q)
        logAndRaise(QStringLiteral("Nil argument exception"), QStringLiteral("Poly2 arg can not be nil."));
    if (p->numberOfPoints() == 0)
        logAndRaise(QStringLiteral("Empty array exception"), QStringLiteral("Poly1 arg can not be empty."));
    if (q->numberOfPoints() == 0)
        logAndRaise(QStringLiteral("Empty array exception"), QStringLiteral("Poly2 arg can not be empty."));
    if (!(std::sqrt(dot(direction, direction)) > kTolerance)) {
        VLException::raise(QStringLiteral("Argument out of range"), QStringLiteral("Direction arg is too small"));
    }

    const std::vector<QPointF> &pPoints = p->elementArray();
    const std::vector<QPointF> &qPoints = q->elementArray();
    const EdgeWalk edges{pPoints};
    const size_t n = pPoints.size();
    double resultBefore = 0;
    double resultAfter = 0;
    bool used = false;
    for (size_t k = 1; k <= n; ++k) {
        const QPointF prev = edges.previous(k);
        const QPointF cur = edges.current(k);
        const QPointF axis(prev.y() - cur.y(), cur.x() - prev.x());
        // Both the gaps and proj grow with the length of the axis, so their quotient needs no
        // normalising. An edge of almost no length has no usable axis and is passed over.
        if (!(dot(axis, axis) > kTolerance))
            continue;
        double proj = dot(axis, direction);
        double min1, max1, min2, max2;
        projectPoints(pPoints, axis, min1, max1);
        projectPoints(qPoints, axis, min2, max2);
        // Turns the axis to point along direction, so that before and after keep their meaning on
        // every edge. Negating a range also swaps its ends: -4 to -3 becomes 3 to 4.
        if (proj < 0) {
            proj = -proj;
            const double flippedMin1 = -max1;
            max1 = -min1;
            min1 = flippedMin1;
            const double flippedMin2 = -max2;
            max2 = -min2;
            min2 = flippedMin2;
        }
        const double gapBefore = min2 - max1;
        const double gapAfter = min1 - max2;
        // A gap on one axis is enough to prove the outlines apart. This stands ahead of the test
        // on proj, so that axes across the direction, which are useless for a distance, can still
        // prove it. With overlap both gaps are negative on every axis, so a zero result tells the
        // caller of a miss.
        if (optimizeHitTesting && (gapBefore >= 0 || gapAfter >= 0)) {
            if (before)
                *before = 0;
            if (after)
                *after = 0;
            return;
        }
        // An axis nearly across the direction would divide by almost nothing and swamp the other
        // results.
        if (proj * proj < kTolerance)
            continue;
        const double tb = gapBefore / proj;
        const double ta = gapAfter / proj;
        // The first usable axis sets the results instead of a start at 0, because overlapping
        // outlines give negative values, which a maximum with 0 would hide.
        if (!used) {
            resultBefore = tb;
            resultAfter = ta;
            used = true;
        } else {
            if (tb > resultBefore)
                resultBefore = tb;
            if (ta > resultAfter)
                resultAfter = ta;
        }
    }
    if (!used)
        VLException::raise(QStringLiteral("Argument out of range"), QString());
    if (before)
        *before = resultBefore;
    if (after)
        *after = resultAfter;
}

// Runs the one-sided test twice, so that the edges of both outlines supply axes. Swapping the
// outlines and reversing the direction leaves the relative movement the same, so the two results
// have the same sense and the larger one is the nearer bound.
void VLGeometry::convexPolygonDistanceBetween(const VLPolygon *p, const VLPolygon *q, QPointF direction,
                                              bool optimizeHitTesting, double *before, double *after)
{
    auto answer = [&](double b, double a) {
        if (before)
            *before = b;
        if (after)
            *after = a;
    };
    double b1 = 0, a1 = 0;
    convexPolygonDistanceImpl(p, q, direction, optimizeHitTesting, &b1, &a1);
    // The locals are filled whether or not the caller passed pointers, so the miss can be seen
    // here and the second pass saved.
    if (optimizeHitTesting && b1 == 0)
        return answer(0, 0);
    double b2 = 0, a2 = 0;
    convexPolygonDistanceImpl(q, p, -direction, optimizeHitTesting, &b2, &a2);
    if (optimizeHitTesting && b2 == 0)
        return answer(0, 0);
    answer(std::max(b1, b2), std::max(a1, a2));
}

// Looks for an axis, from the edges of either outline, on which the two ranges do not meet; one
// such axis proves them apart. Null gives false. Once an axis is tested, both outlines need at
// least two points, or projectPolygon raises.
bool VLGeometry::doPolygonsOverlap(const VLPolygon *p, const VLPolygon *q)
{
    if (!p || !q)
        return false;
    bool emptyLogged = false;
    for (const VLPolygon *polygon : {p, q}) {
        const std::vector<QPointF> &points = polygon->elementArray();
        if (points.empty()) {
            if (!emptyLogged) {
                VLLogError(QStringLiteral("Illegal empty polygon"));
                logStackTraceAtErrorLevel();
                emptyLogged = true;
            }
            continue;
        }
        const EdgeWalk edges{points};
        for (size_t k = 1; k <= points.size(); ++k) {
            const QPointF edge = edges.current(k) - edges.previous(k);
            if (!(singleLength(edge) > kTolerance))
                continue;
            const QPointF axis(-edge.y(), edge.x());
            if (!projectPolygon(p, axis).intersects(projectPolygon(q, axis)))
                return false;
        }
    }
    return true;
}

bool VLGeometry::convexPolygon(const VLPolygon *polygon, QPointF start, QPointF end, QPointF *intersectingPoint1,
                               QPointF *intersectingPoint2)
{
    return walkLineCrossings(polygon, start, end, intersectingPoint1, intersectingPoint2, [](int, QPointF, QPointF) {});
}

bool VLGeometry::convexPolygon(const VLPolygon *polygon, const VLMLine2D &line, QPointF *intersectingPoint1,
                               std::shared_ptr<VLMLine2D> *intersectionEdge1, QPointF *intersectingPoint2,
                               std::shared_ptr<VLMLine2D> *intersectionEdge2)
{
    std::shared_ptr<VLMLine2D> edge1;
    std::shared_ptr<VLMLine2D> edge2;
    const bool answer = walkLineCrossings(
        polygon, line.startPoint(), line.endPoint(), intersectingPoint1, intersectingPoint2,
        [&](int which, QPointF s, QPointF c) { (which == 1 ? edge1 : edge2) = VLMLine2D::lineWithStartPoint(s, c); });
    // Written whatever the answer is: with a single crossing the first edge is set and the second
    // is null. Edges run in the order of the outline's points.
    if (intersectionEdge1)
        *intersectionEdge1 = edge1;
    if (intersectionEdge2)
        *intersectionEdge2 = edge2;
    return answer;
}

std::shared_ptr<VLPolygon> VLGeometry::inflatePolygon(const VLPolygon *polygon, double amount, bool isClockwise)
{
    thread_local std::vector<QPointF> points;
    if (!inflatePolygonPoints(polygon, amount, isClockwise, points))
        return nullptr;
    return VLPolygon::polygonWithPoints(points);
}

bool VLGeometry::inflatePolygonPoints(const VLPolygon *polygon, double amount, bool isClockwise,
                                      std::vector<QPointF> &points)
{
    if (!polygon)
        return false;
    // Raised even for an outline too short to inflate, but not for a null one, which has already
    // returned. An amount of 0 is allowed and gives the outline after clean-up.
    if (amount < 0) {
        VLException::raise(QStringLiteral("Argument out of range"),
                           QStringLiteral("Can't inflate a polygon by a negative amount"));
    }
    const std::vector<QPointF> &p = polygon->elementArray();
    const size_t n = p.size();
    if (n < 3)
        return false;
    if (n == 4) {
        points.resize(4);
        if (inflateFourPoints(p.data(), amount, isClockwise, points.data()))
            return true;
    }

    // Of two nearly equal neighbours the earlier goes.  The working list is
    // kept per thread: a layout pass inflates thousands of outlines.
    thread_local std::vector<QPointF> kept;
    kept.clear();
    kept.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (VLGeometryMath::singleDistance(p[i], p[(i + 1) % n]) > kCleanupDistance)
            kept.push_back(p[i]);
    // The loop compares original neighbours only. If the first point was dropped, the last may
    // still be close to the new first one: with (0, 0), (0, 0.03) and a last point (0, 0.06), the
    // last is 0.06 from the old first but 0.03 from the new.
    if (!kept.empty() && VLGeometryMath::singleDistance(kept.front(), kept.back()) < kCleanupDistance)
        kept.pop_back();

    // Points that all lie within the clean-up distance of one another (the
    // clean-up keeps none of them) are one point, the middle of their bounds.
    // Grown by the amount it is the square around that point, which the
    // distance and overlap tests take like any other outline; an empty answer
    // would make them raise.
    if (kept.size() < 2) {
        const QPointF c = rectForPoints(polygon).center();
        points.assign({{c.x() - amount, c.y() - amount},
                       {c.x() + amount, c.y() - amount},
                       {c.x() + amount, c.y() + amount},
                       {c.x() - amount, c.y() + amount}});
        return true;
    }

    // The unit normal of an edge; zero for an edge of no length, so that the
    // corner falls back to the offset vertex instead of dividing by zero.
    const double side = isClockwise ? 1 : -1;
    auto normal = [side](QPointF e) {
        const double length = singleLength(e);
        if (!(length > 0))
            return QPointF(0, 0);
        return QPointF(-e.y() / length * side, e.x() / length * side);
    };

    const size_t m = kept.size();
    points.clear();
    points.reserve(m);
    // The same corner construction as in inflateFourPoints, which promises results equal to the
    // bit. A change in the arithmetic or its order has to be made in both.
    for (size_t j = 0; j < m; ++j) {
        const QPointF a = kept[(j + m - 1) % m];
        const QPointF c = kept[j];
        const QPointF b = kept[(j + 1) % m];
        const QPointF e1 = c - a;
        const QPointF e2 = b - c;
        const QPointF n1 = normal(e1) * amount;
        const QPointF n2 = normal(e2) * amount;
        const QPointF start1 = a + n1;
        const QPointF start2 = c + n2;
        QPointF vertex;
        // The offset lines of a straight corner do not cross, so the point is just moved out: (5,
        // 0) between (0, 0) and (10, 0), clockwise, amount 2, becomes (5, 2).
        if (!lineIntersectsLine(&vertex, start1, start1 + e1, start2, start2 + e2))
            vertex = c + n2;
        points.push_back(vertex);
    }
    return true;
}

std::shared_ptr<VLPolygon> VLGeometry::createLinePolygonStartingAt(QPointF start, QPointF end, double thickness)
{
    const double length = VLGeometryMath::singleDistance(start, end);
    // Without length there is no direction to widen across, so the answer is an empty polygon, not
    // null. The distance functions raise on an empty outline.
    if (!(length > 0))
        return VLPolygon::polygon();
    // Half the thickness, at right angles to the line. From (0, 0) to (10, 0) with thickness 4 it
    // is (0, -2), which gives the corners (0, 2), (0, -2), (10, -2) and (10, 2).
    const QPointF o((end.y() - start.y()) * thickness / (2 * length), (start.x() - end.x()) * thickness / (2 * length));
    return VLPolygon::polygonWithPoints({start - o, start + o, end + o, end - o});
}

// Limits the suggested radius to what the shorter side of the corner can hold. Sides of 5 at a
// right angle allow 5 * sin 45° = 3.54, so a suggestion of 2 stays 2 and one of 10 becomes 3.54. A
// result of 0 means a sharp corner.
double VLGeometry::getRadiusForCurveFromStartPoint(QPointF start, QPointF corner, QPointF target,
                                                   double suggestedRadius)
{
    const QPointF v1 = corner - start;
    const QPointF v2 = corner - target;
    const float h = static_cast<float>(singleLength(v1));
    const float l = static_cast<float>(singleLength(v2));
    // A corner with a side of no length has nothing to round.
    if (!(h > 0) || !(l > 0))
        return 0;
    float angle = 0;
    // Equal sides fold back on themselves; the angle stays 0 and so does the radius.
    if (!exactlyEqual(v1, v2)) {
        const double cosine = (v1.x() / h) * (v2.x() / l) + (v1.y() / h) * (v2.y() / l);
        // Rounding can push the cosine of nearly parallel sides past 1.
        const float clamped = std::clamp(static_cast<float>(cosine), -1.0f, 1.0f);
        angle = static_cast<float>(static_cast<double>(std::acos(clamped)) * 180.0 / M_PI);
        if (angle > 180)
            angle = 360 - angle;
    }
    if (h < 1 && l < 1)
        return 0;
    const float halfAngle = static_cast<float>(static_cast<double>(angle) / 2 * M_PI / 180.0);
    // An arc touches its sides at radius / tan(halfAngle) from the corner. With the sine as factor
    // that is at most the shorter side times the cosine, so the arc begins and ends within both
    // sides.
    const float radius = std::min(h, l) * std::sin(halfAngle);
    const double limited = std::min(static_cast<double>(radius), suggestedRadius);
    // A negative suggestion ends up as 0 too, so callers need to handle only sharp corners and
    // positive radii.
    return limited > 0 ? limited : 0;
}

void VLGeometry::addPolygon(const VLPolygon *polygon, double cornerAmount, int drawType, VLCGPath &path,
                            bool pathWasClosed)
{
    addCorneredPolygon(polygon, cornerAmount, drawType, CGPathCalls{path}, pathWasClosed);
}

void VLGeometry::addPolygon(const VLPolygon *polygon, double cornerAmount, int drawType, QPainterPath &bezierPath,
                            bool pathWasClosed)
{
    addCorneredPolygon(polygon, cornerAmount, drawType, BezierPathCalls{bezierPath}, pathWasClosed);
}

void VLGeometry::addPolygon(const VLPolygon *polygon, double cornerAmount, int drawType, VLBezierPath &bezierPath,
                            bool pathWasClosed)
{
    addCorneredPolygon(polygon, cornerAmount, drawType, VLBezierPathCalls{bezierPath}, pathWasClosed);
}

// The wrappers from here on fix the draw type, so the exception for an unknown corner type cannot
// arise through them.
void VLGeometry::addRoundedPolygon(const VLPolygon *polygon, double cornerAmount, VLBezierPath &bezierPath,
                                   bool pathWasClosed)
{
    addPolygon(polygon, cornerAmount, Rounded, bezierPath, pathWasClosed);
}

void VLGeometry::addChamferedPolygon(const VLPolygon *polygon, double cornerAmount, VLBezierPath &bezierPath,
                                     bool pathWasClosed)
{
    addPolygon(polygon, cornerAmount, Chamfered, bezierPath, pathWasClosed);
}

void VLGeometry::addRoundedPolygon(const VLPolygon *polygon, double cornerAmount, VLCGPath &path, bool pathWasClosed)
{
    addPolygon(polygon, cornerAmount, Rounded, path, pathWasClosed);
}

void VLGeometry::addRoundedPolygon(const VLPolygon *polygon, double cornerAmount, QPainterPath &bezierPath,
                                   bool pathWasClosed)
{
    addPolygon(polygon, cornerAmount, Rounded, bezierPath, pathWasClosed);
}

void VLGeometry::addChamferedPolygon(const VLPolygon *polygon, double cornerAmount, VLCGPath &path, bool pathWasClosed)
{
    addPolygon(polygon, cornerAmount, Chamfered, path, pathWasClosed);
}

void VLGeometry::addChamferedPolygon(const VLPolygon *polygon, double cornerAmount, QPainterPath &bezierPath,
                                     bool pathWasClosed)
{
    addPolygon(polygon, cornerAmount, Chamfered, bezierPath, pathWasClosed);
}

// A null outline, or one with fewer than three points, gives an empty path here and in the three
// functions that follow.
VLCGPath VLGeometry::createRoundedOutlinePathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                        bool pathWasClosed)
{
    VLCGPath path;
    addRoundedPolygon(polygon, cornerAmount, path, pathWasClosed);
    return path;
}

VLCGPath VLGeometry::createChamferedOutlinePathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                          bool pathWasClosed)
{
    VLCGPath path;
    addChamferedPolygon(polygon, cornerAmount, path, pathWasClosed);
    return path;
}

VLBezierPath VLGeometry::createRoundedOutlineBezierPathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                                  bool pathWasClosed)
{
    VLBezierPath path;
    addRoundedPolygon(polygon, cornerAmount, path, pathWasClosed);
    return path;
}

VLBezierPath VLGeometry::createChamferedOutlineBezierPathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                                    bool pathWasClosed)
{
    VLBezierPath path;
    addChamferedPolygon(polygon, cornerAmount, path, pathWasClosed);
    return path;
}

VLCGPath VLGeometry::newPathForRoundedRect(const QRectF &rect, double radius)
{
    // Normalising turns negative widths and heights round, so that the half sizes below are not
    // negative and top lies before bottom.
    const QRectF r = rect.normalized();
    // At most half the shorter side, so that opposite arcs cannot overlap: a rectangle of 100 by
    // 40 with radius 30 gets 20, and its left and right sides shrink to nothing. A negative or NaN
    // radius becomes 0.
    double cornerRadius = std::min({radius, r.width() / 2, r.height() / 2});
    if (!(cornerRadius > 0))
        cornerRadius = 0;
    // The edges of this smaller rectangle mark where the straight sides end and the arcs begin.
    // For 100 by 40 at the origin with radius 10, the top side runs from (10, 0) to (90, 0) and
    // the first arc ends at (100, 10).
    const QRectF inner = r.adjusted(cornerRadius, cornerRadius, -cornerRadius, -cornerRadius);
    VLCGPath path;
    path.moveTo(QPointF(inner.left(), r.top()));
    path.lineTo(QPointF(inner.right(), r.top()));
    path.addArcToPoint(QPointF(r.right(), r.top()), QPointF(r.right(), inner.top()), cornerRadius);
    path.lineTo(QPointF(r.right(), inner.bottom()));
    path.addArcToPoint(QPointF(r.right(), r.bottom()), QPointF(inner.right(), r.bottom()), cornerRadius);
    path.lineTo(QPointF(inner.left(), r.bottom()));
    path.addArcToPoint(QPointF(r.left(), r.bottom()), QPointF(r.left(), inner.bottom()), cornerRadius);
    path.lineTo(QPointF(r.left(), inner.top()));
    path.addArcToPoint(QPointF(r.left(), r.top()), QPointF(inner.left(), r.top()), cornerRadius);
    path.closeSubpath();
    return path;
}
