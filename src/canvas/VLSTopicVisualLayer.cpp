#include "canvas/VLSTopicVisualLayer.h"

#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSConnectorTiles.h"
#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLTopicRenderer.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"
#include "foundation/VLVThickness.h"
#include "layers/VLPixelAlignmentHelper.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "shapes/VLVPartsArrays.h"
#include "shapes/VLVPartsPlaceholder.h"
#include "shapes/VLVRichTextModel.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionGraphicsItem>
#include <QThread>

#include <cmath>
#include <utility>
#include <vector>

VL_LOGGER(VLSTopicVisualLayer)

const QString VLSTopicVisualLayer::LayerReflectionException = QStringLiteral("LayerReflectionException");

bool VLSTopicVisualLayer::s_useTopicRenderer = true;

namespace {


// The rectangle (map units) with its origin and size on whole device pixels
// of a canvas at `scale`.
QRectF snapBetweenDevicePixels(const QRectF &rect, double scale)
{
    if (scale <= 0)
        return rect;
    const QRectF device(rect.topLeft() * scale, rect.size() * scale);
    const QRectF snapped =
        VLPixelAlignmentHelper::positionRectBetweenDevicePixels(device, static_cast<QPainter *>(nullptr));
    return QRectF(snapped.topLeft() / scale, snapped.size() / scale);
}

VLMTopicShapeModelBase *shapeModelOf(VLMTopicNodeViewModel *viewModel)
{
    return viewModel ? dynamic_cast<VLMTopicShapeModelBase *>(viewModel->topicShapeModel().get()) : nullptr;
}

// The topic's outline in topic coordinates; the shape rectangle for a shape
// model without one.
QPainterPath topicPathOf(VLMTopicNodeViewModel *viewModel)
{
    if (!viewModel || !viewModel->topicShapeModel())
        return QPainterPath();
    if (auto *shape = shapeModelOf(viewModel)) {
        QPainterPath path = shape->topicBezierPath();
        if (!path.isEmpty())
            return path;
    }
    QPainterPath path;
    path.addRect(viewModel->topicShapeModel()->shapeRect());
    return path;
}

std::shared_ptr<VLDTopicMapView> viewOf(VLMTopicNodeViewModel *viewModel)
{
    VLDTopicNode *node = viewModel ? viewModel->topicNode() : nullptr;
    return node ? node->view() : nullptr;
}

// Whether `rect` (the painter's coordinates) reaches the painter's device
// within its clip.  Errs on the side of yes.
bool reachesPaintedArea(QPainter *painter, const QRectF &rect)
{
    const QPaintDevice *device = painter->device();
    if (!device)
        return true;
    const QTransform &toDevice = painter->worldTransform();
    if (!toDevice.isInvertible())
        return true;
    // Device pixels, a hi-dpi image's included: the larger of its sizes.
    const double ratio = std::max(1.0, device->devicePixelRatioF());
    const QRectF deviceRect(0, 0, device->width() * ratio, device->height() * ratio);
    if (!toDevice.mapRect(rect).intersects(deviceRect))
        return false;
    return !painter->hasClipping() || painter->clipBoundingRect().intersects(rect);
}

} // namespace

// --- VLSTopicVisualLayer ------------------------------------------------------------------

VLSTopicVisualLayer::VLSTopicVisualLayer()
{
    setStrokeColor(Qt::black);
    setLineWidth(1);
}

struct VLSTopicVisualLayer::HostedConnectors
{
    QList<VLSTopicConnectorLayer *> connectors; // in the order they joined
    QRectF sceneBounds;                         // their union, scene coordinates
    bool stale = false;                         // changed since last asked
};

VLSTopicVisualLayer::~VLSTopicVisualLayer()
{
    if (m_hosted) {
        dropConnectorTiles();
        // The connectors outlive no host: they wait for their next one.
        for (VLSTopicConnectorLayer *connector : std::as_const(m_hosted->connectors))
            connector->setHost(nullptr);
        m_hosted.reset();
    }
    dropBitmap();
    if (m_reflection) {
        m_reflection->setTopicNodeVisual(nullptr);
        m_reflection->setTopicLayer(nullptr);
        if (m_visual && m_visual->mapVisualController() && m_visual->mapVisualController()->canvasHost())
            m_visual->mapVisualController()->canvasHost()->holderLayer()->removeSublayer(m_reflection);
        m_reflection->removeFromSuperlayer();
        delete m_reflection;
    }
}

void VLSTopicVisualLayer::setTopicNodeVisual(VLVTopicNodeVisual *visual)
{
    m_visual = visual;
}

VLLayer *VLSTopicVisualLayer::reflection() const
{
    return m_reflection;
}

double VLSTopicVisualLayer::scaleFactor() const
{
    return m_visual && m_visual->mapVisualController() ? m_visual->mapVisualController()->scaleFactor() : 1.0;
}

int VLSTopicVisualLayer::drawingMode() const
{
    VLVMapVisualController *controller = m_visual ? m_visual->mapVisualController() : nullptr;
    return controller && controller->canvasHost() ? controller->canvasHost()->drawingMode() : VLDrawingModeCanvas;
}

bool VLSTopicVisualLayer::isInLayerTree() const
{
    return rootLayerTag() != nullptr;
}

// --- Frames ----------------------------------------------------------------------------

