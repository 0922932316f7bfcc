#include "output/VLMapImageRendererOperation.h"

#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicNode.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLLogger.h"


#include <exception>
#include <optional>

VL_LOGGER(VLMapImageRendererOperation)

namespace {
// A cancelled job stops at the next checkpoint.
struct Cancelled
{
};

} // namespace

VLMapImageRendererOperation::VLMapImageRendererOperation(const QVariantMap &mapDict, const QList<SlidePtr> &slides,
                                                         int drawingMode)
    : m_mapDict(mapDict), m_drawingMode(drawingMode), m_slides(slides)
{
    m_rootTopicNodeId = mapDict.value(QStringLiteral("rootTopicNode"))
                            .toMap()
                            .value(VLDTopicNode::OldObjectIdKey)
                            .toString();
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

QStringList VLMapImageRendererOperation::cancelledSlideIds() const
{
    QMutexLocker lock(&m_cancelledLock);
    return m_cancelledSlideIds;
}

void VLMapImageRendererOperation::cancelUpdateForSlideId(const QString &slideId)
{
    QMutexLocker lock(&m_cancelledLock);
    for (const SlidePtr &slide : m_slides) {
        if (slide && slide->vlObjectId() == slideId && !m_cancelledSlideIds.contains(slideId))
            m_cancelledSlideIds.append(slideId);
    }
    if (!m_slides.isEmpty() && m_cancelledSlideIds.size() == m_slides.size())
        m_cancelled = true;
}

void VLMapImageRendererOperation::cancelUpdateForMapWithRootId(const QString &rootId)
{
    if (m_cancelled || rootId != m_rootTopicNodeId)
        return;
    VLLogDebug(QStringLiteral("Actually canceled image production for the map"));
    m_cancelled = true;
}

void VLMapImageRendererOperation::start()
{
    if (m_finished || m_executing)
        return;
    if (!m_cancelled) {
        m_executing = true;
        try {
            render();
        } catch (const Cancelled &) {
        } catch (const std::exception &e) {
            VLLogError(QStringLiteral("Exception caught while producing image: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            VLLogError(QStringLiteral("Exception caught while producing image: %1").arg(QStringLiteral("unknown")));
        }
        m_executing = false;
    }
    m_finished = true;
}

void VLMapImageRendererOperation::render()
{
    const auto checkpoint = [this] {
        if (m_cancelled)
            throw Cancelled();
    };
    // The throw-away document goes last, after the canvas and its map.
    const std::shared_ptr<VLPersistentDocument> scratch = VLPersistentDocument::initForImageGeneration();
    VLDDocument *root = scratch->vellumarDocument();
    struct Teardown
    {
        VLDDocument *root;
        ~Teardown() { root->removeAllMaps(); }
    } teardown{root};
    const std::shared_ptr<VLDMap> map = root->maps().isEmpty() ? root->createMap() : root->maps().first();
    map->populateFromDictionary(m_mapDict, false, scratch.get());
    checkpoint();

    std::optional<VLOffscreenMapCanvas> canvas;
    canvas.emplace(map, m_drawingMode, m_backgroundType == VLOffscreenMapCanvas::MapBackground, m_backgroundType,
                   m_imageSize);
    checkpoint();

    if (m_slides.isEmpty()) {
        map->setSlide(nullptr);
        canvas->layoutAndResize();
        checkpoint();
        if (m_data)
            m_data->append(canvas->pdfData());
        return;
    }
    const double opacity = m_outputDictionary ? 0.0 : double(0.3f);
    for (const SlidePtr &slide : m_slides) {
        if (!slide)
            continue;
        if (cancelledSlideIds().contains(slide->vlObjectId())) {
            VLLogDebug(QStringLiteral("Skipping this slide because someone else is generating an image for it."));
            continue;
        }
        map->setSlide(slide.get());
        slide->prepareForPreviewWithMap(map.get(), opacity);
        canvas->controller()->layoutSynchronouslyForcingImmediateProcessing();
        checkpoint();
        canvas->layoutAndResize();
        checkpoint();
        if (m_outputDictionary) {
            const QSizeF page = m_imageSize.isEmpty() ? canvas->size() : m_imageSize;
            m_outputDictionary->insert(slide->vlObjectId(), canvas->pdfData(page));
        } else {
            slide->setPreviewImage(canvas->image());
        }
    }
    map->setSlide(nullptr);
}
