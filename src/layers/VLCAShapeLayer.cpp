#include "layers/VLCAShapeLayer.h"

#include "platform/VLLogger.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>

VL_LOGGER(VLCAShapeLayer)

VLCAShapeLayer::VLCAShapeLayer() = default;
VLCAShapeLayer::~VLCAShapeLayer() = default;

void VLCAShapeLayer::setPath(const QPainterPath &path)
{
    m_path = path;
    update();
}

void VLCAShapeLayer::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void VLCAShapeLayer::setStrokeColor(const QColor &color)
{
    m_strokeColor = color;
    update();
}

void VLCAShapeLayer::setLineWidth(double width)
{
    m_lineWidth = width;
    update();
}

void VLCAShapeLayer::setLineDashPattern(const QVector<qreal> &pattern)
{
    if (m_morph || !pattern.isEmpty())
        morph().lineDashPattern = pattern;
    update();
}

void VLCAShapeLayer::setLineCap(Qt::PenCapStyle cap)
{
    m_lineCap = cap;
    update();
}

void VLCAShapeLayer::setLineJoin(Qt::PenJoinStyle join)
{
    m_lineJoin = join;
    update();
}

void VLCAShapeLayer::setFillRule(Qt::FillRule rule)
{
    m_path.setFillRule(rule);
    update();
}

bool VLCAShapeLayer::pathContainsPoint(const QPointF &point, double tolerance) const
{
    if (m_path.isEmpty())
        return false;
    if (m_fillColor.isValid() && m_fillColor.alpha() > 0 && m_path.contains(point))
        return true;
    const double width = (m_strokeColor.isValid() ? m_lineWidth : 0) + 2 * tolerance;
    if (width <= 0)
        return false;
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    return stroker.createStroke(m_path).contains(point);
}

VLCAShapeLayer::Morph &VLCAShapeLayer::morph()
{
    if (!m_morph)
        m_morph = std::make_unique<Morph>();
    return *m_morph;
}

namespace {
const VLPathElementArray &noPathElements()
{
    static const VLPathElementArray none;
    return none;
}
} // namespace

const VLPathElementArray &VLCAShapeLayer::startPath() const
{
    return m_morph ? m_morph->startPath : noPathElements();
}

const VLPathElementArray &VLCAShapeLayer::endPath() const
{
    return m_morph ? m_morph->endPath : noPathElements();
}

void VLCAShapeLayer::setStartPath(const VLPathElementArray &elements)
{
    if (m_morph || !elements.isEmpty())
        morph().startPath = elements;
}

void VLCAShapeLayer::setEndPath(const VLPathElementArray &elements)
{
    if (m_morph || !elements.isEmpty())
        morph().endPath = elements;
}

void VLCAShapeLayer::setStartBezierPath(const QPainterPath &path)
{
    setStartPath(VLPathElement::arrayByExtractingElementsFromBezierPath(path));
}

void VLCAShapeLayer::setEndBezierPath(const QPainterPath &path)
{
    setEndPath(VLPathElement::arrayByExtractingElementsFromBezierPath(path));
}

void VLCAShapeLayer::setStartCGPath(const VLCGPath &path)
{
    setStartPath(VLPathElement::arrayByExtractingElementsFromPath(path));
}

void VLCAShapeLayer::setEndCGPath(const VLCGPath &path)
{
    setEndPath(VLPathElement::arrayByExtractingElementsFromPath(path));
}

void VLCAShapeLayer::applyProportion(double t, VLCGPath &path, const VLPathElementArray &start,
                                     const VLPathElementArray &end)
{
    if (t == 0 || t == 1) {
        for (const auto &element : t == 0 ? start : end) {
            if (element)
                element->applyToPath(path);
        }
        return;
    }
    const qsizetype count = std::min(start.size(), end.size());
    for (qsizetype i = 0; i < count; ++i) {
        const VLPathElement *s = start[i].get();
        const VLPathElement *e = end[i].get();
        if (!s || !e)
            continue;
        const auto at = [t](QPointF a, QPointF b) { return a + (b - a) * t; };
        const QPointF p0 = at(s->point0(), e->point0());
        const QPointF p1 = at(s->point1(), e->point1());
        const QPointF p2 = at(s->point2(), e->point2());
        switch (s->elementType()) {
        case VLCGPath::MoveToPoint:
            path.moveTo(p0);
            break;
        case VLCGPath::AddLineToPoint:
            path.lineTo(p0);
            break;
        case VLCGPath::AddQuadCurveToPoint:
            path.quadTo(p0, p1);
            break;
        case VLCGPath::AddCurveToPoint:
            path.curveTo(p0, p1, p2);
            break;
        case VLCGPath::CloseSubpath:
            path.closeSubpath();
            break;
        default:
            break;
        }
    }
}

