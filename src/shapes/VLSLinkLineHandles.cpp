/*
 * Draws and edits the handles of a curved link line: vertex handles that show selection, and a
 * control stick joining the two control points around a vertex. The stick keeps no points of its
 * own; it reads and writes them through the adjoining segments, then resetStick fits its frame and
 * squares to them. Dragging one square swings the opposite control point around the vertex.
 * Segment points are in canvas coordinates, while the stick's frame is relative to its owner.
 */
#include "shapes/VLSLinkLineHandles.h"

#include "foundation/VLPerceptualColor.h"
#include "layers/VLPixelAlignmentHelper.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLSLinkLineLayer.h"

#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

// --- Vertex handle --------------------------------------------------------------------------------

void VLSVertexControllerLayer::setSelected(bool selected)
{
    // Selecting swaps the two colours, so a selected handle is filled with the colour that
    // otherwise forms its border.
    m_selected = selected;
    setBackgroundColor(selected ? selectedFillColor() : QColor(Qt::white));
    setBorderColor(selected ? QColor(Qt::white) : selectedFillColor());
}

// --- Control stick --------------------------------------------------------------------------------

QPointF VLSBezierControlStickLayer::pointA() const
{
    const auto start = startSegment();
    return start ? start->point1() : QPointF();
}

QPointF VLSBezierControlStickLayer::pointB() const
{
    // Where no segment follows, B falls back to the vertex, so the stick runs from A to the
    // vertex.
    if (const auto end = endSegment())
        return end->point0();
    const auto start = startSegment();
    return start ? start->point2() : QPointF();
}

QPointF VLSBezierControlStickLayer::vertex() const
{
    const auto start = startSegment();
    return start ? start->point2() : QPointF();
}

void VLSBezierControlStickLayer::setPointA(QPointF point)
{
    if (const auto start = startSegment())
        start->setPoint1(point);
    resetStick();
}

void VLSBezierControlStickLayer::setPointB(QPointF point)
{
    // Without a following segment this moves the vertex itself, which is why moveHandle returns
    // early in that case.
    if (const auto end = endSegment())
        end->setPoint0(point);
    else if (const auto start = startSegment())
        start->setPoint2(point);
    resetStick();
}

QColor VLSBezierControlStickLayer::automaticColor() const
{
    return m_owner ? m_owner->getAutomaticColor() : QColor(Qt::black);
}

void VLSBezierControlStickLayer::resetStick()
{
    const QPointF a = pointA();
    const QPointF b = pointB();
    // Subtracting the owner's origin turns canvas points into owner coordinates. With the owner at
    // (100, 100), A (120.5, 110) and B (140, 130), the frame runs from (17, 7) to (43, 33),
    // rounded outwards to whole units.
    const QPointF origin = m_owner ? m_owner->frame().topLeft() : QPointF();
    // The stick reaches 3 units past both points so that the squares fit.
    const QPointF low(std::floor(std::min(a.x(), b.x()) - origin.x() - 3),
                      std::floor(std::min(a.y(), b.y()) - origin.y() - 3));
    const QPointF high(std::ceil(std::max(a.x(), b.x()) - origin.x() + 3),
                       std::ceil(std::max(a.y(), b.y()) - origin.y() + 3));
    setFrame(QRectF(low, high));
    setNeedsDisplay();

    const QColor border = automaticColor();
    QColor fill = border;
    if (!m_fillHandles) {
        // Hollow squares: the colour of the map's set that stands out most
        // against the border.
        double h = 0, s = 0, brightness = 0;
        PerceptualColorValuesFromRGB(border.redF(), border.greenF(), border.blueF(), &h, &s, &brightness);
        fill = m_owner ? m_owner->mostContrastingColorForPercievedBrightness(brightness) : QColor(Qt::white);
    }
    // The squares are created on the first call and reused afterwards. A's is added before B's,
    // and handleUnderPoint relies on that stacking order.
    for (VLLayer **square : {&m_oneEndHandle, &m_otherEndHandle}) {
        if (!*square) {
            *square = VLLayer::layer();
            addSublayer(*square);
        }
        (*square)->setBounds(QRectF(0, 0, 6, 6));
        (*square)->setBorderWidth(1);
        (*square)->setBorderColor(border);
        (*square)->setBackgroundColor(fill);
    }
    // Each square's edges land on device-pixel boundaries of the canvas at
    // whatever zoom, so its thin border stays sharp.
    const QPointF stickOrigin = frame().topLeft() + origin;
    const auto place = [this, stickOrigin](VLLayer *square, QPointF centre) {
        QRectF box(centre - QPointF(3, 3), QSizeF(6, 6));
        // Without a host to align to, the square keeps its exact 6 by 6 box around the point.
        if (const VLSLinkLineLayerHost *host = m_owner ? m_owner->mapVisualController() : nullptr)
            box = QRectF(host->linkLinePointBetweenDevicePixels(box.topLeft()),
                         host->linkLinePointBetweenDevicePixels(box.bottomRight()));
        square->setFrame(box.translated(-stickOrigin));
    };
    place(m_oneEndHandle, a);
    place(m_otherEndHandle, b);
}

