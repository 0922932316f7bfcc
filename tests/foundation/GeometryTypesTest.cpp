/*
 * Pins down the numeric behaviour of the foundation geometry types: intervals, axis layout
 * records, angle and line functions, margins and polygons. Many tests run a table of rows in a
 * loop, with SCOPED_TRACE naming the failing row. Where last-place differences matter, points go
 * through samePoint, and shared objects are compared by pointer to tell a cached result from a new
 * one. The polygon tests often fill a cache first, then edit the polygon and ask again. Errors are
 * observed through raised, which turns an exception into its name and reason, or through captured
 * log messages.
 */
#include "GeometryTestSupport.h"

#include "foundation/VLAngleAndPointHolder.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLGeometryFunctions.h"
#include "foundation/VLInterval.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLMLine2D.h"
#include "foundation/VLPolygon.h"
#include "foundation/VLVThickness.h"

#include <QPainterPath>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>

using geomtest::nearPoint;
using geomtest::raised;
using geomtest::samePoint;

namespace {
// NaN compares unequal even to itself, so results are tested with std::isnan or isNan, or by
// checking which object a cache hands back.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Corners follow polygonWithRect's order, so square(0, 0, 1) holds (0, 0), (1, 0), (1, 1), (0, 1).
std::shared_ptr<VLPolygon> square(double x, double y, double side)
{
    return VLPolygon::polygonWithRect(QRectF(x, y, side, side));
}
} // namespace

// ---- VLInterval ------------------------------------------------------------

TEST(VLInterval, IntersectionAndOverlapOfClosedRanges)
{
    struct Case
    {
        double aMin, aMax, bMin, bMax;
        bool intersects;
        // Kept apart from intersects because touching ranges fail intersects and still have a
        // valid intersection of zero length.
        bool nanResult;
        double min, max;
    };
    // The intersection runs from the larger minimum to the smaller maximum: 0..2 and 1..3 give
    // max(0, 1) = 1 and min(2, 3) = 2. For 0..1 and 2..3 the ends would cross (2 and 1), and the
    // result is NaN instead of a reversed range.
    const Case cases[] = {
        {0, 1, 2, 3, false, true, 0, 0},
        {0, 2, 1, 3, true, false, 1, 2},
        {1, 3, 0, 2, true, false, 1, 2},
        // Touching: a one-value intersection, yet no overlap.
        {0, 1, 1, 2, false, false, 1, 1},
        {0, 10, 2, 3, true, false, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.aMin << ".." << c.aMax << " & " << c.bMin << ".." << c.bMax);
        const VLInterval a = VLInterval::intervalWithMinValue(c.aMin, c.aMax);
        const VLInterval b = VLInterval::intervalWithMinValue(c.bMin, c.bMax);
        // Asked both ways round, since overlap must not depend on which interval is the receiver.
        EXPECT_EQ(a.intersects(b), c.intersects);
        EXPECT_EQ(b.intersects(a), c.intersects);
        const VLInterval common = a.intersectionWithInterval(b);
        EXPECT_EQ(common.isNan(), c.nanResult);
        // The bounds of a NaN result are not compared: EXPECT_EQ on NaN fails even when NaN is the
        // right answer, so the zeros in the disjoint row go unread.
        if (!c.nanResult) {
            EXPECT_EQ(common.min(), c.min);
            EXPECT_EQ(common.max(), c.max);
        }
    }
}

// Unlike an ordinary empty set, NaN is not neutral in a union: joining it with 0..1 gives NaN and
// not 0..1. Code that accumulates a range therefore has to handle the NaN case itself.
TEST(VLInterval, NaNIsAnEmptySetThatSpreads)
{
    const VLInterval nan = VLInterval::intervalWithNaN();
    const VLInterval unit = VLInterval::intervalWithMinValue(0, 1);
    EXPECT_TRUE(nan.isNan());
    EXPECT_TRUE(unit.unionWithInterval(nan).isNan());
    EXPECT_TRUE(nan.unionWithInterval(unit).isNan());
    EXPECT_TRUE(unit.intersectionWithInterval(nan).isNan());
    EXPECT_FALSE(nan.intersects(unit));
    // NaN is among the probes to show that a NaN interval does not even contain NaN.
    for (double x : {-1.0, 0.0, 1.0, kNaN})
        EXPECT_FALSE(nan.contains(x));
    EXPECT_TRUE(std::isnan(nan.length()));

    // Adding to a NaN interval does not start a range at 5. An accumulation has to begin with a
    // real value, as intervalWithValue(2) does in the next test.
    VLInterval stays = VLInterval::intervalWithNaN();
    stays.add(5);
    EXPECT_TRUE(stays.isNan());
    EXPECT_TRUE(std::isnan(stays.min()));

    // One NaN sample spoils a good interval as a whole: the maximum, which was 1, reads as NaN
    // too.
    VLInterval poisoned = unit;
    poisoned.add(kNaN);
    EXPECT_TRUE(poisoned.isNan());
    EXPECT_TRUE(std::isnan(poisoned.max()));

    // Only the minimum carries the mark, and it is never cleared.
    VLInterval maxOnly = unit;
    maxOnly.setMax(kNaN);
    EXPECT_FALSE(maxOnly.isNan());
    VLInterval marked = unit;
    marked.setMin(kNaN);
    marked.setMin(0);
    EXPECT_TRUE(marked.isNan());
}

