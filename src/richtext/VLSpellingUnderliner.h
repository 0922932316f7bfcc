#pragma once

#include "platform/VLAttributedString.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTextEdit>

#include <functional>
#include <optional>

class QTextDocument;

// Check-while-typing for a text editor: marks every misspelled word of the
// editor's text with the spell checker's wavy underline.  The marks are the
// editor's extra selections, so they are drawn over the text and never
// become part of it (nothing is written back, nothing is undone).
//
// After a change only the paragraphs it touched are checked again; the
// other marks move with the text.  A new document is checked whole.
// Without a dictionary nothing is marked (the checker logs that once).
class VLSpellingUnderliner : public QObject
{
    Q_OBJECT

public:
    // `tag`: the spell checker's document tag, whose ignored words are
    // left unmarked.
    VLSpellingUnderliner(QTextEdit *editor, std::function<qint64()> tag);

    // Off removes every mark; on checks the whole text.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // The editor shows another document: check it whole.
    void documentReplaced();
    void recheckAll();

    // The marked word at a character (a word is hit from its first
    // character up to and including its end).
    std::optional<VLRange> misspelledWordAt(int position) const;
    QList<VLRange> misspelledRanges() const;

    // The look of a mark.
    static QTextCharFormat underlineFormat();

private:
    void contentsChanged(int position, int charsRemoved, int charsAdded);
    void checkBlocks(int from, int to);
    void apply();

    QTextEdit *m_editor;
    std::function<qint64()> m_tag;
    QPointer<QTextDocument> m_document;
    QMetaObject::Connection m_connection;
    QList<QTextEdit::ExtraSelection> m_marks;
    bool m_enabled = false;
};
