/*
 * Builds, measures, converts and draws paths made of moves, lines, cubic curves and closes. The
 * drawing calls funnel into append, which keeps the element list well formed and remembers where
 * the current subpath began; that start and the last element together give the current point.
 * Queries such as the bounds walk the elements while tracking the point each curve starts from,
 * since an element stores only where it goes. Reversing and flattening copy the path for its
 * settings, empty the copy and rebuild it through the same drawing calls. Painting goes through a
 * QPainterPath and a QPen derived from the stored settings.
 */
#include "foundation/VLBezierPath.h"

#include "foundation/VLPathSinks.h"

#include "platform/VLException.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Atomic so that threads may create paths while another changes the default. A path reads it once,
// in its constructor, so a change leaves existing paths as they are.
std::atomic<double> g_defaultFlatness{0.6};

// Flattening stops dividing here whatever the flatness: 2^10 lines per curve
// are far below any visible error.
constexpr int kMaximumFlatteningDepth = 10;
// Length of a Bézier handle for a quarter circle of radius 1, that is 4/3 · tan(90°/4). A circle
// of radius 100 gets handles about 55.23 long.
constexpr double kQuarterCircleHandle = 0.55228474983079356;

// Exact on purpose: QPointF's own == is a fuzzy comparison and would merge points that merely lie
// close together.
bool samePoint(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

// Cross product divided by the chord's length, which is the distance to the endless line through a
// and b: (3, 4) against (0, 0)–(10, 0) gives 40/10 = 4. When both ends coincide there is no line,
// so the distance to that one point is taken.
double distanceToChord(QPointF point, QPointF a, QPointF b)
{
    const QPointF chord = b - a;
    const double length = std::hypot(chord.x(), chord.y());
    const QPointF offset = point - a;
    if (length == 0)
        return std::hypot(offset.x(), offset.y());
    return std::fabs(chord.x() * offset.y() - chord.y() * offset.x()) / length;
}

// Appends the end points of the lines that replace the curve, in order and without p0, which the
// caller already has. A curve counts as flat once both control points lie within the flatness of
// the chord; otherwise it is halved and each half treated the same way. Control points that are
// not finite end the recursion at once, as their distances would never pass the test and each
// branch would run to the full depth.
void flattenCurve(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double flatness, int depth, std::vector<QPointF> &out)
{
    const bool flat = distanceToChord(p1, p0, p3) <= flatness && distanceToChord(p2, p0, p3) <= flatness;
    if (flat || depth >= kMaximumFlatteningDepth || !std::isfinite(p1.x() + p1.y() + p2.x() + p2.y())) {
        out.push_back(p3);
        return;
    }
    // De Casteljau's halving at t = 0.5: repeated midpoints give the control points of both
    // halves, which meet in m. For (0, 0), (0, 4), (4, 4), (4, 0) the halves meet at (2, 3). The
    // first half must be done first to keep the points in order.
    const QPointF l1 = (p0 + p1) / 2;
    const QPointF q = (p1 + p2) / 2;
    const QPointF r2 = (p2 + p3) / 2;
    const QPointF l2 = (l1 + q) / 2;
    const QPointF r1 = (q + r2) / 2;
    const QPointF m = (l2 + r1) / 2;
    flattenCurve(p0, l1, l2, m, flatness, depth + 1, out);
    flattenCurve(m, r1, r2, p3, flatness, depth + 1, out);
}

// Parameters in (0, 1) where one coordinate of the cubic has a turning point.
void curveExtrema(double a, double b, double c, double d, std::vector<double> &ts)
{
    // Derivative / 3: (b − a)(1 − t)² + 2(c − b)(1 − t)t + (d − c)t²
    const double qa = (b - a) - 2 * (c - b) + (d - c);
    const double qb = 2 * ((c - b) - (b - a));
    const double qc = b - a;
    // Without a square term the derivative is a straight line with at most one root, and the
    // quadratic formula would divide by almost zero. For 0, 4, 4, 0 the terms are qa = 0, qb = −8
    // and qc = 4, so t = 0.5.
    if (std::fabs(qa) < 1e-12) {
        if (std::fabs(qb) > 1e-12)
            ts.push_back(-qc / qb);
        return;
    }
    const double discriminant = qb * qb - 4 * qa * qc;
    if (discriminant < 0)
        return;
    const double root = std::sqrt(discriminant);
    // Roots are handed over unfiltered, so the caller has to discard those outside the curve's
    // range.
    ts.push_back((-qb + root) / (2 * qa));
    ts.push_back((-qb - root) / (2 * qa));
}

QPointF cubicAt(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t)
{
    const double s = 1 - t;
    return p0 * (s * s * s) + p1 * (3 * s * s * t) + p2 * (3 * s * t * t) + p3 * (t * t * t);
}

void include(QPointF point, bool &any, double &minX, double &minY, double &maxX, double &maxY)
{
    // The first point sets all four limits; starting from zeros would wrongly pull the origin into
    // the box.
    if (!any) {
        minX = maxX = point.x();
        minY = maxY = point.y();
        any = true;
        return;
    }
    minX = std::min(minX, point.x());
    maxX = std::max(maxX, point.x());
    minY = std::min(minY, point.y());
    maxY = std::max(maxY, point.y());
}

} // namespace

