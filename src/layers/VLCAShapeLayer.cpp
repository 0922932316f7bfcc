#include "layers/VLCAShapeLayer.h"

#include <QPainter>
#include <QPainterPathStroker>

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
    m_lineDashPattern = pattern;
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

void VLCAShapeLayer::drawInContext(QPainter *painter)
{
    if (m_path.isEmpty())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_fillColor.isValid() && m_fillColor.alpha() > 0)
        painter->fillPath(m_path, m_fillColor);
    if (m_strokeColor.isValid() && m_strokeColor.alpha() > 0 && m_lineWidth > 0) {
        QPen pen(m_strokeColor, m_lineWidth, Qt::SolidLine, m_lineCap, m_lineJoin);
        if (!m_lineDashPattern.isEmpty()) {
            // QPen's dashes are in multiples of the width; the layer's are lengths.
            QVector<qreal> dashes;
            for (qreal d : m_lineDashPattern)
                dashes.append(d / m_lineWidth);
            if (dashes.size() % 2)
                dashes += dashes;
            pen.setDashPattern(dashes);
        }
        painter->strokePath(m_path, pen);
    }
    painter->restore();
}
