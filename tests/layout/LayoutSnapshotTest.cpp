/*
 * Takes layout records from a small tree of view models and checks both directions of the
 * exchange: what a new record reads from a topic's view and shape, and what a commit writes back.
 * The fixture replaces the real shapes with rectangles of fixed size, so the expected coordinates
 * can be worked out by hand. View models are created parent first, because each one is given its
 * parent, and the fixture keeps the root to tear the tree down. Records are linked by hand only
 * where a test moves a whole subtree.
 */
#include "layout/LayoutPassSupport.h"
#include "model/MapDocumentFixture.h"

#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "layout/VLMTopicShapeGeometry.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDTopicMapView.h"

namespace {

struct LayoutSnapshotFixture : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLMTopicNodeViewModel> rootViewModel;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        // The point (0, 0.5) puts the anchor in the middle of the left edge. For a topic 40 high
        // that gives the anchor vector (0, 20) expected below.
        VLMTopicNodeViewModel::setShapeModelMaker([](VLMTopicNodeViewModel &viewModel, int) {
            const bool shape = viewModel.topicNode() && viewModel.topicNode()->isShape();
            return std::make_shared<layouttest::RectTestShape>(shape ? QSizeF(40, 10) : QSizeF(100, 40),
                                                               QPointF(0, 0.5));
        });
    }
    void TearDown() override
    {
        // The root is still null when an assertion ended the test before it was made. The view
        // models go before the base class takes down the document.
        if (rootViewModel)
            rootViewModel->prepareForRemoval();
        rootViewModel.reset();
        // The maker belongs to the class, not to an instance, so it would stay in force for later
        // tests in the same process.
        VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
        MapDocumentFixture::TearDown();
    }
};

} // namespace

TEST_F(LayoutSnapshotFixture, RecordTakesTheRememberedValuesAndTheOutline)
{
    auto child = central->createChildOfType(VLDTopicNode::TopicType);
    auto shape = central->createChildOfType(VLDTopicNode::ShapeType);
    ASSERT_TRUE(child && shape);
    const auto view = child->view();
    // These values are set before a view model exists, so the record can only have them from the
    // view.
    view->setLocationPoint({120, 30});
    view->setHasBeenMoved(QVariant(true));
    view->setXOffset(QVariant(12.5));
    view->setPushedByNode(shape);
    auto state = std::make_shared<VLChildrenLayoutState>();
    state->setPreviousChildrenHeight(77);
    view->setChildrenLayoutState(state);
    // The shape lies above the topic, overlapping it in x.
    shape->view()->setLocationPoint({30, -30});

    rootViewModel = VLMTopicNodeViewModel::initWithTopicNode(central, nullptr);
    VLMTopicNodeViewModel::initWithTopicNode(shape, rootViewModel.get());
    // Only the raw pointer is kept, so the test relies on the parent view model to keep the child
    // alive.
    VLMTopicNodeViewModel *childModel = VLMTopicNodeViewModel::initWithTopicNode(child, rootViewModel.get()).get();
    ASSERT_TRUE(childModel);
    ASSERT_EQ(rootViewModel->topicNodeViewModelForTopicNode(child.get()), childModel);

    auto record = VLMLayoutData::initWithTopicNodeViewModel(childModel);
    EXPECT_EQ(record->topicNodeObjectID(), child->vlObjectId());
    EXPECT_EQ(record->location(), QPointF(120, 30));
    EXPECT_TRUE(record->hasBeenMoved());
    EXPECT_EQ(record->xOffset(), 12.5);
    EXPECT_EQ(record->pushedByNodeId(), shape->vlObjectId());
    EXPECT_EQ(record->previousChildrenHeight(), 77);
    EXPECT_EQ(record->anchorPointVector(), QPointF(0, 20));
    EXPECT_FALSE(record->isLayoutValid());
    ASSERT_EQ(record->primaryContent().size(), 1);
    // The outline is relative to the anchor: the rectangle moves up by 20, so y runs from -20 to
    // 20.
    EXPECT_EQ(record->primaryContent().first()->bounds(), QRectF(0, -20, 100, 40));

    // The root takes the shape in, with a shadow over the gap between them.
    auto rootRecord = VLMLayoutData::initWithTopicNodeViewModel(rootViewModel.get());
    const auto &content = rootRecord->primaryContent();
    ASSERT_EQ(content.size(), 3);
    EXPECT_TRUE(content[1]->ignoredForBaselineOffset());
    // The shape is 10 high, so its top lies 5 above its location: -30 - 5 = -35. Taking off the
    // root's anchor of 20 gives -55.
    EXPECT_EQ(content[1]->bounds(), QRectF(30, -55, 40, 10));
    EXPECT_TRUE(content[2]->isShadowPolygon());
    EXPECT_EQ(content[2]->polygonOwner().lock().get(), static_cast<void *>(rootRecord.get()));
    // The shape ends at y -45 and the root's outline starts at -20, which leaves a gap of 25 as
    // wide as the shape.
    EXPECT_TRUE(content[2]->bounds().contains(QRectF(30, -45, 40, 25)));
    EXPECT_EQ(content[2]->bounds().left(), 30);
    EXPECT_EQ(content[2]->bounds().right(), 70);

    // The commit writes the values back into the view record.
    record->setLocation({200, -10});
    record->setHasBeenMoved(false);
    record->setPushedByNode(nullptr);
    record->setLayoutAngles(30, 0);
    record->commitChanges();
    EXPECT_EQ(view->locationPoint(), QPointF(200, -10));
    EXPECT_FALSE(view->hasBeenMoved().toBool());
    EXPECT_EQ(view->pushedByNode(), nullptr);
    EXPECT_EQ(view->childrenLayoutState()->previousLayoutAngle(), 30);
    // The height was not changed on the record, so the commit must carry the remembered 77
    // through.
    EXPECT_EQ(view->childrenLayoutState()->previousChildrenHeight(), 77);

    // The view model keeps the result; the next snapshot of an unchanged
    // topic brings the committed outline and is complete at once.
    EXPECT_EQ(childModel->latestLayoutData().get(), static_cast<VLMLayoutDataProtocol *>(record.get()));
    ASSERT_EQ(childModel->cachedContentPolygons().size(), 1);
    auto next = VLMLayoutData::initWithTopicNodeViewModel(childModel);
    EXPECT_TRUE(next->isLayoutValid());
    EXPECT_FALSE(next->locationChanged());
    EXPECT_EQ(next->contentPolygons().first()->bounds(), childModel->cachedContentPolygons().first()->bounds());
}

