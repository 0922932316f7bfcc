/*
 * Computes products and differences of points, and the angle of a vector from the vertical, which
 * is put together by quadrant from an arctangent of a non-negative ratio.
 */
#include "foundation/VLGeometryFunctions.h"

#include <limits>

namespace {
constexpr float kHalfPi = static_cast<float>(M_PI_2);
constexpr float kPi = static_cast<float>(M_PI);
constexpr float kThreeHalfPi = static_cast<float>(3.0 * M_PI_2);
} // namespace

double scalarProduct(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

double vectorProduct(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

QPointF displacement(QPointF a, QPointF b)
{
    return QPointF(b.x() - a.x(), b.y() - a.y());
}

double calculateAngleFromVertical(double dx, double dy)
{
    // A horizontal vector is settled first, because dy is the divisor in the quadrants below.
    if (dy == 0) {
        if (dx > 0)
            return kHalfPi;
        if (dx < 0)
            return kThreeHalfPi;
        if (dx == 0)
            return 0;
        // Only a NaN dx gets this far, as it fails all three comparisons.
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (dx >= 0 && dy > 0)
        return std::atan(static_cast<float>(dx / dy));
    if (dx >= 0 && dy < 0) {
        const float a = std::atan(static_cast<float>(dx / std::fabs(dy)));
        // For (1, -1) the arctangent is π/4, so the result is π/2 − π/4 + π/2 = 3π/4.
        return kHalfPi - a + kHalfPi;
    }
    if (dx < 0 && dy < 0) {
        const float a = std::atan(static_cast<float>(dx / dy));
        return a + kPi;
    }
    if (dx < 0 && dy > 0) {
        const float a = std::atan(static_cast<float>(std::fabs(dx) / dy));
        return kHalfPi - a + kThreeHalfPi;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double calculateAngleFromVertical(QPointF vector)
{
    return calculateAngleFromVertical(vector.x(), vector.y());
}
