// VLBezierPath: measuring and trimming by arc length, and editing points by
// part code.  Declared in VLBezierPath.h.

#include "foundation/VLBezierPath.h"

#include "foundation/VLAngleAndPointHolder.h"
#include "foundation/VLBezierSegment.h"
#include "foundation/VLGeometryFunctions.h"
#include "platform/VLException.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds the error of curve measurement when the caller gives none. Straight lines and closing
// lines are measured directly by LineLength, so this value affects curves alone.
constexpr float kDefaultMaximumError = 0.1f;

using Element = VLCGPath::Element;

// Exact comparison of both coordinates. QPointF's own operator== compares approximately, which
// would let a subpath count as closed when its ends merely lie very near each other.
bool flexiSamePoint(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

// Point C + (P − C) × ratio, the ratio in single precision.
QPointF along(QPointF c, QPointF p, float ratio)
{
    // Ratio 0 gives c and ratio 1 gives p. From (0,0) towards (10,0), a ratio of 0.25 gives
    // (2.5,0). The trimming methods use it to place a cut inside a straight segment.
    return c + (p - c) * ratio;
}

// Curves need this test all over the editing code because their end point sits at points[2], while
// a move or a line keeps its single point at points[0].
bool isCurve(const Element &element)
{
    return element.type == VLCGPath::AddCurveToPoint;
}

// How many entries of an element's points array carry meaning. A curve has its two control points
// at 0 and 1 and its end point at 2; a close has none, so an index check against this count
// rejects every part code on a close.
int pointCount(int type)
{
    switch (type) {
    case VLCGPath::AddCurveToPoint:
        return 3;
    case VLCGPath::CloseSubpath:
        return 0;
    default:
        return 1;
    }
}

bool squareHolds(QPointF centre, QPointF point, float side)
{
    // The side is the full width of the square, so a tolerance of 4 accepts points up to 2 units
    // away on either axis. The border counts as inside.
    const double half = side / 2.0;
    return point.x() >= centre.x() - half && point.x() <= centre.x() + half && point.y() >= centre.y() - half
           && point.y() <= centre.y() + half;
}

[[noreturn]] void raiseNoCurrentPoint(int element)
{
    VLException::raise(QStringLiteral("NSInternalInconsistencyException"),
                       QStringLiteral("Segment %1 has no currentpoint").arg(element));
}

} // namespace

// --- Measuring ------------------------------------------------------------------------

float VLBezierPath::length() const
{
    return lengthWithMaximumError(kDefaultMaximumError);
}

// Sums the pieces in drawing order while tracking the current point and the start of the subpath.
// A move adds nothing, so gaps between subpaths have no length, whereas a close adds the straight
// line back to the start. The trimming methods walk the elements by the same rules; a change here
// must be made there as well, or their cuts will no longer agree with this total.
float VLBezierPath::lengthWithMaximumError(float maxError) const
{
    float total = 0;
    QPointF current;
    QPointF start;
    for (const Element &element : m_elements) {
        switch (element.type) {
        case VLCGPath::MoveToPoint:
            current = start = element.points[0];
            break;
        case VLCGPath::AddLineToPoint:
            total += LineLength(current, element.points[0]);
            current = element.points[0];
            break;
        case VLCGPath::AddCurveToPoint:
            total += lengthOfBezier({current, element.points[0], element.points[1], element.points[2]}, maxError);
            // The end point is the third one. Taking a control point here would start the next
            // segment's measurement off the path.
            current = element.points[2];
            break;
        case VLCGPath::CloseSubpath:
            total += LineLength(current, start);
            // After a close, drawing goes on from the subpath's start, so a line that follows
            // without a move is measured from there.
            current = start;
            break;
        default:
            break;
        }
    }
    return total;
}

// Gives the origin when the path is empty or does not begin with a move, which a caller can't tell
// from a path that really starts at the origin.
QPointF VLBezierPath::firstPoint() const
{
    if (!m_elements.empty() && m_elements.front().type == VLCGPath::MoveToPoint)
        return m_elements.front().points[0];
    return QPointF();
}

// Slope from the first point towards the second element's first point. For a curve that is its
// first control point, which gives the direction in which the curve leaves its start. Fewer than
// two elements give 0.
float VLBezierPath::slopeStartingPath() const
{
    if (elementCount() < 2)
        return 0;
    const QPointF from = m_elements[0].points[0];
    // A close has no point of its own; it heads back to the start.
    const QPointF to = m_elements[1].type == VLCGPath::CloseSubpath ? from : m_elements[1].points[0];
    return lineSlope(from, to);
}

// --- Trimming -------------------------------------------------------------------------

VLBezierPath VLBezierPath::bezierPathByTrimmingFromLength(float length) const
{
    return bezierPathByTrimmingFromLength(length, kDefaultMaximumError);
}

