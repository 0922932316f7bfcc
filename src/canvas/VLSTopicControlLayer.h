#pragma once

#include "layers/VLLayer.h"

#include <QPointF>
#include <QRectF>

#include <memory>

class QPainter;
class VLSCanvasView;
class VLSTopicControl;

// One of the five layers the canvas keeps for the focused topic: the four
// groups of topic controls (left, right, top, bottom) and the indicator
// that links a selected shape with its parent, or a selected topic with its
// attached shapes, by dashed lines.  The layers hold no state of their own:
// each draws from the canvas's focused topic when painted.
//
// Coordinates: the layer's rectangle is given in layer coordinates (map ×
// scale), as control frames are; the layer sits in the canvas's scene at
// that rectangle divided by the scale and draws in layer units.
class VLSTopicControlLayer : public VLLayer
{
public:
    enum { Type = VLLayer::Type + 40 };
    enum Kind : int {
        LeftControls = 0,
        RightControls = 1,
        TopControls = 2,
        BottomControls = 3,
        AttachedShapesIndicator = 4
    };

    VLSTopicControlLayer(VLSCanvasView *canvas, Kind kind);
    ~VLSTopicControlLayer() override;
    int type() const override { return Type; }

    Kind kind() const { return m_kind; }
    VLSCanvasView *canvas() const { return m_canvas; }
    // The rectangle in layer coordinates (the last one given).
    QRectF layerRect() const { return m_layerRect; }
    void setLayerRect(const QRectF &layerRect, double scale);

    // Draws the layer's content for the canvas's focused topic into
    // `painter`, whose units are layer units with the origin at the layer
    // rectangle's origin.  Nothing for no focused topic.
    static void drawLayer(VLSCanvasView *canvas, const VLSTopicControlLayer *layer, QPainter *painter);
    // Draws one control's picture into its side's layer; a control without
    // a picture draws nothing.
    static void drawTopicControl(VLSCanvasView *canvas, const VLSTopicControl &control,
                                 const VLSTopicControlLayer *layer, QPainter *painter);
    // The end points of the indicator's lines (layer coordinates), as pairs
    // from, to; empty when nothing is to be drawn.  The indicator's rectangle
    // is their bounds grown by 1.
    struct IndicatorLine
    {
        QPointF from;
        QPointF to;
        bool ignoredInLayout = false;
    };
    static QList<IndicatorLine> indicatorLines(VLSCanvasView *canvas);

protected:
    void drawInContext(QPainter *painter) override;

private:
    VLSCanvasView *m_canvas = nullptr;
    Kind m_kind;
    QRectF m_layerRect;
    double m_scale = 1;
};
