/*
 * Renders theme thumbnails by applying each theme to a small sample mind map and painting it off
 * screen above a strip of ten base colours. The renderer builds its sample at the first render and
 * keeps it for later themes. The queue gathers requests into batches, and each batch runs as one
 * pool job with a renderer of its own. Results return as queued calls to the queue's thread and
 * leave as thumbnailReady, with a null image where rendering failed. The pending and waiting
 * tables have no lock, so requests must be made on that thread too.
 */
#include "inspectors/VLThemeThumbnails.h"

#include "canvas/VLSCanvasHost.h"
#include "canvas/VLSOffscreenCanvasHost.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLLocalizedString.h"
#include "platform/VLLogger.h"
#include "platform/VLObjectThreadHandover.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedColor.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <exception>

VL_LOGGER(VLThemeThumbnails)

namespace {

using SampleNodePtr = std::shared_ptr<VLDTopicNode>;

// A null parent gives null, so nested calls need no checks: a node that was not made leaves out
// its subtree.
SampleNodePtr addSampleChild(const SampleNodePtr &parent, int type, const char *text)
{
    return parent ? parent->createChildOfType(type, VLLocalizedString(text)) : nullptr;
}

void addSampleChildren(const SampleNodePtr &parent, int count, const char *text)
{
    for (int i = 0; i < count; ++i)
        addSampleChild(parent, VLDTopicNode::TopicType, text);
}

// The square that shows the whole sample map with room for the colour strip
// below it: the visible topics, made taller by the strip's share (at least
// 20 points), widened or heightened to a square about the same middle, then
// 5 points more on every side.  A fixed 20 points would let the strip cover
// the lowest topic once the square is scaled down to the thumbnail.
QRectF thumbnailRect(QRectF visible)
{
    QRectF r = visible;
    const double stripShare =
        double(VLThemeThumbnailRenderer::ColourStripHeight + 4) / VLThemeThumbnailRenderer::ThumbnailSide;
    // With a strip share of 0.1, a height of 350 gives max(370, 360 / 0.9) = 400: a tenth, 40,
    // goes to the strip and 360 stays for the map.
    r.setHeight(std::max(r.height() + 20, (r.height() + 10) / (1 - stripShare)));
    r = QRectF(r.toAlignedRect());
    const double side = std::max(r.width(), r.height());
    if (r.width() == side) {
        r.setHeight(side);
    } else {
        // The left edge moves first, as the shift needs the old width: x 50 and width 200 with
        // side 300 give x 0 and width 300.
        r.moveLeft(r.x() - (side - r.width()) / 2);
        r.setWidth(side);
    }
    return QRectF(r.adjusted(-5, -5, 5, 5).toAlignedRect());
}

} // namespace

VLThemeThumbnailRenderer::VLThemeThumbnailRenderer() = default;

VLThemeThumbnailRenderer::~VLThemeThumbnailRenderer()
{
    // The canvas goes before its map, the map's content before the document.
    m_canvas.reset();
    if (m_document && m_document->vellumarDocument())
        m_document->vellumarDocument()->removeAllMaps();
    m_map.reset();
}

// Fills the first map with the sample tree. A node type left out here is one whose styling no
// thumbnail shows.
std::shared_ptr<VLPersistentDocument> VLThemeThumbnailRenderer::newTempDocument()
{
    const std::shared_ptr<VLPersistentDocument> document = VLPersistentDocument::initForImageGeneration();
    VLDDocument *root = document->vellumarDocument();
    const std::shared_ptr<VLDMap> map = root->maps().isEmpty() ? root->createMap() : root->maps().first();
    const SampleNodePtr top = map->rootTopicNode();
    if (!top)
        return document;
    if (!top->topic())
        top->createTopic();
    top->topic()->setPlainTextTitle(VLLocalizedString("Mind Map"));

    addSampleChildren(addSampleChild(top, VLDTopicNode::FloatingTopicType, "Floating Topic"), 3, "Topic");

    const SampleNodePtr second = addSampleChild(top, VLDTopicNode::TopicType, "Topic");
    addSampleChild(second, VLDTopicNode::TopicType, "Subtopic");
    addSampleChildren(addSampleChild(second, VLDTopicNode::TopicType, "Subtopic"), 2, "Subtopic");

    const SampleNodePtr third = addSampleChild(top, VLDTopicNode::TopicType, "Topic");
    addSampleChild(third, VLDTopicNode::CalloutType, "Callout");
    addSampleChildren(third, 3, "Subtopic");

    addSampleChildren(addSampleChild(top, VLDTopicNode::TopicType, "Topic"), 2, "Subtopic");
    return document;
}

