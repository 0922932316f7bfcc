// What the window does for the text editors: the hooks through which the
// title and notes editors reach the window of the current document (laying
// out and scrolling to a link's target, the notes pane, the presentation,
// pasting copied topics while an editor has the focus), and the topic tree
// on the clipboard.

#include "window/VLMainWindowController.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLPropertyList.h"
#include "richtext/VLNotesEditorView.h"
#include "richtext/VLTextEditingSupport.h"
#include "window/VLSplitView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

VL_LOGGER(VLMainWindowControllerTextEditors)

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
                window->pasteTopicsFromClipboard();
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
            window->checkSpellingFromSelectedTopic();
    };
    hooks.isRunningPresentation = [currentWindow] {
        VLMainWindowController *window = currentWindow();
        const VLPresentationControlling *presentation = window ? window->presentationController() : nullptr;
        return presentation && presentation->isRunningPresentation();
    };
    VLNotesEditorView::setWindowHooks(std::move(hooks));
}

// --- The topic tree on the clipboard ---------------------------------------------------------------

bool VLMainWindowController::copyTopicsToClipboard(const QList<VLDTopicNode *> &nodes)
{
    VLDMap *map = nodes.isEmpty() || !nodes.first() ? nullptr : nodes.first()->derivedMap().get();
    const QVariantMap copied = map ? map->dictionaryRepresentationOfTopicsInArray(nodes) : QVariantMap();
    if (copied.isEmpty())
        return false;
    auto *data = new QMimeData;
    data->setData(VLTopicNodeTreePboardType, VLPropertyList::data(copied));
    data->setData(VellumarInternalCopy, QByteArray());
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

bool VLMainWindowController::pasteTopicsFromClipboard()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(VLTopicNodeTreePboardType))
        return false;
    VLDDocument *model = vellumarDocument();
    VLDMap *map = model ? model->selectedMap() : nullptr;
    const QList<VLDTopicNode *> selected = map ? map->selectedTopicNodes() : QList<VLDTopicNode *>();
    if (selected.size() != 1 || !selected.first() || selected.first()->isLinkLine())
        return false;
    QString error;
    const std::optional<QVariantMap> copied = VLPropertyList::fromData(data->data(VLTopicNodeTreePboardType), &error);
    if (!copied) {
        VLLogWarn(QStringLiteral("The copied topics on the clipboard cannot be read: %1").arg(error));
        return false;
    }
    for (const auto &controller : m_sortedMapViewControllersArray)
        controller->finishEditingVisual();
    // Shapes and boundaries hold no subtopics: the paste goes to their parent.
    std::shared_ptr<VLDTopicNode> target =
        std::static_pointer_cast<VLDTopicNode>(selected.first()->shared_from_this());
    if ((target->isShape() || target->isBoundary()) && target->parent())
        target = target->parent();
    map->clearSelectedTopicNodes();
    QString reason;
    const QList<std::shared_ptr<VLDTopicNode>> pasted = target->pasteTopicNodesFromDictionary(*copied, -1, false, &reason);
    if (pasted.isEmpty()) {
        if (!reason.isEmpty())
            VLLogWarn(QStringLiteral("Nothing pasted: %1").arg(reason));
        map->addTopicNodeToSelection(target.get());
        return false;
    }
    nameUndoStepForEditing(QStringLiteral("Paste"));
    for (const auto &node : pasted)
        map->addTopicNodeToSelection(node.get());
    return true;
}
