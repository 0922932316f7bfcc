/*
 * Checks what happens to a laid-out tree after one record has been moved. Each test builds a small
 * tree, runs a full layout pass to obtain settled positions, and then calls the post-move step on
 * the moved record. The results are read from the moved flags and, in the first test, from the
 * positions of the surrounding records.
 */
#include "layout/LayoutRecordTestSupport.h"

#include "layout/VLMAxisLayoutStrategy.h"
#include "layout/VLMLayoutEngine.h"

#include <gtest/gtest.h>

namespace {

TEST(LayoutEngineTest, AMoveThatLeavesTheParentsSiblingsInPlaceKeepsTheParentUnmoved)
{
    auto root = makeTopicRecord(QStringLiteral("root"), 160, 60);
    auto parent = makeTopicRecord(QStringLiteral("p"), 80, 30);
    auto uncle = makeTopicRecord(QStringLiteral("u"), 80, 30);
    auto first = makeTopicRecord(QStringLiteral("c1"), 70, 24);
    auto second = makeTopicRecord(QStringLiteral("c2"), 70, 24);
    root->appendChildLayoutData(parent);
    root->appendChildLayoutData(uncle);
    parent->appendChildLayoutData(first);
    parent->appendChildLayoutData(second);
    ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr));
    // These are taken after the layout pass and before the drag, since they are the reference for
    // what must stay put.
    const QPointF uncleOffset = uncle->offset();
    const QPointF parentPlace = parent->location();

    // The second child is dragged a little further out.
    second->setLocation(second->location() + QPointF(12, 0));
    VLMLayoutEngine::postMoveLayout(second.get());

    EXPECT_TRUE(second->hasBeenMoved());
    EXPECT_FALSE(parent->hasBeenMoved()) << "the parent kept its place among its siblings";
    EXPECT_EQ(uncle->offset(), uncleOffset);
    // Positions may differ by rounding, so up to 0.01 is accepted on each axis.
    EXPECT_NEAR(parent->location().x(), parentPlace.x(), 0.01);
    EXPECT_NEAR(parent->location().y(), parentPlace.y(), 0.01);
}

TEST(LayoutEngineTest, OnlyOrdinaryTopicsAreReplacedAfterAMove)
{
    auto root = makeTopicRecord(QStringLiteral("root"), 160, 60);
    // The callout has a parent, so its type alone is what keeps it from being marked as moved.
    auto callout = makeTopicRecord(QStringLiteral("c"), 50, 18, 0, VLMLayoutData::CalloutType);
    root->appendChildLayoutData(callout);
    ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr));
    VLMLayoutEngine::postMoveLayout(callout.get());
    VLMLayoutEngine::postMoveLayout(root.get()); // no parent: nothing to do
    EXPECT_FALSE(callout->hasBeenMoved());
    EXPECT_FALSE(root->hasBeenMoved());
}

} // namespace
