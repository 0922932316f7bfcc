#include "shapes/VLLineTerminators.h"

#include <QPainterPath>

#include <initializer_list>

namespace {

// Builds one outline as the table of terminator shapes gives it.
class TerminatorBuilder
{
public:
    explicit TerminatorBuilder(double scale) : s(scale) {}

    // A polyline through the points (in units of the scale), closed or open.
    void polyline(std::initializer_list<QPointF> points, bool closed)
    {
        bool first = true;
        for (const QPointF &p : points) {
            if (first)
                path.moveTo(p * s);
            else
                path.lineTo(p * s);
            first = false;
        }
        if (closed)
            path.closeSubpath();
    }
    void polylineAbsolute(std::initializer_list<QPointF> points, bool closed)
    {
        bool first = true;
        for (const QPointF &p : points) {
            if (first)
                path.moveTo(p);
            else
                path.lineTo(p);
            first = false;
        }
        if (closed)
            path.closeSubpath();
    }
    void stem(double y) { polyline({QPointF(0, 0), QPointF(0, y)}, false); }
    void bar(QPointF a, QPointF b) { polyline({a, b}, false); }
    void circle(double x, double y, double w, double h) { path.addEllipse(QRectF(x * s, y * s, w * s, h * s)); }

    double s;
    QPainterPath path;
};

} // namespace

