/*
 * Turns key presses, input-method events and colour or font panel messages on the canvas into
 * commands, title edits, scrolling or text restyling. The view's event handlers at the end of the
 * code give an open title editor first claim on key presses and input-method events, and otherwise
 * pass them to the keyboard object. That object reads the current selection and either sends a
 * named command to a target or opens the editor. Space starts a hand-scrolling mode in which an
 * event filter takes over the viewport's mouse, with the held key, the mouse button and a count of
 * pushed cursors as shared state. Most editing paths stop while a presentation locks the canvas.
 */
#include "canvas/interaction/VLSCanvasKeyboard.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSPresentationKeys.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLColorPanel.h"
#include "platform/VLCommandRouter.h"
#include "platform/VLFontManager.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "richtext/VLTextEditingSupport.h"
#include "richtext/VLTextStorage.h"
#include "richtext/VLTextVisualEditorView.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

VL_LOGGER(VLSCanvasKeyboard)

namespace {

// Leaves out Qt::KeypadModifier, so in keyDown a press that carries only the keypad flag compares
// equal to Qt::NoModifier.
constexpr Qt::KeyboardModifiers kCommandKeys =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

bool isModifierOnlyKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// A key whose text is something to type (not a control character).
bool hasTypedText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    // A character outside the basic plane arrives as two QChars, and isPrint() is false for half a
    // pair, so an emoji needs the surrogate test. Ctrl+A usually gives the control character
    // U+0001 and fails both tests.
    const QChar first = text.at(0);
    return first.isPrint() || first.isSurrogate();
}

} // namespace

VLSCanvasKeyboard::VLSCanvasKeyboard(VLSCanvasView *canvas) : QObject(canvas), m_canvas(canvas)
{
    // Mouse events of a graphics view arrive at its viewport, not at the view itself, so that is
    // where hand scrolling has to listen.
    canvas->viewport()->installEventFilter(this);
    VLPanelResponder::setResponderForWidget(canvas, this, this);
}

VLSCanvasKeyboard::~VLSCanvasKeyboard()
{
    // Override cursors are a stack shared by the whole application. Any left here would outlive
    // the canvas and stay on every window.
    while (m_pushedCursors > 0) {
        QGuiApplication::restoreOverrideCursor();
        --m_pushedCursors;
    }
}

// --- State -----------------------------------------------------------------------------------------

bool VLSCanvasKeyboard::isPresentationLocked() const
{
    // A missing link anywhere from the map to the presentation counts as not locked.
    VLDMap *map = m_canvas->map();
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    // Mode 2 is the exception: a presentation running in it still lets the canvas be edited.
    return presentation && presentation->isRunningPresentation() && presentation->presentationMode() != 2;
}

VLDTopicNode *VLSCanvasKeyboard::lastSelectedNode() const
{
    VLDMap *map = m_canvas->map();
    if (!map)
        return nullptr;
    const QList<VLDTopicNode *> selected = map->selectedTopicNodes();
    return selected.isEmpty() ? nullptr : selected.last();
}

VLVTopicNodeVisual *VLSCanvasKeyboard::lastSelectedVisual() const
{
    VLVMapVisualController *visuals = m_canvas->mapVisualController();
    return visuals ? visuals->lastSelectedVisual() : nullptr;
}

VLCommandTarget *VLSCanvasKeyboard::commandTarget() const
{
    // When the target was set with a guard, the raw pointer counts only while that guard is still
    // set. After that, or with no target set, commands go to the document's main window controller
    // if it is a VLCommandTarget.
    VLCommandTarget *target = m_commandTarget;
    if (m_commandTargetGuarded && !m_commandTargetGuard)
        target = nullptr;
    if (!target) {
        VLDMap *map = m_canvas->map();
        VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
        target = document ? dynamic_cast<VLCommandTarget *>(document->mainWindowController()) : nullptr;
    }
    return target;
}

bool VLSCanvasKeyboard::validateCommand(const QString &selector, QAction *item)
{
    // With no target the answer is false, the same as a refusal by the target.
    VLCommandTarget *target = commandTarget();
    return target && target->validateUserInterfaceItem(selector, item);
}

