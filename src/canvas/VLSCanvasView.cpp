#include "canvas/VLSCanvasView.h"
#include "canvas/interaction/VLSCanvasOverlay.h"

#include "canvas/VLSTopicConnectorLayer.h"

#include "canvas/VLAnimationIntent.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLMapRenderer.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSCanvasOverviewItem.h"
#include "canvas/VLSConnectorTiles.h"
#include "canvas/VLSToolTipRegistry.h"
#include "canvas/VLSTopicBitmapCache.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "canvas/interaction/VLSCanvasCursorRects.h"
#include "canvas/interaction/VLSCanvasMouseDispatch.h"
#include "canvas/interaction/VLSTopicControls.h"
#include "document/VLDocumentServices.h"
#include "document/VLPersistentDocument.h"
#include "layers/VLLayer.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"

#include <QGraphicsScene>
#include <QHash>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

VL_LOGGER(VLSCanvasView)

namespace {

int &canvasTopicsToBindInSlices()
{
    static int topics = 5000;
    return topics;
}

double &canvasBindSliceMilliseconds()
{
    static double milliseconds = 30;
    return milliseconds;
}

// Over the viewport while a large map binds: what is going on and how far it
// got.  It takes the clicks and the wheel meant for the canvas meanwhile.
class CanvasBindProgress : public QWidget
{
public:
    CanvasBindProgress(QWidget *covered, QWidget *parent) : QWidget(parent), m_covered(covered)
    {
        setObjectName(QStringLiteral("VLCanvasBindProgress"));
        auto *layout = new QVBoxLayout(this);
        layout->addStretch(1);
        m_label = new QLabel(VLLocalizedString("Preparing the map…"), this);
        m_label->setAlignment(Qt::AlignCenter);
        m_bar = new QProgressBar(this);
        m_bar->setRange(0, 1000);
        m_bar->setValue(0);
        m_bar->setTextVisible(false);
        m_bar->setFixedWidth(240);
        layout->addWidget(m_label, 0, Qt::AlignHCenter);
        layout->addWidget(m_bar, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        setAutoFillBackground(true);
        setGeometry(covered->geometry());
        covered->installEventFilter(this);
    }

    void setProgress(double share) { m_bar->setValue(int(std::lround(std::clamp(share, 0.0, 1.0) * 1000))); }
    void showLayingOut()
    {
        m_bar->setValue(m_bar->maximum());
        m_label->setText(VLLocalizedString("Laying out the map…"));
        // The first pass holds the event loop: this is drawn before it.
        repaint();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_covered && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            setGeometry(m_covered->geometry());
        return false;
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent *event) override { event->accept(); }
    void mouseMoveEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }

private:
    QWidget *m_covered = nullptr;
    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
};
// The canvas's scene paints the map's background under its layers, so that
// whatever renders the scene (the view, an image, a printer) gets it.
//
// On the interactive canvas the connectors come next, from tiles (below
// every topic; see VLSConnectorTiles).
class VLSCanvasScene : public QGraphicsScene
{
public:
    explicit VLSCanvasScene(const VLSCanvasView *canvas) : m_canvas(canvas), m_connectorTiles(this) {}

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override
    {
        VLSTopicConnectorLayer::beginPaint();
        m_connectorTiles.endPaint();
        if (m_canvas->mapVisualController())
            VLMapRenderer::drawRect(painter, rect, m_canvas);
        if (m_canvas->drawingMode() == VLDrawingModeCanvas)
            m_connectorTiles.paint(painter, rect);
    }
    void drawForeground(QPainter *painter, const QRectF &rect) override
    {
        m_connectorTiles.endPaint();
        QGraphicsScene::drawForeground(painter, rect);
    }

private:
    const VLSCanvasView *m_canvas;
    VLSConnectorTiles m_connectorTiles;
};
} // namespace

