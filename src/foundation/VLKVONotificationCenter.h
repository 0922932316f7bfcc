#pragma once

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <memory>
#include <mutex>

class QObject;
class VLKVOHandler;
class VLKVObservation;
class VLObject;

// The registry of every subscription made through VLObject's subscription
// members: by observed object and by observer, each in registration order,
// keyed by the object's address.  It owns the subscriptions; it takes no
// part in delivering changes.  One per process (defaultCenter()); every
// operation holds one recursive lock, because removing an observer's
// subscriptions unregisters each of them again on the same thread.
class VLKVONotificationCenter
{
public:
    VLKVONotificationCenter();
    ~VLKVONotificationCenter();
    VLKVONotificationCenter(const VLKVONotificationCenter &) = delete;
    VLKVONotificationCenter &operator=(const VLKVONotificationCenter &) = delete;

    // Made on first use, without a lock; lives until the process ends.
    static VLKVONotificationCenter *defaultCenter();

    void registerObservation(const std::shared_ptr<VLKVObservation> &observation, const VLObject *object);
    // By identity; an observation that is not registered changes nothing.
    void unregisterObservation(const VLKVObservation *observation, const VLObject *object);
    // The object's subscriptions by that observer with an equal key path and the
    // same handler (none matches the block form), in registration order.
    QList<std::shared_ptr<VLKVObservation>> observationsForObject(const VLObject *object, const QObject *observer,
                                                                  const QString &keyPath,
                                                                  const VLKVOHandler *selector) const;
    // Ends every subscription the observer made, on whatever object.
    void removeObserver(const QObject *observer);
    // A snapshot; empty when the object has no entry.
    QList<std::shared_ptr<VLKVObservation>> allObservationsForObject(const VLObject *object) const;
    QList<std::shared_ptr<VLKVObservation>> allObservationsForObserver(const QObject *observer) const;

    // "<%@ %p ivars:\n    Observing Objects: %@\n"
    QString description() const;

private:
    void observerDestroyed(const QObject *observer);
    // Watches the observer's end: a model object through VLObjectLifetime, any
    // other QObject through its destroyed() signal.
    void watchObserver(QObject *observer);
    void unwatchObserver(const QObject *observer);
    static void observerObjectGone(const QObject *observer);

    mutable std::recursive_mutex m_lock;
    QHash<const VLObject *, QList<std::shared_ptr<VLKVObservation>>> m_observedObjects;
    QHash<const QObject *, QList<std::shared_ptr<VLKVObservation>>> m_observerObjects;
    // One watch per observer, so that a destroyed observer's subscriptions go.
    QHash<const QObject *, QMetaObject::Connection> m_observerWatches;
};
