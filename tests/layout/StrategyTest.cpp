/*
 * Runs the axis layout strategy on records built by hand, without a document or view models, and
 * checks the resulting geometry. A test builds a root with children and lays them out with
 * layoutInvalidRecords, which gives places relative to the parent. Where canvas places or overlaps
 * matter, finishLayout has to follow before they are read. Tests of a drag set the new location
 * first and then call the post-move layout, which takes that location as the drop.
 */
#include "LayoutRecordTestSupport.h"

#include "layout/VLMAxisLayoutStrategy.h"
#include "platform/VLException.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Pairs of topic frames (canvas) that overlap by more than a hair, found by a
// sweep over x.
QList<std::pair<QString, QString>> overlappingFrames(VLMLayoutData *root)
{
    struct Frame
    {
        QRectF rect;
        QString id;
    };
    QList<Frame> frames;
    for (VLMLayoutData *record : root->allChildrenIncludingSelf()) {
        // A boundary is no topic frame, so it does not count as an overlap.
        if (record->isBoundary())
            continue;
        // The frame is local to the record and only the absolute location puts it on the canvas,
        // so finishLayout must have run before this is called.
        frames.append({record->hitTestRect().translated(record->absoluteLocation()), record->topicNodeObjectID()});
    }
    // The inner loop below depends on this order: once one frame starts to the right of the
    // current one, so do all that follow.
    std::sort(frames.begin(), frames.end(),
              [](const Frame &a, const Frame &b) { return a.rect.left() < b.rect.left(); });
    QList<std::pair<QString, QString>> result;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // Frames that merely touch do not count. A frame from 0 to 100 ends at 99.99 here, so a
        // neighbour starting at 100 already stops the inner loop.
        const QRectF a = frames[i].rect.adjusted(0.01, 0.01, -0.01, -0.01);
        for (qsizetype j = i + 1; j < frames.size() && frames[j].rect.left() < a.right(); ++j) {
            if (a.intersects(frames[j].rect))
                result.append({frames[i].id, frames[j].id});
        }
    }
    return result;
}

} // namespace

TEST(AxisLayoutStrategy, GeneratedMapsHaveNoOverlappingTopics)
{
    for (const bool radial : {false, true}) {
        // A count of 1 is a root without generated children; 1000 gives a tree several levels
        // deep.
        for (const int count : {1, 2, 50, 1000}) {
            for (const bool extras : {false, true}) {
                auto root = makeGeneratedMap(count, radial, 5, extras);
                // A null flag means that the pass cannot be cancelled, so it must report
                // completion.
                ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr));
                VLMAxisLayoutStrategy::finishLayout(root.get());
                const auto overlaps = overlappingFrames(root.get());
                EXPECT_TRUE(overlaps.isEmpty())
                    << (radial ? "radial " : "axis ") << count << " topics"
                    << (extras ? " with callouts, boundaries, floating topics: " : ": ") << overlaps.size()
                    << " overlaps, first " << qPrintable(overlaps.value(0).first) << " / "
                    << qPrintable(overlaps.value(0).second);
                // Whatever the children do, the root's centre stays on the canvas origin.
                EXPECT_EQ(root->absoluteLocation(), -root->hitTestRect().center());
            }
        }
    }
}

TEST(AxisLayoutStrategy, ChildrenStandOnTheirSideAndTheSecondGroupOnTheOther)
{
    // The root gets min(5 + 3, 9 - 1) = 8 children. Those from index (8 + 1) / 2 = 4 on form the
    // second group, so four stand on each side.
    auto root = makeGeneratedMap(9, true);
    VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
    VLMAxisLayoutStrategy::finishLayout(root.get());
    const QRectF rootFrame = root->hitTestRect().translated(root->absoluteLocation());
    int left = 0, right = 0;
    for (const auto &child : root->childrenLayoutData()) {
        const QRectF frame = child->hitTestRect().translated(child->absoluteLocation());
        if (child->isInSecondLayoutGroup()) {
            EXPECT_LE(frame.right(), rootFrame.left());
            ++left;
        } else {
            EXPECT_GE(frame.left(), rootFrame.right());
            ++right;
        }
    }
    // Without children on both sides the loop above would pass without having checked anything for
    // one of them.
    EXPECT_GT(left, 0);
    EXPECT_GT(right, 0);
}

