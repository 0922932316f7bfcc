#include "platform/VLObject.h"
#include "platform/VLPendingChangeGuard.h"

#include "platform/VLException.h"
#include "platform/VLKeyValueObserver.h"
#include "platform/VLLogger.h"
#include "platform/VLObjectLifetime.h"
#include "platform/VLObjectThreadHandover.h"
#include "platform/VLStackTrace.h"

#include <QMetaProperty>
#include <QThread>
#include <QVarLengthArray>
#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

VL_LOGGER(VLObject)

namespace {

// Key paths are interned: every registration for "name" points at one shared
// copy of the text, however many objects and observers use it.  The copies
// live until the process ends (the set of key paths a program uses is small).
//
// A path of several plain keys joined by "|" ("a|b|c") registers for each of
// them at once: an observer that watches many keys of one object holds one
// registration instead of one per key.  A change of any of the keys reaches
// it as a change of that key alone (the key is the path it is called with).
struct KeyPathHash
{
    size_t operator()(const QString &key) const noexcept { return size_t(qHash(key)); }
};

struct InternedKey
{
    QString text;
    // The keys of a path of several; empty for one key or a dotted path.
    std::vector<const QString *> members;
};

struct InternedKeyPaths
{
    std::mutex mutex;
    std::unordered_map<QString, InternedKey, KeyPathHash> keys;
};

InternedKeyPaths &internedKeyPaths()
{
    static InternedKeyPaths *interned = new InternedKeyPaths; // never destroyed
    return *interned;
}

const QChar KeySeparator = QLatin1Char('|');

const InternedKey *internKey(const QString &keyPath)
{
    // A small per-thread cache in front of the shared set: most registrations
    // name one of a few keys, often from the same literal.
    struct CacheEntry
    {
        const QChar *text = nullptr;
        const InternedKey *interned = nullptr;
    };
    thread_local std::array<CacheEntry, 64> cache{};
    const QChar *text = keyPath.constData();
    CacheEntry &entry = cache[(quintptr(text) >> 3) % cache.size()];
    if (entry.text == text && entry.interned && entry.interned->text == keyPath)
        return entry.interned;
    InternedKeyPaths &interned = internedKeyPaths();
    const InternedKey *result = nullptr;
    {
        std::lock_guard lock(interned.mutex);
        const auto found = interned.keys.find(keyPath);
        if (found != interned.keys.end())
            result = &found->second;
    }
    if (!result) {
        InternedKey made{keyPath, {}};
        if (keyPath.contains(KeySeparator) && !keyPath.contains(QLatin1Char('.'))) {
            for (const QString &key : keyPath.split(KeySeparator, Qt::SkipEmptyParts))
                made.members.push_back(&internKey(key)->text);
        }
        std::lock_guard lock(interned.mutex);
        result = &interned.keys.emplace(keyPath, std::move(made)).first->second;
    }
    entry.text = text;
    entry.interned = result;
    return result;
}

const QString *internKeyPath(const QString &keyPath)
{
    return &internKey(keyPath)->text;
}

// What a registration asks for apart from its observer: the key path, the
// options and the context.  A program names few of them (the context is a
// handler or a key's number, made once), so each is made once and every
// registration names it by number: a map of many topics holds a score of
// registrations per topic, nearly all of a few dozen kinds.
struct KindMember
{
    quint32 kind;   // a kind of one registration
    quint32 offset; // its serial, after the first member's
    bool operator<(const KindMember &other) const
    {
        return kind != other.kind ? kind < other.kind : offset < other.offset;
    }
};

struct RegistrationKind
{
    const InternedKey *key = nullptr;
    void *context = nullptr;
    quint64 options = 0; // with the bit that marks a dotted path
    // A run of plain registrations of one observer, made one after the other
    // on one object, is kept as one record whose kind lists theirs: a topic's
    // view model watches its node in a few groups of keys, each with its own
    // options and handler.  Null for a kind of one registration.
    const std::vector<KindMember> *members = nullptr;
    bool operator==(const RegistrationKind &other) const
    {
        return key == other.key && context == other.context && options == other.options;
    }
};

struct RegistrationKindHash
{
    size_t operator()(const RegistrationKind &kind) const noexcept
    {
        return size_t(qHashMulti(0, kind.key, kind.context, kind.options));
    }
};

// Kinds by number, in chunks made as needed and never freed, so that a
// number is read without a lock.
constexpr int KindIndexBits = 24;
constexpr quint32 KindChunkSize = 4096;
constexpr quint32 KindChunkCount = (quint32(1) << KindIndexBits) / KindChunkSize;

struct RegistrationKinds
{
    std::mutex mutex;
    std::unordered_map<RegistrationKind, quint32, RegistrationKindHash> numbers;
    std::map<std::vector<KindMember>, quint32> runs;
    quint32 next = 0;
    std::array<std::atomic<RegistrationKind *>, KindChunkCount> chunks{};

