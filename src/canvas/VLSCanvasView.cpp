#include "canvas/VLSCanvasView.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLMapRenderer.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasOverviewItem.h"
#include "canvas/VLSToolTipRegistry.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "layers/VLLayer.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QGraphicsScene>
#include <QHash>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QScrollBar>

#include <cmath>

VL_LOGGER(VLSCanvasView)

namespace {
// The canvas's scene paints the map's background under its layers, so that
// whatever renders the scene (the view, an image, a printer) gets it.
class VLSCanvasScene : public QGraphicsScene
{
public:
    explicit VLSCanvasScene(const VLSCanvasView *canvas) : m_canvas(canvas) {}

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override
    {
        if (m_canvas->mapVisualController())
            VLMapRenderer::drawRect(painter, rect, m_canvas);
    }

private:
    const VLSCanvasView *m_canvas;
};
} // namespace

VLSCanvasView::VLSCanvasView(QWidget *parent)
    : QGraphicsView(parent), m_scene(std::make_unique<VLSCanvasScene>(this)),
      m_rootLayer(std::make_unique<VLSCanvasLayer>(m_scene.get())),
      m_toolTips(std::make_unique<VLSToolTipRegistry>()),
      m_overviewScene(std::make_unique<QGraphicsScene>()), m_overview(new VLSCanvasOverviewItem())
{
    m_overviewScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_overviewScene->addItem(m_overview);
    m_scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    m_indexRect = QRectF(-512, -512, 1024, 1024);
    m_scene->setSceneRect(m_indexRect);
    m_overviewScene->setSceneRect(m_indexRect);
    m_overview->setCanvas(this);
    m_overview->setArea(m_indexRect);
    setScene(m_scene.get());
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
    // Items keep their own painter state; the view need not save it for each.
    setOptimizationFlags(QGraphicsView::DontSavePainterState | QGraphicsView::DontAdjustForAntialiasing);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    const QVariant duration = VLUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("AnimationDuration"));
    if (duration.isValid() && duration.canConvert<double>())
        m_animationDuration = duration.toDouble();
    VLNotificationCenter::defaultCenter().addObserver(this, &VLSCanvasView::topicNodeBeingRemoved,
                                                      QStringLiteral("TopicNodeWillBeDeleted"));
}

VLSCanvasView::~VLSCanvasView()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // The visuals own their layers: they leave the scene before it goes.
    if (m_mapVisualController) {
        m_mapVisualController->prepareForRemoval();
        m_mapVisualController.reset();
    }
    setScene(nullptr);
    m_rootLayer.reset();
}

qint64 VLSCanvasView::addToolTipRect(const QRectF &rect, QObject *owner, std::function<QString()> text)
{
    return m_toolTips->addToolTipRect(rect, owner, std::move(text));
}

void VLSCanvasView::removeToolTip(qint64 tag)
{
    m_toolTips->removeToolTip(tag);
}

bool VLSCanvasView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QPointF mapPoint = mapToScene(help->pos());
        QRectF rect;
        const QString text = m_toolTips->toolTipAtPoint(mapPoint, &rect);
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // The tip stays while the pointer is inside the rectangle.
            const QRect area = mapFromScene(rect).boundingRect();
            QToolTip::showText(help->globalPos(), text, viewport(), area);
        }
        return true;
    }
    return QGraphicsView::viewportEvent(event);
}

int VLSCanvasView::drawingMode() const
{
    return m_mapViewController ? m_mapViewController->drawingMode() : VLDrawingModeCanvas;
}

