// Map images made off screen from a map's dictionary form: at once or
// queued, whole maps and slides, and how newer requests take slides over
// from older jobs.
#include "canvas/VLSCanvasView.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDPresentationSlide.h"
#include "model/VLDTopicNode.h"
#include "output/VLMapImageProducer.h"
#include "output/VLOffscreenMapCanvas.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QTest>

#include <poppler-qt6.h>

#include <gtest/gtest.h>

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
    const auto job = producer.produceImageForMapDict(map->dictionaryRepresentation(), true, {}, data,
                                                     VLDrawingModeMapImage, [&] { completed = true; });
    EXPECT_TRUE(job->isFinished());
    EXPECT_FALSE(completed);
    vltest::processEvents();
    EXPECT_FALSE(completed);
    ASSERT_TRUE(data->startsWith("kept:%PDF"));
    EXPECT_EQ(job->rootTopicNodeId(), map->rootTopicNode()->vlObjectId());

    // Poppler and the raster engine smooth edges differently: a few pixels
    // of every outline and letter differ.
    QSizeF page;
    const QImage recorded = pageImage(data->mid(5), &page).convertToFormat(QImage::Format_RGB32);
    const QImage drawn = VLOffscreenMapCanvas(map, VLDrawingModeMapImage, false).image().convertToFormat(
        QImage::Format_RGB32);
    EXPECT_EQ(page.toSize(), drawn.size());
    ASSERT_EQ(recorded.size(), drawn.size());
    EXPECT_LE(vltest::differingPixels(recorded, drawn, 48), drawn.width() * drawn.height() / 25);
    EXPECT_EQ(map->selectedTopicNodes(), QList<VLDTopicNode *>{beta.get()});
}

TEST_F(MapImageProducerTest, NewerSlideRequestsTakeSlidesOverAndCancelAJobLeftWithNone)
{
    const QVariantMap form = map->dictionaryRepresentation();
    auto wholeMap = producer.produceImageForMapDict(form, {}, std::make_shared<QByteArray>(), VLDrawingModeMapImage, {});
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
    producer.produceImageForMapDict(map->dictionaryRepresentation(), {}, mine, VLDrawingModeMapImage,
                                    [&] { completions << QStringLiteral("mine"); });
    producer.produceImageForMapDict(other->dictionaryRepresentation(), {}, theirs, VLDrawingModeMapImage,
                                    [&] { completions << QStringLiteral("theirs"); });
    producer.cancelImageProductionForMap(map.get());
    EXPECT_TRUE(logged(QStringLiteral("Actually canceled image production for the map")));
    // Queued jobs run when the event loop is idle, completions on this thread.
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
    const auto images = producer.produceImagesForMapDict(map->dictionaryRepresentation(), {onlyAlpha, onlyBeta},
                                                         QSizeF(320, 200), VLDrawingModeSlideExport,
                                                         VLOffscreenMapCanvas::BlackBackground);
    ASSERT_EQ(images.size(), 2);
    QSizeF page;
    const QImage picture = pageImage(images.value("S1"), &page);
    EXPECT_EQ(page, QSizeF(320, 200));
    // Black around the map, which is drawn on black.
    EXPECT_EQ(picture.pixelColor(1, 1), QColor(Qt::black));
    // The user's slides keep no preview from a sized job.
    EXPECT_TRUE(onlyAlpha->previewImage().isNull());
}

TEST_F(MapImageProducerTest, SlidePreviewsAreSetAndSupersededSlidesSkipped)
{
    const auto first = slide("P1", {alpha.get()});
    const auto second = slide("P2", {beta.get()});
    auto job = producer.produceImageForMapDict(map->dictionaryRepresentation(), {first, second}, nullptr,
                                               VLDrawingModeSlideThumbnail, {});
    job->cancelUpdateForSlideId(QStringLiteral("P2"));
    producer.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(job->isFinished());
    EXPECT_FALSE(first->previewImage().isNull());
    EXPECT_TRUE(second->previewImage().isNull());
    EXPECT_TRUE(logged(QStringLiteral("Skipping this slide because someone else is generating an image for it.")));
}