TEST_F(LayoutSnapshotFixture, PartialUpdateCarriesTheSubtreeAlong)
{
    auto child = central->createChildOfType(VLDTopicNode::TopicType);
    auto grandchild = child->createChildOfType(VLDTopicNode::TopicType);
    rootViewModel = VLMTopicNodeViewModel::initWithTopicNode(central, nullptr);
    auto childModel = VLMTopicNodeViewModel::initWithTopicNode(child, rootViewModel.get());
    auto grandchildModel = VLMTopicNodeViewModel::initWithTopicNode(grandchild, childModel.get());
    auto root = VLMLayoutData::initWithTopicNodeViewModel(rootViewModel.get());
    auto record = VLMLayoutData::initWithTopicNodeViewModel(childModel.get());
    auto below = VLMLayoutData::initWithTopicNodeViewModel(grandchildModel.get());
    root->appendChildLayoutData(record);
    record->appendChildLayoutData(below);
    record->setAbsoluteLocation({100, 0});
    below->setAbsoluteLocation({250, 0});
    record->commitChanges(); // the anchor of this commit is the reference
    // With the previous displacement equal to the present one, only the offset itself shows in the
    // places expected next.
    record->setPreviousChildrenDisplacement(record->childrenDisplacement());
    record->partlyUpdateLayoutWithOffset({5, -3});
    EXPECT_EQ(record->absoluteLocation(), QPointF(105, -3));
    EXPECT_EQ(below->absoluteLocation(), QPointF(255, -3));
    // The root does not follow the offset: it stays centred on the origin, at minus half of its
    // 100 x 40 size.
    root->partlyUpdateLayoutWithOffset({5, 5});
    EXPECT_EQ(root->absoluteLocation(), QPointF(-50, -20));
}
