/*
 * Paints a map's background in layers, each over the last. The host overload first gathers a
 * Request from the canvas and its visuals; the painting itself reads only that Request and the map
 * it points to. The Request does not own the map, so the caller must keep it alive until drawing
 * ends.
 */
#include "canvas/VLMapRenderer.h"

#include "canvas/VLSCanvasHost.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopicNode.h"
#include "styles/VLDColorSet.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

VLMapRenderer::Request VLMapRenderer::requestForMapView(const VLSCanvasHost *mapView)
{
    Request request;
    // Without a host the defaults stay: no map and empty bounds, which drawRect paints plain
    // white.
    if (!mapView)
        return request;
    request.map = mapView->map();
    request.bounds = mapView->canvasMapRect();
    request.viewScale = mapView->viewScale();
    request.drawingMode = mapView->drawingMode();
    VLVMapVisualController *visuals = mapView->mapVisualController();
    if (visuals && visuals->viewModel())
        request.renderBackground = visuals->viewModel()->renderBackground();
    if (visuals && request.map && request.map->rootTopicNode()) {
        if (VLVTopicNodeVisual *central = visuals->getTopicVisualForTopicNode(request.map->rootTopicNode().get())) {
            const auto layout = central->latestLayoutData();
            VLMTopicNodeViewModel *viewModel = central->topicNodeViewModel();
            // The shape's centre is relative to the topic, so the topic's location is added: (60,
            // 20) in a topic at (400, 300) gives (460, 320).
            if (layout && viewModel && viewModel->topicShapeModel())
                request.centralTopicCenter = viewModel->topicShapeModel()->center() + layout->absoluteLocation;
        }
    }
    return request;
}

void VLMapRenderer::drawRect(QPainter *painter, const QRectF &rect, const VLSCanvasHost *mapView)
{
    drawRect(painter, rect, requestForMapView(mapView));
}

void VLMapRenderer::drawRect(QPainter *painter, const QRectF &rect, const Request &request)
{
    if (!painter || !request.renderBackground)
        return;
    painter->save();
    painter->fillRect(rect, Qt::white);
    VLDMap *map = request.map;
    // Tested after the white fill, so a missing map still gives a white area.
    if (!map || request.bounds.isEmpty()) {
        painter->restore();
        return;
    }
    const auto colorSet = map->derivedColorSet();
    // Only what is asked for is painted; the fill's geometry stays that of
    // the whole canvas.
    painter->setClipRect(rect, Qt::IntersectClip);
    if (const auto brush = VLMFillBrush::fillBrushWithMap(map, colorSet)) {
        QPainterPath whole;
        whole.addRect(request.bounds);
        brush->applyToBezierPath(*painter, whole, request.centralTopicCenter, request.drawingMode);
    }

    if (map->drawsFill()) {
        const auto texture = map->textureImage();
        const double opacity = map->textureImageOpacity();
        const QImage image = texture && opacity > 0 ? texture->image() : QImage();
        const QSizeF tile = image.isNull() ? QSizeF() : QSizeF(image.size()) * map->textureImageScale();
        // Skips tiles under half a pixel: a 200-pixel image at scale 0.002 would be 0.4 wide.
        if (!image.isNull() && tile.width() >= 0.5 && tile.height() >= 0.5) {
            // The tiles keep their size at every zoom: they are laid in the
            // device's own (unzoomed) coordinates, in phase with the map's
            // origin, so that scrolling moves them with the map.
            const QTransform world = painter->worldTransform();
            // Mapped before resetTransform below, as the fill then works in device coordinates.
            const QRectF area = world.mapRect(rect.intersected(request.bounds));
            const QPointF phase =
                world.map(QPointF(0, 0))
                - QPointF(request.viewScale * tile.width() / 2, request.viewScale * tile.height() / 2);
            QBrush brush(
                image.scaled(tile.toSize().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            painter->resetTransform();
            painter->setBrushOrigin(phase);
            // Multiplied into the painter's own opacity, with the map's share capped at 1: 0.5 and
            // 0.8 give 0.4.
            painter->setOpacity(painter->opacity() * std::min(1.0, opacity));
            painter->fillRect(area, brush);
        }
    }
    // Undoes the clip, transform, brush origin and opacity together.
    painter->restore();
}