    // Under the mutex.
    quint32 add(const RegistrationKind &kind)
    {
        const quint32 number = next++;
        if (number >= KindChunkSize * KindChunkCount)
            qFatal("VLObject: too many kinds of registration (a context made per registration?)");
        std::atomic<RegistrationKind *> &chunk = chunks[number / KindChunkSize];
        RegistrationKind *made = chunk.load(std::memory_order_acquire);
        if (!made) {
            made = new RegistrationKind[KindChunkSize]; // never freed
            chunk.store(made, std::memory_order_release);
        }
        made[number % KindChunkSize] = kind;
        return number;
    }
};

RegistrationKinds &registrationKinds()
{
    static RegistrationKinds *kinds = new RegistrationKinds; // never destroyed
    return *kinds;
}

quint32 registrationKindNumber(const RegistrationKind &kind)
{
    // Most registrations repeat one of a few kinds: a small per-thread cache
    // in front of the shared table.
    struct CacheEntry
    {
        RegistrationKind kind;
        quint32 number = 0;
        bool used = false;
    };
    thread_local std::array<CacheEntry, 64> cache{};
    CacheEntry &entry = cache[RegistrationKindHash()(kind) % cache.size()];
    if (entry.used && entry.kind == kind)
        return entry.number;
    RegistrationKinds &kinds = registrationKinds();
    quint32 number = 0;
    {
        std::lock_guard lock(kinds.mutex);
        const auto found = kinds.numbers.find(kind);
        if (found != kinds.numbers.end()) {
            number = found->second;
        } else {
            // A context is a value the program names once (a handler, a
            // key's number), never one made per registration: sixteen
            // million kinds are out of reach of any but a wrong caller.
            number = kinds.add(kind);
            kinds.numbers.emplace(kind, number);
        }
    }
    entry = {kind, number, true};
    return number;
}

// The kind numbered `number` (one registrationKindNumber() or
// runKindNumber() gave).
const RegistrationKind &registrationKind(quint32 number)
{
    return registrationKinds().chunks[number / KindChunkSize].load(std::memory_order_acquire)[number % KindChunkSize];
}

// The kind of a run of registrations (two or more, the first at offset 0).
quint32 runKindNumber(std::vector<KindMember> members)
{
    RegistrationKinds &kinds = registrationKinds();
    std::lock_guard lock(kinds.mutex);
    const auto found = kinds.runs.find(members);
    if (found != kinds.runs.end())
        return found->second;
    const auto made = kinds.runs.emplace(std::move(members), 0).first;
    RegistrationKind kind;
    kind.members = &made->first; // map keys stay where they are
    made->second = kinds.add(kind);
    return made->second;
}

// The kind of the registrations of kind `first` (one or a run) followed
// by one of kind `next` made at `offset`.
quint32 extendedRunKindNumber(quint32 first, quint32 next, quint32 offset)
{
    // The same runs are made again for every topic of a map: a small
    // per-thread cache in front of the shared table.
    struct CacheEntry
    {
        quint32 first = 0, next = 0, offset = 0, number = 0;
        bool used = false;
    };
    thread_local std::array<CacheEntry, 64> cache{};
    CacheEntry &entry = cache[size_t(qHashMulti(0, first, next, offset)) % cache.size()];
    if (entry.used && entry.first == first && entry.next == next && entry.offset == offset)
        return entry.number;
    std::vector<KindMember> members;
    if (const auto *run = registrationKind(first).members)
        members = *run;
    else
        members.push_back({first, 0});
    members.push_back({next, offset});
    const quint32 number = runKindNumber(std::move(members));
    entry = {first, next, offset, number, true};
    return number;
}

bool keyMatches(const InternedKey *named, const QString &changed)
{
    if (named->members.empty())
        return named->text == changed;
    return std::any_of(named->members.cbegin(), named->members.cend(),
                       [&changed](const QString *member) { return *member == changed; });
}

// The longest run kept as one record.
constexpr size_t LongestRun = 16;

// Registration lists are guarded by a few shared locks rather than one per
// observed object; a lock is never held while an observer is called, nor
// while another is taken (but for the table of kinds, which takes none).
std::mutex &registrationLock(const void *state)
{
    static std::array<std::mutex, 64> locks;
    return locks[(quintptr(state) >> 6) % locks.size()];
}

} // namespace

// Passes the changes of the rest of a dotted path, seen on the current middle
// object, to the registration's observer as changes of the whole path on the
// owner.  Registered on the middle object, and moved to the new one whenever
// the first key changes.
class VLObject::PathForwarder : public VLKeyValueObserver
{
public:
    PathForwarder(std::shared_ptr<VLKeyValueObserver> observer, const QString *keyPath, const QString *firstKey,
                  const QString *restPath, quint64 options, void *context, VLObject *owner)
        : m_observer(std::move(observer)),
          m_keyPath(keyPath),
          m_firstKey(firstKey),
          m_restPath(restPath),
          m_context(context),
          m_owner(owner),
          m_options(options)
    {
    }

    void observeValueForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, void *) override
    {
        if (!m_active.load(std::memory_order_acquire))
            return;
        m_observer->observeValueForKeyPath(*m_keyPath, m_owner, change, m_context);
    }

    void observationRemoved(VLObject *object, const QString &) override
    {
        std::lock_guard lock(registrationLock(this));
        if (m_attachedTo == object)
            m_attachedTo = nullptr;
    }

    QString description() const override
    {
        return QStringLiteral("<path forwarder %1 for %2>")
            .arg(VLObject::pointerString(this), m_active.load()
                                                    ? *m_keyPath + QStringLiteral(" of ") + m_observer->description()
                                                    : QStringLiteral("(ended registration)"));
    }

    void attach(const std::shared_ptr<PathForwarder> &self, VLObject *child)
    {
        {
            std::lock_guard lock(registrationLock(this));
            m_attachedTo = child;
        }
        constexpr quint64 passed =
            VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld | VLKeyValueObservingOptionPrior;
        child->addObserver(self, *m_restPath, m_options & passed);
    }

    void detach()
    {
        VLObject *child = nullptr;
        {
            std::lock_guard lock(registrationLock(this));
            child = m_attachedTo;
            m_attachedTo = nullptr;
        }
        // Not under the lock: the removal calls observationRemoved() back.
        if (child)
            child->removeObserver(this, *m_restPath);
    }

    void end() { m_active.store(false, std::memory_order_release); }
    bool isActive() const { return m_active.load(std::memory_order_acquire); }
    const QString &firstKey() const { return *m_firstKey; }
    VLKeyValueObserver *observer() const { return m_observer.get(); }

private:
    const std::shared_ptr<VLKeyValueObserver> m_observer;
    const QString *const m_keyPath;
    const QString *const m_firstKey;
    const QString *const m_restPath;
    void *const m_context;
    VLObject *const m_owner;
    const quint64 m_options;
    std::atomic<bool> m_active{true};
    VLObject *m_attachedTo = nullptr; // cleared when that object goes away
};

