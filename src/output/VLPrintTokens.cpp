/*
 * Converts header and footer lines between their stored items, the text printed on a page and a
 * readable summary. Each conversion walks the items and asks tokenName whether an item is a token
 * or literal text. Printing then passes the name to valueOfToken, while the summary shows the
 * localized name. Names are matched in their fixed English form, so translation happens only for
 * display. Nothing is kept between calls except constant tables.
 */
#include "output/VLPrintTokens.h"

#include "platform/VLLocalizedString.h"

#include <QRegularExpression>

namespace VLPrintTokens {

namespace {
const QString Prefix = QStringLiteral("<VLStringToken>");
const QString Suffix = QStringLiteral("</VLStringToken>");
// The locale has short and long date formats only; the medium one is the
// long one without the weekday and with the month's abbreviated name.
QString mediumDateFormat(const QLocale &locale)
{
    // For a long format of "dddd, MMMM d, yyyy" the first step leaves "MMMM d, yyyy" and the
    // second "MMM d, yyyy". Only a run of four d's is removed, so the day number "d" or "dd"
    // stays.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    // A weekday at the end of the format can leave a space behind it; trimming drops that.
    return format.trimmed();
}
} // namespace

QString tokenString(const QString &name)
{
    return Prefix + name + Suffix;
}

std::optional<QString> tokenName(const QString &item)
{
    // The opening tag alone decides: literal text that begins with it counts as a token too.
    if (!item.startsWith(Prefix))
        return std::nullopt;
    QString name = item.mid(Prefix.size());
    if (name.endsWith(Suffix))
        name.chop(Suffix.size());
    return name;
}

const QStringList &tokenNames()
{
    // The order matters: tokenNameForPopUpIndex picks names by position. The spellings must equal
    // those compared in valueOfToken, or the name itself is printed instead of its value.
    static const QStringList names{
        QStringLiteral("Map Title"),  QStringLiteral("File Name"),   QStringLiteral("File Path"),
        QStringLiteral("Short Date"), QStringLiteral("Medium Date"), QStringLiteral("Long Date"),
        QStringLiteral("Time"),       QStringLiteral("Time Zone"),   QStringLiteral("Version #"),
        QStringLiteral("Page #"),     QStringLiteral("Page Count")};
    return names;
}

std::optional<QString> tokenNameForPopUpIndex(int index)
{
    // The pop-up's title and separators sit at 0, 4, 10 and 12.
    static const int indexes[] = {1, 2, 3, 5, 6, 7, 8, 9, 11, 13, 14};
    // The position in `indexes` is the position in tokenNames: pop-up index 5 is found at i = 3,
    // "Short Date", while index 4 matches nothing. Both tables must keep the same length and
    // order.
    for (int i = 0; i < int(std::size(indexes)); ++i) {
        if (indexes[i] == index)
            return tokenNames().at(i);
    }
    return std::nullopt;
}

QString valueOfToken(const QString &name, const Context &context)
{
    // The date forms and the time all come from context.now, so a page cannot mix two moments
    // around midnight.
    const QDate today = context.now.date();
    if (name == QLatin1String("Map Title"))
        return context.mapTitle;
    if (name == QLatin1String("File Name"))
        return context.fileName;
    if (name == QLatin1String("File Path"))
        return context.filePath;
    if (name == QLatin1String("Short Date"))
        return context.locale.toString(today, QLocale::ShortFormat);
    if (name == QLatin1String("Medium Date"))
        return context.locale.toString(today, mediumDateFormat(context.locale));
    if (name == QLatin1String("Long Date"))
        return context.locale.toString(today, QLocale::LongFormat);
    if (name == QLatin1String("Time"))
        return context.locale.toString(context.now.time(), QLocale::ShortFormat);
    if (name == QLatin1String("Time Zone"))
        return context.timeZone.displayName(QTimeZone::StandardTime, QTimeZone::ShortName, context.locale);
    if (name == QLatin1String("Version #"))
        return QString::number(context.version);
    if (name == QLatin1String("Page #"))
        return QString::number(context.page);
    if (name == QLatin1String("Page Count"))
        return QString::number(context.pageCount);
    return name;
}

QString stringPreparedForPrintingFromArray(const QStringList &items, const Context &context)
{
    QString text;
    for (const QString &item : items) {
        const std::optional<QString> name = tokenName(item);
        // The test is on the text so far, so an empty first value, such as the path of an unsaved
        // document, adds no leading space.
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += name ? valueOfToken(*name, context) : item;
    }
    return text;
}

QStringList insertingToken(const QStringList &items, const QString &name, int location, int *tokenIndex)
{
    const QString token = tokenString(name);
    QStringList result;
    bool placed = false;
    // p is where the current item begins and e where it ends, counted as in the field: a token is
    // 1, a text its length. For {"Page of"} and location 4, e is 7, so the text is split into
    // "Page", the token and "of", and index is 1.
    int p = 0, index = 0;
    for (const QString &item : items) {
        if (placed) {
            result << item;
            continue;
        }
        const bool isToken = tokenName(item).has_value();
        const int e = p + (isToken ? 1 : int(item.size()));
        if (e < location) {
            result << item;
            p = e;
        } else if (e == location) {
            // A location on the border between two items belongs to the item before it, so neither
            // item is split.
            result << item;
            index = int(result.size());
            result << token;
            placed = true;
        } else if (isToken) {
            // Reached only when the location is at or before the start of the line; later borders
            // in front of a token are caught by the previous item's end.
            index = int(result.size());
            result << token << item;
            placed = true;
        } else {
            // At location 0 the left half is an empty item; it stays in the result and counts in
            // the token's index.
            result << item.left(location - p).trimmed();
            index = int(result.size());
            result << token << item.mid(location - p).trimmed();
            placed = true;
        }
    }
    // An empty line, or a location past the end, gets the token appended.
    if (!placed) {
        index = int(result.size());
        result << token;
    }
    if (tokenIndex)
        *tokenIndex = index;
    return result;
}

QString description(const QStringList &items)
{
    QStringList shown;
    for (const QString &item : items) {
        const std::optional<QString> name = tokenName(item);
        shown << (name ? QStringLiteral("<%1>").arg(VLLocalizedString(*name)) : item);
    }
    return shown.join(QLatin1Char(' '));
}

} // namespace VLPrintTokens
