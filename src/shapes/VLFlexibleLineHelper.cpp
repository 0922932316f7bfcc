/*
 * Computes the handles that keep a chain of cubic segments smooth, thins a hand-drawn stroke to a
 * few vertices, maps points to and from a frame fixed by the line's two ends, and finds points on
 * the curve. The smoothing calls meet in recalculateControlPointFromArray, which works on one
 * vertex and relies on lower indices being done first. Measuring flattens a path, stores running
 * offsets in the flattened elements, and then looks points up by those offsets, so the offsets
 * must be set before a lookup.
 */
#include "shapes/VLFlexibleLineHelper.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometryFunctions.h"
#include "platform/VLException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

using VLGeometryMath::singleDistance;
using VLGeometryMath::singleLength;

namespace {

constexpr float kHandleShare = 0.3f;
constexpr double kDistanceTolerance = 100;
// Both extension points in calculateControlPoint use this same reach, so it cancels out of the
// tangent's direction and its size hardly matters.
constexpr double kTangentReach = 30;
constexpr double kSampleStep = 3;
// Half of kSampleStep, so a target on the curve between two samples is normally this close to one
// of them.
constexpr double kSampleCloseEnough = 1.5;

// The unit vector of v: the angle from the arc cosine of |dx| / length in
// single precision, the signs of dx and dy put back; zero for a zero vector.
QPointF flexUnit(QPointF v)
{
    const float length = float(singleLength(v));
    // Negated so that a NaN length also gives the zero vector.
    if (!(length > 0))
        return QPointF();
    // Rounding can push the quotient just above 1, where the arc cosine is NaN, hence the cap. For
    // (−3, 4) the length is 5 and the angle acos(0.6); the signs restored below give about (−0.6,
    // 0.8).
    const float angle = std::acos(std::min(1.0f, float(std::abs(v.x())) / length));
    return QPointF(std::copysign(double(std::cos(angle)), v.x()), std::copysign(double(std::sin(angle)), v.y()));
}

double handleLength(double distance)
{
    return double(kHandleShare * float(distance));
}

bool samePoint(QPointF a, QPointF b)
{
    return VLGeometryMath::exactlyEqual(a, b);
}

QPointF pointOf(const VLPathElement &element)
{
    return element.elementType() == VLCGPath::AddCurveToPoint       ? element.point2()
           : element.elementType() == VLCGPath::AddQuadCurveToPoint ? element.point1()
                                                                    : element.point0();
}

// The handle at an end of the line: towards the neighbouring handle, 0.3 of
// the way to the neighbouring vertex; on the −x side when the neighbouring
// handle sits on the end.
QPointF endHandle(QPointF end, QPointF toward, QPointF neighbour)
{
    const double share = handleLength(singleDistance(neighbour, end));
    // flexUnit would return zero here and the handle would collapse onto the end, so a fixed
    // direction stands in.
    if (samePoint(toward, end))
        return end - QPointF(share, 0);
    return end + flexUnit(toward - end) * share;
}

QList<QPointF> mappedPoints(const QList<QPointF> &points, const QTransform &transform)
{
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &p : points)
        out.append(transform.map(p));
    return out;
}

} // namespace

// --- Smoothing ---------------------------------------------------------------------------------------

void VLFlexibleLineHelper::calculateControlPoint(QPointF previousVertex, QPointF nextVertex, QPointF vertex,
                                                 QPointF *incoming, QPointF *outgoing)
{
    const double before = singleDistance(previousVertex, vertex);
    const double after = singleDistance(vertex, nextVertex);
    const QPointF g = getPointInExtendLineFrom(previousVertex, vertex, kTangentReach);
    const QPointF h = getPointInExtendLineFrom(nextVertex, vertex, kTangentReach);
    // g − h is the sum of the directions into and out of the vertex. For previous (0, 0), vertex
    // (100, 0) and next (100, 100), g is (130, 0), h is (100, −30) and t about (0.71, 0.71), so
    // the handles land near (78.8, −21.2) and (121.2, 21.2).
    const QPointF t = flexUnit(g - h);
    if (before == 0 || after == 0 || samePoint(t, QPointF())) {
        // No tangent (the line turns back on itself, or a neighbour sits on
        // the vertex): both handles go to the −x side.
        *incoming = vertex - QPointF(handleLength(before), 0);
        *outgoing = vertex - QPointF(handleLength(after), 0);
        return;
    }
    *incoming = vertex - t * handleLength(before);
    *outgoing = vertex + t * handleLength(after);
}

