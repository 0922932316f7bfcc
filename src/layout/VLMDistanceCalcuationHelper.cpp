#include "layout/VLMDistanceCalcuationHelper.h"

#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"

#include <algorithm>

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
            PolygonPtr translated;
            for (const PolygonPtr &fixed : staticContent) {
                if (vlmIsLayoutCancelled(cancel))
                    return push;
                if (!fixed || fixed->numberOfPoints() == 0 || !movedBounds.intersects(fixed->bounds()))
                    continue;
                if (!translated)
                    translated = moving->polygonTranslatedBy(at, true);
                const QPointF u = vectorToMoveForPolygon(translated.get(), fixed.get(), direction);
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
