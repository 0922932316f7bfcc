/*
 * Parses and writes date texts without consulting the user's locale, and words the age of a date.
 * For parsing, a pattern is split into tokens, cached per thread, and dateFromString walks them
 * while a Parser moves through the text; the fields are collected first and become a date only at
 * the end. The fixed-format readers adjust their text slightly and then use that same path.
 * Writing goes through the C library instead, and the relative phrases compare elapsed time with
 * thresholds before counting calendar units.
 */
#include "foundation/VLDate.h"

#include "platform/VLLocalizedString.h"

#include <QHash>

#include <ctime>
#include <optional>
#include <vector>

namespace VLDate {

namespace {

// One token of a date-format pattern: a run of one field letter, or literal text.
struct Token
{
    // This decides the kind of token: when it is null only the literal counts, otherwise only the
    // field and its count do.
    QChar field; // null for literal text
    int count = 0;
    QString literal;
};

// Splits "yyyy-MM'T'" into a field y of 4, the literal "-", a field M of 2 and the literal "T". A
// quote that is never closed makes the whole pattern unusable and gives no tokens.
std::optional<std::vector<Token>> tokenize(const QString &pattern)
{
    std::vector<Token> tokens;
    auto appendLiteral = [&](QChar c) {
        // Neighbouring literal characters, quoted or not, join into one token, so a new one starts
        // only at the beginning or after a field.
        if (tokens.empty() || !tokens.back().field.isNull())
            tokens.push_back(Token{});
        tokens.back().literal.append(c);
    };
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            // Two quotes in a row outside quoted text are one literal quote, not an empty
            // quotation.
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                appendLiteral(c);
                i += 2;
                continue;
            }
            // Quoted text up to the closing quote; '' inside stands for a quote.
            ++i;
            bool closed = false;
            while (i < pattern.size()) {
                if (pattern[i] == u'\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                        appendLiteral(u'\'');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                appendLiteral(pattern[i]);
                ++i;
            }
            if (!closed)
                return std::nullopt;
            continue;
        }
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            qsizetype j = i;
            while (j < pattern.size() && pattern[j] == c)
                ++j;
            tokens.push_back(Token{c, int(j - i), {}});
            i = j;
            continue;
        }
        appendLiteral(c);
        ++i;
    }
    return tokens;
}

// Patterns are few and used again and again.
const std::vector<Token> *cachedTokens(const QString &pattern)
{
    // One cache per thread needs no lock. Unusable patterns are cached too, as an empty optional,
    // so they are not split again. The returned pointer is good only until the next call on this
    // thread, since an insertion or the clearing can move or destroy the entry.
    thread_local QHash<QString, std::optional<std::vector<Token>>> cache;
    auto it = cache.constFind(pattern);
    if (it == cache.constEnd()) {
        // Bounds the memory when patterns vary; dropping everything only costs splitting them
        // again.
        if (cache.size() > 64)
            cache.clear();
        it = cache.insert(pattern, tokenize(pattern));
    }
    return it->has_value() ? &**it : nullptr;
}

// Tells dateFromString whether the field ahead starts with digits, in which case the number before
// it must not take more than its width. MMM and longer are month names, so they do not count.
bool isNumericField(const Token &t)
{
    if (t.field.isNull())
        return false;
    switch (t.field.unicode()) {
    case u'y':
    case u'd':
    case u'H':
    case u'h':
    case u'k':
    case u'K':
    case u'm':
    case u's':
    case u'S':
        return true;
    case u'M':
        return t.count <= 2;
    default:
        return false;
    }
}

