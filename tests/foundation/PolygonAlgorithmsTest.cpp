/*
 * These tests pin down polygon geometry: convex hulls, projections, directional distance, overlap,
 * line crossings, offsetting, and rounded or chamfered outlines. Small helpers build polygons from
 * literal coordinates, and the results are compared with hand-worked points, usually including
 * start vertex and winding. Failure behaviour is part of the contract: some bad inputs give a null
 * or empty result or NaN, while others raise a named exception, which the tests read back as a
 * pair of name and reason. The last two inflation and degenerate-input groups work differently,
 * comparing two routes through the same routine and running one set of awkward outlines through
 * many routines in turn.
 */
#include "GeometryTestSupport.h"

#include "foundation/VLBezierPath.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLInterval.h"
#include "foundation/VLMLine2D.h"
#include "foundation/VLPolygon.h"

#include <QPainterPath>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

using geomtest::nearPoint;
using geomtest::raised;
using geomtest::samePoint;

namespace {

// The tests rely on order, winding and repeated points surviving this call, since several of them
// pass duplicates on purpose.
std::shared_ptr<VLPolygon> poly(std::vector<QPointF> points)
{
    return VLPolygon::polygonWithPoints(points);
}

std::shared_ptr<VLPolygon> square(double x, double y, double side = 1)
{
    return VLPolygon::polygonWithRect(QRectF(x, y, side, side));
}

struct Distance
{
    // No test expects 99, so an output that the call leaves unwritten shows up as a mismatch
    // instead of passing as a plausible 0.
    double before = 99;
    double after = 99;
};

// Exceptions pass straight through, which lets callers wrap this helper in raised() to check that
// nothing was thrown.
Distance distance(const std::shared_ptr<VLPolygon> &p, const std::shared_ptr<VLPolygon> &q, QPointF direction,
                  bool optimize)
{
    Distance d;
    VLGeometry::convexPolygonDistanceBetween(p.get(), q.get(), direction, optimize, &d.before, &d.after);
    return d;
}

} // namespace

