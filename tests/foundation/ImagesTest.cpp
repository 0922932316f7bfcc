/*
 * Checks image fitting, cropping, tiling, bitmap conversion and PDF output by running them on tiny
 * generated pictures and reading the result back. Drawing tests paint two-coloured images onto
 * transparent canvases, so the colour of a pixel tells which part of the source landed there. PDF
 * tests search the raw bytes for page objects, media boxes and the end marker instead of rendering
 * them. Failure paths are observed through a log appender that is registered only while a capture
 * object lives, so where a capture is declared decides which calls its error count covers.
 */
#include "foundation/PDFGraphicsContext.h"
#include "foundation/VLImageExtensions.h"
#include "platform/VLLogger.h"

#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

using namespace VLImageExtensions;

namespace {

// An image split in two colours: left/right when wide, top/bottom when tall.
QImage twoColourImage(int width, int height, QColor first, QColor second)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A square counts as wide. Integer division gives the odd column or row to the second
            // colour: a width of 21 puts 10 columns in the first and 11 in the second.
            const bool firstHalf = width >= height ? x < width / 2 : y < height / 2;
            image.setPixelColor(x, y, firstHalf ? first : second);
        }
    return image;
}

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A QImage built from a size has uninitialised pixels, so without the fill the transparency
    // checks would read garbage.
    image.fill(Qt::transparent);
    return image;
}

QRgb at(const QImage &image, int x, int y)
{
    return image.pixel(x, y);
}

class LogCapture
{
public:
    // Members are initialised before the constructor body runs, so the appender already exists
    // here although it is declared last. The destructor passes the same pointer to take it out
    // again; otherwise later tests would keep logging into it.
    LogCapture() { VLLogger::addAppender(memory); }
    ~LogCapture() { VLLogger::removeAppender(memory); }
    QStringList errors() const
    {
        QStringList result;
        for (const QString &line : memory->lines())
            if (line.startsWith(QStringLiteral("ERROR")))
                result << line;
        return result;
    }
    std::shared_ptr<VLMemoryAppender> memory = std::make_shared<VLMemoryAppender>();
};

int pageCount(const QByteArray &pdf)
{
    // The closing word boundary keeps the page tree's "/Type /Pages" out of the count, because
    // "Page" followed by "s" has no boundary. Latin-1 maps each byte to one character, so binary
    // streams in the file cannot upset the conversion.
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b"))));
}

// Returns the boxes in the order they occur in the bytes. The four numbers are two opposite
// corners, not an origin and a size; "[0 0 200 100]" becomes a rectangle 200 wide and 100 high. An
// entry without exactly four numbers is skipped.
QList<QRectF> mediaBoxes(const QByteArray &pdf)
{
    QList<QRectF> boxes;
    QRegularExpression re(QStringLiteral("/MediaBox\\s*\\[([^\\]]*)\\]"));
    for (const auto &m : re.globalMatch(QString::fromLatin1(pdf))) {
        const QStringList n = m.captured(1).simplified().split(QLatin1Char(' '));
        if (n.size() == 4)
            boxes << QRectF(QPointF(n[0].toDouble(), n[1].toDouble()), QPointF(n[2].toDouble(), n[3].toDouble()));
    }
    return boxes;
}

bool isCompletePdf(const QByteArray &pdf)
{
    // The end marker may be followed by a line break, hence the trimming.
    return pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF");
}

// qRgb() sets alpha to 255, so comparing a pixel with one of these also proves that it is fully
// opaque.
const QRgb red = qRgb(255, 0, 0);
const QRgb blue = qRgb(0, 0, 255);
const QRgb green = qRgb(0, 255, 0);
const QRgb yellow = qRgb(255, 255, 0);

} // namespace

