#pragma once

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>

// Image helpers: fitting an image into a rectangle by cropping or scaling,
// resized copies, tiled fills, bitmaps and one-page PDF data.
//
// An image's size is its device-independent size (pixels over the device
// pixel ratio), so images keep fractional sizes.  Drawing goes into the
// painter given; a null or inactive painter logs "Could not get the current
// context" and draws nothing.  Everything here works on any thread, since it
// uses only QImage, QPainter and QPdfWriter.
namespace VLImageExtensions {

// Fit methods.
enum : int {
    FitCropCentered = 0,
    FitCropLeftTop = 1,
    FitCropRightBottom = 2,
    FitScaleToFit = 3,
    // Any other number crops keeping the left and the bottom.
};

// Where drawInRect takes the image from and puts it: `source` in the image's
// device-independent coordinates (origin top left), `target` in the painter's.
// `drawable` is false when the image or the rectangle has no area, and then
// nothing is drawn.
struct Fit
{
    QRectF source;
    QRectF target;
    bool drawable = false;
};
Fit fitForImageSize(const QSizeF &imageSize, const QRectF &rect, int method);

void drawInRect(const QImage &image, QPainter *context, const QRectF &rect, QPainter::CompositionMode operation,
                float fraction, int method);

// A new image of the size (whole pixels, rounded up) holding the image drawn
// by the method with smooth scaling; a null image for an empty size.
QImage imageToFitSize(const QImage &image, const QSizeF &size, int method);
QImage imageCroppedToFitSize(const QImage &image, const QSizeF &size);
QImage imageScaledToFitSize(const QImage &image, const QSizeF &size);

// Fills the rectangle with the image repeated, one tile's top-left corner at
// `origin`.  An alpha of exactly 0 draws nothing; below 1 it becomes the
// painter's opacity for the fill.
void drawTiledInRect(const QImage &image, QPainter *context, const QRectF &rect, const QPointF &origin,
                     QPainter::CompositionMode operation, double alpha);

// A copy of a pixel image at its pixel size with a device pixel ratio of 1; a
// null image for a null one.
QImage imageFromCGImageRef(const QImage &cgImage);

// A 32-bit RGBA (premultiplied) bitmap of the image at its size: width and
// height truncated to whole pixels, rows padded to 16 bytes.  A null image,
// after an error line, when the image has no area or the bitmap cannot be made.
QImage bitmap(const QImage &image);
// The pixel image of bitmap().
QImage cgImage(const QImage &image);

// A complete one-page PDF document the size of the image (in points) holding
// it; empty, after an error line, when the image has no area.
QByteArray PDFRepresentation(const QImage &image);

} // namespace VLImageExtensions
