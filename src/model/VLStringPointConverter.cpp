#include "model/VLStringPointConverter.h"

#include "foundation/VLNumber.h"

#include "platform/VLError.h"
#include "platform/VLLogger.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>


VL_LOGGER(VLStringPointConverter)

const QString VLStringPointConverter::ErrorDomain = QStringLiteral("Vellumar");

namespace {

bool isSkippable(QChar c)
{
    return c.isSpace();
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Scans a decimal floating-point number at `pos` after skipping white space:
// an optional sign, digits with an optional fraction (at least one digit),
// and an optional exponent.  Advances `pos` past it on success.
bool scanFloat(QStringView text, qsizetype &pos, float &value)
{
    qsizetype i = pos;
    while (i < text.size() && isSkippable(text.at(i)))
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    int digits = 0;
    while (i < text.size() && isAsciiDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text.at(i) == u'.') {
        ++i;
        while (i < text.size() && isAsciiDigit(text.at(i))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text.at(i) == u'e' || text.at(i) == u'E')) {
        qsizetype e = i + 1;
        if (e < text.size() && (text.at(e) == u'+' || text.at(e) == u'-'))
            ++e;
        if (e < text.size() && isAsciiDigit(text.at(e))) {
            while (e < text.size() && isAsciiDigit(text.at(e)))
                ++e;
            i = e;
        }
    }
    // The slice holds only ASCII sign, digits, '.' and exponent characters;
    // they are read in the C locale whatever the user's locale, from a copy
    // on the stack when they fit there (as nearly every number does).
    const qsizetype length = i - start;
    char digitsCopy[64];
    if (length <= qsizetype(sizeof digitsCopy)) {
        for (qsizetype k = 0; k < length; ++k)
            digitsCopy[k] = char(text.at(start + k).unicode());
        value = static_cast<float>(QByteArrayView(digitsCopy, length).toDouble());
    } else {
        value = static_cast<float>(text.mid(start, length).toLatin1().toDouble());
    }
    pos = i;
    return true;
}

bool isAtEnd(QStringView text, qsizetype pos)
{
    while (pos < text.size() && isSkippable(text.at(pos)))
        ++pos;
    return pos >= text.size();
}

// printf's "%.5f" in the C locale (whatever the process locale): to_chars
// rounds the exact binary value as printf does, without its cost.
// Non-finite values take printf's own words.
char *writeFiveDecimals(char *out, char *end, double value)
{
    if (!std::isfinite(value)) {
        const QByteArray text = QString::asprintf("%.5f", value).toLatin1();
        const qsizetype size = std::min<qsizetype>(text.size(), end - out);
        std::memcpy(out, text.constData(), size_t(size));
        return out + size;
    }
    const auto result = std::to_chars(out, end, value, std::chars_format::fixed, 5);
    return result.ec == std::errc() ? result.ptr : out;
}

} // namespace

QString VLStringPointConverter::stringFromPoint(const QPointF &point)
{
    char buffer[800];
    char *end = writeFiveDecimals(buffer, buffer + sizeof buffer / 2, point.x());
    *end++ = ',';
    end = writeFiveDecimals(end, buffer + sizeof buffer, point.y());
    return QString::fromLatin1(buffer, end - buffer);
}

bool VLStringPointConverter::isStringFromPoint(QStringView text, const QPointF &point)
{
    char buffer[800];
    char *end = writeFiveDecimals(buffer, buffer + sizeof buffer / 2, point.x());
    *end++ = ',';
    end = writeFiveDecimals(end, buffer + sizeof buffer, point.y());
    return text == QLatin1StringView(buffer, end - buffer);
}

QString VLStringPointConverter::stringFromNumber(double value)
{
    char buffer[400];
    const char *end = writeFiveDecimals(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, end - buffer);
}

QPointF VLStringPointConverter::pointFromString(const QString &text, VLError *error)
{
    return pointFromStringView(text, error);
}

QPointF VLStringPointConverter::pointFromStringView(QStringView text, VLError *error)
{
    if (error)
        *error = VLError();
    if (text.isEmpty())
        return QPointF(0, 0);

    QStringView source = text;
    if (source.startsWith(u'{') && source.size() >= 2)
        source = source.mid(1);

    int code = 0;
    QString message;
    float x = 0;
    float y = 0;
    qsizetype pos = 0;
    if (!scanFloat(source, pos, x)) {
        code = NoXValueError;
        message = QStringLiteral("Could not scan x value from %1").arg(text);
    } else if (isAtEnd(source, pos)) {
        code = NoYValueError;
        message = QStringLiteral("No y value found in %1").arg(text);
    } else {
        ++pos; // the separator, whatever it is
        if (!scanFloat(source, pos, y)) {
            code = BadYValueError;
            message = QStringLiteral("Could not scan y value from %1").arg(text);
        }
    }
    if (code == 0)
        return QPointF(double(x), double(y));

    VLLogError(message);
    if (error)
        *error = VLError(ErrorDomain, code, message);
    return QPointF(0, 0);
}

QPointF VLStringPointConverter::pointFromStringOr(const QString &text, const QPointF &fallback)
{
    if (text.isEmpty())
        return fallback;
    VLError error;
    const QPointF point = pointFromString(text, &error);
    return error.isNull() ? point : fallback;
}
