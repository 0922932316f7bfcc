/*
 * Checks how far a polygon must travel along a direction to get clear of others. The tests go from
 * one pair with hand-computed answers, to the shortest of several directions, to walks in which
 * static polygons push in turn. Later ones set one form of the calculation against another: an
 * offset against a translated copy, and cached edges against plain ones. The last two cover which
 * outlines qualify for a bound taken from their rectangles, and whether that bound holds. The
 * cached forms need a cache reset to the number of polygons, and an index that names the same
 * polygon until the next reset.
 */
#include "layout/VLMDistanceCalcuationHelper.h"

#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The helper is given raw pointers from get(), so a test keeps the returned pointer in a variable
// for as long as it passes the polygon on.
std::shared_ptr<VLPolygon> square(double x, double y, double w, double h)
{
    return VLPolygon::polygonWithRect(QRectF(x, y, w, h));
}

// Compares each coordinate within 1e-6, so results that differ by floating-point noise still
// agree. An expected value written as {} is the point (0, 0), which here means no push.
void expectPoint(QPointF actual, QPointF expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-6);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-6);
}

// The flag gives the sense along the axis: true travels with it, false against it. kRight and
// kLeft therefore share the axis (1, 0), and kUp is (0, 1) taken backwards, towards smaller y,
// which is up on a canvas whose y grows downwards.
const VLMMoveDirection kRight({1, 0}, true);
const VLMMoveDirection kLeft({1, 0}, false);
const VLMMoveDirection kUp({0, 1}, false);

} // namespace

TEST(DistanceCalculation, PairPushesClearTheOverlapAlongEachSense)
{
    auto w = square(0, 0, 10, 10);
    auto s = square(5, 0, 10, 10);
    // The push is measured from the moving square's trailing edge to the static one's far edge,
    // not by the width of the overlap. To the right, the left edge at 0 must reach 15; to the
    // left, the right edge at 10 must come back to 5, hence -5.
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForPolygon(w.get(), s.get(), kRight), {15, 0});
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForPolygon(w.get(), s.get(), kLeft), {-5, 0});

    // Touching along an edge, or apart: nothing to clear.
    auto touching = square(10, 0, 10, 10);
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForPolygon(w.get(), touching.get(), kRight), {});
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForPolygon(w.get(), touching.get(), kLeft), {});
    auto apart = square(30, 30, 5, 5);
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForPolygon(w.get(), apart.get(), kRight), {});

    // An overlap below the rounding step needs no push.
    auto shallow = square(9.999996, 0, 10, 10);
    // The overlap is 0.000004, four times the tolerance of expectPoint, so a push of exactly that
    // overlap would fail here. The result has to be rounded to zero.
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForPolygon(w.get(), shallow.get(), kLeft), {});

    // Overlap that only a vertical move would clear is cleared by travelling
    // past the static polygon's far side along the direction.
    auto wide = square(-2, 8, 30, 10);
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForPolygon(w.get(), wide.get(), kRight), {28, 0});
}

TEST(DistanceCalculation, SmallestVectorPicksTheShorterDirection)
{
    auto w = square(0, 0, 10, 10);
    auto s = square(-7, 2, 10, 10);
    const QList<VLMMoveDirection> both{kRight, kUp};
    // To the right, the moving square's left edge goes from 0 to the static right edge at 3.
    // Upwards, its bottom goes from 10 to the static top at 2, which takes 8. The shorter push, 3,
    // wins.
    expectPoint(VLMDistanceCalcuationHelper::smallestVectorToMoveForMovingPolygon(w.get(), s.get(), both), {3, 0});
    // The list holds one push per direction, in the order the directions were given, so index 1 is
    // the answer for kUp.
    const QList<QPointF> each = VLMDistanceCalcuationHelper::vectorsToMoveForMovingPolygon(w.get(), s.get(), both);
    ASSERT_EQ(each.size(), 2);
    expectPoint(each[1], {0, -8});
    expectPoint(VLMDistanceCalcuationHelper::smallestVectorToMoveForMovingPolygon(w.get(), s.get(), {}), {});

    // This form takes the static polygons first and the moving ones second, the reverse of the
    // pair calls above. It also returns the direction that won, and an empty optional when there
    // are no directions, where the pair form returns a zero vector.
    const auto best = VLMDistanceCalcuationHelper::minimumDistanceToMoveForStaticContent({s}, {w}, both);
    ASSERT_TRUE(best.has_value());
    expectPoint(best->offset(), {3, 0});
    EXPECT_TRUE(best->moveDirection().moveRight());
    EXPECT_FALSE(VLMDistanceCalcuationHelper::minimumDistanceToMoveForStaticContent({s}, {w}, {}).has_value());
}