QRectF VLSTopicVisualLayer::calculateFrame()
{
    VLDTopicNode *node = m_viewModel ? m_viewModel->topicNode() : nullptr;
    const auto view = viewOf(m_viewModel);
    const auto &geometry = m_viewModel ? m_viewModel->topicShapeModel() : nullptr;
    QRectF r;
    if (node && node->isCallout() && m_visual) {
        m_visual->updateCalloutPath();
        r = m_visual->calloutShapeRect();
    } else if (geometry) {
        r = geometry->shapeRect();
    }
    const bool stroke = view && view->drawsStroke();
    const double margin = stroke ? 6 + view->strokeWidth() / 2 : 6;
    r.adjust(-margin, -margin, margin, margin);
    if (view && view->drawsShadow()) {
        const double radius = view->shadowRadius();
        const QRectF shadow =
            r.adjusted(-radius, -radius, radius, radius).translated(view->shadowXOffset(), view->shadowYOffset());
        r = r.united(shadow);
    }
    const auto layout = m_visual ? m_visual->latestLayoutData() : std::nullopt;
    const QPointF location = layout ? layout->absoluteLocation : QPointF();
    const double s = scaleFactor();
    const QRectF frame = snapBetweenDevicePixels(r.translated(location), s);
    // Measured from the snapped frame, so that snapping moves the layer's
    // edge and never the topic drawn in it.
    m_offset = frame.topLeft() - location;
    m_sketch.reset();
    if (m_reflection) {
        QRectF reflection;
        if (auto *shape = shapeModelOf(m_viewModel)) {
            reflection = shape->calculatedRectForReflection();
        } else if (geometry) {
            // A shape model of another kind: its shape rectangle with the
            // stroke, moved below itself.
            reflection = geometry->shapeRect();
            if (stroke) {
                const double half = view->strokeWidth() / 2;
                reflection.adjust(-half, -half, half, half);
            }
            reflection.translate(0, reflection.height() + (view ? view->reflectionOffset() : 0));
        }
        setNextReflectionFrame(reflection.translated(location));
    }
    return frame;
}

void VLSTopicVisualLayer::updateFrameFromLayoutData()
{
    m_nextFrame = calculateFrame();
    if (frame() == QRectF()) {
        setFrame(m_nextFrame);
        if (m_reflection)
            m_reflection->setFrame(nextReflectionFrame());
    }
}

void VLSTopicVisualLayer::updateFrameOriginFromLayoutData()
{
    m_nextFrame = calculateFrame();
}

void VLSTopicVisualLayer::notifyFrameInvalid()
{
    updateFrameFromLayoutData();
    if (isInLayerTree())
        updateReflection();
    jumpToNextFrames();
}

void VLSTopicVisualLayer::notifyLayoutInvalid()
{
    updateFrameFromLayoutData();
    refreshShapeAppearance();
    setNeedsDisplay();
    if (isInLayerTree())
        updateReflection();
    updateTooltips();
}

void VLSTopicVisualLayer::notifyPositionChanged()
{
    VLDTopicNode *node = m_viewModel ? m_viewModel->topicNode() : nullptr;
    if (node && node->isCallout()) {
        notifyLayoutInvalid();
    } else {
        updateFrameOriginFromLayoutData();
        // A new shape (a first layout, a re-arranged part) keeps the outline
        // used at low detail current.
        refreshShapeAppearance();
    }
    updateTooltips();
}

void VLSTopicVisualLayer::jumpToNextFrames()
{
    if (!m_nextFrame.isNull() || frame().isNull())
        setFrame(m_nextFrame);
    if (m_reflection)
        m_reflection->setFrame(nextReflectionFrame());
}

void VLSTopicVisualLayer::refreshShapeAppearance()
{
    if (!m_viewModel)
        return;
    // Only the colours: the outline is made again where it is drawn, not
    // kept for every topic.  A topic without a fill of its own, or without an
    // outline, keeps a transparent colour for it: the map's background there
    // would hide it where it is drawn small.
    const auto view = viewOf(m_viewModel);
    VLDTopicNode *node = m_viewModel->topicNode();
    const int shapeType = view ? view->shapeType() : 0;
    const bool line = node && !node->isBoundary() && (shapeType == 2 || shapeType == 3);
    m_lineShape = line;
    QColor fill = Qt::transparent;
    if (view && view->drawsFill() && !line) {
        if (const auto brush = m_viewModel->fillBrush())
            fill = brush->averageNSColor();
    }
    setFillColor(fill.isValid() ? fill : QColor(Qt::transparent));
    QColor stroke = Qt::transparent;
    if (view && view->drawsStroke() && view->strokeWidth() > 0) {
        stroke = m_viewModel->outlineColor();
        if (!stroke.isValid())
            stroke = Qt::black;
    }
    setStrokeColor(stroke);
    setLineWidth(view ? std::max(0.0, view->strokeWidth()) : 1.0);
}

// --- Hit tests -------------------------------------------------------------------------------

QPointF VLSTopicVisualLayer::topicPointForLayerPoint(const QPointF &layerPoint) const
{
    return layerPoint / scaleFactor() - frame().topLeft() + m_offset;
}

QRectF VLSTopicVisualLayer::hitMainContentRect() const
{
    const auto &geometry = m_viewModel ? m_viewModel->topicShapeModel() : nullptr;
    QRectF m = geometry ? geometry->mainContentRect() : QRectF();
    const auto view = viewOf(m_viewModel);
    if (view && view->isSelected()) {
        // A selected topic is hit 3 screen units outside its content, where
        // its resize handles stand.
        const double grow = 3 / scaleFactor();
        m.adjust(-grow, -grow, grow, grow);
    }
    return m;
}

