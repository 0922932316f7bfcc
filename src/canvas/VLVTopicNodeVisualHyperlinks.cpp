/*
 * Opens the hyperlink editor as an overlay on the canvas, either from a click on an action icon or
 * for a given link. Both entry points work out an anchor in zoomed coordinates and pass it to one
 * helper, which ends running edits, removes open bubbles and adds the editor. The editor also
 * receives the folder of the document's file as its base path. Without a canvas or a topic node no
 * editor is made.
 */
#include "canvas/VLVTopicNodeVisual.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLSHyperlinkEditorOverlayView.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicNode.h"
#include "model/VLHyperlink.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVGenericActionItem.h"
#include "shapes/VLVPartsArrays.h"

#include <QFileInfo>
#include <QUrl>

namespace {

double canvasZoomOf(const VLVTopicNodeVisual *visual)
{
    VLVMapVisualController *controller = visual->mapVisualController();
    return controller && controller->canvasHost() ? controller->canvasHost()->viewScale() : 1.0;
}

// The centre of an action icon in zoomed coordinates (the panel's layer
// reports its icons in map coordinates).
QPointF zoomedIconCentre(const VLVTopicNodeVisual *visual, VLSActionItemVisualLayer *layer,
                         const VLVGenericActionItem *item)
{
    const QRectF icon = layer && item ? layer->rectForItem(item) : QRectF();
    // (-1, -1) means that there is no icon to point at; both callers compare with it before using
    // the result. Otherwise an icon at (100, 40) of size 16 by 16 gives (216, 96) at zoom 2.
    if (icon.isEmpty())
        return QPointF(-1, -1);
    return icon.center() * canvasZoomOf(visual);
}

// The link may be null, as it is when editHyperlinks calls. The result is null when no editor
// could be opened.
VLSHyperlinkEditorOverlayView *openHyperlinkEditor(VLVTopicNodeVisual *visual, const QPointF &anchor,
                                                   const std::shared_ptr<VLHyperlink> &link)
{
    VLVMapVisualController *controller = visual->mapVisualController();
    VLSCanvasHost *host = controller ? controller->canvasHost() : nullptr;
    VLSCanvasView *canvas = host ? host->canvasView() : nullptr;
    if (!canvas || !visual->topicNode())
        return nullptr;
    if (VLCanvasViewController *viewController = canvas->mapViewController())
        viewController->finishEditingVisual();
    // One bubble at a time.
    for (VLSCanvasOverlay *overlay : canvas->overlays()) {
        if (auto *open = qobject_cast<VLSActionItemView *>(overlay))
            canvas->removeOverlay(open);
    }
    auto *editor = new VLSHyperlinkEditorOverlayView(canvas, anchor, visual, link, visual->hyperlinkBasePath());
    canvas->addOverlay(editor);
    canvas->setFocus(Qt::OtherFocusReason);
    return editor;
}

} // namespace

QString VLVTopicNodeVisual::hyperlinkBasePath() const
{
    VLPersistentDocument *document = m_topicNode ? m_topicNode->persistentDocument() : nullptr;
    const QString address = document ? document->fileURL() : QString();
    if (address.isEmpty())
        return QString();
    const QUrl url(address);
    const QString path = url.isLocalFile() ? url.toLocalFile() : address;
    return QFileInfo(path).absolutePath();
}

void VLVTopicNodeVisual::editHyperlinks(VLVGenericActionItem *item)
{
    auto *layer = dynamic_cast<VLSActionItemVisualLayer *>(m_outsidePartsLayers.value(VLVPartType::ActionItems));
    const QPointF anchor = zoomedIconCentre(this, layer, item);
    // Without a visible icon there is nothing to anchor to, and unlike editHyperlink this method
    // has no substitute place.
    if (anchor == QPointF(-1, -1))
        return;
    openHyperlinkEditor(this, anchor, nullptr);
}

VLSHyperlinkEditorOverlayView *VLVTopicNodeVisual::editHyperlink(const std::shared_ptr<VLHyperlink> &link)
{
    QPointF anchor;
    auto *layer = dynamic_cast<VLSActionItemVisualLayer *>(m_outsidePartsLayers.value(VLVPartType::ActionItems));
    // The found item stays alive in this variable while its raw pointer is used below.
    const auto item = layer ? layer->itemWithIdentifier(VLMTopicShapeModelBase::HyperlinksIdentifier) : nullptr;
    const QPointF icon = zoomedIconCentre(this, layer, item.get());
    if (icon != QPointF(-1, -1)) {
        anchor = icon;
    } else {
        const auto &shape = m_viewModel ? m_viewModel->topicShapeModel() : nullptr;
        const std::optional<VLVTopicLayout> layout = latestLayoutData();
        if (!shape || !layout)
            return nullptr;
        const QRectF main = shape->mainContentRect();
        // Without an icon the anchor lies near the lower right corner of the content. The topic's
        // location turns it into map coordinates before the zoom applies: right 120, bottom 40,
        // location (300, 200) and zoom 2 give (820, 500).
        anchor = (QPointF(main.right() - 10, main.bottom() + 10) + layout->absoluteLocation) * canvasZoomOf(this);
    }
    return openHyperlinkEditor(this, anchor, link);
}
