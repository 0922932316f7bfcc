/*
 * Finds where the lines of two holders cross: each holder is first reduced to either a vertical x
 * or a slope and intercept, and the mix of the two cases then picks the formula for the point.
 */
#include "foundation/VLAngleAndPointHolder.h"

#include <cmath>
#include <limits>

namespace {

struct HolderLine
{
    // A holder whose angle has a zero tangent stands for a vertical line, which
    // has no finite slope or intercept.
    bool vertical;
    float slope;
    float intercept;
    float x;
};

HolderLine lineOf(const VLAngleAndPointHolder &holder)
{
    const float angle = holder.angle();
    const QPointF base = holder.basePoint();
    const float tangent = std::tan(angle);
    if (tangent == 0)
        return {true, 0, 0, static_cast<float>(base.x())};
    // The line stands at right angles to the angle, so its slope equals −1/tangent, and the
    // intercept y − slope·x becomes y + x/tangent: 45° at (2, 3) gives slope −1 and intercept 5.
    const float slope = std::tan(angle + static_cast<float>(M_PI_2));
    const float intercept = static_cast<float>(base.y() + base.x() / static_cast<double>(tangent));
    return {false, slope, intercept, 0};
}

} // namespace

QPointF VLAngleAndPointHolder::intersectionPointWith(const VLAngleAndPointHolder &other) const
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const HolderLine self = lineOf(*this);
    const HolderLine them = lineOf(other);
    if (self.vertical && them.vertical)
        return QPointF(nan, nan);
    if (self.vertical)
        return QPointF(self.x, them.slope * self.x + them.intercept);
    if (them.vertical)
        return QPointF(them.x, self.slope * them.x + self.intercept);
    const float slopeDifference = self.slope - them.slope;
    if (slopeDifference == 0)
        return QPointF(nan, nan);
    // Equating both lines gives x: y = −x + 4 and y = x meet at (0 − 4)/(−1 − 1) = 2.
    const float x = (them.intercept - self.intercept) / slopeDifference;
    const float y = self.slope * x + self.intercept;
    return QPointF(x, y);
}
