#pragma once

#include <QPointF>
#include <QRectF>
#include <functional>
#include <vector>

class QPainterPath;
class QTransform;

// Our stand-in for a mutable Core Graphics path: an ordered list of move, line,
// quadratic curve, cubic curve and close elements in map coordinates.  Unlike
// QPainterPath it keeps quadratic curves and closes as elements of their own,
// which the path-element and flattening code must see.  Drawing goes through
// painterPath().
//
// A plain value; copies are independent.
class VLCGPath
{
public:
    // The element numbering of path elements everywhere in the application.
    enum ElementType : int {
        MoveToPoint = 0,
        AddLineToPoint = 1,
        AddQuadCurveToPoint = 2,
        AddCurveToPoint = 3,
        CloseSubpath = 4,
    };

    // Points in the order of the matching path call (controls first, end point
    // last); points a type does not use are zero.
    struct Element
    {
        int type = MoveToPoint;
        QPointF points[3];
    };

    bool isEmpty() const { return m_elements.empty(); }
    int elementCount() const { return static_cast<int>(m_elements.size()); }
    const std::vector<Element> &elements() const { return m_elements; }
    // The end of the last element (the subpath start after a close); the zero
    // point for an empty path.
    QPointF currentPoint() const;

    // Each call maps its points through `transform` when one is given.  Drawing
    // calls on a path without a current point have nowhere to start from and
    // are dropped.
    void moveTo(QPointF point, const QTransform *transform = nullptr);
    void lineTo(QPointF point, const QTransform *transform = nullptr);
    void quadTo(QPointF control, QPointF end, const QTransform *transform = nullptr);
    void curveTo(QPointF control1, QPointF control2, QPointF end, const QTransform *transform = nullptr);
    void closeSubpath();
    // The tangent arc of radius `radius` in the corner that the current point,
    // `corner` and `target` make: a line to where the arc starts, then the arc as
    // cubic curves.  Collinear points, a missing or non-positive radius give a
    // line to `corner`.
    void addArcToPoint(QPointF corner, QPointF target, double radius, const QTransform *transform = nullptr);
    // Move to the origin corner, lines around, close.
    void addRect(const QRectF &rect, const QTransform *transform = nullptr);
    // Four cubic quarters, starting at the right-most point, closed.
    void addEllipseInRect(const QRectF &rect, const QTransform *transform = nullptr);
    void addPath(const VLCGPath &other, const QTransform *transform = nullptr);

    // The smallest rectangle holding every point, control points included; the
    // null rectangle for an empty path.
    QRectF boundingBox() const;
    // Whether the filled path (subpaths closed implicitly) holds the point.
    bool contains(QPointF point, bool evenOdd = false) const;
    QPainterPath painterPath() const;
    void apply(const std::function<void(const Element &)> &function) const;

    // Exact comparison of the element lists.
    bool operator==(const VLCGPath &other) const;

private:
    void append(int type, QPointF p0, QPointF p1, QPointF p2, int pointCount, const QTransform *transform);

    std::vector<Element> m_elements;
    QPointF m_subpathStart;
};

// The tangent arc of VLCGPath::addArcToPoint on a bezier path (the platform's
// arc-from-point-to-point); starts a subpath at `corner` on an empty path.
void VLAddArcToPoint(QPainterPath &path, QPointF corner, QPointF target, double radius);
