#pragma once

#include "platform/VLAlertPresenter.h"

#include <QList>

#include <deque>
#include <mutex>

// Answers alerts from a script, as a user would, and keeps every alert it
// was shown.  Once the script is used up it answers with the default button.
// An answer naming a button the alert does not have raises
// "AlertScriptError": a user could not have pressed it.
class VLScriptedAlertPresenter : public VLAlertPresenter
{
public:
    // Press the button with this return code (1000 the first, ...).
    void enqueueAnswer(int returnCode, bool checkSuppressionButton = false);
    // Press the button with this title.
    void enqueueAnswerWithTitle(const QString &buttonTitle, bool checkSuppressionButton = false);

    int runModal(VLAlert &alert) override;

    // The alerts shown so far, as they were shown, in order.
    QList<VLAlert> shownAlerts() const;
    int pendingAnswers() const;
    void clear();

private:
    struct Answer
    {
        int returnCode = 0;
        QString title; // used when not empty
        bool checkSuppression = false;
    };

    mutable std::mutex m_mutex;
    std::deque<Answer> m_answers;
    QList<VLAlert> m_shown;
};