bool VLSCanvasKeyboard::sendCommand(const QString &selector)
{
    // Returns whether the command was handed over. The key handlers ignore the result and still
    // count the key as used, so an unanswered command does not fall through to the view.
    VLCommandTarget *target = commandTarget();
    if (!target || !target->respondsToSelector(selector)) {
        VLLogDebug(QStringLiteral("Nobody takes %1 from the canvas").arg(selector));
        return false;
    }
    target->performSelector(selector, nullptr);
    return true;
}

// --- Keys ------------------------------------------------------------------------------------------

bool VLSCanvasKeyboard::keyDown(QKeyEvent *event)
{
    // Returning true makes keyPressEvent accept the event; false passes it on to QGraphicsView.
    // The order of the checks matters, since each one takes its keys away from those below it.
    const int key = event->key();
    if (isModifierOnlyKey(key)) {
        // Observers hear of the bare modifier press, but it is not consumed and never reaches the
        // commands or the typing path.
        VLNotificationCenter::defaultCenter().postNotificationName(
            VLNoteFlagsChanged, m_canvas,
            {{QStringLiteral("modifierFlags"), int(event->modifiers())}, {QStringLiteral("key"), key}});
        return false;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & kCommandKeys;
    const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;

    // Tested ahead of the presentation, which therefore never sees this combination. While locked,
    // the key is swallowed without a command.
    if (isReturn && modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        if (!isPresentationLocked())
            sendCommand(QStringLiteral("createCallout:"));
        return true;
    }
    // Comes before Space, Return, Escape and the arrows, so a running presentation can claim them
    // first.
    if (presentationTookKey(event))
        return true;
    // The first press starts the mode, and the repeats of a held key are only swallowed. If Space
    // was let go in the middle of a drag, the mode is still on, and pressing it again sets
    // m_spaceHeld so that the mouse release does not end it.
    if (key == Qt::Key_Space) {
        if (!event->isAutoRepeat() && !m_handScrolling)
            startHandScrolling();
        else if (m_handScrolling)
            m_spaceHeld = true;
        return true;
    }
    if (isReturn) {
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            if (!isPresentationLocked())
                sendCommand(QStringLiteral("group:"));
        } else if (modifiers == Qt::ControlModifier) {
            if (!isPresentationLocked())
                sendCommand(QStringLiteral("createChildNode:"));
        } else {
            // Gets the unmasked modifiers, because insertNewline also looks at the keypad flag.
            insertNewline(event->modifiers());
        }
        return true;
    }
    switch (key) {
    case Qt::Key_Backspace:
        deleteBackward();
        return true;
    case Qt::Key_Delete:
        deleteForward();
        return true;
    case Qt::Key_Escape:
        cancelOperation();
        return true;
    case Qt::Key_Right:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Shift or Ctrl with an arrow is no command of the canvas.
        if (modifiers != Qt::NoModifier)
            return false;
        // The direction codes are 0 for right, 1 for left, 2 for up and 3 for down.
        m_canvas->navigateInDirection(key == Qt::Key_Right ? 0 : key == Qt::Key_Left ? 1 : key == Qt::Key_Up ? 2 : 3);
        return true;
    default:
        break;
    }
    if (!hasTypedText(event))
        return false;
    return startEditingWithKey(event);
}

bool VLSCanvasKeyboard::presentationTookKey(QKeyEvent *event)
{
    // Asks in every presentation mode, including the one isPresentationLocked lets through. A
    // presentation that does not implement VLSPresentationKeys takes no keys, and the canvas
    // handles them as usual.
    VLDMap *map = m_canvas->map();
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    if (!presentation || !presentation->isRunningPresentation())
        return false;
    auto *keys = dynamic_cast<VLSPresentationKeys *>(presentation);
    return keys && keys->processKeyEvent(event, m_canvas);
}

bool VLSCanvasKeyboard::keyUp(QKeyEvent *event)
{
    // Some platforms report a held key as repeated release and press pairs. Ignoring the repeated
    // releases keeps the mode on until Space is really let go.
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !m_handScrolling)
        return false;
    m_spaceHeld = false;
    // During a drag only the flag is cleared, and the release of the left button then ends the
    // mode.
    if (!m_mouseDown)
        endHandScrolling();
    return true;
}