TEST(ImageFit, SourceAndTargetRectangles)
{
    struct Case
    {
        QSizeF image;
        int method;
        QRectF source; // origin at the image's top left
        QRectF target;
    };
    const QRectF square(0, 0, 100, 100);
    // For 400 x 200 into 100 x 100, filling takes the larger scale, max(0.25, 0.5) = 0.5, so 100 /
    // 0.5 = 200 of the width is visible; method 0 starts it at (400 - 200) / 2 = 100. Method 3
    // takes the smaller scale, 0.25, giving 100 x 50 placed (100 - 50) / 2 = 25 down. An unlisted
    // number acts like 1 on wide images but like 2 on tall ones.
    const Case cases[] = {
        // Too wide: the height is matched (scale 0.5).
        {{400, 200}, 0, {100, 0, 200, 200}, square},
        {{400, 200}, 1, {0, 0, 200, 200}, square},
        {{400, 200}, 2, {200, 0, 200, 200}, square},
        {{400, 200}, 3, {0, 0, 400, 200}, {0, 25, 100, 50}},
        {{400, 200}, 9, {0, 0, 200, 200}, square},
        // Too tall: the width is matched; 1 keeps the top, 2 and others the bottom.
        {{100, 200}, 0, {0, 50, 100, 100}, square},
        {{100, 200}, 1, {0, 0, 100, 100}, square},
        {{100, 200}, 2, {0, 100, 100, 100}, square},
        {{100, 200}, -1, {0, 100, 100, 100}, square},
        {{100, 200}, 3, {0, 0, 100, 200}, {25, 0, 50, 100}},
    };
    for (const Case &c : cases) {
        const Fit fit = fitForImageSize(c.image, square, c.method);
        EXPECT_TRUE(fit.drawable);
        EXPECT_EQ(fit.source, c.source) << c.image.width() << "x" << c.image.height() << " method " << c.method;
        EXPECT_EQ(fit.target, c.target) << c.image.width() << "x" << c.image.height() << " method " << c.method;
    }

    // The target keeps the rectangle's origin.
    EXPECT_EQ(fitForImageSize({400, 200}, {10, 20, 100, 100}, 3).target, QRectF(10, 45, 100, 50));

    // Nothing to draw, and no division by zero, for sizes without area.
    const std::pair<QSizeF, QRectF> empty[] = {
        {{0, 100}, square},
        {{100, 0}, square},
        {{100, 100}, {0, 0, 0, 10}},
        {{100, 100}, {0, 0, 10, -5}},
        // The scaled size rounds to nothing.
        {{100, 100}, {0, 0, 0.4, 0.4}},
    };
    for (const auto &[image, rect] : empty)
        for (int method : {0, 1, 2, 3})
            EXPECT_FALSE(fitForImageSize(image, rect, method).drawable);
}

TEST(ImageFit, DrawsTheChosenPartUpright)
{
    // Filling 2 x 2 from 4 x 2 or 2 x 4 needs scale 1, so pixels are copied without blending and
    // exact colours can be expected.
    const QImage wide = twoColourImage(4, 2, Qt::red, Qt::blue);
    const QImage tall = twoColourImage(2, 4, Qt::green, Qt::yellow);
    struct Case
    {
        const QImage *image;
        int method;
        QRgb whole; // the colour of every pixel of the 2 x 2 result
    };
    // Method 0 has no row: its centred crop takes one line of each colour, so no single colour
    // would describe the result.
    const Case cases[] = {
        {&wide, 1, red}, {&wide, 2, blue}, {&tall, 1, green}, {&tall, 2, yellow}, {&tall, 5, yellow},
    };
    for (const Case &c : cases) {
        QImage canvas = blank(2, 2);
        QPainter painter(&canvas);
        drawInRect(*c.image, &painter, QRectF(0, 0, 2, 2), QPainter::CompositionMode_SourceOver, 1.0f, c.method);
        painter.end();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(at(canvas, x, y), c.whole) << "method " << c.method << " at " << x << "," << y;
    }

    // Scaled to fit: the whole image in a centred band.
    QImage canvas = blank(4, 4);
    QPainter painter(&canvas);
    // The scale is min(4 / 4, 4 / 2) = 1, so the 4 x 2 image fills rows 1 and 2 and leaves rows 0
    // and 3 transparent.
    drawInRect(wide, &painter, QRectF(0, 0, 4, 4), QPainter::CompositionMode_SourceOver, 1.0f, 3);
    painter.end();
    EXPECT_EQ(qAlpha(at(canvas, 0, 0)), 0);
    EXPECT_EQ(at(canvas, 0, 1), red);
    EXPECT_EQ(at(canvas, 3, 2), blue);
    EXPECT_EQ(qAlpha(at(canvas, 3, 3)), 0);
}

