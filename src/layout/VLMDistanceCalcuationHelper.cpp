/*
 * Works out how far a convex polygon must be pushed along a direction to stop overlapping another,
 * and adds such pushes up over lists of polygons. A pair test is made of two one-sided sweeps, one
 * over each polygon's edge normals, whose results are joined into one vector; a separating normal
 * in either sweep ends the test with no move. The pair functions differ in where the points and
 * spans come from: plain points, points moved as they are read, a VLMPolygonEdgeCache that must be
 * reset to enough slots first, or VLGeometry. The list functions repeat the pair test until
 * nothing pushes or a round limit is reached, then compare the totals of the directions.
 */
#include "layout/VLMDistanceCalcuationHelper.h"

#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Compared with squared quantities: the squared length of an edge and the squared projection of
// the direction. An edge therefore has to be longer than about 0.0045 to count.
constexpr double kDistanceTolerance = 2e-5;

// A polygon's points, or its points each moved by a place as
// translateAllPointsByX moves them (the same arithmetic, so the same values as
// a translated copy's).
struct DistancePlainPoints
{
    // Borrowed from the polygon's element array, so the polygon has to outlive this view and keep
    // its points meanwhile.
    const QPointF *p;
    QPointF at(size_t i) const { return p[i]; }
};

struct DistancePlacedPoints
{
    const QPointF *p;
    QPointF place;
    // The place is added to the coordinates before any projection. Adding its projection
    // afterwards, as distanceProjectPoints does with an offset, can round differently, so a place
    // and an offset are not interchangeable to the last bit.
    QPointF at(size_t i) const { return QPointF(p[i].x() + place.x(), p[i].y() + place.y()); }
};

// Span of the points' projections on `axis`.
template <class Points>
inline void distancePointSpan(const Points &points, size_t n, QPointF axis, double &lo, double &hi)
{
    // The span starts from a real point, so n must be at least 1. Starting from 0 would widen it:
    // projections 5 and 9 would give [0, 9] instead of [5, 9].
    const QPointF first = points.at(0);
    double mn = first.x() * axis.x() + first.y() * axis.y();
    double mx = mn;
    for (size_t i = 1; i < n; ++i) {
        const QPointF q = points.at(i);
        const double v = q.x() * axis.x() + q.y() * axis.y();
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
    }
    lo = mn;
    hi = mx;
}

// Projection of the points, moved by `offset`, on `axis`.
template <class Points>
inline void distanceProjectPoints(const Points &points, size_t n, QPointF offset, QPointF axis, double &lo, double &hi)
{
    // Moving the points moves both ends of the span by the same amount, so the shift can be added
    // last: axis (0, 10) and offset (3, 2) turn [0, 100] into [20, 120]. The cached sweeps add the
    // shift to a stored span in the same order, which keeps both paths equal in value.
    const double shift = offset.x() * axis.x() + offset.y() * axis.y();
    double mn, mx;
    distancePointSpan(points, n, axis, mn, mx);
    lo = mn + shift;
    hi = mx + shift;
}

// How far one polygon may travel along a direction, folded over the edge
// normals that measure it.
struct DistanceTravel
{
    // Both distances mean nothing until `used` is set. Folded values are negative, so taking the
    // maximum with this starting 0 would leave it at 0 for good.
    double before = 0;
    double after = 0;
    bool used = false;

