/*
 * Wraps application data in a checked property list, holds the data a link carries, and routes
 * requests between this program and whichever provider is installed. Incoming edits and closes
 * pass through the static deliver functions to the handlers set by publishServer; outgoing ones go
 * through shared(), which falls back to a provider that opens no link. The provider and both
 * handlers are process-wide and unlocked. Until publishServer has run, deliveries return false.
 */
#include "platform/VLRoundtripFramework.h"

#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"

VL_LOGGER(VLRoundtripFramework)

const QString VLRoundtripPasteboardType = QStringLiteral("application/x-vellumar-roundtrip");
const QString VLRoundtripFramework::ServerName = QStringLiteral("Vellumar5RoundtripServer");

namespace VLRoundtripPasteboard {

namespace {
// Live-link data carries one map with its images: far below this.
constexpr qsizetype MaximumPropertyListSize = qsizetype(1) << 30;
} // namespace

// The bytes travel as base64 in a data element, so content that is not valid XML text survives.
// The result is empty if writing fails.
QByteArray propertyListWithApplicationData(const QByteArray &applicationData, const QString &serverName)
{
    return VLPropertyList::data({{QString::fromLatin1(ServerAppNameKey), serverName},
                                 {QString::fromLatin1(ApplicationDataKey), applicationData},
                                 {QString::fromLatin1(VersionKey), Version}});
}

// Checks run from cheap to specific: size before parsing, then structure, version and server name.
// The application data itself is not checked here, only in applicationDataFromPropertyList.
std::optional<QVariantMap> checkedPropertyList(const QByteArray &propertyList, QString *error)
{
    // The limit is 1073741824 bytes; a list of exactly that size still passes.
    if (propertyList.size() > MaximumPropertyListSize) {
        if (error)
            *error = QStringLiteral("The live-link data is too large (%1 bytes)").arg(propertyList.size());
        return std::nullopt;
    }
    // The reader refuses anything nested deeper than a property list may go.
    QString reason;
    std::optional<QVariantMap> list = VLPropertyList::fromData(propertyList, &reason);
    if (!list) {
        if (error)
            *error = reason;
        return std::nullopt;
    }
    // With Version at 1, a stored 1 passes while 0 and 2 are refused. Text that is no number
    // converts to 0 and is refused as well, and an array cannot convert at all.
    const QVariant version = list->value(QString::fromLatin1(VersionKey));
    // Lists written before the version was recorded read as the first one.
    if (version.isValid() && (!version.canConvert<int>() || version.toInt() < 1 || version.toInt() > Version)) {
        if (error)
            *error = QStringLiteral("The live-link data has version %1, which this program cannot read")
                         .arg(version.toString());
        return std::nullopt;
    }
    // A missing server name is accepted; one that is present must be text.
    const QVariant server = list->value(QString::fromLatin1(ServerAppNameKey));
    if (server.isValid() && server.typeId() != QMetaType::QString) {
        if (error)
            *error = QStringLiteral("The live-link data names its server with no text");
        return std::nullopt;
    }
    return list;
}

std::optional<QByteArray> applicationDataFromPropertyList(const QByteArray &propertyList, QString *serverName,
                                                          QString *error)
{
    QString reason;
    const std::optional<QVariantMap> list = checkedPropertyList(propertyList, &reason);
    // Without a list this stays an invalid variant, so the test below covers both failures and
    // `list` then picks the message.
    const QVariant data = list ? list->value(QString::fromLatin1(ApplicationDataKey)) : QVariant();
    if (!list || data.typeId() != QMetaType::QByteArray) {
        if (error)
            *error = list ? QStringLiteral("The live-link data carries no application data") : reason;
        return std::nullopt;
    }
    // Written only on success, and left empty when the list names no server.
    if (serverName)
        *serverName = list->value(QString::fromLatin1(ServerAppNameKey)).toString();
    // Empty application data is still a result, distinct from nullopt.
    return data.toByteArray();
}

} // namespace VLRoundtripPasteboard

// --- The link's pasteboard ---------------------------------------------------------------

void VLRoundtripLinkPasteboard::declareTypes(const QStringList &types, Provider provider)
{
    m_types = types;
    // Drops both set data and results cached from the previous provider, which would otherwise
    // answer for the new types.
    m_data.clear();
    m_provider = std::move(provider);
}