// Drops the first part of the path, up to the given length, and returns the rest. Elements wholly
// before the cut are measured but not emitted, the one that holds the cut is split, and those
// after it are copied. With two lines of length 10 and a cut of 15, the first is skipped and the
// second starts halfway along, at ratio (15 − 10) / 10 = 0.5.
VLBezierPath VLBezierPath::bezierPathByTrimmingFromLength(float cut, float maxError) const
{
    // Written as a negation so that NaN also takes this branch, along with zero and negative cuts,
    // and yields the whole path.
    if (!(cut > 0))
        return *this;
    VLBezierPath result;
    if (m_elements.empty())
        return result;
    // Cutting away the full length or more leaves no drawing. For a path that begins with a move,
    // the result is then that move alone: it is kept below, and the loop stops after the first
    // element.
    const bool beyondEnd = cut >= length();
    float accumulated = 0;
    QPointF current;
    QPointF start;
    // Whether the result holds the current subpath from its own start, so that
    // a close may return there.  A subpath cut in its middle must not close
    // back to the cut: that would draw the trimmed piece again.
    bool subpathStartKept = false;
    for (const Element &element : m_elements) {
        // Strictly greater: when the running length equals the cut exactly, the next segment of
        // non-zero length takes the splitting branch with ratio 0 and supplies the move that the
        // result needs before it can draw.
        const bool pastCut = accumulated > cut;
        switch (element.type) {
        case VLCGPath::MoveToPoint:
            current = start = element.points[0];
            subpathStartKept = pastCut || beyondEnd;
            if (subpathStartKept)
                result.moveToPoint(current);
            break;
        case VLCGPath::AddLineToPoint: {
            const QPointF target = element.points[0];
            const float d = LineLength(current, target);
            if (pastCut) {
                result.lineToPoint(target);
                accumulated += d;
            } else {
                const float before = accumulated;
                accumulated += d;
                if (accumulated > cut) {
                    // The division is sound because this branch needs the sum to pass the cut when
                    // it had not done so before, which takes a d above zero. Segments without
                    // length therefore never get here.
                    result.moveToPoint(along(current, target, (cut - before) / d));
                    result.lineToPoint(target);
                }
            }
            current = target;
            break;
        }
        case VLCGPath::AddCurveToPoint: {
            const VLBezierSegment segment{current, element.points[0], element.points[1], element.points[2]};
            const float d = lengthOfBezier(segment, maxError);
            if (pastCut) {
                // curveToPoint takes the end point first and the control points after it, while
                // elements store the end point last. The same reordering appears wherever a curve
                // is copied.
                result.curveToPoint(element.points[2], element.points[0], element.points[1]);
                accumulated += d;
            } else {
                const float before = accumulated;
                accumulated += d;
                if (accumulated > cut) {
                    VLBezierSegment first;
                    VLBezierSegment second;
                    // The split works on arc length within this curve, so the length already
                    // passed is subtracted from the cut. The first half is discarded and the
                    // second opens the result.
                    subdivideBezierAtLength(segment, first, second, cut - before, maxError);
                    result.moveToPoint(second.startPoint);
                    result.curveToPoint(second.endPoint, second.controlPoint1, second.controlPoint2);
                }
            }
            current = element.points[2];
            break;
        }
        case VLCGPath::CloseSubpath: {
            const float d = LineLength(current, start);
            if (pastCut) {
                // The closing line is drawn explicitly because the result may lack the subpath's
                // original start. When the start was kept, closePath then adds the closing join on
                // top of a line that already ends there.
                result.lineToPoint(start);
                if (subpathStartKept)
                    result.closePath();
                accumulated += d;
            } else {
                const float before = accumulated;
                accumulated += d;
                if (accumulated > cut) {
                    result.moveToPoint(along(current, start, (cut - before) / d));
                    result.lineToPoint(start);
                }
            }
            current = start;
            break;
        }
        default:
            break;
        }
        if (beyondEnd)
            break;
    }
    return result;
}

VLBezierPath VLBezierPath::bezierPathByTrimmingToLength(float length) const
{
    return bezierPathByTrimmingToLength(length, kDefaultMaximumError);
}

// Keeps the path up to the given length and drops the rest, the counterpart of
// bezierPathByTrimmingFromLength. Whole elements are copied while they fit; the first that does
// not is shortened and ends the result at once. With two lines of length 10 and a keep of 15, the
// second is drawn to ratio (15 − 10) / 10 = 0.5.
VLBezierPath VLBezierPath::bezierPathByTrimmingToLength(float keep, float maxError) const
{
    // A negative length would cut backwards, beyond the start.
    if (!(keep >= 0))
        keep = 0;
    // A path that is already short enough comes back unchanged, closes included.
    if (length() <= keep)
        return *this;
    VLBezierPath result;
    float accumulated = 0;
    QPointF current;
    QPointF start;
    for (const Element &element : m_elements) {
        switch (element.type) {
        case VLCGPath::MoveToPoint:
            result.moveToPoint(element.points[0]);
            current = start = element.points[0];
            break;
        case VLCGPath::AddLineToPoint: {
            const QPointF target = element.points[0];
            const float d = LineLength(current, target);
            if (accumulated + d <= keep) {
                result.lineToPoint(target);
                accumulated += d;
                current = target;
                break;
            }
            // The running length never exceeds keep, so a segment with d of zero always fits above
            // and the division here has a positive divisor.
            result.lineToPoint(along(current, target, (keep - accumulated) / d));
            return result;
        }
        case VLCGPath::AddCurveToPoint: {
            const VLBezierSegment segment{current, element.points[0], element.points[1], element.points[2]};
            const float d = lengthOfBezier(segment, maxError);
            if (accumulated + d <= keep) {
                result.curveToPoint(element.points[2], element.points[0], element.points[1]);
                accumulated += d;
                current = element.points[2];
                break;
            }
            VLBezierSegment first;
            VLBezierSegment second;
            subdivideBezierAtLength(segment, first, second, keep - accumulated, maxError);
            // Only the first half is used, with its own control points: the original ones would
            // describe the uncut curve.
            result.curveToPoint(first.endPoint, first.controlPoint1, first.controlPoint2);
            return result;
        }
        case VLCGPath::CloseSubpath: {
            const float d = LineLength(current, start);
            if (accumulated + d <= keep) {
                result.closePath();
                accumulated += d;
                current = start;
                break;
            }
            // A close that does not fit becomes a plain line partway to the start, which leaves
            // the subpath open.
            result.lineToPoint(along(current, start, (keep - accumulated) / d));
            return result;
        }
        default:
            break;
        }
    }
    return result;
}

// Both arguments are lengths to remove, one from each end; the second is not a position along the
// path. Reversing puts the end in front so that the same trimming can cut it, and the second
// reversal restores the direction. For a path of length 100, a start of 10 and an end of 20 leave
// the stretch from 10 to 80.
VLBezierPath VLBezierPath::bezierPathByTrimmingStart(float start, float end) const
{
    return bezierPathByTrimmingFromLength(start)
        .bezierPathByReversingPath()
        .bezierPathByTrimmingFromLength(end)
        .bezierPathByReversingPath();
}

