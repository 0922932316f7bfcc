/*
 * Keeps a font either as a slot of a font set or as a recorded description of a concrete face, and
 * turns both into a QFont. Reading an element fills the slot, the Windows record and the Mac
 * record, then matches one of the records against the font catalog and keeps the result in
 * m_baseFont. In the other direction the Mac record is generated from m_baseFont and written out
 * as attributes. Resolving prefers m_baseFont and consults the font set's slot only without it.
 * Records must therefore be filled before matching, and m_baseFont before generating.
 */
#include "styles/VLThemedFont.h"

#include "styles/VLDFontSet.h"
#include "styles/VLFontCatalog.h"

#include "foundation/VLString.h"
#include "foundation/VLXMLValueClasses.h"
#include "platform/VLLogger.h"
#include "platform/VLXMLElement.h"

#include <QFontInfo>

#include <algorithm>
#include <mutex>

VL_LOGGER(VLThemedFont)

namespace {

// These names are the stored form shared by the reader and the writer below; changing one makes
// elements already written lose that field when read.
const QString NameAttribute = QStringLiteral("name");
const QString WindowsNameAttribute = QStringLiteral("windows-font-name");
const QString WindowsWeightAttribute = QStringLiteral("windows-font-weight");
const QString WindowsStyleAttribute = QStringLiteral("windows-font-style");
const QString MacFamilyAttribute = QStringLiteral("mac-font-family");
const QString MacNameAttribute = QStringLiteral("mac-font-name");
const QString MacFaceAttribute = QStringLiteral("mac-font-face");
const QString MacDisplayNameAttribute = QStringLiteral("mac-font-display-name");
const QString MacWeightAttribute = QStringLiteral("mac-font-weight");
const QString MacStyleAttribute = QStringLiteral("mac-font-style");

// This style word is not among the trait words: it only decides which fallback font is taken when
// no name in the record matches.
const QString FixedPitch = QStringLiteral("FixedPitch");

// The attribute's text; an absent or empty attribute leaves the field unset.
std::optional<QString> textAttribute(const VLXMLElement &element, const QString &name)
{
    // The text is not trimmed, so a value of blanks alone still counts as set.
    const QString value = element.attributeForName(name);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Surrounding blanks are tolerated, but text that is not a whole int, such as "12.5" or a number
// too large, is logged and leaves the field unset, so one bad weight does not spoil the rest of
// the record.
std::optional<int> integerAttribute(const VLXMLElement &element, const QString &name)
{
    const QString value = element.attributeForName(name).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok) {
        VLLogWarn(QStringLiteral("Font attribute %1 holds no number: \"%2\"").arg(name, value));
        return std::nullopt;
    }
    return number;
}

// An unset field leaves no attribute behind, which textAttribute reads back as unset.
void writeText(VLXMLElement &element, const QString &name, const std::optional<QString> &value)
{
    if (value)
        element.setAttribute(name, *value);
}

void writeInteger(VLXMLElement &element, const QString &name, const std::optional<int> &value)
{
    if (value)
        element.setAttribute(name, QString::asprintf("%d", *value));
}

// The comparison is case-sensitive and needs the whole word: "narrow" is not taken as a trait.
bool isTraitStyleWord(const QString &style)
{
    static const QStringList words = {QStringLiteral("Narrow"),    QStringLiteral("Expanded"),
                                      QStringLiteral("Condensed"), QStringLiteral("SmallCaps"),
                                      QStringLiteral("Poster"),    QStringLiteral("Compressed")};
    return words.contains(style);
}

// "Helvetica-Bold" → "Helvetica": the leading capitals, then the lower-case
// letters after them.
QString leadingCapitalsAndLowerCase(const QString &name)
{
    // Both loops share one index, so the result is a prefix of the name. "GillSans-Bold" stops at
    // the second capital and gives "Gill", while "PTSans-Bold" gives "PTSans". A name starting
    // with a digit gives an empty text, which the font search answers with no font.
    qsizetype i = 0;
    while (i < name.size() && name.at(i).isUpper())
        ++i;
    const qsizetype capitals = i;
    while (i < name.size() && name.at(i).isLower())
        ++i;
    return name.left(capitals) + name.mid(capitals, i - capitals);
}

// Text without a space comes back whole; callers compare the result with the input to avoid
// repeating the same search.
QString firstWord(const QString &text)
{
    const qsizetype space = text.indexOf(u' ');
    return space < 0 ? text : text.left(space);
}

QString describe(const std::optional<QString> &value)
{
    return value ? *value : QStringLiteral("-");
}

QString describe(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}

} // namespace

