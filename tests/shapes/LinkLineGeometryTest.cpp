// Line terminators, the link-line geometry helpers and the link-line layer's
// geometry, morph and stored data, against a host of fixed topic frames.

#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLLineTerminators.h"
#include "shapes/VLSLinkLineLayer.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QImage>
#include <QPainter>

namespace {

// --- Terminators ---------------------------------------------------------------------------------

TEST(LineTerminators, OutlinesConnectionPointsAndFill)
{
    struct Case
    {
        int type;
        double scale, thickness;
        QPointF connection;
        QRectF bounds;
        bool fill;
    };
    const Case cases[] = {
        {1, 1, 1, QPointF(0, 10), QRectF(-3.5, 0, 7, 10), true},
        {2, 1, 1, QPointF(0, 10), QRectF(-3.5, 0, 7, 10), false},
        {1, 2, 1, QPointF(0, 20), QRectF(-7, 0, 14, 20), true},
        {5, 1, 3, QPointF(0, 26), QRectF(-3.5, 0, 7, 26), true},
        {25, 1, 1, QPointF(0, 3), QRectF(-5, 3, 10, 0), false},
        {27, 1, 1, QPointF(0, 4), QRectF(-4, -4, 8, 8), false},
        {28, 1, 1, QPointF(0, 4), QRectF(-4, -4, 8, 8), true},
        {29, 1, 1, QPointF(0, 6), QRectF(-6, 0, 12, 6), false},
    };
    for (const Case &c : cases) {
        QPointF connection;
        QRectF bounds;
        bool fill = !c.fill;
        const VLPathElementArray outline =
            VLLineTerminators::createTerminatorOfType(c.type, c.scale, c.thickness, &connection, &bounds, &fill);
        EXPECT_FALSE(outline.isEmpty()) << c.type;
        EXPECT_EQ(connection, c.connection) << c.type;
        EXPECT_NEAR(bounds.left(), c.bounds.left(), 0.01) << c.type;
        EXPECT_NEAR(bounds.top(), c.bounds.top(), 0.01) << c.type;
        EXPECT_NEAR(bounds.width(), c.bounds.width(), 0.01) << c.type;
        EXPECT_NEAR(bounds.height(), c.bounds.height(), 0.01) << c.type;
        EXPECT_EQ(fill, c.fill) << c.type;
    }
    // Every type from 1 to 30 has an outline.
    for (int type = 1; type <= VLLineTerminators::MaximumType; ++type)
        EXPECT_FALSE(VLLineTerminators::createTerminatorOfType(type, 1, 1, nullptr, nullptr, nullptr).isEmpty()) << type;
}

TEST(LineTerminators, NoneAndUnknownTypesLeaveTheOutputsAlone)
{
    QPointF connection(7, 7);
    QRectF bounds(1, 2, 3, 4);
    bool fill = true;
    EXPECT_TRUE(VLLineTerminators::createTerminatorOfType(0, 1, 1, &connection, &bounds, &fill).isEmpty());
    EXPECT_TRUE(fill);
    EXPECT_TRUE(VLLineTerminators::createTerminatorOfType(31, 1, 1, &connection, &bounds, &fill).isEmpty());
    EXPECT_FALSE(fill);
    EXPECT_EQ(connection, QPointF(7, 7));
    EXPECT_EQ(bounds, QRectF(1, 2, 3, 4));
}

// --- Helpers -------------------------------------------------------------------------------------

TEST(FlexibleLineHelper, StoredFrameRoundTrip)
{
    const QPointF s(100, 50), e(100, 250);
    const QTransform display = VLFlexibleLineHelper::createTransformToDisplayCoordinates(s, e);
    const QTransform storage = VLFlexibleLineHelper::createTransformToStorageCoordinates(s, e);
    EXPECT_NEAR(QLineF(display.map(QPointF(0, 0)), s).length(), 0, 1e-6);
    EXPECT_NEAR(QLineF(display.map(QPointF(1, 0)), e).length(), 0, 1e-4);
    const QPointF p(130, 90);
    EXPECT_NEAR(QLineF(display.map(storage.map(p)), p).length(), 0, 1e-4);
    // Right to left: the frame turns with the line.
    const QTransform back = VLFlexibleLineHelper::createTransformToDisplayCoordinates(e, s);
    EXPECT_NEAR(QLineF(back.map(QPointF(1, 0)), s).length(), 0, 1e-4);
}

TEST(FlexibleLineHelper, FreeHandStrokeKeepsItsTurns)
{
    // Two points close together: only the last.
    EXPECT_EQ(VLFlexibleLineHelper::smoothFreeDrawnLine({QPointF(0, 0), QPointF(10, 0)}), QList<QPointF>{QPointF(10, 0)});
    // A straight stroke keeps only its end; an L keeps its corner.
    QList<QPointF> straight, corner;
    for (int i = 0; i <= 300; i += 10)
        straight.append(QPointF(i, 0));
    for (int i = 0; i <= 200; i += 10)
        corner.append(QPointF(i, 0));
    for (int i = 10; i <= 200; i += 10)
        corner.append(QPointF(200, i));
    const QList<QPointF> line = VLFlexibleLineHelper::smoothFreeDrawnLine(straight);
    EXPECT_EQ(line.last(), QPointF(300, 0));
    for (const QPointF &p : line)
        EXPECT_EQ(p.y(), 0);
    const QList<QPointF> bent = VLFlexibleLineHelper::smoothFreeDrawnLine(corner);
    EXPECT_EQ(bent.last(), QPointF(200, 200));
    bool nearCorner = false;
    for (const QPointF &p : bent)
        nearCorner = nearCorner || QLineF(p, QPointF(200, 0)).length() <= 100;
    EXPECT_TRUE(nearCorner);
}

// --- The layer -------------------------------------------------------------------------------------

// Topics as fixed rectangles in map coordinates.
class FixedHost : public VLSLinkLineLayerHost
{
public:
    QHash<const VLDTopicNode *, QRectF> frames;
    std::optional<QRectF> linkLineFrameForTopicNode(const VLDTopicNode *node) const override
    {
        const auto found = frames.constFind(node);
        return found == frames.constEnd() ? std::nullopt : std::optional<QRectF>(*found);
    }
    QList<VLDTopicNode *> linkLineTopicNodesUnderPoint(QPointF point) override
    {
        QList<VLDTopicNode *> nodes;
        for (auto it = frames.constBegin(); it != frames.constEnd(); ++it) {
            if (it.value().contains(point))
                nodes.append(const_cast<VLDTopicNode *>(it.key()));
        }
        return nodes;
    }
};

struct LinkLineLayerFixture : modeltest::MapDocumentFixture
{
    FixedHost host;
    VLDTopicNode::NodePtr a, b, line;
    VLSLinkLineLayer layer;

