/*
 * Turns an alert into a QMessageBox and the button pressed into a return code. Both ways of
 * showing share the box building and the answer reading: the modal call blocks and writes the
 * checkbox state into the caller's alert, while the sheet returns at once and later hands its
 * completion a copy of the alert. The button list filled with the box must last until the answer
 * is read, as codes are positions in it.
 */
#include "platform/VLMessageBoxAlertPresenter.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

// The box for an alert; its buttons in reading order, the first the default.
QMessageBox *makeBox(const VLAlert &alert, QWidget *parent, QList<QAbstractButton *> &buttons)
{
    auto *box = new QMessageBox(parent);
    switch (alert.alertStyle) {
    case VLAlertStyle::Critical:
        box->setIcon(QMessageBox::Critical);
        break;
    case VLAlertStyle::Informational:
        box->setIcon(QMessageBox::Information);
        break;
    case VLAlertStyle::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    }
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    for (const QString &title : alert.effectiveButtonTitles()) {
        QPushButton *button = box->addButton(title, QMessageBox::ActionRole);
        buttons.append(button);
        if (title == QLatin1String("Cancel"))
            box->setEscapeButton(button);
    }
    // Needs at least one title; the cast holds because the loop puts only QPushButtons in the
    // list.
    box->setDefaultButton(static_cast<QPushButton *>(buttons.first()));
    if (alert.showsSuppressionButton)
        box->setCheckBox(new QCheckBox(alert.effectiveSuppressionButtonTitle(), box));
    return box;
}

int answerOf(QMessageBox *box, const QList<QAbstractButton *> &buttons, VLAlert &alert)
{
    alert.suppressionButtonChecked = box->checkBox() && box->checkBox()->isChecked();
    // With three buttons, clicking the second gives FirstButtonReturn + 1, while no click gives
    // index -1 and so FirstButtonReturn + 2.
    const qsizetype index = buttons.indexOf(box->clickedButton());
    // Closed without a button (Escape with no Cancel): the last button, the
    // one that changes least.
    return VLAlertPresenter::FirstButtonReturn + int(index >= 0 ? index : buttons.size() - 1);
}

} // namespace

int VLMessageBoxAlertPresenter::runModal(VLAlert &alert)
{
    QList<QAbstractButton *> buttons;
    QMessageBox *box = makeBox(alert, nullptr, buttons);
    box->exec();
    const int answer = answerOf(box, buttons, alert);
    delete box;
    return answer;
}

void VLMessageBoxAlertPresenter::beginSheetModal(const VLAlert &alert, QObject *window, Completion completion)
{
    auto *parent = qobject_cast<QWidget *>(window);
    if (!parent || !parent->isVisible()) {
        VLAlertPresenter::beginSheetModal(alert, window, std::move(completion));
        return;
    }
    auto buttons = std::make_shared<QList<QAbstractButton *>>();
    QMessageBox *box = makeBox(alert, parent->window(), *buttons);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The alert and the shared list are captured by value because `beginSheetModal` has returned
    // by the time the box finishes.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, alert, completion] {
        VLAlert answered = alert;
        const int answer = answerOf(box, *buttons, answered);
        if (completion)
            completion(answer, answered);
    });
    box->open();
}