int VLMacFontAttributes::fieldCount() const
{
    return int(family.has_value()) + int(postScriptName.has_value()) + int(face.has_value())
           + int(displayName.has_value()) + int(weight.has_value()) + int(style.has_value());
}

int VLWindowsFontAttributes::fieldCount() const
{
    return int(name.has_value()) + int(weight.has_value()) + int(style.has_value());
}

// ---- weight scales -----------------------------------------------------------------

int VLThemedFont::macWeightForWindowsWeight(int weight)
{
    // Only the exact hundreds are translated, to values from 2 to 12. Anything else passes through
    // unchanged, so 350 stays 350, and a caller can tell by a result above 15 that it is still on
    // the 100–900 scale.
    switch (weight) {
    case 100:
        return 2;
    case 200:
        return 3;
    case 300:
        return 4;
    case 400:
        return 5;
    case 500:
        return 6;
    case 600:
        return 8;
    case 700:
        return 9;
    case 800:
        return 10;
    case 900:
        return 12;
    default:
        return weight;
    }
}

int VLThemedFont::weightForMacWeight(int macWeight)
{
    // The index is the Mac weight. Each value macWeightForWindowsWeight produces for a hundred
    // leads back to that hundred, for example 700 → 9 → 700. Mac weights 7 and 8 share 600, and
    // everything from 11 up is 900.
    static const int table[] = {100, 100, 100, 200, 300, 400, 500, 600, 600, 700, 800, 900, 900, 900, 900, 900};
    // The clamp keeps the index inside the 16 entries: a negative weight reads as 100 and one
    // above 15 as 900.
    return table[std::clamp(macWeight, 0, 15)];
}

int VLThemedFont::macWeightForWeight(int weight)
{
    // Rounds to the nearest hundred first, because only exact hundreds are in the mapping: 450
    // becomes 500 and then 6, 430 becomes 400 and then 5. The clamp holds results to 100–900 for
    // extreme weights.
    const int hundreds = std::clamp((weight + 50) / 100, 1, 9);
    return macWeightForWindowsWeight(hundreds * 100);
}

// ---- construction --------------------------------------------------------------------

std::shared_ptr<VLThemedFont> VLThemedFont::themedFontNamed(const QString &slotName)
{
    return initWithThemedName(slotName);
}

// The font made here holds only the slot and no concrete font, so it can be drawn only through a
// font set. An unknown slot name gives null, which callers must check.
std::shared_ptr<VLThemedFont> VLThemedFont::initWithThemedName(const QString &slotName)
{
    const std::optional<int> slot = VLDFontSet::indexForThemedName(slotName);
    if (!slot) {
        VLLogError(QStringLiteral("Illegal theme name - must be Title, Topic1, Topic2, Callout, or Notes"));
        return nullptr;
    }
    auto font = std::make_shared<VLThemedFont>();
    font->m_themeIndex = slot;
    return font;
}

// Without a font the catalog's default stands in. The Mac record is generated at once because
// equality and the element form are built from the records, not from m_baseFont.
std::shared_ptr<VLThemedFont> VLThemedFont::initWithFont(const std::optional<QFont> &font)
{
    auto themed = std::make_shared<VLThemedFont>();
    themed->m_baseFont = font ? *font : VLFontCatalog::shared()->defaultFont();
    themed->generateMacFontAttributes();
    return themed;
}

