#pragma once

#include <QFont>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>

class VLDFontSet;
class VLFontCatalog;
class VLXMLElement;

// How a font was described on the Mac: every field optional.  The weight is
// on the font manager's scale 0–15 (5 regular, 9 bold).
struct VLMacFontAttributes
{
    std::optional<QString> family;
    std::optional<QString> postScriptName;
    std::optional<QString> face;
    std::optional<QString> displayName;
    std::optional<int> weight;
    std::optional<QString> style;

    bool isEmpty() const { return fieldCount() == 0; }
    int fieldCount() const;
    bool operator==(const VLMacFontAttributes &other) const = default;
};

// How a font was described on Windows: weight on the 100–900 scale.  Carried
// for documents that travel between platforms, never made here.
struct VLWindowsFontAttributes
{
    std::optional<QString> name;
    std::optional<int> weight;
    std::optional<QString> style;

    bool isEmpty() const { return fieldCount() == 0; }
    int fieldCount() const;
    bool operator==(const VLWindowsFontAttributes &other) const = default;
};

// The font value of text styles, titles and notes: a reference to one of the
// five slots of the map's font set ("Title" 0, "Topic1" 1, "Topic2" 2,
// "Callout" 3, "Notes" 4), or a concrete font described by platform-neutral
// attributes so that a document from another machine still finds the nearest
// installed font.  A font set's entries are concrete fonts that also carry
// their slot.  Shared by reference (std::shared_ptr), never copied.
//
// Sizes are not part of a themed font; the text style supplies them.
class VLThemedFont
{
public:
    VLThemedFont() = default;

    // A slot reference; an unknown slot name logs an error and gives null.
    static std::shared_ptr<VLThemedFont> themedFontNamed(const QString &slotName);
    static std::shared_ptr<VLThemedFont> initWithThemedName(const QString &slotName);
    // A concrete font with its Mac attributes generated from it; no font
    // means the user's default font.
    static std::shared_ptr<VLThemedFont> initWithFont(const std::optional<QFont> &font);
    // Reads a `font` element and finds the installed font it describes; null
    // for no element and for one with neither slot nor font attributes.
    static std::shared_ptr<VLThemedFont> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);

    // The element form: `name` (slot), then the Windows and the Mac
    // attributes, each written only when it has a value.  A font without slot
    // and attributes first generates its Mac attributes from its font.
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const;

    // The font to draw with: the own font, else the font set's font for the
    // slot; no font (logged) without a font set or a font for the slot.
    std::optional<QFont> fontForFontSet(const VLDFontSet *fontSet) const;
    // That font at the size, with bold and italic added when asked for.
    std::optional<QFont> fontOfSize(double size, bool bold, bool italic, const VLDFontSet *fontSet) const;
    // A copy of the attributes font (size, underline, ...) with family, style
    // and weight of fontForFontSet's font.
    std::optional<QFont> fontWithAttributes(const QFont &attributes, const VLDFontSet *fontSet) const;

    // Replaces the Mac attributes with those of the own font.
    void generateMacFontAttributes();
    // Finds the own font from the attribute records (nothing when both are
    // empty).
    void cacheMatchingFont();
    // The installed font whose PostScript name begins with the text, else
    // contains it, else sounds like it; null when none does.
    static std::optional<QFont> findBestMatchingFontForString(const QString &text);

    // Fields.
    const std::optional<QFont> &baseFont() const { return m_baseFont; }
    void setBaseFont(const std::optional<QFont> &font) { m_baseFont = font; }
    std::optional<int> themeIndex() const { return m_themeIndex; }
    void setThemeIndex(std::optional<int> index) { m_themeIndex = index; }
    const VLMacFontAttributes &macFontAttributes() const { return m_mac; }
    void setMacFontAttributes(const VLMacFontAttributes &attributes) { m_mac = attributes; }
    const VLWindowsFontAttributes &windowsFontAttributes() const { return m_windows; }
    void setWindowsFontAttributes(const VLWindowsFontAttributes &attributes) { m_windows = attributes; }

    // The slot name, or empty without a slot.
    QString name() const;

    // Slots and attribute records; the own font is not compared.
    bool isEqualToThemedFont(const VLThemedFont &other) const;
    bool operator==(const VLThemedFont &other) const { return isEqualToThemedFont(other); }
    QString description() const;

    // Weight scales: Windows 100–900 to the Mac scale (100 → 2, 200 → 3,
    // 300 → 4, 400 → 5, 500 → 6, 600 → 8, 700 → 9, 800 → 10, 900 → 12, any
    // other value unchanged); the Mac scale to 100–900 and back.
    static int macWeightForWindowsWeight(int weight);
    static int weightForMacWeight(int macWeight);
    static int macWeightForWeight(int weight);

    static void registerValueClass();

private:
    void matchMacAttributes(const VLFontCatalog &catalog);
    void matchWindowsAttributes(const VLFontCatalog &catalog);

    std::optional<QFont> m_baseFont;
    std::optional<int> m_themeIndex;
    mutable VLMacFontAttributes m_mac;
    VLWindowsFontAttributes m_windows;
};

inline size_t qHash(const VLThemedFont &, size_t = 0)
{
    return 0;
}

Q_DECLARE_METATYPE(std::shared_ptr<VLThemedFont>)
