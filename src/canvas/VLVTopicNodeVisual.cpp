#include "canvas/VLVTopicNodeVisual.h"

#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "layers/VLCAShapeLayer.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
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
}

void VLVTopicNodeVisual::startObserving() {}

void VLVTopicNodeVisual::stopObserving() {}

void VLVTopicNodeVisual::notifyPositionChangedWithoutUpdatingConnectors()
{
    if (m_hasLayers)
        updateShapeLayerGeometry();
}

void VLVTopicNodeVisual::updateConnection() {}

void VLVTopicNodeVisual::updateFrames()
{
    // Layers are in map coordinates; the view's transform zooms them.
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
