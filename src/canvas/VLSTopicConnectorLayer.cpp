#include "canvas/VLSTopicConnectorLayer.h"

#include "foundation/VLPathElement.h"

#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicConnectorProtocol.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "shapes/VLMTopicConnectorModel.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "styles/VLDColorSet.h"
#include "styles/VLThemedColor.h"

#if __has_include("canvas/VLTopicRenderer.h")
#include "canvas/VLTopicRenderer.h"
#define VL_CONNECTOR_HAS_TOPIC_RENDERER 1
#endif

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

VL_LOGGER(VLSTopicConnectorLayer)

namespace {

std::shared_ptr<VLDTopicMapView> connectorLayerViewOf(VLMTopicNodeViewModel *viewModel)
{
    VLDTopicNode *node = viewModel ? viewModel->topicNode() : nullptr;
    return node ? node->view() : nullptr;
}

bool isRadialCurve(const VLDTopicMapView *parentView)
{
    return parentView && parentView->layoutMode() == 1 && parentView->childrenConnectionType() == 2;
}

// The parent's connection id for the child, from the parent's latest layout.
int connectorStartConnectionId(VLMTopicNodeViewModel *parent, VLMTopicNodeViewModel *child, int parentOrientation)
{
    const auto *parentData = dynamic_cast<const VLMLayoutData *>(parent->latestLayoutData().get());
    const auto *childData = dynamic_cast<const VLMLayoutData *>(child->latestLayoutData().get());
    if (parentData && childData)
        return parentData->getStartConnectionIDForChild(childData);
    return VLMTopicShapeModelBase::getConnectionIDFromLayoutOrientation(parentOrientation);
}

// The path as a painter path (packed from it to be kept).
QPainterPath connectorPainterPath(const VLCGPath &path)
{
    int count = 0;
    for (const VLCGPath::Element &e : path.elements())
        count += e.type == VLCGPath::AddCurveToPoint || e.type == VLCGPath::AddQuadCurveToPoint ? 3 : 1;
    QPainterPath result;
    result.reserve(count);
    for (const VLCGPath::Element &e : path.elements()) {
        switch (e.type) {
        case VLCGPath::MoveToPoint:
            result.moveTo(e.points[0]);
            break;
        case VLCGPath::AddLineToPoint:
            result.lineTo(e.points[0]);
            break;
        case VLCGPath::AddQuadCurveToPoint:
            result.quadTo(e.points[0], e.points[1]);
            break;
        case VLCGPath::AddCurveToPoint:
            result.cubicTo(e.points[0], e.points[1], e.points[2]);
            break;
        case VLCGPath::CloseSubpath:
            result.closeSubpath();
            break;
        default:
            break;
        }
    }
    return result;
}

// The painter path back as a path of elements (quadratic curves come back
// as the cubic ones the painter path holds).
VLCGPath connectorCGPath(const QPainterPath &path)
{
    VLCGPath result;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element &e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            result.moveTo(e);
            break;
        case QPainterPath::LineToElement:
            result.lineTo(e);
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < path.elementCount()) {
                result.curveTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
                i += 2;
            }
            break;
        default:
            break;
        }
    }
    return result;
}

} // namespace

VLSTopicConnectorLayer::VLSTopicConnectorLayer() = default;

VLSTopicConnectorLayer::~VLSTopicConnectorLayer()
{
    dropBitmap();
    attachToHost(nullptr);
}

void VLSTopicConnectorLayer::attachToHost(VLSTopicVisualLayer *host)
{
    if (m_host == host)
        return;
    if (m_host)
        m_host->removeHostedConnector(this);
    if (host)
        host->addHostedConnector(this);
}

void VLSTopicConnectorLayer::dropBitmap()
{
    if (m_hasBitmap) {
        VLSTopicBitmapCache::shared().remove(this);
        m_hasBitmap = false;
    }
}

void VLSTopicConnectorLayer::hostNeedsDisplay(bool geometry)
{
    // Whatever changed, the bitmap no longer shows it.
    dropBitmap();
    if (!m_host)
        return;
    if (geometry)
        m_host->hostedConnectorGeometryChanged();
    else
        m_host->hostedConnectorNeedsDisplay(this);
}

// --- What is shown -----------------------------------------------------------------------------

// --- Packed paths ------------------------------------------------------------------------------

namespace {
// The layout: the count (padded to 8 bytes), one type byte per element
// (padded to 8), then x and y of each element.
constexpr size_t packedHeaderBytes = 8;
size_t packedTypesBytes(int count)
{
    return (size_t(count) + 7) / 8 * 8;
}
} // namespace

