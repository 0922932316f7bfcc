// The topic visual's calls into its connector and outside-part layers.  The
// callout outline is in VLVTopicNodeVisualCallout.cpp.
#include "canvas/VLVTopicNodeVisual.h"

#include "canvas/VLSGenericPartVisualLayer.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "layers/VLLayer.h"
#include "layout/VLMTopicNodeViewModel.h"

namespace {

// Parts arrive here as plain VLLayer pointers. The dynamic_cast gives null for null and for layers
// of other kinds, so the partLayer methods skip these quietly.
VLSGenericPartVisualLayer *partLayerOf(VLLayer *layer)
{
    return dynamic_cast<VLSGenericPartVisualLayer *>(layer);
}

} // namespace

// Hands out the layer while it has a next path to show; callers have to expect null.
VLSTopicConnectorLayer *VLVTopicNodeVisual::connectorLayer() const
{
    if (m_removed || !m_connectionLayer || !m_connectionLayer->hasNextPath())
        return nullptr;
    return m_connectionLayer;
}

VLSTopicConnectorLayer *VLVTopicNodeVisual::makeConnectorLayer()
{
    // The new layer is returned without being stored in m_connectionLayer, so that is left to the
    // caller.
    auto *layer = new VLSTopicConnectorLayer();
    layer->setTopicNodeVisual(this);
    return layer;
}

void VLVTopicNodeVisual::connectorUpdateFromConnectorModel()
{
    if (!m_connectionLayer || m_removed || !m_viewModel)
        return;
    // Read before the model is applied, because the question is whether a path was on show before
    // this update.
    const bool shown = !m_connectionLayer->path().isEmpty();
    m_connectionLayer->updateFromConnectorModel(m_viewModel->connector());
    // Played intents morph the connector to its next state; otherwise (and
    // for a connector never shown) it is shown at once.
    if (!shown || !m_controller || !m_controller->playsIntents())
        m_connectionLayer->showNextStateImmediately();
}

void VLVTopicNodeVisual::connectorLineColorChanged()
{
    if (m_connectionLayer && !m_removed)
        m_connectionLayer->lineColorChanged();
}

void VLVTopicNodeVisual::connectorTypeChanged()
{
    if (m_connectionLayer && !m_removed)
        m_connectionLayer->connectorTypeChanged();
}

void VLVTopicNodeVisual::connectorLineDashChanged()
{
    if (m_connectionLayer && !m_removed)
        m_connectionLayer->lineDashChanged();
}

void VLVTopicNodeVisual::connectorJumpToNextFrame()
{
    if (m_connectionLayer && !m_removed)
        m_connectionLayer->showNextStateImmediately();
}

void VLVTopicNodeVisual::connectorPrepareForRemoval(bool keepsParent)
{
    // Unlike the other connector calls, this one does not test m_removed, so a visual already
    // marked as removed still passes the call on.
    if (m_connectionLayer)
        m_connectionLayer->prepareForRemoval(keepsParent);
}

VLLayer *VLVTopicNodeVisual::makePartLayer(int partType)
{
    // The part gets this visual and its current view model, which may be null here.
    return VLSGenericPartVisualLayer::layerForPartType(partType, this, m_viewModel);
}

void VLVTopicNodeVisual::partLayerNotifyLayoutInvalid(VLLayer *layer)
{
    if (auto *part = partLayerOf(layer))
        part->notifyLayoutInvalid();
}

void VLVTopicNodeVisual::partLayerNotifyPositionChanged(VLLayer *layer)
{
    if (auto *part = partLayerOf(layer))
        part->notifyPositionChanged();
}

// Prefers the frame the part is heading for, so that callers can plan ahead of a running change.
QRectF VLVTopicNodeVisual::partLayerNextFrame(VLLayer *layer) const
{
    if (auto *part = partLayerOf(layer)) {
        // A null rectangle, with width and height both 0, counts as no next frame. The layer's
        // present frame is used then, as for layers that are no generic parts.
        if (!part->nextFrame().isNull())
            return part->nextFrame();
    }
    return layer ? layer->frame() : QRectF();
}

void VLVTopicNodeVisual::partLayerEstablishTooltips(VLLayer *layer)
{
    // Plain layers have no tooltips to establish, so they fall through.
    if (auto *part = partLayerOf(layer))
        part->establishTooltips();
}

void VLVTopicNodeVisual::partLayerRemoveTooltips(VLLayer *layer)
{
    if (auto *part = partLayerOf(layer))
        part->removeTooltips();
}

void VLVTopicNodeVisual::partLayerPrepareForRemoval(VLLayer *layer)
{
    // The layer is told about its removal but is not deleted or detached here.
    if (auto *part = partLayerOf(layer))
        part->prepareForRemoval();
}