// In calendar order, because the month number is the index plus one. The short forms are the first
// three letters.
const char *const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char *const kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// A cursor over the text. Each reader consumes what it accepts from m_pos on and reports failure
// to the caller, who gives up on the whole text. The text is held as a view and must outlive the
// parser.
class Parser
{
public:
    explicit Parser(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    bool literal(const QString &expected)
    {
        if (m_text.mid(m_pos).startsWith(expected)) {
            m_pos += expected.size();
            return true;
        }
        return false;
    }

    // Between min and max ASCII digits.
    std::optional<qint64> digits(int min, int max, int *countOut = nullptr)
    {
        qint64 value = 0;
        int n = 0;
        while (n < max && m_pos < m_text.size()) {
            const char16_t u = m_text[m_pos].unicode();
            if (u < u'0' || u > u'9')
                break;
            value = value * 10 + (u - u'0');
            ++m_pos;
            ++n;
        }
        // Digits already passed are not given back on failure, so a caller that wants to go on
        // must restore m_pos itself.
        if (n < min)
            return std::nullopt;
        if (countOut)
            *countOut = n;
        return value;
    }

    // One of the English names, full or abbreviated to three letters.
    std::optional<int> name(const char *const *names, int count, bool full)
    {
        const QStringView rest = m_text.mid(m_pos);
        for (int i = 0; i < count; ++i) {
            const QString word = QString::fromLatin1(names[i]);
            const QString form = full ? word : word.left(3);
            // With the short form, "January" yields "Jan" and leaves "uary" for the next token,
            // which then normally fails to match. With the full form, "Jan" alone is refused.
            if (rest.startsWith(form, Qt::CaseInsensitive)) {
                m_pos += form.size();
                return i;
            }
        }
        return std::nullopt;
    }

    // Leaves the output untouched when there is no sign.
    bool sign(int *sign)
    {
        if (literal(QStringLiteral("+"))) {
            *sign = 1;
            return true;
        }
        if (literal(QStringLiteral("-"))) {
            *sign = -1;
            return true;
        }
        return false;
    }

    // "+hh", "+hhmm" or "+hh:mm" as allowed; the offset in seconds.
    std::optional<int> offset(bool allowHoursOnly, bool allowPlain, bool allowColon)
    {
        int s = 1;
        if (!sign(&s))
            return std::nullopt;
        const auto hours = digits(2, 2);
        if (!hours || *hours > 23)
            return std::nullopt;
        qint64 minutes = 0;
        // Remembered because a failed try at the minutes may have consumed one digit.
        const qsizetype save = m_pos;
        if (allowColon && literal(QStringLiteral(":"))) {
            const auto m = digits(2, 2);
            if (!m)
                return std::nullopt;
            minutes = *m;
        } else if (const auto m = allowPlain ? digits(2, 2) : std::nullopt) {
            minutes = *m;
        } else if (allowHoursOnly) {
            // Hours alone are enough here, so the cursor returns to just behind them and a stray
            // digit is left for the next token.
            m_pos = save;
        } else {
            return std::nullopt;
        }
        if (minutes > 59)
            return std::nullopt;
        // "+0530" gives 5 * 3600 + 30 * 60 = 19800, and "-0330" gives -12600.
        return s * int(*hours * 3600 + minutes * 60);
    }

    // Public because dateFromString looks at the character behind "GMT" before choosing how to
    // read on.
    qsizetype m_pos = 0;

private:
    QStringView m_text;
};

int twoDigitYear(int yy)
{
    // The century that puts the year within 80 years before and 20 after now.
    const int now = QDate::currentDate().year();
    // With 2024 as the current year, 44 becomes 2044, while 45 would be 2045, beyond the limit,
    // and becomes 1945. Late in a century the other branch applies: in 2090, 05 becomes 2105.
    int year = (now / 100) * 100 + yy;
    if (year > now + 20)
        year -= 100;
    else if (year <= now - 80)
        year += 100;
    return year;
}

// Positive remainder of a QDateTime arithmetic step: the largest n with
// from + n units <= to.
template <typename Add>
qint64 wholeUnits(const QDateTime &from, const QDateTime &to, qint64 estimate, Add add)
{
    // The estimate comes from calendar fields and ignores the time of day, so it can be one too
    // high: from the 10th at 15:00 to the 12th at 09:00 it is 2, but only one whole day has
    // passed. Each trial adds to the original start, so a day clamped at the end of a short month
    // does not carry over into the next step.
    qint64 n = estimate;
    while (n > 0 && add(from, n) > to)
        --n;
    while (add(from, n + 1) <= to)
        ++n;
    return n;
}

QString withNumber(const char *format, qint64 n)
{
    // The phrase is looked up with its placeholder still in it, and the number goes in afterwards,
    // so a translation can place it anywhere.
    QString text = VLLocalizedString(format);
    return text.replace(QStringLiteral("%ld"), QString::number(n));
}

} // namespace

