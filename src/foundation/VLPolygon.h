#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QtGlobal>
#include <limits>
#include <memory>
#include <vector>

class QPainterPath;
class QVariant;
class VLBezierPath;
class VLCGPath;

// An ordered list of points in map coordinates, implicitly closed (the edge
// from the last point back to the first belongs to it); duplicates allowed.
// The collision and hit-test outline of topics, connectors and boundaries.
//
// Bounds and path are derived lazily and dropped when the points change.  The
// layout engine moves the same polygons by the same offsets and inflates them by
// the same margins many times in one pass, so a polygon keeps the translated and
// inflated copies made for it; they are dropped whenever its points change, so
// a cached copy always matches the current points.
//
// Threads: no locking.  Looking up a bounds, path or cached copy may change the
// polygon, so one polygon belongs to one thread at a time.  The cached copies a
// polygon answers are shared with its cache: do not change their points.
class VLPolygon : public std::enable_shared_from_this<VLPolygon>
{
    struct PrivateTag
    {};

public:
    // What indexOfPoint answers for a point that is not in the polygon.
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    explicit VLPolygon(PrivateTag);
    ~VLPolygon();
    VLPolygon(const VLPolygon &) = delete;
    VLPolygon &operator=(const VLPolygon &) = delete;

    static std::shared_ptr<VLPolygon> polygon();
    static std::shared_ptr<VLPolygon> init();
    static std::shared_ptr<VLPolygon> polygonWithPoint(QPointF point);
    static std::shared_ptr<VLPolygon> initWithPoint(QPointF point);
    static std::shared_ptr<VLPolygon> polygonWithPoints(const std::vector<QPointF> &points);
    // The same, taking the storage of `points` (a list made for the polygon).
    static std::shared_ptr<VLPolygon> polygonWithPoints(std::vector<QPointF> &&points);
    // Corners (minX, minY), (maxX, minY), (maxX, maxY), (minX, maxY).
    static std::shared_ptr<VLPolygon> polygonWithRect(const QRectF &rect);
    // One point per move and line element.  A curve raises "Non-flattened path".
    // QPainterPath keeps no close element; the line its close adds comes in as
    // a point of its own.
    static std::shared_ptr<VLPolygon> polygonWithFlattenedBezierPath(const QPainterPath &path);
    // One point per move and line element, closes skipped; a curve raises
    // "Non-flattened path".
    static std::shared_ptr<VLPolygon> polygonWithFlattenedBezierPath(const VLBezierPath &path);
    // One point per move and line element, closes skipped; a quadratic or cubic
    // curve raises "Non-flattened path".
    static std::shared_ptr<VLPolygon> polygonWithFlattenedCGPath(const VLCGPath &path);

    qsizetype numberOfPoints() const { return static_cast<qsizetype>(m_points.size()); }
    // The zero point, logged, for an empty polygon; an index past the end raises
    // NSInvalidArgumentException.
    QPointF pointAtIndex(qsizetype index) const;
    // The first index whose point equals `point` exactly, else NotFound.
    qsizetype indexOfPoint(QPointF point) const;
    // Direct read access for the geometry routines.
    const std::vector<QPointF> &elementArray() const { return m_points; }

    void addPoint(QPointF point);
    // An index equal to the count appends; a greater one is logged and ignored.
    void insertPoint(QPointF point, qsizetype index);
    // Raises NSInvalidArgumentException on an empty polygon, NSRangeException
    // past the end.
    void removePointAtIndex(qsizetype index);
    void addPointsFromPolygon(const VLPolygon *other);
    // Replaces all points by `points` (keeping the storage of the list).
    void setPoints(const std::vector<QPointF> &points);
    void translateAllPointsByX(double dx, double dy);
    // Turns this polygon into what copy() and then translateAllPointsByX
    // would make of it (bounds from the points, moved with them; flags,
    // owner, caches and disabled states dropped), without the copy: for a
    // polygon no one else holds.
    void becomeTranslatedCopyBy(double dx, double dy);
    // Turns this polygon into what polygonWithPoints(points) would make (no
    // bounds yet; flags, owner, caches and disabled states dropped), keeping
    // the storage of its points: for a polygon no one else holds.
    void becomeNewPolygonWithPoints(const std::vector<QPointF> &points);

    // The smallest rectangle holding all points; the zero rectangle when empty.
    QRectF bounds() const;
    // Move to point 0, lines to the others, close; null for an empty polygon.
    // Stays valid for its holder after the polygon changes.
    std::shared_ptr<const VLCGPath> path() const;

    // This polygon for a zero offset; else its copy moved by `offset`, kept
    // under that exact offset when `cache` is set.
    std::shared_ptr<VLPolygon> polygonTranslatedBy(QPointF offset, bool cache);
    // The copy moved by a non-zero `offset` that polygonTranslatedBy keeps
    // under that offset; null when none is kept.
    std::shared_ptr<VLPolygon> cachedPolygonTranslatedBy(QPointF offset) const;
    // The inflated copy polygonInflatedBy keeps under `amount` (rounded to
    // single precision); null when none is kept.
    std::shared_ptr<VLPolygon> cachedPolygonInflatedBy(double amount) const;
    // This polygon for an amount of 0 or when inflation yields nothing (fewer than
    // three points); else the outline pushed outward by `amount`, kept under the
    // amount rounded to single precision when `cache` is set.  Raises "Argument
    // out of range" for a negative amount.
    std::shared_ptr<VLPolygon> polygonInflatedBy(double amount, bool cache);
    // Keep a copy of `polygon` under the key (null is ignored).
    void addPolygonToCache(const VLPolygon *polygon, QPointF offset);
    void addPolygonToCache(const VLPolygon *polygon, double inflationAmount);

    void setDisabledState(bool disabled, const QVariant &key);
    // false for a key never set.
    bool isDisabledForKey(const QVariant &key) const;

    // Single-precision length of b − a.
    static double distanceBetweenA(QPointF a, QPointF b);
    // The polygon point nearest to `point` (first on ties); the zero point when
    // empty.
    QPointF closestPointToOrigin(QPointF point) const;
    // Each coordinate through single precision, rounded to `places` decimal
    // places (halves away from zero); points already present are skipped.
    std::shared_ptr<VLPolygon> polygonBySimplifyToDecimalPlaces(short places) const;

    // Same points, bounds computed; flags, owner, caches and disabled states are
    // not copied.
    std::shared_ptr<VLPolygon> copy() const;
    // "<VLPolygon %p> %lu points ((x,y),(x,y))"
    QString description() const;

    bool ignoredForBaselineOffset() const { return m_ignoredForBaselineOffset; }
    void setIgnoredForBaselineOffset(bool value) { m_ignoredForBaselineOffset = value; }
    bool isShadowPolygon() const { return m_isShadowPolygon; }
    void setIsShadowPolygon(bool value) { m_isShadowPolygon = value; }
    // The layout data that made a shadow polygon; not owned.
    std::weak_ptr<void> polygonOwner() const { return m_polygonOwner; }
    void setPolygonOwner(std::weak_ptr<void> owner) { m_polygonOwner = std::move(owner); }

private:
    struct Caches;

    void pointsChanged();
    Caches &caches();

    std::vector<QPointF> m_points;
    mutable std::shared_ptr<const VLCGPath> m_path;
    mutable QRectF m_bounds;
    mutable bool m_boundsValid = false;
    std::unique_ptr<Caches> m_caches;
    bool m_ignoredForBaselineOffset = false;
    bool m_isShadowPolygon = false;
    std::weak_ptr<void> m_polygonOwner;
};
