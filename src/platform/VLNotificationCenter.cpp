#include "platform/VLNotificationCenter.h"

#include "platform/VLObject.h"
#include "platform/VLObjectLifetime.h"
#include "platform/VLObjectThreadHandover.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Registration
{
    quint64 id = 0;
    QString name; // empty: any name
    const QObject *observerIdentity = nullptr;
    QPointer<QObject> observer;
    const QObject *senderIdentity = nullptr; // null: any sender
    QPointer<const QObject> sender;
    VLNotificationCenter::Handler handler;
    std::atomic<bool> removed{false};
    // Set while the observer belongs to a graph another thread is building
    // (see VLObjectThreadHandover::isolationToken).
    std::shared_ptr<const std::atomic<bool>> isolation;

    // A registration bound to an object that has gone can never fire again.
    bool isDead() const
    {
        return removed.load() || (observerIdentity && observer.isNull()) || (senderIdentity && sender.isNull());
    }
};

using RegistrationPtr = std::shared_ptr<Registration>;

struct ObserverEntry
{
    std::vector<quint64> ids;
    QMetaObject::Connection destroyedConnection;
};

} // namespace

struct VLNotificationCenter::Impl
{
    mutable std::recursive_mutex mutex;
    quint64 nextId = 1;
    std::unordered_map<quint64, RegistrationPtr> byId;
    // Registrations by name ("" holds the any-name ones), then by sender
    // (null: any sender), in the order they were made.  Posting looks at no
    // more than four buckets, and removal is logarithmic, so documents with
    // tens of thousands of observing objects stay fast to edit and to close.
    using Bucket = std::map<quint64, RegistrationPtr>;
    QHash<QString, std::unordered_map<const QObject *, Bucket>> byName;
    std::unordered_map<const QObject *, ObserverEntry> byObserver;

    // The names that have, or once had, a registration, as one bit of each
    // name's hash, and how many registrations take every name: a post of a
    // name whose bit is clear reaches nobody, which is known without the lock
    // (most posts while a document is read or closed).  Bits are never
    // cleared; one left by a removed registration only sends the question on
    // to the tables.
    static constexpr size_t NameBitWords = 16;
    std::array<std::atomic<quint64>, NameBitWords> nameBits{};
    std::atomic<int> anyNameCount{0};

    // The bit of a name comes from its length and a few of its characters
    // (its two ends and its middle): a full hash of the name cost more than
    // the rest of such a post, and a post is made for every topic of a map
    // that opens.  Names that share their bit only send the question on to
    // the tables.
    static quint64 nameHash(const QString &name)
    {
        const qsizetype size = name.size();
        const QChar *chars = name.constData();
        quint64 hash = quint64(size) * 0x9E3779B97F4A7C15ull;
        const auto mix = [&hash](quint64 word) {
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        };
        if (size >= 4) {
            for (const qsizetype at : {qsizetype(0), size / 2 - 2, size - 4}) {
                quint64 word;
                std::memcpy(&word, chars + at, sizeof word);
                mix(word);
            }
        } else {
            for (qsizetype i = 0; i < size; ++i)
                mix(chars[i].unicode());
        }
        return hash;
    }
    static std::pair<size_t, quint64> nameBit(const QString &name)
    {
        const quint64 hash = nameHash(name);
        return {size_t(hash >> 6) % NameBitWords, quint64(1) << (hash & 63)};
    }
    void noteName(const QString &name)
    {
        if (name.isEmpty()) {
            anyNameCount.fetch_add(1, std::memory_order_release);
            return;
        }
        const auto [word, bit] = nameBit(name);
        nameBits[word].fetch_or(bit, std::memory_order_release);
    }
    // False only when no registration can receive a post of `name`.
    bool mayReach(const QString &name) const
    {
        if (name.isEmpty() || anyNameCount.load(std::memory_order_acquire) != 0)
            return true;
        const auto [word, bit] = nameBit(name);
        return (nameBits[word].load(std::memory_order_acquire) & bit) != 0;
    }

