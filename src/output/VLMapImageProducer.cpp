#include "output/VLMapImageProducer.h"

#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicNode.h"

#include <QTimer>

VLMapImageProducer &VLMapImageProducer::sharedImageProducer()
{
    static VLMapImageProducer *producer = new VLMapImageProducer();
    return *producer;
}

VLMapImageProducer::VLMapImageProducer() = default;
VLMapImageProducer::~VLMapImageProducer() = default;

QList<VLMapImageProducer::OperationPtr> VLMapImageProducer::operations() const
{
    QList<OperationPtr> jobs;
    if (m_running)
        jobs.append(m_running);
    for (const OperationPtr &job : m_queue)
        jobs.append(job);
    return jobs;
}

VLMapImageProducer::OperationPtr VLMapImageProducer::produceImageForMapDict(const QVariantMap &mapDict,
                                                                             bool immediately,
                                                                             const QList<SlidePtr> &slides,
                                                                             std::shared_ptr<QByteArray> data,
                                                                             int drawingMode,
                                                                             std::function<void()> completion)
{
    if (!slides.isEmpty()) {
        for (const OperationPtr &job : operations()) {
            for (const SlidePtr &slide : slides) {
                if (slide)
                    job->cancelUpdateForSlideId(slide->vlObjectId());
            }
        }
    }
    const OperationPtr job = VLMapImageRendererOperation::initWithMapDict(mapDict, slides, std::move(data),
                                                                          drawingMode);
    if (immediately) {
        job->start();
        return job;
    }
    job->setCompletionBlock(std::move(completion));
    m_queue.push_back(job);
    scheduleNext();
    return job;
}

VLMapImageRendererOperation::OutputDictionary
VLMapImageProducer::produceImagesForMapDict(const QVariantMap &mapDict, const QList<SlidePtr> &slides,
                                            const QSizeF &size, int drawingMode, int backgroundType)
{
    auto output = std::make_shared<VLMapImageRendererOperation::OutputDictionary>();
    VLMapImageRendererOperation::initWithMapDict(mapDict, slides, output, size, drawingMode, backgroundType)->start();
    return *output;
}

void VLMapImageProducer::cancelImageProduction()
{
    for (const OperationPtr &job : operations())
        job->cancel();
}

void VLMapImageProducer::cancelImageProductionForMap(VLDMap *map)
{
    if (map && map->rootTopicNode())
        cancelImageProductionForMapWithRootId(map->rootTopicNode()->vlObjectId());
}

void VLMapImageProducer::cancelImageProductionForMapWithRootId(const QString &rootId)
{
    for (const OperationPtr &job : operations())
        job->cancelUpdateForMapWithRootId(rootId);
}

void VLMapImageProducer::scheduleNext()
{
    if (m_scheduled || m_running || m_queue.empty())
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        runNext();
    });
}

void VLMapImageProducer::runNext()
{
    if (m_running || m_queue.empty())
        return;
    m_running = m_queue.front();
    m_queue.pop_front();
    m_running->start();
    const OperationPtr finished = std::move(m_running);
    m_running.reset();
    if (const auto completion = finished->completionBlock())
        completion();
    scheduleNext();
}

void VLMapImageProducer::waitUntilAllOperationsAreFinished()
{
    while (!m_queue.empty())
        runNext();
}
