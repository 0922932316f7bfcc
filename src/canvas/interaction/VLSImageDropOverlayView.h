#pragma once

#include "canvas/interaction/VLSCanvasOverlay.h"

#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <optional>

class QDrag;
class QEvent;
class QGraphicsSceneDragDropEvent;
class QMimeData;
class QPixmap;
class VLPulseAnimation;
class VLVTopicNodeVisual;

// The chooser that asks where an image goes on a topic: a rounded square
// over the topic with a button for each side image, a centre button for the
// background texture and a tab button that makes a new shape holding the
// image (the attached image shape).  The button under the pointer pulses red
// and shows its name below the chooser.  On a boundary only the texture is
// offered.
//
// For an image from outside (pasted or dropped: the canvas's
// prepareExternalDropInVisual opens it) the user clicks a button; a click
// on the chooser's empty part keeps it open, a click elsewhere or Escape
// closes it.  For an image dragged out of a topic the chooser is the drop
// destination: the drop moves or copies the image to the button under the
// pointer, or to the chooser of another topic it passes over.
//
// It is an overlay of the canvas's scene, so it follows scrolling and
// zooming with the map; it draws in chooser units (map coordinates times the
// zoom, one unit a screen point), so that it keeps its size on screen.
// While it lives it takes the canvas's clicks and keys.  Main thread only.
class VLSImageDropOverlayView : public VLSCanvasOverlay
{
    Q_OBJECT

public:
    // Where an image goes.
    enum Quadrant : int {
        TopQuadrant = 0,
        BottomQuadrant = 1,
        LeftQuadrant = 2,
        RightQuadrant = 3,
        TextureQuadrant = 4,
        NoQuadrant = 5,
        AttachedShapeQuadrant = 6
    };
    // The answer to a topic image dragged over the chooser.  Delete is the
    // drag's link action, which only our own destinations take.
    enum class DragOperation { None, Copy, Move, Delete, Every };
    // The pointer shown with that answer.
    enum class DragCursor { Arrow, DragCopy, DisappearingItem };

    // `imageDictionary`: an outside image in the form the resource store
    // reads, empty for an image dragged out of a topic; `originalQuadrant`
    // is then the side it comes from (NoQuadrant for an outside image).
    VLSImageDropOverlayView(VLSCanvasView *canvas, VLVTopicNodeVisual *visual, const QVariantMap &imageDictionary,
                            int originalQuadrant);
    ~VLSImageDropOverlayView() override;

    // The data a drag of a topic's side image carries: the picture and its
    // serialized form (VLSerializedTopicImagePboardType).  Null without an
    // image there.
    static QMimeData *mimeDataForTopicImage(VLVTopicNodeVisual *visual, int quadrant);
    // Gives a drag of a topic image the pointer of a delete (link) answer.
    static void prepareTopicImageDrag(QDrag *drag);
    // The pointer of a delete answer: an item going up in a puff.
    static QPixmap disappearingItemCursor();

    VLVTopicNodeVisual *visual() const { return m_visual.data(); }
    VLVTopicNodeVisual *originalVisual() const { return m_originalVisual.data(); }
    int originalQuadrant() const { return m_originalQuadrant; }
    int highlightedQuadrant() const { return m_highlightedQuadrant; }
    const QVariantMap &imageDictionary() const { return m_imageDictionary; }
    VLPulseAnimation *pulseAnimation() const { return m_pulse; }
    DragCursor dragCursor() const { return m_dragCursor; }

    // --- Geometry, in chooser units ---------------------------------------------------------
    // The zoom of the canvas: map coordinates times this are chooser units.
    double scaleFactor() const;
    void calculateRectangles();
    QPointF center() const { return m_center; }
    QRectF backgroundRect() const { return m_backgroundRect; }
    QRectF centerRect() const { return m_centerRect; }
    QRectF leftRect() const { return m_leftRect; }
    QRectF rightRect() const { return m_rightRect; }
    QRectF topRect() const { return m_topRect; }
    QRectF bottomRect() const { return m_bottomRect; }
    QRectF shapeImageRect() const { return m_shapeImageRect; }
    // The outline; none on a boundary or without a topic.
    const std::optional<QPainterPath> &backgroundPath() const { return m_backgroundPath; }
    QString tooltipString() const { return m_tooltipString; }
    QRectF tooltipRect() const { return m_tooltipRect; }

    // The button under the pointer where the canvas last saw it (the
    // system's pointer before that).
    void calculateHighlightedQuadrant();
    // The button under a point in chooser units.
    void calculateHighlightedQuadrantAt(const QPointF &chooserPoint);

    // --- What the user does ------------------------------------------------------------------
    // A click at a map point; Alt held asks for the image's natural size.
    void mouseDown(const QPointF &mapPoint, Qt::KeyboardModifiers modifiers);
    // Escape: closes without placing the image.
    void cancelOperation();
    // The answer to a topic image dragged to a map point.
    DragOperation dragOption(const QPointF &mapPoint, Qt::KeyboardModifiers modifiers);
    // Drops the dragged topic image (its serialized form in `data`) at a
    // map point.
    bool performDragOperation(const QMimeData *data, const QPointF &mapPoint, Qt::KeyboardModifiers modifiers);
    // The drag has ended, wherever it went: the chooser closes.
    void draggingEnded();
    // Removes the chooser from the canvas, which takes the keys again.
    void close();

    void initializationComplete() override;
    void stopObserving() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;

private:
    // The rectangles again when the zoom changed since they were made.
    void ensureRectanglesForScale();
    void setHighlightedQuadrant(int quadrant);
    // Where the tooltip and outline are drawn, in map coordinates, for
    // redrawing.
    QRectF tooltipArea() const;
    QRectF chooserArea() const;
    void pulseMarkReached();
    void answerDrag(QGraphicsSceneDragDropEvent *event);
    void drawTooltip(QPainter *painter) const;
    void drawButton(QPainter *painter, const QRectF &rect, double radius, int quadrant, bool sourcePlace) const;
    bool isSourcePlace(int quadrant) const;

    QPointer<VLVTopicNodeVisual> m_visual;
    QPointer<VLVTopicNodeVisual> m_originalVisual;
    QVariantMap m_imageDictionary;
    int m_originalQuadrant = NoQuadrant;
    int m_highlightedQuadrant = NoQuadrant;
    QPointF m_center;
    QRectF m_backgroundRect, m_centerRect, m_leftRect, m_rightRect, m_topRect, m_bottomRect, m_shapeImageRect;
    std::optional<QPainterPath> m_backgroundPath;
    QString m_tooltipString;
    QRectF m_tooltipRect;
    QFont m_tooltipFont;
    double m_rectanglesScale = 0;
    QRectF m_bounds;
    VLPulseAnimation *m_pulse = nullptr; // a child
    // The pointer where the canvas last saw it, in its viewport.
    std::optional<QPointF> m_lastPointer;
    DragCursor m_dragCursor = DragCursor::Arrow;
    bool m_closed = false;
    bool m_restartingPulse = false;
};