bool VLSCanvasKeyboard::startEditingWithKey(QKeyEvent *event)
{
    // False means the selection cannot be typed into and the key goes on to the view. Once editing
    // has been tried the result is true, even if no editor came up.
    VLDTopicNode *node = lastSelectedNode();
    if (!node || node->isLinkLine() || node->isBoundary() || (event->modifiers() & Qt::ControlModifier)
        || isPresentationLocked())
        return false;
    VLVTopicNodeVisual *visual = visualForEditing();
    if (!m_canvas->beginEditingVisual(visual))
        return true;
    VLSTextEditorOverlay *overlay = m_canvas->textEditorOverlay();
    VLTextVisualEditorView *editor = overlay ? overlay->editingView() : nullptr;
    if (!editor)
        return true;
    editor->selectAll();
    editor->delayProcessingEditing();
    // The key is handed on once the editor is in place, so that it replaces
    // the whole title; keys typed meanwhile wait in the editor behind it.
    std::shared_ptr<QKeyEvent> copy(event->clone());
    // Qt's event is gone once the handler returns, so the timer works on a clone that the lambda
    // owns. With the editor as the timer's context, the call is dropped if the editor is destroyed
    // first.
    QPointer<VLTextVisualEditorView> guarded = editor;
    QTimer::singleShot(0, editor, [guarded, copy] {
        if (guarded)
            guarded->handleStartingKeyEvent(*copy);
    });
    return true;
}

VLVTopicNodeVisual *VLSCanvasKeyboard::visualForEditing()
{
    // The result can still be null after the layout pass. Both callers hand it straight to
    // beginEditingVisual and go by its answer.
    VLVTopicNodeVisual *visual = lastSelectedVisual();
    VLVMapVisualController *visuals = m_canvas->mapVisualController();
    if (!visual && visuals) {
        // A topic just made may wait for the next layout pass for its visual.
        visuals->layoutSynchronouslyForcingImmediateProcessing();
        visual = lastSelectedVisual();
    }
    return visual;
}

// --- Return, Delete, Escape ------------------------------------------------------------------------

void VLSCanvasKeyboard::insertNewline(Qt::KeyboardModifiers modifiers)
{
    if (isPresentationLocked())
        return;
    VLDTopicNode *node = lastSelectedNode();
    VLVTopicNodeVisual *visual = node ? lastSelectedVisual() : nullptr;
    if (visual) {
        const int content = visual->selectedContent();
        // The range test relies on the four image values being consecutive in the enum, with left
        // first and bottom last. With an image selected, Return only drops that selection and
        // creates nothing.
        if (content >= VLVTopicNodeVisual::LeftImageContent && content <= VLVTopicNodeVisual::BottomImageContent) {
            visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
            return;
        }
    }
    // A selected topic whose visual waits for the next layout pass still
    // gets its new topic.
    if (node && !node->isLinkLine()) {
        VLDMap *map = m_canvas->map();
        // The root gets a child where other topics get a sibling, with or without Shift.
        const bool isRoot = map && node && map->rootTopicNode().get() == node;
        // Because the keypad flag is kept here, Enter on the numeric keypad matches neither branch
        // below and creates no topic, while the main Return key does.
        const Qt::KeyboardModifiers relevant = modifiers & (kCommandKeys | Qt::KeypadModifier);
        if (relevant == Qt::NoModifier)
            sendCommand(isRoot ? QStringLiteral("createChildNode:") : QStringLiteral("createSiblingNode:"));
        else if (relevant == Qt::ShiftModifier)
            sendCommand(isRoot ? QStringLiteral("createChildNode:") : QStringLiteral("createSiblingBefore:"));
    }
    // Reads the selection afresh, so it acts on whatever the command left selected. For a link
    // line, which creates no topic, this is all that Return does.
    selectLinkLineAloneIfSelected();
}

void VLSCanvasKeyboard::selectLinkLineAloneIfSelected()
{
    // The node has to be fetched before the selection is cleared, as lastSelectedNode would find
    // nothing afterwards.
    VLDTopicNode *node = lastSelectedNode();
    VLDMap *map = m_canvas->map();
    if (node && map && node->isLinkLine()) {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(node);
    }
}

void VLSCanvasKeyboard::deleteBackward()
{
    // Backspace also needs a visual. For a topic still waiting for its layout it does nothing,
    // whereas Delete goes ahead.
    if (isPresentationLocked() || !lastSelectedVisual())
        return;
    performDelete();
}

void VLSCanvasKeyboard::deleteForward()
{
    performDelete();
}

