/*
 * Answers three questions about a list of path elements: where a line first crosses it, which
 * element a point hits, and where a fraction along an element lies. The list walkers track the
 * current point and the subpath's start, because an element stores just its own points, and hand
 * one piece at a time to the line or curve workers. Curves are first turned into power form, so a
 * crossing becomes a cubic equation and a hit a search for a small squared distance.
 * elementFromArray chains the last two questions: segmentFromArray gives index and fraction,
 * getPointFromElements turns them into a point.
 */
#include "foundation/CGPathIntersection.h"

#include "platform/VLException.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Direction components below this count as zero in _straightLineIntersection, which makes the
// segment exactly vertical or horizontal.
constexpr double kAxisTolerance = 0.001;
// Crossings may overshoot either end by this much, so one that falls on the joint of two elements
// is not lost to rounding.
constexpr double kParameterSlack = 0.0001;
// An absolute bound, not scaled to the coefficients: a discriminant smaller than this counts as a
// repeated root.
constexpr double kRootTolerance = 1e-5;
constexpr double kFractionEpsilon = 1e-5;
// Both starting values are squared distances: 10000000 is a length of about 3162, and the 100000
// below one of about 316.
constexpr double kInitialBestFit = 10000000;
constexpr double kInitialCurveBest = 100000;
constexpr int kNewtonRounds = 50;
constexpr double kNewtonDamping = 0.75;

inline bool withinSlack(double value)
{
    return value >= -kParameterSlack && value <= 1 + kParameterSlack;
}

// A null element gives −1, so callers can switch on the result without testing the pointer first.
inline int typeOf(const std::shared_ptr<VLPathElement> &element)
{
    return element ? element->elementType() : -1;
}

// Being noreturn lets a quad case in a switch end with this call and no break.
[[noreturn]] void raiseQuadCurve()
{
    VLException::raise(QStringLiteral("Can't handle quad curves"),
                       QStringLiteral("Need to implement intersection handling for quad curves."));
}

[[noreturn]] void raiseInconsistency(const QString &reason)
{
    VLException::raise(QStringLiteral("NSInternalInconsistencyException"), reason);
}

// `limit` is the last index allowed, inclusive. currentpointForSegment passes the element count to
// permit the position just after the last element, while the message still names the last real
// element.
void checkIndex(const VLPathElementArray &elements, int segment, qsizetype limit)
{
    if (segment < 0 || segment > limit) {
        VLException::raise(QStringLiteral("NSRangeException"),
                           QString::asprintf("Segment %d beyond bounds [0 .. %lld]", segment,
                                             static_cast<long long>(elements.size()) - 1));
    }
}

inline QPointF cubicPoint(const VLPathCubic &c, double s)
{
    return c.a0 + (c.a1 + (c.a2 + c.a3 * s) * s) * s;
}

// The real roots of c0 + c1·s + c2·s² + c3·s³, at most three.
int cubicRoots(double c0, double c1, double c2, double c3, double roots[3])
{
    // Dividing by c3 gives s³ + a·s² + b·s + c. Substituting s = (t − a)/3 removes the square term
    // and leaves t³ + 3p·t + 2q = 0, which is why each root below ends in "− a/3". The sign of f =
    // q² + p³ then tells the number of real roots: one if positive, three if negative.
    if (c3 != 0) {
        const double a = c2 / c3;
        const double b = c1 / c3;
        const double c = c0 / c3;
        const double q = (27 * c - 9 * a * b + 2 * a * a * a) / 2;
        const double p = 3 * b - a * a;
        const double f = q * q + p * p * p;
        if (std::fabs(f) < kRootTolerance) {
            // With f near zero, t is 2·cbrt(−q) or the double root −cbrt(−q), which is reported
            // once. If q is zero too, the roots coincide at −a/3.
            if (q != 0) {
                roots[0] = 2 * std::cbrt(-q) / 3 - a / 3;
                roots[1] = -std::cbrt(-q) / 3 - a / 3;
                return 2;
            }
            roots[0] = -a / 3;
            return 1;
        }
        if (f < 0) {
            // Rounding may push the cosine a hair past ±1.
            const double cosine = std::clamp(-q / std::sqrt(-p * p * p), -1.0, 1.0);
            // A negative f implies a negative p, so the square roots are real. For s³ − 1.5s² +
            // 0.5s: q = 0 and p = −0.75, the cosine is 0, phi is 30° and r about 0.577, which
            // gives the roots 1, 0.5 and 0. They come in no promised order.
            const double phi = std::acos(cosine) / 3;
            const double r = 2 * std::sqrt(-p) / 3;
            roots[0] = r * std::cos(phi) - a / 3;
            roots[1] = -r * std::cos(phi + M_PI / 3) - a / 3;
            roots[2] = -r * std::cos(phi - M_PI / 3) - a / 3;
            return 3;
        }
        const double sf = std::sqrt(f);
        // Cardano's formula for the single real root; cbrt accepts negative arguments, so the sign
        // of q needs no cases.
        roots[0] = (std::cbrt(sf - q) - std::cbrt(q + sf)) / 3 - a / 3;
        return 1;
    }
    if (c2 != 0) {
        const double d = c1 * c1 - 4 * c2 * c0;
        // A discriminant slightly below zero still yields the touching point, so a tangent line is
        // not dropped through rounding.
        if (std::fabs(d) < kRootTolerance) {
            roots[0] = -c1 / (2 * c2);
            return 1;
        }
        if (d < 0)
            return 0;
        const double sd = std::sqrt(d);
        roots[0] = (-c1 - sd) / (2 * c2);
        roots[1] = (-c1 + sd) / (2 * c2);
        return 2;
    }
    // A constant has no single root to report. For _curvedIntersection this includes a straight
    // curve lying along the line, which counts as no crossing.
    if (c1 == 0)
        return 0;
    roots[0] = -c0 / c1;
    return 1;
}

} // namespace

