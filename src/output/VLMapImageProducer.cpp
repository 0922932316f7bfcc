/*
 * Wraps each request in a rendering job and sees it through to its results. A queued job is listed
 * in m_jobs and run on the pool; a call posted from there brings it back to the main thread, where
 * jobFinished takes it off the list, applies its results and calls its completion. Immediate
 * requests skip both the pool and the list, so the cancel methods do not reach them. The list has
 * no lock of its own, which is why the pool threads leave it alone.
 */
#include "output/VLMapImageProducer.h"

#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicNode.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

VLMapImageProducer &VLMapImageProducer::sharedImageProducer()
{
    // Held through a pointer, so no static destructor runs for it at exit; the aboutToQuit
    // connection winds the work down instead.
    static VLMapImageProducer *producer = new VLMapImageProducer();
    return *producer;
}

VLMapImageProducer::VLMapImageProducer() : m_pool(std::make_unique<QThreadPool>())
{
    // The shared producer lives as long as the process: its jobs end before
    // the application does, never while its objects are being torn down.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            cancelImageProduction();
            m_pool->waitForDone();
        });
    }
}

VLMapImageProducer::~VLMapImageProducer()
{
    cancelImageProduction();
    m_pool->waitForDone();
}

QList<VLMapImageProducer::OperationPtr> VLMapImageProducer::operations() const
{
    return m_jobs;
}

VLMapImageProducer::OperationPtr VLMapImageProducer::produceImageForMapDict(
    const QVariantMap &mapDict, bool immediately, const QList<SlidePtr> &slides, std::shared_ptr<QByteArray> data,
    int drawingMode, std::function<void()> completion)
{
    if (!slides.isEmpty()) {
        // An older job for slides A and B goes on with B alone when A is asked for again. This
        // runs before the new job is listed, which would otherwise cancel its own slides.
        for (const OperationPtr &job : operations()) {
            for (const SlidePtr &slide : slides) {
                if (slide)
                    job->cancelUpdateForSlideId(slide->vlObjectId());
            }
        }
    }
    const OperationPtr job =
        VLMapImageRendererOperation::initWithMapDict(mapDict, slides, std::move(data), drawingMode);
    if (immediately) {
        job->start();
        job->applyResults();
        return job;
    }
    job->setCompletionBlock(std::move(completion));
    // Listed before the pool can start it, since jobFinished ignores a job that it does not find
    // here.
    m_jobs.append(job);
    const QPointer<VLMapImageProducer> producer(this);
    m_pool->start([job, producer] {
        // Results and completion belong to the main thread; a producer
        // gone meanwhile takes neither.  They are posted as soon as the job
        // has finished, while it takes apart what it built.
        bool posted = false;
        const auto post = [&posted, job, producer] {
            posted = true;
            // The call goes to the application object, and the producer is looked at only once it
            // runs on the main thread, where the QPointer tells whether it still exists.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [job, producer] {
                    if (producer)
                        producer->jobFinished(job);
                },
                Qt::QueuedConnection);
        };
        job->start(post);
        // A start that returns early, on a job already executing or finished, does not call back;
        // posting here keeps such a job from staying in the list.
        if (!posted)
            post();
    });
    return job;
}

VLMapImageRendererOperation::OutputDictionary VLMapImageProducer::produceImagesForMapDict(
    const QVariantMap &mapDict, const QList<SlidePtr> &slides, const QSizeF &size, int drawingMode, int backgroundType)
{
    auto output = std::make_shared<VLMapImageRendererOperation::OutputDictionary>();
    const OperationPtr job =
        VLMapImageRendererOperation::initWithMapDict(mapDict, slides, output, size, drawingMode, backgroundType);
    job->start();
    job->applyResults();
    return *output;
}

void VLMapImageProducer::cancelImageProduction()
{
    // Cancelling only raises flags: the jobs stay listed until jobFinished removes them, and their
    // completions still run.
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

void VLMapImageProducer::jobFinished(const OperationPtr &job)
{
    if (!m_jobs.removeOne(job))
        return; // finished already by waitUntilAllOperationsAreFinished
    job->applyResults();
    if (const auto completion = job->completionBlock())
        completion();
}

void VLMapImageProducer::waitUntilAllOperationsAreFinished()
{
    m_pool->waitForDone();
    // Their queued calls find them gone.
    while (!m_jobs.isEmpty())
        jobFinished(m_jobs.first());
}
