/*
 * Adapts the layout engine's map view model to the interface the canvas reads. Nearly every call
 * is passed straight on to the shared map view model, and the background mode goes to that model's
 * layout executor. The real work is in latestLayout, which turns the engine's result into map
 * coordinates, and in the two ways of ending: stopBackgroundWork silences the engine but keeps the
 * view models, while prepareForRemoval gives them up.
 */
#include "canvas/VLVMapViewModelLayoutSource.h"

#include "layout/VLMLayoutData.h"
#include "layout/VLMLayoutExecutor.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLDMap.h"

VLVMapViewModelLayoutSource::VLVMapViewModelLayoutSource(std::shared_ptr<VLMMapViewModel> mapViewModel)
    : m_mapViewModel(std::move(mapViewModel))
{
}

VLVMapViewModelLayoutSource::~VLVMapViewModelLayoutSource()
{
    // Stops the map view model's observing and timers even when the owner
    // did not; a second call is harmless.
    if (m_mapViewModel) {
        m_mapViewModel->setSuppressLayoutTrigger(true);
        m_mapViewModel->prepareForRemoval();
    }
}

std::unique_ptr<VLVMapLayoutSource> VLVMapViewModelLayoutSource::make(const std::shared_ptr<VLDMap> &map,
                                                                      bool immediate)
{
    if (!map)
        return nullptr;
    auto mapViewModel = VLMMapViewModel::initWithMap(map, immediate);
    // The forwarding methods use the model unchecked, so a failed start must end here as a null
    // source and not as a source around nothing.
    if (!mapViewModel)
        return nullptr;
    return std::make_unique<VLVMapViewModelLayoutSource>(std::move(mapViewModel));
}

std::unique_ptr<VLVMapLayoutSource> VLVMapViewModelLayoutSource::makeInSlices(const std::shared_ptr<VLDMap> &map,
                                                                              bool immediate)
{
    if (!map)
        return nullptr;
    auto mapViewModel = VLMMapViewModel::initWithMapInSlices(map, immediate);
    if (!mapViewModel)
        return nullptr;
    return std::make_unique<VLVMapViewModelLayoutSource>(std::move(mapViewModel));
}

bool VLVMapViewModelLayoutSource::bindSlice(double budgetMs)
{
    return m_mapViewModel->bindSlice(budgetMs);
}

double VLVMapViewModelLayoutSource::bindProgress() const
{
    return m_mapViewModel->bindProgress();
}

quint64 VLVMapViewModelLayoutSource::layoutChangeCount() const
{
    return m_mapViewModel->layoutChangeCount();
}

bool VLVMapViewModelLayoutSource::isExecutedInBackground() const
{
    // A model without an executor counts as synchronous, and setting the mode on it does nothing.
    const auto *executor = m_mapViewModel->layoutExecutor();
    return executor && executor->isExecutedInBackground();
}

void VLVMapViewModelLayoutSource::setIsExecutedInBackground(bool background)
{
    if (auto *executor = m_mapViewModel->layoutExecutor())
        executor->setIsExecutedInBackground(background);
}

void VLVMapViewModelLayoutSource::executeLayout()
{
    m_mapViewModel->executeLayout();
}

void VLVMapViewModelLayoutSource::suspendLayout()
{
    m_mapViewModel->suspendLayout();
}

void VLVMapViewModelLayoutSource::cancelLayout()
{
    m_mapViewModel->cancelLayout();
}

bool VLVMapViewModelLayoutSource::immediateLayout() const
{
    return m_mapViewModel->immediateLayout();
}

void VLVMapViewModelLayoutSource::setImmediateLayout(bool immediate)
{
    m_mapViewModel->setImmediateLayout(immediate);
}

void VLVMapViewModelLayoutSource::setSuppressLayoutTrigger(bool suppress)
{
    m_mapViewModel->setSuppressLayoutTrigger(suppress);
}

void VLVMapViewModelLayoutSource::prepareForRemoval()
{
    m_mapViewModel->prepareForRemoval();
}

void VLVMapViewModelLayoutSource::stopBackgroundWork()
{
    // Order matters: first nothing new may be triggered, then the running pass is cancelled, then
    // the executor is cut off from the model so that a late result has nowhere to go, and only
    // then is the wait for the workers.
    m_mapViewModel->setSuppressLayoutTrigger(true);
    m_mapViewModel->cancelRunningLayoutPass();
    if (auto *executor = m_mapViewModel->layoutExecutor()) {
        executor->detachFromMapViewModel();
        executor->waitForWorkers();
    }
}

bool VLVMapViewModelLayoutSource::renderBackground() const
{
    return m_mapViewModel->renderBackground();
}

void VLVMapViewModelLayoutSource::setRenderBackground(bool render)
{
    m_mapViewModel->setRenderBackground(render);
}

void VLVMapViewModelLayoutSource::setBackgroundType(int type)
{
    m_mapViewModel->setBackgroundType(type);
}

VLMTopicNodeViewModel *VLVMapViewModelLayoutSource::topicNodeViewModelForTopicNode(const VLDTopicNode *node)
{
    // The const view picks the const overload of the look-up.
    return std::as_const(*m_mapViewModel).topicNodeViewModelForTopicNode(node);
}

std::optional<VLVTopicLayout> VLVMapViewModelLayoutSource::latestLayout(const VLMTopicNodeViewModel *viewModel) const
{
    if (!viewModel)
        return std::nullopt;
    // No result yet is an ordinary state before the first committed pass, and callers skip such a
    // topic.
    const auto &data = viewModel->latestLayoutData();
    if (!data)
        return std::nullopt;
    const QPointF location = data->absoluteLocation();
    // These bounds are in canvas coordinates already and must not be translated again.
    if (const auto *record = dynamic_cast<const VLMLayoutData *>(data.get()))
        return VLVTopicLayout{location, record->boundsInCanvasCoordinates()};
    // Another kind of result: the shape's drawn rectangle at the topic's place.
    const auto &shape = viewModel->topicShapeModel();
    // This rectangle is relative to the topic's origin, so it is moved there: (-5, -5, 90 x 30) at
    // location (100, 40) becomes (95, 35, 90 x 30).
    const QRectF local = shape ? shape->visualRect() : data->primaryHitTestRect();
    return VLVTopicLayout{location, local.translated(location)};
}

QObject *VLVMapViewModelLayoutSource::notificationObject()
{
    // Observers filter removals by this very object, so it must be the model and not this adapter.
    return m_mapViewModel.get();
}

bool VLVMapViewModelLayoutSource::isLayoutAtRest() const
{
    return !m_mapViewModel || m_mapViewModel->isLayoutAtRest();
}