TEST(VLGeometryHull, IncrementalHullInInputOrder)
{
    struct Case
    {
        const char *name;
        std::vector<QPointF> input;
        std::vector<QPointF> hull;
    };
    // Whole arrays are compared, so each row fixes the first vertex and the winding as well as the
    // set of points. In "outside point replaces the vertices that see it", (3, 1) sees only the
    // edge from (2, 0) to (2, 2), so it goes between those two and neither is lost.
    const Case cases[] = {
        // (2, 0) lies between the seeds and is never looked at.
        {"seed skip", {{0, 0}, {1, 0}, {2, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}},
        {"square and inside point", {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"point on an edge joins it",
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {1, 0}},
         {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"outside point replaces the vertices that see it",
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {3, 1}},
         {{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}}},
        {"clockwise input keeps its winding", {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}},
        {"equal points", {{1, 1}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}}},
        {"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto hull = VLGeometry::convexHullOfPoints(poly(c.input).get());
        ASSERT_TRUE(hull);
        EXPECT_EQ(hull->elementArray(), c.hull);
    }
    // Fewer than three points, or no polygon at all, gives a null result and not an exception.
    EXPECT_FALSE(VLGeometry::convexHullOfPoints(poly({{0, 0}, {1, 1}}).get()));
    EXPECT_FALSE(VLGeometry::convexHullOfPoints(nullptr));
}

TEST(VLGeometryHull, DivideAndConquerStep)
{
    const QPointF a(0, 0), b(10, 0);
    // The hull is both input and output: it must already hold the two ends of the dividing line,
    // and the points found are inserted between them.
    auto hull = poly({a, b});
    auto set = poly({{5, 5}, {2, 1}, {8, 1}, {1, 4}});
    // Heights above AB are 5, 1, 1 and 4, so (5, 5) is taken first. Against the line from A to (5,
    // 5), the cross product is 5*4 - 5*1 = 15 for (1, 4), which puts it outside, and 5*1 - 5*2 =
    // -5 for (2, 1), which puts it inside.
    VLGeometry::hullWithFirstPoint(a, b, set.get(), hull.get());
    // (5, 5) is farthest from AB; (1, 4) lies beyond A→(5, 5); the rest inside.
    EXPECT_EQ(hull->elementArray(), (std::vector<QPointF>{a, {1, 4}, {5, 5}, b}));
    // The caller's set is modified: it loses the farthest point, (5, 5). The point (1, 4) also
    // joins the hull but stays in this set, so the set can't be read afterwards as the points left
    // inside.
    EXPECT_EQ(set->numberOfPoints(), 3);
}

TEST(VLGeometryProjection, ProjectionsAndTheirErrors)
{
    const auto triangle = poly({{0, 0}, {4, 1}, {1, 3}});
    double lo = 0, hi = 0;
    // The results are plain dot products, and the direction is not normalised: the vertices give
    // 0, 4 + 1 = 5 and 1 + 3 = 4. A unit direction would have given 5 divided by the square root
    // of 2 as the maximum.
    VLGeometry::projectPolygon(triangle.get(), QPointF(1, 1), &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 5);
    // The dot products here are 0, 8 - 1 = 7 and 2 - 3 = -1, so the minimum comes from the last
    // vertex and not from the first.
    const VLInterval interval = VLGeometry::projectPolygon(triangle.get(), QPointF(2, -1));
    EXPECT_EQ(interval.min(), -1);
    EXPECT_EQ(interval.max(), 7);

    // The form with output pointers reports an empty polygon as NaN in both values, overwriting
    // the 0 and 5 left from before.
    VLGeometry::projectPolygon(VLPolygon::polygon().get(), QPointF(1, 0), &lo, &hi);
    EXPECT_TRUE(std::isnan(lo) && std::isnan(hi));

    // The form that returns an interval raises instead, for a null polygon and for a single point
    // alike.
    const auto error = std::make_pair(QStringLiteral("PolygonArgError"),
                                      QStringLiteral("Polygon doesn't have enough points for projection"));
    EXPECT_EQ(raised([] { VLGeometry::projectPolygon(nullptr, QPointF(1, 0)); }), error);
    EXPECT_EQ(raised([] {
                  VLGeometry::projectPolygon(VLPolygon::polygonWithPoint({1, 1}).get(), QPointF(1, 0));
              }),
              error);
}

TEST(VLGeometryDistance, OverlapAndClearanceAlongADirection)
{
    // Along x the first square covers 0 to 1 and the second 0.5 to 1.5. The first value is the
    // second's minimum less the first's maximum, 0.5 - 1 = -0.5; the other is the first's minimum
    // less the second's maximum, 0 - 1.5 = -1.5. Negative values therefore mean overlap.
    const auto left = square(0, 0);
    // Overlapping by half: back 0.5 or forward 1.5 brings them to touching.
    const Distance overlap = distance(left, square(0.5, 0), QPointF(1, 0), true);
    EXPECT_DOUBLE_EQ(overlap.before, -0.5);
    EXPECT_DOUBLE_EQ(overlap.after, -1.5);
    // Answers are in multiples of the direction.
    const Distance scaled = distance(left, square(0.5, 0), QPointF(2, 0), true);
    EXPECT_DOUBLE_EQ(scaled.before, -0.25);
    EXPECT_DOUBLE_EQ(scaled.after, -0.75);

    const auto apart = square(2, 0);
    // With optimize set, polygons that are already apart give 0 for both values, so a caller can't
    // read the size of the gap from them.
    const Distance optimized = distance(left, apart, QPointF(1, 0), true);
    EXPECT_EQ(optimized.before, 0);
    EXPECT_EQ(optimized.after, 0);
    // Without optimize the same pair gives real measurements: 2 - 1 = 1 is the gap ahead, and 0 -
    // 3 = -3 is the travel needed to come clear on the far side.
    const Distance clearance = distance(left, apart, QPointF(1, 0), false);
    EXPECT_DOUBLE_EQ(clearance.before, 1);
    EXPECT_DOUBLE_EQ(clearance.after, -3);
    // Touching counts as apart when optimising.
    const Distance touching = distance(left, square(1, 0), QPointF(1, 0), true);
    EXPECT_EQ(touching.before, 0);
    EXPECT_EQ(touching.after, 0);

    // A diagonal move of a triangle into a square.
    const Distance diagonal = distance(poly({{0, 0}, {2, 0}, {0, 2}}), square(0.5, 0.5, 2), QPointF(1, 1), true);
    // Moved back by 0.5 in both x and y, the triangle's long side becomes x + y = 1 and just meets
    // the square's corner (0.5, 0.5). Moved forward by 2.5, its corner (0, 0) lands on the
    // opposite corner (2.5, 2.5).
    EXPECT_DOUBLE_EQ(diagonal.before, -0.5);
    EXPECT_DOUBLE_EQ(diagonal.after, -2.5);
}

using VLGeometryErrors = geomtest::LogCapture;

TEST_F(VLGeometryErrors, DistanceArgumentChecks)
{
    const auto unit = square(0, 0);
    const auto empty = VLPolygon::polygon();
    double b = 0, a = 0;
    // Gives back the name and reason of whatever was raised. The outputs b and a are shared by the
    // calls and never checked, because only the failures matter here.
    auto call = [&](const VLPolygon *p, const VLPolygon *q, QPointF d, bool optimize = true) {
        return raised([&] { VLGeometry::convexPolygonDistanceBetween(p, q, d, optimize, &b, &a); });
    };
    EXPECT_EQ(call(nullptr, unit.get(), {1, 0}),
              std::make_pair(QStringLiteral("Nil argument exception"), QStringLiteral("Poly1 arg can not be nil.")));
    EXPECT_EQ(call(unit.get(), nullptr, {1, 0}).second, QStringLiteral("Poly2 arg can not be nil."));
    EXPECT_EQ(call(empty.get(), unit.get(), {1, 0}),
              std::make_pair(QStringLiteral("Empty array exception"), QStringLiteral("Poly1 arg can not be empty.")));
    EXPECT_EQ(call(unit.get(), empty.get(), {1, 0}).second, QStringLiteral("Poly2 arg can not be empty."));
    // A rejected argument is logged as well as raised, and exactly once per failing call.
    EXPECT_EQ(count(QStringLiteral("Poly1 arg can not be nil.")), 1);
    EXPECT_EQ(count(QStringLiteral("Poly2 arg can not be empty.")), 1);

    const auto tooSmall =
        std::make_pair(QStringLiteral("Argument out of range"), QStringLiteral("Direction arg is too small"));
    // The squares are apart and optimize is on, so an early "already apart" answer would have
    // returned zeros. The exception shows that the direction is checked regardless. NaN has to be
    // caught too, although an ordinary "less than" comparison with NaN is false.
    EXPECT_EQ(call(unit.get(), square(3, 0).get(), {1e-5, 0}), tooSmall);
    EXPECT_EQ(call(unit.get(), square(3, 0).get(), {0, 0}), tooSmall);
    EXPECT_EQ(call(unit.get(), square(3, 0).get(), {std::numeric_limits<double>::quiet_NaN(), 0}), tooSmall);
    // A single point has no edge to measure along.
    EXPECT_EQ(call(VLPolygon::polygonWithPoint({5, 5}).get(), unit.get(), {1, 0}, false),
              std::make_pair(QStringLiteral("Argument out of range"), QString()));
}

TEST_F(VLGeometryErrors, SeparatingAxisOverlap)
{
    const auto unit = square(0, 0);
    // A shared edge is not an overlap: the x ranges 0 to 1 and 1 to 2 meet without any common
    // width.
    EXPECT_FALSE(VLGeometry::doPolygonsOverlap(unit.get(), square(1, 0).get()));
    EXPECT_TRUE(VLGeometry::doPolygonsOverlap(unit.get(), square(0.5, 0).get()));
    // A square wholly inside the other counts as overlapping even though no edges cross.
    EXPECT_TRUE(VLGeometry::doPolygonsOverlap(unit.get(), square(0.25, 0.25, 0.5).get()));
    // Apart only along an edge normal of the second polygon.
    const auto beyondCorner = poly({{2.1, 0}, {2.1, 2.1}, {0, 2.1}});
    EXPECT_FALSE(VLGeometry::doPolygonsOverlap(unit.get(), beyondCorner.get()));
    EXPECT_FALSE(VLGeometry::doPolygonsOverlap(beyondCorner.get(), unit.get()));
    // A null polygon simply does not overlap, whereas an empty one is treated as an error below.
    EXPECT_FALSE(VLGeometry::doPolygonsOverlap(nullptr, unit.get()));

    const auto empty = VLPolygon::polygon();
    EXPECT_EQ(raised([&] { VLGeometry::doPolygonsOverlap(empty.get(), unit.get()); }).first,
              QStringLiteral("PolygonArgError"));
    EXPECT_EQ(count(QStringLiteral("Illegal empty polygon")), 1);
    // The capture accumulates, so it is emptied here to let the next count start from zero.
    log->clear();
    // Two empty polygons have no edges and so no axis that could separate them. The answer is true
    // without an exception, and the complaint is still logged once.
    EXPECT_TRUE(VLGeometry::doPolygonsOverlap(empty.get(), empty.get()));
    EXPECT_EQ(count(QStringLiteral("Illegal empty polygon")), 1);
}

TEST(VLGeometryLineCrossing, InfiniteLineThroughAConvexPolygon)
{
    const auto unit = square(0, 0);
    QPointF p1, p2;
    // Parallel edges are stepped over, so both crossings lie on the outline.
    EXPECT_TRUE(VLGeometry::convexPolygon(unit.get(), QPointF(-5, 0.5), QPointF(-4, 0.5), &p1, &p2));
    EXPECT_TRUE(samePoint(p1, QPointF(1, 0.5)));
    EXPECT_TRUE(samePoint(p2, QPointF(0, 0.5)));

    // Through two opposite corners: each corner is seen twice but counts once.
    EXPECT_TRUE(VLGeometry::convexPolygon(unit.get(), QPointF(-1, -1), QPointF(2, 2), &p1, &p2));
    EXPECT_TRUE(nearPoint(p1, QPointF(0, 0), 1e-12));
    EXPECT_TRUE(nearPoint(p2, QPointF(1, 1), 1e-12));

    // Missing the polygon: NO, with the out points NaN.
    EXPECT_FALSE(VLGeometry::convexPolygon(unit.get(), QPointF(5, 0), QPointF(5, 1), &p1, &p2));
    EXPECT_TRUE(geomtest::isNanPoint(p1));
    EXPECT_TRUE(geomtest::isNanPoint(p2));
    // Touching one corner only: NO, the touch still in point 1.
    EXPECT_FALSE(VLGeometry::convexPolygon(unit.get(), QPointF(0, 2), QPointF(2, 0), &p1, &p2));
    EXPECT_TRUE(nearPoint(p1, QPointF(1, 1), 1e-12));
    EXPECT_FALSE(VLGeometry::convexPolygon(VLPolygon::polygon().get(), QPointF(0, 0), QPointF(1, 1), &p1, &p2));
}

TEST(VLGeometryLineCrossing, EdgeReportingForm)
{
    const auto unit = square(0, 0);
    const auto line = VLMLine2D::lineWithStartPoint(QPointF(0.5, -3), QPointF(0.5, -2));
    QPointF p1, p2;
    std::shared_ptr<VLMLine2D> e1, e2;
    // The edges are returned in the polygon's own direction, which is why the top one runs from
    // (1, 1) to (0, 1), and each belongs to the point of the same number.
    ASSERT_TRUE(VLGeometry::convexPolygon(unit.get(), *line, &p1, &e1, &p2, &e2));
    EXPECT_TRUE(samePoint(p1, QPointF(0.5, 0)));
    EXPECT_TRUE(samePoint(p2, QPointF(0.5, 1)));
    ASSERT_TRUE(e1 && e2);
    EXPECT_TRUE(samePoint(e1->startPoint(), QPointF(0, 0)));
    EXPECT_TRUE(samePoint(e1->endPoint(), QPointF(1, 0)));
    EXPECT_TRUE(samePoint(e2->startPoint(), QPointF(1, 1)));
    EXPECT_TRUE(samePoint(e2->endPoint(), QPointF(0, 1)));

    // Both handles are filled beforehand, so the null checks below prove that a miss resets them
    // and doesn't merely leave them untouched.
    e1 = e2 = VLMLine2D::lineWithStartPoint({}, {});
    EXPECT_FALSE(
        VLGeometry::convexPolygon(unit.get(), *VLMLine2D::lineWithStartPoint({5, 0}, {5, 1}), &p1, &e1, &p2, &e2));
    EXPECT_FALSE(e1);
    EXPECT_FALSE(e2);
}

TEST(VLGeometryInflation, MitredOffset)
{
    const auto square10 = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // Each edge moves out by the amount, and neighbouring edges are extended until they meet: y =
    // 0 becomes y = -1 and x = 0 becomes x = -1, so corner (0, 0) goes to (-1, -1).
    const auto grown = VLGeometry::inflatePolygon(square10.get(), 1, false);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->elementArray(), (std::vector<QPointF>{{-1, -1}, {11, -1}, {11, 11}, {-1, 11}}));
    // The last argument picks the side to which edges move. It has to match the winding of the
    // outline, because the wrong value shrinks the polygon instead of growing it, without any
    // error.
    const auto shrunk = VLGeometry::inflatePolygon(square10.get(), 1, true);
    EXPECT_EQ(shrunk->elementArray(), (std::vector<QPointF>{{1, 1}, {9, 1}, {9, 9}, {1, 9}}));

    // Near-duplicates go before offsetting: a point repeated in a row, and a
    // last point that nearly closes onto the first.
    const auto repeated = poly({{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0.01}});
    // Six points go in and four come out, in the same order and with the same start as the clean
    // square. The first of each close pair is the one that stays.
    EXPECT_EQ(VLGeometry::inflatePolygon(repeated.get(), 1, false)->elementArray(), grown->elementArray());

    // Null or too few points give a null result, but a negative amount is an error, so shrinking
    // must be asked for through the flag.
    EXPECT_FALSE(VLGeometry::inflatePolygon(nullptr, 1, false));
    EXPECT_FALSE(VLGeometry::inflatePolygon(poly({{0, 0}, {1, 0}}).get(), 1, false));
    EXPECT_EQ(raised([&] { VLGeometry::inflatePolygon(square10.get(), -0.5, false); }),
              std::make_pair(QStringLiteral("Argument out of range"),
                             QStringLiteral("Can't inflate a polygon by a negative amount")));

    // Points that coincide are grown into the square around the middle of
    // their bounds, which the distance and overlap tests take; with no amount
    // it stays a point.
    struct Coincident
    {
        std::vector<QPointF> points;
        double amount;
        std::vector<QPointF> expected;
    };
    // In the second row the bounds run from 3 to 3.01, so the middle is 3.005 and an amount of 0.5
    // gives 2.505 to 3.505. In the third they run from 0 to 0.08 in x only, so the middle is
    // (0.04, 0) and the square reaches from -0.96 to 1.04.
    const std::vector<Coincident> coincident{
        {{{3, 3}, {3, 3}, {3, 3}}, 1, {{2, 2}, {4, 2}, {4, 4}, {2, 4}}},
        {{{3, 3}, {3.01, 3}, {3, 3.01}, {3, 3}}, 0.5, {{2.505, 2.505}, {3.505, 2.505}, {3.505, 3.505}, {2.505, 3.505}}},
        {{{0, 0}, {0.04, 0}, {0.08, 0}}, 1, {{-0.96, -1}, {1.04, -1}, {1.04, 1}, {-0.96, 1}}},
        {{{3, 3}, {3, 3}, {3, 3}}, 0, {{3, 3}, {3, 3}, {3, 3}, {3, 3}}},
    };
    for (const Coincident &c : coincident) {
        SCOPED_TRACE(c.amount);
        const auto inflated = VLGeometry::inflatePolygon(poly(c.points).get(), c.amount, false);
        ASSERT_TRUE(inflated);
        ASSERT_EQ(inflated->numberOfPoints(), 4);
        // Corners are compared by index, so the start at the lowest x and y and the direction of
        // travel are fixed as well.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_TRUE(nearPoint(inflated->elementArray()[i], c.expected[i], 1e-9)) << i;
        EXPECT_FALSE(VLGeometry::doPolygonsOverlap(inflated.get(), square(-5, -5).get()));
        // An amount of zero leaves four equal points with no edge of any length to measure along,
        // so only grown squares go to the distance test.
        if (c.amount > 0) {
            for (bool optimize : {true, false}) {
                EXPECT_EQ(raised([&] {
                              distance(inflated, square(2.5, 2.5), {1, 0}, optimize);
                          }).first,
                          QStringLiteral("<nothing raised>"));
            }
        }
    }
    const auto grownPoint = VLGeometry::inflatePolygon(poly({{3, 3}, {3, 3}, {3, 3}}).get(), 1, false);
    EXPECT_TRUE(VLGeometry::doPolygonsOverlap(grownPoint.get(), square(3.5, 3.5).get()));
    const Distance apart = distance(grownPoint, square(5, 2.5), {1, 0}, false);
    // The grown point covers 2 to 4 in x and the other square starts at 5, which leaves a gap of
    // 1.
    EXPECT_DOUBLE_EQ(apart.before, 1);
    // This outline doubles back along the x axis before going to (5, 5). At such a fold the two
    // offset edges are parallel and have no ordinary meeting point, so the check is that every
    // coordinate stays finite. Five points reduce to three.
    const auto degenerate =
        VLGeometry::inflatePolygon(poly({{0, 0}, {0.06, 0}, {0.02, 0}, {0, 0}, {5, 5}}).get(), 1, false);
    ASSERT_EQ(degenerate->numberOfPoints(), 3);
    for (const QPointF &p : degenerate->elementArray())
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << p.x() << ", " << p.y();
}

