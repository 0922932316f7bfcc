#pragma once

#include "platform/VLNotification.h"

#include <functional>
#include <memory>

class QObject;

// What `addObserver` hands back; removes exactly that registration.
class VLObserverToken
{
public:
    VLObserverToken() = default;
    bool isValid() const { return m_id != 0; }
    quint64 id() const { return m_id; }
    bool operator==(const VLObserverToken &other) const { return m_id == other.m_id; }

private:
    friend class VLNotificationCenter;
    explicit VLObserverToken(quint64 id) : m_id(id) {}
    quint64 m_id = 0;
};

// Named notifications delivered synchronously, on the posting thread, to every
// handler registered for the name (or for any name) and the sender (or for any
// sender), in the order of registration.
//
// Registration and removal may happen on any thread.  A post works on a
// snapshot of the matching registrations, so handlers may add and remove
// observers freely; one removed meanwhile is skipped.  A QObject observer is
// forgotten when it is destroyed and never called afterwards.
class VLNotificationCenter
{
public:
    using Handler = std::function<void(const VLNotification &)>;

    VLNotificationCenter();
    ~VLNotificationCenter();
    VLNotificationCenter(const VLNotificationCenter &) = delete;
    VLNotificationCenter &operator=(const VLNotificationCenter &) = delete;

    static VLNotificationCenter &defaultCenter();

    // `name` empty: every name.  `sender` null: any sender.  `observer` may be
    // null; the registration is then removed only through its token.
    VLObserverToken addObserver(QObject *observer, const QString &name, const QObject *sender, Handler handler);

    // A member function of the observer as handler.
    template <class T>
    VLObserverToken addObserver(T *observer, void (T::*method)(const VLNotification &), const QString &name,
                                const QObject *sender = nullptr)
    {
        return addObserver(static_cast<QObject *>(observer), name, sender,
                           [observer, method](const VLNotification &n) { (observer->*method)(n); });
    }
    template <class T>
    VLObserverToken addObserver(T *observer, void (T::*method)(const VLNotification &) const, const QString &name,
                                const QObject *sender = nullptr)
    {
        return addObserver(static_cast<QObject *>(observer), name, sender,
                           [observer, method](const VLNotification &n) { (observer->*method)(n); });
    }

    // A handler without an observer object.
    VLObserverToken addObserverForName(const QString &name, const QObject *sender, Handler handler);

    void removeObserver(const VLObserverToken &token);
    // Every registration of the observer.
    void removeObserver(const QObject *observer);
    // The observer's registrations for that name (empty: any) and sender (null: any).
    void removeObserver(const QObject *observer, const QString &name, const QObject *sender);

    void postNotification(const VLNotification &notification);
    // Makes nothing when no registration would receive it.
    void postNotificationName(const QString &name, QObject *object = nullptr, const QVariantMap &userInfo = {});

    // Whether a post of that name by that sender (null: none) would reach a
    // registration; lets a poster skip putting together a costly user info.
    bool hasObservers(const QString &name, const QObject *sender) const;

    bool isRegistered(const QObject *observer) const;
    int registrationCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
