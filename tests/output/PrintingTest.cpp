// Printing a map across pages: the stored options, header and footer
// tokens, the token field, the page layout, and whole jobs printed to PDF
// and read back with poppler.  Set VL_WRITE_REFERENCE_IMAGES to write the
// reference pictures again.
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "output/VLGeneralPrintAccessoryController.h"
#include "output/VLMapPrintingView.h"
#include "output/VLOffscreenMapCanvas.h"
#include "output/VLPrintBands.h"
#include "output/VLPrintOperation.h"
#include "output/VLPrintSettings.h"
#include "output/VLPrintTokens.h"
#include "output/VLTokenField.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGraphicsScene>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

namespace {

// Checks printing at three depths. Plain functions for tokens, settings, image room, text size
// warnings and page layout are fed tables of inputs with worked results; a token field is edited
// directly; and the PrintJobTest fixture builds a small map and runs jobs against a PDF printer.
// In those jobs a VLPrintOperation holds the settings, a VLMapPrintingView lays out and draws
// pages from an offscreen canvas, and an accessory controller edits the same settings as the print
// panel's tab. The fixture replaces the shared alert presenter and clears the stored default print
// settings before and after each test, because both outlive a single test.
QString token(const char *name)
{
    return VLPrintTokens::tokenString(QLatin1String(name));
}

} // namespace

// --- Tokens --------------------------------------------------------------------------------------

TEST(PrintTokens, ListsExpandWithSingleSpacesAndTheirPagesContext)
{
    // The clock, locale and time zone are all fixed, so the date rows give the same text on any
    // machine. The file path is left unset, which is what the File Path rows rely on.
    VLPrintTokens::Context context;
    context.mapTitle = QStringLiteral("Garden");
    context.fileName = QStringLiteral("Plans");
    context.version = 7;
    context.page = 3;
    context.pageCount = 12;
    context.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    context.now = QDateTime(QDate(2026, 12, 17), QTime(15, 4), QTimeZone::utc());
    context.timeZone = QTimeZone::utc();
    struct Case
    {
        QStringList items;
        QString printed;
    };
    // Items are joined by one space, but only once something has been printed. An empty path after
    // "Saved in" therefore leaves a trailing space, while an empty path before "draft" leaves
    // none. An unknown token prints its bare name. The Time row asks the locale for its expected
    // text because the spacing before AM or PM depends on the locale data in use.
    const Case cases[] = {
        {{"Page", token("Page #"), "of", token("Page Count")}, "Page 3 of 12"},
        // A token without its closing tag is still a token.
        {{"<VLStringToken>Page #"}, "3"},
        // A document never saved has no path; the space before it stays.
        {{"Saved in", token("File Path")}, "Saved in "},
        {{token("File Path"), "draft"}, "draft"},
        {{token("Nonsense")}, "Nonsense"},
        {{token("Map Title"), "-", token("File Name"), "v", token("Version #")}, "Garden - Plans v 7"},
        {{token("Short Date")}, "12/17/26"},
        {{token("Medium Date")}, "Dec 17, 2026"},
        {{token("Long Date")}, "Thursday, December 17, 2026"},
        {{token("Time")}, context.locale.toString(QTime(15, 4), QLocale::ShortFormat)},
        {{token("Time Zone")}, "UTC"},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLPrintTokens::stringPreparedForPrintingFromArray(c.items, context), c.printed)
            << c.items.join('|').toStdString();
}

