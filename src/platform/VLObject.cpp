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
#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_set>
#include <vector>

VL_LOGGER(VLObject)

// One registration of an observer for a key path on this object.  A dotted path
// ("a.b.c") is watched in two parts: this object's key "a" directly, and the
// rest ("b.c") on the current value of "a" through a forwarder that is moved to
// the new value whenever "a" changes.
struct VLObject::Registration
{
    std::shared_ptr<VLKeyValueObserver> observer;
    QString keyPath;
    QString firstKey;
    QString restPath; // empty for a plain key
    quint64 options = 0;
    void *context = nullptr;
    VLObject *owner = nullptr;
    std::atomic<bool> active{true};
    std::shared_ptr<PathForwarder> forwarder; // dotted paths only
};

struct VLObject::KVOState
{
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Registration>> registrations; // in registration order
    std::atomic<int> count{0};
};

// Passes the changes of the rest of a dotted path, seen on the current middle
// object, to the registration's observer as changes of the whole path on the
// owner.
class VLObject::PathForwarder : public VLKeyValueObserver
{
public:
    explicit PathForwarder(const std::shared_ptr<Registration> &registration)
        : m_registration(registration)
    {
    }

    void observeValueForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, void *) override
    {
        const std::shared_ptr<Registration> registration = m_registration.lock();
        if (!registration || !registration->active.load(std::memory_order_acquire))
            return;
        registration->observer->observeValueForKeyPath(registration->keyPath, registration->owner, change,
                                                       registration->context);
    }

    void observationRemoved(VLObject *object, const QString &) override
    {
        std::lock_guard lock(m_mutex);
        if (m_attachedTo == object)
            m_attachedTo = nullptr;
    }

    QString description() const override
    {
        const std::shared_ptr<Registration> registration = m_registration.lock();
        return QStringLiteral("<path forwarder %1 for %2>")
            .arg(VLObject::pointerString(this),
                 registration ? registration->keyPath + QStringLiteral(" of ") + registration->observer->description()
                              : QStringLiteral("(ended registration)"));
    }

    void attach(const std::shared_ptr<PathForwarder> &self, VLObject *child, const Registration &registration)
    {
        {
            std::lock_guard lock(m_mutex);
            m_attachedTo = child;
        }
        constexpr quint64 passed = VLKeyValueObservingOptionNew | VLKeyValueObservingOptionOld
            | VLKeyValueObservingOptionPrior;
        child->addObserver(self, registration.restPath, registration.options & passed);
    }

    void detach(const QString &restPath)
    {
        VLObject *child = nullptr;
        {
            std::lock_guard lock(m_mutex);
            child = m_attachedTo;
            m_attachedTo = nullptr;
        }
        // Not under our lock: the removal calls observationRemoved() back.
        if (child)
            child->removeObserver(this, restPath);
    }

private:
    std::weak_ptr<Registration> m_registration;
    std::mutex m_mutex;
    VLObject *m_attachedTo = nullptr; // cleared when that object goes away
};

