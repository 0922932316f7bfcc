/*
 * Brings the values handed to style setters into the forms the style records store, or raises when
 * a value does not fit. Each converter lets a null value through as "not set" before it looks at
 * the kind. Themed colours also pass between variant, optional and attribute text here, and
 * themedColor uses the text reader for strings.
 */
#include "styles/VLStyleRecordValues.h"

#include "foundation/VLNumber.h"
#include "platform/VLException.h"
#include "styles/VLThemedColor.h"

#include <QColor>

namespace VLStyleRecordValues {

namespace {
// `kind` ends the sentence of the message and so carries its own article, as in "a number".
// Because the function never returns, callers need no return after it.
[[noreturn]] void raiseWrongKind(const QVariant &value, const QString &key, const char *kind)
{
    VLException::raise(
        QStringLiteral("NSInvalidArgumentException"),
        QStringLiteral("The value '%1' given for %2 is not %3").arg(value.toString(), key, QLatin1String(kind)));
}
} // namespace

QVariant number(const QVariant &value, const QString &key)
{
    if (value.isNull())
        return QVariant();
    // Whatever QVariant can turn into a double is accepted, so the text "1.5" is stored as the
    // number 1.5.
    bool ok = false;
    const double converted = value.toDouble(&ok);
    if (!ok)
        raiseWrongKind(value, key, "a number");
    return QVariant(converted);
}

QVariant integer(const QVariant &value, const QString &key)
{
    if (value.isNull())
        return QVariant();
    // The integer conversion is tried first because a double cannot hold every 64-bit integer: the
    // text "9007199254740993" would lose its last digit on the way. Text such as "2.7" fails here
    // and takes the path below, giving 2, and "-2.7" gives -2.
    bool ok = false;
    qint64 converted = value.toLongLong(&ok);
    if (!ok) {
        // A fraction is cut off toward zero.
        const double real = value.toDouble(&ok);
        if (!ok)
            raiseWrongKind(value, key, "an integer");
        converted = qint64(real);
    }
    return QVariant::fromValue<qint64>(converted);
}

QVariant boolean(const QVariant &value, const QString &key)
{
    if (value.isNull())
        return QVariant();
    if (value.typeId() == QMetaType::Bool)
        return value;
    // Text is handed to VLNumber::boolValue ahead of the number test, so it does not reach the
    // raise below.
    if (value.typeId() == QMetaType::QString)
        return QVariant(VLNumber::boolValue(value.toString()));
    if (!VLNumber::isNumber(value))
        raiseWrongKind(value, key, "a flag");
    return QVariant(value.toBool());
}

QVariant themedColor(const QVariant &value, const QString &key)
{
    if (value.isNull())
        return QVariant();
    if (value.metaType() == QMetaType::fromType<VLThemedColor>())
        return value;
    // An empty optional becomes a null variant, so a caller can clear the colour with it.
    if (value.metaType() == QMetaType::fromType<std::optional<VLThemedColor>>()) {
        const auto color = value.value<std::optional<VLThemedColor>>();
        return color ? QVariant::fromValue(*color) : QVariant();
    }
    if (value.typeId() == QMetaType::QColor) {
        const auto color = VLThemedColor::themedColorForColor(value.value<QColor>());
        return color ? QVariant::fromValue(*color) : QVariant();
    }
    if (value.typeId() == QMetaType::QString) {
        // The attribute text, as themes and inspectors may hand it over.
        const QString text = value.toString();
        // themedColorFromText answers null for empty and for unreadable text alike. Without this
        // test, clearing a colour with an empty text would raise.
        if (text.isEmpty())
            return QVariant();
        const QVariant color = themedColorFromText(text);
        if (color.isNull())
            raiseWrongKind(value, key, "a themed colour");
        return color;
    }
    raiseWrongKind(value, key, "a themed colour");
}

std::optional<VLThemedColor> optionalThemedColor(const QVariant &value)
{
    // The type must match exactly and nothing is converted: a QColor or a text gives no colour
    // here. Such values have to pass through themedColor first.
    if (value.metaType() != QMetaType::fromType<VLThemedColor>())
        return std::nullopt;
    return value.value<VLThemedColor>();
}

QVariant themedColorVariant(const std::optional<VLThemedColor> &color)
{
    return color ? QVariant::fromValue(*color) : QVariant();
}

QString themedColorText(const QVariant &value)
{
    const auto color = optionalThemedColor(value);
    return color ? color->attributeRepresentation() : QString();
}

QVariant themedColorFromText(const QString &text)
{
    return themedColorVariant(VLThemedColor::themedColorFromAttributeRepresentation(text));
}

} // namespace VLStyleRecordValues
