#pragma once

#include <QGraphicsItem>
#include <QLineF>
#include <QRgb>
#include <QVector>

class VLSCanvasView;
class VLVMapVisualController;

// Draws a whole map cheaply when too many topics are in view for one item
// per topic, from flat arrays gathered once from the visuals and grouped by
// colour (one drawRects call per colour).  A topic drawn a few pixels wide
// or more shows as the topic items show it far out: its outline filled and
// stroked in its own colours (an underline as a line) with grey bars for its
// title's lines; a smaller one is a block in its main colour, at least a
// pixel across.  No topic is left out.  Connectors are not drawn at this
// size.  The arrays are gathered when it is next drawn after a change, so a
// layout result while it shows costs nothing until the frame.
class VLSCanvasOverviewItem : public QGraphicsItem
{
public:
    VLSCanvasOverviewItem();
    ~VLSCanvasOverviewItem() override;

    // Below this width on screen (device pixels) a topic is a block.
    static constexpr double DetailedTopicPixels = 8;

    // Gathers the frames and colours of the controller's visuals.
    void rebuild(VLVMapVisualController *controller);
    // The arrays are gathered again, from the canvas's visuals, when next drawn.
    void setStale();
    void setCanvas(VLSCanvasView *canvas) { m_canvas = canvas; }
    // The rectangle it may draw in (the canvas's whole scene).
    void setArea(const QRectF &area);
    bool isStale() const { return m_stale; }
    // Topics gathered (one block each).
    int rectCount() const;

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    // Rectangles (scene coordinates) or lines of one colour.
    struct Group
    {
        QRgb color;
        QVector<QRectF> rects;
        QVector<QLineF> lines;
    };
    // A title line's bar and the width of its topic's outline.
    struct Bar
    {
        QRectF rect;
        double topicWidth;
    };
    QVector<Group> m_blocks;   // every topic, in its main colour
    QVector<Group> m_fills;    // topics with a fill
    QVector<Group> m_outlines; // topics with an outline (lines: underlines)
    QVector<Bar> m_bars;
    QRectF m_bounds;
    VLSCanvasView *m_canvas = nullptr;
    bool m_stale = true;
};