TEST(ImageFit, FractionAndEmptyInput)
{
    const QImage solid = twoColourImage(2, 2, Qt::red, Qt::red);
    QImage canvas = blank(2, 2);
    QPainter painter(&canvas);
    drawInRect(solid, &painter, QRectF(0, 0, 2, 2), QPainter::CompositionMode_SourceOver, 0.5f, 0);
    EXPECT_NEAR(qAlpha(at(canvas, 1, 1)), 128, 2);
    EXPECT_DOUBLE_EQ(painter.opacity(), 1.0); // the painter's state is given back

    // Copying a QImage while a painter is active on it makes a deep copy, so this snapshot does
    // not follow later drawing on the canvas.
    QImage untouched = canvas;
    drawInRect(QImage(), &painter, QRectF(0, 0, 2, 2), QPainter::CompositionMode_SourceOver, 1.0f, 0);
    drawInRect(solid, &painter, QRectF(0, 0, 0, 2), QPainter::CompositionMode_SourceOver, 1.0f, 3);
    painter.end();
    EXPECT_EQ(canvas, untouched);

    // Capturing starts after the empty-input draws, so the single error counted below belongs to
    // the null painter.
    LogCapture log;
    drawInRect(solid, nullptr, QRectF(0, 0, 2, 2), QPainter::CompositionMode_SourceOver, 1.0f, 0);
    EXPECT_EQ(log.errors().size(), 1);
    EXPECT_TRUE(log.memory->containsMessage(QStringLiteral("Could not get the current context")));
}

TEST(ImageFit, ResizedCopies)
{
    const QImage wide = twoColourImage(400, 200, Qt::red, Qt::blue);

    // Source columns 100 to 300 are shown at half size. Result x = 10 comes from column 120, in
    // the red half, and x = 90 from column 280, in the blue half.
    const QImage cropped = imageCroppedToFitSize(wide, QSizeF(100, 100));
    ASSERT_EQ(cropped.size(), QSize(100, 100));
    EXPECT_EQ(at(cropped, 10, 10), red);
    EXPECT_EQ(at(cropped, 90, 90), blue);

    // Scale 0.25 gives a band from y = 25 to 75, so y = 10 lies above it while y = 50 crosses both
    // colours.
    const QImage scaled = imageScaledToFitSize(wide, QSizeF(100, 100));
    ASSERT_EQ(scaled.size(), QSize(100, 100));
    EXPECT_EQ(qAlpha(at(scaled, 50, 10)), 0);
    EXPECT_EQ(at(scaled, 10, 50), red);
    EXPECT_EQ(at(scaled, 90, 50), blue);

    // Method 1 shows columns 0 to 200, all red, so the pixel that was blue in the centred crop is
    // now red.
    const QImage left = imageToFitSize(wide, QSizeF(100, 100), 1);
    EXPECT_EQ(at(left, 90, 90), red);

    // No image for an empty size; an empty image gives a transparent one.
    LogCapture log;
    EXPECT_TRUE(imageToFitSize(wide, QSizeF(0, 100), 0).isNull());
    const QImage nothing = imageCroppedToFitSize(QImage(), QSizeF(10, 10));
    EXPECT_EQ(nothing.size(), QSize(10, 10));
    EXPECT_EQ(qAlpha(at(nothing, 5, 5)), 0);
}