// Returns a copy without the last n elements. A negative n removes nothing, and an n above the
// element count leaves an empty path. getPositionForPoint uses it to measure what lies before a
// segment.
VLBezierPath VLBezierPath::bezierPathByRemovingTrailingElements(int n) const
{
    VLBezierPath copy = *this;
    const int keep = std::clamp(elementCount() - std::max(n, 0), 0, elementCount());
    copy.m_elements.resize(static_cast<size_t>(keep));
    // The cached start may belong to a move that has just been removed, so it is found again from
    // the last move left. With no move left it stays at the origin.
    copy.m_subpathStart = QPointF();
    for (int i = keep - 1; i >= 0; --i) {
        if (copy.m_elements[static_cast<size_t>(i)].type == VLCGPath::MoveToPoint) {
            copy.m_subpathStart = copy.m_elements[static_cast<size_t>(i)].points[0];
            break;
        }
    }
    return copy;
}

// --- Points by part code ----------------------------------------------------------------

int VLBezierPath::elementTypeForPartcode(int partcode) const
{
    return elementAtIndex(elementIndexForPartcode(partcode));
}

// A part code names an element and one point within it. The index is checked against the element's
// own point count, because the array has three slots whatever the type: index 2 is valid on a
// curve but raises on a line.
QPointF VLBezierPath::controlPointForPartcode(int partcode) const
{
    QPointF points[3];
    const int type = elementAtIndex(elementIndexForPartcode(partcode), points);
    const int index = arrayIndexForPartcode(partcode);
    if (index >= pointCount(type))
        VLException::raise(QStringLiteral("NSRangeException"),
                           QStringLiteral("Part code %1 addresses no point").arg(partcode));
    return points[index];
}

// Changes one point and nothing else. Neighbouring control points stay where they are, unlike in
// moveControlPoint, which carries them along.
void VLBezierPath::setControlPoint(QPointF point, int partcode)
{
    const int element = elementIndexForPartcode(partcode);
    // All points of the element are read first because setAssociatedPoints takes the whole set;
    // the unchanged ones must be passed back with their present values.
    QPointF points[3];
    const int type = elementAtIndex(element, points);
    const int index = arrayIndexForPartcode(partcode);
    if (index >= pointCount(type))
        VLException::raise(QStringLiteral("NSRangeException"),
                           QStringLiteral("Part code %1 addresses no point").arg(partcode));
    points[index] = point;
    setAssociatedPoints(points, element);
}

int VLBezierPath::partcodeHitByPoint(QPointF point, float tolerance) const
{
    return partcodeHitByPoint(point, tolerance, 0);
}

// Finds the point under a position and returns its part code, or -1. Step i tests the control
// points of element i and then the end point of element i − 1, so where a control point lies on an
// end point the control point is reported. Passing 0 searches the whole path; a higher value skips
// points of earlier elements.
int VLBezierPath::partcodeHitByPoint(QPointF point, float tolerance, int startingFromElement) const
{
    const int count = elementCount();
    if (count < 2)
        return -1;
    const double half = tolerance / 2.0;
    // Quick rejection. The bounds grow by half the tolerance, the same margin that squareHolds
    // allows, so no point that could be hit is turned away here.
    const QRectF area = controlPointBounds().adjusted(-half, -half, half, half);
    if (!(point.x() >= area.left() && point.x() <= area.right() && point.y() >= area.top()
          && point.y() <= area.bottom()))
        return -1;

    for (int i = std::max(startingFromElement + 1, 1); i < count; ++i) {
        const Element &element = m_elements[static_cast<size_t>(i)];
        const bool last = i == count - 1;
        if (isCurve(element)) {
            // The end point joins the search just for the last element. Elsewhere the next step
            // tests it as the previous element's end, after that step's own control points.
            const qint64 hit = VLBezierPath::point(point, element.points, last ? 3 : 2, tolerance);
            if (hit != NotFound)
                return partcodeForElementControlPoint(i, static_cast<int>(hit));
        }
        const Element &previous = m_elements[static_cast<size_t>(i - 1)];
        // A close stores no point of its own, so there is nothing to compare.
        if (previous.type != VLCGPath::CloseSubpath) {
            const int index = isCurve(previous) ? 2 : 0;
            if (VLBezierPath::point(point, &previous.points[index], 1, tolerance) != NotFound)
                return partcodeForElementControlPoint(i - 1, index);
        }
        // No later step would test the end point of the last element. A curve has already had all
        // three points checked above, which leaves moves and lines.
        if (last && !isCurve(element) && element.type != VLCGPath::CloseSubpath
            && VLBezierPath::point(point, &element.points[0], 1, tolerance) != NotFound)
            return partcodeForElement(i);
    }
    return -1;
}

// Index of the first array entry within half the tolerance on both axes, or NotFound. When several
// qualify, the earliest wins, not the nearest.
qint64 VLBezierPath::point(QPointF point, const QPointF *array, qint64 count, float tolerance)
{
    for (qint64 i = 0; i < count; ++i) {
        if (squareHolds(array[i], point, tolerance))
            return i;
    }
    return NotFound;
}

void VLBezierPath::moveControlPointPartcode(int partcode, QPointF toPoint, bool colinear, bool coradial,
                                            bool constrainAngle)
{
    moveControlPoint(partcode, toPoint, colinear, coradial, constrainAngle, 1);
}

// Steps over a trailing close to the element that holds the subpath's last point. A subpath of
// just a move and a close yields the move itself, hence the callers' checks that the result lies
// beyond their own element. An empty path gives -1.
int VLBezierPath::lastDrawingElementOfSubpath(int element) const
{
    const int end = subpathEndingElementForElement(element);
    if (end >= 0 && m_elements[static_cast<size_t>(end)].type == VLCGPath::CloseSubpath)
        return end - 1;
    return end;
}