// Locations count as in the edited text: each letter is one and each token is one, whatever the
// length of its name. In "Page" followed by a token, 5 is therefore just after the token.
TEST(PrintTokens, ATokenIsInsertedBetweenItemsOrSplitsTheTextItIsIn)
{
    const QString t = token("Time");
    struct Case
    {
        QStringList items;
        int location;
        QStringList result;
    };
    // Splitting "Printed on" at 7 falls before the space, and the space is dropped, since joining
    // the items adds one again. At 0 an empty text item is kept in front of the token, yet at the
    // end of "ab" no empty item follows it. A location past the end, such as 40, appends.
    const Case cases[] = {
        {{"Printed on"}, 7, {"Printed", t, "on"}},
        {{"Printed on"}, 0, {"", t, "Printed on"}},
        {{"ab"}, 2, {"ab", t}},
        {{}, 0, {t}},
        // At the very start before a token: the new token comes first.
        {{token("Page #")}, 0, {t, token("Page #")}},
        {{"Page", token("Page #")}, 5, {"Page", token("Page #"), t}},
        {{"Page", token("Page #"), "x"}, 40, {"Page", token("Page #"), "x", t}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLPrintTokens::insertingToken(c.items, QStringLiteral("Time"), c.location), c.result)
            << c.items.join('|').toStdString() << " at " << c.location;
}

TEST(TokenField, EditsItemsAndTokensAsTheStoredFormSaysAndPastesAsAUserDoes)
{
    VLTokenField field;
    field.setTokenStrings({"Printed on"});
    // textCursor() returns a copy, so moving it does nothing to the field until it is handed back
    // with setTextCursor().
    QTextCursor cursor = field.textCursor();
    cursor.setPosition(7);
    field.setTextCursor(cursor);
    field.insertRoundedTokenWithString(QStringLiteral("Short Date"));
    EXPECT_EQ(field.tokensAsStrings(), (QStringList{"Printed", token("Short Date"), "on"}));
    EXPECT_EQ(field.description(), "Printed <Short Date> on");
    // The insertion point follows the new token.
    EXPECT_EQ(field.textCursor().position(), 8);

    // Copied items keep their tokens; plain text replaces the whole value.
    field.selectAll();
    // Copy and paste go through the application's clipboard, so the tokens have to survive the
    // trip as tokens and not as their names.
    field.copy();
    VLTokenField other;
    other.setTokenStrings({"before"});
    other.selectAll();
    other.paste();
    EXPECT_EQ(other.tokensAsStrings(), field.tokensAsStrings());
    // The clipboard takes ownership of the mime data in setMimeData(), so it must not be deleted
    // here.
    auto *plain = new QMimeData;
    plain->setText(QStringLiteral("Just text"));
    QApplication::clipboard()->setMimeData(plain);
    // Nothing is selected by hand before this paste, yet the plain text still replaces everything
    // instead of being added to the items.
    other.paste();
    EXPECT_EQ(other.tokensAsStrings(), QStringList{"Just text"});
    // An empty value must come back as an empty list, not as a list holding one empty string.
    other.setTokenStrings({});
    EXPECT_TRUE(other.tokensAsStrings().isEmpty());
}

// --- Stored options ------------------------------------------------------------------------------

TEST(PrintSettings, StoredOptionsKeepOnlyKnownKeysOfTheirTypesWithTheGridClamped)
{
    const QByteArray small = vltest::pngData(4, 4);
    // Like the small picture this is PNG data; it is dropped for its 10001 pixel width alone.
    const QByteArray huge = vltest::pngData(10001, 2);
    // Page counts out of range are pulled to the nearest bound: 0 becomes 1 and 80 becomes 50.
    // Values of the wrong type are dropped, not converted, as with "yes" for a switch or 12 for a
    // font. One number in a token list drops the whole list, and a key the settings do not know
    // goes too.
    const QVariantMap stored{
        {"pagesWide", 0},
        {"pagesHigh", 80},
        {"printBorder", "yes"},
        {"printCropMarks", true},
        {"headerFont", 12},
        {"headerLeftValue", QVariantList{"Page", token("Page #")}},
        {"footerLeftValue", QVariantList{"Page", 3}},
        {"headerImage", small},
        {"footerImage", huge},
        {"NSPrinter", "Office"},
        {"updatePreviewValue", 4},
    };
    // The header's list goes in as a QVariantList and is expected back as a QStringList, so
    // readers can rely on one type.
    const QVariantMap expected{
        {"pagesWide", 1},         {"pagesHigh", 50},
        {"printCropMarks", true}, {"headerLeftValue", QStringList{"Page", token("Page #")}},
        {"headerImage", small},   {"updatePreviewValue", 4},
    };
    EXPECT_EQ(VLPrintSettings::sanitized(stored), expected);
    // A fixed count makes adding or removing a key that affects the preview a deliberate change;
    // this number has to follow it.
    EXPECT_EQ(VLPrintSettings::keyPathsForValuesAffectingPreview().size(), 31);
}

// Paper and margins are judged apart from each other. Unsound paper keeps the printer's own paper
// but still takes good margins, and one bad margin keeps all four of the printer's margins.
TEST(PrintSettings, AStoredPageSetUpIsUsedOnlyWhereItsNumbersAreSound)
{
    struct Case
    {
        QVariantMap info;
        QSizeF paper;
        QMarginsF margins;
    };
    const QVariantMap good{{"paperWidth", 300.0}, {"paperHeight", 400.0}, {"orientation", 0},    {"leftMargin", 10.0},
                           {"topMargin", 12.0},   {"rightMargin", 14.0},  {"bottomMargin", 16.0}};
    // Each variant is a full copy of the sound set up with a single value spoilt, so a failing row
    // points at that value.
    QVariantMap noPaper = good, oneBadMargin = good;
    noPaper.insert("paperWidth", "wide");
    oneBadMargin.insert("topMargin", -3.0);
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const Case cases[] = {
        {good, {300, 400}, {10, 12, 14, 16}},
        {noPaper, a4, {10, 12, 14, 16}},
        {oneBadMargin, {300, 400}, {20, 20, 20, 20}},
        {{{"paperWidth", 1e9}, {"paperHeight", 300.0}}, a4, {20, 20, 20, 20}},
    };
    for (const Case &c : cases) {
        // A new printer for each case, so no page set up carries over from the row before. Its A4
        // paper and margins of 20 are what the fallback rows expect to find unchanged.
        QPrinter printer;
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
        VLPrintSettings::applyPageInfo(printer, c.info);
        const QPageLayout layout = printer.pageLayout();
        // fullRectPoints() is in whole points, so the expected size is rounded in the same way
        // before comparing.
        EXPECT_EQ(layout.fullRectPoints().size(), c.paper.toSize());
        EXPECT_EQ(layout.margins(QPageLayout::Point), c.margins);
    }
}

TEST(PrintSettings, LoadingDefaultsRemovesWhatTheDefaultsLackButThePreviewCounter)
{
    QVariantMap settings{
        {"headerImage", vltest::pngData(2, 2)}, {"pagesWide", 3}, {"updatePreviewValue", 9}, {"NSCopies", 2}};
    // The settings are changed in place: pagesWide goes from 3 to 2, printBorder is added and the
    // header image goes because the defaults have none. NSCopies stays although the defaults lack
    // it too, so the removal does not reach every missing key.
    VLPrintSettings::loadDefaults(settings, {{"pagesWide", 2}, {"printBorder", false}});
    EXPECT_EQ(settings,
              (QVariantMap{{"pagesWide", 2}, {"printBorder", false}, {"updatePreviewValue", 9}, {"NSCopies", 2}}));
}

// The reserved room is the printed height plus 5 points: 240 is capped at 120 and reserves 125,
// while 40 stays 40 and reserves 45.
TEST(PrintSettings, ImagesReserveTheirHeightUpToAHundredAndTwentyPoints)
{
    EXPECT_EQ(VLPrintBands::printedImageHeight(240), 120);
    EXPECT_EQ(VLPrintBands::reservedImageRoom(240), 125);
    EXPECT_EQ(VLPrintBands::printedImageHeight(40), 40);
    EXPECT_EQ(VLPrintBands::reservedImageRoom(40), 45);
    QImage tall(10, 240, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    // Only the footer has an image here, so the top must reserve nothing.
    const VLPrintBands::Room room = VLPrintBands::reservedRoom({{"footerImage", VLPrintSettings::imageData(tall)}});
    EXPECT_EQ(room.top, 0);
    EXPECT_EQ(room.bottom, 125);
}

TEST(TextSizeWarning, ColoursFollowThePrintedSize)
{
    struct Case
    {
        double smallest, unitsPerPoint;
        QString text;
        QColor textColor, background;
    };
    // The printed size is the smallest text divided by the units per point. 7 / 2 is 3.5 and is
    // shown as 4pt; 18 / 2 gives 9 and 12 / 0.5 gives 24. At 1000 / 2, or 500 points, the text is
    // left empty. An invalid QColor stands for no background colour.
    const Case cases[] = {
        {7, 2, "Text Minimum Size: 4pt", Qt::white, Qt::red},
        {18, 2, "Text Minimum Size: 9pt", Qt::black, QColor(255, 165, 0)},
        {22, 2, "Text Minimum Size: 11pt", Qt::black, Qt::yellow},
        {12, 0.5, "Text Minimum Size: 24pt", Qt::black, QColor()},
        {1000, 2, "", Qt::black, QColor()},
    };
    for (const Case &c : cases) {
        const auto warning = VLTextSizeWarning::forSizes(c.smallest, c.unitsPerPoint);
        // A fatal check, because the lines below dereference the result.
        ASSERT_TRUE(warning) << c.smallest;
        EXPECT_EQ(warning->text, c.text);
        EXPECT_EQ(warning->textColor, c.textColor) << c.smallest;
        EXPECT_EQ(warning->backgroundColor, c.background) << c.smallest;
    }
    // At one unit a point the field is left as it is.
    EXPECT_FALSE(VLTextSizeWarning::forSizes(7, 1));
}

// --- Page layout ---------------------------------------------------------------------------------

TEST(MapPageLayout, ThePictureFillsTheGridLessTenPointsKeepingItsProportions)
{
    // Content 500 × 700 a page, two pages wide.
    const VLMapPageLayout layout =
        VLMapPageLayout::layOut(QSizeF(540, 760), QMarginsF(20, 30, 20, 30), 0, 0, 0, 2, 1, QRectF(0, 0, 490, 340));
    // 540 less the side margins of 20 each is 500, and 760 less 30 each is 700. The grid is
    // therefore 1000 by 700 points.
    EXPECT_EQ(layout.contentWidth, 500);
    EXPECT_EQ(layout.contentHeight, 700);
    // Ten points come off each of the four sides: (1000 - 20) / 490 and (700 - 20) / 340 are both
    // 2.
    EXPECT_DOUBLE_EQ(layout.scale, 2);
    // Both directions fit alike: 10 points at every side.
    EXPECT_EQ(layout.boundsOrigin, QPointF(-5, -5));
    // Bounds are in map units, so the grid's 1000 by 700 points are divided by the scale of 2. The
    // 10 point edge likewise becomes 5 units, which gives the origin of -5.
    EXPECT_EQ(layout.boundsSize, QSizeF(500, 350));
    EXPECT_EQ(layout.rectForPage(1), QRectF(-5, -5, 250, 350));
    // Pages share the bounds without gap or overlap: the second starts at -5 + 250 = 245, exactly
    // where the first ends.
    EXPECT_EQ(layout.rectForPage(2), QRectF(245, -5, 250, 350));

    // A wide map leaves equal room above and below, 10 points at the sides.
    const VLMapPageLayout wide =
        VLMapPageLayout::layOut(QSizeF(540, 760), QMarginsF(20, 30, 20, 30), 0, 0, 0, 1, 1, QRectF(100, 50, 960, 100));
    // The smaller fit wins: (500 - 20) / 960 is 0.5, while the height alone would allow (700 - 20)
    // / 100, or 6.8.
    EXPECT_DOUBLE_EQ(wide.scale, 0.5);
    // At half scale the 10 points at the side are 20 map units, so the bounds start at 100 - 20
    // and end at 1060 + 20.
    EXPECT_DOUBLE_EQ(wide.boundsOrigin.x(), 80);
    EXPECT_DOUBLE_EQ(wide.boundsOrigin.x() + wide.boundsSize.width(), 1080);
    // The page is 1400 units high, so the bounds run from -600 to 800 and leave 650 units both
    // above the map's top at 50 and below its bottom at 150.
    EXPECT_DOUBLE_EQ(wide.boundsOrigin.y() + wide.boundsSize.height() - 150, 50 - wide.boundsOrigin.y());

    // Bands and the crop marks' inset come off every page; nothing to fit
    // keeps a finite scale.
    const VLMapPageLayout empty =
        VLMapPageLayout::layOut(QSizeF(540, 760), QMarginsF(20, 30, 20, 30), 15, 5, 11, 0, 0, QRectF());
    // The inset of 11 is added on all four sides, and the bands of 15 and 5 only at the top and
    // bottom: 20 + 11 = 31, 30 + 15 + 11 = 56 and 30 + 5 + 11 = 46.
    EXPECT_EQ(empty.margins, QMarginsF(31, 56, 31, 46));
    // A grid of 0 by 0 is treated as a single page.
    EXPECT_EQ(empty.pageCount(), 1);
    EXPECT_TRUE(std::isfinite(empty.scale) && empty.scale > 0);
    EXPECT_TRUE(std::isfinite(empty.boundsOrigin.x()) && std::isfinite(empty.boundsOrigin.y()));
}

// --- Whole jobs ----------------------------------------------------------------------------------

namespace {

// A small map printed on a small paper, one point a pixel when read back.
struct PrintJobTest : vltest::LogCapture
{
    // Answers alerts from a queue, so no dialog waits for a user, and records what was shown for
    // the tests to read.
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    std::shared_ptr<VLPersistentDocument> document;
    // Holds the printed PDF and any picture files a test writes; the folder is removed along with
    // the fixture.
    QTemporaryDir folder;
    QPrinter printer{QPrinter::HighResolution};

    // Runs once, before any test of the suite creates a map.
    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }

    void SetUp() override
    {
        // The base fixture goes first, so log capture is already running while the document is
        // built; TearDown ends it last.
        LogCapture::SetUp();
        VLAlertPresenter::setSharedPresenter(alerts);
        // Defaults saved by an earlier run would otherwise be found by the test that expects none.
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("VLDefaultPrintSettings"));
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        VLDDocument *model = document->vellumarDocument();
        auto root = model->maps().first()->rootTopicNode();
        for (const char *title : {"Soil", "Seeds", "Water", "Light"})
            root->createChildOfType(VLDTopicNode::TopicType, QLatin1String(title));
        model->setSelectedMap(model->maps().first().get());
        vltest::processEvents();
        // ExactMatch keeps Qt from snapping this odd size to a standard paper close to it. The
        // size is set before the margins because Qt checks margins against the current page.
        printer.setPageSize(QPageSize(QSizeF(300, 220), QPageSize::Point, QString(), QPageSize::ExactMatch));
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Point);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(folder.filePath(QStringLiteral("map.pdf")));
    }
    void TearDown() override
    {
        document.reset();
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLUserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("VLDefaultPrintSettings"));
        LogCapture::TearDown();
    }
    VLDDocument *model() const { return document->vellumarDocument(); }
    std::shared_ptr<VLDMap> map() const { return model()->maps().first(); }

    // Prints with `settings` and renders each page of the PDF at 2 pixels a point.
    QList<QImage> print(const QVariantMap &settings, QStringList *texts = nullptr)
    {
        // The canvas is created in the map image mode and switched to the print mode before the
        // view sees it. The tests that make their own canvas follow the same order.
        VLOffscreenMapCanvas canvas(map(), VLDrawingModeMapImage, false);
        canvas.controller()->setDrawingMode(VLDrawingModeMapPrint);
        VLPrintOperation operation(&printer, model());
        // Settings are in place before the view is made, so it starts from them.
        operation.replacePrintSettings(settings);
        VLMapPrintingView view(&canvas, &operation);
        EXPECT_TRUE(view.printToPrinter(&printer));
        const auto pdf = Poppler::Document::load(printer.outputFileName());
        QList<QImage> pages;
        // A PDF that cannot be read gives an empty list, which the callers' checks of the page
        // count then report.
        if (!pdf)
            return pages;
        pdf->setRenderHint(Poppler::Document::Antialiasing);
        pdf->setRenderHint(Poppler::Document::TextAntialiasing);
        for (int i = 0; i < pdf->numPages(); ++i) {
            const auto page = pdf->page(i);
            // A PDF point is 1/72 inch, so 144 dots an inch makes the 300 by 220 point page 600 by
            // 440 pixels.
            pages << page->renderToImage(144, 144).convertToFormat(QImage::Format_RGB32);
            // A null rectangle asks poppler for the text of the whole page, and simplified() makes
            // line breaks and runs of spaces single spaces for the comparison.
            if (texts)
                *texts << page->text(QRectF()).simplified();
        }
        return pages;
    }
};

