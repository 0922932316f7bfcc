#pragma once

#include "layout/VLMLayoutCancellation.h"

#include <QList>
#include <QPointF>
#include <memory>
#include <optional>
#include <vector>

class VLPolygon;

// One direction in which the layout may push a polygon: along +axis when
// moveRight, else along −axis.  The axis is in practice a unit vector.
class VLMMoveDirection
{
public:
    VLMMoveDirection() = default;
    VLMMoveDirection(QPointF axis, bool moveRight) : m_axis(axis), m_moveRight(moveRight) {}
    static VLMMoveDirection moveDirectionWithAxis(QPointF axis, bool moveRight) { return {axis, moveRight}; }

    QPointF axis() const { return m_axis; }
    bool moveRight() const { return m_moveRight; }

private:
    QPointF m_axis;
    bool m_moveRight = false;
};

// The push found for one direction; a zero offset when none is needed.
class VLMDistanceResult
{
public:
    VLMDistanceResult() = default;
    VLMDistanceResult(const VLMMoveDirection &direction, QPointF offset) : m_moveDirection(direction), m_offset(offset)
    {
    }
    static VLMDistanceResult distanceResultWithMoveDirection(const VLMMoveDirection &direction, QPointF offset)
    {
        return {direction, offset};
    }

    const VLMMoveDirection &moveDirection() const { return m_moveDirection; }
    QPointF offset() const { return m_offset; }

private:
    VLMMoveDirection m_moveDirection;
    QPointF m_offset;
};

// Shorter offset first (single-precision length); equal lengths are equal.
bool vectorLengthSort(const VLMDistanceResult &a, const VLMDistanceResult &b);

// The edge normals of polygons, each with the span of the polygon's own
// points on it, made once per polygon (and place) and kept for the many pair
// tests that polygon takes part in.  One slot per polygon of a list; slots
// are filled on first use.  The answers are those of the plain tests, value
// for value: the same sums in the same order, only not repeated.
class VLMPolygonEdgeCache
{
public:
    struct Edge
    {
        double axisX;
        double axisY;
        double low;
        double high;
        bool usable;
    };

    // Empties the cache and makes `count` slots.
    void reset(qsizetype count);
    // The position of the first edge of slot `slot`, whose polygon stands at
    // its points moved by `place` (the plain points for a zero place); there
    // is one edge per point.
    size_t edgesOf(qsizetype slot, const VLPolygon *polygon, QPointF place);
    const Edge *edgeAt(size_t position) const { return m_edges.data() + position; }
    // Whether the polygon in slot `slot` has an edge, longer than 0.01,
    // running along x (`horizontal`) or along y; kept per slot.
    bool hasEdgeAcross(qsizetype slot, const VLPolygon *polygon, bool horizontal)
    {
        // Bits: 1 and 2 known, 4 and 8 the answers (horizontal, vertical).
        const unsigned char known = m_across[static_cast<size_t>(slot)];
        if (known & (horizontal ? 1 : 2))
            return known & (horizontal ? 4 : 8);
        return learnEdgeAcross(slot, polygon, horizontal);
    }
    // Whether the polygon in slot `slot` is clearly convex (every turn the
    // same way and well away from straight, once round), with every edge
    // clearly longer than the collision test's tolerance and clearly not
    // running along the travel (along y when `alongY`, else along x); kept
    // per slot.  For two such polygons the collision test measures the
    // travel on every edge normal of both, so a push along the travel is at
    // most the travel that parts their bounds.
    bool isClearlyConvexAcross(qsizetype slot, const VLPolygon *polygon, bool alongY)
    {
        // Bits: 16 and 32 known, 64 and 128 the answers (along y, along x).
        const unsigned char known = m_across[static_cast<size_t>(slot)];
        if (known & (alongY ? 16 : 32))
            return known & (alongY ? 64 : 128);
        return learnClearlyConvexAcross(slot, polygon, alongY);
    }
    // Slot `slot` learns what slot `fromSlot` of `from` knows of the two
    // answers above: both slots hold the same polygon (at any place; the
    // answers are the same wherever it stands).
    void takeAnswersAcross(qsizetype slot, const VLMPolygonEdgeCache &from, qsizetype fromSlot)
    {
        m_across[static_cast<size_t>(slot)] |= from.m_across[static_cast<size_t>(fromSlot)];
    }

private:
    // The answers above worked out the first time they are asked for.
    bool learnEdgeAcross(qsizetype slot, const VLPolygon *polygon, bool horizontal);
    bool learnClearlyConvexAcross(qsizetype slot, const VLPolygon *polygon, bool alongY);

