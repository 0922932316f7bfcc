#include "platform/VLNotificationRelay.h"

#include "platform/VLNotificationCenter.h"
#include "platform/VLObject.h"
#include "platform/VLObjectThreadHandover.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct RelayEntry
{
    quint64 order = 0;           // 0: no entry
    QObject *observer = nullptr; // null: removed, waiting for the bucket to be compacted
    VLNotificationRelay::Call call = nullptr;
};

// The entries of one sender, in the order they were made.  Most senders have
// one observer of a name (a topic's own model), so the first entry is kept in
// place and a list is made only for the later ones.  A removed entry is
// cleared in place and the list compacted once half of it is gone, so that
// leaving costs a binary search however many observers share a sender (every
// topic of a map shares the map).
struct RelayBucket
{
    RelayEntry first;
    std::unique_ptr<std::vector<RelayEntry>> later;
    quint32 removed = 0;

    RelayBucket() = default;
    RelayBucket(RelayBucket &&) noexcept = default;
    RelayBucket &operator=(RelayBucket &&) noexcept = default;
    // The table that holds the buckets copies them only if it is shared,
    // which it never is.
    RelayBucket(const RelayBucket &other)
        : first(other.first),
          later(other.later ? std::make_unique<std::vector<RelayEntry>>(*other.later) : nullptr),
          removed(other.removed)
    {
    }
    RelayBucket &operator=(const RelayBucket &other)
    {
        if (this != &other)
            *this = RelayBucket(other);
        return *this;
    }

    size_t size() const { return (first.order ? 1 : 0) + (later ? later->size() : 0); }
    void append(const RelayEntry &entry)
    {
        if (!first.order && !later) {
            first = entry;
            return;
        }
        if (!later)
            later = std::make_unique<std::vector<RelayEntry>>();
        later->push_back(entry);
    }
    template <class Action>
    void forEachLive(Action action) const
    {
        if (first.observer)
            action(first);
        if (later) {
            for (const RelayEntry &entry : *later) {
                if (entry.observer)
                    action(entry);
            }
        }
    }
    RelayEntry *find(quint64 order)
    {
        if (first.order == order)
            return first.observer ? &first : nullptr;
        if (!later)
            return nullptr;
        const auto it = std::lower_bound(later->begin(), later->end(), order,
                                         [](const RelayEntry &entry, quint64 o) { return entry.order < o; });
        return it != later->end() && it->order == order && it->observer ? &*it : nullptr;
    }
    void compact()
    {
        if (!later)
            return;
        std::erase_if(*later, [](const RelayEntry &e) { return e.observer == nullptr; });
        removed = first.order && !first.observer ? 1 : 0;
    }
};

struct IsolatedRelays;

struct NameRelay
{
    QString name;
    VLObserverToken token;
    QHash<const QObject *, RelayBucket> bySender;
    size_t count = 0;
    // The graph being built on another thread whose observers these are
    // (see IsolatedRelays); null for the relay every other observer shares.
    IsolatedRelays *isolated = nullptr;
};

// The relays of the observers of one graph built under a thread's
// collecting scope (see VLObjectThreadHandover): its objects hear only its
// own posts while the scope lives, and only they hear them, so its relays
// are its own.  Each one is registered with the centre as `anchor`, an
// object made under the scope, which the centre keeps apart as it keeps the
// graph's objects.  They go, anchor and all, when the graph's last observer
// has left: a job's throw-away graph leaves nothing behind.
struct IsolatedRelays
{
    std::shared_ptr<const std::atomic<bool>> scope;
    VLObject *anchor = nullptr;
    // Shared with the centre's registration, which a post in progress may
    // still be handing out.
    QHash<QString, std::shared_ptr<NameRelay>> byName;
    size_t count = 0;
};

// Where an observer's entry lies.
struct RelayPlace
{
    NameRelay *relay = nullptr;
    const QObject *sender = nullptr;
    quint64 order = 0;
};

struct RelayState
{
    std::mutex mutex;
    // By the scope's token.
    std::unordered_map<const std::atomic<bool> *, std::unique_ptr<IsolatedRelays>> isolated;
    quint64 nextOrder = 1;
    // One per name ever relayed; never freed, as a post in progress may
    // still be handing out its entries.
    QHash<QString, NameRelay *> byName;
    QHash<const QObject *, std::vector<RelayPlace>> byObserver;
};

RelayState &relayState()
{
    static RelayState *state = new RelayState; // never destroyed
    return *state;
}

void relayDispatch(NameRelay *relay, const VLNotification &notification);

// Under the lock.  The anchors of isolated relays that have gone are left in
// `anchors` for the caller to delete.
void relayRemovePlace(RelayState &state, const RelayPlace &place, std::vector<VLObject *> &anchors)
{
    NameRelay *relay = place.relay;
    const auto bucketIt = relay->bySender.find(place.sender);
    if (bucketIt == relay->bySender.end())
        return;
    RelayBucket &bucket = *bucketIt;
    RelayEntry *entry = bucket.find(place.order);
    if (!entry)
        return;
    entry->observer = nullptr;
    ++bucket.removed;
    const size_t size = bucket.size();
    if (bucket.removed == size)
        relay->bySender.erase(bucketIt);
    else if (size_t(bucket.removed) * 2 > size && size > 8)
        bucket.compact();
    if (--relay->count == 0) {
        VLNotificationCenter::defaultCenter().removeObserver(relay->token);
        relay->token = {};
    }
    IsolatedRelays *isolated = relay->isolated;
    if (!isolated)
        return;
    if (relay->count == 0) {
        const QString name = relay->name;
        isolated->byName.remove(name); // `relay` has gone from here on
    }
    if (--isolated->count == 0) {
        // The caller deletes the anchor outside the lock.
        const auto it = state.isolated.find(isolated->scope.get());
        anchors.push_back(isolated->anchor);
        state.isolated.erase(it);
    }
}