QPointF VLFlexibleLineHelper::calculateFirstControlPointFrom(QPointF start, QPointF nextControlPoint,
                                                             QPointF nextVertex)
{
    return endHandle(start, nextControlPoint, nextVertex);
}

QPointF VLFlexibleLineHelper::calculateLastControlPointForLastPoint(QPointF lastVertex, QPointF previousControlPoint,
                                                                    QPointF previousVertex)
{
    return endHandle(lastVertex, previousControlPoint, previousVertex);
}

// Sets the two handles that meet at one vertex: point1 of its own segment and point0 of the
// following one. The array is const, yet its elements are changed in place. An index outside the
// line is ignored.
void VLFlexibleLineHelper::recalculateControlPointFromArray(const VLPathElementArray &line, int forOneSegment,
                                                            QPointF withStartPoint)
{
    const int n = int(line.size());
    const int a = forOneSegment;
    if (a < 0 || a >= n)
        return;
    if (n == 1) {
        // A single segment is drawn straight from the start.
        line[0]->setPoint0(line[0]->point2());
        line[0]->setPoint1(line[0]->point2());
        return;
    }
    const QPointF previous = a == 0 ? withStartPoint : line[a - 1]->point2();
    // The last vertex has no successor to form a tangent with. Its handle leans towards the
    // segment's own point0, which the step for a − 1 must already have written.
    if (a >= n - 1) {
        line[a]->setPoint1(calculateLastControlPointForLastPoint(line[a]->point2(), line[a]->point0(), previous));
        return;
    }
    QPointF incoming, outgoing;
    calculateControlPoint(previous, line[a + 1]->point2(), line[a]->point2(), &incoming, &outgoing);
    line[a]->setPoint1(incoming);
    line[a + 1]->setPoint0(outgoing);
    if (a == 0)
        line[0]->setPoint0(calculateFirstControlPointFrom(withStartPoint, incoming, line[0]->point2()));
}

void VLFlexibleLineHelper::recalculateLineFromArray(const VLPathElementArray &line, QPointF withStartPoint)
{
    // Ascending order matters: step i writes point0 of segment i + 1, and the last step reads it.
    for (int i = 0; i < line.size(); ++i)
        recalculateControlPointFromArray(line, i, withStartPoint);
}

void VLFlexibleLineHelper::recalculateLine(const VLPathElementArray &line, int atIndex, QPointF startingAt)
{
    // At most five segments: editing one vertex never smooths the whole line.
    for (int i : {atIndex, atIndex - 2, atIndex - 1, atIndex, atIndex + 1}) {
        if (i < 0)
            continue;
        // In a line of three with atIndex 2 the visits are 2, 0, 1, 2, and then 3 ends the loop.
        // The second visit to 2 picks up the point0 that step 1 has just written.
        if (i >= line.size())
            break;
        recalculateControlPointFromArray(line, i, startingAt);
    }
}

void VLFlexibleLineHelper::recalculateBezierLineFirstPointForLine(const VLPathElementArray &line, QPointF startingAt)
{
    if (line.isEmpty())
        return;
    line[0]->setPoint0(calculateFirstControlPointFrom(startingAt, line[0]->point1(), line[0]->point2()));
}

void VLFlexibleLineHelper::recalculateBezierLineLastPointForLine(const VLPathElementArray &line)
{
    const int n = int(line.size());
    if (n == 0)
        return;
    if (n == 1) {
        line[0]->setPoint1(line[0]->point2());
        return;
    }
    line[n - 1]->setPoint1(
        calculateLastControlPointForLastPoint(line[n - 1]->point2(), line[n - 1]->point0(), line[n - 2]->point2()));
}

