// The window's Check Spelling: in the editor the user is typing in, else a
// pass over the topics of the selected map.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLSpellCheckerService.h"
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
    if (canvas && canvas->spellingResponder()) {
        canvas->spellingResponder()->checkSpelling();
        return;
    }
    checkSpellingFromSelectedTopic();
}

bool VLMainWindowController::checkSpellingFromSelectedTopic()
{
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    VLCanvasViewController *controller = selectedMapViewController();
    VLSCanvasView *canvas = controller ? controller->mapView() : nullptr;
    if (!map || !canvas)
        return false;
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    if (!checker.isAvailable())
        return false;
    const qint64 tag = model->spellCheckTag();
    VLDTopicNode *selected = lastSelectedNode();
    const VLDTopicNode::NodePtr start =
        selected ? std::static_pointer_cast<VLDTopicNode>(selected->shared_from_this()) : map->rootTopicNode();
    VLDTopicNode::NodePtr node = start;
    while (node) {
        const auto topic = node->topic();
        const QString title = topic ? topic->plainTextTitle() : QString();
        const QString notes = topic ? topic->plainTextTopicNotes() : QString();
        const VLRange inTitle = checker.checkSpellingOfString(title, 0, tag);
        const VLRange inNotes = inTitle.location < 0 ? checker.checkSpellingOfString(notes, 0, tag) : VLRange{-1, 0};
        if (inTitle.location >= 0 || inNotes.location >= 0) {
            // Shown where it is edited: a hidden topic's branch opens first.
            if (node->isHidden()) {
                if (const auto view = node->view())
                    view->recursivelyExpandParents();
                controller->layoutSynchronouslyForcingImmediateProcessing();
            }
            canvas->selectExclusively(node.get());
            if (inTitle.location >= 0) {
                canvas->beginEditingVisual(controller->visualForTopicNode(node.get()));
                if (VLSTextEditorOverlay *overlay = canvas->textEditorOverlay(); overlay && overlay->editingView())
                    overlay->editingView()->setSelectedRange(inTitle);
            } else if (m_notesView) {
                // The notes view follows the selection.
                m_notesView->setFocus(Qt::OtherFocusReason);
                m_notesView->setSelectedRange(inNotes);
            }
            return true;
        }
        node = node->findNextTextCapableTopicNode();
        if (node == start)
            break;
    }
    return false;
}
