/*
 * Works on lists of variant values: copies them deeply, slices and edits them with bounds and null
 * checks, and turns them into XML and back. What an item's type can do, such as copying,
 * describing itself or becoming an element, is looked up in VLXMLValueClasses, with a fallback or
 * a logged omission where the lookup finds nothing. The two XML writers pair with the two readers:
 * the typed pair must be given the same item name, while the self-describing pair relies on one
 * fixed name.
 */
#include "foundation/VLArray.h"

#include "foundation/VLDictionary.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"

VL_LOGGER(VLArray)

namespace VLArray {

namespace {

// QVariant keeps a QStringList as a type of its own, so it has to be tested for as well or it
// would pass for a plain item.
bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

bool isMap(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantMap;
}

// Values Qt copies by value: everything but the program's own object types.
bool copiesByValue(const QVariant &v)
{
    return v.typeId() < QMetaType::User;
}

QString arrayDescription(const QVariantList &array)
{
    return VLXMLValueClasses::description(QVariant(array));
}

// An empty text sets no string value at all; the self-describing reader gives an empty string for
// such an element.
std::shared_ptr<VLXMLElement> textElement(const QString &name, const QString &text)
{
    auto element = VLXMLElement::initWithName(name);
    if (!text.isEmpty())
        element->setStringValue(text);
    return element;
}

void logUnmade(const QString &name)
{
    VLLogError(QStringLiteral("Object could not be created from XML element: %1").arg(name));
}

} // namespace

QVariantList copyDeepMutable(const QVariantList &array)
{
    QVariantList copy;
    copy.reserve(array.size());
    for (const QVariant &item : array) {
        // Wrapping the copy in a QVariant keeps it a single nested item, as a bare QVariantList
        // would pick the append overload that adds its items one by one. toList also turns a
        // QStringList into a QVariantList.
        if (isList(item))
            copy.append(QVariant(copyDeepMutable(item.toList())));
        else if (isMap(item))
            copy.append(QVariant(VLDictionary::copyDeepMutable(item.toMap())));
        else
            copy.append(item);
    }
    return copy;
}

QVariantList deepCopy(const QVariantList &array)
{
    QVariantList copy;
    copy.reserve(array.size());
    for (const QVariant &item : array) {
        // The class's own copy function has precedence, and the built-in types are the fallback.
        // When neither applies the item is dropped, so the result can be shorter than the input
        // and indexes need not match.
        if (const auto valueClass = VLXMLValueClasses::classForValue(item); valueClass && valueClass->copy) {
            copy.append(valueClass->copy(item));
        } else if (copiesByValue(item)) {
            copy.append(item);
        } else {
            VLLogError(QStringLiteral("Object %1 doesn't implement copying").arg(VLXMLValueClasses::description(item)));
        }
    }
    return copy;
}

bool containsAny(const QVariantList &array, const QVariantList &objects)
{
    for (const QVariant &object : objects) {
        if (array.contains(object))
            return true;
    }
    return false;
}

bool containsAll(const QVariantList &array, const QVariantList &objects)
{
    for (const QVariant &object : objects) {
        if (!array.contains(object))
            return false;
    }
    return true;
}

QVariant safeObjectAtIndex(const QVariantList &array, quint32 index)
{
    if (qsizetype(index) >= array.size())
        return {};
    return array.at(qsizetype(index));
}

QVariant firstObject(const QVariantList &array)
{
    return safeObjectAtIndex(array, 0);
}

bool isEmpty(const QVariantList &array)
{
    return array.isEmpty();
}

// Compares by value and drops repeated matches too, keeping the order of the rest: [1, 2, 1, 3]
// without [1] gives [2, 3].
QVariantList arrayByRemovingObjectsInArray(const QVariantList &array, const QVariantList &objects)
{
    QVariantList result;
    for (const QVariant &item : array) {
        if (!objects.contains(item))
            result.append(item);
    }
    return result;
}

QVariantList arrayByApplying(const QVariantList &array, const std::function<QVariant(const QVariant &)> &function)
{
    QVariantList result;
    for (const QVariant &item : array) {
        const QVariant value = function(item);
        if (value.isValid())
            result.append(value);
    }
    return result;
}

QVariantList take(const QVariantList &array, qint64 n)
{
    if (n == 0)
        return {};
    // Compared unsigned, so a negative count is past the end.
    if (quint64(n) > quint64(array.size())) {
        VLLogWarn(QStringLiteral("Asking for %1 items from an array with %2 items in it.").arg(n).arg(array.size()));
        return array;
    }
    return array.mid(0, qsizetype(n));
}

QVariantList skip(const QVariantList &array, qint64 n)
{
    if (n == 0)
        return array;
    // A count equal to the size fails both comparisons and gives an empty list without a warning.
    // A negative count becomes a huge unsigned number, so it warns.
    if (quint64(n) < quint64(array.size()))
        return array.mid(qsizetype(n));
    if (quint64(n) > quint64(array.size()))
        VLLogWarn(QStringLiteral("Asking to skip %1 items in an array with %2 items in it.").arg(n).arg(array.size()));
    return {};
}

void safeAddObject(QVariantList &array, const QVariant &object)
{
    if (object.isValid())
        array.append(object);
}

void moveObjectFromIndex(QVariantList &array, qsizetype from, qsizetype to)
{
    if (from == to || from < 0 || from >= array.size())
        return;
    const QVariant object = array.takeAt(from);
    // The target index counts in the list after the removal, which is where the item ends up:
    // moving 0 to 2 in [A, B, C, D] leaves [B, C, D], then [B, C, A, D]. A target of 3 is no
    // longer below the size and appends, as does any target out of range.
    if (to >= 0 && to < array.size())
        array.insert(to, object);
    else
        array.append(object);
}

void safeInsertObject(QVariantList &array, const QVariant &object, qsizetype index)
{
    if (!object.isValid()) {
        VLLogDebug(QStringLiteral("%1 Not inserting object at index %2 because object is nil.")
                       .arg(arrayDescription(array))
                       .arg(index));
        return;
    }
    // An index equal to the size is allowed and appends.
    if (index < 0 || index > array.size()) {
        VLLogDebug(QStringLiteral("%1 Not inserting object %2 at index %3 because the array count "
                                  "is only %4")
                       .arg(arrayDescription(array), VLXMLValueClasses::description(object))
                       .arg(index)
                       .arg(array.size()));
        return;
    }
    array.insert(index, object);
}

std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantList &array, const QString &containerName,
                                                   const QString &itemName)
{
    auto container = VLXMLElement::initWithName(containerName);
    for (const QVariant &item : array) {
        std::shared_ptr<VLXMLElement> element = VLXMLValueClasses::freshXMLElementNamed(item, itemName);
        if (!element)
            element = textElement(itemName, VLXMLValueClasses::description(item));
        container->addChild(element);
    }
    return container;
}