TEST(VLInterval, AddWidensAndUnionCovers)
{
    // The range goes from 2..2 to 2..5, then to -1..5. The last value, 3, already lies inside and
    // changes nothing, so the length is 5 - (-1) = 6. Both ends count as contained.
    VLInterval interval = VLInterval::intervalWithValue(2);
    interval.add(5);
    interval.add(-1);
    interval.add(3);
    EXPECT_EQ(interval.min(), -1);
    EXPECT_EQ(interval.max(), 5);
    EXPECT_EQ(interval.length(), 6);
    EXPECT_TRUE(interval.contains(-1));
    EXPECT_TRUE(interval.contains(5));
    EXPECT_FALSE(interval.contains(5.0001));

    // The union is one covering range, so the gap between 1 and 4 becomes part of it.
    const VLInterval u =
        VLInterval::intervalWithMinValue(0, 1).unionWithInterval(VLInterval::intervalWithMinValue(4, 6));
    EXPECT_EQ(u.min(), 0);
    EXPECT_EQ(u.max(), 6);
}

// ---- VLMAxisLayoutSettings -------------------------------------------------

TEST(VLMAxisLayoutSettings, SectorsAndAxisOrientation)
{
    // Inputs are in degrees. The orientation is a sector number, and the axis value is a second
    // angle derived from the same input.
    struct Case
    {
        double angle;
        int orientation;
        double axis;
    };
    // The rows at 45, 135, 225 and 315 fix which sector owns each boundary: 45 belongs to sector
    // 0, 135 to 1, and both 225 and 315 to 2, while 315.0001 is back in 0. In sector 0 the
    // non-zero rows follow |360 - angle| without wrapping, so 400 gives 40 and -30 gives 390. In
    // sector 1 the value is 180 - angle, raised by 360 when negative: 200 gives -20 and then 340.
    const Case cases[] = {
        {0, 0, 0},
        {10, 0, 350},
        {45, 0, 315},
        {90, 3, 90},
        {135, 1, 45},
        {180, 1, 0},
        {200, 1, 340},
        {225, 2, 135},
        {270, 2, 90},
        {315, 2, 45},
        {315.0001, 0, 360 - 315.0001},
        {400, 0, 40},
        {-30, 0, 390},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        const VLMAxisLayoutSettings s(c.angle);
        EXPECT_EQ(s.orientation(), c.orientation);
        // Allows a few units in the last place, unlike the exact comparisons used elsewhere,
        // because these values come from subtraction.
        EXPECT_DOUBLE_EQ(s.axisOrientation(), c.axis);
    }

    // Both points are in unit coordinates. In these rows the anchor mirrors the origin through the
    // centre: an origin of (1, 0.5) pairs with an anchor of (0, 0.5).
    struct Fixed
    {
        double angle;
        QPointF origin, anchor;
        bool growsLeftToRight, horizontal;
    };
    // The NaN row repeats the 270 row, so an undefined angle still yields a usable layout and not
    // NaN coordinates.
    const Fixed fixed[] = {
        {0, {1, 0.5}, {0, 0.5}, true, false},    {90, {0.5, 1}, {0.5, 0}, false, true},
        {180, {0, 0.5}, {1, 0.5}, false, false}, {270, {0.5, 0}, {0.5, 1}, true, true},
        {kNaN, {0.5, 0}, {0.5, 1}, true, true},
    };
    for (const Fixed &f : fixed) {
        SCOPED_TRACE(f.angle);
        const auto s = VLMAxisLayoutSettings::initWithAngle(f.angle);
        EXPECT_TRUE(samePoint(s->childrenOrigin(), f.origin));
        EXPECT_TRUE(samePoint(s->anchorPoint(), f.anchor));
        EXPECT_EQ(s->growsLeftToRight(), f.growsLeftToRight);
        EXPECT_EQ(s->isHorizontal(), f.horizontal);
    }
    // An explicitly set origin replaces the one derived from the angle.
    VLMAxisLayoutSettings overwritten(0);
    overwritten.setChildrenOrigin(QPointF(0.25, 0.75));
    EXPECT_TRUE(samePoint(overwritten.childrenOrigin(), QPointF(0.25, 0.75)));
}

// Topics at one angle share one record; the centred form, another angle and
// even -0 against 0 get their own, each reading as a fresh record would.
TEST(GeometryTypes, SharedAxisLayoutSettings)
{
    // Equality here means the same object, not equal contents. Holding the result also keeps its
    // address from being reused while the other lookups are compared with it.
    const auto a = VLMAxisLayoutSettings::sharedWithAngle(90, false);
    EXPECT_EQ(a, VLMAxisLayoutSettings::sharedWithAngle(90, false));
    // The centred flag changes the origin to (0.5, 0.5), so it has to be part of the lookup key.
    // Without it, whichever form was requested first would be returned for both.
    const auto centred = VLMAxisLayoutSettings::sharedWithAngle(90, true);
    EXPECT_NE(a, centred);
    EXPECT_TRUE(samePoint(centred->childrenOrigin(), QPointF(0.5, 0.5)));
    EXPECT_TRUE(samePoint(a->childrenOrigin(), VLMAxisLayoutSettings(90).childrenOrigin()));
    EXPECT_NE(a, VLMAxisLayoutSettings::sharedWithAngle(180, false));
    const auto zero = VLMAxisLayoutSettings::sharedWithAngle(0.0, false);
    const auto minusZero = VLMAxisLayoutSettings::sharedWithAngle(-0.0, false);
    EXPECT_NE(zero, minusZero);
    EXPECT_EQ(minusZero->axisOrientation(), VLMAxisLayoutSettings(-0.0).axisOrientation());
    // The sign is checked separately because 0.0 == -0.0 is true, so the comparison above would
    // pass even if the sign were lost.
    EXPECT_EQ(std::signbit(minusZero->axisOrientation()), std::signbit(VLMAxisLayoutSettings(-0.0).axisOrientation()));
    // A lookup that matched angles with == would miss on NaN each time and add another record per
    // call.
    const auto nan = VLMAxisLayoutSettings::sharedWithAngle(kNaN, false);
    EXPECT_EQ(nan, VLMAxisLayoutSettings::sharedWithAngle(kNaN, false));
    EXPECT_EQ(nan->orientation(), VLMAxisLayoutSettings(kNaN).orientation());
}