    // Folds in one normal, on which the first polygon spans [min1, max1], the
    // second [min2, max2] and the direction projects to `proj`.  False when
    // the normal separates the two.
    bool take(double proj, double min1, double max1, double min2, double max2)
    {
        // Turns the axis round so that it points along the direction. Negating an axis negates a
        // span and swaps its ends, [2, 5] becoming [-5, -2]. Without this, before and after would
        // trade places on normals that face backwards.
        if (proj < 0) {
            proj = -proj;
            const double flippedMin1 = -max1;
            max1 = -min1;
            min1 = flippedMin1;
            const double flippedMin2 = -max2;
            max2 = -min2;
            min2 = flippedMin2;
        }
        // Both gaps are negative while the spans overlap. With the first polygon on [0, 10] and
        // the second on [6, 20] they are 6 - 10 = -4 and 0 - 20 = -20. Spans that only touch give
        // 0 and count as separated.
        const double gapBefore = min2 - max1;
        const double gapAfter = min1 - max2;
        if (gapBefore >= 0 || gapAfter >= 0)
            return false;
        // Comes after the separation test on purpose: a normal nearly square to the direction can
        // still prove the polygons apart, but dividing by its tiny projection would give a huge,
        // useless travel.
        if (proj * proj < kDistanceTolerance)
            return true;
        // The axis keeps the length of its edge, and so do the gaps and `proj`; the division
        // cancels it. With proj 2, the gaps -4 and -20 become travels of -2 and -10 along the
        // direction.
        const double tb = gapBefore / proj;
        const double ta = gapAfter / proj;
        if (!used) {
            before = tb;
            after = ta;
            used = true;
        } else {
            // The larger negative number is the shorter travel, and coming apart on a single
            // normal is enough. Of -4 and -3 the fold keeps -3.
            before = tb > before ? tb : before;
            after = ta > after ? ta : after;
        }
        return true;
    }

    // When every edge ran along the direction, its normals cannot measure
    // the travel; the other polygon's normals will.
    void finish(double &outBefore, double &outAfter) const
    {
        // Minus infinity loses to a finite distance from the other sweep when
        // moveFromOneSidedDistances takes the larger one. If both sweeps report it, that function
        // returns no move.
        outBefore = used ? before : -std::numeric_limits<double>::infinity();
        outAfter = used ? after : -std::numeric_limits<double>::infinity();
    }
};

// The separating-axis sweep over the edge normals of `a`, as the geometry
// layer's directional distance does it: how far `a` may travel along
// `direction` before (negative: back) and after (negative: forward) it no
// longer overlaps `b`.  False when an axis separates them (no overlap).
// Both polygons are non-empty.
template <class PointsA, class PointsB>
bool distanceOneSidedOf(const PointsA &aPoints, size_t n, QPointF offsetA, const PointsB &bPoints, size_t bCount,
                        QPointF offsetB, QPointF direction, double &before, double &after)
{
    DistanceTravel travel;
    for (size_t k = 1; k <= n; ++k) {
        const QPointF prev = aPoints.at(k - 1);
        // The modulo makes the last edge run from the final point back to the first.
        const QPointF cur = aPoints.at(k % n);
        // The edge turned by a quarter, not normalised: (0, 0) to (10, 0) gives (0, 10).
        const QPointF axis(prev.y() - cur.y(), cur.x() - prev.x());
        // Repeated points give a zero axis, on which both spans are [0, 0]; the gap of 0 would
        // then pass for a separation. The negated comparison also skips an axis that is not a
        // number.
        if (!(axis.x() * axis.x() + axis.y() * axis.y() > kDistanceTolerance))
            continue;
        const double proj = axis.x() * direction.x() + axis.y() * direction.y();
        double min1, max1, min2, max2;
        distanceProjectPoints(aPoints, n, offsetA, axis, min1, max1);
        distanceProjectPoints(bPoints, bCount, offsetB, axis, min2, max2);
        if (!travel.take(proj, min1, max1, min2, max2))
            return false;
    }
    travel.finish(before, after);
    return true;
}

// distanceOneSidedOf with the edges of `a` and the spans of its points on
// them taken from a cache.
template <class PointsB>
bool distanceOneSidedCached(const VLMPolygonEdgeCache::Edge *edges, size_t n, QPointF offsetA, const PointsB &bPoints,
                            size_t bCount, QPointF offsetB, QPointF direction, double &before, double &after)
{
    // `n` must be the polygon's point count, since a slot holds one edge per point and the cache
    // stores no count beside it.
    DistanceTravel travel;
    for (size_t k = 0; k < n; ++k) {
        const VLMPolygonEdgeCache::Edge &edge = edges[k];
        if (!edge.usable)
            continue;
        const QPointF axis(edge.axisX, edge.axisY);
        const double proj = axis.x() * direction.x() + axis.y() * direction.y();
        // Only this shift depends on where the first polygon stands, so one stored span serves for
        // whatever offset it is tried at.
        const double shift = offsetA.x() * axis.x() + offsetA.y() * axis.y();
        const double min1 = edge.low + shift;
        const double max1 = edge.high + shift;
        double min2, max2;
        distanceProjectPoints(bPoints, bCount, offsetB, axis, min2, max2);
        if (!travel.take(proj, min1, max1, min2, max2))
            return false;
    }
    travel.finish(before, after);
    return true;
}

