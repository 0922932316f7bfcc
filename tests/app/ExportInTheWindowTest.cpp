// Exporting from the document window: File ▸ Export ▸ PNG… chosen in the
// real menu, the save panel answered by the test as a user would, and the
// written pictures compared with their references.  Set
// VL_WRITE_REFERENCE_IMAGES to write the reference pictures again.
#include "WindowTestSupport.h"
#include "app/VLMainMenu.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLUserDefaults.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QAction *itemTitled(QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == title)
            return item;
    }
    return nullptr;
}

// Opens the menu as a click on its title does and chooses the item with
// the keyboard, so that the menu is validated and the item triggered as for
// the user.
void chooseFromMenu(QMenu *menu, QAction *item)
{
    menu->popup(QPoint(10, 10));
    vltest::settleWindow();
    ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
    menu->setActiveAction(item);
    QTest::keyClick(menu, Qt::Key_Return);
    vltest::settleWindow();
}

// Pixels whose channels differ by more than 16.
int differingPixels(const QImage &image, const QImage &reference)
{
    int differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y), q = reference.pixel(x, y);
            differing += std::abs(qRed(p) - qRed(q)) > 16 || std::abs(qGreen(p) - qGreen(q)) > 16
                         || std::abs(qBlue(p) - qBlue(q)) > 16;
        }
    }
    return differing;
}

void expectLikeReference(const QString &file, const QString &name)
{
    const QImage image = QImage(file).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull()) << file.toStdString();
    const QString path = QStringLiteral(VL_SOURCE_TESTS_DATA "/output/") + name;
    if (qEnvironmentVariableIsSet("VL_WRITE_REFERENCE_IMAGES"))
        image.save(path);
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), image.size()) << name.toStdString();
    EXPECT_LE(differingPixels(image, reference), image.width() * image.height() / 200) << name.toStdString();
}

} // namespace

TEST(ExportInTheWindow, PngOfTwoTickedMapsWritesNumberedFilesLikeTheirReferences)
{
    VLApplication &app = *VLApplication::sharedApplication();
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.canvas);
    app.commandRouter().setKeyWindowOverride(opened.window->window());
    // The map as the window draws it, without selection, over the area an
    // image of it covers.
    opened.document->vellumarDocument()->selectedMap()->clearSelectedTopicNodes();
    vltest::settleWindow();
    VLVMapVisualController *visuals = opened.canvas->mapVisualController();
    const QRectF area = VLVMapVisualController::mapImageCanvasRect(visuals->boundsOfVisibleTopicsWithReflections(), 1);
    QImage onScreen(area.size().toSize(), QImage::Format_RGB32);
    onScreen.fill(Qt::white);
    {
        QPainter painter(&onScreen);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        opened.canvas->scene()->render(&painter, QRectF(onScreen.rect()), area);
    }
    for (const char *key : {"ExportMapBackground", "ExportBitmapSpecificWidthEnabled"})
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(key));

    // A second map, from Insert ▸ New Mind Map.
    QMenu *insert = app.mainMenu().menuTitled(QStringLiteral("Insert"));
    ASSERT_TRUE(insert);
    chooseFromMenu(insert, itemTitled(insert, QStringLiteral("New Mind Map")));
    VLDDocument *model = opened.document->vellumarDocument();
    ASSERT_EQ(model->maps().size(), 2);

    QTemporaryDir folder;
    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);
    QStringList listed;
    panels->enqueueSaveAnswer(folder.filePath(QStringLiteral("Plan.png")), [&](const VLFilePanelRequest &request) {
        auto *list = request.accessoryView->findChild<QAbstractItemView *>(QStringLiteral("mapList"));
        for (int row = 0; row < list->model()->rowCount(); ++row)
            listed << list->model()->index(row, 0).data().toString();
        // The window's selected map (the new one) comes selected; the user
        // ticks both.
        EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
        EXPECT_EQ(list->selectionModel()->selectedRows().value(0).row(), 1);
        QTest::mouseClick(request.accessoryView->findChild<QPushButton *>(QStringLiteral("selectAllButton")),
                          Qt::LeftButton);
    });

    QMenu *exportMenu = nullptr;
    for (QAction *item : app.mainMenu().menuTitled(QStringLiteral("File"))->actions()) {
        if (item->menu() && item->text() == QStringLiteral("Export"))
            exportMenu = item->menu();
    }
    ASSERT_TRUE(exportMenu);
    chooseFromMenu(exportMenu, itemTitled(exportMenu, QStringLiteral("PNG...")));

    ASSERT_EQ(panels->requests().size(), 1);
    EXPECT_EQ(panels->requests().first().title, QStringLiteral("Export image to PNG file"));
    EXPECT_EQ(listed, (QStringList{model->maps().at(0)->effectiveMapName(), model->maps().at(1)->effectiveMapName()}));
    expectLikeReference(folder.filePath(QStringLiteral("Plan 1.png")), QStringLiteral("holiday-plan-1.png"));
    // The exported map is the map the window showed.
    const QImage exported = QImage(folder.filePath(QStringLiteral("Plan 1.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(exported.size(), onScreen.size());
    EXPECT_LE(differingPixels(exported, onScreen), onScreen.width() * onScreen.height() / 200);
    expectLikeReference(folder.filePath(QStringLiteral("Plan 2.png")), QStringLiteral("holiday-plan-2.png"));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Plan.png"))));
    // The window's own map keeps its selection.
    EXPECT_EQ(model->selectedMap(), model->maps().at(1).get());

    VLFilePanelPresenter::setSharedPresenter(std::make_shared<VLScriptedFilePanelPresenter>());
    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}
