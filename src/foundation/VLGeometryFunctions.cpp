#include "foundation/VLGeometryFunctions.h"

#include <limits>

namespace {
// Parallel threshold of the line crossing: the float nearest to 0.001, widened.
constexpr double kParallelThreshold = static_cast<double>(0.001f);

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

bool lineIntersectsLine(QPointF *intersection, QPointF p1, QPointF p2, QPointF p3, QPointF p4)
{
    const double d1x = p2.x() - p1.x();
    const double d1y = p2.y() - p1.y();
    const double d2x = p4.x() - p3.x();
    const double d2y = p4.y() - p3.y();
    const double den = d1x * d2y - d2x * d1y;
    // The negated test also catches a NaN determinant.
    if (!(std::fabs(den) > kParallelThreshold)) {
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

double calculateAngleFromVertical(double dx, double dy)
{
    if (dy == 0) {
        if (dx > 0)
            return kHalfPi;
        if (dx < 0)
            return kThreeHalfPi;
        if (dx == 0)
            return 0;
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (dx >= 0 && dy > 0)
        return std::atan(static_cast<float>(dx / dy));
    if (dx >= 0 && dy < 0) {
        const float a = std::atan(static_cast<float>(dx / std::fabs(dy)));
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
