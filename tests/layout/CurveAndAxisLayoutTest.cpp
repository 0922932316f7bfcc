#include "LayoutRecordTestSupport.h"

#include "layout/VLMAxisLayout.h"
#include "layout/VLMAxisLayoutCurveAlgorithm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A node of the axis layout with a rectangular outline centred on its anchor.
class TestNode : public VLMNodeProtocol
{
public:
    TestNode(QString id, double w, double h) : m_id(std::move(id))
    {
        m_content = {VLPolygon::polygonWithRect(QRectF(-w / 2, -h / 2, w, h))};
    }
    QPointF location() const override { return m_location; }
    void setLocation(QPointF l) override { m_location = l; }
    double xOffset() const override { return m_x; }
    void setXOffset(double v) override { m_x = v; }
    double yOffset() const override { return m_y; }
    void setYOffset(double v) override { m_y = v; }
    const PolygonList &contentPolygonsWithLayoutValidityTest(bool) override { return m_content; }
    VLMNodeProtocol *pushedByNode() override { return m_pusher; }
    void setPushedByNode(VLMNodeProtocol *n) override { m_pusher = n; }
    bool hasBeenMoved() const override { return m_moved; }
    void setHasBeenMoved(bool m) override { m_moved = m; }
    double baselineOffset() const override { return m_baseline; }
    void setBaselineOffset(double b) override { m_baseline = b; }
    QString topicNodeObjectID() const override { return m_id; }
    bool applyBaselineOffset() const override { return true; }

private:
    QString m_id;
    PolygonList m_content;
    QPointF m_location;
    double m_x = 0, m_y = 0, m_baseline = 0;
    VLMNodeProtocol *m_pusher = nullptr;
    bool m_moved = false;
};

VLMAxisLayout straightLayout(double repel)
{
    VLMAxisLayout layout;
    layout.setOrientationAngle(0);
    layout.setGrowsLeftToRight(true);
    layout.setRepelDistance(repel);
    layout.setCenter(true);
    return layout;
}

} // namespace

TEST(CurveAlgorithm, WideParentFansFiveChildrenOverHalfACircle)
{
    auto parent = makeTopicRecord(QStringLiteral("p"), 200, 40);
    parent->setViewChildrenOffset(30);
    parent->setRepelDistance(10);
    QList<VLMLayoutData::Ptr> kids;
    for (int i = 0; i < 5; ++i) {
        kids.append(makeTopicRecord(QString::number(i), 50, 20));
        parent->appendChildLayoutData(kids.last());
    }
    VLMAxisLayoutCurveAlgorithm curve(parent.get());
    curve.recalculateCurve();
    EXPECT_NEAR(curve.startAngle(), kPi / 2, 1e-6);
    EXPECT_DOUBLE_EQ(curve.xDiff(), 0);
    const double t = 30, w = 200;
    const double phis[5] = {72, 36, 0, -36, -72};
    for (int i = 0; i < 5; ++i) {
        const double expected = t / 2 + std::cos(phis[i] * kPi / 180) * (w / 2 + t / 2);
        EXPECT_NEAR(curve.getXOffsetForNode(kids[i].get()), expected, 1e-3) << i;
    }
    EXPECT_NEAR(curve.getXOffsetForNode(kids[2].get()), w / 2 + t, 1e-3);
    EXPECT_EQ(curve.settingsString(),
              QStringLiteral("Size = 200.000x40.000,OrientationAngle= 0.000, Spacing=30.000, MaxChildrenOnOneSide=5"));
}

TEST(CurveAlgorithm, TallParentAndSmallGroups)
{
    auto parent = makeTopicRecord(QStringLiteral("p"), 40, 200);
    parent->setViewChildrenOffset(20);
    auto a = makeTopicRecord(QStringLiteral("a"), 30, 10);
    auto b = makeTopicRecord(QStringLiteral("b"), 30, 10);
    parent->appendChildLayoutData(a);
    parent->appendChildLayoutData(b);
    VLMAxisLayoutCurveAlgorithm curve(parent.get());
    curve.recalculateCurve();
    // The arc's centre lies behind the parent's centre: less than a quarter turn.
    EXPECT_LT(curve.startAngle(), kPi / 2);
    EXPECT_GT(curve.startAngle(), 0);
    // Two siblings sit at ± half of the five-sibling step.
    const double step = 2 * curve.startAngle() / 5;
    const double t = 20, w = 40;
    const double expected = t / 2 + std::cos(step / 2) * (w / 2 + t / 2) + curve.xDiff();
    EXPECT_NEAR(curve.getXOffsetForNode(a.get()), expected, 1e-3);
    EXPECT_NEAR(curve.getXOffsetForNode(b.get()), expected, 1e-3);

    // The stored curve follows its inputs.
    const QString before = curve.settingsString();
    parent->appendChildLayoutData(makeTopicRecord(QStringLiteral("c"), 30, 10));
    EXPECT_NE(curve.settingsString(), before);
}

