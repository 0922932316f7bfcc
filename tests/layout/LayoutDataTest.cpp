/*
 * Checks the layout record on its own: side ids, children origins, content outlines, locations,
 * tree lookups and the outline a boundary gives its topic. Small hand-sized records are used where
 * exact coordinates are expected, and generated maps where the tree shape matters. Except in the
 * boundary outline test, which runs a layout pass first, the records are queried without being
 * laid out, so validity and change flags come only from the setters called here.
 */
#include "LayoutRecordTestSupport.h"

#include "layout/VLMAxisLayoutStrategy.h"
#include "platform/VLException.h"

#include <gtest/gtest.h>

TEST(LayoutData, ConnectionIdsOfUnitPoints)
{
    // Ids 0 to 3 run clockwise from the top middle, and 4 is the centre. The last two points, one
    // inside the shape and one on a corner, match none of these and fall back to 5.
    const struct
    {
        QPointF point;
        int id;
    } cases[] = {
        {{0.5, 0}, 0}, {{1, 0.5}, 1}, {{0.5, 1}, 2}, {{0, 0.5}, 3}, {{0.5, 0.5}, 4}, {{0.25, 0.5}, 5}, {{1, 1}, 5},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLMLayoutData::connectionIdForUnitPoint(c.point), c.id) << c.point.x() << "," << c.point.y();
}

TEST(LayoutData, ChildrenOriginLiesOutsideTheSideByTheLargerOffset)
{
    // The record is 100 by 40, so its right middle is (100, 20). The offsets 30 and 40 do not add
    // up; the larger one wins, which puts the right-hand children origin at x = 100 + 40 = 140.
    auto record = makeTopicRecord(QStringLiteral("a"), 100, 40);
    record->setViewChildrenOffset(30);
    record->setRepelDistance(40);
    EXPECT_EQ(record->childrenOffset(), 40);
    EXPECT_EQ(record->displacementForChildrenOrigin({1, 0.5}), QPointF(140, 20));
    // The centre has no outward direction, so no offset is applied.
    EXPECT_EQ(record->displacementForChildrenOrigin({0.5, 0.5}), QPointF(50, 20));
    EXPECT_EQ(record->displacementForChildrenOrigin({0.5, 0}), QPointF(50, -40));
    // An unknown side: the id-5 point, no offset.
    EXPECT_EQ(record->displacementForChildrenOrigin({0.25, 0.5}), QPointF(50, 20));
    // The plain call gives the right side's origin, and the left-side variant mirrors it: 0 - 40 =
    // -40.
    EXPECT_EQ(record->childrenDisplacement(), QPointF(140, 20));
    EXPECT_EQ(record->childrenDisplacementLeftSide(), QPointF(-40, 20));
}

TEST(LayoutData, ContentValidityAndCachedOutline)
{
    auto record = makeTopicRecord(QStringLiteral("a"), 100, 40);
    // A fresh record has no valid layout. The strict getter then throws, the tested getter returns
    // an empty list, and only skipping the validity test yields the record's own outline.
    EXPECT_FALSE(record->isLayoutValid());
    EXPECT_THROW(record->contentPolygons(), VLException);
    EXPECT_TRUE(record->contentPolygonsWithLayoutValidityTest(true).isEmpty());
    ASSERT_EQ(record->contentPolygonsWithLayoutValidityTest(false).size(), 1);
    // Anchor frame: the anchor (left middle) is the origin.
    EXPECT_EQ(record->contentPolygonsWithLayoutValidityTest(false).first()->bounds(), QRectF(0, -20, 100, 40));

    // Cached content makes the record valid; the pass works on copies that
    // keep the flags, so the cached polygons never change.
    auto cached = VLPolygon::polygonWithRect(QRectF(0, 0, 5, 5));
    // The flag is set before the polygon is handed over, so the copy can be seen to carry it.
    cached->setIgnoredForBaselineOffset(true);
    auto other = makeTopicRecord(QStringLiteral("b"), 10, 10);
    other->setCachedContentPolygons({cached});
    EXPECT_TRUE(other->isLayoutValid());
    const auto &content = other->contentPolygons();
    ASSERT_EQ(content.size(), 1);
    EXPECT_NE(content.first().get(), cached.get());
    EXPECT_TRUE(content.first()->ignoredForBaselineOffset());
    EXPECT_EQ(content.first()->bounds(), cached->bounds());

    other->invalidateLayout();
    EXPECT_FALSE(other->isLayoutValid());
    // Invalidating drops back to the primary content, so the cached outline is not served as a
    // stale result.
    EXPECT_EQ(other->contentPolygonsWithLayoutValidityTest(false), other->primaryContent());

    // Empty polygons never get in.
    other->appendContentPolygon(VLPolygon::polygon());
    other->appendContentPolygon(nullptr);
    // The single polygon is the primary one counted before; neither the empty polygon nor the null
    // pointer was added.
    EXPECT_EQ(other->contentPolygonsWithLayoutValidityTest(false).size(), 1);
}

