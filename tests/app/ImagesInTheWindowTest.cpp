/*
 * Drives Insert ▸ Shape ▸ Image… in a real document window with scripted file panels, for a JPEG
 * and an SVG, and follows both pictures from the model through the saved package to a reopened
 * window. The helpers write the input files, run the menu item and measure how much of the canvas
 * shows a given colour. Each panel answer is queued just before the command that needs it. The
 * shared presenter and the key window override outlive the test body, so both are set at the start
 * and replaced at the end.
 */
#include "WindowTestSupport.h"

#include "document/VLFileIO.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFilePanelPresenter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace {

// Gives null both for a null document and for a controller of another type, so callers assert on
// the result before using it.
VLMainWindowController *windowOf(VLPersistentDocument *document)
{
    return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
}

QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    // The QFile closes as the function returns, so the bytes are written out before a caller hands
    // the path to the open panel.
    const QString path = QDir(folder.path()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// Inserts the file as an image shape through Insert ▸ Shape ▸ Image…
// with the open panel answered, and waits until the canvas shows it.
std::shared_ptr<VLDTopicNode> insertImageShape(VLMainWindowController *window, VLScriptedFilePanelPresenter &panels,
                                               const QString &path)
{
    VLDMap *map = window->vellumarDocument()->selectedMap();
    // The root is made the only selected topic, because the new shape is looked for among the
    // root's children below.
    map->clearSelectedTopicNodes();
    map->addTopicNodeToSelection(map->rootTopicNode().get());
    const int before = int(map->rootTopicNode()->children().size());
    QAction *item = vltest::menuItem(window->window(),
                                     {QStringLiteral("Insert"), QStringLiteral("Shape"), QStringLiteral("Image...")});
    if (!item || !item->isEnabled())
        return nullptr;
    panels.enqueueOpenAnswer({path});
    item->trigger();
    vltest::settleWindow();
    const auto &children = map->rootTopicNode()->children();
    // Anything but exactly one new child counts as a failed insertion and gives null, which the
    // test asserts on.
    if (int(children.size()) != before + 1)
        return nullptr;
    // The count covers the root, the earlier children and the new one: 2 for the first insertion,
    // 3 for the second. A timeout is ignored here; the colour checks later show whether the
    // picture was drawn.
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    (void)QTest::qWaitFor([&] { return vltest::settled(canvas, before + 2); }, 20000);
    return children.last();
}

// The share of the canvas's pixels near the colour.  The two shapes are
// placed on the same spot, the later in front: a strip of the photo shows.
double shareOnCanvas(VLSCanvasView *canvas, QColor colour)
{
    const QImage shown = canvas->viewport()->grab().toImage();
    // Each channel may be off by up to 39, which leaves room for JPEG loss and blended edges. The
    // test's red and blue differ by 190 in the red channel, so no pixel counts for both.
    return vltest::shareOf(shown, shown.rect(), [colour](const QColor &c) {
        return qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
               && qAbs(c.blue() - colour.blue()) < 40;
    });
}

} // namespace

