#pragma once

#include "foundation/VLXMLProtocol.h"

#include <QDateTime>
#include <QString>

#include <memory>

// One entry of a document's history: when, what, and which application on
// which platform.  A plain value saved as one element (`item` in the
// history); its setters register no undo and write no XML: the entry is
// written only when the history holding it is set.
class VLMetadataHistory : public VLXMLProtocol
{
public:
    VLMetadataHistory() = default;

    QDateTime timestamp() const { return m_timestamp; }
    void setTimestamp(const QDateTime &timestamp) { m_timestamp = timestamp; }
    QString message() const { return m_message; }
    void setMessage(const QString &message) { m_message = message; }
    QString applicationName() const { return m_applicationName; }
    void setApplicationName(const QString &name) { m_applicationName = name; }
    QString applicationVersionString() const { return m_applicationVersionString; }
    void setApplicationVersionString(const QString &version) { m_applicationVersionString = version; }
    QString platformName() const { return m_platformName; }
    void setPlatformName(const QString &name) { m_platformName = name; }
    QString platformVersionString() const { return m_platformVersionString; }
    void setPlatformVersionString(const QString &version) { m_platformVersionString = version; }
    QString applicationProductVersionID() const { return m_applicationProductVersionID; }
    void setApplicationProductVersionID(const QString &id) { m_applicationProductVersionID = id; }

    // Reads `timestamp` (a document date, with or without a fraction and a
    // colon in the offset), the text of `message`, and the attributes of
    // `application` and `platform`.  Null for a null element.
    static std::shared_ptr<VLMetadataHistory> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
    // `timestamp`, then `message`, `application` and `platform` (the last two
    // always, each attribute only when set).
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const override;

    // Equal when all seven fields are pairwise both unset or both set and
    // equal (dates as instants, strings exactly).
    bool isEqual(const VLMetadataHistory &other) const;
    bool operator==(const VLMetadataHistory &other) const { return isEqual(other); }
    uint hash() const { return 0; }
    // The message.
    QString description() const { return m_message; }

    std::shared_ptr<VLMetadataHistory> copy() const { return std::make_shared<VLMetadataHistory>(*this); }

    // Enters the class into the XML value-class registry (once).
    static void registerValueClass();

private:
    QDateTime m_timestamp;
    QString m_message;
    QString m_applicationName;
    QString m_applicationVersionString;
    QString m_platformName;
    QString m_platformVersionString;
    QString m_applicationProductVersionID;
};