// distanceOneSidedCached for another polygon of four points, read once.
bool distanceOneSidedCachedFour(const VLMPolygonEdgeCache::Edge *edges, size_t n, QPointF offsetA, const QPointF *b,
                                QPointF offsetB, QPointF direction, double &before, double &after)
{
    // `b` must hold four points. The unrolled sums have to stay equal to distanceProjectPoints,
    // because distanceOneSidedAgainst chooses between the two sweeps by point count alone and the
    // answer must not depend on that choice.
    const QPointF b0 = b[0];
    const QPointF b1 = b[1];
    const QPointF b2 = b[2];
    const QPointF b3 = b[3];
    DistanceTravel travel;
    for (size_t k = 0; k < n; ++k) {
        const VLMPolygonEdgeCache::Edge &edge = edges[k];
        if (!edge.usable)
            continue;
        const double ax = edge.axisX;
        const double ay = edge.axisY;
        const double proj = ax * direction.x() + ay * direction.y();
        const double shiftA = offsetA.x() * ax + offsetA.y() * ay;
        const double min1 = edge.low + shiftA;
        const double max1 = edge.high + shiftA;
        // The projection of the four points, in their order (as the loop
        // over them takes it).
        const double shiftB = offsetB.x() * ax + offsetB.y() * ay;
        double mn = b0.x() * ax + b0.y() * ay;
        double mx = mn;
        const double v1 = b1.x() * ax + b1.y() * ay;
        mn = v1 < mn ? v1 : mn;
        mx = v1 > mx ? v1 : mx;
        const double v2 = b2.x() * ax + b2.y() * ay;
        mn = v2 < mn ? v2 : mn;
        mx = v2 > mx ? v2 : mx;
        const double v3 = b3.x() * ax + b3.y() * ay;
        mn = v3 < mn ? v3 : mn;
        mx = v3 > mx ? v3 : mx;
        const double min2 = mn + shiftB;
        const double max2 = mx + shiftB;
        if (!travel.take(proj, min1, max1, min2, max2))
            return false;
    }
    travel.finish(before, after);
    return true;
}

// The one-sided look of a cached polygon against another one's points.
template <class PointsB>
bool distanceOneSidedAgainst(const VLMPolygonEdgeCache::Edge *edges, size_t n, QPointF offsetA, const PointsB &bPoints,
                             size_t bCount, QPointF offsetB, QPointF direction, double &before, double &after)
{
    if (bCount == 4) {
        // Reading the points here adds a static place once per point instead of once per point for
        // each edge tested.
        const QPointF b[4] = {bPoints.at(0), bPoints.at(1), bPoints.at(2), bPoints.at(3)};
        return distanceOneSidedCachedFour(edges, n, offsetA, b, offsetB, direction, before, after);
    }
    return distanceOneSidedCached(edges, n, offsetA, bPoints, bCount, offsetB, direction, before, after);
}

// distanceMakeEdges for four points, read once: the same sums and
// comparisons in the same order.
template <class Points>
void distanceMakeFourEdges(const Points &points, std::vector<VLMPolygonEdgeCache::Edge> &edges)
{
    const QPointF q[4] = {points.at(0), points.at(1), points.at(2), points.at(3)};
    for (size_t k = 1; k <= 4; ++k) {
        const QPointF prev = q[k - 1];
        const QPointF cur = q[k % 4];
        const QPointF axis(prev.y() - cur.y(), cur.x() - prev.x());
        // An edge that is too short is still stored, marked unusable, so that the slot keeps
        // exactly one entry per point.
        VLMPolygonEdgeCache::Edge edge{axis.x(), axis.y(), 0, 0, false};
        if (axis.x() * axis.x() + axis.y() * axis.y() > kDistanceTolerance) {
            edge.usable = true;
            double mn = q[0].x() * axis.x() + q[0].y() * axis.y();
            double mx = mn;
            for (size_t i = 1; i < 4; ++i) {
                const double v = q[i].x() * axis.x() + q[i].y() * axis.y();
                mn = v < mn ? v : mn;
                mx = v > mx ? v : mx;
            }
            edge.low = mn;
            edge.high = mx;
        }
        edges.push_back(edge);
    }
}