bool VLSTopicVisualLayer::hitTestWithPoint(const QPointF &layerPoint) const
{
    if (!m_viewModel || !m_visual)
        return false;
    const QRectF current = frame();
    const QPointF mapPoint = layerPoint / scaleFactor();
    if (!current.contains(mapPoint))
        return false;
    const QPointF p = topicPointForLayerPoint(layerPoint);
    if (hitMainContentRect().contains(p))
        return true;
    return topicPathOf(m_viewModel).contains(p);
}

bool VLSTopicVisualLayer::hitTestWithRect(const QRectF &layerRect) const
{
    if (!m_viewModel || !m_visual)
        return false;
    const double s = scaleFactor();
    const QRectF mapRect(layerRect.topLeft() / s, layerRect.size() / s);
    if (!mapRect.intersects(frame()))
        return false;
    const QRectF q(topicPointForLayerPoint(layerRect.topLeft()), mapRect.size());
    if (hitMainContentRect().intersects(q))
        return true;
    const auto &geometry = m_viewModel->topicShapeModel();
    if (!geometry)
        return false;
    const auto rectPolygon = VLPolygon::polygonWithRect(q);
    for (const auto &polygon : geometry->hitTestPolygons()) {
        if (polygon && VLGeometry::doPolygonsOverlap(polygon.get(), rectPolygon.get()))
            return true;
    }
    return false;
}

int VLSTopicVisualLayer::closenessToPoint(const QPointF &layerPoint, unsigned maximumDistance) const
{
    VLDTopicNode *node = m_viewModel ? m_viewModel->topicNode() : nullptr;
    if (!node || node->isHidden())
        return -1;
    const double n = maximumDistance;
    if (!frame().adjusted(-n, -n, n, n).contains(layerPoint / scaleFactor()))
        return -1;
    const QPointF p = topicPointForLayerPoint(layerPoint);
    if (hitMainContentRect().contains(p) || topicPathOf(m_viewModel).contains(p))
        return 0;
    // Everything below is in topic units: the polygons are, and so is the
    // maximum (the frame above was grown by it in map units).
    const auto &geometry = m_viewModel->topicShapeModel();
    std::shared_ptr<VLPolygon> outline;
    if (geometry) {
        const auto polygons = geometry->hitTestPolygons();
        if (!polygons.isEmpty())
            outline = polygons.first();
        else
            outline = VLPolygon::polygonWithRect(geometry->shapeRect());
    }
    if (!outline)
        return -1;
    for (unsigned i = 0; i < maximumDistance; ++i) {
        const auto inflated = outline->polygonInflatedBy(double(i), true);
        const auto path = inflated ? inflated->path() : nullptr;
        if (path && path->contains(p))
            return int(i);
    }
    return -1;
}

// --- Drawing ---------------------------------------------------------------------------------

void VLSTopicVisualLayer::dropBitmap()
{
    // Only a layer of the interactive canvas, on the main thread, ever has
    // one: off-screen layers on worker threads never touch the cache.
    if (m_hasBitmap) {
        VLSTopicBitmapCache::shared().remove(this);
        m_hasBitmap = false;
    }
}

void VLSTopicVisualLayer::setNeedsDisplay()
{
    m_needsDisplay = true;
    m_sketch.reset();
    dropBitmap();
    update();
    if (m_reflection)
        m_reflection->setNeedsDisplay();
}

void VLSTopicVisualLayer::setNeedsDisplayInRect(const QRectF &)
{
    // The bitmap is one picture: any part of it stale redraws all of it.
    setNeedsDisplay();
}

void VLSTopicVisualLayer::display()
{
    setNeedsDisplay();
    displayIfNeeded();
}

void VLSTopicVisualLayer::displayIfNeeded()
{
    if (!m_needsDisplay || !m_visual || drawingMode() != VLDrawingModeCanvas)
        return;
    VLVMapVisualController *controller = m_visual->mapVisualController();
    VLSCanvasView *view = controller ? controller->mapView() : nullptr;
    // Only a layer in sight gets its bitmap now; the others draw when they
    // come into view.
    if (!view || !isVisible() || !view->visibleRect().intersects(frame()))
        return;
    const double deviceScale = view->viewScale() * view->devicePixelRatioF();
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    // Paints nothing visible into the scratch image: only fills the cache.
    painter.setClipRect(QRectF(0, 0, 0, 0));
    paintFromBitmap(&painter, deviceScale);
}

void VLSTopicVisualLayer::drawPlaceholder(QPainter *painter, double scale)
{
    // The outline and fill; the topic renderer takes over from here.  The
    // outline in the layer's own coordinates: topic coordinates moved by the
    // offset of the frame's origin.
    if (!m_viewModel)
        return;
    const QPainterPath outline = topicPathOf(m_viewModel).translated(-m_offset);
    if (outline.isEmpty())
        return;
    painter->save();
    painter->scale(scale, scale);
    painter->setRenderHint(QPainter::Antialiasing);
    if (fillColor().isValid() && fillColor().alpha() > 0)
        painter->fillPath(outline, fillColor());
    if (strokeColor().isValid() && strokeColor().alpha() > 0 && lineWidth() > 0)
        painter->strokePath(outline, QPen(strokeColor(), lineWidth(), Qt::SolidLine, lineCap(), lineJoin()));
    painter->restore();
}