std::shared_ptr<VLThemedFont> VLThemedFont::objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element)
{
    if (!element)
        return nullptr;
    auto font = std::make_shared<VLThemedFont>();
    // An unknown slot name is no failure here, unlike in initWithThemedName: the element may still
    // describe a concrete font by its other attributes.
    font->m_themeIndex = VLDFontSet::indexForThemedName(element->attributeForName(NameAttribute));

    VLWindowsFontAttributes windows;
    windows.name = textAttribute(*element, WindowsNameAttribute);
    windows.weight = integerAttribute(*element, WindowsWeightAttribute);
    windows.style = textAttribute(*element, WindowsStyleAttribute);
    font->m_windows = windows;

    VLMacFontAttributes mac;
    mac.family = textAttribute(*element, MacFamilyAttribute);
    mac.postScriptName = textAttribute(*element, MacNameAttribute);
    mac.face = textAttribute(*element, MacFaceAttribute);
    mac.displayName = textAttribute(*element, MacDisplayNameAttribute);
    mac.weight = integerAttribute(*element, MacWeightAttribute);
    mac.style = textAttribute(*element, MacStyleAttribute);
    font->m_mac = mac;

    // Matching reads m_windows and m_mac, so it has to come after both are stored.
    font->cacheMatchingFont();
    // An element that yields neither a slot nor a concrete font could never be resolved, so it
    // gives null.
    if (!font->m_baseFont && !font->m_themeIndex)
        return nullptr;
    return font;
}

// ---- element form -----------------------------------------------------------------------

std::shared_ptr<VLXMLElement> VLThemedFont::freshXMLElementNamed(const QString &name) const
{
    // A concrete font without slot or records would otherwise be written as an element without
    // attributes, which reads back as null. The generated record stays in this object although the
    // method is const, and it takes part in later equality checks.
    if (!m_themeIndex && m_windows.isEmpty() && m_mac.isEmpty() && m_baseFont)
        const_cast<VLThemedFont *>(this)->generateMacFontAttributes();

    auto element = VLXMLElement::initWithName(name);
    if (m_themeIndex) {
        const QString slot = VLDFontSet::themedNameForIndex(*m_themeIndex);
        if (!slot.isEmpty())
            element->setAttribute(NameAttribute, slot);
    }
    if (!m_windows.isEmpty()) {
        writeText(*element, WindowsNameAttribute, m_windows.name);
        writeInteger(*element, WindowsWeightAttribute, m_windows.weight);
        writeText(*element, WindowsStyleAttribute, m_windows.style);
    }
    // Family and PostScript name are written even when unset, as empty attributes; reading turns
    // these back into unset fields. The other four are left out when unset.
    if (!m_mac.isEmpty()) {
        element->setAttribute(MacFamilyAttribute, m_mac.family.value_or(QString()));
        element->setAttribute(MacNameAttribute, m_mac.postScriptName.value_or(QString()));
        writeText(*element, MacFaceAttribute, m_mac.face);
        writeText(*element, MacDisplayNameAttribute, m_mac.displayName);
        writeInteger(*element, MacWeightAttribute, m_mac.weight);
        writeText(*element, MacStyleAttribute, m_mac.style);
    }
    return element;
}

// ---- resolving ------------------------------------------------------------------------------

std::optional<QFont> VLThemedFont::fontForFontSet(const VLDFontSet *fontSet) const
{
    if (!fontSet) {
        VLLogWarn(QStringLiteral("Error calling fontForFontSet: no font set specified for theme font"));
        VLLogError(QStringLiteral("The font set object is of class %1").arg(QStringLiteral("nil")));
        // Called without a set, a concrete font gives none either, so that a
        // caller that forgot the set notices it whatever kind of font it holds.
        return std::nullopt;
    }
    // A concrete font wins over the slot, even when both are present.
    if (m_baseFont)
        return m_baseFont;
    // Only the entry's own concrete font is used. An entry that itself holds just a slot is not
    // followed further, so the lookup cannot go round in circles.
    const std::shared_ptr<VLThemedFont> entry = m_themeIndex ? fontSet->fontAtOffset(*m_themeIndex) : nullptr;
    if (!entry || !entry->m_baseFont) {
        VLLogDebug(QStringLiteral("No matching font found in font set!"));
        return std::nullopt;
    }
    return entry->m_baseFont;
}

