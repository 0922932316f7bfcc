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

// An outline as text, in units of `scale`: M, L or C and the end point of
// each element.
std::string describeOutline(const VLPathElementArray &outline, double scale)
{
    QStringList parts;
    for (const auto &e : outline) {
        const bool curve = e->elementType() == VLCGPath::AddCurveToPoint;
        const QPointF p = (curve ? e->point2() : e->point0()) / scale;
        const char letter = e->elementType() == VLCGPath::MoveToPoint ? 'M' : curve ? 'C' : 'L';
        parts << QStringLiteral("%1%2,%3").arg(QChar(letter)).arg(std::round(p.x() * 100) / 100).arg(std::round(p.y() * 100) / 100);
    }
    return parts.join(QLatin1Char(' ')).toStdString();
}

// Every type at scales 1 and 2 (lengths in units of the scale; the line's
// thickness 0, and 3 for the types that must ignore it).
TEST(LineTerminators, OutlinesConnectionPointsAndFill)
{
    struct Case
    {
        int type;
        double connection;
        QRectF bounds;
        bool fill;
        const char *outline;
    };
    const char *arrow = "M-3.5,10 L0,0 L3.5,10 L-3.5,10";
    const char *dot = "M4,4 C0,8 C-4,4 C0,0 C4,4";
    const char *circleOverEnd = "M4,0 C0,4 C-4,0 C0,-4 C4,0";
    const Case cases[] = {
        {1, 10, QRectF(-3.5, 0, 7, 10), true, arrow},
        {2, 10, QRectF(-3.5, 0, 7, 10), false, arrow},
        {3, 8, QRectF(-4, 0, 8, 8), true, dot},
        {4, 8, QRectF(-4, 0, 8, 8), false, dot},
        {5, 20, QRectF(-3.5, 0, 7, 20), true, "M-3.5,10 L0,0 L3.5,10 L-3.5,10 M-3.5,20 L0,10 L3.5,20 L-3.5,20"},
        {6, 20, QRectF(-3.5, 0, 7, 20), false, "M-3.5,10 L0,0 L3.5,10 L-3.5,10 M-3.5,20 L0,10 L3.5,20 L-3.5,20"},
        {7, 6, QRectF(-3, 0, 6, 6), true, "M-3,0 L3,0 L3,6 L-3,6 L-3,0"},
        {8, 6, QRectF(-3, 0, 6, 6), false, "M-3,0 L3,0 L3,6 L-3,6 L-3,0"},
        {9, 12, QRectF(-3, 0, 6, 12), true, "M0,0 L3,6 L0,12 L-3,6 L0,0"},
        {10, 12, QRectF(-3, 0, 6, 12), false, "M0,0 L3,6 L0,12 L-3,6 L0,0"},
        {11, 10, QRectF(-4.5, 0, 9, 10), false, "M0,0 L0,10 M-4.5,2 L-4.5,10 L4.5,10 L4.5,2"},
        {12, 10, QRectF(-3.5, 0, 7, 10), false, "M-3.5,10 L0,0 L3.5,10 M0,0 L0,10"},
        {13, 10, QRectF(-3.5, 0, 3.5, 10), false, "M-3.5,10 L0,0 M0,0 L0,10"},
        {14, 20, QRectF(-3.5, 0, 7, 20), false, "M-3.5,10 L0,0 L3.5,10 M-3.5,20 L0,10 L3.5,20 M0,0 L0,20"},
        {15, 10, QRectF(-3.5, 0, 7, 10), false, "M-3.5,10 L3.5,10 M0,0 L0,10"},
        {16, 15, QRectF(-6, 0, 12, 15), false, "M-6,15 L0,0 L6,15 L-6,15"},
        {17, 10, QRectF(-3.5, 0, 7, 10), true, "M0,0 L-3.5,10 L0,5 L3.5,10 L0,0 M0,0 L0,10"},
        {18, 20, QRectF(-3.5, 0, 7, 20), true, "M-3.5,10 L0,20 L3.5,10 L0,15 L-3.5,10 M0,0 L0,20"},
        {19, 28, QRectF(-3.5, 0, 7, 28), true, "M-3.5,18 L0,28 L3.5,18 L0,23 L-3.5,18 M0,0 L0,28 M3.5,9 L-3.5,9"},
        {20, 10, QRectF(-5, 0, 10, 10), false, "M-5,0 L0,10 L5,0 M0,0 L0,10"},
        {21, 12, QRectF(-5, 0, 10, 12), false, "M-5,0 L0,10 L5,0 M0,0 L0,12 M-5,12 L5,12"},
        {22, 18, QRectF(-5, 0, 10, 18), false, "M-5,0 L0,10 L5,0 M0,0 L0,10 M4,14 C0,18 C-4,14 C0,10 C4,14"},
        {23, 18, QRectF(-5, 0, 10, 18), false, "M-5,8 L5,8 M0,0 L0,10 M4,14 C0,18 C-4,14 C0,10 C4,14"},
        {24, 14, QRectF(-5, 0, 10, 14), false, "M-5,10 L5,10 M0,0 L0,14 M-5,14 L5,14"},
        {25, 3, QRectF(-5, 3, 10, 0), false, "M-5,3 L5,3"},
        {26, 10, QRectF(-3.5, 0, 7, 10), false, "M-3.5,10 L0,0 L3.5,10 M-3.5,0 L3.5,0 M0,0 L0,10"},
        {27, 4, QRectF(-4, -4, 8, 8), false, circleOverEnd},
        {28, 4, QRectF(-4, -4, 8, 8), true, circleOverEnd},
        {29, 6, QRectF(-6, 0, 12, 6), false, "M6,0 C0,6 C-6,0"},
        {30, 15, QRectF(-5, 0, 10, 20), false, "M-5,10 L5,20 M5,10 L-5,20 M0,0 L0,15"},
    };
    static_assert(std::size(cases) == VLLineTerminators::MaximumType);
    for (const Case &c : cases) {
        for (double scale : {1.0, 2.0}) {
            for (double thickness : {0.0, 3.0}) {
                if (thickness > 0 && (c.type == 5 || c.type == 6))
                    continue; // the double arrow's own case is below
                SCOPED_TRACE(testing::Message() << "type " << c.type << " scale " << scale << " thickness " << thickness);
                QPointF connection;
                QRectF bounds;
                bool fill = !c.fill;
                const VLPathElementArray outline =
                    VLLineTerminators::createTerminatorOfType(c.type, scale, thickness, &connection, &bounds, &fill);
                EXPECT_EQ(describeOutline(outline, scale), c.outline);
                EXPECT_EQ(connection, QPointF(0, c.connection * scale));
                EXPECT_NEAR(bounds.left(), c.bounds.left() * scale, 1e-9);
                EXPECT_NEAR(bounds.top(), c.bounds.top() * scale, 1e-9);
                EXPECT_NEAR(bounds.width(), c.bounds.width() * scale, 1e-9);
                EXPECT_NEAR(bounds.height(), c.bounds.height() * scale, 1e-9);
                EXPECT_EQ(fill, c.fill);
            }
        }
    }
    // The double arrow keeps its second head two line widths further back.
    QPointF connection;
    QRectF bounds;
    bool fill = false;
    const VLPathElementArray thick = VLLineTerminators::createTerminatorOfType(5, 1, 3, &connection, &bounds, &fill);
    EXPECT_EQ(describeOutline(thick, 1), "M-3.5,10 L0,0 L3.5,10 L-3.5,10 M-3.5,26 L0,16 L3.5,26 L-3.5,26");
    EXPECT_EQ(connection, QPointF(0, 26));
    EXPECT_EQ(bounds, QRectF(-3.5, 0, 7, 26));
    EXPECT_TRUE(fill);
    VLLineTerminators::createTerminatorOfType(6, 2, 3, &connection, &bounds, &fill);
    EXPECT_EQ(connection, QPointF(0, 46));
    EXPECT_FALSE(fill);
    // The builders answer the same outlines as the type switch.
    EXPECT_EQ(describeOutline(VLLineTerminators::lineArrowTerminatorWithScale(2, 1, &connection, &bounds), 2),
              "M-3.5,10 L0,0 L3.5,10 M0,0 L0,10");
    EXPECT_EQ(bounds, QRectF(-7, 0, 14, 20));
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
    const QTransform display = VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(s, e);
    const QTransform storage = VLFlexibleLineHelper::createTransformToStorageCoordinatesFromStartPoint(s, e);
    EXPECT_NEAR(QLineF(display.map(QPointF(0, 0)), s).length(), 0, 1e-6);
    EXPECT_NEAR(QLineF(display.map(QPointF(1, 0)), e).length(), 0, 1e-4);
    const QPointF p(130, 90);
    EXPECT_NEAR(QLineF(display.map(storage.map(p)), p).length(), 0, 1e-4);
    // Right to left: the frame turns with the line.
    const QTransform back = VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(e, s);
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
    const QTransform display = VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(layer.startPoint(), layer.endPoint());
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
    const QTransform moved = VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(layer.startPoint(), layer.endPoint());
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
