#include "app/VLApplication.h"
#include "document/VLDocumentController.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "support/TestSupport.h"
#include "window/VLMainWindowController.h"

#include <QMainWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(VLApplication, FilesNamedOnTheCommandLineOpenInTheirOwnWindows)
{
    QTemporaryDir cache;
    VLUserDefaults::standardUserDefaults().setObjectForKey(cache.path(), VLResourceManager::GlobalResourcesPathKey);
    auto alerts = std::make_shared<VLScriptedAlertPresenter>();
    VLAlertPresenter::setSharedPresenter(alerts);
    VLApplication::installDocumentServices();
    {
        VLDocumentController controller;
        const int opened = VLApplication::openFiles(
            controller, {vltest::dataPath(QStringLiteral("documents/holiday.vl5")),
                         vltest::dataPath(QStringLiteral("hostile-packages/hostile-not-a-zip.vl5")),
                         vltest::dataPath(QStringLiteral("documents/generated-300.vl5"))});
        EXPECT_EQ(opened, 2);
        ASSERT_EQ(controller.documents().size(), 2);
        // The file that could not be opened is reported.
        ASSERT_EQ(alerts->shownAlerts().size(), 1);
        EXPECT_TRUE(alerts->shownAlerts().first().messageText.contains(QStringLiteral("hostile-not-a-zip.vl5")));

        const auto holiday = controller.documents().first();
        auto *window = static_cast<VLMainWindowController *>(holiday->mainWindowController());
        ASSERT_TRUE(window && window->window());
        EXPECT_EQ(window->window()->windowTitle(), QStringLiteral("holiday"));
        EXPECT_TRUE(holiday->iCalSynchronizer());
        EXPECT_TRUE(holiday->thumbnailManager());

        // Closing the window closes its document, which then leaves the controller.
        window->window()->close();
        EXPECT_TRUE(holiday->userIsClosingDocument());
        vltest::processEvents();
        EXPECT_EQ(controller.documents().size(), 1);
        for (const auto &document : controller.documents())
            document->close();
        vltest::processEvents();
    }
    VLDocumentServices::setShared({});
    VLAlertPresenter::setSharedPresenter(nullptr);
    VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
}
