/*
 * Files each subscription under two keys, the observed object's address and the observer's, and
 * keeps both registries in step. The first subscription of an observer also starts a watch on its
 * end, and the last one to go stops it. Bulk removal, whether asked for or caused by a destroyed
 * observer, does not edit the registries directly: it calls removeObserver on each target, which
 * comes back through unregisterObservation. Those loops therefore walk copies of the lists.
 */
#include "foundation/VLKVONotificationCenter.h"

#include "foundation/VLKVObservation.h"
#include "platform/VLLogger.h"
#include "platform/VLObject.h"
#include "platform/VLObjectLifetime.h"

#include <QObject>
#include <algorithm>
#include <atomic>

VL_LOGGER(VLKVONotificationCenter)

namespace {

std::atomic<VLKVONotificationCenter *> s_defaultCenter{nullptr};

bool sameSelector(const VLKVOHandler *a, const VLKVOHandler *b)
{
    // Two nulls are both the block form and match; a null never equals a real handler.
    if (!a || !b)
        return a == b;
    return a->isSameHandler(*b);
}

// Removes `observation` from the array under `key`, and the array with its key
// when it becomes empty.  Returns whether it was there.
template <class Key>
bool removeFrom(QHash<Key, QList<std::shared_ptr<VLKVObservation>>> &registry, Key key,
                const VLKVObservation *observation, bool *nowEmpty)
{
    *nowEmpty = false;
    auto it = registry.find(key);
    if (it == registry.end())
        return false;
    auto &list = it.value();
    // The latest first: a subscription usually ends soon after it was made,
    // or in the reverse order of making.
    auto found = list.end();
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (it->get() == observation) {
            found = it;
            break;
        }
    }
    if (found == list.end())
        return false;
    list.erase(found);
    // An emptied list goes with its key, so the next registration under that key starts at size 1
    // again and sets up a new watch. Here "it" is the registry's iterator once more, not the
    // loop's.
    if (list.isEmpty()) {
        registry.erase(it);
        *nowEmpty = true;
    }
    return true;
}

} // namespace

VLKVONotificationCenter::VLKVONotificationCenter() = default;

VLKVONotificationCenter::~VLKVONotificationCenter()
{
    std::lock_guard lock(m_lock);
    // The connections have no context object and their lambdas hold this centre, so one left
    // standing would call into a destroyed centre when its observer dies.
    for (const auto &connection : std::as_const(m_observerWatches))
        QObject::disconnect(connection);
}

