/*
 * Checks that an alert shown as a sheet on a window returns at once and later reports the clicked
 * button and the state of its checkbox to the callback.
 */
#include "platform/VLMessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

TEST(MessageBoxAlertPresenter, SheetIsWindowModalAndAnswersByButtonOrder)
{
    QWidget window;
    window.show();
    VLAlert alert;
    alert.messageText = "Do you want to save?";
    alert.buttonTitles = {"Save", "Cancel", "Don't Save"};
    alert.showsSuppressionButton = true;
    std::optional<int> answer;
    bool suppressed = false;
    VLMessageBoxAlertPresenter presenter;
    presenter.beginSheetModal(alert, &window, [&](int code, const VLAlert &answered) {
        answer = code;
        suppressed = answered.suppressionButtonChecked;
    });
    // The box is found as a child of the window it was opened on.
    auto *box = window.findChild<QMessageBox *>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Save"));
    EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Cancel"));
    EXPECT_FALSE(answer.has_value()); // answered later, not at once
    box->checkBox()->setChecked(true);
    // Buttons are found by text because QMessageBox may lay them out differently from
    // buttonTitles.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QLatin1String("Don't Save"))
            button->click();
    }
    // Lets an answer that travels through the event loop arrive.
    QCoreApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    // The code follows the position in buttonTitles, where "Don't Save" is third.
    EXPECT_EQ(*answer, VLAlertPresenter::ThirdButtonReturn);
    EXPECT_TRUE(suppressed);
}
