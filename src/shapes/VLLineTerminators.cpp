/*
 * Builds the outlines drawn at the ends of a line, in a local frame where the line's end is the
 * origin and the line lies along +y. createTerminatorOfType picks a builder from a table by type
 * number; the builder fills an Outline and finishes it, which yields the path elements, the bounds
 * and the connection point. The line stops at the connection point, so the shape itself has to
 * cover the stretch from there to the origin, which is why many shapes add a stem.
 */
#include "shapes/VLLineTerminators.h"

#include <QPainterPath>

#include <initializer_list>

namespace {

// Builds one outline.  Points are given in units of the scale and multiplied
// by it here, once: stems, bars and polylines all go through `polyline`.
class Outline
{
public:
    explicit Outline(double scale) : m_scale(scale) {}

    void polyline(std::initializer_list<QPointF> points, bool closed) { polylineScaled(points, m_scale, closed); }
    // The same with points already in map units.
    void polylineAbsolute(std::initializer_list<QPointF> points, bool closed) { polylineScaled(points, 1, closed); }
    // A stroke along the line from the origin to (0, y).
    void stem(double y) { polyline({QPointF(0, 0), QPointF(0, y)}, false); }
    void bar(QPointF a, QPointF b) { polyline({a, b}, false); }
    // Here x and y are the corner of the enclosing box, not the centre: circle(-4, 0, 8, 8)
    // touches the origin and is centred at (0, 4).
    void circle(double x, double y, double width, double height)
    {
        m_path.addEllipse(QRectF(x * m_scale, y * m_scale, width * m_scale, height * m_scale));
    }
    QPainterPath &path() { return m_path; }

    // Writes the connection point (0, c·scale) and the bounds of the curves
    // (not of their control points) and answers the elements.
    VLPathElementArray finish(double connectionInUnits, QPointF *connectionPoint, QRectF *bounds) const
    {
        return finishAbsolute(connectionInUnits * m_scale, connectionPoint, bounds);
    }
    // Call it once the shape is complete, since bounds and elements are read from the path as it
    // stands. Either out-pointer may be null. The bounds cover the bare geometry without any line
    // width.
    VLPathElementArray finishAbsolute(double connection, QPointF *connectionPoint, QRectF *bounds) const
    {
        if (connectionPoint)
            *connectionPoint = QPointF(0, connection);
        if (bounds)
            *bounds = m_path.boundingRect();
        return VLPathElement::arrayByExtractingElementsFromBezierPath(m_path);
    }

private:
    void polylineScaled(std::initializer_list<QPointF> points, double factor, bool closed)
    {
        bool first = true;
        for (const QPointF &p : points) {
            // Starting with a move opens a new subpath, so a shape can add several strokes without
            // a line joining them.
            if (first)
                m_path.moveTo(p * factor);
            else
                m_path.lineTo(p * factor);
            first = false;
        }
        if (closed)
            m_path.closeSubpath();
    }

    double m_scale;
    QPainterPath m_path;
};

// The open V of the line arrows, and the lightning rod's V pointing the other way.
void lineArrowHead(Outline &o, double tipY)
{
    // The arms open away from the tip by 10 along the line and 3.5 to each side, so a tip at 10
    // ends its arms at 20.
    o.polyline({QPointF(-3.5, tipY + 10), QPointF(0, tipY), QPointF(3.5, tipY + 10)}, false);
}

void lightningRodHead(Outline &o)
{
    // The point is at y = 10 and the arms reach back to y = 0, so the V opens towards the line's
    // end.
    o.polyline({QPointF(-5, 0), QPointF(0, 10), QPointF(5, 0)}, false);
}

} // namespace

