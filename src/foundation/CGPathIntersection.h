#pragma once

#include <QPointF>

#include "foundation/VLPathElement.h"

// A segment for the crossing workers: the point at s is origin + s·direction,
// s from 0 to 1.
struct VLPathSegment
{
    QPointF origin;
    QPointF direction;
};

// A cubic in power form: a0 + a1·s + a2·s² + a3·s³.
struct VLPathCubic
{
    QPointF a0;
    QPointF a1;
    QPointF a2;
    QPointF a3;
};

// Where a straight line first crosses an element list, which element a point
// hits within a line width and tolerance, and the point at a fraction of an
// element.  Lists are expected to begin with a move; quadratic curves are not
// handled (flatten first).  Class methods only; no shared state, so any thread
// may use them with lists no other thread changes meanwhile.
class CGPathIntersection
{
public:
    CGPathIntersection() = delete;

    // The first crossing, going from `start` towards `end`, of the segment with
    // the outline the list draws; a crossing exactly at `end` is not reported.
    static bool intersectionOfElementsArray(const VLPathElementArray &elements, QPointF start, QPointF end,
                                            QPointF *result);
    // The index of the element hit (never 0, the initial move), or −1; with
    // `nearestPoint`, also that element's point nearest to where it was hit.
    static int elementFromArray(const VLPathElementArray &elements, QPointF point, double lineWidth, double tolerance,
                                QPointF *nearestPoint = nullptr);
    // The element whose stroke of `lineWidth` widened by `padding` holds the
    // point best, or −1 (0 for a list that does not begin with a move).
    static int segmentFromArray(const VLPathElementArray &elements, QPointF point, double lineWidth, double *position,
                                double padding);
    // The point at fraction `offset` along element `segment`.
    static QPointF getPointFromElements(const VLPathElementArray &elements, int segment, double offset);
    // Where element `segment` starts.
    static QPointF currentpointForSegment(int segment, const VLPathElementArray &elements);

    static VLPathSegment _parameterizeLine(QPointF start, QPointF end);
    static VLPathCubic _parameterizeCurve(QPointF p0, QPointF p1, QPointF p2, QPointF p3);

    // On a crossing hands back the segment's own parameter and the line's
    // parameter (`time`).
    static bool _straightLineIntersection(double *segmentParameter, double *time, const VLPathSegment &segment,
                                          const VLPathSegment &line);
    // On a crossing hands back the curve parameter and the line's parameter,
    // clamped to 0 to 1; the crossing nearest the line's origin wins.
    static bool _curvedIntersection(double *curveParameter, double *time, const VLPathCubic &curve,
                                    const VLPathSegment &line);
    // Whether `point` lies on the stroke from `start` to `end`; hands back the
    // fraction along it and the squared distance as fit error.
    static bool _straightLineHit(QPointF point, QPointF start, double lineWidth, QPointF end, double *position,
                                 double padding, double *fitError);
    // The same for a cubic, by 50 damped Newton rounds on the squared distance.
    static bool _curvedLineHit(QPointF point, QPointF startPoint, QPointF endPoint, double lineWidth,
                               QPointF controlPoint1, QPointF controlPoint2, double *position, double padding,
                               double *fitError);
};
