// The texture well takes the media library's image and texture drags, whose
// payload is a property list with the image as PNG data, and refuses drops
// that carry no readable image.
#include "inspectors/VLTextureImageView.h"
#include "platform/VLPropertyList.h"

#include <QBuffer>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QImage swatch()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    return image;
}

} // namespace

TEST(TextureImageView, TakesTheImageOfAMediaDragAndRefusesWhatHoldsNone)
{
    const QByteArray payload = VLPropertyList::data(
        {{QStringLiteral("image"), pngOf(swatch())}, {QStringLiteral("imageId"), QStringLiteral("A1")}});
    for (const QString &type : VLTextureImageView::mediaTypes()) {
        QMimeData drag;
        drag.setData(type, payload);
        const QImage taken = VLTextureImageView::imageFromMimeData(&drag);
        ASSERT_FALSE(taken.isNull()) << type.toStdString();
        EXPECT_EQ(taken.size(), QSize(4, 3));
        EXPECT_EQ(taken.pixelColor(1, 1), QColor(200, 40, 40));
    }

    struct Refused
    {
        const char *why;
        QByteArray data;
    };
    const QByteArray noImage = VLPropertyList::data({{QStringLiteral("image"), QByteArray("not a png")}});
    for (const Refused &refused :
         {Refused{"no property list", QByteArray("garbage")}, Refused{"no readable image", noImage},
          Refused{"no image entry", VLPropertyList::data({{QStringLiteral("imageId"), QStringLiteral("A1")}})},
          Refused{"too large", QByteArray(VLTextureImageView::maximumDropSize + 1, 'x')}}) {
        QMimeData drag;
        drag.setData(QStringLiteral("VLMediaImage"), refused.data);
        EXPECT_TRUE(VLTextureImageView::imageFromMimeData(&drag).isNull()) << refused.why;
    }

    // A plain image dropped from elsewhere is taken as an image view takes it.
    QMimeData plain;
    plain.setImageData(swatch());
    EXPECT_EQ(VLTextureImageView::imageFromMimeData(&plain).size(), QSize(4, 3));
}
