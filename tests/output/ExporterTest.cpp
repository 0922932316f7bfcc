// Exporting maps as bitmaps, PDF and EPS: the panel each type shows, the
// names of the files, and every file read back as its format's readers see
// it.  Set VL_WRITE_REFERENCE_IMAGES to write the reference pictures again.
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "output/VLBitmapEncoder.h"
#include "output/VLExporter.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUserDefaults.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// Removed both before and after each test, so a value stored through one test's panel, such as an
// enabled fixed width, cannot change the size or quality of another test's files.
const char *const kExportDefaults[] = {"ExportJpegCompressionFactor", "ExportMapBackground",
                                       "ExportBitmapSpecificWidth", "ExportBitmapSpecificWidthEnabled"};

// A document of two small maps, exported through the exporter with the
// save panel answered by the test.
struct ExporterTest : vltest::LogCapture
{
    // Shared with the global presenter slot that SetUp fills; the tests keep their own pointer to
    // read back what was shown.
    std::shared_ptr<VLScriptedAlertPresenter> alerts = std::make_shared<VLScriptedAlertPresenter>();
    // Requests pile up over a whole test, so last() is the panel shown most recently and size()
    // counts every panel since SetUp.
    std::shared_ptr<VLScriptedFilePanelPresenter> panels = std::make_shared<VLScriptedFilePanelPresenter>();
    std::shared_ptr<VLPersistentDocument> document;
    // Googletest makes a new fixture for each test, so each starts with an empty folder, which is
    // deleted with its contents when the fixture is destroyed.
    QTemporaryDir folder;

    // Runs once, ahead of the suite's first SetUp, so the maker is in place before any document or
    // topic is created.
    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }

    // The presenters go in before the document is made, so an alert or panel raised at any later
    // point reaches the script instead of blocking the run on a real dialog. The document ends
    // with two maps: Alpha and Beta under the first centre, Gamma under the second.
    void SetUp() override
    {
        LogCapture::SetUp();
        VLAlertPresenter::setSharedPresenter(alerts);
        VLFilePanelPresenter::setSharedPresenter(panels);
        for (const char *key : kExportDefaults)
            VLUserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        VLDDocument *model = document->vellumarDocument();
        // A new document is relied on to hold one map with a central topic already; only the
        // second map is created here.
        auto first = model->maps().first()->rootTopicNode();
        first->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Alpha"));
        first->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Beta"));
        model->createMap()->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Gamma"));
        // Selected explicitly, so that an export whose panel is left untouched writes map(0),
        // whatever createMap() did to the selection.
        model->setSelectedMap(model->maps().first().get());
        // Lets work queued by the edits run before a test measures or exports the maps.
        vltest::processEvents();
    }
    // The document is released while the scripted presenters are still installed, and the log
    // capture, which was set up first, is taken down last.
    void TearDown() override
    {
        document.reset();
        VLAlertPresenter::setSharedPresenter(nullptr);
        VLFilePanelPresenter::setSharedPresenter(nullptr);
        for (const char *key : kExportDefaults)
            VLUserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        LogCapture::TearDown();
    }

    // Index 0 is the map with Alpha and Beta, 1 the one with Gamma. at() requires an existing
    // index.
    std::shared_ptr<VLDMap> map(int index) { return document->vellumarDocument()->maps().at(index); }
    QString path(const QString &name) { return folder.filePath(name); }
    // Exports with the panel answered `name`; `whileShown` acts on the panel first.
    void exportAs(int code, const QString &name, VLScriptedFilePanelPresenter::PanelAction whileShown = {})
    {
        // The answer has to be queued first, because the panel asks for it inside
        // exportDocument(). One answer serves one save panel. The export is finished on return, so
        // callers look at the files straight away.
        panels->enqueueSaveAnswer(path(name), std::move(whileShown));
        VLExporter::sharedExporter().exportDocument(document.get(), code);
    }
    // Measures the map on a canvas of its own, giving the size expected of an exported file
    // without reading that file. Both sides are rounded to the nearest whole number.
    static QSize canvasSize(const std::shared_ptr<VLDMap> &map)
    {
        const VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage, false);
        return canvas.size().toSize();
    }
};

// Finds an option by both widget class and object name, at any depth in the accessory view. Null
// comes back when the panel has no accessory view or when nothing matches both.
template <typename T>
T *accessoryChild(const VLFilePanelRequest &request, const char *name)
{
    return request.accessoryView ? request.accessoryView->findChild<T *>(QLatin1String(name)) : nullptr;
}