    // Unlinks one registration; the caller keeps it (in `graveyard`) so that
    // the handler, and whatever it captures, dies outside the lock.  Taken by
    // value: the caller's reference may point into the maps erased here.
    void unlink(RegistrationPtr reg, std::vector<RegistrationPtr> &graveyard,
                std::vector<QMetaObject::Connection> &connections)
    {
        reg->removed = true;
        if (byId.erase(reg->id) != 0 && reg->name.isEmpty())
            anyNameCount.fetch_sub(1, std::memory_order_release);
        auto nameIt = byName.find(reg->name);
        if (nameIt != byName.end()) {
            auto &senders = nameIt.value();
            auto senderIt = senders.find(reg->senderIdentity);
            if (senderIt != senders.end()) {
                senderIt->second.erase(reg->id);
                if (senderIt->second.empty())
                    senders.erase(senderIt);
            }
            if (senders.empty())
                byName.erase(nameIt);
        }
        if (reg->observerIdentity) {
            auto obsIt = byObserver.find(reg->observerIdentity);
            if (obsIt != byObserver.end()) {
                auto &ids = obsIt->second.ids;
                ids.erase(std::remove(ids.begin(), ids.end(), reg->id), ids.end());
                if (ids.empty()) {
                    if (obsIt->second.destroyedConnection)
                        connections.push_back(obsIt->second.destroyedConnection);
                    else
                        VLObjectLifetime::unwatch(reg->observerIdentity);
                    byObserver.erase(obsIt);
                }
            }
        }
        graveyard.push_back(reg);
    }

    template <class Pred>
    void removeObserverMatching(const QObject *observer, Pred pred)
    {
        std::vector<RegistrationPtr> graveyard;
        std::vector<QMetaObject::Connection> connections;
        {
            std::lock_guard lock(mutex);
            auto it = byObserver.find(observer);
            if (it == byObserver.end())
                return;
            const std::vector<quint64> ids = it->second.ids;
            for (quint64 id : ids) {
                auto regIt = byId.find(id);
                if (regIt != byId.end() && pred(*regIt->second))
                    unlink(regIt->second, graveyard, connections);
            }
        }
        for (const auto &c : connections)
            QObject::disconnect(c);
    }

    void observerDestroyed(const QObject *observer)
    {
        // The connection is the one being delivered; it dies with its sender.
        std::vector<RegistrationPtr> graveyard;
        std::vector<QMetaObject::Connection> connections;
        std::lock_guard lock(mutex);
        auto it = byObserver.find(observer);
        if (it == byObserver.end())
            return;
        const std::vector<quint64> ids = it->second.ids;
        for (quint64 id : ids) {
            auto regIt = byId.find(id);
            if (regIt != byId.end())
                unlink(regIt->second, graveyard, connections);
        }
    }
};

VLNotificationCenter::VLNotificationCenter() : d(std::make_unique<Impl>()) {}

VLNotificationCenter::~VLNotificationCenter()
{
    std::lock_guard lock(d->mutex);
    for (auto &entry : d->byObserver)
        QObject::disconnect(entry.second.destroyedConnection);
}

VLNotificationCenter &VLNotificationCenter::defaultCenter()
{
    // Never destroyed: observers may outlive static destruction order.
    static VLNotificationCenter *center = new VLNotificationCenter;
    return *center;
}

VLObserverToken VLNotificationCenter::addObserver(QObject *observer, const QString &name, const QObject *sender,
                                                  Handler handler)
{
    if (!handler)
        return {};
    auto reg = std::make_shared<Registration>();
    reg->name = name;
    reg->observerIdentity = observer;
    reg->observer = observer;
    reg->senderIdentity = sender;
    reg->sender = sender;
    reg->handler = std::move(handler);
    if (observer && this == &defaultCenter() && VLObjectThreadHandover::collected(observer))
        reg->isolation = VLObjectThreadHandover::isolationToken();

    std::lock_guard lock(d->mutex);
    reg->id = d->nextId++;
    d->byId.emplace(reg->id, reg);
    d->byName[name][sender].emplace(reg->id, reg);
    d->noteName(name);
    if (observer) {
        auto [it, inserted] = d->byObserver.try_emplace(observer);
        if (inserted) {
            // The default centre hears of a model object's end from its
            // destructor, which spares each one a connection.
            const auto *object = this == &defaultCenter() ? qobject_cast<const VLObject *>(observer) : nullptr;
            if (object) {
                static std::once_flag installed;
                std::call_once(installed, [] {
                    VLObjectLifetime::addHandler([](const QObject *gone) { defaultCenter().removeObserver(gone); });
                });
                VLObjectLifetime::watch(object);
            } else {
                Impl *impl = d.get();
                it->second.destroyedConnection = QObject::connect(
                    observer, &QObject::destroyed, [impl, observer] { impl->observerDestroyed(observer); });
            }
        }
        it->second.ids.push_back(reg->id);
    }
    return VLObserverToken(reg->id);
}

