// Printing from the document window: File ▸ Print… chosen in the real menu,
// the print dialog answered by the test as a user would (our options tab
// changed with the mouse and keyboard), the job printed to PDF and read
// back with poppler.
#include "WindowTestSupport.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "output/VLDocumentPrinting.h"
#include "output/VLPrintPanelPresenter.h"
#include "output/VLPrintSettings.h"
#include "output/VLPrintTokens.h"
#include "output/VLTokenField.h"
#include "platform/VLUserDefaults.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"

#include <QComboBox>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

namespace {

// A file that cannot be loaded gives an empty list, so a failed print shows up as a wrong page
// count in the caller. The null rectangle asks poppler for the text of the whole page, and
// simplified() turns line breaks and runs of spaces into single spaces, so "Sheet 1" is found
// however the text was laid out.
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

// Finds a control by type and object name in the first options tab. The result is null when the
// request has no tab or no such child, so a renamed control shows up here.
template <typename T>
T *onTab(const VLPrintPanelRequest &request, const char *name)
{
    return request.optionTabs.isEmpty() ? nullptr : request.optionTabs.first()->findChild<T *>(QLatin1String(name));
}

// The ASSERT macros leave only this helper. Callers therefore check requestCount() or the printed
// pages to know that the panel really opened.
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
    // A saved default from an earlier run would change the starting page count, which the first
    // answer expects to be 1.
    VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("VLDefaultPrintSettings"));
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.canvas);
    app.commandRouter().setKeyWindowOverride(opened.window->window());
    auto panels = std::make_shared<VLScriptedPrintPanelPresenter>();
    // Replaces the presenter for the whole program, so it has to be reset at the end of the test.
    // Each print uses up one queued answer, whose callback can work the options tab before the job
    // is written to the given PDF.
    VLPrintPanelPresenter::setSharedPresenter(panels);
    QTemporaryDir folder;
    // The field splits what is typed into plain text and tokens. The space typed after "Sheet" is
    // not part of the expected string, yet the printed header reads "Sheet 1".
    const QStringList header{QStringLiteral("Sheet"), VLPrintTokens::tokenString(QStringLiteral("Page #"))};

    // Two pages wide, and a header typed with a token from the pop-up.
    panels->enqueuePdfAnswer(folder.filePath(QStringLiteral("first.pdf")), [&](const VLPrintPanelRequest &request) {
        auto *wide = onTab<QSpinBox>(request, "pagesWide");
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->value(), 1);
        QTest::mouseDClick(wide, Qt::LeftButton);
        // Selecting the old value lets the 2 replace the 1; otherwise the two digits would stand
        // side by side.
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
        // The position is checked before it is used, so a reordered pop-up fails here and does not
        // insert some other token.
        ASSERT_EQ(tokens->itemText(13), QStringLiteral("Page #"));
        // Emitted by hand because activated() is sent only for a user's choice, not when the index
        // is set from code.
        emit tokens->activated(13);
        // Leaving the field ends its editing.
        QTest::mouseClick(onTab<QSpinBox>(request, "pagesHigh"), Qt::LeftButton);
        EXPECT_EQ(field->tokensAsStrings(), header);
    });
    choosePrint(opened.window);
    ASSERT_EQ(panels->requestCount(), 1);
    const QStringList first = pageTexts(folder.filePath(QStringLiteral("first.pdf")));
    // Two pages across and one down make two sheets. The token is resolved for each page, hence
    // "Sheet 1" and then "Sheet 2".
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
    // Queued without a callback, so nothing is changed in the panel. The two pages and the header
    // can then come only from the defaults saved during the second print.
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

namespace {

// One row of the decision table: the stored choice, whether the outline has the focus, and the
// expected result, 0 for the map and 1 for the outline.
struct WhatCase
{
    QVariant stored;
    bool outlineFocus;
    int expected;
};

class WhatToPrint : public ::testing::TestWithParam<WhatCase>
{};

} // namespace

TEST_P(WhatToPrint, AStoredMapOrOutlineStaysAndAnythingElseFollowsTheFocus)
{
    EXPECT_EQ(VLDocumentPrinting::whatToPrint(GetParam().stored, GetParam().outlineFocus), GetParam().expected);
}

// A stored 0 or 1 wins even against the focus, as in the rows {0, true, 0} and {1, false, 1}. No
// value, 2, 7 or a string is not accepted as a choice, so the focus decides: 2 gives 0 without the
// outline focus and 1 with it.
INSTANTIATE_TEST_SUITE_P(PrintInTheWindow, WhatToPrint,
                         ::testing::Values(WhatCase{QVariant(), false, 0}, WhatCase{QVariant(), true, 1},
                                           WhatCase{0, true, 0}, WhatCase{1, false, 1}, WhatCase{2, false, 0},
                                           WhatCase{2, true, 1}, WhatCase{7, true, 1},
                                           WhatCase{QStringLiteral("map"), false, 0}));

