#pragma once

#include <QString>

#include <memory>

class QTextDocument;
class VLCharacterSet;

// Helpers on formatted text held in a QTextDocument, such as pasted text
// before it becomes topics.  Each gives a new document and leaves the given
// one unchanged; block boundaries count as U+2029 characters.
namespace VLFormattedText {

// Without unassigned and control characters (tab, line feed and carriage
// return stay); the formatting of the rest is kept.
std::unique_ptr<QTextDocument> attributedStringByRemovingIllegalCharacters(const QTextDocument &text);

// Every character of the set replaced, from the start, by the replacement in
// that character's format; inserted text is not searched again.
std::unique_ptr<QTextDocument> attributedStringByReplacingCharactersInSet(const QTextDocument &text,
                                                                          const VLCharacterSet &set,
                                                                          const QString &replacement);

// Without the characters XML 1.0 cannot hold.
std::unique_ptr<QTextDocument> cleanedAttributedString(const QTextDocument &text);

// Paragraphs with a positive head, first-line or tail indent get all three set
// to 0.  The same document comes back when no paragraph is indented.
std::shared_ptr<QTextDocument> attributedStringByRemovingIndents(const std::shared_ptr<QTextDocument> &text);

} // namespace VLFormattedText