VLPathElementArray VLLineTerminators::createTerminatorOfType(int type, double scale, double thickness,
                                                             QPointF *connectionPoint, QRectF *bounds,
                                                             bool *requiresFill)
{
    // Returns before any out-parameter is touched, so the caller's fill flag, connection point and
    // bounds keep their values.
    if (type == 0)
        return {};
    if (requiresFill)
        *requiresFill = false;
    using Builder = VLPathElementArray (*)(double, double, QPointF *, QRectF *);
    // Indexed by type − 1, so the order here and the case numbers in the switch below have to
    // change together. Types that share a builder differ in the fill flag alone: 1 and 2 are the
    // same arrow, filled and open. A list shorter than MaximumType would still compile and end in
    // null pointers.
    static const Builder builders[MaximumType] = {
        arrowTerminatorWithScale,
        arrowTerminatorWithScale,
        dotTerminatorWithScale,
        dotTerminatorWithScale,
        doubleArrowTerminatorWithScale,
        doubleArrowTerminatorWithScale,
        squareTerminatorWithScale,
        squareTerminatorWithScale,
        diamondTerminatorWithScale,
        diamondTerminatorWithScale,
        tridentTerminatorWithScale,
        lineArrowTerminatorWithScale,
        oneSidedLineArrowTerminatorWithScale,
        doubleLineArrowTerminatorWithScale,
        tBarTerminatorWithScale,
        wideArrowTerminatorWithScale,
        angledArrowTerminatorWithScale,
        reverseAngledArrowTerminatorWithScale,
        barAndReverseAngledArrowTerminatorWithScale,
        lightningRodTerminatorWithScale,
        lightningRodWithBarTerminatorWithScale,
        lightningRodWithCircleTerminatorWithScale,
        barAndCircleTerminatorWithScale,
        doubleBarTerminatorWithScale,
        cutOffBarTerminatorWithScale,
        arrowToCutOffBarTerminatorWithScale,
        circleOverEndOfLineTerminatorWithScale,
        circleOverEndOfLineTerminatorWithScale,
        semicircleTerminatorWithScale,
        xTerminatorWithScale,
    };
    // Has to come before the table is indexed. For such a type the fill flag is already cleared,
    // while connection point and bounds stay unwritten.
    if (type < 1 || type > MaximumType)
        return {};
    if (requiresFill) {
        // Filled are the first of each pair from 1 to 10, the angled heads 17 to 19, and the
        // second of the pair 27 and 28. The wide arrow, 16, is a closed outline but is not marked
        // for filling.
        switch (type) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 9:
        case 17:
        case 18:
        case 19:
        case 28:
            *requiresFill = true;
            break;
        default:
            break;
        }
    }
    return builders[type - 1](scale, thickness, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::arrowTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                               QRectF *bounds)
{
    Outline o(scale);
    // Tip on the origin, base at y = 10. At scale 2 the bounds are 14 wide and 20 high, and the
    // line stops at (0, 20), the middle of the base.
    o.polyline({QPointF(-3.5, 10), QPointF(0, 0), QPointF(3.5, 10)}, true);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::dotTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                             QRectF *bounds)
{
    Outline o(scale);
    // The circle spans y = 0 to 8 and the line stops on its far side, so it does not run through
    // an open dot.
    o.circle(-4, 0, 8, 8);
    return o.finish(8, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::doubleArrowTerminatorWithScale(double scale, double thickness,
                                                                     QPointF *connectionPoint, QRectF *bounds)
{
    // The second head sits two line widths further back, so a thick line
    // does not merge the two.
    const double s = scale, t = thickness;
    // Thickness is already in map units, so the second head goes through the absolute calls; in
    // scale units it would be multiplied once more. At scale 2 and thickness 3 the first head ends
    // at 20, the second runs from 26 to 46, and the line stops at 46.
    Outline o(scale);
    o.polyline({QPointF(-3.5, 10), QPointF(0, 0), QPointF(3.5, 10)}, true);
    o.polylineAbsolute(
        {QPointF(-3.5 * s, 20 * s + 2 * t), QPointF(0, 10 * s + 2 * t), QPointF(3.5 * s, 20 * s + 2 * t)}, true);
    return o.finishAbsolute(20 * s + 2 * t, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::squareTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                QRectF *bounds)
{
    Outline o(scale);
    o.polyline({QPointF(-3, 0), QPointF(3, 0), QPointF(3, 6), QPointF(-3, 6)}, true);
    return o.finish(6, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::diamondTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                 QRectF *bounds)
{
    Outline o(scale);
    o.polyline({QPointF(0, 0), QPointF(3, 6), QPointF(0, 12), QPointF(-3, 6)}, true);
    return o.finish(12, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::tridentTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                 QRectF *bounds)
{
    Outline o(scale);
    // The stem is the middle prong; the line joins at the crossbar, y = 10.
    o.stem(10);
    // The outer prongs start a fifth of the way down.
    o.polyline({QPointF(-4.5, 2), QPointF(-4.5, 10), QPointF(4.5, 10), QPointF(4.5, 2)}, false);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::lineArrowTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                   QRectF *bounds)
{
    Outline o(scale);
    lineArrowHead(o, 0);
    // The line stops at 10, level with the ends of the arms, so the stem has to carry it on to the
    // tip.
    o.stem(10);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::oneSidedLineArrowTerminatorWithScale(double scale, double,
                                                                           QPointF *connectionPoint, QRectF *bounds)
{
    Outline o(scale);
    o.polyline({QPointF(-3.5, 10), QPointF(0, 0)}, false);
    o.stem(10);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::doubleLineArrowTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                         QRectF *bounds)
{
    Outline o(scale);
    lineArrowHead(o, 0);
    // The second tip sits at 10, where the first head's arms end, so its own arms end at 20 and
    // set the stem's length.
    lineArrowHead(o, 10);
    o.stem(20);
    return o.finish(20, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::tBarTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                              QRectF *bounds)
{
    Outline o(scale);
    o.bar(QPointF(-3.5, 10), QPointF(3.5, 10));
    o.stem(10);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::wideArrowTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                   QRectF *bounds)
{
    Outline o(scale);
    o.polyline({QPointF(-6, 15), QPointF(0, 0), QPointF(6, 15)}, true);
    return o.finish(15, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::angledArrowTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                     QRectF *bounds)
{
    Outline o(scale);
    o.polyline({QPointF(0, 0), QPointF(-3.5, 10), QPointF(0, 5), QPointF(3.5, 10)}, true);
    // The back is notched to y = 5 on the axis while the line stops at 10, so the stem bridges the
    // open part between.
    o.stem(10);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::reverseAngledArrowTerminatorWithScale(double scale, double,
                                                                            QPointF *connectionPoint, QRectF *bounds)
{
    Outline o(scale);
    // Points away from the line's end: barbs at 10, notch at 15, and the tip at 20, where the line
    // stops.
    o.polyline({QPointF(-3.5, 10), QPointF(0, 20), QPointF(3.5, 10), QPointF(0, 15)}, true);
    o.stem(20);
    return o.finish(20, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::barAndReverseAngledArrowTerminatorWithScale(double scale, double,
                                                                                  QPointF *connectionPoint,
                                                                                  QRectF *bounds)
{
    Outline o(scale);
    // The reversed head moved 8 further out (10, 15, 20 become 18, 23, 28), which leaves room for
    // the bar at 9.
    o.polyline({QPointF(-3.5, 18), QPointF(0, 28), QPointF(3.5, 18), QPointF(0, 23)}, true);
    o.stem(28);
    o.bar(QPointF(3.5, 9), QPointF(-3.5, 9));
    return o.finish(28, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::lightningRodTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                      QRectF *bounds)
{
    Outline o(scale);
    lightningRodHead(o);
    o.stem(10);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::lightningRodWithBarTerminatorWithScale(double scale, double,
                                                                             QPointF *connectionPoint, QRectF *bounds)
{
    Outline o(scale);
    lightningRodHead(o);
    // Runs 2 past the V's point to the bar, where the line stops.
    o.stem(12);
    o.bar(QPointF(-5, 12), QPointF(5, 12));
    return o.finish(12, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::lightningRodWithCircleTerminatorWithScale(double scale, double,
                                                                                QPointF *connectionPoint,
                                                                                QRectF *bounds)
{
    Outline o(scale);
    lightningRodHead(o);
    // Stops at 10, where the circle begins, so that it does not cross the inside; the line
    // continues from the far side at 18.
    o.stem(10);
    o.circle(-4, 10, 8, 8);
    return o.finish(18, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::barAndCircleTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                      QRectF *bounds)
{
    Outline o(scale);
    o.bar(QPointF(-5, 8), QPointF(5, 8));
    o.stem(10);
    o.circle(-4, 10, 8, 8);
    return o.finish(18, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::doubleBarTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                   QRectF *bounds)
{
    Outline o(scale);
    o.bar(QPointF(-5, 10), QPointF(5, 10));
    o.stem(14);
    // The outer bar marks where the line stops; the stem has passed through the inner one at 10 on
    // its way there.
    o.bar(QPointF(-5, 14), QPointF(5, 14));
    return o.finish(14, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::cutOffBarTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                   QRectF *bounds)
{
    // No stem: the line stops short of the topic and the bar closes it.
    Outline o(scale);
    o.bar(QPointF(-5, 3), QPointF(5, 3));
    return o.finish(3, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::arrowToCutOffBarTerminatorWithScale(double scale, double,
                                                                          QPointF *connectionPoint, QRectF *bounds)
{
    Outline o(scale);
    lineArrowHead(o, 0);
    // Lies across the tip, on the origin, so the arrow appears to run into it.
    o.bar(QPointF(-3.5, 0), QPointF(3.5, 0));
    o.stem(10);
    return o.finish(10, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::circleOverEndOfLineTerminatorWithScale(double scale, double,
                                                                             QPointF *connectionPoint, QRectF *bounds)
{
    // Centred on the line's end, so it reaches beyond it; the line stops
    // where it meets the circle.
    Outline o(scale);
    // Spans −4 to 4, so the bounds reach 4 units past the origin.
    o.circle(-4, -4, 8, 8);
    return o.finish(4, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::semicircleTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                                    QRectF *bounds)
{
    // Half a circle of radius 6s around the origin, on the line's side: from
    // (6s, 0) through (0, 6s) to (−6s, 0).
    const double r = 6 * scale;
    Outline o(scale);
    o.path().moveTo(r, 0);
    // In Qt a positive sweep runs counter-clockwise on screen, where y points down, so −180 from
    // (r, 0) passes through +y; +180 would draw the other half. The path is used directly here and
    // takes map units, hence r, while finish still takes 6 units.
    o.path().arcTo(QRectF(-r, -r, 2 * r, 2 * r), 0, -180);
    return o.finish(6, connectionPoint, bounds);
}

VLPathElementArray VLLineTerminators::xTerminatorWithScale(double scale, double, QPointF *connectionPoint,
                                                           QRectF *bounds)
{
    Outline o(scale);
    // The two strokes cross at (0, 15), where stem and line meet; the bounds go on to 20, beyond
    // the connection point.
    o.bar(QPointF(-5, 10), QPointF(5, 20));
    o.bar(QPointF(5, 10), QPointF(-5, 20));
    o.stem(15);
    return o.finish(15, connectionPoint, bounds);
}
