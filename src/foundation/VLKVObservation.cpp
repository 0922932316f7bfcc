/*
 * Carries key-value changes from a target to one observer, through either a block or a member
 * function of the observer. Both factories build the object through Made; changes then arrive at
 * observeValueForKeyPath, which checks that the observer still exists, copies what it needs from
 * the extras and makes the call. Once a factory has returned, the user info and the block are read
 * and written under one lock. When the observation ends on the target, the notification centre is
 * told to drop it.
 */
#include "foundation/VLKVObservation.h"

#include "foundation/VLKVONotificationCenter.h"

#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>

QString VLKVOHandler::nameOfMemberFunction(const std::type_info &owner, const void *bytes, std::size_t size)
{
    // Only for log lines.  The Itanium C++ ABI stores a member-function pointer
    // as {function address or 1 + vtable offset, this adjustment}; a non-virtual
    // one can be named from the exported symbols.
    int status = 0;
    // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter. If it fails, the
    // raw type name stands in.
    std::unique_ptr<char, void (*)(void *)> ownerName(abi::__cxa_demangle(owner.name(), nullptr, nullptr, &status),
                                                      std::free);
    const QString className =
        status == 0 && ownerName ? QString::fromLatin1(ownerName.get()) : QString::fromLatin1(owner.name());
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (size == 2 * sizeof(std::uintptr_t)) {
        std::uintptr_t words[2];
        std::memcpy(words, bytes, sizeof words);
        // An odd first word marks a virtual member: 17 means vtable offset 16. It is not an
        // address, so it must not reach dladdr.
        if (words[0] & 1)
            return className + QStringLiteral("::(virtual member at vtable offset %1)").arg(words[0] - 1);
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(words[0]), &info) && info.dli_sname) {
            std::unique_ptr<char, void (*)(void *)> symbol(
                abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
            if (status == 0 && symbol) {
                QString name = QString::fromLatin1(symbol.get());
                // "Foo::bar(int)" is cut to "Foo::bar" here and to "bar" below. The class name is
                // not put back, unlike in the fallback texts.
                const qsizetype paren = name.indexOf(QLatin1Char('('));
                if (paren > 0)
                    name.truncate(paren);
                const qsizetype scope = name.lastIndexOf(QStringLiteral("::"));
                return scope >= 0 ? name.mid(scope + 2) : name;
            }
        }
        return className
               + QStringLiteral("::(member at %1)")
                     .arg(VLObject::pointerString(reinterpret_cast<const void *>(words[0])));
    }
#else
    Q_UNUSED(bytes);
    Q_UNUSED(size);
#endif
    return className + QStringLiteral("::(member function)");
}

