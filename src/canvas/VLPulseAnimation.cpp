/*
 * Runs one QVariantAnimation from 0 to 1 and turns its eased values into progress marks and a
 * pulse that changes direction. Each value goes through setCurrentProgress, which stores it and
 * announces the marks it has reached. startAnimation must rewind the mark counter before its own
 * call to setCurrentProgress, or a second run would announce nothing.
 */
#include "canvas/VLPulseAnimation.h"

#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

VLPulseAnimation::VLPulseAnimation(double seconds, const QEasingCurve &curve, QObject *context, QObject *parent)
    : QObject(parent), m_animation(new QVariantAnimation(this)), m_context(context)
{
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(std::max(1, int(std::lround(seconds * 1000))));
    m_animation->setEasingCurve(curve);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setCurrentProgress(value.toDouble()); });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        setCurrentProgress(1.0);
        emit animationDidEnd();
    });
}

VLPulseAnimation::~VLPulseAnimation() = default;

const QList<float> &VLPulseAnimation::progressMarks()
{
    static const QList<float> marks = [] {
        QList<float> list;
        for (int i = 0; i <= 16; ++i)
            list.append(float(i) * 0.05f);
        return list;
    }();
    return marks;
}

float VLPulseAnimation::pulseValue() const
{
    const float progress = float(m_progress);
    return m_complement ? 1.0f - progress : progress;
}

void VLPulseAnimation::setCurrentProgress(double progress)
{
    m_progress = progress;
    const QList<float> &marks = progressMarks();
    // One step can pass several marks: going from 0.04 to 0.17 announces 0.05, 0.10 and 0.15. The
    // counter only moves forward here, so a curve that swings back does not repeat a mark.
    while (m_nextMark < marks.size() && double(marks.at(m_nextMark)) <= progress)
        emit progressMarkReached(marks.at(m_nextMark++));
}

void VLPulseAnimation::startAnimation()
{
    // QAbstractAnimation ignores start() while it is running, so a restart has to stop first.
    m_animation->stop();
    m_nextMark = 0;
    m_complement = !m_complement;
    setCurrentProgress(0);
    m_animation->start();
}

void VLPulseAnimation::stopAnimation()
{
    m_animation->stop();
    m_complement = true;
}

bool VLPulseAnimation::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}
