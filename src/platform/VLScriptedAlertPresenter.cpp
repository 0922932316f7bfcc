/*
 * Stands in for a user at modal alerts by feeding runModal() from a first-in, first-out queue that
 * the enqueue methods fill. A runModal() call takes one answer, turns it into a button index and
 * checks that index against the alert's buttons. One mutex covers both the queue and the list of
 * shown alerts.
 */
#include "platform/VLScriptedAlertPresenter.h"

#include "platform/VLException.h"

void VLScriptedAlertPresenter::enqueueAnswer(int returnCode, bool checkSuppressionButton)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(Answer{returnCode, QString(), checkSuppressionButton});
}

void VLScriptedAlertPresenter::enqueueAnswerWithTitle(const QString &buttonTitle, bool checkSuppressionButton)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(Answer{0, buttonTitle, checkSuppressionButton});
}

int VLScriptedAlertPresenter::runModal(VLAlert &alert)
{
    Answer answer{FirstButtonReturn, QString(), false};
    {
        std::lock_guard lock(m_mutex);
        // The copy is taken before the answer is checked and the suppression box is set, so an
        // alert whose answer raises is still recorded, with the box as the caller passed it.
        m_shown.append(alert);
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
    }
    const QStringList buttons = alert.effectiveButtonTitles();
    // With FirstButtonReturn at 1000, code 1001 gives index 1, the second button, and 1001 is
    // returned again; a title, when set, overrides the code.
    int index = answer.returnCode - FirstButtonReturn;
    if (!answer.title.isEmpty()) {
        index = buttons.indexOf(answer.title);
        if (index < 0)
            VLException::raise(QStringLiteral("AlertScriptError"),
                               QStringLiteral("The alert \"%1\" has no button \"%2\" (buttons: %3)")
                                   .arg(alert.messageText, answer.title, buttons.join(QStringLiteral(", "))));
    }
    if (index < 0 || index >= buttons.size())
        VLException::raise(QStringLiteral("AlertScriptError"),
                           QStringLiteral("The alert \"%1\" has no button %2 (it has %3)")
                               .arg(alert.messageText)
                               .arg(answer.returnCode)
                               .arg(buttons.size()));
    alert.suppressionButtonChecked = alert.showsSuppressionButton && answer.checkSuppression;
    return FirstButtonReturn + index;
}

QList<VLAlert> VLScriptedAlertPresenter::shownAlerts() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

int VLScriptedAlertPresenter::pendingAnswers() const
{
    std::lock_guard lock(m_mutex);
    return int(m_answers.size());
}

void VLScriptedAlertPresenter::clear()
{
    std::lock_guard lock(m_mutex);
    m_answers.clear();
    m_shown.clear();
}