// ---- Plain functions -------------------------------------------------------

TEST(GeometryFunctions, AngleFromVerticalInSinglePrecision)
{
    // The constants are rounded to float before any arithmetic so that the expected sums round as
    // single-precision results do. Using the double constants would make the exact comparisons
    // below fail.
    const float halfPi = static_cast<float>(M_PI_2);
    const float pi = static_cast<float>(M_PI);
    const float threeHalfPi = static_cast<float>(3 * M_PI_2);
    struct Case
    {
        double dx, dy, expected;
    };
    // The angle starts at 0 along positive dy and grows towards positive dx: (1, 0) is a quarter
    // turn, (0, -1) a half and (-1, 0) three quarters. The zero vector gives 0. The order of the
    // float operations in the diagonal rows matters, because regrouping them could change the last
    // bit. For (1, -1) they come to about 3π/4.
    const Case cases[] = {
        {0, 1, 0},
        {1, 0, halfPi},
        {0, -1, pi},
        {-1, 0, threeHalfPi},
        {0, 0, 0},
        {1, 1, std::atan(1.0f)},
        {1, -1, halfPi - std::atan(1.0f) + halfPi},
        {-1, -1, std::atan(1.0f) + pi},
        {-1, 1, halfPi - std::atan(1.0f) + threeHalfPi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        EXPECT_EQ(calculateAngleFromVertical(c.dx, c.dy), c.expected);
    }
    EXPECT_NEAR(calculateAngleFromVertical(QPointF(-1, 1)), 7 * M_PI / 4, 1e-6);
    // Single precision shows: the double result of atan would differ.
    EXPECT_NE(calculateAngleFromVertical(1, 3), std::atan(1.0 / 3.0));
    EXPECT_TRUE(std::isnan(calculateAngleFromVertical(kNaN, 1)));
}

TEST(GeometryFunctions, LineIntersection)
{
    // Starts at a value no case produces, so an output left unwritten would show.
    QPointF x(7, 7);
    EXPECT_TRUE(lineIntersectsLine(&x, QPointF(0, 0), QPointF(2, 2), QPointF(0, 2), QPointF(2, 0)));
    EXPECT_TRUE(samePoint(x, QPointF(1, 1)));

    // The threshold is on the unnormalised cross product: two short segments at
    // right angles count as parallel (0.01 × 0.01 = 0.0001).
    x = QPointF(7, 7);
    EXPECT_FALSE(lineIntersectsLine(&x, QPointF(0, 0), QPointF(0.01, 0), QPointF(5, 0), QPointF(5, 0.01)));
    // A failed intersection overwrites the output with (0, 0). Callers must go by the returned
    // bool, since (0, 0) can also be a real crossing.
    EXPECT_TRUE(samePoint(x, QPointF(0, 0)));
    EXPECT_FALSE(lineIntersectsLine(&x, QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1)));
    // Coincident points and NaN never divide.
    EXPECT_FALSE(lineIntersectsLine(&x, QPointF(1, 1), QPointF(1, 1), QPointF(0, 0), QPointF(3, 0)));
    EXPECT_FALSE(lineIntersectsLine(&x, QPointF(kNaN, 0), QPointF(1, 1), QPointF(0, 0), QPointF(3, 0)));
    // A null output pointer is accepted for parallel lines.
    EXPECT_FALSE(lineIntersectsLine(nullptr, QPointF(0, 0), QPointF(1, 0), QPointF(0, 1), QPointF(1, 1)));

    // The products are 1·3 + 2·4 = 11 and 1·4 - 2·3 = -2, so swapping the arguments flips the sign
    // of the second. The displacement is the second point minus the first.
    EXPECT_EQ(scalarProduct(QPointF(1, 2), QPointF(3, 4)), 11);
    EXPECT_EQ(vectorProduct(QPointF(1, 2), QPointF(3, 4)), -2);
    EXPECT_TRUE(samePoint(displacement(QPointF(1, 2), QPointF(3, 5)), QPointF(2, 3)));
}

// ---- VLMLine2D, VLVThickness, VLAngleAndPointHolder -------------------------