void VLRoundtripLinkPasteboard::setData(const QByteArray &data, const QString &type)
{
    if (!m_types.contains(type))
        m_types << type;
    // Data set here wins over the provider, which is asked only for types with no entry.
    m_data.insert(type, data);
}

QByteArray VLRoundtripLinkPasteboard::dataForType(const QString &type)
{
    if (!m_types.contains(type))
        return QByteArray();
    // The provider's answer is stored, even an empty one, so later reads of the type do not ask
    // again until declareTypes clears it.
    if (!m_data.contains(type) && m_provider)
        m_data.insert(type, m_provider(type));
    return m_data.value(type);
}

// --- The framework ----------------------------------------------------------------------------

namespace {

// Returned by reference so that shared() and setShared() work on the same pointer; being a
// function-local static, it is ready whenever it is first used.
std::shared_ptr<VLRoundtripFramework> &sharedFramework()
{
    static std::shared_ptr<VLRoundtripFramework> framework;
    return framework;
}

VLRoundtripFramework::EditRequestHandler &serverHandler()
{
    static VLRoundtripFramework::EditRequestHandler handler;
    return handler;
}

} // namespace

QString VLRoundtripFramework::sourceApplicationName(const QVariantMap &roundtripData)
{
    return roundtripData.value(QString::fromLatin1(VLRoundtripPasteboard::ServerAppNameKey)).toString();
}

static VLRoundtripFramework::CloseHandler &serverCloseHandler()
{
    static VLRoundtripFramework::CloseHandler handler;
    return handler;
}

// Both handlers are replaced together: leaving out closeHandler removes an earlier one, and empty
// handlers withdraw the server.
void VLRoundtripFramework::publishServer(EditRequestHandler handler, CloseHandler closeHandler)
{
    serverHandler() = std::move(handler);
    serverCloseHandler() = std::move(closeHandler);
}

bool VLRoundtripFramework::deliverClose(const std::shared_ptr<VLRoundtripLink> &link)
{
    // With no close handler the link is left unmarked.
    if (!link || !serverCloseHandler())
        return false;
    // The link stays alive while its item is closed.
    const std::shared_ptr<VLRoundtripLink> kept = link;
    // Marked before the handler runs, so the handler already sees isClosed() as true. `link`
    // refers to the caller's own pointer, which the handler may reset; the copy above keeps the
    // object alive through that.
    link->markClosed();
    serverCloseHandler()(*kept);
    return true;
}

bool VLRoundtripFramework::deliverEditRequest(const std::shared_ptr<VLRoundtripLink> &link)
{
    if (!link || !serverHandler())
        return false;
    // The shared pointer itself is handed on, so the handler can keep the link beyond this call.
    // True means only that a handler was called.
    serverHandler()(link);
    return true;
}

VLRoundtripFramework &VLRoundtripFramework::shared()
{
    std::shared_ptr<VLRoundtripFramework> &framework = sharedFramework();
    // Covers both the first use and the first call after setShared(nullptr). The returned
    // reference does not own the provider, so it should not be held across a setShared call.
    if (!framework)
        framework = std::make_shared<VLNoRoundtripFramework>();
    return *framework;
}

void VLRoundtripFramework::setShared(std::shared_ptr<VLRoundtripFramework> framework)
{
    sharedFramework() = std::move(framework);
}

std::shared_ptr<VLRoundtripLink> VLNoRoundtripFramework::startEditing(const QVariantMap &roundtripData,
                                                                      const QString &sourceName,
                                                                      VLRoundtripClient *delegate,
                                                                      const QString &itemKey)
{
    Q_UNUSED(delegate);
    Q_UNUSED(itemKey);
    VLLogInfo(QStringLiteral("No live-link framework to open %1 in %2")
                  .arg(sourceName, sourceApplicationName(roundtripData)));
    // Null tells the caller that nothing opened; the delegate is never called.
    return nullptr;
}

void VLNoRoundtripFramework::sendEdit(VLRoundtripLink &link)
{
    VLLogWarn(QStringLiteral("No live-link framework to send the edit of %1 to").arg(link.sourceName()));
}

void VLNoRoundtripFramework::closeLink(VLRoundtripLink &link)
{
    // There is no other side to tell, so closing only sets the flag that holders of the link read
    // through isClosed().
    link.markClosed();
}
