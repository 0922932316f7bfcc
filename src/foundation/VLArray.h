#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class VLXMLElement;

// Helpers on lists of values (QVariantList): deep copies, safe access,
// slices, and the XML forms every saved list is written in.
namespace VLArray {

// Deep copies.
// Every nested list and map copied in turn (as QVariantList and
// QVariantMap); every other item kept as it is.
QVariantList copyDeepMutable(const QVariantList &array);
// A copy of each item; objects are copied when their class can copy (see
// VLXMLValueClass::copy), items that cannot be copied are left out and logged.
QVariantList deepCopy(const QVariantList &array);

// Queries and slices.
bool containsAny(const QVariantList &array, const QVariantList &objects); // false for no objects
bool containsAll(const QVariantList &array, const QVariantList &objects); // true for no objects
// The item, or a null QVariant when the index is not below the count.
QVariant safeObjectAtIndex(const QVariantList &array, quint32 index);
QVariant firstObject(const QVariantList &array);
bool isEmpty(const QVariantList &array);
QVariantList arrayByRemovingObjectsInArray(const QVariantList &array, const QVariantList &objects);
// The function's results for the items, in order, without null results.
QVariantList arrayByApplying(const QVariantList &array, const std::function<QVariant(const QVariant &)> &function);
// The first n items; more than there are (a negative n included) warns and
// gives them all.
QVariantList take(const QVariantList &array, qint64 n);
// The items from n on; past the end warns and gives none.
QVariantList skip(const QVariantList &array, qint64 n);

// Changes in place.
void safeAddObject(QVariantList &array, const QVariant &object); // not a null one
void moveObjectFromIndex(QVariantList &array, qsizetype from, qsizetype to);
void safeInsertObject(QVariantList &array, const QVariant &object, qsizetype index);

// XML forms.
// Typed: a container `containerName` with one element `itemName` per item,
// each written by the item itself when it saves itself, else holding its
// description.
std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantList &array, const QString &containerName,
                                                   const QString &itemName);
// Self-describing: one "arrayItem" per item; a string or a value that does
// not save itself as text, any other value as an element named after its
// class, so that objectWithXMLElement makes it again.
std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantList &array, const QString &containerName);
// Reads the typed form: each child `itemName` made by the class named
// `className`.  Null for a null element or a class that is not entered;
// items that cannot be made are logged and left out.
std::optional<QVariantList> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element, const QString &className,
                                                 const QString &itemName);
// Reads the self-describing form.
std::optional<QVariantList> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);

} // namespace VLArray
