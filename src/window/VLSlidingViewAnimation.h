#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QVariantAnimation;

// Moves a widget (a view, or a top-level window) in a straight line from a
// start location to an end location over a time.  Each step puts the
// target at floor(start + (end - start) * progress), progress growing
// linearly with time, so the target only ever stands on whole points.  It
// runs on the main thread; `finished` says whether it ran to its end (true)
// or was stopped (false).
class VLSlidingViewAnimation : public QObject
{
    Q_OBJECT

public:
    // Raises "VLSlidingViewAnimationInvalidAnimationTarget" for a target that
    // is not a widget.
    explicit VLSlidingViewAnimation(QObject *target, QObject *parent = nullptr);
    ~VLSlidingViewAnimation() override;

    QObject *animationTarget() const { return m_animationTarget; }
    void setAnimationTarget(QObject *target);
    QPointF startLocation() const { return m_startLocation; }
    void setStartLocation(const QPointF &location) { m_startLocation = location; }
    QPointF endLocation() const { return m_endLocation; }
    void setEndLocation(const QPointF &location) { m_endLocation = location; }
    // In seconds.
    double duration() const;
    void setDuration(double seconds);
    // Kept for those who ask; the steps themselves are linear in time.
    QEasingCurve animationCurve() const { return m_curve; }
    void setAnimationCurve(const QEasingCurve &curve) { m_curve = curve; }

    void startAnimation();
    // Stops a running slide (it finishes as stopped) and sets the progress
    // back to 0 without moving the target.
    void stopAnimation();
    bool isAnimating() const;
    double currentProgress() const { return m_progress; }
    // Moves the target to where it stands at that progress.
    void setCurrentProgress(double progress);

signals:
    void finished(bool completely);

private:
    QPointer<QObject> m_animationTarget;
    QPointF m_startLocation;
    QPointF m_endLocation;
    QEasingCurve m_curve{QEasingCurve::InOutQuad};
    QVariantAnimation *m_animation = nullptr;
    double m_progress = 0;
    bool m_stopping = false;
};