// The darkest pixel of a short vertical or horizontal run, in grey.
int darkest(const QImage &image, QPoint from, QPoint to)
{
    int value = 255;
    for (int y = from.y(); y <= to.y(); ++y) {
        for (int x = from.x(); x <= to.x(); ++x)
            value = std::min(value, qGray(image.pixel(x, y)));
    }
    return value;
}

} // namespace

TEST_F(PrintJobTest, TwoPagesWidePrintHalvesWithTheBorderOnTheGridsOuterEdgesAndTheirPageNumbers)
{
    const QVariantMap settings{
        {"pagesWide", 2},
        {"pagesHigh", 1},
        {"printBorder", true},
        {"printCropMarks", true},
        {"borderColor", "#FF000000"},
        {"headerLeftValue", QStringList{"Page", token("Page #"), "of", token("Page Count")}},
    };
    QStringList texts;
    const QList<QImage> pages = print(settings, &texts);
    // Fatal, since the pages and texts are indexed below.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(texts.at(0).contains("Page 1 of 2")) << texts.at(0).toStdString();
    EXPECT_TRUE(texts.at(1).contains("Page 2 of 2")) << texts.at(1).toStdString();

    // Margins 20 + crop marks 10 + border 1; the header above the content.
    const double left = 31, right = 300 - 31, bottom = 220 - 31;
    // In pixels: (189 - 20) * 2 = 338, so the run of rows from 334 to 342 crosses the side borders
    // away from the corners.
    const int middle = int((bottom - 20) * 2); // well inside the content's height
    const auto at = [](double points) { return int(std::lround(points * 2)); };
    // Looks at the two pixel columns either side of a position in points; 30 points gives columns
    // 59 and 60.
    const auto vertical = [&](const QImage &page, double x) {
        return darkest(page, QPoint(at(x) - 1, middle - 4), QPoint(at(x), middle + 4));
    };
    const auto horizontal = [&](const QImage &page, double y) {
        return darkest(page, QPoint(at(150) - 4, at(y) - 1), QPoint(at(150) + 4, at(y)));
    };
    // Border lines sit just outside the content: the left one is sought at 30 points and the right
    // one at 270. The first page has only the left line and the second only the right, so no line
    // runs down the seam between them. The gap between 100 and 200 leaves room for antialiasing.
    EXPECT_LT(vertical(pages.at(0), left - 1), 100);
    EXPECT_GT(vertical(pages.at(0), right + 1), 200);
    EXPECT_LT(vertical(pages.at(1), right + 1), 100);
    EXPECT_GT(vertical(pages.at(1), left - 1), 200);
    // With one row of pages, both have the grid's bottom edge and so both need its line.
    for (const QImage &page : pages)
        EXPECT_LT(horizontal(page, bottom + 1), 100);

    EXPECT_EQ(vltest::differenceFromReference(pages.at(0), QStringLiteral("output/print-2x1-page-1.png"), 40, 200), "");
    EXPECT_EQ(vltest::differenceFromReference(pages.at(1), QStringLiteral("output/print-2x1-page-2.png"), 40, 200), "");
}