void VLSCanvasKeyboard::performDelete()
{
    VLDTopicNode *node = lastSelectedNode();
    if (isPresentationLocked() || !node)
        return;
    VLVMapVisualController *visuals = m_canvas->mapVisualController();
    // Looked up from the node itself, so the selected content and the node being changed belong to
    // the same topic.
    VLVTopicNodeVisual *visual = visuals ? visuals->getTopicVisualForTopicNode(node) : nullptr;
    const int content = visual ? visual->selectedContent() : 0;
    // With an image selected, only the image on that side is handled and the topic stays. Each
    // case passes an empty dictionary with the side's number (0 top, 1 bottom, 2 left, 3 right)
    // and sets the padding on the same side to zero.
    if (content >= VLVTopicNodeVisual::LeftImageContent && content <= VLVTopicNodeVisual::BottomImageContent) {
        auto view = node->view();
        const QVariant zero(0.0f);
        switch (content) {
        case VLVTopicNodeVisual::LeftImageContent:
            node->setImageFromDictionary({}, 2);
            if (view)
                view->setPaddingLeft(zero);
            break;
        case VLVTopicNodeVisual::RightImageContent:
            node->setImageFromDictionary({}, 3);
            if (view)
                view->setPaddingRight(zero);
            break;
        case VLVTopicNodeVisual::TopImageContent:
            node->setImageFromDictionary({}, 0);
            if (view)
                view->setPaddingTop(zero);
            break;
        default:
            node->setImageFromDictionary({}, 1);
            if (view)
                view->setPaddingBottom(zero);
            break;
        }
        // Without this reset the next Delete would take the image branch again instead of deleting
        // the topic.
        visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
        return;
    }
    sendCommand(QStringLiteral("delete:"));
}

void VLSCanvasKeyboard::cancelOperation()
{
    VLDMap *map = m_canvas->map();
    VLPersistentDocument *document = map ? map->persistentDocument() : nullptr;
    VLDocumentWindowControlling *window = document ? document->mainWindowController() : nullptr;
    VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
    // Ending a presentation comes first, in any mode, and leaves the selection as it is. Only a
    // further Escape gets to the steps below.
    if (presentation && presentation->isRunningPresentation()) {
        VLNotificationCenter::defaultCenter().postNotificationName(VLEndPresentation, document->vellumarDocument());
        return;
    }
    if (VLVTopicNodeVisual *visual = lastSelectedVisual()) {
        if (visual->selectedContent() != VLVTopicNodeVisual::NoContent) {
            // The editor is closed before the content selection is reset. The view controller does
            // this if there is one, otherwise the canvas removes its overlay directly.
            if (visual->editingView()) {
                if (VLCanvasViewController *controller = m_canvas->mapViewController())
                    controller->finishEditingVisual();
                else
                    m_canvas->removeOverlayWindowsActivatingWindow(true);
            }
            visual->setSelectedContent(VLVTopicNodeVisual::NoContent);
        }
    }
    selectLinkLineAloneIfSelected();
}

// --- Typed text and input methods ------------------------------------------------------------------

void VLSCanvasKeyboard::insertText(const QString &text)
{
    VLDTopicNode *node = lastSelectedNode();
    // A single space is refused because Space means hand scrolling on the canvas. Text that merely
    // contains spaces, such as "a b", still goes in.
    if (!node || node->isLinkLine() || node->isBoundary() || text == QLatin1String(" ") || text.isEmpty()
        || isPresentationLocked())
        return;
    VLTextVisualEditorView *editor = beginEditingSelection();
    if (!editor)
        return;
    // Selecting everything first makes the inserted text replace the old title rather than join
    // it.
    editor->selectAll();
    editor->insertPlainText(text);
    editor->moveCursor(QTextCursor::End);
}

VLTextVisualEditorView *VLSCanvasKeyboard::beginEditingSelection()
{
    // Opens the editor for the last selected topic and returns null if that fails. Callers check
    // for locks, link lines and boundaries beforehand.
    if (!m_canvas->beginEditingVisual(visualForEditing()))
        return nullptr;
    VLSTextEditorOverlay *overlay = m_canvas->textEditorOverlay();
    return overlay ? overlay->editingView() : nullptr;
}

