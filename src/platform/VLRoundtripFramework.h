#pragma once

// The live-link framework: how one program embeds what another made and
// sends it back there for editing.  A link joins the two programs for one
// item; it carries a pasteboard that the sending side fills and the other
// side reads.  The program plays both parts: as the server
// ("Vellumar5RoundtripServer") it edits maps embedded elsewhere, as a client
// it sends live-linked images back to the programs that made them.
//
// No desktop this program runs on offers such a framework, so the shared
// provider is one that opens no link; tests install a peer of their own.
// Main thread only.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The pasteboard type of live-link data.
extern const QString VLRoundtripPasteboardType; // "application/x-vellumar-roundtrip"

namespace VLRoundtripPasteboard {

// Keys of the property list.
inline constexpr char ServerAppNameKey[] = "serverAppName";
inline constexpr char ApplicationDataKey[] = "applicationData";
inline constexpr char VersionKey[] = "version";
// The version written; lists of a later version are refused.
inline constexpr int Version = 1;

// The property list (XML) that wraps the application's data for the server.
QByteArray propertyListWithApplicationData(const QByteArray &applicationData, const QString &serverName);
// The application's data inside such a property list; nullopt, with the
// reason in *error, for anything else.  `serverName` gets the server's name.
std::optional<QByteArray> applicationDataFromPropertyList(const QByteArray &propertyList, QString *serverName = nullptr,
                                                          QString *error = nullptr);
// The whole property list, checked as outside input: a dictionary of a
// version this program reads, within the size and nesting a property list
// may have; nullopt, with the reason in *error, otherwise.
std::optional<QVariantMap> checkedPropertyList(const QByteArray &propertyList, QString *error = nullptr);

} // namespace VLRoundtripPasteboard

// The pasteboard of one link: data by type, some of it made only when a
// reader asks for it.
class VLRoundtripLinkPasteboard
{
public:
    using Provider = std::function<QByteArray(const QString &type)>;
    // Clears the pasteboard and declares what it will hold; `provider` makes
    // the data of a declared type that was not set.
    void declareTypes(const QStringList &types, Provider provider = {});
    QStringList types() const { return m_types; }
    bool hasType(const QString &type) const { return m_types.contains(type); }
    // Declares the type too when it was not.
    void setData(const QByteArray &data, const QString &type);
    QByteArray dataForType(const QString &type);

private:
    QStringList m_types;
    QHash<QString, QByteArray> m_data;
    Provider m_provider;
};

// One live link.  The object it stands for on this side (a document or an
// image resource) is its represented object, not retained.
class VLRoundtripLink : public QObject
{
    Q_OBJECT
public:
    VLRoundtripLink(const QString &sourceName, const QString &sourceApplicationName, QObject *parent = nullptr)
        : QObject(parent), m_sourceName(sourceName), m_sourceApplicationName(sourceApplicationName)
    {
    }

    VLRoundtripLinkPasteboard &pasteboard() { return m_pasteboard; }
    QObject *representedObject() const { return m_representedObject; }
    void setRepresentedObject(QObject *object) { m_representedObject = object; }
    // The name of the item at the other end, and of the program holding it.
    const QString &sourceName() const { return m_sourceName; }
    const QString &sourceApplicationName() const { return m_sourceApplicationName; }
    bool isClosed() const { return m_closed; }
    void markClosed() { m_closed = true; }

private:
    VLRoundtripLinkPasteboard m_pasteboard;
    QPointer<QObject> m_representedObject;
    QString m_sourceName;
    QString m_sourceApplicationName;
    bool m_closed = false;
};

// What a client hears about the links it started.
class VLRoundtripClient
{
public:
    virtual ~VLRoundtripClient() = default;
    // The other program sent an edit back through the link.
    virtual void roundtripLinkDidSendEdit(VLRoundtripLink &link) = 0;
    // The other program closed the link; it stays alive for the call.
    virtual void roundtripLinkDidClose(VLRoundtripLink &link) = 0;
};

class VLRoundtripFramework
{
public:
    virtual ~VLRoundtripFramework() = default;

    static const QString ServerName; // "Vellumar5RoundtripServer"

    // Starts editing live-link data in the program that made it; null when
    // that program could not be reached.  `delegate` hears about the link.
    virtual std::shared_ptr<VLRoundtripLink> startEditing(const QVariantMap &roundtripData, const QString &sourceName,
                                                          VLRoundtripClient *delegate, const QString &itemKey) = 0;
    // Sends what the link's pasteboard holds to the other side.
    virtual void sendEdit(VLRoundtripLink &link) = 0;
    virtual void closeLink(VLRoundtripLink &link) = 0;

    // The name of the program that made live-link data.
    static QString sourceApplicationName(const QVariantMap &roundtripData);

    // Publishing the server: `handler` is given every edit request another
    // program makes of this one.  `deliverEditRequest` is how a provider (or
    // a test's peer) hands a request in; false when nobody serves.
    // `closeHandler` hears that the other program closed an item it asked
    // this one to edit; `deliverClose` hands that in (false when nobody serves).
    using EditRequestHandler = std::function<void(const std::shared_ptr<VLRoundtripLink> &link)>;
    using CloseHandler = std::function<void(VLRoundtripLink &link)>;
    static void publishServer(EditRequestHandler handler, CloseHandler closeHandler = {});
    static bool deliverEditRequest(const std::shared_ptr<VLRoundtripLink> &link);
    static bool deliverClose(const std::shared_ptr<VLRoundtripLink> &link);

    static VLRoundtripFramework &shared();
    // Null restores the provider that opens no link.
    static void setShared(std::shared_ptr<VLRoundtripFramework> framework);
};

// The provider of a desktop without such a framework: no link opens.
class VLNoRoundtripFramework : public VLRoundtripFramework
{
public:
    std::shared_ptr<VLRoundtripLink> startEditing(const QVariantMap &roundtripData, const QString &sourceName,
                                                  VLRoundtripClient *delegate, const QString &itemKey) override;
    void sendEdit(VLRoundtripLink &link) override;
    void closeLink(VLRoundtripLink &link) override;
};