VLPathElementArray VLLineTerminators::createTerminatorOfType(int type, double scale, double thickness,
                                                             QPointF *connectionPoint, QRectF *bounds,
                                                             bool *requiresFill)
{
    if (type == 0)
        return {};
    if (requiresFill)
        *requiresFill = false;
    if (type < 1 || type > MaximumType)
        return {};
    TerminatorBuilder b(scale);
    const double s = scale;
    const double t = thickness;
    double c = 0;
    bool fill = false;
    switch (type) {
    case 1:
    case 2:
        b.polyline({QPointF(-3.5, 10), QPointF(0, 0), QPointF(3.5, 10)}, true);
        c = 10 * s;
        fill = type == 1;
        break;
    case 3:
    case 4:
        b.circle(-4, 0, 8, 8);
        c = 8 * s;
        fill = type == 3;
        break;
    case 5:
    case 6:
        b.polyline({QPointF(-3.5, 10), QPointF(0, 0), QPointF(3.5, 10)}, true);
        b.polylineAbsolute({QPointF(-3.5 * s, 20 * s + 2 * t), QPointF(0, 10 * s + 2 * t),
                            QPointF(3.5 * s, 20 * s + 2 * t)},
                           true);
        c = 20 * s + 2 * t;
        fill = type == 5;
        break;
    case 7:
    case 8:
        b.polyline({QPointF(-3, 0), QPointF(3, 0), QPointF(3, 6), QPointF(-3, 6)}, true);
        c = 6 * s;
        fill = type == 7;
        break;
    case 9:
    case 10:
        b.polyline({QPointF(0, 0), QPointF(3, 6), QPointF(0, 12), QPointF(-3, 6)}, true);
        c = 12 * s;
        fill = type == 9;
        break;
    case 11:
        b.stem(10 * s);
        b.polyline({QPointF(-4.5, 2), QPointF(-4.5, 10), QPointF(4.5, 10), QPointF(4.5, 2)}, false);
        c = 10 * s;
        break;
    case 12:
        b.polyline({QPointF(-3.5, 10), QPointF(0, 0), QPointF(3.5, 10)}, false);
        b.stem(10 * s);
        c = 10 * s;
        break;
    case 13:
        b.polyline({QPointF(-3.5, 10), QPointF(0, 0)}, false);
        b.stem(10 * s);
        c = 10 * s;
        break;
    case 14:
        b.polyline({QPointF(-3.5, 10), QPointF(0, 0), QPointF(3.5, 10)}, false);
        b.polyline({QPointF(-3.5, 20), QPointF(0, 10), QPointF(3.5, 20)}, false);
        b.stem(20 * s);
        c = 20 * s;
        break;
    case 15:
        b.bar(QPointF(-3.5, 10), QPointF(3.5, 10));
        b.stem(10 * s);
        c = 10 * s;
        break;
    case 16:
        b.polyline({QPointF(-6, 15), QPointF(0, 0), QPointF(6, 15)}, true);
        c = 15 * s;
        break;
    case 17:
        b.polyline({QPointF(0, 0), QPointF(-3.5, 10), QPointF(0, 5), QPointF(3.5, 10)}, true);
        b.stem(10 * s);
        c = 10 * s;
        fill = true;
        break;
    case 18:
        b.polyline({QPointF(-3.5, 10), QPointF(0, 20), QPointF(3.5, 10), QPointF(0, 15)}, true);
        b.stem(20 * s);
        c = 20 * s;
        fill = true;
        break;
    case 19:
        b.polyline({QPointF(-3.5, 18), QPointF(0, 28), QPointF(3.5, 18), QPointF(0, 23)}, true);
        b.stem(28 * s);
        b.bar(QPointF(3.5, 9), QPointF(-3.5, 9));
        c = 28 * s;
        fill = true;
        break;
    case 20:
        b.polyline({QPointF(-5, 0), QPointF(0, 10), QPointF(5, 0)}, false);
        b.stem(10 * s);
        c = 10 * s;
        break;
    case 21:
        b.polyline({QPointF(-5, 0), QPointF(0, 10), QPointF(5, 0)}, false);
        b.stem(12 * s);
        b.bar(QPointF(-5, 12), QPointF(5, 12));
        c = 12 * s;
        break;
    case 22:
        b.polyline({QPointF(-5, 0), QPointF(0, 10), QPointF(5, 0)}, false);
        b.stem(10 * s);
        b.circle(-4, 10, 8, 8);
        c = 18 * s;
        break;
    case 23:
        b.bar(QPointF(-5, 8), QPointF(5, 8));
        b.stem(10 * s);
        b.circle(-4, 10, 8, 8);
        c = 18 * s;
        break;
    case 24:
        b.bar(QPointF(-5, 10), QPointF(5, 10));
        b.stem(14 * s);
        b.bar(QPointF(-5, 14), QPointF(5, 14));
        c = 14 * s;
        break;
    case 25:
        b.bar(QPointF(-5, 3), QPointF(5, 3));
        c = 3 * s;
        break;
    case 26:
        b.polyline({QPointF(-3.5, 10), QPointF(0, 0), QPointF(3.5, 10)}, false);
        b.bar(QPointF(-3.5, 0), QPointF(3.5, 0));
        b.stem(10 * s);
        c = 10 * s;
        break;
    case 27:
    case 28:
        b.circle(-4, -4, 8, 8);
        c = 4 * s;
        fill = type == 28;
        break;
    case 29:
        // Half a circle of radius 6s around the origin, on the line's side.
        b.path.moveTo(6 * s, 0);
        b.path.arcTo(QRectF(-6 * s, -6 * s, 12 * s, 12 * s), 0, -180);
        c = 6 * s;
        break;
    case 30:
        b.bar(QPointF(-5, 10), QPointF(5, 20));
        b.bar(QPointF(5, 10), QPointF(-5, 20));
        b.stem(15 * s);
        c = 15 * s;
        break;
    default:
        return {};
    }
    if (requiresFill)
        *requiresFill = fill;
    if (connectionPoint)
        *connectionPoint = QPointF(0, c);
    if (bounds) {
        // The outline's own extent: the curves, not their control points.
        QRectF box;
        const QList<QPolygonF> polygons = b.path.toSubpathPolygons();
        for (const QPolygonF &polygon : polygons)
            box = box.isNull() ? polygon.boundingRect() : box.united(polygon.boundingRect());
        *bounds = box;
    }
    return VLPathElement::arrayByExtractingElementsFromBezierPath(b.path);
}
