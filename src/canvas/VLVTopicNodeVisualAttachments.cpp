/*
 * Handles two actions on a topic's icons. One opens an attachment editor as an overlay on the
 * canvas, anchored at the icon; the other makes the topic the map's only selection and asks the
 * document's main window to show the notes. Both return early when the visual has no topic node.
 */
#include "canvas/VLVTopicNodeVisual.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLSAttachmentEditorOverlayView.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLCommandRouter.h"
#include "shapes/VLVPartsArrays.h"

void VLVTopicNodeVisual::editAttachments(VLVGenericActionItem *item)
{
    VLVMapVisualController *controller = mapVisualController();
    VLSCanvasHost *host = controller ? controller->canvasHost() : nullptr;
    VLSCanvasView *canvas = host ? host->canvasView() : nullptr;
    if (!canvas || !m_topicNode)
        return;
    auto *layer = dynamic_cast<VLSActionItemVisualLayer *>(m_outsidePartsLayers.value(VLVPartType::ActionItems));
    // Without the icon's layer, the centre of an empty rectangle.
    const QRectF icon = layer && item ? layer->rectForItem(item) : QRectF();
    // The layer reports icons without zoom, while the overlay's anchor is zoomed: a centre of (40,
    // 20) at scale 1.5 becomes (60, 30). The host needs no check of its own, since the canvas was
    // obtained through it.
    const QPointF anchor = icon.center() * host->viewScale();
    if (VLCanvasViewController *viewController = canvas->mapViewController())
        viewController->finishEditingVisual();
    // One bubble at a time.
    for (VLSCanvasOverlay *overlay : canvas->overlays()) {
        if (auto *open = qobject_cast<VLSActionItemView *>(overlay))
            canvas->removeOverlay(open);
    }
    canvas->addOverlay(new VLSAttachmentEditorOverlayView(canvas, anchor, this, nullptr));
    canvas->setFocus(Qt::OtherFocusReason);
}

void VLVTopicNodeVisual::showNotesPanel(VLVGenericActionItem *)
{
    if (!m_topicNode)
        return;
    // The message sent below carries no topic, so this one becomes the selection first.
    if (const auto map = m_topicNode->derivedMap()) {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(m_topicNode);
    }
    VLPersistentDocument *document = m_topicNode->persistentDocument();
    if (auto *window = document ? dynamic_cast<VLCommandTarget *>(document->mainWindowController()) : nullptr)
        window->performSelector(QStringLiteral("showNotes:"), nullptr);
}
