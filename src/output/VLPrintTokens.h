#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

// Header and footer lines: a line is a list of items, each either literal
// text or a token (a named placeholder filled in when a page is drawn).
// Stored, a token item is "<VLStringToken>name</VLStringToken>" and a text
// item is the text itself.  Pure functions, any thread.
namespace VLPrintTokens {

QString tokenString(const QString &name);
// The token's name when the item is a token (the closing tag may be
// missing), else nothing.
std::optional<QString> tokenName(const QString &item);

// The eleven token names, in the order of the token pop-up.
const QStringList &tokenNames();
// The token pop-up's item at `index` (a separator or the title: none).
std::optional<QString> tokenNameForPopUpIndex(int index);

// What the tokens of one page stand for.
struct Context
{
    QString mapTitle;
    QString fileName;
    // Empty for a document never saved.
    QString filePath;
    qint64 version = 0;
    int page = 1;
    int pageCount = 1;
    QDateTime now = QDateTime::currentDateTime();
    QLocale locale;
    QTimeZone timeZone = QTimeZone::systemTimeZone();
};

// The token's text; an unknown name is printed as it is.
QString valueOfToken(const QString &name, const Context &context);

// The printed text of a line: the items' texts joined with single spaces.
QString stringPreparedForPrintingFromArray(const QStringList &items, const Context &context);

// A line with a new token inserted at `location`, counting a token as one
// character and a text by its length: a text item there is split and both
// halves trimmed, a token is never split.  `tokenIndex` receives the new
// token's index.
QStringList insertingToken(const QStringList &items, const QString &name, int location, int *tokenIndex = nullptr);

// The summary form: items joined with single spaces, tokens as "<name>".
QString description(const QStringList &items);

} // namespace VLPrintTokens
