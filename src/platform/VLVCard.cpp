/*
 * Turns the bytes of a contact card into a list of people. `readPeople` picks the text encoding,
 * `unfoldedLines` rebuilds the logical lines, and `parseLine` cuts a line into name, parameters
 * and raw value. For the properties that are kept, `components` then decodes and splits the value.
 * A person is collected between BEGIN and END and appended at END, so a card cut short by the end
 * of the data is dropped.
 */
#include "platform/VLVCard.h"

#include "platform/VLLogger.h"

#include <QRegularExpression>
#include <QStringConverter>
#include <QStringList>

VL_LOGGER(VLVCard)

namespace VLVCard {

namespace {

struct Property
{
    QString name; // upper case, without group
    QStringList parameters;
    QString value; // raw
};

// Lines joined where a line starts with a blank (3.0, 4.0) or a
// quoted-printable value ends with "=" (2.1).
QStringList unfoldedLines(const QString &text)
{
    QStringList lines;
    // "\r\n" has to come first in the pattern: otherwise it would count as two breaks, and a
    // folded line would be joined to the empty line between them instead of to its property.
    const QStringList raw = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString &line : raw) {
        // One blank is taken off and the rest belongs to the value: "FN:Ann" followed by a line of
        // two blanks and "Lee" gives "FN:Ann Lee".
        if (!lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t')))) {
            lines.last() += line.mid(1);
            continue;
        }
        // The test looks at the line joined so far, which still holds its parameters, so a value
        // may run over many lines. Asking for the encoding keeps a base64 value that ends in "="
        // from swallowing the next property.
        if (!lines.isEmpty() && lines.last().endsWith(QLatin1Char('='))
            && lines.last().contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive)) {
            lines.last().chop(1);
            lines.last() += line;
            continue;
        }
        lines.append(line);
    }
    return lines;
}

std::optional<Property> parseLine(const QString &line)
{
    // The value follows the first colon outside quotes.
    bool quoted = false;
    int colon = -1;
    for (int i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted) {
            colon = i;
            break;
        }
    }
    // Covers both a line without a colon (-1) and one with nothing before it (0). In
    // `N;X="a:b":Lee;Ann` the colon at 6 is quoted, so the one at 9 is taken and the value is
    // "Lee;Ann".
    if (colon <= 0)
        return std::nullopt;
    QStringList head = line.left(colon).split(QLatin1Char(';'));
    Property property;
    QString name = head.takeFirst().trimmed().toUpper();
    // Drops a group prefix: "item1.fn" has become "ITEM1.FN" here and leaves "FN".
    if (const int dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0)
        name = name.mid(dot + 1);
    property.name = name;
    property.parameters = head;
    property.value = line.mid(colon + 1);
    return property;
}

// Gives bytes, not text, because one character may take several escapes: "=C3=A9" becomes two
// bytes that `components` reads as a single UTF-8 "é". An "=" without two hex digits after it is
// kept as it stands.
QByteArray quotedPrintableDecoded(const QString &value)
{
    const QByteArray bytes = value.toLatin1();
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) == '=' && i + 2 < bytes.size()) {
            bool ok = false;
            const int code = bytes.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(code));
                i += 2;
                continue;
            }
        }
        out.append(bytes.at(i));
    }
    return out;
}

// The property's text: decoded, with the escapes of 3.0 and 4.0 resolved,
// split at unescaped semicolons.
QStringList components(const Property &property)
{
    QString value = property.value;
    bool printable = false;
    for (const QString &parameter : property.parameters) {
        if (parameter.compare(QLatin1String("ENCODING=QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0
            || parameter.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0)
            printable = true;
    }
    if (printable)
        value = QString::fromUtf8(quotedPrintableDecoded(value));
    QStringList parts;
    QString current;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // An escaped character is taken literally, so `Lee\;Jr;Ann` gives "Lee;Jr" and "Ann". A
        // backslash at the very end has nothing to escape and is kept.
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar next = value.at(++i);
            current += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : next;
        } else if (c == QLatin1Char(';')) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last part has no semicolon after it; adding it here also means that an empty value gives
    // one empty part.
    parts.append(current);
    return parts;
}

} // namespace

QList<Person> readPeople(const QByteArray &data)
{
    QList<Person> people;
    if (data.isEmpty() || data.size() > MaximumSize) {
        VLLogDebug(QStringLiteral("A vCard of %1 bytes is not read").arg(data.size()));
        return people;
    }
    QString text;
    // A UTF-16 byte order mark in either order selects that decoder, which takes the byte order
    // from the mark; other data is read as UTF-8.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        auto decoder = QStringDecoder(QStringConverter::Utf16);
        text = decoder(data);
    } else {
        text = QString::fromUtf8(data);
    }
    bool inCard = false;
    bool versionKnown = false;
    Person person;
    bool hasName = false;
    for (const QString &line : unfoldedLines(text)) {
        const std::optional<Property> property = parseLine(line);
        if (!property)
            continue;
        const QString value = property->value.trimmed();
        // BEGIN clears everything gathered so far, so a card that lacks its END leaves nothing
        // behind in the next one.
        if (property->name == u"BEGIN" && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = true;
            versionKnown = false;
            hasName = false;
            person = Person();
            continue;
        }
        if (!inCard)
            continue;
        if (property->name == u"END" && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = false;
            // Judged at END, so VERSION may stand anywhere in the card.
            if (!versionKnown) {
                VLLogDebug(QStringLiteral("A vCard without a version this program reads is skipped"));
                continue;
            }
            // "Ann van Lee" becomes first name "Ann" and last name "van Lee"; a single word leaves
            // the last name empty.
            if (!hasName && !person.formattedName.isEmpty()) {
                // The formatted name alone: its first word and the rest.
                const QString name = person.formattedName.simplified();
                const int space = name.indexOf(QLatin1Char(' '));
                person.firstName = space < 0 ? name : name.left(space);
                person.lastName = space < 0 ? QString() : name.mid(space + 1);
            }
            people.append(person);
            continue;
        }
        if (property->name == u"VERSION") {
            versionKnown = value == u"2.1" || value == u"3.0" || value == u"4.0";
        } else if (property->name == u"UID") {
            // An id is one value, so semicolons that `components` split at are put back; FN below
            // is treated alike.
            person.uniqueId = components(*property).join(QLatin1Char(';')).trimmed();
        } else if (property->name == u"FN") {
            person.formattedName = components(*property).join(QLatin1Char(';')).trimmed();
        } else if (property->name == u"N") {
            // N lists the family name before the given name. `value()` gives an empty string for a
            // part that is not there, so "N:Lee" is fine.
            const QStringList parts = components(*property);
            person.lastName = parts.value(0).trimmed();
            person.firstName = parts.value(1).trimmed();
            hasName = !person.lastName.isEmpty() || !person.firstName.isEmpty();
        }
    }
    if (people.isEmpty())
        VLLogDebug(QStringLiteral("The data holds no vCard this program reads"));
    return people;
}

} // namespace VLVCard