TEST(DistanceCalculation, StaticContentWalkPushesPastNeighboursInTurn)
{
    // Two static squares side by side: the first push lands the moving square
    // on the second, which pushes it on.
    auto a = square(5, 0, 10, 10);
    auto b = square(15, 0, 10, 10);
    auto w = square(0, 0, 10, 10);
    // The square first moves 15 to clear a, which puts it at 15 to 25, exactly on b. Clearing b
    // takes 10 more, so the walk ends at 25. A single round over the original places would stop
    // too early.
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForStaticContent({a, b}, {w}, kRight, {}), {25, 0});

    // The start offset is where the walk begins, not part of the answer.
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForStaticContent({a, b}, {w}, kRight, {10, 0}), {15, 0});

    // Two moving polygons travel together: the push that clears the second
    // brings the first onto another static polygon.
    auto w2 = square(0, 20, 10, 10);
    auto c = square(8, 22, 4, 4);
    auto d = square(-5, 2, 6, 4);
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForStaticContent({c}, {w, w2}, kLeft, {}), {-2, 0});
    // Here the first moving square decides: its right edge at 10 must reach d's left edge at -5, a
    // travel of 15. The second square then spans -15 to -5 and is clear of c as well, so one
    // offset serves both.
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForStaticContent({c, d}, {w, w2}, kLeft, {}), {-15, 0});

    const auto results = VLMDistanceCalcuationHelper::distancesToMoveForStaticContent({a, b}, {w}, {kRight, kLeft}, {});
    ASSERT_EQ(results.size(), 2);
    expectPoint(results[0].offset(), {25, 0});
    expectPoint(results[1].offset(), {-5, 0});

    // With the flag already set, the walk gives up and returns a zero vector, although the same
    // call without the flag answers 25. A caller that cancels can't tell this zero from "nothing
    // to clear" by the value alone.
    VLMLayoutCancelFlag cancelled{true};
    expectPoint(VLMDistanceCalcuationHelper::vectorToMoveForStaticContent({a, b}, {w}, kRight, {}, &cancelled), {});
}

TEST(DistanceCalculation, OffsetFormAgreesWithMovedCopies)
{
    // Each shape is paired with each, itself included, at four offsets. The slanted directions use
    // 0.6 and 0.8 because 0.36 + 0.64 = 1, which makes them unit vectors, and a push along them
    // changes both coordinates.
    const std::vector<std::shared_ptr<VLPolygon>> shapes = {
        square(0, 0, 10, 10),
        VLPolygon::polygonWithPoints({{0, 0}, {12, 3}, {4, 9}}),
        VLPolygon::polygonWithPoints({{-3, -1}, {8, -4}, {11, 6}, {1, 8}}),
    };
    const QPointF offsets[] = {{0, 0}, {3.5, -2}, {-6, 4.25}, {20, 20}};
    const VLMMoveDirection directions[] = {kRight, kLeft, kUp, VLMMoveDirection({0.6, 0.8}, true),
                                           VLMMoveDirection({0.6, -0.8}, false)};
    for (const auto &moving : shapes) {
        for (const auto &fixed : shapes) {
            for (const QPointF offset : offsets) {
                // The copy has the offset built into its points, while the offset form leaves the
                // polygon alone and takes the offset as an argument. The overlap answers must be
                // identical; the pushes may differ by the rounding that expectPoint allows.
                const auto moved = moving->polygonTranslatedBy(offset, false);
                EXPECT_EQ(VLMDistanceCalcuationHelper::doPolygonsOverlap(moving.get(), offset, fixed.get()),
                          VLGeometry::doPolygonsOverlap(moved.get(), fixed.get()));
                for (const auto &direction : directions) {
                    expectPoint(
                        VLMDistanceCalcuationHelper::vectorToMoveForPolygon(moving.get(), offset, fixed.get(),
                                                                            direction),
                        VLMDistanceCalcuationHelper::vectorToMoveForPolygon(moved.get(), fixed.get(), direction));
                }
            }
        }
    }
}