TEST(ImageTiling, PatternPhaseAlphaAndState)
{
    // A 2 x 1 tile: red then blue.
    QImage tile(2, 1, QImage::Format_ARGB32_Premultiplied);
    tile.setPixel(0, 0, red);
    tile.setPixel(1, 0, blue);

    QImage canvas = blank(4, 1);
    QPainter painter(&canvas);
    drawTiledInRect(tile, &painter, QRectF(0, 0, 4, 1), QPointF(0, 0), QPainter::CompositionMode_SourceOver, 1.0);
    EXPECT_EQ(at(canvas, 0, 0), red);
    EXPECT_EQ(at(canvas, 1, 0), blue);
    EXPECT_EQ(at(canvas, 2, 0), red);

    // The origin moves the pattern: a tile now starts at x = 1.
    drawTiledInRect(tile, &painter, QRectF(0, 0, 4, 1), QPointF(1, 0), QPainter::CompositionMode_SourceOver, 1.0);
    // The canvas is not cleared in between: the tile is opaque and covers the earlier pattern.
    // Column 0 shows the second half of a tile that began at x = -1.
    EXPECT_EQ(at(canvas, 0, 0), blue);
    EXPECT_EQ(at(canvas, 1, 0), red);
    // The painter has to end before the canvas is assigned a new image, since that replaces the
    // pixel buffer it draws into.
    painter.end();

    // Alpha 0 draws nothing and leaves the painter alone.
    canvas = blank(4, 1);
    // begin() resets the painter's state, so opacity and brush origin are set after it. Both
    // values differ from the defaults and from the phase passed in, so a change left behind by the
    // call would show.
    painter.begin(&canvas);
    painter.setOpacity(0.5);
    painter.setBrushOrigin(3, 0);
    drawTiledInRect(tile, &painter, QRectF(0, 0, 4, 1), QPointF(1, 0), QPainter::CompositionMode_SourceOver, 0.0);
    EXPECT_EQ(canvas, blank(4, 1));
    EXPECT_DOUBLE_EQ(painter.opacity(), 0.5);
    EXPECT_EQ(painter.brushOrigin(), QPoint(3, 0));

    // Alpha 1 sets no alpha: the painter's own opacity applies.
    drawTiledInRect(tile, &painter, QRectF(0, 0, 2, 1), QPointF(0, 0), QPainter::CompositionMode_SourceOver, 1.0);
    EXPECT_NEAR(qAlpha(at(canvas, 0, 0)), 128, 2);
    EXPECT_EQ(painter.brushOrigin(), QPoint(3, 0));

    // Alpha below 1 is the fill's opacity.
    drawTiledInRect(tile, &painter, QRectF(2, 0, 2, 1), QPointF(0, 0), QPainter::CompositionMode_SourceOver, 0.25);
    // 0.25 of 255 is about 64. The painter's opacity is still 0.5, so the alpha replaces it;
    // multiplying the two would give about 32. The rectangle starts at x = 2 to stay clear of the
    // pixels painted just before, which would add to the result.
    EXPECT_NEAR(qAlpha(at(canvas, 2, 0)), 64, 2);
    painter.end();

    LogCapture log;
    drawTiledInRect(tile, nullptr, QRectF(0, 0, 2, 1), QPointF(), QPainter::CompositionMode_SourceOver, 1.0);
    EXPECT_EQ(log.errors().size(), 1);
    EXPECT_TRUE(log.memory->containsMessage(QStringLiteral("Could not get the current context")));
    // A null tile paints nothing rather than solid black.
    canvas = blank(2, 1);
    painter.begin(&canvas);
    drawTiledInRect(QImage(), &painter, QRectF(0, 0, 2, 1), QPointF(), QPainter::CompositionMode_SourceOver, 1.0);
    painter.end();
    EXPECT_EQ(canvas, blank(2, 1));
}