void VLSCanvasView::setMap(const std::shared_ptr<VLDMap> &map, bool forceImmediateLayoutPropagation)
{
    // The map bound already, while it is shown, is left alone; a map kept
    // after unbinding is built again (else the canvas would stay blank).
    if (map && map == m_map && m_mapVisualController)
        return;
    if (m_mapVisualController) {
        m_mapVisualController->prepareForRemoval();
        m_mapVisualController.reset();
    }
    setOverviewShown(false);
    m_currentFocussedTopicNode = nullptr;
    if (!map) {
        m_mapViewController = nullptr;
        return;
    }
    m_map = map;
    m_mapVisualController = VLVMapVisualController::initWithMap(map, this, forceImmediateLayoutPropagation);
    m_mapVisualController->refreshDrawingOrder();

    m_mapVisualController->setAnimationsDisabled(true);
    m_mapVisualController->layoutSynchronouslyOnce();
    m_mapVisualController->setAnimationsDisabled(false);

    map->clearSelectedTopicNodes();
    VLDTopicNode *root = map->rootTopicNode().get();
    if (root)
        map->addTopicNodeToSelection(root);

    if (VLMTopicNodeViewModel *rootModel = m_mapVisualController->getTopicNodeViewModelForTopicNode(root))
        m_mapVisualController->processChangedTopicNodeViewModels({rootModel});

    if (root && drawingMode() == VLDrawingModeCanvas) {
        const QString rootId = root->vlObjectId();
        for (const auto &node : root->allDescendantTopicNodes())
            node->setAnimationIntent(VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, rootId));
    }

    if (VLMTopicNodeViewModel *rootModel = m_mapVisualController->getTopicNodeViewModelForTopicNode(root)) {
        const auto layout = m_mapVisualController->viewModel()->latestLayout(rootModel);
        const auto &shape = rootModel->topicShapeModel();
        if (layout && shape)
            scrollPointToCentre(layout->absoluteLocation + shape->center());
    }
    invalidateOverview();
}

void VLSCanvasView::setOrderOfViews(const QList<VLLayer *> &layers)
{
    QList<VLLayer *> order(layers.crbegin(), layers.crend());
    QSet<VLLayer *> inOrder;
    QSet<VLLayer *> animating;
    if (!m_animatingLayers.isEmpty()) {
        inOrder = QSet<VLLayer *>(order.cbegin(), order.cend());
        for (VLLayer *layer : std::as_const(m_animatingLayers)) {
            if (!inOrder.contains(layer))
                animating.insert(layer);
        }
    }
    if (!animating.isEmpty()) {
        // Layers still animating (fading out, say) stay in the tree: each is
        // put directly above the last surviving layer met below it
        // (at the very bottom when there is none); several above one layer
        // end up in reverse order, the one that was higher now lower.
        VLLayer *remembered = nullptr;
        QHash<VLLayer *, QList<VLLayer *>> above;
        QList<VLLayer *> bottom;
        for (VLLayer *sublayer : m_rootLayer->sublayers()) {
            if (inOrder.contains(sublayer))
                remembered = sublayer;
            else if (animating.remove(sublayer))
                (remembered ? above[remembered] : bottom).prepend(sublayer);
        }
        QList<VLLayer *> merged;
        merged.reserve(order.size() + bottom.size());
        merged.append(bottom);
        for (VLLayer *layer : std::as_const(order)) {
            merged.append(layer);
            const auto found = above.constFind(layer);
            if (found != above.constEnd())
                merged.append(*found);
        }
        order = std::move(merged);
        if (!animating.isEmpty())
            VLLogError(QStringLiteral("Error: not all sublayers have been processed!"));
    }
    int added = 0;
    for (VLLayer *layer : std::as_const(order))
        added += m_rootLayer->containsSublayer(layer) ? 0 : 1;
    if (added > 1000) {
        // Many new items join the scene while no view watches it: a view
        // keeps state for every item it sees being added.
        const int x = horizontalScrollBar()->value(), y = verticalScrollBar()->value();
        setScene(nullptr);
        m_rootLayer->setSublayers(order);
        setScene(shownScene());
        horizontalScrollBar()->setValue(x);
        verticalScrollBar()->setValue(y);
    } else {
        m_rootLayer->setSublayers(order);
    }
    invalidateOverview();
}

void VLSCanvasView::setViewScale(double scale)
{
    if (!(scale > 0) || !std::isfinite(scale) || scale == m_viewScale)
        return;
    if (m_mapVisualController)
        m_mapVisualController->viewScaleWillChange();
    m_viewScale = scale;
    setTransform(QTransform::fromScale(scale, scale));
    VLNotificationCenter::defaultCenter().postNotificationName(VLViewScaleChangedNotification, this);
    if (m_mapVisualController)
        m_mapVisualController->viewScaleDidChange();
    updateOverviewMode();
}