// A file that cannot be opened gives the same empty array as an empty file, so the checks on its
// contents fail instead of the helper.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A single map keeps the chosen path untouched. From two maps on, a space and a number starting at
// 1 go in front of the last extension, so the earlier dot in "My.Plan.png" stays part of the name.
TEST(ExporterNames, FilesOfSeveralMapsAreNumberedBeforeTheExtension)
{
    struct Case
    {
        QString chosen;
        int count;
        QStringList files;
    };
    const Case cases[] = {
        {"/t/Plan.png", 1, {"/t/Plan.png"}},
        {"/t/Plan.png", 3, {"/t/Plan 1.png", "/t/Plan 2.png", "/t/Plan 3.png"}},
        {"/t/My.Plan.png", 2, {"/t/My.Plan 1.png", "/t/My.Plan 2.png"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLExporter::pathsForMaps(c.chosen, c.count), c.files) << c.chosen.toStdString();
    // Only the last suffix is cut, and a path without one comes back unchanged.
    EXPECT_EQ(VLExporter::pathWithoutExtension("/a/b.c.png"), "/a/b.c");
    EXPECT_EQ(VLExporter::pathWithoutExtension("/a/b"), "/a/b");
}

TEST(ExporterNames, BitmapsAreBoundedKeepingTheirProportions)
{
    struct Case
    {
        QSizeF wanted;
        QSize made;
    };
    // Fractions round up when nothing is limited: 600.4 becomes 601. A side over 32000 scales
    // both: 40000 by 100 shrinks by 0.8 to 32000 by 80. The area limit scales 20000 by the square
    // root of 250/400 to 15811.39, and here the fraction is dropped, since 15812 squared would
    // exceed 250 million. An empty size still gives one pixel.
    const Case cases[] = {
        {{600.4, 400}, {601, 400}},
        {{40000, 100}, {32000, 80}},
        {{20000, 20000}, {15811, 15811}}, // 250 megapixels
        {{0, 0}, {1, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLExporter::boundedBitmapSize(c.wanted), c.made) << c.wanted.width() << "x" << c.wanted.height();
}

// Each type shows its panel and writes the selected map in its format, one
// pixel or point per map unit.
TEST_F(ExporterTest, EachFormatIsWrittenAndReadsBackAtTheCanvasSize)
{
    struct Case
    {
        int code;
        const char *file;
        const char *title;
        // Left empty for PDF and EPS, which sends those cases to the vector checks further down.
        QByteArray readerFormat; // bitmaps
    };
    const Case cases[] = {
        {VLExporter::ExportPNG, "map.png", "Export image to PNG file", "png"},
        {VLExporter::ExportJPEG, "map.jpg", "Export image to JPEG file", "jpeg"},
        {VLExporter::ExportTIFF, "map.tiff", "Export image to TIFF file", "tiff"},
        {VLExporter::ExportGIF, "map.gif", "Export image to GIF file", "gif"},
        {VLExporter::ExportBMP, "map.bmp", "Export image to BMP file", "bmp"},
        {VLExporter::ExportPDF, "map.pdf", "Export image to PDF file", {}},
        {VLExporter::ExportEPS, "map.eps", "Export image to EPS file", {}},
    };
    // Measured once for all formats, as none of the exports edits the map.
    const QSize size = canvasSize(map(0));
    // A map without topics gives a picture of at most 64 by 64, so a width above 100 shows that
    // the topics were really laid out before sizes are compared.
    ASSERT_GT(size.width(), 100);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        exportAs(c.code, QString::fromLatin1(c.file));
        const VLFilePanelRequest &request = panels->requests().last();
        EXPECT_EQ(request.title, QLatin1String(c.title));
        // The panel must offer exactly one extension, the suffix of the case's file: "map.tiff"
        // expects "tiff" and nothing else.
        EXPECT_EQ(request.extensions, QStringList{QFileInfo(c.file).suffix()});
        ASSERT_TRUE(request.accessoryView);
        // Only the selected map was chosen, so the file has the name given.
        const QString file = path(QString::fromLatin1(c.file));
        ASSERT_TRUE(QFile::exists(file));
        if (!c.readerFormat.isEmpty()) {
            // The format is the one the reader settles on for the written file; it would be empty
            // if no image could be recognised there. The pixel looked at afterwards lies in the
            // margin, and its limit of 240 leaves room for JPEG, which need not return pure white.
            QImageReader reader(file);
            EXPECT_EQ(reader.format(), c.readerFormat);
            const QImage image = reader.read();
            EXPECT_EQ(image.size(), size);
            // Topics are drawn on white.
            EXPECT_GT(image.pixelColor(2, 2).lightness(), 240);
        } else if (c.code == VLExporter::ExportPDF) {
            const auto pdf = Poppler::Document::load(file);
            ASSERT_TRUE(pdf);
            EXPECT_EQ(pdf->numPages(), 1);
            // Page sizes are in points, so one point per map unit makes them comparable with the
            // canvas size; the tolerance of 1 covers a fractional canvas side.
            const QSizeF page = pdf->page(0)->pageSizeF();
            EXPECT_NEAR(page.width(), size.width(), 1);
            EXPECT_NEAR(page.height(), size.height(), 1);
            // Vector: the topics' titles are text in the PDF.
            EXPECT_TRUE(pdf->page(0)->text(QRectF()).contains(QLatin1String("Alpha")));
        } else {
            // The bounding box must start at the origin and end at the canvas size in whole
            // numbers. On failure the start of the file is printed, since both checks concern its
            // header.
            const QByteArray eps = fileBytes(file);
            EXPECT_TRUE(eps.startsWith("%!PS-Adobe-3.0 EPSF-3.0")) << eps.left(40).toStdString();
            EXPECT_TRUE(eps.contains(
                QStringLiteral("%%BoundingBox: 0 0 %1 %2").arg(size.width()).arg(size.height()).toLatin1()))
                << eps.left(400).toStdString();
        }
    }
    // Checked after the loop, so it covers all seven exports together.
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
}

// A map without topics (its central topic gone) still gives a picture: a
// small blank one, as a bitmap and as PDF and EPS.
TEST_F(ExporterTest, AMapWithoutTopicsExportsASmallBlankPicture)
{
    // Made for the document and handed to the exporter directly, so no panel or map selection
    // takes part in this test.
    const auto empty = VLDMap::initWithDocument(document.get());
    empty->setRootTopicNode(nullptr);
    VLExporter &exporter = VLExporter::sharedExporter();
    const QImage image = exporter.imageRepForMap(empty);
    // Stops here on a null image, whose size of 0 by 0 would satisfy both limits that follow.
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 64);
    EXPECT_LE(image.height(), 64);
    // Given the picture's own size and format, so a count of zero differing pixels means that
    // nothing at all was drawn.
    QImage white(image.size(), image.format());
    white.fill(Qt::white);
    EXPECT_EQ(vltest::differingPixels(image, white, 0), 0);
    // Loaded from memory: the vector data is checked without writing a file.
    const auto pdf = Poppler::Document::loadFromData(exporter.vectorImageDataOfType(VLExporter::VectorPDF, empty));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->numPages(), 1);
    EXPECT_LE(pdf->page(0)->pageSizeF().width(), 64);
    EXPECT_TRUE(exporter.vectorImageDataOfType(VLExporter::VectorEPS, empty).startsWith("%!PS-Adobe-3.0 EPSF-3.0"));
    EXPECT_TRUE(alerts->shownAlerts().isEmpty());
}

TEST_F(ExporterTest, ThePngOfAMapMatchesItsReference)
{
    exportAs(VLExporter::ExportPNG, QStringLiteral("reference.png"));
    // Both pictures are brought to the same 32-bit format, so differences in how the PNG files
    // store their pixels do not count.
    const QImage image = QImage(path("reference.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(image.isNull());
    const QString referencePath = vltest::dataPath(QStringLiteral("output/three-topics.png"));
    // With the variable set, the reference is replaced before it is loaded, so that run compares
    // the picture with itself. Look at the new file by eye before keeping it.
    if (qEnvironmentVariableIsSet("VL_WRITE_REFERENCE_IMAGES"))
        image.save(referencePath);
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_RGB32);
    // Pixels can only be compared between equal sizes. A reference that is absent loads as a null
    // image of size 0 by 0 and stops the test here.
    ASSERT_EQ(reference.size(), image.size());
    // Allows one pixel in 200 to differ: a picture of 400 by 200 has 80000 pixels, so up to 400
    // may.
    EXPECT_LE(vltest::differingPixels(image, reference, 16), image.width() * image.height() / 200);
}

// A bitmap taller and wider than a tile is drawn a tile at a time, long
// connectors cut to each tile: the same picture as the map drawn whole at
// once, without seams, at the canvas's size and scaled down.
TEST_F(ExporterTest, ABitmapDrawnInTilesIsTheMapDrawnWhole)
{
    const auto root = map(0)->rootTopicNode();
    // Sixty topics make the map tall, and the nine whose number divides by 7 get a long-titled
    // child, which makes it wide.
    for (int i = 0; i < 60; ++i) {
        const auto child = root->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic number %1").arg(i));
        if (i % 7 == 0)
            child->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A much longer title for a grandchild"));
    }
    vltest::processEvents();
    const VLOffscreenMapCanvas canvas(map(0), VLDrawingModeMapImage, false);
    // Rounded up, so that a last fraction of a map unit still has a pixel.
    const QSize full(int(std::ceil(canvas.size().width())), int(std::ceil(canvas.size().height())));
    // Guards the test's purpose: a picture fitting in one tile would have no seams to compare. The
    // height must cross at least two tile borders.
    ASSERT_GT(full.width(), VLOffscreenMapCanvas::ImageTileSide);
    ASSERT_GT(full.height(), 2 * VLOffscreenMapCanvas::ImageTileSide);
    // Halving rounds each side by itself, so the proportions can shift a little. From 1001 by 3000
    // comes 501 by 1500, with ratios of 0.5005 and 0.5; the smaller one is used for both
    // directions, so the map fits.
    for (const QSize &pixels : {full, full / 2}) {
        const QImage tiled = canvas.image(pixels);
        QImage whole(pixels, QImage::Format_RGB32);
        whole.fill(Qt::white);
        // One scale both ways, as a bitmap has it.
        const double scale = std::min(pixels.width() / canvas.size().width(), pixels.height() / canvas.size().height());
        {
            // The inner block ends the painter before the image is compared; painting must be over
            // by the time the pixels are read.
            QPainter painter(&whole);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            canvas.render(&painter, QRectF(QPointF(0, 0), canvas.size() * scale));
        }
        ASSERT_EQ(tiled.size(), pixels);
        // At most one pixel in 500 may differ, stricter than the reference pictures. A visible
        // seam along a whole tile border would add up quickly.
        EXPECT_LE(vltest::differingPixels(tiled, whole, 16), pixels.width() * pixels.height() / 500) << pixels.width();
    }
}

// A map the window would bind a slice at a time is exported whole all the
// same: the same picture as a small one.
TEST_F(ExporterTest, AMapTheWindowBindsInSlicesIsExportedWhole)
{
    // The threshold is global to the canvas views, so it is kept here and put back right after the
    // export, before any assertion can leave the test early.
    const int topics = VLSCanvasView::topicsToBindInSlices();
    // Two is below the three topics of the first map (its centre, Alpha and Beta), which puts that
    // small map on the sliced path.
    VLSCanvasView::setTopicsToBindInSlices(2);
    exportAs(VLExporter::ExportPNG, QStringLiteral("large.png"));
    VLSCanvasView::setTopicsToBindInSlices(topics);
    const QImage image = QImage(path("large.png")).convertToFormat(QImage::Format_RGB32);
    // The same reference as for the ordinary PNG export, so slicing must make no difference to
    // size or content.
    const QImage reference =
        QImage(vltest::dataPath(QStringLiteral("output/three-topics.png"))).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), image.size());
    EXPECT_LE(vltest::differingPixels(image, reference, 16), image.width() * image.height() / 200);
}

