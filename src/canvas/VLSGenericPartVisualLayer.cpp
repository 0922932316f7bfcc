/*
 * Builds the layer that suits a part type, then works out its place, hit tests and tool tips from
 * the topic's models. Part, location and opacity are looked up afresh at each use through the view
 * model and the visual, plain pointers that may be null. calculateFrame writes only the next
 * frame, whereas the hit tests read frame(). Tool-tip rectangles are kept here and, when there is
 * a canvas, registered with it too, so both records have to be changed together.
 */
#include "canvas/VLSGenericPartVisualLayer.h"

#include "canvas/VLSActionItemVisualLayer.h"
#include "canvas/VLSExpanderPartVisualLayer.h"
#include "canvas/VLSTaskInfoPartVisualLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLMTopicConnectorModel.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsPlaceholder.h"

#include <QPainter>

#include <atomic>

VLSGenericPartVisualLayer::VLSGenericPartVisualLayer()
{
    setOpacity(0);
}

// m_toolTipCanvas is a QPointer, so it reads as null once the canvas is destroyed, and a layer
// that outlives its canvas skips the loop.
VLSGenericPartVisualLayer::~VLSGenericPartVisualLayer()
{
    // The canvas's registrations ask this layer for their text.
    if (m_toolTipCanvas) {
        for (const qint64 canvasTag : std::as_const(m_canvasToolTipTags))
            m_toolTipCanvas->removeToolTip(canvasTag);
    }
}

VLSGenericPartVisualLayer *VLSGenericPartVisualLayer::layerForPartType(int partType, VLVTopicNodeVisual *visual,
                                                                       VLMTopicNodeViewModel *viewModel)
{
    VLSGenericPartVisualLayer *layer = nullptr;
    switch (partType) {
    case 13:
        layer = new VLSActionItemVisualLayer();
        break;
    case 15:
        layer = new VLSTaskInfoPartVisualLayer();
        break;
    case 18:
        layer = new VLSExpanderPartVisualLayer();
        break;
    default:
        layer = new VLSGenericPartVisualLayer();
        layer->setBackgroundColor(QColor::fromRgbF(0, 1, 0, 0.5));
        break;
    }
    layer->setTopicNodeVisual(visual);
    layer->setTopicNodeViewModel(viewModel);
    layer->setPartType(partType);
    layer->setNeedsDisplay();
    return layer;
}

// A shape model of another class gives null through the cast; partModel then gives null as well,
// and calculateFrame leaves the next frame as it was.
VLMTopicShapeModelBase *VLSGenericPartVisualLayer::shapeModel() const
{
    return m_topicNodeViewModel ? dynamic_cast<VLMTopicShapeModelBase *>(m_topicNodeViewModel->topicShapeModel().get())
                                : nullptr;
}

VLVPartsPlaceholder *VLSGenericPartVisualLayer::partModel() const
{
    VLMTopicShapeModelBase *shape = shapeModel();
    return shape ? shape->partModelForPartType(m_partType).get() : nullptr;
}

QPointF VLSGenericPartVisualLayer::absoluteLocation() const
{
    VLVMapVisualController *controller = m_topicNodeVisual ? m_topicNodeVisual->mapVisualController() : nullptr;
    if (!controller || !controller->viewModel() || !m_topicNodeViewModel)
        return QPointF();
    const auto layout = controller->viewModel()->latestLayout(m_topicNodeViewModel);
    return layout ? layout->absoluteLocation : QPointF();
}

double VLSGenericPartVisualLayer::topicOpacity() const
{
    VLDTopicNode *node = m_topicNodeViewModel ? m_topicNodeViewModel->topicNode() : nullptr;
    const auto view = node ? node->view() : nullptr;
    return view ? view->topicOpacity() : 1.0;
}

