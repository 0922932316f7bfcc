#pragma once

#include <QPointF>
#include <QRectF>
#include <memory>
#include <vector>

class QPainterPath;
class VLBezierPath;
class VLCGPath;
class VLInterval;
class VLMLine2D;
class VLPolygon;

// The polygon geometry of the application: convex hull, projection on an axis,
// the directional distance that clears one convex polygon from another (the
// collision measure of the automatic layout), the separating-axis overlap test,
// line crossings of convex polygons, inflation, thick-line polygons and rounded
// or chamfered outlines.  Class methods only; stateless, so safe on any thread
// while the polygons handed in are not changed meanwhile.
//
// Polygons come in as plain pointers (null stands for "no polygon") and go out
// as new shared polygons.  The distance and overlap routines allocate nothing.
class VLGeometry
{
public:
    VLGeometry() = delete;

    // Draw types of the outline builders.
    enum DrawType : int { Rounded = 0, Chamfered = 1 };

    // |(B − A) × (A − C)|: twice the area of ABC.
    static double distanceBetweenPointA(QPointF a, QPointF b, QPointF c);
    // 1 when C lies strictly to the left of A→B (y axis up), else −1.
    static int locationForPointA(QPointF a, QPointF b, QPointF c);
    static double scalarProductOfPointA(QPointF a, QPointF b);
    static double vectorProductOfPointA(QPointF a, QPointF b);
    // B − A.
    static QPointF deplacementOfPointA(QPointF a, QPointF b);
    // The zero rectangle for a null or empty polygon.
    static QRectF rectForPoints(const VLPolygon *polygon);

    // Incremental hull in input order; null for fewer than three points, the
    // two-point polygon (first, last) when all points are (nearly) coincident or
    // collinear.  Winding is that of the first non-degenerate triangle.
    static std::shared_ptr<VLPolygon> convexHullOfPoints(const VLPolygon *polygon);
    // One recursive step of a divide-and-conquer hull: moves the point of `set`
    // farthest from AB into `hull` before B and recurses on both sides.
    static void hullWithFirstPoint(QPointF a, QPointF b, VLPolygon *set, VLPolygon *hull);

    // Least and greatest scalar product of a point with `axis`; NaN for both
    // when the polygon is null or empty.
    static void projectPolygon(const VLPolygon *polygon, QPointF axis, double *minimum, double *maximum);
    // Raises "PolygonArgError" for a null polygon or one of fewer than 2 points.
    static VLInterval projectPolygon(const VLPolygon *polygon, QPointF axis);

    // How far, in multiples of `direction`, p may move before it touches q:
    // moved by t·direction the two overlap exactly for before < t < −after.
    // With optimizeHitTesting, polygons that are separated or touching on any
    // edge axis answer 0 and 0.  Raises "Nil argument exception", "Empty array
    // exception" or "Argument out of range" for bad arguments.
    static void convexPolygonDistanceBetween(const VLPolygon *p, const VLPolygon *q, QPointF direction,
                                             bool optimizeHitTesting, double *before, double *after);
    // The one-sided worker: the edge normals of p only.
    static void convexPolygonDistanceImpl(const VLPolygon *p, const VLPolygon *q, QPointF direction,
                                          bool optimizeHitTesting, double *before, double *after);
    // Separating axes over the edges of both; touching counts as apart.
    static bool doPolygonsOverlap(const VLPolygon *p, const VLPolygon *q);

    // Where the infinite line through `start` and `end` crosses the convex
    // polygon: true with two distinct crossings.  Out points start as NaN.
    static bool convexPolygon(const VLPolygon *polygon, QPointF start, QPointF end, QPointF *intersectingPoint1,
                              QPointF *intersectingPoint2);
    // The same walk for a line object, also handing back the edge of each
    // crossing (null when none).
    static bool convexPolygon(const VLPolygon *polygon, const VLMLine2D &line, QPointF *intersectingPoint1,
                              std::shared_ptr<VLMLine2D> *intersectionEdge1, QPointF *intersectingPoint2,
                              std::shared_ptr<VLMLine2D> *intersectionEdge2);

    // Mitred offset by `amount` to the right of each edge (to the left when
    // isClockwise).  Null for a null polygon or fewer than three points; raises
    // "Argument out of range" for a negative amount.  Points that all coincide
    // (within 0.05) give the square of half-side `amount` around the middle
    // of their bounds.
    static std::shared_ptr<VLPolygon> inflatePolygon(const VLPolygon *polygon, double amount, bool isClockwise);
    // The points inflatePolygon would give the polygon, in `points` (which
    // keeps its storage); false where it answers null.
    static bool inflatePolygonPoints(const VLPolygon *polygon, double amount, bool isClockwise,
                                     std::vector<QPointF> &points);
    // The four corners of a line of the given thickness; empty for a zero length.
    static std::shared_ptr<VLPolygon> createLinePolygonStartingAt(QPointF start, QPointF end, double thickness);
    // The corner radius that fits between S, C and T, at most `suggestedRadius`.
    static double getRadiusForCurveFromStartPoint(QPointF start, QPointF corner, QPointF target,
                                                  double suggestedRadius);

    // Every corner cut between the midpoints of its edges, by an arc (Rounded) or
    // a straight cut (Chamfered); starts at the midpoint of the first edge and
    // closes.  Raises "Not implemented" for another draw type.
    static void addPolygon(const VLPolygon *polygon, double cornerAmount, int drawType, VLCGPath &path,
                           bool pathWasClosed);
    static void addPolygon(const VLPolygon *polygon, double cornerAmount, int drawType, QPainterPath &bezierPath,
                           bool pathWasClosed);
    static void addPolygon(const VLPolygon *polygon, double cornerAmount, int drawType, VLBezierPath &bezierPath,
                           bool pathWasClosed);
    static void addRoundedPolygon(const VLPolygon *polygon, double cornerAmount, VLCGPath &path, bool pathWasClosed);
    static void addRoundedPolygon(const VLPolygon *polygon, double cornerAmount, VLBezierPath &bezierPath,
                                  bool pathWasClosed);
    static void addRoundedPolygon(const VLPolygon *polygon, double cornerAmount, QPainterPath &bezierPath,
                                  bool pathWasClosed);
    static void addChamferedPolygon(const VLPolygon *polygon, double cornerAmount, VLCGPath &path, bool pathWasClosed);
    static void addChamferedPolygon(const VLPolygon *polygon, double cornerAmount, QPainterPath &bezierPath,
                                    bool pathWasClosed);
    static void addChamferedPolygon(const VLPolygon *polygon, double cornerAmount, VLBezierPath &bezierPath,
                                    bool pathWasClosed);
    static VLCGPath createRoundedOutlinePathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                       bool pathWasClosed);
    static VLCGPath createChamferedOutlinePathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                         bool pathWasClosed);
    // The bezier-path forms: a new path with default stroke settings.
    static VLBezierPath createRoundedOutlineBezierPathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                                 bool pathWasClosed);
    static VLBezierPath createChamferedOutlineBezierPathForPolygon(const VLPolygon *polygon, double cornerAmount,
                                                                   bool pathWasClosed);
    // A rectangle with corners of radius min(radius, width/2, height/2).
    static VLCGPath newPathForRoundedRect(const QRectF &rect, double radius);
};
