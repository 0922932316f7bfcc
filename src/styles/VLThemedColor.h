#pragma once

#include "styles/VLCalibratedColor.h"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDataStream;
class QMimeData;
class QPainter;
class VLDColorSet;
class VLXMLElement;

// The name of the pasteboard (clipboard, drag) format that carries a themed
// colour: an XML document whose root element `VLThemedColor` holds the
// attribute text.
extern const QString VLThemedColorPboardType;

// The colour value of every style property and text colour.  One of three
// forms, decided in this order:
//   - Automatic: the colour of the colour set that contrasts most with the
//     background it is drawn on ("Automatic");
//   - fixed: a concrete colour ("#AARRGGBB");
//   - a reference to base colour `themeIndex` (0–9) of the colour set in
//     effect and its `variation` (0–5), with an alpha ("C4V2AFF").
// The value is kept in that symbolic form and resolved only when drawn, so a
// change of the map's colour set recolours whatever refers to it.
//
// Base colour indices: 0 text 0, 1 background 0, 2 text 1, 3 background 1,
// 4–9 accents 0–5.  Variation 0 is the base colour itself.
//
// Two themed colours are equal when their attribute texts are; qHash gives
// the same value for all of them.
class VLThemedColor
{
public:
    // A reference without index and variation (reads as C0V0), alpha 1.0.
    VLThemedColor();

    static VLThemedColor automaticColor();
    // No colour for an invalid QColor; otherwise a fixed themed colour.  A
    // colour is never matched against the entries of a colour set.
    static std::optional<VLThemedColor> themedColorForColor(const QColor &color);
    static VLThemedColor themedColorForColor(const VLCalibratedColor &color);
    // Note the order: variation first.
    static VLThemedColor themedColorWithVariation(int variation, int themeIndex, double alpha = 1.0);
    // The role constructors; a role index or variation out of range is a
    // programming error and throws VLException
    // ("NSInternalInconsistencyException").
    static VLThemedColor textColor(int index, int variation);       // index 0 or 1 → 0 or 2
    static VLThemedColor backgroundColor(int index, int variation); // index 0 or 1 → 1 or 3
    static VLThemedColor accentColor(int index, int variation);     // index 0–5 → 4–9

    // Reads the attribute text; no colour for an empty or unreadable one.
    static std::optional<VLThemedColor> themedColorFromAttributeRepresentation(const QString &text);
    // The element's text read as an attribute text; no colour for no element.
    static std::optional<VLThemedColor> objectWithXMLElement(const std::shared_ptr<VLXMLElement> &element);
    // The first of VLThemedColorPboardType and the platform's colour format
    // that the data holds; no colour when neither is there or readable.
    static std::optional<VLThemedColor> themedColorFromPasteboard(const QMimeData *mimeData);

    // Variation v (0–5) of a base colour; no colour (logged) for no base
    // colour, opaque red (logged) for a variation out of range.
    static std::optional<VLCalibratedColor> calculatedColorForBaseColor(const std::optional<VLCalibratedColor> &base,
                                                                        int variation);
    static QColor calculatedColorForBaseColor(const QColor &base, int variation);

    // Fields.
    // The fixed colour; invalid when the colour is not fixed.
    QColor baseColor() const;
    const std::optional<VLCalibratedColor> &calibratedBaseColor() const { return m_baseColor; }
    // An invalid QColor (or no colour) clears it.
    void setBaseColor(const QColor &color);
    void setBaseColor(const std::optional<VLCalibratedColor> &color) { m_baseColor = color; }
    std::optional<int> themeIndex() const { return m_themeIndex; }
    void setThemeIndex(std::optional<int> index) { m_themeIndex = index; }
    std::optional<int> variation() const { return m_variation; }
    void setVariation(std::optional<int> variation) { m_variation = variation; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha) { m_alpha = alpha; }
    bool isAutomatic() const { return m_isAutomatic; }
    void setIsAutomatic(bool automatic) { m_isAutomatic = automatic; }

    bool isFixed() const { return !m_isAutomatic && m_baseColor.has_value(); }
    bool isReference() const { return !m_isAutomatic && !m_baseColor.has_value(); }
    // True for Automatic and every reference: the colour depends on the set.
    bool isFromTheme() const { return !isFixed(); }

    // "Automatic", "#AARRGGBB" or "C%dV%dA%02X".
    QString attributeRepresentation() const;
    QString description() const { return attributeRepresentation(); }
    // A new element of that name whose text is the attribute text.
    std::shared_ptr<VLXMLElement> freshXMLElementNamed(const QString &name) const;

    // The concrete colour against the colour set: Automatic gives the set's
    // most contrasting colour for the background (opaque), a fixed colour
    // itself, a reference the set's table entry with this alpha.  Without a
    // set, Automatic and references give an invalid QColor.  An index or
    // variation outside the table is brought to the nearest valid one with a
    // warning: drawing never throws.
    QColor colorWithColorSet(const VLDColorSet *colorSet, const QColor &backgroundColor) const;
    QColor colorWithColorSet(const VLDColorSet *colorSet) const; // white background
    std::optional<VLCalibratedColor> calibratedColorWithColorSet(const VLDColorSet *colorSet,
                                                                 const QColor &backgroundColor) const;

    // Resolves against the colour set in effect for the selected map of the
    // current document (see setCurrentColorSetProvider) and makes the result
    // the painter's pen colour and brush.
    void set(QPainter &painter) const;
    // Who knows the current document (the application) supplies the colour
    // set in effect for its selected map.
    static void setCurrentColorSetProvider(std::function<std::shared_ptr<VLDColorSet>()> provider);
    static std::shared_ptr<VLDColorSet> currentColorSet();

    // The pasteboard form: an XML document, version "1.0", encoding
    // "utf-8", pretty-printed, root `VLThemedColor` holding the attribute text.
    QByteArray pasteboardData() const;
    // Puts the pasteboard form first and, when given, the resolved concrete
    // colour under the platform's colour format for other applications.
    void writeToMimeData(QMimeData *mimeData, const QColor &resolvedColor = QColor()) const;

    bool isEqualToThemedColor(const VLThemedColor &other) const;
    bool operator==(const VLThemedColor &other) const { return isEqualToThemedColor(other); }

    // Enters the class into the XML value-class registry under
    // "VLThemedColor" (once; safe to call again).
    static void registerValueClass();

private:
    std::optional<VLCalibratedColor> m_baseColor;
    std::optional<int> m_themeIndex;
    std::optional<int> m_variation;
    double m_alpha = 1.0;
    bool m_isAutomatic = false;
};

// Every themed colour hashes alike; containers tell them apart by equality.
inline size_t qHash(const VLThemedColor &, size_t = 0)
{
    return 0;
}

// Archiving: the attribute text as the one encoded object.
QDataStream &operator<<(QDataStream &stream, const VLThemedColor &color);
QDataStream &operator>>(QDataStream &stream, VLThemedColor &color);

Q_DECLARE_METATYPE(VLThemedColor)
