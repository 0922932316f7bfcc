#pragma once

#include <QPointF>
#include <QRectF>

// One cubic bezier segment: start point, two control points, end point.  A
// straight line is not a segment here; the functions below take only cubics.
//
// Lengths, distances, angles and curve parameters are single precision, points
// double-precision pairs: the arc-length code must give the same cuts as the
// terminators and link lines were designed with.
struct VLBezierSegment
{
    QPointF startPoint;
    QPointF controlPoint1;
    QPointF controlPoint2;
    QPointF endPoint;
};

// atan2 of (b − a), the differences rounded to single precision.
float lineSlope(QPointF a, QPointF b);

// Part codes address one point of one path element:
// (element index + 1) × 4 + point index.  0 and negative codes address nothing;
// −1 means "no hit".
int elementIndexForPartcode(int partcode);
int arrayIndexForPartcode(int partcode);
int partcodeForElementControlPoint(int element, int controlPointIndex);
int partcodeForElement(int element);

// de Casteljau split at parameter t into the part before and the part after.
void subdivideBezierAtT(const VLBezierSegment &bez, VLBezierSegment &bez1, VLBezierSegment &bez2, float t);
// Splits where the arc length from the start is `length` (bisection on t,
// stopping within `maxError` or when t no longer moves).
void subdivideBezierAtLength(const VLBezierSegment &bez, VLBezierSegment &bez1, VLBezierSegment &bez2, float length,
                             float maxError);
// Arc length by recursive halving until control polygon and chord agree
// within `maxError`.  Recursion is capped, so a zero or negative error (which
// would never be met) still ends.
float lengthOfBezier(const VLBezierSegment &bez, float maxError);

// a + (b − a) t
QPointF Interpolate(QPointF a, QPointF b, float t);
// Origin at the smaller coordinates, size the absolute differences.
QRectF NSRectFromTwoPoints(QPointF a, QPointF b);
// The foot of the perpendicular from p on the infinite line through a and b
// (not clamped to the segment); a itself when a and b coincide.
QPointF NearestPointOnLine(QPointF p, QPointF a, QPointF b);
float LineLength(QPointF a, QPointF b);
// |ab| / |bc|; 0 when b and c coincide.
float RelPoint(QPointF a, QPointF b, QPointF c);
