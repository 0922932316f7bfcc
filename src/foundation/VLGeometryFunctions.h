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
// cross product is at most 0.001 (the float nearest to it) count as parallel:
// the zero point is written and false answered.  Inline: polygon inflation
// calls it for every corner.
inline bool lineIntersectsLine(QPointF *intersection, QPointF p1, QPointF p2, QPointF p3, QPointF p4)
{
    const double d1x = p2.x() - p1.x();
    const double d1y = p2.y() - p1.y();
    const double d2x = p4.x() - p3.x();
    const double d2y = p4.y() - p3.y();
    const double den = d1x * d2y - d2x * d1y;
    // The negated test also catches a NaN determinant.
    if (!(std::fabs(den) > static_cast<double>(0.001f))) {
        if (intersection)
            *intersection = QPointF(0, 0);
        return false;
    }
    const double c1 = p1.y() * d1x - p1.x() * d1y;
    const double c2 = p3.y() * d2x - p3.x() * d2y;
    if (intersection)
        *intersection = QPointF((d2x * c1 - d1x * c2) / den, (d2y * c1 - d1y * c2) / den);
    return true;
}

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
