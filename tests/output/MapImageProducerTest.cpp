// Map images made off screen from a map's dictionary form: at once or
// queued, whole maps and slides, and how newer requests take slides over
// from older jobs.
#include "canvas/VLSCanvasHost.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLSTopicVisualLayer.h"
#include "canvas/VLVMapVisualController.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMLayoutEngine.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicNode.h"
#include "output/VLMapImageProducer.h"
#include "output/VLOffscreenMapCanvas.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLNotificationRelay.h"
#include "platform/VLObjectThreadHandover.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace {

struct MapImageProducerTest : vltest::LogCapture
{
    std::shared_ptr<VLPersistentDocument> document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    std::shared_ptr<VLDMap> map;
    std::shared_ptr<VLDTopicNode> alpha, beta;
    VLMapImageProducer producer;

    static void SetUpTestSuite() { VLMTopicShapeModelBase::installShapeModelMaker(); }
    void SetUp() override
    {
        LogCapture::SetUp();
        VLLogger::loggerNamed(QStringLiteral("VLMapImageRendererOperation")).setLevel(VLLogLevel::Debug);
        map = document->vellumarDocument()->maps().first();
        alpha = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Alpha"));
        beta = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Beta"));
        vltest::processEvents();
    }
    void TearDown() override
    {
        producer.cancelImageProduction();
        producer.waitUntilAllOperationsAreFinished();
        LogCapture::TearDown();
    }
    // Holds the producer's one pool thread until opened, so that jobs wait
    // in the queue while a test cancels them.
    std::promise<void> gate;
    void closeGate()
    {
        producer.threadPool()->setMaxThreadCount(1);
        producer.threadPool()->start([opened = gate.get_future().share()] { opened.wait(); });
    }
    void openGate() { gate.set_value(); }

    VLMapImageProducer::SlidePtr slide(const QString &id, const QList<VLDTopicNode *> &nodes = {})
    {
        auto made = VLDPresentationSlide::initWithDocument(document.get(), nodes, {});
        made->setVlObjectId(id);
        return made;
    }
};

QImage pageImage(const QByteArray &pdf, QSizeF *pageSize = nullptr)
{
    const auto document = Poppler::Document::loadFromData(pdf);
    if (!document || document->numPages() != 1)
        return QImage();
    if (pageSize)
        *pageSize = document->page(0)->pageSizeF();
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return document->page(0)->renderToImage(72, 72);
}

} // namespace

// The PDF a job records shows what the canvas draws as a bitmap, and the
// user's map keeps its selection.
TEST_F(MapImageProducerTest, AnImmediateJobFillsTheBufferBeforeItReturnsAndDrawsLikeTheCanvas)
{
    map->replaceTopicNodeSelectionWithTopicNodes({beta.get()});
    auto data = std::make_shared<QByteArray>("kept:");
    bool completed = false;
    // The job's throw-away map leaves no observer behind.
    const int relayed = VLNotificationRelay::registrationCount();
    const int registered = VLNotificationCenter::defaultCenter().registrationCount();
    const auto job = producer.produceImageForMapDict(map->dictionaryRepresentation(), true, {}, data,
                                                     VLDrawingModeMapImage, [&] { completed = true; });
    EXPECT_TRUE(job->isFinished());
    EXPECT_EQ(VLNotificationRelay::registrationCount(), relayed);
    EXPECT_EQ(VLNotificationCenter::defaultCenter().registrationCount(), registered);
    EXPECT_FALSE(completed);
    vltest::processEvents();
    EXPECT_FALSE(completed);
    ASSERT_TRUE(data->startsWith("kept:%PDF"));
    EXPECT_EQ(job->rootTopicNodeId(), map->rootTopicNode()->vlObjectId());

    // Poppler and the raster engine smooth edges differently: a few pixels
    // of every outline and letter differ.
    QSizeF page;
    const QImage recorded = pageImage(data->mid(5), &page).convertToFormat(QImage::Format_RGB32);
    const QImage drawn =
        VLOffscreenMapCanvas(map, VLDrawingModeMapImage, false).image().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(page.toSize(), drawn.size());
    ASSERT_EQ(recorded.size(), drawn.size());
    EXPECT_LE(vltest::differingPixels(recorded, drawn, 48), drawn.width() * drawn.height() / 25);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{beta.get()});
}