VLTopicRenderer::Request VLSTopicVisualLayer::rendererRequest() const
{
    VLTopicRenderer::Request request;
    request.viewModel = m_viewModel;
    request.offset = m_offset;
    request.scaleFactor = scaleFactor();
    request.drawingMode = drawingMode();
    request.forReflection = m_drawingForReflection;
    request.visual = m_visual;
    if (VLVMapVisualController *controller = m_visual ? m_visual->mapVisualController() : nullptr) {
        if (controller->canvasHost())
            request.hideTopicText =
                controller->canvasHost()->currentPrintInfo().value(QStringLiteral("hideTopicText")).toBool();
    }
    VLDTopicNode *node = m_viewModel ? m_viewModel->topicNode() : nullptr;
    VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
    if (document && document->mainWindowController()) {
        if (auto *presentation = document->mainWindowController()->presentationController())
            request.presentationLocked = presentation->isRunningPresentation() && presentation->presentationMode() != 2;
    }
    return request;
}

void VLSTopicVisualLayer::drawSelf(QPainter *painter)
{
    if (!m_visual || !m_viewModel)
        return;
    painter->save();
    const auto view = viewOf(m_viewModel);
    const double opacity = view ? view->topicOpacity() : 1.0;
    if (opacity < 1)
        painter->setOpacity(painter->opacity() * std::max(0.0, opacity));
    if (s_useTopicRenderer)
        VLTopicRenderer::sharedRenderer()->drawVisible(painter, rendererRequest());
    else
        drawPlaceholder(painter, scaleFactor());
    painter->restore();
}

bool VLSTopicVisualLayer::paintFromBitmap(QPainter *painter, double deviceScale)
{
    auto &cache = VLSTopicBitmapCache::shared();
    const QSizeF size = m_nextFrame.isEmpty() ? bounds().size() : m_nextFrame.size();
    const QSize pixels(int(std::ceil(size.width() * deviceScale)), int(std::ceil(size.height() * deviceScale)));
    if (pixels.isEmpty() || pixels.width() > VLSTopicBitmapCache::MaximumSide
        || pixels.height() > VLSTopicBitmapCache::MaximumSide)
        return false;
    const VLSTopicBitmapCache::Entry *entry = cache.find(this);
    QImage image;
    if (entry && !m_needsDisplay && qFuzzyCompare(entry->deviceScale, deviceScale) && entry->size == size) {
        image = entry->image;
    } else {
        if (!m_visual) // prepared for removal: only what was drawn before
            return true;
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter picture(&image);
        picture.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        const double toPixels = deviceScale / scaleFactor();
        picture.scale(toPixels, toPixels);
        drawSelf(&picture);
        picture.end();
        ++m_bitmapDrawCount;
        m_needsDisplay = false;
        m_hasBitmap = cache.insert(this, VLSTopicBitmapCache::Entry{image, deviceScale, size, QPointF()});
    }
    const QRectF target = bounds();
    const bool exact = std::abs(target.width() * deviceScale - image.width()) < 0.5
                       && std::abs(target.height() * deviceScale - image.height()) < 0.5;
    // A copy pixel for pixel needs no filtering (nor the state saved for it).
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    if (smooth == exact)
        painter->setRenderHint(QPainter::SmoothPixmapTransform, !exact);
    painter->drawImage(target, image);
    if (smooth == exact)
        painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    return true;
}

void VLSTopicVisualLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // A cancelled image job draws nothing more.
    if (vlmIsAmbientWorkCancelled())
        return;
    // The connectors to the children first, below the topic.
    // (Unless the canvas's connector tiles drew them, below every topic.)
    if (m_hosted && !VLSConnectorTiles::drawsConnectorsOf(this))
        paintHostedConnectors(painter);
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    const QRectF b = bounds();
    if (lod * std::max(b.width(), b.height()) < 1)
        return;
    if (drawsSketchAt(lod)) {
        drawSketch(painter, lod);
        return;
    }
    const bool raster = painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster;
    if (raster && drawingMode() == VLDrawingModeCanvas) {
        // The item is painted for its connectors too: a topic itself out of
        // the painted area makes no bitmap.
        if (!reachesPaintedArea(painter, b))
            return;
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        if (paintFromBitmap(painter, lod * ratio))
            return;
    }
    if (!m_visual)
        return;
    // Vectors: off screen, or a topic too large for a bitmap (only the
    // exposed part reaches the device).
    painter->save();
    const double s = scaleFactor();
    painter->scale(1 / s, 1 / s);
    drawSelf(painter);
    painter->restore();
}

// --- Far out ---------------------------------------------------------------------------------

bool VLSTopicVisualLayer::drawsSketchAt(double lod) const
{
    if (lod >= SketchLevelOfDetail)
        return false;
    // Only a title large enough to read keeps the full drawing: a topic
    // without one (the visual answers 1000) is its sketch too.
    const double textSize = m_visual && m_visual->hasTextPart() ? m_visual->minimumTextSizeOnTopic() : 0;
    return textSize * lod < MinimumReadableTextPixels;
}

QRectF VLSTopicVisualLayer::sketchShapeRect() const
{
    return topicPathOf(m_viewModel).boundingRect().translated(-m_offset);
}

