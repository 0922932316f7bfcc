#pragma once

#include <QPointF>
#include <cmath>

// The plain vector functions of the geometry types, and the small numeric
// conventions every geometry routine shares.
//
// Points are doubles.  Lengths that the layout and path code compare against
// their thresholds are "single-precision lengths": the sum of squares in double,
// narrowed to float, its square root taken in float and widened again.  Keeping
// that rounding exactly keeps the thresholds deciding the same way wherever the
// same map is laid out, so saved layouts reopen unchanged.

// a.x·b.x + a.y·b.y
double scalarProduct(QPointF a, QPointF b);
// a.x·b.y − a.y·b.x
double vectorProduct(QPointF a, QPointF b);
// The point b − a.
QPointF displacement(QPointF a, QPointF b);

// The crossing of the infinite line through p1 and p2 with the one through p3
// and p4, written to `intersection` (may be null).  Lines whose unnormalised
// cross product is at most 0.001 count as parallel: the zero point is written
// and false answered.
bool lineIntersectsLine(QPointF *intersection, QPointF p1, QPointF p2, QPointF p3, QPointF p4);

// The direction of (dx, dy) in radians, measured from the positive y axis
// towards the positive x axis, in [0, 2π); 0 for the zero vector.  NaN in, NaN
// out.
double calculateAngleFromVertical(double dx, double dy);
double calculateAngleFromVertical(QPointF vector);

// Shared numeric helpers (inline: they sit in the layout engine's inner loop).
namespace VLGeometryMath {

inline double singleLength(double dx, double dy)
{
    const float sumOfSquares = static_cast<float>(dx * dx + dy * dy);
    return static_cast<double>(std::sqrt(sumOfSquares));
}

inline double singleLength(QPointF v)
{
    return singleLength(v.x(), v.y());
}

inline double singleDistance(QPointF a, QPointF b)
{
    return singleLength(b.x() - a.x(), b.y() - a.y());
}

// QPointF's own == is fuzzy; geometry compares points exactly.
inline bool exactlyEqual(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

inline double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

inline double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

} // namespace VLGeometryMath
