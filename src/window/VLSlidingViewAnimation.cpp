/*
 * Slides a widget along a straight line from a start to an end location. A Qt animation running
 * from 0 to 1 drives setCurrentProgress, which turns each value into a position. The `finished`
 * signal carries true when the run reaches its end and false when stopAnimation cuts it short, and
 * m_stopping keeps the two apart.
 */
#include "window/VLSlidingViewAnimation.h"

#include "platform/VLException.h"

#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

VLSlidingViewAnimation::VLSlidingViewAnimation(QObject *target, QObject *parent)
    : QObject(parent), m_animation(new QVariantAnimation(this))
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    m_animation->setDuration(500);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setCurrentProgress(value.toDouble()); });
    connect(m_animation, &QAbstractAnimation::finished, this, [this] {
        if (!m_stopping)
            emit finished(true);
    });
    setAnimationTarget(target);
}

VLSlidingViewAnimation::~VLSlidingViewAnimation()
{
    // With the flag set, no `finished` signal can leave a half-destroyed object.
    m_stopping = true;
    m_animation->stop();
}

void VLSlidingViewAnimation::setAnimationTarget(QObject *target)
{
    if (target == m_animationTarget)
        return;
    // A null target raises too, unless none was set before: the comparison above then returns
    // first, so the constructor accepts null.
    if (!qobject_cast<QWidget *>(target))
        VLException::raise(QStringLiteral("VLSlidingViewAnimationInvalidAnimationTarget"),
                           QStringLiteral("The animation target must be either an NSWindow or NSView object"));
    m_animationTarget = target;
}

double VLSlidingViewAnimation::duration() const
{
    return m_animation->duration() / 1000.0;
}

void VLSlidingViewAnimation::setDuration(double seconds)
{
    m_animation->setDuration(int(std::lround(seconds * 1000.0)));
}

void VLSlidingViewAnimation::startAnimation()
{
    m_stopping = false;
    m_progress = 0;
    m_animation->start();
}

void VLSlidingViewAnimation::stopAnimation()
{
    // Read before stopping, because afterwards the state is no longer Running. Stopping an idle
    // animation thus emits nothing.
    const bool running = isAnimating();
    m_stopping = true;
    m_animation->stop();
    m_stopping = false;
    m_progress = 0;
    if (running)
        emit finished(false);
}

bool VLSlidingViewAnimation::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void VLSlidingViewAnimation::setCurrentProgress(double progress)
{
    m_progress = progress;
    auto *widget = qobject_cast<QWidget *>(m_animationTarget.data());
    if (!widget)
        return;
    // Floor rounds to the left even below zero: halfway from -10 to -5 is -7.5, which gives -8, so
    // steps stay even across the origin.
    const QPoint origin(int(std::floor(m_startLocation.x() + (m_endLocation.x() - m_startLocation.x()) * progress)),
                        int(std::floor(m_startLocation.y() + (m_endLocation.y() - m_startLocation.y()) * progress)));
    if (origin == widget->pos())
        return;
    // A view's old place is redrawn by its superview; a window just moves.
    if (QWidget *parent = widget->isWindow() ? nullptr : widget->parentWidget())
        parent->update(widget->geometry());
    widget->move(origin);
    widget->update();
}
