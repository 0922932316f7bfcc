// The window's speech commands: what to read, handed to the shared
// speech synthesizer.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLSimplifiedTextView.h"
#include "window/VLMainOutlineView.h"
#include "window/VLOutlineViewController.h"
#include "window/VLSpeechSynthesizer.h"

#include <QApplication>
#include <QMainWindow>
#include <QTextEdit>

namespace {

// The map's nodes that pass, root first, in the map's order.
QList<VLDTopicNode *> nodesInMapOrder(VLDMap *map, const std::function<bool(VLDTopicNode *)> &passes)
{
    QList<VLDTopicNode *> nodes;
    // No map, or a map without a root, gives an empty list, so the callers can pass on a null map
    // unchecked.
    const auto root = map ? map->rootTopicNode() : nullptr;
    if (!root)
        return nodes;
    // The result holds plain pointers that keep nothing alive, so it is meant for use at once,
    // while the map still owns its nodes.
    for (const auto &node : root->getDescendantTopicNodesMatchingPredicate(passes, true, true, false))
        nodes.append(node.get());
    return nodes;
}

QList<VLDTopicNode *> selectedTextCapableNodes(VLDMap *map)
{
    // The lambda uses map without a test; that holds because nodesInMapOrder returns before
    // calling it when map is null. Topics are read in the map's order, not in the order they were
    // selected.
    return nodesInMapOrder(
        map, [map](VLDTopicNode *node) { return node->isTextCapable() && map->isTopicNodeSelected(node); });
}

// Reads the editor's selected text; beeps when nothing is selected.
void speakSelectionOf(const QTextEdit *editor)
{
    QString text = editor->textCursor().selectedText();
    // QTextCursor marks paragraph and line breaks in a selection with Unicode separators instead
    // of newlines, so both are turned into newlines before the text is spoken.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (text.isEmpty()) {
        QApplication::beep();
        return;
    }
    VLSpeechSynthesizer::sharedSpeechSynthesizer().speakText(text);
}

bool isWithin(const QWidget *widget, const QWidget *container)
{
    // isAncestorOf does not count a widget as its own ancestor, hence the separate comparison. A
    // null on either side gives false.
    return widget && container && (widget == container || container->isAncestorOf(widget));
}

} // namespace

void VLMainWindowController::startSpeakingSelection(QAction *)
{
    // Asks the window for its focus widget, not the application, so the answer stays within this
    // window. This widget alone decides which of the branches below runs.
    QWidget *responder = m_window ? m_window->focusWidget() : nullptr;
    VLCanvasViewController *selected = selectedMapViewController();
    VLSCanvasView *selectedCanvas = selected ? selected->mapView() : nullptr;
    QList<VLDTopicNode *> topics;

    VLSCanvasView *canvas = nullptr;
    // The focus may be in a canvas other than the selected one, so every canvas of the window is
    // tried.
    for (const auto &controller : m_sortedMapViewControllersArray) {
        if (controller && isWithin(responder, controller->mapView()))
            canvas = controller->mapView();
    }
    QAbstractItemView *outline = m_outlineViewController ? m_outlineViewController->outlineView() : nullptr;
    // The canvas is tested before the editor types, so a text editor placed inside a canvas is
    // handled here as part of that canvas.
    if (canvas) {
        // A title being edited is read in place of the selected topics.
        if (VLVMapVisualController *visuals = canvas->mapVisualController()) {
            for (VLVTopicNodeVisual *visual : visuals->selectedVisuals()) {
                if (const auto *editor = visual ? qobject_cast<const QTextEdit *>(visual->editingView()) : nullptr) {
                    // With an open title editor the method ends here, even if no text is selected
                    // in it: that case beeps and does not fall back to the topics.
                    speakSelectionOf(editor);
                    return;
                }
            }
        }
        // Topics and canvas are both taken from the focused canvas, so the synthesizer is not
        // given topics of one map with the view of another.
        topics = selectedTextCapableNodes(canvas->map());
        selectedCanvas = canvas;
    } else if (const auto *editor = qobject_cast<const VLSimplifiedTextView *>(responder)) {
        speakSelectionOf(editor);
        return;
    } else if (const auto *notes = qobject_cast<const VLNotesEditorView *>(responder)) {
        speakSelectionOf(notes);
        return;
    } else if (isWithin(responder, outline)) {
        // The outline is read through the selected canvas's map, and selectedCanvas still holds
        // that canvas's view. Without a selected canvas the list is empty and the beep below
        // follows.
        topics = selectedTextCapableNodes(selected ? selected->map() : nullptr);
    } else {
        // With the focus anywhere else there is nothing to read, and the command ends without a
        // beep.
        return;
    }
    if (topics.isEmpty()) {
        QApplication::beep();
        return;
    }
    VLSpeechSynthesizer::sharedSpeechSynthesizer().speakTopics(topics, selectedCanvas);
}

QList<VLDTopicNode *> VLMainWindowController::visibleTextCapableTopicNodes() const
{
    // Both whole-map commands take their topics from here, so they read the same ones in the same
    // order and differ only in the notes.
    VLCanvasViewController *selected = selectedMapViewController();
    // Only ordinary topics hide in a collapsed branch, so a collapsed
    // topic's callouts are read and its subtopics are not.
    return nodesInMapOrder(selected ? selected->map() : nullptr,
                           [](VLDTopicNode *node) { return !node->isHidden() && node->isTextCapable(); });
}

void VLMainWindowController::startSpeakingMindMap(QAction *)
{
    VLCanvasViewController *selected = selectedMapViewController();
    // Unlike the selection command, this one hands over an empty list without a beep of its own.
    VLSpeechSynthesizer::sharedSpeechSynthesizer().speakTopics(visibleTextCapableTopicNodes(),
                                                               selected ? selected->mapView() : nullptr);
}

void VLMainWindowController::startSpeakingMindMapAndNotes(QAction *)
{
    VLCanvasViewController *selected = selectedMapViewController();
    VLSpeechSynthesizer::sharedSpeechSynthesizer().speakTopicsAndNotes(visibleTextCapableTopicNodes(),
                                                                       selected ? selected->mapView() : nullptr);
}

void VLMainWindowController::stopSpeakingAnything(QAction *)
{
    VLSpeechSynthesizer::sharedSpeechSynthesizer().stopSpeakingAnything();
}
