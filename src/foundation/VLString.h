#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class VLCharacterSet;
class VLXMLElement;

// Helpers on text that the rest of the program calls by name.  A null QString
// stands for "no text".
namespace VLString {

// A copy without the characters XML 1.0 cannot hold (lone surrogates
// included), made in one pass.
QString cleanedString(const QString &text);

// False when either side is null (or, for a QVariant, not text); otherwise
// plain equality.
bool safeIsEqualToString(const QString &text, const QString &other);
bool safeIsEqualToString(const QString &text, const QVariant &other);

// The four-character sounds-alike code used to match font names: "Robert"
// and "Rupert" both give "r163".  The empty text for a text without letters.
QString soundexString(const QString &text);
bool soundsLikeString(const QString &text, const QString &other);
// The letter group of a UTF-16 unit: 1 "bfpv", 2 "cgjkqsxz", 3 "dt", 4 "l",
// 5 "mn", 6 "r", 0 for anything else.
int soundexValueForCharacter(char16_t character);
// Builds the letter groups now rather than on first use; safe to call again.
void initSoundex();

enum class SearchOption {
    None = 0,
    CaseInsensitive = 1, // a character also matches when its case variant is in the set
    Anchored = 8,        // a match must start where the search starts
};

// The parts of the text between the characters of the set, in order.
QString stringByRemovingCharactersInSet(const QString &text, const VLCharacterSet &set,
                                        SearchOption options = SearchOption::None);

// The first UTF-16 unit upper-cased (possibly into more than one); a
// one-character text entirely upper-cased.
QString stringWithFirstLetterCapitalized(const QString &text);

// Lines ended by LF, CR, CR LF, U+0085, U+2028 or U+2029; a final terminator
// starts no further line; 0 for the empty text.
int lineCount(const QString &text);

// Strings as values that save themselves: the element's text (null for a
// null element, "" for an empty one), and a new element holding the text.
QString objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &text, const QString &name);

} // namespace VLString