TEST(AxisLayout, RotatedAxesAreExactAtRightAngles)
{
    VLMAxisLayout layout;
    layout.setOrientationAngle(90);
    EXPECT_EQ(layout.rotatedX(), QPointF(0, -1));
    EXPECT_EQ(layout.rotatedY(), QPointF(1, 0));
    layout.setOrientationAngle(180);
    EXPECT_EQ(layout.rotatedX(), QPointF(-1, 0));
    const QPointF p(3, 4);
    EXPECT_EQ(layout.deNormalizedLocationForPoint(layout.normalizedLocation(p)), p);
    for (double angle : {0.0, 90.0, 180.0, 270.0})
        EXPECT_EQ(layout.baselineOffsetYCorrectionWithBaselineCorrection(12), 0) << angle;
}

TEST(AxisLayout, SingleNodeSitsLevelWithTheOriginAtItsBaseline)
{
    auto layout = straightLayout(10);
    TestNode node(QStringLiteral("n"), 40, 20);
    node.setXOffset(5);
    node.setLocation({100, 100});
    EXPECT_EQ(layout.layoutNodes({&node}, {}, 0), 0);
    // Half the width reaches back past the anchor: baseline 20, plus offset 5.
    EXPECT_DOUBLE_EQ(node.baselineOffset(), 20);
    EXPECT_NEAR(node.location().x(), 25, 1e-9);
    EXPECT_NEAR(node.location().y(), 0, 1e-9);
}

TEST(AxisLayout, TwoLeavesStackAtHeightPlusRepelAndCentre)
{
    auto layout = straightLayout(10);
    TestNode a(QStringLiteral("a"), 40, 20), b(QStringLiteral("b"), 40, 20);
    const double height = layout.layoutNodes({&a, &b}, {}, 0);
    EXPECT_NEAR(height, 30, 1e-4);
    EXPECT_NEAR(a.location().y(), -15, 1e-4);
    EXPECT_NEAR(b.location().y(), 15, 1e-4);
    EXPECT_EQ(b.pushedByNode(), &a);

    // The parent's outline in the way pushes the group outward along x.
    TestNode c(QStringLiteral("c"), 40, 20), d(QStringLiteral("d"), 40, 20);
    auto parentOutline = VLPolygon::polygonWithRect(QRectF(-100, -50, 110, 100));
    layout.layoutNodes({&c, &d}, {parentOutline}, 0);
    // The node's left edge clears the parent (inflated by 5) and its own 5.
    EXPECT_NEAR(c.location().x() - 20, 20, 1e-3);
    EXPECT_NEAR(c.location().x(), d.location().x(), 1e-9);
}

TEST(AxisLayout, MinimumGapAppliesWithoutRememberedOffset)
{
    auto layout = straightLayout(0);
    layout.setMinimumYDistanceBetweenNodes(40);
    TestNode a(QStringLiteral("a"), 10, 10), b(QStringLiteral("b"), 10, 10), c(QStringLiteral("c"), 10, 10);
    layout.layoutNodes({&a, &b, &c}, {}, 0);
    EXPECT_NEAR(b.location().y() - a.location().y(), 40, 1e-6);
    EXPECT_NEAR(c.location().y() - b.location().y(), 40, 1e-6);
    EXPECT_NEAR(a.location().y() + c.location().y(), 0, 1e-6);
}

TEST(AxisLayout, DraggingTheFirstNodeRemembersTheSecondNodesDistance)
{
    auto layout = straightLayout(10);
    TestNode a(QStringLiteral("a"), 40, 20), b(QStringLiteral("b"), 40, 20), c(QStringLiteral("c"), 40, 20);
    layout.layoutNodes({&a, &b, &c}, {}, 0);
    a.setYOffset(7);
    a.setLocation({30, -80}); // dropped well above
    layout.postMoveLayout({&a, &b, &c}, &a, {}, 60);
    EXPECT_TRUE(a.hasBeenMoved());
    EXPECT_EQ(a.yOffset(), 7);
    EXPECT_DOUBLE_EQ(a.xOffset(), 30);
    EXPECT_EQ(a.location(), QPointF(30, -80));
    EXPECT_NEAR(b.yOffset(), b.location().y() - a.location().y(), 1e-9);

    // Dropped onto the parent's outline: pushed out until its own outline,
    // inflated by half the repel distance, clears the (uninflated) parent.
    TestNode m(QStringLiteral("m"), 40, 20);
    m.setLocation({0, 0});
    auto parentOutline = VLPolygon::polygonWithRect(QRectF(-100, -50, 110, 100));
    layout.postMoveLayout({&m}, &m, {parentOutline}, 0);
    EXPECT_NEAR(m.location().x(), 10 + 5 + 20, 1e-3);

    // A moved node missing from the list: nothing but its own flags change.
    TestNode stray(QStringLiteral("s"), 10, 10);
    EXPECT_EQ(layout.postMoveLayout({&b}, &stray, {}, 5), 0);
    EXPECT_TRUE(stray.hasBeenMoved());
}