VLPathSegment CGPathIntersection::_parameterizeLine(QPointF start, QPointF end)
{
    return {start, end - start};
}

// Expands the Bézier form into powers of s. With one coordinate running 0, 0, 1, 1 the
// coefficients are 0, 0, 3 and −2, so s = 0.5 gives 0.75 − 0.25 = 0.5. The result moves with the
// points, which lets _curvedLineHit pass points already shifted.
VLPathCubic CGPathIntersection::_parameterizeCurve(QPointF p0, QPointF p1, QPointF p2, QPointF p3)
{
    return {p0, (p1 - p0) * 3, (p0 - p1 * 2 + p2) * 3, (p1 - p2) * 3 + (p3 - p0)};
}

// Sets origin + v·(a, b) of the segment equal to origin + u·(g, h) of the line and eliminates v to
// get u first. The outputs are written only on success and are not clamped, so either may lie up
// to 0.0001 outside 0 to 1.
bool CGPathIntersection::_straightLineIntersection(double *segmentParameter, double *time, const VLPathSegment &segment,
                                                   const VLPathSegment &line)
{
    const QPointF o = segment.origin;
    const QPointF l = line.origin;
    double a = segment.direction.x();
    double b = segment.direction.y();
    const double g = line.direction.x();
    const double h = line.direction.y();
    // A vertical segment cannot meet a vertical line in one point, and a segment short in both
    // directions has no usable direction. Setting a to exactly 0 also steers the division for v to
    // the other component.
    if (std::fabs(a) < kAxisTolerance) {
        if (std::fabs(b) < kAxisTolerance || std::fabs(g) < kAxisTolerance)
            return false;
        a = 0;
    } else if (std::fabs(b) < kAxisTolerance) {
        if (std::fabs(h) < kAxisTolerance)
            return false;
        b = 0;
    }
    const double denominator = b * g - a * h;
    if (denominator == 0)
        return false; // parallel
    const double u = (b * o.x() - a * o.y() - (b * l.x() - a * l.y())) / denominator;
    if (!withinSlack(u))
        return false;
    // The tests above ensure that a and b are not both zero, so one of the two divisions is
    // possible.
    const double v = a != 0 ? (l.x() - o.x() + g * u) / a : (l.y() - o.y() + h * u) / b;
    if (std::isnan(v) || !withinSlack(v))
        return false;
    if (time)
        *time = u;
    if (segmentParameter)
        *segmentParameter = v;
    return true;
}

