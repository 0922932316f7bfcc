#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

class VLXMLElement;

// One class whose values save themselves as an element: its name as files
// give it, the QVariant type its values travel as, and its two operations.
struct VLXMLValueClass
{
    QString className;
    QMetaType metaType;
    // The value the element describes, or a null QVariant.
    std::function<QVariant(const std::shared_ptr<VLXMLElement> &)> objectWithXMLElement;
    // A new detached element with the given name holding the value, or null.
    std::function<std::shared_ptr<VLXMLElement>(const QVariant &, const QString &)> freshXMLElementNamed;
    // A copy of the value for deep copies of collections; empty when values
    // of the class cannot be copied.
    std::function<QVariant(const QVariant &)> copy;
};

// The allow-list of classes that collections may make from an element named
// after them, and the writer of every value that saves itself.  Strings
// ("NSString"), colours ("NSColor"), arrays ("NSArray", "NSMutableArray")
// and dictionaries ("NSDictionary", "NSMutableDictionary") are entered from
// the start; each later subsystem enters its own value classes once, at its
// start-up, before it reads any file.  A name not entered is never made.
// Safe to use from any thread.
class VLXMLValueClasses
{
public:
    // Enters or replaces the class under its name; its metaType then selects
    // the writer for values of that type.
    static void registerClass(const VLXMLValueClass &valueClass);
    // A second name under which files may name an entered class.
    static void registerAlias(const QString &alias, const QString &className);

    // Classes whose values travel as std::shared_ptr<T>: T has the static
    // objectWithXMLElement above and freshXMLElementNamed (as VLXMLProtocol);
    // a `copy()` member giving a std::shared_ptr<T>, when T has one, is used
    // for deep copies.
    template <typename T>
    static void registerSharedClass(const QString &className);
    // Classes whose values travel by value: T::objectWithXMLElement gives a
    // std::optional<T>, and T has a const freshXMLElementNamed.
    template <typename T>
    static void registerValueClass(const QString &className);

    // The entered class of that name (or alias); null when there is none.
    static std::shared_ptr<const VLXMLValueClass> classNamed(const QString &className);
    // The class of the value's type; null for values that do not save
    // themselves (numbers, dates and the like).
    static std::shared_ptr<const VLXMLValueClass> classForValue(const QVariant &value);
    static bool adoptsProtocol(const QVariant &value) { return classForValue(value) != nullptr; }

    // The value's own element, or null when it does not save itself.
    static std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QVariant &value, const QString &name);

    // The platform-style display text of a value, used for values that do not
    // save themselves: numbers ("1", "0.5"), dates ("2012-05-01 03:45:12
    // +0000"), strings as they are.
    static QString description(const QVariant &value);
};

template <typename T>
void VLXMLValueClasses::registerSharedClass(const QString &className)
{
    VLXMLValueClass c;
    c.className = className;
    c.metaType = QMetaType::fromType<std::shared_ptr<T>>();
    c.objectWithXMLElement = [](const std::shared_ptr<VLXMLElement> &element) -> QVariant {
        std::shared_ptr<T> object = T::objectWithXMLElement(element);
        return object ? QVariant::fromValue(object) : QVariant();
    };
    c.freshXMLElementNamed = [](const QVariant &value, const QString &name) -> std::shared_ptr<VLXMLElement> {
        const auto object = value.value<std::shared_ptr<T>>();
        return object ? object->freshXMLElementNamed(name) : nullptr;
    };
    if constexpr (requires(const T &t) {
                      {
                          t.copy()
                          } -> std::convertible_to<std::shared_ptr<T>>;
                  }) {
        c.copy = [](const QVariant &value) -> QVariant {
            const auto object = value.value<std::shared_ptr<T>>();
            if (!object)
                return value;
            const std::shared_ptr<T> copied = object->copy();
            return QVariant::fromValue(copied);
        };
    }
    registerClass(c);
}

template <typename T>
void VLXMLValueClasses::registerValueClass(const QString &className)
{
    VLXMLValueClass c;
    c.className = className;
    c.metaType = QMetaType::fromType<T>();
    c.objectWithXMLElement = [](const std::shared_ptr<VLXMLElement> &element) -> QVariant {
        std::optional<T> value = T::objectWithXMLElement(element);
        return value ? QVariant::fromValue(*value) : QVariant();
    };
    c.freshXMLElementNamed = [](const QVariant &value, const QString &name) -> std::shared_ptr<VLXMLElement> {
        return value.value<T>().freshXMLElementNamed(name);
    };
    c.copy = [](const QVariant &value) { return value; };
    registerClass(c);
}
