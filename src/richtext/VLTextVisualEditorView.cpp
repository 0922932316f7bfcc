/*
 * Runs the text editor laid over a topic: it sorts keys into text, commands that end the editing
 * and keys that must wait, and draws the text at the topic's opacity. While a delay is on,
 * keyPressEvent stores copies of the keys; didChangeText ends the delay and queues replayHeldKeys,
 * which sends the copies through keyPressEvent again. Ending the edit is left to window hooks
 * called from zero timers, because it deletes the editor and must not happen inside one of the
 * editor's own event handlers. Wheel turns, native gestures and foreign drags are refused so that
 * the canvas can have them.
 */
#include "richtext/VLTextVisualEditorView.h"

#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "richtext/VLTextStorage.h"
#include "styles/VLThemedColor.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <utility>

VL_LOGGER(VLTextVisualEditorView)

namespace {

// User defaults key that is set once the alert's suppression box is ticked; from then on
// insertFromMimeData pastes an image without asking.
const QString kSuppressImagePasteWarning = QStringLiteral("SuppressImagePasteWarning");

} // namespace

VLTextVisualEditorView::VLTextVisualEditorView(VLTextStorage *storage, QWidget *parent)
    : VLNotesEditorView(storage, parent)
{
    // Goes with setFrame, which raises a width of 0 to 1: the editor keeps at least one pixel of
    // width.
    setMinimumWidth(1);
    // With everything selected, the first character typed replaces the whole old title.
    selectAll();
}

VLTextVisualEditorView::~VLTextVisualEditorView() = default;

void VLTextVisualEditorView::setOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual)
{
    storeOwnerVisual(visual);
}

// ---- Typing before the first change is processed ---------------------------------------------------

void VLTextVisualEditorView::handleStartingKeyEvent(const QKeyEvent &event)
{
    // The base handler needs an event it can change (accept or ignore), so it gets a clone of the
    // const one. Calling the base directly skips this class's delay check; through our own
    // keyPressEvent the starting key would be held by the very delay that its text change is to
    // end.
    std::unique_ptr<QKeyEvent> copy(event.clone());
    VLNotesEditorView::keyPressEvent(copy.get());
}

void VLTextVisualEditorView::keyPressEvent(QKeyEvent *event)
{
    // Shift, Ctrl and the like insert no text, so they may pass the held keys without upsetting
    // the order. Each held key carries its own modifier state in its copy.
    if (VLTextEditingSupport::isModifierKey(event->key())) {
        VLNotesEditorView::keyPressEvent(event);
        return;
    }
    // Keys that come while held ones wait for their replay queue up behind
    // them: a busy event loop can deliver the next keys from the window
    // system before the replay.
    if (m_editingProcessingIsDelayed || m_replayPending) {
        // Qt's event is gone once this handler returns, hence the clone. It is accepted so that
        // the key does not also travel on to the parent widget while its copy waits here.
        m_bufferedEvents.push_back(std::unique_ptr<QKeyEvent>(event->clone()));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // A title holds no tabs: Tab goes on to the next topic, Shift-Tab
        // back to the one before, as between the fields of a form.
        // With Ctrl, Alt or Meta it is someone else's shortcut.
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            event->ignore();
            return;
        }
        // Shift-Tab can arrive as Key_Backtab or as Key_Tab with Shift set; both give false here
        // and so go back. Only a plain Tab goes forward.
        finishEditingAndSelectNeighbour(event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            // A new paragraph of the title (not the text system's line break).
            QTextCursor cursor = textCursor();
            cursor.insertBlock();
            // textCursor() hands out a copy, so the view is given the cursor back to take over the
            // position after the new break.
            setTextCursor(cursor);
        } else {
            finishEditingOnNextPass();
        }
        event->accept();
        return;
    }
    VLNotesEditorView::keyPressEvent(event);
}

// Ends the delay at the first text change. Say the title is selected and A, B, C are typed
// quickly: A is the starting key and changes the text, which leads here, while B and C sit in
// m_bufferedEvents and are now queued for replay. If no keys are held, a text that has become
// empty (or a missing storage) asks for the topic's size to be worked out again.
void VLTextVisualEditorView::didChangeText()
{
    VLTextStorage *storage = textStorage();
    const bool empty = !storage || storage->length() == 0;
    if (!m_editingProcessingIsDelayed) {
        if (empty)
            postTextSizeNeedsRecalculation();
        return;
    }
    m_editingProcessingIsDelayed = false;
    if (m_bufferedEvents.empty()) {
        if (empty)
            postTextSizeNeedsRecalculation();
        return;
    }
    // Back into the event queue, behind what is there, in the order typed.
    m_replayPending = true;
    // A queued call lets the current text change finish before the next key is handled.
    // m_replayPending is already set by now, so keys that come in between join the end of the
    // buffer instead of overtaking it.
    QMetaObject::invokeMethod(this, &VLTextVisualEditorView::replayHeldKeys, Qt::QueuedConnection);
}