// A curve point lies on the infinite line when the cross product of its offset from the line's
// origin with the line's direction is zero. That product is a cubic in s, whose roots are then
// filtered twice: s must lie on the curve and u on the finite line.
bool CGPathIntersection::_curvedIntersection(double *curveParameter, double *time, const VLPathCubic &curve,
                                             const VLPathSegment &line)
{
    const double g = line.direction.x();
    const double h = line.direction.y();
    if (g == 0 && h == 0)
        return false;
    const QPointF l = line.origin;
    const double c0 = curve.a0.x() * h - curve.a0.y() * g - (l.x() * h - l.y() * g);
    const double c1 = curve.a1.x() * h - curve.a1.y() * g;
    const double c2 = curve.a2.x() * h - curve.a2.y() * g;
    const double c3 = curve.a3.x() * h - curve.a3.y() * g;
    double roots[3];
    const int count = cubicRoots(c0, c1, c2, c3, roots);

    bool found = false;
    double bestU = 0;
    double bestS = 0;
    for (int i = 0; i < count; ++i) {
        const double s = roots[i];
        if (std::isnan(s) || !withinSlack(s))
            continue;
        const QPointF point = cubicPoint(curve, s);
        // Dividing by the larger direction component keeps a nearly vertical line from dividing by
        // a g close to zero.
        const double u = std::fabs(g) < std::fabs(h) ? (point.y() - l.y()) / h : (point.x() - l.x()) / g;
        if (!withinSlack(u))
            continue;
        if (!found || u < bestU) {
            found = true;
            bestU = u;
            bestS = s;
        }
    }
    if (!found)
        return false;
    if (time)
        *time = std::clamp(bestU, 0.0, 1.0);
    if (curveParameter)
        *curveParameter = bestS;
    return true;
}

// Walks the elements once and keeps the smallest line parameter. With start (0, 0), end (10, 0)
// and crossings at 0.7 and 0.3, the answer is (3, 0). An open subpath gets no implied closing
// line. A quad curve raises even if an earlier element was already crossed, and `result` is left
// alone when nothing is found.
bool CGPathIntersection::intersectionOfElementsArray(const VLPathElementArray &elements, QPointF start, QPointF end,
                                                     QPointF *result)
{
    if (elements.size() < 2 || typeOf(elements.constFirst()) != VLCGPath::MoveToPoint)
        return false;
    const VLPathSegment line = _parameterizeLine(start, end);
    // The far end of the line is both the limit to beat and the mark for "nothing found".
    double best = 1;
    QPointF current = elements.constFirst()->point0();
    QPointF subpathStart = current;
    auto crossSegment = [&](QPointF from, QPointF to) {
        double v = 0, u = 0;
        if (_straightLineIntersection(&v, &u, _parameterizeLine(from, to), line) && u < best)
            best = u;
    };
    for (qsizetype i = 1; i < elements.size(); ++i) {
        const auto &e = elements[i];
        const int type = typeOf(e);
        switch (type) {
        case VLCGPath::MoveToPoint:
            // Every move starts a subpath, closed or not, that a later close
            // returns to.
            current = e->point0();
            subpathStart = current;
            break;
        case VLCGPath::AddLineToPoint:
            crossSegment(current, e->point0());
            current = e->point0();
            break;
        case VLCGPath::AddQuadCurveToPoint:
            raiseQuadCurve();
        case VLCGPath::AddCurveToPoint: {
            double s = 0, u = 0;
            const VLPathCubic curve = _parameterizeCurve(current, e->point0(), e->point1(), e->point2());
            if (_curvedIntersection(&s, &u, curve, line) && u < best)
                best = u;
            current = e->point2();
            break;
        }
        case VLCGPath::CloseSubpath:
            crossSegment(current, subpathStart);
            current = subpathStart;
            break;
        default:
            break;
        }
    }
    if (!(best < 1))
        return false;
    if (result)
        *result = start + line.direction * best;
    return true;
}

// Projects the point onto the line and accepts it if the foot lies between the ends, so the stroke
// has no caps. From (0, 0) to (10, 0) with width 2 and padding 1 the reach is 2; the point (4,
// 1.5) has squared distance 2.25, below 4, and hits at fraction 0.4. A point exactly at the reach
// misses, so zero width and padding hit nothing.
bool CGPathIntersection::_straightLineHit(QPointF point, QPointF start, double lineWidth, QPointF end, double *position,
                                          double padding, double *fitError)
{
    const QPointF d = end - start;
    const double length = std::sqrt(d.x() * d.x() + d.y() * d.y());
    if (!(length > 0))
        return false;
    const QPointF unit = d / length;
    const QPointF offset = point - start;
    const double s = offset.x() * unit.x() + offset.y() * unit.y();
    const QPointF foot = start + unit * s;
    const double dx = point.x() - foot.x();
    const double dy = point.y() - foot.y();
    const double squaredDistance = dx * dx + dy * dy;
    const double reach = lineWidth / 2 + padding;
    if (!(reach * reach > squaredDistance))
        return false;
    const double fraction = s / length;
    if (!(fraction >= 0 && fraction <= 1))
        return false;
    if (position)
        *position = fraction;
    if (fitError)
        *fitError = squaredDistance;
    return true;
}