// Moves one point and whatever must follow it. An end point takes its adjoining control points
// along, a control point can swing its partner on the far side of the shared end point, and the
// start of a closed subpath takes the last drawn point with it. The depth is 1 for a call from
// outside and 2 for the nested call that handles that last point.
void VLBezierPath::moveControlPoint(int partcode, QPointF toPoint, bool colinear, bool coradial, bool constrainAngle,
                                    int depth)
{
    const int index = elementIndexForPartcode(partcode);
    const int pointIndex = arrayIndexForPartcode(partcode);
    QPointF points[3];
    const int type = elementAtIndex(index, points);
    if (type == VLCGPath::CloseSubpath)
        return;
    if (pointIndex >= pointCount(type))
        VLException::raise(QStringLiteral("NSRangeException"),
                           QStringLiteral("Part code %1 addresses no point").arg(partcode));

    const bool curve = type == VLCGPath::AddCurveToPoint;
    const int count = elementCount();
    const QPointF old = points[pointIndex];
    // Read before anything is written, since both the angle constraint and the opposite control
    // point are worked out around this point. Element 0 has no predecessor and gets the origin,
    // which the index checks below keep from being used.
    const QPointF previousOnCurve = index > 0 ? _endPointForSegment(index - 1) : QPointF();

    QPointF target = toPoint;
    // The end point of a curve is exempt from the constraint. A second control point turns about
    // its curve's own end; a first control point and a line's point turn about the preceding end
    // point.
    if (constrainAngle && !(curve && pointIndex == 2)) {
        // A subpath's first point has nothing before it to turn about: it is
        // left where it is put.
        std::optional<QPointF> anchor;
        if (curve && pointIndex == 1)
            anchor = points[2];
        else if (type != VLCGPath::MoveToPoint && index > 0)
            anchor = previousOnCurve;
        if (anchor) {
            const float dx = static_cast<float>(target.x() - anchor->x());
            const float dy = static_cast<float>(target.y() - anchor->y());
            // The distance from the anchor is preserved and just the direction snaps. At 50
            // degrees the quotient is about 3.33, which rounds to 3 and gives 45; at −50 degrees
            // it gives −45.
            const float radius = std::hypot(dx, dy);
            const float step = static_cast<float>(M_PI / 12);
            // The nearest multiple of 15 degrees, on either side of zero.
            const float angle = std::round(std::atan2(dy, dx) / step) * step;
            target = *anchor + QPointF(radius * std::cos(angle), radius * std::sin(angle));
        }
    }
    // Taken after the constraint, so that control points carried along shift by the distance the
    // point really moves.
    const QPointF delta = target - old;
    const bool nextIsCurve = index + 1 < count && isCurve(m_elements[static_cast<size_t>(index + 1)]);

    // Puts the partner control point straight across the centre from the new target. With coradial
    // set it takes the same distance from the centre as the moved one; otherwise it keeps its own
    // length and just turns. It writes directly into the element, so it must not be aimed at the
    // element whose local copy in points is stored afterwards.
    auto placeOpposite = [&](int element, int controlIndex, QPointF centre) {
        Element &opposite = m_elements[static_cast<size_t>(element)];
        const QPointF oldOpposite = opposite.points[controlIndex];
        opposite.points[controlIndex] = coradial
                                            ? colinearPointForPoint(target, centre)
                                            : colinearPointForPoint(target, centre, LineLength(oldOpposite, centre));
    };

    if (curve && pointIndex == 2) {
        // Both control points attached to this end point shift by the same delta: the curve's
        // second one here and the next curve's first one below. That preserves the shape of the
        // joint, so colinear and coradial have no part in this branch.
        points[1] += delta;
        points[2] = target;
        setAssociatedPoints(points, index);
        if (nextIsCurve)
            m_elements[static_cast<size_t>(index + 1)].points[0] += delta;
        return;
    }
    if (curve && pointIndex == 1) {
        if (colinear) {
            int opposite = -1;
            // The partner of a second control point is the next curve's first. At the end of a
            // closed subpath the joint wraps round: with move 0, curves 1 and 2 and close 3,
            // dragging the second control point of curve 2 turns the first one of curve 1.
            if (nextIsCurve) {
                opposite = index + 1;
            } else if (subpathContainingElementIsClosed(index) && lastDrawingElementOfSubpath(index) == index) {
                const int start = subpathStartingElementForElement(index);
                if (start >= 0 && start + 1 < count && isCurve(m_elements[static_cast<size_t>(start + 1)]))
                    opposite = start + 1;
            }
            // In a closed subpath made of one curve, the wrapped partner belongs to this same
            // element. It is left alone, as the points stored below still hold the old value for
            // it.
            if (opposite >= 0 && opposite != index)
                placeOpposite(opposite, 0, points[2]);
        }
        points[1] = target;
        setAssociatedPoints(points, index);
        return;
    }
    if (curve && pointIndex == 0) {
        // The mirror case: the partner is the second control point of the curve before. If a move
        // comes before and the subpath is closed, it is that of the subpath's last curve instead.
        if (colinear && index > 0) {
            int opposite = -1;
            const Element &previous = m_elements[static_cast<size_t>(index - 1)];
            if (isCurve(previous)) {
                opposite = index - 1;
            } else if (previous.type == VLCGPath::MoveToPoint && subpathContainingElementIsClosed(index)) {
                const int last = lastDrawingElementOfSubpath(index);
                // Requiring last to lie beyond index leaves out a subpath of one curve, where the
                // partner would be in the very element being edited.
                if (last > index && isCurve(m_elements[static_cast<size_t>(last)]))
                    opposite = last;
            }
            if (opposite >= 0)
                placeOpposite(opposite, 1, previousOnCurve);
        }
        points[0] = target;
        setAssociatedPoints(points, index);
        return;
    }

    // A move or a line point.
    points[0] = target;
    setAssociatedPoints(points, index);
    // The next curve's first control point belongs to this point and keeps its offset from it.
    if (nextIsCurve)
        m_elements[static_cast<size_t>(index + 1)].points[0] += delta;
    // Dragging the start also sends the last drawn point to the same target. If that element is a
    // curve, the nested call shifts its second control point too, and a curve after the move has
    // had its first one shifted just above.
    if (type == VLCGPath::MoveToPoint && depth == 1 && subpathContainingElementIsClosed(index)) {
        const int last = lastDrawingElementOfSubpath(index);
        if (last > index) {
            const int lastIndex = isCurve(m_elements[static_cast<size_t>(last)]) ? 2 : 0;
            // Unconstrained: the closing point must land exactly on the start.
            moveControlPoint(partcodeForElementControlPoint(last, lastIndex), target, colinear, coradial, false,
                             depth + 1);
        }
    }
}