TEST_F(PrintJobTest, PagesDrawTheRecordedPictureAsTheSceneDrawsTheMap)
{
    VLOffscreenMapCanvas canvas(map(), VLDrawingModeMapImage, false);
    canvas.controller()->setDrawingMode(VLDrawingModeMapPrint);
    VLPrintOperation operation(&printer, model());
    operation.replacePrintSettings({{"pagesWide", 1}});
    VLMapPrintingView view(&canvas, &operation);
    // Asking for a page's rectangle also brings the layout up to date, which pageLayout() is read
    // for below; the picture is then recorded for it.
    const QRectF part = view.rectForPage(1);
    view.updateViewContents();
    const QSize size(int(view.pageLayout().contentWidth), int(view.pageLayout().contentHeight));
    QImage recorded(size, QImage::Format_RGB32), direct(size, QImage::Format_RGB32);
    recorded.fill(Qt::white);
    direct.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is compared.
        QPainter painter(&recorded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        view.drawMapPart(&painter, part, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    {
        QPainter painter(&direct);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The content size was cut to whole pixels, so its proportions may differ slightly from
        // the map part. Keeping the aspect ratio would then shift the scene against the recorded
        // picture.
        canvas.controller()->mapView()->holderLayer()->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)),
                                                                       part, Qt::IgnoreAspectRatio);
    }
    // The same shapes in the same places; recorded text may sit a pixel
    // apart from the scene's own.
    EXPECT_LT(vltest::differingPixels(recorded, direct, 40), size.width() * size.height() / 25);
    EXPECT_GT(vltest::differingPixels(recorded, QImage(size, QImage::Format_RGB32)), 0);
}

