#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

// How numbers are written to and read from every XML file the program saves.
// Numbers travel as QVariant; a null QVariant is "no value".  Everything here
// formats and scans in the C locale with ASCII digits, whatever the user's
// locale, so files move between users unchanged.
namespace VLNumber {

// Check states as stored in topics.
constexpr int CheckedState = 1;
constexpr int UncheckedState = 0;
constexpr int IndeterminateState = -1;

// Writers.  The QVariant forms give a null string for a null value.
QString cgFloatStringValue(double value); // "%g": 1234567.0 -> "1.23457e+06"
QString cgFloatStringValue(const QVariant &number);
QString booleanStringValue(bool value);             // "True" / "False"
QString booleanStringValue(const QVariant &number); // non-zero -> "True"
QString integerStringValue(qint64 value);           // "%ld"
QString integerStringValue(const QVariant &number); // a fraction is cut off toward zero
// The value as one signed 8-bit character (bytes 0x80 to 0xFF as U+0080 to
// U+00FF); a control character XML cannot hold gives the empty text.
QString charStringValue(int value);
QString charStringValue(const QVariant &number);
// "Checked", "Unchecked", "Indeterminate"; anything but 1, 0, -1 raises
// "InvalidCheckedState".
QString checkedStateStringValue(int state);
QString checkedStateStringValue(const QVariant &number);

// Readers: a null QVariant for a null or empty text.
QVariant cgFloatNumberFromString(const QString &text); // double; 0 when no number starts the text
QVariant booleanNumberFromString(const QString &text); // bool
QVariant integerNumberFromString(const QString &text); // qint64
QVariant charNumberFromString(const QString &text);    // int in -128...127
// int: exactly "Checked", "Unchecked" or "Indeterminate"; any other
// non-empty text raises "InvalidCheckedState".
QVariant checkedStateNumberFromString(const QString &text);

// Lenient scanners of a text's leading number (leading white space, optional
// sign); 0 when no number starts the text.  Integers saturate at their limits.
double doubleValue(QStringView text);
float floatValue(QStringView text);
qint64 longLongValue(QStringView text);
int intValue(QStringView text);
// True when, after white space, a sign and leading zeros, the first character
// is Y, y, T, t or a digit 1 to 9.
bool boolValue(QStringView text);

// Whether a QVariant holds a number (booleans count as numbers).
bool isNumber(const QVariant &value);

// False when either side is null or not a number; otherwise numeric equality
// (1 equals 1.0 and true).
bool safeIsEqualToNumber(const QVariant &number, const QVariant &other);

} // namespace VLNumber