VLSPackedPath::VLSPackedPath(const QPainterPath &path)
{
    const int count = path.elementCount();
    if (count == 0)
        return;
    const size_t typesBytes = packedTypesBytes(count);
    m_data = std::make_unique<std::byte[]>(packedHeaderBytes + typesBytes + size_t(count) * 2 * sizeof(float));
    const qint32 stored = count;
    std::memcpy(m_data.get(), &stored, sizeof stored);
    auto *types = reinterpret_cast<quint8 *>(m_data.get() + packedHeaderBytes);
    std::byte *points = m_data.get() + packedHeaderBytes + typesBytes;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element &e = path.elementAt(i);
        types[i] = quint8(e.type);
        const float xy[2] = {float(e.x), float(e.y)};
        std::memcpy(points + size_t(i) * sizeof xy, xy, sizeof xy);
    }
}

int VLSPackedPath::elementCount() const
{
    if (!m_data)
        return 0;
    qint32 count = 0;
    std::memcpy(&count, m_data.get(), sizeof count);
    return count;
}

bool VLSPackedPath::isEmpty() const
{
    const int count = elementCount();
    return count == 0
           || (count == 1
               && QPainterPath::ElementType(*reinterpret_cast<const quint8 *>(m_data.get() + packedHeaderBytes))
                      == QPainterPath::MoveToElement);
}

void VLSPackedPath::appendTo(QPainterPath &path) const
{
    const int count = elementCount();
    if (count == 0)
        return;
    const auto *types = reinterpret_cast<const quint8 *>(m_data.get() + packedHeaderBytes);
    const std::byte *points = m_data.get() + packedHeaderBytes + packedTypesBytes(count);
    const auto pointAt = [points](int i) {
        float xy[2];
        std::memcpy(xy, points + size_t(i) * sizeof xy, sizeof xy);
        return QPointF(double(xy[0]), double(xy[1]));
    };
    path.reserve(path.elementCount() + count);
    for (int i = 0; i < count; ++i) {
        switch (QPainterPath::ElementType(types[i])) {
        case QPainterPath::MoveToElement:
            path.moveTo(pointAt(i));
            break;
        case QPainterPath::LineToElement:
            path.lineTo(pointAt(i));
            break;
        case QPainterPath::CurveToElement:
            if (i + 2 < count) {
                path.cubicTo(pointAt(i), pointAt(i + 1), pointAt(i + 2));
                i += 2;
            }
            break;
        default:
            break;
        }
    }
}

QPainterPath VLSPackedPath::painterPath() const
{
    QPainterPath path;
    appendTo(path);
    return path;
}

// --- The shown path ----------------------------------------------------------------------------

void VLSTopicConnectorLayer::setPath(const QPainterPath &path)
{
    m_shownPath = VLSPackedPath(path);
    if (m_animation) {
        m_animation->step = QPainterPath();
        m_animation->stepShown = false;
    }
}

QPainterPath VLSTopicConnectorLayer::path() const
{
    return isShowingStep() ? m_animation->step : m_shownPath.painterPath();
}

const QPainterPath &VLSTopicConnectorLayer::drawnPath(QPainterPath &scratch) const
{
    if (isShowingStep())
        return m_animation->step;
    scratch.clear();
    m_shownPath.appendTo(scratch);
    return scratch;
}

void VLSTopicConnectorLayer::setFrame(const QRectF &frame)
{
    const QRectF normal = frame.normalized();
    if (normal == m_frame)
        return;
    m_frame = normal;
    hostNeedsDisplay(true);
}

QTransform VLSTopicConnectorLayer::sceneTransform() const
{
    if (!m_animation)
        return QTransform::fromTranslate(m_frame.x(), m_frame.y());
    return QTransform(m_animation->sx, 0, 0, m_animation->sy, m_frame.x(), m_frame.y());
}

QRectF VLSTopicConnectorLayer::sceneBoundingRect() const
{
    if (!m_animation || (m_animation->sx == 1 && m_animation->sy == 1))
        return m_frame;
    return sceneTransform().mapRect(bounds());
}

void VLSTopicConnectorLayer::setOpacity(double opacity)
{
    // Within 0 and 1, as an item's.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    hostNeedsDisplay(false);
}

// --- Animation -----------------------------------------------------------------------------

VLSTopicConnectorLayer::Extras &VLSTopicConnectorLayer::extras()
{
    if (!m_extras)
        m_extras = std::make_unique<Extras>();
    return *m_extras;
}

VLSTopicConnectorLayer::Animation &VLSTopicConnectorLayer::animation()
{
    if (!m_animation)
        m_animation = std::make_unique<Animation>();
    return *m_animation;
}

void VLSTopicConnectorLayer::dropIdleAnimation()
{
    if (m_animation && !m_animation->stepShown && m_animation->startPath.isEmpty() && m_animation->endPath.isEmpty()
        && m_animation->sx == 1 && m_animation->sy == 1)
        m_animation.reset();
}