// One registration of an observer for a key path on this object: 24 bytes in
// the object's list, nothing else on the heap for a plain key.  A dotted path
// ("a.b.c") is watched in two parts: this object's key "a" directly, and the
// rest ("b.c") on the current value of "a" through a forwarder, which the
// record then holds in the observer's place (the forwarder holds the
// observer).
struct VLObject::Record
{
    // The observer, or the forwarder of a dotted path; none: a hole left by
    // a removal.
    std::shared_ptr<VLKeyValueObserver> observer;
    // The registration's serial number (registration order, never reused;
    // 40 bits, more than any object is ever given) above the number of its
    // kind: key path, options and context.
    quint64 packed = 0;

    static constexpr int OptionBits = 8;
    // The highest option bit marks a dotted path.
    static constexpr quint64 PathBit = quint64(1) << (OptionBits - 1);
    static constexpr quint64 KindMask = (quint64(1) << KindIndexBits) - 1;

    void set(quint64 serial, quint32 kindNumber) { packed = (serial << KindIndexBits) | kindNumber; }
    const RegistrationKind &kind() const { return registrationKind(quint32(packed & KindMask)); }
    quint64 serial() const { return packed >> KindIndexBits; }
    quint64 options() const { return kind().options & (PathBit - 1); }
    void *context() const { return kind().context; }
    const InternedKey *key() const { return kind().key; }
    bool isHole() const { return !observer; }
    bool isPath() const { return (kind().options & PathBit) != 0; }
    // The members of a run of registrations, else null.
    const std::vector<KindMember> *run() const { return kind().members; }
    // How many registrations the record stands for.
    int registrations() const
    {
        const auto *members = run();
        return members ? int(members->size()) : 1;
    }
    // The registration of the run made at `member`.
    Record memberRecord(const KindMember &member) const
    {
        Record made;
        made.observer = observer;
        made.set(serial() + member.offset, member.kind);
        return made;
    }
    // Calls `each` with every registration the record stands for: itself,
    // or each member of a run, in registration order.
    template <class Each>
    void forEachRegistration(Each each) const
    {
        if (const auto *members = run()) {
            for (const KindMember &member : *members)
                each(memberRecord(member));
        } else {
            each(Record(*this));
        }
    }
    // The same for those that a change of `changed` concerns.
    template <class Each>
    void forEachMatching(const QString &changed, Each each) const
    {
        if (const auto *members = run()) {
            for (const KindMember &member : *members) {
                if (keyMatches(registrationKind(member.kind).key, changed))
                    each(memberRecord(member));
            }
        } else if (matches(changed)) {
            each(Record(*this));
        }
    }
    // A plain registration whose observer acts on no change again: a change
    // passes it by, and no values are read for it.
    bool isFinishedPlain() const { return !isPath() && observer->isFinished(); }
    // The forwarder of a dotted path, else none.
    std::shared_ptr<PathForwarder> forwarder() const
    {
        return isPath() ? std::static_pointer_cast<PathForwarder>(observer) : nullptr;
    }
    // Whom the registration reports to (the forwarder's observer for a path).
    VLKeyValueObserver *target() const
    {
        return isPath() ? static_cast<PathForwarder *>(observer.get())->observer() : observer.get();
    }
    const QString &keyPath() const { return key()->text; }
    // Whether a change of this object's `changed` key concerns the registration.
    bool matches(const QString &changed) const
    {
        if (isPath())
            return static_cast<const PathForwarder *>(observer.get())->firstKey() == changed;
        return keyMatches(key(), changed);
    }
    // The path the observer hears a change of `changed` as: the key itself
    // for a registration of several keys.
    const QString &reportedPath(const QString &changed) const
    {
        const InternedKey *named = key();
        for (const QString *member : named->members) {
            if (*member == changed)
                return *member;
        }
        return named->text;
    }
};

// The registrations on one object, made on the first one.  Counted, so that a
// notification under way can outlive the object it is about: the object's
// destructor marks the state dead and lets go of its reference.
struct VLObject::KVOState
{
    std::vector<Record> records; // by serial, in registration order; with holes
    // For an object with many observers (a map watched by each of its topics):
    // where each observer's registrations are, by serial.
    std::unique_ptr<std::unordered_multimap<const VLKeyValueObserver *, quint64>> byObserver;
    quint64 nextSerial = 1;
    quint32 holes = 0;
    std::atomic<int> refs{1};
    // Live registrations; below zero once the object has gone (a late
    // registration on a dying object leaves it there).
    std::atomic<int> count{0};
    // Bumped by every removal: a notification that saw none since it
    // gathered its records need not look them up again.
    std::atomic<quint32> removals{0};

    static constexpr size_t IndexedFrom = 32;
    static constexpr int Dead = std::numeric_limits<int>::min() / 2;

    bool isDead() const { return count.load(std::memory_order_acquire) < 0; }

    std::mutex &lock() const { return registrationLock(this); }
    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // The record that holds the registration `serial` (itself or in its
    // run), else end; under the lock.
    std::vector<Record>::iterator holder(quint64 serial)
    {
        auto it = std::upper_bound(records.begin(), records.end(), serial,
                                   [](quint64 wanted, const Record &record) { return wanted < record.serial(); });
        return it == records.begin() ? records.end() : std::prev(it);
    }

    // The live registration `serial`, as a record of its own; under the lock.
    bool find(quint64 serial, Record *found)
    {
        const auto it = holder(serial);
        if (it == records.end() || it->isHole())
            return false;
        if (const auto *members = it->run()) {
            for (const KindMember &member : *members) {
                if (it->serial() + member.offset == serial) {
                    *found = it->memberRecord(member);
                    return true;
                }
            }
            return false;
        }
        if (it->serial() != serial)
            return false;
        *found = *it;
        return true;
    }

    // Whether the registration `serial` still stands, knowing that it stood
    // when removals was `removalsSeen`.
    bool stillRegistered(quint64 serial, quint32 removalsSeen)
    {
        if (isDead())
            return false;
        if (removals.load(std::memory_order_acquire) == removalsSeen)
            return true;
        std::lock_guard guard(lock());
        Record found;
        return find(serial, &found);
    }