namespace {

// One plain mutex for the extras of all observations. It is not recursive, so code that holds it
// must not call userInfo(), block() or another locking accessor, nor run a block or handler that
// might.
std::mutex &extrasMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

VLKVObservation::VLKVObservation(VLObject *target, QObject *observer, const QString &keyPath, quint64 options)
    : m_target(target),
      m_observer(observer),
      m_keyPath(&VLObject::internedKeyPath(keyPath)),
      m_options(quint32(options))
{
    if (observer) {
        m_observerClassName = observer->metaObject()->className();
        if (auto *object = qobject_cast<VLObject *>(observer)) {
            // The weak pointer is empty when no shared_ptr owns the object; the QPointer below
            // then does the tracking.
            m_sharedObserver = object->weak_from_this();
            m_observerIsShared = !m_sharedObserver.expired();
        }
        // A shared observer is known to be gone through its weak pointer.
        if (!m_observerIsShared)
            m_observerGuard = observer;
    }
}

// Makes the extras on first write. It takes no lock itself: the setters call it with the mutex
// held, the factories before anyone else has the object. Readers test m_extras directly, so
// reading never allocates.
VLKVObservation::Extras &VLKVObservation::extras()
{
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

// The handler was built by placement new inside m_selectorStorage, so its destructor must be
// called by hand. For a block observation selector() is null and the storage was never filled.
VLKVObservation::~VLKVObservation()
{
    if (const VLKVOHandler *handler = selector())
        handler->~VLKVOHandler();
}

std::shared_ptr<VLKVObservation> VLKVObservation::initWithTarget(VLObject *target, QObject *observer,
                                                                 const QString &keyPath, VLKVOBlock block,
                                                                 quint64 options)
{
    // make_shared cannot reach the private constructor, but it can use the public one of Made. An
    // empty block leaves the extras unmade, and changes then call nothing until setBlock supplies
    // one.
    std::shared_ptr<VLKVObservation> observation = std::make_shared<Made>(target, observer, keyPath, options);
    if (block)
        observation->extras().block = std::move(block);
    return observation;
}

// Uses the class name saved at construction and the observer's address, never the observer itself,
// so it also works after the observer is gone.
QString VLKVObservation::description() const
{
    return QStringLiteral("<%1 %2 ivars:\n   keyPath: %3\n   observer: %4 %5\n   selector: %6\n   userInfo: %7\n"
                          "   block: %8\n")
        .arg(QStringLiteral("VLKVObservation"), VLObject::pointerString(this), *m_keyPath,
             QString::fromLatin1(m_observerClassName), VLObject::pointerString(m_observer), selectorName(),
             VLKeyValueChange::descriptionOfValue(userInfo()), blockDescription());
}

QString VLKVObservation::dictionaryKey() const
{
    return dictionaryKeyForObserver(m_observer, *m_keyPath);
}

// Two observations with the same observer and key path get the same key, whatever their handlers
// or blocks are.
QString VLKVObservation::dictionaryKeyForObserver(const QObject *observer, const QString &keyPath)
{
    return VLObject::pointerString(observer) + QLatin1Char(':') + keyPath;
}

void VLKVObservation::observeValueForKeyPath(const QString &, VLObject *object, const VLKeyValueChange &change, void *)
{
    // Holds a shared observer for the length of the call.
    std::shared_ptr<VLObject> observerAlive;
    // A null observer passes both checks, so a block without an observer is still called; a
    // handler is not.
    if (m_observerIsShared) {
        observerAlive = m_sharedObserver.lock();
        if (!observerAlive)
            return;
    } else if (m_observer && m_observerGuard.isNull()) {
        return;
    }

    // Copied under the lock but called after its release, so the callee may use setBlock or
    // setUserInfo without deadlock, and a block replaced during the call lives on in this copy. A
    // block takes precedence over the handler, and only the handler needs the user info.
    VLKVOBlock block;
    QVariant userInfo;
    {
        std::lock_guard lock(extrasMutex());
        if (m_extras) {
            if (m_extras->block)
                block = m_extras->block;
            else
                userInfo = m_extras->userInfo;
        }
    }
    if (block)
        block(*m_keyPath, object, change);
    else if (const VLKVOHandler *handler = selector(); handler && m_observer)
        handler->invoke(m_observer, *m_keyPath, object, change, userInfo);
}

void VLKVObservation::observationRemoved(VLObject *object, const QString &)
{
    VLKVONotificationCenter::defaultCenter()->unregisterObservation(this, object);
}

QString VLKVObservation::selectorName() const
{
    const VLKVOHandler *handler = selector();
    return handler ? handler->name() : QStringLiteral("(null)");
}

QVariant VLKVObservation::userInfo() const
{
    std::lock_guard lock(extrasMutex());
    return m_extras ? m_extras->userInfo : QVariant();
}

void VLKVObservation::setUserInfo(const QVariant &userInfo)
{
    std::lock_guard lock(extrasMutex());
    extras().userInfo = userInfo;
}

VLKVOBlock VLKVObservation::block() const
{
    std::lock_guard lock(extrasMutex());
    return m_extras ? m_extras->block : VLKVOBlock();
}

void VLKVObservation::setBlock(VLKVOBlock block)
{
    std::lock_guard lock(extrasMutex());
    extras().block = std::move(block);
}

bool VLKVObservation::hasBlock() const
{
    std::lock_guard lock(extrasMutex());
    return m_extras && m_extras->block;
}

// The address is that of the block's slot in the extras, so it stays the same when setBlock
// replaces the block.
QString VLKVObservation::blockDescription() const
{
    std::lock_guard lock(extrasMutex());
    return m_extras && m_extras->block
               ? QStringLiteral("<VLKVOBlock: %1>").arg(VLObject::pointerString(&m_extras->block))
               : QStringLiteral("(null)");
}