void VLSCanvasKeyboard::inputMethodEvent(QInputMethodEvent *event)
{
    // Finished text with no composition pending is treated like typed text. The event is accepted
    // even when insertText turns the text down.
    if (!event->commitString().isEmpty() && event->preeditString().isEmpty()) {
        insertText(event->commitString());
        event->accept();
        return;
    }
    if (event->preeditString().isEmpty()) {
        event->ignore();
        return;
    }
    // A composition begun on a selected topic goes on in its editor, in
    // place of the title's text.
    VLDTopicNode *node = lastSelectedNode();
    if (!node || node->isLinkLine() || node->isBoundary() || isPresentationLocked()) {
        event->ignore();
        return;
    }
    VLTextVisualEditorView *editor = beginEditingSelection();
    if (!editor) {
        event->ignore();
        return;
    }
    // Needs no null check, since beginEditingSelection returned an editor that it got from this
    // overlay.
    VLSTextEditorOverlay *overlay = m_canvas->textEditorOverlay();
    editor->selectAll();
    // One event can commit text and carry on composing. With commit "ab" and preedit "c", the
    // title becomes "ab" and the new event holds only "c"; forwarding the original would insert
    // "ab" a second time.
    if (!event->commitString().isEmpty()) {
        editor->insertPlainText(event->commitString());
        QInputMethodEvent rest(event->preeditString(), event->attributes());
        overlay->sendInputMethodEvent(&rest);
    } else {
        overlay->sendInputMethodEvent(event);
    }
    event->accept();
}

QVariant VLSCanvasKeyboard::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Describes the last selected topic to the input method while no editor is open.
    VLVTopicNodeVisual *visual = lastSelectedVisual();
    VLTextStorage *storage = visual ? visual->textStorage() : nullptr;
    const QString text = storage ? storage->string() : QString();
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImSurroundingText:
        return text;
    // The whole title counts as selected, which matches what typing does: it replaces all of it.
    case Qt::ImCurrentSelection:
        return text;
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImCursorRectangle: {
        if (!visual)
            return QRectF();
        const QRectF rect = VLSTextEditorOverlay::textRectOfVisual(visual);
        // The title's rectangle is in scene coordinates and is mapped to the viewport, so
        // candidate windows follow scrolling and zoom.
        return QRectF(m_canvas->mapFromScene(rect).boundingRect());
    }
    default:
        return QVariant();
    }
}

// --- Hand scrolling --------------------------------------------------------------------------------

void VLSCanvasKeyboard::startHandScrolling()
{
    m_handScrolling = true;
    m_spaceHeld = true;
    m_mouseDown = false;
    // Pushes the first cursor of the mode. A drag adds a second one on top, and m_pushedCursors
    // has to match the number pushed so that each is popped again.
    QGuiApplication::setOverrideCursor(Qt::OpenHandCursor);
    ++m_pushedCursors;
}

void VLSCanvasKeyboard::endHandScrolling()
{
    m_handScrolling = false;
    m_spaceHeld = false;
    m_mouseDown = false;
    // Pops whatever is left, be it the open hand alone or the closed hand above it.
    while (m_pushedCursors > 0) {
        QGuiApplication::restoreOverrideCursor();
        --m_pushedCursors;
    }
}

bool VLSCanvasKeyboard::eventFilter(QObject *watched, QEvent *event)
{
    // Outside the mode the filter lets every event through. Inside it, mouse presses, moves and
    // releases on the viewport are all consumed, so they cannot select or move topics.
    if (!m_handScrolling || watched != m_canvas->viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double-click in place of the second quick press, so it has to start a drag as
    // well.
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return true;
        m_mouseDown = true;
        // Kept in scene coordinates and left unchanged for the whole drag, so every move is
        // measured against the same map point.
        m_anchor = m_canvas->mapToScene(mouse->position().toPoint());
        QGuiApplication::setOverrideCursor(Qt::ClosedHandCursor);
        ++m_pushedCursors;
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_mouseDown)
            return true;
        // The map point under the pointer follows the pointer.
        const QPointF location = m_canvas->mapToScene(mouse->position().toPoint());
        // Scroll bars count in pixels, hence the scale. With the anchor at x 100, the pointer now
        // over x 90 and a scale of 2, delta is (100 - 90) * 2 = 20. Scrolling 20 pixels further
        // brings 100 back under the pointer.
        const QPointF delta = (m_anchor - location) * m_canvas->viewScale();
        m_canvas->horizontalScrollBar()->setValue(m_canvas->horizontalScrollBar()->value() + qRound(delta.x()));
        m_canvas->verticalScrollBar()->setValue(m_canvas->verticalScrollBar()->value() + qRound(delta.y()));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_mouseDown)
            return true;
        m_mouseDown = false;
        // Takes off the closed hand and leaves the open hand showing for as long as the mode
        // lasts.
        if (m_pushedCursors > 1) {
            QGuiApplication::restoreOverrideCursor();
            --m_pushedCursors;
        }
        // Space was let go during the drag, so the end that keyUp put off happens now.
        if (!m_spaceHeld)
            endHandScrolling();
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