QVector<QRectF> VLSTopicVisualLayer::sketchTextLines() const
{
    QVector<QRectF> lines;
    auto *shape = shapeModelOf(m_viewModel);
    auto *text =
        shape ? dynamic_cast<VLVRichTextModel *>(shape->partModelForPartType(VLVPartType::Text).get()) : nullptr;
    if (!text || !text->providesTextStorage() || text->textLength() == 0)
        return lines;
    // The text's area as the renderer lays the title out in it.
    const VLVThickness &margin = text->contentMargin();
    const QRectF frame = text->frame();
    const QRectF area(frame.x() + margin.left(), frame.y() + margin.top(),
                      frame.width() - margin.left() - margin.right(), frame.height() - margin.top() - margin.bottom());
    if (area.width() <= 0 || area.height() <= 0)
        return lines;
    const int count = std::max(1, text->lineCount());
    const double pitch = area.height() / count;
    for (int i = 0; i < count; ++i)
        lines.append(QRectF(area.x(), area.y() + pitch * (i + 0.2), area.width(), pitch * 0.6).translated(-m_offset));
    return lines;
}

const VLSTopicVisualLayer::Sketch &VLSTopicVisualLayer::sketch() const
{
    if (!m_sketch) {
        m_sketch = std::make_unique<Sketch>();
        m_sketch->outline = topicPathOf(m_viewModel).translated(-m_offset);
        // A rectangle (five elements, the last closing it, on axis-parallel
        // edges) is drawn as one.
        const QPainterPath &o = m_sketch->outline;
        if (o.elementCount() == 5) {
            const QRectF box = o.boundingRect();
            bool onEdges = true;
            for (int i = 0; i < 5 && onEdges; ++i) {
                const QPainterPath::Element e = o.elementAt(i);
                onEdges = (e.isMoveTo() || e.isLineTo())
                          && (qFuzzyCompare(e.x, box.left()) || qFuzzyCompare(e.x, box.right()))
                          && (qFuzzyCompare(e.y, box.top()) || qFuzzyCompare(e.y, box.bottom()));
            }
            if (onEdges)
                m_sketch->rect = box;
        }
        m_sketch->lines = sketchTextLines();
        const auto view = viewOf(m_viewModel);
        m_sketch->opacity = view ? std::max(0.0, view->topicOpacity()) : 1.0;
    }
    return *m_sketch;
}

void VLSTopicVisualLayer::drawSketch(QPainter *painter, double lod) const
{
    if (!m_viewModel)
        return;
    const Sketch &drawn = sketch();
    // Whatever is drawn is at least a device pixel across.
    const double pixel = lod > 0 ? 1 / lod : 1;
    painter->save();
    if (drawn.opacity < 1)
        painter->setOpacity(painter->opacity() * drawn.opacity);
    const bool fill = !m_lineShape && fillColor().isValid() && fillColor().alpha() > 0;
    const bool stroke = strokeColor().isValid() && strokeColor().alpha() > 0;
    // An outline of a pixel or two is drawn with a cosmetic pen, which needs
    // no stroker: most of a frame far out.
    QPen pen(Qt::NoPen);
    if (stroke) {
        const double width = lineWidth() * lod < 1.5 ? 0 : lineWidth();
        pen = QPen(strokeColor(), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    }
    painter->setPen(pen);
    painter->setBrush(fill ? QBrush(fillColor()) : QBrush());
    // Straight edges a pixel or so wide need no smoothing, which costs more
    // than the drawing; only a curved closed outline keeps it.
    const bool smooth = drawn.rect.isNull() && fill;
    if (painter->testRenderHint(QPainter::Antialiasing) != smooth)
        painter->setRenderHint(QPainter::Antialiasing, smooth);
    if (fill || stroke) {
        if (!drawn.rect.isNull())
            painter->drawRect(drawn.rect);
        else
            painter->drawPath(drawn.outline);
    }
    if (!drawn.lines.isEmpty()) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(sketchTextColor());
        for (const QRectF &line : drawn.lines)
            painter->drawRect(QRectF(line.x(), line.y(), line.width(), std::max(line.height(), pixel)));
    }
    painter->restore();
}

// --- Hosted connectors ----------------------------------------------------------------------

void VLSTopicVisualLayer::addHostedConnector(VLSTopicConnectorLayer *connector)
{
    if (!connector || connector->host() == this)
        return;
    // One host at a time.
    if (VLSTopicVisualLayer *former = connector->host())
        former->removeHostedConnector(connector);
    if (!m_hosted)
        m_hosted = std::make_unique<HostedConnectors>();
    m_hosted->connectors.append(connector);
    connector->setHost(this);
    hostedConnectorGeometryChanged();
}

void VLSTopicVisualLayer::removeHostedConnector(VLSTopicConnectorLayer *connector)
{
    if (!m_hosted || !m_hosted->connectors.contains(connector))
        return;
    m_hosted->connectors.removeOne(connector);
    connector->setHost(nullptr);
    hostedConnectorGeometryChanged();
    if (m_hosted->connectors.isEmpty())
        m_hosted.reset();
}

QList<VLSTopicConnectorLayer *> VLSTopicVisualLayer::hostedConnectors() const
{
    return m_hosted ? m_hosted->connectors : QList<VLSTopicConnectorLayer *>();
}

