#pragma once

#include "platform/VLPanelResponder.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QInputMethodEvent;
class QKeyEvent;
class VLDTopicNode;
class VLThemedColor;
class VLThemedFont;
class QAction;
class VLCommandTarget;
class VLSCanvasView;
class VLVTopicNodeVisual;
class VLTextStorage;
class VLTextVisualEditorView;
struct VLRange;

// What the keys typed on a canvas do while no title is being edited.  The
// canvas (VLSCanvasView) hands its key and input-method events here.
//
// Keys:
//   Return, Enter          sibling after (child of the central topic); with
//                          an image of the topic selected, only deselects it
//   Shift-Return           sibling before (child of the central topic)
//   Ctrl-Return            child
//   Ctrl-Shift-Return      new parent above the selection
//   Ctrl-Alt-Return        callout
//   Backspace, Delete      removes the selected image, else deletes
//   Escape                 ends a running presentation, else deselects the
//                          selected image or text, else reduces a link-line
//                          selection to the link line
//   arrows                 moves the selection (navigateInDirection)
//   Space, held            drag the map with the mouse
//   any printable key      starts editing the selected title; the typed
//   without Ctrl           character replaces its text
// Return on the numeric keypad and Return with other modifiers do nothing.
// While a presentation runs as slide show or walkthrough only Escape acts.
// A running presentation (any mode) is offered every key first, except
// Ctrl-Alt-Return.
//
// While no title is edited, the canvas answers the colour and font panels
// (VLPanelResponder): a colour goes to the whole text of every selected
// topic, or to the active colour well when that is not the text inspector's
// ("updateTextColor:"); a font from the font panel converts the fonts of
// every selected topic's text.
//
// Document-level commands go to the window controller of the map's document
// by selector ("createSiblingNode:", "createSiblingBefore:",
// "createChildNode:", "createCallout:", "group:", "delete:"); tests may set
// a command target of their own.
class VLSCanvasKeyboard : public QObject, public VLPanelResponder
{
    Q_OBJECT

public:
    explicit VLSCanvasKeyboard(VLSCanvasView *canvas);
    ~VLSCanvasKeyboard() override;

    // Whether the key was used.
    bool keyDown(QKeyEvent *event);
    bool keyUp(QKeyEvent *event);
    void inputMethodEvent(QInputMethodEvent *event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;

    // --- Commands --------------------------------------------------------------------
    void insertNewline(Qt::KeyboardModifiers modifiers);
    void deleteBackward();
    void deleteForward();
    void performDelete();
    void cancelOperation();
    // Typed text (an input method's commit, the character palette): starts
    // editing the selected title with its text replaced.  Nothing for " ".
    void insertText(const QString &text);

    // --- Colour and font panels --------------------------------------------------------
    bool changeColor(VLColorPanel *sender) override;
    bool changeFont(VLFontManager *sender) override;
    bool respondsToPanelSelector(const QString &selector) const override;
    bool takeThemedValue(const QString &selector, const QVariant &value) override;
    // A themed colour for the active colour well or the selected topics' text.
    void setThemedColor(const VLThemedColor &color);
    void setAutomaticThemedColor();
    // The themed font on the whole text of every selected topic; the font
    // panel then shows the last selected topic's font.
    void setThemedFont(const std::shared_ptr<VLThemedFont> &font);

    // The presentation of the map's window runs as slide show or walkthrough.
    bool isPresentationLocked() const;
    VLDTopicNode *lastSelectedNode() const;
    VLVTopicNodeVisual *lastSelectedVisual() const;

    // Where commands go; none: the window controller of the map's document.
    // The target is not owned: with a guard, it counts as gone once the
    // guard is; without one, clear it before it goes.
    void setCommandTarget(VLCommandTarget *target, QObject *guard = nullptr)
    {
        m_commandTarget = target;
        m_commandTargetGuard = guard;
        m_commandTargetGuarded = guard != nullptr;
    }
    // Sends a command ("createChildNode:" …) with no sender; whether anyone
    // took it.
    bool sendCommand(const QString &selector);
    // The canvas has no rules of its own: whoever takes its commands
    // decides whether the item is enabled.  False when nobody takes it.
    bool validateCommand(const QString &selector, QAction *item);

    // Hand scrolling with the space bar.
    bool isHandScrolling() const { return m_handScrolling; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool startEditingWithKey(QKeyEvent *event);
    // The running presentation took the key.
    bool presentationTookKey(QKeyEvent *event);
    // Opens the editor on the selected topic; its text view, or null when
    // editing did not begin.
    VLTextVisualEditorView *beginEditingSelection();
    // Calls the change with the whole text of each selected topic that has any.
    void forEachSelectedText(const std::function<void(VLTextStorage *, VLRange)> &change) const;
    void applyColorToSelectedText(const VLThemedColor &color);
    // The last selected visual, laid out first when it has none yet.
    VLVTopicNodeVisual *visualForEditing();
    void startHandScrolling();
    void endHandScrolling();
    void selectLinkLineAloneIfSelected();

    VLSCanvasView *m_canvas; // the parent
    VLCommandTarget *commandTarget() const;

    VLCommandTarget *m_commandTarget = nullptr;
    QPointer<QObject> m_commandTargetGuard;
    bool m_commandTargetGuarded = false;
    bool m_handScrolling = false;
    bool m_spaceHeld = false;
    bool m_mouseDown = false;
    QPointF m_anchor; // map coordinates
    int m_pushedCursors = 0;
};
