#include "platform/VLNotificationRelay.h"

#include "platform/VLNotificationCenter.h"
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

struct NameRelay
{
    QString name;
    VLObserverToken token;
    QHash<const QObject *, RelayBucket> bySender;
    size_t count = 0;
};

// Where an observer's entry lies.
struct RelayPlace
{
    NameRelay *relay = nullptr;
    const QObject *sender = nullptr;
    quint64 order = 0;
};

// A registration made with the centre itself, for an observer of a graph
// built on another thread.
struct DirectRegistration
{
    QString name;
    const QObject *sender = nullptr;
    VLObserverToken token;
};

struct RelayState
{
    std::mutex mutex;
    std::unordered_map<const QObject *, std::vector<DirectRegistration>> direct;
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

// Under the lock.
void relayRemovePlace(RelayState &state, const RelayPlace &place)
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
    Q_UNUSED(state);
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
    if (VLObjectThreadHandover::collected(observer)) {
        // A graph built on another thread hears only its own posts, and only
        // it hears them: the centre keeps that apart registration by
        // registration, so its objects register there themselves.
        VLObserverToken token = VLNotificationCenter::defaultCenter().addObserver(
            observer, name, sender,
            [observer, call](const VLNotification &notification) { call(observer, notification); });
        std::lock_guard lock(state.mutex);
        state.direct[observer].push_back({name, sender, token});
        return;
    }
    std::lock_guard lock(state.mutex);
    NameRelay *&relay = state.byName[name];
    if (!relay) {
        relay = new NameRelay;
        relay->name = name;
    }
    if (!relay->token.isValid()) {
        NameRelay *target = relay;
        relay->token = VLNotificationCenter::defaultCenter().addObserverForName(
            name, nullptr, [target](const VLNotification &notification) { relayDispatch(target, notification); });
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
    std::vector<VLObserverToken> directTokens;
    {
        std::lock_guard lock(state.mutex);
        if (const auto found = state.direct.find(observer); found != state.direct.end()) {
            std::erase_if(found->second, [&](const DirectRegistration &registration) {
                if (!matches(registration.name, registration.sender))
                    return false;
                directTokens.push_back(registration.token);
                return true;
            });
            if (found->second.empty())
                state.direct.erase(found);
        }
    }
    // Outside the lock: the centre may be handing out a post that reaches the relay.
    for (const VLObserverToken &token : directTokens)
        VLNotificationCenter::defaultCenter().removeObserver(token);
    std::lock_guard lock(state.mutex);
    const auto it = state.byObserver.find(observer);
    if (it == state.byObserver.end())
        return;
    std::vector<RelayPlace> &places = *it;
    for (auto place = places.begin(); place != places.end();) {
        if (matches(place->relay->name, place->sender)) {
            relayRemovePlace(state, *place);
            place = places.erase(place);
        } else {
            ++place;
        }
    }
    if (places.empty())
        state.byObserver.erase(it);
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
    return state.byObserver.contains(observer) || state.direct.count(observer) != 0;
}

int VLNotificationRelay::registrationCount()
{
    RelayState &state = relayState();
    std::lock_guard lock(state.mutex);
    size_t count = 0;
    for (const NameRelay *relay : std::as_const(state.byName))
        count += relay->count;
    return int(count);
}
