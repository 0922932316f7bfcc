#pragma once

#include <QGraphicsItem>
#include <QRgb>
#include <QVector>

class VLVMapVisualController;

// Draws a whole map cheaply when too many topics are in view for one item
// per topic: each topic's frame filled with its colour, from flat arrays
// gathered once from the visuals and grouped by colour (one drawRects call
// per colour).  Connectors and text are not drawn at this size.
class VLSCanvasOverviewItem : public QGraphicsItem
{
public:
    VLSCanvasOverviewItem();
    ~VLSCanvasOverviewItem() override;

    // Gathers the frames and colours of the controller's visuals.
    void rebuild(VLVMapVisualController *controller);
    void setStale() { m_stale = true; }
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
    bool m_stale = true;
};
