/*
 * Lays out generated maps with the real engine and checks that the central topic is centred on the
 * origin and that no two topic frames overlap. SetUp installs shapes of varied sizes and a
 * snapshot maker that keeps the latest pass in lastSnapshot. The test builds the tree first, then
 * the view model, runs one inline pass and reads the frames from the kept records.
 */
#include "layout/LayoutPassSupport.h"

#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicShapeGeometry.h"

#include <algorithm>

using namespace layouttest;

namespace {

struct OverlapCase
{
    int topics;
    int layoutMode; // 0 axis (all children to one side), 1 radial
};

struct LayoutOverlapTest : modeltest::MapDocumentFixture, ::testing::WithParamInterface<OverlapCase>
{
    std::shared_ptr<VLMMapViewModel> mapViewModel;
    std::shared_ptr<VLMLayoutDataSnapshot> lastSnapshot;
    int made = 0;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        installVariedRectShapes(made);
        // The real pass, remembered so that its records can be inspected.
        VLMLayoutEngine::setSnapshotMaker([this](VLDTopicNode *top, const VLMTopicNodeViewDictionary &viewModels) {
            // Kept here as well as returned, so the records can still be read after the pass. The
            // maker captures this fixture and must be uninstalled before the fixture goes.
            lastSnapshot = std::make_shared<VLMLayoutDataSnapshot>(top, viewModels);
            return lastSnapshot;
        });
    }

    void TearDown() override
    {
        releaseMapViewModel(mapViewModel);
        lastSnapshot.reset();
        VLMLayoutEngine::setSnapshotMaker(nullptr);
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    // A tree five wide, breadth first.
    void buildMap(int topics, int layoutMode)
    {
        undo.disableUndoRegistration();
        growFiveWideTree(central, topics, layoutMode);
        undo.enableUndoRegistration();
    }
};

TEST_P(LayoutOverlapTest, NoTwoTopicFramesOverlapAfterAPass)
{
    const OverlapCase test = GetParam();
    buildMap(test.topics, test.layoutMode);
    mapViewModel = VLMMapViewModel::initWithMap(map, true);
    mapViewModel->layoutExecutor()->setIsExecutedInBackground(false);
    mapViewModel->executeLayout();
    ASSERT_TRUE(lastSnapshot);
    ASSERT_TRUE(mapViewModel->layoutExecutor()->isCurrentLayoutDataCommitted());

    QList<QRectF> frames;
    for (const auto &record : lastSnapshot->records())
        frames.append(record->boundsInCanvasCoordinates());
    // One record a topic; a topic missing from the pass would otherwise go unnoticed in the
    // overlap check.
    ASSERT_EQ(frames.size(), test.topics);

    // The central topic sits on the map origin.
    const QRectF rootFrame = lastSnapshot->rootData()->boundsInCanvasCoordinates();
    EXPECT_NEAR(rootFrame.center().x(), 0, 0.01);
    EXPECT_NEAR(rootFrame.center().y(), 0, 0.01);

    // Sweep along x; frames that merely touch do not overlap.
    std::sort(frames.begin(), frames.end(), [](const QRectF &a, const QRectF &b) { return a.left() < b.left(); });
    int overlaps = 0;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // Sorted by left edge, so the first frame starting at or past the right edge ends the
        // search. For a frame from 0 to 100, one starting at 60 is compared, while one at 99.995
        // stops the loop.
        for (qsizetype j = i + 1; j < frames.size() && frames.at(j).left() < frames.at(i).right() - 0.01; ++j) {
            const QRectF common = frames.at(i).intersected(frames.at(j));
            // Both sides must exceed the tolerance: stacked frames share a width but no height,
            // neighbours a height but no width.
            if (common.width() > 0.01 && common.height() > 0.01) {
                if (++overlaps <= 3)
                    ADD_FAILURE() << "frames overlap: (" << frames.at(i).x() << ", " << frames.at(i).y() << " "
                                  << frames.at(i).width() << " x " << frames.at(i).height() << ") and ("
                                  << frames.at(j).x() << ", " << frames.at(j).y() << " " << frames.at(j).width()
                                  << " x " << frames.at(j).height() << ")";
            }
        }
    }
    EXPECT_EQ(overlaps, 0);
}

// One topic has no pair to compare and two make the smallest pair; the larger maps add depth, with
// topic 999 five levels below the centre.
INSTANTIATE_TEST_SUITE_P(GeneratedMaps, LayoutOverlapTest,
                         ::testing::Values(OverlapCase{1, 1}, OverlapCase{2, 1}, OverlapCase{50, 1},
                                           OverlapCase{1000, 1}, OverlapCase{1, 0}, OverlapCase{2, 0},
                                           OverlapCase{50, 0}, OverlapCase{1000, 0}),
                         [](const ::testing::TestParamInfo<OverlapCase> &info) {
                             // Gives names such as 50TopicsRadial, distinct for each pair of size
                             // and mode.
                             return QStringLiteral("%1Topics%2")
                                 .arg(info.param.topics)
                                 .arg(info.param.layoutMode == 1 ? QStringLiteral("Radial") : QStringLiteral("Axis"))
                                 .toStdString();
                         });

} // namespace