TEST(AxisLayoutStrategy, UndraggedGroupIsLaidOutTheSameEveryPass)
{
    auto root = makeGeneratedMap(12, false);
    VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
    QList<QPointF> first;
    for (const auto &child : root->childrenLayoutData())
        first.append(child->location());
    // Scramble the places; a pass over the invalidated root restores them.
    for (const auto &child : root->childrenLayoutData())
        child->setLocation({500, -300});
    // Setting a location alone does not mark a child as dragged, so this pass is free to place the
    // children afresh.
    ASSERT_TRUE(VLMAxisLayoutStrategy::layoutChangedRecords({root.get()}, nullptr));
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(root->childrenLayoutData()[i]->location(), first[i]);
}

TEST(AxisLayoutStrategy, DraggedChildStaysWhereDropped)
{
    auto root = makeGeneratedMap(6, false);
    VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
    // Six topics give the root five children, so index 2 is the middle one, with neighbours on
    // both sides that have to make room.
    VLMLayoutData *moved = root->childrenLayoutData()[2].get();
    const QPointF drop = moved->location() + QPointF(80, 15);
    moved->setLocation(drop);
    VLMAxisLayoutStrategy().layoutPostMoveForTopicLayoutData(moved, root.get());
    EXPECT_TRUE(moved->hasBeenMoved());
    EXPECT_EQ(moved->location(), drop);
    VLMAxisLayoutStrategy::finishLayout(root.get());
    EXPECT_TRUE(overlappingFrames(root.get()).isEmpty());

    auto callout = makeTopicRecord(QStringLiteral("c"), 40, 20, 0, VLMLayoutData::CalloutType);
    root->appendChildLayoutData(callout);
    // Callouts have no place in the row of children, so a post-move layout for one is refused with
    // an exception.
    EXPECT_THROW(VLMAxisLayoutStrategy().layoutPostMoveForTopicLayoutData(callout.get(), root.get()), VLException);
}

TEST(AxisLayoutStrategy, NewCalloutSlidesUpAndRightFromTheDefaultPlace)
{
    auto root = makeTopicRecord(QStringLiteral("r"), 100, 40);
    auto existing = makeTopicRecord(QStringLiteral("old"), 40, 20, 0, VLMLayoutData::CalloutType);
    auto fresh = makeTopicRecord(QStringLiteral("new"), 40, 20, 0, VLMLayoutData::CalloutType);
    // This is the place a new callout gets by default, so the fresh one finds it taken and has to
    // slide.
    existing->setManualLocation({10, -60});
    root->appendChildLayoutData(existing);
    root->appendChildLayoutData(fresh);
    VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
    const QPointF slid = fresh->manualLocation() - QPointF(10, -60);
    // This is an assertion because the next line divides by x.
    ASSERT_GT(slid.x(), 0);
    // The slide follows a line at 30 degrees: y grows downwards, so for each unit to the right the
    // callout rises by about 0.577.
    EXPECT_NEAR(slid.y() / slid.x(), -std::tan(30 * 3.14159265358979323846 / 180), 1e-4);
    // Callouts above the parent's centre line end up clear of it and of each other.
    VLMAxisLayoutStrategy::finishLayout(root.get());
    EXPECT_TRUE(overlappingFrames(root.get()).isEmpty());
}

TEST(AxisLayoutStrategy, FloatingTopicsArePushedOutOfTheRootInTheirQuadrant)
{
    auto root = makeTopicRecord(QStringLiteral("r"), 100, 40);
    auto upRight = makeTopicRecord(QStringLiteral("f1"), 40, 20, 0, VLMLayoutData::FloatingTopicType);
    upRight->setManualLocation({60, 0});
    auto onLine = makeTopicRecord(QStringLiteral("f2"), 40, 20, 0, VLMLayoutData::FloatingTopicType);
    onLine->setManualLocation({-5, 20}); // left of the centre on its line: kept
    // The location differs from the manual one on purpose: if the pass placed this topic anew, the
    // change would show.
    onLine->setLocation({-300, 5});
    root->appendChildLayoutData(upRight);
    root->appendChildLayoutData(onLine);
    VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
    EXPECT_EQ(onLine->location(), QPointF(-300, 5));
    // Clear of the root inflated by 10 plus half the repel distance of 20.
    const QPointF p = upRight->location();
    // The root is 100 wide with its top at -20 + 20 = 0, so with 20 added the limits are x 120 and
    // y -20. The topic is 20 high with its anchor at mid height, hence p.y() + 10 for its bottom
    // edge. Clearing one side is enough.
    EXPECT_TRUE(p.x() >= 120 - 0.01 || p.y() + 10 <= -20 + 0.01) << p.x() << "," << p.y();
    // Floating topics do not join the root's outline.
    EXPECT_EQ(root->contentPolygons().size(), root->primaryContent().size());
}

