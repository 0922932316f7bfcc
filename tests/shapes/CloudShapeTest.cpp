/*
 * Checks the cloud topic outline from its random numbers up to the finished shape model. A seed
 * fixes a generator's sequence, the generator shapes the bumps laid along one quarter of the
 * outline, and a rectangle plus a seed gives a whole cloud. The tests follow that order, comparing
 * measured distances first, then whole painter paths, then a model attached to a topic view.
 * Repeatability is the rule behind them: equal seed and size must give an equal path, whatever
 * other threads draw meanwhile.
 */
#include "ShapeCatalogueSupport.h"

#include "foundation/VLMersenneTwister.h"
#include "foundation/VLPathElement.h"
#include "shapes/VLMTopicShapeCloud.h"
#include "styles/VLDShapeStyle.h"

#include <cmath>
#include <thread>

using namespace shapetest;

namespace {

using CloudShape = ShapeFixture;

// Gives each point, the first included, the same element type 1, so the list holds no separate
// move. The tests therefore move the painter path to the first point themselves before adding
// bumps.
VLPathElementArray polyline(std::initializer_list<QPointF> points)
{
    VLPathElementArray elements;
    for (const QPointF &point : points)
        elements.append(VLPathElement::pathPointOfType(1, point));
    return elements;
}

// A missing key reads as 0 rather than failing, so an expected value of 0 would prove nothing
// here.
double positionOf(const std::shared_ptr<VLPathElement> &element, const char *key)
{
    return element->statusInfo().toMap().value(QString::fromLatin1(key)).toDouble();
}

TEST_F(CloudShape, OwnGeneratorGivesTheReferenceSequence)
{
    VLMersenneTwister unseeded;
    EXPECT_EQ(unseeded.genrand_int32(), 3499211612u) << "an unseeded generator starts from 5489";
    VLMersenneTwister own(1234);
    // The object and the free functions get the same seed but draw in turn below. If they shared
    // one state, each would take every second number and the comparison would fail at once.
    init_genrand(1234);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(own.genrand_vlint(), genrand_vlint()) << i;
}

TEST_F(CloudShape, QuarterOfA100By40Topic)
{
    // The top-right quarter of a cloud around (0, 0, 100, 40).
    const auto quarter = polyline({{50, -8}, {78, -8}, {100, 0}, {120, 0.4}, {120, 20}});
    QPainterPath path;
    path.moveTo(50, -8);
    VLMersenneTwister generator(7);
    VLMTopicShapeCloud::addCloudBumpsFromElements(quarter, path, generator);
    // The four pieces measure 28 + 23.41 + 20.00 + 19.60, about 91.01; the chord from (120, 20)
    // back to (50, -8) adds 75.39.
    EXPECT_NEAR(positionOf(quarter.last(), "EndPosition"), 166.41, 0.01) << "measured with the closing chord";
    // A start position is the distance at the element's own point: (100, 0) lies 28 + 23.41 along.
    EXPECT_NEAR(positionOf(quarter.at(2), "StartPosition"), 51.41, 0.01);
    // n = 3: bumps at 0, 27.73, 55.47 and 83.20, the last moved to the end point.
    ASSERT_EQ(path.elementCount(), 1 + 6 * 3);
    // Index 0 is the move and each of the three steps adds six elements, so step k ends at index
    // 6k: 6 for the first, 18 for the last.
    const auto pointAt = [&path](int i) { return QPointF(path.elementAt(i).x, path.elementAt(i).y); };
    // One step is 166.41 / 6 = 27.73, just short of the first piece's 28, so the point is still on
    // the top edge at y = -8.
    EXPECT_NEAR(pointAt(6).x(), 50 + 166.41 / 6, 0.01);
    EXPECT_NEAR(pointAt(6).y(), -8, 1e-9);
    EXPECT_EQ(pointAt(18), QPointF(120, 20));
}

TEST_F(CloudShape, ShortQuartersStopHalfwayOrAreDrawnStraight)
{
    // Length with the chord 52.36: one pair, the second bump halfway along.
    const auto one = polyline({{0, 0}, {20, 0}, {20, 10}});
    QPainterPath path;
    path.moveTo(0, 0);
    VLMersenneTwister generator(1);
    VLMTopicShapeCloud::addCloudBumpsFromElements(one, path, generator);
    ASSERT_EQ(path.elementCount(), 1 + 6);
    // 52.36 / 2 = 26.18: 20 along the first piece, then 6.18 down the second, which gives the
    // point (20, 6.18).
    const double half = (20 + 10 + std::sqrt(500.0)) / 2;
    EXPECT_NEAR(path.currentPosition().x(), 20, 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), half - 20, 1e-4) << "ends halfway, not at its end point";