TEST_F(PrintJobTest, HiddenTextAndTheBackgroundDrawTheMapAnewButAHeaderChangeDoesNot)
{
    VLOffscreenMapCanvas canvas(map(), VLDrawingModeMapImage, false);
    canvas.controller()->setDrawingMode(VLDrawingModeMapPrint);
    VLPrintOperation operation(&printer, model());
    operation.replacePrintSettings({{"pagesWide", 1}, {"headerLeftValue", QStringList{"A"}}});
    VLMapPrintingView view(&canvas, &operation);
    // The returned rectangle is not needed; the call is made for the layout it works out.
    view.rectForPage(1);
    view.updateViewContents();
    // The titles are the map's only black.
    const auto blackPixels = [&view] {
        QImage image(300, 220, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view.drawMapPart(&painter, view.pageLayout().rectForPage(1), QRectF(image.rect()));
        painter.end();
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 60;
        }
        return count;
    };
    // Proves that the titles are seen at all, so that the later count of 0 means they were hidden.
    EXPECT_GT(blackPixels(), 100);
    int renders = view.renderCount();
    operation.setValueForPrintSettingsKey(QStringList{"B"}, QStringLiteral("headerLeftValue"));
    // A header is drawn outside the map's picture, so swapping one short text for another needs no
    // new recording.
    EXPECT_EQ(view.renderCount(), renders);
    operation.setValueForPrintSettingsKey(true, QStringLiteral("hideTopicText"));
    // Each of these changes must record exactly once more, and before
    // setValueForPrintSettingsKey() returns, as the count is read straight away.
    EXPECT_EQ(view.renderCount(), ++renders);
    EXPECT_EQ(blackPixels(), 0);
    operation.setValueForPrintSettingsKey(true, QStringLiteral("printMapBackground"));
    EXPECT_EQ(view.renderCount(), ++renders);
    operation.setValueForPrintSettingsKey(true, QStringLiteral("printCropMarks"));
    // Crop marks are not part of the map, but their inset shrinks the content of the page, so the
    // layout changes with them.
    EXPECT_EQ(view.renderCount(), ++renders);
}