// Returns a copy without one on-curve point and joins its neighbours. The part code must name an
// end point; for a curve's control point, or an element out of range, the path comes back
// unchanged.
VLBezierPath VLBezierPath::deleteControlPointForPartcode(int partcode) const
{
    const int removed = elementIndexForPartcode(partcode);
    const int pointIndex = arrayIndexForPartcode(partcode);
    if (removed < 0 || removed >= elementCount())
        return *this;
    const Element &gone = m_elements[static_cast<size_t>(removed)];
    if (isCurve(gone) ? pointIndex != 2 : pointIndex != 0)
        return *this;

    // Starting from a copy, not from a new path, lets any state that removeAllPoints leaves alone
    // carry over to the result.
    VLBezierPath result = *this;
    result.removeAllPoints();
    for (int i = 0; i < elementCount(); ++i) {
        if (i == removed)
            continue;
        const Element &element = m_elements[static_cast<size_t>(i)];
        // With the first element gone the path still has to begin with a move, so the next element
        // turns into one at its end point and its segment disappears.
        if (i == removed + 1 && removed == 0 && element.type != VLCGPath::CloseSubpath) {
            result.moveToPoint(isCurve(element) ? element.points[2] : element.points[0]);
        } else if (i == removed + 1 && isCurve(element)) {
            // The joined curve takes its first control point from the removed element and its
            // second from the one that stays. When both were curves, it thus leaves the earlier
            // point and reaches the later one in the original directions.
            result.curveToPoint(element.points[2], gone.points[0], element.points[1]);
        } else {
            result.append(element.type, element.points[0], element.points[1], element.points[2]);
        }
    }
    return result;
}

std::optional<VLBezierPath> VLBezierPath::insertControlPointAtPoint(QPointF, float, int) const
{
    return std::nullopt;
}

int VLBezierPath::elementHitByPoint(QPointF, float, float *) const
{
    return -1;
}

int VLBezierPath::elementHitByPoint(QPointF, float, float *, QPointF *) const
{
    return -1;
}

// --- Elements and subpaths ------------------------------------------------------------

QRectF VLBezierPath::boundingBoxForElement(int element) const
{
    QPointF points[3];
    const int type = elementAtIndex(element, points);
    const QPointF previous = element > 0 ? _endPointForSegment(element - 1) : QPointF();
    switch (type) {
    case VLCGPath::AddLineToPoint:
        return NSRectFromTwoPoints(previous, points[0]);
    case VLCGPath::CloseSubpath: {
        const int start = subpathStartingElementForElement(element);
        const QPointF startPoint = start >= 0 ? m_elements[static_cast<size_t>(start)].points[0] : QPointF();
        return NSRectFromTwoPoints(previous, startPoint);
    }
    case VLCGPath::AddCurveToPoint: {
        // The box spans the start, both control points and the end. A cubic curve lies within the
        // hull of those four points, so the box contains it but can be larger than the curve
        // itself.
        float minX = static_cast<float>(previous.x());
        float maxX = minX;
        float minY = static_cast<float>(previous.y());
        float maxY = minY;
        for (const QPointF &p : points) {
            minX = std::min(minX, static_cast<float>(p.x()));
            maxX = std::max(maxX, static_cast<float>(p.x()));
            minY = std::min(minY, static_cast<float>(p.y()));
            maxY = std::max(maxY, static_cast<float>(p.y()));
        }
        return QRectF(minX, minY, maxX - minX, maxY - minY);
    }
    default:
        return QRectF(0, 0, 0, 0);
    }
}

// Returns the first element whose box, widened by the tolerance on each side, holds the point, or
// -1. This is a test of boxes, not of distance to the drawn line: a long diagonal line matches
// anywhere in its rectangle.
int VLBezierPath::elementBoundsContainsPoint(QPointF point, float tolerance) const
{
    for (int i = 0; i < elementCount(); ++i) {
        // A move has no extent; its zero rectangle would catch points near the
        // origin.
        if (m_elements[static_cast<size_t>(i)].type == VLCGPath::MoveToPoint)
            continue;
        // A horizontal or vertical line has a box without height or width; the margin is what
        // makes it practical to hit.
        const QRectF box = boundingBoxForElement(i).adjusted(-tolerance, -tolerance, tolerance, tolerance);
        if (point.x() >= box.left() && point.x() <= box.right() && point.y() >= box.top() && point.y() <= box.bottom())
            return i;
    }
    return -1;
}

// Searches backwards for the nearest move, the element itself included. An index past the end is
// treated as the last element; a negative one, or a path with no move before it, gives -1.
int VLBezierPath::subpathStartingElementForElement(int element) const
{
    if (element < 0)
        return -1;
    for (int i = std::min(element, elementCount() - 1); i >= 0; --i) {
        if (m_elements[static_cast<size_t>(i)].type == VLCGPath::MoveToPoint)
            return i;
    }
    return -1;
}