    void buildIndex()
    {
        byObserver = std::make_unique<std::unordered_multimap<const VLKeyValueObserver *, quint64>>();
        byObserver->reserve(records.size());
        for (const Record &record : records) {
            if (!record.isHole())
                record.forEachRegistration(
                    [this](const Record &each) { byObserver->emplace(each.target(), each.serial()); });
        }
    }

    // Takes out the latest registration of `observer` for `keyPath`; under the
    // lock.
    bool take(const VLKeyValueObserver *observer, const QString &keyPath, Record *taken)
    {
        bool found = false;
        if (byObserver) {
            auto range = byObserver->equal_range(observer);
            auto best = byObserver->end();
            for (auto it = range.first; it != range.second; ++it) {
                Record record;
                if (find(it->second, &record) && record.keyPath() == keyPath
                    && (!found || record.serial() > taken->serial())) {
                    *taken = std::move(record);
                    found = true;
                    best = it;
                }
            }
            if (found)
                byObserver->erase(best);
        } else {
            for (auto it = records.rbegin(); it != records.rend() && !found; ++it) {
                if (it->isHole() || it->target() != observer)
                    continue;
                if (const auto *members = it->run()) {
                    for (auto member = members->rbegin(); member != members->rend(); ++member) {
                        if (registrationKind(member->kind).key->text == keyPath) {
                            *taken = it->memberRecord(*member);
                            found = true;
                            break;
                        }
                    }
                } else if (it->keyPath() == keyPath) {
                    *taken = *it;
                    found = true;
                }
            }
        }
        if (!found)
            return false;
        remove(taken->serial());
        count.fetch_sub(1, std::memory_order_release);
        removals.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }

    // Adds a registration of `observer` (for a path: its forwarder's
    // observer) as a record of its own; under the lock.
    void appendRecord(Record &&record, const VLKeyValueObserver *observer)
    {
        const quint64 serial = record.serial();
        if (records.size() == records.capacity() && holes > 0) {
            records.erase(std::remove_if(records.begin(), records.end(), [](const Record &r) { return r.isHole(); }),
                          records.end());
            holes = 0;
        }
        // Most objects have a few observers (a topic's node and view have
        // half a dozen): their lists grow one by one, larger ones as usual.
        if (records.size() == records.capacity() && records.size() < 8)
            records.reserve(records.size() + 1);
        records.push_back(std::move(record));
        count.fetch_add(1, std::memory_order_release);
        if (byObserver)
            byObserver->emplace(observer, serial);
        else if (records.size() >= IndexedFrom)
            buildIndex();
    }

    // Ends the live registration `serial`; under the lock.
    void remove(quint64 serial)
    {
        Record &record = *holder(serial);
        if (const auto *members = record.run()) {
            // The rest of the run stays, as a shorter run or a record of one.
            std::vector<KindMember> rest;
            rest.reserve(members->size() - 1);
            for (const KindMember &member : *members) {
                if (record.serial() + member.offset != serial)
                    rest.push_back(member);
            }
            const quint64 first = record.serial() + rest.front().offset;
            if (rest.size() == 1) {
                record.set(first, rest.front().kind);
                return;
            }
            const quint32 base = rest.front().offset;
            for (KindMember &member : rest)
                member.offset -= base;
            record.set(first, runKindNumber(std::move(rest)));
            return;
        }
        record.observer.reset(); // leaves a hole, keeping the serial order
        ++holes;
        // Holes go in bulk, so that ending every registration of a large list
        // costs a constant time each.
        if (holes > 8 && size_t(holes) * 2 > records.size()) {
            records.erase(
                std::remove_if(records.begin(), records.end(), [](const Record &record) { return record.isHole(); }),
                records.end());
            holes = 0;
        }
    }
};

namespace {

// Holds a registration state for the length of a notification.
class KVOStateRef
{
public:
    template <class State>
    explicit KVOStateRef(State *state)
        : m_state(state), m_release(state ? +[](void *s) { static_cast<State *>(s)->release(); } : nullptr)
    {
        if (state)
            state->retain();
    }
    ~KVOStateRef()
    {
        if (m_state)
            m_release(m_state);
    }
    KVOStateRef(const KVOStateRef &) = delete;
    KVOStateRef &operator=(const KVOStateRef &) = delete;

private:
    void *m_state;
    void (*m_release)(void *);
};

} // namespace

namespace {

// A will-change waiting for its did-change.  Kept per thread, because a change
// is announced and completed on one thread.
struct PendingChange
{
    const VLObject *object = nullptr;
    QString key;
    std::vector<std::pair<quint64, QVariant>> entries; // registration serial, old value
};

// Objects may be destroyed, and may announce, while the thread's locals are
// being destroyed at its exit: the stack is reached through a trivially
// destructible pointer that its owner clears when it goes.
thread_local std::vector<PendingChange> *t_pendingChanges = nullptr;
thread_local bool t_pendingChangesGone = false;

struct PendingChangesOwner
{
    std::vector<PendingChange> changes;
    PendingChangesOwner() { t_pendingChanges = &changes; }
    ~PendingChangesOwner()
    {
        t_pendingChanges = nullptr;
        t_pendingChangesGone = true;
    }
};

thread_local PendingChangesOwner t_pendingChangesOwner;

// The thread's stack, made on first use; none once the thread is exiting.
std::vector<PendingChange> *pendingChanges()
{
    if (!t_pendingChanges && !t_pendingChangesGone)
        (void)t_pendingChangesOwner;
    return t_pendingChanges;
}

} // namespace

VLPendingChangeGuard::VLPendingChangeGuard()
    : m_depth(t_pendingChanges ? t_pendingChanges->size() : 0), m_uncaught(std::uncaught_exceptions())
{
}

VLPendingChangeGuard::~VLPendingChangeGuard()
{
    // Unwinding: what was announced since will not be completed.
    if (std::uncaught_exceptions() > m_uncaught && t_pendingChanges && t_pendingChanges->size() > m_depth)
        t_pendingChanges->resize(m_depth);
}