// Appends exactly n entries to the end of `edges`. The sweeps walk n entries from the slot's first
// position, so leaving one out would make them run into the next slot's edges.
template <class Points>
void distanceMakeEdges(const Points &points, size_t n, std::vector<VLMPolygonEdgeCache::Edge> &edges)
{
    if (n == 4) {
        distanceMakeFourEdges(points, edges);
        return;
    }
    for (size_t k = 1; k <= n; ++k) {
        const QPointF prev = points.at(k - 1);
        const QPointF cur = points.at(k % n);
        const QPointF axis(prev.y() - cur.y(), cur.x() - prev.x());
        VLMPolygonEdgeCache::Edge edge{axis.x(), axis.y(), 0, 0, false};
        if (axis.x() * axis.x() + axis.y() * axis.y() > kDistanceTolerance) {
            // The span before the shift by an offset, which the test adds.
            edge.usable = true;
            distancePointSpan(points, n, axis, edge.low, edge.high);
        }
        edges.push_back(edge);
    }
}

// Looks at the normals of `a` only, so true does not yet prove an overlap. Callers also need the
// look with the polygons exchanged.
bool distanceOneSided(const VLPolygon *a, QPointF offsetA, const VLPolygon *b, QPointF offsetB, QPointF direction,
                      double &before, double &after)
{
    return distanceOneSidedOf(DistancePlainPoints{a->elementArray().data()}, a->elementArray().size(), offsetA,
                              DistancePlainPoints{b->elementArray().data()}, b->elementArray().size(), offsetB,
                              direction, before, after);
}


// The move that parts two polygons, from the distances each one-sided look
// found before and after along the direction's axis; none when they do not
// overlap.
QPointF moveFromOneSidedDistances(double b1, double a1, double b2, double a2, const VLMMoveDirection &direction)
{
    // Each sweep knows the shortest travel on its own normals, and the value nearer zero is the
    // one that already parts the pair: -6 and -4 give -4.
    const double before = std::max(b1, b2);
    const double after = std::max(a1, a2);
    if (!std::isfinite(before) || !std::isfinite(after) || (before == 0 && after == 0))
        return {};
    // Rounding comes before the sign test, so a sliver of overlap drops out: -0.000004 becomes 0
    // and yields no move. With moveRight and an `after` of -3.2, the result is the axis times 3.2.
    const double d = vlmRoundToPlaces(direction.moveRight() ? after : before, 5);
    if (!(d < 0))
        return {};
    const double length = std::abs(d);
    return direction.moveRight() ? direction.axis() * length : direction.axis() * -length;
}

} // namespace

void VLMPolygonEdgeCache::reset(qsizetype count)
{
    // Positions and pointers handed out earlier are invalid from here on.
    m_edges.clear();
    // -1 marks a slot whose edges are not made yet; 0 cannot serve, being the position of the
    // first edge.
    m_first.assign(static_cast<size_t>(count), -1);
    m_across.assign(static_cast<size_t>(count), 0);
}