// Insert ▸ Shape ▸ Image… with a JPEG keeps the file's name and bytes in
// the saved package; a drawing whose name is not plain ASCII is stored
// under its hash with a PNG beside it.  Both come back and are drawn.
TEST(ImagesInTheWindow, InsertedImagesAreSavedAndDrawnAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage photo(60, 40, QImage::Format_RGB32);
    photo.fill(QColor(220, 30, 30));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(photo.save(&buffer, "JPEG"));
    }
    // The fill #1e3cdc is 30, 60, 220 in decimal, the blue looked for on the canvas.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='50'>"
                           "<rect width='50' height='50' fill='#1e3cdc'/></svg>";
    const QString photoPath = writeFile(folder, QStringLiteral("Photo.JPG"), jpeg);
    const QString drawingPath = writeFile(folder, QStringLiteral("Zeichnung f\u00fcr M\u00fcller.svg"), svg);
    // Computed from the file's bytes, not its name, so it predicts both stored names of the
    // drawing.
    const QString hash = VLDResource::sha1Hash(svg);

    auto panels = std::make_shared<VLScriptedFilePanelPresenter>();
    VLFilePanelPresenter::setSharedPresenter(panels);
    VLApplication &app = *VLApplication::sharedApplication();
    VLDocumentArchitecture &architecture = app.documentArchitecture();
    vltest::closeAllDocuments();
    auto document = architecture.newDocument();
    VLMainWindowController *window = windowOf(document.get());
    ASSERT_TRUE(window && window->window());
    window->window()->resize(1200, 800);
    app.commandRouter().setKeyWindowOverride(window->window());
    VLSCanvasView *canvas = window->selectedMapViewController()->mapView();
    (void)QTest::qWaitFor([&] { return vltest::settled(canvas, 1); }, 20000);

    const auto photoShape = insertImageShape(window, *panels, photoPath);
    ASSERT_TRUE(photoShape && photoShape->topic()->imageTop());
    EXPECT_EQ(photoShape->topic()->imageTop()->url(), QStringLiteral("Images/Photo.JPG"));
    EXPECT_TRUE(photoShape->topic()->imageTop()->fallbackUrl().isEmpty());
    const auto drawingShape = insertImageShape(window, *panels, drawingPath);
    ASSERT_TRUE(drawingShape && drawingShape->topic()->imageTop());
    EXPECT_EQ(drawingShape->topic()->imageTop()->url(), QStringLiteral("Images/%1.svg").arg(hash));
    EXPECT_EQ(drawingShape->topic()->imageTop()->fallbackUrl(), QStringLiteral("Images/%1.png").arg(hash));
    // The threshold is a share of the whole viewport: on one of 1000 by 700 pixels it would ask
    // for more than 210 matching pixels.
    EXPECT_GT(shareOnCanvas(canvas, QColor(220, 30, 30)), 0.0003);
    EXPECT_GT(shareOnCanvas(canvas, QColor(30, 60, 220)), 0.0003);

    const QString saved = QDir(folder.path()).filePath(QStringLiteral("pictures.vl5"));
    panels->enqueueSaveAnswer(saved);
    ASSERT_TRUE(architecture.saveDocument(document.get()));
    const QStringList entries = VLFileIO::entryNames(saved);
    // The model's url leaves out the leading "Resources/" that the package entry has.
    EXPECT_TRUE(entries.contains(QStringLiteral("Resources/Images/Photo.JPG"))) << entries.join(' ').toStdString();
    EXPECT_EQ(VLFileIO::dataForEntry(saved, QStringLiteral("Resources/Images/Photo.JPG"), 1 << 20), jpeg);
    EXPECT_EQ(VLFileIO::dataForEntry(saved, QStringLiteral("Resources/Images/%1.svg").arg(hash), 1 << 20), svg);
    // Bytes that do not decode as PNG give a null image of size 0 by 0, so the size check also
    // fails for an unreadable fallback.
    const QImage fallback = QImage::fromData(
        VLFileIO::dataForEntry(saved, QStringLiteral("Resources/Images/%1.png").arg(hash), 1 << 20), "PNG");
    EXPECT_EQ(fallback.size(), QSize(50, 50));

    architecture.performClose(document.get());
    vltest::settleWindow();
    // The test lets go of its document before opening the saved path, so the checks below look at
    // a document opened from the file.
    document.reset();
    auto reopened = architecture.openDocumentAtPath(saved);
    ASSERT_TRUE(reopened);
    VLMainWindowController *again = windowOf(reopened.get());
    ASSERT_TRUE(again && again->window());
    again->window()->resize(1200, 800);
    VLSCanvasView *shown = again->selectedMapViewController()->mapView();
    // Three topics are the root and its two image shapes; here a timeout does end the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::settled(shown, 3); }, 20000));
    const auto &children = reopened->vellumarDocument()->selectedMap()->rootTopicNode()->children();
    ASSERT_EQ(children.size(), 2);
    // The shapes are expected in insertion order, the photo first.
    EXPECT_EQ(children.at(0)->topic()->imageTop()->url(), QStringLiteral("Images/Photo.JPG"));
    EXPECT_EQ(children.at(1)->topic()->imageTop()->url(), QStringLiteral("Images/%1.svg").arg(hash));
    EXPECT_GT(shareOnCanvas(shown, QColor(220, 30, 30)), 0.0003);
    EXPECT_GT(shareOnCanvas(shown, QColor(30, 60, 220)), 0.0003);

    app.commandRouter().setKeyWindowOverride(nullptr);
    vltest::closeAllDocuments();
    VLFilePanelPresenter::setSharedPresenter(std::make_shared<VLScriptedFilePanelPresenter>());
}
