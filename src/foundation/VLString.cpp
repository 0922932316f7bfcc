/*
 * Text helpers: filtering by XML validity or by character set, null-aware comparison, line
 * counting, text exchange with XML elements, and four-character codes for comparing words by
 * sound. The filters step by code point and copy or drop each one whole. The sound codes use a
 * letter table and a white space set, both built on first use and shared from then on. Several
 * functions treat a null string differently from an empty one.
 */
#include "foundation/VLString.h"

#include "foundation/VLCharacterSet.h"
#include "platform/VLXMLElement.h"

#include <array>

namespace VLString {

namespace {

// The character ranges XML 1.0 allows. Surrogates, 0xFFFE, 0xFFFF and control characters below
// 0x20 other than tab, line feed and carriage return fall outside.
bool isXmlChar(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

bool matches(const VLCharacterSet &set, char32_t c, SearchOption options)
{
    if (set.contains(c))
        return true;
    // Tries the other case of the character instead of folding the set: 'a' matches a set that
    // holds only 'A'.
    if (options == SearchOption::CaseInsensitive) {
        const char32_t lower = QChar::toLower(c);
        const char32_t upper = QChar::toUpper(c);
        return (lower != c && set.contains(lower)) || (upper != c && set.contains(upper));
    }
    return false;
}

} // namespace

QString cleanedString(const QString &text)
{
    if (text.isNull())
        return {};
    // Most texts are clean: hand the same (shared) data back untouched.
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (; i < n;) {
        int length = 1;
        const char32_t c = VLCharacterSet::codePointAt(text, i, &length);
        if (!isXmlChar(c))
            break;
        i += length;
    }
    if (i == n)
        return text;
    QString result;
    result.reserve(n);
    // Copies the clean start in one piece; the loop below resumes at the first rejected character.
    result.append(QStringView(text).left(i));
    while (i < n) {
        int length = 1;
        const char32_t c = VLCharacterSet::codePointAt(text, i, &length);
        if (isXmlChar(c))
            result.append(QStringView(text).mid(i, length));
        i += length;
    }
    return result;
}

// A null string equals nothing, not even another null, whereas QString's own == treats null and
// empty as equal.
bool safeIsEqualToString(const QString &text, const QString &other)
{
    if (text.isNull() || other.isNull())
        return false;
    return text == other;
}

bool safeIsEqualToString(const QString &text, const QVariant &other)
{
    // No conversion takes place: a variant holding the number 5 does not equal "5".
    if (other.typeId() != QMetaType::QString)
        return false;
    return safeIsEqualToString(text, other.toString());
}

namespace {

// The letter groups in code order; group 0 ("aeiouhw") is never coded.
struct SoundexGroups
{
    std::array<quint8, 128> groupOf{};
    SoundexGroups()
    {
        static const char *const groups[] = {"aeiouhw", "bfpv", "cgjkqsxz", "dt", "l", "mn", "r"};
        // The first group holding a letter wins, so go backwards.
        for (int g = 6; g >= 0; --g) {
            for (const char *p = groups[g]; *p; ++p)
                groupOf[size_t(*p)] = quint8(g);
        }
    }
};

const SoundexGroups &soundexGroups()
{
    static const SoundexGroups groups;
    return groups;
}

const VLCharacterSet &soundexSpaceSet()
{
    static const VLCharacterSet set =
        VLCharacterSet::whitespaceAndNewlineCharacterSet().united(VLCharacterSet::newlineCharacterSet());
    return set;
}

} // namespace

// Optional: builds both shared objects up front so that the first comparison does not have to.
void initSoundex()
{
    soundexGroups();
    soundexSpaceSet();
}

int soundexValueForCharacter(char16_t c)
{
    // Keeps the index inside the 128-entry table; characters beyond ASCII count as uncoded, like
    // vowels.
    if (c >= 0x80)
        return 0;
    return soundexGroups().groupOf[size_t(c)];
}

QString soundexString(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    const QString word = stringByRemovingCharactersInSet(text.toLower(), soundexSpaceSet());
    // A text of white space alone has no first letter and so no code.
    if (word.isEmpty())
        return QStringLiteral("");
    QString code(word.at(0));
    // The first letter's group is not remembered, so "pfister" codes its f and gives "p123".
    // Uncoded letters also reset `previous`, so equal groups separated by a vowel are both coded.
    int previous = 0;
    for (qsizetype i = 1; i < word.size(); ++i) {
        const int value = soundexValueForCharacter(word.at(i).unicode());
        if (value != 0 && value != previous)
            code.append(QChar(u'0' + value));
        if (code.size() > 3)
            break;
        previous = value;
    }
    // Pads short codes to four characters: "lee" gives "l000".
    while (code.size() < 4)
        code.append(u'0');
    return code;
}

bool soundsLikeString(const QString &text, const QString &other)
{
    if (text.isNull() || other.isNull())
        return false;
    // Two non-null texts that are empty or all white space both code as "" and so match.
    return soundexString(text) == soundexString(other);
}

// With Anchored only the leading run of matches goes: removing spaces from "  a b" leaves "a b".
QString stringByRemovingCharactersInSet(const QString &text, const VLCharacterSet &set, SearchOption options)
{
    if (text.isNull())
        return {};
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        int length = 1;
        const char32_t c = VLCharacterSet::codePointAt(text, i, &length);
        if (matches(set, c, options)) {
            i += length;
            continue;
        }
        if (options == SearchOption::Anchored) {
            // Only a match right where the search resumes counts; none is left.
            result.append(QStringView(text).mid(i));
            break;
        }
        result.append(QStringView(text).mid(i, length));
        i += length;
    }
    return result;
}

QString stringWithFirstLetterCapitalized(const QString &text)
{
    if (text.isEmpty())
        return text;
    if (text.size() == 1)
        return text.toUpper();
    // Converts a string, not a single QChar, so that one letter may become two, as ß becomes SS.
    return QString(text.at(0)).toUpper() + text.mid(1);
}

int lineCount(const QString &text)
{
    int lines = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Counts a line only when a character follows to start it: "" has 0 lines, "a\n" has 1 and
        // "a\r\nb" has 2.
        ++lines;
        while (i < n) {
            const char16_t c = text.at(i).unicode();
            ++i;
            if (c == u'\r') {
                if (i < n && text.at(i) == u'\n')
                    ++i;
                break;
            }
            if (c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029)
                break;
        }
    }
    return lines;
}

QString objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return {};
    const QString text = element->stringValue();
    // Null is reserved for a missing element; an element without text gives an empty string.
    return text.isNull() ? QStringLiteral("") : text;
}

std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &text, const QString &name)
{
    auto element = VLXMLElement::initWithName(name);
    if (!text.isEmpty())
        element->setStringValue(text);
    return element;
}

} // namespace VLString