void VLSTopicVisualLayer::hostedConnectorGeometryChanged()
{
    if (!m_hosted)
        return;
    // Called after the change.  The scene's index drops the item by the
    // rectangle it indexed it with and repaints what was painted, so once per
    // change of the union is enough: the union is taken anew when the scene
    // next asks for the bounding rectangle.
    if (!m_hosted->stale) {
        dropConnectorTiles();
        prepareGeometryChange();
        m_hosted->stale = true;
    }
}

void VLSTopicVisualLayer::dropConnectorTiles() const
{
    // The connectors as last drawn into the canvas's tiles: the union taken
    // when the scene last asked (while stale, that was dropped already and no
    // tile was drawn since).
    if (m_hosted && !m_hosted->stale && !m_hosted->sceneBounds.isNull() && scene())
        VLSConnectorTiles::invalidate(scene(), m_hosted->sceneBounds);
}

QVariant VLSTopicVisualLayer::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemOpacityHasChanged) {
        // The reflection and the part layers (badges, task panel) are
        // siblings in the flat layer tree, not children: they take the
        // topic's opacity however it is set, by the animations too.
        const double opacity = value.toDouble();
        if (m_reflection)
            m_reflection->setOpacity(opacity);
        if (m_visual) {
            for (VLLayer *part : m_visual->outsidePartsLayers())
                part->setOpacity(opacity);
        }
    }
    if (m_hosted) {
        switch (change) {
        case ItemSceneChange:
        case ItemSceneHasChanged:
            dropConnectorTiles();
            break;
        case ItemVisibleChange:
            // The scene's drawing reports an unchanged visibility too.
            if (value.toBool() != isVisible())
                dropConnectorTiles();
            break;
        case ItemOpacityChange:
            // Only a host that shows fully has its connectors in tiles.
            if ((opacity() < 1.0) != (value.toDouble() < 1.0))
                dropConnectorTiles();
            break;
        default:
            break;
        }
    }
    return VLCAShapeLayer::itemChange(change, value);
}

void VLSTopicVisualLayer::hostedConnectorNeedsDisplay(VLSTopicConnectorLayer *connector)
{
    if (connector && scene()) {
        VLSConnectorTiles::invalidate(scene(), connector->sceneBoundingRect());
        update(mapRectFromScene(connector->sceneBoundingRect()));
    }
}

QRectF VLSTopicVisualLayer::boundingRect() const
{
    const QRectF own = bounds();
    if (!m_hosted)
        return own;
    if (m_hosted->stale) {
        QRectF united;
        for (const VLSTopicConnectorLayer *connector : std::as_const(m_hosted->connectors)) {
            if (!connector->bounds().isNull())
                united =
                    united.isNull() ? connector->sceneBoundingRect() : united.united(connector->sceneBoundingRect());
        }
        m_hosted->sceneBounds = united;
        m_hosted->stale = false;
        // Tiles drawn before the change lack the connectors where they are now.
        if (!united.isNull() && scene())
            VLSConnectorTiles::invalidate(scene(), united);
    }
    if (m_hosted->sceneBounds.isNull())
        return own;
    // A top-level item that is only moved (the usual case) maps by its position.
    if (!parentItem() && transform().isIdentity() && scale() == 1 && rotation() == 0)
        return own.united(m_hosted->sceneBounds.translated(-pos()));
    return own.united(mapRectFromScene(m_hosted->sceneBounds));
}

QPainterPath VLSTopicVisualLayer::shape() const
{
    QPainterPath path;
    path.addRect(bounds());
    return path;
}

void VLSTopicVisualLayer::paintHostedConnectors(QPainter *painter)
{
    // Bitmaps on the interactive canvas only, as for the topic itself.
    const bool raster = painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster;
    VLSTopicConnectorLayer::drawConnectorsOfHost(painter, this, m_hosted->connectors,
                                                 raster && drawingMode() == VLDrawingModeCanvas);
}

void VLSTopicVisualLayer::setZPosition(double zPosition)
{
    VLCAShapeLayer::setZPosition(zPosition);
    if (m_reflection)
        m_reflection->setZPosition(zPosition);
}


// --- Reflection ------------------------------------------------------------------------------

void VLSTopicVisualLayer::updateReflection()
{
    const auto view = viewOf(m_viewModel);
    VLVMapVisualController *controller = m_visual ? m_visual->mapVisualController() : nullptr;
    VLSCanvasLayer *holder = controller && controller->canvasHost() ? controller->canvasHost()->holderLayer() : nullptr;
    if (!view || !view->drawsReflection()) {
        if (m_reflection) {
            if (holder)
                holder->removeSublayer(m_reflection);
            m_reflection->removeFromSuperlayer();
            delete m_reflection;
            m_reflection = nullptr;
        }
        return;
    }
    if (m_reflection)
        return;
    if (!isInLayerTree() || !holder)
        throw VLException(LayerReflectionException,
                          QStringLiteral("Trying to add a reflection to a layer that has no parent layer"));
    auto *reflection = new VLSReflectionLayer();
    reflection->setTopicNodeVisual(m_visual);
    reflection->setTopicLayer(this);
    reflection->setZPosition(zPosition());
    reflection->setOpacity(opacity());
    m_reflection = reflection;
    calculateFrame(); // sets nextReflectionFrame
    reflection->setFrame(nextReflectionFrame());
    holder->insertSublayerBelow(reflection, this);
    reflection->display();
}