TEST(LayoutData, AbsoluteLocationIgnoresChangesBelowAHundredth)
{
    auto topic = makeTopicRecord(QStringLiteral("t"), 50, 20);
    auto boundary = makeTopicRecord(QStringLiteral("b"), 0, 0, 0, VLMLayoutData::BoundaryType);
    // The boundary must be attached before the first move, because the topic passes its change
    // flag on to it.
    topic->appendChildLayoutData(boundary);
    topic->setAbsoluteLocation({10, 20});
    EXPECT_TRUE(topic->locationChanged());
    EXPECT_TRUE(boundary->locationChanged());
    // The first move raised both flags, so they are cleared here; otherwise the checks after the
    // tiny move could not tell whether it raised them again.
    topic->setLocationChanged(false);
    boundary->setLocationChanged(false);
    // Each coordinate differs by 0.001, so the stored location stays at exactly (10, 20) instead
    // of drifting.
    topic->setAbsoluteLocation({10.001, 19.999});
    EXPECT_EQ(topic->absoluteLocation(), QPointF(10, 20));
    EXPECT_FALSE(topic->locationChanged());
    EXPECT_FALSE(boundary->locationChanged());
    // A boundary sits at its topic's origin.
    EXPECT_EQ(boundary->locationRelativeToParent(), QPointF());
    // Updating boundary data on an ordinary topic record throws.
    EXPECT_THROW(topic->updateBoundaryData(), VLException);
}

TEST(LayoutData, TreeLookupsStayWithinTheSubtree)
{
    auto root = makeGeneratedMap(20, false);
    VLMLayoutData *child = root->childrenLayoutData()[1].get();
    EXPECT_EQ(root->findLayoutDataByTopicNodeId(QStringLiteral("t19"))->topicNodeObjectID(), QStringLiteral("t19"));
    // The record t1 exists in the map, but as a sibling of this child, so a search starting at the
    // child must not reach it.
    EXPECT_EQ(child->findLayoutDataByTopicNodeId(QStringLiteral("t1")), nullptr);
    EXPECT_EQ(child->getTopLevel(), root.get());
    const auto all = root->allChildrenIncludingSelf();
    EXPECT_EQ(all.size(), 20);
    // The record itself comes after its descendants in the list.
    EXPECT_EQ(all.last(), root.get());
    QList<VLMLayoutData *> up;
    // The walk starts at the parent, not at the record it is called on, and ends with the root.
    child->childrenLayoutData().first()->traverseUp([&up](VLMLayoutData *r) { up.append(r); });
    EXPECT_EQ(up, (QList<VLMLayoutData *>{child, root.get()}));

    // The pusher is found by its id and follows the record.
    VLMLayoutData *sibling = root->childrenLayoutData()[0].get();
    child->setPushedByNode(sibling);
    EXPECT_EQ(child->pushedByNodeId(), QStringLiteral("t1"));
    EXPECT_EQ(child->pushedByNode(), sibling);
    child->setPushedByNodeId(QStringLiteral("missing"));
    // An id that matches no record resolves to null, and the earlier sibling is not kept as the
    // pusher.
    EXPECT_EQ(child->pushedByNode(), nullptr);
}

TEST(LayoutData, BoundaryOutlineReplacesTheTopicsOutline)
{
    auto topic = makeGeneratedMap(6, false);
    auto boundary = makeTopicRecord(QStringLiteral("b"), 0, 0, 0, VLMLayoutData::BoundaryType);
    topic->appendChildLayoutData(boundary);
    ASSERT_TRUE(VLMAxisLayoutStrategy::layoutInvalidRecords(topic.get(), nullptr));
    const auto &content = topic->contentPolygons();
    ASSERT_EQ(content.size(), 1);
    // The one outline covers the topic and all its children.
    const QRectF outline = content.first()->bounds();
    for (const auto &child : topic->childrenLayoutData()) {
        // The boundary is itself in the child list, but it is not one of the topics being
        // enclosed.
        if (child->isBoundary())
            continue;
        // The outline is in the topic's anchor frame, while a child's location is relative to the
        // topic's origin. Subtracting the anchor vector brings both into the same frame before
        // they are compared.
        const QRectF frame =
            child->hitTestRect().translated(child->locationRelativeToParent() - topic->anchorPointVector());
        EXPECT_TRUE(outline.contains(frame)) << qPrintable(child->topicNodeObjectID());
    }
}