VLKVONotificationCenter *VLKVONotificationCenter::defaultCenter()
{
    VLKVONotificationCenter *center = s_defaultCenter.load(std::memory_order_acquire);
    if (center)
        return center;
    auto *made = new VLKVONotificationCenter;
    // Several threads may each build a centre, but only one is stored. On failure the exchange
    // loads the stored pointer into center, which is then returned.
    if (s_defaultCenter.compare_exchange_strong(center, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return made;
    delete made; // another thread stored its centre first
    return center;
}

void VLKVONotificationCenter::registerObservation(const std::shared_ptr<VLKVObservation> &observation,
                                                  const VLObject *object)
{
    if (!observation)
        return;
    QObject *observer = observation->observer();
    const QObject *observerKey = observer;
    std::lock_guard lock(m_lock);
    m_observedObjects[object].append(observation);
    auto &byObserver = m_observerObjects[observerKey];
    byObserver.append(observation);
    // Watched once, at the first subscription: a second one by the same observer finds size 2 and
    // adds no further watch.
    if (byObserver.size() == 1 && observer)
        watchObserver(observer);
}

void VLKVONotificationCenter::unregisterObservation(const VLKVObservation *observation, const VLObject *object)
{
    if (!observation)
        return;
    // Read before anything is erased, since the registries may hold the last references to the
    // observation.
    const QObject *observerKey = observation->observer();
    std::lock_guard lock(m_lock);
    bool nowEmpty = false;
    // Registered for another object: not this one's to remove.
    if (!removeFrom(m_observedObjects, object, observation, &nowEmpty))
        return;
    if (removeFrom(m_observerObjects, observerKey, observation, &nowEmpty) && nowEmpty)
        unwatchObserver(observerKey);
}

void VLKVONotificationCenter::watchObserver(QObject *observer)
{
    // The default centre hears of model objects from their destructor.
    if (this == s_defaultCenter.load(std::memory_order_acquire)) {
        if (const auto *object = qobject_cast<VLObject *>(observer)) {
            // The handler is static and goes to the default centre, so one installation per
            // process serves every model object watched this way, and any other centre has to use
            // destroyed() instead.
            static std::once_flag installed;
            std::call_once(installed, [] { VLObjectLifetime::addHandler(&observerObjectGone); });
            VLObjectLifetime::watch(object);
            return;
        }
    }
    const QObject *observerKey = observer;
    m_observerWatches.insert(observerKey, QObject::connect(observer, &QObject::destroyed,
                                                           [this, observerKey] { observerDestroyed(observerKey); }));
}

void VLKVONotificationCenter::unwatchObserver(const QObject *observer)
{
    // A stored connection tells which kind of watch was made, so the observer is not dereferenced
    // here; it may already be partly destroyed and serves only as an address.
    const auto watch = m_observerWatches.find(observer);
    if (watch != m_observerWatches.end()) {
        QObject::disconnect(watch.value());
        m_observerWatches.erase(watch);
    } else {
        VLObjectLifetime::unwatch(observer);
    }
}

void VLKVONotificationCenter::observerObjectGone(const QObject *observer)
{
    if (VLKVONotificationCenter *center = s_defaultCenter.load(std::memory_order_acquire))
        center->observerDestroyed(observer);
}

QList<std::shared_ptr<VLKVObservation>> VLKVONotificationCenter::observationsForObject(
    const VLObject *object, const QObject *observer, const QString &keyPath, const VLKVOHandler *selector) const
{
    QList<std::shared_ptr<VLKVObservation>> matching;
    std::lock_guard lock(m_lock);
    const auto it = m_observedObjects.constFind(object);
    if (it == m_observedObjects.constEnd())
        return matching;
    // The same observer, key path and handler may be registered more than once; each such
    // duplicate is returned.
    for (const auto &observation : it.value()) {
        if (observation->observer() == observer && observation->keyPath() == keyPath
            && sameSelector(observation->selector(), selector))
            matching.append(observation);
    }
    return matching;
}

void VLKVONotificationCenter::removeObserver(const QObject *observer)
{
    std::lock_guard lock(m_lock);
    // A copy: each removal unregisters from the array being walked.
    const auto observations = m_observerObjects.value(observer);
    // With two observations, the first removal shortens the stored list; the second empties it,
    // which drops the key and ends the watch.
    for (const auto &observation : observations)
        observation->target()->removeObserver(observation.get(), observation->keyPath());
}

QList<std::shared_ptr<VLKVObservation>> VLKVONotificationCenter::allObservationsForObject(const VLObject *object) const
{
    std::lock_guard lock(m_lock);
    return m_observedObjects.value(object);
}

QList<std::shared_ptr<VLKVObservation>> VLKVONotificationCenter::allObservationsForObserver(
    const QObject *observer) const
{
    std::lock_guard lock(m_lock);
    return m_observerObjects.value(observer);
}

QString VLKVONotificationCenter::description() const
{
    std::lock_guard lock(m_lock);
    QString objects = QStringLiteral("{\n");
    // Objects come in hash order, which is not fixed, while the entries of one object keep their
    // registration order.
    for (auto it = m_observedObjects.constBegin(); it != m_observedObjects.constEnd(); ++it) {
        objects += QStringLiteral("    \"%1\" = (\n").arg(VLObject::pointerString(it.key()));
        QStringList entries;
        for (const auto &observation : it.value())
            entries << QStringLiteral("        ") + observation->description();
        objects += entries.join(QStringLiteral(",\n")) + QStringLiteral("\n    );\n");
    }
    objects += QLatin1Char('}');
    return QStringLiteral("<%1 %2 ivars:\n    Observing Objects: %3\n")
        .arg(QStringLiteral("VLKVONotificationCenter"), VLObject::pointerString(this), objects);
}

void VLKVONotificationCenter::observerDestroyed(const QObject *observerKey)
{
    std::lock_guard lock(m_lock);
    // This copy also keeps the observations alive while their entries are erased below.
    const auto observations = m_observerObjects.value(observerKey);
    if (observations.isEmpty())
        return;
    QStringList what;
    for (const auto &observation : observations) {
        what << QStringLiteral("%1 of %2").arg(observation->keyPath(), VLObject::pointerString(observation->target()));
    }
    // The class name comes from the observation, because the observer is no longer a whole object;
    // its key is printed only as an address.
    VLLogWarn(QStringLiteral("Observer %1 %2 was destroyed while still observing; dropping its observations: %3")
                  .arg(QString::fromLatin1(observations.first()->observerClassName()),
                       VLObject::pointerString(observerKey), what.join(QStringLiteral(", "))));
    for (const auto &observation : observations)
        observation->target()->removeObserver(observation.get(), observation->keyPath());
}
