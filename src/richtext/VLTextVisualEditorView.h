#pragma once

#include "richtext/VLNotesEditorView.h"

#include <QTextCursor>

#include <deque>
#include <memory>
#include <vector>

class QKeyEvent;

// The text view in which a topic's title is typed straight onto the canvas.
// The canvas's text-editor overlay makes one for each editing of a topic,
// over the storage of the topic's text part; the text part writes every
// edit back to the topic ("Edit Topic Title"), so this editor never does.
//
// Typing onto a selected topic: the canvas makes the editor, selects all,
// calls delayProcessingEditing and on the next pass of the event loop hands
// it the first key (handleStartingKeyEvent).  Keys that arrive before that
// first change is processed are held back and replayed, in order, once it
// is, so that quick typing is neither lost nor reordered.  The window
// system's keys and posted events come from separate queues, so keys that
// arrive while the held ones wait for their replay queue up behind them.
//
// Return asks the canvas to end editing; Shift-Return starts a new
// paragraph.  The topic's own opacity applies to the text.
class VLTextVisualEditorView : public VLNotesEditorView
{
    Q_OBJECT

public:
    // Edits `storage` (not owned; it outlives the editor).
    explicit VLTextVisualEditorView(VLTextStorage *storage, QWidget *parent = nullptr);
    ~VLTextVisualEditorView() override;

    // Only stores the visual: the text is the storage's.
    void setOwnerVisual(const std::shared_ptr<VLTextOwnerVisual> &visual) override;

    void delayProcessingEditing() { m_editingProcessingIsDelayed = true; }
    bool editingProcessingIsDelayed() const { return m_editingProcessingIsDelayed; }
    int bufferedEventCount() const { return int(m_bufferedEvents.size()); }
    // The key that started editing, handled the text system's way whether
    // or not processing is delayed.
    void handleStartingKeyEvent(const QKeyEvent &event);
    // A cursor-movement command: ends the delay, then moves.
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);

    // Sets the geometry; a width of 0 becomes 1.
    void setFrame(const QRect &frame);
    // The Automatic themed colour for the selection (text inspector).
    void setAutomaticThemedColor();
    // The opacity the text is drawn with: the topic's own view record's
    // value, else 1 (an inherited opacity does not apply here).
    double textOpacity() const;

    // The notes editor's menu plus "Text Vertical Position".
    QMenu *menuForEvent(const QPoint &viewportPoint) override;
    void cleanPastedText(VLAttributedString &text, bool fromInsideApplication) const override;

protected:
    bool isNotesEditor() const override { return false; }
    void didChangeText() override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void replayHeldKeys();
    void finishEditingOnNextPass();
    void postTextSizeNeedsRecalculation();

    bool m_editingProcessingIsDelayed = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_bufferedEvents;
    std::deque<std::unique_ptr<QKeyEvent>> m_replayEvents;
    const QKeyEvent *m_replayingEvent = nullptr; // the replayed key being delivered
};