TEST(VLMLine2D, LengthPerpendicularAndOrdering)
{
    const auto line = VLMLine2D::lineWithStartPoint(QPointF(1, 1), QPointF(4, 5));
    EXPECT_EQ(line->length(), 5);
    EXPECT_TRUE(samePoint(line->vector(), QPointF(3, 4)));
    const auto perpendicular = line->perpendicular();
    // The perpendicular is made once and handed out again, so repeated calls give the same object.
    EXPECT_EQ(perpendicular, line->perpendicular());
    EXPECT_TRUE(samePoint(perpendicular->startPoint(), QPointF(1, 1)));
    // The vector (3, 4) turns into (-4, 3) and is laid off from the same start: (1 - 4, 1 + 3) =
    // (-3, 4).
    EXPECT_TRUE(samePoint(perpendicular->endPoint(), QPointF(-3, 4)));
    EXPECT_EQ(line->points(), (QList<QPointF>{QPointF(1, 1), QPointF(4, 5)}));
    EXPECT_EQ(line->description(), QStringLiteral("Start point 1.000000, 1.000000\nEnd point 4.000000, 5.000000"));

    std::vector<std::shared_ptr<VLMLine2D>> lines{
        VLMLine2D::initWithStartPoint(QPointF(0, 0), QPointF(3, 0)),
        VLMLine2D::initWithStartPoint(QPointF(0, 0), QPointF(1, 0)),
        VLMLine2D::initWithStartPoint(QPointF(0, 0), QPointF(0, 2)),
    };
    // compareLengths gives a three-way result, negative when the receiver is shorter. Testing for
    // < 0 turns it into the strict ordering std::sort needs; <= 0 would break that for equal
    // lengths.
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a->compareLengths(*b) < 0; });
    EXPECT_EQ(lines[0]->length(), 1);
    EXPECT_EQ(lines[2]->length(), 3);
    EXPECT_EQ(lines[0]->compareLengths(*lines[0]), 0);
}

TEST(VLVThickness, AppliesMarginsInItsOwnOrder)
{
    const VLVThickness thickness(1, 2, 3, 4);
    // The arguments are left, top, right, bottom. The origin moves to (1, 2), the width becomes 10
    // - 1 - 3 = 6 and the height 10 - 2 - 4 = 4. Four different margins make a swapped pair
    // visible.
    EXPECT_EQ(thickness.applyToRect(QRectF(0, 0, 10, 10)), QRectF(1, 2, 6, 4));
    const auto shared = VLVThickness::initWithLeft(1, 2, 3, 4);
    EXPECT_EQ(shared->right(), 3);
    EXPECT_EQ(shared->bottom(), 4);
}

TEST(VLAngleAndPointHolder, IntersectionOfOffsetLines)
{
    // The line belonging to a holder passes through the base point at right angles to the given
    // angle, which is why π/4 at the origin stands for y = -x. Angles are floats, hence the 1e-5
    // tolerance on the results.
    auto holder = [](QPointF base, float angle) {
        VLAngleAndPointHolder h;
        h.setBasePoint(base);
        h.setAngle(angle);
        return h;
    };
    // y = −x and y = x − 2 meet at (1, −1).
    const auto a = holder(QPointF(0, 0), static_cast<float>(M_PI_4));
    const auto b = holder(QPointF(2, 0), static_cast<float>(-M_PI_4));
    EXPECT_TRUE(nearPoint(a.intersectionPointWith(b), QPointF(1, -1), 1e-5));
    EXPECT_TRUE(nearPoint(b.intersectionPointWith(a), QPointF(1, -1), 1e-5));

    // Angle 0 (a horizontal path) stands for a vertical line through the base.
    const auto vertical = holder(QPointF(3, 5), 0);
    // The vertical line x = 3 meets y = -x at (3, -3). Both call orders are checked, because
    // either side may be the one with no finite slope.
    EXPECT_TRUE(nearPoint(vertical.intersectionPointWith(a), QPointF(3, -3), 1e-5));
    EXPECT_TRUE(nearPoint(a.intersectionPointWith(vertical), QPointF(3, -3), 1e-5));
    // Parallel lines, vertical or sloped, have no single crossing and answer with NaN coordinates,
    // so callers need to test for that before using the point.
    EXPECT_TRUE(geomtest::isNanPoint(vertical.intersectionPointWith(holder(QPointF(9, 9), 0))));
    EXPECT_TRUE(geomtest::isNanPoint(a.intersectionPointWith(holder(QPointF(5, 1), a.angle()))));
}

// ---- VLPolygon -------------------------------------------------------------