VLSCanvasView::VLSCanvasView(QWidget *parent)
    : QGraphicsView(parent),
      m_scene(vlsMakeScene<VLSCanvasScene>(this)),
      m_rootLayer(std::make_unique<VLSCanvasLayer>(m_scene.get())),
      m_toolTips(std::make_unique<VLSToolTipRegistry>()),
      m_overviewScene(vlsMakeScene<QGraphicsScene>()),
      m_overview(new VLSCanvasOverviewItem())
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
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
    m_animationRegistry = new VLAnimationRegistry(this);
    m_animationRegistry->setShouldAnimate([this] { return animatesRuns(); });
    m_animationRegistry->setLayerTracker([this](VLLayer *layer, bool animating) {
        if (animating) {
            m_animatingLayers.insert(layer);
            return;
        }
        m_animatingLayers.remove(layer);
        // Nothing drives it any more: a layer whose topic went leaves now.
        if (m_lingeringLayers.contains(layer))
            removeLayerFromTree(layer);
    });
    const QVariant duration = VLUserDefaults::standardUserDefaults().objectForKey(QStringLiteral("AnimationDuration"));
    if (duration.isValid() && duration.canConvert<double>())
        m_animationRegistry->setAnimationDuration(double(duration.toFloat()));
    VLNotificationCenter::defaultCenter().addObserver(this, &VLSCanvasView::topicNodeBeingRemoved,
                                                      TopicNodeWillBeDeletedNotification);
    m_mouseDispatch = std::make_unique<VLSCanvasMouseDispatch>(this);
    // A click on the text of a selected topic opens the title editor there.
    connect(m_mouseDispatch.get(), &VLSCanvasMouseDispatch::beginEditingVisual, this,
            [this](VLVTopicNodeVisual *visual, const QPointF &locationInWindow, int clickCount) {
                beginEditingVisual(visual, viewport()->mapFrom(window(), locationInWindow.toPoint()), clickCount);
            });
    // Drags out of a topic: its trees, a side image, an adornment.
    connect(m_mouseDispatch.get(), &VLSCanvasMouseDispatch::beginGraftOperationWithEvent, this,
            &VLSCanvasView::beginGraftOperationWithEvent);
    connect(m_mouseDispatch.get(), &VLSCanvasMouseDispatch::beginDragOfInternalImageContent, this,
            &VLSCanvasView::beginDragOfInternalImageContent);
    connect(m_mouseDispatch.get(), &VLSCanvasMouseDispatch::beginAdornmentDragWithEvent, this,
            &VLSCanvasView::beginAdornmentDragWithEvent);
    // Drops reach the viewport, which the view lets take them.  The
    // insertion cursor between adornments blinks while they are dragged over
    // a topic; its timer runs only while a drag is over the canvas, so that
    // an idle window is not woken twice a second.
    viewport()->setAcceptDrops(true);
    m_cursorBlinkTimer = new QTimer(this);
    m_cursorBlinkTimer->setInterval(500);
    connect(m_cursorBlinkTimer, &QTimer::timeout, this, &VLSCanvasView::blinkCursor);
}