int VLBezierPath::subpathEndingElementForElement(int element) const
{
    const int count = elementCount();
    if (count == 0)
        return -1;
    // The search begins after the element, so a move passed in counts as the start of its own
    // subpath and not as the end of the one before.
    for (int i = std::max(element, 0) + 1; i < count; ++i) {
        if (m_elements[static_cast<size_t>(i)].type == VLCGPath::MoveToPoint)
            return i - 1;
    }
    return count - 1;
}

// A subpath counts as closed if a close follows or is the element itself, or if its last point
// equals its first exactly. A triangle drawn with three lines back to the start is therefore
// closed even without a close element.
bool VLBezierPath::subpathContainingElementIsClosed(int element) const
{
    if (element < 0 || element >= elementCount())
        return false;
    // Only this subpath's elements count: a close in a later subpath says
    // nothing about this one.
    const int end = subpathEndingElementForElement(element);
    for (int i = element; i <= end; ++i) {
        if (m_elements[static_cast<size_t>(i)].type == VLCGPath::CloseSubpath)
            return true;
    }
    const int start = subpathStartingElementForElement(element);
    // A subpath of one lone move would otherwise compare its point with itself and pass as closed.
    if (start < 0 || end <= start)
        return false;
    return flexiSamePoint(_endPointForSegment(end), m_elements[static_cast<size_t>(start)].points[0]);
}

// Where the pen stands after the element. An index out of range gives the origin and does not
// raise, so callers that need to tell the difference must check the index themselves.
QPointF VLBezierPath::_endPointForSegment(int element) const
{
    if (element < 0 || element >= elementCount())
        return QPointF();
    const Element &e = m_elements[static_cast<size_t>(element)];
    switch (e.type) {
    case VLCGPath::MoveToPoint:
    case VLCGPath::AddLineToPoint:
        return e.points[0];
    case VLCGPath::AddCurveToPoint:
        return e.points[2];
    case VLCGPath::CloseSubpath: {
        // Back to where this subpath began (the path's first point only when
        // the path has one subpath).
        const int start = subpathStartingElementForElement(element);
        return start >= 0 ? m_elements[static_cast<size_t>(start)].points[0] : QPointF();
    }
    default:
        return QPointF();
    }
}

// The point from which an element starts. Element 0 has to be a move and returns its own point. An
// element straight after a close raises, although _endPointForSegment would give the subpath's
// start there.
QPointF VLBezierPath::currentpointForSegment(int element) const
{
    QPointF points[3];
    const int type = elementAtIndex(element, points);
    if (element == 0) {
        if (type != VLCGPath::MoveToPoint)
            raiseNoCurrentPoint(element);
        return points[0];
    }
    if (m_elements[static_cast<size_t>(element - 1)].type == VLCGPath::CloseSubpath)
        raiseNoCurrentPoint(element);
    return _endPointForSegment(element - 1);
}

// --- Positions along the path -----------------------------------------------------------

float VLBezierPath::getPositionForPoint(QPointF point) const
{
    float position = 0;
    const int segment = _segmentHitByPoint(point, &position, 5);
    if (segment == 0)
        return 0.5f;
    if (segment < 0)
        return -1;
    const float total = length();
    // Guards the division below when every segment has zero length.
    if (total == 0)
        return 0;
    // Leaves elements 0 to segment − 1, whose length is the distance travelled before the hit
    // segment begins.
    const float before = bezierPathByRemovingTrailingElements(elementCount() - segment).length();
    const QPointF from = _endPointForSegment(segment - 1);
    const Element &hit = m_elements[static_cast<size_t>(segment)];
    const QPointF to = hit.type == VLCGPath::CloseSubpath ? _endPointForSegment(segment) : hit.points[0];
    return (before + LineLength(from, to) * position) / total;
}

// Tests each segment and returns the index of the closest hit, with the place along it in
// position. Index 0 is the opening move and can't be hit, so 0 is free to mean a path without one;
// -1 means no hit, and position is then left untouched.
int VLBezierPath::_segmentHitByPoint(QPointF point, float *position, float padding) const
{
    if (m_elements.empty() || m_elements.front().type != VLCGPath::MoveToPoint)
        return 0;
    if (elementCount() == 1)
        return -1;
    int best = -1;
    float bestFit = 10000000.0f;
    float bestPosition = 0;
    QPointF current = m_elements.front().points[0];
    QPointF start = current;
    for (int i = 1; i < elementCount(); ++i) {
        const Element &element = m_elements[static_cast<size_t>(i)];
        float hitPosition = 0;
        float fit = 0;
        bool hit = false;
        switch (element.type) {
        case VLCGPath::MoveToPoint:
            current = start = element.points[0];
            // Continues the loop, not the switch: a move draws nothing, so it must not reach the
            // comparison below.
            continue;
        case VLCGPath::AddLineToPoint:
            hit = _straightLineHit(current, element.points[0], point, &hitPosition, padding, &fit);
            current = element.points[0];
            break;
        case VLCGPath::AddCurveToPoint:
            hit = _curvedLineHit(point, current, element.points[2], element.points[0], element.points[1], &hitPosition,
                                 padding, &fit);
            current = element.points[2];
            break;
        case VLCGPath::CloseSubpath:
            hit = _straightLineHit(current, start, point, &hitPosition, padding, &fit);
            current = start;
            break;
        default:
            break;
        }
        // The fit is a squared distance, so smaller is closer. The strict comparison keeps the
        // earlier segment on a tie, such as a corner shared by two lines.
        if (hit && fit < bestFit) {
            best = i;
            bestFit = fit;
            bestPosition = hitPosition;
        }
    }
    if (best >= 0 && position)
        *position = bestPosition;
    return best;
}