namespace {
const VLPathElementArray &noConnectorPathElements()
{
    static const VLPathElementArray none;
    return none;
}
} // namespace

const VLPathElementArray &VLSTopicConnectorLayer::startPath() const
{
    return m_animation ? m_animation->startPath : noConnectorPathElements();
}

const VLPathElementArray &VLSTopicConnectorLayer::endPath() const
{
    return m_animation ? m_animation->endPath : noConnectorPathElements();
}

void VLSTopicConnectorLayer::setStartPath(const VLPathElementArray &elements)
{
    if (m_animation || !elements.isEmpty())
        animation().startPath = elements;
}

void VLSTopicConnectorLayer::setEndPath(const VLPathElementArray &elements)
{
    if (m_animation || !elements.isEmpty())
        animation().endPath = elements;
}

void VLSTopicConnectorLayer::setStretch(double sx, double sy)
{
    if (sx == 1 && sy == 1 && !isStretched())
        return;
    Animation &state = animation();
    if (state.sx == sx && state.sy == sy)
        return;
    state.sx = sx;
    state.sy = sy;
    hostNeedsDisplay(true);
}

QRectF VLSTopicConnectorLayer::animatedFrame() const
{
    if (!isStretched())
        return m_frame;
    return QRectF(m_frame.topLeft(), QSizeF(m_frame.width() * m_animation->sx, m_frame.height() * m_animation->sy));
}

void VLSTopicConnectorLayer::setAnimatedFrame(const QRectF &frame)
{
    const QSizeF size = m_frame.size();
    if (qFuzzyCompare(frame.width() + 1, size.width() + 1) && qFuzzyCompare(frame.height() + 1, size.height() + 1)) {
        setStretch(1, 1);
        setFrame(QRectF(frame.topLeft(), size));
        return;
    }
    // Stretched about the frame's origin; never quite flat, as a layer's.
    constexpr double flattest = 1e-4;
    const double sx = size.width() > 0 ? std::max(frame.width() / size.width(), flattest) : 1.0;
    const double sy = size.height() > 0 ? std::max(frame.height() / size.height(), flattest) : 1.0;
    setStretch(sx, sy);
    setFrame(QRectF(frame.topLeft(), size));
}

void VLSTopicConnectorLayer::animationEnded()
{
    // The morph has shown its end: the step shown is kept as the path, and
    // the lists are made anew for the next morph.
    if (m_animation) {
        if (m_animation->stepShown)
            setPath(QPainterPath(m_animation->step));
        m_animation->startPath.clear();
        m_animation->endPath.clear();
        m_animation->proportion = 0;
    }
    // The frame the run ended on becomes the connector's own: the path it
    // ended on was made for that frame, so it is drawn as it is, not
    // stretched by the ratio of that frame to the one the run started from.
    if (isStretched()) {
        const QRectF settled = animatedFrame();
        setStretch(1, 1);
        setFrame(settled);
    }
    dropIdleAnimation();
}

VLCGPath VLSTopicConnectorLayer::nextPath() const
{
    if (m_nextIsShown)
        return connectorCGPath(path());
    return m_nextPath ? *m_nextPath : VLCGPath();
}

void VLSTopicConnectorLayer::keepNextPathApart()
{
    if (!m_nextIsShown)
        return;
    m_nextPath = std::make_unique<VLCGPath>(connectorCGPath(path()));
    m_nextIsShown = false;
}

void VLSTopicConnectorLayer::setAnimationProportion(double proportion)
{
    keepNextPathApart();
    Animation &state = animation();
    state.proportion = proportion;
    const VLPathElementArray &start = state.startPath;
    const VLPathElementArray &end = state.endPath;
    // Lists of different lengths cannot be interpolated: the path jumps from
    // the start to the end half-way; with one list that one shows; with none
    // the path stays.
    VLCGPath path;
    if (!start.isEmpty() && !end.isEmpty() && start.size() == end.size()) {
        VLCAShapeLayer::applyProportion(proportion, path, start, end);
    } else {
        VLLogDebug(QStringLiteral("Can not animate from %1 to %2").arg(start.size()).arg(end.size()));
        if (!start.isEmpty() && !end.isEmpty())
            VLCAShapeLayer::applyProportion(proportion < 0.5 ? 0 : 1, path, start, end);
        else if (!end.isEmpty())
            VLCAShapeLayer::applyProportion(1, path, start, end);
        else if (!start.isEmpty())
            VLCAShapeLayer::applyProportion(0, path, start, end);
    }
    if (!path.isEmpty() || !start.isEmpty() || !end.isEmpty()) {
        Animation &shown = animation();
        shown.step = path.painterPath();
        shown.stepShown = true;
    }
    m_shownGeneration = -1; // a morph's step is shown
    hostNeedsDisplay(false);
}