QDateTime dateFromString(const QString &text, const QString &pattern)
{
    if (text.isNull() || pattern.isNull())
        return {};
    const auto tokens = cachedTokens(pattern);
    if (!tokens)
        return {};

    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, msec = 0;
    // The 12-hour value and the AM/PM mark are kept apart until all tokens are read, because
    // either may come first in the pattern.
    int hour12 = -1;
    int pm = -1;
    std::optional<int> offset;
    Parser p(text);

    for (size_t t = 0; t < tokens->size(); ++t) {
        const Token &tok = (*tokens)[t];
        if (tok.field.isNull()) {
            if (!p.literal(tok.literal))
                return {};
            continue;
        }
        // A number directly followed by another number field takes exactly
        // its width; otherwise it takes what digits there are.
        const bool abutting = t + 1 < tokens->size() && isNumericField((*tokens)[t + 1]);
        // With "yyyyMMdd" and "20240315", the year takes exactly four digits and the month exactly
        // two, as each is followed by a number field; the day is last and may take one or two.
        // Without the fixed width the year would swallow all eight digits.
        auto number = [&](int min, int max) -> std::optional<qint64> {
            return abutting ? p.digits(tok.count, tok.count) : p.digits(min, max);
        };
        switch (tok.field.unicode()) {
        case u'y': {
            // Two letters mean exactly two digits, whatever follows, and the century is inferred.
            if (tok.count == 2) {
                const auto v = p.digits(2, 2);
                if (!v)
                    return {};
                year = twoDigitYear(int(*v));
            } else {
                // When no number field follows, at most nine digits are taken, which still fit an
                // int.
                const auto v = number(1, 9);
                if (!v)
                    return {};
                year = int(*v);
            }
            break;
        }
        case u'M': {
            if (tok.count >= 3) {
                const auto v = p.name(kMonths, 12, tok.count >= 4);
                if (!v)
                    return {};
                month = *v + 1;
            } else {
                const auto v = number(1, 2);
                if (!v)
                    return {};
                month = int(*v);
            }
            break;
        }
        case u'd': {
            const auto v = number(1, 2);
            if (!v)
                return {};
            day = int(*v);
            break;
        }
        // The name must be a weekday, but it has no influence on the date.
        case u'E': {
            if (!p.name(kWeekdays, 7, tok.count >= 4))
                return {};
            break;
        }
        case u'a': {
            if (p.literal(QStringLiteral("AM")) || p.literal(QStringLiteral("am")))
                pm = 0;
            else if (p.literal(QStringLiteral("PM")) || p.literal(QStringLiteral("pm")))
                pm = 1;
            else
                return {};
            break;
        }
        case u'H':
        case u'k':
        case u'h':
        case u'K': {
            const auto v = number(1, 2);
            if (!v)
                return {};
            const int h = int(*v);
            // H runs from 0 to 23, k from 1 to 24, h from 1 to 12 and K from 0 to 11. The
            // remainders turn 24 and 12 into 0, so all four count from midnight or noon.
            switch (tok.field.unicode()) {
            case u'H':
                if (h > 23)
                    return {};
                hour = h;
                break;
            case u'k':
                if (h < 1 || h > 24)
                    return {};
                hour = h % 24;
                break;
            case u'h':
                if (h < 1 || h > 12)
                    return {};
                hour12 = h % 12;
                break;
            default:
                if (h > 11)
                    return {};
                hour12 = h;
                break;
            }
            break;
        }
        case u'm':
        case u's': {
            const auto v = number(1, 2);
            // A leap second written as 60 is refused.
            if (!v || *v > 59)
                return {};
            (tok.field == u'm' ? minute : second) = int(*v);
            break;
        }
        case u'S': {
            // A fraction of a second of at most `count` digits.
            int n = 0;
            const auto v = abutting ? p.digits(tok.count, tok.count, &n) : p.digits(1, tok.count, &n);
            if (!v)
                return {};
            // The digit count matters as well as the value: "05" reads as 5 with two digits and
            // becomes 50 ms, whereas "5" becomes 500 ms. Digits past the third are cut off, so
            // "123456" gives 123.
            qint64 scaled = *v;
            for (int i = n; i < 3; ++i)
                scaled *= 10;
            for (int i = 3; i < n; ++i)
                scaled /= 10;
            msec = int(scaled);
            break;
        }
        case u'Z': {
            // One to three letters take "+hhmm", four take "GMT" with an optional "+hh:mm", and
            // five or more take "Z" or "+hh:mm".
            if (tok.count <= 3) {
                offset = p.offset(false, true, false);
            } else if (tok.count == 4) {
                if (!p.literal(QStringLiteral("GMT")))
                    return {};
                const bool signed_ = p.m_pos < text.size() && (text.at(p.m_pos) == u'+' || text.at(p.m_pos) == u'-');
                offset = signed_ ? p.offset(false, false, true) : std::optional<int>(0);
            } else {
                offset = p.literal(QStringLiteral("Z")) ? std::optional<int>(0) : p.offset(false, false, true);
            }
            if (!offset)
                return {};
            break;
        }
        case u'X':
        case u'x': {
            // Only the upper-case field accepts "Z" for UTC; the lower-case one needs a numeric
            // offset.
            if (tok.field == u'X' && p.literal(QStringLiteral("Z"))) {
                offset = 0;
                break;
            }
            // One letter takes "+hh" or "+hhmm", two take "+hhmm", and more take "+hh:mm".
            if (tok.count == 1)
                offset = p.offset(true, true, false);
            else if (tok.count == 2)
                offset = p.offset(false, true, false);
            else
                offset = p.offset(false, false, true);
            if (!offset)
                return {};
            break;
        }
        default:
            return {};
        }
    }
    // Text left over after the last token makes the whole date invalid.
    if (!p.atEnd())
        return {};

    // A 12-hour field overrides a 24-hour one, and without a mark it counts as morning. As 12 was
    // stored as 0, 12 AM gives 0 and 12 PM gives 12.
    if (hour12 >= 0)
        hour = hour12 + (pm == 1 ? 12 : 0);
    else if (pm == 1 && hour < 12)
        hour += 12;

    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    // Catches what the single fields cannot, such as 31 February or month 13.
    if (!date.isValid() || !time.isValid())
        return {};
    // The fields are the wall clock at the given offset; converting keeps the instant and shows it
    // in the user's zone. Without an offset they are already local.
    if (offset)
        return QDateTime(date, time, Qt::OffsetFromUTC, *offset).toLocalTime();
    return QDateTime(date, time, Qt::LocalTime);
}