void VLThemeThumbnailRenderer::makeSample()
{
    m_document = newTempDocument();
    VLDDocument *root = m_document->vellumarDocument();
    m_map = root->maps().first();
    m_canvas =
        std::make_unique<VLOffscreenMapCanvas>(m_map, VLDrawingModeMapImage, true, VLOffscreenMapCanvas::MapBackground,
                                               QSizeF(), VLOffscreenMapCanvas::WidgetFreeHost);
}

VLDMap *VLThemeThumbnailRenderer::sampleMap() const
{
    return m_map.get();
}

QImage VLThemeThumbnailRenderer::render(const QVariantMap &themeDictionary)
{
    if (!m_canvas)
        makeSample();
    VLPersistentDocument *document = m_document.get();
    if (themeDictionary.isEmpty()) {
        // The sample is reused, so the theme of the previous call must be cleared, or the default
        // would be drawn with it.
        m_map->setTheme(nullptr);
    } else {
        // A copy of the theme in the sample model, keeping its identifier.
        const std::shared_ptr<VLDTheme> theme = VLDTheme::initWithDocument(document);
        theme->populateFromDictionary(themeDictionary, true, document);
        theme->setVlObjectId(themeDictionary.value(QStringLiteral("originalObjectId")).toString());
        m_map->setTheme(theme);
    }

    VLSCanvasHost *host = m_canvas->host();
    VLVMapVisualController *visuals = host->mapVisualController();
    if (!visuals)
        return QImage();
    // The first layout gives the topic bounds under this theme, from which the square is worked
    // out; the second runs once the canvas frame has been moved to that square.
    m_canvas->layoutAndResize();
    const QRectF source = thumbnailRect(visuals->boundsOfVisibleTopics());
    host->setCanvasFrame(QRectF(QPointF(), source.size()), source.topLeft());
    m_canvas->layoutSynchronouslyForcingImmediateProcessing();

    QImage image(ThumbnailSide, ThumbnailSide, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before drawing. The white also stays if
    // the host is of another kind and no map is drawn.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (auto *offscreen = dynamic_cast<VLSOffscreenCanvasHost *>(host))
        offscreen->render(&painter, QRectF(image.rect()), source);

    // The strip of base colours along the bottom edge.
    const QColor shadow = QPalette().color(QPalette::Active, QPalette::Dark);
    const double top = ThumbnailSide - ColourStripHeight;
    painter.fillRect(QRectF(0, top, ThumbnailSide + 4, ColourStripHeight), Qt::white);
    painter.setPen(QPen(shadow, 2));
    painter.drawLine(QPointF(0, top), QPointF(ThumbnailSide, top));
    const std::shared_ptr<VLDColorSet> colours = m_map->derivedColorSet();
    for (int i = 0; i < 10; ++i) {
        // With a side of 400 the squares start at x 4, 44 and so on up to 364; the last ends at
        // 396, leaving the same 4 points as at the left.
        const QRectF square(4 + 40 * i, ThumbnailSide - 4 - 32, 32, 32);
        const QColor colour = VLThemedColor::themedColorWithVariation(0, i).colorWithColorSet(colours.get());
        painter.fillRect(square, colour.isValid() ? colour : QColor(Qt::white));
        // A two-point line inside the square's outline.
        painter.setPen(QPen(shadow, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square.adjusted(1, 1, -1, -1));
    }
    painter.end();
    return image;
}

// --- The queue --------------------------------------------------------------------------------

VLThemeThumbnailQueue &VLThemeThumbnailQueue::sharedQueue()
{
    // Made once, in the thread of the first call, whose event loop then runs the queue's queued
    // calls.
    static VLThemeThumbnailQueue *queue = [] {
        auto *made = new VLThemeThumbnailQueue();
        // Jobs still running when the application goes must not deliver.
        if (QCoreApplication *application = QCoreApplication::instance())
            QObject::connect(application, &QObject::destroyed, made, [made] { made->m_pool->waitForDone(); });
        return made;
    }();
    return *queue;
}

VLThemeThumbnailQueue::VLThemeThumbnailQueue() : m_pool(std::make_unique<QThreadPool>())
{
    // Two jobs at once keep the chooser quick without taking the machine.
    m_pool->setMaxThreadCount(2);
}

VLThemeThumbnailQueue::~VLThemeThumbnailQueue()
{
    m_pool->waitForDone();
}

void VLThemeThumbnailQueue::requestThumbnail(const QString &key, const QVariantMap &form)
{
    // A key is pending from its request to its delivery, so a repeat in between is ignored along
    // with its form.
    if (m_pending.contains(key))
        return;
    m_pending.insert(key, true);
    m_waiting.insert(key, form);
    if (m_submitScheduled)
        return;
    m_submitScheduled = true;
    // Queued, so requests made before control returns to the event loop share one batch and one
    // sample map: a paint asking for 12 items starts one job.
    QMetaObject::invokeMethod(this, &VLThemeThumbnailQueue::submitBatch, Qt::QueuedConnection);
}

void VLThemeThumbnailQueue::submitBatch()
{
    m_submitScheduled = false;
    // Empty when waitUntilAllThumbnailsAreDone has submitted the batch ahead of the queued call.
    if (m_waiting.isEmpty())
        return;
    const QHash<QString, QVariantMap> batch = std::exchange(m_waiting, {});
    QPointer<VLThemeThumbnailQueue> self(this);
    m_pool->start([self, batch] {
        QHash<QString, QImage> made;
        try {
            // What the job makes is its own and dies with it.
            VLObjectThreadHandover scope;
            // Declared after `scope` so that it is destroyed first, while the scope still stands.
            VLThemeThumbnailRenderer renderer;
            // An exception ends the loop but keeps the images made so far: if the second of three
            // keys visited throws, one image and two null ones are delivered.
            for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                made.insert(it.key(), renderer.render(it.value()));
        } catch (const std::exception &e) {
            VLLogError(QStringLiteral("Could not render a theme thumbnail: %1").arg(QString::fromUtf8(e.what())));
        }
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, batch, made] {
                if (!self)
                    return;
                // Goes through the batch and not `made`, since a key without an image must leave
                // m_pending too, or waitUntilAllThumbnailsAreDone would never end.
                for (auto it = batch.cbegin(); it != batch.cend(); ++it)
                    self->deliver(it.key(), made.value(it.key()));
            },
            Qt::QueuedConnection);
    });
}

void VLThemeThumbnailQueue::deliver(const QString &key, const QImage &image)
{
    // Removed before the signal, so a receiver may ask for the same key again. The count includes
    // null images.
    m_pending.remove(key);
    ++m_rendered;
    emit thumbnailReady(key, image);
}

void VLThemeThumbnailQueue::waitUntilAllThumbnailsAreDone()
{
    // Each round submits what waits, lets the jobs finish and then runs the deliveries they
    // posted; it repeats because a receiver may request more. Call it on the queue's thread, where
    // those deliveries run.
    while (!m_pending.isEmpty()) {
        if (m_submitScheduled)
            submitBatch();
        m_pool->waitForDone();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        QCoreApplication::processEvents();
    }
}
