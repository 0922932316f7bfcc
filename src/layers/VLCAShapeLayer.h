#pragma once

#include "foundation/VLCGPath.h"
#include "foundation/VLPathElement.h"
#include "layers/VLLayer.h"

#include <QPainterPath>
#include <QVector>

#include <memory>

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
    QVector<qreal> lineDashPattern() const { return m_morph ? m_morph->lineDashPattern : QVector<qreal>(); }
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

    // --- Morphing -------------------------------------------------------------------
    // A running morph goes from `startPath` to `endPath` (element lists of the
    // same structure); the animation driver sets `animationProportion` from 0
    // to 1 and each step rebuilds the shown path.
    const VLPathElementArray &startPath() const;
    void setStartPath(const VLPathElementArray &elements);
    const VLPathElementArray &endPath() const;
    void setEndPath(const VLPathElementArray &elements);
    void setStartBezierPath(const QPainterPath &path);
    void setEndBezierPath(const QPainterPath &path);
    void setStartCGPath(const VLCGPath &path);
    void setEndCGPath(const VLCGPath &path);
    // Appends to `path` the elements between `start` and `end` at proportion
    // `t`: the start list at 0, the end list at 1 (whatever their lengths),
    // otherwise each start element with its points moved towards the end
    // element of the same index (the end element's type is not consulted;
    // types outside 0–4 are skipped).
    static void applyProportion(double t, VLCGPath &path, const VLPathElementArray &start,
                                const VLPathElementArray &end);
    double animationProportion() const { return m_morph ? m_morph->proportion : 0; }
    // Shows the morph at `t`.  Lists of different lengths cannot be
    // interpolated: the path jumps from the start to the end at 0.5; with only
    // one list that list is shown; with none the path stays.
    void setAnimationProportion(double t);

    // The path and frame for the layer's next state (the path in the layer's
    // own coordinates, origin at the frame's origin); subclasses write them.
    const VLCGPath &nextPath() const;
    QRectF nextFrame() const { return m_nextFrame; }

    // Draws the layer as vectors (path, opacity, cap, dash, join, width,
    // colours) with `painter` in the layer's coordinates; off-screen drawing
    // and the item's own paint both use it.
    virtual void drawSelf(QPainter *painter);

    // Strokes the part of `path` (the painter's coordinates) near what the
    // painter paints, for a path reaching far beyond it; answers false, having
    // drawn nothing, when the whole path is better stroked at once.
    static bool strokeVisiblePart(QPainter *painter, const QPainterPath &path, const QPen &pen);
    // Fills the part of `path` near what the painter paints, for a path
    // reaching far beyond it (a tapered connector across a large map);
    // answers false, having drawn nothing, when the whole path is better
    // filled at once.
    static bool fillVisiblePart(QPainter *painter, const QPainterPath &path, const QBrush &brush);

protected:
    void drawInContext(QPainter *painter) override;

private:
    QPainterPath m_path;
    QColor m_fillColor = Qt::black;
    QColor m_strokeColor;
    double m_lineWidth = 1;
    Qt::PenCapStyle m_lineCap = Qt::FlatCap;
    Qt::PenJoinStyle m_lineJoin = Qt::MiterJoin;
    // The morph's element lists and the dash, made for a layer's first morph
    // or dash: most layers (a topic layer per topic) have neither.
    struct Morph
    {
        VLPathElementArray startPath;
        VLPathElementArray endPath;
        double proportion = 0;
        QVector<qreal> lineDashPattern;
    };
    Morph &morph();
    std::unique_ptr<Morph> m_morph;

protected:
    // The next path to write (made on first use: a topic's layer has none).
    VLCGPath &nextPathForWriting();
    QRectF m_nextFrame;

private:
    std::unique_ptr<VLCGPath> m_nextPath;
};
