// Printing from the document window: File ▸ Print… chosen in the real menu,
// the print dialog answered by the test as a user would (our options tab
// changed with the mouse and keyboard), the job printed to PDF and read
// back with poppler.
#include "WindowTestSupport.h"
#include "model/VLDDocument.h"
#include "output/VLPrintPanelPresenter.h"
#include "output/VLPrintTokens.h"
#include "output/VLTokenField.h"
#include "platform/VLUserDefaults.h"

#include <QComboBox>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

namespace {

QStringList pageTexts(const QString &path)
{
    QStringList texts;
    const auto pdf = Poppler::Document::load(path);
    if (!pdf)
        return texts;
    for (int i = 0; i < pdf->numPages(); ++i)
        texts << pdf->page(i)->text(QRectF()).simplified();
    return texts;
}

template <typename T>
T *onTab(const VLPrintPanelRequest &request, const char *name)
{
    return request.optionTabs.isEmpty() ? nullptr : request.optionTabs.first()->findChild<T *>(QLatin1String(name));
}

void choosePrint(VLMainWindowController *window)
{
    QAction *item = vltest::menuItem(window->window(), {QStringLiteral("File"), QStringLiteral("Print...")});
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    vltest::settleWindow();
}

} // namespace

TEST(PrintInTheWindow, FilePrintPrintsTheMapAcrossPagesAndTheOptionsComeBackAndBecomeTheDefaults)
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("VLDefaultPrintSettings"));
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.canvas);
    app.commandRouter().setKeyWindowOverride(opened.window->window());
    auto panels = std::make_shared<VLScriptedPrintPanelPresenter>();
    VLPrintPanelPresenter::setSharedPresenter(panels);
    QTemporaryDir folder;
    const QStringList header{QStringLiteral("Sheet"), VLPrintTokens::tokenString(QStringLiteral("Page #"))};

    // Two pages wide, and a header typed with a token from the pop-up.
    panels->enqueuePdfAnswer(folder.filePath(QStringLiteral("first.pdf")), [&](const VLPrintPanelRequest &request) {
        auto *wide = onTab<QSpinBox>(request, "pagesWide");
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->value(), 1);
        QTest::mouseDClick(wide, Qt::LeftButton);
        wide->selectAll();
        QTest::keyClicks(wide, QStringLiteral("2"));
        QTest::keyClick(wide, Qt::Key_Return);
        auto *field = onTab<VLTokenField>(request, "headerLeft");
        ASSERT_TRUE(field);
        QTest::mouseClick(field->viewport(), Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("Sheet "));
        auto *tokens = onTab<QComboBox>(request, "tokenPopUp");
        ASSERT_TRUE(tokens);
        ASSERT_EQ(tokens->itemText(13), QStringLiteral("Page #"));
        emit tokens->activated(13);
        // Leaving the field ends its editing.
        QTest::mouseClick(onTab<QSpinBox>(request, "pagesHigh"), Qt::LeftButton);
        EXPECT_EQ(field->tokensAsStrings(), header);
    });
    choosePrint(opened.window);
    ASSERT_EQ(panels->requestCount(), 1);
    const QStringList first = pageTexts(folder.filePath(QStringLiteral("first.pdf")));
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first.at(0).contains(QStringLiteral("Sheet 1"))) << first.at(0).toStdString();
    EXPECT_TRUE(first.at(1).contains(QStringLiteral("Sheet 2"))) << first.at(1).toStdString();

    // Printed again, the tab shows what was chosen; saved as the default.
    panels->enqueuePdfAnswer(folder.filePath(QStringLiteral("second.pdf")), [&](const VLPrintPanelRequest &request) {
        EXPECT_EQ(onTab<QSpinBox>(request, "pagesWide")->value(), 2);
        EXPECT_EQ(onTab<VLTokenField>(request, "headerLeft")->tokensAsStrings(), header);
        QTest::mouseClick(onTab<QPushButton>(request, "saveAsDefault"), Qt::LeftButton);
    });
    choosePrint(opened.window);
    EXPECT_EQ(pageTexts(folder.filePath(QStringLiteral("second.pdf"))).size(), 2);

    // A new document prints with the defaults.
    auto fresh = vltest::newDocumentAsKeyWindow();
    ASSERT_TRUE(fresh);
    panels->enqueuePdfAnswer(folder.filePath(QStringLiteral("third.pdf")));
    choosePrint(vltest::windowControllerOf(fresh.get()));
    const QStringList third = pageTexts(folder.filePath(QStringLiteral("third.pdf")));
    ASSERT_EQ(third.size(), 2);
    EXPECT_TRUE(third.at(1).contains(QStringLiteral("Sheet 2"))) << third.at(1).toStdString();

    VLPrintPanelPresenter::setSharedPresenter(nullptr);
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("VLDefaultPrintSettings"));
    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}
