/*
 * Draws the round angle control and turns mouse gestures into an angle. Painting, hit testing and
 * angle measuring share innerRect and quadrantPath, so what is drawn is also what reacts. During a
 * drag setAngle changes only the shown angle and emits the signal; the release writes it to the
 * bound object. In the other direction, an observer on the bound key path calls reread, which
 * passes numbers to setAngle. Angles are in degrees, clockwise on the screen from 0 at the right.
 */
#include "inspectors/VLLayoutAngleControl.h"

#include "foundation/VLKVONotification.h"
#include "inspectors/VLInspectorValueTransformers.h"
#include "inspectors/VLSubsetArrayController.h"
#include "platform/VLLogger.h"

#include <QLineF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

VL_LOGGER(VLLayoutAngleControl)

namespace {

// The knobs are drawn here rather than kept as files: a dark knob for an
// inherited angle, a blue one for a topic's own angle, a pale one when the
// control is disabled.
QImage angleControlKnob(const QString &name)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(85, 85, 85), ring(Qt::white);
    // A name that matches neither test, such as "LayoutAngleDefault", keeps the dark fill and
    // white ring set above.
    if (name == QLatin1String("LayoutAngleCustom"))
        fill = QColor(42, 111, 219);
    else if (name == QLatin1String("RainbowSliderKnob"))
        fill = Qt::white, ring = QColor(120, 120, 120);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(fill);
    // The 2-pixel ring straddles the edge of the ellipse, so the knob spans 1 to 15 and keeps a
    // pixel of margin for smoothing.
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    return image;
}

double angleControlRadians(double degrees)
{
    return degrees * M_PI / 180.0;
}

} // namespace

VLLayoutAngleControl::VLLayoutAngleControl(QWidget *parent) : QWidget(parent)
{
    // Without tracking, moves would arrive only while a button is down, and the wedge under the
    // pointer could not turn white.
    setMouseTracking(true);
    setMinimumSize(80, 80);
}

VLLayoutAngleControl::~VLLayoutAngleControl()
{
    // The observer block captures this control, so it must be removed before the control is gone.
    unbindLayoutAngle();
}

QRectF VLLayoutAngleControl::innerRect() const
{
    return QRectF(rect()).adjusted(10, 10, -10, -10);
}