void VLSTopicVisualLayer::displayLayer(VLLayer *layer)
{
    if (layer != m_reflection) {
        VLLogError(QStringLiteral("Asking topic visual layer to draw an unknown layer %1")
                       .arg(layer ? layer->name() : QStringLiteral("(null)")));
        return;
    }
    m_reflection->display();
}

QImage VLSTopicVisualLayer::reflectionImage(double deviceScale)
{
    const auto view = viewOf(m_viewModel);
    if (!m_visual || !view || !isInLayerTree() || view->reflectionHeight() == 0 || deviceScale <= 0)
        return QImage();
    const auto &geometry = m_viewModel->topicShapeModel();
    if (!geometry)
        return QImage();
    const double s = scaleFactor();
    const double toPixels = deviceScale / s; // pixels per layer unit
    const QSizeF fullSize = m_nextFrame.size() * s;
    const QSize fullPixels(int(std::ceil(fullSize.width() * toPixels)), int(std::ceil(fullSize.height() * toPixels)));
    const QSizeF sourceSize = nextReflectionFrame().size() * s;
    if (fullPixels.isEmpty() || sourceSize.isEmpty() || fullPixels.width() > VLSTopicBitmapCache::MaximumSide
        || fullPixels.height() > VLSTopicBitmapCache::MaximumSide)
        return QImage();

    QImage full(fullPixels, QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    {
        QPainter painter(&full);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.scale(toPixels, toPixels);
        m_drawingForReflection = true;
        drawSelf(&painter);
        m_drawingForReflection = false;
    }

    // The stroked shape's outer edge, measured from the left and from the
    // bottom of the topic's picture (layer units).
    const QRectF shape = geometry->shapeRect();
    const double h = view->drawsStroke() ? view->strokeWidth() * s / 2 : 0;
    const double x = (shape.x() - m_offset.x()) * s - h;
    const double fromBottom = view->drawsShadow()
                                  ? (6 + std::max(0.0, view->shadowRadius() + view->shadowYOffset())) * s
                                  : (shape.y() - m_offset.y()) * s - h;
    const QRectF source(x, fullSize.height() - fromBottom - sourceSize.height(), sourceSize.width(),
                        sourceSize.height());
    const QRect sourcePixels = QRectF(source.topLeft() * toPixels, source.size() * toPixels).toAlignedRect();
    if (sourcePixels.isEmpty())
        return QImage();

    // The part mirrored upside down, at the reflection's opacity …
    const QImage part = full.copy(sourcePixels).mirrored(false, true);
    QImage mirrored(sourcePixels.size(), QImage::Format_ARGB32_Premultiplied);
    mirrored.fill(Qt::transparent);
    {
        QPainter painter(&mirrored);
        painter.setOpacity(std::clamp(view->reflectionOpacity(), 0.0, 1.0));
        painter.drawImage(0, 0, part);
    }
    // … kept where a mask that grows from clear (next to the topic) to
    // opaque (at reflectionHeight of the way down) is still clear.
    QImage result(sourcePixels.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        QLinearGradient mask(0, 0, 0, result.height());
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(std::clamp(view->reflectionHeight(), 0.0, 1.0), Qt::black);
        painter.fillRect(result.rect(), mask);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOut);
        painter.drawImage(0, 0, mirrored);
    }
    return result;
}

// --- Tool tips -------------------------------------------------------------------------------

namespace {

bool showsToolTips(VLMTopicNodeViewModel *viewModel)
{
    VLDTopicNode *node = viewModel ? viewModel->topicNode() : nullptr;
    VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
    if (!document)
        return false;
    const int type = document->documentType();
    return type == VLPersistentDocument::InteractiveDocumentType
           || type == VLPersistentDocument::ThemeEditorDocumentType;
}

// The tooltip updates asked for while an event is handled, carried out
// together after it.  A queued call each, made to its visual, would leave
// every visual of a map just drawn with calls still waiting, and a visual
// going with calls waiting has Qt search the whole queue for them: closing a
// large map right after it appeared took time growing with the square of
// its topics.
class VLSTopicTooltipQueue
{
public:
    using Update = std::pair<QPointer<VLVTopicNodeVisual>, std::weak_ptr<VLVPartsPlaceholder>>;

    static void add(VLVTopicNodeVisual *visual, const std::shared_ptr<VLVPartsPlaceholder> &part)
    {
        // The queue is the main thread's, where the window's canvases live:
        // a canvas drawn on another thread (an image being made) shows no
        // tool tips, and its thread never runs a queued call anyway.
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return;
        VLSTopicTooltipQueue &queue = shared();
        queue.m_updates.emplace_back(visual, part);
        if (queue.m_posted)
            return;
        queue.m_posted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { shared().run(); }, Qt::QueuedConnection);
    }

private:
    static VLSTopicTooltipQueue &shared()
    {
        static VLSTopicTooltipQueue queue;
        return queue;
    }

    void run()
    {
        m_posted = false;
        // Updates asked for by these wait for the next round.
        const std::vector<Update> updates = std::exchange(m_updates, {});
        for (const auto &[visual, weakPart] : updates) {
            const auto part = weakPart.lock();
            if (visual && part)
                if (VLSTopicVisualLayer *layer = visual->topicShapeLayer())
                    layer->reallyUpdateTooltipForPartModel(part);
        }
    }

    std::vector<Update> m_updates;
    bool m_posted = false;
};

} // namespace

