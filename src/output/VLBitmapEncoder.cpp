#include "output/VLBitmapEncoder.h"

#include "platform/VLLogger.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <QtConcurrent/QtConcurrentMap>

#include <gif_lib.h>
#include <zlib.h>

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

// --- PNG of an opaque image ---------------------------------------------------------------

// Rows of a strip: about a megabyte of filtered pixels each, so that a large
// image keeps every processor busy and a small one is a single strip.
int pngRowsPerStrip(int width)
{
    return std::max(16, int((1 << 20) / (1 + 3 * qsizetype(width))));
}

void appendBigEndian(QByteArray &data, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    data.append(bytes, 4);
}

void appendPngChunk(QByteArray &data, const char type[4], const QByteArray &body)
{
    appendBigEndian(data, quint32(body.size()));
    const qsizetype start = data.size();
    data.append(type, 4);
    data.append(body);
    const auto *bytes = reinterpret_cast<const Bytef *>(data.constData() + start);
    appendBigEndian(data, quint32(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(data.size() - start))));
}

// One strip of rows, each row's RGB bytes given the Up filter (the pixels
// above subtracted; the image's first row is kept as it is), compressed as
// raw deflate ending on a byte boundary (the last strip ends the stream).
struct PngStrip
{
    int firstRow = 0;
    int rows = 0;
    bool last = false;
    QByteArray compressed;
    uLong adler = 0;
    qsizetype filteredLength = 0;
    bool failed = false;
};

void compressPngStrip(const QImage &image, PngStrip &strip)
{
    const int width = image.width();
    const qsizetype rowLength = 1 + 3 * qsizetype(width);
    std::vector<Bytef> filtered(size_t(rowLength * strip.rows));
    for (int i = 0; i < strip.rows; ++i) {
        const int y = strip.firstRow + i;
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const auto *above = y > 0 ? reinterpret_cast<const QRgb *>(image.constScanLine(y - 1)) : nullptr;
        Bytef *out = filtered.data() + rowLength * i;
        *out++ = above ? 2 : 0;
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = row[x];
            const QRgb up = above ? above[x] : 0;
            *out++ = Bytef(qRed(pixel) - qRed(up));
            *out++ = Bytef(qGreen(pixel) - qGreen(up));
            *out++ = Bytef(qBlue(pixel) - qBlue(up));
        }
    }
    strip.filteredLength = qsizetype(filtered.size());
    strip.adler = adler32(adler32(0L, Z_NULL, 0), filtered.data(), uInt(filtered.size()));
    z_stream stream = {};
    // Raw deflate: the zlib header and checksum are written once for all strips.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        strip.failed = true;
        return;
    }
    strip.compressed.resize(qsizetype(deflateBound(&stream, uLong(filtered.size()))) + 16);
    stream.next_in = filtered.data();
    stream.avail_in = uInt(filtered.size());
    stream.next_out = reinterpret_cast<Bytef *>(strip.compressed.data());
    stream.avail_out = uInt(strip.compressed.size());
    const int result = deflate(&stream, strip.last ? Z_FINISH : Z_SYNC_FLUSH);
    strip.failed = strip.last ? result != Z_STREAM_END : (result != Z_OK || stream.avail_in != 0);
    strip.compressed.resize(strip.compressed.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
}

// An 8-bit RGB PNG of an opaque 32-bit image, its strips compressed side by
// side: one zlib stream all the same, as a reader expects.
QByteArray opaquePngData(const QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    const int rowsPerStrip = pngRowsPerStrip(width);
    std::vector<PngStrip> strips;
    for (int first = 0; first < height; first += rowsPerStrip) {
        PngStrip strip;
        strip.firstRow = first;
        strip.rows = std::min(rowsPerStrip, height - first);
        strip.last = first + strip.rows >= height;
        strips.push_back(strip);
    }
    QtConcurrent::blockingMap(strips, [&image](PngStrip &strip) { compressPngStrip(image, strip); });

    QByteArray data("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, quint32(width));
    appendBigEndian(header, quint32(height));
    header.append(char(8)); // bits a sample
    header.append(char(2)); // RGB
    header.append(char(0)); // deflate
    header.append(char(0)); // the standard filters
    header.append(char(0)); // not interlaced
    appendPngChunk(data, "IHDR", header);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray resolution;
        appendBigEndian(resolution, quint32(image.dotsPerMeterX()));
        appendBigEndian(resolution, quint32(image.dotsPerMeterY()));
        resolution.append(char(1)); // per metre
        appendPngChunk(data, "pHYs", resolution);
    }
    uLong adler = adler32(0L, Z_NULL, 0);
    for (size_t i = 0; i < strips.size(); ++i) {
        PngStrip &strip = strips[i];
        if (strip.failed)
            return QByteArray();
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.filteredLength));
        QByteArray body;
        if (i == 0)
            body.append("\x78\x9c", 2); // zlib: deflate, 32K window, default level
        body.append(strip.compressed);
        strip.compressed = QByteArray();
        if (strip.last)
            appendBigEndian(body, quint32(adler));
        appendPngChunk(data, "IDAT", body);
    }
    appendPngChunk(data, "IEND", QByteArray());
    return data;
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
    // A map's picture: opaque, and large enough that its strips are worth
    // compressing side by side.
    if (type == VLBitmapImageTypePNG && image.format() == QImage::Format_RGB32) {
        QByteArray data = opaquePngData(image);
        if (data.isEmpty())
            VLLogError(QStringLiteral("Could not encode a png image"));
        return data;
    }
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
        VLLogError(
            QStringLiteral("Could not encode a %1 image: %2").arg(QString::fromLatin1(format), writer.errorString()));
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
        written = EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, colorMap) == GIF_OK
                  && EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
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
