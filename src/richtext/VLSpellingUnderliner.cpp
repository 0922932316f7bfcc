/*
 * Keeps a list of selections over the editor's misspelled words and shows them as extra
 * selections. An edit reaches contentsChanged, which drops the marks it touched, lets checkBlocks
 * find the words anew and has apply hand the list to the editor; recheckAll does this for the
 * whole text. documentReplaced has to be called before anything can be marked, because it sets the
 * document and the connection to it.
 */
#include "richtext/VLSpellingUnderliner.h"

#include "platform/VLSpellCheckerService.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

VLSpellingUnderliner::VLSpellingUnderliner(QTextEdit *editor, std::function<qint64()> tag)
    : QObject(editor), m_editor(editor), m_tag(std::move(tag))
{
}

QTextCharFormat VLSpellingUnderliner::underlineFormat()
{
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    format.setUnderlineColor(Qt::red);
    return format;
}

void VLSpellingUnderliner::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    recheckAll();
}

void VLSpellingUnderliner::documentReplaced()
{
    QTextDocument *document = m_editor->document();
    // A call for the same document keeps the one connection; a second one would run
    // contentsChanged twice for each edit.
    if (document != m_document) {
        disconnect(m_connection);
        m_document = document;
        if (document)
            m_connection =
                connect(document, &QTextDocument::contentsChange, this, &VLSpellingUnderliner::contentsChanged);
    }
    recheckAll();
}

void VLSpellingUnderliner::recheckAll()
{
    m_marks.clear();
    if (m_enabled && m_document)
        checkBlocks(0, m_document->characterCount());
    // Runs even when nothing was checked, so that switching off takes the old marks out of the
    // editor.
    apply();
}

void VLSpellingUnderliner::contentsChanged(int position, int, int charsAdded)
{
    if (!m_enabled || !m_document)
        return;
    // The paragraphs the change touched are checked again; marks elsewhere
    // have moved with the text.
    const QTextBlock first = m_document->findBlock(position);
    const QTextBlock last = m_document->findBlock(position + charsAdded);
    const int from = first.isValid() ? first.position() : 0;
    // A position past the last paragraph finds no block, and the range then runs to the end of the
    // document.
    const int to = last.isValid() ? last.position() + last.length() : m_document->characterCount();
    m_marks.erase(std::remove_if(m_marks.begin(), m_marks.end(),
                                 [from, to](const QTextEdit::ExtraSelection &mark) {
                                     return !mark.cursor.hasSelection()
                                            || (mark.cursor.selectionEnd() >= from
                                                && mark.cursor.selectionStart() <= to);
                                 }),
                  m_marks.end());
    checkBlocks(from, to);
    apply();
}

void VLSpellingUnderliner::checkBlocks(int from, int to)
{
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    const qint64 tag = m_tag ? m_tag() : 0;
    const QTextCharFormat format = underlineFormat();
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const QString text = block.text();
        // The search resumes where the last word ended. A negative location or an empty word ends
        // the paragraph.
        for (int start = 0; start < text.size();) {
            const VLRange word = checker.checkSpellingOfString(text, start, tag);
            if (word.location < 0 || word.length <= 0)
                break;
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(m_document);
            // The checker counts from the paragraph's start: a word at 4 of length 3 in a
            // paragraph at 10 is selected from 14 to 17.
            mark.cursor.setPosition(block.position() + word.location);
            mark.cursor.setPosition(block.position() + word.location + word.length, QTextCursor::KeepAnchor);
            mark.format = format;
            m_marks.append(mark);
            start = word.location + word.length;
        }
    }
    // New marks were appended behind the kept ones; sorting puts the list back in text order for
    // misspelledWordAt and misspelledRanges.
    std::sort(m_marks.begin(), m_marks.end(),
              [](const QTextEdit::ExtraSelection &a, const QTextEdit::ExtraSelection &b) {
                  return a.cursor.selectionStart() < b.cursor.selectionStart();
              });
}

void VLSpellingUnderliner::apply()
{
    m_editor->setExtraSelections(m_marks);
}

std::optional<VLRange> VLSpellingUnderliner::misspelledWordAt(int position) const
{
    for (const QTextEdit::ExtraSelection &mark : m_marks) {
        const int start = mark.cursor.selectionStart();
        const int end = mark.cursor.selectionEnd();
        if (mark.cursor.hasSelection() && start <= position && position <= end)
            return VLRange{start, end - start};
    }
    return std::nullopt;
}

QList<VLRange> VLSpellingUnderliner::misspelledRanges() const
{
    QList<VLRange> ranges;
    for (const QTextEdit::ExtraSelection &mark : m_marks) {
        if (mark.cursor.hasSelection())
            ranges.append({mark.cursor.selectionStart(), mark.cursor.selectionEnd() - mark.cursor.selectionStart()});
    }
    return ranges;
}
