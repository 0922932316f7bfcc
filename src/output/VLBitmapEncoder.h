#pragma once

#include <QByteArray>

class QImage;

// Bitmap file types of an export, numbered as the exporter's callers pass them.
enum VLBitmapImageType : int {
    VLBitmapImageTypeTIFF = 0,
    VLBitmapImageTypeBMP = 1,
    VLBitmapImageTypeGIF = 2,
    VLBitmapImageTypeJPEG = 3,
    VLBitmapImageTypePNG = 4
};

// Encodes one image as a file of a bitmap type.  JPEG, BMP and TIFF go
// through Qt's image writers (TIFF needs the image-formats plug-ins), and so
// does PNG but for an opaque 32-bit image (a map's picture), written here
// with zlib in strips compressed side by side; GIF, which Qt reads but does
// not write, through giflib from an 8-bit palette.
//
// Stateless; any thread.
class VLBitmapEncoder
{
public:
    // The file's bytes; empty when the type is unknown or encoding failed.
    // `compressionFactor` (0 smallest to 1 best) is used by JPEG only.
    static QByteArray dataOfType(const QImage &image, int type, float compressionFactor = 0.7f);
    static QByteArray gifData(const QImage &image);
    // Whether this build can write the type.
    static bool canWrite(int type);
};
