#pragma once

#include "output/VLMapImageRendererOperation.h"

#include <QObject>

#include <deque>

class VLDMap;

// The process's one producer of map images: it turns a map's dictionary
// form into PDF through rendering jobs, either at once on the caller's
// thread or queued.  A request for slides first takes those slides away
// from the jobs already waiting or running, so a burst of edits renders
// each slide about once.
//
// Main thread only.  Queued jobs run one at a time when the event loop is
// idle (each draws on an off-screen canvas, which is a widget), and their
// completions run on the main thread after they finish, cancelled or not.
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
    // Runs every queued job now (tests, and before the application quits).
    void waitUntilAllOperationsAreFinished();

private:
    void scheduleNext();
    void runNext();

    std::deque<OperationPtr> m_queue;
    OperationPtr m_running;
    bool m_scheduled = false;
};
