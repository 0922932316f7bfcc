/*
 * Hands three paths to the shared application in one call and checks the outcome: two documents in
 * the controller, one alert naming the path that failed, and a working window for the first
 * document. Closing that window must then take its document out of the controller. The application
 * and the scripted alert presenter are shared objects, so documents and alerts are cleared before
 * the call, and what is still open is closed at the end.
 */
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "window/VLMainWindowController.h"

#include <QCoreApplication>
#include <QMainWindow>

#include <gtest/gtest.h>

TEST(VLApplication, FilesNamedOnTheCommandLineOpenInTheirOwnWindows)
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentController &controller = app.documentController();
    auto alerts = std::dynamic_pointer_cast<VLScriptedAlertPresenter>(VLAlertPresenter::sharedPresenter());
    ASSERT_TRUE(alerts);
    app.documentArchitecture().closeAllDocuments();
    QCoreApplication::processEvents();
    // Cleared only after the event loop has run, so an alert raised by late closing work is not
    // counted below.
    alerts->clear();

    // The failing path stands between two good ones, so a count of 2 shows that opening goes on
    // after a failure.
    const int opened = app.openFiles({QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/holiday.vl5"),
                                      QStringLiteral(VL_SOURCE_TESTS_DATA "/hostile-packages/hostile-not-a-zip.vl5"),
                                      QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/generated-300.vl5")});
    EXPECT_EQ(opened, 2);
    ASSERT_EQ(controller.documents().size(), 2);
    // The file that could not be opened is reported.
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_TRUE(alerts->shownAlerts().first().messageText.contains(QStringLiteral("hostile-not-a-zip.vl5")));

    const auto holiday = controller.documents().first();
    auto *window = static_cast<VLMainWindowController *>(holiday->mainWindowController());
    ASSERT_TRUE(window && window->window());
    EXPECT_TRUE(window->window()->windowTitle().startsWith(QStringLiteral("holiday")));
    EXPECT_TRUE(holiday->iCalSynchronizer());
    EXPECT_TRUE(holiday->thumbnailManager());

    // Closing the window closes its document, which then leaves the controller.
    window->window()->close();
    EXPECT_TRUE(holiday->userIsClosingDocument());
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.documents().size(), 1);
    app.documentArchitecture().closeAllDocuments();
    QCoreApplication::processEvents();
}
