/*
 * Draws the titles in the outline column and edits them in place with a field editor borrowed from
 * the controller. createEditor takes the editor, setEditorData fills a copy of the title and links
 * it to a main storage, and destroyEditor hands the editor back after endEditing has taken the
 * edit apart. Keystrokes reach the topic through that link, so setModelData writes nothing for
 * this editor. The const methods share mutable state, which holds one edit at a time. Other
 * columns are drawn and edited by QStyledItemDelegate.
 */
#include "window/VLHeightResizableTextFieldCell.h"

#include "window/VLMainOutlineView.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAttributedString.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLSimplifiedTextStorage.h"
#include "richtext/VLSimplifiedTextView.h"
#include "richtext/VLTextStorage.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

// What one edit holds besides the copy of the title: the row, the run that
// makes the keystrokes one undo step, and, for a topic the canvas does not
// show, the title storage that writes the edit into the topic itself.
struct VLHeightResizableTextFieldCell::Edit
{
    // Follows its row when rows above are inserted or removed, and turns invalid when the row
    // itself goes.
    QPersistentModelIndex index;
    // Guarded, because the undo manager may be deleted while the edit is still open.
    QPointer<VLUndoManager> undoManager;
    quint64 typingRun = 0;
    // Null when the canvas already has a text storage for the title.
    std::unique_ptr<VLTextStorage> ownTitle;
};

VLHeightResizableTextFieldCell::VLHeightResizableTextFieldCell(VLOutlineViewController *controller,
                                                               QAbstractItemView *view)
    : QStyledItemDelegate(view), m_controller(controller), m_view(view)
{
}

VLHeightResizableTextFieldCell::~VLHeightResizableTextFieldCell()
{
    // The editor has to let go of the copy before the members that own it are destroyed.
    endEditing();
}

std::unique_ptr<QTextDocument> VLHeightResizableTextFieldCell::layoutForTitle(const VLAttributedString &title,
                                                                              double width)
{
    std::unique_ptr<QTextDocument> document = title.toTextDocument();
    // The default margin of 4 on each side would wrap a title at 192 in a width of 200, and shift
    // it off the row's corner.
    document->setDocumentMargin(0);
    document->setTextWidth(float(width));
    return document;
}

// --- Drawing -------------------------------------------------------------------------------------

void VLHeightResizableTextFieldCell::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (index.column() != VLOutlineViewController::OutlineColumnIndex || !m_controller) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The row's background and selection as the style draws them; the text
    // is ours.
    QStyleOptionViewItem background = option;
    // Fills in the display text from the model, so the clearing below must follow it; otherwise
    // the style would draw that text under ours.
    initStyleOption(&background, index);
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    VLDTopicNode *node = m_controller->nodeForIndex(index);
    if (!node)
        return;
    const VLAttributedString title = node->simplifiedAttributedString();
    if (title.length() == 0)
        return;
    // The selected text colour only while the outline has the keyboard in
    // its window.
    const bool highlighted = option.state & QStyle::State_Selected;
    // A window's focusWidget() also names the child that would get the keyboard back, so this
    // stays true while the window is inactive. That fits the Active palette group used for both
    // colours.
    const bool firstResponder = widget && widget->window()->focusWidget() == widget;
    const QColor colour = highlighted && firstResponder
                              ? option.palette.color(QPalette::Active, QPalette::HighlightedText)
                              : option.palette.color(QPalette::Active, QPalette::Text);
    std::unique_ptr<QTextDocument> text = layoutForTitle(title, option.rect.width());
    QTextCursor all(text.get());
    all.select(QTextCursor::Document);
    QTextCharFormat ink;
    ink.setForeground(colour);
    // Merging sets the foreground over the title's own colours but leaves its other formatting,
    // such as bold, alone.
    all.mergeCharFormat(ink);
    painter->save();
    painter->translate(option.rect.topLeft());
    // Set after the translation, so it starts at 0, 0. Text taller than the row is cut off rather
    // than drawn over the next row.
    painter->setClipRect(QRectF(0, 0, option.rect.width(), option.rect.height()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    context.palette.setColor(QPalette::Text, colour);
    text->documentLayout()->draw(painter, context);
    painter->restore();
}

QSize VLHeightResizableTextFieldCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != VLOutlineViewController::OutlineColumnIndex || !m_controller)
        return QSize(16, 16);
    // Counts the ancestors: a top-level row has level 0, its child 1.
    int level = 0;
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ++level;
    const double height = m_controller->heightOfRowByItem(m_controller->nodeForIndex(index), level);
    // Rounded up so that no fraction of a line is lost: 17.2 becomes 18.
    return QSize(option.rect.width(), int(std::ceil(height)));
}

