/*
 * Paints the control pictures and dashed links around the canvas's focused topic. setLayerRect
 * places the item and keeps the rectangle and scale; at paint time drawInContext undoes that scale
 * and hands over to drawLayer. From there the indicator kind gets its lines from indicatorLines,
 * while the other kinds pass the matching controls to drawTopicControl. Focus and selection are
 * looked up anew on each paint, so a change of either needs a repaint, not an update of stored
 * data.
 */
#include "canvas/VLSTopicControlLayer.h"

#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicControl.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"

#include <QPainter>

#include <cmath>

namespace {
// Centre of a topic in layer coordinates: (location + shape centre) × scale.
bool topicControlLayerCentre(VLVMapVisualController *controller, const VLDTopicNode *node, QPointF *centre)
{
    // Returns false and leaves *centre untouched when the topic has no visual, layout or shape
    // yet. Otherwise a location of (100, 50) with shape centre (40, 10) at scale 2 gives (280,
    // 120).
    VLVTopicNodeVisual *visual = controller && node ? controller->getTopicVisualForTopicNode(node) : nullptr;
    VLMTopicNodeViewModel *viewModel = visual ? visual->topicNodeViewModel() : nullptr;
    const auto layout = visual ? visual->latestLayoutData() : std::nullopt;
    if (!viewModel || !layout || !viewModel->topicShapeModel())
        return false;
    *centre = (layout->absoluteLocation + viewModel->topicShapeModel()->center()) * controller->scaleFactor();
    return true;
}
} // namespace

