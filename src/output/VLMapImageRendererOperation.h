#pragma once

#include <QByteArray>
#include <QHash>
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
// A job runs once, on the main thread (its canvas is a widget).  Newer
// requests may cancel it or some of its slides from the same thread; the
// cancelled slide identifiers are guarded by a lock all the same, since
// cancelling is asked for while a job is under way.  Results reach slides
// only after the job checked that they still live.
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

    // Renders; the job tears down what it built at the first checkpoint
    // after a cancel.  A failure is logged and finishes the job.
    void start();

    bool isExecuting() const { return m_executing; }
    bool isFinished() const { return m_finished; }
    int drawingMode() const { return m_drawingMode; }
    void setDrawingMode(int mode) { m_drawingMode = mode; }
    const QString &rootTopicNodeId() const { return m_rootTopicNodeId; }
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF &size) { m_imageSize = size; }
    int backgroundType() const { return m_backgroundType; }
    void setBackgroundType(int type) { m_backgroundType = type; }
    const QList<SlidePtr> &slides() const { return m_slides; }
    QStringList cancelledSlideIds() const;

    // Run once the job has finished (cancelled or not), on the main thread.
    void setCompletionBlock(std::function<void()> block) { m_completionBlock = std::move(block); }
    std::function<void()> completionBlock() const { return m_completionBlock; }

private:
    VLMapImageRendererOperation(const QVariantMap &mapDict, const QList<SlidePtr> &slides, int drawingMode);
    void render();

    QVariantMap m_mapDict;
    int m_drawingMode = 0;
    QList<SlidePtr> m_slides;
    std::shared_ptr<QByteArray> m_data;
    std::shared_ptr<OutputDictionary> m_outputDictionary;
    QSizeF m_imageSize;
    int m_backgroundType = 0;
    QString m_rootTopicNodeId;
    mutable QMutex m_cancelledLock;
    QStringList m_cancelledSlideIds;
    std::atomic<bool> m_cancelled{false};
    bool m_executing = false;
    bool m_finished = false;
    std::function<void()> m_completionBlock;
};
