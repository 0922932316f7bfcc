/*
 * Records a path as a list of elements whose points are stored already mapped through the caller's
 * transform. Rectangles, ellipses, tangent arcs and other paths are all broken down into the same
 * few basic calls, so the list holds only moves, lines, curves and closes. Since drawing calls on
 * an empty list are dropped, the first element is always a move. Hit testing and drawing replay
 * the list into a QPainterPath, and the tangent arc geometry is shared with a free function that
 * draws straight onto such a path.
 */
#include "foundation/VLCGPath.h"

#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace {

// Result of the arc construction. It starts out as straight, so every early return tells the
// caller to draw a plain line to the corner. Each used row of curves holds two control points and
// then the end point.
struct ArcPieces
{
    bool straight = true;
    QPointF arcStart;
    int curveCount = 0;
    QPointF curves[4][3];
};

// The arc of `radius` tangent to the rays from `corner` towards `current` and
// towards `target`, split into cubic curves of at most a quarter turn each.
ArcPieces tangentArc(QPointF current, QPointF corner, QPointF target, double radius)
{
    ArcPieces pieces;
    // Written as a negated comparison so that a NaN radius is rejected too.
    if (!(radius > 0) || !std::isfinite(radius))
        return pieces;
    const QPointF v1 = current - corner;
    const QPointF v2 = target - corner;
    const double l1 = std::hypot(v1.x(), v1.y());
    const double l2 = std::hypot(v2.x(), v2.y());
    // A zero length means a point coincides with the corner and gives no direction to divide by.
    if (!(l1 > 0) || !(l2 > 0) || !std::isfinite(l1) || !std::isfinite(l2))
        return pieces;
    const QPointF u1 = v1 / l1;
    const QPointF u2 = v2 / l2;
    const double sine = u1.x() * u2.y() - u1.y() * u2.x();
    // The cross product of the unit vectors vanishes when the rays point the same or opposite
    // ways. No tangent arc exists then, and the divisions below would meet a zero sine, tangent or
    // bisector.
    if (std::fabs(sine) < 1e-12)
        return pieces;
    // Rounding can push the dot product just past 1 or −1, where acos returns NaN.
    const double cosine = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double half = std::acos(cosine) / 2;
    // Corner (0,0), current (10,0), target (0,10) and radius 2 give a half angle of 45°, so the
    // arc runs from (2,0) to (0,2) around (2,2). The distance is not limited to the ray lengths,
    // so a large radius puts the tangent points beyond current or target.
    const double tangentDistance = radius / std::tan(half);
    QPointF bisector = u1 + u2;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(half));
    const QPointF start = corner + u1 * tangentDistance;
    const QPointF end = corner + u2 * tangentDistance;

    const double startAngle = std::atan2(start.y() - centre.y(), start.x() - centre.x());
    const double endAngle = std::atan2(end.y() - centre.y(), end.x() - centre.x());
    double sweep = endAngle - startAngle;
    // Folds the sweep into the short way round. In the example above the angles are −90° and 180°,
    // so 270° becomes −90°.
    while (sweep > M_PI)
        sweep -= 2 * M_PI;
    while (sweep <= -M_PI)
        sweep += 2 * M_PI;

    pieces.straight = false;
    pieces.arcStart = start;
    // The small allowance keeps a quarter turn that rounds slightly high from becoming two curves.
    // The lower bound protects the division below, the upper one the array.
    pieces.curveCount = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / M_PI_2 - 1e-9)), 1, 4);
    const double step = sweep / pieces.curveCount;
    // Handle length for a unit circle, about 0.552 for a quarter turn. It carries the sign of the
    // sweep, which turns the tangents round for a negative one.
    const double handle = 4.0 / 3.0 * std::tan(step / 4);
    double angle = startAngle;
    QPointF from = start;
    for (int i = 0; i < pieces.curveCount; ++i) {
        const double next = angle + step;
        // The last piece takes the computed tangent point itself, so rounding in the stepped
        // angles cannot shift the end of the arc.
        const QPointF to = i + 1 == pieces.curveCount ? end : centre + QPointF(std::cos(next), std::sin(next)) * radius;
        pieces.curves[i][0] = from + QPointF(-std::sin(angle), std::cos(angle)) * (handle * radius);
        pieces.curves[i][1] = to - QPointF(-std::sin(next), std::cos(next)) * (handle * radius);
        pieces.curves[i][2] = to;
        from = to;
        angle = next;
    }
    return pieces;
}

