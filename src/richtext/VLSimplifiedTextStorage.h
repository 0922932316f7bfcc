#pragma once

#include "platform/VLAttributedString.h"

#include <QPointer>
#include <QVariantMap>

class VLTextStorage;

// The text an outline cell edits: a simplified copy of a topic's title (the
// outline's text size, no colours, shadows or program keys, small inline
// images) that mirrors every change of characters and formatting into the
// topic's real storage, `mainTextStorage`, whose owner writes the title
// back.  While `initializing` (from creation until the owner clears it)
// changes reach only the copy, so that filling it touches nothing.
//
// Formatting edits only add what differs, never remove: the topic keeps its
// own sizes, colours, shadows and program attributes, and follows the
// outline only in faces, traits and the other plain attributes.
class VLSimplifiedTextStorage
{
public:
    // What the last edit changed (for the text view showing the copy).
    struct Edit
    {
        int mask = 0; // 1 attributes, 2 characters
        VLRange range;
        int changeInLength = 0;
    };

    VLSimplifiedTextStorage();
    ~VLSimplifiedTextStorage();

    const QString &string() const { return m_backingStore.string(); }
    int length() const { return m_backingStore.length(); }
    const VLAttributedString &attributedString() const { return m_backingStore; }
    QVariantMap attributesAtIndex(int index, VLRange *effectiveRange = nullptr) const;

    // A null text is logged and taken as the empty text.
    void replaceCharacters(const VLRange &range, const QString &string);
    // Appends text as the cell fills the copy (with setAttributes for its
    // runs, as any edit).
    void appendAttributedString(const VLAttributedString &text);
    void setAttributes(const QVariantMap &attributes, const VLRange &range);
    // Strips one attribute dictionary: colours and shadows with their themed
    // keys, every "VLAttribute:" key; an inline image is scaled so that its
    // shorter side equals the outline text size.
    static void updateAttributesDictionary(QVariantMap &attributes);
    // The outline text size: "OutlineTextSize" within 6–40, else the
    // system font size.
    static double outlineTextSize();

    VLTextStorage *mainTextStorage() const { return m_mainTextStorage; }
    void setMainTextStorage(VLTextStorage *storage) { m_mainTextStorage = storage; }
    bool initializing() const { return m_initializing; }
    void setInitializing(bool initializing) { m_initializing = initializing; }

    const Edit &lastEdit() const { return m_lastEdit; }

private:
    VLAttributedString m_backingStore;
    QPointer<VLTextStorage> m_mainTextStorage;
    bool m_initializing = true;
    Edit m_lastEdit;
};