// --- Editing -------------------------------------------------------------------------------------

QWidget *VLHeightResizableTextFieldCell::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                                      const QModelIndex &index) const
{
    // A missing controller, or a field editor of another type, gives null here, and the default
    // editor takes over.
    auto *editor = m_controller ? qobject_cast<VLSimplifiedTextView *>(m_controller->fieldEditorFor(m_view)) : nullptr;
    if (!editor || index.column() != VLOutlineViewController::OutlineColumnIndex)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // A cell left open elsewhere gives its editor up first.
    endEditing();
    // From here the other methods recognise this widget as the borrowed editor and keep it away
    // from the base class.
    m_fieldEditor = editor;
    editor->setParent(parent);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A long title wraps, and the row grows with it.
    editor->setLineWrapMode(QTextEdit::WidgetWidth);
    // The same editor can be lent for one edit after another. Without the unique connection,
    // textDidChange would run three times per change by the third edit.
    if (auto *outline = qobject_cast<VLMainOutlineView *>(m_view))
        connect(editor, &QTextEdit::textChanged, outline, &VLMainOutlineView::textDidChange, Qt::UniqueConnection);
    editor->setTypingAttributesRule(&VLMainOutlineView::shouldChangeTypingAttributes);
    return editor;
}

void VLHeightResizableTextFieldCell::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *field = qobject_cast<VLSimplifiedTextView *>(editor);
    if (!field || field != m_fieldEditor) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // The view asks again whenever the row changes; the edit runs on.
    if (m_edit && m_edit->index == index)
        return;
    // Closes an edit open on another row. If the new node has no topic, no edit is open
    // afterwards.
    endEditing();
    VLDTopicNode *node = m_controller ? m_controller->nodeForIndex(index) : nullptr;
    const auto topic = node ? node->topic() : nullptr;
    if (!topic)
        return;
    m_edit = std::make_unique<Edit>();
    m_edit->index = index;

    // The title text the canvas shows takes every change; the canvas writes
    // it into the topic with undo.  A topic hidden on the canvas has no
    // such text: a title storage of its own writes the edit instead.
    VLTextStorage *main = nullptr;
    // m_controller cannot be null here, since the topic was reached through it.
    VLMainWindowController *window = m_controller->mainWindowController();
    VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr;
    if (VLVTopicNodeVisual *visual = canvas ? canvas->visualForTopicNode(node) : nullptr)
        main = visual->textStorage();
    if (!main) {
        auto own = std::make_unique<VLTextStorage>();
        const auto shared = std::static_pointer_cast<VLDTopicNode>(node->shared_from_this());
        own->setTopicNode(shared);
        own->setColorSet(VLTextStorage::derivedColorSetForNode(node));
        own->setFontSet(VLTextStorage::derivedFontSetForNode(node));
        own->setBaseAttributes(node->view() ? node->view()->topicTextStyleDictionary() : std::nullopt);
        own->regenerateFromXMLElement(topic->richTextElement());
        VLTextStorage *title = own.get();
        std::weak_ptr<VLDTopic> weakTopic = topic;
        // Connected after the title is loaded, so loading is not taken for an edit and written
        // back. The storage is both sender and context, so the raw pointer cannot outlive it; the
        // topic is held weakly and may go first.
        connect(title, &VLTextStorage::didProcessEditing, title, [title, weakTopic](int, int, int, int) {
            const auto edited = weakTopic.lock();
            if (!edited || title->processingInternalUpdates())
                return;
            edited->setRichTextElement(title->convertToXMLElement());
            VLUndoManager *undo = edited->undoManager();
            // Only a fresh edit names the undo step; changes made by undo or redo leave the name
            // alone.
            if (undo && !undo->isUndoing() && !undo->isRedoing())
                undo->setActionName(VLLocalizedString("Edit Topic Title"));
        });
        // Moving the owner does not move the storage itself, so `title` stays valid as the main
        // storage.
        m_edit->ownTitle = std::move(own);
        main = title;
    }

    // The copy starts initializing: filling it and setting the editor up
    // reach nothing else.
    m_storage = std::make_unique<VLSimplifiedTextStorage>();
    m_storage->appendAttributedString(node->simplifiedAttributedString());
    m_storage->setMainTextStorage(main);
    field->setTextStorage(m_storage.get());
    const int length = m_storage->length();
    QTextCursor cursor = field->textCursor();
    if (m_requestedStart >= 0) {
        // Both values are cut to the title: for 10 characters, a request for 5 from 8 selects 2,
        // and one starting at 12 puts the cursor at 10 with nothing selected.
        const int start = qMin(m_requestedStart, length);
        const int selected = qBound(0, m_requestedLength, length - start);
        cursor.setPosition(start);
        cursor.setPosition(start + selected, QTextCursor::KeepAnchor);
    } else {
        // Without a request the whole title is selected, so typing replaces it.
        cursor.select(QTextCursor::Document);
    }
    // A request serves one edit only; -1 stands for none.
    m_requestedStart = -1;
    m_requestedLength = 0;
    field->setTextCursor(cursor);
    m_storage->setInitializing(false);
    // The keystrokes of one edit are one undo step.
    m_edit->undoManager = topic->undoManager();
    // endEditing passes this number back to close the same run.
    m_edit->typingRun = topic->beginTypingTitle();
}