// Compares exactly, where QPointF's own operator allows a tolerance.
bool sameCGPathPoint(QPointF a, QPointF b)
{
    return a.x() == b.x() && a.y() == b.y();
}

} // namespace

QPointF VLCGPath::currentPoint() const
{
    if (m_elements.empty())
        return QPointF();
    const Element &last = m_elements.back();
    switch (last.type) {
    case MoveToPoint:
    case AddLineToPoint:
        return last.points[0];
    case AddQuadCurveToPoint:
        return last.points[1];
    case AddCurveToPoint:
        return last.points[2];
    default:
        // After a close, drawing goes on from where the subpath began.
        return m_subpathStart;
    }
}

void VLCGPath::append(int type, QPointF p0, QPointF p1, QPointF p2, int pointCount, const QTransform *transform)
{
    Element element;
    element.type = type;
    const QPointF given[3] = {p0, p1, p2};
    // Points beyond pointCount stay zero; operator== relies on this because it compares all three.
    for (int i = 0; i < pointCount; ++i)
        element.points[i] = transform ? transform->map(given[i]) : given[i];
    m_elements.push_back(element);
}

void VLCGPath::moveTo(QPointF point, const QTransform *transform)
{
    append(MoveToPoint, point, {}, {}, 1, transform);
    // Read back from the stored element so that the subpath start is in mapped coordinates like
    // everything else.
    m_subpathStart = m_elements.back().points[0];
}

void VLCGPath::lineTo(QPointF point, const QTransform *transform)
{
    if (m_elements.empty())
        return;
    append(AddLineToPoint, point, {}, {}, 1, transform);
}

void VLCGPath::quadTo(QPointF control, QPointF end, const QTransform *transform)
{
    if (m_elements.empty())
        return;
    append(AddQuadCurveToPoint, control, end, {}, 2, transform);
}

void VLCGPath::curveTo(QPointF control1, QPointF control2, QPointF end, const QTransform *transform)
{
    if (m_elements.empty())
        return;
    append(AddCurveToPoint, control1, control2, end, 3, transform);
}

void VLCGPath::closeSubpath()
{
    if (m_elements.empty())
        return;
    m_elements.push_back(Element{CloseSubpath, {}});
}

void VLCGPath::addArcToPoint(QPointF corner, QPointF target, double radius, const QTransform *transform)
{
    if (m_elements.empty())
        return;
    // The current point is stored mapped; the arc is built in the caller's space.
    QPointF current = currentPoint();
    // Under a scale by 2, a stored (20,0) goes back to (10,0) here, and a radius of 2 ends up as 4
    // in the path. Without an inverse the current point cannot be recovered, and the call adds
    // nothing.
    if (transform) {
        bool invertible = false;
        const QTransform inverse = transform->inverted(&invertible);
        if (!invertible)
            return;
        current = inverse.map(current);
    }
    const ArcPieces pieces = tangentArc(current, corner, target, radius);
    if (pieces.straight) {
        lineTo(corner, transform);
        return;
    }
    // Skips a zero-length line when the arc begins exactly at the current point.
    if (!sameCGPathPoint(pieces.arcStart, current))
        lineTo(pieces.arcStart, transform);
    for (int i = 0; i < pieces.curveCount; ++i)
        curveTo(pieces.curves[i][0], pieces.curves[i][1], pieces.curves[i][2], transform);
}

void VLCGPath::addRect(const QRectF &rect, const QTransform *transform)
{
    // A negative width or height is flipped first, so the corners come in the same order for any
    // rectangle.
    const QRectF r = rect.normalized();
    moveTo(r.topLeft(), transform);
    lineTo(QPointF(r.right(), r.top()), transform);
    lineTo(r.bottomRight(), transform);
    lineTo(QPointF(r.left(), r.bottom()), transform);
    closeSubpath();
}

void VLCGPath::addEllipseInRect(const QRectF &rect, const QTransform *transform)
{
    const QRectF r = rect.normalized();
    const QPointF c = r.center();
    const double rx = r.width() / 2;
    const double ry = r.height() / 2;
    // Handle length of a quarter circle as a cubic.
    const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1);
    // The last quarter returns to exactly this point, so the close adds no visible edge.
    moveTo(QPointF(c.x() + rx, c.y()), transform);
    curveTo(QPointF(c.x() + rx, c.y() + k * ry), QPointF(c.x() + k * rx, c.y() + ry), QPointF(c.x(), c.y() + ry),
            transform);
    curveTo(QPointF(c.x() - k * rx, c.y() + ry), QPointF(c.x() - rx, c.y() + k * ry), QPointF(c.x() - rx, c.y()),
            transform);
    curveTo(QPointF(c.x() - rx, c.y() - k * ry), QPointF(c.x() - k * rx, c.y() - ry), QPointF(c.x(), c.y() - ry),
            transform);
    curveTo(QPointF(c.x() + k * rx, c.y() - ry), QPointF(c.x() + rx, c.y() - k * ry), QPointF(c.x() + rx, c.y()),
            transform);
    closeSubpath();
}

