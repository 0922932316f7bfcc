/*
 * Shows a cell's storage as a QTextDocument and carries what the user changes there back into that
 * storage. showStorage builds a fresh document from the storage; from then on the document's
 * contentsChange signal leads to documentContentsChanged, which works out the changed stretch and
 * sends characters, then attributes. Typing, pasting and font changes edit the document and reach
 * the storage by that one path. Two flags keep the view from reacting to itself: m_refilling while
 * a document is installed, m_settingTypingFormat while the caret's format is replaced.
 */
#include "richtext/VLSimplifiedTextView.h"

#include "platform/VLNotificationCenter.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextStorage.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace {

namespace A = VLTextAttribute;

} // namespace

VLSimplifiedTextView::VLSimplifiedTextView(QWidget *parent) : QTextEdit(parent)
{
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    // The callback holds `this`, so the destructor has to remove the observer.
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLTextPreferencesDidUpdate, nullptr,
        [this](const VLNotification &notification) { updateConfiguration(&notification); });
    updateConfiguration();
    connect(this, &QTextEdit::currentCharFormatChanged, this, &VLSimplifiedTextView::typingFormatChanged);
    showStorage();
}

// The text inspector follows the selection the user makes.
void VLSimplifiedTextView::keyPressEvent(QKeyEvent *event)
{
    // Anchor and position together, so that extending a selection counts as well as moving the
    // caret.
    const auto selection = [this] { return std::pair(textCursor().anchor(), textCursor().position()); };
    const auto before = selection();
    QTextEdit::keyPressEvent(event);
    if (selection() != before)
        VLNotificationCenter::defaultCenter().postNotificationName(NSTextViewDidChangeSelectionNotification, this);
}

void VLSimplifiedTextView::mouseReleaseEvent(QMouseEvent *event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        VLNotificationCenter::defaultCenter().postNotificationName(NSTextViewDidChangeSelectionNotification, this);
}

VLSimplifiedTextView::~VLSimplifiedTextView()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void VLSimplifiedTextView::updateConfiguration(const VLNotification *)
{
    m_configuration = VLTextEditingSupport::readTextConfiguration();
}

void VLSimplifiedTextView::setTextStorage(VLSimplifiedTextStorage *storage)
{
    // The bare pointer is used on every later change, so the storage must stay alive until another
    // one or null is set here.
    m_storage = storage;
    showStorage();
}

void VLSimplifiedTextView::showStorage()
{
    m_refilling = true;
    QTextDocument *document = m_storage ? m_storage->attributedString().toTextDocument().release() : new QTextDocument;
    // Undo is a setting of the document, not of the view, so the constructor's call does not reach
    // documents made here.
    document->setUndoRedoEnabled(false);
    document->setParent(this);
    // The text system deletes its own first document; those made here are ours.
    QTextDocument *previous = this->document();
    const bool ours = previous && previous->parent() == this;
    setDocument(document);
    if (ours && previous != document)
        previous->deleteLater();
    connect(document, &QTextDocument::contentsChange, this, &VLSimplifiedTextView::documentContentsChanged);
    // Asking for the layout creates it where there is none. This happens while m_refilling is
    // still set, so a change signalled on the way is not taken for an edit.
    document->documentLayout();
    setReadOnly(!m_storage);
    m_refilling = false;
}

void VLSimplifiedTextView::documentContentsChanged(int position, int charsRemoved, int charsAdded)
{
    if (m_refilling || !m_storage)
        return;
    // The same bookkeeping as the rich-text storage's: characters first,
    // then each run's attributes where they differ.
    const VLAttributedString now = VLAttributedString::fromTextDocument(*document());
    // Qt can count the closing paragraph mark, which the attributed text does not have, so counts
    // are cut to the real text and the excess is taken off the removed count too. Replacing "abc"
    // by "hello" may come as 4 removed and 6 added: added becomes 5, the excess is 1, and removed
    // becomes 3.
    const int start = std::clamp(position, 0, now.length());
    const int added = std::clamp(charsAdded, 0, now.length() - start);
    const int removed =
        std::clamp(charsRemoved - (charsAdded - added), 0, m_storage->length() - std::min(start, m_storage->length()));
    const VLAttributedString inserted = now.attributedSubstring({start, added});
    // A deletion inserts the empty text, not none.
    const QString insertedText = inserted.string().isNull() ? QString(QLatin1String("")) : inserted.string();
    // A pure format change reports its characters as removed and added again. Comparing the text
    // keeps it from replacing characters in the storage and leaves it to the attribute step.
    if (insertedText != m_storage->string().mid(start, removed))
        m_storage->replaceCharacters({start, removed}, insertedText);
    inserted.enumerateAttributes(inserted.fullRange(), [&](const QVariantMap &attributes, const VLRange &run, bool &) {
        const VLRange at{start + run.location, run.length};
        VLRange current;
        // Equal attributes at the first character are not enough: if they end before the run does,
        // `current` is shorter than `at` and the whole run is set.
        if (m_storage->attributedString().attributesAtIndex(at.location, &current, at) != attributes || current != at)
            m_storage->setAttributes(attributes, at);
    });
}