bool VLBezierPath::_straightLineHit(QPointF startPoint, QPointF endPoint, QPointF point, float *position,
                                    float padding) const
{
    return _straightLineHit(startPoint, endPoint, point, position, padding, nullptr);
}

// Projects the point on the line and accepts it when it lies close enough and between the ends. On
// a line from (0,0) to (10,0) with width 2 and padding 5, the point (4,3) has a squared distance
// of 9 against a reach of 6 squared, 36, and its position is 0.4.
bool VLBezierPath::_straightLineHit(QPointF startPoint, QPointF endPoint, QPointF point, float *position, float padding,
                                    float *fitError) const
{
    if (!position)
        return false;
    // Half the line width reaches the edge of the drawn stroke; the padding is added outside that.
    const float reach = static_cast<float>(m_lineWidth) / 2 + padding;
    const float segmentLength = LineLength(startPoint, endPoint);
    float along = 0;
    float fit = 0;
    if (segmentLength == 0) {
        // A segment without length is a point: no direction to project on.
        fit = distSquared(point, startPoint);
    } else {
        const QPointF unit = (endPoint - startPoint) / segmentLength;
        // The signed distance along the line from its start: negative before the start, greater
        // than the length beyond the end.
        const float offset = dotProd(point - startPoint, unit);
        fit = distSquared(point, startPoint + unit * offset);
        along = offset / segmentLength;
    }
    // Both sides are squared, which avoids a square root. A point exactly at the reach is not a
    // hit.
    if (reach * reach <= fit)
        return false;
    *position = along;
    // By now position has been written, so after a false return it can hold a value outside 0 to
    // 1. The return value must be checked first.
    if (along < 0 || along > 1)
        return false;
    if (fitError)
        *fitError = fit;
    return true;
}

bool VLBezierPath::_curvedLineHit(QPointF, QPointF, QPointF, QPointF, QPointF, float *, float) const
{
    return false;
}

bool VLBezierPath::_curvedLineHit(QPointF, QPointF, QPointF, QPointF, QPointF, float *, float, float *) const
{
    return false;
}

QPointF VLBezierPath::getPointForPosition(float, float) const
{
    return QPointF();
}

float VLBezierPath::getNormalForPosition(float) const
{
    return 0;
}

// --- Simplifying and offsetting ---------------------------------------------------------

std::optional<VLBezierPath> VLBezierPath::bezierPathBySimplifyingWithTolerance(float tolerance) const
{
    if (elementCount() < 2)
        return std::nullopt;
    std::vector<QPointF> points;
    points.reserve(m_elements.size());
    for (int i = 0; i < elementCount(); ++i) {
        const Element &element = m_elements[static_cast<size_t>(i)];
        points.push_back(element.type == VLCGPath::CloseSubpath ? _endPointForSegment(i) : element.points[0]);
    }
    QList<QPointF> kept;
    // simplifyPath appends interior points alone, so both ends are added here. The order of these
    // three steps is the order of the points in the result.
    kept.append(points.front());
    simplifyPath(points, tolerance, kept, 0, static_cast<int>(points.size()) - 1);
    kept.append(points.back());

    VLBezierPath result;
    result.moveToPoint(kept.front());
    for (qsizetype i = 1; i < kept.size(); ++i)
        result.lineToPoint(kept[i]);
    return result;
}

// Recursive thinning in the manner of Ramer–Douglas–Peucker: find the point farthest from the
// chord between the two ends, keep it if it is far enough, then treat both halves alike. The
// chosen point lies strictly between the ends, so each range is shorter than the last and the
// recursion stops.
void VLBezierPath::simplifyPath(const std::vector<QPointF> &points, float tolerance, QList<QPointF> &intoArray,
                                int startingAt, int endingAt)
{
    if (startingAt < 0 || endingAt >= static_cast<int>(points.size()) || endingAt - startingAt <= 1)
        return;
    const QPointF a = points[static_cast<size_t>(startingAt)];
    const QPointF b = points[static_cast<size_t>(endingAt)];
    const QPointF ab = vecMin(b, a);
    const float abSquared = normSquared(ab);
    // Below any possible distance, so that even a point lying exactly on the chord is picked as a
    // candidate.
    float largest = -1;
    int farthest = -1;
    for (int i = startingAt + 1; i < endingAt; ++i) {
        const QPointF p = points[static_cast<size_t>(i)];
        float distance = 0;
        // The ends coincide, as in a closed outline. There is no chord to project on, and dividing
        // by its squared length would fail, so the distance to the shared end is used.
        if (abSquared == 0) {
            distance = distSquared(p, a);
        } else {
            // Position of the projection along the chord, 0 at a and 1 at b. Outside that range
            // the nearest place on the chord is one of its ends.
            const float t = dotProd(vecMin(p, a), ab) / abSquared;
            if (t < 0) {
                distance = distSquared(p, a);
            } else if (t > 1) {
                distance = distSquared(p, b);
            } else {
                const QPointF foot = a + ab * t;
                distance = distSquared(p, QPointF(std::round(foot.x()), std::round(foot.y())));
            }
        }
        if (distance > largest) {
            largest = distance;
            farthest = i;
        }
    }
    if (farthest < 0 || !(largest > std::sqrt(tolerance)))
        return;
    // The left half, the point itself and then the right half: this order keeps the output in path
    // order without sorting.
    simplifyPath(points, tolerance, intoArray, startingAt, farthest);
    intoArray.append(points[static_cast<size_t>(farthest)]);
    simplifyPath(points, tolerance, intoArray, farthest, endingAt);
}