void VLCGPath::addPath(const VLCGPath &other, const QTransform *transform)
{
    // The other path's points already carry their own mapping; this transform is applied on top.
    // Its leading move makes the copy work on an empty path too.
    for (const Element &e : other.m_elements) {
        switch (e.type) {
        case MoveToPoint:
            moveTo(e.points[0], transform);
            break;
        case AddLineToPoint:
            lineTo(e.points[0], transform);
            break;
        case AddQuadCurveToPoint:
            quadTo(e.points[0], e.points[1], transform);
            break;
        case AddCurveToPoint:
            curveTo(e.points[0], e.points[1], e.points[2], transform);
            break;
        case CloseSubpath:
            closeSubpath();
            break;
        default:
            break;
        }
    }
}

QRectF VLCGPath::boundingBox() const
{
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const Element &e : m_elements) {
        const int count = e.type == MoveToPoint || e.type == AddLineToPoint ? 1
                          : e.type == AddQuadCurveToPoint                   ? 2
                          : e.type == AddCurveToPoint                       ? 3
                                                                            : 0;
        for (int i = 0; i < count; ++i) {
            const QPointF p = e.points[i];
            // The first point sets the box, otherwise the zero starting values would pull the
            // origin into it.
            if (!any) {
                minX = maxX = p.x();
                minY = maxY = p.y();
                any = true;
            } else {
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
        }
    }
    return any ? QRectF(minX, minY, maxX - minX, maxY - minY) : QRectF();
}

bool VLCGPath::contains(QPointF point, bool evenOdd) const
{
    QPainterPath path = painterPath();
    // A point inside two nested squares drawn in the same direction is held by the winding rule
    // but not by even-odd.
    path.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return path.contains(point);
}

QPainterPath VLCGPath::painterPath() const
{
    // Built afresh on each call, contains() included. QPainterPath turns quadratic curves into
    // cubics, so element indices need not match this list.
    QPainterPath path;
    for (const Element &e : m_elements) {
        switch (e.type) {
        case MoveToPoint:
            path.moveTo(e.points[0]);
            break;
        case AddLineToPoint:
            path.lineTo(e.points[0]);
            break;
        case AddQuadCurveToPoint:
            path.quadTo(e.points[0], e.points[1]);
            break;
        case AddCurveToPoint:
            path.cubicTo(e.points[0], e.points[1], e.points[2]);
            break;
        case CloseSubpath:
            path.closeSubpath();
            break;
        default:
            break;
        }
    }
    return path;
}

void VLCGPath::apply(const std::function<void(const Element &)> &function) const
{
    // The callback must not add elements to this path, since growing the vector would invalidate
    // the loop.
    for (const Element &e : m_elements)
        function(e);
}

bool VLCGPath::operator==(const VLCGPath &other) const
{
    // Equal sizes are needed before the loop can index both lists.
    if (m_elements.size() != other.m_elements.size())
        return false;
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const Element &a = m_elements[i];
        const Element &b = other.m_elements[i];
        if (a.type != b.type)
            return false;
        for (int k = 0; k < 3; ++k)
            if (!sameCGPathPoint(a.points[k], b.points[k]))
                return false;
    }
    return true;
}

void VLAddArcToPoint(QPainterPath &path, QPointF corner, QPointF target, double radius)
{
    // Unlike the member function, which drops the call, an empty path gets a move to the corner
    // and no arc.
    if (path.elementCount() == 0) {
        path.moveTo(corner);
        return;
    }
    const ArcPieces pieces = tangentArc(path.currentPosition(), corner, target, radius);
    if (pieces.straight) {
        path.lineTo(corner);
        return;
    }
    if (!sameCGPathPoint(pieces.arcStart, path.currentPosition()))
        path.lineTo(pieces.arcStart);
    for (int i = 0; i < pieces.curveCount; ++i)
        path.cubicTo(pieces.curves[i][0], pieces.curves[i][1], pieces.curves[i][2]);
}