TEST_F(ExporterTest, SeveralMapsAreNumberedAndOneSelectedEntryKeepsTheName)
{
    // Select All: both maps, numbered.
    exportAs(VLExporter::ExportPNG, QStringLiteral("Plan.png"), [](const VLFilePanelRequest &request) {
        // Runs while the panel is up, so the exporter sees the new selection when it goes on to
        // count the maps and name the files.
        accessoryChild<QPushButton>(request, "selectAllButton")->click();
    });
    EXPECT_TRUE(QFile::exists(path("Plan 1.png")));
    EXPECT_TRUE(QFile::exists(path("Plan 2.png")));
    EXPECT_FALSE(QFile::exists(path("Plan.png")));
    // Each file is compared with its own map's size, so the same map written twice would be
    // noticed if the two sizes differ.
    EXPECT_EQ(QImage(path("Plan 1.png")).size(), canvasSize(map(0)));
    EXPECT_EQ(QImage(path("Plan 2.png")).size(), canvasSize(map(1)));

    // Only the second entry: exactly the chosen name, the second map.
    exportAs(VLExporter::ExportPDF, QStringLiteral("Second.pdf"), [](const VLFilePanelRequest &request) {
        // Row 1 is the second map. ClearAndSelect drops the first map, preselected as the
        // document's selected one; merely adding row 1 would export two numbered files.
        auto *list = accessoryChild<QAbstractItemView>(request, "mapList");
        list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    });
    const auto pdf = Poppler::Document::load(path("Second.pdf"));
    ASSERT_TRUE(pdf);
    // Gamma exists only in the second map, so its title proves which one was written.
    EXPECT_TRUE(pdf->page(0)->text(QRectF()).contains(QLatin1String("Gamma")));
    EXPECT_FALSE(QFile::exists(path("Second 1.pdf")));
    // The list is emptied once the export is over.
    EXPECT_EQ(VLExporter::sharedExporter().panels().mapSelectorArrayController()->rowCount(), 0);
}

