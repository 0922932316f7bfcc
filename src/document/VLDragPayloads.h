#pragma once

// What the media library and the resources inspector put on a drag, and
// how a drop reads it back.  Every payload is a property list holding a
// dictionary with "version" 1 beside its content:
//
//   media image, texture ("VLMediaImage", "VLMediaBackground"):
//     { version, imageId, originalFilename, image: PNG (or other image) data }
//   adornments ("VLMediaAdornmentArray"):
//     { version, items: [ { imageId, originalFilename, image }, … ] }
//   task resources ("VLResourcesPBoard"):
//     { version, resources: [ vlObjectId, … ] }
//
// Drag data comes from other programs too, so the readers check sizes,
// types and nesting: a payload that is too large, of another version or of
// the wrong shape reads as none (with a warning), never as part of itself.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace VLDragPayloads {

inline constexpr int Version = 1;
// Larger payloads are refused whole.
inline constexpr qsizetype MaximumPayloadSize = 64 * 1024 * 1024;
inline constexpr int MaximumItems = 1000;

// One image of the media library.
struct MediaItem
{
    QString imageId;
    QString originalFilename;
    QByteArray imageData; // as the library keeps it
    QImage image;         // decoded
};

QByteArray mediaItemData(const MediaItem &item);
// None for data that is no such payload or whose image does not decode.
std::optional<MediaItem> readMediaItem(const QByteArray &data);

QByteArray mediaItemsData(const QList<MediaItem> &items);
// None when the payload is unreadable or any item is; an empty list reads
// as none too.
std::optional<QList<MediaItem>> readMediaItems(const QByteArray &data);

QByteArray resourceIdsData(const QStringList &identifiers);
std::optional<QStringList> readResourceIds(const QByteArray &data);

} // namespace VLDragPayloads
