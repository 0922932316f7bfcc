#include "foundation/VLFlattenedPath.h"

#include "foundation/VLBezierPath.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLGeometryFunctions.h"

#include <QPainterPath>
#include <algorithm>

using VLGeometryMath::singleDistance;

namespace {

constexpr double kDuplicateDistance = 0.25;

// Samples for a control polygon of length `length`: length / m truncated,
// at most maximumCount.  A zero minimum length asks for the maximum.
unsigned sampleCount(double length, double m, unsigned maximumCount)
{
    if (!(length > 0))
        return 0;
    if (!(m > 0))
        return maximumCount;
    const double quotient = length / m;
    if (!(quotient < static_cast<double>(maximumCount)))
        return maximumCount;
    return static_cast<unsigned>(quotient);
}

struct Flattener
{
    VLPathElementArray out;
    double m;
    unsigned maximumCount;
    // Where the current subpath began: its move, or the first point of an
    // output that has no move yet.  A close returns there, not to the first
    // point of the whole path, which would join separate subpaths.
    QPointF subpathStart;

    QPointF lastPoint() const
    {
        if (out.isEmpty())
            return QPointF();
        const VLPathElement &last = *out.constLast();
        if (last.elementType() == VLCGPath::CloseSubpath)
            return subpathStart;
        return last.point0();
    }

    void appendLine(QPointF point)
    {
        if (out.isEmpty())
            subpathStart = point;
        out.append(VLPathElement::pathPointOfType(VLCGPath::AddLineToPoint, point));
    }

    // Samples t = 1/(n−1) … 1 of `curve`, keeping those far enough from the
    // last kept sample (which starts at `reference`) and from the start.
    template <typename Curve>
    void sample(QPointF start, QPointF reference, double polygonLength, Curve curve)
    {
        const unsigned n = sampleCount(polygonLength, m, maximumCount);
        if (n < 2)
            return;
        for (unsigned k = 1; k <= n - 1; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(n - 1);
            const QPointF b = curve(static_cast<double>(t));
            if (singleDistance(b, reference) > m && singleDistance(b, start) > kDuplicateDistance) {
                appendLine(b);
                reference = b;
            }
        }
    }

    void add(const VLPathElement &e)
    {
        switch (e.elementType()) {
        case VLCGPath::MoveToPoint:
            out.append(VLPathElement::pathPointOfType(VLCGPath::MoveToPoint, e.point0()));
            subpathStart = e.point0();
            break;
        case VLCGPath::AddLineToPoint:
            if (out.isEmpty() || singleDistance(lastPoint(), e.point0()) > kDuplicateDistance)
                appendLine(e.point0());
            break;
        case VLCGPath::AddCurveToPoint: {
            const QPointF s = lastPoint();
            const QPointF c1 = e.point0();
            const QPointF c2 = e.point1();
            const QPointF end = e.point2();
            const double length = singleDistance(s, c1) + singleDistance(c1, c2) + singleDistance(c2, end);
            sample(s, c1, length, [&](double t) {
                const double mt = 1 - t;
                return s * (mt * mt * mt) + c1 * (3 * t * mt * mt) + c2 * (3 * t * t * mt) + end * (t * t * t);
            });
            break;
        }
        case VLCGPath::AddQuadCurveToPoint: {
            const QPointF s = lastPoint();
            const QPointF c = e.point0();
            const QPointF end = e.point1();
            const double length = singleDistance(s, c) + singleDistance(c, end);
            sample(s, c, length, [&](double t) {
                const double mt = 1 - t;
                return s * (mt * mt) + c * (2 * t * mt) + end * (t * t);
            });
            break;
        }
        case VLCGPath::CloseSubpath:
            if (!out.isEmpty())
                appendLine(subpathStart);
            out.append(VLPathElement::pathPointOfType(VLCGPath::CloseSubpath));
            break;
        default:
            break;
        }
    }
};

} // namespace

VLPathElementArray VLFlattenedCGPathArray(const VLPathElementArray &elements, unsigned minimumSegmentLength,
                                          unsigned maximumSegmentCount)
{
    Flattener flattener{{}, static_cast<double>(minimumSegmentLength), maximumSegmentCount, {}};
    // Room for every sample a curve may add, so the list grows once.
    qsizetype capacity = 0;
    for (const auto &element : elements) {
        const int type = element ? element->elementType() : -1;
        capacity += type == VLCGPath::AddCurveToPoint || type == VLCGPath::AddQuadCurveToPoint
                        ? static_cast<qsizetype>(std::min(maximumSegmentCount, 1024u))
                        : 2;
    }
    flattener.out.reserve(capacity);
    for (const auto &element : elements)
        if (element)
            flattener.add(*element);
    return std::move(flattener.out);
}

namespace {

// The flattened elements of a drawing path (QPainterPath or VLBezierPath)
// appended to an empty one of the same kind.
template <class Path>
Path flattenedBezierPath(const Path &path, unsigned minimumSegmentLength, unsigned maximumSegmentCount)
{
    Path flattened;
    const VLPathElementArray elements = VLFlattenedCGPathArray(
        VLPathElement::arrayByExtractingElementsFromBezierPath(path), minimumSegmentLength, maximumSegmentCount);
    for (const auto &element : elements)
        element->applyToBezierPath(flattened);
    return flattened;
}

} // namespace

VLCGPath VLFlattenedCGPath(const VLCGPath &path, unsigned minimumSegmentLength, unsigned maximumSegmentCount)
{
    VLCGPath flattened;
    const VLPathElementArray elements = VLFlattenedCGPathArray(VLPathElement::arrayByExtractingElementsFromPath(path),
                                                               minimumSegmentLength, maximumSegmentCount);
    for (const auto &element : elements)
        element->applyToPath(flattened);
    return flattened;
}

QPainterPath VLFlattenedBezierPath(const QPainterPath &path, unsigned minimumSegmentLength,
                                   unsigned maximumSegmentCount)
{
    return flattenedBezierPath(path, minimumSegmentLength, maximumSegmentCount);
}

VLBezierPath VLFlattenedBezierPath(const VLBezierPath &path, unsigned minimumSegmentLength,
                                   unsigned maximumSegmentCount)
{
    return flattenedBezierPath(path, minimumSegmentLength, maximumSegmentCount);
}