VLBezierPath::VLBezierPath() : m_flatness(g_defaultFlatness.load()) {}

VLBezierPath VLBezierPath::bezierPathWithRect(const QRectF &rect)
{
    VLBezierPath path;
    path.appendBezierPathWithRect(rect);
    return path;
}

VLBezierPath VLBezierPath::bezierPathWithOvalInRect(const QRectF &rect)
{
    VLBezierPath path;
    path.appendBezierPathWithOvalInRect(rect);
    return path;
}

VLBezierPath VLBezierPath::bezierPathWithPainterPath(const QPainterPath &source)
{
    VLBezierPath path;
    QPointF start;
    int subpathElements = 0;
    // QPainterPath has no close element: closing merely leads a line back to the start. A subpath
    // that ends exactly where it began is therefore taken as closed, provided something was drawn
    // after the move. This has to run before each new move and once more after the loop, for the
    // last subpath.
    auto closeIfBackAtStart = [&] {
        if (subpathElements > 1 && samePoint(path.currentPoint(), start))
            path.closePath();
    };
    const int count = source.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = source.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement:
            closeIfBackAtStart();
            start = QPointF(element.x, element.y);
            path.moveToPoint(start);
            subpathElements = 1;
            break;
        case QPainterPath::LineToElement:
            path.lineToPoint(QPointF(element.x, element.y));
            ++subpathElements;
            break;
        case QPainterPath::CurveToElement:
            // Qt stores a curve as three entries in a row: the first control point, the second one
            // and the end. All three are consumed here, hence the extra step of 2 after the two
            // data entries are read; a curve cut short at the end of the list is left out.
            if (i + 2 < count) {
                const QPainterPath::Element c2 = source.elementAt(i + 1);
                const QPainterPath::Element end = source.elementAt(i + 2);
                path.curveToPoint(QPointF(end.x, end.y), QPointF(element.x, element.y), QPointF(c2.x, c2.y));
                ++subpathElements;
            }
            i += 2;
            break;
        default:
            break;
        }
    }
    closeIfBackAtStart();
    path.setWindingRule(source.fillRule() == Qt::OddEvenFill ? EvenOddWindingRule : NonZeroWindingRule);
    return path;
}

VLBezierPath VLBezierPath::bezierPathWithCGPath(const VLCGPath &source)
{
    VLBezierPath path;
    VLPathSinks::Bezier sink{path};
    for (const VLCGPath::Element &element : source.elements()) {
        if (element.type == VLCGPath::AddQuadCurveToPoint) {
            // The exact cubic form of the quadratic curve.
            const QPointF current = path.currentPoint();
            const QPointF control = element.points[0];
            const QPointF end = element.points[1];
            // Each cubic handle reaches two thirds of the way from its end point to the quadratic
            // control point: from (0, 0) by (3, 3) to (6, 0) the handles are (2, 2) and (4, 2).
            path.curveToPoint(end, current + (control - current) * (2.0 / 3.0), end + (control - end) * (2.0 / 3.0));
            continue;
        }
        VLPathSinks::appendCubicElement(sink, element.type, element.points[0], element.points[1], element.points[2]);
    }
    return path;
}

