#pragma once

#include <QByteArray>
#include <QString>

// Helpers on raw bytes.
namespace VLData {

// The SHA-1 digest of the bytes as 40 lower-case hexadecimal digits; the
// resource store knows stored files by it.
QString sha1SignatureString(const QByteArray &data);

// Two lower-case hexadecimal digits per byte, high digit first.
QString stringWithHexBytes(const QByteArray &data);

} // namespace VLData