TEST(YOffsetRecorder, StoresDistancesAndDropsTheMinimumGap)
{
    auto layout = straightLayout(0);
    layout.setMinimumYDistanceBetweenNodes(25);
    TestNode a(QStringLiteral("a"), 10, 10), b(QStringLiteral("b"), 10, 10), c(QStringLiteral("c"), 10, 10);
    a.setLocation({0, 0});
    b.setLocation({0, 25});
    c.setLocation({0, 60});
    VLMYOffsetRecorder recorder;
    recorder.startRecordingForAxisLayout(&layout, {&a, &b, &c}, true);
    recorder.endRecordingAndPopulateValues();
    EXPECT_EQ(b.yOffset(), 0); // exactly the minimum gap
    EXPECT_EQ(c.yOffset(), 35);

    // A node whose former pusher did not move, and which did not move
    // itself, stays marked as pushed; once the pusher is dragged, the node
    // gets a measured distance instead.
    b.setPushedByNode(&a);
    VLMYOffsetRecorder kept;
    kept.startRecordingForAxisLayout(&layout, {&a, &b, &c}, true);
    b.setPushedByNode(nullptr);
    kept.endRecordingAndPopulateValues();
    EXPECT_EQ(b.pushedByNode(), &a);
    EXPECT_EQ(b.yOffset(), 0);

    VLMYOffsetRecorder dropped;
    dropped.startRecordingForAxisLayout(&layout, {&a, &b, &c}, true);
    b.setPushedByNode(nullptr);
    a.setHasBeenMoved(true);
    a.setLocation({0, -10});
    dropped.endRecordingAndPopulateValues();
    EXPECT_EQ(b.pushedByNode(), nullptr);
    EXPECT_EQ(b.yOffset(), 35);
}

// One round of pushing against placed outlines takes the longest push of all
// the pairs that overlap, and of equal pushes the first in the sweep's order
// (the lowest polygon first); pairs are worked out longest bound first, so
// these must hold whatever the order of working out.
TEST(AxisLayout, PushAgainstPlacedOutlinesTakesTheLongestAndTheFirstOfEquals)
{
    VLMAxisLayout layout = straightLayout(0);
    const auto rect = [](double x, double y, double w, double h) {
        return VLPolygon::polygonWithRect(QRectF(x, y, w, h));
    };
    struct Case
    {
        const char *name;
        VLMAxisLayout::PolygonList placed;
        qsizetype pusher; // index among the placed polygons
        double push;
    };
    const Case cases[] = {
        // The rectangle reaching lowest pushes furthest.
        {"longest in the middle", {rect(0, 0, 10, 4), rect(20, 0, 10, 9), rect(40, 0, 10, 6)}, 1, 9},
        {"longest first", {rect(20, 0, 10, 9), rect(0, 0, 10, 4), rect(40, 0, 10, 6)}, 0, 9},
        // Two equal pushes: the one whose bounds start higher comes first.
        {"equal", {rect(40, 1, 10, 7), rect(0, 0, 10, 8)}, 1, 8},
        // A slanted outline without an edge across the push is still worked out.
        {"slanted", {rect(0, 0, 10, 3), VLPolygon::polygonWithPoints({{20, 0}, {31, 1}, {30, 12}, {19, 11}})}, 1, -1},
    };
    const VLMAxisLayout::PolygonList moving = {rect(-5, 0, 60, 5)};
    for (const Case &c : cases) {
        VLMAxisLayout::Content placed;
        placed.polygons = c.placed;
        placed.moveDirections = {VLMMoveDirection({0, 1}, true)};
        VLMAxisLayout::Content none;
        QList<VLPolygon *> history;
        QList<qsizetype> referenceHistory;
        const QPointF push = layout.offsetForMovingContent(moving, placed, none, history, {}, &referenceHistory);
        ASSERT_FALSE(history.isEmpty()) << c.name;
        EXPECT_EQ(history.first(), c.placed.at(c.pusher).get()) << c.name;
        EXPECT_EQ(referenceHistory.first(), c.pusher) << c.name;
        // Cleared of every placed outline, and by no more than the pusher asks.
        for (const auto &polygon : c.placed)
            EXPECT_FALSE(VLMDistanceCalcuationHelper::doPolygonsOverlap(moving.first().get(), push, polygon.get()))
                << c.name;
        if (c.push > 0)
            EXPECT_DOUBLE_EQ(push.y(), c.push) << c.name;
        EXPECT_EQ(push.x(), 0) << c.name;
    }
}
