/*
 * Passes key changes from observed targets on to one observer through a shared forwarder. A
 * registration carries its handler as the context pointer, so a change goes from the target to
 * observeValueForKeyPath, which checks that the observer still lives, and then to the handler's
 * invoke. After end() nothing more is passed on.
 */
#include "foundation/VLKVOKeyForwarder.h"

// Gives std::make_shared a type it can construct, since the forwarder's own constructor is
// private.
struct VLKVOKeyForwarder::Made final : VLKVOKeyForwarder
{};

VLKVOForwardedKeys::VLKVOForwardedKeys(const QList<Key> &keys) : m_keys(keys)
{
    QStringList names;
    names.reserve(keys.size());
    for (const Key &each : keys)
        names.append(each.key);
    m_path = names.join(QLatin1Char('|'));
}

void VLKVOForwardedKeys::invoke(QObject *observer, const QString &keyPath, VLObject *object,
                                const VLKeyValueChange &change) const
{
    // Handlers are looked up by single key, not by the joined path: for "a|b", a change of b runs
    // only b's handler.
    for (const Key &each : m_keys) {
        if (each.key == keyPath) {
            each.handler->invoke(observer, keyPath, object, change);
            return;
        }
    }
}

namespace {
// A count rather than a flag, so nested scopes on one thread end only with the outermost.
thread_local int t_targetsGoing = 0;
} // namespace

VLKVOKeyForwarder::TargetsGoing::TargetsGoing()
{
    ++t_targetsGoing;
}

VLKVOKeyForwarder::TargetsGoing::~TargetsGoing()
{
    --t_targetsGoing;
}

bool VLKVOKeyForwarder::keysNeedRemoving()
{
    return t_targetsGoing == 0;
}

std::shared_ptr<VLKVOKeyForwarder> VLKVOKeyForwarder::forObserver(QObject *observer)
{
    std::shared_ptr<VLKVOKeyForwarder> forwarder = std::make_shared<Made>();
    forwarder->m_observer = observer;
    if (!observer)
        return forwarder;
    forwarder->m_observerClassName = observer->metaObject()->className();
    if (auto *object = qobject_cast<VLObject *>(observer)) {
        // Expired when no shared_ptr owns the observer, for example while its constructor still
        // runs; the QPointer then guards it instead.
        forwarder->m_sharedObserver = object->weak_from_this();
        forwarder->m_observerIsShared = !forwarder->m_sharedObserver.expired();
    }
    if (!forwarder->m_observerIsShared)
        forwarder->m_observerGuard = observer;
    return forwarder;
}

void VLKVOKeyForwarder::addObserver(VLObject *target, const QString &keyPath, const VLKVOForwardedHandler &handler,
                                    quint64 options)
{
    if (!target || isEnded())
        return;
    // Only the handler's address is passed, so the handler must outlive the registration. The
    // pointer is converted from the base type because observeValueForKeyPath casts it back to
    // exactly that type.
    target->addObserver(shared_from_this(), keyPath, options, const_cast<void *>(static_cast<const void *>(&handler)));
}

void VLKVOKeyForwarder::removeObserver(VLObject *target, const QString &keyPath)
{
    if (target)
        target->removeObserver(this, keyPath);
}

void VLKVOKeyForwarder::observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                               void *context)
{
    if (isEnded() || !m_observer || !context)
        return;
    // Holds a shared observer for the length of the call.
    std::shared_ptr<VLObject> observerAlive;
    if (m_observerIsShared) {
        observerAlive = m_sharedObserver.lock();
        if (!observerAlive)
            return;
    } else if (m_observerGuard.isNull()) {
        return;
    }
    static_cast<const VLKVOForwardedHandler *>(context)->invoke(m_observer, keyPath, object, change);
}

QString VLKVOKeyForwarder::description() const
{
    return QStringLiteral("<key forwarder %1 for %2 %3>")
        .arg(VLObject::pointerString(this), QString::fromLatin1(m_observerClassName),
             VLObject::pointerString(m_observer));
}