// Bold and italic only add to the resolved font; passing false does not remove a trait it already
// has. A size of zero or less keeps the font's own size.
std::optional<QFont> VLThemedFont::fontOfSize(double size, bool bold, bool italic, const VLDFontSet *fontSet) const
{
    std::optional<QFont> font = fontForFontSet(fontSet);
    if (!font)
        return std::nullopt;
    QFont result = *font;
    // A face of DemiBold or heavier already counts as bold, so a black face is not made lighter by
    // asking for bold.
    if (bold && VLFontCatalog::shared()->weightOfFont(result) < QFont::DemiBold) {
        result = VLFontCatalog::shared()->convertWeight(result, QFont::Bold);
    }
    if (italic && !result.italic()) {
        // Ask for the italic of the same weight and let the matcher pick it.
        const int weight = VLFontCatalog::shared()->weightOfFont(result);
        // Qt lets a style name override weight and italic when it picks a face, so a leftover
        // "Bold" would defeat the italic request. The weight is read before this and set again
        // afterwards.
        result.setStyleName(QString());
        result.setWeight(QFont::Weight(weight));
        result.setItalic(true);
    }
    if (size > 0)
        result.setPointSizeF(size);
    return result;
}

std::optional<QFont> VLThemedFont::fontWithAttributes(const QFont &attributes, const VLDFontSet *fontSet) const
{
    const std::optional<QFont> font = fontForFontSet(fontSet);
    if (!font)
        return std::nullopt;
    // Size, underline and the other settings come from the attributes; only what selects the face
    // is replaced. The style name is copied even when empty, so that one left in the attributes
    // cannot override the weight and italic set after it.
    QFont result = attributes;
    result.setFamilies(QStringList{font->family()});
    result.setStyleName(font->styleName());
    result.setWeight(font->weight());
    result.setItalic(font->italic());
    return result;
}

// ---- attributes and matching --------------------------------------------------------------------

void VLThemedFont::generateMacFontAttributes()
{
    // Builds a new record and replaces m_mac as a whole, so earlier fields do not survive; without
    // a concrete font the record ends up empty.
    VLMacFontAttributes mac;
    if (m_baseFont) {
        const auto catalog = VLFontCatalog::shared();
        const VLFontFace *face = catalog->faceForFont(*m_baseFont);
        if (!face) {
            // A font asked for by a family that is not installed: describe the
            // face Qt draws it with.
            const QFontInfo info(*m_baseFont);
            QFont drawn(info.family());
            drawn.setStyleName(info.styleName());
            face = catalog->faceForFont(drawn);
        }
        if (face) {
            mac.family = face->family;
            mac.postScriptName = face->postScriptName;
            mac.displayName = face->fullName;
            mac.weight = macWeightForWeight(face->weight);
        } else {
            // With no catalog face, the names are put together from the font's own: family "Gill
            // Sans" with style "Semi Bold" gives "GillSans-SemiBold" as PostScript name and "Gill
            // Sans Semi Bold" as display name.
            const QString family = m_baseFont->family();
            mac.family = family;
            mac.postScriptName =
                QString(family).remove(u' ')
                + (m_baseFont->styleName().isEmpty() ? QString()
                                                     : u'-' + QString(m_baseFont->styleName()).remove(u' '));
            mac.displayName = m_baseFont->styleName().isEmpty() ? family : family + u' ' + m_baseFont->styleName();
            mac.weight = macWeightForWeight(m_baseFont->weight());
        }
        // Both branches above set the PostScript name, so it can be dereferenced. The face is what
        // follows the last dash, "Bold" for "Helvetica-Bold"; a name without a dash leaves it
        // unset.
        const qsizetype dash = mac.postScriptName->lastIndexOf(u'-');
        if (dash >= 0)
            mac.face = mac.postScriptName->mid(dash + 1);
        const QString style = catalog->styleWordForFont(*m_baseFont);
        if (!style.isEmpty())
            mac.style = style;
    }
    m_mac = mac;
}