TEST_F(ExporterTest, TheFixedWidthScalesBitmapsAndAZeroWidthBecomes600)
{
    auto &defaults = VLUserDefaults::standardUserDefaults();
    // Stored before the panel opens, to stand for a width that is present but unusable. The export
    // must both use 600 and write it back to the defaults.
    defaults.setIntegerForKey(0, QStringLiteral("ExportBitmapSpecificWidth"));
    exportAs(VLExporter::ExportBMP, QStringLiteral("wide.bmp"), [](const VLFilePanelRequest &request) {
        accessoryChild<QCheckBox>(request, "specificWidthCheckBox")->setChecked(true);
    });
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("ExportBitmapSpecificWidthEnabled")));
    const QSize size = canvasSize(map(0));
    const QImage image(path("wide.bmp"));
    EXPECT_EQ(image.width(), 600);
    // The height follows the same factor: a canvas of 400 by 200 would become 600 by 300. The
    // tolerance of 1 is for rounding.
    EXPECT_NEAR(image.height(), size.height() * 600.0 / size.width(), 1);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ExportBitmapSpecificWidth")), 600);

    // A width typed in the panel is stored and used.
    exportAs(VLExporter::ExportPNG, QStringLiteral("narrow.png"), [](const VLFilePanelRequest &request) {
        // The check box is not touched again: the first export left the fixed width enabled in the
        // defaults, so the typed 150 takes effect. This step depends on running second.
        accessoryChild<QSpinBox>(request, "specificWidthField")->setValue(150);
    });
    EXPECT_EQ(QImage(path("narrow.png")).width(), 150);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("ExportBitmapSpecificWidth")), 150);
}