TEST_F(MapImageProducerTest, NewerSlideRequestsTakeSlidesOverAndCancelAJobLeftWithNone)
{
    const QVariantMap form = map->dictionaryRepresentation();
    auto wholeMap =
        producer.produceImageForMapDict(form, {}, std::make_shared<QByteArray>(), VLDrawingModeMapImage, {});
    auto abc = producer.produceImageForMapDict(form, {slide("A"), slide("B"), slide("C")}, nullptr,
                                               VLDrawingModeSlideThumbnail, {});
    producer.produceImageForMapDict(form, {slide("A"), slide("B")}, nullptr, VLDrawingModeSlideThumbnail, {});
    EXPECT_EQ(abc->cancelledSlideIds(), (QStringList{"A", "B"}));
    EXPECT_FALSE(abc->isCancelled());
    producer.produceImageForMapDict(form, {slide("C")}, nullptr, VLDrawingModeSlideThumbnail, {});
    EXPECT_TRUE(abc->isCancelled());
    // A whole-map job is never taken over by slides.
    EXPECT_FALSE(wholeMap->isCancelled());
    EXPECT_TRUE(wholeMap->cancelledSlideIds().isEmpty());
}

TEST_F(MapImageProducerTest, CancellingByMapStopsOnlyThatMapsJobsWhichFinishEmpty)
{
    auto other = document->vellumarDocument()->createMap();
    auto mine = std::make_shared<QByteArray>();
    auto theirs = std::make_shared<QByteArray>();
    QStringList completions;
    closeGate();
    producer.produceImageForMapDict(map->dictionaryRepresentation(), {}, mine, VLDrawingModeMapImage,
                                    [&] { completions << QStringLiteral("mine"); });
    producer.produceImageForMapDict(other->dictionaryRepresentation(), {}, theirs, VLDrawingModeMapImage,
                                    [&] { completions << QStringLiteral("theirs"); });
    producer.cancelImageProductionForMap(map.get());
    EXPECT_TRUE(logged(QStringLiteral("Actually canceled image production for the map")));
    openGate();
    // Completions run on this thread once the jobs are done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions.size() == 2; }, 20000));
    EXPECT_EQ(completions, (QStringList{"mine", "theirs"}));
    EXPECT_TRUE(mine->isEmpty());
    EXPECT_TRUE(theirs->startsWith("%PDF"));
    EXPECT_TRUE(producer.operations().isEmpty());
}

TEST_F(MapImageProducerTest, SizedSlideImagesHaveExactlyTheAskedPageOnTheAskedBackground)
{
    const auto onlyAlpha = slide("S1", {alpha.get()});
    const auto onlyBeta = slide("S2", {beta.get()});
    const auto images =
        producer.produceImagesForMapDict(map->dictionaryRepresentation(), {onlyAlpha, onlyBeta}, QSizeF(320, 200),
                                         VLDrawingModeSlideExport, VLOffscreenMapCanvas::BlackBackground);
    ASSERT_EQ(images.size(), 2);
    QSizeF page;
    const QImage picture = pageImage(images.value("S1"), &page);
    EXPECT_EQ(page, QSizeF(320, 200));
    // Black around the map, which is drawn on black.
    EXPECT_EQ(picture.pixelColor(1, 1), QColor(Qt::black));
    // The user's slides keep no preview from a sized job.
    EXPECT_TRUE(onlyAlpha->previewImage().isNull());
}