VLSTopicControlLayer::VLSTopicControlLayer(VLSCanvasView *canvas, Kind kind) : m_canvas(canvas), m_kind(kind)
{
    setAnchorPoint(QPointF(0, 0));
    setName(QStringLiteral("topicControls%1").arg(int(kind)));
    // Controls take no events of their own: the canvas's mouse code hit
    // tests them.
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

VLSTopicControlLayer::~VLSTopicControlLayer() = default;

void VLSTopicControlLayer::setLayerRect(const QRectF &layerRect, double scale)
{
    m_layerRect = layerRect;
    // The scale is a divisor here and in drawInContext, so zero or a negative value becomes 1.
    m_scale = scale > 0 ? scale : 1;
    // Must come before the bounds change: the graphics scene needs the old rectangle to keep its
    // index right and to repaint the area being left.
    prepareGeometryChange();
    // Bounds start at the origin and the frame carries the position. A layer rectangle at (200,
    // 100) sized 60 by 20 at scale 2 gives bounds of 30 by 10 and a frame at (100, 50).
    setBounds(QRectF(QPointF(0, 0), layerRect.size() / m_scale));
    setFrame(QRectF(layerRect.topLeft() / m_scale, layerRect.size() / m_scale));
    update();
}

void VLSTopicControlLayer::drawInContext(QPainter *painter)
{
    painter->save();
    // Cancels the division made in setLayerRect, so drawing 60 layer units wide fills the 30 units
    // of the bounds.
    painter->scale(1 / m_scale, 1 / m_scale);
    drawLayer(m_canvas, this, painter);
    painter->restore();
}

void VLSTopicControlLayer::drawLayer(VLSCanvasView *canvas, const VLSTopicControlLayer *layer, QPainter *painter)
{
    VLDTopicNode *node = canvas ? canvas->currentFocussedTopicNode() : nullptr;
    VLVMapVisualController *controller = canvas ? canvas->mapVisualController() : nullptr;
    if (!node || !controller || !layer)
        return;
    if (layer->kind() == AttachedShapesIndicator) {
        const QList<IndicatorLine> lines = indicatorLines(canvas);
        if (lines.isEmpty())
            return;
        QRectF bounds;
        for (const IndicatorLine &line : lines) {
            // A line may run left or upwards, which gives a negative width or height; normalizing
            // makes the union correct.
            const QRectF piece = QRectF(line.from, line.to).normalized();
            bounds = bounds.isNull() ? piece : bounds.united(piece);
        }
        bounds.adjust(-1, -1, 1, 1);
        const QPointF offset = bounds.topLeft() - QPointF(1, 1);
        for (const IndicatorLine &line : lines) {
            painter->save();
            // Green marks a shape that the layout ignores, red one that it takes into account;
            // both are half transparent.
            QPen pen(line.ignoredInLayout ? QColor::fromRgbF(0, 1, 0, 0.5) : QColor::fromRgbF(1, 0, 0, 0.5), 2);
            pen.setDashPattern({6.0 / 2, 3.0 / 2}); // Qt counts dashes in pen widths
            pen.setDashOffset(0);
            // Square or round caps would lengthen each dash by 1 unit at both ends and shrink the
            // gap from 3 units to 1.
            pen.setCapStyle(Qt::FlatCap);
            painter->setPen(pen);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->drawLine(line.from - offset, line.to - offset);
            painter->restore();
        }
        return;
    }
    VLVTopicNodeVisual *visual = controller->getTopicVisualForTopicNode(node);
    if (!visual)
        return;
    const auto controls = visual->topicControls(); // a copy: drawing must not see the list change
    for (const auto &control : controls) {
        // Relies on Kind and VLSTopicControl::Position using the same numbers for the same side,
        // such as TopControls and Above, both 2. Renumbering one enum alone would put controls in
        // the wrong layer.
        if (control && control->position() == int(layer->kind()))
            drawTopicControl(canvas, *control, layer, painter);
    }
}

void VLSTopicControlLayer::drawTopicControl(VLSCanvasView *canvas, const VLSTopicControl &control,
                                            const VLSTopicControlLayer *layer, QPainter *painter)
{
    VLDTopicNode *node = canvas ? canvas->currentFocussedTopicNode() : nullptr;
    const auto view = node ? node->view() : nullptr;
    const bool selected = view && view->isSelected();
    // Moves the frame from layer coordinates to the layer's own origin. For a selected topic, a 16
    // by 16 frame at (50, 20) in a layer at (40, 10) becomes 15 by 15 at (10.5, 10.5). A node
    // without a view counts as unselected.
    const QRectF r =
        control.frameWhenSelected(selected).adjusted(0.5, 0.5, -0.5, -0.5).translated(-layer->layerRect().topLeft());
    const QImage image = control.image();
    if (image.isNull())
        return;
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // setOpacity replaces the painter's opacity instead of multiplying it, so a fade already set
    // there does not reach the picture.
    painter->setOpacity(1);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(r, image);
    painter->restore();
}

QList<VLSTopicControlLayer::IndicatorLine> VLSTopicControlLayer::indicatorLines(VLSCanvasView *canvas)
{
    QList<IndicatorLine> lines;
    VLDTopicNode *node = canvas ? canvas->currentFocussedTopicNode() : nullptr;
    VLVMapVisualController *controller = canvas ? canvas->mapVisualController() : nullptr;
    const auto view = node ? node->view() : nullptr;
    // Links need a selected topic, whereas controls are also drawn for an unselected one.
    if (!node || !controller || !view || !view->isSelected())
        return lines;
    QPointF centre;
    if (!topicControlLayerCentre(controller, node, &centre))
        return lines;
    // A shape shows only the link to its parent, even if it has attached shapes itself.
    if (node->isShape()) {
        QPointF parentCentre;
        const auto parent = node->parent();
        if (parent && topicControlLayerCentre(controller, parent.get(), &parentCentre))
            lines.append({centre, parentCentre, view->ignoreShapeInLayout()});
    } else if (node->hasAttachedShapes()) {
        for (const auto &shape : node->attachedShapes()) {
            QPointF shapeCentre;
            // A shape that cannot be located yet is skipped without losing the lines to the
            // others.
            if (!shape || !topicControlLayerCentre(controller, shape.get(), &shapeCentre))
                continue;
            const auto shapeView = shape->view();
            // The flag comes from the attached shape's view, not the focused topic's; without a
            // view the shape counts as part of the layout.
            lines.append({centre, shapeCentre, shapeView && shapeView->ignoreShapeInLayout()});
        }
    }
    return lines;
}