TEST_F(ExporterTest, JpegUsesTheStoredQuality)
{
    // Sets the quality in the panel, exports, and returns the file's size in bytes.
    const auto exportAtQuality = [&](int percent, const QString &name) {
        exportAs(VLExporter::ExportJPEG, name, [percent](const VLFilePanelRequest &request) {
            accessoryChild<QSpinBox>(request, "jpegQualityField")->setValue(percent);
        });
        return QFileInfo(path(name)).size();
    };
    const qint64 rough = exportAtQuality(5, QStringLiteral("rough.jpg"));
    // The field holds a percentage while the default holds a fraction: 5 is stored as 0.05.
    EXPECT_FLOAT_EQ(VLUserDefaults::standardUserDefaults().floatForKey(QStringLiteral("ExportJpegCompressionFactor")),
                    0.05f);
    const qint64 fine = exportAtQuality(100, QStringLiteral("fine.jpg"));
    // A file that does not exist has size 0, and then almost any second file would pass the
    // comparison; this rules that out.
    EXPECT_GT(rough, 0);
    EXPECT_GT(fine, rough * 2);
}

TEST_F(ExporterTest, TheMapBackgroundIsDrawnOnlyWhenAskedFor)
{
    map(0)->setDrawsFill(true);
    map(0)->setFillMode(0);
    // Written with alpha first: FF is opaque, followed by 20, 40 and C0 for red, green and blue,
    // the three values expected from the filled pictures.
    map(0)->setSolidFillColor(QStringLiteral("#FF2040C0"));
    vltest::processEvents();
    // The plain picture must come first, because the check box set for the second one stays in the
    // defaults, where the vector export further down finds it.
    exportAs(VLExporter::ExportPNG, QStringLiteral("plain.png"));
    exportAs(VLExporter::ExportPNG, QStringLiteral("filled.png"), [](const VLFilePanelRequest &request) {
        accessoryChild<QCheckBox>(request, "mapBackgroundCheckBox")->setChecked(true);
    });
    // Three pixels from the corner lies in the margin, clear of topics, so only the background
    // decides the colour. PNG is lossless, which allows an exact comparison.
    EXPECT_EQ(QImage(path("plain.png")).pixelColor(3, 3), QColor(Qt::white));
    EXPECT_EQ(QImage(path("filled.png")).pixelColor(3, 3), QColor(0x20, 0x40, 0xC0));
    // The vector export follows the same switch.
    const QByteArray withFill = VLExporter::sharedExporter().vectorImageDataOfType(VLExporter::VectorPDF, map(0));
    const auto pdf = Poppler::Document::loadFromData(withFill);
    ASSERT_TRUE(pdf);
    // At 72 dots per inch one pixel is one point, so (3, 3) is the same spot as in the bitmaps.
    EXPECT_EQ(pdf->page(0)->renderToImage(72, 72).pixelColor(3, 3), QColor(0x20, 0x40, 0xC0));
}

