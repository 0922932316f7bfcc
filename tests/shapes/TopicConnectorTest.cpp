/*
 * Checks the geometry of the lines between topics and of the callout connector, from bare point
 * lists up to connectors fed by view models. The first tests call the static path functions with
 * plain numbers, so each expected point can be worked out by hand. One test then compares drawn
 * connectors with a stored picture, and the fixture tests read connection type and stroke from the
 * views and check how long polygons are cached. The callout tests use a fixed box layout in place
 * of a real one.
 */
#include "ShapeTestSupport.h"

#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutDataProtocol.h"
#include "shapes/VLMCalloutConnectorModel.h"
#include "shapes/VLMTopicConnectorModel.h"

#include <QImage>
#include <QPainter>

using namespace shapetest;

namespace {

using Points = VLMTopicConnectorModel::Points;

void expectPoints(const Points &actual, const Points &expected)
{
    // Ends the helper on a different count, before the loop could read past the shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-4) << "point " << i;
        EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-4) << "point " << i;
    }
}

// Reduces a path to the points it passes through. A curve's first two points are its controls and
// only the third is its end; closing elements add nothing.
QList<QPointF> endPoints(const VLCGPath &path)
{
    QList<QPointF> points;
    for (const auto &element : path.elements()) {
        if (element.type == VLCGPath::MoveToPoint || element.type == VLCGPath::AddLineToPoint)
            points.append(element.points[0]);
        else if (element.type == VLCGPath::AddCurveToPoint)
            points.append(element.points[2]);
    }
    return points;
}

TEST(TopicConnectorTest, AStraightConnectorsFrameAndLocalPath)
{
    const VLCGPath path =
        VLMTopicConnectorModel::connectorPath(1, false, 20, 0, QPointF(10.5, 10.5), QPointF(100, 50), 0, 3, 1);
    const QRectF frame = VLMTopicConnectorModel::frameForPath(path, 2, nullptr);
    // The line's bounds grown by 2 run from 8.5 to 102 across and from 8.5 to 52 down. The frame
    // starts on the whole pixel 8, which makes it 94 x 44.
    EXPECT_EQ(frame, QRectF(8, 8, 94, 44));
    // Types 0 and 1 and unknown codes draw the same straight line.
    for (int type : {0, 9})
        EXPECT_EQ(
            VLMTopicConnectorModel::connectorPath(type, false, 20, 0, QPointF(10.5, 10.5), QPointF(100, 50), 0, 3, 1),
            path);
    // At twice the device scale the frame stays on device pixels.
    const QTransform zoom = QTransform::fromScale(2, 2);
    // At scale 2, x = 0.3 is 0.6 device pixels and goes to 1, which is 0.5 again in local units.
    // The width 10.1 is 20.2 device pixels and becomes 20, that is 10.
    const QRectF zoomed = VLMTopicConnectorModel::positionRectBetweenDevicePixels(QRectF(0.3, 0.3, 10.1, 10.1), &zoom);
    EXPECT_DOUBLE_EQ(zoomed.x(), 0.5);
    EXPECT_DOUBLE_EQ(zoomed.width(), 10.0);
}

TEST(TopicConnectorTest, ElbowsBendAtHalfTheChildrenOffset)
{
    // The first argument is the children's offset: 60 puts the spine at x = 30. In the last case
    // 40 with a final argument of 2 bends 40 away, half of 40 times 2.
    const QPointF p(0, 0);
    // A child beyond the spine: four points.
    expectPoints(VLMTopicConnectorModel::slantedElbowPoints(60, 0, p, QPointF(100, 40), 0, 3, 1),
                 {p, {30, 0}, {30, 40}, {100, 40}});
    // A child behind the spine takes a detour ending 10 before it.
    const Points detour = VLMTopicConnectorModel::slantedElbowPoints(60, 0, p, QPointF(20, 40), 0, 3, 1);
    // The way back runs at y = 20, half way to the child's 40, and goes to x = 20 - 10 = 10, so
    // the last line still enters the child from the left.
    expectPoints(detour, {p, {30, 0}, {30, 20}, {10, 20}, {10, 40}, {20, 40}});
    // A child at x = 0 still gets a horizontal child line.
    expectPoints(VLMTopicConnectorModel::slantedElbowPoints(60, 0, QPointF(-100, 0), QPointF(0, 40), 0, 3, 1),
                 {{-100, 0}, {-70, 0}, {-70, 40}, {0, 40}});
    // Children above: the bend goes up, the spine is horizontal.
    expectPoints(VLMTopicConnectorModel::slantedElbowPoints(40, 270, p, QPointF(50, -100), 2, 2, 2),
                 {p, {0, -40}, {50, -40}, {50, -100}});
}

