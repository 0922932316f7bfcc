/*
 * Packs media images, adornment lists and task resource identifiers into property lists for a
 * drag, and reads them back on a drop. Writers and readers share the key names below, so a changed
 * key changes both ends at once. A reader first passes the bytes through readPayload, which
 * settles size, format and version, and then checks the types of its own content; media content
 * goes on through itemFromDictionary. The first check that fails logs a warning and gives up the
 * whole payload. Nothing is kept between calls.
 */
#include "document/VLDragPayloads.h"

#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"

#include <QBuffer>
#include <QVariantList>
#include <QVariantMap>

VL_LOGGER(VLDragPayloads)

namespace VLDragPayloads {

namespace {

const QString kVersionKey = QStringLiteral("version");
const QString kImageIdKey = QStringLiteral("imageId");
const QString kOriginalFilenameKey = QStringLiteral("originalFilename");
const QString kImageKey = QStringLiteral("image");
const QString kItemsKey = QStringLiteral("items");
const QString kResourcesKey = QStringLiteral("resources");

// The dictionary of a payload of our version, or none (logged).
std::optional<QVariantMap> readPayload(const QByteArray &data, const char *what)
{
    // The size is looked at before parsing, so an oversized drop costs no parsing. A payload of
    // exactly 67108864 bytes still passes; one byte more does not.
    if (data.isEmpty() || data.size() > MaximumPayloadSize) {
        VLLogWarn(QStringLiteral("A dropped %1 of %2 bytes is refused").arg(QLatin1String(what)).arg(data.size()));
        return std::nullopt;
    }
    QString error;
    std::optional<QVariantMap> dictionary = VLPropertyList::fromData(data, &error);
    if (!dictionary) {
        VLLogWarn(QStringLiteral("A dropped %1 is no property list: %2").arg(QLatin1String(what), error));
        return std::nullopt;
    }
    const QVariant version = dictionary->value(kVersionKey);
    // The type is checked apart from the value because toLongLong() would also convert text: a
    // version stored as the string "1" is refused here.
    if (version.typeId() != QMetaType::LongLong && version.typeId() != QMetaType::Int) {
        VLLogWarn(QStringLiteral("A dropped %1 has no version").arg(QLatin1String(what)));
        return std::nullopt;
    }
    if (version.toLongLong() != Version) {
        VLLogWarn(QStringLiteral("A dropped %1 is of version %2").arg(QLatin1String(what)).arg(version.toLongLong()));
        return std::nullopt;
    }
    return dictionary;
}

// A missing value passes and later reads as an empty string, which matches itemDictionary leaving
// out empty texts. A number or a list fails.
bool isText(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::QString;
}

QVariantMap itemDictionary(const MediaItem &item)
{
    QVariantMap dictionary;
    if (!item.imageId.isEmpty())
        dictionary.insert(kImageIdKey, item.imageId);
    if (!item.originalFilename.isEmpty())
        dictionary.insert(kOriginalFilenameKey, item.originalFilename);
    QByteArray bytes = item.imageData;
    // Bytes the item already carries go out as they are, without a second encoding. PNG is made
    // only for an item that has just the decoded image. With neither, empty data is written, and
    // itemFromDictionary refuses that on the other side.
    if (bytes.isEmpty() && !item.image.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        item.image.save(&buffer, "PNG");
    }
    dictionary.insert(kImageKey, bytes);
    return dictionary;
}

std::optional<MediaItem> itemFromDictionary(const QVariantMap &dictionary)
{
    const QVariant imageId = dictionary.value(kImageIdKey);
    const QVariant filename = dictionary.value(kOriginalFilenameKey);
    const QVariant image = dictionary.value(kImageKey);
    // The two texts may be absent, the image may not: a missing key gives an invalid variant,
    // which is no byte array.
    if (!isText(imageId) || !isText(filename) || image.typeId() != QMetaType::QByteArray) {
        VLLogWarn(QStringLiteral("A dropped media item has values of the wrong type"));
        return std::nullopt;
    }
    MediaItem item;
    item.imageId = imageId.toString();
    item.originalFilename = filename.toString();
    item.imageData = image.toByteArray();
    // Decoding happens here, so a returned item holds both the bytes as sent and a decoded image
    // that is not null.
    if (item.imageData.isEmpty() || !item.image.loadFromData(item.imageData)) {
        VLLogWarn(QStringLiteral("A dropped media item holds no readable image"));
        return std::nullopt;
    }
    return item;
}

} // namespace

QByteArray mediaItemData(const MediaItem &item)
{
    QVariantMap payload = itemDictionary(item);
    // A single item has no nesting: the version sits in the same dictionary as the item's own
    // keys. In a list it sits beside the list, and the items carry none.
    payload.insert(kVersionKey, Version);
    return VLPropertyList::data(payload);
}

std::optional<MediaItem> readMediaItem(const QByteArray &data)
{
    const std::optional<QVariantMap> payload = readPayload(data, "media item");
    if (!payload)
        return std::nullopt;
    return itemFromDictionary(*payload);
}

QByteArray mediaItemsData(const QList<MediaItem> &items)
{
    QVariantList list;
    for (const MediaItem &item : items)
        list.append(itemDictionary(item));
    return VLPropertyList::data({{kVersionKey, Version}, {kItemsKey, list}});
}

std::optional<QList<MediaItem>> readMediaItems(const QByteArray &data)
{
    const std::optional<QVariantMap> payload = readPayload(data, "list of media items");
    if (!payload)
        return std::nullopt;
    const QVariant items = payload->value(kItemsKey);
    if (items.typeId() != QMetaType::QVariantList) {
        VLLogWarn(QStringLiteral("A dropped list of media items holds no list"));
        return std::nullopt;
    }
    const QVariantList list = items.toList();
    // An empty list is refused as well, so data made by mediaItemsData from no items does not read
    // back. 1000 items pass, 1001 do not.
    if (list.isEmpty() || list.size() > MaximumItems) {
        VLLogWarn(QStringLiteral("A dropped list of %1 media items is refused").arg(list.size()));
        return std::nullopt;
    }
    QList<MediaItem> result;
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            VLLogWarn(QStringLiteral("A dropped list of media items holds something else"));
            return std::nullopt;
        }
        // One unreadable item drops the items already read too; the caller gets the full list or
        // none.
        std::optional<MediaItem> item = itemFromDictionary(entry.toMap());
        if (!item)
            return std::nullopt;
        result.append(std::move(*item));
    }
    return result;
}

QByteArray resourceIdsData(const QStringList &identifiers)
{
    return VLPropertyList::data({{kVersionKey, Version}, {kResourcesKey, identifiers}});
}

std::optional<QStringList> readResourceIds(const QByteArray &data)
{
    const std::optional<QVariantMap> payload = readPayload(data, "list of task resources");
    if (!payload)
        return std::nullopt;
    const QVariant resources = payload->value(kResourcesKey);
    if (resources.typeId() != QMetaType::QVariantList) {
        VLLogWarn(QStringLiteral("A dropped list of task resources holds no list"));
        return std::nullopt;
    }
    const QVariantList list = resources.toList();
    // Unlike the media list, an empty list is accepted here and gives an empty result. The
    // identifiers are checked for being text only; whether they name existing resources is left to
    // the caller.
    if (list.size() > MaximumItems) {
        VLLogWarn(QStringLiteral("A dropped list of %1 task resources is refused").arg(list.size()));
        return std::nullopt;
    }
    QStringList result;
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QString) {
            VLLogWarn(QStringLiteral("A dropped list of task resources holds something else"));
            return std::nullopt;
        }
        result.append(entry.toString());
    }
    return result;
}

} // namespace VLDragPayloads
