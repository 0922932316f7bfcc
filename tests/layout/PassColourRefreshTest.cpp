#include "layout/LayoutPassSupport.h"
#include "layout/LayoutTestSupport.h"

#include "layout/VLMFillBrush.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"

using namespace layouttest;

namespace {

// A laid-out map under a rainbow central topic: the hue of each branch
// follows its place around the centre and the topics below inherit it.
// After every pass the colours shown must be the ones a fresh computation
// gives, however little of the map the pass recomputed.
struct PassColourRefreshTest : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLMMapViewModel> mapViewModel;
    QList<VLDTopicNode::NodePtr> nodes;
    int shapesMade = 0;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        installVariedRectShapes(shapesMade);
    }

    void TearDown() override
    {
        releaseMapViewModel(mapViewModel);
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }

    void buildAndLayOut(int topics, int layoutMode)
    {
        undo.disableUndoRegistration();
        map->setColorSet(colorSet(document));
        nodes = growFiveWideTree(central, topics, layoutMode);
        for (const auto &node : std::as_const(nodes))
            node->view()->setShapeType(1);
        const auto view = central->view();
        view->setChildrenColoringMode(1);
        view->setChildrenRainbowSaturation(1);
        view->setChildrenRainbowBrightness(1);
        view->setChildrenRainbowAngle(0);
        undo.enableUndoRegistration();
        mapViewModel = VLMMapViewModel::initWithMap(map, true);
        mapViewModel->layoutExecutor()->setIsExecutedInBackground(false);
        mapViewModel->executeLayout();
    }

    VLMTopicNodeViewModel *viewModel(const VLDTopicNode::NodePtr &node) const
    {
        return mapViewModel->topicNodeViewModelForTopicNode(node.get());
    }

    // Each topic's fill as shown, and as computed afresh.
    void expectColoursAsComputedAfresh(const char *step)
    {
        QHash<VLMTopicNodeViewModel *, QColor> shown;
        for (const auto &node : std::as_const(nodes))
            shown.insert(viewModel(node), viewModel(node)->fillBrush()->solidColor());
        for (VLMTopicNodeViewModel *each : shown.keys())
            each->invalidateColors();
        int stale = 0;
        for (const auto &node : std::as_const(nodes)) {
            VLMTopicNodeViewModel *each = viewModel(node);
            const QColor fresh = each->fillBrush()->solidColor();
            if (fresh != shown.value(each) && ++stale <= 3)
                ADD_FAILURE() << step << ": " << node->topic()->plainTextTitle().toStdString() << " shows "
                              << shown.value(each).name().toStdString() << " instead of " << fresh.name().toStdString();
        }
        EXPECT_EQ(stale, 0) << step;
    }

    void insertUnder(const VLDTopicNode::NodePtr &parent)
    {
        undo.disableUndoRegistration();
        const auto child = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Inserted"));
        child->view()->setShapeType(1);
        nodes.append(child);
        undo.enableUndoRegistration();
    }

    void passesKeepTheColoursRight(int layoutMode)
    {
        buildAndLayOut(60, layoutMode);
        ASSERT_TRUE(viewModel(nodes.at(1))->isInheritingFillFromParent());
        expectColoursAsComputedAfresh("first pass");

        // A new branch of the central topic turns the others around it.
        insertUnder(central);
        expectColoursAsComputedAfresh("new branch");
        // Deep down: whole subtrees move, keeping their hues.
        insertUnder(nodes.at(37));
        expectColoursAsComputedAfresh("deep insertion");
        // A branch's own children: it grows and its place changes.
        insertUnder(nodes.at(2));
        expectColoursAsComputedAfresh("child of a branch");
    }
};

TEST_F(PassColourRefreshTest, ColoursFollowEveryPassOfARadialMap)
{
    passesKeepTheColoursRight(1);
}

TEST_F(PassColourRefreshTest, ColoursFollowEveryPassOfAnAxisMap)
{
    passesKeepTheColoursRight(0);
}

} // namespace