TEST(VLPolygon, PointsAndLazyBounds)
{
    // Bounds are read between most of the edits below, so a rectangle kept from before an edit
    // would be noticed.
    auto polygon = VLPolygon::polygonWithRect(QRectF(1, 2, 3, 4));
    ASSERT_EQ(polygon->numberOfPoints(), 4);
    EXPECT_TRUE(samePoint(polygon->pointAtIndex(0), QPointF(1, 2)));
    EXPECT_TRUE(samePoint(polygon->pointAtIndex(1), QPointF(4, 2)));
    EXPECT_TRUE(samePoint(polygon->pointAtIndex(2), QPointF(4, 6)));
    EXPECT_TRUE(samePoint(polygon->pointAtIndex(3), QPointF(1, 6)));
    EXPECT_EQ(polygon->bounds(), QRectF(1, 2, 3, 4));

    polygon->addPoint(QPointF(10, 0));
    // The new point stretches x to 1..10 and y to 0..6, giving width 9 and height 6.
    EXPECT_EQ(polygon->bounds(), QRectF(1, 0, 9, 6));
    polygon->insertPoint(QPointF(-5, 3), 0);
    EXPECT_EQ(polygon->bounds(), QRectF(-5, 0, 15, 6));
    polygon->insertPoint(QPointF(0, 20), polygon->numberOfPoints()); // appends
    EXPECT_TRUE(samePoint(polygon->pointAtIndex(polygon->numberOfPoints() - 1), QPointF(0, 20)));
    polygon->removePointAtIndex(polygon->numberOfPoints() - 1);
    polygon->removePointAtIndex(0);
    // With the two outermost points gone the bounds shrink again, so removal needs a real
    // recomputation and not just a widening of the old rectangle.
    EXPECT_EQ(polygon->bounds(), QRectF(1, 0, 9, 6));
    polygon->translateAllPointsByX(1, -1);
    EXPECT_EQ(polygon->bounds(), QRectF(2, -1, 9, 6));

    const auto other = VLPolygon::polygonWithPoint(QPointF(100, 100));
    polygon->addPointsFromPolygon(other.get());
    EXPECT_EQ(polygon->bounds(), QRectF(2, -1, 98, 101));
    // Appending a polygon to itself doubles its 6 points to 12. The source count has to be fixed
    // before points are added, or the loop would chase its own growing end.
    polygon->addPointsFromPolygon(polygon.get());
    EXPECT_EQ(polygon->numberOfPoints(), 12);

    EXPECT_EQ(polygon->indexOfPoint(QPointF(5, 1)), 1);
    // Exact comparison, not Qt's fuzzy one.
    EXPECT_EQ(polygon->indexOfPoint(QPointF(5, 1 + 1e-13)), VLPolygon::NotFound);
    EXPECT_EQ(VLPolygon::NotFound, std::numeric_limits<qint64>::max());
    // An empty polygon reports a zero rectangle, which cannot be told from the bounds of a single
    // point at the origin.
    EXPECT_EQ(VLPolygon::polygon()->bounds(), QRectF(0, 0, 0, 0));
}

TEST(VLPolygon, PathIsBuiltOnceAndDroppedOnEdits)
{
    auto polygon = VLPolygon::polygonWithPoints({{0, 0}, {4, 0}, {4, 3}});
    const auto path = polygon->path();
    ASSERT_TRUE(path);
    EXPECT_EQ(path, polygon->path());
    // Three points give one move, two lines and a close, which makes four elements.
    ASSERT_EQ(path->elementCount(), 4);
    EXPECT_EQ(path->elements()[0].type, VLCGPath::MoveToPoint);
    EXPECT_EQ(path->elements()[2].type, VLCGPath::AddLineToPoint);
    EXPECT_EQ(path->elements()[3].type, VLCGPath::CloseSubpath);
    EXPECT_TRUE(path->contains(QPointF(3, 1)));

    polygon->translateAllPointsByX(10, 0);
    const auto moved = polygon->path();
    EXPECT_NE(moved, path);
    EXPECT_TRUE(samePoint(moved->elements()[0].points[0], QPointF(10, 0)));
    // The old path stays valid for whoever still holds it.
    EXPECT_TRUE(samePoint(path->elements()[0].points[0], QPointF(0, 0)));
    // Without points there is no path at all, so the result has to be checked before it is used.
    EXPECT_FALSE(VLPolygon::polygon()->path());
}

TEST(VLPolygon, MovingInPlaceAsACopyGivesTheTranslatedCopy)
{
    // Points whose sums round, so that bounds moved with the points and
    // bounds made from moved points could differ in the last place.
    const std::vector<QPointF> points = {{0.1, 0.7}, {1e5 + 0.3, 0.2}, {3.3, 1e4 + 0.9}, {-7.7, 2.1}};
    const QPointF shift(0.1 + 1e-9, -3.3e4 + 0.7);
    auto reference = VLPolygon::polygonWithPoints(points);
    // The reference result takes the long way, a copy followed by a translation.
    // becomeTranslatedCopyBy has to match it while reusing the existing object.
    const auto copy = reference->copy();
    copy->translateAllPointsByX(shift.x(), shift.y());

    auto polygon = VLPolygon::polygonWithPoints(points);
    // Stale state the copy would not carry: moved bounds, flags, an owner,
    // cached copies and a disabled state.
    polygon->translateAllPointsByX(1, 1);
    // Reading the bounds here makes the next translation work on a polygon whose bounds are
    // already known, which is one of the states to be discarded.
    polygon->bounds();
    polygon->translateAllPointsByX(-1, -1);
    polygon->setIsShadowPolygon(true);
    polygon->setIgnoredForBaselineOffset(true);
    auto owner = std::make_shared<int>(1);
    polygon->setPolygonOwner(owner);
    polygon->setDisabledState(true, QStringLiteral("layout"));
    polygon->polygonInflatedBy(2, true);
    polygon->becomeTranslatedCopyBy(shift.x(), shift.y());

    // Comparing the vectors uses QPointF's fuzzy ==. The bounds are therefore compared number by
    // number below, which would show a last-place difference that the vector or QRectF comparison
    // lets through.
    EXPECT_EQ(polygon->elementArray(), copy->elementArray());
    const QRectF a = polygon->bounds();
    const QRectF b = copy->bounds();
    EXPECT_EQ(a.x(), b.x());
    EXPECT_EQ(a.y(), b.y());
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    EXPECT_FALSE(polygon->isShadowPolygon());
    EXPECT_FALSE(polygon->ignoredForBaselineOffset());
    EXPECT_TRUE(polygon->polygonOwner().expired());
    EXPECT_FALSE(polygon->isDisabledForKey(QStringLiteral("layout")));
    EXPECT_EQ(polygon->polygonInflatedBy(2, true)->elementArray(), copy->polygonInflatedBy(2, true)->elementArray());
}

