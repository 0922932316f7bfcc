#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsView;
class VLDTopicNode;
class VLSLinkLineLayer;
class VLSLinkLineLayerHost;

// The overlay on which the user draws a new link line: a transparent child of
// the canvas's viewport that covers it.  A press on a topic starts the line;
// the user then drags a free-hand path and releases on another topic, or
// releases anywhere and goes on with further clicks and drags until a release
// lands on a topic.  The overlay then makes the link-line node with those two
// ends and the drawn vertices (automatic when there are none), adds it to the
// map, selects it, gives it a miter join and a filled arrow at its end, and
// closes.  A press on no topic before a line is started, or Escape, closes it
// without a change.
//
// Points are kept in map coordinates (the canvas scene's); topics are found
// through the owner, the canvas's map visual controller.
class VLSNewLinkLineOverlayView : public QWidget
{
    Q_OBJECT

public:
    // initWithFrame:andOwner: — `view` is the canvas whose viewport the
    // overlay covers.
    VLSNewLinkLineOverlayView(QGraphicsView *view, VLSLinkLineLayerHost *owner);
    ~VLSNewLinkLineOverlayView() override;

    // Follows the canvas's size, tracks the mouse and takes the keyboard.
    void initializationComplete();
    bool isInitialized() const { return m_initialized; }

    // Closes without making anything (Escape).
    void cancelOperation();
    // Told once when the overlay closes, with the new link-line node or none.
    void setCompletionHandler(std::function<void(const std::shared_ptr<VLDTopicNode> &)> handler)
    {
        m_completion = std::move(handler);
    }

    VLSLinkLineLayer *newLinkLine() const { return m_newLinkLine.get(); }
    VLDTopicNode *highlightedTopicNode() const { return m_highlightedTopicNode.lock().get(); }
    const QList<QPointF> &newLineEditPath() const { return m_newLineEditPath; }
    QPointF newLineStartPoint() const { return m_newLineStartPoint; }
    bool movedFromStartPoint() const { return m_movedFromStartPoint; }
    bool isClosed() const { return m_closed; }

    // The first topic under a map point that a link line may join (a topic,
    // callout, floating topic or shape; never a boundary or link line).
    std::shared_ptr<VLDTopicNode> eligibleTopicNodeAtPoint(QPointF mapPoint) const;
    void highlightTopicNode(const std::shared_ptr<VLDTopicNode> &node);
    // Finishes the line on `target`: the node is made, added and selected.
    std::shared_ptr<VLDTopicNode> endEditingOnTopicNode(const std::shared_ptr<VLDTopicNode> &target);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointF mapPointOf(QPointF widgetPoint) const;
    QPointF widgetPointOf(QPointF mapPoint) const;
    void feedSmoothedEditPath();
    void updateCursor(bool overTopic);
    void close(const std::shared_ptr<VLDTopicNode> &created);

    QPointer<QGraphicsView> m_view;
    VLSLinkLineLayerHost *m_owner = nullptr;
    bool m_initialized = false;
    bool m_closed = false;
    std::weak_ptr<VLDTopicNode> m_highlightedTopicNode;
    std::unique_ptr<VLSLinkLineLayer> m_newLinkLine;
    bool m_tracking = false;
    QPointF m_originalMouseDownPoint;
    bool m_movedFromStartPoint = false;
    QList<QPointF> m_newLineEditPath;
    QPointF m_newLineStartPoint;
    QPointF m_mouseLocation;
    std::function<void(const std::shared_ptr<VLDTopicNode> &)> m_completion;
};