TEST(ImageBitmap, SizesRowsAndFailures)
{
    // 21 pixels at ratio 2: 10.5 wide.
    QImage image = twoColourImage(21, 8, Qt::red, Qt::red);
    image.setDevicePixelRatio(2.0);
    const QImage rep = bitmap(image);
    ASSERT_FALSE(rep.isNull());
    EXPECT_EQ(rep.width(), 10);
    EXPECT_EQ(rep.height(), 4);
    // Ten pixels of 4 bytes take 40 bytes, and the row is padded to 48, the next multiple of 16.
    // Code walking the rows must step by bytesPerLine(), not by width times 4.
    EXPECT_EQ(rep.bytesPerLine(), 48);
    EXPECT_EQ(rep.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(rep.pixel(9, 3), red);
    EXPECT_EQ(cgImage(image).size(), QSize(10, 4));

    // The copy operation replaces what is there: transparent stays transparent.
    QImage clear = blank(3, 3);
    clear.setPixel(1, 1, qRgba(0, 0, 255, 255));
    const QImage clearRep = bitmap(clear);
    EXPECT_EQ(qAlpha(clearRep.pixel(0, 0)), 0);
    EXPECT_EQ(clearRep.pixel(1, 1), blue);

    LogCapture log;
    EXPECT_TRUE(bitmap(QImage()).isNull());
    EXPECT_EQ(log.errors().size(), 1);
    EXPECT_TRUE(
        log.memory->containsMessage(QStringLiteral("Could not create image of size 0.000000 0.000000 from image")));

    // Too small for one pixel, and too large to allocate.
    QImage half = blank(1, 4);
    // One pixel at ratio 2 is 0.5 wide, which cuts down to zero columns; the height, 4 / 2 = 2,
    // would be fine. The message reports the size before it is cut.
    half.setDevicePixelRatio(2.0);
    EXPECT_TRUE(bitmap(half).isNull());
    QImage huge = blank(1, 1);
    // Dividing by the tiny ratio asks for 1e9 by 1e9 pixels, while the source itself stays a
    // single pixel.
    huge.setDevicePixelRatio(1e-9);
    EXPECT_TRUE(bitmap(huge).isNull());
    EXPECT_TRUE(
        log.memory->containsMessage(QStringLiteral("Could not create a bitmap image rep of size 0.500000 2.000000")));
    // One error each for the null, the too small and the too large image.
    EXPECT_EQ(log.errors().size(), 3);
}

TEST(ImageBitmap, FromPixelImage)
{
    EXPECT_TRUE(imageFromCGImageRef(QImage()).isNull());
    QImage source = twoColourImage(4, 2, Qt::red, Qt::blue);
    source.setDevicePixelRatio(2.0);
    const QImage copy = imageFromCGImageRef(source);
    EXPECT_EQ(copy.size(), QSize(4, 2));
    // Pixels are carried over one to one and the ratio is dropped, unlike bitmap(), which divides
    // the size by it.
    EXPECT_DOUBLE_EQ(copy.devicePixelRatio(), 1.0);
    EXPECT_EQ(copy.pixel(0, 0), red);
    EXPECT_EQ(copy.pixel(3, 1), blue);
}

TEST(ImagePdf, OnePageTheSizeOfTheImage)
{
    const QImage image = twoColourImage(100, 50, Qt::red, Qt::blue);
    const QByteArray pdf = PDFRepresentation(image);
    EXPECT_TRUE(isCompletePdf(pdf));
    EXPECT_EQ(pageCount(pdf), 1);
    EXPECT_EQ(mediaBoxes(pdf), QList<QRectF>{QRectF(0, 0, 100, 50)});

    // The off-screen renderer asks for it on its worker threads.
    QByteArray fromThread;
    // join() finishes before the result is read, so the array captured by reference is never used
    // by two threads at once.
    std::thread([&] { fromThread = PDFRepresentation(image); }).join();
    EXPECT_TRUE(isCompletePdf(fromThread));
    EXPECT_EQ(mediaBoxes(fromThread), QList<QRectF>{QRectF(0, 0, 100, 50)});

    LogCapture log;
    EXPECT_TRUE(PDFRepresentation(QImage()).isEmpty());
    EXPECT_EQ(log.errors().size(), 1);
}

TEST(PdfGraphicsContext, PagesDataAndState)
{
    QVariantMap info{{QStringLiteral("Title"), QStringLiteral("Slides")},
                     {QStringLiteral("Author"), QStringLiteral("Ada <Lovelace>")}};
    std::shared_ptr<PDFGraphicsContext> context = PDFGraphicsContext::initWithFrame(QRectF(0, 0, 200, 100), info);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->defaultFrame(), QRectF(0, 0, 200, 100));
    // There is no painter until a page has begun, yet the settings can already be read.
    EXPECT_EQ(context->graphicsPort(), nullptr);
    EXPECT_FALSE(context->isDrawingToScreen());
    EXPECT_TRUE(context->attributes().isEmpty());
    EXPECT_EQ(context->imageInterpolation(), 0u);
    EXPECT_EQ(context->patternPhase(), QPointF(0, 0));
    EXPECT_FALSE(context->shouldAntialias());

    context->beginPage();
    QPainter *port = context->graphicsPort();
    ASSERT_NE(port, nullptr);
    port->fillRect(QRectF(10, 10, 50, 50), Qt::green);

    struct InterpolationCase
    {
        quint64 value;
        bool smooth;
    };
    // The getter returns the stored number even when it has no special meaning, such as 7. The
    // order matters: 7 follows two smooth values, so it has to switch the hint off and not merely
    // leave it alone.
    const InterpolationCase interpolations[] = {{1, false}, {2, true}, {3, true}, {7, false}, {0, false}};
    for (const InterpolationCase &c : interpolations) {
        context->setImageInterpolation(c.value);
        EXPECT_EQ(context->imageInterpolation(), c.value);
        EXPECT_EQ(port->testRenderHint(QPainter::SmoothPixmapTransform), c.smooth) << c.value;
    }
    context->setShouldAntialias(true);
    EXPECT_TRUE(port->testRenderHint(QPainter::Antialiasing));
    context->setPatternPhase(QPointF(4, 6));
    EXPECT_EQ(context->patternPhase(), QPointF(4, 6));
    EXPECT_EQ(port->brushOrigin(), QPoint(4, 6));

    context->saveGraphicsState();
    port->setOpacity(0.3);
    context->restoreGraphicsState();
    EXPECT_DOUBLE_EQ(port->opacity(), 1.0);
    context->endPage();

    // A second page of its own size; the settings carry over.
    context->beginPageWithFrame(QRectF(0, 0, 300, 400));
    // The port is fetched again for the new page; antialiasing was requested only during the first
    // one.
    EXPECT_TRUE(context->graphicsPort()->testRenderHint(QPainter::Antialiasing));
    context->endPage();

    std::shared_ptr<QByteArray> data = context->PDFRepresentation();
    // Comparing shared pointers compares addresses, so both calls hand out the same array and not
    // equal copies.
    EXPECT_EQ(data, context->PDFRepresentation());
    EXPECT_FALSE(isCompletePdf(*data));
    // Destroying the context is what completes the document. The array outlives it through the
    // shared pointer taken earlier, so the data must be fetched before this line and read as a
    // finished PDF only after it.
    context.reset();
    // The same data object now holds the whole document.
    EXPECT_TRUE(isCompletePdf(*data));
    EXPECT_EQ(pageCount(*data), 2);
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    EXPECT_EQ(mediaBoxes(*data), (QList<QRectF>{QRectF(0, 0, 200, 100), QRectF(0, 0, 300, 400)}));
    EXPECT_TRUE(data->contains("Slides"));
    // The author is also stored in escaped XML form, which the angle brackets in the name bring
    // out.
    EXPECT_TRUE(data->contains("Ada &lt;Lovelace&gt;"));
}

