#include "output/VLOffscreenMapCanvas.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSOffscreenCanvasHost.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "foundation/VLCancellation.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"

#include <QBuffer>
#include <QGraphicsScene>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

VLOffscreenMapCanvas::VLOffscreenMapCanvas(const std::shared_ptr<VLDMap> &map, int drawingMode, bool renderBackground,
                                           int backgroundType, const QSizeF &fixedMapSize, Host host)
    : m_map(map), m_backgroundType(backgroundType)
{
    if (host == WidgetFreeHost) {
        m_offscreenHost = std::make_unique<VLSOffscreenCanvasHost>(drawingMode);
        m_offscreenHost->setFixedMapSize(fixedMapSize);
        m_host = m_offscreenHost.get();
    } else {
        m_controller = VLCanvasViewController::initWithNibName(QStringLiteral("VLSCanvasView"), true);
        m_controller->setDrawingMode(drawingMode);
        m_controller->setFixedMapSize(fixedMapSize);
        m_controller->loadView();
        // An image needs the whole map bound when the constructor returns:
        // only the window's canvas binds a large map from the event loop.
        m_controller->mapView()->setBindsLargeMapsInSlices(false);
        m_host = m_controller->mapView();
    }
    if (!map)
        return;
    m_selection = map->selectedTopicNodes();
    if (m_offscreenHost)
        m_offscreenHost->setMap(map);
    else
        m_controller->setRepresentedObject(map);
    VLVMapVisualController *visuals = m_host->mapVisualController();
    // A cancelled image job only takes the canvas apart.
    if (!visuals || vlIsAmbientWorkCancelled())
        return;
    visuals->viewModel()->setRenderBackground(renderBackground && backgroundType == MapBackground);
    visuals->viewModel()->setBackgroundType(backgroundType);
    visuals->viewModel()->setIsExecutedInBackground(false);
    visuals->setAnimationsDisabled(true);
    layoutAndResize();
}

VLOffscreenMapCanvas::~VLOffscreenMapCanvas()
{
    if (m_offscreenHost) {
        m_offscreenHost->setMap(nullptr);
        m_offscreenHost.reset();
    } else {
        m_controller->setDrawingMode(VLDrawingModeCanvas);
        m_controller->setRepresentedObject(nullptr);
        m_controller.reset();
    }
    if (m_map)
        m_map->replaceTopicNodeSelectionWithTopicNodes(m_selection);
}

void VLOffscreenMapCanvas::layoutAndResize()
{
    VLVMapVisualController *visuals = m_host->mapVisualController();
    if (!visuals || vlIsAmbientWorkCancelled())
        return;
    visuals->layoutSynchronously();
    if (vlIsAmbientWorkCancelled())
        return;
    visuals->updateCanvasSize();
}

void VLOffscreenMapCanvas::layoutSynchronouslyForcingImmediateProcessing()
{
    if (VLVMapVisualController *visuals = m_host->mapVisualController())
        visuals->layoutSynchronouslyForcingImmediateProcessing();
}

QRectF VLOffscreenMapCanvas::bounds() const
{
    if (!m_host->mapVisualController())
        return QRectF(0, 0, 40, 40);
    return QRectF(m_host->canvasBoundsOrigin(), m_host->canvasFrame().size() / m_host->viewScale());
}

void VLOffscreenMapCanvas::render(QPainter *painter, const QRectF &target) const
{
    painter->fillRect(target, m_backgroundType == BlackBackground ? Qt::black : Qt::white);
    if (QGraphicsScene *scene = m_host->mapScene())
        scene->render(painter, target, bounds(), Qt::IgnoreAspectRatio);
}

QByteArray VLOffscreenMapCanvas::pdfData(const QSizeF &page) const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Vellumar"));
        // One device unit per point, the page exactly as asked.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(page, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                         QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        const QSizeF drawn = size().scaled(page, Qt::KeepAspectRatio);
        render(&painter,
               QRectF(QPointF((page.width() - drawn.width()) / 2, (page.height() - drawn.height()) / 2), drawn));
    }
    // Cancelled work stopped drawing part-way: what it drew is thrown away.
    if (vlIsAmbientWorkCancelled())
        return QByteArray();
    return data;
}

QImage VLOffscreenMapCanvas::image(const QSize &pixels) const
{
    const QSize size =
        pixels.isEmpty() ? QSize(int(std::ceil(this->size().width())), int(std::ceil(this->size().height()))) : pixels;
    // Opaque: the base colour fills every pixel, so files need no alpha.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // Filled as memory: an antialiasing painter fills even a whole image
    // span by span, a large part of the drawing of a tall map.
    image.fill(m_backgroundType == BlackBackground ? Qt::black : Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QGraphicsScene *scene = m_host->mapScene();
    const QRectF source = bounds();
    if (scene && !source.isEmpty()) {
        // One scale both ways, the whole map fitting (a bitmap's side is a
        // whole number of pixels: what is left over, under a pixel, stays
        // background), so that layers can tell what they paint in pixels.
        const double scale = std::min(image.width() / source.width(), image.height() / source.height());
        // In square tiles, each drawing only what reaches into it: a
        // connector across much of a large map is then cut to the stretch
        // near the tile before it is stroked, where the whole of it would
        // be flattened and rasterised along its length at once.  Every tile
        // maps the map to the image alike, and each pixel belongs to one
        // tile, so the tiles meet seamlessly.
        for (int top = 0; top < image.height(); top += ImageTileSide) {
            for (int left = 0; left < image.width(); left += ImageTileSide) {
                const QRect tile = QRect(left, top, ImageTileSide, ImageTileSide) & image.rect();
                painter.resetTransform();
                painter.setClipRect(tile);
                painter.setTransform(QTransform::fromScale(scale, scale).translate(-source.left(), -source.top()));
                const QRectF from = painter.transform().inverted().mapRect(QRectF(tile));
                // The same rectangle on both sides: the scene adds no scale.
                scene->render(&painter, from, from, Qt::IgnoreAspectRatio);
            }
        }
    }
    painter.end();
    return image;
}