void VLHeightResizableTextFieldCell::setModelData(QWidget *editor, QAbstractItemModel *model,
                                                  const QModelIndex &index) const
{
    if (editor && editor == m_fieldEditor)
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

void VLHeightResizableTextFieldCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                          const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

void VLHeightResizableTextFieldCell::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (!editor || editor != m_fieldEditor) {
        QStyledItemDelegate::destroyEditor(editor, index);
        return;
    }
    // The window's field editor is lent, never deleted; one that is being
    // deleted (its window closing mid-edit) is left to its destructor.
    endEditing();
    if (!fieldEditor())
        return;
    editor->hide();
    // Without a parent, the editor is not deleted along with the view that borrowed it.
    editor->setParent(nullptr);
}

// Can be called with no edit open, as each step tests its own state. The order matters: the editor
// drops the copy before the copy is deleted, and the copy goes before m_edit, which may own the
// main storage it is linked to.
void VLHeightResizableTextFieldCell::endEditing() const
{
    VLSimplifiedTextView *field = fieldEditor();
    if (field && m_storage && field->textStorage() == m_storage.get()) {
        QTextCursor start = field->textCursor();
        // Position 0 exists even in an empty document, so no position or selection from this title
        // remains when the storage is taken away.
        start.setPosition(0);
        field->setTextCursor(start);
        field->setTextStorage(nullptr);
    }
    m_storage.reset();
    if (m_edit) {
        // Works from the stored undo manager, so the topic need not exist any more; the pointer
        // passed is null if the manager has gone.
        VLDTopic::endTypingTitle(m_edit->undoManager.data(), m_edit->typingRun);
        if (m_edit->ownTitle)
            m_edit->ownTitle->stopObserving();
        m_edit.reset();
    }
}

QModelIndex VLHeightResizableTextFieldCell::editedIndex() const
{
    // The result is also invalid during an edit whose row has been removed.
    return m_edit ? QModelIndex(m_edit->index) : QModelIndex();
}

void VLHeightResizableTextFieldCell::setRequestedSelection(int start, int length) const
{
    // Negative starts become 0 because -1 means no request: asking for -5 with length 0 puts the
    // cursor at the beginning instead of selecting everything.
    m_requestedStart = qMax(0, start);
    m_requestedLength = qMax(0, length);
}

bool VLHeightResizableTextFieldCell::eventFilter(QObject *object, QEvent *event)
{
    // Return ends the edit as in a text field; Shift-Return breaks the line.
    // The type first: a field editor being destroyed is no editor any more.
    if (event->type() == QEvent::KeyPress && object == m_fieldEditor) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            emit commitData(m_fieldEditor);
            // The view answers by calling destroyEditor, which ends the edit; NoHint opens no
            // neighbouring cell.
            emit closeEditor(m_fieldEditor, QAbstractItemDelegate::NoHint);
            // Stops the key here, so it does not also put a line break into the title.
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(object, event);
}
