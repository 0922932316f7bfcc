#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

class VLDPresentationSlide;

// One rendering of a map, given in its dictionary form, into PDF, made from
// a throw-away document so that the document the user edits is never
// touched.  A job renders either the whole map once (appended to `data`),
// or the map once per slide with that slide's selection applied: slide
// previews (topics outside the slide at 0.3) or sized slide images (a PDF
// of exactly `imageSize` per slide, topics outside at 0).
//
// A job is made on the main thread, which takes then what it needs of the
// slides (their identifiers and topic lists); `start` may run on any thread
// and touches nothing of the user's documents: it builds its own document,
// slides and widget-free canvas, and keeps what it made.  `applyResults`,
// on the main thread, appends the PDF to the buffer, fills the output
// dictionary and sets the previews of the slides that still live.  Newer
// requests may cancel the job or some of its slides from the main thread
// while it runs; the cancelled slide identifiers are guarded by a lock.
class VLMapImageRendererOperation
{
public:
    using SlidePtr = std::shared_ptr<VLDPresentationSlide>;
    using OutputDictionary = QHash<QString, QByteArray>;

    // A map image job (no slides, a buffer) or a slide preview job (slides).
    static std::shared_ptr<VLMapImageRendererOperation> initWithMapDict(const QVariantMap &mapDict,
                                                                        const QList<SlidePtr> &slides,
                                                                        std::shared_ptr<QByteArray> data,
                                                                        int drawingMode);
    // A sized slide image job.
    static std::shared_ptr<VLMapImageRendererOperation> initWithMapDict(
        const QVariantMap &mapDict, const QList<SlidePtr> &slides, std::shared_ptr<OutputDictionary> outputDictionary,
        const QSizeF &size, int drawingMode, int backgroundType);

    // A newer job renders this slide: it is skipped here, and a job whose
    // slides are all taken over is cancelled.  Jobs without slides stay.
    void cancelUpdateForSlideId(const QString &slideId);
    // Cancels the job when it renders the map with this root topic node.
    void cancelUpdateForMapWithRootId(const QString &rootId);
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

    // Renders; the job stops at the first checkpoint after a cancel.  A
    // failure is logged and finishes the job.  `finished` runs on this
    // thread once the job has finished and its results are final, before
    // what it built is taken apart, so that a cancelled job is reported
    // stopped without waiting for that.
    void start(const std::function<void()> &finished = {});
    // Hands what the job made to the caller's buffer, output dictionary and
    // slides (once; main thread, after `start`).
    void applyResults();

    bool isExecuting() const { return m_executing; }
    bool isFinished() const { return m_finished; }
    bool resultsApplied() const { return m_applied; }
    int drawingMode() const { return m_drawingMode; }
    void setDrawingMode(int mode) { m_drawingMode = mode; }
    const QString &rootTopicNodeId() const { return m_rootTopicNodeId; }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF &size) { m_imageSize = size; }
    int backgroundType() const { return m_backgroundType; }
    void setBackgroundType(int type) { m_backgroundType = type; }
    // The slides that still live (the job does not keep them alive).
    QList<SlidePtr> slides() const;
    QStringList cancelledSlideIds() const;

    // Run once the job has finished (cancelled or not), on the main thread.
    void setCompletionBlock(std::function<void()> block) { m_completionBlock = std::move(block); }
    std::function<void()> completionBlock() const { return m_completionBlock; }

private:
    VLMapImageRendererOperation(const QVariantMap &mapDict, const QList<SlidePtr> &slides, int drawingMode);
    struct Scratch;
    void render(Scratch &scratch);

    // What the job needs of a slide, taken on the main thread.
    struct SlideSnapshot
    {
        QString identifier;
        QStringList topicNodeIds;
        QStringList collapsedTopicNodeIds;
        int zoomMode = 0;
        std::weak_ptr<VLDPresentationSlide> slide;
    };

    QVariantMap m_mapDict;
    int m_drawingMode = 0;
    std::shared_ptr<QByteArray> m_data;
    std::shared_ptr<OutputDictionary> m_outputDictionary;
    QSizeF m_imageSize;
    int m_backgroundType = 0;
    QString m_rootTopicNodeId;
    mutable QMutex m_cancelledLock;
    QStringList m_cancelledSlideIds;
    QList<SlideSnapshot> m_slideSnapshots;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    bool m_applied = false;
    // Made by `start`, handed over by `applyResults`.
    QByteArray m_madeData;
    OutputDictionary m_madeOutput;
    QHash<QString, QImage> m_madePreviews;
    std::function<void()> m_completionBlock;
};
