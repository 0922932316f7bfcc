/*
 * Represents sets of code points as predicates: each factory wraps a test in a std::function, and
 * contains runs it. The combining methods copy their operands' predicates into a new closure, so a
 * result does not depend on the lifetime of the sets it was made from. Each combination adds a
 * level of nested calls to a test.
 */
#include "foundation/VLCharacterSet.h"

#include <QChar>

VLCharacterSet::VLCharacterSet() : m_contains([](char32_t) { return false; }) {}

// The function must not be empty, because contains calls it without checking.
VLCharacterSet::VLCharacterSet(std::function<bool(char32_t)> contains) : m_contains(std::move(contains)) {}

VLCharacterSet VLCharacterSet::characterSetWithCharactersInString(const QString &characters)
{
    // Surrogate pairs are joined here, so a character outside the basic plane counts as one
    // member. Each test then searches this list from the start.
    const QList<uint> points = characters.toUcs4();
    return VLCharacterSet([points](char32_t c) { return points.contains(uint(c)); });
}

VLCharacterSet VLCharacterSet::characterSetWithRange(char32_t first, char32_t last)
{
    return VLCharacterSet([first, last](char32_t c) { return c >= first && c <= last; });
}

VLCharacterSet VLCharacterSet::whitespaceAndNewlineCharacterSet()
{
    return VLCharacterSet([](char32_t c) {
        // Tab, the line breaks and U+0085 are control characters, not space separators, so the
        // category test alone would miss them.
        return (c >= 0x09 && c <= 0x0D) || c == 0x85 || QChar::category(c) == QChar::Separator_Space;
    });
}

VLCharacterSet VLCharacterSet::whitespaceCharacterSet()
{
    return VLCharacterSet([](char32_t c) { return c == 0x09 || QChar::category(c) == QChar::Separator_Space; });
}

VLCharacterSet VLCharacterSet::newlineCharacterSet()
{
    return VLCharacterSet(
        [](char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; });
}

VLCharacterSet VLCharacterSet::controlCharacterSet()
{
    return VLCharacterSet([](char32_t c) {
        const auto category = QChar::category(c);
        return category == QChar::Other_Control || category == QChar::Other_Format;
    });
}

VLCharacterSet VLCharacterSet::illegalCharacterSet()
{
    return VLCharacterSet([](char32_t c) { return c > 0x10FFFF || QChar::category(c) == QChar::Other_NotAssigned; });
}

VLCharacterSet VLCharacterSet::xmlForbiddenCharacterSet()
{
    // Made once and shared; never changed afterwards.
    static const VLCharacterSet set([](char32_t c) {
        const bool allowed = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF)
                             || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        return !allowed;
    });
    return set;
}

VLCharacterSet VLCharacterSet::pastedTextIllegalCharacterSet()
{
    // The subtraction must come last: CR, LF and tab are control characters, and uniting
    // afterwards would bring them back.
    static const VLCharacterSet set = illegalCharacterSet()
                                          .united(controlCharacterSet())
                                          .subtracting(characterSetWithCharactersInString(QStringLiteral("\r\n\t")));
    return set;
}

bool VLCharacterSet::contains(char32_t character) const
{
    return m_contains(character);
}

VLCharacterSet VLCharacterSet::inverted() const
{
    auto f = m_contains;
    return VLCharacterSet([f](char32_t c) { return !f(c); });
}

VLCharacterSet VLCharacterSet::united(const VLCharacterSet &other) const
{
    auto a = m_contains;
    auto b = other.m_contains;
    return VLCharacterSet([a, b](char32_t c) { return a(c) || b(c); });
}

VLCharacterSet VLCharacterSet::subtracting(const VLCharacterSet &other) const
{
    auto a = m_contains;
    auto b = other.m_contains;
    return VLCharacterSet([a, b](char32_t c) { return a(c) && !b(c); });
}

char32_t VLCharacterSet::codePointAt(QStringView text, qsizetype index, int *length)
{
    // The index must lie inside the text. The units D83D DE00 give U+1F600 with length 2, so a
    // caller that steps by the length never lands in the middle of a pair.
    const QChar c = text[index];
    if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text[index + 1]);
    }
    *length = 1;
    return c.unicode();
}