TEST(TopicConnectorTest, ElbowPathsSkipCoincidentPoints)
{
    // A child level with the bend: the elbow's third point is the child's.
    const VLCGPath elbow =
        VLMTopicConnectorModel::connectorPath(3, false, 60, 0, QPointF(0, 0), QPointF(100, 0), 0, 3, 1);
    // With the child at y = 0 both bends fall on (30, 0), and the path keeps that point once.
    EXPECT_EQ(endPoints(elbow), (QList<QPointF>{{0, 0}, {30, 0}, {100, 0}}));
    // Its polygons: one straight polygon, being less than 2 apart vertically.
    EXPECT_EQ(
        VLMTopicConnectorModel::connectorPolygons(3, false, 60, 90, QPointF(0, 0), QPointF(1, 100.5), 3, 0).size(), 3);
    // Here the ends are 1.5 apart vertically. In the call above they are 100.5 apart, and the
    // elbow gives a polygon for each of its three legs.
    EXPECT_EQ(
        VLMTopicConnectorModel::connectorPolygons(4, false, 60, 90, QPointF(0, 0), QPointF(100, 1.5), 3, 0).size(), 1);
}

TEST(TopicConnectorTest, RoundedAndChamferedCorners)
{
    const Points points{{0, 0}, {30, 0}, {30, 40}, {100, 40}};
    VLCGPath rounded;
    VLMTopicConnectorModel::appendRoundedElbowConnectorToPath(rounded, points, 1);
    // Arcs of radius at most 10: the curve at the first corner starts 10 before it.
    const QList<QPointF> ends = endPoints(rounded);
    // The first corner is at x = 30, so an arc of radius 10 has to begin at (20, 0).
    EXPECT_TRUE(std::any_of(ends.begin(), ends.end(), [](QPointF point) {
        return std::abs(point.x() - 20) < 1e-3 && std::abs(point.y()) < 1e-3;
    }));
    EXPECT_EQ(ends.last(), QPointF(100, 40));

    // A leg shorter than 1 turns the corner into a straight line.
    VLCGPath tight;
    tight.moveTo(QPointF(0, 0));
    // The first leg is only 0.5 long. Neither its start nor the corner is added, just a line to
    // (30, 20), and the path needs the moveTo above to have a point to start from.
    VLMTopicConnectorModel::appendAppropriateCurveOnPath(tight, QPointF(29.5, 0), QPointF(30, 0), QPointF(30, 20), 1);
    EXPECT_EQ(endPoints(tight), (QList<QPointF>{{0, 0}, {30, 20}}));

    VLCGPath chamfered;
    VLMTopicConnectorModel::appendChamferedElbowConnectorToPath(chamfered, points, 1);
    // Each corner is cut 8 before and 8 after: 30 - 8 = 22 and 0 + 8 = 8 at the first, 40 - 8 = 32
    // and 30 + 8 = 38 at the second.
    expectPoints(endPoints(chamfered), {{0, 0}, {22, 0}, {30, 8}, {30, 32}, {38, 40}, {100, 40}});
}

