#pragma once

#include "styles/VLDNamedSet.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

class VLThemedFont;

// A named set of five themed fonts, one per slot ("Title" 0, "Topic1" 1,
// "Topic2" 2, "Callout" 3, "Notes" 4), or of none, in which case the map
// uses its theme's font set.  Its element, `font-set`, is kept in the
// document's style sheet, in themes and in font-set files:
//
//   <font-set id="…" name="Default">
//     <fonts><font name="Title" mac-font-family="…" …/> … five … </fonts>
//   </font-set>
class VLDFontSet : public VLDNamedSet
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap fontDict READ fontDictVariant)

public:
    using FontPtr = std::shared_ptr<VLThemedFont>;

    explicit VLDFontSet(Passkey passkey);

    static std::shared_ptr<VLDFontSet> initWithDocument(VLPersistentDocument *document);
    static std::shared_ptr<VLDFontSet> initWithElement(const ElementPtr &element, VLPersistentDocument *document);

    // Reads the `fonts` child.  A set that is not empty comes back with a
    // font in every slot: a font whose slot is taken or missing fills an
    // empty slot, a slot still empty gets the default font, fonts beyond five
    // are left out, each repair with a warning.
    void populateFromElement() override;

    // The slot table.  No slot (nullopt / empty text) for any other name or
    // index.
    static std::optional<int> indexForThemedName(const QString &name);
    static QString themedNameForIndex(int index);

    // Replaces all slots, undoably.  Takes exactly 0 or 5 fonts, each with a
    // slot of its own; anything else throws VLException
    // "InvalidThemeBaseFontArray" before anything changes.
    void setFontsFromArray(const QList<FontPtr> &fonts);
    // Replaces one slot, undoably; no font empties it.  The font takes the
    // slot's index.
    void setThemedFont(const FontPtr &font, const QString &key);

    void setTitleFont(const FontPtr &font);
    void setTopic1Font(const FontPtr &font);
    void setTopic2Font(const FontPtr &font);
    void setCalloutLabelFont(const FontPtr &font);
    void setNotesFont(const FontPtr &font);
    FontPtr titleFont() const;
    FontPtr topic1Font() const;
    FontPtr topic2Font() const;
    FontPtr calloutLabelFont() const;
    FontPtr notesFont() const;
    // The font of the slot with that index, or null.
    FontPtr fontAtOffset(int index) const;

    const QMap<QString, FontPtr> &fontDict() const { return m_fontDict; }

    // Equal identifiers make sets equal unless ignored; otherwise names must
    // be equal texts and the fonts equal slot by slot.
    bool isEqualToFontSet(const VLDFontSet *other, bool ignoringId) const;
    bool isEqualToFontSet(const VLDFontSet *other) const { return isEqualToFontSet(other, false); }
    bool isEqual(const VLDataObject *other) const override;

    QString description() const override;

protected:
    void setUpWithDocument(VLPersistentDocument *document) override;

private:
    QVariantMap fontDictVariant() const;

    QMap<QString, FontPtr> m_fontDict;
};
