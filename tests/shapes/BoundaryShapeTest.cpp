/*
 * Checks the outline drawn around a branch of topics: how far it stands off, its form for the
 * named types, when it asks for a new layout, and the cloud path. Tests write the type, margin and
 * corner amount into the shape style, then pass the branch's polygons and an offset to
 * calculateBoundaryFromPolygons, and read the result back from the shape. The inflation rule and
 * the cloud path are static functions and are also tested without a branch.
 */
#include "ShapeCatalogueSupport.h"

#include "foundation/VLCGPath.h"
#include "foundation/VLGeometry.h"
#include "shapes/VLMTopicShapeBoundary.h"
#include "styles/VLDShapeStyle.h"

#include <cmath>
#include <limits>

using namespace shapetest;

namespace {

// Adds a child of boundary type to the shape fixture, with its own view model that is created and
// torn down around each test.
struct BoundaryShape : ShapeFixture
{
    std::shared_ptr<VLMTopicNodeViewModel> boundaryViewModel;

    void SetUp() override
    {
        // The base comes first, since the child view model is created from what it sets up.
        ShapeFixture::SetUp();
        boundaryViewModel = childViewModel(VLDTopicNode::BoundaryType, QString());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the child is detached and released while the fixture it hangs on
        // still exists.
        boundaryViewModel->prepareForRemoval();
        boundaryViewModel.reset();
        ShapeFixture::TearDown();
    }
    VLMTopicShapeBoundary *boundary() const
    {
        // An unchecked cast: it holds because SetUp creates a node of boundary type. The pointer
        // belongs to the view model.
        return static_cast<VLMTopicShapeBoundary *>(boundaryViewModel->topicShapeModel().get());
    }
    void style(const QString &type, double margin, double amount)
    {
        const auto record = boundaryViewModel->sharedTopicNode()->view()->shapeStyle();
        record->setBoundaryShapeType(type);
        record->setBoundaryMargin(margin);
        record->setBoundaryCornerAmount(amount);
    }
    static QList<std::shared_ptr<VLPolygon>> branch()
    {
        // Two rectangles with a gap of 20 between them, so an outline has something to bridge.
        // Together they span 0, 0, 160, 50, the bounds used below.
        return {VLPolygon::polygonWithRect(QRectF(0, 0, 100, 50)), VLPolygon::polygonWithRect(QRectF(120, 10, 40, 20))};
    }
};

TEST_F(BoundaryShape, InflationRule)
{
    struct Case
    {
        int type;
        double margin, amount, inflation;
    };
    // Types 1 and 4 ignore the corner amount and take the margin, but at least 5: margin 2 gives
    // 5, margin 12 gives 12. The others also need room for their corners: amount 20 gives 15,
    // amounts 3 and 0 give 7.5, and a larger margin such as 30 wins.
    const Case cases[] = {{1, 2, 20, 5},  {4, 12, 20, 12}, {2, 2, 20, 15}, {6, 2, 3, 7.5},
                          {7, 2, 3, 7.5}, {5, 30, 20, 30}, {3, 0, 0, 7.5}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(VLMTopicShapeBoundary::inflationForBoundary(c.type, c.margin, c.amount), c.inflation)
            << c.type << " " << c.margin << " " << c.amount;
    EXPECT_EQ(VLMTopicShapeBoundary::boundaryShapeTypeCodeForName(QStringLiteral("Cloud")), 7);
    // An unknown name maps to 0, a code that none of the cases above uses.
    EXPECT_EQ(VLMTopicShapeBoundary::boundaryShapeTypeCodeForName(QStringLiteral("Blob")), 0);
}

TEST_F(BoundaryShape, OutlinesAroundTheBranchByType)
{
    const QRectF bounds(0, 0, 160, 50);
    struct Case
    {
        QString type;
        double inflation;
    };
    // Inflations that follow from margin 2 and amount 20 by the rule above: 5 for the plain forms,
    // 15 for those with worked corners and for the cloud.
    const Case cases[] = {{QStringLiteral("Rectangle"), 5},
                          {QStringLiteral("RoundedRectangle"), 15},
                          {QStringLiteral("ChamferedRectangle"), 15},
                          {QStringLiteral("Outline"), 5},
                          {QStringLiteral("RoundedOutline"), 15},
                          {QStringLiteral("ChamferedOutline"), 15},
                          {QStringLiteral("Cloud"), 15}};
    for (const Case &c : cases) {
        style(c.type, 2, 20);
        boundary()->calculateBoundaryFromPolygons(branch(), QPointF(10, 20));
        const QRectF shape = boundary()->shapeRect();
        // The offset moves the bounds before they grow. For Rectangle this gives 10 - 5 = 5 and 20
        // - 5 = 15 for left and top, 175 and 75 for right and bottom.
        const QRectF expected =
            bounds.translated(10, 20).adjusted(-c.inflation, -c.inflation, c.inflation, c.inflation);
        // The bumps of a cloud reach beyond the inflated outline, so its edges are only roughly
        // predictable.
        const double slack = c.type == QLatin1String("Cloud") ? 25 : 1;
        EXPECT_NEAR(shape.left(), expected.left(), slack) << c.type.toStdString();
        EXPECT_NEAR(shape.top(), expected.top(), slack) << c.type.toStdString();
        EXPECT_NEAR(shape.right(), expected.right(), slack) << c.type.toStdString();
        EXPECT_NEAR(shape.bottom(), expected.bottom(), slack) << c.type.toStdString();
        // One polygon even though the branch has two separate ones: the outline joins them.
        ASSERT_EQ(boundary()->hitTestPolygons().size(), 1) << c.type.toStdString();
        EXPECT_EQ(boundary()->visualRect(), shape);
        // A boundary holds no content of its own, and so it also offers no connection point below.
        EXPECT_EQ(boundary()->mainContentRect(), QRectF(0, 0, 0, 0));
        EXPECT_FALSE(boundary()->topicBezierPath().isEmpty());
        EXPECT_EQ(boundary()->connectionPointForConnectionAtLocation(2), QPointF());
    }
    // The cloud's hit polygon is its convex hull.
    const auto hull = boundary()->hitTestPolygons().value(0);
    // The shape still has the cloud from the last case. Taking the hull of a polygon that is
    // already convex drops no points, so equal counts show that it was a hull.
    const auto again = VLGeometry::convexHullOfPoints(hull.get());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->numberOfPoints(), hull->numberOfPoints());
}

TEST_F(BoundaryShape, UnchangedBranchRedrawsWithoutANewLayout)
{
    style(QStringLiteral("RoundedOutline"), 5, 5);
    boundary()->calculateBoundaryFromPolygons(branch(), QPointF());
    const QPainterPath first = boundary()->topicBezierPath();
    // Created after the first calculation, which may ask for a layout itself, so only the later
    // calls are counted.
    EventCounter layouts(boundaryViewModel.get(), QStringLiteral("LayoutInvalid"));
    boundary()->calculateBoundaryFromPolygons(branch(), QPointF());
    EXPECT_EQ(layouts.count, 0);
    EXPECT_EQ(boundary()->topicBezierPath(), first);
    // The polygons are the same but the offset moves by 30, which is enough to need a new layout.
    boundary()->calculateBoundaryFromPolygons(branch(), QPointF(0, 30));
    EXPECT_EQ(layouts.count, 1);
}

TEST_F(BoundaryShape, EqualSeedsGiveEqualCloudsAndA360LoopHasEightBumps)
{
    style(QStringLiteral("Cloud"), 5, 5);
    boundary()->calculateBoundaryFromPolygons(branch(), QPointF());
    const QPainterPath first = boundary()->topicBezierPath();
    // Drops the stored result, so the second path is built anew and not just returned. Equal paths
    // mean that the bumps do not change at random between redraws.
    boundary()->invalidateModel();
    boundary()->calculateBoundaryFromPolygons(branch(), QPointF());
    EXPECT_EQ(boundary()->topicBezierPath(), first);

    // A square of side 90 has a perimeter of 360, which the cloud divides into eight bumps of 45.
    VLCGPath square;
    square.moveTo(QPointF(0, 0));
    square.lineTo(QPointF(90, 0));
    square.lineTo(QPointF(90, 90));
    square.lineTo(QPointF(0, 90));
    square.closeSubpath();
    const QPainterPath cloud = VLMTopicShapeBoundary::cloudPathAroundPath(square, 17);
    // One starting point, then eight bumps of two cubic curves with three path elements each: 1 +
    // 48 = 49.
    ASSERT_EQ(cloud.elementCount(), 1 + 8 * 2 * 3);
    const QPointF expected[] = {{45, 0}, {90, 0}, {90, 45}, {90, 90}, {45, 90}, {0, 90}, {0, 45}, {0, 0}};
    for (int i = 0; i < 8; ++i) {
        // A bump takes six elements, so bump i ends at element 6 * (i + 1). The first ends at 6,
        // at 45, 0; the last at 48, back at the start.
        const auto element = cloud.elementAt(6 * (i + 1));
        EXPECT_NEAR(element.x, expected[i].x(), 1e-3) << i;
        EXPECT_NEAR(element.y, expected[i].y(), 1e-3) << i;
    }
    // Fewer than four distinct whole points: no cloud.
    VLCGPath small;
    small.moveTo(QPointF(0, 0));
    // Falls on 0, 0 once rounded to whole numbers, the same as the first point. That leaves two
    // distinct points, too few for a cloud.
    small.lineTo(QPointF(0.2, 0.1));
    small.lineTo(QPointF(50, 0));
    small.closeSubpath();
    EXPECT_TRUE(VLMTopicShapeBoundary::cloudPathAroundPath(small, 17).isEmpty());
}

TEST_F(BoundaryShape, NoPolygonsOrBadPointsGiveNoOutline)
{
    style(QStringLiteral("ChamferedOutline"), 5, 5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // First no polygons at all, then one whose NaN coordinate makes it unusable. Both have to end
    // in an empty shape and no hit polygon.
    const QList<QList<std::shared_ptr<VLPolygon>>> inputs{
        {}, {VLPolygon::polygonWithPoints({QPointF(nan, 0), QPointF(10, 10), QPointF(0, 10)})}};
    for (const auto &polygons : inputs) {
        boundary()->calculateBoundaryFromPolygons(polygons, QPointF());
        EXPECT_TRUE(boundary()->hitTestPolygons().isEmpty());
        EXPECT_EQ(boundary()->shapeRect(), QRectF(0, 0, 0, 0));
    }
    // The failure also has to be logged. The messages are searched after both inputs, so one match
    // from either is enough.
    EXPECT_FALSE(
        memory->messages().filter(QStringLiteral("Boundary could not create polygon for topic polygons")).isEmpty());
}

} // namespace
