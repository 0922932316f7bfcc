// The window's Check Document Now: in the editor the user is typing in,
// else the selected canvas's walk over the topics of its map.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextVisualEditorView.h"

void VLMainWindowController::checkSpelling(QAction *)
{
    VLCanvasViewController *controller = selectedMapViewController();
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    VLSTextEditorOverlay *overlay = canvas ? canvas->textEditorOverlay() : nullptr;
    if (overlay && overlay->editingView()) {
        overlay->editingView()->checkSpelling();
        return;
    }
    if (m_notesView && m_notesView->hasFocus() && m_notesView->textStorage()) {
        m_notesView->checkSpelling();
        return;
    }
    // Elsewhere (the outline, the window itself): the canvas's walk over
    // the map, as the spelling panel's Find Next does it.
    checkSpellingOnSelectedCanvas();
}

void VLMainWindowController::checkSpellingOnSelectedCanvas()
{
    VLCanvasViewController *controller = selectedMapViewController();
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    if (canvas && canvas->spellingResponder())
        canvas->spellingResponder()->checkSpelling();
}
