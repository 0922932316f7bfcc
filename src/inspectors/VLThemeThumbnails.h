#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QVariantMap>

#include <atomic>
#include <memory>

class QThreadPool;
class VLDMap;
class VLOffscreenMapCanvas;
class VLPersistentDocument;

// The picture of a theme the theme chooser shows: a small sample map drawn
// in the theme's styles over a white strip with the ten base colours of the
// theme's colour set, 400 × 400 pixels.
//
// A renderer keeps one sample model and one off-screen canvas (without
// widgets) and draws every theme it is given on them, so a batch of themes
// costs one model and one canvas.  It may live on any one thread, and
// touches nothing but what it made.
class VLThemeThumbnailRenderer
{
public:
    static constexpr int ThumbnailSide = 400;
    static constexpr int ColourStripHeight = 42;

    VLThemeThumbnailRenderer();
    ~VLThemeThumbnailRenderer();
    VLThemeThumbnailRenderer(const VLThemeThumbnailRenderer &) = delete;
    VLThemeThumbnailRenderer &operator=(const VLThemeThumbnailRenderer &) = delete;

    // The sample model: a new off-screen document whose one map reads
    // "Mind Map" with floating topics, topics, subtopics and a callout below
    // it, texts from the string table.
    static std::shared_ptr<VLPersistentDocument> newTempDocument();

    // The thumbnail of a theme given in its dictionary form; an empty form
    // draws the built-in default theme.  The sample model and canvas are
    // made on the first call.
    QImage render(const QVariantMap &themeDictionary);

    // The sample map (none before the first render).
    VLDMap *sampleMap() const;

private:
    void makeSample();

    std::shared_ptr<VLPersistentDocument> m_document;
    std::shared_ptr<VLDMap> m_map;
    std::unique_ptr<VLOffscreenMapCanvas> m_canvas;
};

// Renders thumbnails off the main thread, on request, and hands each one
// back on the main thread through `thumbnailReady`.  Requests made during
// one pass of the event loop go to one job, so they share one sample model
// and canvas.  The one queue of the process lives on the main thread.
class VLThemeThumbnailQueue : public QObject
{
    Q_OBJECT

public:
    static VLThemeThumbnailQueue &sharedQueue();
    VLThemeThumbnailQueue();
    ~VLThemeThumbnailQueue() override;

    // Asks for the thumbnail of the theme under `key` drawn from `form`
    // (empty: the built-in default).  A key already asked for and not yet
    // answered is not asked for again.
    void requestThumbnail(const QString &key, const QVariantMap &form);
    bool isPending(const QString &key) const { return m_pending.contains(key); }
    // Waits until every requested thumbnail has been handed back (tests and
    // benchmarks).
    void waitUntilAllThumbnailsAreDone();
    // Thumbnails rendered since the process started.
    int renderedCount() const { return m_rendered; }

signals:
    void thumbnailReady(const QString &key, const QImage &image);

private:
    void submitBatch();
    void deliver(const QString &key, const QImage &image);

    std::unique_ptr<QThreadPool> m_pool;
    QHash<QString, QVariantMap> m_waiting;
    QHash<QString, bool> m_pending;
    bool m_submitScheduled = false;
    int m_rendered = 0;
};
