#pragma once

#include <QDateTime>
#include <QString>

// Dates as the program writes them into its files, and the few other date
// texts it reads.  An invalid QDateTime is "no date".  Dates are written and
// read with a Gregorian calendar, ASCII digits and English names whatever the
// user's locale; only the time zone is the user's.
namespace VLDate {

// Local time as "yyyy-MM-dd'T'HH:mm:ss.SSS" and the local offset "+hh:mm",
// e.g. 2012-05-01T13:45:12.345+10:00.  Null text for an invalid date.
QString vlStringValue(const QDateTime &date);

// Reads what vlStringValue writes, also without a fraction of a second or with
// one of one to ten digits, and with the offset written +hhmm.  Invalid when
// the text is null or does not parse.
QDateTime vlDateFromString(const QString &text);

// "yyyy-MM-dd'T'HH:mm:ssZ" with "Z" standing for UTC; no fraction accepted.
QDateTime dateWithISO8601String(const QString &text);

// Parses the whole text with a Unicode date-format pattern (the fields y, M,
// d, E, a, h, H, k, K, m, s, S, Z, x and X, quoted literals); fields that
// are absent default to 1970-01-01 00:00 in the local time zone.  Invalid
// when the text does not match or the pattern uses another field.
QDateTime dateFromString(const QString &text, const QString &pattern);

// The date as a phrase relative to now ("a minute ago", "3 days ago"),
// through the application's translations.
QString relativeDateString(const QDateTime &date);
QString relativeDateString(const QDateTime &date, const QDateTime &now);

} // namespace VLDate
