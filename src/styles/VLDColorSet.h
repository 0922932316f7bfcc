#pragma once

#include "styles/VLCalibratedColor.h"
#include "styles/VLDNamedSet.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A named set of exactly ten base colours with fixed roles (0 text 0,
// 1 background 0, 2 text 1, 3 background 1, 4–9 accents 0–5), each expanded
// into six variations (VLThemedColor::calculatedColorForBaseColor).  Themed
// colours that refer to the set are resolved from that table.  Its element,
// `color-set`, is kept in the document's style sheet, in themes and in
// colour-set files:
//
//   <color-set id="…" name="Business Blue">
//     <base-colors><color>#FF000000</color> … ten … </base-colors>
//   </color-set>
//
// Until it holds ten colours every lookup gives red.  Base colours are kept
// at full precision (VLCalibratedColor) so that their texts and the texts of
// their variations are exact.
class VLDColorSet : public VLDNamedSet
{
    Q_OBJECT
    Q_PROPERTY(QVariantList baseColors READ baseColorsVariant)

public:
    explicit VLDColorSet(Passkey passkey);

    static std::shared_ptr<VLDColorSet> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDColorSet> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    void populateFromElement() override;

    // Base colours.  Undoable; each change rebuilds the variation table.
    void addBaseColor(const VLCalibratedColor &color);
    void addBaseColor(const QColor &color);
    // An index of 10 or more, or any index while the set holds ten colours,
    // is refused with a warning.
    void insertObject(const VLCalibratedColor &color, int index);
    void insertObject(const QColor &color, int index);
    // Removes the first equal colour; nothing for a colour not in the set.
    void removeBaseColor(const VLCalibratedColor &color);
    void removeBaseColor(const QColor &color);
    // Removes the colour at that position (the inverse of an insertion);
    // nothing for a position outside the list.
    void removeObjectFromBaseColorsAtIndex(int index);
    void removeAllBaseColors();
    QList<QColor> baseColors() const;
    const QList<VLCalibratedColor> &calibratedBaseColors() const { return m_baseColors; }

    // Ten rows (base colour index) of six colours (variation); empty unless
    // the set holds exactly ten base colours.
    const QList<QList<VLCalibratedColor>> &themedColorArray() const;

    // The table entry with its alpha replaced.  An index outside 0–9 throws
    // VLException "Invalid VLThemeColorSet Index", a variation outside 0–5
    // "Invalid VLThemeColorSet Variation Index"; a set without ten colours
    // logs and gives opaque red.
    QColor colorAtIndex(int index, int variation, double alpha) const;
    VLCalibratedColor calibratedColorAtIndex(int index, int variation, double alpha) const;

    // The colour "Automatic" draws with on that background: among text and
    // background colours 0 and 1 in all variations, the first whose
    // perceived brightness differs most from the background's.  No colour
    // (invalid QColor) when none differs at all.
    QColor mostContrastingColorForColor(const QColor &backgroundColor) const;
    std::optional<VLCalibratedColor> mostContrastingCalibratedColorForColor(const VLCalibratedColor &background) const;
    QColor mostContrastingNSColorForPercievedBrightness(double brightness) const;
    QColor mostContrastingColorForPercievedBrightness(double brightness) const;
    std::optional<VLCalibratedColor> mostContrastingCalibratedColorForPercievedBrightness(double brightness) const;

    // 152 × 17 points: a 13-point square of each base colour.
    QImage colorSetImage() const;
    // The base colours' texts run together; cached until they change.
    QString colorSetHash() const;

    bool isEqualToColorSet(const VLDColorSet *other, bool ignoringId) const;
    bool isEqualToColorSet(const VLDColorSet *other) const { return isEqualToColorSet(other, false); }
    bool isEqual(const VLDataObject *other) const override;

    QString description() const override;

    // The texts of the standard set used in place of an unreadable list.
    static QStringList standardColorTexts();

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    QVariantList baseColorsVariant() const;
    void regenerateThemedColors() const;
    void invalidateContentKey() { m_contentKeyValid = false; }

    QList<VLCalibratedColor> m_baseColors;
    mutable QList<QList<VLCalibratedColor>> m_themedColorArray;
    mutable bool m_tableBuilt = false;
    mutable QString m_contentKey;
    mutable bool m_contentKeyValid = false;
};