std::optional<QFont> VLThemedFont::findBestMatchingFontForString(const QString &text)
{
    // Every name starts with the empty text, so without this check the first installed font would
    // be returned.
    if (text.isEmpty())
        return std::nullopt;
    const auto catalog = VLFontCatalog::shared();
    const QStringList names = catalog->availableFontNames();
    // The whole list is tried for one kind of match before the next, looser one: prefix, then
    // containing, then similar sound. For "Sans", a later "Sans Serif" thus beats an earlier "Open
    // Sans". Within a pass the catalog's order decides.
    for (const QString &name : names) {
        if (name.startsWith(text, Qt::CaseInsensitive))
            return catalog->fontWithName(name);
    }
    for (const QString &name : names) {
        if (name.contains(text, Qt::CaseInsensitive))
            return catalog->fontWithName(name);
    }
    for (const QString &name : names) {
        if (VLString::soundsLikeString(name, text))
            return catalog->fontWithName(name);
    }
    return std::nullopt;
}

void VLThemedFont::cacheMatchingFont()
{
    // Without any record the present m_baseFont is left alone, so a font that is only a slot stays
    // without a concrete one.
    if (m_mac.isEmpty() && m_windows.isEmpty())
        return;
    const auto catalog = VLFontCatalog::shared();
    // The Mac record takes precedence; when both are filled, the Windows one is kept and written
    // back but has no say in the match.
    if (!m_mac.isEmpty())
        matchMacAttributes(*catalog);
    else
        matchWindowsAttributes(*catalog);
}

void VLThemedFont::matchMacAttributes(const VLFontCatalog &catalog)
{
    const VLMacFontAttributes &mac = m_mac;
    std::optional<QFont> font;
    // Exact names are tried first, from the most specific: PostScript name, family with face,
    // display name. A hit skips the trait and weight steps below.
    if (mac.postScriptName)
        font = catalog.fontWithName(*mac.postScriptName);
    if (!font && mac.family && mac.face) {
        font = catalog.fontWithName(QStringLiteral("%1-%2").arg(*mac.family, *mac.face));
        // PostScript names hold no spaces ("Gill Sans" has "GillSans-Bold").
        if (!font && mac.family->contains(u' '))
            font = catalog.fontWithName(QStringLiteral("%1-%2").arg(QString(*mac.family).remove(u' '), *mac.face));
    }
    if (!font && mac.displayName)
        font = catalog.fontWithName(*mac.displayName);
    if (font) {
        // The very face the record names: used as it is.
        m_baseFont = font;
        return;
    }

    // With a face recorded, the family is looked up directly before any loose search by name; a
    // record without a face reaches this conversion only as the last family step.
    if (mac.family && mac.face)
        font = catalog.convertFontToFamily(catalog.defaultFont(), *mac.family);
    if (!font && mac.postScriptName) {
        font = findBestMatchingFontForString(*mac.postScriptName);
        if (!font)
            font = findBestMatchingFontForString(leadingCapitalsAndLowerCase(*mac.postScriptName));
    }
    if (!font && mac.family) {
        font = findBestMatchingFontForString(*mac.family);
        const QString word = firstWord(*mac.family);
        if (!font && word != *mac.family)
            font = findBestMatchingFontForString(word);
        // The family's metric-compatible stand-in, when fontconfig knows one.
        if (!font)
            font = catalog.convertFontToFamily(catalog.defaultFont(), *mac.family);
    }
    // From here on a font is present, which the dereferences below rely on.
    if (!font)
        font = mac.style == FixedPitch ? catalog.fixedPitchFont() : catalog.defaultFont();

    if (mac.style && isTraitStyleWord(*mac.style))
        font = catalog.convertFontToHaveTrait(*font, *mac.style);

    // Values up to 15 are on the Mac scale, so 9 asks for 700; larger ones are taken as 100–900
    // weights, so 700 also asks for 700. This follows the trait step, so it corrects the weight of
    // the face chosen there.
    if (mac.weight) {
        // The face nearest the wanted weight, never a step-wise walk that can
        // run past it to the heaviest or lightest face.
        const int wanted = *mac.weight > 15 ? *mac.weight : weightForMacWeight(*mac.weight);
        if (catalog.weightOfFont(*font) != wanted)
            font = catalog.convertWeight(*font, wanted);
    }
    m_baseFont = font;
}

