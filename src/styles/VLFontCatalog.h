#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One installed face as the font matching of themed fonts sees it.
struct VLFontFace
{
    QString qtFamily;       // the family as QFontDatabase names it (may end in " [foundry]")
    QString family;         // the family without foundry
    QString styleName;      // "Bold Italic"
    QString postScriptName; // "LiberationSans-BoldItalic"
    QString fullName;       // "Liberation Sans Bold Italic"
    int weight = 400;       // 100–900
    bool italic = false;
    bool fixedPitch = false;
};

// The installed fonts and the conversions between them that themed fonts use
// to find the nearest installed font for a description written elsewhere:
// lookup by PostScript or full name, the list of names in a fixed order, the
// user's default and fixed-pitch fonts, and conversion of a font to another
// family, to a width or case trait and to a weight.
//
// The shared catalogue describes the fonts Qt (through fontconfig) finds on
// this machine and is built once, on first use; a catalogue made from a list
// of faces serves tests.  A catalogue never changes once made and may be
// read from any thread.
class VLFontCatalog
{
public:
    // Gives the installed family fontconfig substitutes for a family that is
    // not installed (its metric-compatible alias, "Arial" → "Liberation
    // Sans"), or an empty text when it has none of its own.
    using FamilySubstitution = std::function<QString(const QString &family)>;

    VLFontCatalog(std::vector<VLFontFace> faces, QFont defaultFont, QFont fixedPitchFont,
                  FamilySubstitution substitution = {});

    static std::shared_ptr<const VLFontCatalog> shared();
    // Starts reading the installed fonts for the shared catalogue on a worker
    // thread (Qt's global pool), so that the first document opened finds it
    // made; shared() waits for a read under way.  Call once a GUI
    // application object exists.
    static void loadSharedInBackground();
    // Replaces the shared catalogue (tests); null makes the next shared() read
    // the installed fonts again.
    static void setShared(std::shared_ptr<const VLFontCatalog> catalog);
    // The installed fonts, read now.
    static std::shared_ptr<const VLFontCatalog> installedFonts();

    const std::vector<VLFontFace> &faces() const { return m_faces; }
    // PostScript names in the catalogue's order: families alphabetically, in
    // each family the upright faces before the italic ones, regular weight
    // first.
    QStringList availableFontNames() const;

    // The face with that PostScript name, else that full name, else the
    // regular face of that family (all without regard to case).
    const VLFontFace *faceNamed(const QString &name) const;
    std::optional<QFont> fontWithName(const QString &name) const;
    // The face a font stands for, when the catalogue holds it.
    const VLFontFace *faceForFont(const QFont &font) const;
    QFont fontForFace(const VLFontFace &face) const;

    QFont defaultFont() const { return m_defaultFont; }
    QFont fixedPitchFont() const { return m_fixedPitchFont; }

    // The font in another family, keeping weight and slant as near as the
    // family allows; a family that is not installed takes fontconfig's
    // substitute when it has one.  No font when the family cannot be had.
    std::optional<QFont> convertFontToFamily(const QFont &font, const QString &family) const;
    // The font with one of the style words "Narrow", "Expanded", "Condensed",
    // "SmallCaps", "Poster", "Compressed"; unchanged when the family has no
    // such face and Qt cannot synthesise it.
    QFont convertFontToHaveTrait(const QFont &font, const QString &styleWord) const;
    // The face of the font's family nearest the wanted weight (100–900), with
    // the font's slant; ties go to the lighter face up to 500, else to the
    // heavier.  A family the catalogue does not hold is given the weight and
    // left to Qt's own nearest-weight matching.
    QFont convertWeight(const QFont &font, int weight) const;

    // The first style word whose trait the font has, in the order "Narrow",
    // "Expanded", "Condensed", "SmallCaps", "Poster", "Compressed",
    // "FixedPitch"; empty for none.
    QString styleWordForFont(const QFont &font) const;
    // The font's weight on the 100–900 scale.
    int weightOfFont(const QFont &font) const;

private:
    const VLFontFace *nearestFace(const QString &family, int weight, bool italic,
                                  const std::function<bool(const VLFontFace &)> &filter = {}) const;

    std::vector<VLFontFace> m_faces;
    QFont m_defaultFont;
    QFont m_fixedPitchFont;
    FamilySubstitution m_substitution;
};
