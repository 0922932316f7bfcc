/*
 * Checks the progress panel controller through its dialog: what it shows, and which ways of
 * dismissing it count as a cancel. The first test fills the panel while hidden, shows it and reads
 * the result back. The second runs a table of dismissals, each against a fresh panel, and counts
 * the calls of the cancellation handler.
 */
#include "medialibrary/VLGenericProgressPanelController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A child of a hidden window is not visible in Qt, so this finds buttons only once the panel is
// shown.
QList<QAbstractButton *> visibleButtons(QWidget *panel)
{
    QList<QAbstractButton *> shown;
    for (QAbstractButton *button : panel->findChildren<QAbstractButton *>())
        if (button->isVisible())
            shown << button;
    return shown;
}

} // namespace

TEST(VLGenericProgressPanelController, ShowsItsTextsAndABusyBarModallyAndStaysHiddenUntilAsked)
{
    VLGenericProgressPanelController panel;
    panel.setPanelTitle(QStringLiteral("Importing"));
    panel.setHeadline(QStringLiteral("Please wait <now>"));
    panel.setSubHead(QStringLiteral("Importing from a & b.mm"));
    panel.setIsIndeterminate(true);
    panel.setProgressText(QString());
    panel.setCancelHidden(true);
    // The dialog's own timer, which would show it after a while, is off.
    EXPECT_FALSE(panel.window()->isVisible());
    for (const QTimer *timer : panel.window()->findChildren<QTimer *>())
        EXPECT_FALSE(timer->isActive());

    panel.showWindow();
    EXPECT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.window()->windowTitle(), QStringLiteral("Importing"));
    EXPECT_EQ(QApplication::activeModalWidget(), panel.window());
    // The headline is set bold and both texts are escaped, so "<now>" and "&" appear as typed and
    // are not read as markup.
    EXPECT_EQ(panel.labelText(), QStringLiteral("<b>Please wait &lt;now&gt;</b><br>Importing from a &amp; b.mm"));
    // QProgressDialog shows a busy bar when its maximum equals its minimum of 0.
    EXPECT_EQ(panel.progressDialog()->maximum(), 0);
    EXPECT_TRUE(visibleButtons(panel.window()).isEmpty());

    panel.setIsIndeterminate(false);
    panel.setProgress(0.5);
    // Checks one half without fixing the range, as 50 of 100 would satisfy it.
    EXPECT_EQ(panel.progressDialog()->value() * 2, panel.progressDialog()->maximum());
    panel.close();
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST(VLGenericProgressPanelController, CancelEscapeAndTheCloseButtonCancelOnceAndClosingDoesNot)
{
    struct Case
    {
        const char *how;
        std::function<void(VLGenericProgressPanelController &)> dismiss;
    };
    const QList<Case> cases = {
        {"Cancel",
         [](VLGenericProgressPanelController &panel) {
             panel.setCancelHidden(false);
             const QList<QAbstractButton *> buttons = visibleButtons(panel.window());
             ASSERT_EQ(buttons.size(), 1);
             EXPECT_EQ(buttons.first()->text(), QStringLiteral("Cancel"));
             buttons.first()->click();
         }},
        {"Escape", [](VLGenericProgressPanelController &panel) { QTest::keyClick(panel.window(), Qt::Key_Escape); }},
        {"close button", [](VLGenericProgressPanelController &panel) { panel.window()->close(); }},
        {"closed by its owner", [](VLGenericProgressPanelController &panel) { panel.close(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        VLGenericProgressPanelController panel;
        panel.setCancelHidden(true);
        int cancels = 0;
        panel.setCancellationHandler([&] { ++cancels; });
        panel.showWindow();
        c.dismiss(panel);
        // Lets posted events run before counting, so a second cancel arriving late would show up
        // too.
        QCoreApplication::processEvents();
        EXPECT_FALSE(panel.window()->isVisible());
        EXPECT_EQ(cancels, QLatin1String(c.how) == QLatin1String("closed by its owner") ? 0 : 1);
    }
}