bool CGPathIntersection::_curvedLineHit(QPointF point, QPointF startPoint, QPointF endPoint, double lineWidth,
                                        QPointF controlPoint1, QPointF controlPoint2, double *position, double padding,
                                        double *fitError)
{
    // B(s) − X in power form; D(s) = |B(s) − X|² is the degree-6 polynomial
    // whose small values mark a hit.
    const VLPathCubic c =
        _parameterizeCurve(startPoint - point, controlPoint1 - point, controlPoint2 - point, endPoint - point);
    auto distance = [&c](double s) {
        const QPointF v = cubicPoint(c, s);
        return v.x() * v.x() + v.y() * v.y();
    };
    auto slope = [&c](double s) {
        const QPointF v = cubicPoint(c, s);
        const QPointF dv = c.a1 + (c.a2 * 2 + c.a3 * (3 * s)) * s;
        return 2 * (v.x() * dv.x() + v.y() * dv.y());
    };

    // A rough first parameter from the point's place relative to the two ends. With ends (0, 0)
    // and (10, 0) and the point (5, 0), the spread is 10 and u is 0.5. A zero spread means both
    // ends sit on the point, and u stays 0.
    const double spread = std::fabs(endPoint.y() - point.y()) + std::fabs(startPoint.y() - point.y())
                          + std::fabs(endPoint.x() - point.x()) + std::fabs(startPoint.x() - point.x())
                          + std::fabs(startPoint.y() - endPoint.y());
    double u = 0;
    if (spread > 0) {
        u = ((point.x() - std::min(endPoint.x(), startPoint.x()))
             + (point.y() - std::min(startPoint.y(), endPoint.y())))
            / spread;
        u = std::isnan(u) ? 0 : std::clamp(u, 0.0, 1.0);
    }

    const double reach = lineWidth / 2 + padding;
    double best = kInitialCurveBest;
    double bestPosition = u;
    for (int round = 1; round <= kNewtonRounds; ++round) {
        const double d = distance(u);
        // A step can lead away from a good place, since D need not reach zero. The smallest
        // distance seen is therefore kept together with its parameter.
        if (d < best) {
            best = d;
            bestPosition = u;
        }
        // The last round takes no step and only judges the best value. Unlike the straight case, a
        // distance equal to the reach counts as a hit.
        if (round == kNewtonRounds) {
            if (reach * reach >= best) {
                if (position)
                    *position = bestPosition;
                if (fitError)
                    *fitError = best;
                return true;
            }
            break;
        }
        const double derivative = slope(u);
        if (derivative != 0) {
            // This seeks a zero of D, not of its slope. Near a smooth curve point that coincides
            // with X, D has a double root, so a full Newton step halves the error and the damped
            // one leaves 0.625 of it; 49 such steps shrink it by about 1e-10. A zero slope leaves
            // u where it is.
            const double next = u - kNewtonDamping * d / derivative;
            if (!std::isnan(next))
                u = std::clamp(next, 0.0, 1.0);
        }
    }
    return false;
}

// Tests the elements in turn and keeps the hit with the smallest squared distance. The fraction
// goes to `position` only if an element was hit. A close counts as an element of its own, with its
// own index.
int CGPathIntersection::segmentFromArray(const VLPathElementArray &elements, QPointF point, double lineWidth,
                                         double *position, double padding)
{
    if (elements.isEmpty() || typeOf(elements.constFirst()) != VLCGPath::MoveToPoint)
        return 0;
    if (elements.size() == 1)
        return -1;
    // A close runs back to the start of its own subpath.
    QPointF subpathStart = elements.constFirst()->point0();
    QPointF current = subpathStart;
    double bestFit = kInitialBestFit;
    double bestPosition = 0;
    int answer = -1;
    for (qsizetype i = 1; i < elements.size(); ++i) {
        const auto &e = elements[i];
        double hitPosition = 0;
        double fit = 0;
        bool hit = false;
        switch (typeOf(e)) {
        case VLCGPath::MoveToPoint:
            current = e->point0();
            subpathStart = current;
            break;
        case VLCGPath::AddLineToPoint:
            hit = _straightLineHit(point, current, lineWidth, e->point0(), &hitPosition, padding, &fit);
            current = e->point0();
            break;
        case VLCGPath::AddQuadCurveToPoint:
            raiseQuadCurve();
        case VLCGPath::AddCurveToPoint:
            hit = _curvedLineHit(point, current, e->point2(), lineWidth, e->point0(), e->point1(), &hitPosition,
                                 padding, &fit);
            current = e->point2();
            break;
        case VLCGPath::CloseSubpath:
            hit = _straightLineHit(point, current, lineWidth, subpathStart, &hitPosition, padding, &fit);
            current = subpathStart;
            break;
        default:
            break;
        }
        // The strict comparison lets the earlier element win a tie, such as a point at the joint
        // of two lines.
        if (hit && fit < bestFit) {
            answer = static_cast<int>(i);
            bestPosition = hitPosition;
            bestFit = fit;
        }
    }
    if (answer != -1 && position)
        *position = bestPosition;
    return answer;
}

