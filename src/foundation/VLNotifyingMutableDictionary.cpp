/*
 * Stores values by key and passes each change on to an optional delegate. The map is changed
 * first, so a delegate that reads it back sees the new state.
 */
#include "foundation/VLNotifyingMutableDictionary.h"

#include "foundation/VLXMLValueClasses.h"
#include "platform/VLLogger.h"

VL_LOGGER(VLNotifyingMutableDictionary)

std::shared_ptr<VLNotifyingMutableDictionary> VLNotifyingMutableDictionary::initWithCapacity(qsizetype capacity)
{
    // A map keeps no spare room; the capacity is only a hint.
    Q_UNUSED(capacity)
    return std::make_shared<VLNotifyingMutableDictionary>();
}

void VLNotifyingMutableDictionary::setObject(const QVariant &object, const QString &key)
{
    VLLogDebug(QStringLiteral("Setting key %1 to have value %2").arg(key, VLXMLValueClasses::description(object)));
    m_dictionary.insert(key, object);
    if (const auto d = delegate())
        d->setObject(object, key, this);
}

// The delegate is told even when the key was not present.
void VLNotifyingMutableDictionary::removeObjectForKey(const QString &key)
{
    VLLogDebug(QStringLiteral("Removing object for key %1").arg(key));
    m_dictionary.remove(key);
    if (const auto d = delegate())
        d->removeObjectForKey(key, this);
}

// Returns a counted copy, so the delegate stays alive during a callback even if it is replaced
// meanwhile. The lock is already released by then, so the callback may call setDelegate.
std::shared_ptr<VLNotifyingMutableDictionaryDelegate> VLNotifyingMutableDictionary::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_delegate;
}

void VLNotifyingMutableDictionary::setDelegate(std::shared_ptr<VLNotifyingMutableDictionaryDelegate> delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = std::move(delegate);
}