QString vlStringValue(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    // The C library's local time directly: Qt's own conversion re-reads the
    // zone settings twice per date, which dominates writing many dates.
    const qint64 msecs = date.toMSecsSinceEpoch();
    // Rounds down for times before 1970 too, so that the milliseconds stay between 0 and 999: -1
    // ms gives second -1 and 999 ms, where plain division would give second 0 and -1 ms.
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    const int millis = int(msecs - seconds * 1000);
    const time_t t = time_t(seconds);
    struct tm local;
    if (!localtime_r(&t, &local))
        return {};
    // Seconds east of UTC at this very instant, so daylight saving is included. The sign is
    // written separately, and hours and minutes come from the magnitude.
    const long offset = local.tm_gmtoff;
    const long magnitude = offset < 0 ? -offset : offset;

    // Large enough even for a ten-digit year. It is not terminated; the length is passed on at the
    // end.
    char buffer[64];
    char *p = buffer;
    // Collects the digits lowest first and then writes them in reverse, after zeros up to the
    // width: 7 with width 2 gives "07". A value wider than that is written in full.
    auto put = [&p](long value, int width) {
        char digits[24];
        int n = 0;
        unsigned long v = value < 0 ? (unsigned long)(-value) : (unsigned long)value;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        if (value < 0)
            *p++ = '-';
        for (int i = n; i < width; ++i)
            *p++ = '0';
        while (n)
            *p++ = digits[--n];
    };
    put(long(local.tm_year) + 1900, 4);
    *p++ = '-';
    put(local.tm_mon + 1, 2);
    *p++ = '-';
    put(local.tm_mday, 2);
    *p++ = 'T';
    put(local.tm_hour, 2);
    *p++ = ':';
    put(local.tm_min, 2);
    *p++ = ':';
    put(local.tm_sec, 2);
    *p++ = '.';
    put(millis, 3);
    *p++ = offset < 0 ? '-' : '+';
    put(magnitude / 3600, 2);
    *p++ = ':';
    put((magnitude / 60) % 60, 2);
    return QString::fromLatin1(buffer, p - buffer);
}