void VLSCanvasView::setCanvasFrame(const QRectF &frame, const QPointF &boundsOrigin)
{
    m_canvasFrame = frame;
    m_boundsOrigin = boundsOrigin;
    const QRectF mapRect(boundsOrigin, frame.size() / m_viewScale);
    setSceneRect(mapRect);
    if (!m_indexRect.contains(mapRect)) {
        // A square holding the canvas with room to grow, so the index is
        // rebuilt only now and then.
        const QRectF want = m_indexRect.united(mapRect);
        const double side = std::max(want.width(), want.height()) * 1.5;
        const QPointF centre = want.center();
        m_indexRect = QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
        m_scene->setSceneRect(m_indexRect);
        m_overviewScene->setSceneRect(m_indexRect);
        m_overview->setArea(m_indexRect);
    }
}

QRectF VLSCanvasView::visibleRect() const
{
    return mapToScene(viewport()->rect()).boundingRect();
}

QSizeF VLSCanvasView::visibleSize() const
{
    return QSizeF(viewport()->size());
}

QPointF VLSCanvasView::centredPointInDocView() const
{
    return visibleRect().center();
}

void VLSCanvasView::scrollPointToCentre(const QPointF &point)
{
    const QSizeF size = visibleSize() / m_viewScale;
    const QPointF origin(std::round(point.x() - size.width() / 2), std::round(point.y() - size.height() / 2));
    // Scroll bars count in view pixels from the scaled scene origin.
    horizontalScrollBar()->setValue(int(std::lround(origin.x() * m_viewScale)));
    verticalScrollBar()->setValue(int(std::lround(origin.y() * m_viewScale)));
}

bool VLSCanvasView::isOpaque() const
{
    return m_mapVisualController && m_mapVisualController->viewModel() &&
           m_mapVisualController->viewModel()->renderBackground();
}

void VLSCanvasView::prepareForRemoval()
{
    if (m_removed)
        return;
    m_removed = true;
    VLNotificationCenter::defaultCenter().removeObserver(this);
    m_mapViewController = nullptr;
}

void VLSCanvasView::topicNodeBeingRemoved(const VLNotification &notification)
{
    if (notification.object() && notification.object() == static_cast<QObject *>(m_currentFocussedTopicNode))
        m_currentFocussedTopicNode = nullptr;
}

void VLSCanvasView::drawBackground(QPainter *painter, const QRectF &rect)
{
    if (!m_mapVisualController) {
        painter->fillRect(rect, Qt::white);
        return;
    }
    // The map's scene paints the background itself; the overview's does not.
    if (m_showingOverview)
        VLMapRenderer::drawRect(painter, rect, this);
    else
        QGraphicsView::drawBackground(painter, rect);
}

void VLSCanvasView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    updateOverviewMode();
}

void VLSCanvasView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    if (m_showingOverview || m_viewScale < 1)
        updateOverviewMode();
}

namespace {
// About what one item per topic draws within a frame.
int g_overviewThreshold = 5000;
} // namespace

int VLSCanvasView::overviewThreshold()
{
    return g_overviewThreshold;
}

void VLSCanvasView::setOverviewThreshold(int count)
{
    g_overviewThreshold = count;
}

void VLSCanvasView::invalidateOverview()
{
    m_overview->setStale();
    updateOverviewMode();
}

void VLSCanvasView::updateOverviewMode()
{
    const int count = m_mapVisualController ? m_mapVisualController->visualCount() : 0;
    bool show = false;
    if (count > overviewThreshold()) {
        // The share of the map in view estimates how many topics are drawn.
        const QRectF bounds = m_mapVisualController->boundsOfVisibleTopics();
        const QRectF seen = visibleRect().intersected(bounds);
        const double area = bounds.width() * bounds.height();
        const double share = area > 0 ? seen.width() * seen.height() / area : 1.0;
        show = share * count > overviewThreshold();
    }
    setOverviewShown(show);
}

QGraphicsScene *VLSCanvasView::shownScene() const
{
    return m_showingOverview ? m_overviewScene.get() : m_scene.get();
}

void VLSCanvasView::setOverviewShown(bool shown)
{
    if (shown == m_showingOverview)
        return;
    m_showingOverview = shown;
    // The view keeps its own scene rectangle and transform across the switch;
    // only the scroll position needs carrying over.
    const int x = horizontalScrollBar()->value(), y = verticalScrollBar()->value();
    setScene(shownScene());
    horizontalScrollBar()->setValue(x);
    verticalScrollBar()->setValue(y);
}
