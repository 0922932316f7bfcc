#include "canvas/VLSOffscreenCanvasHost.h"

#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLMapRenderer.h"
#include "canvas/VLSCanvasLayer.h"
#include "canvas/VLSTopicConnectorLayer.h"
#include "canvas/VLVMapLayoutSource.h"
#include "canvas/VLVMapVisualController.h"
#include "layers/VLLayer.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>

#include <atomic>

namespace {
// Paints the map's background under the layers, like the interactive
// canvas's scene, so that every rendering of it has the background.
class VLSOffscreenScene : public QGraphicsScene
{
public:
    explicit VLSOffscreenScene(const VLSOffscreenCanvasHost *host) : m_host(host) {}

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override
    {
        VLSTopicConnectorLayer::beginPaint();
        if (m_host->mapVisualController())
            VLMapRenderer::drawRect(painter, rect, m_host);
    }

private:
    const VLSOffscreenCanvasHost *m_host;
};
} // namespace

double VLSCanvasHost::mainScreenAspectRatio()
{
    static std::atomic<double> kept{4.0 / 3.0};
    // Screens belong to the main thread; elsewhere the last value read serves.
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect frame = screen->geometry();
            if (frame.width() > 0 && frame.height() > 0)
                kept = double(frame.width()) / double(frame.height());
        }
    }
    return kept;
}

VLSOffscreenCanvasHost::VLSOffscreenCanvasHost(int drawingMode, QObject *parent)
    : QObject(parent),
      m_drawingMode(drawingMode),
      m_scene(vlsMakeScene<VLSOffscreenScene>(this)),
      m_rootLayer(std::make_unique<VLSCanvasLayer>(m_scene.get()))
{
    // Items are found by walking them when drawn; one image needs no index.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_animationRegistry = new VLAnimationRegistry(this);
    // Every run completes before the call that starts it returns.
    m_animationRegistry->setShouldAnimate([] { return false; });
}

VLSOffscreenCanvasHost::~VLSOffscreenCanvasHost()
{
    unbind();
    delete m_animationRegistry;
    m_animationRegistry = nullptr;
    m_rootLayer.reset();
    const QMutexLocker lock(&vlsSceneListLock());
    m_scene.reset();
}

void VLSOffscreenCanvasHost::unbind()
{
    if (!m_mapVisualController)
        return;
    m_animationRegistry->clearAnimationRegistrations();
    // The visuals own their layers: they leave the scene before it goes.
    m_mapVisualController->prepareForRemoval();
    m_mapVisualController.reset();
    m_map.reset();
}

void VLSOffscreenCanvasHost::setMap(const std::shared_ptr<VLDMap> &map)
{
    if (map && map == m_map && m_mapVisualController)
        return;
    unbind();
    if (!map)
        return;
    m_map = map;
    // Bound a few milliseconds at a time, all before this returns: a
    // cancelled image job stops between two slices (what is bound then is
    // never laid out, only taken apart).
    m_mapVisualController = VLVMapVisualController::initWithMapInSlices(map, this, true);
    if (VLVMapLayoutSource *viewModel = m_mapVisualController->viewModel()) {
        viewModel->setIsExecutedInBackground(false);
        constexpr double sliceMilliseconds = 5;
        while (!viewModel->bindSlice(sliceMilliseconds) && !vlmIsAmbientWorkCancelled()) {
        }
    }
    if (vlmIsAmbientWorkCancelled())
        return;
    m_mapVisualController->setAnimationsDisabled(true);
    m_mapVisualController->refreshDrawingOrder();
    if (vlmIsAmbientWorkCancelled())
        return;
    m_mapVisualController->layoutSynchronouslyOnce();
    if (vlmIsAmbientWorkCancelled())
        return;

    map->clearSelectedTopicNodes();
    VLDTopicNode *root = map->rootTopicNode().get();
    if (root)
        map->addTopicNodeToSelection(root);
    if (VLMTopicNodeViewModel *rootModel = m_mapVisualController->getTopicNodeViewModelForTopicNode(root))
        m_mapVisualController->processChangedTopicNodeViewModels({rootModel});
}

void VLSOffscreenCanvasHost::render(QPainter *painter, const QRectF &target, const QRectF &source) const
{
    m_scene->render(painter, target, source, Qt::IgnoreAspectRatio);
}

void VLSOffscreenCanvasHost::setOrderOfViews(const QList<VLLayer *> &layers)
{
    // Nothing animates here, so nothing lingers outside the new order.
    m_rootLayer->setSublayers(QList<VLLayer *>(layers.crbegin(), layers.crend()));
}

void VLSOffscreenCanvasHost::removeLayerFromTree(VLLayer *layer)
{
    if (!layer)
        return;
    m_animationRegistry->detachLayer(layer);
    if (m_rootLayer->containsSublayer(layer))
        m_rootLayer->removeSublayer(layer);
    else
        layer->removeFromSuperlayer();
}

bool VLSOffscreenCanvasHost::addAnimationRegistration(const AnimationItem &registration)
{
    return m_animationRegistry->addAnimationRegistration(registration);
}

void VLSOffscreenCanvasHost::runRegisteredAnimations()
{
    m_animationRegistry->runRegisteredAnimations();
}

void VLSOffscreenCanvasHost::clearAnimationRegistrations()
{
    m_animationRegistry->clearAnimationRegistrations();
}

void VLSOffscreenCanvasHost::setCanvasFrame(const QRectF &frame, const QPointF &boundsOrigin)
{
    m_canvasFrame = frame;
    m_boundsOrigin = boundsOrigin;
    m_scene->setSceneRect(canvasMapRect());
}
