#pragma once

#include "platform/VLKeyValueChange.h"
#include "platform/VLObjectLifetime.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

class VLException;
class VLKeyValueObserver;
// Defined by the foundation layer's observation centre ("foundation/VLKVONotification.h").
// The subscription members below only forward to it, so a file that calls them
// includes that header; without it the call does not compile.
class VLKVObservation;
struct VLKVONotification;

class VLObject;

// A subscription's handler: a member function of the observer taking the key
// path as registered, the observed object, the change and the user info given
// at registration.
template <class H>
using VLKVOHandlerMethod = void (H::*)(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                       const QVariant &userInfo);
// The block form's handler: key path, object, change.
using VLKVOBlock = std::function<void(const QString &keyPath, VLObject *object, const VLKeyValueChange &change)>;

// The root of every model, view-model and controller object.  Held by
// std::shared_ptr (never give one a QObject parent).
//
// Key-value coding goes through Qt's meta-object system: a key is the name of a
// Q_PROPERTY.  Values travel as QVariant.  An object value travels as a raw,
// non-owning pointer of its own class (a property declared `VLDMap *` gives a
// QVariant holding `VLDMap *`); any pointer to a QObject subclass is read back
// with objectFromVariant(), and variantFromObject() makes the plain `VLObject *`
// form.  A to-many property gives a QVariantList (or any Qt sequence) of such
// pointers.  Who needs ownership calls shared_from_this() on the object.
//
// Key-value observing: nothing is automatic.  Every setter brackets its change
// with willChangeValueForKey()/didChangeValueForKey() (or the to-many forms),
// and observers registered for the key, or for a dotted key path starting with
// it, are called synchronously on the changing thread inside those calls.
// Registration and removal may happen on any thread.
class VLObject : public QObject, public std::enable_shared_from_this<VLObject>
{
    Q_OBJECT

public:
    VLObject();
    ~VLObject() override;

    // --- Key-value coding ---------------------------------------------------

    // The property named `key`, else valueForUndefinedKey().
    virtual QVariant valueForKey(const QString &key) const;
    // Writes the property named `key` through its WRITE accessor (which does the
    // announcing), else setValueForUndefinedKey().  A value the property cannot
    // take is logged as a warning and changes nothing.
    virtual void setValueForKey(const QVariant &value, const QString &key);
    // Walks object-valued properties: "a.b.c" is `c` of `b` of `a`.  A missing
    // object on the way gives an invalid QVariant (and a set does nothing).
    QVariant valueForKeyPath(const QString &keyPath) const;
    void setValueForKeyPath(const QVariant &value, const QString &keyPath);

    // Hooks for keys that are no property: log a warning, give / change nothing.
    virtual QVariant valueForUndefinedKey(const QString &key) const;
    virtual void setValueForUndefinedKey(const QVariant &value, const QString &key);

    static VLObject *objectFromVariant(const QVariant &value);
    static QVariant variantFromObject(VLObject *object);

    // --- Announcing changes ---------------------------------------------------

    // A setting of `key`.  Pairs may nest; each did-change matches the latest
    // open will-change of the same key on the same thread, whose old values it
    // reports.
    void willChangeValueForKey(const QString &key);
    void didChangeValueForKey(const QString &key);
    // An ordered to-many change of `key` at `indexes` (positions after the change
    // for insertion, before it for removal).
    void willChange(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key);
    void didChange(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key);
    // The list of the one index `index` for such a change.  The lists of
    // the small indexes most single changes name are made once and shared.
    static QList<int> singleIndexList(int index);

    // --- Registration of observers --------------------------------------------

    // Registers `observer` for `keyPath` ("a" or "a.b.c") with the option bits
    // of VLKeyValueObservingOptions.  The registration keeps the observer alive
    // until it ends.  Registering twice makes two registrations.  The key
    // path, options and context are kept once for every registration that
    // names the same three, so a context is a value the program names once
    // (a handler, a key's number), never one made per registration: some
    // sixteen million different ones end the process.
    void addObserver(std::shared_ptr<VLKeyValueObserver> observer, const QString &keyPath, quint64 options,
                     void *context = nullptr);
    // Ends the latest registration of `observer` for `keyPath`.  One that does
    // not exist is logged at error level with a stack trace; nothing is thrown.
    // Either way the observer's observationRemoved() is called.
    void removeObserver(VLKeyValueObserver *observer, const QString &keyPath);

