/*
 * Maps class names found in files, and the type ids of QVariant values, to the functions that read
 * and write such values as elements, and renders values as display text. Reading goes by name
 * through classNamed and the aliases; writing goes by type id through classForValue and then the
 * entry's own writer. Both use one registry, built on first use with the four built-in classes
 * already entered. Lookups share its lock, registrations hold it alone. Entries are constant and
 * shared, so one that was fetched stays usable after the lock is released, even if its class is
 * replaced.
 */
#include "foundation/VLXMLValueClasses.h"

#include "foundation/VLArray.h"
#include "foundation/VLColor.h"
#include "foundation/VLDictionary.h"
#include "foundation/VLNumber.h"
#include "foundation/VLString.h"
#include "platform/VLXMLElement.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <mutex>
#include <shared_mutex>

namespace {

// Two indexes over the same entries plus the aliases. A name is either a class or an alias, not
// both: add drops an alias that becomes a class, and registerAlias refuses the name of a class.
struct XMLValueClassRegistry
{
    // Not taken in here: callers of add must hold it exclusively, and the constructor runs before
    // anyone else can reach the registry.
    std::shared_mutex mutex;
    QHash<QString, std::shared_ptr<const VLXMLValueClass>> byName;
    // Maps to a class name rather than an entry, so aliases follow when the class is replaced.
    QHash<QString, QString> aliases;
    QHash<int, std::shared_ptr<const VLXMLValueClass>> byType;

    XMLValueClassRegistry()
    {
        // The values of this layer that save themselves.
        VLXMLValueClass string;
        string.className = QStringLiteral("NSString");
        string.metaType = QMetaType::fromType<QString>();
        string.objectWithXMLElement = [](const std::shared_ptr<VLXMLElement> &e) -> QVariant {
            // Null means the element gave no string; an empty string that is not null still counts
            // as a value.
            const QString text = VLString::objectWithXMLElement(e);
            return text.isNull() ? QVariant() : QVariant(text);
        };
        string.freshXMLElementNamed = [](const QVariant &v, const QString &name) {
            return VLString::freshXMLElementNamed(v.toString(), name);
        };
        add(string);

        VLXMLValueClass color;
        color.className = QStringLiteral("NSColor");
        color.metaType = QMetaType::fromType<QColor>();
        color.objectWithXMLElement = [](const std::shared_ptr<VLXMLElement> &e) -> QVariant {
            const QColor c = VLColor::objectWithXMLElement(e);
            return c.isValid() ? QVariant(c) : QVariant();
        };
        color.freshXMLElementNamed = [](const QVariant &v, const QString &name) {
            return VLColor::freshXMLElementNamed(v.value<QColor>(), name);
        };
        add(color);

        VLXMLValueClass array;
        array.className = QStringLiteral("NSArray");
        array.metaType = QMetaType::fromType<QVariantList>();
        array.objectWithXMLElement = [](const std::shared_ptr<VLXMLElement> &e) -> QVariant {
            // Tests whether a list was read, not whether it has items, so an empty array survives
            // as an empty list.
            const auto list = VLArray::objectWithXMLElement(e);
            return list ? QVariant(*list) : QVariant();
        };
        array.freshXMLElementNamed = [](const QVariant &v, const QString &name) {
            return VLArray::freshXMLElementNamed(v.toList(), name);
        };
        add(array);
        aliases.insert(QStringLiteral("NSMutableArray"), array.className);
        // A QStringList has a type id of its own and would otherwise find no writer; the array
        // writer's toList() turns it into a list of variants. This must follow add(array), which
        // puts the entry into byName.
        byType.insert(QMetaType::QStringList, byName.value(array.className));

        VLXMLValueClass dictionary;
        dictionary.className = QStringLiteral("NSDictionary");
        dictionary.metaType = QMetaType::fromType<QVariantMap>();
        dictionary.objectWithXMLElement = [](const std::shared_ptr<VLXMLElement> &e) -> QVariant {
            const auto map = VLDictionary::objectWithXMLElement(e);
            return map ? QVariant(*map) : QVariant();
        };
        dictionary.freshXMLElementNamed = [](const QVariant &v, const QString &name) {
            return VLDictionary::freshXMLElementNamed(v.toMap(), name);
        };
        add(dictionary);
        aliases.insert(QStringLiteral("NSMutableDictionary"), dictionary.className);
    }

