#pragma once

#include "layers/VLLayer.h"

#include <QPainterPath>
#include <QVector>

// A layer that draws one path: filled with `fillColor` (none when invalid or
// transparent) by `fillRule`, then stroked with `strokeColor`, `lineWidth`,
// the dash pattern (plain lengths, not multiples of the width), cap and join.  The path is in the layer's
// own coordinates.
//
// The bounding rectangle stays the layer's bounds: the stroke is never
// measured to find it (a path item that strokes its outline for its bounding
// rectangle costs time and memory per item); whoever sets the path sets a
// frame that holds the stroke.
class VLCAShapeLayer : public VLLayer
{
public:
    enum { Type = VLLayer::Type + 1 };

    VLCAShapeLayer();
    ~VLCAShapeLayer() override;

    static VLCAShapeLayer *layer() { return new VLCAShapeLayer(); }
    int type() const override { return Type; }

    const QPainterPath &path() const { return m_path; }
    void setPath(const QPainterPath &path);
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);
    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor &color);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    QVector<qreal> lineDashPattern() const { return m_lineDashPattern; }
    void setLineDashPattern(const QVector<qreal> &pattern);
    Qt::PenCapStyle lineCap() const { return m_lineCap; }
    void setLineCap(Qt::PenCapStyle cap);
    Qt::PenJoinStyle lineJoin() const { return m_lineJoin; }
    void setLineJoin(Qt::PenJoinStyle join);
    Qt::FillRule fillRule() const { return m_path.fillRule(); }
    void setFillRule(Qt::FillRule rule);

    // Whether the point (layer coordinates) lies on the filled path or within
    // half the line width (plus `tolerance`) of its outline.
    bool pathContainsPoint(const QPointF &point, double tolerance = 0) const;

protected:
    void drawInContext(QPainter *painter) override;

private:
    QPainterPath m_path;
    QColor m_fillColor = Qt::black;
    QColor m_strokeColor;
    double m_lineWidth = 1;
    QVector<qreal> m_lineDashPattern;
    Qt::PenCapStyle m_lineCap = Qt::FlatCap;
    Qt::PenJoinStyle m_lineJoin = Qt::MiterJoin;
};