bool VLMPolygonEdgeCache::learnEdgeAcross(qsizetype slot, const VLPolygon *polygon, bool horizontal)
{
    unsigned char &known = m_across[static_cast<size_t>(slot)];
    const unsigned char knownBit = horizontal ? 1 : 2;
    const unsigned char answerBit = horizontal ? 4 : 8;
    // Set before the search, so that a "no" is remembered too: the known bit without the answer
    // bit.
    known |= knownBit;
    const std::vector<QPointF> &points = polygon->elementArray();
    const size_t n = points.size();
    for (size_t k = 1; k <= n; ++k) {
        const QPointF prev = points[k - 1];
        const QPointF cur = points[k % n];
        // The coordinates must be exactly equal; the slightest slope disqualifies an edge. Asked
        // for horizontal, an edge from (0, 5) to (8, 5) sets bits 1 and 4.
        if (horizontal ? prev.y() == cur.y() && std::abs(cur.x() - prev.x()) > 0.01
                       : prev.x() == cur.x() && std::abs(cur.y() - prev.y()) > 0.01) {
            known |= answerBit;
            break;
        }
    }
    return known & answerBit;
}

bool VLMPolygonEdgeCache::learnClearlyConvexAcross(qsizetype slot, const VLPolygon *polygon, bool alongY)
{
    unsigned char &known = m_across[static_cast<size_t>(slot)];
    const unsigned char knownBit = alongY ? 16 : 32;
    const unsigned char answerBit = alongY ? 64 : 128;
    // The early returns below rely on this bit being set already: the next question then finds no
    // answer bit and gets "no" without a new walk.
    known |= knownBit;
    const std::vector<QPointF> &points = polygon->elementArray();
    const size_t n = points.size();
    if (n < 3)
        return false;
    // Margins well above the rounding a move of the points brings: the test
    // sees the points of a placed polygon moved by its place.
    constexpr double kLengthMargin = 2 * kDistanceTolerance;
    // Squared and scaled by both squared lengths further down, this bounds the sine of the turn
    // between two edges, whatever their size.
    constexpr double kTurnMargin = 1e-9;
    int sign = 0;
    int signChanges = 0;
    for (size_t k = 0; k < n; ++k) {
        const QPointF a = points[k];
        const QPointF b = points[(k + 1) % n];
        const QPointF c = points[(k + 2) % n];
        const QPointF e1(b.x() - a.x(), b.y() - a.y());
        const QPointF e2(c.x() - b.x(), c.y() - b.y());
        const double length1 = e1.x() * e1.x() + e1.y() * e1.y();
        const double length2 = e2.x() * e2.x() + e2.y() * e2.y();
        // The edge's component across the travel, which is the size of `proj` in
        // DistanceTravel::take for a unit axis along the travel. Its square must exceed 4e-5,
        // twice the limit there, so no normal is left out of the measuring. An upright rectangle
        // fails, as two of its edges have 0 here.
        const double along1 = alongY ? e1.x() : e1.y();
        const double along2 = alongY ? e2.x() : e2.y();
        if (!(length1 > kLengthMargin) || !(along1 * along1 > kLengthMargin) || !(length2 > kLengthMargin))
            return false;
        const double cross = e1.x() * e2.y() - e1.y() * e2.x();
        // Rejects straight continuations and reversals, where the sign of `cross` could be decided
        // by rounding.
        if (!(cross * cross > kTurnMargin * kTurnMargin * length1 * length2))
            return false;
        const int turn = cross > 0 ? 1 : -1;
        if (sign != 0 && turn != sign)
            return false;
        sign = turn;
        // The pairs wrap round, so the step from the last edge to the first counts as well. For
        // travel along y, the diamond (0, 10), (10, 0), (0, -10), (-10, 0) has x steps 10, -10,
        // -10, 10 and so two changes.
        if ((along1 > 0) != (along2 > 0))
            ++signChanges;
    }
    // Turning the same way throughout, the edges' direction goes round once
    // when it turns back across the travel twice (a star goes round twice
    // and turns back four times); no edge runs along the travel.
    if (signChanges != 2)
        return false;
    known |= answerBit;
    return true;
}

// `place` counts only on the call that fills the slot; later calls return the same edges whatever
// they pass. A slot therefore stands for one polygon at one place until reset. The result is a
// position and not a pointer because filling another slot can move the storage.
size_t VLMPolygonEdgeCache::edgesOf(qsizetype slot, const VLPolygon *polygon, QPointF place)
{
    qint64 &first = m_first[static_cast<size_t>(slot)];
    if (first >= 0)
        return static_cast<size_t>(first);
    // Noted before the edges are appended, while the size is still the index at which the first
    // one will land.
    first = static_cast<qint64>(m_edges.size());
    const std::vector<QPointF> &points = polygon->elementArray();
    // Adding a zero place would change no test, so the plain points are read directly.
    if (place.x() == 0 && place.y() == 0)
        distanceMakeEdges(DistancePlainPoints{points.data()}, points.size(), m_edges);
    else
        distanceMakeEdges(DistancePlacedPoints{points.data(), place}, points.size(), m_edges);
    return static_cast<size_t>(first);
}

