/*
 * Renders a map, or one picture for each of a set of its slides, in a document built for the job
 * and thrown away afterwards. The constructor copies what it needs from the slides, start runs
 * render inside a scope that catches its failures, and applyResults hands the outcome over.
 * Between the two, the results rest in the m_made members, written by the rendering thread and
 * read after m_finished is set. Cancelling crosses threads through an atomic flag for the whole
 * job and a locked list for single slides; render looks at both between its steps.
 */
#include "output/VLMapImageRendererOperation.h"

#include "canvas/VLSCanvasHost.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMLayoutCancellation.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicNode.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLLogger.h"
#include "platform/VLObjectThreadHandover.h"


#include <exception>
#include <optional>

VL_LOGGER(VLMapImageRendererOperation)

namespace {
// A cancelled job stops at the next checkpoint.
struct Cancelled
{};

} // namespace

VLMapImageRendererOperation::VLMapImageRendererOperation(const QVariantMap &mapDict, const QList<SlidePtr> &slides,
                                                         int drawingMode)
    : m_mapDict(mapDict), m_drawingMode(drawingMode)
{
    // Null slides are dropped. The copied lists are all that render uses; the weak pointer serves
    // to find the user's slide again on the main thread.
    for (const SlidePtr &slide : slides) {
        if (slide)
            m_slideSnapshots.append(
                {slide->vlObjectId(), slide->topicNodeIds(), slide->collapsedTopicNodeIds(), slide->zoomMode(), slide});
    }
    // Slide thumbnails take the screen's proportions, which only this
    // thread may read; the job's canvas finds them kept.
    VLSCanvasHost::mainScreenAspectRatio();
    // Kept as a string so that a cancel by map needs no model object. A dictionary without a root
    // topic gives an empty identifier.
    m_rootTopicNodeId =
        mapDict.value(QStringLiteral("rootTopicNode")).toMap().value(VLDTopicNode::OldObjectIdKey).toString();
}

std::shared_ptr<VLMapImageRendererOperation> VLMapImageRendererOperation::initWithMapDict(
    const QVariantMap &mapDict, const QList<SlidePtr> &slides, std::shared_ptr<QByteArray> data, int drawingMode)
{
    std::shared_ptr<VLMapImageRendererOperation> job(new VLMapImageRendererOperation(mapDict, slides, drawingMode));
    job->m_data = std::move(data);
    return job;
}

std::shared_ptr<VLMapImageRendererOperation> VLMapImageRendererOperation::initWithMapDict(
    const QVariantMap &mapDict, const QList<SlidePtr> &slides, std::shared_ptr<OutputDictionary> outputDictionary,
    const QSizeF &size, int drawingMode, int backgroundType)
{
    std::shared_ptr<VLMapImageRendererOperation> job(new VLMapImageRendererOperation(mapDict, slides, drawingMode));
    job->m_outputDictionary = std::move(outputDictionary);
    job->m_imageSize = size;
    job->m_backgroundType = backgroundType;
    return job;
}

QList<VLMapImageRendererOperation::SlidePtr> VLMapImageRendererOperation::slides() const
{
    QList<SlidePtr> alive;
    for (const SlideSnapshot &snapshot : m_slideSnapshots) {
        if (SlidePtr slide = snapshot.slide.lock())
            alive.append(std::move(slide));
    }
    return alive;
}

QStringList VLMapImageRendererOperation::cancelledSlideIds() const
{
    QMutexLocker lock(&m_cancelledLock);
    return m_cancelledSlideIds;
}

void VLMapImageRendererOperation::cancelUpdateForSlideId(const QString &slideId)
{
    QMutexLocker lock(&m_cancelledLock);
    for (const SlideSnapshot &slide : std::as_const(m_slideSnapshots)) {
        // Each identifier is recorded once, which lets the two sizes be compared below. With
        // slides A and B, cancelling A twice counts one of two and the job goes on; cancelling B
        // as well makes two of two and stops it.
        if (slide.identifier == slideId && !m_cancelledSlideIds.contains(slideId))
            m_cancelledSlideIds.append(slideId);
    }
    if (!m_slideSnapshots.isEmpty() && m_cancelledSlideIds.size() == m_slideSnapshots.size())
        m_cancelled = true;
}

void VLMapImageRendererOperation::cancelUpdateForMapWithRootId(const QString &rootId)
{
    if (m_cancelled || rootId != m_rootTopicNodeId)
        return;
    VLLogDebug(QStringLiteral("Actually canceled image production for the map"));
    m_cancelled = true;
}

// What a job builds: its throw-away document, its copies of the slides and
// its canvas, taken apart canvas first and the document's maps last.
struct VLMapImageRendererOperation::Scratch
{
    // The order of the members matters: those the destructor does not reset are destroyed in
    // reverse, so the slide copies go before the document they were made in.
    std::shared_ptr<VLPersistentDocument> document;
    QList<SlidePtr> slides;
    std::shared_ptr<VLDMap> map;
    std::optional<VLOffscreenMapCanvas> canvas;

    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch()
    {
        // The throw-away document goes whole, as a closing one does: what
        // it holds is taken apart without writing its elements again or
        // looking each member up in its pools.
        if (document)
            document->setUserIsClosingDocument(true);
        canvas.reset();
        map.reset();
        if (document)
            document->vellumarDocument()->removeAllMaps();
    }
};