TEST(VLPolygon, BecomingANewPolygonLeavesNothingOfTheOldOneBehind)
{
    // A polygon made again for other points (as the layout reuses the ones
    // it threw away) answers as a new one would: its own bounds, no flags,
    // owner, cached copies or disabled states, and a fresh inflation.
    const std::vector<QPointF> points = {{0.1, 0.7}, {1e5 + 0.3, 0.2}, {3.3, 1e4 + 0.9}, {-7.7, 2.1}};
    const auto fresh = VLPolygon::polygonWithPoints(points);

    auto polygon = VLPolygon::polygonWithPoints({{0, 0}, {50, 0}, {50, 50}, {0, 50}, {-5, 20}});
    polygon->bounds();
    polygon->path();
    polygon->setIsShadowPolygon(true);
    polygon->setIgnoredForBaselineOffset(true);
    auto owner = std::make_shared<int>(1);
    polygon->setPolygonOwner(owner);
    polygon->setDisabledState(true, QStringLiteral("layout"));
    const auto inflated = polygon->polygonInflatedBy(2, true);
    // cachedPolygonInflatedBy looks up without creating anything, so it can show that an entry
    // exists here and is gone after the reset.
    EXPECT_EQ(polygon->cachedPolygonInflatedBy(2), inflated);
    polygon->polygonTranslatedBy({3, 4}, true);
    polygon->becomeNewPolygonWithPoints(points);

    EXPECT_EQ(polygon->elementArray(), fresh->elementArray());
    EXPECT_EQ(polygon->bounds(), fresh->bounds());
    // The old five points gave six path elements and the new four give five, so a path left over
    // from before would have the wrong size.
    EXPECT_EQ(polygon->path()->elements().size(), fresh->path()->elements().size());
    EXPECT_FALSE(polygon->isShadowPolygon());
    EXPECT_FALSE(polygon->ignoredForBaselineOffset());
    EXPECT_TRUE(polygon->polygonOwner().expired());
    EXPECT_FALSE(polygon->isDisabledForKey(QStringLiteral("layout")));
    EXPECT_FALSE(polygon->cachedPolygonInflatedBy(2));
    EXPECT_FALSE(polygon->cachedPolygonTranslatedBy({3, 4}));
    EXPECT_EQ(polygon->polygonInflatedBy(2, false)->elementArray(), fresh->polygonInflatedBy(2, false)->elementArray());
    // The points inflation would give, without the polygon being made.
    std::vector<QPointF> grown = {{9, 9}};
    ASSERT_TRUE(VLGeometry::inflatePolygonPoints(fresh.get(), 2, false, grown));
    EXPECT_EQ(grown, VLGeometry::inflatePolygon(fresh.get(), 2, false)->elementArray());
    // Two points enclose no area, so the function reports false and a caller must not take the
    // vector as a result.
    EXPECT_FALSE(
        VLGeometry::inflatePolygonPoints(VLPolygon::polygonWithPoints({{0, 0}, {1, 0}}).get(), 2, false, grown));
}

TEST(VLPolygon, CopiesLeaveFlagsAndCachesBehind)
{
    auto polygon = VLPolygon::polygonWithPoints({{0, 0}, {1, 0}, {0, 1}});
    polygon->setIsShadowPolygon(true);
    polygon->setIgnoredForBaselineOffset(true);
    auto owner = std::make_shared<int>(5);
    polygon->setPolygonOwner(owner);
    polygon->setDisabledState(true, QStringLiteral("layout"));
    EXPECT_EQ(polygon->polygonOwner().lock(), owner);

    const auto copy = polygon->copy();
    EXPECT_EQ(copy->elementArray(), polygon->elementArray());
    EXPECT_FALSE(copy->isShadowPolygon());
    EXPECT_FALSE(copy->ignoredForBaselineOffset());
    EXPECT_TRUE(copy->polygonOwner().expired());
    EXPECT_FALSE(copy->isDisabledForKey(QStringLiteral("layout")));

    EXPECT_TRUE(polygon->isDisabledForKey(QStringLiteral("layout")));
    // Disabled states are kept per key, and keys may be of different types: a string and an
    // integer here.
    EXPECT_FALSE(polygon->isDisabledForKey(42));
    polygon->setDisabledState(false, QStringLiteral("layout"));
    EXPECT_FALSE(polygon->isDisabledForKey(QStringLiteral("layout")));
    // Disabled states outlive point edits.
    polygon->setDisabledState(true, 42);
    polygon->addPoint(QPointF(5, 5));
    EXPECT_TRUE(polygon->isDisabledForKey(42));
    // Not owned: the owner may go away.
    owner.reset();
    EXPECT_TRUE(polygon->polygonOwner().expired());

    // The count is the current one, including the point added above, and coordinates are printed
    // with six decimals.
    EXPECT_TRUE(polygon->description().contains(
        QStringLiteral(" 4 points ((0.000000,0.000000),(1.000000,0.000000),(0.000000,1.000000),(5.000000,5.000000))")));
    EXPECT_TRUE(polygon->description().startsWith(QStringLiteral("<VLPolygon 0x")));
}

