/*
 * Turns bytes into hexadecimal text, either directly or after hashing them with OpenSSL's one-shot
 * digest call.
 */
#include "foundation/VLData.h"

#include "platform/VLException.h"

#include <openssl/evp.h>

namespace VLData {

QString sha1SignatureString(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-1 sets the length to 20, so only that part of the larger buffer is encoded.
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha1(), nullptr) != 1)
        VLException::raise(QStringLiteral("SHA1Failed"), QStringLiteral("The SHA-1 digest could not be computed."));
    return stringWithHexBytes(QByteArray(reinterpret_cast<const char *>(digest), int(length)));
}

QString stringWithHexBytes(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

} // namespace VLData
