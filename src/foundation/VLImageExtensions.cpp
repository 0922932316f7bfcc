/*
 * Draws images into rectangles by cropping or scaling, and builds new images, bitmaps and PDF data
 * from them. fitForImageSize does the fitting geometry without touching a painter; drawInRect
 * turns its answer into one drawing call, and the fitted copies run drawInRect on a painter of
 * their own. Source rectangles stay in device-independent units until toPixels converts them,
 * since QPainter reads the source rectangle of an image in pixels. The calls share no state, and a
 * result that cannot be made comes back as a null image or empty data.
 */
#include "foundation/VLImageExtensions.h"

#include "foundation/PDFGraphicsContext.h"
#include "platform/VLLogger.h"

#include <QBrush>
#include <cmath>
#include <cstdlib>
#include <limits>

VL_LOGGER(VLImageExtensions)

namespace VLImageExtensions {

namespace {

bool canDrawInto(QPainter *context)
{
    if (context && context->isActive())
        return true;
    VLLogError(QStringLiteral("Could not get the current context"));
    return false;
}

bool isPositive(float value)
{
    // Rejects infinity as well as NaN, zero and negative sizes, so the aspect ratios are never
    // formed from them.
    return std::isfinite(value) && value > 0.0f;
}

// The image's device-independent rectangle in its pixels.
QRectF toPixels(const QImage &image, const QRectF &rect)
{
    const qreal ratio = image.devicePixelRatio();
    return QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio);
}

} // namespace

Fit fitForImageSize(const QSizeF &imageSize, const QRectF &rect, int method)
{
    // Single precision throughout, as the drawn results were tuned with it.
    const float iw = float(imageSize.width()), ih = float(imageSize.height());
    const float rw = float(rect.width()), rh = float(rect.height());
    Fit fit;
    if (!isPositive(iw) || !isPositive(ih) || !isPositive(rw) || !isPositive(rh))
        return fit;

    const float imageAspect = iw / ih;
    const float rectAspect = rw / rh;
    const bool widerRect = rectAspect >= imageAspect;
    // Cropping has to cover the rectangle while scaling has to stay inside it, so one aspect test
    // picks opposite sides. A 200×100 image in a 100×100 rectangle has aspects 2 and 1: cropping
    // matches the height and gives 200×100, scaling matches the width and gives 100×50.
    const bool matchWidth = method == FitScaleToFit ? !widerRect : widerRect;
    float W, H;
    if (matchWidth) {
        W = rw;
        H = std::round((1.0f / imageAspect) * rw);
    } else {
        W = std::round(imageAspect * rh);
        H = rh;
    }
    // Rounding can reduce a thin side to nothing: a 1000×1 image scaled into 100×100 gets H =
    // round(0.1) = 0 and is not drawn.
    if (!isPositive(W) || !isPositive(H))
        return fit;

    if (method == FitScaleToFit) {
        fit.source = QRectF(0, 0, iw, ih);
        fit.target = QRectF(rect.x() + (rw - W) / 2.0f, rect.y() + (rh - H) / 2.0f, W, H);
        fit.drawable = true;
        return fit;
    }

    const float s = H / ih;
    // Half of the overhang, rounded to a whole unit, so a centred window starts at a whole offset
    // in the scaled image.
    auto halved = [](float scaled, float wanted) { return float(std::round((double(scaled) - double(wanted)) / 2.0)); };
    float x0 = 0.0f, y0 = 0.0f; // offset of the window, y upward
    switch (method) {
    case FitCropCentered:
        x0 = halved(W, rw);
        y0 = halved(H, rh);
        break;
    case FitCropLeftTop:
        // With the width matched the overhang is vertical, and y runs upward, so the full overhang
        // reaches the top. A 100×200 image in a 100×100 rectangle gives H = 200 and y0 = 100, and
        // the source then starts at 200 − 100 − 100 = 0.
        if (matchWidth) {
            y0 = std::round(H - rh);
            x0 = halved(W, rw);
        } else {
            y0 = halved(H, rh);
        }
        break;
    case FitCropRightBottom:
        // With the width matched, the zero offsets already keep the bottom of the image.
        if (!matchWidth) {
            x0 = std::round(W - rw);
            y0 = halved(H, rh);
        }
        break;
    default:
        break;
    }
    // Dividing by the scale takes the window from the fitted size back to the image's own units.
    const float sx = x0 / s, syUp = y0 / s, sw = rw / s, sh = rh / s;
    // The window was measured from the image's bottom; images here start at
    // the top.
    fit.source = QRectF(sx, ih - syUp - sh, sw, sh);
    fit.target = rect;
    fit.drawable = true;
    return fit;
}

void drawInRect(const QImage &image, QPainter *context, const QRectF &rect, QPainter::CompositionMode operation,
                float fraction, int method)
{
    if (!canDrawInto(context))
        return;
    const Fit fit = fitForImageSize(image.deviceIndependentSize(), rect, method);
    if (!fit.drawable || image.isNull())
        return;
    context->save();
    context->setCompositionMode(operation);
    // Multiplies the painter's current opacity, so an image drawn inside an already faded painter
    // fades further.
    context->setOpacity(context->opacity() * fraction);
    context->drawImage(fit.target, image, toPixels(image, fit.source));
    context->restore();
}