VLLayer *VLSBezierControlStickLayer::handleUnderPoint(QPointF point) const
{
    if (!isVisible())
        return nullptr;
    // The point is expected in the owner's coordinates, unlike the canvas point that moveHandle
    // takes.
    const QPointF local = point - frame().topLeft();
    // The square drawn last is on top.
    for (VLLayer *square : {m_otherEndHandle, m_oneEndHandle}) {
        if (square && square->frame().contains(local))
            return square;
    }
    return nullptr;
}

QPointF VLSBezierControlStickLayer::getNewPositionOfOtherPoint(QPointF moved, QPointF other) const
{
    const QPointF v = vertex();
    // The other arm keeps its own length and just turns: with the vertex at (0, 0) and the other
    // point at (-6, 8), the distance handed on is 10, however far the moved point is. The length
    // is computed in single precision.
    const float dx = float(other.x() - v.x()), dy = float(other.y() - v.y());
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (moved == v)
        return other; // no direction to mirror along
    return VLFlexibleLineHelper::getPointInExtendLineFrom(moved, v, distance);
}

void VLSBezierControlStickLayer::moveHandle(VLLayer *square, QPointF point)
{
    if (square == m_oneEndHandle) {
        // B is read before A moves, so its arm length is taken from where it stood before this
        // step.
        const QPointF b = pointB();
        setPointA(point);
        if (endSegment())
            setPointB(getNewPositionOfOtherPoint(pointA(), b));
    } else if (square == m_otherEndHandle) {
        // Without a following segment B is the vertex itself: it stays.
        if (!endSegment())
            return;
        const QPointF a = pointA();
        setPointB(point);
        setPointA(getNewPositionOfOtherPoint(pointB(), a));
    } else {
        return;
    }
    // The setters above have already laid out the stick with the earlier flag, so the reset below
    // is needed to show the squares filled.
    m_fillHandles = true;
    resetStick();
}

void VLSBezierControlStickLayer::drawInContext(QPainter *painter)
{
    // The painter works in the stick's own coordinates, so both the stick's and the owner's
    // offsets are taken off the canvas points.
    const QPointF origin = frame().topLeft() + (m_owner ? m_owner->frame().topLeft() : QPointF());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPen pen(automaticColor(), 0); // a hairline at every zoom
    painter->setPen(pen);
    // Both ends on device-pixel centres, so that the hairline stays sharp.
    painter->drawLine(QLineF(VLPixelAlignmentHelper::positionPointOnDevicePixels(pointA() - origin, painter),
                             VLPixelAlignmentHelper::positionPointOnDevicePixels(pointB() - origin, painter)));
    painter->restore();
}