TEST_F(PrintJobTest, AGridTooSmallIsLoggedAndKeepsItsLayout)
{
    VLOffscreenMapCanvas canvas(map(), VLDrawingModeMapImage, false);
    canvas.controller()->setDrawingMode(VLDrawingModeMapPrint);
    VLPrintOperation operation(&printer, model());
    operation.replacePrintSettings({{"pagesWide", 1}});
    VLMapPrintingView view(&canvas, &operation);
    const QRectF before = view.rectForPage(1);
    // 220 - 105 - 110 leaves 5 points of height, and 300 - 20 - 20 leaves 260 of width. These are
    // the numbers expected in the log.
    printer.setPageMargins(QMarginsF(20, 105, 20, 110), QPageLayout::Point);
    EXPECT_EQ(view.rectForPage(1), before);
    EXPECT_TRUE(logged(QString::asprintf("Can't draw page of size %f %f", 260.0, 5.0)));
}

TEST_F(PrintJobTest, EveryChangeIsStoredInTheDocumentAndTheDefaultsComeBackIntoAnotherJob)
{
    VLPrintOperation operation(&printer, model());
    VLGeneralPrintAccessoryController accessory(&operation, nullptr);
    // The tab works without a printing view, which is why null is passed for it here.
    accessory.awakeFromNib();
    // The tab's defaults are written when it loads.
    EXPECT_EQ(VLPrintSettings::storedSettings(model()).value("printBorder"), true);
    EXPECT_EQ(VLPrintSettings::storedSettings(model()).value("pagesWide"), 1);
    accessory.setPagesWide(3);
    QFont font(QStringLiteral("Serif"), 17);
    accessory.setHeaderFont(font);
    accessory.tokenField(QStringLiteral("headerCenterValue"))->setTokenStrings({"Plan", token("Page #")});
    // The signal stands for the user leaving the field; the accessory stores a field's tokens when
    // editing ends.
    emit accessory.tokenField(QStringLiteral("headerCenterValue"))
        ->tokenFieldDidEndEditing(accessory.tokenField(QStringLiteral("headerCenterValue")));
    const QVariantMap stored = VLPrintSettings::storedSettings(model());
    EXPECT_EQ(stored.value("pagesWide"), 3);
    EXPECT_EQ(VLPrintSettings::font(stored, QStringLiteral("headerFont")), font);
    EXPECT_EQ(stored.value("headerCenterValue"), (QStringList{"Plan", token("Page #")}));
    // Plain property lists only.
    ASSERT_TRUE(VLPropertyList::fromData(model()->printInfoSettings()));
    const auto page = VLPropertyList::fromData(model()->printInfoData());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->value("paperWidth").toDouble(), 300);
    EXPECT_EQ(page->value("topMargin").toDouble(), 20);

    // No defaults yet: the user is told and nothing changes.
    alerts->enqueueAnswer(VLAlertPresenter::FirstButtonReturn);
    accessory.loadDefaultPrintSettings();
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    EXPECT_EQ(alerts->shownAlerts().first().messageText, "No Saved Print Settings Found");
    EXPECT_EQ(operation.printSettingForKey("pagesWide"), 3);

    accessory.saveAsDefaultPrintSettings();
    QPrinter second;
    // This job has no document, so its settings can only have come from the lines below or from
    // the saved defaults.
    VLPrintOperation other(&second, nullptr);
    other.replacePrintSettings({{"pagesWide", 1}, {"footerImage", vltest::pngData(3, 3)}});
    VLGeneralPrintAccessoryController otherTab(&other, nullptr);
    otherTab.loadDefaultPrintSettings();
    EXPECT_EQ(other.printSettingForKey("pagesWide"), 3);
    // The saved defaults hold no footer image, so loading them takes away the one set above.
    EXPECT_FALSE(other.printSettings().contains("footerImage"));
    // Loading has to refresh the tab's fields as well as the operation's settings.
    EXPECT_EQ(otherTab.tokenField(QStringLiteral("headerCenterValue"))->tokensAsStrings(),
              (QStringList{"Plan", token("Page #")}));
}

