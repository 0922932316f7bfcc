#include "foundation/VLFormattedText.h"

#include "foundation/VLCharacterSet.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace VLFormattedText {

namespace {

std::unique_ptr<QTextDocument> copyOf(const QTextDocument &text)
{
    return std::unique_ptr<QTextDocument>(text.clone());
}

// The code point at `position` of the document and its length in UTF-16 units.
char32_t characterAt(const QTextDocument &document, int position, int *length)
{
    const QChar c = document.characterAt(position);
    if (c.isHighSurrogate()) {
        const QChar next = document.characterAt(position + 1);
        if (next.isLowSurrogate()) {
            *length = 2;
            return QChar::surrogateToUcs4(c, next);
        }
    }
    *length = 1;
    return c.unicode();
}

// The last character of a document is its closing block separator, which is
// not part of the text.
int textEnd(const QTextDocument &document)
{
    return document.characterCount() - 1;
}

// A copy of the text with each character of the set removed (no
// replacement) or replaced by the replacement, which takes the format of the
// character it replaces.
std::unique_ptr<QTextDocument> replacing(const QTextDocument &text, const VLCharacterSet &set,
                                         const std::optional<QString> &replacement)
{
    auto result = copyOf(text);
    QTextCursor cursor(result.get());
    cursor.beginEditBlock();
    const int inserted = replacement ? int(replacement->size()) : 0;
    int position = 0;
    while (position < textEnd(*result)) {
        int length = 1;
        const char32_t c = characterAt(*result, position, &length);
        if (!set.contains(c)) {
            position += length;
            continue;
        }
        const int before = result->characterCount();
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        if (replacement) {
            // The format of the replaced character: the one left of its end.
            QTextCursor probe(result.get());
            probe.setPosition(position + length);
            cursor.insertText(*replacement, probe.charFormat());
        } else {
            cursor.removeSelectedText();
        }
        position += inserted;
        // Frame boundaries cannot be deleted; step over what stayed.
        if (result->characterCount() != before - length + inserted)
            position += length;
    }
    cursor.endEditBlock();
    return result;
}

bool isIndented(const QTextBlockFormat &format)
{
    return format.leftMargin() > 0 || format.textIndent() > 0 || format.rightMargin() > 0 || format.indent() > 0;
}

} // namespace

std::unique_ptr<QTextDocument> attributedStringByRemovingIllegalCharacters(const QTextDocument &text)
{
    return replacing(text, VLCharacterSet::pastedTextIllegalCharacterSet(), std::nullopt);
}

std::unique_ptr<QTextDocument> cleanedAttributedString(const QTextDocument &text)
{
    return replacing(text, VLCharacterSet::xmlForbiddenCharacterSet(), std::nullopt);
}

std::unique_ptr<QTextDocument> attributedStringByReplacingCharactersInSet(const QTextDocument &text,
                                                                          const VLCharacterSet &set,
                                                                          const QString &replacement)
{
    return replacing(text, set, replacement);
}

std::shared_ptr<QTextDocument> attributedStringByRemovingIndents(const std::shared_ptr<QTextDocument> &text)
{
    if (!text)
        return text;
    std::shared_ptr<QTextDocument> copy;
    int blockNumber = 0;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next(), ++blockNumber) {
        if (!isIndented(block.blockFormat()))
            continue;
        if (!copy)
            copy = std::shared_ptr<QTextDocument>(text->clone());
        const QTextBlock target = copy->findBlockByNumber(blockNumber);
        QTextBlockFormat format = target.blockFormat();
        format.setLeftMargin(0);
        format.setTextIndent(0);
        format.setRightMargin(0);
        format.setIndent(0);
        QTextCursor(target).setBlockFormat(format);
    }
    return copy ? copy : text;
}

} // namespace VLFormattedText