QPointF VLMDistanceCalcuationHelper::vectorToMoveForCachedPolygons(
    const VLPolygon *moving, VLMPolygonEdgeCache &movingCache, qsizetype movingSlot, QPointF offset,
    const VLPolygon *staticPolygon, QPointF staticPlace, VLMPolygonEdgeCache &staticCache, qsizetype staticSlot,
    const VLMMoveDirection &direction)
{
    if (!moving || !staticPolygon || moving->numberOfPoints() == 0 || staticPolygon->numberOfPoints() == 0)
        return {};
    const DistancePlainPoints movingPoints{moving->elementArray().data()};
    const size_t movingCount = moving->elementArray().size();
    const size_t staticCount = staticPolygon->elementArray().size();
    // The moving polygon is cached at its own points and its offset goes in at test time, so the
    // slot stays valid as the polygon is pushed along. This pointer is last used before
    // staticCache.edgesOf below, which could move the edges if both caches were the same object.
    const VLMPolygonEdgeCache::Edge *movingEdges =
        movingCache.edgeAt(movingCache.edgesOf(movingSlot, moving, QPointF()));
    double b1 = 0, a1 = 0, b2 = 0, a2 = 0;
    // The static polygon's edges are made only for a pair that the moving
    // polygon's edges do not separate.
    if (staticPlace.x() == 0 && staticPlace.y() == 0) {
        const DistancePlainPoints staticPoints{staticPolygon->elementArray().data()};
        if (!distanceOneSidedAgainst(movingEdges, movingCount, offset, staticPoints, staticCount, QPointF(),
                                     direction.axis(), b1, a1))
            return {};
        const VLMPolygonEdgeCache::Edge *staticEdges =
            staticCache.edgeAt(staticCache.edgesOf(staticSlot, staticPolygon, staticPlace));
        // With the roles exchanged the direction is negated too. The static polygon going back
        // along the negated axis is the same relative motion as the moving one going back along
        // the axis, so b2 compares with b1 and a2 with a1.
        if (!distanceOneSidedAgainst(staticEdges, staticCount, QPointF(), movingPoints, movingCount, offset,
                                     -direction.axis(), b2, a2))
            return {};
    } else {
        const DistancePlacedPoints staticPoints{staticPolygon->elementArray().data(), staticPlace};
        if (!distanceOneSidedAgainst(movingEdges, movingCount, offset, staticPoints, staticCount, QPointF(),
                                     direction.axis(), b1, a1))
            return {};
        // The place is already part of these edges, hence the zero offset for the static polygon
        // in both sweeps.
        const VLMPolygonEdgeCache::Edge *staticEdges =
            staticCache.edgeAt(staticCache.edgesOf(staticSlot, staticPolygon, staticPlace));
        if (!distanceOneSidedAgainst(staticEdges, staticCount, QPointF(), movingPoints, movingCount, offset,
                                     -direction.axis(), b2, a2))
            return {};
    }
    return moveFromOneSidedDistances(b1, a1, b2, a2, direction);
}