TEST_F(PrintJobTest, TheTokenPopUpInsertsIntoTheLastActiveFieldOfItsOwnTabOnly)
{
    VLPrintOperation operation(&printer, model());
    // Both tabs share one operation, so only each tab's own tracking of its fields can keep them
    // apart.
    VLGeneralPrintAccessoryController accessory(&operation, nullptr), other(&operation, nullptr);
    accessory.awakeFromNib();
    // Both are shown because a hidden widget cannot take the keyboard focus.
    accessory.show();
    other.show();
    // No active field: nothing happens (the beep).
    accessory.insertTokenIntoSelectedTokenField(13);
    VLTokenField *foreign = other.tokenField(QStringLiteral("footerRightValue"));
    // The activation is sent by hand, so it does not depend on the test window becoming active.
    emit foreign->tokenFieldDidActivate(foreign);
    EXPECT_EQ(accessory.activeTokenField(), nullptr);
    VLTokenField *field = accessory.tokenField(QStringLiteral("footerRightValue"));
    field->setFocus();
    emit field->tokenFieldDidActivate(field);
    ASSERT_EQ(accessory.activeTokenField(), field);
    // The number is the item's index in the pop-up: 13 is "Page #" and 12 is a separator. Had the
    // separator inserted anything, the field would not hold exactly one token.
    accessory.insertTokenIntoSelectedTokenField(13);
    accessory.insertTokenIntoSelectedTokenField(12); // a separator: nothing
    EXPECT_EQ(field->tokensAsStrings(), QStringList{token("Page #")});
    emit field->tokenFieldDidEndEditing(field);
    // The settings follow when editing ends, the same path a typed change takes.
    EXPECT_EQ(operation.printSettingForKey("footerRightValue"), QStringList{token("Page #")});
    const auto summary = accessory.localizedSummaryItems();
    // The summary shows a token as its name in angle brackets, not in its stored form with the
    // tag.
    EXPECT_TRUE(summary.contains(qMakePair(QStringLiteral("Right Side Footer"), QStringLiteral("<Page #>"))));
    EXPECT_TRUE(summary.contains(qMakePair(QStringLiteral("What To Print"), QStringLiteral("Mind Map"))));
}