// Four-point outlines take a shorter road than the general walk; the same
// outline with its first point repeated (which the clean-up drops) takes the
// general walk, and both must give the same points to the bit.
TEST(VLGeometryInflation, FourPointsSameAsGeneralWalk)
{
    // Bytes are compared because == treats NaN as different from itself and 0 as equal to -0. Here
    // matching NaNs must pass, and a change in the sign of zero must fail.
    auto sameBits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    std::vector<std::vector<QPointF>> outlines;
    // Adds eight outlines for each shape: four starting corners, each in both windings. The second
    // reverse restores the order before the rotation, so that each step starts from the same
    // winding.
    auto rotations = [&](std::vector<QPointF> points) {
        for (int r = 0; r < 4; ++r) {
            outlines.push_back(points);
            std::reverse(points.begin(), points.end());
            outlines.push_back(points);
            std::reverse(points.begin(), points.end());
            std::rotate(points.begin(), points.begin() + 1, points.end());
        }
    };
    // Mostly values with no exact binary form, from near zero to hundreds of thousands, so that a
    // different order of arithmetic would show up in the last bits.
    const double origins[] = {0, -0.3, -1234.567, 98765.4321, 3e5 + 1.0 / 3};
    const double sizes[] = {0.05, 0.0501, 0.1, 13.37, 1.0 / 3, 2e4 + 0.1};
    for (double x : origins) {
        for (double y : {-17.25, 412.9}) {
            for (double w : sizes) {
                for (double h : {0.07, 22.0, 48.65, 1e3 / 7}) {
                    rotations({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
                    // The same rectangle turned by half a circle: the winding is unchanged, but it
                    // extends the other way from the starting corner.
                    rotations({{x, y}, {x - w, y}, {x - w, y - h}, {x, y - h}});
                }
            }
        }
    }
    // Connector polygons at every angle, quadrilaterals of any shape, and
    // outlines with a straight corner (three points in a line).
    std::mt19937_64 random(31);
    std::uniform_real_distribution<double> coordinate(-5e4, 5e4);
    std::uniform_real_distribution<double> small(-3, 3);
    for (int i = 0; i < 100; ++i) {
        const QPointF a(coordinate(random), coordinate(random));
        const QPointF b = a + QPointF(small(random) * 100, small(random) * 100);
        // Adding 0.06 keeps the width above zero. The outline must have four points, since the
        // rotation steps past its first element without checking for an empty one.
        rotations(VLGeometry::createLinePolygonStartingAt(a, b, std::fabs(small(random)) + 0.06)->elementArray());
        // Three free offsets around one point can also give concave or self-crossing outlines.
        rotations({a, a + QPointF(small(random), small(random)), a + QPointF(small(random), small(random)),
                   a + QPointF(small(random), small(random))});
    }
    rotations({{0, 0}, {5, 0}, {10, 0}, {5, 5}});
    rotations({{0, 0}, {0.03, 0}, {10, 0}, {5, 5}});
    rotations({{0, 0}, {10, 0}, {std::numeric_limits<double>::quiet_NaN(), 3}, {0, 10}});

    const double amounts[] = {0, 0.001, 1, 7.3, 10, 1.0 / 3, 400};
    for (const std::vector<QPointF> &points : outlines) {
        std::vector<QPointF> repeated = points;
        // Only the first point is doubled. Dropping the copy leaves the same four points from the
        // same start, so results can be compared index by index.
        repeated.insert(repeated.begin(), points.front());
        const auto four = poly(points);
        const auto five = poly(repeated);
        for (double amount : amounts) {
            for (bool clockwise : {false, true}) {
                const auto fast = VLGeometry::inflatePolygon(four.get(), amount, clockwise);
                const auto general = VLGeometry::inflatePolygon(five.get(), amount, clockwise);
                ASSERT_TRUE(fast && general);
                const auto &f = fast->elementArray();
                const auto &g = general->elementArray();
                // This must hold before the loop, which indexes both arrays by the first one's
                // size.
                ASSERT_EQ(f.size(), g.size());
                for (size_t k = 0; k < f.size(); ++k) {
                    ASSERT_TRUE(sameBits(f[k].x(), g[k].x()) && sameBits(f[k].y(), g[k].y()))
                        << "point " << k << " of " << points[0].x() << ", " << points[0].y() << " / " << points[2].x()
                        << ", " << points[2].y() << " by " << amount << ": " << f[k].x() << ", " << f[k].y()
                        << " against " << g[k].x() << ", " << g[k].y();
                }
            }
        }
    }
}

TEST(VLGeometryOutline, ThickLineAndCornerRadius)
{
    const auto line = VLGeometry::createLinePolygonStartingAt(QPointF(0, 0), QPointF(10, 0), 2);
    // A width of 2 puts the sides 1 away from the line. The points start left of the direction of
    // travel, cross over at the start and return at the far end.
    EXPECT_EQ(line->elementArray(), (std::vector<QPointF>{{0, 1}, {0, -1}, {10, -1}, {10, 1}}));
    // Coincident ends give no direction to widen across, so the polygon is empty, though never
    // null.
    EXPECT_EQ(VLGeometry::createLinePolygonStartingAt(QPointF(3, 3), QPointF(3, 3), 2)->numberOfPoints(), 0);

    // Both sides are 5 long and the corner is a right angle, so the limit is 5 * sin 45°, about
    // 3.54. It is worked out in float because the comparison below is exact and a double sine
    // would differ in the last digits.
    const float rightAngle = 5.0f * std::sin(static_cast<float>(45.0 * M_PI / 180.0));
    EXPECT_EQ(VLGeometry::getRadiusForCurveFromStartPoint({5, 0}, {10, 0}, {10, 5}, 10), rightAngle);
    // A requested radius under the limit of about 3.54 comes back unchanged.
    EXPECT_EQ(VLGeometry::getRadiusForCurveFromStartPoint({5, 0}, {10, 0}, {10, 5}, 2), 2);
    // Straight on: the full half-edge.
    EXPECT_FLOAT_EQ(VLGeometry::getRadiusForCurveFromStartPoint({0, 0}, {5, 0}, {7, 0}, 10), 2);
    // The limit here would be 0.5 * sin 45°, about 0.35, and such a small corner is reported as 0,
    // meaning no rounding.
    EXPECT_EQ(VLGeometry::getRadiusForCurveFromStartPoint({9.5, 0}, {10, 0}, {10, 0.5}, 10), 0);
    // Coincident points and nearly parallel sides give a number, not NaN.
    EXPECT_EQ(VLGeometry::getRadiusForCurveFromStartPoint({10, 0}, {10, 0}, {10, 5}, 10), 0);
    // The third point returns almost onto the first, so the corner angle and the sine of its half
    // are close to zero. The result only has to be tiny and a number, not exactly zero.
    const double folded = VLGeometry::getRadiusForCurveFromStartPoint({0, 0}, {5, 0}, {1e-9, 1e-12}, 10);
    EXPECT_FALSE(std::isnan(folded));
    EXPECT_LT(std::fabs(folded), 1e-3);
}

TEST(VLGeometryOutline, RoundedAndChamferedCorners)
{
    const auto square10 = poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});

    const VLCGPath chamfered = VLGeometry::createChamferedOutlinePathForPolygon(square10.get(), 2, false);
    std::vector<QPointF> points;
    // A close element has no point of its own, so it is left out here and checked separately
    // below.
    for (const auto &e : chamfered.elements())
        if (e.type != VLCGPath::CloseSubpath)
            points.push_back(e.points[0]);
    // The outline starts in the middle of the first edge, at (5, 0), so no corner is split between
    // start and end. Each corner then gives two points, 2 before and 2 after it, and the first
    // vertex comes last as (0, 2), (2, 0): 1 + 4 * 2 = 9 points.
    EXPECT_EQ(points,
              (std::vector<QPointF>{{5, 0}, {8, 0}, {10, 2}, {10, 8}, {8, 10}, {2, 10}, {0, 8}, {0, 2}, {2, 0}}));
    EXPECT_EQ(chamfered.elements().back().type, VLCGPath::CloseSubpath);

    // A rounded corner is a tangent arc: it leaves the edge at the cut and its
    // middle lies on the circle of that radius.
    const VLCGPath rounded = VLGeometry::createRoundedOutlinePathForPolygon(square10.get(), 2, false);
    const auto &elements = rounded.elements();
    ASSERT_GE(elements.size(), 3u);
    EXPECT_TRUE(samePoint(elements[0].points[0], QPointF(5, 0)));
    EXPECT_TRUE(nearPoint(elements[1].points[0], QPointF(8, 0), 1e-12));
    ASSERT_EQ(elements[2].type, VLCGPath::AddCurveToPoint);
    const QPointF c1 = elements[2].points[0], c2 = elements[2].points[1], end = elements[2].points[2];
    EXPECT_TRUE(nearPoint(end, QPointF(10, 2), 1e-12));
    // The cubic at its halfway parameter is (start + 3 * c1 + 3 * c2 + end) / 8. The arc's centre
    // is (8, 2), so this point should be 2 away from it; the tolerance allows for a cubic only
    // approximating a circle.
    const QPointF middle = (QPointF(8, 0) + 3 * c1 + 3 * c2 + end) / 8;
    EXPECT_NEAR(std::hypot(middle.x() - 8, middle.y() - 2), 2, 1e-3);

    // The bezier-path form draws the same outline, close included.
    const VLBezierPath bezier = VLGeometry::createRoundedOutlineBezierPathForPolygon(square10.get(), 2, false);
    ASSERT_EQ(bezier.elementCount(), rounded.elementCount());
    for (int i = 0; i < bezier.elementCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bezier.elements()[i].type, elements[i].type);
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(nearPoint(bezier.elements()[i].points[k], elements[i].points[k], 1e-12));
    }
    // The corner circle is centred on (2, 2) with radius 2. The point (0.2, 0.2) is about 2.55
    // away and so is cut off, while (1, 1) is about 1.41 away and stays inside.
    EXPECT_FALSE(bezier.painterPath().contains(QPointF(0.2, 0.2)));
    EXPECT_TRUE(bezier.painterPath().contains(QPointF(1, 1)));
    const VLBezierPath chamferedBezier =
        VLGeometry::createChamferedOutlineBezierPathForPolygon(square10.get(), 2, false);
    ASSERT_EQ(chamferedBezier.elementCount(), chamfered.elementCount());
    for (int i = 0; i < chamfered.elementCount(); ++i) {
        EXPECT_EQ(chamferedBezier.elements()[i].type, chamfered.elements()[i].type);
        // One point per element is enough, because a chamfered outline has no curves.
        EXPECT_TRUE(samePoint(chamferedBezier.elements()[i].points[0], chamfered.elements()[i].points[0]));
    }
    QPainterPath painterPath;
    VLGeometry::addChamferedPolygon(square10.get(), 2, painterPath, false);
    // Element 0 is the start in the middle of the edge, so element 1 is the first cut.
    EXPECT_TRUE(nearPoint(QPointF(painterPath.elementAt(1)), QPointF(8, 0), 0));

    // A corner amount beyond half a side: each cut is limited to the shorter
    // half-edge times the sine of half the corner angle.
    const auto wide = poly({{0, 0}, {10, 0}, {10, 4}, {0, 4}});
    const VLCGPath limited = VLGeometry::createChamferedOutlinePathForPolygon(wide.get(), 100, false);
    // At (10, 0) the half-edges are 5 and 2, so the shorter one decides: 2 * sin 45° is about
    // 1.41. The cuts then fall near (8.59, 0) and (10, 1.41), far short of the 100 asked for.
    const double cut = 2 * static_cast<double>(std::sin(static_cast<float>(45.0 * M_PI / 180.0)));
    ASSERT_GE(limited.elementCount(), 3);
    EXPECT_TRUE(samePoint(limited.elements()[0].points[0], QPointF(5, 0)));
    EXPECT_TRUE(nearPoint(limited.elements()[1].points[0], QPointF(10 - cut, 0), 1e-6));
    EXPECT_TRUE(nearPoint(limited.elements()[2].points[0], QPointF(10, cut), 1e-6));

    // pathWasClosed: the last point repeats the first, two corners fewer.
    const auto closedInput = poly({{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    const VLCGPath closedOutline = VLGeometry::createChamferedOutlinePathForPolygon(closedInput.get(), 1, true);
    // One starting point, two for each of the corners (10, 0) and (10, 10), and the close make 6.
    // The repeated end point gets no corner.
    EXPECT_EQ(closedOutline.elementCount(), 1 + 2 * 2 + 1);

    // Two points enclose nothing, so the result is an empty path and not an exception.
    EXPECT_TRUE(VLGeometry::createRoundedOutlinePathForPolygon(poly({{0, 0}, {1, 1}}).get(), 2, false).isEmpty());
    VLCGPath path;
    // The third argument selects the kind of corner. A value with no drawing rule raises instead
    // of falling back to plain corners.
    EXPECT_EQ(raised([&] { VLGeometry::addPolygon(square10.get(), 2, 7, path, false); }),
              std::make_pair(QStringLiteral("Not implemented"),
                             QStringLiteral("Don't know how to represent that kind of corner type on the boundary.")));
}

TEST(VLGeometryOutline, RoundedRect)
{
    const VLCGPath path = VLGeometry::newPathForRoundedRect(QRectF(0, 0, 20, 10), 8);
    // The radius of 8 doesn't fit a height of 10 and is limited to 5, so the path starts at x = 5.
    // That also leaves (0.5, 0.5) outside, about 6.36 from the corner centre (5, 5).
    EXPECT_TRUE(samePoint(path.elements().front().points[0], QPointF(5, 0)));
    EXPECT_TRUE(nearPoint(path.boundingBox().bottomRight(), QPointF(20, 10), 1e-12));
    EXPECT_TRUE(path.contains(QPointF(10, 5)));
    EXPECT_FALSE(path.contains(QPointF(0.5, 0.5)));
    EXPECT_EQ(path.elements().back().type, VLCGPath::CloseSubpath);
    // No radius: a plain rectangle.
    EXPECT_TRUE(VLGeometry::newPathForRoundedRect(QRectF(0, 0, 4, 4), -1).contains(QPointF(0.01, 0.01)));
}

// Degenerate outlines reach every routine without a crash, a hang or a
// division by zero; the only failures are the named exceptions, and an
// outline of finite points grows into one the layout's distance test takes.
TEST(VLGeometryDegenerateInput, EveryRoutineCopes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // No points, too few, all equal, folded back on a line, extremely small, NaN, infinite, and a
    // closed square with repeated points.
    const std::vector<std::vector<QPointF>> inputs{
        {},
        {{1, 1}},
        {{1, 1}, {1, 1}},
        {{2, 2}, {2, 2}, {2, 2}, {2, 2}},
        {{0, 0}, {1, 1}, {2, 2}, {1, 1}},
        {{0, 0}, {1e-9, 0}, {1e-9, 1e-9}, {0, 1e-9}},
        {{0, 0}, {nan, 1}, {1, 1}, {0, 1}},
        {{0, 0}, {inf, 0}, {1, 1}},
        {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
    };
    const QStringList named{QStringLiteral("Argument out of range"), QStringLiteral("PolygonArgError"),
                            QStringLiteral("Empty array exception"), QStringLiteral("Nil argument exception")};
    const auto finite = [](const std::vector<QPointF> &points) {
        return std::all_of(points.begin(), points.end(),
                           [](QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); });
    };
    const auto unit = square(0, 0);
    for (const auto &points : inputs) {
        SCOPED_TRACE(points.size());
        const auto p = poly(points);
        QStringList raisedNames;
        // Each call is wrapped on its own, so one that raises doesn't keep the later ones from
        // running. Only VLException is caught; any other exception escapes and fails the test.
        auto guarded = [&raisedNames](auto body) {
            try {
                body();
            } catch (const VLException &e) {
                raisedNames.append(e.name());
            }
        };
        // These stay null both when a routine returns nothing and when it raises, so the checks
        // below must test them before use.
        std::shared_ptr<VLPolygon> hull, inflated;
        guarded([&] { hull = VLGeometry::convexHullOfPoints(p.get()); });
        guarded([&] { inflated = VLGeometry::inflatePolygon(p.get(), 1, false); });
        guarded([&] { p->polygonInflatedBy(2, true); });
        guarded([&] { p->polygonTranslatedBy(QPointF(1, 1), true); });
        guarded([&] { p->polygonBySimplifyToDecimalPlaces(0); });
        guarded([&] { p->closestPointToOrigin(QPointF(0, 0)); });
        guarded([&] { p->bounds(); });
        guarded([&] { p->path(); });
        guarded([&] { VLGeometry::createRoundedOutlinePathForPolygon(p.get(), 3, false); });
        guarded([&] { VLGeometry::createChamferedOutlineBezierPathForPolygon(p.get(), 3, true); });
        guarded([&] { VLGeometry::createRoundedOutlineBezierPathForPolygon(p.get(), 3, false); });
        guarded([&] { VLGeometry::doPolygonsOverlap(p.get(), unit.get()); });
        guarded([&] { VLGeometry::doPolygonsOverlap(unit.get(), p.get()); });
        for (bool optimize : {true, false}) {
            double before = 0, after = 0;
            guarded([&] {
                VLGeometry::convexPolygonDistanceBetween(p.get(), unit.get(), {1, 0}, optimize, &before, &after);
            });
            guarded([&] {
                VLGeometry::convexPolygonDistanceBetween(unit.get(), p.get(), {0, -1}, optimize, &before, &after);
            });
        }
        QPointF p1, p2;
        std::shared_ptr<VLMLine2D> e1, e2;
        guarded([&] { VLGeometry::convexPolygon(p.get(), {-1, 0.5}, {3, 0.5}, &p1, &p2); });
        guarded([&] {
            VLGeometry::convexPolygon(p.get(), *VLMLine2D::lineWithStartPoint({0, 0}, {0, 0}), &p1, &e1, &p2, &e2);
        });
        // A separate copy is needed because this routine removes points from the set it is given.
        // The hull must likewise start with the two ends of the line.
        auto set = poly(points);
        auto hullSoFar = poly({{0, 0}, {5, 0}});
        guarded([&] { VLGeometry::hullWithFirstPoint({0, 0}, {5, 0}, set.get(), hullSoFar.get()); });

        for (const QString &name : std::as_const(raisedNames))
            EXPECT_TRUE(named.contains(name)) << qPrintable(name);
        // Outlines with NaN or infinity only have to get through with permitted exceptions;
        // nothing is promised about their results.
        if (!finite(points))
            continue;
        // Neither routine makes up a point that is not a number.
        if (hull)
            EXPECT_TRUE(finite(hull->elementArray()));
        // Three points or more always grow into something, even when they all coincide, and fewer
        // never do.
        EXPECT_EQ(bool(inflated), points.size() >= 3);
        if (inflated) {
            // At least two points are needed for an edge to measure along, which the distance
            // calls below depend on.
            EXPECT_GE(inflated->numberOfPoints(), 2);
            EXPECT_TRUE(finite(inflated->elementArray()));
            for (bool optimize : {true, false}) {
                EXPECT_EQ(raised([&] {
                              distance(inflated, unit, {1, 0}, optimize);
                          }).first,
                          QStringLiteral("<nothing raised>"));
            }
        }
    }
    // Coincident and non-finite ends of lines and corners.
    EXPECT_EQ(VLGeometry::createLinePolygonStartingAt({nan, 0}, {1, 1}, 2)->numberOfPoints(), 0);
    EXPECT_EQ(VLGeometry::getRadiusForCurveFromStartPoint({nan, 0}, {1, 1}, {2, 0}, 5), 0);
    VLCGPath arc;
    arc.moveTo(QPointF(0, 0));
    arc.addArcToPoint(QPointF(0, 0), QPointF(0, 0), 5);
    arc.addArcToPoint(QPointF(nan, 1), QPointF(2, 2), inf);
    // The move counts as one element, and the two degenerate arcs add two more between them.
    EXPECT_EQ(arc.elementCount(), 3);
}
