#include "layout/VLMDistanceCalcuationHelper.h"

#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kDistanceTolerance = 2e-5;

// Projection of the points, moved by `offset`, on `axis`.
inline void distanceProjectPoints(const std::vector<QPointF> &points, QPointF offset, QPointF axis, double &lo,
                                  double &hi)
{
    const double shift = offset.x() * axis.x() + offset.y() * axis.y();
    const QPointF *p = points.data();
    const size_t n = points.size();
    double mn = p[0].x() * axis.x() + p[0].y() * axis.y();
    double mx = mn;
    for (size_t i = 1; i < n; ++i) {
        const double v = p[i].x() * axis.x() + p[i].y() * axis.y();
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
    }
    lo = mn + shift;
    hi = mx + shift;
}

// The separating-axis sweep over the edge normals of `a`, as the geometry
// layer's directional distance does it: how far `a` may travel along
// `direction` before (negative: back) and after (negative: forward) it no
// longer overlaps `b`.  False when an axis separates them (no overlap).
// Both polygons are non-empty.
bool distanceOneSided(const VLPolygon *a, QPointF offsetA, const VLPolygon *b, QPointF offsetB, QPointF direction,
                      double &before, double &after)
{
    const std::vector<QPointF> &aPoints = a->elementArray();
    const std::vector<QPointF> &bPoints = b->elementArray();
    const size_t n = aPoints.size();
    bool used = false;
    for (size_t k = 1; k <= n; ++k) {
        const QPointF prev = aPoints[k - 1];
        const QPointF cur = aPoints[k % n];
        const QPointF axis(prev.y() - cur.y(), cur.x() - prev.x());
        if (!(axis.x() * axis.x() + axis.y() * axis.y() > kDistanceTolerance))
            continue;
        double proj = axis.x() * direction.x() + axis.y() * direction.y();
        double min1, max1, min2, max2;
        distanceProjectPoints(aPoints, offsetA, axis, min1, max1);
        distanceProjectPoints(bPoints, offsetB, axis, min2, max2);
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
        if (gapBefore >= 0 || gapAfter >= 0)
            return false;
        if (proj * proj < kDistanceTolerance)
            continue;
        const double tb = gapBefore / proj;
        const double ta = gapAfter / proj;
        if (!used) {
            before = tb;
            after = ta;
            used = true;
        } else {
            before = tb > before ? tb : before;
            after = ta > after ? ta : after;
        }
    }
    if (!used) {
        // Every edge of `a` runs along the direction: its normals cannot
        // measure the travel; the other polygon's normals will.
        before = -std::numeric_limits<double>::infinity();
        after = -std::numeric_limits<double>::infinity();
    }
    return true;
}

} // namespace

QPointF VLMDistanceCalcuationHelper::vectorToMoveForPolygon(const VLPolygon *moving, QPointF offset,
                                                            const VLPolygon *staticPolygon,
                                                            const VLMMoveDirection &direction)
{
    if (!moving || !staticPolygon || moving->numberOfPoints() == 0 || staticPolygon->numberOfPoints() == 0)
        return {};
    double b1 = 0, a1 = 0, b2 = 0, a2 = 0;
    if (!distanceOneSided(moving, offset, staticPolygon, QPointF(), direction.axis(), b1, a1))
        return {};
    if (!distanceOneSided(staticPolygon, QPointF(), moving, offset, -direction.axis(), b2, a2))
        return {};
    const double before = std::max(b1, b2);
    const double after = std::max(a1, a2);
    if (!std::isfinite(before) || !std::isfinite(after) || (before == 0 && after == 0))
        return {};
    const double d = vlmRoundToPlaces(direction.moveRight() ? after : before, 5);
    if (!(d < 0))
        return {};
    const double length = std::abs(d);
    return direction.moveRight() ? direction.axis() * length : direction.axis() * -length;
}

bool VLMDistanceCalcuationHelper::doPolygonsOverlap(const VLPolygon *moving, QPointF offset,
                                                    const VLPolygon *staticPolygon)
{
    if (!moving || !staticPolygon || moving->numberOfPoints() == 0 || staticPolygon->numberOfPoints() == 0)
        return false;
    // Any direction will do: only the separation test matters here.
    double b = 0, a = 0;
    return distanceOneSided(moving, offset, staticPolygon, QPointF(), QPointF(1, 0), b, a)
           && distanceOneSided(staticPolygon, QPointF(), moving, offset, QPointF(-1, 0), b, a);
}

bool vectorLengthSort(const VLMDistanceResult &a, const VLMDistanceResult &b)
{
    return vlmFloatLength(a.offset()) < vlmFloatLength(b.offset());
}

QPointF VLMDistanceCalcuationHelper::vectorToMoveForPolygon(const VLPolygon *moving, const VLPolygon *staticPolygon,
                                                            const VLMMoveDirection &direction)
{
    double before = 0;
    double after = 0;
    VLGeometry::convexPolygonDistanceBetween(moving, staticPolygon, direction.axis(), true, &before, &after);
    if (before == 0 && after == 0)
        return {};
    const double d = vlmRoundToPlaces(direction.moveRight() ? after : before, 5);
    if (!(d < 0))   // also catches NaN
        return {};
    const double length = std::abs(d);
    return direction.moveRight() ? direction.axis() * length : direction.axis() * -length;
}

QList<QPointF> VLMDistanceCalcuationHelper::vectorsToMoveForMovingPolygon(const VLPolygon *moving,
                                                                          const VLPolygon *staticPolygon,
                                                                          const DirectionList &directions)
{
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
    for (int round = 0; round < VLMLayoutMaximumPushRounds; ++round) {
        bool pushed = false;
        for (const PolygonPtr &moving : movingContent) {
            if (vlmIsLayoutCancelled(cancel))
                return push;
            if (!moving || moving->numberOfPoints() == 0)
                continue;
            const QPointF at = offset + push;
            const QRectF movedBounds = moving->bounds().translated(at);
            for (const PolygonPtr &fixed : staticContent) {
                if (vlmIsLayoutCancelled(cancel))
                    return push;
                if (!fixed || fixed->numberOfPoints() == 0 || !movedBounds.intersects(fixed->bounds()))
                    continue;
                const QPointF u = vectorToMoveForPolygon(moving.get(), at, fixed.get(), direction);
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

QList<VLMDistanceResult> VLMDistanceCalcuationHelper::distancesToMoveForStaticContent(
    const PolygonList &staticContent, const PolygonList &movingContent, const DirectionList &directions,
    QPointF offset, const VLMLayoutCancelFlag *cancel)
{
    QList<VLMDistanceResult> results;
    results.reserve(directions.size());
    for (const VLMMoveDirection &direction : directions)
        results.append({direction, vectorToMoveForStaticContent(staticContent, movingContent, direction, offset, cancel)});
    return results;
}

std::optional<VLMDistanceResult> VLMDistanceCalcuationHelper::minimumDistanceToMoveForStaticContent(
    const PolygonList &staticContent, const PolygonList &movingContent, const DirectionList &directions,
    QPointF offset, const VLMLayoutCancelFlag *cancel)
{
    QList<VLMDistanceResult> results =
        distancesToMoveForStaticContent(staticContent, movingContent, directions, offset, cancel);
    if (results.isEmpty())
        return std::nullopt;
    std::stable_sort(results.begin(), results.end(), vectorLengthSort);
    return results.first();
}