void VLTextVisualEditorView::replayHeldKeys()
{
    // Must be cleared before the loop, or keyPressEvent would put every replayed key straight back
    // into the buffer.
    m_replayPending = false;
    // The keys move to a local list, which leaves the member empty for keys held again during the
    // loop and keeps the list usable if the editor is deleted on the way.
    std::vector<std::unique_ptr<QKeyEvent>> held = std::exchange(m_bufferedEvents, {});
    QPointer<VLTextVisualEditorView> guarded = this;
    for (std::unique_ptr<QKeyEvent> &event : held) {
        // A key may end editing, which deletes the editor; and a key held
        // again (a new delay) keeps its place before the rest.
        if (!guarded)
            return;
        if (m_editingProcessingIsDelayed || m_replayPending) {
            m_bufferedEvents.push_back(std::move(event));
            continue;
        }
        // sendEvent delivers at once, so the checks at the top of the loop already see what this
        // key did.
        QCoreApplication::sendEvent(this, event.get());
    }
}

void VLTextVisualEditorView::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    m_editingProcessingIsDelayed = false;
    QTextCursor cursor = textCursor();
    cursor.movePosition(operation, mode);
    setTextCursor(cursor);
}

void VLTextVisualEditorView::postTextSizeNeedsRecalculation()
{
    // The notification's object is the topic node, not the editor, so that an observer can tell
    // which topic is meant; it is null if there is none.
    const auto node = topicNode();
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextSizeNeedsRecalculationNotification, node.get());
}

void VLTextVisualEditorView::finishEditingOnNextPass()
{
    // The node is held weakly until the timer fires; if the topic is gone by then, the hook gets
    // null. With this editor as the timer's context, the call is dropped if the editor dies first.
    std::weak_ptr<VLDTopicNode> node = topicNode();
    QTimer::singleShot(0, this, [node] {
        const VLTextEditorWindowHooks hooks = windowHooks();
        if (hooks.finishEditingVisual)
            hooks.finishEditingVisual(node.lock().get());
    });
}

void VLTextVisualEditorView::finishEditingAndSelectNeighbour(bool forward)
{
    std::weak_ptr<VLDTopicNode> weakNode = topicNode();
    QTimer::singleShot(0, this, [weakNode, forward] {
        // The strong pointer keeps the topic alive while the hook ends the editing, since its map
        // and neighbours are looked up afterwards. Nothing of the editor is touched in here, as
        // the hook may have deleted it.
        const auto node = weakNode.lock();
        const VLTextEditorWindowHooks hooks = windowHooks();
        if (hooks.finishEditingVisual)
            hooks.finishEditingVisual(node.get());
        const auto map = node ? node->derivedMap() : nullptr;
        const auto next = !map      ? nullptr
                          : forward ? node->findNextTextCapableTopicNode()
                                    : node->findPreviousTextCapableTopicNode();
        // Without a map or a neighbour, or when the search comes back to the same topic, the
        // selection stays as it is.
        if (!next || next == node)
            return;
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(next.get());
        if (hooks.scrollTopicNodesToVisible)
            hooks.scrollTopicNodesToVisible({next.get()});
    });
}

// ---- Drawing and geometry ------------------------------------------------------------------------

double VLTextVisualEditorView::textOpacity() const
{
    const auto node = topicNode();
    const auto view = node ? node->view() : nullptr;
    const QVariant own = view ? view->opacity() : QVariant();
    bool ok = false;
    // ok stays false both for a missing value and for one that is not a number, and either way the
    // result is 1. A stored 0.4 is used as it is, 1.5 becomes 1 and -0.2 becomes 0.
    const double opacity = own.isValid() ? own.toDouble(&ok) : 1.0;
    return ok ? std::clamp(opacity, 0.0, 1.0) : 1.0;
}

void VLTextVisualEditorView::paintEvent(QPaintEvent *event)
{
    const double opacity = textOpacity();
    if (opacity >= 1.0) {
        VLNotesEditorView::paintEvent(event);
        return;
    }
    // The base class paints with a painter of its own, which cannot be given an opacity from here,
    // so the document is drawn by hand. A text edit's contents are painted on its viewport, not on
    // the widget itself.
    QPainter painter(viewport());
    painter.setOpacity(opacity);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-scroll);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The layout works in document coordinates, so the clip shifts by the scroll offset in the
    // opposite direction to the painter. Scrolled down by 40, a dirty rectangle starting at y 10
    // becomes a clip starting at 50, which the painter puts back at 10.
    context.clip = QRectF(event->rect()).translated(scroll);
    const QTextCursor cursor = textCursor();
    // The context's default cursor position is -1, which draws no caret; that stays so without
    // focus or when the text is read-only.
    if (hasFocus() && !isReadOnly())
        context.cursorPosition = cursor.position();
    // The spelling marks, as the text system draws them.
    for (const ExtraSelection &extra : extraSelections())
        context.selections.append({extra.cursor, extra.format});
    // The layout draws just the selections it is handed, so the user's own must be added with the
    // palette's highlight colours.
    if (cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor;
        selection.format.setBackground(palette().highlight());
        selection.format.setForeground(palette().highlightedText());
        context.selections.append(selection);
    }
    document()->documentLayout()->draw(&painter, context);
    // paintOwnLines is given no painter, and a widget can have only one active at a time, so this
    // one must be ended first.
    painter.end();
    paintOwnLines(opacity);
}

