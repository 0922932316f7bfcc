#pragma once

#include "platform/VLObject.h"

#include <QHash>
#include <QList>
#include <QRecursiveMutex>

#include <memory>

class VLKVOForwardedHandler;
class VLKVOKeyForwarder;

// One property of many edited objects as one bindable value.  Its keys are
// three parts joined by underscores, property, return type and context
// ("shapeType_unique_gen"): reading a key aggregates the property over the
// objects that take part for it ("firstValue", "lastValue", "tsBoolean",
// "boolean", "unique", "count", "countNonNil"); writing it sets the property
// on every one of them through its own setter, so each write is an ordinary,
// undoable model change.
//
// Owned by its VLSubsetArrayController; main thread only, though the table
// of keys is still guarded by a recursive lock.  A change of a property on
// an edited object announces the keys of that property: will-change at once,
// did-change on the next pass of the event loop, so bound controls read the
// aggregate after a change has reached every object.
class VLFilteredMutableDictionaryHolder : public VLObject
{
    Q_OBJECT

public:
    VLFilteredMutableDictionaryHolder();
    ~VLFilteredMutableDictionaryHolder() override;

    // Raises "Invalid Filtered Array Key" for a key that is not three parts.
    void registerKey(const QString &key);
    // Other keys of the same property go on hearing their objects.
    void unregisterKey(const QString &key);
    bool isKeyRegistered(const QString &key) const;
    QStringList registeredKeys() const;
    // Rebuilds every key's objects from the edited objects, in order.  A
    // context other than "gen" raises "Invalid Filtered Array Context".
    void updateArraysFromArray(const QList<std::shared_ptr<VLObject>> &objects);
    // Ends every observation of the edited objects; the arrays stay.
    void stopObservingKeys();
    // The objects that take part for a key (tests, diagnostics).
    QList<VLObject *> objectsForKey(const QString &key) const;

    // The aggregate; raises "Unknown Filtered Array Return Type" for a return
    // type it does not know.
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

    // The change handler of the edited objects' observations.
    void observeDictionaryValueForKeyPath(const QString &keyPath, VLObject *object, const VLKeyValueChange &change,
                                          const QVariant &userInfo);

private:
    struct FilteredKey
    {
        QString property;
        QString returnType;
        QString context;
    };
    static FilteredKey splitKey(const QString &key);
    static bool takesPart(VLObject *object, const QString &property);
    // The key path observed on an object for a property: its own key, or for
    // a typed style key the place the style record keeps it.
    static QString observedKeyPath(VLObject *object, const QString &property);
    void startObserving(VLObject *object, const QString &property);
    void stopObservingObjects(const QList<std::shared_ptr<VLObject>> &objects, const QString &property);
    const VLKVOForwardedHandler &handlerForProperty(const QString &property);

    mutable QRecursiveMutex m_lock;
    QHash<QString, QList<std::shared_ptr<VLObject>>> m_myDictionary;
    // Registration order, so that rebuilds and notices run in a stable order.
    QStringList m_keys;
    // The edited objects are observed through one forwarder (bare records on
    // them): a selection of a thousand topics and twenty keys is twenty
    // thousand registrations, made and ended at every selection change.
    std::shared_ptr<VLKVOKeyForwarder> m_forwarder;
    // One handler per property, its user info the property; they live as
    // long as the holder, and the forwarder is ended before they go.
    QHash<QString, std::shared_ptr<const VLKVOForwardedHandler>> m_handlers;
};
