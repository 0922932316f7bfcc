#pragma once

#include "output/VLMapImageRendererOperation.h"

#include <QObject>

#include <memory>

class QThreadPool;

class VLDMap;

// The process's one producer of map images: it turns a map's dictionary
// form into PDF through rendering jobs, either at once on the caller's
// thread or queued.  A request for slides first takes those slides away
// from the jobs already waiting or running, so a burst of edits renders
// each slide about once.
//
// Called on the main thread.  Queued jobs run on a thread pool of its own
// (the default number of threads, several at once), each on a widget-free
// canvas of its own; once one has finished, cancelled or not, its results
// are applied and its completion runs on the main thread.
class VLMapImageProducer : public QObject
{
    Q_OBJECT

public:
    using OperationPtr = std::shared_ptr<VLMapImageRendererOperation>;
    using SlidePtr = VLMapImageRendererOperation::SlidePtr;

    static VLMapImageProducer &sharedImageProducer();
    VLMapImageProducer();
    ~VLMapImageProducer() override;

    // A map image (no slides: the PDF is appended to `data`) or slide
    // previews.  With `immediately` the job runs before this returns and
    // the completion is neither kept nor called.
    OperationPtr produceImageForMapDict(const QVariantMap &mapDict, bool immediately, const QList<SlidePtr> &slides,
                                        std::shared_ptr<QByteArray> data, int drawingMode,
                                        std::function<void()> completion);
    OperationPtr produceImageForMapDict(const QVariantMap &mapDict, const QList<SlidePtr> &slides,
                                        std::shared_ptr<QByteArray> data, int drawingMode,
                                        std::function<void()> completion)
    {
        return produceImageForMapDict(mapDict, false, slides, std::move(data), drawingMode, std::move(completion));
    }
    // Sized slide images, made at once: slide identifier to a PDF of `size`.
    VLMapImageRendererOperation::OutputDictionary produceImagesForMapDict(const QVariantMap &mapDict,
                                                                          const QList<SlidePtr> &slides,
                                                                          const QSizeF &size, int drawingMode,
                                                                          int backgroundType);

    void cancelImageProductionOperation(const OperationPtr &job) { job->cancel(); }
    void cancelImageProduction();
    void cancelImageProductionForMap(VLDMap *map);
    void cancelImageProductionForMapWithRootId(const QString &rootId);

    // Jobs waiting or running, oldest first.
    QList<OperationPtr> operations() const;
    // Waits for every queued job, then applies their results and runs their
    // completions (tests, and before the application quits).
    void waitUntilAllOperationsAreFinished();

    QThreadPool *threadPool() const { return m_pool.get(); }

private:
    // On the main thread after the job has finished on the pool.
    void jobFinished(const OperationPtr &job);

    std::unique_ptr<QThreadPool> m_pool;
    // Submitted and not yet finished on the main thread, oldest first.
    QList<OperationPtr> m_jobs;
};