TEST(PdfGraphicsContext, RefusesFramesWithoutArea)
{
    LogCapture log;
    for (const QRectF &frame : {QRectF(), QRectF(0, 0, 0, 10), QRectF(0, 0, 10, -1),
                                QRectF(0, 0, std::numeric_limits<double>::infinity(), 10)})
        EXPECT_EQ(PDFGraphicsContext::initWithFrame(frame), nullptr);
    // One error per refused frame: null, zero width, negative height and infinite width.
    EXPECT_EQ(log.errors().size(), 4);
}

TEST(PdfGraphicsContext, FrameOriginIsThePageCorner)
{
    // A page whose frame starts at (50, 50): drawing at (50, 50) is at its corner.
    std::shared_ptr<PDFGraphicsContext> context = PDFGraphicsContext::initWithFrame(QRectF(50, 50, 20, 20));
    ASSERT_NE(context, nullptr);
    context->beginPage();
    EXPECT_EQ(context->graphicsPort()->transform().map(QPointF(50, 50)), QPointF(0, 0));
    context->endPage();
    std::shared_ptr<QByteArray> data = context->PDFRepresentation();
    context.reset();
    // The page box starts at zero and keeps only the frame's size; the offset of 50 lives in the
    // painter's transform.
    EXPECT_EQ(mediaBoxes(*data), QList<QRectF>{QRectF(0, 0, 20, 20)});
}
