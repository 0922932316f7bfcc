/*
 * Turns numbers into the text kept in files and scans such text back, independent of the user's
 * locale. Text goes through two scanners, one floating and one integer, which share the skipping
 * of white space and take the sign themselves; the public readers wrap them, while booleans,
 * single characters and check states have rules of their own. The QVariant writers first sort out
 * null values, then reduce the number to a plain C++ type and pass it to the plain overload. The
 * only state is a C locale object created on first use.
 */
#include "foundation/VLNumber.h"

#include "platform/VLException.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale.h>
#include <stdlib.h>
#include <string>

namespace VLNumber {

namespace {

bool isSpace(QChar c)
{
    return c.isSpace();
}

qsizetype skipSpace(QStringView text, qsizetype i = 0)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

// The ASCII run a number can be made of, starting at `from`.
std::string asciiNumberRun(QStringView text, qsizetype from)
{
    std::string run;
    for (qsizetype i = from; i < text.size(); ++i) {
        // Only white space or a non-ASCII character ends the run, so "12abc" is copied whole and
        // the parser itself stops at the "a".
        const char16_t u = text[i].unicode();
        if (u >= 0x80 || isSpace(text[i]))
            break;
        run.push_back(char(u));
    }
    return run;
}

locale_t cLocale()
{
    // Created once, on the first call, and kept for the life of the process, so callers must not
    // free it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return c;
}

template <typename T>
T scanFloating(QStringView text)
{
    // For " -1.5x" the space is skipped, the sign noted, "1.5x" copied and 1.5 parsed, giving
    // -1.5. The sign is taken here because from_chars does not accept a leading plus.
    qsizetype i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    const std::string run = asciiNumberRun(text, i);
    // A second sign means there is no number. Without this test "+-5" would come out as -5, since
    // from_chars accepts a minus.
    if (run.empty() || run[0] == '+' || run[0] == '-')
        return T(0);
    T value = T(0);
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::general);
    // "1e999" ends as infinity and "1e-999" as 0, with the sign put on afterwards.
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; strtod says which way it went.
        if constexpr (std::is_same_v<T, float>)
            value = strtof_l(run.c_str(), nullptr, cLocale());
        else
            value = strtod_l(run.c_str(), nullptr, cLocale());
    } else if (ec != std::errc()) {
        return T(0);
    }
    (void)end;
    return negative ? -value : value;
}

// Leading digits with saturation; `digits` tells whether any digit was seen.
qint64 scanInteger(QStringView text, bool *digits = nullptr)
{
    qsizetype i = skipSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulate negatively: the negative range is the larger one.
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool saturated = false;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            break;
        any = true;
        const int d = u - u'0';
        // Once the limit is hit, further digits are consumed without touching the value.
        if (saturated)
            continue;
        // Tests whether value * 10 - d would pass the minimum, before computing it, as signed
        // overflow is undefined. The division cuts toward zero: with value at -922337203685477580,
        // a next digit 8 gives a limit of ...580 and still fits, reaching the minimum exactly,
        // while a 9 gives ...579 and saturates.
        if (value < (minimum + d) / 10) {
            saturated = true;
            value = minimum;
            continue;
        }
        value = value * 10 - d;
    }
    if (digits)
        *digits = any;
    if (negative)
        return value;
    // The minimum has no positive counterpart, so negating it would overflow;
    // "9223372036854775808" and anything larger end at the maximum.
    if (value == minimum)
        return std::numeric_limits<qint64>::max();
    return -value;
}

QString format(const char *text)
{
    return QString::fromLatin1(text);
}