namespace {

// A will-change waiting for its did-change.  Kept per thread, because a change
// is announced and completed on one thread.
struct PendingChange
{
    const VLObject *object = nullptr;
    QString key;
    std::vector<std::pair<std::shared_ptr<void>, QVariant>> entries; // registration, old value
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
    : m_depth(t_pendingChanges ? t_pendingChanges->size() : 0)
    , m_uncaught(std::uncaught_exceptions())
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
    explicit ValueCache(const VLObject *object)
        : m_object(object)
    {
    }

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
    const QVariantList list = whole.metaType().id() == QMetaType::QVariantList ? whole.toList()
                                                                              : whole.value<QVariantList>();
    for (int index : indexes) {
        if (index >= 0 && index < list.size())
            members << list.at(index);
    }
    return members;
}

QList<int> normalisedIndexes(QList<int> indexes)
{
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
    case 10: return VLLogLevel::Debug;
    case 20: return VLLogLevel::Info;
    case 30: return VLLogLevel::Warn;
    case 40: return VLLogLevel::Error;
    case 50: return VLLogLevel::Fatal;
    default: *known = false; return VLLogLevel::Off;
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
    : m_outer(t_handover)
{
    t_handover = this;
}

VLObjectThreadHandover::~VLObjectThreadHandover()
{
    t_handover = m_outer;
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
    if (LifetimeWatch &watch = lifetimeWatch(); watch.any.load(std::memory_order_relaxed)) {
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
    std::vector<std::shared_ptr<Registration>> left;
    {
        std::lock_guard lock(state->mutex);
        left.swap(state->registrations);
        state->count.store(0);
    }
    for (const auto &registration : left) {
        registration->active.store(false, std::memory_order_release);
        if (registration->forwarder)
            registration->forwarder->detach(registration->restPath);
    }
    // The observers forget this object; the centre drops its subscriptions here.
    for (const auto &registration : left)
        registration->observer->observationRemoved(this, registration->keyPath);
    delete state;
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
        VLLogWarn(QStringLiteral("%1: ignored a registration without observer or key path (%2)")
                      .arg(description(), keyPath));
        return;
    }
    auto registration = std::make_shared<Registration>();
    registration->observer = observer;
    registration->keyPath = keyPath;
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    registration->firstKey = dot < 0 ? keyPath : keyPath.left(dot);
    if (dot >= 0)
        registration->restPath = keyPath.mid(dot + 1);
    registration->options = options;
    registration->context = context;
    registration->owner = this;
    if (!registration->restPath.isEmpty())
        registration->forwarder = std::make_shared<PathForwarder>(registration);

    KVOState *state = ensureKVOState();
    {
        std::lock_guard lock(state->mutex);
        state->registrations.push_back(registration);
        state->count.fetch_add(1, std::memory_order_release);
    }
    if (registration->forwarder)
        attachForwarder(registration);

    if (options & VLKeyValueObservingOptionInitial) {
        VLKeyValueChange change;
        if (options & VLKeyValueObservingOptionNew)
            change.newValue = valueForKeyPath(keyPath);
        observer->observeValueForKeyPath(keyPath, this, change, context);
    }
}

void VLObject::attachForwarder(const std::shared_ptr<Registration> &registration)
{
    registration->forwarder->detach(registration->restPath);
    if (!registration->active.load(std::memory_order_acquire))
        return;
    if (VLObject *child = objectFromVariant(valueForKey(registration->firstKey)))
        registration->forwarder->attach(registration->forwarder, child, *registration);
}

void VLObject::removeObserver(VLKeyValueObserver *observer, const QString &keyPath)
{
    if (!observer)
        return;
    std::shared_ptr<Registration> removed;
    if (KVOState *state = kvoState()) {
        std::lock_guard lock(state->mutex);
        auto &registrations = state->registrations;
        for (auto it = registrations.rbegin(); it != registrations.rend(); ++it) {
            if ((*it)->observer.get() == observer && (*it)->keyPath == keyPath) {
                removed = *it;
                registrations.erase(std::next(it).base());
                state->count.fetch_sub(1, std::memory_order_release);
                break;
            }
        }
    }
    if (removed) {
        removed->active.store(false, std::memory_order_release);
        if (removed->forwarder)
            removed->forwarder->detach(removed->restPath);
    } else {
        const VLLogger &logger = VLLogger::loggerNamed(className());
        VLLogAt(logger, VLLogLevel::Error,
                QStringLiteral("Error removing observer ") + observer->description()
                    + QStringLiteral(" for key path ") + keyPath);
        logStackTraceToLogAtLevel(40);
    }
    // `removed` keeps the observer alive through this call.
    observer->observationRemoved(this, keyPath);
}

bool VLObject::hasObservers() const
{
    const KVOState *state = kvoState();
    return state && state->count.load(std::memory_order_acquire) > 0;
}

QStringList VLObject::observationInfo() const
{
    QStringList lines;
    const KVOState *state = kvoState();
    if (!state)
        return lines;
    std::vector<std::shared_ptr<Registration>> registrations;
    {
        std::lock_guard lock(state->mutex);
        registrations = state->registrations;
    }
    for (const auto &registration : registrations) {
        lines << QStringLiteral("Observer: %1 Key path: %2 Options: %3")
                     .arg(registration->observer->description(), registration->keyPath)
                     .arg(registration->options);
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

void VLObject::willChange(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    announceWill(kind, normalisedIndexes(indexes), key);
}

void VLObject::didChange(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    announceDid(kind, normalisedIndexes(indexes), key);
}

void VLObject::ownValueChangedForKey(const QString &, bool)
{
}

void VLObject::announceWill(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    if (m_observesOwnChanges)
        ownValueChangedForKey(key, true);
    KVOState *state = kvoState();
    if (!state || state->count.load(std::memory_order_acquire) == 0)
        return;
    std::vector<std::shared_ptr<Registration>> matching;
    {
        std::lock_guard lock(state->mutex);
        for (const auto &registration : state->registrations) {
            if (registration->firstKey == key)
                matching.push_back(registration);
        }
    }
    if (matching.empty())
        return;

    PendingChange pending;
    pending.object = this;
    pending.key = key;
    pending.entries.reserve(matching.size());
    ValueCache values(this);
    for (const auto &registration : matching) {
        const bool plainKey = registration->restPath.isEmpty();
        QVariant oldValue;
        if ((registration->options & VLKeyValueObservingOptionOld) && (!plainKey || wantsOld(kind)))
            oldValue = reportedValue(values, registration->keyPath, plainKey, kind, indexes);
        if (registration->options & VLKeyValueObservingOptionPrior) {
            VLKeyValueChange change;
            change.kind = plainKey ? kind : VLKeyValueChangeKind::Setting;
            if (plainKey)
                change.indexes = indexes;
            change.oldValue = oldValue;
            change.isPrior = true;
            if (registration->active.load(std::memory_order_acquire))
                registration->observer->observeValueForKeyPath(registration->keyPath, this, change,
                                                               registration->context);
        }
        pending.entries.emplace_back(registration, std::move(oldValue));
    }
    if (auto *stack = pendingChanges())
        stack->push_back(std::move(pending));
}

void VLObject::announceDid(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key)
{
    std::vector<std::pair<std::shared_ptr<void>, QVariant>> entries;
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
    if (!matched) {
        // A did-change without its will-change: no old values to report.
        KVOState *state = kvoState();
        if (!state || state->count.load(std::memory_order_acquire) == 0)
            return;
        std::lock_guard lock(state->mutex);
        for (const auto &registration : state->registrations) {
            if (registration->firstKey == key)
                entries.emplace_back(registration, QVariant());
        }
    }

    ValueCache values(this);
    for (auto &entry : entries) {
        const auto registration = std::static_pointer_cast<Registration>(entry.first);
        if (!registration->active.load(std::memory_order_acquire))
            continue;
        const bool plainKey = registration->restPath.isEmpty();
        if (!plainKey)
            attachForwarder(registration);
        VLKeyValueChange change;
        change.kind = plainKey ? kind : VLKeyValueChangeKind::Setting;
        if (plainKey)
            change.indexes = indexes;
        if (registration->options & VLKeyValueObservingOptionOld)
            change.oldValue = std::move(entry.second);
        if ((registration->options & VLKeyValueObservingOptionNew) && (!plainKey || wantsNew(kind)))
            change.newValue = reportedValue(values, registration->keyPath, plainKey, kind, indexes);
        registration->observer->observeValueForKeyPath(registration->keyPath, this, change, registration->context);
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
        logger->log(logLevel, QStringLiteral("Stack trace \n") + VLStackTrace::currentStackTrace(), __FILE__,
                    __LINE__, __func__);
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