TEST_F(PrintJobTest, BandsPrintedOnceRunAcrossTheirRowAndAppearOnce)
{
    // An option of 1 prints the band once across its row of pages. Pages are numbered row by row,
    // so 1 to 3 are the top row and 4 to 6 the bottom one.
    const QVariantMap settings{
        {"pagesWide", 3},
        {"pagesHigh", 2},
        {"headerOnEachPageOption", 1},
        {"footerOnEachPageOption", 1},
        {"headerCenterValue", QStringList{"Plan"}},
        {"footerLeftValue", QStringList{"Start"}},
        {"footerRightValue", QStringList{"End"}},
    };
    const QList<QImage> pages = print(settings);
    ASSERT_EQ(pages.size(), 6);
    // Dark pixels above and below the content (margins 20, the bands' text
    // over 12 points high and 5 points from the content).
    const auto inked = [](const QImage &page, int top, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = 0; x < page.width(); ++x)
                count += qGray(page.pixel(x, y)) < 128;
        }
        return count;
    };
    // The strips reach 35 points in from the paper's edge: the margin of 20 plus 15 of the band.
    // Content begins more than 37 points in, so the map's own ink is not counted, even on pages
    // where the band stays blank.
    const int headerBottom = 2 * 35, footerTop = 2 * (220 - 35);
    // Centred over three pages, the header falls on page 2. The footer's left text is on page 4
    // and its right text on page 6, the two ends of the bottom row.
    const bool header[] = {false, true, false, false, false, false};
    const bool footer[] = {false, false, false, true, false, true};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(inked(pages.at(i), 0, headerBottom) > 0, header[i]) << "page " << i + 1;
        EXPECT_EQ(inked(pages.at(i), footerTop, pages.at(i).height()) > 0, footer[i]) << "page " << i + 1;
    }
}

TEST_F(PrintJobTest, TheTabWarnsOfTextPrintedSmall)
{
    VLOffscreenMapCanvas canvas(map(), VLDrawingModeMapImage, false);
    canvas.controller()->setDrawingMode(VLDrawingModeMapPrint);
    VLPrintOperation operation(&printer, model());
    VLMapPrintingView view(&canvas, &operation);
    // Unlike the other accessories here this one gets the view, whose layout decides the printed
    // text size.
    VLGeneralPrintAccessoryController accessory(&operation, &view);
    accessory.awakeFromNib();
    view.rectForPage(1);
    // The small map printed large: no warning colour.
    EXPECT_TRUE(accessory.minimumTextSizeWarningField()->text().startsWith("Text Minimum Size: "));
    EXPECT_NE(accessory.minimumTextSizeWarningField()->palette().color(QPalette::Window), QColor(Qt::red));
    // A long thin paper: tiny text, white on red.
    printer.setPageOrientation(QPageLayout::Portrait);
    // 80 points less the two margins of 20 leave at most 40, and the 10 points kept free above and
    // below leave at most 20 for the whole map's height.
    printer.setPageSize(QPageSize(QSizeF(2000, 80), QPageSize::Point, QString(), QPageSize::ExactMatch));
    // The value is already 1 from the defaults; setting it again makes the tab take account of the
    // new paper.
    accessory.setPagesWide(1);
    EXPECT_EQ(accessory.minimumTextSizeWarningField()->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(accessory.minimumTextSizeWarningField()->palette().color(QPalette::WindowText), QColor(Qt::white));
    // With the topic text hidden there is no smallest size to report, so the field is emptied.
    accessory.setValueForPrintSettingsKey(true, QStringLiteral("hideTopicText"));
    EXPECT_EQ(accessory.minimumTextSizeWarningField()->text(), "");
}

TEST_F(PrintJobTest, AChosenHeaderImageIsStoredAsPngAndAnImageTooLargeIsRefused)
{
    // Chosen paths come from a queue in place of a file dialog.
    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);
    // The file is closed when the lambda returns, so the bytes are on disk before the accessory
    // opens the path.
    const auto write = [this](const char *name, int width, int height) {
        const QString path = folder.filePath(QLatin1String(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(vltest::pngData(width, height, Qt::darkGreen));
        return path;
    };
    VLPrintOperation operation(&printer, model());
    VLGeneralPrintAccessoryController accessory(&operation, nullptr);
    accessory.awakeFromNib();
    auto *button = accessory.findChild<QPushButton *>(QStringLiteral("headerImageButton"));
    ASSERT_TRUE(button);

    // The path must be queued before the click, since the click handler asks for it at once.
    panels->enqueueOpenAnswer({write("logo.png", 60, 240)});
    QTest::mouseClick(button, Qt::LeftButton);
    const QImage stored = VLPrintSettings::image(VLPrintSettings::storedSettings(model()), "headerImage");
    // The picture is stored at full size; the cap of 120 points applies only to its printed height
    // and the room reserved for it.
    EXPECT_EQ(stored.size(), QSize(60, 240));
    EXPECT_EQ(VLPrintBands::reservedRoom(operation.printSettings()).top, 125);

    panels->enqueueOpenAnswer({write("banner.png", 10001, 2)});
    QTest::mouseClick(button, Qt::LeftButton);
    // Refusing the new picture leaves the earlier one in place instead of clearing it.
    EXPECT_EQ(VLPrintSettings::image(operation.printSettings(), "headerImage").size(), QSize(60, 240));

    QTest::mouseClick(accessory.findChild<QPushButton *>(QStringLiteral("headerRemoveImageButton")), Qt::LeftButton);
    EXPECT_FALSE(operation.printSettings().contains("headerImage"));
    // The fixture resets only the alert presenter, so the file panel presenter is put back here
    // before other tests run.
    VLFilePanelPresenter::setSharedPresenter(nullptr);
}