// Builds a line parallel to the path at the given distance. The path is flattened to points, each
// point gets a direction and a shifted drawing point, and a walk over these joins the drawing
// points while skipping stretches where the shifted line would fold back on itself.
VLBezierPath VLBezierPath::bezierPathOffsetVerticallyBy(float offset, bool) const
{
    // The flatness follows the offset so that the offset curve stays smooth;
    // it is set on a copy, never as the process-wide default.
    VLBezierPath source = *this;
    // The flatness shrinks as the offset grows: an offset of 5 gives 0.1, an offset of 50 gives
    // 0.01.
    source.setFlatness(0.5 / std::fabs(offset));
    const VLBezierPath flat = source.bezierPathByFlatteningPath();

    std::vector<QPointF> points;
    for (int i = 0; i < flat.elementCount(); ++i) {
        const Element &element = flat.m_elements[static_cast<size_t>(i)];
        points.push_back(element.type == VLCGPath::CloseSubpath ? flat._endPointForSegment(i) : element.points[0]);
    }
    VLBezierPath result;
    const int n = static_cast<int>(points.size());
    if (n == 0)
        return result;

    const float twoPi = static_cast<float>(2 * M_PI);
    std::vector<VLAngleAndPointHolder> holders(static_cast<size_t>(n));
    holders[0].setBasePoint(points[0]);
    // The first point has no segment before it, so it takes angle 0. The general formula below
    // gives the same shift for that angle, straight along y by minus the offset.
    holders[0].setDrawPoint(QPointF(points[0].x(), points[0].y() - offset));
    holders[0].setAngle(0);
    for (int j = 1; j < n; ++j) {
        const QPointF p = points[static_cast<size_t>(j)];
        const QPointF q = points[static_cast<size_t>(j - 1)];
        const float dx = static_cast<float>(p.x() - q.x());
        const float dy = static_cast<float>(p.y() - q.y());
        float angle = static_cast<float>(M_PI_2 - calculateAngleFromVertical(dx, dy));
        // Brings negative angles up by a full turn, because the comparison in the walk below works
        // with angles counted from 0 upwards.
        if (angle < 0)
            angle += twoPi;
        VLAngleAndPointHolder &holder = holders[static_cast<size_t>(j)];
        holder.setBasePoint(p);
        holder.setAngle(angle);
        // The shift (sin, −cos) is at right angles to the direction (cos, sin). At angle 0 with
        // offset 5, the point (10,0) is drawn at (10,−5).
        holder.setDrawPoint(QPointF(p.x() + offset * std::sin(angle), p.y() - offset * std::cos(angle)));
    }

    const float halfPi = static_cast<float>(M_PI_2);
    const float threeHalfPi = static_cast<float>(3 * M_PI_2);
    result.moveToPoint(holders[0].drawPoint());
    int i = 0;
    const int last = n - 1;
    for (;;) {
        const VLAngleAndPointHolder &current = holders[static_cast<size_t>(i)];
        // Searches from the far end back, so the first match is the longest stretch that can be
        // skipped. At k equal to i the angles are the same and the strict comparison fails, so a
        // match moves the walk forward.
        for (int k = last; k >= i; --k) {
            const VLAngleAndPointHolder &other = holders[static_cast<size_t>(k)];
            const QPointF crossing = current.intersectionPointWith(other);
            float currentAngle = current.angle();
            float otherAngle = other.angle();
            // Angles on either side of the zero direction must be compared across the wrap. With
            // 10 and 350 degrees, the 10 becomes 370, a difference of 20 and not of −340. The next
            // test does the same for the opposite order.
            if (currentAngle <= halfPi && otherAngle >= threeHalfPi)
                currentAngle += twoPi;
            if (otherAngle <= halfPi && currentAngle >= threeHalfPi)
                otherAngle += twoPi;
            // A fold is recognised when the crossing lies within the offset of both base points
            // and the direction has turned back between them. The walk then resumes just after the
            // far point, held to the last index.
            if (offset >= LineLength(crossing, current.basePoint()) && offset >= LineLength(crossing, other.basePoint())
                && currentAngle > otherAngle) {
                i = std::min(k + 1, last);
                break;
            }
        }
        result.lineToPoint(holders[static_cast<size_t>(i)].drawPoint());
        if (i == last)
            break;
        ++i;
        // Reaching the last point here ends the walk at once, so its drawing point is added before
        // leaving and the result runs to the end of the path.
        if (i == last) {
            result.lineToPoint(holders[static_cast<size_t>(last)].drawPoint());
            break;
        }
    }
    return result;
}

// --- Vector helpers ------------------------------------------------------------------

QPointF VLBezierPath::vecMin(QPointF a, QPointF b)
{
    return a - b;
}

// Calculated in double precision and narrowed at the end, so the rounding to float happens once.
float VLBezierPath::dotProd(QPointF a, QPointF b)
{
    return static_cast<float>(a.x() * b.x() + a.y() * b.y());
}

float VLBezierPath::normSquared(QPointF a)
{
    return dotProd(a, a);
}

// A squared distance: limits compared with it have to be squared as well, as _straightLineHit does
// with its reach.
float VLBezierPath::distSquared(QPointF a, QPointF b)
{
    return normSquared(vecMin(a, b));
}

// The point at the given radius on the far side of the centre. For (3,4) about the origin with
// radius 10 it is (−6,−8), up to rounding. If point and centre coincide, atan2 gives 0 and the
// result lies at the radius in the negative x direction.
QPointF VLBezierPath::colinearPointForPoint(QPointF point, QPointF centrePoint, float radius)
{
    const float angle =
        std::atan2(static_cast<float>(point.y() - centrePoint.y()), static_cast<float>(point.x() - centrePoint.x()));
    const float opposite = angle + static_cast<float>(M_PI);
    return centrePoint + QPointF(radius * std::cos(opposite), radius * std::sin(opposite));
}

// Uses the point's own distance as the radius, which mirrors it through the centre: (3,4) about
// the origin becomes (−3,−4).
QPointF VLBezierPath::colinearPointForPoint(QPointF point, QPointF centrePoint)
{
    return colinearPointForPoint(point, centrePoint, LineLength(point, centrePoint));
}