std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariantList &array, const QString &containerName)
{
    // Must stay equal to the name the self-describing reader asks for, or the written items would
    // not be found again.
    static const QString itemName = QStringLiteral("arrayItem");
    auto container = VLXMLElement::initWithName(containerName);
    for (const QVariant &item : array) {
        const auto valueClass = VLXMLValueClasses::classForValue(item);
        std::shared_ptr<VLXMLElement> element;
        // Strings go out as plain text even when a class is entered for them, because the reader
        // makes a string of an item whose first child is no element.
        if (valueClass && item.typeId() != QMetaType::QString) {
            // The item's element goes inside, named after its class, so that
            // the reader knows what to make of it.
            element = VLXMLElement::initWithName(itemName);
            if (auto own = valueClass->freshXMLElementNamed(item, valueClass->className))
                element->addChild(own);
        } else {
            element = textElement(itemName, VLXMLValueClasses::description(item));
        }
        container->addChild(element);
    }
    return container;
}

std::optional<QVariantList> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element, const QString &className,
                                                 const QString &itemName)
{
    if (!element)
        return std::nullopt;
    const auto valueClass = VLXMLValueClasses::classNamed(className);
    if (!valueClass || !valueClass->objectWithXMLElement) {
        VLLogError(QStringLiteral("Array could not be created from class: %1").arg(className));
        return std::nullopt;
    }
    QVariantList array;
    // A container without matching children gives an empty list, which callers can tell from the
    // null result for a missing element or class.
    for (const auto &child : element->elementsForName(itemName)) {
        const QVariant item = valueClass->objectWithXMLElement(child);
        if (!item.isValid()) {
            logUnmade(child->name());
            continue;
        }
        array.append(item);
    }
    return array;
}

std::optional<QVariantList> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return std::nullopt;
    QVariantList array;
    for (const auto &child : element->elementsForName(u"arrayItem")) {
        // The first child alone decides the form: an element names the class that makes the value,
        // anything else means plain text.
        const auto first = child->firstChild();
        if (first && first->isElement()) {
            const auto object = first->asElement();
            const auto valueClass = VLXMLValueClasses::classNamed(object->name());
            const QVariant item =
                valueClass && valueClass->objectWithXMLElement ? valueClass->objectWithXMLElement(object) : QVariant();
            if (!item.isValid()) {
                logUnmade(object->name());
                continue;
            }
            array.append(item);
            continue;
        }
        const QString text = child->stringValue();
        // Values written through their description therefore come back as strings, not in their
        // former type. A null text becomes an empty one.
        array.append(QVariant(text.isNull() ? QStringLiteral("") : text));
    }
    return array;
}

} // namespace VLArray
