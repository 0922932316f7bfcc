#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class VLThemedColor;

// The stored forms of the optional values of the style records: a null
// QVariant is "not set"; a set number is kept as a double or a 64-bit
// integer, a flag as a bool, a colour as a VLThemedColor.  Each function
// turns what a setter (or key-value coding) is given into that form and
// raises "NSInvalidArgumentException" for a value of the wrong kind, before
// the setter changes anything.
namespace VLStyleRecordValues {

QVariant number(const QVariant &value, const QString &key);
QVariant integer(const QVariant &value, const QString &key);
QVariant boolean(const QVariant &value, const QString &key);
// A VLThemedColor, a QColor made into a fixed themed colour, or a themed
// colour's attribute text (an empty text is none).
QVariant themedColor(const QVariant &value, const QString &key);

// A themed colour value as an optional and back.
std::optional<VLThemedColor> optionalThemedColor(const QVariant &value);
QVariant themedColorVariant(const std::optional<VLThemedColor> &color);

// The attribute text of a stored themed colour; null for none.
QString themedColorText(const QVariant &value);
// A themed colour read from an attribute text; null for an empty or
// unreadable text.
QVariant themedColorFromText(const QString &text);

} // namespace VLStyleRecordValues