std::shared_ptr<VLPathElement> VLFlexibleLineHelper::addPoint(QPointF point, QPointF fromStartPoint, int atIndex,
                                                              VLPathElementArray &toLine)
{
    if (atIndex < 0 || atIndex > toLine.size())
        VLException::raise(QStringLiteral("OutOfBounds"), QStringLiteral("Invalid Index %1").arg(atIndex));
    // All three points start on the new vertex. For a lone segment that already draws a straight
    // line, hence the early return below.
    auto element = VLPathElement::pathPointOfType(VLCGPath::AddCurveToPoint, point, point, point);
    toLine.insert(atIndex, element);
    if (toLine.size() == 1)
        return element;
    if (atIndex > 0) {
        // The vertex before the insertion has a new successor, so its tangent changes. This call
        // also fills point0 of the new segment, which the call for atIndex reads when the new
        // vertex is the last.
        recalculateControlPointFromArray(toLine, atIndex - 1, fromStartPoint);
        if (atIndex == 1)
            recalculateBezierLineFirstPointForLine(toLine, fromStartPoint);
    }
    recalculateControlPointFromArray(toLine, atIndex, fromStartPoint);
    return element;
}

// --- Points and angles ---------------------------------------------------------------------------------

QPointF VLFlexibleLineHelper::getPointInExtendLineFrom(QPointF from, QPointF to, double withDistance)
{
    return to + flexUnit(to - from) * withDistance;
}

QPointF VLFlexibleLineHelper::getPointRelatedToPoint(QPointF point, double angle, double length)
{
    return point + QPointF(std::cos(float(angle)), std::sin(float(angle))) * length;
}

double VLFlexibleLineHelper::getAngleFromStartPoint(QPointF start, QPointF toEndPoint)
{
    double angle = std::atan(float((toEndPoint.y() - start.y()) / (toEndPoint.x() - start.x())));
    if (std::isnan(angle))
        angle = 0; // the two points coincide
    // The arc tangent covers just the right half-plane, so an end to the left gets half a turn
    // more: from (0, 0) to (−1, −1) the slope is 1 and π/4 becomes 5π/4.
    if (start.x() > toEndPoint.x())
        angle += M_PI;
    return angle;
}

// --- Free-hand strokes ---------------------------------------------------------------------------------

QList<QPointF> VLFlexibleLineHelper::simplifyByDistanceTolerance(const QList<QPointF> &points)
{
    const int n = int(points.size());
    if (n == 0)
        return {};
    // A greedy walk from the first point. For points at x = 0, 60, 90 and 150 on a level line, 60
    // and then 90 become the candidate; 150 is out of reach, so 90 is kept and becomes the anchor
    // from which 150 is measured again.
    QList<QPointF> out{points[0]};
    QPointF anchor = points[0];
    int candidate = -1;
    double candidateDistance = 0;
    for (int j = 1; j < n;) {
        const double d = singleDistance(points[j], anchor);
        if (d <= kDistanceTolerance) {
            // The farthest point within reach; a tie goes to the later one.
            if (d >= candidateDistance) {
                candidate = j;
                candidateDistance = d;
            }
            ++j;
        } else if (candidate >= 0) {
            out.append(points[candidate]);
            anchor = points[candidate];
            // Goes back to just after the kept point, because the points passed since then must be
            // measured from the new anchor.
            j = candidate + 1;
            candidate = -1;
            candidateDistance = 0;
        } else {
            // Without a candidate, the point right after the anchor is already out of reach, so it
            // is kept itself.
            out.append(points[j]);
            anchor = points[j];
            ++j;
        }
    }
    if (candidate != n - 1)
        out.append(points[n - 1]);
    return out;
}

QList<QPointF> VLFlexibleLineHelper::simplifyByAngleTolerance(const QList<QPointF> &points)
{
    const int m = int(points.size());
    if (m <= 2)
        return points;
    QList<QPointF> out{points[0]};
    // The incoming direction is taken from the last kept point, not the previous one, so a slow
    // bend adds up until it counts.
    for (int i = 1; i <= m - 2; ++i) {
        const double h = singleDistance(points[i + 1], points[i]);
        if (h == 0)
            continue;
        // Where the stroke would be had it gone straight on: a miss by more
        // than the step means a turn of more than 60 degrees.
        const QPointF prediction = getPointInExtendLineFrom(out.last(), points[i], h);
        // Both points lie h from points[i], so the ratio is 2·sin(half the turn). From (0, 0)
        // through (100, 0) to (100, 50), the prediction is (150, 0) and the ratio 1.41: kept.
        // Going on to (140, 30) instead gives 0.63: dropped.
        if (singleDistance(prediction, points[i + 1]) / h > 1)
            out.append(points[i]);
    }
    return out;
}