TEST(TopicConnectorTest, CurvesAreOpenUnderLinearParentsAndTaperedUnderRadialOnes)
{
    const VLCGPath open =
        VLMTopicConnectorModel::connectorPath(2, false, 20, 0, QPointF(0, 0), QPointF(100, 50), 0, 3, 1);
    // Stops the test on a wrong count, since the next lines index the elements directly.
    ASSERT_EQ(open.elementCount(), 3);
    EXPECT_EQ(open.elements()[1].points[0], QPointF(5, 0));
    EXPECT_EQ(open.elements()[2].points[0], QPointF(94, 50));

    const VLCGPath thick =
        VLMTopicConnectorModel::connectorPath(2, true, 60, 0, QPointF(0, 0), QPointF(0, 100), 0, 1, 1);
    EXPECT_EQ(thick.elements().back().type, VLCGPath::CloseSubpath);
    // 20 wide at the parent, pointed at the child.
    EXPECT_NEAR(thick.elements()[1].points[2].x(), -10, 1e-4);
    // The outline starts at the child's point, curves to x = -10 at the parent, crosses to x = 10
    // and ends with a closing element, so it is an area to fill and not a line to stroke.
    EXPECT_NEAR(thick.elements()[2].points[0].x(), 10, 1e-4);
    EXPECT_EQ(thick.elements()[0].points[0], QPointF(0, 100));
    const auto polygons =
        VLMTopicConnectorModel::connectorPolygons(2, true, 60, 0, QPointF(0, 0), QPointF(0, 100), 0, 0);
    // The curve is cut into several pieces for hit testing and the like; only a lower bound is
    // checked, so a finer division still passes.
    EXPECT_GE(polygons.size(), 4);
}

// A connector drawn at scale 2 for each type, as the canvas strokes them.
TEST(TopicConnectorTest, ConnectorPictures)
{
    QImage image(600, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2));
    // Each type has its own strip 100 wide: type 1 runs from x = 10 to 90, type 5 from 410 to 490,
    // all rising from y = 60 to 20. The radial connector below takes the sixth strip.
    for (int type = 1; type <= 5; ++type) {
        const VLCGPath path = VLMTopicConnectorModel::connectorPath(type, false, 40, 0, QPointF(100 * type - 90, 60),
                                                                    QPointF(100 * type - 10, 20), 0, 3, 2);
        painter.drawPath(path.painterPath());
    }
    const VLCGPath radial =
        VLMTopicConnectorModel::connectorPath(2, true, 40, 0, QPointF(540, 100), QPointF(580, 20), 0, 2, 1);
    // Set only now, because drawPath also fills open paths and would have filled the bends of the
    // connectors above.
    painter.setBrush(Qt::black);
    painter.drawPath(radial.painterPath());
    painter.end();
    const QString path = vltest::dataPath(QStringLiteral("shapes/connectors.png"));
    if (qEnvironmentVariableIntValue("VL_UPDATE_SHAPE_PICTURES") == 1) {
        ASSERT_TRUE(image.save(path));
        return;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    // A file that can't be read gives a null image, which stays null through the conversion and is
    // caught here.
    ASSERT_FALSE(reference.isNull());
    int differing = 0;
    // Each comparison adds 1 when the two greys are more than 48 apart, so small differences along
    // antialiased edges don't count.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            differing += std::abs(qGray(image.pixel(x, y)) - qGray(reference.pixel(x, y))) > 48;
    // 30 of the 600 x 120 = 72000 pixels, a much tighter share than the shape pictures get.
    EXPECT_LE(differing, 30);
}

// The connector with view models: values from the parent's view.
struct ConnectorModelTest : ShapeFixture
{};

TEST_F(ConnectorModelTest, ReadsTheParentsConnectionAndTheChildsStroke)
{
    const auto child = childViewModel();
    VLMTopicConnectorModel connector;
    connector.setParentController(rootViewModel.get());
    connector.setChildController(child.get());
    // Children to the right (orientation 0) attach at connection id 1.
    EXPECT_EQ(connector.lastChildParentConnectionPoint(), 1);
    // Type 3 is the elbow, which is why the path below has four points: the start, two bends and
    // the end.
    view()->setChildrenConnectionType(3);
    child->topicNode()->view()->setStrokeWidth(3);

    // Unusual values on purpose: without a parent there is no path, and the frame passed in must
    // come back untouched.
    QRectF frame(1, 2, 3, 4);
    EXPECT_FALSE(VLMTopicConnectorModel::generatePathAtParentLocation(QPointF(), QPointF(), 0, 0, 3, nullptr,
                                                                      child.get(), &frame, 1));
    EXPECT_EQ(frame, QRectF(1, 2, 3, 4));
    const auto path = VLMTopicConnectorModel::generatePathAtParentLocation(QPointF(0, 0), QPointF(200, 80), 0, 0, 3,
                                                                           rootViewModel.get(), child.get(), &frame, 1);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(endPoints(*path).size(), 4);
    // The path starts at the origin and the frame reaches beyond it by the stroke width of 3.
    EXPECT_EQ(frame.topLeft(), QPointF(-3, -3));

    // Polygons are cached until a view model is set again.
    const auto first = connector.connectorPolygonsStartingAt(QPointF(0, 0), QPointF(200, 80), 3);
    EXPECT_EQ(first.size(), 3);
    // The end point is a different one and the old polygons still come back, so the cache doesn't
    // look at the locations. Whoever moves a topic can't rely on new points alone.
    EXPECT_EQ(connector.connectorPolygonsStartingAt(QPointF(0, 0), QPointF(5, 5), 3), first);
    // Setting the same child again is enough to drop the cache, and the next call works out the
    // polygons for its own end point.
    connector.setChildController(child.get());
    EXPECT_NE(connector.connectorPolygonsStartingAt(QPointF(0, 0), QPointF(200, 90), 3), first);
    child->prepareForRemoval();
}

