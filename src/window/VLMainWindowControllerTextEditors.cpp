// What the window does for the text editors: the hooks through which the
// title and notes editors reach the window of the current document (laying
// out and scrolling to a link's target, the notes pane, the presentation,
// pasting copied topics or maps while an editor has the focus).

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextEditingSupport.h"
#include "window/VLSplitView.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

namespace {

VLMainWindowController *windowOfNode(const VLDTopicNode *node)
{
    VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
    return document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
}

} // namespace

void VLMainWindowController::installTextEditorWindowHooks(std::function<VLMainWindowController *()> currentWindow)
{
    // Merged into what is installed already: the canvas fills its own
    // hook for ending in-place editing.
    VLTextEditorWindowHooks hooks = VLNotesEditorView::windowHooks();
    hooks.layoutSynchronouslyForcingImmediateProcessing = [currentWindow] {
        VLMainWindowController *window = currentWindow();
        if (VLCanvasViewController *canvas = window ? window->selectedMapViewController() : nullptr)
            canvas->layoutSynchronouslyForcingImmediateProcessing();
    };
    hooks.scrollTopicNodesToVisible = [currentWindow](const QList<VLDTopicNode *> &nodes) {
        if (nodes.isEmpty() || !nodes.first())
            return;
        // The canvas of the nodes' map, in the window that shows it.
        VLMainWindowController *window = windowOfNode(nodes.first());
        if (!window)
            window = currentWindow();
        const auto map = nodes.first()->derivedMap();
        VLCanvasViewController *canvas = window && map ? window->mapViewControllerForMap(map.get()) : nullptr;
        if (VLSCanvasView *view = canvas ? canvas->mapView() : nullptr)
            view->scrollTopicNodesToVisible(nodes);
    };
    hooks.paste = [currentWindow] {
        // On the next pass: the editor that asked is still inside its key
        // event, and the paste ends its editing.
        QPointer<VLMainWindowController> window = currentWindow();
        QTimer::singleShot(0, window.data(), [window] {
            if (window)
                window->paste();
        });
    };
    hooks.notesView = [currentWindow]() -> VLNotesEditorView * {
        VLMainWindowController *window = currentWindow();
        return window ? window->notesView() : nullptr;
    };
    hooks.showAndMakeNotesFirstResponder = [currentWindow] {
        if (VLMainWindowController *window = currentWindow())
            window->showAndMakeNotesFirstResponder();
    };
    hooks.canvasCheckSpelling = [currentWindow] {
        // The notes pass has moved on to the next topic and selected it:
        // the canvas's pass goes on from there.
        if (VLMainWindowController *window = currentWindow())
            window->checkSpellingOnSelectedCanvas();
    };
    hooks.isRunningPresentation = [currentWindow] {
        VLMainWindowController *window = currentWindow();
        const VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
        return presentation && presentation->isRunningPresentation();
    };
    VLNotesEditorView::setWindowHooks(std::move(hooks));
}