bool isFloating(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// The number's integer value as the C conversion gives it: a fraction is cut
// off toward zero (QVariant would round), out-of-range values saturate and a
// NaN is 0.
qint64 truncatedInteger(const QVariant &number)
{
    if (!isFloating(number))
        return number.toLongLong();
    const double d = number.toDouble();
    // Must come before the range tests: a NaN fails both comparisons and would reach the cast,
    // which is undefined for it.
    if (std::isnan(d))
        return 0;
    // As a double this literal rounds up to 2^63, one past the largest qint64. Hence ">=":
    // whatever is below it fits the cast.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

double doubleValue(QStringView text)
{
    return scanFloating<double>(text);
}

// Parsed directly as float rather than narrowed from doubleValue(), so the text is rounded once,
// not twice.
float floatValue(QStringView text)
{
    return scanFloating<float>(text);
}

qint64 longLongValue(QStringView text)
{
    return scanInteger(text);
}

int intValue(QStringView text)
{
    // Scans in 64 bits and clamps afterwards, so "3000000000" gives 2147483647 instead of wrapping
    // to a negative number.
    const qint64 v = scanInteger(text);
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(v);
}

bool boolValue(QStringView text)
{
    qsizetype i = skipSpace(text);
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    // Only the first character after the zeros counts: "+007" stops at the 7 and is true, while
    // "0.5" stops at the point and is false. Text made up of zeros alone runs out and is false
    // too.
    while (i < text.size() && text[i] == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const char16_t c = text[i].unicode();
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

QString cgFloatStringValue(double value)
{
    // to_chars with a precision is printf's "%.6g" in the C locale.
    char buffer[64];
    // Six significant digits take at most 13 characters, as in "-1.23457e+308", so the buffer has
    // room to spare and the error code needs no check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    // to_chars writes no terminating NUL, so the length has to be passed.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString cgFloatStringValue(const QVariant &number)
{
    if (!number.isValid() || number.isNull())
        return {};
    return cgFloatStringValue(number.toDouble());
}

QString booleanStringValue(bool value)
{
    return value ? format("True") : format("False");
}

QString booleanStringValue(const QVariant &number)
{
    if (!number.isValid() || number.isNull())
        return {};
    if (number.typeId() == QMetaType::Bool)
        return booleanStringValue(number.toBool());
    // Compared as a double so that fractions count: 0.4 gives "True", where an integer conversion
    // would lose it.
    return booleanStringValue(number.toDouble() != 0.0);
}

QString integerStringValue(qint64 value)
{
    return QString::number(value);
}

QString integerStringValue(const QVariant &number)
{
    if (!number.isValid() || number.isNull())
        return {};
    return integerStringValue(truncatedInteger(number));
}

QString charStringValue(int value)
{
    // Keeps the low eight bits: 321 becomes 65, written as "A", and -1 becomes 0xFF, written as
    // U+00FF.
    const auto c = static_cast<unsigned char>(static_cast<signed char>(value));
    // NUL and the other control characters XML 1.0 cannot hold would make the
    // whole file unreadable: such a value is written as no character.
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D)
        return QStringLiteral("");
    return QString(QChar(c));
}

QString charStringValue(const QVariant &number)
{
    if (!number.isValid() || number.isNull())
        return {};
    // The mask comes before the narrowing to int, so a 64-bit value keeps its low byte.
    return charStringValue(int(truncatedInteger(number) & 0xFF));
}

QString checkedStateStringValue(int state)
{
    switch (state) {
    case CheckedState:
        return format("Checked");
    case UncheckedState:
        return format("Unchecked");
    case IndeterminateState:
        return format("Indeterminate");
    default:
        // raise() has to leave by an exception, since no string is returned after it.
        VLException::raise(format("InvalidCheckedState"), format("Invalid checked state '%1'.").arg(state));
    }
}

QString checkedStateStringValue(const QVariant &number)
{
    if (!number.isValid() || number.isNull())
        return {};
    bool ok = false;
    const qint64 state = number.toLongLong(&ok);
    // toLongLong() rounds, so 0.6 would pass as 1. Comparing the result with the original as
    // doubles rejects fractions, while 1.0 is still accepted as checked.
    if (!ok || double(state) != number.toDouble() || state < -1 || state > 1)
        VLException::raise(format("InvalidCheckedState"), format("Invalid checked state '%1'.").arg(number.toString()));
    return checkedStateStringValue(int(state));
}

QVariant cgFloatNumberFromString(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QVariant(doubleValue(text));
}

QVariant booleanNumberFromString(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QVariant(boolValue(text));
}

QVariant integerNumberFromString(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QVariant(longLongValue(text));
}

QVariant charNumberFromString(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Only the first character is read, and its low byte is taken as signed: U+00E9 is 233 and
    // gives -23, which charStringValue() writes back as U+00E9.
    return QVariant(int(static_cast<signed char>(text.at(0).unicode() & 0xFF)));
}

QVariant checkedStateNumberFromString(const QString &text)
{
    if (text.isEmpty())
        return {};
    // The match is exact, case and white space included: "checked" falls through to the exception.
    if (text == u"Checked")
        return QVariant(CheckedState);
    if (text == u"Unchecked")
        return QVariant(UncheckedState);
    if (text == u"Indeterminate")
        return QVariant(IndeterminateState);
    VLException::raise(format("InvalidCheckedState"),
                       format("Illegal checked state value '%1'. Valid values are Checked, "
                              "Unchecked, and Indeterminate.")
                           .arg(text));
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool safeIsEqualToNumber(const QVariant &number, const QVariant &other)
{
    if (!isNumber(number) || !isNumber(other))
        return false;
    auto isUnsigned64 = [](const QVariant &v) {
        return v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong;
    };
    // One floating side is enough to compare both as doubles, which makes 1 equal 1.0; a NaN
    // equals nothing, not even itself.
    if (isFloating(number) || isFloating(other))
        return number.toDouble() == other.toDouble();
    // Both integral: compare without losing the top of the unsigned range.
    if (isUnsigned64(number) || isUnsigned64(other)) {
        // The sign is looked at first because -1 read as unsigned would equal
        // 18446744073709551615.
        const bool aNeg = !isUnsigned64(number) && number.toLongLong() < 0;
        const bool bNeg = !isUnsigned64(other) && other.toLongLong() < 0;
        // At least one side is unsigned here and never counts as negative, so a negative on the
        // other side makes the result false.
        if (aNeg || bNeg)
            return aNeg && bNeg && number.toLongLong() == other.toLongLong();
        return number.toULongLong() == other.toULongLong();
    }
    return number.toLongLong() == other.toLongLong();
}

} // namespace VLNumber