// --- Elements ---------------------------------------------------------------------

void VLBezierPath::append(int type, QPointF p0, QPointF p1, QPointF p2)
{
    // Drawing or closing needs a current point, so on an empty path such calls are silently
    // ignored. After a close, the next line or curve first gets an explicit move to the subpath's
    // start: move A, line B, close, line C is stored as move A, line B, close, move A, line C. The
    // loops over the elements rely on this, as a close needs no tracking of its own there.
    if (type != VLCGPath::MoveToPoint) {
        if (m_elements.empty())
            return;
        if (m_elements.back().type == VLCGPath::CloseSubpath && type != VLCGPath::CloseSubpath)
            m_elements.push_back(VLCGPath::Element{VLCGPath::MoveToPoint, {m_subpathStart, {}, {}}});
    }
    VLCGPath::Element element;
    element.type = type;
    element.points[0] = p0;
    element.points[1] = p1;
    element.points[2] = p2;
    m_elements.push_back(element);
    if (type == VLCGPath::MoveToPoint)
        m_subpathStart = p0;
}

void VLBezierPath::moveToPoint(QPointF point)
{
    append(VLCGPath::MoveToPoint, point);
}

void VLBezierPath::lineToPoint(QPointF point)
{
    append(VLCGPath::AddLineToPoint, point);
}

void VLBezierPath::curveToPoint(QPointF endPoint, QPointF controlPoint1, QPointF controlPoint2)
{
    // The end point comes first in the call but is stored last, after both control points. Code
    // that reads a curve element must take points[2] as its end, whereas moves and lines keep
    // theirs in points[0].
    append(VLCGPath::AddCurveToPoint, controlPoint1, controlPoint2, endPoint);
}

void VLBezierPath::closePath()
{
    append(VLCGPath::CloseSubpath, QPointF());
}

void VLBezierPath::relativeMoveToPoint(QPointF offset)
{
    // An empty path has no current point to be relative to, so the call does nothing.
    if (!m_elements.empty())
        moveToPoint(currentPoint() + offset);
}

void VLBezierPath::relativeLineToPoint(QPointF offset)
{
    if (!m_elements.empty())
        lineToPoint(currentPoint() + offset);
}

void VLBezierPath::removeAllPoints()
{
    // Only the geometry goes; line width, dash, flatness and the other settings stay, which
    // reversing and flattening depend on.
    m_elements.clear();
    m_subpathStart = QPointF();
}

void VLBezierPath::appendBezierPath(const VLBezierPath &path)
{
    // The copy keeps the loop valid when a path is appended to itself, since append grows the very
    // vector being read. Only elements are taken over, not the other path's settings.
    const std::vector<VLCGPath::Element> elements = path.m_elements; // may be *this
    for (const VLCGPath::Element &element : elements)
        append(element.type, element.points[0], element.points[1], element.points[2]);
}

void VLBezierPath::appendBezierPathWithRect(const QRectF &rect)
{
    moveToPoint(QPointF(rect.left(), rect.top()));
    lineToPoint(QPointF(rect.right(), rect.top()));
    lineToPoint(QPointF(rect.right(), rect.bottom()));
    lineToPoint(QPointF(rect.left(), rect.bottom()));
    closePath();
}

void VLBezierPath::appendBezierPathWithOvalInRect(const QRectF &rect)
{
    const QPointF centre = rect.center();
    const double rx = rect.width() / 2;
    const double ry = rect.height() / 2;
    const double kx = rx * kQuarterCircleHandle;
    const double ky = ry * kQuarterCircleHandle;
    const double cx = centre.x();
    const double cy = centre.y();
    // Four quarter curves, starting at the largest x and heading towards larger y. The handles kx
    // and ky are scaled separately, so a rectangle that is not square gives an ellipse.
    moveToPoint(QPointF(cx + rx, cy));
    curveToPoint(QPointF(cx, cy + ry), QPointF(cx + rx, cy + ky), QPointF(cx + kx, cy + ry));
    curveToPoint(QPointF(cx - rx, cy), QPointF(cx - kx, cy + ry), QPointF(cx - rx, cy + ky));
    curveToPoint(QPointF(cx, cy - ry), QPointF(cx - rx, cy - ky), QPointF(cx - kx, cy - ry));
    curveToPoint(QPointF(cx + rx, cy), QPointF(cx + kx, cy - ry), QPointF(cx + rx, cy - ky));
    closePath();
}