// The pair test with cached edges must answer what the plain one answers,
// value for value (the layout's places depend on the last bit), for every
// kind of outline, place, offset and direction; each cache slot is filled
// by the first pair that needs it and then reused.
TEST(DistanceCalculation, CachedEdgesAnswerWhatThePlainTestAnswers)
{
    // The outlines include coordinates with no exact binary form, a thin slanted strip and a
    // polygon whose first point is repeated, giving an edge of length zero. The cached path has to
    // treat that edge just as the plain path does.
    const std::vector<std::shared_ptr<VLPolygon>> shapes = {
        square(0, 0, 10, 10),
        square(0.1, 0.3, 100.7, 20.9),
        VLPolygon::polygonWithPoints({{0, 0}, {12, 3}, {4, 9}}),
        VLPolygon::polygonWithPoints({{-3, -1}, {8, -4}, {11, 6}, {1, 8}}),
        VLPolygon::polygonWithPoints({{0, 0}, {5, 0}, {9, 2}, {9, 7}, {5, 9}, {0, 9}, {-2, 4}}),
        VLGeometry::createLinePolygonStartingAt({1, 1}, {30, 7.3}, 1.0),
        VLPolygon::polygonWithPoints({{2, 2}, {2, 2}, {8, 2}, {8, 6}}),
    };
    const QPointF places[] = {{0, 0}, {0.1, -0.2}, {7.3, 4.9}, {-1e4 + 0.3, 2e3 + 0.7}};
    // The last offset belongs with the last place: about (-9997.8, 2001.1) against (-9999.7,
    // 2000.7), so the shapes still meet far from the origin. Doubles keep fewer fraction bits
    // there, which makes a different order of additions show up.
    const QPointF offsets[] = {{0, 0}, {3.5, -2}, {-6.1, 4.25}, {0.3, 0.7}, {-1e4 + 2.2, 2e3 + 1.1}};
    const VLMMoveDirection directions[] = {kRight,
                                           kLeft,
                                           kUp,
                                           VLMMoveDirection({0, 1}, true),
                                           VLMMoveDirection({0.6, 0.8}, true),
                                           VLMMoveDirection({0.6, -0.8}, false)};
    VLMPolygonEdgeCache movingCache;
    VLMPolygonEdgeCache staticCache;
    for (const QPointF place : places) {
        // The caches outlive the loop over places, so they are emptied for each one; a slot filled
        // at one place must not answer for another. Within a place the slots are reused across
        // offsets and directions.
        movingCache.reset(qsizetype(shapes.size()));
        staticCache.reset(qsizetype(shapes.size()));
        for (size_t m = 0; m < shapes.size(); ++m) {
            for (size_t f = 0; f < shapes.size(); ++f) {
                for (const QPointF offset : offsets) {
                    for (const auto &direction : directions) {
                        // The zero place is checked against the form that takes no place at all,
                        // the others against the form that does. The cached call is always given
                        // the place, so at zero it must match the simpler form too.
                        const QPointF plain = place.isNull()
                                                  ? VLMDistanceCalcuationHelper::vectorToMoveForPolygon(
                                                      shapes[m].get(), offset, shapes[f].get(), direction)
                                                  : VLMDistanceCalcuationHelper::vectorToMoveForPlacedPolygon(
                                                      shapes[m].get(), offset, shapes[f].get(), place, direction);
                        const QPointF cached = VLMDistanceCalcuationHelper::vectorToMoveForCachedPolygons(
                            shapes[m].get(), movingCache, qsizetype(m), offset, shapes[f].get(), place, staticCache,
                            qsizetype(f), direction);
                        // Exact comparison is intended here, unlike in expectPoint: a tolerance
                        // would hide the last-bit differences this test looks for.
                        EXPECT_EQ(cached.x(), plain.x()) << m << ' ' << f;
                        EXPECT_EQ(cached.y(), plain.y()) << m << ' ' << f;
                    }
                }
            }
        }
    }
}

// Which outlines the longest push may bound by their bounds: clearly convex,
// once round, no edge along the push.
TEST(DistanceCalculation, ClearlyConvexAcrossTellsWhichOutlinesQualify)
{
    struct Case
    {
        const char *name;
        std::shared_ptr<VLPolygon> polygon;
        bool alongY;
        bool expected;
    };
    // Each rejected outline fails for its own reason. The star turns the same way at each corner,
    // so a test of the turns alone would accept it; only going round twice gives it away. The dent
    // at (5, 3) reverses a turn, and the repeated point leaves an edge without a direction.
    const Case cases[] = {
        {"slanted line outline", VLGeometry::createLinePolygonStartingAt({1, 1}, {30, 7.3}, 4.0), true, true},
        {"slanted line outline, along x", VLGeometry::createLinePolygonStartingAt({1, 1}, {30, 7.3}, 4.0), false, true},
        {"reversed winding", VLPolygon::polygonWithPoints({{0, 0}, {4, 9}, {12, 3}}), true, true},
        {"rectangle: edges along the push", square(0, 0, 10, 5), true, false},
        {"not convex", VLPolygon::polygonWithPoints({{0, 0}, {10, 1}, {5, 3}, {11, 9}, {-1, 8}}), true, false},
        {"star, round twice",
         VLPolygon::polygonWithPoints({{0, 10}, {5.9, -8.1}, {-9.5, 3.1}, {9.5, 3.1}, {-5.9, -8.1}}), true, false},
        {"a point repeated", VLPolygon::polygonWithPoints({{0, 0}, {12, 3}, {12, 3}, {4, 9}}), true, false},
        {"two points", VLPolygon::polygonWithPoints({{0, 0}, {12, 3}}), true, false},
    };
    for (const Case &c : cases) {
        // A new cache for each case, because slot 0 would otherwise still hold the answer for the
        // previous polygon.
        VLMPolygonEdgeCache cache;
        cache.reset(1);
        EXPECT_EQ(cache.isClearlyConvexAcross(0, c.polygon.get(), c.alongY), c.expected) << c.name;
        // Kept per slot, apart for each sense.
        EXPECT_EQ(cache.isClearlyConvexAcross(0, c.polygon.get(), c.alongY), c.expected) << c.name;
    }
}

