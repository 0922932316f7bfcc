#pragma once

#include "platform/VLKeyValueObserver.h"
#include "platform/VLObject.h"

#include <QPointer>
#include <atomic>
#include <memory>
#include <type_traits>

// A handler of forwarded changes: a member function of the observer's class
// and the user info it is called with.  Made once (a static of the
// observer's source file) and named by every registration that uses it.
class VLKVOForwardedHandler
{
public:
    virtual void invoke(QObject *observer, const QString &keyPath, VLObject *object,
                        const VLKeyValueChange &change) const = 0;

protected:
    ~VLKVOForwardedHandler() = default;
};

template <class H>
class VLKVOForwardedMethod final : public VLKVOForwardedHandler
{
    static_assert(std::is_base_of_v<QObject, H>, "observation handlers are members of QObject subclasses");

public:
    explicit VLKVOForwardedMethod(VLKVOHandlerMethod<H> method, QVariant userInfo = QVariant())
        : m_method(method), m_userInfo(std::move(userInfo))
    {
    }

    void invoke(QObject *observer, const QString &keyPath, VLObject *object,
                const VLKeyValueChange &change) const override
    {
        (static_cast<H *>(observer)->*m_method)(keyPath, object, change, m_userInfo);
    }

private:
    VLKVOHandlerMethod<H> m_method;
    QVariant m_userInfo;
};

// Several keys of one target watched through a single registration (a path
// of the keys joined by "|", which the target hears as each of them): each
// key with its handler, all with the options they are registered with.
// Made once, like the handlers it names.  A map of many topics held a record
// per key on every topic for each of its view models.
class VLKVOForwardedKeys final : public VLKVOForwardedHandler
{
public:
    struct Key
    {
        QString key;
        const VLKVOForwardedHandler *handler;
    };
    // Keys are plain (no ".", no "|").
    explicit VLKVOForwardedKeys(const QList<Key> &keys);
    const QString &path() const { return m_path; }
    const QList<Key> &keys() const { return m_keys; }
    void invoke(QObject *observer, const QString &keyPath, VLObject *object,
                const VLKeyValueChange &change) const override;

private:
    QList<Key> m_keys;
    QString m_path;
};

// Every key registration of one observer that watches many keys (a topic's
// view model, shape model or text model), through one forwarder: each is a
// bare record on its target naming the forwarder and, as its context, the
// handler.  A subscription of the observation centre costs a subscription
// object and two registry entries each; a map of many topics held a hundred
// of them per topic, and making and ending them was most of its opening and
// closing.  The handlers are called exactly as subscriptions would call them
// (key path as registered, object, change with the options asked for, the
// handler's user info), in registration order among the target's observers.
//
// The owner removes what it registered (the centre does not know of these
// registrations) and calls end() when it stops observing: from then on
// nothing reaches it, even through a registration still standing.  A
// forwarder never calls an observer that has gone.
class VLKVOKeyForwarder : public VLKeyValueObserver, public std::enable_shared_from_this<VLKVOKeyForwarder>
{
public:
    // `observer` is called while it lives; one held by shared_ptr counts as
    // gone as soon as its last owner lets go.
    static std::shared_ptr<VLKVOKeyForwarder> forObserver(QObject *observer);

    void addObserver(VLObject *target, const QString &keyPath, const VLKVOForwardedHandler &handler,
                     quint64 options = 0);
    // Ends the latest registration of `keyPath` on `target` made through
    // this forwarder.
    void removeObserver(VLObject *target, const QString &keyPath);
    // The same for several keys at once.
    void addObserver(VLObject *target, const VLKVOForwardedKeys &keys, quint64 options = 0)
    {
        addObserver(target, keys.path(), keys, options);
    }
    void removeObserver(VLObject *target, const VLKVOForwardedKeys &keys) { removeObserver(target, keys.path()); }
    void end() { m_ended.store(true, std::memory_order_release); }
    bool isEnded() const { return m_ended.load(std::memory_order_acquire); }

    // While a TargetsGoing lives on a thread, the owners that stop observing
    // there leave their registrations standing after end(): the targets are
    // let go with them (a document closing takes its whole model), so each
    // ended forwarder is dropped with the records that name it, at no cost
    // per key.  Nothing reaches an owner through them meanwhile.
    class TargetsGoing
    {
    public:
        TargetsGoing();
        ~TargetsGoing();
        TargetsGoing(const TargetsGoing &) = delete;
        TargetsGoing &operator=(const TargetsGoing &) = delete;
    };
    // Whether an owner ending its observation should still remove each key.
    static bool keysNeedRemoving();

    void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                void *context) override;
    bool isFinished() const override { return isEnded(); }
    QString description() const override;

private:
    struct Made;
    VLKVOKeyForwarder() = default;

    QObject *m_observer = nullptr;
    const char *m_observerClassName = "";
    std::weak_ptr<VLObject> m_sharedObserver;
    QPointer<QObject> m_observerGuard;
    bool m_observerIsShared = false;
    std::atomic<bool> m_ended{false};
};
