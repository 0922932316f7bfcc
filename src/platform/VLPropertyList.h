#pragma once

// XML property lists ("plist" version 1.0): dictionaries, arrays, strings,
// integers, reals, booleans, data and dates held in QVariants.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QIODevice;
class QXmlStreamReader;
class QXmlStreamWriter;

namespace VLPropertyList {

// Writes one value as its property-list element. Maps become <dict> (keys
// sorted), lists <array>; a value of no property-list type is written as its
// string.
void writeValue(QXmlStreamWriter &writer, const QVariant &value);

// Reads the value whose start element the reader stands on. False for an
// element of no property-list type, a malformed dictionary, a number or date
// that does not read, or nesting deeper than a property list may go.
bool readValue(QXmlStreamReader &reader, QVariant &out);

enum class Formatting { Compact, Indented };

// A whole document: <plist version="1.0"> around the dictionary.
bool write(QIODevice &device, const QVariantMap &dictionary, Formatting formatting = Formatting::Compact);
QByteArray data(const QVariantMap &dictionary, Formatting formatting = Formatting::Compact);

// The dictionary of a whole document; nullopt, with the reason in *error,
// when the data is not a property list holding a dictionary.
std::optional<QVariantMap> read(QIODevice &device, QString *error = nullptr);
std::optional<QVariantMap> fromData(const QByteArray &data, QString *error = nullptr);

} // namespace VLPropertyList