TEST(VLPolygon, TranslatedCopiesAreCachedAndFollowEdits)
{
    auto polygon = square(0, 0, 1);
    // A zero shift returns the polygon itself and not a copy, so editing the result would edit the
    // source. Negative zero is treated the same.
    EXPECT_EQ(polygon->polygonTranslatedBy(QPointF(0, 0), true), polygon);
    EXPECT_EQ(polygon->polygonTranslatedBy(QPointF(-0.0, 0), true), polygon);

    const auto first = polygon->polygonTranslatedBy(QPointF(2, 3), true);
    EXPECT_EQ(polygon->polygonTranslatedBy(QPointF(2, 3), true), first);
    // The flag decides whether a new copy is stored, not whether the cache is searched, so passing
    // false still finds the stored one.
    EXPECT_EQ(polygon->polygonTranslatedBy(QPointF(2, 3), false), first);
    EXPECT_EQ(first->bounds(), QRectF(2, 3, 1, 1));
    // Shifts are matched exactly. Qt's fuzzy comparison would take 3 and 3 + 1e-12 as equal and
    // return the wrong copy.
    EXPECT_NE(polygon->polygonTranslatedBy(QPointF(2, 3 + 1e-12), true), first);

    const auto uncached = polygon->polygonTranslatedBy(QPointF(5, 5), false);
    EXPECT_NE(polygon->polygonTranslatedBy(QPointF(5, 5), false), uncached);

    // Changing the source drops its copies: the next lookup reflects the new
    // points, and a copy already handed out stays as it was.
    polygon->addPoint(QPointF(-1, 0.5));
    const auto fresh = polygon->polygonTranslatedBy(QPointF(2, 3), true);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh->numberOfPoints(), 5);
    // The new point widens the source to x -1..1 and y 0..1, and the shift by (2, 3) moves that to
    // x 1..3 and y 3..4.
    EXPECT_EQ(fresh->bounds(), QRectF(1, 3, 2, 1));
    EXPECT_EQ(first->numberOfPoints(), 4);

    polygon->translateAllPointsByX(10, 0);
    EXPECT_EQ(polygon->polygonTranslatedBy(QPointF(2, 3), true)->bounds(), QRectF(11, 3, 2, 1));

    // A copy put in by hand is kept as a copy.
    auto manual = square(100, 100, 1);
    polygon->addPolygonToCache(manual.get(), QPointF(7, 7));
    polygon->addPolygonToCache(static_cast<const VLPolygon *>(nullptr), QPointF(8, 8));
    // The entry is returned as stored, without a check that it really is the source moved by (7,
    // 7), so whoever adds one answers for its points. The null polygon above is ignored.
    const auto found = polygon->polygonTranslatedBy(QPointF(7, 7), false);
    EXPECT_NE(found, manual);
    EXPECT_EQ(found->bounds(), QRectF(100, 100, 1, 1));
}

TEST(VLPolygon, InflatedCopiesAreCachedBySinglePrecisionAmount)
{
    auto polygon = square(0, 0, 10);
    // With nothing to grow, by a zero amount or with fewer than three points, the polygon itself
    // comes back, so the result may be the source.
    EXPECT_EQ(polygon->polygonInflatedBy(0, true), polygon);
    const auto twoPoints = VLPolygon::polygonWithPoints({{0, 0}, {1, 0}});
    EXPECT_EQ(twoPoints->polygonInflatedBy(2, true), twoPoints);

    const auto grown = polygon->polygonInflatedBy(1, true);
    EXPECT_EQ(grown->bounds(), QRectF(-1, -1, 12, 12));
    // Amounts that round to the same float share one entry.
    EXPECT_EQ(polygon->polygonInflatedBy(1 + 1e-12, true), grown);
    EXPECT_NE(polygon->polygonInflatedBy(1.5, false), polygon->polygonInflatedBy(1.5, false));

    polygon->translateAllPointsByX(5, 0);
    const auto moved = polygon->polygonInflatedBy(1, true);
    EXPECT_NE(moved, grown);
    // Growing by 1 moves each side outwards: x 5..15 becomes 4..16 and y 0..10 becomes -1..11.
    EXPECT_EQ(moved->bounds(), QRectF(4, -1, 12, 12));

    // A NaN amount is found again rather than piling up entries.
    const auto nanCopy = polygon->polygonInflatedBy(kNaN, true);
    EXPECT_EQ(polygon->polygonInflatedBy(kNaN, true), nanCopy);

    // A negative amount is refused with an exception and does not shrink the polygon.
    EXPECT_EQ(raised([&] { polygon->polygonInflatedBy(-1, true); }).second,
              QStringLiteral("Can't inflate a polygon by a negative amount"));
}

