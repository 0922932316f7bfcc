#pragma once

// The sequential archive of property-list values (dictionaries, arrays,
// strings, data, integers, reals, booleans, dates) that the program puts on
// the clipboard for its own copied topics and maps.  The bytes are a
// QDataStream: a magic word, a version, then one tagged value.  Only this
// program reads them, but any program can put bytes under our formats, so
// the reader checks everything it reads and answers an error instead of a
// partial value.

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace VLArchiver {

inline constexpr quint32 MagicWord = 0x564c4152; // "VLAR"
inline constexpr quint16 Version = 1;
// The largest archive the reader accepts, and the deepest nesting of
// dictionaries and arrays (a copied branch of the deepest tree a document
// can hold needs about 2,100 levels).
inline constexpr qsizetype MaximumArchiveSize = qsizetype(1) << 30;
inline constexpr int MaximumDepth = 4096;

// The archive of the value.  Values of other types are written as their
// string, with a warning.
QByteArray archivedDataWithRootObject(const QVariant &rootObject);

// The value of an archive; nullopt, with the reason in *error, for bytes of
// another kind or version, bytes cut short or left over, an unknown tag,
// counts or lengths beyond the bytes there are, text that is no UTF-16,
// nesting deeper than MaximumDepth or an archive over MaximumArchiveSize.
std::optional<QVariant> unarchiveObjectWithData(const QByteArray &data, QString *error = nullptr);

} // namespace VLArchiver