void VLBezierPath::appendBezierPathWithArcWithCenter(QPointF center, double radius, double startAngle, double endAngle,
                                                     bool clockwise)
{
    // An infinite angle would keep the loops below from ever ending, and a NaN would spread into
    // the points.
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle) || !std::isfinite(radius))
        return;
    // Angles are in degrees, and the sweep is brought to the sign of the wanted direction in whole
    // turns. From 350 to 10 counter-clockwise the difference −340 becomes 20; from 10 to 350
    // clockwise 340 becomes −20. More than one turn is cut to a single one, so 0 to 720 draws 360.
    double sweep = endAngle - startAngle;
    if (clockwise) {
        while (sweep > 0)
            sweep -= 360;
        sweep = std::max(sweep, -360.0);
    } else {
        while (sweep < 0)
            sweep += 360;
        sweep = std::min(sweep, 360.0);
    }
    const double start = startAngle * M_PI / 180;
    const double total = sweep * M_PI / 180;
    const QPointF first = center + QPointF(std::cos(start), std::sin(start)) * radius;
    // On a path that already has elements the arc is joined by a straight line from the current
    // point, rather than starting a new subpath.
    if (m_elements.empty())
        moveToPoint(first);
    else
        lineToPoint(first);
    // One curve covers at most a quarter turn, where a cubic still follows a circle closely: 90°
    // takes one piece, 100° two of 50°. The small subtraction keeps a rounding error from turning
    // an exact 360° into five pieces.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(total) / M_PI_2 - 1e-9)));
    if (total == 0)
        return;
    const double step = total / pieces;
    // Carries the sign of the step, so for a clockwise arc the handles turn round along the
    // tangent without a separate case.
    const double handle = 4.0 / 3.0 * std::tan(step / 4) * radius;
    double angle = start;
    for (int i = 0; i < pieces; ++i) {
        const double next = angle + step;
        const QPointF from = center + QPointF(std::cos(angle), std::sin(angle)) * radius;
        const QPointF to = center + QPointF(std::cos(next), std::sin(next)) * radius;
        const QPointF c1 = from + QPointF(-std::sin(angle), std::cos(angle)) * handle;
        const QPointF c2 = to - QPointF(-std::sin(next), std::cos(next)) * handle;
        curveToPoint(to, c1, c2);
        angle = next;
    }
}

int VLBezierPath::elementAtIndex(int index, QPointF *points) const
{
    if (index < 0 || index >= elementCount())
        VLException::raise(
            QStringLiteral("NSRangeException"),
            QStringLiteral("Element index %1 out of bounds (%2 elements)").arg(index).arg(elementCount()));
    const VLCGPath::Element &element = m_elements[static_cast<size_t>(index)];
    // The caller's array must have room for three points whatever the element type, as all three
    // are written.
    if (points) {
        for (int i = 0; i < 3; ++i)
            points[i] = element.points[i];
    }
    return element.type;
}

void VLBezierPath::setAssociatedPoints(const QPointF *points, int index)
{
    // Called only for its range check, before the element is accessed directly.
    elementAtIndex(index);
    VLCGPath::Element &element = m_elements[static_cast<size_t>(index)];
    // Reads as many points as the element type uses: three for a curve, in stored order with the
    // end last, none for a close, one for a move or line.
    const int count = element.type == VLCGPath::AddCurveToPoint ? 3 : element.type == VLCGPath::CloseSubpath ? 0 : 1;
    for (int i = 0; i < count; ++i)
        element.points[i] = points[i];
    if (element.type == VLCGPath::MoveToPoint) {
        // A later drawing call after a close returns to the latest move.
        for (int i = elementCount() - 1; i >= 0; --i) {
            if (m_elements[static_cast<size_t>(i)].type == VLCGPath::MoveToPoint) {
                m_subpathStart = m_elements[static_cast<size_t>(i)].points[0];
                break;
            }
        }
    }
}