// Works like the Mac match but has a single name to go by, and an exact hit still goes through the
// trait and weight steps, since that name need not identify one face.
void VLThemedFont::matchWindowsAttributes(const VLFontCatalog &catalog)
{
    const VLWindowsFontAttributes &windows = m_windows;
    std::optional<QFont> font;
    if (windows.name)
        font = catalog.fontWithName(*windows.name);
    if (!font && windows.name) {
        font = findBestMatchingFontForString(*windows.name);
        const QString word = firstWord(*windows.name);
        if (!font && word != *windows.name)
            font = findBestMatchingFontForString(word);
        if (!font)
            font = catalog.convertFontToFamily(catalog.defaultFont(), *windows.name);
    }
    if (!font)
        font = windows.style == FixedPitch ? catalog.fixedPitchFont() : catalog.defaultFont();

    if (windows.style && isTraitStyleWord(*windows.style))
        font = catalog.convertFontToHaveTrait(*font, *windows.style);

    // A weight of 0 is treated like an unset one; mapped as it stands, it would ask for the
    // lightest face, 100.
    if (windows.weight && *windows.weight != 0) {
        const int mapped = macWeightForWindowsWeight(*windows.weight);
        // Mapped values are on the Mac scale; others stay on the 100–900
        // scale they were written in.
        const int wanted = mapped > 15 ? mapped : weightForMacWeight(mapped);
        if (catalog.weightOfFont(*font) != wanted)
            font = catalog.convertWeight(*font, wanted);
    }
    m_baseFont = font;
}

// ---- identity -------------------------------------------------------------------------------------

QString VLThemedFont::name() const
{
    return m_themeIndex ? VLDFontSet::themedNameForIndex(*m_themeIndex) : QString();
}

bool VLThemedFont::isEqualToThemedFont(const VLThemedFont &other) const
{
    // The concrete font is not compared. Since the records hold no size, two fonts of the same
    // face in different sizes can be equal.
    return m_themeIndex == other.m_themeIndex && m_windows == other.m_windows && m_mac == other.m_mac;
}

QString VLThemedFont::description() const
{
    // The first call fills the nine lowest placeholders, the second the two that remain, so the
    // order of the arguments must follow the numbers.
    return QStringLiteral("VLThemedFont slot=%1 font=%2 mac=(%3, %4, %5, %6, %7, %8) windows=(%9, %10, %11)")
        .arg(name().isEmpty() ? QStringLiteral("-") : name(), m_baseFont ? m_baseFont->toString() : QStringLiteral("-"),
             describe(m_mac.family), describe(m_mac.postScriptName), describe(m_mac.face), describe(m_mac.displayName),
             describe(m_mac.weight), describe(m_mac.style), describe(m_windows.name))
        .arg(describe(m_windows.weight), describe(m_windows.style));
}

void VLThemedFont::registerValueClass()
{
    // The flag makes repeated or concurrent calls register the class a single time.
    static std::once_flag once;
    std::call_once(once, [] { VLXMLValueClasses::registerSharedClass<VLThemedFont>(QStringLiteral("VLThemedFont")); });
}