// The pen of the connectors drawn one after the other, made again only when
// the look changes: a new pen per connector costs an allocation and makes
// the paint engine set up its pen anew.
struct VLSConnectorPenCache
{
    QPen pen;
    QRgb color = 0;
    bool valid = false;
    double width = -1;
    Qt::PenCapStyle cap = Qt::FlatCap;
    Qt::PenJoinStyle join = Qt::MiterJoin;
    QVector<qreal> dashes;

    const QPen &penFor(const QColor &strokeColor, double lineWidth, Qt::PenCapStyle lineCap, Qt::PenJoinStyle lineJoin,
                       const QVector<qreal> &lineDashes)
    {
        const QRgb rgba = strokeColor.rgba();
        if (valid && rgba == color && width == lineWidth && cap == lineCap && join == lineJoin && dashes == lineDashes)
            return pen;
        valid = true;
        color = rgba;
        width = lineWidth;
        cap = lineCap;
        join = lineJoin;
        dashes = lineDashes;
        pen = QPen(strokeColor, lineWidth, Qt::SolidLine, lineCap, lineJoin);
        if (!lineDashes.isEmpty()) {
            // QPen's dashes are in multiples of the width; the connector's are lengths.
            QVector<qreal> relative;
            relative.reserve(lineDashes.size() * 2);
            for (qreal d : lineDashes)
                relative.append(d / lineWidth);
            if (relative.size() % 2)
                relative += relative;
            pen.setDashPattern(relative);
        }
        return pen;
    }
};

void VLSTopicConnectorLayer::strokeInto(QPainter *painter, VLSConnectorPenCache &pens)
{
    // Drawing a kept path makes it in a painter path held for the purpose.
    thread_local QPainterPath scratch;
    const QPainterPath &path = drawnPath(scratch);
    const QColor fill = m_extras ? m_extras->fillColor : QColor();
    if (fill.isValid() && fill.alpha() > 0 && !VLCAShapeLayer::fillVisiblePart(painter, path, fill))
        painter->fillPath(path, fill);
    const QColor stroke = m_strokeColor;
    const double width = m_lineWidth;
    if (stroke.isValid() && stroke.alpha() > 0 && width > 0) {
        const QPen &pen =
            pens.penFor(stroke, width, lineCap(), lineJoin(), m_extras ? m_extras->lineDashPattern : QVector<qreal>());
        if (!VLCAShapeLayer::strokeVisiblePart(painter, path, pen))
            painter->strokePath(path, pen);
    }
}

namespace {

// A connector's bitmap covers at most this many device pixels.  One reaching
// farther (across much of the map) gets a bitmap of the part of it near the
// view instead, on a grid of this many pixels so that scrolling a little
// keeps it, when that part is small (a long line along the view); otherwise
// it is stroked on every paint.  Within one paint the
// bitmaps used stay within half the cache's budget (see beginPaint).
constexpr qint64 kMaxConnectorBitmapPixels = qint64(256) * 1024;
constexpr qint64 kMaxConnectorPartBitmapPixels = qint64(256) * 1024;
constexpr int kConnectorBitmapGrid = 512;

// The bytes of connector bitmaps one paint may use, half the cache's
// budget: beyond it connectors are stroked, so that a view full of long
// connectors never evicts in one paint what the next paint needs again.
qint64 connectorBytesPerPaint()
{
    return VLSTopicBitmapCache::shared().budgetBytes() / 2;
}

// Per thread: only the main thread's canvas uses bitmaps, but any thread may
// render a canvas scene off screen.
thread_local qint64 s_connectorBytesThisPaint = 0;

int floorToGrid(int value)
{
    return value >= 0 ? value / kConnectorBitmapGrid * kConnectorBitmapGrid
                      : -((-value + kConnectorBitmapGrid - 1) / kConnectorBitmapGrid) * kConnectorBitmapGrid;
}

} // namespace