void VLMapImageRendererOperation::start(const std::function<void()> &finished)
{
    // A job runs once. A second call returns without calling `finished`, so a caller that relies
    // on the callback has to allow for that.
    if (m_finished || m_executing)
        return;
    // Cancelled while still waiting: no document or canvas is built, yet the job counts as
    // finished and reports so, which lets its completion run.
    if (m_cancelled) {
        m_finished = true;
        if (finished)
            finished();
        return;
    }
    m_executing = true;
    // What the job makes is its own: notifications it posts reach only the
    // objects made here, taking them apart included.
    VLObjectThreadHandover scope;
    // Takes the address of the job's own flag, so a cancel from another thread is seen during a
    // layout. Like the handover scope it is declared before scratch, and therefore still stands
    // while scratch is destroyed.
    VLMAmbientCancelScope cancellation(&m_cancelled);
    Scratch scratch;
    try {
        // A cancel or a failure ends the rendering, not the results: slides completed before it
        // keep their pictures, and applyResults delivers them.
        render(scratch);
    } catch (const Cancelled &) {
    } catch (const std::exception &e) {
        VLLogError(QStringLiteral("Exception caught while producing image: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        VLLogError(QStringLiteral("Exception caught while producing image: %1").arg(QStringLiteral("unknown")));
    }
    m_executing = false;
    // Set after the results are in place and before the callback, because applyResults does
    // nothing for a job that is not yet finished.
    m_finished = true;
    if (finished)
        finished();
}

void VLMapImageRendererOperation::applyResults()
{
    if (m_applied || !m_finished)
        return;
    m_applied = true;
    // Appends to whatever the buffer already holds. A map job that was cancelled or failed adds no
    // bytes.
    if (m_data)
        m_data->append(m_madeData);
    if (m_outputDictionary) {
        for (auto it = m_madeOutput.cbegin(); it != m_madeOutput.cend(); ++it)
            m_outputDictionary->insert(it.key(), it.value());
    }
    for (const SlideSnapshot &snapshot : std::as_const(m_slideSnapshots)) {
        // A slide that was skipped or not reached has no entry and keeps the preview it had.
        const auto found = m_madePreviews.constFind(snapshot.identifier);
        if (found == m_madePreviews.cend())
            continue;
        if (const SlidePtr slide = snapshot.slide.lock())
            slide->setPreviewImage(*found);
    }
    // The caller may hold the job for longer, so its copies are let go here.
    m_madeData.clear();
    m_madeOutput.clear();
    m_madePreviews.clear();
}

void VLMapImageRendererOperation::render(Scratch &scratch)
{
    const auto checkpoint = [this] {
        // Thrown rather than returned, so that a cancel leaves render from any depth and ends in
        // the matching catch in start.
        if (m_cancelled)
            throw Cancelled();
    };
    scratch.document = VLPersistentDocument::initForImageGeneration();
    VLDDocument *root = scratch.document->vellumarDocument();
    scratch.map = root->maps().isEmpty() ? root->createMap() : root->maps().first();
    const std::shared_ptr<VLDMap> &map = scratch.map;
    map->populateFromDictionary(m_mapDict, false, scratch.document.get());
    checkpoint();

    std::optional<VLOffscreenMapCanvas> &canvas = scratch.canvas;
    canvas.emplace(map, m_drawingMode, m_backgroundType == VLOffscreenMapCanvas::MapBackground, m_backgroundType,
                   m_imageSize, VLOffscreenMapCanvas::WidgetFreeHost);
    checkpoint();

    if (m_slideSnapshots.isEmpty()) {
        // The canvas is laid out and sized for the whole map already.
        map->setSlide(nullptr);
        if (m_data) {
            QByteArray pdf = canvas->pdfData();
            // Drawing stops early on a cancel: what it made is not the map.
            checkpoint();
            m_madeData = std::move(pdf);
        }
        return;
    }
    // The preview value is the single-precision 0.3, which as a double is about 0.3000000119.
    const double opacity = m_outputDictionary ? 0.0 : double(0.3f);
    for (const SlideSnapshot &snapshot : std::as_const(m_slideSnapshots)) {
        // Asked again for each slide, so a cancel made while earlier slides render still takes
        // effect. The slide being drawn at that moment is completed.
        if (cancelledSlideIds().contains(snapshot.identifier)) {
            VLLogDebug(QStringLiteral("Skipping this slide because someone else is generating an image for it."));
            continue;
        }
        // The job's own copy of the slide, in its own document.
        const SlidePtr slide = VLDPresentationSlide::initWithDocument(scratch.document.get());
        // The map is handed a raw pointer below; this list keeps the copy alive beyond its turn of
        // the loop.
        scratch.slides.append(slide);
        slide->setVlObjectId(snapshot.identifier);
        slide->setTopicNodeIds(snapshot.topicNodeIds);
        slide->setCollapsedTopicNodeIds(snapshot.collapsedTopicNodeIds);
        slide->setZoomMode(snapshot.zoomMode);
        map->setSlide(slide.get());
        slide->prepareForPreviewWithMap(map.get(), opacity);
        canvas->layoutSynchronouslyForcingImmediateProcessing();
        checkpoint();
        canvas->layoutAndResize();
        checkpoint();
        if (m_outputDictionary) {
            // A size with either side zero or less counts as empty, as does the default one, and
            // the page then takes the size of the laid-out canvas.
            const QSizeF page = m_imageSize.isEmpty() ? canvas->size() : m_imageSize;
            QByteArray pdf = canvas->pdfData(page);
            checkpoint();
            m_madeOutput.insert(snapshot.identifier, std::move(pdf));
        } else {
            QImage preview = canvas->image();
            checkpoint();
            // Stored only after the checkpoint, so a picture cut short by a cancel of the whole
            // job is not kept.
            m_madePreviews.insert(snapshot.identifier, std::move(preview));
        }
    }
    map->setSlide(nullptr);
}