    std::vector<Edge> m_edges;
    std::vector<qint64> m_first;
    std::vector<unsigned char> m_across;
};

// The collision answer every push of the layout relies on: the shortest
// translation along an allowed direction after which moving convex polygons
// no longer overlap static ones.  Pure functions; safe on any thread as long as
// the polygons belong to the calling thread (their translation caches change).
class VLMDistanceCalcuationHelper
{
public:
    using PolygonPtr = std::shared_ptr<VLPolygon>;
    using PolygonList = QList<PolygonPtr>;
    using DirectionList = QList<VLMMoveDirection>;

    VLMDistanceCalcuationHelper() = delete;

    // The translation along `direction` that clears the pair, or (0, 0) when
    // they do not overlap in that sense (or only by less than 0.000005).
    static QPointF vectorToMoveForPolygon(const VLPolygon *moving, const VLPolygon *staticPolygon,
                                          const VLMMoveDirection &direction);
    // The same for `moving` placed at `offset`, without making the moved
    // copy (the hot path of the layout's pushes).
    static QPointF vectorToMoveForPolygon(const VLPolygon *moving, QPointF offset, const VLPolygon *staticPolygon,
                                          const VLMMoveDirection &direction);
    // Whether `moving` placed at `offset` overlaps `staticPolygon` (touching
    // counts as apart).
    static bool doPolygonsOverlap(const VLPolygon *moving, QPointF offset, const VLPolygon *staticPolygon);
    // The same for a static polygon that stands at its points moved by
    // `staticPlace`, exactly as a copy translated by it would (so that no
    // copy needs to be made).
    static QPointF vectorToMoveForPlacedPolygon(const VLPolygon *moving, QPointF offset, const VLPolygon *staticPolygon,
                                                QPointF staticPlace, const VLMMoveDirection &direction);
    // vectorToMoveForPlacedPolygon (vectorToMoveForPolygon for a zero place)
    // with the edges of both polygons taken from caches (slot `movingSlot`
    // and `staticSlot`), made there when first needed.
    static QPointF vectorToMoveForCachedPolygons(const VLPolygon *moving, VLMPolygonEdgeCache &movingCache,
                                                 qsizetype movingSlot, QPointF offset, const VLPolygon *staticPolygon,
                                                 QPointF staticPlace, VLMPolygonEdgeCache &staticCache,
                                                 qsizetype staticSlot, const VLMMoveDirection &direction);
    static QList<QPointF> vectorsToMoveForMovingPolygon(const VLPolygon *moving, const VLPolygon *staticPolygon,
                                                        const DirectionList &directions);
    // The shortest of those, the earlier direction on ties; (0, 0) for none.
    static QPointF smallestVectorToMoveForMovingPolygon(const VLPolygon *moving, const VLPolygon *staticPolygon,
                                                        const DirectionList &directions);

    // Total push along `direction` that clears every moving polygon (placed at
    // `offset` + the push) of every static one; the start offset is not part
    // of the answer.  A set cancel flag ends the walk with the push so far.
    static QPointF vectorToMoveForStaticContent(const PolygonList &staticContent, const PolygonList &movingContent,
                                                const VLMMoveDirection &direction, QPointF offset,
                                                const VLMLayoutCancelFlag *cancel = nullptr);
    static QList<VLMDistanceResult> distancesToMoveForStaticContent(const PolygonList &staticContent,
                                                                    const PolygonList &movingContent,
                                                                    const DirectionList &directions, QPointF offset,
                                                                    const VLMLayoutCancelFlag *cancel = nullptr);
    // The shortest push among the directions; none when there are no
    // directions (callers read that as (0, 0)).
    static std::optional<VLMDistanceResult> minimumDistanceToMoveForStaticContent(
        const PolygonList &staticContent, const PolygonList &movingContent, const DirectionList &directions,
        QPointF offset, const VLMLayoutCancelFlag *cancel = nullptr);
    static std::optional<VLMDistanceResult> minimumDistanceToMoveForStaticContent(
        const PolygonList &staticContent, const PolygonList &movingContent, const DirectionList &directions,
        const VLMLayoutCancelFlag *cancel = nullptr)
    {
        return minimumDistanceToMoveForStaticContent(staticContent, movingContent, directions, QPointF(), cancel);
    }
};
