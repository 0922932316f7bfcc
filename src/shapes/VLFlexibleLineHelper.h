#pragma once

#include "foundation/VLPathElement.h"

#include <QList>
#include <QPointF>
#include <QTransform>

// Geometry of a link line: a list of cubic segments (element type 3) that
// starts at a start point kept outside the list.  Segment k ends at vertex k
// (its point2); its point0 is the outgoing handle of the previous vertex (or
// of the start), its point1 the incoming handle of its own vertex.  The
// helpers keep such a line smooth through its vertices, turn a free-hand
// stroke into a few vertices, convert between the canvas and the stored
// frame in which the start sits at (0, 0) and the end at (1, 0), and measure
// lines and find points on them.  Class methods only, no state: any thread
// may call them on lines it owns.
//
// Lengths and directions are taken in single precision (a direction from the
// arc cosine of |dx| / length with the signs put back) and used in double, so
// handles come out the same wherever a line is rebuilt.
class VLFlexibleLineHelper
{
public:
    // --- Smoothing -------------------------------------------------------------------------------
    // Inserts a vertex at `index` (0 … count) as a new segment and smooths
    // around it.  An index outside that range throws VLException
    // "OutOfBounds" and leaves the line unchanged.
    static std::shared_ptr<VLPathElement> addPoint(QPointF point, QPointF fromStartPoint, int atIndex,
                                                   VLPathElementArray &toLine);
    // Smooths segment `atIndex`, then segments atIndex−2 … atIndex+1.
    static void recalculateLine(const VLPathElementArray &line, int atIndex, QPointF startingAt);
    // Smooths every segment from the first to the last.
    static void recalculateLineFromArray(const VLPathElementArray &line, QPointF withStartPoint);
    // The start's outgoing handle (segment 0's point0).
    static void recalculateBezierLineFirstPointForLine(const VLPathElementArray &line, QPointF startingAt);
    // The end's incoming handle (the last segment's point1).
    static void recalculateBezierLineLastPointForLine(const VLPathElementArray &line);
    // The smoothing rule for one segment.
    static void recalculateControlPointFromArray(const VLPathElementArray &line, int forOneSegment,
                                                 QPointF withStartPoint);
    // Handles on both sides of an inner vertex, along the bisecting tangent;
    // both on the −x side when the tangent is undefined.
    static void calculateControlPoint(QPointF previousVertex, QPointF nextVertex, QPointF vertex, QPointF *incoming,
                                      QPointF *outgoing);
    static QPointF calculateFirstControlPointFrom(QPointF start, QPointF nextControlPoint, QPointF nextVertex);
    static QPointF calculateLastControlPointForLastPoint(QPointF lastVertex, QPointF previousControlPoint,
                                                         QPointF previousVertex);

    // --- Points and angles ---------------------------------------------------------------------------
    // The point at distance `withDistance` beyond `to` on the ray from `from`.
    static QPointF getPointInExtendLineFrom(QPointF from, QPointF to, double withDistance);
    // point + length·(cos angle, sin angle).
    static QPointF getPointRelatedToPoint(QPointF point, double angle, double length);
    // The direction from start to end in radians (arc tangent of the slope,
    // plus π when the end lies to the left).
    static double getAngleFromStartPoint(QPointF start, QPointF toEndPoint);

    // --- Free-hand strokes -------------------------------------------------------------------------------
    // A stroke reduced to its turning points: the distance pass, the angle
    // pass, then the stroke's last point.
    static QList<QPointF> smoothFreeDrawnLine(const QList<QPointF> &points);
    // Keeps the farthest point within 100 of each kept point, and the last.
    static QList<QPointF> simplifyByDistanceTolerance(const QList<QPointF> &points);
    // Keeps the first point and those where the direction turns by more than
    // 60 degrees; never the last.
    static QList<QPointF> simplifyByAngleTolerance(const QList<QPointF> &points);

    // --- Stored frame ---------------------------------------------------------------------------------
    static QTransform createTransformToStorageCoordinatesFromStartPoint(QPointF start, QPointF toEndPoint);
    static QTransform createTransformToDisplayCoordinatesFromStartPoint(QPointF start, QPointF toEndPoint);
    // Every point of the list through the storage (display) transform.
    static QList<QPointF> transformLine(const QList<QPointF> &points, QPointF startPoint, QPointF endPoint);
    static QList<QPointF> transformPoints(const QList<QPointF> &points, QPointF startingAt, QPointF endingAt);

    // --- Measuring ---------------------------------------------------------------------------------------
    // The length of a path (a move and its drawing elements) flattened
    // coarsely; 0 for an empty one.
    static double getPathFigureLength(const VLPathElementArray &path);
    // Sets each element's offsetToStartOfThisSegment in a flattened line.
    static void preCalculateSegmentStartOffsetsForFlattenedPathArray(const VLPathElementArray &flattened);
    // The point at a fraction of a flattened line's length (offsets set), and
    // the direction of its segment (end minus start); the origin and a zero
    // tangent outside [0, 1], with fewer than two elements or no length.
    static QPointF getPointFromFlattenedLine(const VLPathElementArray &flattened, double atFractionLength,
                                             QPointF *tangent);
    // The segment holding the sample of the curve nearest to `targetPoint`
    // (every 3 units, from the start or from the end; a sample within 1.5
    // ends the search); that sample and its tangent go to the out-points.
    // −1 for an empty line.
    static int findClosestSegmentIndexInLine(const VLPathElementArray &line, QPointF startingAt, QPointF targetPoint,
                                             bool isFromStart, QPointF *resultPoint, QPointF *tangent);
    // Splits the curve at its point nearest to `insertingPoint`: a new
    // segment ending there is inserted before the one that held it; its index.
    static int insertNewSegmentInLineWhileKeepingLineForm(VLPathElementArray &line, QPointF startingAt,
                                                          QPointF insertingPoint, bool isFromStart);
};