// For two such outlines the push along x or y is never longer than the
// travel that parts their bounds: the bound the longest push prunes with.
TEST(DistanceCalculation, PushOfClearlyConvexOutlinesIsBoundByTheirBounds)
{
    // Twelve strips, 2 to 13 wide and turned by 0.41 radians each time, and twelve triangles of
    // growing size. Mixing them gives bounds that overlap far more than the outlines do, where a
    // wrong bound would be easiest to find.
    std::vector<std::shared_ptr<VLPolygon>> shapes;
    for (int i = 0; i < 12; ++i) {
        const double a = 0.3 + 0.41 * i;
        const QPointF start(3 * i, -2 * i);
        shapes.push_back(VLGeometry::createLinePolygonStartingAt(
            start, start + QPointF(40 * std::cos(a), 40 * std::sin(a)), 2.0 + i));
        shapes.push_back(VLPolygon::polygonWithPoints({{0.5 * i, 0}, {12.0 + i, 3}, {4, 9.0 + i}}));
    }
    const VLMMoveDirection directions[] = {kRight, kLeft, kUp, VLMMoveDirection({0, 1}, true)};
    int bounded = 0;
    for (const auto &direction : directions) {
        // Turns the axis and its flag into the actual way of travel, so kUp becomes (0, -1). The
        // sign picks the pair of edges for the bound further down.
        const QPointF travel = direction.moveRight() ? direction.axis() : -direction.axis();
        const bool alongY = travel.x() == 0;
        for (const auto &moving : shapes) {
            for (const auto &fixed : shapes) {
                for (const QPointF offset : {QPointF(0, 0), QPointF(2.5, -1.25), QPointF(-7, 3.5)}) {
                    VLMPolygonEdgeCache movingCache;
                    VLMPolygonEdgeCache fixedCache;
                    movingCache.reset(1);
                    fixedCache.reset(1);
                    // Outlines that don't qualify carry no promise about the bound and are
                    // skipped. The triangle for i = 8 has corners at x = 4 both top and bottom, so
                    // its vertical edge rules it out for pushes along y but not along x.
                    if (!movingCache.isClearlyConvexAcross(0, moving.get(), alongY)
                        || !fixedCache.isClearlyConvexAcross(0, fixed.get(), alongY))
                        continue;
                    const QRectF at = moving->bounds().translated(offset);
                    const QRectF pb = fixed->bounds();
                    // Only pairs whose bounds meet are weighed.
                    if (!(at.left() < pb.right() && pb.left() < at.right() && at.top() < pb.bottom()
                          && pb.top() < at.bottom()))
                        continue;
                    // The travel that parts the two rectangles: the static far edge less the
                    // moving trailing edge. With a moving span of 0 to 10 and a static one of 5 to
                    // 15, it is 15 to the right and 10 - 5 = 5 to the left.
                    const double bound = alongY ? (travel.y() > 0 ? pb.bottom() - at.top() : at.bottom() - pb.top())
                                                : (travel.x() > 0 ? pb.right() - at.left() : at.right() - pb.left());
                    const QPointF push = VLMDistanceCalcuationHelper::vectorToMoveForCachedPolygons(
                        moving.get(), movingCache, 0, offset, fixed.get(), QPointF(), fixedCache, 0, direction);
                    const double length = std::hypot(push.x(), push.y());
                    if (length > 0)
                        ++bounded;
                    // The slack covers rounding in the push: for a bound of 40 it allows up to
                    // 40.0014.
                    EXPECT_LE(length, bound * (1 + 1e-5) + 1e-3);
                }
            }
        }
    }
    // Most of the loop can be skipped or yield a zero push, which meets the bound trivially. This
    // makes sure that enough real pushes were weighed for the test to mean something.
    EXPECT_GT(bounded, 100);
}