TEST_F(ExporterTest, AFileThatCannotBeWrittenIsReportedAndTheNextMapGoesOn)
{
    // A folder stands where the first map's file would go.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Plan 1.gif")));
    // Both maps are selected, which makes the names "Plan 1.gif" and "Plan 2.gif"; the folder has
    // taken the first, so opening that file for writing fails.
    exportAs(VLExporter::ExportGIF, QStringLiteral("Plan.gif"), [](const VLFilePanelRequest &request) {
        accessoryChild<QPushButton>(request, "selectAllButton")->click();
    });
    // Exactly one alert: the first map reports its failure and the second adds none. It also
    // guarantees an element for first().
    ASSERT_EQ(alerts->shownAlerts().size(), 1);
    const VLAlert alert = alerts->shownAlerts().first();
    EXPECT_EQ(alert.messageText, QStringLiteral("Error saving file"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("Vellumar could not write to the file %1 - please check that you "
                                                    "have permission to create files in this directory.")
                                         .arg(path("Plan 1.gif")));
    EXPECT_EQ(alert.buttonTitles, QStringList{"OK"});
    // Reading the second file back shows that the failure did not end the loop over the maps.
    EXPECT_EQ(QImageReader(path("Plan 2.gif")).format(), "gif");
}

TEST_F(ExporterTest, CancellingWritesNothingAndOtherCodesShowNoPanel)
{
    // The script is empty: the panel is cancelled.
    VLExporter::sharedExporter().exportDocument(document.get(), VLExporter::ExportPNG);
    // A cancelled panel is still recorded as a request, so the count tells that it was shown.
    EXPECT_EQ(panels->requests().size(), 1);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    // A code outside the known types is only logged. The count of requests at the end of the test,
    // still 1, shows that neither this call nor the screen script opened a panel.
    VLExporter::sharedExporter().exportDocument(document.get(), 15);
    EXPECT_TRUE(logged(QStringLiteral("Unknown file type in export. Don't know how to export file of type: 15")));

    // The screen script goes to the screenwriter, announced first.
    QStringList heard;
    // Serves as the observer's identity, by which the callback is removed again below.
    QObject listener;
    VLNotificationCenter::defaultCenter().addObserver(
        &listener, VLExporter::WillExportScreenScriptNotification, nullptr,
        [&](const VLNotification &) { heard << QStringLiteral("notice"); });
    // This type can be exported only while a handler is installed, hence the same question before
    // and after installing one.
    EXPECT_FALSE(VLExporter::canExportType(VLExporter::ExportScreenScript));
    VLExporter::setScreenScriptExporter([&](VLExporter *sender) {
        EXPECT_EQ(sender, &VLExporter::sharedExporter());
        heard << QStringLiteral("export");
    });
    EXPECT_TRUE(VLExporter::canExportType(VLExporter::ExportScreenScript));
    VLExporter::sharedExporter().exportDocument(document.get(), VLExporter::ExportScreenScript);
    // The handler and the observer both refer to the local list, and both are registered globally,
    // so they must be gone before the test returns.
    VLExporter::setScreenScriptExporter(nullptr);
    VLNotificationCenter::defaultCenter().removeObserver(&listener);
    // One list collects both events, so their order is checked along with the fact that each
    // happened once.
    EXPECT_EQ(heard, (QStringList{"notice", "export"}));
    EXPECT_EQ(panels->requests().size(), 1);
}

TEST(BitmapEncoder, GifKeepsTheColoursOfAFewColourImage)
{
    // Just two colours, left half and right half, which fit easily in a GIF palette; they must
    // therefore come back exactly, not approximately.
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 40));
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            image.setPixelColor(x, y, QColor(10, 120, 240));
    const QImage read = QImage::fromData(VLBitmapEncoder::gifData(image), "gif");
    ASSERT_EQ(read.size(), image.size());
    // Each sample lies well inside its half, away from the border at x = 20.
    EXPECT_EQ(read.pixelColor(5, 5), QColor(10, 120, 240));
    EXPECT_EQ(read.pixelColor(30, 5), QColor(200, 30, 40));
}

