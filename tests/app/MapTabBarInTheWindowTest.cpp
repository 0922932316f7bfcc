#include "WindowTestSupport.h"

#include "document/VLDocumentController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "window/VLTabBarView.h"
#include "window/VLTabView.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

VLMainWindowController *documentWindowOf(VLPersistentDocument *document)
{
    return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
}

} // namespace

// A package saved with two maps and opened again shows both tabs in the
// real window's bar, and a click on a tab selects its map.
TEST(MapTabBarInTheWindow, APackageOfTwoMapsOpensWithBothTabs)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    vltest::closeAllDocuments();
    auto document = architecture.newDocument();
    VLMainWindowController *window = documentWindowOf(document.get());
    ASSERT_TRUE(window && window->window());
    app.commandRouter().setKeyWindowOverride(window->window());
    vltest::settleWindow();
    ASSERT_TRUE(app.commandRouter().sendAction("createMap:"));
    vltest::settleWindow();
    ASSERT_EQ(document->vellumarDocument()->maps().size(), 2);
    const QString path = QDir(folder.path()).filePath("two maps.vl5");
    panels->enqueueSaveAnswer(path);
    ASSERT_TRUE(architecture.saveDocument(document.get()));
    architecture.performClose(document.get());
    vltest::settleWindow();
    document.reset();

    auto reopened = architecture.openDocumentAtPath(path);
    ASSERT_TRUE(reopened);
    VLMainWindowController *again = documentWindowOf(reopened.get());
    ASSERT_TRUE(again && again->window());
    app.commandRouter().setKeyWindowOverride(again->window());
    again->window()->resize(1000, 700);
    vltest::settleWindow();
    VLTabBarView *bar = again->tabBarView();
    ASSERT_TRUE(bar);
    const QList<std::shared_ptr<VLDMap>> maps = reopened->vellumarDocument()->maps();
    ASSERT_EQ(maps.size(), 2);
    // The bar stands in its area with both tabs inside it.
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->height(), 24);
    ASSERT_EQ(bar->count(), 2);
    for (int i = 0; i < 2; ++i) {
        const QRect tab = bar->tabRect(i);
        EXPECT_EQ(bar->tabText(i), maps.at(i)->effectiveMapName()) << i;
        EXPECT_GE(tab.intersected(bar->rect()).height(), 20) << i;
        EXPECT_TRUE(bar->rect().contains(tab.center())) << i;
    }
    // A click on each tab in turn, as the platform delivers it to the
    // window, selects that tab's map.
    QWindow *top = again->window()->windowHandle();
    ASSERT_TRUE(top);
    const int selected = maps.at(0).get() == reopened->vellumarDocument()->selectedMap() ? 0 : 1;
    for (const int i : {1 - selected, selected}) {
        QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, bar->mapTo(again->window(), bar->tabRect(i).center()));
        vltest::settleWindow();
        EXPECT_EQ(reopened->vellumarDocument()->selectedMap(), maps.at(i).get()) << i;
        EXPECT_EQ(again->selectedMapViewController()->map(), maps.at(i).get()) << i;
    }

    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}
