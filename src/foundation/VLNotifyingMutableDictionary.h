/*
 * Keeps a string-keyed map of QVariants and declares the interface a delegate implements to hear
 * of changes. The two changing methods mirror the delegate's two callbacks, which also receive the
 * store itself, so one delegate can serve several stores. The inline readers go straight to the
 * map.
 */
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>

class VLNotifyingMutableDictionary;

// Told after every change of a VLNotifyingMutableDictionary, on the thread
// that changed it.
class VLNotifyingMutableDictionaryDelegate
{
public:
    virtual ~VLNotifyingMutableDictionaryDelegate() = default;
    virtual void setObject(const QVariant &object, const QString &key, VLNotifyingMutableDictionary *dictionary) = 0;
    virtual void removeObjectForKey(const QString &key, VLNotifyingMutableDictionary *dictionary) = 0;
};

// A keyed store that reports each change to its delegate.
class VLNotifyingMutableDictionary
{
public:
    static std::shared_ptr<VLNotifyingMutableDictionary> initWithCapacity(qsizetype capacity);

    qsizetype count() const { return m_dictionary.size(); }
    // A missing key gives an invalid QVariant, just like a key stored with an invalid value;
    // keyEnumerator() tells the two apart.
    QVariant objectForKey(const QString &key) const { return m_dictionary.value(key); }
    // A separate list in ascending key order, so it stays intact when the store changes during a
    // walk.
    QList<QString> keyEnumerator() const { return m_dictionary.keys(); }
    // Refers to the live map, so later changes show through it and it must not outlive the store.
    const QVariantMap &dictionary() const { return m_dictionary; }

    void setObject(const QVariant &object, const QString &key);
    void removeObjectForKey(const QString &key);

    std::shared_ptr<VLNotifyingMutableDictionaryDelegate> delegate() const;
    void setDelegate(std::shared_ptr<VLNotifyingMutableDictionaryDelegate> delegate);

private:
    QVariantMap m_dictionary;
    // Mutable so that const methods can lock it; the inline readers of m_dictionary take no lock.
    mutable std::mutex m_delegateMutex;
    std::shared_ptr<VLNotifyingMutableDictionaryDelegate> m_delegate;
};