QDateTime vlDateFromString(const QString &text)
{
    if (text.isNull())
        return {};
    QString s = text;
    // Turns "+10:00" into "+1000", the only form ZZZ reads. A text that ends in seconds without an
    // offset loses a colon here as well, but it could not match either pattern anyway.
    if (s.size() > 4 && s.at(s.size() - 3) == u':')
        s.remove(s.size() - 3, 1);
    static const QString whole = QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZZZ");
    // A fraction field of ten letters takes one to ten digits, so this one
    // pattern accepts what ten, nine, ... one letters would.
    static const QString fraction = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.SSSSSSSSSSZZZ");
    // At most one of the two can match; try the likelier first.
    const bool dotted = s.contains(u'.');
    const QDateTime date = dateFromString(s, dotted ? fraction : whole);
    return date.isValid() ? date : dateFromString(s, dotted ? whole : fraction);
}

QDateTime dateWithISO8601String(const QString &text)
{
    if (text.isNull())
        return {};
    QString s = text;
    // The single Z field reads only a signed "+hhmm", so the letter is replaced by an offset of
    // zero.
    if (s.endsWith(u'Z'))
        s = s.left(s.size() - 1) + QStringLiteral("-0000");
    return dateFromString(s, QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ"));
}

QString relativeDateString(const QDateTime &date)
{
    return relativeDateString(date, QDateTime::currentDateTime());
}

QString relativeDateString(const QDateTime &date, const QDateTime &now)
{
    if (!date.isValid() || !now.isValid())
        return {};
    const qint64 elapsedMs = date.msecsTo(now); // positive in the past
    if (elapsedMs < 0)
        return VLLocalizedString("In the future!");
    const qint64 t = -elapsedMs; // milliseconds, negative in the past
    // Each figure counts whole units of its own kind, so that a short month
    // never turns 29 days into "1 days".
    const qint64 seconds = elapsedMs / 1000;
    // The thresholds are compared in milliseconds and go up through 60 seconds, 2 minutes, 45
    // minutes, 90 minutes, 24 hours, 48 hours, 30 days and 360 days. Their order matters, as each
    // test relies on the earlier ones having failed; an age exactly on a limit falls into the next
    // step.
    if (t > -60 * 1000)
        return seconds == 1 ? VLLocalizedString("One second ago") : withNumber("%ld seconds ago", seconds);
    if (t > -120 * 1000)
        return VLLocalizedString("a minute ago");
    if (t > -2700 * 1000)
        return withNumber("%ld minutes ago", seconds / 60);
    if (t > -5400 * 1000)
        return VLLocalizedString("an hour ago");
    if (t > -86400LL * 1000)
        return withNumber("%ld hours ago", seconds / 3600);
    if (t > -172800LL * 1000)
        return VLLocalizedString("yesterday");
    // From here on units are calendar ones, so both ends must be in the same zone.
    const QDateTime from = date.toLocalTime();
    const QDateTime to = now.toLocalTime();
    if (t > -2592000LL * 1000) {
        const qint64 days = wholeUnits(from, to, from.date().daysTo(to.date()),
                                       [](const QDateTime &d, qint64 n) { return d.addDays(n); });
        return withNumber("%ld days ago", days);
    }
    if (t > -31104000LL * 1000) {
        // From 31 January to 1 March 2024 the estimate is 2, but two months on is 31 March, so
        // wholeUnits settles on 1.
        const qint64 estimate =
            (to.date().year() - from.date().year()) * 12 + (to.date().month() - from.date().month());
        const qint64 months =
            wholeUnits(from, to, estimate, [](const QDateTime &d, qint64 n) { return d.addMonths(int(n)); });
        // Thirty days within a 31-day month are zero whole months, which is still worded as one.
        return months <= 1 ? VLLocalizedString("one month ago") : withNumber("%ld months ago", months);
    }
    const qint64 years = wholeUnits(from, to, to.date().year() - from.date().year(),
                                    [](const QDateTime &d, qint64 n) { return d.addYears(int(n)); });
    // An age of 360 to 364 days is past the month limit but has no whole year yet, so zero is
    // worded as one year.
    return years <= 1 ? VLLocalizedString("one year ago") : withNumber("%ld years ago", years);
}

} // namespace VLDate