void VLTextVisualEditorView::setFrame(const QRect &frame)
{
    QRect adjusted = frame;
    if (adjusted.width() == 0)
        adjusted.setWidth(1);
    setGeometry(adjusted);
}

// ---- Canvas under the editor -----------------------------------------------------------------------

void VLTextVisualEditorView::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag of the editor's own text may name either the editor or its viewport as its source.
    // The source is null for a drag from another application, which therefore goes to the canvas.
    if (event->source() == this || event->source() == viewport()) {
        VLNotesEditorView::dragEnterEvent(event);
        return;
    }
    // Something dragged in from elsewhere is for the canvas.
    finishEditingOnNextPass();
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

// The base handler is left out on purpose, as it would scroll the text; Qt offers an ignored wheel
// event to the parent widget.
void VLTextVisualEditorView::wheelEvent(QWheelEvent *event)
{
    // The canvas under the editor scrolls and zooms.
    event->ignore();
}

bool VLTextVisualEditorView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        event->ignore();
        return false;
    }
    return VLNotesEditorView::event(event);
}

// ---- Menu, colour, paste -----------------------------------------------------------------------------

QMenu *VLTextVisualEditorView::menuForEvent(const QPoint &viewportPoint)
{
    QMenu *menu = VLNotesEditorView::menuForEvent(viewportPoint);
    menu->addSeparator();
    QMenu *positions = menu->addMenu(VLLocalizedString("Text Vertical Position"));
    const auto node = topicNode();
    const auto view = node ? node->view() : nullptr;
    const QString current = view ? view->topicTextVerticalPosition() : QString();
    // The title shown and the value stored differ for one entry: "Middle" stands for "Center". The
    // current value is compared with the stored word, never with the title.
    const std::pair<const char *, QString> items[] = {
        {"Top", QStringLiteral("Top")}, {"Middle", QStringLiteral("Center")}, {"Bottom", QStringLiteral("Bottom")}};
    std::weak_ptr<VLDTopicNode> weakNode = node;
    for (const auto &[title, position] : items) {
        QAction *action = positions->addAction(VLLocalizedString(title));
        action->setCheckable(true);
        action->setChecked(current == position);
        action->setData(position);
        const QString word = position;
        // The action can fire long after this method has returned, so it captures a copy of the
        // word and a weak node, not the local array or a plain pointer.
        connect(action, &QAction::triggered, this, [weakNode, word] {
            const VLTextEditorWindowHooks hooks = windowHooks();
            if (hooks.setTextVerticalPosition)
                hooks.setTextVerticalPosition(weakNode.lock().get(), word);
        });
    }
    return menu;
}

void VLTextVisualEditorView::setAutomaticThemedColor()
{
    setThemedColor(VLThemedColor::automaticColor());
}

void VLTextVisualEditorView::cleanPastedText(VLAttributedString &text, bool fromInsideApplication) const
{
    // The notes editor's cleaning comes first; a title then also loses its paragraph indents.
    VLNotesEditorView::cleanPastedText(text, fromInsideApplication);
    VLTextEditingSupport::removeParagraphIndents(text);
}

void VLTextVisualEditorView::insertFromMimeData(const QMimeData *source)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // Content that offers more than an image, or no content at all, goes to the base class without
    // a question.
    if (source && VLTextEditingSupport::offersOnlyImage(*source) && !defaults.boolForKey(kSuppressImagePasteWarning)) {
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Warning;
        alert.messageText = VLLocalizedString("Paste image in text");
        alert.informativeText = VLLocalizedString(
            "This will paste the image inline with the text, as part of the text.\n\nIn most cases you would *not* "
            "want to do this - you would normally attach the image to the topic. To attach the image to the topic, "
            "answer No to this dialog, press Return to finish editing, and then paste the image.\n\nDo you want to "
            "paste this image inline with the text?");
        // The order matters: Yes is second, and SecondButtonReturn is the one answer that lets the
        // paste go on. Swapping the titles would swap their meaning.
        alert.buttonTitles = {VLLocalizedString("No"), VLLocalizedString("Yes")};
        alert.showsSuppressionButton = true;
        const int answer = VLAlertPresenter::sharedPresenter()->runModal(alert);
        if (alert.suppressionButtonChecked)
            defaults.setBoolForKey(true, kSuppressImagePasteWarning);
        if (answer != VLAlertPresenter::SecondButtonReturn)
            return;
    }
    VLNotesEditorView::insertFromMimeData(source);
}