std::size_t VLPendingChangeGuard::pendingCount()
{
    return t_pendingChanges ? t_pendingChanges->size() : 0;
}

namespace {

// Values read once per announcement however many observers ask for them.
class ValueCache
{
public:
    explicit ValueCache(const VLObject *object) : m_object(object) {}

    QVariant valueForKeyPath(const QString &keyPath)
    {
        for (const auto &entry : m_values) {
            if (entry.first == keyPath)
                return entry.second;
        }
        QVariant value = m_object->valueForKeyPath(keyPath);
        m_values.emplace_back(keyPath, value);
        return value;
    }

private:
    const VLObject *m_object;
    std::vector<std::pair<QString, QVariant>> m_values;
};

QVariantList membersAt(const QVariant &whole, const QList<int> &indexes)
{
    QVariantList members;
    if (!whole.isValid())
        return members;
    const QVariantList list =
        whole.metaType().id() == QMetaType::QVariantList ? whole.toList() : whole.value<QVariantList>();
    for (int index : indexes) {
        if (index >= 0 && index < list.size())
            members << list.at(index);
    }
    return members;
}

QList<int> normalisedIndexes(QList<int> indexes)
{
    // Nearly always one index, or already in order: shared, not copied.
    if (std::adjacent_find(indexes.cbegin(), indexes.cend(), std::greater_equal<int>()) == indexes.cend())
        return indexes;
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

bool wantsOld(VLKeyValueChangeKind kind)
{
    return kind != VLKeyValueChangeKind::Insertion;
}

bool wantsNew(VLKeyValueChangeKind kind)
{
    return kind != VLKeyValueChangeKind::Removal;
}

// The value an observer of `keyPath` is told about: the whole value for a
// setting or a dotted path, the affected members for a to-many change.
QVariant reportedValue(ValueCache &cache, const QString &keyPath, bool plainKey, VLKeyValueChangeKind kind,
                       const QList<int> &indexes)
{
    const QVariant whole = cache.valueForKeyPath(keyPath);
    if (!plainKey || kind == VLKeyValueChangeKind::Setting)
        return whole;
    return membersAt(whole, indexes);
}

VLLogLevel logLevelForNumber(int level, bool *known)
{
    *known = true;
    switch (level) {
    case 10:
        return VLLogLevel::Debug;
    case 20:
        return VLLogLevel::Info;
    case 30:
        return VLLogLevel::Warn;
    case 40:
        return VLLogLevel::Error;
    case 50:
        return VLLogLevel::Fatal;
    default:
        *known = false;
        return VLLogLevel::Off;
    }
}

// The logger a stack trace at `level` goes to, or none when that level is not
// one of the five or is off for the logger.
const VLLogger *stackTraceLogger(const QString &loggerName, int level, VLLogLevel *logLevel)
{
    bool known = false;
    *logLevel = logLevelForNumber(level, &known);
    if (!known)
        return nullptr;
    const VLLogger &logger = VLLogger::loggerNamed(loggerName);
    return logger.isEnabledFor(*logLevel) ? &logger : nullptr;
}

} // namespace

namespace {

struct LifetimeWatch
{
    std::mutex mutex;
    std::unordered_set<const QObject *> watched;
    std::array<std::atomic<VLObjectLifetime::Handler>, 8> handlers{};
    std::atomic<int> handlerCount{0};
    std::atomic<bool> any{false};
};

LifetimeWatch &lifetimeWatch()
{
    // Never destroyed: objects may go during static destruction.
    static LifetimeWatch *watch = new LifetimeWatch;
    return *watch;
}

} // namespace

void VLObjectLifetime::addHandler(Handler handler)
{
    LifetimeWatch &watch = lifetimeWatch();
    std::lock_guard lock(watch.mutex);
    const int count = watch.handlerCount.load();
    for (int i = 0; i < count; ++i)
        if (watch.handlers[size_t(i)].load() == handler)
            return;
    if (count >= int(watch.handlers.size()))
        return;
    watch.handlers[size_t(count)].store(handler);
    watch.handlerCount.store(count + 1);
}

void VLObjectLifetime::watch(const VLObject *object)
{
    if (!object)
        return;
    LifetimeWatch &watch = lifetimeWatch();
    std::lock_guard lock(watch.mutex);
    watch.watched.insert(static_cast<const QObject *>(object));
    watch.any.store(true);
    object->m_lifetimeWatched.store(true, std::memory_order_release);
}

void VLObjectLifetime::unwatch(const QObject *object)
{
    LifetimeWatch &watch = lifetimeWatch();
    if (!watch.any.load())
        return;
    std::lock_guard lock(watch.mutex);
    watch.watched.erase(object);
}

namespace {
// The collecting scope of this thread, if any.
thread_local VLObjectThreadHandover *t_handover = nullptr;
} // namespace

VLObjectThreadHandover::VLObjectThreadHandover()
    : m_outer(t_handover), m_open(m_outer ? m_outer->m_open : std::make_shared<std::atomic<bool>>(true))
{
    t_handover = this;
}

VLObjectThreadHandover::~VLObjectThreadHandover()
{
    t_handover = m_outer;
    if (!m_outer)
        m_open->store(false);
    if (m_outer)
        m_outer->m_objects.unite(m_objects);
}

void VLObjectThreadHandover::moveObjectsToThread(QThread *thread)
{
    for (const QObject *made : std::as_const(m_objects)) {
        auto *object = const_cast<QObject *>(made);
        if (!object->parent() && object->thread() != thread)
            object->moveToThread(thread);
    }
    m_objects.clear();
}

void VLObjectThreadHandover::objectMade(VLObject *object)
{
    if (VLObjectThreadHandover *scope = t_handover)
        scope->m_objects.insert(static_cast<const QObject *>(object));
}

void VLObjectThreadHandover::objectGone(VLObject *object)
{
    if (VLObjectThreadHandover *scope = t_handover)
        scope->m_objects.remove(static_cast<const QObject *>(object));
}

bool VLObjectThreadHandover::isCollecting()
{
    return t_handover != nullptr;
}

std::shared_ptr<const std::atomic<bool>> VLObjectThreadHandover::isolationToken()
{
    return t_handover ? t_handover->m_open : nullptr;
}

bool VLObjectThreadHandover::collected(const QObject *object)
{
    for (const VLObjectThreadHandover *scope = t_handover; scope; scope = scope->m_outer)
        if (scope->m_objects.contains(object))
            return true;
    return false;
}

VLObject::VLObject()
{
    VLObjectThreadHandover::objectMade(this);
}

VLObject::~VLObject()
{
    VLObjectThreadHandover::objectGone(this);
    // Most objects were never watched: they go without taking the lock.
    if (LifetimeWatch &watch = lifetimeWatch(); wasLifetimeWatched()) {
        bool watched = false;
        {
            std::lock_guard lock(watch.mutex);
            watched = watch.watched.erase(static_cast<const QObject *>(this)) > 0;
        }
        if (watched) {
            const int count = watch.handlerCount.load();
            for (int i = 0; i < count; ++i)
                if (const VLObjectLifetime::Handler handler = watch.handlers[size_t(i)].load())
                    handler(this);
        }
    }
    if (auto *pending = t_pendingChanges; pending && !pending->empty()) {
        pending->erase(std::remove_if(pending->begin(), pending->end(),
                                      [this](const PendingChange &change) { return change.object == this; }),
                       pending->end());
    }

    KVOState *state = m_kvo.exchange(nullptr, std::memory_order_acq_rel);
    if (!state)
        return;
    std::vector<Record> left;
    {
        std::lock_guard lock(state->lock());
        left.swap(state->records);
        state->byObserver.reset();
        state->holes = 0;
        state->count.store(KVOState::Dead, std::memory_order_release);
        state->removals.fetch_add(1, std::memory_order_acq_rel);
    }
    for (const Record &record : left) {
        if (const auto forwarder = record.forwarder()) {
            forwarder->end();
            forwarder->detach();
        }
    }
    // The observers forget this object; the centre drops its subscriptions here.
    for (const Record &record : left) {
        if (!record.isHole())
            record.forEachRegistration(
                [this](const Record &each) { each.target()->observationRemoved(this, each.keyPath()); });
    }
    state->release();
}

// --- Key-value coding -----------------------------------------------------------

QVariant VLObject::valueForKey(const QString &key) const
{
    const QMetaObject *meta = metaObject();
    const int index = meta->indexOfProperty(key.toUtf8().constData());
    if (index < 0)
        return valueForUndefinedKey(key);
    return meta->property(index).read(this);
}

void VLObject::setValueForKey(const QVariant &value, const QString &key)
{
    const QMetaObject *meta = metaObject();
    const int index = meta->indexOfProperty(key.toUtf8().constData());
    if (index < 0) {
        setValueForUndefinedKey(value, key);
        return;
    }
    const QMetaProperty property = meta->property(index);
    if (!property.isWritable()) {
        VLLogWarn(QStringLiteral("%1: the key %2 cannot be set").arg(description(), key));
        return;
    }
    if (!property.write(this, value)) {
        VLLogWarn(QStringLiteral("%1: a value of type %2 cannot be set for the key %3")
                      .arg(description(), QString::fromLatin1(value.typeName()), key));
    }
}

QVariant VLObject::valueForKeyPath(const QString &keyPath) const
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return valueForKey(keyPath);
    const VLObject *next = objectFromVariant(valueForKey(keyPath.left(dot)));
    if (!next)
        return QVariant();
    return next->valueForKeyPath(keyPath.mid(dot + 1));
}