// A slide canvas frames the slide's topics: grown by the zoom mode's margin
// and brought to the screen's proportions for thumbnails, grown by 10 and
// brought to the page's proportions for printing and export.
TEST_F(MapImageProducerTest, SlideCanvasesFrameTheSlidesTopicsInTheirProportions)
{
    const double screen = VLSCanvasHost::mainScreenAspectRatio();
    const struct
    {
        int mode;
        int zoomMode;
        double margin;
        double aspect;
    } cases[] = {{VLDrawingModeSlideThumbnail, 0, 50, screen},    {VLDrawingModeSlideThumbnail, 1, 100, screen},
                 {VLDrawingModeSlideThumbnail, 2, 1, screen},     {VLDrawingModeSlideThumbnail, 7, 0, screen},
                 {VLDrawingModeSlidePrint, 1, 10, 320.0 / 200.0}, {VLDrawingModeSlideExport, 0, 10, 320.0 / 200.0}};
    const auto onlyAlpha = slide("S1", {alpha.get()});
    map->setSlide(onlyAlpha.get());
    for (const auto &each : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << each.mode << " zoom " << each.zoomMode);
        onlyAlpha->setZoomMode(each.zoomMode);
        // The canvas view and the widget-free host frame and draw alike.
        QList<QImage> pictures;
        for (const auto host : {VLOffscreenMapCanvas::CanvasViewHost, VLOffscreenMapCanvas::WidgetFreeHost}) {
            const VLOffscreenMapCanvas canvas(map, each.mode, false, VLOffscreenMapCanvas::WhiteBackground,
                                              QSizeF(320, 200), host);
            VLVMapVisualController *visuals = canvas.host()->mapVisualController();
            const QRectF topic = visuals->boundsOfTopicNodes({alpha.get()});
            const QRectF grown = topic.adjusted(-each.margin, -each.margin, each.margin, each.margin);
            const QRectF framed = canvas.bounds();
            EXPECT_TRUE(framed.contains(grown)) << framed.width() << "x" << framed.height();
            EXPECT_NEAR(framed.width() / framed.height(), each.aspect, 0.05);
            // Only as much more than the grown topic as the proportions ask.
            EXPECT_LE(std::min(framed.width() - grown.width(), framed.height() - grown.height()), 2.0);
            EXPECT_NEAR(framed.center().x(), grown.center().x(), 1.0);
            EXPECT_NEAR(framed.center().y(), grown.center().y(), 1.0);
            pictures.append(canvas.image());
        }
        EXPECT_EQ(vltest::differingPixels(pictures.at(0), pictures.at(1), 0), 0);
    }
    // A slide that shows nothing leaves the canvas as it was.
    const auto empty = slide("S0");
    map->setSlide(empty.get());
    const VLOffscreenMapCanvas canvas(map, VLDrawingModeSlideExport, false, VLOffscreenMapCanvas::WhiteBackground,
                                      QSizeF(320, 200), VLOffscreenMapCanvas::WidgetFreeHost);
    EXPECT_TRUE(logged(QStringLiteral("No relevant topics!")));
    map->setSlide(nullptr);
}