TEST(PrintInTheWindow, CtrlPTwicePrintsTheMapWithTheStoredSettingsAndTheFocusedOutlinePrintsTheOutline)
{
    VLApplication &app = *VLApplication::sharedApplication();
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // The user's defaults ask for three pages across.
    defaults.setObjectForKey(QVariantMap{{QStringLiteral("pagesWide"), 3}, {QStringLiteral("pagesHigh"), 1}},
                             QStringLiteral("VLDefaultPrintSettings"));
    vltest::OpenedMap opened = vltest::openMapInWindow(QStringLiteral("holiday.vl5"), 4);
    ASSERT_TRUE(opened.canvas);
    QMainWindow *window = opened.window->window();
    app.commandRouter().setKeyWindowOverride(window);
    VLDDocument *model = opened.document->vellumarDocument();
    const QString rootTitle = model->selectedMap()->rootTopicNode()->topic()->plainTextTitle();
    // An empty title would be contained in every page text, and the checks on the printed pages
    // would pass without proving anything.
    ASSERT_FALSE(rootTitle.isEmpty());
    auto panels = std::make_shared<VLScriptedPrintPanelPresenter>();
    VLPrintPanelPresenter::setSharedPresenter(panels);
    QTemporaryDir folder;
    // Goes through the keyboard shortcut instead of the menu item. The window is activated first
    // because Qt delivers a window's shortcuts only while it is active.
    const auto pressCtrlP = [&] {
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
        vltest::settleWindow();
    };

    // First print: the defaults, since the document stores nothing; two
    // pages chosen instead.
    panels->enqueuePdfAnswer(folder.filePath(QStringLiteral("first.pdf")), [&](const VLPrintPanelRequest &request) {
        EXPECT_TRUE(request.expanded);
        EXPECT_EQ(onTab<QComboBox>(request, "whatToPrint")->currentIndex(), 0);
        auto *wide = onTab<QSpinBox>(request, "pagesWide");
        EXPECT_EQ(wide->value(), 3);
        // Neither the built-in 1 nor the default 3, so a 2 found later must have come from the
        // document.
        wide->setValue(2);
    });
    // With nothing stored in the document the focus decides, so the canvas is focused to get the
    // map.
    opened.canvas->setFocus();
    pressCtrlP();
    ASSERT_EQ(panels->requestCount(), 1);
    const QStringList first = pageTexts(folder.filePath(QStringLiteral("first.pdf")));
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first.join(QLatin1Char(' ')).contains(rootTitle)) << first.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(VLPrintSettings::storedSettings(model).value(QStringLiteral("whatToPrint")).toInt(), 0);
    EXPECT_EQ(VLPrintSettings::storedSettings(model).value(QStringLiteral("pagesWide")).toInt(), 2);
    // The pages hold the drawn map, not just its text.
    {
        const auto pdf = Poppler::Document::load(folder.filePath(QStringLiteral("first.pdf")));
        ASSERT_TRUE(pdf);
        // Drawn at 36 dots per inch, half the PDF's 72 points, which keeps the pixel loop short: a
        // page 600 points wide becomes 300 pixels.
        const QImage page = pdf->page(0)->renderToImage(36, 36);
        int inked = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                inked += qGray(page.pixel(x, y)) < 200;
        EXPECT_GT(inked, 50);
    }

    // Second print: what the document stored, not the defaults.
    panels->enqueuePdfAnswer(folder.filePath(QStringLiteral("second.pdf")), [&](const VLPrintPanelRequest &request) {
        EXPECT_EQ(onTab<QSpinBox>(request, "pagesWide")->value(), 2);
    });
    choosePrint(opened.window);
    ASSERT_EQ(panels->requestCount(), 2);
    const QStringList second = pageTexts(folder.filePath(QStringLiteral("second.pdf")));
    ASSERT_EQ(second.size(), 2);
    EXPECT_TRUE(second.join(QLatin1Char(' ')).contains(rootTitle));

    // A stored task-report choice and the outline focused: the outline prints.
    QVariantMap settings = VLPrintSettings::storedSettings(model);
    // 2 is neither map nor outline, so whatToPrint() has to fall back on the focus. The other
    // stored settings are kept as they are.
    settings.insert(QStringLiteral("whatToPrint"), 2);
    QPrinter printer;
    VLPrintSettings::savePrintSettings(model, printer, settings);
    QWidget *outline = opened.window->outlineViewController()->outlineView();
    ASSERT_TRUE(outline && outline->isVisible());
    window->activateWindow();
    outline->setFocus(Qt::OtherFocusReason);
    vltest::settleWindow();
    // Checked before printing, because without the focus the stored 2 would lead to the map and
    // the next failure would be harder to read.
    ASSERT_TRUE(opened.window->outlineHasFocus());
    panels->enqueuePdfAnswer(folder.filePath(QStringLiteral("outline.pdf")), [&](const VLPrintPanelRequest &request) {
        EXPECT_EQ(onTab<QComboBox>(request, "whatToPrint")->currentIndex(), 1);
    });
    choosePrint(opened.window);
    ASSERT_EQ(panels->requestCount(), 3);
    const QStringList outlinePages = pageTexts(folder.filePath(QStringLiteral("outline.pdf")));
    // A single page, although the settings saved above still ask for two pages across.
    ASSERT_EQ(outlinePages.size(), 1);
    EXPECT_TRUE(outlinePages.first().startsWith(rootTitle)) << outlinePages.first().toStdString();
    // The choice actually printed replaces the stored 2, so from now on the document keeps to the
    // outline whatever has the focus.
    EXPECT_EQ(VLPrintSettings::storedSettings(model).value(QStringLiteral("whatToPrint")).toInt(), 1);

    // Without a selected map nothing prints and no panel opens.
    model->setSelectedMap(nullptr);
    EXPECT_FALSE(app.documentArchitecture().validateUserInterfaceItem(QStringLiteral("printDocument:"), nullptr));
    // Called directly, since the menu item does not validate without a map. The refusal has to
    // come before the panel is asked for, so the request count stays at 3.
    EXPECT_FALSE(VLDocumentPrinting::printDocument(opened.document.get(), window));
    EXPECT_EQ(panels->requestCount(), 3);

    // The presenter, the defaults and the key window override are shared by the whole program and
    // would otherwise carry over into the next test.
    VLPrintPanelPresenter::setSharedPresenter(nullptr);
    defaults.removeObjectForKey(QStringLiteral("VLDefaultPrintSettings"));
    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
}
