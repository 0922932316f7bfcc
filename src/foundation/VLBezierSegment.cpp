/*
 * Measures and splits cubic bezier curves, packs path point addresses into integer codes, and
 * supplies small point and line helpers. Arc length and parameter splitting build on each other:
 * measuring halves a curve until its pieces are nearly flat, and splitting at a length bisects the
 * parameter, measuring the front part at each step. The functions keep no state, so calls need no
 * order.
 */
#include "foundation/VLBezierSegment.h"

#include <algorithm>
#include <cmath>

namespace {

// Deep enough for any real curve at any sensible error; it only bites when the
// error can never be met (zero, negative) and bounds the work to 2^16 leaves.
constexpr int kMaximumLengthDepth = 16;

float segmentPointDistance(QPointF a, QPointF b)
{
    // The subtraction runs in the points' own precision and only the difference is narrowed, so
    // close points with large coordinates keep their distance.
    return std::hypot(static_cast<float>(b.x() - a.x()), static_cast<float>(b.y() - a.y()));
}

float lengthOfBezier(const VLBezierSegment &bez, float maxError, int depth)
{
    const float polygon = segmentPointDistance(bez.startPoint, bez.controlPoint1)
                          + segmentPointDistance(bez.controlPoint1, bez.controlPoint2)
                          + segmentPointDistance(bez.controlPoint2, bez.endPoint);
    const float chord = segmentPointDistance(bez.startPoint, bez.endPoint);
    // Each piece is tested against the full maxError; the halves do not share it out. A NaN gap
    // fails the test and ends the recursion.
    if (polygon - chord > maxError && depth < kMaximumLengthDepth) {
        VLBezierSegment first;
        VLBezierSegment second;
        subdivideBezierAtT(bez, first, second, 0.5f);
        return lengthOfBezier(first, maxError, depth + 1) + lengthOfBezier(second, maxError, depth + 1);
    }
    // The true length lies between chord and polygon, so the midpoint is off by at most half their
    // gap: 9 and 10 give 9.5.
    return (polygon + chord) / 2;
}

QPointF mix(QPointF a, QPointF b, float t)
{
    const float s = 1.0f - t;
    return QPointF(s * a.x() + t * b.x(), s * a.y() + t * b.y());
}

} // namespace

float lineSlope(QPointF a, QPointF b)
{
    return std::atan2(static_cast<float>(b.y() - a.y()), static_cast<float>(b.x() - a.x()));
}

int elementIndexForPartcode(int partcode)
{
    // Code 9 is element 1, point 1: 9 >> 2 is 2, less 1. Codes 0 to 3 give −1, so check for a
    // negative index before using it.
    return (partcode >> 2) - 1;
}

int arrayIndexForPartcode(int partcode)
{
    return partcode & 3;
}

int partcodeForElementControlPoint(int element, int controlPointIndex)
{
    // The mask keeps an index above 3 from spilling into the element bits.
    return ((element + 1) * 4) | (controlPointIndex & 3);
}

int partcodeForElement(int element)
{
    return (element + 1) * 4;
}

void subdivideBezierAtT(const VLBezierSegment &bez, VLBezierSegment &bez1, VLBezierSegment &bez2, float t)
{
    const QPointF l1 = mix(bez.startPoint, bez.controlPoint1, t);
    const QPointF q = mix(bez.controlPoint1, bez.controlPoint2, t);
    const QPointF r2 = mix(bez.controlPoint2, bez.endPoint, t);
    const QPointF l2 = mix(l1, q, t);
    const QPointF r1 = mix(q, r2, t);
    const QPointF m = mix(l2, r1, t);
    // Both ends are copied before the outputs are written, because bez1 or bez2 may be the input
    // itself.
    const QPointF start = bez.startPoint;
    const QPointF end = bez.endPoint;
    bez1 = VLBezierSegment{start, l1, l2, m};
    bez2 = VLBezierSegment{m, r1, r2, end};
}

void subdivideBezierAtLength(const VLBezierSegment &bez, VLBezierSegment &bez1, VLBezierSegment &bez2, float length,
                             float maxError)
{
    const VLBezierSegment whole = bez; // the outputs may alias the input
    float lo = 0;
    float hi = 1;
    float t = 0.5f;
    for (;;) {
        subdivideBezierAtT(whole, bez1, bez2, t);
        const float measured = lengthOfBezier(bez1, maxError / 2);
        if (std::fabs(length - measured) < maxError)
            return;
        float next = t;
        // Too short at 0.5 moves t to 0.75; too long there moves it back to 0.625. A length beyond
        // the curve drives t towards 1.
        if (length > measured) {
            next = (hi + t) / 2;
            lo = t;
        } else if (length < measured) {
            next = (lo + t) / 2;
            hi = t;
        }
        // Also ends a NaN length: no comparison holds, t stays.
        if (next == t)
            return;
        t = next;
    }
}

float lengthOfBezier(const VLBezierSegment &bez, float maxError)
{
    return lengthOfBezier(bez, maxError, 0);
}

QPointF Interpolate(QPointF a, QPointF b, float t)
{
    return QPointF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t);
}

QRectF NSRectFromTwoPoints(QPointF a, QPointF b)
{
    return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::fabs(b.x() - a.x()), std::fabs(b.y() - a.y()));
}

QPointF NearestPointOnLine(QPointF p, QPointF a, QPointF b)
{
    const QPointF direction = b - a;
    const float length = std::hypot(static_cast<float>(direction.x()), static_cast<float>(direction.y()));
    if (length == 0)
        return a;
    const QPointF fromA = p - a;
    // Projection of p as a fraction of ab: for a (0,0), b (4,0), p (6,3) it is 24 / 16 = 1.5,
    // giving (6,0).
    const float t = static_cast<float>((fromA.x() * direction.x() + fromA.y() * direction.y())
                                       / (static_cast<double>(length) * length));
    return a + direction * t;
}

float LineLength(QPointF a, QPointF b)
{
    return segmentPointDistance(a, b);
}

float RelPoint(QPointF a, QPointF b, QPointF c)
{
    const float bc = segmentPointDistance(b, c);
    if (bc == 0)
        return 0;
    return segmentPointDistance(a, b) / bc;
}