void VLSGenericPartVisualLayer::calculateFrame()
{
    VLVPartsPlaceholder *part = partModel();
    if (!part)
        return;
    const double s = layerScale();
    // With the topic at (100, 50) and a 16 by 16 part at (120, 10), the rectangle starts at (220,
    // 60).
    const QRectF rect((absoluteLocation() + part->location()) * s, part->size() * s);
    VLVMapVisualController *controller = m_topicNodeVisual ? m_topicNodeVisual->mapVisualController() : nullptr;
    const double zoom = controller ? controller->scaleFactor() : 1.0;
    // The alignment depends on the zoom: at 1.5 this transform turns a length of 16 into 24.
    const QTransform device = QTransform::fromScale(zoom, zoom);
    setNextFrame(VLMTopicConnectorModel::positionRectBetweenDevicePixels(rect, &device));
    establishTooltips();
}

// The second establishTooltips call matters when calculateFrame returns early for want of a part.
// With a part it runs twice, so an override has to replace its earlier rectangles instead of
// adding to them.
void VLSGenericPartVisualLayer::notifyLayoutInvalid()
{
    calculateFrame();
    establishTooltips();
    setNeedsDisplay();
}

void VLSGenericPartVisualLayer::notifyPositionChanged()
{
    calculateFrame();
    establishTooltips();
}

bool VLSGenericPartVisualLayer::hitTestWithPoint(const QPointF &point) const
{
    return frame().contains(point);
}

// QRectF counts a point on the edge as contained, but two rectangles that merely share an edge do
// not intersect.
bool VLSGenericPartVisualLayer::hitTestWithRect(const QRectF &rect) const
{
    return frame().intersects(rect);
}

// Tool tips go first, while an override can still reach the visual. Afterwards drawInContext
// paints nothing and addToolTipRect finds no canvas.
void VLSGenericPartVisualLayer::prepareForRemoval()
{
    removeTooltips();
    m_topicNodeVisual = nullptr;
}

void VLSGenericPartVisualLayer::drawSelf(QPainter *painter)
{
    Q_UNUSED(painter);
}

void VLSGenericPartVisualLayer::drawInContext(QPainter *painter)
{
    if (m_topicNodeVisual)
        drawSelf(painter);
}

qint64 VLSGenericPartVisualLayer::addToolTipRect(const QRectF &rect)
{
    // One counter serves all layers, atomic because canvases may live on different threads.
    // Counting up from 1 keeps tags apart from the negative NoToolTip.
    static std::atomic<qint64> nextTag{1};
    const qint64 tag = nextTag++;
    m_toolTipRects.append({tag, rect});
    VLVMapVisualController *controller = m_topicNodeVisual ? m_topicNodeVisual->mapVisualController() : nullptr;
    if (VLSCanvasView *canvas = controller ? controller->mapView() : nullptr) {
        m_toolTipCanvas = canvas;
        const QPointF centre = rect.center();
        // The callback holds this layer, hence the clean-up in the destructor. It asks for the
        // text at the rectangle's centre, not at the pointer.
        m_canvasToolTipTags.insert(
            tag, canvas->addToolTipRect(rect, nullptr, [this, tag, centre] { return stringForToolTip(tag, centre); }));
    }
    return tag;
}

void VLSGenericPartVisualLayer::removeToolTip(qint64 tag)
{
    m_toolTipRects.removeIf([tag](const ToolTipRect &each) { return each.tag == tag; });
    // take gives 0 for a tag that has no canvas registration, so removing a tag twice does nothing
    // the second time.
    const qint64 canvasTag = m_canvasToolTipTags.take(tag);
    if (canvasTag && m_toolTipCanvas)
        m_toolTipCanvas->removeToolTip(canvasTag);
}

QString VLSGenericPartVisualLayer::toolTipAtPoint(const QPointF &viewPoint) const
{
    // Where rectangles overlap, the one added first answers, even if its text is empty.
    for (const ToolTipRect &each : m_toolTipRects) {
        if (each.rect.contains(viewPoint))
            return stringForToolTip(each.tag, viewPoint);
    }
    return QString();
}

QString VLSGenericPartVisualLayer::stringForToolTip(qint64 tag, const QPointF &point) const
{
    Q_UNUSED(tag);
    Q_UNUSED(point);
    return QString();
}