// A map's picture is compressed in strips side by side: read back, every
// pixel is as drawn, across the strips' seams too, and the resolution is kept.
TEST(BitmapEncoder, PngOfAnOpaqueImageReadsBackPixelForPixel)
{
    // The smallest possible image, a tall one of many rows, and a wide one with only 37 rows.
    for (const QSize size : {QSize(1, 1), QSize(300, 4000), QSize(2500, 37)}) {
        QImage image(size, QImage::Format_RGB32);
        // Seeded from the width, so each size gets the same pixels on every run and a failure can
        // be repeated.
        QRandomGenerator random(size.width());
        for (int y = 0; y < size.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            // Bands of 50 rows alternate: rows 0 to 49 are random, 50 to 99 white, and so on,
            // mixing data that hardly compresses with data that compresses very well. The 37-row
            // image is random throughout. The mask sets the alpha byte, keeping every pixel
            // opaque.
            for (int x = 0; x < size.width(); ++x)
                row[x] = (y / 50) % 2 ? qRgb(255, 255, 255) : (random.generate() | 0xff000000u);
        }
        // Different values for the two directions, so that swapping them would be noticed. PNG
        // stores whole pixels per metre, so both must return exactly.
        image.setDotsPerMeterX(5000);
        image.setDotsPerMeterY(4000);
        const QImage read = QImage::fromData(VLBitmapEncoder::dataOfType(image, VLBitmapImageTypePNG), "png");
        ASSERT_EQ(read.size(), size);
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), image) << size.width() << "x" << size.height();
        EXPECT_EQ(read.dotsPerMeterX(), 5000);
        EXPECT_EQ(read.dotsPerMeterY(), 4000);
    }
}

// The panel as the user sees it: Qt's save dialog with the exporter's
// options under it.  Return in the width field stores the typed width and
// confirms the dialog.
TEST_F(ExporterTest, ReturnInAnOptionFieldStoresTheValueAndConfirmsTheDialog)
{
    // Set directly, before the options are built, because this test does not go through
    // exportDocument().
    VLUserDefaults::standardUserDefaults().setBoolForKey(true, QStringLiteral("ExportBitmapSpecificWidthEnabled"));
    VLExporter::sharedExporter().panels().setMapEntries({{true, QStringLiteral("One"), map(0)}}, 0);
    // The test owns the options and the dialog only borrows them. They must have no parent once
    // the dialog is gone, or the dialog would delete them as its child and this pointer would
    // delete them again.
    const std::unique_ptr<QWidget> accessory(
        VLExporter::sharedExporter().panels().makeAccessoryView(VLExporterPanels::BitmapAccessory));
    VLFilePanelRequest request;
    request.title = QStringLiteral("Export image to PNG file");
    request.extensions = {QStringLiteral("png")};
    request.directory = folder.path();
    request.accessoryView = accessory.get();
    // An ASSERT inside the callback leaves only the callback, so this flag tells the test itself
    // that the typing was reached.
    bool typed = false;
    // runSavePanel() blocks in the dialog's own event loop. The timer, started beforehand, fires
    // inside that loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);
        auto *names = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(names);
        names->setText(QStringLiteral("typed"));
        auto *width = dialog->findChild<QSpinBox *>(QStringLiteral("specificWidthField"));
        ASSERT_TRUE(width);
        width->setFocus();
        // With the old number selected, the typed digits replace it instead of being added to it.
        width->selectAll();
        QTest::keyClicks(width, QStringLiteral("321"));
        typed = true;
        // Nothing else accepts the dialog, so runSavePanel() can return a name only if Return in
        // the field confirms it.
        QTest::keyClick(width, Qt::Key_Return);
    });
    // A dialog presenter of its own, used directly; the scripted one stays installed as the shared
    // presenter.
    VLDialogFilePanelPresenter dialogs;
    const QString chosen = dialogs.runSavePanel(request, nullptr);
    EXPECT_TRUE(typed);
    // The name was typed without an extension, so ".png" comes from the request.
    EXPECT_EQ(chosen, path("typed.png"));
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("ExportBitmapSpecificWidth")), 321);
    // The options go back to their owner with the dialog gone.
    EXPECT_EQ(accessory->parent(), nullptr);
    // The map entries were filled in by hand, without an export that would empty the list when it
    // ends, so the test clears up itself.
    VLExporter::sharedExporter().cleanupFromExport();
}