QImage imageToFitSize(const QImage &image, const QSizeF &size, int method)
{
    const double w = std::ceil(size.width()), h = std::ceil(size.height());
    // Written as a negated test so that NaN fails too; the upper limits keep the casts to int in
    // range.
    if (!(w >= 1 && h >= 1 && w <= std::numeric_limits<int>::max() && h <= std::numeric_limits<int>::max())) {
        VLLogWarn(QString::asprintf("Could not create image of size %f %f", size.width(), size.height()));
        return QImage();
    }
    QImage result(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        VLLogWarn(QString::asprintf("Could not create image of size %f %f", size.width(), size.height()));
        return QImage();
    }
    // A new QImage has uninitialised pixels, and scaling to fit can leave margins that nothing is
    // drawn over.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Uses the unrounded size: a width of 10.5 gives an image 11 pixels wide, with half of the
    // last column outside the target.
    drawInRect(image, &painter, QRectF(QPointF(0, 0), size), QPainter::CompositionMode_SourceOver, 1.0f, method);
    painter.end();
    return result;
}

QImage imageCroppedToFitSize(const QImage &image, const QSizeF &size)
{
    return imageToFitSize(image, size, FitCropCentered);
}

QImage imageScaledToFitSize(const QImage &image, const QSizeF &size)
{
    return imageToFitSize(image, size, FitScaleToFit);
}

void drawTiledInRect(const QImage &image, QPainter *context, const QRectF &rect, const QPointF &origin,
                     QPainter::CompositionMode operation, double alpha)
{
    // Tested before the painter, so a fully transparent fill logs nothing even without a usable
    // context.
    if (alpha == 0.0)
        return;
    if (!canDrawInto(context))
        return;
    // A texture brush of a null image would paint solid black.
    if (image.isNull())
        return;
    context->save();
    context->setBrushOrigin(origin);
    // This replaces the painter's opacity instead of multiplying it; an alpha of 1 or more leaves
    // the current opacity in force.
    if (alpha < 1.0)
        context->setOpacity(alpha);
    context->setCompositionMode(operation);
    context->fillRect(rect, QBrush(image));
    context->restore();
}

QImage imageFromCGImageRef(const QImage &cgImage)
{
    if (cgImage.isNull())
        return QImage();
    QImage result(cgImage.width(), cgImage.height(), QImage::Format_ARGB32_Premultiplied);
    if (result.isNull()) {
        VLLogError(QString::asprintf("Could not create image of size %d %d", cgImage.width(), cgImage.height()));
        return QImage();
    }
    result.fill(Qt::transparent);
    QPainter painter;
    if (!painter.begin(&result)) {
        VLLogError(QStringLiteral("Could not get the current context"));
        return QImage();
    }
    // Both rectangles count pixels, so the input's device pixel ratio does not scale the copy.
    painter.drawImage(QRectF(result.rect()), cgImage, QRectF(cgImage.rect()));
    painter.end();
    return result;
}

QImage bitmap(const QImage &image)
{
    const QSizeF size = image.deviceIndependentSize();
    const double width = size.width(), height = size.height();
    if (width == 0 || height == 0) {
        VLLogError(QString::asprintf("Could not create image of size %f %f from image", width, height));
        return QImage();
    }

    auto failed = [&] {
        VLLogError(QString::asprintf("Could not create a bitmap image rep of size %f %f", width, height));
        return QImage();
    };
    constexpr double maxSide = 1 << 29;
    // A side under one pixel would truncate to 0, and pixelsHigh is a divisor in the overflow test
    // below.
    if (!(width >= 1 && height >= 1 && width < maxSide && height < maxSide))
        return failed();
    const int pixelsWide = int(width);
    const int pixelsHigh = int(height);
    // The row is sized from the width rounded up, though the pixel count is truncated: a width of
    // 10.5 gives 10 pixels and 11 × 4 = 44 bytes, padded to 48.
    const qsizetype bytesPerRow = (qsizetype(std::ceil(width)) * 4 + 15) / 16 * 16;
    // Dividing the limit avoids forming a product that could itself overflow.
    if (bytesPerRow > std::numeric_limits<qsizetype>::max() / pixelsHigh)
        return failed();
    void *pixels = std::calloc(size_t(bytesPerRow) * size_t(pixelsHigh), 1);
    if (!pixels)
        return failed();
    // The image uses this buffer directly, and the cleanup function frees it once the last copy
    // sharing it is gone.
    QImage result(
        static_cast<uchar *>(pixels), pixelsWide, pixelsHigh, bytesPerRow, QImage::Format_RGBA8888_Premultiplied,
        [](void *p) { std::free(p); }, pixels);
    if (result.isNull()) {
        std::free(pixels);
        return failed();
    }

    QPainter painter;
    if (!painter.begin(&result)) {
        VLLogError(QStringLiteral("Could not get the current context"));
        return QImage();
    }
    // Source mode stores the image's pixels, alpha included, instead of blending them with the
    // cleared bitmap.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The target keeps the fractional size, so the image is not squeezed into the truncated
    // bitmap; the part beyond the last whole pixel is cut off.
    painter.drawImage(QRectF(0, 0, width, height), image, QRectF(image.rect()));
    painter.end();
    return result;
}

QImage cgImage(const QImage &image)
{
    return bitmap(image);
}

QByteArray PDFRepresentation(const QImage &image)
{
    const QSizeF size = image.deviceIndependentSize();
    std::shared_ptr<PDFGraphicsContext> context = PDFGraphicsContext::initWithFrame(QRectF(QPointF(0, 0), size));
    if (!context)
        return QByteArray();
    context->beginPage();
    if (QPainter *painter = context->graphicsPort())
        painter->drawImage(QRectF(QPointF(0, 0), size), image, QRectF(image.rect()));
    context->endPage();
    // The shared data is taken while the context exists but read only after the reset, when the
    // document is complete.
    std::shared_ptr<QByteArray> data = context->PDFRepresentation();
    // Letting the context go ends the document into the same data.
    context.reset();
    return *data;
}

} // namespace VLImageExtensions
