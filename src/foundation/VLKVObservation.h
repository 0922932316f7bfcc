#pragma once

#include "platform/VLKeyValueObserver.h"
#include "platform/VLObject.h"

#include <QPointer>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <typeinfo>

// The handler of a subscription, a member function of the observer.  Two
// handlers are the same when they are the same member function of the same
// class (pointer-to-member equality).
class VLKVOHandler
{
public:
    virtual ~VLKVOHandler() = default;
    virtual void invoke(QObject *observer, const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                        const QVariant &userInfo) const = 0;
    virtual bool isSameHandler(const VLKVOHandler &other) const = 0;
    // The member function's name for log lines, as far as it can be found.
    virtual QString name() const = 0;

protected:
    static QString nameOfMemberFunction(const std::type_info &owner, const void *bytes, std::size_t size);
};

template <class H>
class VLKVOMethodHandler final : public VLKVOHandler
{
    static_assert(std::is_base_of_v<QObject, H>, "observation handlers are members of QObject subclasses");

public:
    explicit VLKVOMethodHandler(VLKVOHandlerMethod<H> method) : m_method(method) {}

    void invoke(QObject *observer, const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                const QVariant &userInfo) const override
    {
        (static_cast<H *>(observer)->*m_method)(keyPath, object, change, userInfo);
    }

    bool isSameHandler(const VLKVOHandler &other) const override
    {
        const auto *same = dynamic_cast<const VLKVOMethodHandler<H> *>(&other);
        return same && same->m_method == m_method;
    }

    QString name() const override { return nameOfMemberFunction(typeid(H), &m_method, sizeof m_method); }

private:
    VLKVOHandlerMethod<H> m_method;
};

// One subscription: the observer's handler (or block) called for every change
// of the key path on the target.  Neither observer nor target is owned; the
// centre owns the subscription while it is registered.  An observer that is
// destroyed while subscribed is never called again.
class VLKVObservation : public VLKeyValueObserver
{
public:
    template <class H>
    static std::shared_ptr<VLKVObservation> initWithTarget(VLObject *target, QObject *observer, const QString &keyPath,
                                                           VLKVOHandlerMethod<H> handler, const QVariant &userInfo,
                                                           quint64 options);
    static std::shared_ptr<VLKVObservation> initWithTarget(VLObject *target, QObject *observer, const QString &keyPath,
                                                           VLKVOBlock block, quint64 options);
    ~VLKVObservation() override;

    VLKVObservation(const VLKVObservation &) = delete;
    VLKVObservation &operator=(const VLKVObservation &) = delete;

    // "<%@ %p ivars:\n   keyPath: %@\n   observer: %@ %p\n   selector: %@\n   userInfo: %@\n   block: %@\n"
    QString description() const override;
    // "%p:%@" of observer and key path.
    QString dictionaryKey() const;
    static QString dictionaryKeyForObserver(const QObject *observer, const QString &keyPath);

    // Calls the block with the observation's key path, the object and the
    // change, or else the handler with those and the user info.
    void observeValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                void *context) override;
    // Every end of the registration on the target also leaves the centre.
    void observationRemoved(VLObject *object, const QString &keyPath) override;

    VLObject *target() const { return m_target; }
    // The observer's address; do not use it as an object once it may be gone.
    QObject *observer() const { return m_observer; }
    const char *observerClassName() const { return m_observerClassName; }
    const VLKVOHandler *selector() const
    {
        return m_hasSelector ? reinterpret_cast<const VLKVOHandler *>(m_selectorStorage) : nullptr;
    }
    QString selectorName() const;
    QVariant userInfo() const;
    void setUserInfo(const QVariant &userInfo);
    VLKVOBlock block() const;
    void setBlock(VLKVOBlock block);
    bool hasBlock() const;
    QString blockDescription() const;
    const QString &keyPath() const { return *m_keyPath; }
    quint64 options() const { return m_options; }

private:
    VLKVObservation(VLObject *target, QObject *observer, const QString &keyPath, quint64 options);
    // Made with its control block in one allocation.
    struct Made;
    // A handler is a member-function pointer behind a vtable: kept in place.
    static constexpr std::size_t SelectorCapacity = sizeof(void *) + 2 * sizeof(void *);

    VLObject *const m_target;
    QObject *const m_observer;
    const char *m_observerClassName = "";
    // An observer held by shared_ptr is known to be gone as soon as its last
    // owner lets go, before its destructor runs; any other QObject when its
    // QObject part goes.
    std::weak_ptr<VLObject> m_sharedObserver;
    QPointer<QObject> m_observerGuard;
    const QString *const m_keyPath; // interned (VLObject::internedKeyPath)
    const quint32 m_options;
    bool m_observerIsShared = false;
    bool m_hasSelector = false;
    alignas(void *) unsigned char m_selectorStorage[SelectorCapacity];

    // The user info and the block, made only for a subscription that has
    // one (most have neither), and guarded by one lock shared by all
    // subscriptions: a large document holds many of them.
    struct Extras
    {
        QVariant userInfo;
        VLKVOBlock block;
    };
    Extras &extras();
    std::unique_ptr<Extras> m_extras;
};

struct VLKVObservation::Made final : VLKVObservation
{
    Made(VLObject *target, QObject *observer, const QString &keyPath, quint64 options)
        : VLKVObservation(target, observer, keyPath, options)
    {
    }
};

template <class H>
std::shared_ptr<VLKVObservation> VLKVObservation::initWithTarget(VLObject *target, QObject *observer,
                                                                 const QString &keyPath, VLKVOHandlerMethod<H> handler,
                                                                 const QVariant &userInfo, quint64 options)
{
    static_assert(sizeof(VLKVOMethodHandler<H>) <= SelectorCapacity, "a handler fits in place");
    static_assert(alignof(VLKVOMethodHandler<H>) <= alignof(void *), "a handler fits in place");
    std::shared_ptr<VLKVObservation> observation = std::make_shared<Made>(target, observer, keyPath, options);
    new (observation->m_selectorStorage) VLKVOMethodHandler<H>(handler);
    observation->m_hasSelector = true;
    if (userInfo.isValid())
        observation->extras().userInfo = userInfo;
    return observation;
}
