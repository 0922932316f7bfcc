#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class VLObject;

// The round control of the layout tab that shows and sets the direction in
// which a topic's children are placed: four quadrant wedges (right, bottom,
// left, top), the one holding the angle shaded, the one under the pointer
// white, and a knob at the angle.  A click in a quadrant sets its direction
// (0 right, 90 down, 180 left, 270 up); a drag follows the pointer (Shift
// snaps to 15 degrees).  Only at the end of a gesture is the angle written
// through the "layoutAngle" binding, so a drag changes the model once.
//
// Owned by its tab's view; main thread only.
class VLLayoutAngleControl : public QWidget
{
    Q_OBJECT

public:
    enum class Quadrant { None, Right, Bottom, Left, Top };

    explicit VLLayoutAngleControl(QWidget *parent = nullptr);
    ~VLLayoutAngleControl() override;

    QSize sizeHint() const override { return {100, 100}; }

    float layoutAngle() const { return m_layoutAngle; }
    // Stores the angle and redraws when it differs; none is ignored.
    void setAngle(std::optional<float> angle);

    // The "layoutAngle" binding: the control shows the value at the key path
    // (keeping its angle while the value is a selection marker) and writes
    // the angle there at the end of a gesture.
    void bindLayoutAngle(VLObject *object, const QString &keyPath);
    void unbindLayoutAngle();
    bool isBound() const { return m_bound != nullptr; }
    // Shows the bound value now.
    void reread();

    // Whether the knob shows that the topic has an angle of its own.
    void setKnobShowsOwnAngle(std::function<bool()> answer) { m_knobShowsOwnAngle = std::move(answer); }

    // The quadrant whose direction an angle marks: right up to 45 and above
    // 315, bottom up to 135, left up to 225, top up to 315.
    static Quadrant quadrantForAngle(float angle);
    // The quadrant wedge a point of the control lies in, if any.
    Quadrant quadrantAtPoint(const QPointF &point) const;
    // The direction from the centre to a point in degrees, [0, 360), 0 right
    // and 90 down; rounded to a multiple of 15 when snapping.
    float angleToPoint(const QPointF &point, bool snap) const;
    // The wedge of a quadrant in the control's present size.
    QPainterPath quadrantPath(Quadrant quadrant) const;

signals:
    void layoutAngleChanged(float angle);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF innerRect() const;

    float m_layoutAngle = 0;
    QPointer<VLObject> m_bound;
    QString m_boundKeyPath;
    std::function<bool()> m_knobShowsOwnAngle;
    std::optional<QPointF> m_mouse;
    bool m_tracking = false;
    bool m_dragged = false;
};