QPointF VLBezierPath::currentPoint() const
{
    if (m_elements.empty())
        return QPointF();
    const VLCGPath::Element &last = m_elements.back();
    switch (last.type) {
    case VLCGPath::AddCurveToPoint:
        return last.points[2];
    case VLCGPath::CloseSubpath:
        // A close leads back to where its subpath began, and the element itself holds no point.
        return m_subpathStart;
    default:
        return last.points[0];
    }
}

QRectF VLBezierPath::bounds() const
{
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    QPointF current;
    for (const VLCGPath::Element &element : m_elements) {
        switch (element.type) {
        case VLCGPath::MoveToPoint:
        case VLCGPath::AddLineToPoint:
            include(element.points[0], any, minX, minY, maxX, maxY);
            current = element.points[0];
            break;
        case VLCGPath::AddCurveToPoint: {
            const QPointF p1 = element.points[0];
            const QPointF p2 = element.points[1];
            const QPointF p3 = element.points[2];
            // The box is built from the curve's end and its turning points, not its control
            // points: (0, 0), (0, 4), (4, 4), (4, 0) reaches only y = 3, at t = 0.5. The start
            // needs no adding, as the element before it already did so.
            include(p3, any, minX, minY, maxX, maxY);
            std::vector<double> ts;
            curveExtrema(current.x(), p1.x(), p2.x(), p3.x(), ts);
            curveExtrema(current.y(), p1.y(), p2.y(), p3.y(), ts);
            for (double t : ts) {
                if (t > 0 && t < 1)
                    include(cubicAt(current, p1, p2, p3, t), any, minX, minY, maxX, maxY);
            }
            current = p3;
            break;
        }
        // A close adds no new extent, since its line joins two points already included. The
        // current point may stay stale, because append puts a move before any later line or curve.
        default:
            break;
        }
    }
    if (!any)
        return QRectF();
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

QRectF VLBezierPath::controlPointBounds() const
{
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const VLCGPath::Element &element : m_elements) {
        const int count = element.type == VLCGPath::AddCurveToPoint ? 3
                          : element.type == VLCGPath::CloseSubpath  ? 0
                                                                    : 1;
        // Takes control points as they are, which is cheaper than solving for turning points and
        // gives a box that encloses the curve but may be larger than it.
        for (int i = 0; i < count; ++i)
            include(element.points[i], any, minX, minY, maxX, maxY);
    }
    if (!any)
        return QRectF();
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

void VLBezierPath::transformUsingAffineTransform(const QTransform &transform)
{
    for (VLCGPath::Element &element : m_elements) {
        for (QPointF &point : element.points)
            point = transform.map(point);
    }
    // The remembered start has to move along with the elements, or a line drawn after a close
    // would return to the old place.
    m_subpathStart = transform.map(m_subpathStart);
}

VLBezierPath VLBezierPath::bezierPathByReversingPath() const
{
    // Copying first carries over the settings; only the elements are then built anew.
    VLBezierPath reversed = *this;
    reversed.removeAllPoints();

    // Subpaths as [first, last] element ranges, each starting with a move.
    struct Range
    {
        int first;
        int last;
    };
    std::vector<Range> subpaths;
    for (int i = 0; i < elementCount(); ++i) {
        if (m_elements[static_cast<size_t>(i)].type == VLCGPath::MoveToPoint || subpaths.empty())
            subpaths.push_back({i, i});
        else
            subpaths.back().last = i;
    }

    // The subpaths are walked from last to first, so that their order is reversed along with their
    // direction.
    for (auto range = subpaths.rbegin(); range != subpaths.rend(); ++range) {
        const VLCGPath::Element &head = m_elements[static_cast<size_t>(range->first)];
        if (head.type != VLCGPath::MoveToPoint)
            continue;
        const QPointF start = head.points[0];
        int last = range->last;
        const bool closed = m_elements[static_cast<size_t>(last)].type == VLCGPath::CloseSubpath;
        if (closed)
            --last;
        // The on-curve point each drawing element starts from.
        std::vector<QPointF> from(static_cast<size_t>(last - range->first + 1));
        QPointF current = start;
        for (int i = range->first; i <= last; ++i) {
            // Reversed, an element ends where it used to start, and that point is found only in
            // the element before it. It is noted here in a forward pass.
            from[static_cast<size_t>(i - range->first)] = current;
            const VLCGPath::Element &element = m_elements[static_cast<size_t>(i)];
            current = element.type == VLCGPath::AddCurveToPoint ? element.points[2] : element.points[0];
        }
        const QPointF end = current;
        if (closed) {
            // Keep the start; the implicit closing line is walked first.
            reversed.moveToPoint(start);
            // A closed path A, B, C becomes A, C, B, A and a close: the line that closing drew
            // implicitly from C to A is now the first one and must be drawn explicitly, unless the
            // last point already lies on the start. An open path A, B, C simply becomes C, B, A.
            if (!samePoint(end, start))
                reversed.lineToPoint(end);
        } else {
            reversed.moveToPoint(end);
        }
        for (int i = last; i > range->first; --i) {
            const VLCGPath::Element &element = m_elements[static_cast<size_t>(i)];
            const QPointF target = from[static_cast<size_t>(i - range->first)];
            // Swapping the two control points makes the curve run the same shape backwards.
            if (element.type == VLCGPath::AddCurveToPoint)
                reversed.curveToPoint(target, element.points[1], element.points[0]);
            else
                reversed.lineToPoint(target);
        }
        if (closed)
            reversed.closePath();
    }
    return reversed;
}

VLBezierPath VLBezierPath::bezierPathByFlatteningPath() const
{
    VLBezierPath flat = *this;
    flat.removeAllPoints();
    // A flatness that is zero or negative could hardly be met by a truly curved piece and would
    // split it to the full depth, so a small positive value stands in for it.
    const double flatness = m_flatness > 0 ? m_flatness : 1e-4;
    QPointF current;
    std::vector<QPointF> points;
    for (const VLCGPath::Element &element : m_elements) {
        switch (element.type) {
        case VLCGPath::MoveToPoint:
            flat.moveToPoint(element.points[0]);
            current = element.points[0];
            break;
        case VLCGPath::AddLineToPoint:
            flat.lineToPoint(element.points[0]);
            current = element.points[0];
            break;
        case VLCGPath::AddCurveToPoint:
            points.clear();
            flattenCurve(current, element.points[0], element.points[1], element.points[2], flatness, 0, points);
            for (QPointF point : points)
                flat.lineToPoint(point);
            current = element.points[2];
            break;
        case VLCGPath::CloseSubpath:
            flat.closePath();
            // After a close the flattened path knows the subpath's start, so the point is asked
            // from there.
            current = flat.currentPoint();
            break;
        default:
            break;
        }
    }
    return flat;
}

// --- Settings --------------------------------------------------------------------

double VLBezierPath::defaultFlatness()
{
    return g_defaultFlatness.load();
}

void VLBezierPath::setDefaultFlatness(double flatness)
{
    g_defaultFlatness.store(flatness);
}

void VLBezierPath::setLineDash(const QList<double> &pattern, double phase)
{
    m_dashPattern = pattern;
    m_dashPhase = phase;
}

// --- Drawing ----------------------------------------------------------------------

QPainterPath VLBezierPath::painterPath() const
{
    QPainterPath path;
    VLPathSinks::Painter sink{path};
    for (const VLCGPath::Element &element : m_elements)
        VLPathSinks::appendCubicElement(sink, element.type, element.points[0], element.points[1], element.points[2]);
    // Set after the elements because a new QPainterPath starts with odd-even filling and knows
    // nothing of this path's rule.
    path.setFillRule(m_windingRule == EvenOddWindingRule ? Qt::OddEvenFill : Qt::WindingFill);
    return path;
}

QPen VLBezierPath::pen(const QPen &basePen) const
{
    // The base pen supplies what the path does not store, such as the colour; width, cap, join,
    // miter limit and dash are replaced.
    QPen pen = basePen;
    pen.setWidthF(m_lineWidth);
    pen.setCapStyle(m_lineCapStyle == RoundLineCapStyle    ? Qt::RoundCap
                    : m_lineCapStyle == SquareLineCapStyle ? Qt::SquareCap
                                                           : Qt::FlatCap);
    pen.setJoinStyle(m_lineJoinStyle == RoundLineJoinStyle   ? Qt::RoundJoin
                     : m_lineJoinStyle == BevelLineJoinStyle ? Qt::BevelJoin
                                                             : Qt::MiterJoin);
    pen.setMiterLimit(m_miterLimit);
    if (m_dashPattern.isEmpty()) {
        // Needed because the base pen may itself be dashed. The other branch sets no style, as
        // setDashPattern switches the pen to a custom dash.
        pen.setStyle(Qt::SolidLine);
    } else {
        // QPen measures dashes in line widths; a hairline counts as width 1.
        const double unit = m_lineWidth > 0 ? m_lineWidth : 1.0;
        QList<qreal> pattern;
        for (double length : m_dashPattern)
            pattern.append(length / unit);
        if (pattern.size() % 2)
            pattern += pattern; // QPen needs dash-space pairs; repeating keeps the rhythm
        pen.setDashPattern(pattern);
        pen.setDashOffset(m_dashPhase / unit);
    }
    return pen;
}

void VLBezierPath::stroke(QPainter &painter) const
{
    painter.save();
    painter.setPen(pen(painter.pen()));
    // drawPath also fills with the current brush, so it is switched off for a pure outline. Saving
    // and restoring keeps this and the pen from leaking to the caller.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(painterPath());
    painter.restore();
}

void VLBezierPath::fill(QPainter &painter) const
{
    painter.fillPath(painterPath(), painter.brush());
}

void VLBezierPath::addClip(QPainter &painter) const
{
    // Narrows a clip that is already set, and starts a new one when the painter has none. The clip
    // outlasts the call, so a caller who wants it gone must save and restore the painter around
    // it.
    painter.setClipPath(painterPath(), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

bool VLBezierPath::operator==(const VLBezierPath &other) const
{
    if (m_elements.size() != other.m_elements.size())
        return false;
    // Paths are equal only if they were built from the same elements in the same order, with
    // exactly equal coordinates; two that merely look alike, such as a path and its reverse,
    // differ. The settings below count as well.
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const VLCGPath::Element &a = m_elements[i];
        const VLCGPath::Element &b = other.m_elements[i];
        if (a.type != b.type)
            return false;
        for (int p = 0; p < 3; ++p) {
            if (!samePoint(a.points[p], b.points[p]))
                return false;
        }
    }
    return m_lineWidth == other.m_lineWidth && m_lineCapStyle == other.m_lineCapStyle
           && m_lineJoinStyle == other.m_lineJoinStyle && m_miterLimit == other.m_miterLimit
           && m_flatness == other.m_flatness && m_windingRule == other.m_windingRule
           && m_dashPattern == other.m_dashPattern && m_dashPhase == other.m_dashPhase;
}

QString VLBezierPath::description() const
{
    QString text = QStringLiteral("Path <%1 elements, line width %2>").arg(elementCount()).arg(m_lineWidth);
    auto pointText = [](QPointF p) { return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y()); };
    for (const VLCGPath::Element &element : m_elements) {
        switch (element.type) {
        case VLCGPath::MoveToPoint:
            text += QStringLiteral("\n  moveto ") + pointText(element.points[0]);
            break;
        case VLCGPath::AddLineToPoint:
            text += QStringLiteral("\n  lineto ") + pointText(element.points[0]);
            break;
        case VLCGPath::AddCurveToPoint:
            // Printed as end point, then the two control points, which is the argument order of
            // curveToPoint and not the stored order.
            text += QStringLiteral("\n  curveto ") + pointText(element.points[2]) + QStringLiteral(" ")
                    + pointText(element.points[0]) + QStringLiteral(" ") + pointText(element.points[1]);
            break;
        default:
            text += QStringLiteral("\n  closepath");
            break;
        }
    }
    return text;
}