void VLCAShapeLayer::setAnimationProportion(double t)
{
    Morph &m = morph();
    m.proportion = t;
    const VLPathElementArray &start = m.startPath;
    const VLPathElementArray &end = m.endPath;
    if (!start.isEmpty() && !end.isEmpty() && start.size() == end.size()) {
        VLCGPath path;
        applyProportion(t, path, start, end);
        setPath(path.painterPath());
        return;
    }
    VLLogDebug(QStringLiteral("Can not animate from %1 to %2").arg(start.size()).arg(end.size()));
    VLCGPath path;
    if (!start.isEmpty() && !end.isEmpty())
        applyProportion(t < 0.5 ? 0 : 1, path, start, end);
    else if (!end.isEmpty())
        applyProportion(1, path, start, end);
    else if (!start.isEmpty())
        applyProportion(0, path, start, end);
    else
        return;
    setPath(path.painterPath());
}

void VLCAShapeLayer::drawSelf(QPainter *painter)
{
    if (opacity() < 1) {
        painter->save();
        painter->setOpacity(painter->opacity() * opacity());
        drawInContext(painter);
        painter->restore();
        return;
    }
    drawInContext(painter);
}

void VLCAShapeLayer::drawInContext(QPainter *painter)
{
    if (m_path.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_fillColor.isValid() && m_fillColor.alpha() > 0 && !fillVisiblePart(painter, m_path, m_fillColor))
        painter->fillPath(m_path, m_fillColor);
    if (m_strokeColor.isValid() && m_strokeColor.alpha() > 0 && m_lineWidth > 0) {
        QPen pen(m_strokeColor, m_lineWidth, Qt::SolidLine, m_lineCap, m_lineJoin);
        const QVector<qreal> lineDashes = lineDashPattern();
        if (!lineDashes.isEmpty()) {
            // QPen's dashes are in multiples of the width; the layer's are lengths.
            QVector<qreal> dashes;
            for (qreal d : lineDashes)
                dashes.append(d / m_lineWidth);
            if (dashes.size() % 2)
                dashes += dashes;
            pen.setDashPattern(dashes);
        }
        if (!strokeVisiblePart(painter, m_path, pen))
            painter->strokePath(m_path, pen);
    }
    painter->restore();
}

namespace {

// What the painter can reach, in device pixels.
QRectF paintedDeviceArea(QPainter *painter)
{
    QPaintDevice *device = painter->device();
    if (!device)
        return QRectF();
    QRectF area(0, 0, device->width(), device->height());
    if (painter->hasClipping()) {
        // The clip in the painter's coordinates, taken to the device.
        area &= painter->deviceTransform().mapRect(painter->clipBoundingRect());
    }
    return area;
}

// Under a plain scale and translation, whether `path` reaches far beyond
// what the painter paints (more than twice the painted area's width or
// height); gives the device transform and that area, in device pixels.
bool reachesFarBeyondPaintedArea(QPainter *painter, const QPainterPath &path, QTransform &transform, QRectF &area)
{
    transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() <= 0 || transform.m11() != transform.m22())
        return false;
    area = paintedDeviceArea(painter);
    if (area.isEmpty())
        return false;
    const QRectF reach = transform.mapRect(path.controlPointRect());
    return reach.width() > 2 * area.width() || reach.height() > 2 * area.height();
}

} // namespace

bool VLCAShapeLayer::strokeVisiblePart(QPainter *painter, const QPainterPath &path, const QPen &pen)
{
    // A path reaching far beyond what is painted (a connector across a large
    // map seen close up) is flattened and rasterised along its whole length
    // by the painter, on every frame, though only a stretch of it shows: cut
    // it to the runs of segments near the painted area first.  Only for plain
    // scales and translations, where device pixels are the layer's scaled.
    QTransform transform;
    QRectF area;
    if (!reachesFarBeyondPaintedArea(painter, path, transform, area))
        return false;
    const double scale = transform.m11();
    const double width = std::max(pen.widthF(), 1.0) * scale;
    // Room for the pen's width, its caps and its miters.
    const double margin = width * std::max(2.0, pen.miterLimit()) + 2;
    const QRectF keep = area.adjusted(-margin, -margin, margin, margin);
    QPen devicePen = pen;
    devicePen.setWidthF(pen.widthF() * scale);
    const bool dashed = pen.style() != Qt::SolidLine;
    painter->save();
    painter->resetTransform();
    painter->setBrush(Qt::NoBrush);
    // Each segment cut to the kept area (a flattened curve may still have
    // segments far longer than the screen); consecutive pieces that meet
    // form one polyline, so joins and dashes stay as the path has them.
    QPolygonF run;
    double runOffset = 0;
    const auto flush = [&] {
        if (run.size() >= 2) {
            if (dashed)
                devicePen.setDashOffset(pen.dashOffset() + runOffset / std::max(devicePen.widthF(), 1e-9));
            painter->setPen(devicePen);
            painter->drawPolyline(run);
        }
        run.clear();
    };
    for (const QPolygonF &polygon : path.toSubpathPolygons(transform)) {
        double travelled = 0; // along the polygon, for the dash phase
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QPointF a = polygon.at(i - 1), b = polygon.at(i);
            const double length = QLineF(a, b).length();
            // Liang-Barsky: the part of a→b inside `keep`, as t0..t1.
            double t0 = 0, t1 = 1;
            const double dx = b.x() - a.x(), dy = b.y() - a.y();
            const double p[4] = {-dx, dx, -dy, dy};
            const double q[4] = {a.x() - keep.left(), keep.right() - a.x(), a.y() - keep.top(), keep.bottom() - a.y()};
            bool inside = true;
            for (int k = 0; k < 4 && inside; ++k) {
                if (p[k] == 0) {
                    inside = q[k] >= 0;
                } else {
                    const double t = q[k] / p[k];
                    if (p[k] < 0)
                        t0 = std::max(t0, t);
                    else
                        t1 = std::min(t1, t);
                    inside = t0 <= t1;
                }
            }
            if (!inside) {
                flush();
            } else {
                const QPointF from = a + (b - a) * t0, to = a + (b - a) * t1;
                if (run.isEmpty() || run.last() != from) {
                    flush();
                    run.append(from);
                    runOffset = travelled + length * t0;
                }
                run.append(to);
            }
            travelled += length;
        }
        flush();
    }
    painter->restore();
    return true;
}

