#pragma once

#include "richtext/VLTextEditingSupport.h"

#include <QTextEdit>

#include <functional>

class QMimeData;
class VLNotification;
class VLSimplifiedTextStorage;

// The document window's field editor for outline cells: shows one cell's
// VLSimplifiedTextStorage and mirrors every change made in it into that
// storage (and so into the topic).  Fonts stay at the outline text size;
// pasted text is cleaned.  The window makes one per window, the first time
// the outline asks; each editing of a cell installs a new storage.
class VLSimplifiedTextView : public QTextEdit
{
    Q_OBJECT

public:
    explicit VLSimplifiedTextView(QWidget *parent = nullptr);
    ~VLSimplifiedTextView() override;

    // Shows the storage (not owned; none shows nothing) and edits it.
    void setTextStorage(VLSimplifiedTextStorage *storage);
    VLSimplifiedTextStorage *textStorage() const { return m_storage; }

    // Reads the user's text preferences.
    void updateConfiguration(const VLNotification *notification = nullptr);
    const VLTextEditingSupport::TextConfiguration &textConfiguration() const { return m_configuration; }

    // The font panel's change: each font run of the selection converted by
    // the panel, then set to the outline text size.
    void changeFont(const std::function<QFont(const QFont &)> &panelConvertFont);
    // Face, size and collection only.
    static int validModesForFontPanel() { return 7; }
    // Gives the enclosing widget the new size first, then takes the frame.
    void setFrame(const QRect &frame);

    // The attributes text typed now takes.
    const QVariantMap &typingAttributes() const { return m_typingAttributes; }
    // Asked whenever the caret brings other typing attributes (old, proposed):
    // answers the attributes to type with instead.  None takes the proposed.
    using TypingAttributesRule = std::function<QVariantMap(const QVariantMap &, const QVariantMap &)>;
    void setTypingAttributesRule(TypingAttributesRule rule) { m_typingAttributesRule = std::move(rule); }

    // The clean-up of pasted text: characters XML cannot hold and paragraph
    // indents go.
    static void cleanPastedText(VLAttributedString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void showStorage();
    void documentContentsChanged(int position, int charsRemoved, int charsAdded);
    void typingFormatChanged(const QTextCharFormat &format);

    VLSimplifiedTextStorage *m_storage = nullptr;
    VLTextEditingSupport::TextConfiguration m_configuration;
    bool m_refilling = false;
    QVariantMap m_typingAttributes;
    TypingAttributesRule m_typingAttributesRule;
    bool m_settingTypingFormat = false;
};