    void SetUp() override
    {
        MapDocumentFixture::SetUp();
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        host.frames.insert(central.get(), QRectF(0, 0, 100, 40));
        host.frames.insert(a.get(), QRectF(300, 0, 100, 40));
        host.frames.insert(b.get(), QRectF(0, 300, 100, 40));
        line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
        ASSERT_TRUE(line);
        line->view()->setLineEndTerminator(1);
        layer.setMapVisualController(&host);
        layer.setStartTopicNode(a);
        layer.setEndTopicNode(b);
        layer.setLinkLineNode(line);
    }
    void TearDown() override
    {
        layer.prepareForRemoval();
        MapDocumentFixture::TearDown();
    }
    // The shown line's ends in map coordinates.
    std::pair<QPointF, QPointF> shownEnds() const
    {
        const QPainterPath path = layer.currentPath().painterPath();
        const QPointF origin = layer.frame().topLeft();
        return {path.pointAtPercent(0) + origin, path.pointAtPercent(1) + origin};
    }
};

TEST_F(LinkLineLayerFixture, LineEndsAtTheOutlinesWithAnArrowHead)
{
    layer.updateLinkLine();
    // Nothing is shown before a commit.
    EXPECT_TRUE(layer.currentPath().isEmpty());
    layer.immediatelyCommitChanges();
    EXPECT_EQ(layer.frame(), layer.nextFrame());
    const auto [from, to] = shownEnds();
    // Leaves A's bottom edge on the way from centre to centre (slope 1)…
    EXPECT_NEAR(from.x(), 330, 1.0);
    EXPECT_NEAR(from.y(), 40, 1.0);
    // …and stops short of B's top edge by the arrow head.
    EXPECT_GT(to.x(), 75);
    EXPECT_LT(to.y(), 295);
    ASSERT_FALSE(layer.currentEndTerminatorPath().isEmpty());
    EXPECT_TRUE(layer.endTerminatorRequiresFill());
    EXPECT_TRUE(layer.currentStartTerminatorPath().isEmpty());
    // The arrow's tip touches B's outline.
    const QRectF arrow = layer.endTerminatorPath().painterPath().boundingRect();
    EXPECT_NEAR(arrow.left(), 70, 2.0);
    EXPECT_NEAR(arrow.bottom(), 300, 2.0);
    // Everything lies inside the frame.
    const QRectF inFrame = QRectF(QPointF(0, 0), layer.frame().size());
    EXPECT_TRUE(inFrame.contains(layer.currentPath().painterPath().boundingRect()));
    EXPECT_TRUE(inFrame.contains(layer.currentEndTerminatorPath().painterPath().boundingRect()));
    // The hit test takes layer coordinates.
    const QPointF middle = layer.currentPath().painterPath().pointAtPercent(0.5);
    EXPECT_TRUE(layer.hitTestWithPoint(middle));
    EXPECT_FALSE(layer.hitTestWithPoint(middle + QPointF(30, 30)));
    EXPECT_TRUE(layer.hitTestWithRect(QRectF(middle - QPointF(2, 2), QSizeF(4, 4))));
}

TEST_F(LinkLineLayerFixture, WithoutBothTopicsNothingChanges)
{
    host.frames.remove(b.get());
    layer.updateLinkLine();
    EXPECT_TRUE(layer.nextPath().isEmpty());
    EXPECT_TRUE(layer.nextFrame().isNull());
}

TEST_F(LinkLineLayerFixture, StoredVerticesStretchWithTheTopicsAndRoundTrip)
{
    // One manual vertex half way, lifted off the straight line.
    auto point = std::make_shared<VLLLControlPoint>();
    point->setLocation(QPointF(0.5, 0.25));
    point->setStartHandlePoint(QPointF(0.4, 0.25));
    point->setEndHandlePoint(QPointF(0.6, 0.25));
    point->setIsAutomatic(false);
    line->setLinkLineControlPoints(VLDTopicNode::ControlPoints{point});
    line->setIsAutomaticLinkLine(false);
    layer.updateLinkLine();
    ASSERT_EQ(layer.currentLineSegments().size(), 2);
    const QPointF vertex = layer.currentLineSegments().first()->point2();
    const QTransform display = VLFlexibleLineHelper::createTransformToDisplayCoordinates(layer.startPoint(), layer.endPoint());
    EXPECT_NEAR(QLineF(vertex, display.map(QPointF(0.5, 0.25))).length(), 0, 1e-3);

    // Written back, the stored frame gives the same numbers.
    auto copy = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    layer.fillLinkLineData(copy.get(), false);
    ASSERT_TRUE(copy->linkLineControlPoints());
    ASSERT_EQ(copy->linkLineControlPoints()->size(), 1);
    const auto stored = copy->linkLineControlPoints()->first();
    EXPECT_FALSE(stored->isAutomatic());
    EXPECT_NEAR(stored->location().x(), 0.5, 1e-4);
    EXPECT_NEAR(stored->location().y(), 0.25, 1e-4);
    EXPECT_NEAR(stored->endHandlePoint().x(), 0.6, 1e-4);

    // A topic moves: the vertex follows in the stored frame.
    host.frames[b.get()] = QRectF(0, 600, 100, 40);
    layer.updateLinkLine();
    const QTransform moved = VLFlexibleLineHelper::createTransformToDisplayCoordinates(layer.startPoint(), layer.endPoint());
    EXPECT_NEAR(QLineF(layer.currentLineSegments().first()->point2(), moved.map(QPointF(0.5, 0.25))).length(), 0, 1e-3);
}

TEST_F(LinkLineLayerFixture, AutomaticLineBendsAwayFromTheCommonAncestor)
{
    // A above B, both children of the central topic on the left.
    host.frames[central.get()] = QRectF(-400, 150, 100, 40);
    host.frames[a.get()] = QRectF(0, 0, 100, 40);
    host.frames[b.get()] = QRectF(0, 300, 100, 40);
    line->setIsAutomaticLinkLine(true);
    layer.updateLinkLine();
    ASSERT_EQ(layer.currentLineSegments().size(), 2);
    const QPointF vertex = layer.currentLineSegments().first()->point2();
    EXPECT_NEAR(vertex.y(), 170, 1e-6);
    EXPECT_GE(vertex.x(), 50 + 75);
    // Storing an automatic line stores no vertices.
    layer.fillLinkLineData(line.get(), true);
    EXPECT_FALSE(line->linkLineControlPoints());
}

TEST_F(LinkLineLayerFixture, MorphInterpolatesTheLineAndItsTerminators)
{
    layer.updateLinkLine();
    layer.immediatelyCommitChanges();
    const VLCGPath before = layer.currentPath();
    const VLCGPath arrowBefore = layer.currentEndTerminatorPath();
    host.frames[b.get()] = QRectF(0, 500, 100, 40);
    layer.updateLinkLine();
    layer.setStartCGPath(before);
    layer.setEndCGPath(layer.nextPath());
    layer.setEndTerminatorStartCGPath(arrowBefore);
    layer.setEndTerminatorEndCGPath(layer.nextEndTerminatorPath());
    layer.setAnimationProportion(0.5);
    const QPointF startEnd = before.painterPath().pointAtPercent(1);
    const QPointF nextEnd = layer.nextPath().painterPath().pointAtPercent(1);
    const QPointF halfway = layer.currentPath().painterPath().pointAtPercent(1);
    EXPECT_NEAR(QLineF(halfway, (startEnd + nextEnd) / 2).length(), 0, 1e-3);
    EXPECT_FALSE(layer.currentEndTerminatorPath().isEmpty());
    // A terminator with no start is cleared while the morph runs.
    layer.setEndTerminatorStartCGPath(VLCGPath());
    layer.setAnimationProportion(0.75);
    EXPECT_TRUE(layer.currentEndTerminatorPath().isEmpty());
    layer.setAnimationProportion(1);
    EXPECT_EQ(layer.animationProportion(), 1);
}

TEST_F(LinkLineLayerFixture, DrawnPointsBecomeSmoothVertices)
{
    VLSLinkLineLayer scratch;
    scratch.setMapVisualController(&host);
    scratch.setStartTopicNode(a);
    scratch.addNewPoint(QPointF(200, 150));
    scratch.addNewPoint(QPointF(205, 152)); // within 20: moves the end
    scratch.addNewPoint(QPointF(100, 250));
    ASSERT_EQ(scratch.currentLineSegments().size(), 2);
    EXPECT_EQ(scratch.currentLineSegments().first()->point2(), QPointF(205, 152));
    scratch.setEndTopicNode(b);
    auto node = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    scratch.fillLinkLineData(node.get(), false);
    ASSERT_TRUE(node->linkLineControlPoints());
    EXPECT_EQ(node->linkLineControlPoints()->size(), 1);
    EXPECT_TRUE(node->linkLineControlPoints()->first()->isAutomatic());
    scratch.prepareForRemoval();
}

} // namespace
