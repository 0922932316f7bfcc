#include "output/VLBitmapEncoder.h"

#include "platform/VLLogger.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <vector>

VL_LOGGER(VLBitmapEncoder)

namespace {
QByteArray qtFormatOfType(int type)
{
    switch (type) {
    case VLBitmapImageTypeTIFF:
        return "tiff";
    case VLBitmapImageTypeBMP:
        return "bmp";
    case VLBitmapImageTypeJPEG:
        return "jpeg";
    case VLBitmapImageTypePNG:
        return "png";
    default:
        return QByteArray();
    }
}

// An image of at most 256 colours keeps them exactly; others get Qt's
// palette and dithering.
QImage toIndexed8(const QImage &rgb)
{
    QList<QRgb> colours;
    QHash<QRgb, int> seen;
    for (int y = 0; y < rgb.height() && colours.size() <= 256; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width() && colours.size() <= 256; ++x) {
            if (!seen.contains(row[x])) {
                seen.insert(row[x], int(colours.size()));
                colours.append(row[x]);
            }
        }
    }
    if (colours.size() <= 256)
        return rgb.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither);
    return rgb.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither | Qt::PreferDither);
}

int appendToByteArray(GifFileType *gif, const GifByteType *bytes, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(bytes), length);
    return length;
}
} // namespace

bool VLBitmapEncoder::canWrite(int type)
{
    if (type == VLBitmapImageTypeGIF)
        return true;
    const QByteArray format = qtFormatOfType(type);
    return !format.isEmpty() && QImageWriter::supportedImageFormats().contains(format);
}

QByteArray VLBitmapEncoder::dataOfType(const QImage &image, int type, float compressionFactor)
{
    if (image.isNull())
        return QByteArray();
    if (type == VLBitmapImageTypeGIF)
        return gifData(image);
    const QByteArray format = qtFormatOfType(type);
    if (format.isEmpty()) {
        VLLogError(QStringLiteral("Unknown bitmap image type %1").arg(type));
        return QByteArray();
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (type == VLBitmapImageTypeJPEG)
        writer.setQuality(int(std::lround(std::clamp(compressionFactor, 0.0f, 1.0f) * 100)));
    if (type == VLBitmapImageTypeTIFF)
        writer.setCompression(1); // LZW: lossless and much smaller than raw
    // JPEG and BMP have no transparency: the image is flattened on white.
    QImage flat = image;
    if (type == VLBitmapImageTypeJPEG || type == VLBitmapImageTypeBMP) {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(flat)) {
        VLLogError(QStringLiteral("Could not encode a %1 image: %2")
                       .arg(QString::fromLatin1(format), writer.errorString()));
        return QByteArray();
    }
    return data;
}

QByteArray VLBitmapEncoder::gifData(const QImage &image)
{
    if (image.isNull())
        return QByteArray();
    // GIF holds at most 256 colours: Qt picks the palette and dithers.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    const QImage indexed = toIndexed8(flat);
    const QList<QRgb> table = indexed.colorTable();
    // A GIF colour table holds a power of two entries.
    int bits = 1;
    while ((1 << bits) < table.size())
        ++bits;
    ColorMapObject *colorMap = GifMakeMapObject(1 << bits, nullptr);
    if (!colorMap)
        return QByteArray();
    for (int i = 0; i < colorMap->ColorCount; ++i) {
        const QRgb rgb = i < table.size() ? table.at(i) : qRgb(0, 0, 0);
        colorMap->Colors[i] = GifColorType{GifByteType(qRed(rgb)), GifByteType(qGreen(rgb)), GifByteType(qBlue(rgb))};
    }
    QByteArray data;
    int error = 0;
    GifFileType *gif = EGifOpen(&data, appendToByteArray, &error);
    bool written = gif != nullptr;
    if (gif) {
        EGifSetGifVersion(gif, true);
        written = EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, colorMap) == GIF_OK &&
                  EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
        std::vector<GifPixelType> line(size_t(indexed.width()));
        for (int y = 0; written && y < indexed.height(); ++y) {
            const uchar *row = indexed.constScanLine(y);
            std::copy(row, row + indexed.width(), line.begin());
            written = EGifPutLine(gif, line.data(), indexed.width()) == GIF_OK;
        }
        if (EGifCloseFile(gif, &error) != GIF_OK)
            written = false;
    }
    GifFreeMapObject(colorMap);
    if (!written) {
        VLLogError(QStringLiteral("Could not encode a GIF image: %1").arg(QString::fromUtf8(GifErrorString(error))));
        return QByteArray();
    }
    return data;
}
