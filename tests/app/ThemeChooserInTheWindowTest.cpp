// The theme chooser as a user works it: opened from the Format menu of the
// real window, a thumbnail clicked, the canvas redrawn in that theme, the
// sheet closed and the change undone from the window.
#include "WindowTestSupport.h"
#include "inspectors/VLThemeChooserController.h"
#include "inspectors/VLThemeThumbnails.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLUserDefaults.h"
#include "styles/VLDTheme.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

const QStringList ChooserKeys = {"SelectedThemeSet", "FavoriteThemeIds", "DefaultThemeId", "ThemeSelectorZoomFactor"};

void forgetChooserState()
{
    for (const QString &key : ChooserKeys)
        VLUserDefaults::standardUserDefaults().removeObjectForKey(key);
    VLThemeChooserController::resetSharedThemeCache();
}

TEST(ThemeChooserInTheWindow, AClickedThumbnailRestylesTheCanvasAndUndoBringsTheOldLookBack)
{
    forgetChooserState();
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.canvas);
    QMainWindow *mainWindow = opened.window->window();
    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(mainWindow);
    mainWindow->activateWindow();
    VLDMap *map = opened.document->vellumarDocument()->selectedMap();
    const auto atRest = [&] { return vltest::settled(opened.canvas, 4); };
    // Pictures without selection handles, which a change of theme drops.
    map->clearSelectedTopicNodes();
    const QImage before = vltest::settledMapPicture(opened.canvas, atRest);
    const auto themeBefore = map->theme();

    QAction *choose = vltest::menuItem(mainWindow, {QStringLiteral("Format"), QStringLiteral("Theme...")});
    ASSERT_TRUE(choose && choose->isEnabled());
    choose->trigger();
    vltest::settleWindow();
    VLThemeChooserController *chooser = opened.window->themeChooserController();
    ASSERT_TRUE(chooser && chooser->window() && chooser->window()->isVisible());
    EXPECT_TRUE(opened.window->windowIsRunningSheet());
    EXPECT_TRUE(chooser->themeSetButton(VLThemeChooserController::Standard)->isChecked());

    // The thumbnails the sheet shows are rendered, off the main thread.
    VLThemeThumbnailQueue::sharedQueue().waitUntilAllThumbnailsAreDone();
    VLThemeCollectionView *grid = chooser->collectionView();
    int midnight = -1;
    for (int row = 0; row < chooser->themeItemsArray().size(); ++row) {
        const auto &item = chooser->themeItemsArray().at(row);
        if (!grid->visualRect(grid->model()->index(row, 0)).intersects(grid->viewport()->rect()))
            continue;
        EXPECT_EQ(item->image.size(), QSize(400, 400)) << item->themeName.toStdString();
        if (item->themeName == QStringLiteral("Midnight"))
            midnight = row;
    }
    ASSERT_GE(midnight, 0);

    // A click applies the theme at once.
    const auto centreOf = [&](int row) { return grid->visualRect(grid->model()->index(row, 0)).center(); };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centreOf(midnight));
    vltest::settleWindow();
    ASSERT_TRUE(map->theme());
    EXPECT_EQ(map->theme()->name(), QStringLiteral("Midnight"));
    EXPECT_EQ(chooser->selectedItem(), chooser->themeItemsArray().at(midnight));
    // The second press of a double click, on another item, applies nothing.
    const int other = midnight == 0 ? 1 : 0;
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(centreOf(other)),
                       grid->viewport()->mapToGlobal(QPointF(centreOf(other))), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(grid->viewport(), &second);
    vltest::settleWindow();
    EXPECT_EQ(map->theme()->name(), QStringLiteral("Midnight"));
    const QImage restyled = vltest::settledMapPicture(opened.canvas, atRest);
    EXPECT_GT(vltest::differingPixels(before, restyled), before.width() * before.height() / 4);
    vltest::expectLikeReference(restyled, QStringLiteral("window/theme-chooser-midnight.png"));

    // OK ends the sheet; the choice stays.
    auto *ok = chooser->window()->findChild<QPushButton *>(QStringLiteral("Done"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    QTest::mouseClick(ok, Qt::LeftButton);
    vltest::settleWindow();
    EXPECT_FALSE(chooser->window()->isVisible());
    EXPECT_FALSE(opened.window->windowIsRunningSheet());
    EXPECT_EQ(map->theme()->name(), QStringLiteral("Midnight"));
    // What the window shows (its backing store, not a fresh rendering): the
    // new background reaches the canvas's corners, far from any topic.
    const QImage shown = mainWindow->screen()->grabWindow(mainWindow->winId()).toImage();
    QWidget *viewport = opened.canvas->viewport();
    const QPoint corners[] = {QPoint(3, 3), QPoint(viewport->width() - 4, 3), QPoint(3, viewport->height() - 4),
                              QPoint(viewport->width() - 4, viewport->height() - 4)};
    for (const QPoint &corner : corners) {
        const QPoint at = viewport->mapTo(mainWindow, corner) * shown.devicePixelRatio();
        EXPECT_LT(QColor(shown.pixel(at)).lightness(), 100) << at.x() << "," << at.y();
    }

    mainWindow->activateWindow();
    QTest::keyClick(mainWindow->windowHandle(), Qt::Key_Z, Qt::ControlModifier);
    vltest::settleWindow();
    EXPECT_EQ(map->theme(), themeBefore);
    const QImage undone = vltest::settledMapPicture(opened.canvas, atRest);
    EXPECT_LE(vltest::differingPixels(before, undone, 16), before.width() * before.height() / 200);

    VLApplication::sharedApplication()->commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
    forgetChooserState();
}

} // namespace