TEST_F(ConnectorModelTest, TheLayoutMakesConnectorsByNodeType)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<VLMTopicConnectorModel>(
        VLMTopicConnectorProtocol::connectorForTopicNodeType(VLDTopicNode::TopicType)));
    EXPECT_TRUE(std::dynamic_pointer_cast<VLMCalloutConnectorModel>(
        VLMTopicConnectorProtocol::connectorForTopicNodeType(VLDTopicNode::CalloutType)));
    // Not every node type has a connector; the result is empty for a shape node and must be tested
    // before use.
    EXPECT_FALSE(VLMTopicConnectorProtocol::connectorForTopicNodeType(VLDTopicNode::ShapeType));
}

// A layout result with fixed numbers: box is the outline in the node's own coordinates and
// relative its offset from the parent. The absolute location returns the same offset, which is
// right as long as the parent sits at the origin, as it does below.
class BoxLayout : public VLMLayoutDataProtocol
{
public:
    BoxLayout(QRectF box, QPointF relative) : box(box), relative(relative) {}
    QPointF absoluteLocation() const override { return relative; }
    QPointF center() const override { return box.center(); }
    QPointF locationRelativeToParent() const override { return relative; }
    QRectF primaryHitTestRect() const override { return box; }
    std::shared_ptr<VLPolygon> primaryHitTestPolygon() const override { return VLPolygon::polygonWithRect(box); }
    void prepareForRemoval() override {}
    QRectF box;
    QPointF relative;
};

TEST(CalloutConnectorTest, TheBaselineJoinsTheNearerSidesOfTheTwoOutlines)
{
    // The parent 0..100 × 0..40; the callout 60 × 20 placed 200 to the right.
    BoxLayout parent(QRectF(0, 0, 100, 40), QPointF());
    // Placed 10 down and 20 high, the callout has its middle at y = 20, level with the parent's.
    BoxLayout callout(QRectF(0, 0, 60, 20), QPointF(200, 10));
    VLMCalloutConnectorModel connector;
    // The connector is given plain pointers. Both layouts are declared before it and so outlive
    // it.
    connector.setParentLayoutData(&parent);
    connector.setCalloutLayoutData(&callout);
    const auto baseline = connector.getCalloutConnectionBaseline();
    ASSERT_TRUE(baseline);
    // In the callout's coordinates the parent's right side is at x = −100.
    EXPECT_NEAR(baseline->line()->startPoint().x(), 0, 1e-4);
    EXPECT_NEAR(baseline->line()->endPoint().x(), -100, 1e-4);
    ASSERT_TRUE(baseline->edge1());
    ASSERT_TRUE(baseline->edge2());
    const auto polygons = connector.connectorPolygonsStartingAt(QPointF(), QPointF(), 0);
    ASSERT_EQ(polygons.size(), 1);
    // As the two boxes are level, the height of the polygon's bounds is about the thickness of the
    // connector, 5.
    EXPECT_NEAR(polygons.first()->bounds().height(), 5, 0.5);

    // Without both layout results there is no baseline.
    VLMCalloutConnectorModel lonely;
    EXPECT_FALSE(lonely.getCalloutConnectionBaseline());
    // Without a baseline the result is an empty list, even though two different points are passed
    // in.
    EXPECT_TRUE(lonely.connectorPolygonsStartingAt(QPointF(), QPointF(1, 1), 0).isEmpty());
}

} // namespace