    // Too short for a bump: straight lines, no division by a zero count.
    const auto tiny = polyline({{0, 0}, {5, 0}, {5, 5}});
    QPainterPath straight;
    straight.moveTo(0, 0);
    VLMTopicShapeCloud::addCloudBumpsFromElements(tiny, straight, generator);
    // The move and two lines, with no curve elements.
    EXPECT_EQ(straight.elementCount(), 3);
    EXPECT_EQ(straight.currentPosition(), QPointF(5, 5));
    EXPECT_FALSE(memory->messages().filter(QStringLiteral("too short for bumps")).isEmpty());
}

TEST_F(CloudShape, EqualSeedAndSizeGiveEqualCloudsOnAnyThread)
{
    const QRectF rect(0, 0, 120, 36);
    QPainterPath reference;
    VLMTopicShapeCloud::addCloudAroundRect(rect, reference, 4711);
    QPainterPath again;
    VLMTopicShapeCloud::addCloudAroundRect(rect, again, 4711);
    EXPECT_EQ(reference, again);
    QPainterPath otherSeed;
    VLMTopicShapeCloud::addCloudAroundRect(rect, otherSeed, 4712);
    EXPECT_NE(reference, otherSeed);
    QPainterPath otherSize;
    VLMTopicShapeCloud::addCloudAroundRect(QRectF(0, 0, 160, 36), otherSize, 4711);
    EXPECT_NE(reference, otherSize);

    // Clouds built at once on several threads, while this thread draws from
    // its own generator, all come out the same.
    std::atomic<int> different{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                QPainterPath path;
                VLMTopicShapeCloud::addCloudAroundRect(rect, path, 4711);
                if (path != reference)
                    ++different;
            }
        });
    }
    // Reseeding and drawing here while the workers run would disturb their clouds if they took
    // numbers from state shared with this thread.
    init_genrand(99);
    for (int i = 0; i < 10000; ++i)
        (void)genrand_vlint();
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(different, 0);
}

TEST_F(CloudShape, CloudShapeGeometryAndSeedChanges)
{
    const QRectF r(0, 0, 100, 40);
    view()->shapeStyle()->setCloudSeedIndex(2);
    const auto cloud = shapeAround<VLMTopicShapeCloud>(rootViewModel.get(), r);
    EXPECT_EQ(cloud->cloudSeed(), VLDShapeStyle::topicCloudSeedForIndex(2));
    // The extent adds a fifth of the width and height on each side: 20 and 8 for a 100 by 40
    // rectangle.
    const QRectF e(-20, -8, 140, 56);
    const auto near = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) < 1e-5 && std::abs(a.y() - b.y()) < 1e-5;
    };
    EXPECT_TRUE(near(VLMTopicShapeCloud::cloudExtentOfRect(r).topLeft(), e.topLeft()));
    EXPECT_TRUE(near(VLMTopicShapeCloud::cloudExtentOfRect(r).bottomRight(), e.bottomRight()));
    EXPECT_TRUE(near(cloud->connectionPointForConnectionAtLocation(1), QPointF(120, 20)));
    EXPECT_TRUE(near(cloud->connectionPointForLayoutAtLocation(0), QPointF(50, -8)));
    EXPECT_EQ(cloud->connectionPointForLayoutAtLocation(4), r.center());
    const QPainterPath path = cloud->topicBezierPath();
    EXPECT_EQ(cloud->shapeRect(), path.boundingRect());
    // The hit polygon is the convex hull: every outline point lies inside it.
    const auto hull = cloud->hitTestPolygons().value(0);
    ASSERT_TRUE(hull);
    QPolygonF hullPolygon;
    for (const QPointF &p : hull->elementArray())
        hullPolygon << p;
    // The comparison uses the polygon's bounding rectangle with 2 units to spare on each side, not
    // its slanted edges.
    const QRectF grown = hullPolygon.boundingRect().adjusted(-2, -2, 2, 2);
    for (const QPointF &p : path.toFillPolygon())
        EXPECT_TRUE(grown.contains(p));

    // The same seed and size on another topic draws the same cloud; another
    // seed index redraws this one.
    const auto child = childViewModel();
    child->sharedTopicNode()->view()->shapeStyle()->setCloudSeedIndex(2);
    const auto twin = shapeAround<VLMTopicShapeCloud>(child.get(), r);
    EXPECT_EQ(twin->topicBezierPath(), path);
    EventCounter layouts(rootViewModel.get(), QStringLiteral("LayoutInvalid"));
    const auto observed =
        std::static_pointer_cast<VLMTopicShapeCloud>(VLMTopicShapeModelBase::shapeModelForType(*rootViewModel, 5));
    // The model is installed on the view model before the seed changes, so the test covers a shape
    // in use: the change must both announce an invalid layout and give a different path.
    rootViewModel->setTopicShapeModel(observed, 5);
    const QPainterPath before = observed->topicBezierPath();
    view()->shapeStyle()->setCloudSeedIndex(5);
    EXPECT_GE(layouts.count, 1);
    EXPECT_NE(observed->topicBezierPath(), before);
    child->prepareForRemoval();
}

} // namespace
