// Files opened as a user opens them (the command line, Open…, Open Recent):
// a large package is read on a reading thread while a progress panel named
// after it shows at once; its window follows once it is read.  The size from
// which a package counts as large is made zero here, so that small fixtures
// take that road.
#include "WindowTestSupport.h"
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kMap = QStringLiteral(VL_SOURCE_TESTS_DATA "/documents/generated-300.vl5");
const QString kNotAZip = QStringLiteral(VL_SOURCE_TESTS_DATA "/hostile-packages/hostile-not-a-zip.vl5");

QProgressDialog *shownPanel()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *panel = qobject_cast<QProgressDialog *>(widget); panel && panel->isVisible())
            return panel;
    }
    return nullptr;
}

struct BackgroundOpenInTheWindow : ::testing::Test
{
    void SetUp() override
    {
        vltest::closeAllDocuments();
        alerts = std::dynamic_pointer_cast<VLScriptedAlertPresenter>(VLAlertPresenter::sharedPresenter());
        ASSERT_TRUE(alerts);
        alerts->clear();
        VLDocumentArchitecture::setPackageBytesToReadInBackground(0);
    }
    void TearDown() override
    {
        app().documentController().waitForReadings();
        VLDocumentArchitecture::setPackageBytesToReadInBackground(256 * 1024);
        vltest::closeAllDocuments();
        alerts->clear();
    }
    static VLApplication &app() { return *VLApplication::sharedApplication(); }
    static VLDocumentArchitecture &architecture() { return app().documentArchitecture(); }
    static const QList<std::shared_ptr<VLPersistentDocument>> &documents()
    {
        return app().documentController().documents();
    }
    static bool readingsEnd()
    {
        return QTest::qWaitFor([] { return architecture().openingsInFlight() == 0; }, 60000);
    }

    std::shared_ptr<VLScriptedAlertPresenter> alerts;
};

TEST_F(BackgroundOpenInTheWindow, ALargeMapShowsItsPanelAtOnceThenItsWindowAsWhenReadHere)
{
    std::optional<std::shared_ptr<VLPersistentDocument>> told;
    architecture().openDocumentAtPathInBackground(
        kMap, [&told](const std::shared_ptr<VLPersistentDocument> &document) { told = document; });
    // Nothing is read yet on this thread: the panel is up, named after the file.
    EXPECT_FALSE(told);
    EXPECT_TRUE(documents().isEmpty());
    EXPECT_EQ(architecture().openingsInFlight(), 1);
    QProgressDialog *panel = shownPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->windowTitle().contains(QStringLiteral("generated-300.vl5")));
    EXPECT_EQ(panel->maximum(), 0); // a busy bar

    // The same file asked again meanwhile is not read twice.
    bool againTold = false;
    architecture().openDocumentAtPathInBackground(kMap,
                                                  [&againTold](const std::shared_ptr<VLPersistentDocument> &document) {
                                                      againTold = true;
                                                      EXPECT_FALSE(document);
                                                  });
    EXPECT_TRUE(againTold);

    ASSERT_TRUE(readingsEnd());
    ASSERT_TRUE(told && *told);
    EXPECT_FALSE(shownPanel());
    ASSERT_EQ(documents().size(), 1);
    EXPECT_EQ(documents().first(), *told);
    VLMainWindowController *window = vltest::windowControllerOf(told->get());
    ASSERT_TRUE(window && window->window());
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(window->window()->windowTitle().startsWith(QStringLiteral("generated-300")));
    EXPECT_EQ(architecture().recentDocumentPaths().value(0), QFileInfo(kMap).canonicalFilePath());
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
    const qsizetype topics =
        (*told)->vellumarDocument()->selectedMap()->rootTopicNode()->allDescendantTopicNodes().size();

    // Read on this thread, the same map.
    vltest::closeAllDocuments();
    VLDocumentArchitecture::setPackageBytesToReadInBackground(qint64(1) << 40);
    const auto here = architecture().openDocumentAtPath(kMap);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->vellumarDocument()->selectedMap()->rootTopicNode()->allDescendantTopicNodes().size(), topics);

    // Asked for once more while it is open, the open one comes forward.
    VLDocumentArchitecture::setPackageBytesToReadInBackground(0);
    std::shared_ptr<VLPersistentDocument> forward;
    architecture().openDocumentAtPathInBackground(
        kMap, [&forward](const std::shared_ptr<VLPersistentDocument> &document) { forward = document; });
    EXPECT_EQ(forward, here);
    EXPECT_FALSE(shownPanel());
    EXPECT_EQ(documents().size(), 1);
}

TEST_F(BackgroundOpenInTheWindow, FilesNamedAtLaunchCountWhileReadAndAFailureIsShownWithoutAWindow)
{
    // The damaged file fails once read; the map opens.
    EXPECT_EQ(app().openFiles({kNotAZip, kMap}), 2);
    ASSERT_TRUE(readingsEnd());
    QCoreApplication::processEvents();
    ASSERT_EQ(documents().size(), 1);
    EXPECT_TRUE(documents().first()->displayName().startsWith(QStringLiteral("generated-300")));
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_TRUE(alerts->shownAlerts().first().messageText.contains(QStringLiteral("hostile-not-a-zip.vl5")));
    EXPECT_FALSE(shownPanel());
}

TEST_F(BackgroundOpenInTheWindow, EveryFileNamedAtLaunchFailingLeavesAnUntitledWindow)
{
    EXPECT_EQ(app().openFiles({kNotAZip}), 1);
    ASSERT_TRUE(readingsEnd());
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    ASSERT_EQ(documents().size(), 1);
    EXPECT_TRUE(documents().first()->fileURL().isEmpty());
    EXPECT_TRUE(vltest::windowControllerOf(documents().first().get()));
}

} // namespace