int CGPathIntersection::elementFromArray(const VLPathElementArray &elements, QPointF point, double lineWidth,
                                         double tolerance, QPointF *nearestPoint)
{
    if (elements.size() <= 1)
        return -1;
    double position = 0;
    const int index = segmentFromArray(elements, point, lineWidth, &position, tolerance);
    // segmentFromArray uses both 0 and −1 for "no element"; callers here see just −1.
    if (index <= 0)
        return -1;
    if (nearestPoint)
        *nearestPoint = getPointFromElements(elements, index, position);
    return index;
}

// An element starts where the one before it ends, so the answer comes from the previous element;
// element 0 is a move and gives its own point. An index equal to the element count yields the end
// of the path. After a close or a quad curve this raises instead of searching further back.
QPointF CGPathIntersection::currentpointForSegment(int segment, const VLPathElementArray &elements)
{
    checkIndex(elements, segment, elements.size());
    if (segment == 0) {
        if (elements.isEmpty() || typeOf(elements.constFirst()) != VLCGPath::MoveToPoint)
            raiseInconsistency(QString::asprintf("Segment %lu has no currentpoint", 0UL));
        return elements.constFirst()->point0();
    }
    const auto &before = elements[segment - 1];
    switch (typeOf(before)) {
    case VLCGPath::MoveToPoint:
    case VLCGPath::AddLineToPoint:
        return before->point0();
    case VLCGPath::AddCurveToPoint:
        return before->point2();
    default:
        raiseInconsistency(QString::asprintf("Segment %lu has no currentpoint (or is not flattened)",
                                             static_cast<unsigned long>(segment)));
    }
}

QPointF CGPathIntersection::getPointFromElements(const VLPathElementArray &elements, int segment, double offset)
{
    checkIndex(elements, segment, elements.size() - 1);
    const auto &e = elements[segment];
    const int type = typeOf(e);
    // Offsets at or beyond the ends take the stored points, which avoids rounding. This also gives
    // a quad curve an answer at its ends, while an offset inside it raises.
    if (offset < kFractionEpsilon)
        return currentpointForSegment(segment, elements);
    if (offset > 1 - kFractionEpsilon) {
        switch (type) {
        case VLCGPath::MoveToPoint:
        case VLCGPath::AddLineToPoint:
            return e->point0();
        case VLCGPath::AddQuadCurveToPoint:
            return e->point1();
        case VLCGPath::AddCurveToPoint:
            return e->point2();
        default:
            break;
        }
    }
    switch (type) {
    case VLCGPath::AddQuadCurveToPoint:
        raiseInconsistency(QString::asprintf("Segment %ld is a quad curve", static_cast<long>(segment)));
    case VLCGPath::AddCurveToPoint: {
        const QPointF p0 = currentpointForSegment(segment, elements);
        return cubicPoint(_parameterizeCurve(p0, e->point0(), e->point1(), e->point2()), offset);
    }
    // For a move this interpolates across the gap from the previous element's end; for element 0
    // both points are the same.
    case VLCGPath::MoveToPoint:
    case VLCGPath::AddLineToPoint: {
        const QPointF p0 = currentpointForSegment(segment, elements);
        return p0 + (e->point0() - p0) * offset;
    }
    case VLCGPath::CloseSubpath: {
        const QPointF p0 = currentpointForSegment(segment, elements);
        // The nearest move going back is the start of this subpath. With move (0, 0), lines to
        // (10, 0) and (10, 10) and a close, offset 0.5 gives (5, 5).
        for (int j = segment - 1; j >= 0; --j) {
            if (typeOf(elements[j]) == VLCGPath::MoveToPoint)
                return p0 + (elements[j]->point0() - p0) * offset;
        }
        raiseInconsistency(QString::asprintf("Segment %ld has no preceding moveto", static_cast<long>(segment)));
    }
    default:
        raiseInconsistency(
            QString::asprintf("Segment %ld has unexpected element type %d", static_cast<long>(segment), type));
    }
}
