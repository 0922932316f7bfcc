/*
 * Packs a program's own bytes and its server name into a property list and unpacks them again.
 * Both functions go through VLPropertyList and share the two keys from the header, so the reader
 * looks for just what the writer stores.
 */
#include "document/VLRoundtripPasteboard.h"

#include "platform/VLPropertyList.h"

const QString VLRoundtripPasteboardType = QStringLiteral("application/x-vellumar-roundtrip");

namespace VLRoundtripPasteboard {

QByteArray propertyListWithApplicationData(const QByteArray &applicationData, const QString &serverName)
{
    return VLPropertyList::data({{QString::fromLatin1(ServerAppNameKey), serverName},
                                 {QString::fromLatin1(ApplicationDataKey), applicationData}});
}

std::optional<QByteArray> applicationDataFromPropertyList(const QByteArray &propertyList, QString *serverName,
                                                          QString *error)
{
    QString reason;
    const std::optional<QVariantMap> list = VLPropertyList::fromData(propertyList, &reason);
    const QVariant data = list ? list->value(QString::fromLatin1(ApplicationDataKey)) : QVariant();
    // A missing key yields an invalid QVariant, so this one type test covers an absent entry as
    // well as a wrong type.
    if (!list || data.typeId() != QMetaType::QByteArray) {
        if (error)
            *error = list ? QStringLiteral("The live-link data carries no application data") : reason;
        return std::nullopt;
    }
    if (serverName)
        *serverName = list->value(QString::fromLatin1(ServerAppNameKey)).toString();
    return data.toByteArray();
}

} // namespace VLRoundtripPasteboard