VLSCanvasView::~VLSCanvasView()
{
    m_spellingResponder.reset();
    VLSTopicBitmapCache::shared().forgetView(this);
    m_mouseDispatch.reset();
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // An open editor commits what it holds and lets go of its topic first.
    removeOverlayWindowsActivatingWindow(false);
    // Registrations keep gone topics' layers in the tree; they leave it first.
    m_animationRegistry->clearAnimationRegistrations();
    delete m_animationRegistry;
    m_animationRegistry = nullptr;
    endSlicedBind();
    // The visuals own their layers: they leave the scene before it goes.
    if (m_mapVisualController) {
        removeMapLayersAtOnce();
        m_mapVisualController->prepareForRemoval();
        m_mapVisualController.reset();
    }
    setScene(nullptr);
    m_rootLayer.reset();
    const QMutexLocker lock(&vlsSceneListLock());
    m_overviewScene.reset(); // with the overview item
    m_overview = nullptr;
    m_scene.reset();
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
    if (event->type() == QEvent::NativeGesture && handleNativeGesture(static_cast<QNativeGestureEvent *>(event)))
        return true;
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

QSizeF VLSCanvasView::fixedMapSize() const
{
    return m_mapViewController ? m_mapViewController->fixedMapSize() : QSizeF();
}

void VLSCanvasView::setMap(const std::shared_ptr<VLDMap> &map, bool forceImmediateLayoutPropagation)
{
    // The map bound already, while it is shown, is left alone; a map kept
    // after unbinding is built again (else the canvas would stay blank).
    if (map && map == m_map && m_mapVisualController)
        return;
    endSlicedBind();
    if (m_mapVisualController) {
        removeOverlayWindowsActivatingWindow(false);
        // The old map's animations end where they stand.
        m_animationRegistry->clearAnimationRegistrations();
        removeMapLayersAtOnce();
        m_mapVisualController->prepareForRemoval();
        m_mapVisualController.reset();
    }
    setOverviewShown(false);
    if (m_mouseDispatch) {
        m_mouseDispatch->cancelTracking();
        m_mouseDispatch->topicControls()->mapWillChange();
    }
    m_currentFocussedTopicNode = nullptr;
    if (!map) {
        m_mapViewController = nullptr;
        return;
    }
    m_map = map;
    const bool inSlices = m_bindsInSlices && map->rootTopicNode()
                          && map->rootTopicNode()->allDescendantTopicNodes().size() >= topicsToBindInSlices();
    if (inSlices) {
        m_mapVisualController = VLVMapVisualController::initWithMapInSlices(map, this, forceImmediateLayoutPropagation);
        // Over the viewport, not in it: the viewport's children scroll with
        // the map.
        m_bindProgress = new CanvasBindProgress(viewport(), this);
        m_bindProgress->show();
        m_bindProgress->raise();
        m_bindTimer = new QTimer(this);
        connect(m_bindTimer, &QTimer::timeout, this, &VLSCanvasView::bindNextSlice);
        m_bindTimer->start(0);
        return;
    }
    m_mapVisualController = VLVMapVisualController::initWithMap(map, this, forceImmediateLayoutPropagation);
    finishBindingMap();
}

void VLSCanvasView::removeMapLayersAtOnce()
{
    // The whole view is drawn again: the scene then does not note, for
    // every layer leaving it, the area it covered.
    m_scene->update();
    m_rootLayer->removeAllSublayers();
}

void VLSCanvasView::stopWorkForProcessEnd()
{
    endSlicedBind();
    if (m_mouseDispatch)
        m_mouseDispatch->cancelTracking();
    if (VLVMapLayoutSource *source = m_mapVisualController ? m_mapVisualController->viewModel() : nullptr)
        source->stopBackgroundWork();
}

int VLSCanvasView::topicsToBindInSlices()
{
    return canvasTopicsToBindInSlices();
}

void VLSCanvasView::setTopicsToBindInSlices(int topics)
{
    canvasTopicsToBindInSlices() = std::max(1, topics);
}

void VLSCanvasView::setBindSliceMilliseconds(double milliseconds)
{
    canvasBindSliceMilliseconds() = std::max(0.0, milliseconds);
}

double VLSCanvasView::mapBindProgress() const
{
    VLVMapLayoutSource *source = m_bindTimer && m_mapVisualController ? m_mapVisualController->viewModel() : nullptr;
    return source ? source->bindProgress() : 1.0;
}

void VLSCanvasView::bindNextSlice()
{
    VLVMapLayoutSource *source = m_mapVisualController ? m_mapVisualController->viewModel() : nullptr;
    // A slice short enough for the window to stay responsive.
    if (source && !source->bindSlice(canvasBindSliceMilliseconds())) {
        static_cast<CanvasBindProgress *>(m_bindProgress)->setProgress(source->bindProgress());
        return;
    }
    static_cast<CanvasBindProgress *>(m_bindProgress)->showLayingOut();
    endSlicedBind();
    if (m_mapVisualController)
        finishBindingMap();
}

void VLSCanvasView::endSlicedBind()
{
    if (m_bindTimer) {
        m_bindTimer->stop();
        delete std::exchange(m_bindTimer, nullptr);
    }
    delete std::exchange(m_bindProgress, nullptr);
}

void VLSCanvasView::finishBindingMap()
{
    const std::shared_ptr<VLDMap> map = m_map;
    m_mapVisualController->refreshDrawingOrder();

    m_mapVisualController->setAnimationsDisabled(true);
    m_mapVisualController->layoutSynchronouslyOnce();
    m_mapVisualController->setAnimationsDisabled(false);

    if (m_mouseDispatch)
        m_mouseDispatch->topicControls()->observeSelection();
    map->clearSelectedTopicNodes();
    VLDTopicNode *root = map->rootTopicNode().get();
    if (root)
        map->addTopicNodeToSelection(root);

    if (VLMTopicNodeViewModel *rootModel = m_mapVisualController->getTopicNodeViewModelForTopicNode(root))
        m_mapVisualController->processChangedTopicNodeViewModels({rootModel});

    if (root && drawingMode() == VLDrawingModeCanvas) {
        // One intent for all of them: an intent is never changed once set,
        // and one object per topic would cost a QObject each.
        const auto grow =
            VLAnimationIntent::intentWithIntent(VLAnimationIntent::VLAnimationIntentGrow, root->vlObjectId());
        for (const auto &node : root->allDescendantTopicNodes())
            node->setAnimationIntent(grow);
    }

    if (VLMTopicNodeViewModel *rootModel = m_mapVisualController->getTopicNodeViewModelForTopicNode(root)) {
        const auto layout = m_mapVisualController->viewModel()->latestLayout(rootModel);
        const auto &shape = rootModel->topicShapeModel();
        if (layout && shape)
            scrollPointToCentre(layout->absoluteLocation + shape->center());
    }
    invalidateOverview();
    emit mapBound();
}

void VLSCanvasView::setOrderOfViews(const QList<VLLayer *> &layers)
{
    QList<VLLayer *> order(layers.crbegin(), layers.crend());
    QSet<VLLayer *> inOrder;
    QSet<VLLayer *> animating;
    if (!m_animatingLayers.isEmpty()) {
        inOrder = QSet<VLLayer *>(order.cbegin(), order.cend());
        for (VLLayer *layer : std::as_const(m_animatingLayers)) {
            // Only layers in the tree can stay in it (a connector animates
            // outside it, drawn by its parent topic's item).
            if (!inOrder.contains(layer) && m_rootLayer->containsSublayer(layer))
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
    if (!std::isfinite(scale))
        return;
    const double clamped = std::clamp(scale, double(minimumScale()), double(maximumScale()));
    if (clamped != m_viewScale)
        zoomViewToAbsoluteScale(float(clamped));
}

void VLSCanvasView::setCanvasFrame(const QRectF &frame, const QPointF &boundsOrigin)
{
    m_canvasFrame = frame;
    m_boundsOrigin = boundsOrigin;
    const QRectF mapRect(boundsOrigin, frame.size() / m_viewScale);
    setSceneRect(mapRect);
    updateIndexDepth();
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

void VLSCanvasView::updateIndexDepth()
{
    // The index cuts its area into 2^depth cells, each with its list of the
    // items over it.  Qt picks a depth of log2(items): a cell per item, and
    // with items that reach over several cells (a topic with the connectors
    // to its children) the lists cost more than a topic's own item.  Some
    // eight items a cell keep the cells' lists small and a view's look-up as
    // short (a view shows a few hundred topics at most before the overview
    // takes over).
    const int count = m_mapVisualController ? m_mapVisualController->visualCount() : 0;
    const int depth = std::max(5, int(std::ceil(std::log2(std::max(count, 1)))) - 3);
    if (m_scene->bspTreeDepth() != depth)
        m_scene->setBspTreeDepth(depth);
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
    return m_mapVisualController && m_mapVisualController->viewModel()
           && m_mapVisualController->viewModel()->renderBackground();
}

void VLSCanvasView::prepareForRemoval()
{
    if (m_removed)
        return;
    m_removed = true;
    VLNotificationCenter::defaultCenter().removeObserver(this);
    m_spellingResponder.reset();
    m_mapViewController = nullptr;
}

void VLSCanvasView::setSpellingResponder(std::unique_ptr<VLSCanvasSpellingResponder> responder)
{
    m_spellingResponder = std::move(responder);
}

bool VLSCanvasView::respondsToSelector(const QString &selector) const
{
    return m_spellingResponder
           && (selector == QLatin1String("checkSpelling:") || selector == QLatin1String("changeSpelling:")
               || selector == QLatin1String("ignoreSpelling:"));
}

void VLSCanvasView::performSelector(const QString &selector, QAction *)
{
    if (!m_spellingResponder)
        return;
    if (selector == QLatin1String("checkSpelling:"))
        m_spellingResponder->checkSpelling();
    else if (selector == QLatin1String("changeSpelling:"))
        m_spellingResponder->changeSpelling();
    else if (selector == QLatin1String("ignoreSpelling:"))
        m_spellingResponder->ignoreSpelling();
}

void VLSCanvasView::topicNodeBeingRemoved(const VLNotification &notification)
{
    if (notification.object() && notification.object() == static_cast<QObject *>(m_currentFocussedTopicNode)) {
        if (m_mouseDispatch)
            m_mouseDispatch->topicControls()->topicNodeBeingRemoved(m_currentFocussedTopicNode);
        m_currentFocussedTopicNode = nullptr;
    }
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
    bringShownVisualsToScale();
    // The bitmap cache's budget holds what a frame of the largest view
    // needs, with room to scroll.
    if (drawingMode() == VLDrawingModeCanvas) {
        const double ratio = devicePixelRatioF();
        const QSize size = viewport()->size();
        VLSTopicBitmapCache::shared().noteView(
            this, QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))));
    }
}

void VLSCanvasView::scrollContentsBy(int dx, int dy)
{
    QGraphicsView::scrollContentsBy(dx, dy);
    // A change of scale decides once it is done.
    if (m_applyingScale)
        return;
    const bool overview = m_showingOverview;
    if (m_showingOverview || m_viewScale < 1)
        updateOverviewMode();
    // What was in view is at the scale already (hiding the overview brought
    // the whole view to it): only the strips that came into view are asked.
    if (!overview && !m_showingOverview && (dx != 0 || dy != 0)) {
        const QRect view = viewport()->rect();
        if (dx > 0)
            bringShownVisualsToScale(QRect(view.left(), view.top(), dx, view.height()));
        else if (dx < 0)
            bringShownVisualsToScale(QRect(view.right() + 1 + dx, view.top(), -dx, view.height()));
        if (dy > 0)
            bringShownVisualsToScale(QRect(view.left(), view.top(), view.width(), dy));
        else if (dy < 0)
            bringShownVisualsToScale(QRect(view.left(), view.bottom() + 1 + dy, view.width(), -dy));
    }
}

void VLSCanvasView::bringShownVisualsToScale()
{
    bringShownVisualsToScale(viewport()->rect());
}

void VLSCanvasView::bringShownVisualsToScale(const QRect &viewportRect)
{
    if (!m_mapVisualController || m_showingOverview)
        return;
    // Visuals a large layout result left where they stood come along as
    // what they reach comes into view.
    if (m_mapVisualController->hasDeferredPlacements())
        m_mapVisualController->placeDeferredVisualsIn(mapToScene(viewportRect).boundingRect());
    if (m_mapVisualController->allVisualsAtScale())
        return;
    // A few device pixels more: a frame of the earlier scale may stand
    // that far from where the new scale puts it.
    const QRectF area = mapToScene(viewportRect.adjusted(-8, -8, 8, 8)).boundingRect();
    m_mapVisualController->bringVisualsToScaleIn(area);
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
    if (!shown)
        bringShownVisualsToScale();
}

// --- Animation ---------------------------------------------------------------------------

bool VLSCanvasView::animatesRuns() const
{
    if (drawingMode() != VLDrawingModeCanvas || !m_map)
        return false;
    const VLPersistentDocument *document = m_map->persistentDocument();
    if (!document)
        return false;
    const int type = document->documentType();
    return type == VLPersistentDocument::InteractiveDocumentType
           || type == VLPersistentDocument::ThemeEditorDocumentType;
}

double VLSCanvasView::animationDuration() const
{
    return m_animationRegistry->animationDuration();
}

void VLSCanvasView::setAnimationDuration(double seconds)
{
    m_animationRegistry->setAnimationDuration(seconds);
}

bool VLSCanvasView::addAnimationRegistration(const AnimationItem &registration)
{
    return m_animationRegistry->addAnimationRegistration(registration);
}

void VLSCanvasView::registerAnimations(const QList<AnimationItem> &registrations)
{
    m_animationRegistry->registerAnimations(registrations);
}

void VLSCanvasView::runAnimations(const QList<AnimationItem> &registrations)
{
    m_animationRegistry->runAnimations(registrations);
}

void VLSCanvasView::runAnimations(const QList<AnimationItem> &registrations, std::function<void()> completion)
{
    m_animationRegistry->runAnimations(registrations, std::move(completion));
}

void VLSCanvasView::runRegisteredAnimations()
{
    m_animationRegistry->runRegisteredAnimations();
}

void VLSCanvasView::runRegisteredAnimationsWithDuration(double seconds)
{
    m_animationRegistry->runRegisteredAnimationsWithDuration(seconds);
}

double VLSCanvasView::animationProportion() const
{
    return m_animationRegistry->animationProportion();
}

void VLSCanvasView::setAnimationProportion(double proportion)
{
    m_animationRegistry->setAnimationProportion(proportion);
}

void VLSCanvasView::migrateAnimationRegistrations()
{
    m_animationRegistry->migrateAnimationRegistrations();
}

void VLSCanvasView::clearAnimationRegistrations()
{
    m_animationRegistry->clearAnimationRegistrations();
}

void VLSCanvasView::clearAnimationCallback()
{
    m_animationRegistry->clearAnimationCallback();
}

bool VLSCanvasView::hasAnimationWithTarget(const void *target, const QString &keyPath) const
{
    return m_animationRegistry->hasAnimationWithTarget(target, keyPath);
}

void VLSCanvasView::updateCollapsingAnimationEndPointForIntent(const VLAnimationIntent &intent)
{
    if (!m_mapVisualController)
        return;
    const QString related = intent.relatedTopicId();
    if (related.isEmpty())
        return;
    for (const AnimationItem &registration : m_animationRegistry->queuedAnimationRegistrations()) {
        if (registration->keyPath() != QLatin1String("frame") || registration->storedParentObjectId() != related)
            continue;
        const QPointF point =
            m_mapVisualController->getNewParentConnectionForIntent(intent, registration->topicObjectId());
        registration->setFinalValue(VLAnimationValue::rect(QRectF(point, QSizeF(0, 0))));
    }
}

void VLSCanvasView::keepLayerWhileAnimating(VLLayer *layer)
{
    if (!layer || !m_animationRegistry->isAnimatingLayer(layer))
        return;
    m_lingeringLayers.insert(layer);
    if (!m_rootLayer->containsSublayer(layer))
        m_rootLayer->addSublayer(layer);
}

void VLSCanvasView::removeLayerFromTree(VLLayer *layer)
{
    if (!layer)
        return;
    // A layer leaving the tree is no longer kept in place or driven by its
    // animations: its owner may delete it right after this.
    m_lingeringLayers.remove(layer);
    m_animationRegistry->detachLayer(layer);
    m_animatingLayers.remove(layer);
    if (m_rootLayer->containsSublayer(layer))
        m_rootLayer->removeSublayer(layer);
    else
        layer->removeFromSuperlayer();
}

// --- Zoom --------------------------------------------------------------------------------

float VLSCanvasView::maximumScale() const
{
    if (m_map && m_map->persistentDocument()) {
        if (auto *window = m_map->persistentDocument()->mainWindowController()) {
            if (auto *presentation = window->presentationController()) {
                if (presentation->isRunningPresentation() && presentation->presentationMode() != 2)
                    return 100.0f;
            }
        }
    }
    return 5.0f;
}

void VLSCanvasView::zoomFitInWindow()
{
    zoomViewToFitRect(QRectF(QPointF(0, 0), QSizeF(viewport()->size())));
}

void VLSCanvasView::zoomViewByFactor(float factor, bool animate)
{
    zoomViewByFactor(factor, centredPointInDocView(), animate);
}

void VLSCanvasView::zoomViewToAbsoluteScale(float scale, bool animate)
{
    // To that very scale: through a single-precision factor "actual size"
    // could land a hair away from 1.
    if (!std::isfinite(scale) || !(scale > 0))
        return;
    zoomToScale(std::clamp(scale, minimumScale(), maximumScale()), centredPointInDocView(), animate);
}

void VLSCanvasView::zoomViewToFitRect(const QRectF &rect)
{
    if (!(m_canvasFrame.width() > 0) || !(m_canvasFrame.height() > 0))
        return;
    const float fx = float(rect.width() / m_canvasFrame.width());
    const float fy = float(rect.height() / m_canvasFrame.height());
    zoomViewByFactor(std::min(fx, fy));
}

void VLSCanvasView::zoomViewToRect(const QRectF &rect, bool animate)
{
    // An empty rectangle has no scale to fit (the factor would be infinite).
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return;
    const QRectF visible = visibleRect();
    const float factor = std::min(float(visible.width() / rect.width()), float(visible.height() / rect.height()));
    zoomViewByFactor(factor, QPointF(rect.x() + rect.width() * 0.5, rect.y() + rect.height() * 0.5), animate);
}

void VLSCanvasView::zoomViewByFactor(float factor, const QPointF &centre, bool animate)
{
    if (!std::isfinite(factor) || !(factor > 0) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return;
    const auto queueZoom = [this] {
        m_animationRegistry->addAnimationRegistration(
            VLAnimationRegistrationItem::make(static_cast<QObject *>(this), QStringLiteral("zoomAnimationValue"),
                                              VLAnimationValue::single(0), VLAnimationValue::single(1)));
    };
    if (factor == 1.0f) {
        m_previousCenterPoint = centredPointInDocView();
        m_nextCenterPoint = centre;
        m_previousScaleFactor = m_nextScaleFactor = m_viewScale;
        if (m_previousCenterPoint == m_nextCenterPoint)
            return;
        if (animate) {
            queueZoom();
            runRegisteredAnimations();
        } else {
            setScaleFactor(m_viewScale, centre);
        }
        return;
    }
    zoomToScale(std::clamp(float(m_viewScale * double(factor)), minimumScale(), maximumScale()), centre, animate);
}

void VLSCanvasView::zoomToScale(float scale, const QPointF &centre, bool animate)
{
    const auto queueZoom = [this] {
        m_animationRegistry->addAnimationRegistration(
            VLAnimationRegistrationItem::make(static_cast<QObject *>(this), QStringLiteral("zoomAnimationValue"),
                                              VLAnimationValue::single(0), VLAnimationValue::single(1)));
    };
    if (double(scale) == m_viewScale)
        return;
    if (!animate) {
        setScaleFactor(scale, centre);
        invalidateTopicLayouts();
    } else {
        m_previousCenterPoint = centredPointInDocView();
        m_previousScaleFactor = m_viewScale;
        m_nextScaleFactor = scale;
        m_nextCenterPoint = centre;
        queueZoom();
    }
    runRegisteredAnimations();
}

void VLSCanvasView::setZoomAnimationValue(double value)
{
    m_zoomAnimationValue = value;
    // The last step lands on the end exactly (the sum may miss it by a bit).
    const bool last = value == 1.0;
    const double scale =
        last ? m_nextScaleFactor : m_previousScaleFactor + (m_nextScaleFactor - m_previousScaleFactor) * value;
    const QPointF centre =
        last ? m_nextCenterPoint : m_previousCenterPoint + (m_nextCenterPoint - m_previousCenterPoint) * value;
    setScaleFactor(scale, centre);
    if (value == 1.0)
        invalidateTopicLayouts();
}

void VLSCanvasView::invalidateTopicLayouts()
{
    // Layers are in map coordinates: a visual only recomputes what depends
    // on the scale, and only once it is in view.
    bringShownVisualsToScale();
}

void VLSCanvasView::setScaleFactor(double scale, const QPointF &centre)
{
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    const double ratio = scale / m_viewScale;
    m_viewScale = scale;
    m_applyingScale = true;
    // The whole view is drawn again at the new scale: asking the scene for
    // that first spares it collecting what each moved item dirtied, a walk
    // over every item of the map however few are in view.
    m_scene->update();
    setTransform(QTransform::fromScale(scale, scale));
    if (!m_canvasFrame.isNull()) {
        const QRectF f = m_canvasFrame;
        const double left = std::floor(f.x() * ratio), top = std::floor(f.y() * ratio);
        const QRectF grown(left, top, std::ceil((f.x() + f.width()) * ratio) - left,
                           std::ceil((f.y() + f.height()) * ratio) - top);
        setCanvasFrame(grown, m_boundsOrigin);
    }
    VLNotificationCenter::defaultCenter().postNotificationName(VLViewScaleChangedNotification, this);
    if (m_mapVisualController)
        m_mapVisualController->viewScaleDidChange();
    viewport()->update();
    scrollPointToCentre(centre);
    m_applyingScale = false;
    updateOverviewMode();
    bringShownVisualsToScale();
}

bool VLSCanvasView::zoomWithScrollWheelEvent(QWheelEvent *event)
{
    // Alt may turn a vertical wheel into a horizontal one.
    const auto pick = [](QPointF delta) { return delta.y() != 0 ? delta.y() : delta.x(); };
    if (!(event->modifiers() & Qt::AltModifier)) {
        if (!(event->modifiers() & Qt::ControlModifier))
            return false;
        // Ctrl with the wheel zooms as elsewhere on the desktop: turning it
        // away zooms in, about the point under the pointer (window managers
        // often keep Alt with the wheel for themselves).
        double factor;
        if (!event->pixelDelta().isNull())
            factor = 1.0 + 0.001 * std::clamp(pick(QPointF(event->pixelDelta())), -100.0, 100.0);
        else
            factor = std::pow(1.1, pick(QPointF(event->angleDelta())) / 120.0); // 120: one notch
        if (factor != 1.0)
            zoomWithPinch(factor - 1.0, event->position());
        return true;
    }
    const QPointF centre = centredPointInDocView();
    float factor;
    if (!event->pixelDelta().isNull()) {
        // A device that scrolls continuously (a touchpad): by its delta.
        const double d = std::clamp(pick(QPointF(event->pixelDelta())), -100.0, 100.0);
        factor = float(1.0 - 0.001 * d);
    } else {
        factor = pick(QPointF(event->angleDelta())) > 0 ? 0.9f : 1.1f;
    }
    zoomWithScrollWheelDelta(factor, centre);
    return true;
}

void VLSCanvasView::zoomWithPinch(double magnification, const QPointF &viewportPoint)
{
    const float factor = float(1.0 + magnification);
    if (!(factor > 0))
        return;
    const QPointF p =
        mapToScene(viewportPoint.toPoint()) + (viewportPoint - QPointF(viewportPoint.toPoint())) / m_viewScale;
    const QPointF v = centredPointInDocView();
    // The point under the pointer stays there: with the scale as it will
    // be after clamping, not as asked.
    const double scale =
        std::clamp(double(float(m_viewScale * double(factor))), double(minimumScale()), double(maximumScale()));
    const double effective = scale / m_viewScale;
    const QPointF centre(p.x() + double(float(v.x() - p.x())) / effective,
                         p.y() + double(float(v.y() - p.y())) / effective);
    zoomViewByFactor(factor, centre, false);
}

bool VLSCanvasView::handleNativeGesture(QNativeGestureEvent *event)
{
    if (event->gestureType() == Qt::SwipeNativeGesture && m_mouseDispatch)
        return m_mouseDispatch->swipeWithEvent(event);
    if (event->gestureType() != Qt::ZoomNativeGesture)
        return false;
    const QPointF point = viewport()->mapFromGlobal(event->globalPosition());
    zoomWithPinch(event->value(), point);
    event->accept();
    return true;
}

void VLSCanvasView::wheelEvent(QWheelEvent *event)
{
    if (zoomWithScrollWheelEvent(event)) {
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

bool VLSCanvasView::event(QEvent *event)
{
    // Keys wait for the map to be bound (shortcuts of the window still work).
    if (m_bindTimer && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::NativeGesture && handleNativeGesture(static_cast<QNativeGestureEvent *>(event)))
        return true;
    return QGraphicsView::event(event);
}

// --- Mouse -------------------------------------------------------------------------------------------

void VLSCanvasView::resetCursorRects()
{
    if (m_mouseDispatch)
        m_mouseDispatch->cursorRects()->resetCursorRects();
}

void VLSCanvasView::invalidateCursorRectsForView()
{
    if (m_mouseDispatch)
        m_mouseDispatch->cursorRects()->invalidateCursorRectsForView();
}

void VLSCanvasView::refreshDisplayOfTopicControls()
{
    if (m_mouseDispatch)
        m_mouseDispatch->topicControls()->refreshDisplayOfTopicControls();
}

bool VLSCanvasView::overlayTakesPointer(const QPointF &viewportPoint) const
{
    const QPointF mapPoint = mapToScene(viewportPoint.toPoint());
    for (VLSCanvasOverlay *overlay : overlays()) {
        if (overlay->takesPointerAtPoint(mapPoint))
            return true;
    }
    return false;
}

void VLSCanvasView::mousePressEvent(QMouseEvent *event)
{
    // The widgets of an overlay (an editor's fields and buttons) get their
    // clicks through the scene, until the gesture's release.
    m_overlayHasPointer = overlayTakesPointer(event->position());
    if (m_overlayHasPointer) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    m_mouseDispatch->mousePressEvent(event);
}

void VLSCanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_overlayHasPointer = overlayTakesPointer(event->position());
    if (m_overlayHasPointer) {
        QGraphicsView::mouseDoubleClickEvent(event);
        return;
    }
    m_mouseDispatch->mouseDoubleClickEvent(event);
}

void VLSCanvasView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_overlayHasPointer || (event->buttons() == Qt::NoButton && overlayTakesPointer(event->position()))) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    m_mouseDispatch->mouseMoveEvent(event);
}

void VLSCanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_overlayHasPointer) {
        if (event->buttons() == Qt::NoButton)
            m_overlayHasPointer = false;
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    m_mouseDispatch->mouseReleaseEvent(event);
}
