#include "canvas/VLVTopicNodeVisual.h"

#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "layers/VLCAShapeLayer.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace {

VLVTopicNodeVisual::Maker &topicVisualMaker()
{
    static VLVTopicNodeVisual::Maker maker;
    return maker;
}

// The topic's item: the outline with level of detail.  Below a third of full
// size the shape is a plain filled rectangle; below a pixel nothing is drawn.
class VLVTopicShapeItem : public VLCAShapeLayer
{
public:
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
        const QRectF b = bounds();
        if (lod * std::max(b.width(), b.height()) < 1)
            return;
        if (lod < 0.3) {
            const QColor fill = fillColor().isValid() && fillColor().alpha() ? fillColor() : strokeColor();
            painter->fillRect(b, fill);
            return;
        }
        VLCAShapeLayer::paint(painter, option, widget);
    }
};

} // namespace

VLVTopicNodeVisual::VLVTopicNodeVisual(VLMTopicNodeViewModel *viewModel, VLVMapVisualController *controller)
    : m_viewModel(viewModel), m_topicNode(viewModel ? viewModel->topicNode() : nullptr), m_controller(controller)
{
}

VLVTopicNodeVisual::~VLVTopicNodeVisual()
{
    prepareForRemoval();
    delete m_shapeLayer;
    delete m_connectionLayer;
}

VLVTopicNodeVisual::Ptr VLVTopicNodeVisual::initWithModel(VLMTopicNodeViewModel *viewModel,
                                                          VLVMapVisualController *controller)
{
    if (topicVisualMaker())
        return topicVisualMaker()(viewModel, controller);
    return std::make_shared<VLVTopicNodeVisual>(viewModel, controller);
}

void VLVTopicNodeVisual::setMaker(Maker maker)
{
    topicVisualMaker() = std::move(maker);
}

std::optional<VLVTopicLayout> VLVTopicNodeVisual::latestLayoutData() const
{
    if (!m_controller || !m_controller->viewModel() || !m_viewModel)
        return std::nullopt;
    return m_controller->viewModel()->latestLayout(m_viewModel);
}

void VLVTopicNodeVisual::createLayers()
{
    if (m_hasLayers || m_removed)
        return;
    m_hasLayers = true;
    m_shapeLayer = new VLVTopicShapeItem();
    m_shapeLayer->setStrokeColor(Qt::black);
    m_shapeLayer->setLineWidth(1);
    updateShapeLayerGeometry();
    buildConnector();
}

void VLVTopicNodeVisual::startObserving() {}

void VLVTopicNodeVisual::stopObserving() {}

void VLVTopicNodeVisual::notifyPositionChangedWithoutUpdatingConnectors()
{
    if (m_hasLayers)
        updateShapeLayerGeometry();
}

VLLayer *VLVTopicNodeVisual::connectorLayer() const
{
    // A connector joins the drawing order once it has been placed, so that
    // it enters the scene where it belongs instead of moving there.
    if (m_removed || !m_connectionLayer || m_connectionLayer->nextPath().isEmpty())
        return nullptr;
    return m_connectionLayer;
}

void VLVTopicNodeVisual::buildConnector()
{
    if (m_connectionLayer || m_removed || !m_viewModel || !m_viewModel->connector() || !m_topicNode ||
        m_topicNode->topicNodeType() == VLDTopicNode::CalloutType)
        return;
    m_connectionLayer = new VLSTopicConnectorLayer();
    m_connectionLayer->setTopicNodeVisual(this);
    m_connectionLayer->setOpacity(0);
    m_connectionLayer->updateFromConnectorModel(m_viewModel->connector());
}

void VLVTopicNodeVisual::updateConnection()
{
    if (m_removed || !m_viewModel)
        return;
    if (!m_connectionLayer) {
        // A connector that comes later (the node became a child) joins the
        // drawing order once it exists.
        buildConnector();
        if (!m_connectionLayer)
            return;
    }
    m_connectionLayer->updateFromConnectorModel(m_viewModel->connector());
    // Shown at once: an animation run would instead take the morph's two
    // ends (prepareMorphToNextPath) and drive the proportion from 0 to 1.
    m_connectionLayer->showNextStateImmediately();
    if (const auto view = m_topicNode ? m_topicNode->view() : nullptr)
        m_connectionLayer->setOpacity(view->topicOpacity());
    else
        m_connectionLayer->setOpacity(1);
}