QList<QPointF> VLFlexibleLineHelper::smoothFreeDrawnLine(const QList<QPointF> &points)
{
    const int n = int(points.size());
    if (n <= 1)
        return points;
    if (n == 2)
        return singleDistance(points[0], points[1]) > kDistanceTolerance ? points : QList<QPointF>{points[1]};
    // The distance pass comes first so that the angle pass sees points already spread out; among
    // raw samples a small jitter could pass for a sharp turn.
    QList<QPointF> result = simplifyByAngleTolerance(simplifyByDistanceTolerance(points));
    result.append(points[n - 1]);
    return result;
}

// --- Stored frame ---------------------------------------------------------------------------------------

QTransform VLFlexibleLineHelper::createTransformToStorageCoordinatesFromStartPoint(QPointF start, QPointF toEndPoint)
{
    return createTransformToDisplayCoordinatesFromStartPoint(start, toEndPoint).inverted();
}

QTransform VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(QPointF start, QPointF toEndPoint)
{
    double length = singleDistance(start, toEndPoint);
    if (length == 0)
        length = 1; // the two ends coincide: keep the frame invertible
    QTransform t;
    // Qt applies the last call to a point first, so a point is scaled, turned, then moved. With
    // ends (10, 20) and (10, 120), the stored (1, 0) becomes (100, 0), then (0, 100), then (10,
    // 120).
    t.translate(start.x(), start.y());
    t.rotateRadians(getAngleFromStartPoint(start, toEndPoint));
    t.scale(length, length);
    return t;
}

QList<QPointF> VLFlexibleLineHelper::transformLine(const QList<QPointF> &points, QPointF startPoint, QPointF endPoint)
{
    return mappedPoints(points, createTransformToStorageCoordinatesFromStartPoint(startPoint, endPoint));
}

QList<QPointF> VLFlexibleLineHelper::transformPoints(const QList<QPointF> &points, QPointF startingAt, QPointF endingAt)
{
    return mappedPoints(points, createTransformToDisplayCoordinatesFromStartPoint(startingAt, endingAt));
}

// --- Measuring ---------------------------------------------------------------------------------------------

double VLFlexibleLineHelper::getPathFigureLength(const VLPathElementArray &path)
{
    if (path.isEmpty())
        return 0;
    const VLPathElementArray flattened = VLFlattenedCGPathArray(path, 5, 5);
    double length = 0;
    for (int i = 1; i < flattened.size(); ++i)
        length += singleDistance(pointOf(*flattened[i - 1]), pointOf(*flattened[i]));
    return length;
}

void VLFlexibleLineHelper::preCalculateSegmentStartOffsetsForFlattenedPathArray(const VLPathElementArray &flattened)
{
    double running = 0;
    for (int i = 0; i < flattened.size(); ++i) {
        // Stored before this element's own length is added, so elements 0 and 1 both get 0. Points
        // at x = 0, 30 and 70 get 0, 0 and 30.
        flattened[i]->setOffsetToStartOfThisSegment(running);
        if (i > 0)
            running += singleDistance(pointOf(*flattened[i - 1]), pointOf(*flattened[i]));
    }
}

QPointF VLFlexibleLineHelper::getPointFromFlattenedLine(const VLPathElementArray &flattened, double atFractionLength,
                                                        QPointF *tangent)
{
    if (tangent)
        *tangent = QPointF();
    const int n = int(flattened.size());
    if (!(atFractionLength >= 0 && atFractionLength <= 1) || n < 2)
        return QPointF();
    const double lastLength = singleDistance(pointOf(*flattened[n - 2]), pointOf(*flattened[n - 1]));
    const double total = flattened[n - 1]->offsetToStartOfThisSegment() + lastLength;
    if (total == 0)
        return QPointF();
    const double target = atFractionLength * total;
    // The last segment whose start is not beyond the target.
    int low = 1, high = n - 1;
    while (low < high) {
        // Rounded up, because with low and high adjacent, rounding down would give low again and
        // the loop would not end. For points at x = 0, 30 and 70 and fraction 0.5 the target is
        // 35, so element 2 with offset 30 is taken.
        const int middle = (low + high + 1) / 2;
        if (flattened[middle]->offsetToStartOfThisSegment() <= target)
            low = middle;
        else
            high = middle - 1;
    }
    const QPointF from = pointOf(*flattened[low - 1]);
    const QPointF to = pointOf(*flattened[low]);
    const double length = singleDistance(from, to);
    // In that example this is (35 − 30) / 40 = 0.125, which gives x = 35. The clamp absorbs
    // rounding, and a segment without length yields its start.
    const double along =
        length > 0 ? std::clamp((target - flattened[low]->offsetToStartOfThisSegment()) / length, 0.0, 1.0) : 0;
    if (tangent)
        *tangent = to - from;
    return from + (to - from) * along;
}

