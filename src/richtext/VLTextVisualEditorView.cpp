#include "richtext/VLTextVisualEditorView.h"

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

VL_LOGGER(VLTextVisualEditorView)

namespace {

const QString kSuppressImagePasteWarning = QStringLiteral("SuppressImagePasteWarning");

} // namespace

VLTextVisualEditorView::VLTextVisualEditorView(VLTextStorage *storage, QWidget *parent)
    : VLNotesEditorView(storage, parent)
{
    setMinimumWidth(1);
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
    std::unique_ptr<QKeyEvent> copy(event.clone());
    VLNotesEditorView::keyPressEvent(copy.get());
}

void VLTextVisualEditorView::keyPressEvent(QKeyEvent *event)
{
    if (VLTextEditingSupport::isModifierKey(event->key())) {
        VLNotesEditorView::keyPressEvent(event);
        return;
    }
    if (m_editingProcessingIsDelayed) {
        m_bufferedEvents.push_back(std::unique_ptr<QKeyEvent>(event->clone()));
        event->accept();
        return;
    }
    if (!m_replayEvents.empty() && event != m_replayingEvent) {
        // Typed after the keys waiting for their replay: it follows them.
        m_replayEvents.push_back(std::unique_ptr<QKeyEvent>(event->clone()));
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::ShiftModifier) {
            // A new paragraph of the title (not the text system's line break).
            QTextCursor cursor = textCursor();
            cursor.insertBlock();
            setTextCursor(cursor);
        } else {
            finishEditingOnNextPass();
        }
        event->accept();
        return;
    }
    VLNotesEditorView::keyPressEvent(event);
}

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
    if (m_bufferedEvents.empty() && empty)
        postTextSizeNeedsRecalculation();
    if (m_bufferedEvents.empty())
        return;
    // Back into the event queue, behind what is there, in the order typed.
    const bool scheduled = !m_replayEvents.empty();
    for (std::unique_ptr<QKeyEvent> &held : m_bufferedEvents)
        m_replayEvents.push_back(std::move(held));
    m_bufferedEvents.clear();
    if (!scheduled)
        QMetaObject::invokeMethod(this, &VLTextVisualEditorView::replayHeldKeys, Qt::QueuedConnection);
}

void VLTextVisualEditorView::replayHeldKeys()
{
    // Each key takes the way a typed key takes, one after the other; one
    // that opens a nested event loop (the image-paste question) may let
    // more keys arrive, and they join the end of the queue.
    QPointer<VLTextVisualEditorView> guarded = this;
    while (guarded && !m_replayEvents.empty()) {
        if (m_editingProcessingIsDelayed) {
            // Delayed again: the rest waits for the next change, ahead of
            // what was typed since.
            std::vector<std::unique_ptr<QKeyEvent>> waiting;
            for (std::unique_ptr<QKeyEvent> &event : m_replayEvents)
                waiting.push_back(std::move(event));
            for (std::unique_ptr<QKeyEvent> &event : m_bufferedEvents)
                waiting.push_back(std::move(event));
            m_replayEvents.clear();
            m_bufferedEvents = std::move(waiting);
            return;
        }
        std::unique_ptr<QKeyEvent> event = std::move(m_replayEvents.front());
        m_replayEvents.pop_front();
        m_replayingEvent = event.get();
        QCoreApplication::sendEvent(this, event.get());
        if (guarded)
            m_replayingEvent = nullptr;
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
    const auto node = topicNode();
    VLNotificationCenter::defaultCenter().postNotificationName(VLTextSizeNeedsRecalculation, node.get());
}

void VLTextVisualEditorView::finishEditingOnNextPass()
{
    std::weak_ptr<VLDTopicNode> node = topicNode();
    QTimer::singleShot(0, this, [node] {
        const VLTextEditorWindowHooks hooks = windowHooks();
        if (hooks.finishEditingVisual)
            hooks.finishEditingVisual(node.lock().get());
    });
}

// ---- Drawing and geometry ------------------------------------------------------------------------

double VLTextVisualEditorView::textOpacity() const
{
    const auto node = topicNode();
    const auto view = node ? node->view() : nullptr;
    const QVariant own = view ? view->opacity() : QVariant();
    bool ok = false;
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
    QPainter painter(viewport());
    painter.setOpacity(opacity);
    const QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    painter.translate(-scroll);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(event->rect()).translated(scroll);
    const QTextCursor cursor = textCursor();
    if (hasFocus() && !isReadOnly())
        context.cursorPosition = cursor.position();
    if (cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor;
        selection.format.setBackground(palette().highlight());
        selection.format.setForeground(palette().highlightedText());
        context.selections.append(selection);
    }
    document()->documentLayout()->draw(&painter, context);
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
    if (event->source() == this || event->source() == viewport()) {
        VLNotesEditorView::dragEnterEvent(event);
        return;
    }
    // Something dragged in from elsewhere is for the canvas.
    finishEditingOnNextPass();
    event->setDropAction(Qt::IgnoreAction);
    event->ignore();
}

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
    const std::pair<const char *, QString> items[] = {
        {"Top", QStringLiteral("Top")}, {"Middle", QStringLiteral("Center")}, {"Bottom", QStringLiteral("Bottom")}};
    std::weak_ptr<VLDTopicNode> weakNode = node;
    for (const auto &[title, position] : items) {
        QAction *action = positions->addAction(VLLocalizedString(title));
        action->setCheckable(true);
        action->setChecked(current == position);
        action->setData(position);
        const QString word = position;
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
    VLNotesEditorView::cleanPastedText(text, fromInsideApplication);
    VLTextEditingSupport::removeParagraphIndents(text);
}

void VLTextVisualEditorView::insertFromMimeData(const QMimeData *source)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (source && VLTextEditingSupport::offersOnlyImage(*source) && !defaults.boolForKey(kSuppressImagePasteWarning)) {
        VLAlert alert;
        alert.alertStyle = VLAlertStyle::Warning;
        alert.messageText = VLLocalizedString("Paste image in text");
        alert.informativeText = VLLocalizedString(
            "This will paste the image inline with the text, as part of the text.\n\nIn most cases you would *not* "
            "want to do this - you would normally attach the image to the topic. To attach the image to the topic, "
            "answer No to this dialog, press Return to finish editing, and then paste the image.\n\nDo you want to "
            "paste this image inline with the text?");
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