// A sized slide image shows the slide's own topics filling the page (a
// reference picture), and each slide its own.
TEST_F(MapImageProducerTest, SizedSlideImagesShowTheirSlidesTopics)
{
    const auto images = producer.produceImagesForMapDict(
        map->dictionaryRepresentation(), {slide("S1", {alpha.get()}), slide("S2", {beta.get()})}, QSizeF(320, 200),
        VLDrawingModeSlideExport, VLOffscreenMapCanvas::WhiteBackground);
    const QImage first = pageImage(images.value("S1")).convertToFormat(QImage::Format_RGB32);
    const QImage second = pageImage(images.value("S2")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(first.size(), QSize(320, 200));
    ASSERT_EQ(second.size(), QSize(320, 200));
    EXPECT_GT(vltest::differingPixels(first, second, 48), 320 * 200 / 50);
    EXPECT_EQ(vltest::differenceFromReference(first, QStringLiteral("output/slide-export-alpha.png"), 48, 100), "");
}

TEST_F(MapImageProducerTest, SlidePreviewsAreSetAndSupersededSlidesSkipped)
{
    const auto first = slide("P1", {alpha.get()});
    const auto second = slide("P2", {beta.get()});
    closeGate();
    auto job = producer.produceImageForMapDict(map->dictionaryRepresentation(), {first, second}, nullptr,
                                               VLDrawingModeSlideThumbnail, {});
    job->cancelUpdateForSlideId(QStringLiteral("P2"));
    openGate();
    producer.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(job->isFinished());
    EXPECT_FALSE(first->previewImage().isNull());
    EXPECT_TRUE(second->previewImage().isNull());
    EXPECT_TRUE(logged(QStringLiteral("Skipping this slide because someone else is generating an image for it.")));
}

// Queued jobs render on the pool's threads while this
// thread goes on editing the map they were copied from; what they made
// reaches the buffers and the slides only on this thread, in the
// completions' turn.
TEST_F(MapImageProducerTest, QueuedJobsRenderOnThePoolAndHandTheirResultsToThisThread)
{
    const QVariantMap form = map->dictionaryRepresentation();
    QList<std::shared_ptr<QByteArray>> buffers;
    QList<bool> completedHere;
    QList<VLMapImageProducer::OperationPtr> jobs;
    for (int i = 0; i < 4; ++i) {
        buffers.append(std::make_shared<QByteArray>());
        jobs.append(producer.produceImageForMapDict(form, {}, buffers.last(), VLDrawingModeMapImage, [&, i] {
            completedHere.append(QThread::currentThread() == qApp->thread() && !buffers.at(i)->isEmpty());
        }));
    }
    auto kept = slide("K", {alpha.get()});
    jobs.append(producer.produceImageForMapDict(form, {kept}, nullptr, VLDrawingModeSlideThumbnail, {}));
    // Edits here while the jobs run elsewhere.
    for (int i = 0; i < 20; ++i)
        alpha->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Edit %1").arg(i));
    // No event is handled here meanwhile: the jobs finish by themselves.
    QDeadlineTimer deadline(20000);
    const auto allFinished = [&] {
        return std::all_of(jobs.cbegin(), jobs.cend(), [](const auto &job) { return job->isFinished(); });
    };
    while (!allFinished() && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(allFinished());
    EXPECT_TRUE(buffers.first()->isEmpty());
    EXPECT_TRUE(kept->previewImage().isNull());
    EXPECT_TRUE(QTest::qWaitFor([&] { return producer.operations().isEmpty(); }, 20000));
    EXPECT_EQ(completedHere, (QList<bool>{true, true, true, true}));
    EXPECT_FALSE(kept->previewImage().isNull());
    // All made from the dictionary as it was, before the edits.
    const QImage first = pageImage(*buffers.first());
    EXPECT_FALSE(first.isNull());
    for (const auto &buffer : buffers)
        EXPECT_EQ(pageImage(*buffer), first);
}

// A job cancelled while its canvas binds or places the topics stops there:
// nothing is placed on the canvas, which comes apart cleanly all the same.
TEST_F(MapImageProducerTest, ACanvasOfACancelledJobPlacesNoTopics)
{
    for (int i = 0; i < 40; ++i)
        alpha->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i));
    vltest::processEvents();
    const auto topicLayers = [](const VLOffscreenMapCanvas &canvas) {
        const QList<QGraphicsItem *> items = canvas.host()->mapScene()->items();
        return std::count_if(items.cbegin(), items.cend(),
                             [](QGraphicsItem *item) { return dynamic_cast<VLSTopicVisualLayer *>(item); });
    };
    const auto placed = [&](bool cancelled) {
        const std::atomic<bool> flag{cancelled};
        const VLMAmbientCancelScope scope(&flag);
        const VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage, false, VLOffscreenMapCanvas::MapBackground,
                                          QSizeF(), VLOffscreenMapCanvas::WidgetFreeHost);
        return topicLayers(canvas);
    };
    EXPECT_GE(placed(false), 43);
    EXPECT_EQ(placed(true), 0);
}

namespace {

// The pass's own snapshot, cancelling the work it is part of at one step.
struct CancellingSnapshot : VLMLayoutSnapshot
{
    enum class Step { Never, AfterPlacing, DuringCommit, AfterCommit };
    std::shared_ptr<VLMLayoutDataSnapshot> inner;
    std::atomic<bool> *flag = nullptr;
    Step step = Step::Never;

