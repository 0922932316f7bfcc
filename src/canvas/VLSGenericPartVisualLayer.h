#pragma once

#include "canvas/VLSCanvasView.h"

#include <QHash>
#include <QPointer>

#include "layers/VLLayer.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class VLMTopicNodeViewModel;
class VLMTopicShapeModelBase;
class VLVPartsPlaceholder;
class VLVTopicNodeVisual;

// The layer of one part that lies outside a topic's main content rectangle
// (action items, task information, expander, the other outside parts).  It
// is placed where the part model says, answers hit tests and, in the
// subclasses, draws a small panel or control, keeps tool tips and reacts to
// clicks.  This base draws nothing itself but the background colour the
// visual gives it.
//
// Geometry is in the canvas's layer coordinates, which on this canvas are map
// coordinates (the view zooms), so the scale the drawing multiplies by is 1.
// Tool-tip rectangles are in canvas view coordinates (unscaled map
// coordinates as well); the layer keeps them, answers `toolTipAtPoint` and
// registers them with its canvas, which shows them.
class VLSGenericPartVisualLayer : public VLLayer
{
public:
    enum { Type = VLLayer::Type + 30 };
    // The tag of a tool tip that is not there.
    static constexpr qint64 NoToolTip = -325928340;

    // Fully transparent until the visual gives it the topic's opacity.
    VLSGenericPartVisualLayer();
    ~VLSGenericPartVisualLayer() override;
    int type() const override { return Type; }

    // The layer class for a part type: 13 action items, 15 task information,
    // 18 expander, any other a plain layer with a translucent green
    // background; visual, view model and part type set, drawn anew.
    static VLSGenericPartVisualLayer *layerForPartType(int partType, VLVTopicNodeVisual *visual,
                                                       VLMTopicNodeViewModel *viewModel);

    void setTopicNodeViewModel(VLMTopicNodeViewModel *viewModel) { m_topicNodeViewModel = viewModel; }
    VLMTopicNodeViewModel *topicNodeViewModel() const { return m_topicNodeViewModel; }
    // The part's rectangle at the topic's latest location, kept as
    // `nextFrame`; then the tool tips follow.
    void calculateFrame();
    void notifyLayoutInvalid();
    void notifyPositionChanged();
    bool hitTestWithPoint(const QPointF &point) const;
    bool hitTestWithRect(const QRectF &rect) const;
    virtual void establishTooltips() {}
    virtual void removeTooltips() {}
    virtual void mouseClickedAtPoint(const QPointF &point) { Q_UNUSED(point); }
    // Tool tips go; the visual is forgotten.
    void prepareForRemoval();

    VLVTopicNodeVisual *topicNodeVisual() const { return m_topicNodeVisual; }
    void setTopicNodeVisual(VLVTopicNodeVisual *visual) { m_topicNodeVisual = visual; }
    int partType() const { return m_partType; }
    void setPartType(int partType) { m_partType = partType; }
    QRectF nextFrame() const { return m_nextFrame; }
    void setNextFrame(const QRectF &frame) { m_nextFrame = frame; }

    // Draws the part into `painter` at the next frame's size (nothing
    // without a visual); the topic's item or an off-screen renderer calls it.
    virtual void drawSelf(QPainter *painter);
    // Redraws the layer's content.
    virtual void display() { setNeedsDisplay(); }

    // The tool tip at a point in canvas view coordinates, empty for none.
    QString toolTipAtPoint(const QPointF &viewPoint) const;
    // The text of the tool tip with `tag` at `point`; empty for none.
    virtual QString stringForToolTip(qint64 tag, const QPointF &point) const;
    struct ToolTipRect
    {
        qint64 tag;
        QRectF rect;
    };
    const QList<ToolTipRect> &toolTipRects() const { return m_toolTipRects; }

protected:
    void drawInContext(QPainter *painter) override;
    qint64 addToolTipRect(const QRectF &rect);
    void removeToolTip(qint64 tag);
    // The canvas's layer scale (1: layers are in map coordinates).
    double layerScale() const { return 1.0; }
    VLMTopicShapeModelBase *shapeModel() const;
    VLVPartsPlaceholder *partModel() const;
    // The topic's latest location (map coordinates), the origin without one.
    QPointF absoluteLocation() const;
    double topicOpacity() const;

private:
    VLVTopicNodeVisual *m_topicNodeVisual = nullptr;
    VLMTopicNodeViewModel *m_topicNodeViewModel = nullptr;
    qint32 m_partType = 0;
    QRectF m_nextFrame;
    QList<ToolTipRect> m_toolTipRects;
    // The same rectangles registered with the canvas, which shows them.
    QPointer<VLSCanvasView> m_toolTipCanvas;
    QHash<qint64, qint64> m_canvasToolTipTags;
};