TEST(AxisLayoutStrategy, CancelledPassStopsEarly)
{
    auto root = makeGeneratedMap(200, false);
    // The flag is up before the pass starts, so the outcome does not depend on timing.
    VLMLayoutCancelFlag cancel{true};
    EXPECT_FALSE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), &cancel));
    EXPECT_FALSE(root->isLayoutValid());
}

TEST(AxisLayoutStrategy, RadialSmallGroupsKeepTheMinimumGap)
{
    // Three children count as a small group and six do not; the two sizes take different branches
    // below.
    for (const int kids : {3, 6}) {
        auto root = makeTopicRecord(QStringLiteral("r"), 100, 40);
        root->setLayoutMode(1);
        for (int i = 0; i < kids; ++i)
            root->appendChildLayoutData(makeTopicRecord(QStringLiteral("c%1").arg(i), 30, 8));
        ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr));
        const auto &children = root->childrenLayoutData();
        double smallest = 1e9;
        // Children stand in list order from top to bottom, so each difference is the gap to the
        // neighbour above.
        for (int i = 1; i < kids; ++i)
            smallest = std::min(smallest, children[i]->location().y() - children[i - 1]->location().y());
        if (kids < 5)
            EXPECT_GE(smallest, 40 - 1e-6);
        else
            EXPECT_LT(smallest, 40); // outlines of height 8 plus repel 10
        // On the curve the middle child stands farthest out.
        EXPECT_GT(children[kids / 2]->location().x(), children[0]->location().x());
    }
}

TEST(AxisLayoutStrategy, PostMoveInTheSecondGroupLaysOutTheFirstGroupFirst)
{
    auto root = makeGeneratedMap(9, true);
    VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
    QList<VLMLayoutData *> left;
    for (const auto &child : root->childrenLayoutData()) {
        if (child->isInSecondLayoutGroup())
            left.append(child.get());
    }
    ASSERT_GE(left.size(), 2);
    // The last child of the group has others of its own side before it, and the whole first group
    // is on the opposite side.
    VLMLayoutData *moved = left.last();
    const QPointF drop = moved->location() + QPointF(-40, 30);
    moved->setLocation(drop);
    VLMAxisLayoutStrategy().layoutPostMoveForTopicLayoutData(moved, root.get());
    EXPECT_EQ(moved->location(), drop);
    // On the left side the offset counts outwards, hence the minus sign: a drop 90 to the left of
    // the displacement gives an xOffset of 90.
    EXPECT_DOUBLE_EQ(moved->xOffset(), -(drop - root->childrenDisplacementLeftSide()).x());
    VLMAxisLayoutStrategy::finishLayout(root.get());
    EXPECT_TRUE(overlappingFrames(root.get()).isEmpty());
}

TEST(AxisLayoutStrategy, CalloutsAreSplitByTheParentsCentreLine)
{
    auto root = makeTopicRecord(QStringLiteral("r"), 100, 40);
    auto above = makeTopicRecord(QStringLiteral("a"), 40, 20, 0, VLMLayoutData::CalloutType);
    auto below = makeTopicRecord(QStringLiteral("b"), 40, 20, 0, VLMLayoutData::CalloutType);
    // Both overlap the parent; one starts above its centre line, one below.
    above->setManualLocation({20, 5});
    above->setLocation({20, 5});
    below->setManualLocation({20, 30});
    below->setLocation({20, 30});
    root->appendChildLayoutData(above);
    root->appendChildLayoutData(below);
    ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr));
    // Both callouts are pushed straight up or down, so x stays as it was set.
    EXPECT_EQ(above->location().x(), 20);
    EXPECT_EQ(below->location().x(), 20);
    // Outline (anchor frame y −10..10) inflated by 10 clears the parent
    // inflated by 10 (y −10..50).
    EXPECT_NEAR(above->location().y(), -30, 1e-3);
    // Worked through: above, -30 + 10 + 10 = -10 meets the parent's upper limit; below, 70 - 10 -
    // 10 = 50 meets the lower one.
    EXPECT_NEAR(below->location().y(), 70, 1e-3);
    // Callouts join the outline, ignored for the baseline offset.
    const auto &content = root->contentPolygons();
    // The root's own outline comes first, followed by one for each callout.
    ASSERT_EQ(content.size(), 3);
    EXPECT_TRUE(content[1]->ignoredForBaselineOffset());
}
