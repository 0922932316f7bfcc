// The payloads of drags from the media library and the resources
// inspector: written and read back, and what a reader refuses.
#include "document/VLDragPayloads.h"
#include "platform/VLPropertyList.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QByteArray png(QColor colour)
{
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

TEST(DragPayloads, RoundTripAndRefusals)
{
    VLDragPayloads::MediaItem item;
    item.imageId = QStringLiteral("id-1");
    item.originalFilename = QStringLiteral("star.png");
    item.imageData = png(Qt::red);
    const auto read = VLDragPayloads::readMediaItem(VLDragPayloads::mediaItemData(item));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->imageId, item.imageId);
    EXPECT_EQ(read->originalFilename, item.originalFilename);
    EXPECT_EQ(read->image.size(), QSize(6, 4));

    const auto items = VLDragPayloads::readMediaItems(VLDragPayloads::mediaItemsData({item, item}));
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 2);
    const auto ids = VLDragPayloads::readResourceIds(VLDragPayloads::resourceIdsData({"a", "b"}));
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (QStringList{"a", "b"}));

    struct Refused
    {
        const char *name;
        QVariantMap payload;
    };
    const Refused refused[] = {
        {"no version", {{"image", png(Qt::red)}}},
        {"other version", {{"version", 2}, {"image", png(Qt::red)}}},
        {"image of the wrong type", {{"version", 1}, {"image", "text"}}},
        {"image that does not decode", {{"version", 1}, {"image", QByteArray("nope")}}},
        {"id of the wrong type", {{"version", 1}, {"image", png(Qt::red)}, {"imageId", QVariantList{1}}}},
    };
    for (const Refused &r : refused)
        EXPECT_FALSE(VLDragPayloads::readMediaItem(VLPropertyList::data(r.payload))) << r.name;
    EXPECT_FALSE(VLDragPayloads::readMediaItem("not a property list"));
    EXPECT_FALSE(VLDragPayloads::readMediaItems(VLPropertyList::data({{"version", 1}, {"items", QVariantList{}}})))
        << "an empty list";
    EXPECT_FALSE(VLDragPayloads::readMediaItems(VLPropertyList::data({{"version", 1}, {"items", QVariantList{"x"}}})));
    EXPECT_FALSE(
        VLDragPayloads::readResourceIds(VLPropertyList::data({{"version", 1}, {"resources", QVariantList{1, 2}}})));
    QVariantList many;
    for (int i = 0; i <= VLDragPayloads::MaximumItems; ++i)
        many.append(QStringLiteral("r%1").arg(i));
    EXPECT_FALSE(VLDragPayloads::readResourceIds(VLPropertyList::data({{"version", 1}, {"resources", many}})));
}

} // namespace
