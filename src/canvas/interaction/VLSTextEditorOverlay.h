#pragma once

#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasOverlay.h"
#include "platform/VLAttributedString.h"
#include "platform/VLPanelResponder.h"
#include "richtext/VLTextVisualEditorView.h"
#include "shapes/VLVRichTextModel.h"

#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

// Posted by the text inspector with a topic visual as object after it changed
// the size of the text being edited: the editor over that visual moves to fit.
extern const QString RepositionTextViewNotification; // "RepositionTextViewNotification"

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;
class QInputMethodEvent;
class VLDTopicNode;
class VLTextOwnerVisual;
class VLTextStorage;
class VLVPartsPlaceholder;

// The editor of a topic's title on the canvas: a text view over the title's
// own text storage (the topic's text part), shown exactly over the title.
// The text view stands in a scene of its own (map coordinates, as the
// canvas's), drawn by a small view over the canvas's viewport at the
// canvas's scale: a keystroke repaints that scene, never the canvas's,
// whose every repaint walks all the map's layers.  The small view takes no
// pointer events (the canvas handles clicks on the title) and no keyboard
// focus (keys reaching the canvas go to the editor); it follows the
// canvas's focus, scrolls and zooms.  Every keystroke changes the topic at once: the
// text part writes the title back ("Edit Topic Title", one undo step for the
// whole editing), re-measures, the map
// is laid out again and the overlay keeps the editor on the title as the
// topic grows, moves, scrolls and zooms.
//
// Open one with VLSCanvasView::beginEditingVisual.  Editing ends through the
// canvas view controller (finishEditingVisual: Return, commands that change
// the map), through the overlay (a click elsewhere on the canvas, Escape in
// the overlay, the text part going away) or when the canvas lets go of its
// map.  An input-method composition still open when editing ends is
// committed first, so that nothing typed is lost.
//
// While the editor has the focus, the colour and font panels format its
// selection (what it types next at a caret); a colour meant for another
// active colour well goes on to the canvas.  The selection is painted in
// the keyboard-focus colour when the system's selection colour is about as
// bright as the topic's fill.
class VLSTextEditorOverlay : public VLSCanvasOverlay, public VLPanelResponder
{
    Q_OBJECT

public:
    // Null (after the "Incorrect Model Class" alert) for a part that is no
    // rich-text part.
    static VLSTextEditorOverlay *create(VLSCanvasView *canvas, VLVTopicNodeVisual *visual, VLVPartsPlaceholder *part);
    ~VLSTextEditorOverlay() override;

    VLTextVisualEditorView *editingView() const { return m_editor.data(); }
    VLVTopicNodeVisual *visual() const { return m_visual.data(); }
    VLVRichTextModel *textModel() const { return m_textModel.data(); }
    // The editor's item, in map coordinates, and the view over the canvas's
    // viewport that draws it.
    QGraphicsProxyWidget *editorItem() const { return m_proxy; }
    QGraphicsView *editorView() const { return m_editorView.data(); }
    bool isObserving() const { return m_observing; }

    // The title's text rectangle in map coordinates: the text part's frame
    // at the topic's laid-out location, inset by the part's margin.  Null
    // without a text part or layout.
    static QRectF textRectOfVisual(VLVTopicNodeVisual *visual);

    void initializationComplete() override;
    void stopObserving() override;

    // Size and place of the editor (map coordinates) after the title's size
    // or place changed.
    void resizeTextView();
    void repositionTextView();

    // Ends editing from the overlay's side.
    void endEditing();
    // The open composition of an input method, if any.
    QString pendingPreeditString() const { return m_preedit; }
    // Hands an input-method event to the editor (a composition begun on the
    // canvas goes on here).
    void sendInputMethodEvent(QInputMethodEvent *event);
    // Keys that reach the canvas while editing go to the editor.
    void forwardEvent(QEvent *event);
    // The editor's answer, its rectangles in the canvas's viewport.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // Places the caret at a point of the canvas's viewport: one click the
    // character boundary, two the word, three the paragraph.  Until the
    // button is released, dragging over the canvas extends the selection by
    // the same unit.
    void placeSelectionAtViewportPoint(const QPointF &viewportPoint, int clickCount);
    void extendSelectionToViewportPoint(const QPointF &viewportPoint);
    bool isDragSelecting() const { return m_dragSelecting; }

    // --- Colour and font panels ---------------------------------------------------------
    bool changeColor(VLColorPanel *sender) override;
    bool changeFont(VLFontManager *sender) override;
    bool respondsToPanelSelector(const QString &selector) const override;
    bool takeThemedValue(const QString &selector, const QVariant &value) override;
    // Each font run of the range converted, in one editing transaction.
    static void convertFontsInRange(VLTextStorage *storage, const VLRange &range,
                                    const std::function<QFont(const QFont &)> &convert);

    // Perceived brightness of an opaque colour (0 black to 1 white).
    static double perceivedBrightness(const QColor &color);
    // The colour selected text is painted with when the system's selection
    // colour would vanish on the topic's fill.
    static QColor keyboardFocusIndicatorColor();
    // The selection colour the editor uses on a topic with this fill: the
    // system's (`systemSelection`), else the keyboard-focus colour.
    static QColor selectionColorForBackground(const QColor &systemSelection, const QColor &topicBackground);

    // Ends editing of the node's title on whichever canvas edits it; all
    // editing for none.  The text editors' "finish editing" hook.
    static void finishEditingTopicNode(VLDTopicNode *node);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VLSTextEditorOverlay(VLSCanvasView *canvas, VLVTopicNodeVisual *visual, VLVRichTextModel *part);
    void startObserving();
    void commitPendingComposition();
    void setAnimationIntentsOfSubtree(bool jump);
    QString verticalPosition() const;
    bool fixedWidth(double *width) const;
    void placeEditor(const QRectF &rect);
    // Places the editor's view over the editor's rectangle in the canvas's
    // viewport, showing the map as the canvas does there.
    void placeEditorView();
    void applySelectionColor();
    // The text the unit of the drag selection covers at a cursor position.
    VLRange selectionUnitAt(int position) const;
    void showSelectionFontInFontPanel();
    void bringEditorToFrontWhenIdle();

    QPointer<VLVTopicNodeVisual> m_visual;
    QPointer<VLVRichTextModel> m_textModel;
    std::weak_ptr<VLDTopicNode> m_node;
    // The top of the branch that jumps while the title is edited.
    QPointer<VLDTopicNode> m_jumpingBranch;
    QGraphicsScene *m_editorScene = nullptr; // a child; owns the proxy
    QPointer<QGraphicsView> m_editorView;    // a child of the canvas's viewport
    QGraphicsProxyWidget *m_proxy = nullptr; // owns the editor
    QPointer<VLTextVisualEditorView> m_editor;
    std::shared_ptr<VLTextOwnerVisual> m_owner;
    QPointer<QWidget> m_window; // the canvas's window, while observing
    QString m_preedit;
    bool m_observing = false;
    bool m_ending = false;
    bool m_inEditorEvent = false;
    // Drag selection after the click that placed it: 0 characters, 1 words,
    // 2 paragraphs; the unit first selected.
    bool m_dragSelecting = false;
    int m_dragGranularity = 0;
    VLRange m_dragAnchor;
    // A press on a control or handle of the edited topic: the selection to
    // give back to the editor after the release.
    bool m_restoreAfterControl = false;
    VLRange m_selectionBeforeControl;
};