TEST_F(ExporterTest, InASandboxSeveralFilesWaitForTheFolderToBeGranted)
{
    // The check is global to the exporter, so it is put back at the end for the tests that follow.
    VLExporter::setSandboxCheck([] { return true; });
    struct Case
    {
        QString granted; // empty: the user cancels
        bool written;
        bool refused;
    };
    // Granting the chosen folder writes the files. Granting another one, here the system's
    // temporary folder, writes nothing and shows an alert. Cancelling writes nothing and stays
    // silent.
    const Case cases[] = {{folder.path(), true, false}, {QDir::tempPath(), false, true}, {QString(), false, false}};
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.granted.toStdString());
        alerts->clear();
        // With no answer queued, the scripted folder panel counts as cancelled.
        if (!c.granted.isEmpty())
            panels->enqueueOpenAnswer({c.granted});
        // A new name for each run, "Run1.png" then "Run2.png", so files left by the granted run
        // cannot be mistaken for a later one's.
        const QString name = QStringLiteral("Run%1.png").arg(++run);
        exportAs(VLExporter::ExportPNG, name, [](const VLFilePanelRequest &request) {
            accessoryChild<QPushButton>(request, "selectAllButton")->click();
        });
        // The folder panel comes after the save panel, which makes it the last request.
        const VLFilePanelRequest &access = panels->requests().last();
        EXPECT_TRUE(access.choosesDirectories);
        EXPECT_EQ(access.prompt, QStringLiteral("Allow Access"));
        EXPECT_EQ(QFile::exists(path(QStringLiteral("Run%1 1.png").arg(run))), c.written);
        EXPECT_EQ(QFile::exists(path(QStringLiteral("Run%1 2.png").arg(run))), c.written);
        // Cleared at the start of each run, so only this run's alerts are counted.
        ASSERT_EQ(alerts->shownAlerts().size(), c.refused ? 1 : 0);
        if (c.refused)
            EXPECT_EQ(alerts->shownAlerts().first().informativeText,
                      QStringLiteral("Please give permission to write to the folder you chose to store your exported "
                                     "files in (in this case %1)")
                          .arg(folder.path()));
    }
    // One map needs no grant.
    exportAs(VLExporter::ExportPNG, QStringLiteral("Single.png"));
    // The newest request is the save panel itself, which shows that no folder panel followed it.
    EXPECT_TRUE(QFile::exists(path("Single.png")));
    EXPECT_FALSE(panels->requests().last().choosesDirectories);
    VLExporter::setSandboxCheck(nullptr);
}

// A link line whose vertex was dragged far out beside its topics is in the
// picture whole, with the margin around it, on either side.
TEST_F(ExporterTest, ALinkLineBentBeyondItsTopicsIsExportedWhole)
{
    auto root = map(0)->rootTopicNode();
    const auto line = VLDTopicNode::createLinkLineFromTopicNode(root->children().at(0), root->children().at(1));
    // Turned off on the line here and on each control point below, so the bend is the one given
    // and not one worked out automatically.
    line->setIsAutomaticLinkLine(false);
    // The two values throw the vertex out on opposite sides of the topics, so growth of the canvas
    // is tested in both directions.
    for (const double side : {-4.0, 12.0}) {
        SCOPED_TRACE(side);
        auto point = std::make_shared<VLLLControlPoint>();
        point->setLocation(QPointF(0.5, side));
        // The handles sit 0.1 before and after the vertex at the same distance out, so the curve
        // runs level through it.
        point->setStartHandlePoint(QPointF(0.4, side));
        point->setEndHandlePoint(QPointF(0.6, side));
        point->setIsAutomatic(false);
        // Replaces the whole list, so the second pass has only its own bend and nothing of the
        // first.
        line->setLinkLineControlPoints(VLDTopicNode::ControlPoints{point});
        vltest::processEvents();
        // Made anew in each pass, after the events have run, so its size is taken from the line as
        // it is bent now.
        const VLOffscreenMapCanvas canvas(map(0), VLDrawingModeMapImage, false);
        VLVMapVisualController *visuals = canvas.host()->mapVisualController();
        const std::optional<QRectF> frame = visuals->shownLinkLineFrame(line.get());
        // The frame is optional and is dereferenced from here on, so the test stops if the line is
        // not shown.
        ASSERT_TRUE(frame);
        // The line reaches beyond the topics.
        const QList<VLDTopicNode *> topics{root.get(), root->children().at(0).get(), root->children().at(1).get()};
        // Without this the margin check could pass on a canvas sized by the topics alone, and the
        // test would prove nothing about the line.
        EXPECT_FALSE(visuals->boundsOfTopicNodes(topics).contains(*frame));
        // Shrinks the canvas by 19 units on every side and asks that the frame still fit: a canvas
        // of 400 by 300 from the origin leaves 19 to 381 across and 19 to 281 down.
        EXPECT_TRUE(canvas.bounds().adjusted(19, 19, -19, -19).contains(*frame));
        // Nothing drawn in the margin: the picture's edges are white.
        const QImage image = canvas.image();
        // Counts pixels darker than 240 in the two outermost columns at the left and right, over
        // the full height; a line cut off at either side would leave marks there.
        int marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (const int x : {0, 1, image.width() - 2, image.width() - 1})
                marked += QColor(image.pixel(x, y)).lightness() < 240;
        EXPECT_EQ(marked, 0);
        // A slide showing the link line frames it whole.
        EXPECT_TRUE(visuals->boundsOfTopicNodes({line.get()}).contains(*frame));
    }
}