void VLSimplifiedTextView::typingFormatChanged(const QTextCharFormat &format)
{
    if (m_settingTypingFormat)
        return;
    // Formats made from attributed text carry their full attribute map in this property. One
    // without it offers just its font.
    const QVariant carried = format.property(VLAttributedString::AttributesFormatProperty);
    QVariantMap proposed = carried.typeId() == QMetaType::QVariantMap ? carried.toMap() : QVariantMap();
    if (!carried.isValid())
        proposed.insert(A::Font, format.font());
    QVariantMap typing = m_typingAttributesRule ? m_typingAttributesRule(m_typingAttributes, proposed) : proposed;
    // This answer is what the rule gets as the old attributes next time, also when the caret's
    // format is left alone below.
    m_typingAttributes = typing;
    // Beside an image the caret offers the image's own attributes; what is
    // typed there is text all the same, never another copy of the image.
    typing.remove(A::Attachment);
    // With a selection the format would be laid over the selected text; what
    // is typed then replaces it and takes its own format.
    if (typing == proposed || textCursor().hasSelection())
        return;
    // Setting the format emits currentCharFormatChanged again; without the flag this method would
    // call itself and ask the rule a second time.
    m_settingTypingFormat = true;
    setCurrentCharFormat(VLAttributedString::characterFormatForAttributes(typing));
    m_settingTypingFormat = false;
}

void VLSimplifiedTextView::changeFont(const std::function<QFont(const QFont &)> &panelConvertFont)
{
    if (!panelConvertFont)
        return;
    const double size = VLSimplifiedTextStorage::outlineTextSize();
    QTextCursor selection = textCursor();
    const int start = selection.selectionStart();
    const int end = selection.selectionEnd();
    // A cursor of its own leaves the user's selection as it is; each merge below reaches the
    // storage through contentsChange.
    QTextCursor cursor(document());
    // Run by run: each run's own font converted.
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the fragment to the selection: for 3 to 10 and a fragment from 0 to 5,
            // characters 3 to 5 are converted. With no selection this range is empty for each
            // fragment, and nothing changes.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            QFont converted = panelConvertFont(fragment.charFormat().font());
            // Whatever size the panel chose is overridden, so its face and traits are what remain.
            converted.setPointSizeF(size);
            QTextCharFormat format;
            format.setFont(converted, QTextCharFormat::FontPropertiesAll);
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    }
}

void VLSimplifiedTextView::setFrame(const QRect &frame)
{
    if (QWidget *parent = parentWidget())
        parent->resize(frame.size());
    setGeometry(frame);
}

void VLSimplifiedTextView::cleanPastedText(VLAttributedString &text)
{
    VLTextEditingSupport::removeCharactersXMLCannotHold(text);
    VLTextEditingSupport::removeParagraphIndents(text);
}

bool VLSimplifiedTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && VLTextEditingSupport::canReadMimeData(*source);
}

void VLSimplifiedTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source || !m_storage || isReadOnly())
        return;
    // The caret's attributes go along as the base for reading the pasted data, with the font added
    // from the format if the map has none.
    const QTextCharFormat typing = currentCharFormat();
    QVariantMap attributes = typing.property(VLAttributedString::AttributesFormatProperty).toMap();
    if (!attributes.contains(A::Font))
        attributes.insert(A::Font, typing.font());
    VLAttributedString text = VLTextEditingSupport::attributedStringFromMimeData(*source, attributes);
    cleanPastedText(text);
    // Tested after the clean-up, which can leave nothing of the text; returning here also keeps
    // the current selection from being replaced by nothing.
    if (text.isEmpty())
        return;
    bool hasImages = false;
    text.enumerateAttribute(A::Attachment, text.fullRange(), [&](const QVariant &value, const VLRange &, bool &stop) {
        // Stops at the first image, since one is enough to need the rebuild below.
        hasImages = stop = value.isValid();
    });
    const std::unique_ptr<QTextDocument> pasted = text.toTextDocument();
    QTextCursor cursor = textCursor();
    // Taken before the insertion, which replaces the selection and moves the cursor.
    const int location = cursor.selectionStart();
    cursor.insertFragment(QTextDocumentFragment(pasted.get()));
    if (hasImages) {
        // Inline images are resources of the document they show in.
        showStorage();
        // The earlier cursor belongs to the document just replaced, so a new one is made. Pasting
        // 4 characters at 6 puts it at 10, held within the storage's length because setPosition
        // does not accept a place beyond the end.
        QTextCursor after(document());
        after.setPosition(std::min(location + text.length(), m_storage->length()));
        setTextCursor(after);
    }
}
