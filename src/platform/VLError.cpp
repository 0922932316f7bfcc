/*
 * Builds the texts of an error value from its domain, code and user info. The description has no
 * field of its own: the constructor stores it in the user info, where localizedDescription looks
 * first before it composes a generic text. The other texts are plain lookups, empty when their key
 * is absent.
 */
#include "platform/VLError.h"

#include "platform/VLLocalizedString.h"

const QString VLError::LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString VLError::LocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString VLError::LocalizedRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");
const QString VLError::UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
const QString VLError::FilePathKey = QStringLiteral("NSFilePath");
const QString VLError::LineNumberKey = QStringLiteral("VLLineNumber");

VLError::VLError(QString domain, int code, QString localizedDescription, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_userInfo(std::move(userInfo))
{
    // A given description replaces one already in the user info; an empty one leaves that entry
    // alone.
    if (!localizedDescription.isEmpty())
        m_userInfo.insert(LocalizedDescriptionKey, localizedDescription);
}

QString VLError::localizedDescription() const
{
    const QString given = m_userInfo.value(LocalizedDescriptionKey).toString();
    if (!given.isEmpty())
        return given;
    // Domain "File Error" with code 4 reads "(File Error error 4.)" at the end.
    return VLLocalizedString("The operation couldn\u2019t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString VLError::localizedFailureReason() const
{
    return m_userInfo.value(LocalizedFailureReasonKey).toString();
}

QString VLError::localizedRecoverySuggestion() const
{
    return m_userInfo.value(LocalizedRecoverySuggestionKey).toString();
}

QString VLError::description() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(m_domain).arg(m_code).arg(localizedDescription());
}

bool VLError::operator==(const VLError &other) const
{
    // The user info counts too, so errors with the same domain and code but different descriptions
    // are unequal.
    return m_domain == other.m_domain && m_code == other.m_code && m_userInfo == other.m_userInfo;
}