QPointF VLMDistanceCalcuationHelper::vectorToMoveForPlacedPolygon(const VLPolygon *moving, QPointF offset,
                                                                  const VLPolygon *staticPolygon, QPointF staticPlace,
                                                                  const VLMMoveDirection &direction)
{
    if (!moving || !staticPolygon || moving->numberOfPoints() == 0 || staticPolygon->numberOfPoints() == 0)
        return {};
    const DistancePlainPoints movingPoints{moving->elementArray().data()};
    const size_t movingCount = moving->elementArray().size();
    // The place is applied point by point as the sweeps read, and nothing is kept, so each call
    // works out the edges of both polygons again.
    const DistancePlacedPoints staticPoints{staticPolygon->elementArray().data(), staticPlace};
    const size_t staticCount = staticPolygon->elementArray().size();
    double b1 = 0, a1 = 0, b2 = 0, a2 = 0;
    if (!distanceOneSidedOf(movingPoints, movingCount, offset, staticPoints, staticCount, QPointF(), direction.axis(),
                            b1, a1))
        return {};
    if (!distanceOneSidedOf(staticPoints, staticCount, QPointF(), movingPoints, movingCount, offset, -direction.axis(),
                            b2, a2))
        return {};
    return moveFromOneSidedDistances(b1, a1, b2, a2, direction);
}

QPointF VLMDistanceCalcuationHelper::vectorToMoveForPolygon(const VLPolygon *moving, QPointF offset,
                                                            const VLPolygon *staticPolygon,
                                                            const VLMMoveDirection &direction)
{
    if (!moving || !staticPolygon || moving->numberOfPoints() == 0 || staticPolygon->numberOfPoints() == 0)
        return {};
    double b1 = 0, a1 = 0, b2 = 0, a2 = 0;
    if (!distanceOneSided(moving, offset, staticPolygon, QPointF(), direction.axis(), b1, a1))
        return {};
    // Reached only when no normal of the moving polygon separates the pair; the static polygon's
    // normals can still do so.
    if (!distanceOneSided(staticPolygon, QPointF(), moving, offset, -direction.axis(), b2, a2))
        return {};
    return moveFromOneSidedDistances(b1, a1, b2, a2, direction);
}

bool VLMDistanceCalcuationHelper::doPolygonsOverlap(const VLPolygon *moving, QPointF offset,
                                                    const VLPolygon *staticPolygon)
{
    if (!moving || !staticPolygon || moving->numberOfPoints() == 0 || staticPolygon->numberOfPoints() == 0)
        return false;
    // Any direction will do: only the separation test matters here.
    double b = 0, a = 0;
    // `b` and `a` are scratch values that the second sweep overwrites. Both sweeps have to fail to
    // separate the polygons before they count as overlapping.
    return distanceOneSided(moving, offset, staticPolygon, QPointF(), QPointF(1, 0), b, a)
           && distanceOneSided(staticPolygon, QPointF(), moving, offset, QPointF(-1, 0), b, a);
}

bool vectorLengthSort(const VLMDistanceResult &a, const VLMDistanceResult &b)
{
    // A strict comparison, as std::stable_sort requires; equal lengths leave the order of the
    // directions alone.
    return vlmFloatLength(a.offset()) < vlmFloatLength(b.offset());
}

QPointF VLMDistanceCalcuationHelper::vectorToMoveForPolygon(const VLPolygon *moving, const VLPolygon *staticPolygon,
                                                            const VLMMoveDirection &direction)
{
    double before = 0;
    double after = 0;
    // Both distances left at 0 are read as "no overlap". Otherwise they carry the same signs as in
    // moveFromOneSidedDistances: negative for a travel that is needed.
    VLGeometry::convexPolygonDistanceBetween(moving, staticPolygon, direction.axis(), true, &before, &after);
    if (before == 0 && after == 0)
        return {};
    const double d = vlmRoundToPlaces(direction.moveRight() ? after : before, 5);
    if (!(d < 0)) // also catches NaN
        return {};
    const double length = std::abs(d);
    return direction.moveRight() ? direction.axis() * length : direction.axis() * -length;
}

QList<QPointF> VLMDistanceCalcuationHelper::vectorsToMoveForMovingPolygon(const VLPolygon *moving,
                                                                          const VLPolygon *staticPolygon,
                                                                          const DirectionList &directions)
{
    // One entry per direction in the order given, with (0, 0) kept for a direction that needs no
    // move, so indexes match `directions`.
    QList<QPointF> result;
    result.reserve(directions.size());
    for (const VLMMoveDirection &direction : directions)
        result.append(vectorToMoveForPolygon(moving, staticPolygon, direction));
    return result;
}