int VLFlexibleLineHelper::findClosestSegmentIndexInLine(const VLPathElementArray &line, QPointF startingAt,
                                                        QPointF targetPoint, bool isFromStart, QPointF *resultPoint,
                                                        QPointF *tangent)
{
    if (resultPoint)
        *resultPoint = targetPoint;
    if (tangent)
        *tangent = targetPoint;
    const int n = int(line.size());
    if (n == 0)
        return -1;
    double best = FLT_MAX;
    int bestIndex = -1;
    QPointF bestPoint = targetPoint, bestTangent = targetPoint;
    for (int visit = 0; visit < n; ++visit) {
        const int k = isFromStart ? visit : n - 1 - visit;
        const QPointF from = k == 0 ? startingAt : line[k - 1]->point2();
        const VLPathElementArray piece{VLPathElement::pathPointOfType(VLCGPath::MoveToPoint, from), line[k]};
        const double length = getPathFigureLength(piece);
        // There is nothing to step along and the division below would fail. If this holds for all
        // segments, the result is −1.
        if (!(length > 0))
            continue;
        const VLPathElementArray flattened = VLFlattenedCGPathArray(piece, 1, 25);
        preCalculateSegmentStartOffsetsForFlattenedPathArray(flattened);
        // The far end is reached just when the length is a multiple of the step: a length of 10 is
        // sampled at 0, 3, 6, 9 from the start, or 10, 7, 4, 1 from the end.
        for (double position = isFromStart ? 0 : length; position >= 0 && position <= length;
             position += isFromStart ? kSampleStep : -kSampleStep) {
            QPointF sampleTangent;
            const QPointF sample = getPointFromFlattenedLine(flattened, position / length, &sampleTangent);
            const double distance = singleDistance(sample, targetPoint);
            // The first sample this close wins even if a later one is closer, so where the line
            // passes the target twice, isFromStart decides which pass is found.
            if (distance <= kSampleCloseEnough) {
                if (resultPoint)
                    *resultPoint = sample;
                if (tangent)
                    *tangent = sampleTangent;
                return k;
            }
            if (distance < best) {
                best = distance;
                bestIndex = k;
                bestPoint = sample;
                bestTangent = sampleTangent;
            }
        }
    }
    if (bestIndex >= 0) {
        if (resultPoint)
            *resultPoint = bestPoint;
        if (tangent)
            *tangent = bestTangent;
    }
    return bestIndex;
}

int VLFlexibleLineHelper::insertNewSegmentInLineWhileKeepingLineForm(VLPathElementArray &line, QPointF startingAt,
                                                                     QPointF insertingPoint, bool isFromStart)
{
    QPointF q, t;
    int k = findClosestSegmentIndexInLine(line, startingAt, insertingPoint, isFromStart, &q, &t);
    if (k < 0)
        k = 0;
    const QPointF previous = k == 0 ? startingAt : line[k - 1]->point2();
    const float beta = std::atan2(float(t.y()), float(t.x())) + float(M_PI);
    // A third of the straight distance sets the handles. For k = 0, a start at (0, 0), q at (90,
    // 0) and a tangent along +x, point1 becomes (60, 0) and point0 (30, 0).
    const double third = singleDistance(q, previous) / 3;
    const QPointF back(std::cos(beta), std::sin(beta));
    auto element = VLPathElement::pathPointOfType(VLCGPath::AddCurveToPoint);
    element->setPoint1(q + back * third);
    // The new first handle continues the previous segment's arrival.
    element->setPoint0(k > 0 ? getPointInExtendLineFrom(line[k - 1]->point1(), previous, third)
                             : q + back * (2 * third));
    element->setPoint2(q);
    // A segment begins at the vertex before it, so the one pushed to k + 1 now starts at q while
    // its own points stay unchanged.
    line.insert(k, element);
    return k;
}
