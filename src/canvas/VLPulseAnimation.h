#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QVariantAnimation;

// A short timed animation whose value swells and fades: successive starts run
// `pulseValue` up from 0 to 1 and down from 1 to 0 in turn, beginning upward;
// stopping makes the next start run upward again.  Each progress mark (0,
// 0.05, … 0.80) is announced as the animation passes it.
class VLPulseAnimation : public QObject
{
    Q_OBJECT

public:
    VLPulseAnimation(double seconds, const QEasingCurve &curve, QObject *context = nullptr, QObject *parent = nullptr);
    ~VLPulseAnimation() override;

    // 0 … 1 upward, 1 … 0 downward.
    float pulseValue() const;
    // The progress of the current run (0 … 1), as the curve gives it.
    double currentProgress() const { return m_progress; }
    void setCurrentProgress(double progress);
    static const QList<float> &progressMarks();

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const;

    QObject *context() const { return m_context.data(); }
    QVariantMap userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap &info) { m_userInfo = info; }

signals:
    void progressMarkReached(float mark);
    void animationDidEnd();

private:
    QVariantAnimation *m_animation = nullptr; // a child
    bool m_complement = true;
    double m_progress = 0;
    int m_nextMark = 0;
    QPointer<QObject> m_context;
    QVariantMap m_userInfo;
};