// --- The canvas's key and input-method events ------------------------------------------------------

VLSCanvasKeyboard *VLSCanvasView::keyboard()
{
    // Created on first use, with the canvas as its QObject parent, which deletes it.
    if (!m_keyboard)
        m_keyboard = new VLSCanvasKeyboard(this);
    return m_keyboard;
}

bool VLSCanvasView::validateUserInterfaceItem(const QString &selector, QAction *item)
{
    // The spelling commands the canvas answers itself need only its map.
    if (respondsToSelector(selector))
        return m_map != nullptr;
    return keyboard()->validateCommand(selector, item);
}

void VLSCanvasView::keyPressEvent(QKeyEvent *event)
{
    // While a title is edited its editor has the keys.
    if (VLSTextEditorOverlay *overlay = textEditorOverlay()) {
        overlay->forwardEvent(event);
        return;
    }
    if (keyboard()->keyDown(event)) {
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void VLSCanvasView::keyReleaseEvent(QKeyEvent *event)
{
    // Asked before the editor, unlike in keyPressEvent, so that releasing Space ends hand
    // scrolling even if an editor has opened in the meantime. keyUp takes nothing else, and other
    // releases reach the editor.
    if (keyboard()->keyUp(event)) {
        event->accept();
        return;
    }
    if (VLSTextEditorOverlay *overlay = textEditorOverlay()) {
        overlay->forwardEvent(event);
        return;
    }
    QGraphicsView::keyReleaseEvent(event);
}

void VLSCanvasView::inputMethodEvent(QInputMethodEvent *event)
{
    if (VLSTextEditorOverlay *overlay = textEditorOverlay()) {
        overlay->sendInputMethodEvent(event);
        return;
    }
    keyboard()->inputMethodEvent(event);
}

QVariant VLSCanvasView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (VLSTextEditorOverlay *overlay = textEditorOverlay())
        return overlay->inputMethodQuery(query);
    // A const method cannot create the keyboard object. Until one exists, input methods are
    // reported as enabled, so that a composition can be the first input the canvas gets.
    if (!m_keyboard)
        return query == Qt::ImEnabled ? QVariant(true) : QGraphicsView::inputMethodQuery(query);
    return m_keyboard->inputMethodQuery(query);
}

// --- Colour and font panels ------------------------------------------------------------------------

namespace {

VLColorWell *firstActiveColorWell()
{
    const QList<VLColorWell *> wells = VLColorWell::activeColorWells();
    return wells.isEmpty() ? nullptr : wells.first();
}

bool isTextColorWell(const VLColorWell *well)
{
    // Callers treat this well like having no active well: its colour goes to the text of the
    // selected topics. A null well gives false.
    return well && well->action() == QLatin1String("updateTextColor:");
}

} // namespace

void VLSCanvasKeyboard::forEachSelectedText(const std::function<void(VLTextStorage *, VLRange)> &change) const
{
    VLVMapVisualController *visuals = m_canvas->mapVisualController();
    if (!visuals)
        return;
    // Goes through visuals, so a selected topic without one is passed over, as is one with empty
    // text. The range always covers the whole text.
    for (VLVTopicNodeVisual *visual : visuals->selectedVisuals()) {
        VLTextStorage *storage = visual ? visual->textStorage() : nullptr;
        if (storage && storage->length() > 0)
            change(storage, VLRange{0, storage->length()});
    }
}

void VLSCanvasKeyboard::applyColorToSelectedText(const VLThemedColor &color)
{
    forEachSelectedText([&color](VLTextStorage *storage, VLRange all) { storage->setThemedColor(color, all); });
}

bool VLSCanvasKeyboard::changeColor(VLColorPanel *sender)
{
    // The result is true on every path, even when nothing changes, so the panel's message always
    // counts as handled.
    if (isPresentationLocked() || !sender)
        return true;
    VLColorWell *well = firstActiveColorWell();
    // A colour that arrives while the well is being activated is dropped, and so changes neither
    // the well nor the selection.
    if (well && well->isActivating())
        return true;
    const std::optional<VLThemedColor> themed = VLThemedColor::themedColorForColor(sender->color());
    if (!themed)
        return true;
    // A non-text well wins over the selection. It either takes the raw panel colour itself, or is
    // given that colour and sends its action with the themed one. Only with no well or the text
    // well does the selected text change.
    if (well && well->takesPanelColorsItself() && !isTextColorWell(well)) {
        well->takePanelColor(sender->color());
    } else if (well && !isTextColorWell(well)) {
        well->setColor(sender->color());
        well->sendAction(QVariant::fromValue(*themed));
    } else {
        applyColorToSelectedText(*themed);
    }
    return true;
}

void VLSCanvasKeyboard::setThemedColor(const VLThemedColor &color)
{
    if (isPresentationLocked())
        return;
    VLColorWell *well = firstActiveColorWell();
    if (well && !isTextColorWell(well))
        well->sendAction(QVariant::fromValue(color));
    else
        applyColorToSelectedText(color);
}

void VLSCanvasKeyboard::setAutomaticThemedColor()
{
    setThemedColor(VLThemedColor::automaticColor());
}

bool VLSCanvasKeyboard::respondsToPanelSelector(const QString &selector) const
{
    VLDMap *map = m_canvas->map();
    const bool hasSelection = map && !map->selectedTopicNodes().isEmpty();
    // Answered even with nothing selected, since a colour may be meant for an active well rather
    // than for topics.
    if (selector == QLatin1String("changeColor:") || selector == QLatin1String("setThemedColor:")
        || selector == QLatin1String("setThemedFont:"))
        return true;
    if (selector == QLatin1String("setAutomaticThemedColor"))
        return !isTextColorWell(firstActiveColorWell()) && hasSelection;
    if (selector == QLatin1String("changeFont:"))
        return hasSelection;
    return false;
}

bool VLSCanvasKeyboard::takeThemedValue(const QString &selector, const QVariant &value)
{
    // A value that is not a themed colour fails this test and ends in the false return. The font
    // branch has no such test, but a wrong value converts to a null pointer there, which
    // setThemedFont ignores.
    if (selector == QLatin1String("setThemedColor:") && value.canConvert<VLThemedColor>())
        setThemedColor(value.value<VLThemedColor>());
    else if (selector == QLatin1String("setAutomaticThemedColor"))
        setAutomaticThemedColor();
    else if (selector == QLatin1String("setThemedFont:"))
        setThemedFont(value.value<std::shared_ptr<VLThemedFont>>());
    else
        return false;
    return true;
}

bool VLSCanvasKeyboard::changeFont(VLFontManager *sender)
{
    if (isPresentationLocked() || !sender)
        return true;
    // Each font found in the text is passed through the panel's conversion, so the result depends
    // on the font already there. setThemedFont, by contrast, sets one font over the whole range.
    forEachSelectedText([sender](VLTextStorage *storage, VLRange all) {
        VLSTextEditorOverlay::convertFontsInRange(storage, all,
                                                  [sender](const QFont &font) { return sender->convertFont(font); });
    });
    return true;
}

void VLSCanvasKeyboard::setThemedFont(const std::shared_ptr<VLThemedFont> &font)
{
    if (isPresentationLocked() || !font)
        return;
    forEachSelectedText([&font](VLTextStorage *storage, VLRange all) { storage->setThemedFont(font, all); });
    // The panel can show only one font, so it takes the one at the first character of the last
    // selected topic, read after the change has been applied.
    VLVTopicNodeVisual *last = lastSelectedVisual();
    VLTextStorage *storage = last ? last->textStorage() : nullptr;
    if (storage && storage->length() > 0) {
        const QVariant shown = storage->attributesAtIndex(0).value(VLTextAttribute::Font);
        // An absent font attribute gives an invalid QVariant, which fails this test and leaves the
        // panel as it was.
        if (shown.typeId() == QMetaType::QFont)
            VLFontManager::sharedFontManager()->setPanelFont(shown.value<QFont>(), false);
    }
}