void VLVTopicNodeVisual::updateFrames()
{
    // Layers are in map coordinates; the view's transform zooms them.  The
    // connector's frame is aligned to device pixels, so it follows the zoom.
    if (m_connectionLayer && !m_removed && m_viewModel) {
        m_connectionLayer->updateFromConnectorModel(m_viewModel->connector());
        m_connectionLayer->showNextStateImmediately();
    }
}

void VLVTopicNodeVisual::updateShapeLayerGeometry()
{
    if (!m_shapeLayer || !m_viewModel)
        return;
    const auto layout = latestLayoutData();
    const auto &geometry = m_viewModel->topicShapeModel();
    QRectF visual = geometry ? geometry->visualRect() : QRectF();
    QPainterPath outline;
    if (auto *shape = dynamic_cast<VLMTopicShapeModelBase *>(geometry.get()))
        outline = shape->topicBezierPath();
    if (outline.isEmpty() && geometry)
        outline.addRect(geometry->shapeRect());
    if (!visual.isValid())
        visual = outline.boundingRect();
    if (m_topicNode && m_topicNode->topicNodeType() == VLDTopicNode::CalloutType && geometry) {
        // A callout is drawn as its outline joined to its parent.
        updateCalloutPath();
        if (!m_calloutBezierPath.isEmpty()) {
            outline = m_calloutBezierPath;
            visual = visual.united(m_calloutShapeRect);
        }
    }
    // Room for the stroke.
    visual.adjust(-1, -1, 1, 1);
    const QPointF location = layout ? layout->absoluteLocation : QPointF();
    m_shapeLayer->setPath(outline.translated(-visual.topLeft()));
    m_shapeLayer->setFillColor(m_viewModel->backgroundColor());
    m_shapeLayer->setFrame(visual.translated(location));
}

void VLVTopicNodeVisual::prepareForRemoval()
{
    if (m_removed)
        return;
    m_removed = true;
    stopObserving();
    if (m_shapeLayer) {
        if (m_controller && m_controller->mapView())
            m_controller->mapView()->holderLayer()->removeSublayer(m_shapeLayer);
        m_shapeLayer->removeFromSuperlayer();
    }
    if (m_connectionLayer) {
        if (m_controller && m_controller->mapView())
            m_controller->mapView()->holderLayer()->removeSublayer(m_connectionLayer);
        m_connectionLayer->removeFromSuperlayer();
        m_connectionLayer->prepareForRemoval();
    }
}

QList<VLLayer *> VLVTopicNodeVisual::reverseOrderedLayers() const
{
    QList<VLLayer *> layers;
    appendReverseOrderedLayers(layers);
    return layers;
}

void VLVTopicNodeVisual::appendReverseOrderedLayers(QList<VLLayer *> &layers) const
{
    if (m_shapeLayer && !m_removed)
        layers.append(m_shapeLayer);
}

bool VLVTopicNodeVisual::hitTestWithPoint(const QPointF &layerPoint) const
{
    if (!m_shapeLayer || !m_controller)
        return false;
    const QPointF point = layerPoint / m_controller->scaleFactor();
    const QRectF frame = m_shapeLayer->frame();
    if (!frame.contains(point))
        return false;
    // Inside the outline, or on its stroke (a topic drawn as a line has no fill).
    const QPointF local = point - frame.topLeft() + m_shapeLayer->bounds().topLeft();
    return m_shapeLayer->path().contains(local) || m_shapeLayer->pathContainsPoint(local, 2);
}

bool VLVTopicNodeVisual::hitTestWithRect(const QRectF &layerRect) const
{
    if (!m_shapeLayer || !m_controller)
        return false;
    const double scale = m_controller->scaleFactor();
    const QRectF rect(layerRect.topLeft() / scale, layerRect.size() / scale);
    const QRectF frame = m_shapeLayer->frame();
    if (!frame.intersects(rect))
        return false;
    return m_shapeLayer->path().translated(frame.topLeft() - m_shapeLayer->bounds().topLeft()).intersects(rect);
}

void VLVTopicNodeVisual::setEditingView(QWidget *view)
{
    m_editingView = view;
}