    Outcome layOut(const VLMTopicNodeIdentifierList &ids, const std::atomic<bool> *cancelled) override
    {
        const Outcome outcome = inner->layOut(ids, cancelled);
        if (step == Step::AfterPlacing)
            *flag = true;
        return outcome;
    }
    void layOutAfterMove(const QString &movedTopicNodeId) override { inner->layOutAfterMove(movedTopicNodeId); }
    QList<VLMTopicNodeViewModel *> commitChanges() override
    {
        if (step == Step::DuringCommit)
            *flag = true;
        QList<VLMTopicNodeViewModel *> moved = inner->commitChanges();
        if (step == Step::AfterCommit)
            *flag = true;
        return moved;
    }
    QList<VLMShiftedSubtree> takeShiftedSubtrees() override { return inner->takeShiftedSubtrees(); }
    std::vector<std::shared_ptr<VLMLayoutDataProtocol>> takeReplacedRecords() override
    {
        return inner->takeReplacedRecords();
    }
};

} // namespace

// Work cancelled once its pass has placed the topics commits none of them;
// cancelled while the pass is committed, it commits no more than a few
// dozen; cancelled once the pass is committed, it leaves the colours as they
// were (and announces nothing).  Every time the canvas comes apart cleanly.
TEST_F(MapImageProducerTest, APassOfCancelledWorkIsNotCommittedNorColoured)
{
    for (int i = 0; i < 200; ++i)
        alpha->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i));
    vltest::processEvents();
    struct Seen
    {
        int laidOut = 0;
        int coloured = 0;
    };
    const auto run = [&](CancellingSnapshot::Step step) {
        std::atomic<bool> flag{false};
        const VLMAmbientCancelScope scope(&flag);
        VLMLayoutEngine::setSnapshotMaker([&](VLDTopicNode *top, const VLMTopicNodeViewDictionary &dictionary) {
            auto made = std::make_shared<CancellingSnapshot>();
            made->inner = std::make_shared<VLMLayoutDataSnapshot>(top, dictionary, true);
            made->flag = &flag;
            made->step = step;
            return made;
        });
        const auto noMaker = qScopeGuard([] { VLMLayoutEngine::setSnapshotMaker(nullptr); });
        const VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage, false, VLOffscreenMapCanvas::MapBackground,
                                          QSizeF(), VLOffscreenMapCanvas::WidgetFreeHost);
        Seen seen;
        for (const auto &node : alpha->children()) {
            const VLMTopicNodeViewModel *viewModel =
                canvas.host()->mapVisualController()->getTopicNodeViewModelForTopicNode(node.get());
            seen.laidOut += viewModel && viewModel->latestLayoutData();
            seen.coloured += viewModel && !viewModel->isColorInvalid();
        }
        return seen;
    };
    const Seen whole = run(CancellingSnapshot::Step::Never);
    EXPECT_EQ(whole.laidOut, 200);
    EXPECT_EQ(whole.coloured, 200);
    const Seen placed = run(CancellingSnapshot::Step::AfterPlacing);
    EXPECT_EQ(placed.laidOut, 0);
    const Seen partly = run(CancellingSnapshot::Step::DuringCommit);
    EXPECT_GT(partly.laidOut, 0);
    EXPECT_LE(partly.laidOut, 100);
    const Seen committed = run(CancellingSnapshot::Step::AfterCommit);
    EXPECT_EQ(committed.laidOut, 200);
    EXPECT_EQ(committed.coloured, 0);
}

// A drawing into a PDF that is cancelled part-way gives no document: no
// bytes, and nothing said about the painter.
TEST_F(MapImageProducerTest, ACancelledPdfDrawingLeavesNoDocument)
{
    QStringList warnings;
    static QStringList *seen = nullptr;
    seen = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { seen->append(message); });
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    std::atomic<bool> flag{false};
    const VLMAmbientCancelScope scope(&flag);
    const VLOffscreenMapCanvas canvas(map, VLDrawingModeMapImage, false, VLOffscreenMapCanvas::MapBackground, QSizeF(),
                                      VLOffscreenMapCanvas::WidgetFreeHost);
    EXPECT_FALSE(pageImage(canvas.pdfData()).isNull());
    flag = true;
    EXPECT_TRUE(canvas.pdfData().isEmpty());
    EXPECT_TRUE(canvas.pdfData(QSizeF(300, 200)).isEmpty());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// A cancelled job stops copying the map it was given: the copy keeps what it