QPainterPath VLLayoutAngleControl::quadrantPath(Quadrant quadrant) const
{
    const QRectF r = innerRect();
    const QPointF c = r.center();
    const double radius = r.width() / 2;
    // The width sets the radius in both directions, so the wedges stay circular when the control
    // is not square.
    const QRectF circle(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
    // Qt measures arcs counter-clockwise on the screen, the control's angles
    // run clockwise (y grows downwards): a wedge from a to a + 90 degrees of
    // the control starts at -a.  Each wedge is its first radius and its arc.
    double from = 0;
    switch (quadrant) {
    case Quadrant::Right:
        from = -45;
        break;
    case Quadrant::Bottom:
        from = 45;
        break;
    case Quadrant::Left:
        from = 135;
        break;
    case Quadrant::Top:
        from = 225;
        break;
    case Quadrant::None:
        return {};
    }
    QPainterPath path;
    path.moveTo(c);
    // For Right, from is -45, so the arc runs from Qt's 45 degrees at the upper right clockwise to
    // -45 at the lower right. Filling and contains() close the open side themselves.
    path.arcTo(circle, -from, -90);
    return path;
}

VLLayoutAngleControl::Quadrant VLLayoutAngleControl::quadrantForAngle(float angle)
{
    // Expects an angle in [0, 360). The tests run in order, so each limit belongs to the earlier
    // wedge: 45 is Right, 135 is Bottom, 315 is Top.
    if (angle <= 45 || angle > 315)
        return Quadrant::Right;
    if (angle <= 135)
        return Quadrant::Bottom;
    if (angle <= 225)
        return Quadrant::Left;
    return Quadrant::Top;
}

VLLayoutAngleControl::Quadrant VLLayoutAngleControl::quadrantAtPoint(const QPointF &point) const
{
    // The centre lies on every wedge's edge and belongs to none.
    if (QLineF(innerRect().center(), point).length() < 0.5)
        return Quadrant::None;
    // In the order a click tries them.
    for (Quadrant quadrant : {Quadrant::Left, Quadrant::Right, Quadrant::Top, Quadrant::Bottom}) {
        // A point that two wedges both contain goes to the one tried first.
        if (quadrantPath(quadrant).contains(point))
            return quadrant;
    }
    return Quadrant::None;
}

float VLLayoutAngleControl::angleToPoint(const QPointF &point, bool snap) const
{
    const QPointF c = innerRect().center();
    // As y grows downwards, atan2 already runs clockwise here. It gives negative angles above the
    // centre: straight up is -90, which the next line turns into 270.
    float angle = float(std::atan2(point.y() - c.y(), point.x() - c.x()) * 180.0 / M_PI);
    angle = std::fmod(angle + 360.0f, 360.0f);
    // Rounding can reach a full turn, hence the second fmod: 355 rounds to 360 and becomes 0,
    // while 100 becomes 105.
    if (snap)
        angle = std::fmod(std::round(angle / 15.0f) * 15.0f, 360.0f);
    return angle;
}

void VLLayoutAngleControl::setAngle(std::optional<float> angle)
{
    // An unchanged angle emits nothing, so rereading a value just written does not signal again.
    if (!angle || *angle == m_layoutAngle)
        return;
    m_layoutAngle = *angle;
    update();
    emit layoutAngleChanged(m_layoutAngle);
}

void VLLayoutAngleControl::bindLayoutAngle(VLObject *object, const QString &keyPath)
{
    // Lets go of any earlier binding first, so one observation exists at a time and the calls on
    // the subset controller stay paired.
    unbindLayoutAngle();
    if (!object)
        return;
    if (auto *subset = qobject_cast<VLSubsetArrayController *>(object))
        subset->observingKeyPath(keyPath);
    m_bound = object;
    m_boundKeyPath = keyPath;
    // A prior notification comes before the change, when the old value would still be read, so it
    // is skipped.
    object->addObserver(this, keyPath, VLKVOBlock([this](const QString &, VLObject *, const VLKeyValueChange &change) {
                            if (!change.isPrior)
                                reread();
                        }),
                        0);
    // Shows the present value at once instead of waiting for the first change.
    reread();
}

void VLLayoutAngleControl::unbindLayoutAngle()
{
    // The pointer is null when the object was destroyed first; then there is nothing left to
    // detach from. Removal needs the key path used for binding, so bindLayoutAngle stores the new
    // one only after this has run.
    if (VLObject *object = m_bound.data()) {
        VLKVONotification::removeObservations(object, this, m_boundKeyPath, nullptr);
        if (auto *subset = qobject_cast<VLSubsetArrayController *>(object))
            subset->endObservingKeyPath(m_boundKeyPath);
    }
    m_bound = nullptr;
    update();
}

void VLLayoutAngleControl::reread()
{
    if (!m_bound)
        return;
    // A marker (no selection, multiple values) leaves the last angle shown.
    const QVariant value = m_bound->valueForKeyPath(m_boundKeyPath);
    if (VLNumberValueTransformer::isNumber(value))
        setAngle(value.toFloat());
    // Redraws even when the angle is the same or a marker came, since the knob's answer about an
    // own angle may have changed.
    update();
}

void VLLayoutAngleControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    if (!enabled)
        painter.setOpacity(0.4);
    const QRectF r = innerRect();
    const QPointF c = r.center();
    // Theta is measured from straight down, so sine gives x and cosine gives y below: angle 0
    // gives 90 degrees and points right, angle 90 gives 0 and points down.
    const float theta = float(angleControlRadians(90.0 - double(m_layoutAngle)));
    const QColor shadow = palette().color(QPalette::Active, QPalette::Mid);
    const QColor highlight = palette().color(QPalette::Active, QPalette::Button);

    const Quadrant marked = quadrantForAngle(m_layoutAngle);
    const Quadrant under = m_mouse ? quadrantAtPoint(*m_mouse) : Quadrant::None;
    for (Quadrant quadrant : {Quadrant::Left, Quadrant::Right, Quadrant::Bottom, Quadrant::Top}) {
        // The wedge under the pointer is white even when it is also the marked one.
        const QColor fill = quadrant == under ? QColor(Qt::white) : quadrant == marked ? shadow : highlight;
        painter.fillPath(quadrantPath(quadrant), fill);
    }
    painter.setPen(QPen(shadow, 1));
    painter.setBrush(Qt::NoBrush);
    // Outlines come after all fills, or a neighbour's fill would cover half of a shared line.
    for (Quadrant quadrant : {Quadrant::Left, Quadrant::Right, Quadrant::Bottom, Quadrant::Top})
        painter.drawPath(quadrantPath(quadrant));

    // The hub.
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(QRectF(r.x() + 0.3 * r.width(), r.y() + 0.3 * r.height(), 0.4 * r.width(), 0.4 * r.height()));

    // The chord across the rim at the angle.
    const QRectF bounds(rect());
    const QPointF b = bounds.center();
    const double bw = bounds.width(), bh = bounds.height(), spread = angleControlRadians(20);
    painter.setPen(QPen(Qt::black, 1));
    // The ends lie 20 degrees to either side of the angle, on the ellipse of the full widget. At
    // angle 0 in a 100 by 100 control the line runs at x about 97, from y 67 to 33.
    painter.drawLine(b + QPointF(bw / 2 * std::sin(theta - spread), bh / 2 * std::cos(theta - spread)),
                     b + QPointF(bw / 2 * std::sin(theta + spread), bh / 2 * std::cos(theta + spread)));

    // Shade over the whole disc, gloss over its upper part.
    painter.save();
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 26));
    shade.setColorAt(0.5, QColor(0, 0, 0, 51));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(r);
    const QRectF glossRect(r.x() + 0.125 * r.width(), r.y() + 0.0125 * r.width(), 0.75 * r.width(), 0.6 * r.height());
    QPainterPath glossPath;
    glossPath.addEllipse(glossRect);
    // The clip turns the rectangle fill into an ellipse; restore() must end it before the knob is
    // drawn, or the knob would be cut.
    painter.setClipPath(glossPath);
    QLinearGradient gloss(glossRect.topLeft(), glossRect.bottomLeft());
    gloss.setColorAt(0, QColor(255, 255, 255, 153));
    gloss.setColorAt(0.5, QColor(255, 255, 255, 102));
    gloss.setColorAt(1, QColor(255, 255, 255, 26));
    painter.fillRect(glossRect, gloss);
    painter.restore();

    // The knob.
    const QPointF knobCentre = c + QPointF(0.35 * r.width() * std::sin(theta), 0.35 * r.height() * std::cos(theta));
    QImage knob;
    if (enabled) {
        knob = angleControlKnob(m_knobShowsOwnAngle && m_knobShowsOwnAngle() ? QStringLiteral("LayoutAngleCustom")
                                                                             : QStringLiteral("LayoutAngleDefault"));
    } else {
        knob = angleControlKnob(QStringLiteral("RainbowSliderKnob"));
        // Multiplies with the 0.4 already set for a disabled control, so the knob is drawn at
        // 0.16.
        painter.setOpacity(painter.opacity() * 0.4);
    }
    painter.drawImage(knobCentre - QPointF(knob.width() / 2.0, knob.height() / 2.0), knob);
}

void VLLayoutAngleControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press changes no angle yet; the release decides between click and drag.
    m_tracking = true;
    m_dragged = false;
    event->accept();
}

void VLLayoutAngleControl::mouseMoveEvent(QMouseEvent *event)
{
    // Kept for moves without a button too, as paintEvent picks the white wedge from it.
    m_mouse = event->position();
    if (m_tracking && (event->buttons() & Qt::LeftButton)) {
        setAngle(angleToPoint(event->position(), event->modifiers() & Qt::ShiftModifier));
        // One move with the button down is enough to make the gesture a drag, so the release then
        // takes the exact direction rather than a quadrant's.
        m_dragged = true;
    }
    update();
}

void VLLayoutAngleControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_tracking = false;
    const QPointF at = event->position();
    // Stays true even if setAngle finds the angle unchanged. With several differing values bound,
    // clicking the quadrant already shown still writes its angle to the model.
    bool write = true;
    if (m_dragged) {
        setAngle(angleToPoint(at, event->modifiers() & Qt::ShiftModifier));
    } else {
        switch (quadrantAtPoint(at)) {
        case Quadrant::Left:
            setAngle(180);
            break;
        case Quadrant::Right:
            setAngle(0);
            break;
        case Quadrant::Top:
            setAngle(270);
            break;
        case Quadrant::Bottom:
            setAngle(90);
            break;
        case Quadrant::None:
            // A click beside the quadrants changes nothing, in the control or
            // in the topics.
            write = false;
            break;
        }
    }
    update();
    // Only now does the model change, once per gesture.
    if (write && m_bound)
        m_bound->setValueForKeyPath(double(m_layoutAngle), m_boundKeyPath);
    event->accept();
}

void VLLayoutAngleControl::leaveEvent(QEvent *event)
{
    // Forgets the pointer, so no wedge stays white after it has left.
    m_mouse.reset();
    update();
    QWidget::leaveEvent(event);
}