namespace {

// The closed polygon cut to `keep` (Sutherland-Hodgman, one edge of the
// rectangle at a time).  Inside the rectangle each point keeps its winding
// number: what is cut away is replaced by runs along the rectangle's edges.
QPolygonF clippedToRect(const QPolygonF &polygon, const QRectF &keep)
{
    QPolygonF in = polygon, out;
    if (in.size() >= 2 && in.first() == in.last())
        in.removeLast();
    for (int edge = 0; edge < 4 && in.size() >= 3; ++edge) {
        const auto inside = [&](const QPointF &p) {
            switch (edge) {
            case 0:
                return p.x() >= keep.left();
            case 1:
                return p.x() <= keep.right();
            case 2:
                return p.y() >= keep.top();
            default:
                return p.y() <= keep.bottom();
            }
        };
        const auto crossing = [&](const QPointF &a, const QPointF &b) {
            const double bound = edge == 0   ? keep.left()
                                 : edge == 1 ? keep.right()
                                 : edge == 2 ? keep.top()
                                             : keep.bottom();
            const double t = edge < 2 ? (bound - a.x()) / (b.x() - a.x()) : (bound - a.y()) / (b.y() - a.y());
            return edge < 2 ? QPointF(bound, a.y() + (b.y() - a.y()) * t) : QPointF(a.x() + (b.x() - a.x()) * t, bound);
        };
        out.clear();
        out.reserve(in.size() + 4);
        QPointF previous = in.last();
        bool previousInside = inside(previous);
        for (const QPointF &point : std::as_const(in)) {
            const bool pointInside = inside(point);
            if (pointInside != previousInside)
                out.append(crossing(previous, point));
            if (pointInside)
                out.append(point);
            previous = point;
            previousInside = pointInside;
        }
        std::swap(in, out);
    }
    return in.size() >= 3 ? in : QPolygonF();
}

} // namespace

bool VLCAShapeLayer::fillVisiblePart(QPainter *painter, const QPainterPath &path, const QBrush &brush)
{
    // The painter flattens and rasterises a filled path along its whole
    // outline, however little of it shows (and cuts one reaching far off
    // the device at great cost): a path far larger than the painted area is
    // flattened here and cut to the area, with the reach of antialiasing.
    // Plain scales and translations only, and plain colours.
    if (brush.style() != Qt::SolidPattern)
        return false;
    QTransform transform;
    QRectF area;
    if (!reachesFarBeyondPaintedArea(painter, path, transform, area))
        return false;
    const QRectF keep = area.adjusted(-4, -4, 4, 4);
    QPainterPath cut;
    cut.setFillRule(path.fillRule());
    for (const QPolygonF &polygon : path.toSubpathPolygons(transform)) {
        if (!polygon.boundingRect().intersects(keep))
            continue;
        const QPolygonF part = clippedToRect(polygon, keep);
        if (!part.isEmpty()) {
            cut.addPolygon(part);
            cut.closeSubpath();
        }
    }
    if (cut.isEmpty())
        return true;
    painter->save();
    painter->resetTransform();
    painter->fillPath(cut, brush);
    painter->restore();
    return true;
}

const VLCGPath &VLCAShapeLayer::nextPath() const
{
    static const VLCGPath empty;
    return m_nextPath ? *m_nextPath : empty;
}

VLCGPath &VLCAShapeLayer::nextPathForWriting()
{
    if (!m_nextPath)
        m_nextPath = std::make_unique<VLCGPath>();
    return *m_nextPath;
}