QPointF VLMDistanceCalcuationHelper::smallestVectorToMoveForMovingPolygon(const VLPolygon *moving,
                                                                          const VLPolygon *staticPolygon,
                                                                          const DirectionList &directions)
{
    QPointF best;
    double bestLength = 0;
    bool first = true;
    for (const VLMMoveDirection &direction : directions) {
        const QPointF v = vectorToMoveForPolygon(moving, staticPolygon, direction);
        const double length = vlmFloatLength(v);
        // `first` lets the first vector in although bestLength starts at 0, which no length could
        // undercut. The strict comparison keeps the earlier of two equal lengths.
        if (first || length < bestLength) {
            best = v;
            bestLength = length;
            first = false;
        }
    }
    return best;
}

QPointF VLMDistanceCalcuationHelper::vectorToMoveForStaticContent(const PolygonList &staticContent,
                                                                  const PolygonList &movingContent,
                                                                  const VLMMoveDirection &direction, QPointF offset,
                                                                  const VLMLayoutCancelFlag *cancel)
{
    QPointF push;
    // Each round applies at most one push and then starts again from the first moving polygon,
    // since a push can carry one that was already clear into another static polygon. A push of 4
    // and then one of 3 take two rounds, and a third without a push confirms the total of 7. At
    // the limit the sum so far is returned without another check.
    for (int round = 0; round < VLMLayoutMaximumPushRounds; ++round) {
        bool pushed = false;
        for (const PolygonPtr &moving : movingContent) {
            if (vlmIsLayoutCancelled(cancel))
                return push;
            if (!moving || moving->numberOfPoints() == 0)
                continue;
            // Stays valid for the whole inner loop, because the loop is left as soon as `push`
            // changes.
            const QPointF at = offset + push;
            const QRectF movedBounds = moving->bounds().translated(at);
            for (const PolygonPtr &fixed : staticContent) {
                if (vlmIsLayoutCancelled(cancel))
                    return push;
                // Comparing bounds is far cheaper than sweeping the normals, and polygons whose
                // bounds do not meet cannot overlap.
                if (!fixed || fixed->numberOfPoints() == 0 || !movedBounds.intersects(fixed->bounds()))
                    continue;
                const QPointF u = vectorToMoveForPolygon(moving.get(), at, fixed.get(), direction);
                // Leftovers of 0.01 or less are ignored, so that tiny overlaps do not use up the
                // rounds.
                if (vlmFloatLength(u) > 0.01) {
                    push += u;
                    pushed = true;
                    break;
                }
            }
            if (pushed)
                break;
        }
        if (!pushed)
            return push;
    }
    return push;
}

QList<VLMDistanceResult> VLMDistanceCalcuationHelper::distancesToMoveForStaticContent(const PolygonList &staticContent,
                                                                                      const PolygonList &movingContent,
                                                                                      const DirectionList &directions,
                                                                                      QPointF offset,
                                                                                      const VLMLayoutCancelFlag *cancel)
{
    // Each direction starts anew from `offset`, so the pushes do not build on each other. A
    // cancelled walk still adds an entry, holding only the push it had reached; its length then
    // says nothing about the distance really needed.
    QList<VLMDistanceResult> results;
    results.reserve(directions.size());
    for (const VLMMoveDirection &direction : directions)
        results.append(
            {direction, vectorToMoveForStaticContent(staticContent, movingContent, direction, offset, cancel)});
    return results;
}

std::optional<VLMDistanceResult> VLMDistanceCalcuationHelper::minimumDistanceToMoveForStaticContent(
    const PolygonList &staticContent, const PolygonList &movingContent, const DirectionList &directions, QPointF offset,
    const VLMLayoutCancelFlag *cancel)
{
    QList<VLMDistanceResult> results =
        distancesToMoveForStaticContent(staticContent, movingContent, directions, offset, cancel);
    // The list has one result per direction, so it is empty only when no directions were given.
    if (results.isEmpty())
        return std::nullopt;
    // Stability settles ties in favour of the earlier direction: lengths 7, 3, 3 return the second
    // result.
    std::stable_sort(results.begin(), results.end(), vectorLengthSort);
    return results.first();
}