bool VLSTopicConnectorLayer::paintFromBitmap(QPainter *painter, const QTransform &sceneToDevice, double pixelRatio,
                                             const QRectF &visible, VLSConnectorPenCache &pens)
{
    // The bitmap holds the connector at full opacity on the device pixel
    // grid of the scene (pixel x is scene x times the scale), so that a copy
    // lands on whole pixels while the view scrolls by whole pixels.
    const double scale = sceneToDevice.m11() * pixelRatio;
    const QTransform toScene = sceneTransform();
    if (toScene.type() > QTransform::TxScale)
        return false;
    // Half a stroke and the antialiasing reach beyond the frame.
    const double margin = std::max(1.0, lineWidth() / 2 + 1);
    const QRectF area = toScene.mapRect(bounds()).adjusted(-margin, -margin, margin, margin);
    const double limit = 1e9; // far beyond any canvas in pixels; keeps the casts defined
    if (!(std::abs(area.left() * scale) < limit && std::abs(area.right() * scale) < limit
          && std::abs(area.top() * scale) < limit && std::abs(area.bottom() * scale) < limit))
        return false;
    const QRect whole(QPoint(int(std::floor(area.left() * scale)), int(std::floor(area.top() * scale))),
                      QPoint(int(std::ceil(area.right() * scale)) - 1, int(std::ceil(area.bottom() * scale)) - 1));
    if (whole.isEmpty())
        return false;
    // The part that shows, in the same pixels.
    QRect needed = whole;
    if (!visible.isNull()) {
        const QRectF shown(visible.left() * scale, visible.top() * scale, visible.width() * scale,
                           visible.height() * scale);
        if (!(std::abs(shown.left()) < limit && std::abs(shown.right()) < limit && std::abs(shown.top()) < limit
              && std::abs(shown.bottom()) < limit))
            return false;
        needed &= shown.toAlignedRect();
        if (needed.isEmpty())
            return true; // nothing of it shows
    }
    auto &cache = VLSTopicBitmapCache::shared();
    const VLSTopicBitmapCache::Entry *entry = m_hasBitmap ? cache.find(this) : nullptr;
    QImage image;
    QRect placed;
    if (entry && entry->deviceScale == scale
        && (placed = QRect(entry->origin.toPoint(), entry->size.toSize())).contains(needed)) {
        image = entry->image;
        s_connectorBytesThisPaint += image.sizeInBytes();
    } else {
        placed = whole;
        if (qint64(whole.width()) * whole.height() > kMaxConnectorBitmapPixels) {
            // The grid cells around what shows.
            const QRect cells(QPoint(floorToGrid(needed.left()), floorToGrid(needed.top())),
                              QPoint(floorToGrid(needed.right()) + kConnectorBitmapGrid - 1,
                                     floorToGrid(needed.bottom()) + kConnectorBitmapGrid - 1));
            placed = whole & cells;
            if (qint64(placed.width()) * placed.height() > kMaxConnectorPartBitmapPixels)
                return false;
        }
        const qint64 bytes = qint64(placed.width()) * placed.height() * 4;
        if (s_connectorBytesThisPaint + bytes > connectorBytesPerPaint())
            return false;
        s_connectorBytesThisPaint += bytes;
        image = QImage(placed.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter picture(&image);
        picture.setRenderHint(QPainter::Antialiasing);
        picture.translate(-placed.left(), -placed.top());
        picture.scale(scale, scale);
        picture.setTransform(toScene, true);
        // A long path is cut to the bitmap as to any device.
        strokeInto(&picture, pens);
        picture.end();
        VLSTopicBitmapCache::Entry made{image, scale, QSizeF(placed.size()), QPointF()};
        made.origin = QPointF(placed.topLeft());
        m_hasBitmap = cache.insert(this, std::move(made));
    }
    painter->drawImage(
        QRectF(placed.left() / scale, placed.top() / scale, placed.width() / scale, placed.height() / scale), image);
    return true;
}

void VLSTopicConnectorLayer::beginPaint()
{
    s_connectorBytesThisPaint = 0;
}

void VLSTopicConnectorLayer::drawConnectorsOfHost(QPainter *painter, const QGraphicsItem *host,
                                                  const QList<VLSTopicConnectorLayer *> &connectors, bool bitmaps)
{
    if (!painter || !host || connectors.isEmpty())
        return;
    bool invertible = false;
    const QTransform sceneToHost = host->sceneTransform().inverted(&invertible);
    if (!invertible)
        return;
    const QTransform base = painter->worldTransform();
    const QTransform sceneToDevice = sceneToHost * base;
    // What the painter reaches, in scene coordinates (none known: all).
    QRectF visible;
    if (const QPaintDevice *device = painter->device()) {
        QRectF deviceRect(0, 0, device->width(), device->height());
        if (painter->hasClipping())
            deviceRect = deviceRect.intersected(base.mapRect(painter->clipBoundingRect()));
        bool ok = false;
        const QTransform deviceToScene = sceneToDevice.inverted(&ok);
        if (ok)
            visible = deviceToScene.mapRect(deviceRect);
    }
    // Bitmaps under a plain scale and translation only.
    bitmaps = bitmaps && sceneToDevice.type() <= QTransform::TxScale && sceneToDevice.m11() > 0
              && sceneToDevice.m11() == sceneToDevice.m22();
    const double pixelRatio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const double opacity = painter->opacity();
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    VLSConnectorPenCache pens;
    bool inScene = false; // the painter holds the scene's transform
    bool moved = false;
    for (VLSTopicConnectorLayer *connector : connectors) {
        if (connector->opacity() <= 0 || !connector->hasPath())
            continue;
        if (!visible.isNull()) {
            // Edges count: the frame of a straight connector may have no width.
            const QRectF b = connector->sceneBoundingRect();
            if (b.left() > visible.right() || b.right() < visible.left() || b.top() > visible.bottom()
                || b.bottom() < visible.top())
                continue;
        }
        const QTransform toDevice = connector->sceneTransform() * sceneToDevice;
        // Level of detail: a connector smaller than a pixel is not drawn.
        const double lod = QStyleOptionGraphicsItem::levelOfDetailFromTransform(toDevice);
        const QRectF own = connector->bounds();
        if (lod * std::max(own.width(), own.height()) < 1)
            continue;
        connector->resolveStyle();
        painter->setOpacity(opacity * connector->opacity());
        moved = true;
        if (bitmaps) {
            if (!inScene) {
                painter->setWorldTransform(sceneToDevice);
                inScene = true;
            }
            if (connector->paintFromBitmap(painter, sceneToDevice, pixelRatio, visible, pens))
                continue;
        }
        painter->setWorldTransform(toDevice);
        inScene = false;
        connector->strokeInto(painter, pens);
    }
    if (moved)
        painter->setWorldTransform(base);
    painter->setOpacity(opacity);
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void VLSTopicConnectorLayer::updateFromConnectorModel(const ModelPtr &model)
{
    if (!model || !m_topicNodeVisual)
        return;
    VLVMapVisualController *controller = m_topicNodeVisual->mapVisualController();
    VLMTopicNodeViewModel *child = model->childController();
    VLMTopicNodeViewModel *parent = model->parentController();
    if (!controller || !controller->viewModel() || !child || !parent)
        return;
    const double zoom = controller->scaleFactor();
    const auto childView = connectorLayerViewOf(child);
    const double strokeWidth = childView ? childView->strokeWidth() : 1.0;
    if (m_lineWidth != strokeWidth)
        m_lineWidth = strokeWidth;

    const auto &childShape = child->topicShapeModel();
    const auto childLayout = controller->viewModel()->latestLayout(child);
    if (!childShape || !childLayout)
        return;
    const QPointF childEnd =
        childLayout->absoluteLocation
        + childShape->connectionPointForConnectionAtLocation(model->lastChildParentConnectionPoint());

    // Without a visual for the parent nothing changes (no restyle either).
    VLVTopicNodeVisual *parentVisual = controller->getTopicVisualForTopicNode(parent->topicNode());
    if (!parentVisual)
        return;
    // The parent's item draws the connector.
    if (VLSTopicVisualLayer *host = parentVisual->topicShapeLayer())
        attachToHost(host);
    const auto &parentShape = parent->topicShapeModel();
    const auto parentLayout = controller->viewModel()->latestLayout(parent);
    if (!parentShape || !parentLayout)
        return;
    const int startId = connectorStartConnectionId(parent, child, model->lastParentOrientation());
    const QPointF parentEnd =
        parentLayout->absoluteLocation + parentShape->connectionPointForConnectionAtLocation(startId);

    // A parent's style for its connectors is asked once for all its children of a result.
    const VLVMapVisualController::ChildConnectorStyle parentStyle =
        parentVisual->topicNode() == parent->topicNode()
            ? controller->childConnectorStyle(parentVisual)
            : VLVMapVisualController::childConnectorStyleOfView(connectorLayerViewOf(parent).get());
    const int connectorType = parentStyle.connectionType;
    const double childrenOffset = parentStyle.childrenOffset;
    const int layoutMode = parentStyle.layoutMode;
    const bool hasPath = hasNextPath();
    const bool exact = hasPath && connectorType == m_lastDrawnConnectorType
                       && childEnd == m_lastDrawnChildConnectionPoint && parentEnd == m_lastDrawnParentConnectionPoint;
    const QPointF childMove = childEnd - m_lastDrawnChildConnectionPoint;
    const QPointF parentMove = parentEnd - m_lastDrawnParentConnectionPoint;
    const bool shifted = hasPath && std::abs(childMove.x() - parentMove.x()) < 0.01
                         && std::abs(childMove.y() - parentMove.y()) < 0.01 && zoom == m_lastDrawnScaleFactor
                         && model->lastAngle() == m_lastDrawnAngle
                         && model->lastParentOrientation() == m_lastDrawnParentOrientation
                         && model->lastChildParentConnectionPoint() == m_lastDrawnChildParentConnectionPoint
                         && connectorType == m_lastDrawnConnectorType && strokeWidth == m_lastDrawnLineWidth
                         && childrenOffset == m_lastDrawnChildrenOffset && layoutMode == m_lastDrawnLayoutMode;
    if (exact || shifted) {
        recomputeFrameOfKeptPath(parentEnd, zoom);
    } else {
        m_lastDrawnScaleFactor = zoom;
        m_lastDrawnAngle = model->lastAngle();
        m_lastDrawnParentOrientation = model->lastParentOrientation();
        m_lastDrawnChildParentConnectionPoint = model->lastChildParentConnectionPoint();
        m_lastDrawnConnectorType = connectorType;
        m_lastDrawnLineWidth = strokeWidth;
        m_lastDrawnChildrenOffset = childrenOffset;
        m_lastDrawnLayoutMode = layoutMode;
        m_lastDrawnChildConnectionPoint = childEnd;
        m_lastDrawnParentConnectionPoint = parentEnd;
        const QTransform device = QTransform::fromScale(zoom, zoom);
        QRectF frame;
        // The style asked above is not asked again for the path.
        const VLMTopicConnectorModel::PathStyle style{connectorType, layoutMode, childrenOffset,
                                                      childView ? strokeWidth : 0.0};
        auto path = VLMTopicConnectorModel::generatePathAtParentLocation(
            parentEnd, childEnd, model->lastParentOrientation(), model->lastChildParentConnectionPoint(), style, parent,
            &frame, 1.0, &device);
        // A copy holds exactly its elements; the generated one has room to spare.
        m_nextPath = path && !path->isEmpty() ? std::make_unique<VLCGPath>(*path) : nullptr;
        m_nextIsShown = false;
        m_nextFrame = frame;
        m_generatedFrameSize = frame.size();
        m_offsetToStartOfPath = frame.topLeft() - parentEnd;
        ++m_generationCount;
    }
    // The colour comes from the model stored so far; the first model also
    // brings colour and dash at once (attaching found neither), so that a
    // new connector is never shown in the default black.
    const bool first = !m_model;
    lineColorChanged();
    m_model = model;
    if (first) {
        lineColorChanged();
        lineDashChanged();
    }
}

void VLSTopicConnectorLayer::recomputeFrameOfKeptPath(QPointF parentEnd, double zoom)
{
    // The frame the path was generated with, moved along with the parent end.
    const QTransform device = QTransform::fromScale(zoom, zoom);
    const QRectF moved(m_offsetToStartOfPath + parentEnd, m_generatedFrameSize);
    m_nextFrame = VLMTopicConnectorModel::positionRectBetweenDevicePixels(moved, &device);
}

void VLSTopicConnectorLayer::lineColorChanged()
{
    if (!m_model)
        return;
    m_colorStale = true;
    hostNeedsDisplay(false);
}

void VLSTopicConnectorLayer::lineDashChanged()
{
    m_dashStale = true;
    hostNeedsDisplay(false);
}

void VLSTopicConnectorLayer::resolveStyle() const
{
    auto *self = const_cast<VLSTopicConnectorLayer *>(this);
    if (m_colorStale) {
        m_colorStale = false;
        self->applyLineColor();
    }
    if (m_dashStale) {
        m_dashStale = false;
        self->applyLineDash();
    }
}

QColor VLSTopicConnectorLayer::strokeColor() const
{
    resolveStyle();
    return m_strokeColor;
}

QColor VLSTopicConnectorLayer::fillColor() const
{
    resolveStyle();
    return m_extras ? m_extras->fillColor : QColor();
}

QVector<qreal> VLSTopicConnectorLayer::lineDashPattern() const
{
    resolveStyle();
    return m_extras ? m_extras->lineDashPattern : QVector<qreal>();
}

void VLSTopicConnectorLayer::applyLineColor()
{
    VLMTopicNodeViewModel *child = m_model ? m_model->childController() : nullptr;
    VLMTopicNodeViewModel *parent = m_model ? m_model->parentController() : nullptr;
    if (!child)
        return;
    QColor color;
    if (const auto themed = child->themedOutlineColor()) {
        VLDTopicNode *node = child->topicNode();
        const auto map = node ? node->derivedMap() : nullptr;
        const auto colorSet = map ? map->derivedColorSet() : nullptr;
        color = themed->colorWithColorSet(colorSet.get());
    } else {
        color = child->outlineColor();
    }
    if (!color.isValid())
        color = Qt::black;
    m_strokeColor = color;
    const auto parentView = connectorLayerViewOf(parent);
    // A radial curve is a tapered outline: filled, not only stroked.
    const QColor fill = isRadialCurve(parentView.get()) ? color : QColor();
    if (fill.isValid() || m_extras)
        extras().fillColor = fill;
}

void VLSTopicConnectorLayer::applyLineDash()
{
    VLMTopicNodeViewModel *child = m_model ? m_model->childController() : nullptr;
    VLMTopicNodeViewModel *parent = m_model ? m_model->parentController() : nullptr;
    const auto childView = connectorLayerViewOf(child);
    const auto parentView = connectorLayerViewOf(parent);
    QVector<qreal> pattern;
    if (childView && !isRadialCurve(parentView.get())) {
#ifdef VL_CONNECTOR_HAS_TOPIC_RENDERER
        const double width = childView->strokeWidth();
        if (const auto letters = VLTopicRenderer::patternForLetter(char(childView->lineDash()), width)) {
            // The renderer counts in line widths (1 below half a unit); the
            // connector's dashes are lengths.
            const double unit = width < 0.5 ? 1.0 : width;
            for (float value : *letters)
                pattern.append(value * unit);
        }
#endif
    }
    if (!pattern.isEmpty() || m_extras)
        extras().lineDashPattern = pattern;
}

void VLSTopicConnectorLayer::connectorTypeChanged()
{
    updateFromConnectorModel(m_model);
    showNextStateImmediately();
}

void VLSTopicConnectorLayer::immediatelyCommitChanges()
{
    // Nothing animates implicitly here, so the transaction is the call itself.
    connectorTypeChanged();
}

void VLSTopicConnectorLayer::showNextStateImmediately()
{
    setStartPath({});
    setEndPath({});
    // The state shown is the connector's own size: no stretch of a frame
    // animation stays behind.
    setStretch(1, 1);
    // The path already shown is not made again.
    const bool nextEmpty = !m_nextPath || m_nextPath->isEmpty();
    if (!m_nextIsShown && (m_shownGeneration != m_generationCount || hasPath() == nextEmpty))
        setPath(m_nextPath ? connectorPainterPath(*m_nextPath) : QPainterPath());
    dropIdleAnimation();
    m_shownGeneration = m_generationCount;
    // The shown path is the next one: one copy is enough.
    m_nextPath.reset();
    m_nextIsShown = true;
    setFrame(m_nextFrame);
    hostNeedsDisplay(true);
}

void VLSTopicConnectorLayer::prepareMorphToNextPath()
{
    setStartPathToCurrentPath();
    setEndPathToNextPath();
}

namespace {

// The same elements with every point at the connector's origin, for a
// connector that grows out of, or shrinks into, a point.
VLPathElementArray zeroedConnectorElements(const VLPathElementArray &elements)
{
    VLPathElementArray zeroed;
    zeroed.reserve(elements.size());
    for (const auto &element : elements) {
        if (element)
            zeroed.append(VLPathElement::initWithPointOfType(element->elementType(), QPointF()));
    }
    return zeroed;
}

} // namespace

void VLSTopicConnectorLayer::setStartPathToCurrentPath()
{
    if (!hasPath())
        setStartPath(VLPathElement::arrayByExtractingElementsFromPath(nextPath()));
    else
        setStartPath(VLPathElement::arrayByExtractingElementsFromBezierPath(path()));
}

void VLSTopicConnectorLayer::setEndPathToNextPath()
{
    setEndPath(VLPathElement::arrayByExtractingElementsFromPath(nextPath()));
}

void VLSTopicConnectorLayer::setStartPathToZeroedNextPath()
{
    setStartPath(zeroedConnectorElements(VLPathElement::arrayByExtractingElementsFromPath(nextPath())));
}

void VLSTopicConnectorLayer::setEndPathToZeroedCurrentPath()
{
    const VLPathElementArray current = !hasPath() ? VLPathElement::arrayByExtractingElementsFromPath(nextPath())
                                                  : VLPathElement::arrayByExtractingElementsFromBezierPath(path());
    setEndPath(zeroedConnectorElements(current));
}

void VLSTopicConnectorLayer::prepareForRemoval(bool keepsParent)
{
    if (m_model && keepsParent) {
        if (VLMTopicNodeViewModel *parent = m_model->parentController()) {
            if (VLDTopicNode *node = parent->topicNode())
                extras().storedParentObjectId = node->objectIdentifier();
        }
        // The model is the layout's too (the view model keeps it and its
        // controllers while it lives), so only this connector lets go of it.
    }
    m_model.reset();
    m_topicNodeVisual = nullptr;
}

void VLSTopicConnectorLayer::setTopicNodeVisual(VLVTopicNodeVisual *visual)
{
    m_topicNodeVisual = visual;
    lineColorChanged();
    lineDashChanged();
}

void VLSTopicConnectorLayer::drawInScene(QPainter *painter)
{
    if (m_opacity <= 0 || !hasPath())
        return;
    resolveStyle();
    painter->save();
    painter->setWorldTransform(sceneTransform(), true);
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::Antialiasing);
    VLSConnectorPenCache pens;
    strokeInto(painter, pens);
    painter->restore();
}