void VLSTopicVisualLayer::updateTooltips()
{
    auto *shape = shapeModelOf(m_viewModel);
    if (!shape || !showsToolTips(m_viewModel))
        return;
    for (const int type : VLVPartsArrays::mainRectParts())
        updateTooltipForPartModel(shape->partModelForPartType(type));
}

void VLSTopicVisualLayer::updateTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part)
{
    if (!part || !m_visual)
        return;
    VLDTopicNode *node = m_viewModel ? m_viewModel->topicNode() : nullptr;
    VLPersistentDocument *document = node ? node->persistentDocument() : nullptr;
    if (document && document->isAboutToBeSaved())
        return;
    // After the current event: the part's frame is final by then.  Dropped
    // when the visual goes first.
    VLSTopicTooltipQueue::add(m_visual, part);
}

void VLSTopicVisualLayer::reallyUpdateTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part)
{
    VLVMapVisualController *controller = m_visual ? m_visual->mapVisualController() : nullptr;
    VLSCanvasView *view = controller ? controller->mapView() : nullptr;
    if (!part || !view)
        return;
    if (part->tooltipTag() != VLVPartsPlaceholder::NoToolTipTag) {
        view->removeToolTip(part->tooltipTag());
        part->setTooltipTag(VLVPartsPlaceholder::NoToolTipTag);
    }
    if (part->tooltipString().isEmpty())
        return;
    const auto layout = m_visual->latestLayoutData();
    const QPointF location = layout ? layout->absoluteLocation : QPointF();
    std::weak_ptr<VLVPartsPlaceholder> weakPart = part;
    const qint64 tag =
        view->addToolTipRect(part->boundsWithMarginApplied().translated(location), part.get(), [weakPart] {
            const auto owner = weakPart.lock();
            return owner ? owner->stringForToolTip() : QString();
        });
    part->setTooltipTag(tag);
}

void VLSTopicVisualLayer::removeTooltips()
{
    auto *shape = shapeModelOf(m_viewModel);
    if (!shape)
        return;
    for (const int type : VLVPartsArrays::mainRectParts())
        removeTooltipForPartModel(shape->partModelForPartType(type));
}

void VLSTopicVisualLayer::removeTooltipForPartModel(const std::shared_ptr<VLVPartsPlaceholder> &part)
{
    if (!part || part->tooltipTag() == VLVPartsPlaceholder::NoToolTipTag)
        return;
    VLVMapVisualController *controller = m_visual ? m_visual->mapVisualController() : nullptr;
    if (VLSCanvasView *view = controller ? controller->mapView() : nullptr)
        view->removeToolTip(part->tooltipTag());
    part->setTooltipTag(VLVPartsPlaceholder::NoToolTipTag);
}

VLSTopicVisualLayer::Rare &VLSTopicVisualLayer::rare()
{
    if (!m_rare)
        m_rare = std::make_unique<Rare>();
    return *m_rare;
}

void VLSTopicVisualLayer::setNextReflectionFrame(const QRectF &frame)
{
    if (m_rare || !frame.isNull())
        rare().nextReflectionFrame = frame;
}

// --- Removal ---------------------------------------------------------------------------------

void VLSTopicVisualLayer::prepareForRemoval(bool keepsParent)
{
    VLDTopicNode *node = m_viewModel && keepsParent ? m_viewModel->topicNode() : nullptr;
    if (node) {
        if (const auto parent = node->parent())
            rare().storedParentObjectId = parent->objectIdentifier();
    }
    removeTooltips();
    if (m_reflection)
        m_reflection->setTopicNodeVisual(nullptr);
    m_visual = nullptr;
    m_viewModel = nullptr;
}

// --- VLSReflectionLayer ----------------------------------------------------------------------

VLSReflectionLayer::VLSReflectionLayer() = default;

VLSReflectionLayer::~VLSReflectionLayer()
{
    if (m_hasBitmap)
        VLSTopicBitmapCache::shared().remove(this);
}

void VLSReflectionLayer::setNeedsDisplay()
{
    if (m_hasBitmap) {
        VLSTopicBitmapCache::shared().remove(this);
        m_hasBitmap = false;
    }
    update();
}

void VLSReflectionLayer::display()
{
    setNeedsDisplay();
}

void VLSReflectionLayer::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(painter->worldTransform());
    const QRectF b = bounds();
    if (lod < 0.3 || lod * std::max(b.width(), b.height()) < 1)
        return;
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const double deviceScale = lod * ratio;
    const bool onCanvas =
        m_topicLayer && m_topicLayer->topicNodeVisual() && m_topicLayer->topicNodeVisual()->mapVisualController()
        && m_topicLayer->topicNodeVisual()->mapVisualController()->canvasHost()
        && m_topicLayer->topicNodeVisual()->mapVisualController()->canvasHost()->drawingMode() == VLDrawingModeCanvas;
    auto &cache = VLSTopicBitmapCache::shared();
    QImage image;
    const VLSTopicBitmapCache::Entry *entry = onCanvas ? cache.find(this) : nullptr;
    if (entry && qFuzzyCompare(entry->deviceScale, deviceScale) && entry->size == b.size()) {
        image = entry->image;
    } else if (m_topicLayer && m_visual) {
        image = m_topicLayer->reflectionImage(deviceScale);
        if (onCanvas && !image.isNull())
            m_hasBitmap = cache.insert(this, VLSTopicBitmapCache::Entry{image, deviceScale, b.size(), QPointF()});
    }
    if (image.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(b, image);
    painter->restore();
}
