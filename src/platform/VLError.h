#pragma once

#include <QString>
#include <QVariantMap>

// A failure users see: a domain ("VLFileLoading", "File Error", ...), a code,
// a localised description and free-form user info.  A value; a null error
// (empty domain) means "no error".
class VLError
{
public:
    VLError() = default;
    VLError(QString domain, int code, QString localizedDescription = {}, QVariantMap userInfo = {});

    bool isNull() const { return m_domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QVariantMap &userInfo() const { return m_userInfo; }

    // The description the user reads: the one given, else the user info's
    // "NSLocalizedDescription", else a generic text naming domain and code.
    QString localizedDescription() const;
    QString localizedFailureReason() const;
    QString localizedRecoverySuggestion() const;

    void setUserInfoValue(const QString &key, const QVariant &value) { m_userInfo.insert(key, value); }

    QString description() const;

    bool operator==(const VLError &other) const;

    // User-info keys, kept with the platform's spelling so saved reports match.
    static const QString LocalizedDescriptionKey;        // "NSLocalizedDescription"
    static const QString LocalizedFailureReasonKey;      // "NSLocalizedFailureReason"
    static const QString LocalizedRecoverySuggestionKey; // "NSLocalizedRecoverySuggestion"
    static const QString UnderlyingErrorKey;             // "NSUnderlyingError"
    static const QString FilePathKey;                    // "NSFilePath"
    static const QString LineNumberKey;                  // "VLLineNumber"

private:
    QString m_domain;
    int m_code = 0;
    QVariantMap m_userInfo;
};

Q_DECLARE_METATYPE(VLError)