VLObserverToken VLNotificationCenter::addObserverForName(const QString &name, const QObject *sender, Handler handler)
{
    return addObserver(nullptr, name, sender, std::move(handler));
}

void VLNotificationCenter::removeObserver(const VLObserverToken &token)
{
    if (!token.isValid())
        return;
    std::vector<RegistrationPtr> graveyard;
    std::vector<QMetaObject::Connection> connections;
    {
        std::lock_guard lock(d->mutex);
        auto it = d->byId.find(token.id());
        if (it == d->byId.end())
            return;
        d->unlink(it->second, graveyard, connections);
    }
    for (const auto &c : connections)
        QObject::disconnect(c);
}

void VLNotificationCenter::removeObserver(const QObject *observer)
{
    if (!observer)
        return;
    d->removeObserverMatching(observer, [](const Registration &) { return true; });
}

void VLNotificationCenter::removeObserver(const QObject *observer, const QString &name, const QObject *sender)
{
    if (!observer)
        return;
    d->removeObserverMatching(observer, [&](const Registration &reg) {
        return (name.isEmpty() || reg.name == name) && (!sender || reg.senderIdentity == sender);
    });
}

void VLNotificationCenter::postNotification(const VLNotification &notification)
{
    if (!d->mayReach(notification.name()))
        return;
    std::vector<RegistrationPtr> snapshot;
    std::vector<RegistrationPtr> graveyard;
    std::vector<QMetaObject::Connection> connections;
    {
        std::lock_guard lock(d->mutex);
        auto collect = [&](const QString &key) {
            auto it = d->byName.constFind(key);
            if (it == d->byName.constEnd())
                return;
            auto gather = [&](const QObject *sender) {
                auto senderIt = it.value().find(sender);
                if (senderIt == it.value().end())
                    return;
                for (const auto &entry : senderIt->second)
                    snapshot.push_back(entry.second);
            };
            gather(nullptr);
            if (notification.objectIdentity())
                gather(notification.objectIdentity());
        };
        collect(notification.name());
        if (!notification.name().isEmpty())
            collect(QString());
        std::sort(snapshot.begin(), snapshot.end(),
                  [](const RegistrationPtr &a, const RegistrationPtr &b) { return a->id < b->id; });
        // Registrations whose sender has gone are dropped here: their address
        // could be reused by a new object.
        for (const auto &reg : snapshot) {
            if (reg->senderIdentity && reg->sender.isNull() && !reg->removed)
                d->unlink(reg, graveyard, connections);
        }
    }
    for (const auto &c : connections)
        QObject::disconnect(c);
    // Off its thread, a graph under construction tells only its own objects.
    const bool isolated = this == &defaultCenter() && VLObjectThreadHandover::isCollecting();
    // Graphs being built on other threads are not told either.
    const auto ownIsolation = VLObjectThreadHandover::isolationToken();
    for (const auto &reg : snapshot) {
        if (reg->isDead())
            continue;
        if (isolated && !VLObjectThreadHandover::collected(reg->observerIdentity))
            continue;
        if (reg->isolation && reg->isolation != ownIsolation && reg->isolation->load())
            continue;
        reg->handler(notification);
    }
}

void VLNotificationCenter::postNotificationName(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    // Most posts while a document is read reach nobody: the notification
    // (and its guard of the sender) is then not made at all.
    if (!hasObservers(name, object))
        return;
    postNotification(VLNotification(name, object, userInfo));
}

bool VLNotificationCenter::hasObservers(const QString &name, const QObject *sender) const
{
    if (!d->mayReach(name))
        return false;
    std::lock_guard lock(d->mutex);
    const auto reaches = [&](const QString &key) {
        const auto it = d->byName.constFind(key);
        if (it == d->byName.constEnd())
            return false;
        return it.value().count(nullptr) != 0 || (sender && it.value().count(sender) != 0);
    };
    return reaches(name) || (!name.isEmpty() && reaches(QString()));
}

bool VLNotificationCenter::isRegistered(const QObject *observer) const
{
    std::lock_guard lock(d->mutex);
    return d->byObserver.count(observer) != 0;
}

int VLNotificationCenter::registrationCount() const
{
    std::lock_guard lock(d->mutex);
    return int(d->byId.size());
}
