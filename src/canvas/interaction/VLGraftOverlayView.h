#pragma once

#include "canvas/interaction/VLSCanvasOverlay.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>

#include <memory>
#include <optional>

// Posted with a document as object after a drop grafted topics into one of its
// maps, and by the presentation when it starts or ends: every topic visual of
// that document rebuilds its topic controls.
extern const QString RefreshTopicControlsNotification; // "RefreshTopicControls"

class QGraphicsSceneDragDropEvent;
class QMimeData;
class QTimer;
class VLDTopicNode;
class VLVMapVisualController;

// The drop target of topic trees dragged over a canvas: grafting branches
// onto another topic, moved or (Alt) copied.  While the trees are dragged
// it finds the topic they would hang from, the side and the place among its
// children, and draws a red curve from that topic to the insertion point
// with a small ghost of the new topic; far from every topic the ghost alone
// stands under the pointer, and the trees would become floating topics
// there.  The drop inserts the trees, recreates their link lines, points
// topic hyperlinks at moved topics' new nodes and names the undo step
// "Graft Topics" or "Copy Topics".
//
// It is an overlay of the canvas's scene, so it is in map coordinates; the
// preview's paths are kept in zoomed units (map coordinates times the zoom)
// and drawn scaled back.  It lives as long as one drag.  Main thread only.
class VLGraftOverlayView : public VLSCanvasOverlay
{
    Q_OBJECT

public:
    // The answers to a drag.
    enum class DragOperation { None, Copy, Move };

    // The topic trees the drag carries, as the drag's data names them.
    static const QString TopicTreeType; // "VLTopicNodeTreePboardType"
    // The class name of the toolbar's new-topic view: a drag from it copies.
    static const QString ToolbarDragTopicViewClassName; // "VLToolbarDragTopicView"

    // The dragged topic trees of the drag's data: a dictionary whose
    // "topLevelTopics" are whole topic trees of known node types and whose
    // "linkLines" are dictionaries; nullopt (logged) for anything else.
    // `heights`, when given, gets each top-level tree's number of levels.
    static std::optional<QVariantMap> readDraggedTrees(const QByteArray &bytes, QList<int> *heights = nullptr);

    explicit VLGraftOverlayView(VLSCanvasView *canvas);
    ~VLGraftOverlayView() override;

    VLVMapVisualController *ownerViewController() const;
    VLDTopicNode *targetNode() const { return m_targetNode; }
    bool isInSecondLayoutGroup() const { return m_isInSecondLayoutGroup; }
    QPointF calculatedAnchorPoint() const { return m_calculatedAnchorPoint; }
    const QPainterPath &drawingPath() const { return m_drawingPath; }
    const QPainterPath &rectanglePath() const { return m_rectanglePath; }
    QRectF lastDrawnRect() const { return m_lastDrawnRect; }
    bool drawingDisabled() const { return m_drawingDisabled; }
    // The area asked to be redrawn by the last update (map coordinates).
    QRectF lastRedisplayedRect() const { return m_lastRedisplayed; }

    // --- The drag ---------------------------------------------------------------------------
    // `source` is the drag's source object (may be null).
    DragOperation draggingEntered(Qt::KeyboardModifiers modifiers, const QObject *source);
    DragOperation draggingUpdated(const QPointF &mapPoint, Qt::KeyboardModifiers modifiers, const QObject *source);
    void draggingExited();
    // The drop at a map point; false when the drop was refused (nothing of
    // the canvas is then given back until the overlay goes).
    bool performDragOperation(const QMimeData *data, const QPointF &mapPoint, Qt::KeyboardModifiers modifiers,
                              const QObject *source);
    // After a drop that answered true.
    void concludeDragOperation() { goAway(); }
    // Ends the overlay's work and removes it from the canvas on the next
    // pass of the event loop.  A second call does nothing further.
    void goAway();
    bool hasGoneAway() const { return m_wentAway; }

    // --- Target, side and preview ------------------------------------------------------------
    // Recomputes target, side, anchor and preview for the pointer at a map point.
    void updateFromCurrentMousePosition(const QPointF &mapPoint);
    // The topic nearest a zoomed point within `maxDistance` map units; a
    // topic whose visual is hit wins at once.
    VLDTopicNode *findClosestTopicNodeToPoint(const QPointF &zoomedPoint, float maxDistance) const;
    // The place of the trees among the target's children; -1 without target.
    int getSubtopicsIndex() const;
    // The smallest absolute value; the largest float for none.
    static float minOfAbsValues(const QList<float> &values);

    // The pointer rests: the drag is recomputed this often (ms).
    static constexpr int PeriodicUpdateInterval = 50;
    bool isUpdatingPeriodically() const;

    void stopObserving() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;

private:
    double zoom() const;
    void redisplay(const QRectF &zoomedRect);
    void computePreview(VLDTopicNode *closest, const QPointF &mapPoint);
    bool centralTopicSelected() const;
    static bool isToolbarSource(const QObject *source);
    // The canvas as it was before the drag: what a drag that ended without
    // a concluded drop owes it.
    void restoreCanvas();

    QPointer<VLVMapVisualController> m_owner;
    VLDTopicNode *m_targetNode = nullptr;
    std::weak_ptr<VLDTopicNode> m_targetHold;
    bool m_isInSecondLayoutGroup = false;
    QPointF m_calculatedAnchorPoint;
    QPainterPath m_drawingPath;
    QPainterPath m_rectanglePath;
    QRectF m_lastDrawnRect;
    QRectF m_lastRedisplayed;
    bool m_drawingDisabled = false;
    bool m_wentAway = false;
    bool m_stopped = false;
    QPointF m_lastMapPoint;
    QTimer *m_periodic = nullptr; // a child
};