TEST(VLPolygon, SimplifyRoundsThroughSinglePrecision)
{
    const auto polygon =
        VLPolygon::polygonWithPoints({{0.5, -0.5}, {2.5, 1.4}, {0.6, -0.6}, {3.2, 1.2}, {1.04999, 7.25}});
    // Duplicates are dropped after rounding, even when they are not neighbours, so the result can
    // have fewer points and different indexes from the source.
    const auto whole = polygon->polygonBySimplifyToDecimalPlaces(0);
    // Halves go away from zero; (0.6, −0.6) rounds onto (1, −1), which is
    // already there, and (3.2, 1.2) onto (3, 1), also already there.
    ASSERT_EQ(whole->numberOfPoints(), 3);
    EXPECT_TRUE(samePoint(whole->pointAtIndex(0), QPointF(1, -1)));
    EXPECT_TRUE(samePoint(whole->pointAtIndex(1), QPointF(3, 1)));
    EXPECT_TRUE(samePoint(whole->pointAtIndex(2), QPointF(1, 7)));
    EXPECT_EQ(whole->bounds(), QRectF(1, -1, 2, 8));

    const auto tenths = polygon->polygonBySimplifyToDecimalPlaces(1);
    // All five points stay distinct at one decimal, so index 4 still matches the source. 7.25 × 10
    // = 72.5 rounds to 73 and comes back as 7.3f.
    EXPECT_TRUE(samePoint(tenths->pointAtIndex(4), QPointF(1.0f, 7.3f)));
    // Coordinates come back as floats.
    EXPECT_TRUE(samePoint(tenths->pointAtIndex(3), QPointF(3.2f, 1.2f)));

    // Negative places round to the left of the decimal point: 1234 becomes 123.4, 123 and then
    // 1230, while -55 becomes -5.5, -6 and then -60.
    const auto tens = VLPolygon::polygonWithPoint(QPointF(1234, -55))->polygonBySimplifyToDecimalPlaces(-1);
    EXPECT_TRUE(samePoint(tens->pointAtIndex(0), QPointF(1230, -60)));
}

TEST(VLPolygon, ClosestPointAndSinglePrecisionDistance)
{
    const auto polygon = VLPolygon::polygonWithPoints({{3, 0}, {0, 3}, {-3, 0}, {1, 1}});
    EXPECT_TRUE(samePoint(polygon->closestPointToOrigin(QPointF(0, 0)), QPointF(1, 1)));
    // Ties keep the first.
    EXPECT_TRUE(samePoint(polygon->closestPointToOrigin(QPointF(0, -10)), QPointF(3, 0)));
    // An empty polygon answers (0, 0), which looks like a real point, so callers should check the
    // count first.
    EXPECT_TRUE(samePoint(VLPolygon::polygon()->closestPointToOrigin(QPointF(5, 5)), QPointF(0, 0)));
    EXPECT_EQ(VLPolygon::distanceBetweenA(QPointF(0, 0), QPointF(1, 1)), static_cast<double>(std::sqrt(2.0f)));
}

TEST(VLPolygon, BuiltFromFlattenedPaths)
{
    VLCGPath path;
    path.moveTo(QPointF(0, 0));
    path.lineTo(QPointF(5, 0));
    path.lineTo(QPointF(5, 5));
    path.closeSubpath();
    const auto fromCG = VLPolygon::polygonWithFlattenedCGPath(path);
    // Closing the subpath adds no point, since a polygon is closed implicitly.
    EXPECT_EQ(fromCG->elementArray(), (std::vector<QPointF>{{0, 0}, {5, 0}, {5, 5}}));

    QPainterPath bezier;
    bezier.moveTo(0, 0);
    bezier.lineTo(5, 0);
    EXPECT_EQ(VLPolygon::polygonWithFlattenedBezierPath(bezier)->numberOfPoints(), 2);

    const QString name = QStringLiteral("Non-flattened path");
    const QString reason = QStringLiteral("The path must be flattened before calling this method!");
    // One curve element is enough to make the conversion raise, even though the points before it
    // were usable.
    path.quadTo(QPointF(1, 1), QPointF(2, 0));
    EXPECT_EQ(raised([&] { VLPolygon::polygonWithFlattenedCGPath(path); }), std::make_pair(name, reason));
    bezier.cubicTo(1, 1, 2, 2, 3, 0);
    EXPECT_EQ(raised([&] { VLPolygon::polygonWithFlattenedBezierPath(bezier); }), std::make_pair(name, reason));
}

using VLPolygonErrors = geomtest::LogCapture;

// The fixture captures log output, because some bad indexes are logged and answered while others
// raise. An empty polygon logs and returns (0, 0) for a read but raises on removal.
TEST_F(VLPolygonErrors, BadIndexesRaiseOrLog)
{
    const auto empty = VLPolygon::polygon();
    EXPECT_TRUE(samePoint(empty->pointAtIndex(3), QPointF(0, 0)));
    EXPECT_EQ(count(QStringLiteral("No points in polygon - can't get point 3 - polygon appears to be empty")), 1);
    EXPECT_TRUE(log->messages().last().startsWith(QStringLiteral("Stack trace \n")));

    const auto polygon = VLPolygon::polygonWithPoints({{0, 0}, {1, 1}});
    EXPECT_EQ(raised([&] { polygon->pointAtIndex(2); }), std::make_pair(QStringLiteral("NSInvalidArgumentException"),
                                                                        QStringLiteral("Index 2 of 2 out of bounds")));
    EXPECT_EQ(raised([&] { polygon->pointAtIndex(-1); }).first, QStringLiteral("NSInvalidArgumentException"));

    // Index 2 would append to these two points, as an index equal to the count is valid. Index 3
    // leaves a gap, so the call is logged and ignored.
    polygon->insertPoint(QPointF(9, 9), 3);
    EXPECT_EQ(count(QStringLiteral("Could not insert point at index - beyond end of array")), 1);
    EXPECT_EQ(polygon->numberOfPoints(), 2);

    EXPECT_EQ(raised([&] { empty->removePointAtIndex(0); }),
              std::make_pair(QStringLiteral("NSInvalidArgumentException"), QStringLiteral("Empty polygon")));
    EXPECT_EQ(raised([&] { polygon->removePointAtIndex(2); }).first, QStringLiteral("NSRangeException"));
    // The failed removal leaves the points untouched.
    EXPECT_EQ(polygon->numberOfPoints(), 2);
}