    bool hasObservers() const;
    // Lets go of the registrations whose observer is finished (it acts on no
    // change again and asked for no removal of its own), without calling it.
    void dropFinishedObservers();
    // The one shared copy of `keyPath` that registrations refer to; it lives
    // until the process ends.
    static const QString &internedKeyPath(const QString &keyPath);
    // One line per registration on this object, in registration order.
    QStringList observationInfo() const;

    // --- Subscriptions through the observation centre -------------------------

    // `target->addObserver(this, "name", &Me::nameChangedForKeyPath, userInfo, options)`.
    // The centre keeps the subscription; the result need not be held.
    template <class O, class H, class C = VLKVONotification>
    std::shared_ptr<VLKVObservation> addObserver(O *observer, const QString &keyPath, VLKVOHandlerMethod<H> handler,
                                                 const QVariant &userInfo = QVariant(), quint64 options = 0)
    {
        return C::addObserver(this, observer, keyPath, handler, userInfo, options);
    }

    // Options passed without a user info would otherwise turn silently into the
    // user info (a number converts to QVariant) with options 0: write
    // `addObserver(this, key, &Me::handler, {}, options)`.
    template <class O, class H>
    void addObserver(O *observer, const QString &keyPath, VLKVOHandlerMethod<H> handler, quint64 options) = delete;

    template <class O, class C = VLKVONotification>
    std::shared_ptr<VLKVObservation> addObserver(O *observer, const QString &keyPath, VLKVOBlock block, quint64 options)
    {
        return C::addObserver(this, observer, keyPath, std::move(block), options);
    }

    // Removes every subscription of `observer` to `keyPath` on this object with
    // that handler; nothing happens when there is none.
    template <class O, class H, class C = VLKVONotification>
    void removeObserver(O *observer, const QString &keyPath, VLKVOHandlerMethod<H> handler)
    {
        C::removeObserver(this, observer, keyPath, handler);
    }

    // For diagnostics: one line per subscription on this object.
    template <class C = VLKVONotification>
    QStringList allVLKVOObservations() const
    {
        return C::allVLKVOObservations(this);
    }

    // --- Events and diagnostics -----------------------------------------------

    // A will-change and did-change of `name`, a key that is no property.
    void raiseWindowsStyleEventWithName(const QString &name);

    // "%p" of the address; two live objects never share one.
    QString pointerString() const;
    static QString pointerString(const void *address);

    // Logs "Stack trace \n" and the current stack to this class's logger: 10 and
    // 20 only when that level is enabled, 30, 40 and 50 at their level, any
    // other level not at all.
    void logStackTraceToLogAtLevel(int level) const;
    // The same with the stack the exception was made on.
    static void logStackTraceToLogAtLevel(const VLException &exception, int level);

    virtual QString description() const;
    QString className() const;

    // Whether the object was ever given to VLObjectLifetime::watch(); false
    // means no registry holds anything of it as an observer, so that it has
    // nothing to take back there (found without a lock).
    bool wasLifetimeWatched() const { return m_lifetimeWatched.load(std::memory_order_acquire); }

protected:
    // Changes of the object's own keys, for an object that acts on some of
    // them itself: while switched on, every will-change (prior true) and
    // did-change of this object reaches ownValueChangedForKey first, before
    // any observer.  It does what registering the object as an observer of
    // itself would do, without the registration, which a large map would
    // otherwise hold several times for each topic.
    virtual void ownValueChangedForKey(const QString &key, bool prior);
    void setObservesOwnChanges(bool observes) { m_observesOwnChanges = observes; }
    bool observesOwnChanges() const { return m_observesOwnChanges; }

private:
    struct Record;
    struct KVOState;
    class PathForwarder;
    friend class PathForwarder;

    KVOState *kvoState() const;
    KVOState *ensureKVOState();
    void attachForwarder(const std::shared_ptr<PathForwarder> &forwarder);
    void announceWill(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key);
    void announceDid(VLKeyValueChangeKind kind, const QList<int> &indexes, const QString &key);

    friend void VLObjectLifetime::watch(const VLObject *object);

    std::atomic<KVOState *> m_kvo{nullptr};
    bool m_observesOwnChanges = false;
    // Set by the first watch, never cleared.
    mutable std::atomic<bool> m_lifetimeWatched{false};
};
