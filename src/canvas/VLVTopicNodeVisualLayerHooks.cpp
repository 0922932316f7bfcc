// The topic visual's calls into its connector and outside-part layers, and
// the callout outline.  The connector layer, the part layers and the callout
// outline replace these bodies; until then a topic has no connector or part
// layer of its own, and a callout's outline is its shape's.
#include "canvas/VLVTopicNodeVisual.h"

#include "layers/VLLayer.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "shapes/VLMTopicShapeModelBase.h"

VLLayer *VLVTopicNodeVisual::makeConnectorLayer()
{
    return nullptr;
}

void VLVTopicNodeVisual::connectorUpdateFromConnectorModel() {}

void VLVTopicNodeVisual::connectorLineColorChanged() {}

void VLVTopicNodeVisual::connectorTypeChanged() {}

void VLVTopicNodeVisual::connectorLineDashChanged() {}

void VLVTopicNodeVisual::connectorJumpToNextFrame() {}

void VLVTopicNodeVisual::connectorPrepareForRemoval() {}

VLLayer *VLVTopicNodeVisual::makePartLayer(int)
{
    return nullptr;
}

void VLVTopicNodeVisual::partLayerNotifyLayoutInvalid(VLLayer *) {}

void VLVTopicNodeVisual::partLayerNotifyPositionChanged(VLLayer *) {}

QRectF VLVTopicNodeVisual::partLayerNextFrame(VLLayer *layer) const
{
    return layer ? layer->frame() : QRectF();
}

void VLVTopicNodeVisual::partLayerEstablishTooltips(VLLayer *) {}

void VLVTopicNodeVisual::partLayerRemoveTooltips(VLLayer *) {}

void VLVTopicNodeVisual::partLayerPrepareForRemoval(VLLayer *) {}

void VLVTopicNodeVisual::updateCalloutPath()
{
    const auto &geometry = m_viewModel ? m_viewModel->topicShapeModel() : nullptr;
    m_calloutShapeRect = geometry ? geometry->shapeRect() : QRectF();
    auto *shape = dynamic_cast<VLMTopicShapeModelBase *>(geometry.get());
    if (shape)
        m_calloutBezierPath = shape->topicBezierPath();
    else
        m_calloutBezierPath.reset();
}
