#pragma once

#include "inspectors/VLThemedColorwell.h"
#include "styles/VLDFillStyle.h"

#include <QGradient>
#include <QPointer>
#include <QWidget>

class QMimeData;
class VLGradientView;
class VLObject;

// The pasteboard type that marks a drag as carrying a gradient stop.
extern const QString VLGradientStopPboardType; // "GradientStop"

// One stop's marker under the gradient bar: a small themed colour well (its
// corner triangle pops up the colour set, a click activates it, colours drop
// on it) that can also be dragged along the bar to move its stop, or pulled
// down and away to remove it.  Made and owned by its editor.
class VLGradientColorWell : public VLThemedColorwell
{
    Q_OBJECT

public:
    explicit VLGradientColorWell(QWidget *parent = nullptr);

    VLGradientView *gradientView() const { return m_gradientView; }
    void setGradientView(VLGradientView *view) { m_gradientView = view; }

    // The pentagon pointing up (marker coordinates, y up) and the pop-up
    // triangle in its lower right.
    static QPainterPath borderBezierPath();
    QPainterPath pathForTriangle() const;
    // Draws the marker into the painter (marker coordinates, y up, origin at
    // the marker frame's lower left corner).
    void drawMarker(QPainter &painter) const;

    QSize sizeHint() const override { return {21, 29}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Pulled off the bar: the stop leaves with a system drag.
    void doDragWithEvent();

    QPointer<VLGradientView> m_gradientView;
    bool m_moving = false;
    QPointF m_pressOnScreen;
};

// The editor of a multi-stop gradient: a bar showing the gradient with one
// marker under it for each stop.  A click beside the markers adds a stop of
// the colour the gradient has there; a marker dragged along the bar moves its
// stop; pulled more than 5.5 points down (with three stops or more) it tears
// off and is removed when dropped outside; a colour dragged onto the bar
// adds a stop that follows the pointer, onto a marker recolours that stop.
//
// The stops stay in the order they were added.  The editor is bound to a
// key path of an object ("proportionsAndColors", in the fill tab the filtered
// "advancedGradientColors_lastValue_gen"); every change it makes writes the
// whole list there, and a new list from there rebuilds the markers only when
// it holds other stop objects.  Geometry follows the y-up drawing of the
// design: the bar is (10.5, 26.5, W, 21) with W = width - 21.  Main thread
// only.
class VLGradientView : public QWidget
{
    Q_OBJECT

public:
    explicit VLGradientView(QWidget *parent = nullptr);
    ~VLGradientView() override;

    // The editor's height; the geometry is drawn from its bottom edge.
    static constexpr int kHeight = 56;

    // "proportionsAndColors" to the key path of the object; markers rebuilt.
    void bind(VLObject *object, const QString &keyPath);
    void unbind();
    // Writes the stops to the bound key path.
    void updateBinding();
    // A value read from the binding (the observation handler's work): the
    // markers are ignored, other stop objects replace the shown ones.
    void takeBoundValue(const QVariant &value);

    const VLColorStopList &proportionsAndColors() const { return m_stops; }
    void setProportionsAndColors(const VLColorStopList &stops);
    QList<VLGradientColorWell *> colorWells() const { return m_wells; }
    // The gradient of the stops, resolved against the current colour set, in
    // array order.
    QGradientStops gradientStops() const;
    // The gradient's colour at the position (stops taken by position).
    QColor interpolatedColorAt(double position) const;

    // Geometry (editor coordinates, y down).
    double barWidth() const { return width() - 21.0; }
    QRectF barRect() const;
    double positionForX(double x) const;
    QRectF markerFrameForPosition(double position) const;

    // Moving a marker: the offset is press minus pointer in the y-up sense
    // (x to the left, y upward positive); NO means the stop tore off.
    void startMoving(VLGradientColorWell *well);
    bool tryToMoveColor(VLGradientColorWell *well, QPointF offset);
    void finishMoving(VLGradientColorWell *) {}

    // The drag of a carried stop, or of a colour over the editor (pointer in
    // editor coordinates).
    VLGradientColorWell *draggingColorWell() const { return m_draggingColorWell; }
    VLGradientColorWell *initiatingColorWell() const { return m_initiatingColorWell; }
    void setInitiatingColorWell(VLGradientColorWell *well);
    void draggingEntered(QPointF point, const QMimeData *data);
    void draggingUpdated(QPointF point, const QMimeData *data);
    void draggingExited(QPointF point);
    void concludeDragOperation();
    // A drag out of a marker ended: outside the editor the stop is gone.
    void draggingEnded(QPointF pointOnScreen, bool outside);

    // Adds a stop at the position with the gradient's colour there.
    void addStopAt(double position);

    QSize sizeHint() const override { return {220, kHeight}; }

signals:
    void proportionsAndColorsChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class VLGradientColorWell;
    void regenerateColorWells();
    void appendStop(double position, const VLThemedColor &color);
    void moveCarriedStopTo(double position);
    void wellColorChanged(VLGradientColorWell *well);
    int indexOfWell(VLGradientColorWell *well) const;
    // Over the outline of a marker (the cursor's test).
    bool overMarker(QPointF point) const;

    VLColorStopList m_stops;
    QList<VLGradientColorWell *> m_wells;
    QPointer<VLObject> m_boundObject;
    QString m_boundKeyPath;
    QPointF m_movingWellOriginalOrigin;
    QPointer<VLGradientColorWell> m_draggingColorWell;
    QPointer<VLGradientColorWell> m_initiatingColorWell;
    std::optional<VLThemedColor> m_carriedColor;
};
