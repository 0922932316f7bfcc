/*
 * Turns one property of many edited objects into a single value that is read, written and observed
 * under a three-part key. registerKey puts keys in a table; updateArraysFromArray then fills the
 * object list of each key with the objects that pass takesPart, and observes them through one
 * shared forwarder. valueForKey and setValueForKey work on these lists, so a new key has no
 * objects until the next rebuild. A change on an object comes back through
 * observeDictionaryValueForKeyPath, which announces the keys of that property.
 */
#include "inspectors/VLFilteredMutableDictionaryHolder.h"

#include "foundation/VLKVOKeyForwarder.h"
#include "foundation/VLString.h"
#include "inspectors/VLSelectionMarker.h"
#include "model/VLDMap.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "styles/VLDTopicNodeStyle.h"
#include "styles/VLStyleTypedKeyPaths.h"

#include <QHash>
#include <QMetaProperty>
#include <QPair>
#include <QPointer>
#include <QTimer>

VL_LOGGER(VLFilteredMutableDictionaryHolder)

namespace {

bool holderValueIsNone(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// How the tri-state aggregate reads a value: none reads as 0.
int holderIntegerReading(const QVariant &value)
{
    return holderValueIsNone(value) ? 0 : value.toInt();
}

// None reads as false. Text is true for a nonzero number, "YES" or "true" in either case, so "2"
// and "yes" are true and "NO" is false.
bool holderBooleanReading(const QVariant &value)
{
    if (holderValueIsNone(value))
        return false;
    // Text is handled before toBool, which takes nearly all non-empty text as true, "NO" included.
    if (value.metaType().id() == QMetaType::QString)
        return value.toString().toInt() != 0 || value.toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0
               || value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return value.toBool();
}

// A value as the log shows it: numbers and text plainly.
QString holderValueText(const QVariant &value)
{
    if (!holderValueIsNone(value) && value.canConvert<QString>() && !value.toString().isEmpty())
        return value.toString();
    return VLKeyValueChange::descriptionOfValue(value);
}

} // namespace

VLFilteredMutableDictionaryHolder::VLFilteredMutableDictionaryHolder() = default;

VLFilteredMutableDictionaryHolder::~VLFilteredMutableDictionaryHolder()
{
    // Both steps come before the members go: m_handlers is declared after m_forwarder and so is
    // destroyed first, while registrations still refer to its handlers.
    stopObservingKeys();
    if (m_forwarder)
        m_forwarder->end();
}

VLFilteredMutableDictionaryHolder::FilteredKey VLFilteredMutableDictionaryHolder::splitKey(const QString &key)
{
    // "shapeType_unique_gen" gives three parts. A property name with an underscore of its own
    // gives four and raises. Empty parts are kept and counted, so "a__gen" passes here and raises
    // only when it is read.
    const QStringList parts = key.split(QLatin1Char('_'));
    if (parts.size() != 3)
        VLException::raise(
            QStringLiteral("Invalid Filtered Array Key"),
            QStringLiteral("keys must be of the format instancevar_returntype_context. Your value was %1").arg(key));
    return {parts[0], parts[1], parts[2]};
}

void VLFilteredMutableDictionaryHolder::registerKey(const QString &key)
{
    // Called only for its check: a malformed key raises before it gets into the table, so later
    // code can rely on three parts. Registering a key twice changes nothing.
    splitKey(key);
    QMutexLocker locker(&m_lock);
    if (!m_myDictionary.contains(key)) {
        m_myDictionary.insert(key, {});
        m_keys << key;
    }
}

void VLFilteredMutableDictionaryHolder::unregisterKey(const QString &key)
{
    QMutexLocker locker(&m_lock);
    // An unknown key returns before it is split, so even a malformed one does not raise here.
    if (!m_myDictionary.contains(key))
        return;
    const QString property = splitKey(key).property;
    // Each key has registrations of its own, so the other keys of the same
    // property go on hearing their objects.
    stopObservingObjects(m_myDictionary.value(key), property);
    m_myDictionary.remove(key);
    m_keys.removeAll(key);
}

// Makes the handler at the first request for a property and keeps it. The table holds shared
// pointers, so the reference returned stays good when the table grows.
const VLKVOForwardedHandler &VLFilteredMutableDictionaryHolder::handlerForProperty(const QString &property)
{
    auto found = m_handlers.constFind(property);
    if (found == m_handlers.constEnd())
        found = m_handlers.insert(
            property, std::make_shared<VLKVOForwardedMethod<VLFilteredMutableDictionaryHolder>>(
                          &VLFilteredMutableDictionaryHolder::observeDictionaryValueForKeyPath, QVariant(property)));
    return **found;
}

void VLFilteredMutableDictionaryHolder::startObserving(VLObject *object, const QString &property)
{
    // The forwarder is made at the first observation; until then stopObservingObjects has nothing
    // to end and returns early.
    if (!m_forwarder)
        m_forwarder = VLKVOKeyForwarder::forObserver(this);
    m_forwarder->addObserver(object, observedKeyPath(object, property), handlerForProperty(property),
                             VLKeyValueObservingOptionNew);
}

bool VLFilteredMutableDictionaryHolder::isKeyRegistered(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    return m_myDictionary.contains(key);
}

QStringList VLFilteredMutableDictionaryHolder::registeredKeys() const
{
    QMutexLocker locker(&m_lock);
    return m_keys;
}

QList<VLObject *> VLFilteredMutableDictionaryHolder::objectsForKey(const QString &key) const
{
    QMutexLocker locker(&m_lock);
    QList<VLObject *> objects;
    for (const auto &object : m_myDictionary.value(key))
        objects << object.get();
    return objects;
}

namespace {

// What the class of an edited object says about a property: whether it takes
// part by its accessors, and the key path that announces the property.  Asked
// for every object and key at every rebuild, so kept per class.
struct HolderClassAnswer
{
    bool takesPartByClass = false;
    QString observedKeyPath;
};

// Answers from the last result, then from the table, and only then by examining the class. The
// reference may point at the shared last answer, which a later call overwrites, so callers must
// read it before asking again.
const HolderClassAnswer &holderClassAnswer(const VLObject *object, const QString &property)
{
    static QHash<QPair<const QMetaObject *, QString>, HolderClassAnswer> answers;
    // Rebuilds ask for one property of a run of objects of one class: the
    // last answer is kept aside (a copy: the table may grow under it).
    static const QMetaObject *lastMeta = nullptr;
    static QString lastProperty;
    static HolderClassAnswer lastAnswer;
    const QMetaObject *meta = object->metaObject();
    if (meta == lastMeta && property == lastProperty)
        return lastAnswer;
    const QPair<const QMetaObject *, QString> key(meta, property);
    auto found = answers.constFind(key);
    if (found != answers.constEnd()) {
        lastMeta = meta;
        lastProperty = property;
        lastAnswer = *found;
        return lastAnswer;
    }
    const auto writable = [meta](const QString &name) {
        const int index = meta->indexOfProperty(qPrintable(name));
        return index >= 0 && meta->property(index).isWritable();
    };
    HolderClassAnswer answer;
    answer.observedKeyPath = property;
    // A property takes part when it can be written under its own name or its "is" form: "filled"
    // is also looked for as "isFilled".
    answer.takesPartByClass =
        writable(property) || writable(QStringLiteral("is") + VLString::stringWithFirstLetterCapitalized(property));
    // Typed style keys count only where the record declares no Qt property of that name. A
    // read-only typed key does not take part by this test, though its observed path is still
    // looked up.
    const bool styleRecord = qobject_cast<const VLDTopicNodeStyle *>(object);
    if (styleRecord && meta->indexOfProperty(qPrintable(property)) < 0) {
        // A typed style key is answered by the record's getter and setter,
        // and announced where the record keeps it.
        answer.takesPartByClass =
            answer.takesPartByClass
            || (VLDTopicNodeStyle::isTypedStyleKey(property) && !VLDTopicNodeStyle::isReadOnlyTypedStyleKey(property));
        const QString path = VLStyleTypedKeyPaths::observedKeyPathForTypedKey(property);
        if (!path.isEmpty())
            answer.observedKeyPath = path;
    }
    return *answers.insert(key, answer);
}

} // namespace

// Adding and removing an observer both take the path from here, so a registration is ended under
// the same path it was made with.
QString VLFilteredMutableDictionaryHolder::observedKeyPath(VLObject *object, const QString &property)
{
    return holderClassAnswer(object, property).observedKeyPath;
}

void VLFilteredMutableDictionaryHolder::stopObservingObjects(const QList<std::shared_ptr<VLObject>> &objects,
                                                             const QString &property)
{
    if (!m_forwarder)
        return;
    for (const auto &object : objects)
        m_forwarder->removeObserver(object.get(), observedKeyPath(object.get(), property));
}

void VLFilteredMutableDictionaryHolder::stopObservingKeys()
{
    QMutexLocker locker(&m_lock);
    // The property is cut out with section rather than splitKey, which can raise; this also runs
    // from the destructor, and the keys were checked when registered.
    for (const QString &key : std::as_const(m_keys))
        stopObservingObjects(m_myDictionary.value(key), key.section(QLatin1Char('_'), 0, 0));
}

// Asks the class first and probes the object with valueForKey only if the class gives no yes. An
// object that takes part without a writable property is listed and observed like the others.
bool VLFilteredMutableDictionaryHolder::takesPart(VLObject *object, const QString &property)
{
    if (holderClassAnswer(object, property).takesPartByClass)
        return true;
    // Without a writable property of this name a map is turned away here, before the probe below
    // could let it in.
    if (qobject_cast<VLDMap *>(object) && property == QLatin1String("childrenInheritFillValues"))
        return false;
    const QString className = QString::fromLatin1(object->metaObject()->className());
    try {
        // Our key-value coding answers an unknown key with no value.
        if (!object->valueForKey(property).isValid()) {
            VLLogDebug(QStringLiteral("%1 doesn't support %2").arg(className, property));
            return false;
        }
        VLLogDebug(QStringLiteral("%1 doesn't support %2 directly, but does respond to valueForKey:")
                       .arg(className, property));
        return true;
    } catch (const VLException &exception) {
        // Only an undefined key means the property is missing. With another exception the key is
        // taken as known, its getter having failed, and the object still takes part.
        if (exception.name() == QLatin1String("NSUndefinedKeyException")) {
            VLLogDebug(QStringLiteral("%1 doesn't support %2").arg(className, property));
            return false;
        }
        VLLogDebug(
            QStringLiteral("%1 doesn't support %2 directly, throws a different exception").arg(className, property));
        return true;
    }
}

void VLFilteredMutableDictionaryHolder::updateArraysFromArray(const QList<std::shared_ptr<VLObject>> &objects)
{
    // The old registrations end first, while the lists still name the objects they were made on.
    stopObservingKeys();
    QMutexLocker locker(&m_lock);
    // A copy, because observers told of changes in the loop may register or unregister keys; the
    // lock is recursive and would not stop them on this thread.
    const QStringList keys = m_keys;
    // What is listed is what is observed, even when a bad key stops the
    // rebuild part way.
    for (const QString &key : keys)
        m_myDictionary.insert(key, {});
    for (const QString &key : keys) {
        QList<std::shared_ptr<VLObject>> taking;
        taking.reserve(objects.size());
        willChangeValueForKey(key);
        const FilteredKey parts = splitKey(key);
        for (const auto &object : objects) {
            // Null entries are skipped; the others keep the order of the selection, on which
            // "firstValue" and "lastValue" depend.
            if (!object || !takesPart(object.get(), parts.property))
                continue;
            // The context belongs to the key, so a bad one raises at the first object that takes
            // part, before any object is observed for this key. With no such object the key gets
            // an empty list and nothing is raised.
            if (parts.context != QLatin1String("gen")) {
                // The open will-change is closed before the exception leaves.
                didChangeValueForKey(key);
                VLException::raise(QStringLiteral("Invalid Filtered Array Context"),
                                   QStringLiteral("Don't understand the context: %1").arg(parts.context));
            }
            taking << object;
            startObserving(object.get(), parts.property);
        }
        m_myDictionary.insert(key, taking);
        // A failing observer of one key is logged, so that the remaining keys are still rebuilt.
        try {
            didChangeValueForKey(key);
        } catch (const std::exception &exception) {
            VLLogDebug(QStringLiteral("An observer of %1 failed: %2").arg(key, QString::fromUtf8(exception.what())));
        }
    }
}

QVariant VLFilteredMutableDictionaryHolder::valueForKey(const QString &key) const
{
    const FilteredKey parts = splitKey(key);
    QList<std::shared_ptr<VLObject>> objects;
    {
        // The lock covers only the copy of the list. The getters run without it, and the shared
        // pointers in the copy keep the objects alive meanwhile.
        QMutexLocker locker(&m_lock);
        objects = m_myDictionary.value(key);
    }
    const QString &type = parts.returnType;
    const bool empty = objects.isEmpty();
    const auto valueOf = [&parts](const std::shared_ptr<VLObject> &object) {
        return object->valueForKey(parts.property);
    };
    if (type == QLatin1String("firstValue"))
        return empty ? VLSelectionMarkers::noSelectionMarker() : valueOf(objects.first());
    if (type == QLatin1String("lastValue"))
        return empty ? VLSelectionMarkers::noSelectionMarker() : valueOf(objects.last());
    // Tri-state: readings 1, 1, 0 give -1 for mixed, and the loop ends as soon as both are seen.
    // An object without a value counts as 0. No objects give an invalid value, not a marker.
    if (type == QLatin1String("tsBoolean")) {
        if (empty)
            return QVariant();
        bool sawZero = false, sawOne = false;
        for (const auto &object : objects) {
            const int reading = holderIntegerReading(valueOf(object));
            sawZero = sawZero || reading == 0;
            sawOne = sawOne || reading == 1;
            if (sawZero && sawOne)
                return -1;
        }
        return sawZero ? 0 : 1;
    }
    // A logical "and" that returns the property's own value: the first one that reads as false, or
    // the last one if none does. For true, false, true the result comes from the second object.
    if (type == QLatin1String("boolean")) {
        if (empty)
            return QVariant();
        QVariant value;
        for (const auto &object : objects) {
            value = valueOf(object);
            if (!holderBooleanReading(value))
                return value;
        }
        return value;
    }
    if (type == QLatin1String("unique")) {
        if (empty)
            return VLSelectionMarkers::noSelectionMarker();
        const QVariant first = valueOf(objects.first());
        // A missing value never counts as unique, so even a single object without one gives the
        // multiple-values marker. Values 3 and 3 give 3; 3 and 5 give the marker.
        if (holderValueIsNone(first))
            return VLSelectionMarkers::multipleValuesMarker();
        for (qsizetype i = 1; i < objects.size(); ++i) {
            const QVariant value = valueOf(objects[i]);
            if (holderValueIsNone(value) || !(value == first))
                return VLSelectionMarkers::multipleValuesMarker();
        }
        return first;
    }
    if (type == QLatin1String("count"))
        return int(objects.size());
    if (type == QLatin1String("countNonNil")) {
        int count = 0;
        for (const auto &object : objects)
            count += holderValueIsNone(valueOf(object)) ? 0 : 1;
        return count;
    }
    // Reached for an unknown return type even when the key has no objects.
    VLException::raise(QStringLiteral("Unknown Filtered Array Return Type"),
                       QStringLiteral("Don't understand %1").arg(type));
}

void VLFilteredMutableDictionaryHolder::setValueForKey(const QVariant &value, const QString &key)
{
    const FilteredKey parts = splitKey(key);
    QMutexLocker locker(&m_lock);
    // Works on a copy, as a setter may lead back into this holder and change the table. The lock
    // stays held during the writes, so it has to be recursive.
    const QList<std::shared_ptr<VLObject>> objects = m_myDictionary.value(key);
    willChangeValueForKey(key);
    const bool triState = parts.returnType == QLatin1String("tsBoolean");
    for (const auto &object : objects) {
        try {
            if (triState) {
                // Mixed is written as on: -1 and 1 both set true on every object, while 0, no
                // value or another number sets false.
                const int reading = holderIntegerReading(value);
                object->setValueForKey(reading == 1 || reading == -1, parts.property);
            } else {
                object->setValueForKey(value, parts.property);
            }
        } catch (const std::exception &) {
            // One object that refuses the value is logged and the rest are still written, so
            // did-change below is reached and closes the will-change.
            VLLogWarn(QStringLiteral("Error while trying to set value of %1 to %2")
                          .arg(parts.property, holderValueText(value)));
        }
    }
    didChangeValueForKey(key);
}

void VLFilteredMutableDictionaryHolder::observeDictionaryValueForKeyPath(const QString &keyPath, VLObject *,
                                                                         const VLKeyValueChange &,
                                                                         const QVariant &userInfo)
{
    // The user info names the property, since for a typed style key the observed path can differ
    // from the property in the key.
    const QString property = userInfo.isValid() ? userInfo.toString() : keyPath;
    QStringList affected;
    {
        QMutexLocker locker(&m_lock);
        for (const QString &key : std::as_const(m_keys)) {
            if (key.section(QLatin1Char('_'), 0, 0) == property)
                affected << key;
        }
    }
    // Announced after the lock is released, from a list of its own. With the holder as the timer's
    // context, a pending did-change is dropped if the holder is destroyed first.
    for (const QString &key : std::as_const(affected)) {
        willChangeValueForKey(key);
        QTimer::singleShot(0, this, [this, key] { didChangeValueForKey(key); });
    }
}
