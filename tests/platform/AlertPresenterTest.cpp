/*
 * Exercises alerts without a user: first the fallback used when no presenter is set, then a
 * scripted presenter that takes its answers from a queue and keeps the alerts it showed. Both
 * tests work on the shared presenter, which is state of the whole process, so each sets it before
 * asking.
 */
#include "platform/VLAlertPresenter.h"
#include "platform/VLError.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLScriptedAlertPresenter.h"

#include <gtest/gtest.h>

namespace {

VLAlert question()
{
    VLAlert alert;
    alert.messageText = QStringLiteral("Do you want to save the changes?");
    alert.informativeText = QStringLiteral("Your changes will be lost if you don't save them.");
    alert.buttonTitles = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don't Save")};
    alert.showsSuppressionButton = true;
    return alert;
}

} // namespace

TEST(AlertPresenterTest, WithNobodyThereTheDefaultButtonAnswersAndTheAlertIsLogged)
{
    auto memory = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(memory);
    VLAlertPresenter::setSharedPresenter(nullptr);
    VLAlert alert = question();
    EXPECT_EQ(VLAlertPresenter::sharedPresenter()->runModal(alert), VLAlertPresenter::FirstButtonReturn);
    // Taken off before the ASSERT, which returns from the test on failure and would leave the
    // appender registered.
    VLLogger::removeAppender(memory);
    ASSERT_EQ(memory->messages().size(), 1);
    EXPECT_TRUE(memory->messages().first().contains(QStringLiteral("Do you want to save the changes?")));
    EXPECT_TRUE(memory->messages().first().contains(QStringLiteral("\"Save\"")));
}

TEST(AlertPresenterTest, ScriptedPresenterAnswersAsAUserWouldAndRecords)
{
    auto script = std::make_shared<VLScriptedAlertPresenter>();
    VLAlertPresenter::setSharedPresenter(script);
    EXPECT_EQ(VLAlertPresenter::sharedPresenter(), script);

    script->enqueueAnswer(VLAlertPresenter::ThirdButtonReturn, true);
    // Answers are used in the order queued. A title is matched against the alert's own buttons:
    // "Cancel" is second in question(), hence SecondButtonReturn below.
    script->enqueueAnswerWithTitle(QStringLiteral("Cancel"));
    VLAlert first = question();
    EXPECT_EQ(script->runModal(first), VLAlertPresenter::ThirdButtonReturn);
    // runModal takes the alert by reference and writes the checkbox state, the true queued above,
    // back into it.
    EXPECT_TRUE(first.suppressionButtonChecked);

    int sheetAnswer = 0;
    VLAlertPresenter::sharedPresenter()->beginSheetModal(question(), nullptr, [&](int code, const VLAlert &answered) {
        sheetAnswer = code;
        EXPECT_FALSE(answered.suppressionButtonChecked);
    });
    // No event loop runs in between, so the handler must have been called before beginSheetModal
    // returned.
    EXPECT_EQ(sheetAnswer, VLAlertPresenter::SecondButtonReturn);

    // Script used up: the default button; an error alert has a single "OK".
    VLAlert error =
        VLAlert::alertWithError(VLError(QStringLiteral("VLFileLoading"), 1, QStringLiteral("Not valid XML")));
    EXPECT_EQ(script->runModal(error), VLAlertPresenter::FirstButtonReturn);

    const QList<VLAlert> shown = script->shownAlerts();
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[2].messageText, QStringLiteral("Not valid XML"));
    EXPECT_EQ(shown[2].effectiveButtonTitles(), QStringList{QStringLiteral("OK")});
    EXPECT_EQ(shown[2].alertStyle, VLAlertStyle::Critical);

    // A button the alert does not have cannot be pressed.
    script->enqueueAnswer(VLAlertPresenter::SecondButtonReturn);
    EXPECT_THROW(script->runModal(error), VLException);
    // Queuing an impossible title is accepted; it fails only when runModal meets an alert without
    // that button.
    script->enqueueAnswerWithTitle(QStringLiteral("Revert"));
    EXPECT_THROW(script->runModal(error), VLException);

    // Without this reset, later tests in the process would be answered by this script.
    VLAlertPresenter::setSharedPresenter(nullptr);
    EXPECT_NE(VLAlertPresenter::sharedPresenter(), script);
}