    void add(const VLXMLValueClass &c)
    {
        // One constant copy serves both maps. Replacing a class swaps the pointer, so holders of
        // the old entry see no change.
        auto entry = std::make_shared<const VLXMLValueClass>(c);
        byName.insert(c.className, entry);
        aliases.remove(c.className);
        // A class without a valid type can still be read by name, but no value selects it for
        // writing.
        if (c.metaType.isValid())
            byType.insert(c.metaType.id(), entry);
    }
};

XMLValueClassRegistry &xmlValueClassRegistry()
{
    // A local static is built by the first caller, and the language makes other threads wait until
    // it is ready.
    static XMLValueClassRegistry r;
    return r;
}

QString dateDescription(const QDateTime &date)
{
    // The suffix is fixed text, so the conversion to UTC has to come first: 05:45:12 at two hours
    // east gives "03:45:12 +0000".
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString dataDescription(const QByteArray &data)
{
    QString text(u'<');
    const QByteArray hex = data.toHex();
    // Eight hex digits are four bytes, so the bytes 01 02 03 04 05 give "<01020304 05>" and no
    // data gives "<>".
    for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0)
            text.append(u' ');
        text.append(QString::fromLatin1(hex.mid(i, 8)));
    }
    text.append(u'>');
    return text;
}

QString number(double value)
{
    // Uses the fewest digits that read back as the same double: 1.0 gives "1" and 0.1 gives "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

void VLXMLValueClasses::registerClass(const VLXMLValueClass &valueClass)
{
    XMLValueClassRegistry &r = xmlValueClassRegistry();
    std::unique_lock lock(r.mutex);
    r.add(valueClass);
}

void VLXMLValueClasses::registerAlias(const QString &alias, const QString &className)
{
    XMLValueClassRegistry &r = xmlValueClassRegistry();
    std::unique_lock lock(r.mutex);
    // The target is not checked, so an alias may be entered before its class; until then
    // classNamed gives null for it.
    if (!r.byName.contains(alias))
        r.aliases.insert(alias, className);
}

std::shared_ptr<const VLXMLValueClass> VLXMLValueClasses::classNamed(const QString &className)
{
    XMLValueClassRegistry &r = xmlValueClassRegistry();
    std::shared_lock lock(r.mutex);
    if (const auto it = r.byName.constFind(className); it != r.byName.constEnd())
        return *it;
    const auto alias = r.aliases.constFind(className);
    if (alias == r.aliases.constEnd())
        return nullptr;
    // Follows a single step: an alias that points to another alias, or to a class not entered,
    // gives null.
    return r.byName.value(*alias);
}

std::shared_ptr<const VLXMLValueClass> VLXMLValueClasses::classForValue(const QVariant &value)
{
    if (!value.isValid())
        return nullptr;
    XMLValueClassRegistry &r = xmlValueClassRegistry();
    std::shared_lock lock(r.mutex);
    // Matches the exact type id; no conversion to a registered type is tried.
    return r.byType.value(value.typeId());
}

std::shared_ptr<VLXMLElement> VLXMLValueClasses::freshXMLElementNamed(const QVariant &value, const QString &name)
{
    // The lock is already released when the writer runs, so a writer may look up the classes of
    // nested values itself.
    const auto valueClass = classForValue(value);
    if (!valueClass || !valueClass->freshXMLElementNamed)
        return nullptr;
    return valueClass->freshXMLElementNamed(value, name);
}

QString VLXMLValueClasses::description(const QVariant &value)
{
    // Types whose own conversion would read differently are handled first; a true bool, for
    // example, would come out of toString() as "true" instead of "1".
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("(null)");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
        return number(value.toDouble());
    case QMetaType::Float:
        return number(double(value.toFloat()));
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        return dateDescription(value.toDateTime());
    case QMetaType::QByteArray:
        return dataDescription(value.toByteArray());
    case QMetaType::QColor:
        return VLColor::hexString(value.value<QColor>());
    case QMetaType::QPointF:
    case QMetaType::QPoint: {
        const QPointF p = value.toPointF();
        return QStringLiteral("{%1, %2}").arg(number(p.x()), number(p.y()));
    }
    case QMetaType::QSizeF:
    case QMetaType::QSize: {
        const QSizeF s = value.toSizeF();
        return QStringLiteral("{%1, %2}").arg(number(s.width()), number(s.height()));
    }
    case QMetaType::QRectF:
    case QMetaType::QRect: {
        const QRectF rect = value.toRectF();
        return QStringLiteral("{{%1, %2}, {%3, %4}}")
            .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        // Items go through this method again, so nested collections work: "a" and 2.5 give "(a,
        // 2.5)", and an empty list gives "()".
        for (const QVariant &item : value.toList())
            parts.append(description(item));
        return u'(' + parts.join(QStringLiteral(", ")) + u')';
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        // A QVariantMap iterates in key order, so the text is stable: b = true and a = 1 give "{a
        // = 1; b = 1;}".
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            parts.append(it.key() + QStringLiteral(" = ") + description(it.value()) + u';');
        return u'{' + parts.join(u' ') + u'}';
    }
    default:
        break;
    }
    if (VLNumber::isNumber(value))
        return value.toString();
    if (value.canConvert<QString>())
        return value.toString();
    // The last resort names the type, so that a value without a text form still shows something.
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}
