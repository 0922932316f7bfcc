#pragma once

#include <QString>

#include <functional>

// A set of Unicode code points, tested one code point at a time.  Lone
// surrogate code units are tested as themselves.  Cheap to copy.
class VLCharacterSet
{
public:
    VLCharacterSet(); // empty
    explicit VLCharacterSet(std::function<bool(char32_t)> contains);

    static VLCharacterSet characterSetWithCharactersInString(const QString &characters);
    static VLCharacterSet characterSetWithRange(char32_t first, char32_t last);
    // Space separators, tab and U+000A...U+000D, U+0085.
    static VLCharacterSet whitespaceAndNewlineCharacterSet();
    // Space separators and tab.
    static VLCharacterSet whitespaceCharacterSet();
    // U+000A...U+000D, U+0085, U+2028, U+2029.
    static VLCharacterSet newlineCharacterSet();
    // Control and format characters (general categories Cc and Cf).
    static VLCharacterSet controlCharacterSet();
    // Code points Unicode leaves unassigned.
    static VLCharacterSet illegalCharacterSet();
    // Everything XML 1.0 cannot hold: all but tab, LF, CR, U+0020...U+D7FF,
    // U+E000...U+FFFD and U+10000...U+10FFFF.
    static VLCharacterSet xmlForbiddenCharacterSet();
    // Unassigned and control characters, less CR, LF and tab: what pasted text
    // should not bring along.
    static VLCharacterSet pastedTextIllegalCharacterSet();

    bool contains(char32_t character) const;
    VLCharacterSet inverted() const;
    VLCharacterSet united(const VLCharacterSet &other) const;
    VLCharacterSet subtracting(const VLCharacterSet &other) const;

    // The code point starting at `index` (a lone surrogate as itself) and its
    // length in UTF-16 units.
    static char32_t codePointAt(QStringView text, qsizetype index, int *length);

private:
    std::function<bool(char32_t)> m_contains;
};