void VLObject::setValueForKeyPath(const QVariant &value, const QString &keyPath)
{
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        setValueForKey(value, keyPath);
        return;
    }
    if (VLObject *next = objectFromVariant(valueForKey(keyPath.left(dot))))
        next->setValueForKeyPath(value, keyPath.mid(dot + 1));
}

QVariant VLObject::valueForUndefinedKey(const QString &key) const
{
    VLLogWarn(QStringLiteral("%1 has no value for the undefined key %2").arg(description(), key));
    return QVariant();
}

void VLObject::setValueForUndefinedKey(const QVariant &value, const QString &key)
{
    Q_UNUSED(value);
    VLLogWarn(QStringLiteral("%1 cannot set a value for the undefined key %2").arg(description(), key));
}

VLObject *VLObject::objectFromVariant(const QVariant &value)
{
    if (!value.isValid() || !(value.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return qobject_cast<VLObject *>(*static_cast<QObject *const *>(value.constData()));
}

QVariant VLObject::variantFromObject(VLObject *object)
{
    return QVariant::fromValue(object);
}

// --- Registration -----------------------------------------------------------------

VLObject::KVOState *VLObject::kvoState() const
{
    return m_kvo.load(std::memory_order_acquire);
}

VLObject::KVOState *VLObject::ensureKVOState()
{
    // A large map holds several of each per topic: keep them within their
    // allocation sizes.
    static_assert(sizeof(void *) != 8 || sizeof(Record) == 24);
    static_assert(sizeof(void *) != 8 || sizeof(KVOState) <= 56);
    KVOState *state = m_kvo.load(std::memory_order_acquire);
    if (state)
        return state;
    auto *made = new KVOState;
    if (m_kvo.compare_exchange_strong(state, made, std::memory_order_acq_rel))
        return made;
    delete made; // another thread was first
    return state;
}

void VLObject::addObserver(std::shared_ptr<VLKeyValueObserver> observer, const QString &keyPath, quint64 options,
                           void *context)
{
    if (!observer || keyPath.isEmpty()) {
        VLLogWarn(
            QStringLiteral("%1: ignored a registration without observer or key path (%2)").arg(description(), keyPath));
        return;
    }
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot >= 0 && keyPath.contains(KeySeparator)) {
        VLLogWarn(QStringLiteral("%1: ignored a registration of several keys with a dotted path (%2)")
                      .arg(description(), keyPath));
        return;
    }
    Record record;
    const InternedKey *key = internKey(keyPath);
    options &= Record::PathBit - 1;
    std::shared_ptr<PathForwarder> forwarder;
    if (dot >= 0) {
        forwarder = std::make_shared<PathForwarder>(observer, &key->text, internKeyPath(keyPath.left(dot)),
                                                    internKeyPath(keyPath.mid(dot + 1)), options, context, this);
        record.observer = forwarder;
    } else {
        record.observer = observer;
    }

    const quint32 kindNumber = registrationKindNumber({key, context, options | (forwarder ? Record::PathBit : 0)});
    KVOState *state = ensureKVOState();
    {
        std::lock_guard lock(state->lock());
        const quint64 serial = state->nextSerial++;
        record.set(serial, kindNumber);
        std::vector<Record> &records = state->records;
        Record *last = records.empty() ? nullptr : &records.back();
        if (!forwarder && !state->byObserver && last && !last->isHole() && last->observer.get() == observer.get()
            && !last->isPath() && size_t(last->registrations()) < LongestRun) {
            // The observer's latest registration here is the last one: this
            // one joins it in a run (see RegistrationKind).
            last->set(last->serial(), extendedRunKindNumber(quint32(last->packed & Record::KindMask), kindNumber,
                                                            quint32(serial - last->serial())));
            state->count.fetch_add(1, std::memory_order_release);
        } else {
            state->appendRecord(std::move(record), observer.get());
        }
    }
    if (forwarder)
        attachForwarder(forwarder);

    if (options & VLKeyValueObservingOptionInitial) {
        const auto initial = [&](const QString &path) {
            VLKeyValueChange change;
            if (options & VLKeyValueObservingOptionNew)
                change.newValue = valueForKeyPath(path);
            observer->observeValueForKeyPath(path, this, change, context);
        };
        if (key->members.empty())
            initial(keyPath);
        for (const QString *member : key->members)
            initial(*member);
    }
}

void VLObject::attachForwarder(const std::shared_ptr<PathForwarder> &forwarder)
{
    forwarder->detach();
    if (!forwarder->isActive())
        return;
    if (VLObject *child = objectFromVariant(valueForKey(forwarder->firstKey())))
        forwarder->attach(forwarder, child);
}

void VLObject::removeObserver(VLKeyValueObserver *observer, const QString &keyPath)
{
    if (!observer)
        return;
    Record removed;
    bool found = false;
    if (KVOState *state = kvoState()) {
        std::lock_guard lock(state->lock());
        found = state->take(observer, keyPath, &removed);
    }
    if (found) {
        if (const auto forwarder = removed.forwarder()) {
            forwarder->end();
            forwarder->detach();
        }
    } else {
        const VLLogger &logger = VLLogger::loggerNamed(className());
        VLLogAt(logger, VLLogLevel::Error,
                QStringLiteral("Error removing observer ") + observer->description() + QStringLiteral(" for key path ")
                    + keyPath);
        logStackTraceToLogAtLevel(40);
    }
    // `removed` keeps the observer alive through this call.
    observer->observationRemoved(this, keyPath);
}

const QString &VLObject::internedKeyPath(const QString &keyPath)
{
    return *internKeyPath(keyPath);
}

void VLObject::dropFinishedObservers()
{
    KVOState *state = kvoState();
    if (!state || state->count.load(std::memory_order_acquire) == 0)
        return;
    // Released after the lock: an observer's end may reach other objects.
    std::vector<std::shared_ptr<VLKeyValueObserver>> dropped;
    {
        std::lock_guard lock(state->lock());
        for (Record &record : state->records) {
            if (record.isHole() || record.isPath() || !record.observer->isFinished())
                continue;
            state->count.fetch_sub(record.registrations(), std::memory_order_release);
            dropped.push_back(std::move(record.observer));
        }
        if (dropped.empty())
            return;
        state->removals.fetch_add(1, std::memory_order_acq_rel);
        state->records.erase(std::remove_if(state->records.begin(), state->records.end(),
                                            [](const Record &record) { return record.isHole(); }),
                             state->records.end());
        state->holes = 0;
        if (state->byObserver)
            state->buildIndex();
    }
}

bool VLObject::hasObservers() const
{
    KVOState *state = kvoState();
    if (!state || state->count.load(std::memory_order_acquire) == 0)
        return false;
    // A registration whose observer has finished hears nothing again: it
    // stands only until this object goes, and observes nothing.
    std::lock_guard lock(state->lock());
    return std::any_of(state->records.cbegin(), state->records.cend(),
                       [](const Record &record) { return !record.isHole() && !record.target()->isFinished(); });
}

QStringList VLObject::observationInfo() const
{
    QStringList lines;
    KVOState *state = kvoState();
    if (!state)
        return lines;
    std::vector<Record> records;
    {
        std::lock_guard lock(state->lock());
        for (const Record &record : state->records) {
            if (!record.isHole())
                record.forEachRegistration([&records](Record &&each) { records.push_back(std::move(each)); });
        }
    }
    for (const Record &record : records) {
        lines << QStringLiteral("Observer: %1 Key path: %2 Options: %3")
                     .arg(record.target()->description(), record.keyPath())
                     .arg(record.options());
    }
    return lines;
}

// --- Announcing -------------------------------------------------------------------

void VLObject::willChangeValueForKey(const QString &key)
{
    announceWill(VLKeyValueChangeKind::Setting, {}, key);
}

void VLObject::didChangeValueForKey(const QString &key)
{
    announceDid(VLKeyValueChangeKind::Setting, {}, key);
}

QList<int> VLObject::singleIndexList(int index)
{
    constexpr int Shared = 64;
    static const std::array<QList<int>, Shared> lists = [] {
        std::array<QList<int>, Shared> made;
        for (int i = 0; i < Shared; ++i)
            made[i] = QList<int>{i};
        return made;
    }();
    if (index >= 0 && index < Shared)
        return lists[index];
    return QList<int>{index};
}

void VLObject::willChange(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    announceWill(kind, normalisedIndexes(indexes), key);
}

void VLObject::didChange(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    announceDid(kind, normalisedIndexes(indexes), key);
}

void VLObject::ownValueChangedForKey(const QString &, bool) {}

void VLObject::announceWill(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    if (m_observesOwnChanges)
        ownValueChangedForKey(key, true);
    KVOState *state = kvoState();
    if (!state || state->count.load(std::memory_order_acquire) == 0)
        return;
    KVOStateRef hold(state);
    QVarLengthArray<Record, 4> matching;
    quint32 removalsSeen = 0;
    {
        std::lock_guard lock(state->lock());
        for (const Record &record : state->records) {
            if (!record.isHole() && !record.isFinishedPlain())
                record.forEachMatching(key, [&matching](Record &&each) { matching.append(std::move(each)); });
        }
        removalsSeen = state->removals.load(std::memory_order_acquire);
    }
    if (matching.isEmpty())
        return;

    PendingChange pending;
    pending.object = this;
    pending.key = key;
    pending.entries.reserve(size_t(matching.size()));
    ValueCache values(this);
    for (const Record &record : matching) {
        const bool plainKey = !record.isPath();
        const quint64 options = record.options();
        QVariant oldValue;
        if ((options & VLKeyValueObservingOptionOld) && (!plainKey || wantsOld(kind))
            && state->stillRegistered(record.serial(), removalsSeen))
            oldValue = reportedValue(values, record.reportedPath(key), plainKey, kind, indexes);
        if (options & VLKeyValueObservingOptionPrior) {
            VLKeyValueChange change;
            change.kind = plainKey ? kind : VLKeyValueChangeKind::Setting;
            if (plainKey)
                change.indexes = indexes;
            change.oldValue = oldValue;
            change.isPrior = true;
            if (state->stillRegistered(record.serial(), removalsSeen))
                record.target()->observeValueForKeyPath(record.reportedPath(key), this, change, record.context());
        }
        pending.entries.emplace_back(record.serial(), std::move(oldValue));
    }
    if (state->isDead())
        return; // this object went during a prior notice
    if (auto *stack = pendingChanges())
        stack->push_back(std::move(pending));
}

void VLObject::announceDid(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    std::vector<std::pair<quint64, QVariant>> entries;
    bool matched = false;
    if (auto *stack = t_pendingChanges) {
        for (auto it = stack->rbegin(); it != stack->rend(); ++it) {
            if (it->object == this && it->key == key) {
                entries = std::move(it->entries);
                stack->erase(std::next(it).base());
                matched = true;
                break;
            }
        }
    }
    if (m_observesOwnChanges)
        ownValueChangedForKey(key, false);
    KVOState *state = kvoState();
    if (!state || state->count.load(std::memory_order_acquire) == 0)
        return;
    KVOStateRef hold(state);

    // The registrations still standing, each with its old value.
    QVarLengthArray<std::pair<Record, QVariant>, 4> calls;
    quint32 removalsSeen = 0;
    {
        std::lock_guard lock(state->lock());
        if (matched) {
            for (auto &entry : entries) {
                Record record;
                if (state->find(entry.first, &record))
                    calls.append({std::move(record), std::move(entry.second)});
            }
        } else {
            // A did-change without its will-change: no old values to report.
            for (const Record &record : state->records) {
                if (!record.isHole() && !record.isFinishedPlain())
                    record.forEachMatching(key, [&calls](Record &&each) {
                        calls.append({std::move(each), QVariant()});
                    });
            }
        }
        removalsSeen = state->removals.load(std::memory_order_acquire);
    }

    ValueCache values(this);
    for (auto &call : calls) {
        const Record &record = call.first;
        if (!state->stillRegistered(record.serial(), removalsSeen))
            continue;
        const bool plainKey = !record.isPath();
        const quint64 options = record.options();
        if (!plainKey)
            attachForwarder(record.forwarder());
        VLKeyValueChange change;
        change.kind = plainKey ? kind : VLKeyValueChangeKind::Setting;
        if (plainKey)
            change.indexes = indexes;
        if (options & VLKeyValueObservingOptionOld)
            change.oldValue = std::move(call.second);
        if ((options & VLKeyValueObservingOptionNew) && (!plainKey || wantsNew(kind)))
            change.newValue = reportedValue(values, record.reportedPath(key), plainKey, kind, indexes);
        record.target()->observeValueForKeyPath(record.reportedPath(key), this, change, record.context());
    }
}

// --- Events and diagnostics -------------------------------------------------------

void VLObject::raiseWindowsStyleEventWithName(const QString &name)
{
    willChangeValueForKey(name);
    didChangeValueForKey(name);
}

QString VLObject::pointerString() const
{
    return pointerString(this);
}

QString VLObject::pointerString(const void *address)
{
    return QString::asprintf("%p", address);
}

void VLObject::logStackTraceToLogAtLevel(int level) const
{
    VLLogLevel logLevel;
    // The trace is appended, never used as a format.
    if (const VLLogger *logger = stackTraceLogger(className(), level, &logLevel))
        logger->log(logLevel, QStringLiteral("Stack trace \n") + VLStackTrace::currentStackTrace(), __FILE__, __LINE__,
                    __func__);
}

void VLObject::logStackTraceToLogAtLevel(const VLException &exception, int level)
{
    VLLogLevel logLevel;
    if (const VLLogger *logger = stackTraceLogger(QStringLiteral("VLException"), level, &logLevel))
        logger->log(logLevel, QStringLiteral("Stack trace \n") + exception.callStackSymbols().join(QLatin1Char('\n')),
                    __FILE__, __LINE__, __func__);
}

QString VLObject::description() const
{
    return QStringLiteral("<%1: %2>").arg(className(), pointerString());
}

QString VLObject::className() const
{
    return QString::fromLatin1(metaObject()->className());
}
