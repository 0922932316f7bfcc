#pragma once

#include <QGraphicsItem>
#include <QRgb>
#include <QVector>

class VLSCanvasView;
class VLVMapVisualController;

// Draws a whole map cheaply when too many topics are in view for one item
// per topic: each topic's frame filled with its colour, from flat arrays
// gathered once from the visuals and grouped by colour (one drawRects call
// per colour).  Connectors and text are not drawn at this size.  The arrays
// are gathered when it is next drawn after a change, so a layout result while
// it shows costs nothing until the frame.
class VLSCanvasOverviewItem : public QGraphicsItem
{
public:
    VLSCanvasOverviewItem();
    ~VLSCanvasOverviewItem() override;

    // Gathers the frames and colours of the controller's visuals.
    void rebuild(VLVMapVisualController *controller);
    // The arrays are gathered again, from the canvas's visuals, when next drawn.
    void setStale();
    void setCanvas(VLSCanvasView *canvas) { m_canvas = canvas; }
    // The rectangle it may draw in (the canvas's whole scene).
    void setArea(const QRectF &area);
    bool isStale() const { return m_stale; }
    int rectCount() const;

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    struct Group
    {
        QRgb color;
        QVector<QRectF> rects;
    };
    QVector<Group> m_groups;
    QRectF m_bounds;
    VLSCanvasView *m_canvas = nullptr;
    bool m_stale = true;
};