// had, whole, and says it is not done; it is taken apart cleanly.  Without a
// cancel the copy is whole.
TEST_F(MapImageProducerTest, ACancelledJobStopsCopyingItsMap)
{
    for (int i = 0; i < 10; ++i)
        alpha->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i));
    vltest::processEvents();
    const QVariantMap form = map->dictionaryRepresentation();
    const auto copied = [&](bool cancelled, qsizetype &nodes) {
        const std::atomic<bool> flag{cancelled};
        const VLAmbientCancelScope scope(&flag);
        const auto scratch = VLPersistentDocument::initForImageGeneration();
        VLDDocument *root = scratch->vellumarDocument();
        const auto copy = root->maps().isEmpty() ? root->createMap() : root->maps().first();
        const bool done = copy->populateFromDictionary(form, false, scratch.get());
        nodes = 0;
        std::function<void(VLDTopicNode *)> count = [&](VLDTopicNode *node) {
            ++nodes;
            for (const auto &child : node->children())
                count(child.get());
        };
        count(copy->rootTopicNode().get());
        root->removeAllMaps();
        return done;
    };
    qsizetype nodes = 0;
    EXPECT_TRUE(copied(false, nodes));
    EXPECT_EQ(nodes, 13);
    EXPECT_FALSE(copied(true, nodes));
    EXPECT_EQ(nodes, 1);
    // A cancel is no fault of the copy.
    for (const QString &message : log->messages()) {
        EXPECT_FALSE(message.startsWith(QStringLiteral("Couldn't load copied topic"))) << message.toStdString();
        EXPECT_FALSE(message.startsWith(QStringLiteral("No element to populate"))) << message.toStdString();
    }
}

// The same map drawn by a canvas view here and, from its dictionary form, by
// a widget-free canvas on another thread: the same picture on every
// background (the map's own fill, white, black).
TEST_F(MapImageProducerTest, AWidgetFreeCanvasOnAnotherThreadDrawsWhatTheCanvasViewDraws)
{
    map->setDrawsFill(true);
    map->setFillMode(0);
    map->setSolidFillColor(QStringLiteral("#FF2040C0"));
    alpha->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Gamma"));
    vltest::processEvents();
    const QVariantMap form = map->dictionaryRepresentation();
    const struct
    {
        int type;
        QColor corner;
    } cases[] = {{VLOffscreenMapCanvas::MapBackground, QColor(0x20, 0x40, 0xC0)},
                 {VLOffscreenMapCanvas::WhiteBackground, Qt::white},
                 {VLOffscreenMapCanvas::BlackBackground, Qt::black}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.type);
        const QImage onView = VLOffscreenMapCanvas(map, VLDrawingModeMapImage, true, each.type).image();
        QImage widgetFree;
        std::thread worker([&] {
            VLObjectThreadHandover scope;
            const auto scratch = VLPersistentDocument::initForImageGeneration();
            VLDDocument *root = scratch->vellumarDocument();
            const auto copy = root->maps().isEmpty() ? root->createMap() : root->maps().first();
            copy->populateFromDictionary(form, false, scratch.get());
            widgetFree = VLOffscreenMapCanvas(copy, VLDrawingModeMapImage, true, each.type, QSizeF(),
                                              VLOffscreenMapCanvas::WidgetFreeHost)
                             .image();
            root->removeAllMaps();
        });
        worker.join();
        EXPECT_EQ(onView.pixelColor(2, 2), each.corner);
        ASSERT_EQ(widgetFree.size(), onView.size());
        EXPECT_EQ(vltest::differingPixels(widgetFree, onView, 0), 0);
    }
}