void relayDispatch(NameRelay *relay, const VLNotification &notification)
{
    RelayState &state = relayState();
    std::vector<std::pair<const QObject *, RelayEntry>> due;
    {
        std::lock_guard lock(state.mutex);
        const auto gather = [&](const QObject *sender) {
            const auto it = relay->bySender.find(sender);
            if (it == relay->bySender.end())
                return;
            it->forEachLive([&](const RelayEntry &entry) { due.emplace_back(sender, entry); });
        };
        gather(notification.objectIdentity());
        const size_t ownSender = due.size();
        if (notification.objectIdentity())
            gather(nullptr);
        if (ownSender != 0 && ownSender != due.size())
            std::inplace_merge(due.begin(), due.begin() + qsizetype(ownSender), due.end(),
                               [](const auto &a, const auto &b) { return a.second.order < b.second.order; });
    }
    for (const auto &[sender, entry] : due) {
        {
            // Removed by a handler called before it: not called.
            std::lock_guard lock(state.mutex);
            const auto it = relay->bySender.find(sender);
            if (it == relay->bySender.end() || !it->find(entry.order))
                continue;
        }
        entry.call(entry.observer, notification);
    }
}

} // namespace

void VLNotificationRelay::add(QObject *observer, const QString &name, const QObject *sender, Call call)
{
    if (!observer || !call)
        return;
    RelayState &state = relayState();
    std::lock_guard lock(state.mutex);
    NameRelay *relay = nullptr;
    if (VLObjectThreadHandover::collected(observer)) {
        // A graph built on another thread hears only its own posts, and only
        // it hears them: it has relays of its own, which the centre keeps
        // apart as it keeps the graph's objects.
        const auto scope = VLObjectThreadHandover::isolationToken();
        std::unique_ptr<IsolatedRelays> &isolated = state.isolated[scope.get()];
        if (!isolated) {
            isolated = std::make_unique<IsolatedRelays>();
            isolated->scope = scope;
            // Made under the scope, so collected with the graph.
            isolated->anchor = new VLObject;
        }
        std::shared_ptr<NameRelay> &named = isolated->byName[name];
        if (!named) {
            named = std::make_shared<NameRelay>();
            named->name = name;
            named->isolated = isolated.get();
            // The registration keeps the relay while a post hands it out.
            named->token = VLNotificationCenter::defaultCenter().addObserver(
                isolated->anchor, name, nullptr,
                [target = named](const VLNotification &notification) { relayDispatch(target.get(), notification); });
        }
        relay = named.get();
        ++isolated->count;
    } else {
        NameRelay *&shared = state.byName[name];
        if (!shared) {
            shared = new NameRelay;
            shared->name = name;
        }
        relay = shared;
        if (!relay->token.isValid()) {
            NameRelay *target = relay;
            relay->token = VLNotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, [target](const VLNotification &notification) { relayDispatch(target, notification); });
        }
    }
    const quint64 order = state.nextOrder++;
    relay->bySender[sender].append({order, observer, call});
    ++relay->count;
    // An observer has a few entries: its list grows one by one.
    std::vector<RelayPlace> &places = state.byObserver[observer];
    if (places.size() == places.capacity() && places.size() < 8)
        places.reserve(places.size() + 1);
    places.push_back({relay, sender, order});
}

namespace {

// Removes the observer's entries that `matches` picks.
template <class Matches>
void relayRemoveMatching(const QObject *observer, Matches matches)
{
    if (!observer)
        return;
    RelayState &state = relayState();
    std::vector<VLObject *> anchors;
    {
        std::lock_guard lock(state.mutex);
        const auto it = state.byObserver.find(observer);
        if (it == state.byObserver.end())
            return;
        std::vector<RelayPlace> &places = *it;
        for (auto place = places.begin(); place != places.end();) {
            if (matches(place->relay->name, place->sender)) {
                relayRemovePlace(state, *place, anchors);
                place = places.erase(place);
            } else {
                ++place;
            }
        }
        if (places.empty())
            state.byObserver.erase(it);
    }
    // Outside the lock: the centre hears of their end.
    for (VLObject *anchor : anchors)
        delete anchor;
}

} // namespace

void VLNotificationRelay::removeObserver(const QObject *observer)
{
    relayRemoveMatching(observer, [](const QString &, const QObject *) { return true; });
}

void VLNotificationRelay::removeObserver(const QObject *observer, const QString &name, const QObject *sender)
{
    relayRemoveMatching(observer, [&](const QString &placeName, const QObject *placeSender) {
        return placeName == name && (!sender || placeSender == sender);
    });
}

bool VLNotificationRelay::isRegistered(const QObject *observer)
{
    RelayState &state = relayState();
    std::lock_guard lock(state.mutex);
    return state.byObserver.contains(observer);
}

int VLNotificationRelay::registrationCount()
{
    RelayState &state = relayState();
    std::lock_guard lock(state.mutex);
    size_t count = 0;
    for (const NameRelay *relay : std::as_const(state.byName))
        count += relay->count;
    for (const auto &[scope, isolated] : state.isolated)
        count += isolated->count;
    return int(count);
}
