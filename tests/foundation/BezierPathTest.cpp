/*
 * Checks Bezier segment functions and VLBezierPath against shapes whose lengths, angles and points
 * can be worked out by hand. Paths come from polyline, editable or inline calls, pass through one
 * operation, and are read back as elements, with onCurvePoints and types flattening them into
 * comparable lists. Since onCurvePoints drops closes, tests of closed shapes also look at element
 * types or counts. The editing tests name a point by its part code, one integer that holds both
 * the element and the point within it. Moving a control point changes the path in place, while
 * trimming, reversing, deleting and offsetting return a new path. The tests share no mutable
 * state, so they can run in any order.
 */
#include "GeometryTestSupport.h"
#include "foundation/VLBezierPath.h"
#include "foundation/VLBezierSegment.h"
#include "platform/VLException.h"

#include <QPointF>
#include <QRectF>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bezierpathtest {

constexpr double kPi = 3.14159265358979323846;

using geomtest::polyline;

::testing::AssertionResult near(QPointF actual, QPointF expected, double tolerance = 1e-4)
{
    return geomtest::nearPoint(actual, expected, tolerance);
}

// The on-curve points of every element (a close gives none), for comparing
// path shapes in one line.
std::vector<QPointF> onCurvePoints(const VLBezierPath &path)
{
    std::vector<QPointF> points;
    for (const VLCGPath::Element &e : path.elements()) {
        // A curve element stores control 1, control 2 and then its end, so the on-curve point is
        // at index 2; moves and lines hold theirs at index 0.
        if (e.type == VLCGPath::AddCurveToPoint)
            points.push_back(e.points[2]);
        else if (e.type != VLCGPath::CloseSubpath)
            points.push_back(e.points[0]);
    }
    return points;
}

// Element kinds in order, closes included, which onCurvePoints leaves out. Plain ints compare and
// print directly in gtest.
std::vector<int> types(const VLBezierPath &path)
{
    std::vector<int> result;
    for (const VLCGPath::Element &e : path.elements())
        result.push_back(e.type);
    return result;
}

void expectPoints(const VLBezierPath &path, std::vector<QPointF> expected, double tolerance = 1e-4)
{
    const std::vector<QPointF> actual = onCurvePoints(path);
    // The sizes must match before the loop indexes both lists. A fatal failure here leaves this
    // helper, not the calling test, which carries on with its next check.
    ASSERT_EQ(actual.size(), expected.size()) << path.description().toStdString();
    for (size_t i = 0; i < actual.size(); ++i)
        EXPECT_TRUE(near(actual[i], expected[i], tolerance)) << "point " << i;
}

// A quarter circle of radius 100 about the origin, from (100, 0) to (0, 100).
VLBezierSegment quarterCircle()
{
    // 100 times 4/3 * (sqrt(2) - 1), the usual handle length with which one cubic approximates a
    // quarter circle of radius 100.
    const double k = 55.228474983;
    return {QPointF(100, 0), QPointF(100, k), QPointF(k, 100), QPointF(0, 100)};
}

// --- Segment functions -----------------------------------------------------------------

TEST(BezierSegment, LengthOfStraightAndCurvedSegments)
{
    // Evenly spaced control points on one line: chord and control polygon are both 3 long, so the
    // answer has no approximation error.
    EXPECT_FLOAT_EQ(lengthOfBezier({QPointF(0, 0), QPointF(1, 0), QPointF(2, 0), QPointF(3, 0)}, 0.1f), 3.0f);
    // A quarter of the circumference 2 * pi * 100, about 157.08.
    EXPECT_NEAR(lengthOfBezier(quarterCircle(), 0.1f), 50 * kPi, 0.1);
    // Error bounds that can never be met still give an answer.
    EXPECT_NEAR(lengthOfBezier(quarterCircle(), -1.0f), 50 * kPi, 0.1);
    // All four points coincide, so the length must come out as zero and not as NaN.
    EXPECT_FLOAT_EQ(lengthOfBezier({QPointF(2, 2), QPointF(2, 2), QPointF(2, 2), QPointF(2, 2)}, 0.1f), 0.0f);
}

TEST(BezierSegment, SubdivideAtParameterAndAtLength)
{
    VLBezierSegment first;
    VLBezierSegment second;
    const VLBezierSegment arc = quarterCircle();
    subdivideBezierAtT(arc, first, second, 0.5f);
    EXPECT_TRUE(near(first.startPoint, arc.startPoint));
    EXPECT_TRUE(near(second.endPoint, arc.endPoint));
    EXPECT_TRUE(near(first.endPoint, second.startPoint));
    // The middle of a symmetric quarter circle lies on the diagonal at radius 100.
    EXPECT_NEAR(first.endPoint.x(), first.endPoint.y(), 1e-4);
    // At t = 0.5 each coordinate is (100 + 3 * 100 + 3 * 55.228) / 8, about 70.71, which puts the
    // point at radius 100.
    EXPECT_NEAR(std::hypot(first.endPoint.x(), first.endPoint.y()), 100, 0.05);

    const float total = lengthOfBezier(arc, 0.01f);
    // With a total near 157.08, the targets fall close to the start, at the middle and close to
    // the end of the arc.
    for (float target : {10.0f, 78.5f, 150.0f}) {
        subdivideBezierAtLength(arc, first, second, target, 0.1f);
        EXPECT_NEAR(lengthOfBezier(first, 0.01f), target, 0.1) << target;
        // The allowance is wider than for the first part because the error in the total adds to
        // the error of the cut.
        EXPECT_NEAR(lengthOfBezier(second, 0.01f), total - target, 0.15) << target;
    }
    // Beyond the segment the bisection runs out at its end instead of looping.
    subdivideBezierAtLength(arc, first, second, 1000.0f, 0.1f);
    // 1000 is far past the arc's 157, so the first part ends up as the whole arc.
    EXPECT_TRUE(near(first.endPoint, arc.endPoint, 1e-3));
}

TEST(BezierSegment, PartCodesAndPointHelpers)
{
    // The values fit code = (element + 1) * 4 + point index: 9 is element 1, point 1; 10 is
    // element 1, point 2; 12 is element 2, point 0. The code -1, which hit testing returns for a
    // miss, rounds down to element -2, so it can't be mistaken for a real element.
    EXPECT_EQ(elementIndexForPartcode(9), 1);
    EXPECT_EQ(arrayIndexForPartcode(9), 1);
    EXPECT_EQ(partcodeForElementControlPoint(1, 2), 10);
    EXPECT_EQ(partcodeForElement(2), 12);
    EXPECT_EQ(elementIndexForPartcode(-1), -2);

    // The line runs on past the two points that define it: the foot (5, 0) lies well beyond (1, 0)
    // and is not clamped.
    EXPECT_TRUE(near(NearestPointOnLine(QPointF(5, 5), QPointF(0, 0), QPointF(1, 0)), QPointF(5, 0)));
    // Two equal points give no direction, so the answer is that point instead of a division by
    // zero.
    EXPECT_TRUE(near(NearestPointOnLine(QPointF(5, 5), QPointF(1, 1), QPointF(1, 1)), QPointF(1, 1)));
    // The slope is an angle in radians, not rise over run, which lets a vertical line have a
    // finite value.
    EXPECT_FLOAT_EQ(lineSlope(QPointF(0, 0), QPointF(0, 5)), static_cast<float>(kPi / 2));
    EXPECT_FLOAT_EQ(LineLength(QPointF(0, 0), QPointF(3, 4)), 5.0f);
    // Distance 5 from the first point to the second, over 10 from the second to the third. In the
    // next check the divisor is zero and the result is 0, not infinity.
    EXPECT_FLOAT_EQ(RelPoint(QPointF(0, 0), QPointF(3, 4), QPointF(3, 14)), 0.5f);
    EXPECT_FLOAT_EQ(RelPoint(QPointF(0, 0), QPointF(3, 4), QPointF(3, 4)), 0.0f);
    // The corners may come in any order: x spans 2 to 5 and y spans 1 to 7, giving a positive
    // width of 3 and height of 6.
    EXPECT_EQ(NSRectFromTwoPoints(QPointF(5, 1), QPointF(2, 7)), QRectF(2, 1, 3, 6));
    EXPECT_TRUE(near(Interpolate(QPointF(0, 10), QPointF(10, 20), 0.25f), QPointF(2.5, 12.5)));
}

// --- Measuring and trimming --------------------------------------------------------------

TEST(BezierPathMeasure, LengthFirstPointAndStartSlope)
{
    EXPECT_FLOAT_EQ(polyline({{0, 0}, {3, 4}}).length(), 5.0f);
    // The closing line counts: 3 + 4, plus 5 back to the start.
    EXPECT_FLOAT_EQ(polyline({{0, 0}, {3, 0}, {3, 4}}, true).length(), 12.0f);
    // Moves add nothing; subpaths are summed.
    VLBezierPath two = polyline({{0, 0}, {3, 4}});
    two.moveToPoint(QPointF(100, 100));
    two.lineToPoint(QPointF(100, 110));
    // 5 for the first subpath and 10 for the second; the jump from (3, 4) to (100, 100) is not
    // drawn and not counted.
    EXPECT_FLOAT_EQ(two.length(), 15.0f);
    EXPECT_FLOAT_EQ(VLBezierPath().length(), 0.0f);

    EXPECT_TRUE(near(two.firstPoint(), QPointF(0, 0)));
    // An empty path answers with a default point instead of throwing, unlike element access out of
    // range.
    EXPECT_TRUE(near(VLBezierPath().firstPoint(), QPointF()));
    EXPECT_FLOAT_EQ(polyline({{0, 0}, {0, 5}}).slopeStartingPath(), static_cast<float>(kPi / 2));
    // A lone point has no direction, and its slope is reported as 0.
    EXPECT_FLOAT_EQ(polyline({{7, 7}}).slopeStartingPath(), 0.0f);
    VLBezierPath curve;
    curve.moveToPoint(QPointF(0, 0));
    // The end point comes first in this call, then the two control points, whereas an element
    // stores the end last.
    curve.curveToPoint(QPointF(10, 10), QPointF(0, -3), QPointF(10, 0));
    EXPECT_FLOAT_EQ(curve.slopeStartingPath(), static_cast<float>(-kPi / 2)); // towards control point 1
}

TEST(BezierPathMeasure, TrimmingStraightLines)
{
    const VLBezierPath line = polyline({{0, 0}, {10, 0}});
    struct Case
    {
        const char *name;
        VLBezierPath result;
        // Expected on-curve points; an empty list means the result must have no points.
        std::vector<QPointF> points;
    };
    // Trimming from a length drops what lies before it, trimming to a length drops what lies after
    // it, and trimming start and end takes a piece off both: 2 and 3 off a line of 10 leave x from
    // 2 to 7. Cuts at or before 0 keep the whole line when trimming from there. Cuts at or past
    // the full length leave just the start point. In the boundary case the cut of 4 falls on the
    // corner, so the result starts at (4, 0) with no zero-length piece before it.
    const Case cases[] = {
        {"from 2", line.bezierPathByTrimmingFromLength(2), {{2, 0}, {10, 0}}},
        {"to 2", line.bezierPathByTrimmingToLength(2), {{0, 0}, {2, 0}}},
        {"start 2 end 3", line.bezierPathByTrimmingStart(2, 3), {{2, 0}, {7, 0}}},
        {"from 0", line.bezierPathByTrimmingFromLength(0), {{0, 0}, {10, 0}}},
        {"from -4", line.bezierPathByTrimmingFromLength(-4), {{0, 0}, {10, 0}}},
        {"to 10", line.bezierPathByTrimmingToLength(10), {{0, 0}, {10, 0}}},
        {"to 12", line.bezierPathByTrimmingToLength(12), {{0, 0}, {10, 0}}},
        {"from 15", line.bezierPathByTrimmingFromLength(15), {{0, 0}}},
        {"from 10", line.bezierPathByTrimmingFromLength(10), {{0, 0}}},
        // A negative length never cuts backwards beyond the start.
        {"to -3", line.bezierPathByTrimmingToLength(-3), {{0, 0}, {0, 0}}},
        {"boundary", polyline({{0, 0}, {4, 0}, {4, 3}}).bezierPathByTrimmingFromLength(4), {{4, 0}, {4, 3}}},
        {"second subpath",
         [] {
             // The first subpath uses up 4 of the 6 and the move costs nothing, so the cut falls 2
             // into the second subpath, at (2, 10).
             VLBezierPath p = polyline({{0, 0}, {4, 0}});
             p.moveToPoint(QPointF(0, 10));
             p.lineToPoint(QPointF(10, 10));
             return p.bezierPathByTrimmingFromLength(6);
         }(),
         {{2, 10}, {10, 10}}},
        {"empty", VLBezierPath().bezierPathByTrimmingFromLength(3), {}},
        {"empty to", VLBezierPath().bezierPathByTrimmingToLength(3), {}},
        {"empty both", VLBezierPath().bezierPathByTrimmingStart(1, 1), {}},
        // No length, or a lone point: the point survives every cut.
        {"zero length both", polyline({{5, 5}, {5, 5}}).bezierPathByTrimmingStart(1, 1), {{5, 5}}},
        {"lone point from", polyline({{5, 5}}).bezierPathByTrimmingFromLength(1), {{5, 5}}},
        {"lone point to", polyline({{5, 5}}).bezierPathByTrimmingToLength(1), {{5, 5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectPoints(c.result, c.points);
        // front() must not be called on an empty list. Any other result has to open with a move,
        // since lines and curves need a current point.
        if (!c.result.isEmpty()) {
            EXPECT_EQ(c.result.elements().front().type, VLCGPath::MoveToPoint);
        }
    }
    EXPECT_EQ(line.bezierPathByTrimmingFromLength(15).slopeStartingPath(), 0.0f);
    // Cutting nothing off gives back an equal path, by the path's own comparison and not just by
    // its points.
    EXPECT_EQ(line.bezierPathByTrimmingFromLength(0), line);
}

TEST(BezierPathMeasure, TrimmingCurvesKeepsLengthAndContinuity)
{
    VLBezierPath path;
    path.moveToPoint(QPointF(0, 0));
    // An S shape, with its handles on opposite sides of the x axis. It is at least as long as its
    // chord of 100, so all three cuts below land inside the curve and not on the line after it.
    path.curveToPoint(QPointF(100, 0), QPointF(30, 60), QPointF(70, -60));
    path.lineToPoint(QPointF(100, 50));
    const float total = path.length();
    for (float cut : {5.0f, 40.0f, 90.0f}) {
        SCOPED_TRACE(cut);
        const VLBezierPath head = path.bezierPathByTrimmingToLength(cut);
        const VLBezierPath tail = path.bezierPathByTrimmingFromLength(cut);
        EXPECT_NEAR(head.length(), cut, 0.25);
        EXPECT_NEAR(tail.length(), total - cut, 0.25);
        // Head and tail are cut in separate calls, yet they must meet at the same place. The
        // tolerances allow for the cut being found by approximation.
        EXPECT_TRUE(near(head.currentPoint(), tail.firstPoint(), 0.3));
        EXPECT_TRUE(near(tail.currentPoint(), QPointF(100, 50)));
    }
}

TEST(BezierPathMeasure, TrimmingAClosedShapeDoesNotRedrawTheCutPiece)
{
    const VLBezierPath square = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    const VLBezierPath tail = square.bezierPathByTrimmingFromLength(2);
    EXPECT_FLOAT_EQ(tail.length(), 38.0f);
    // The closing side is written out as a line to (0, 0). A close would instead run back to the
    // new start (2, 0) and draw the removed piece again, making the length 40 and not 38.
    expectPoints(tail, {{2, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    EXPECT_NE(types(tail).back(), VLCGPath::CloseSubpath);

    // A closed subpath wholly past the cut stays closed.
    VLBezierPath two = polyline({{0, 0}, {5, 0}});
    two.appendBezierPath(square);
    const VLBezierPath rest = two.bezierPathByTrimmingFromLength(4.5f);
    // The untouched square keeps its close, but its closing side is also an explicit line to (0,
    // 0). The close then adds no length: 0.5 left of the first line plus 40 gives 40.5.
    expectPoints(rest, {{4.5, 0}, {5, 0}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    EXPECT_EQ(types(rest).back(), VLCGPath::CloseSubpath);
    EXPECT_FLOAT_EQ(rest.length(), 40.5f);
    // Cut inside the square, the rest of it is open again.
    const VLBezierPath inside = two.bezierPathByTrimmingFromLength(5.5f);
    EXPECT_NE(types(inside).back(), VLCGPath::CloseSubpath);
    // The first line takes 5 of the 5.5, so 0.5 is cut from the square's 40.
    EXPECT_FLOAT_EQ(inside.length(), 39.5f);
}

TEST(BezierPathMeasure, ReversingRemovingAndConverting)
{
    VLBezierPath path;
    path.moveToPoint(QPointF(0, 0));
    path.curveToPoint(QPointF(10, 0), QPointF(1, 5), QPointF(9, 5));
    path.lineToPoint(QPointF(10, 10));
    path.moveToPoint(QPointF(20, 0));
    path.lineToPoint(QPointF(30, 0));
    path.lineToPoint(QPointF(30, 10));
    path.closePath();
    path.setLineWidth(3);

    const VLBezierPath reversed = path.bezierPathByReversingPath();
    // The last subpath comes first; a closed one keeps its start and walks
    // the closing line first.
    expectPoints(reversed, {{20, 0}, {30, 10}, {30, 0}, {20, 0}, {10, 10}, {10, 0}, {0, 0}});
    // One more than the original seven: the closing line becomes a real line ahead of the close.
    // The ring fills elements 0 to 4, and the open subpath fills 5 to 7.
    ASSERT_EQ(reversed.elementCount(), 8);
    EXPECT_EQ(reversed.elements()[4].type, VLCGPath::CloseSubpath);
    EXPECT_EQ(reversed.elements()[7].type, VLCGPath::AddCurveToPoint);
    // Walking a curve backwards swaps its two control points.
    EXPECT_TRUE(near(reversed.elements()[7].points[0], QPointF(9, 5)));
    EXPECT_TRUE(near(reversed.elements()[7].points[1], QPointF(1, 5)));
    EXPECT_EQ(reversed.lineWidth(), 3);
    EXPECT_FLOAT_EQ(reversed.length(), path.length());

    EXPECT_EQ(path.bezierPathByRemovingTrailingElements(0), path);
    // Four of the seven elements go, which leaves exactly the first subpath. Counts past the size
    // empty the path, and negative counts remove nothing.
    EXPECT_EQ(path.bezierPathByRemovingTrailingElements(4).elementCount(), 3);
    EXPECT_EQ(path.bezierPathByRemovingTrailingElements(4).lineWidth(), 3);
    EXPECT_TRUE(path.bezierPathByRemovingTrailingElements(99).isEmpty());
    EXPECT_EQ(path.bezierPathByRemovingTrailingElements(-2), path);

    // Core Graphics stand-in round trip; a quadratic becomes the equal cubic.
    EXPECT_EQ(VLBezierPath::bezierPathWithCGPath(path.cgPath()).elements().size(), path.elements().size());
    VLCGPath quadratic;
    quadratic.moveTo(QPointF(0, 0));
    quadratic.quadTo(QPointF(3, 3), QPointF(6, 0));
    const VLBezierPath cubic = VLBezierPath::bezierPathWithCGPath(quadratic);
    ASSERT_EQ(cubic.elementCount(), 2);
    // Each cubic handle lies two thirds of the way from an end to the quadratic's control point:
    // (0, 0) towards (3, 3) gives (2, 2), and (6, 0) towards (3, 3) gives (4, 2).
    EXPECT_TRUE(near(cubic.elements()[1].points[0], QPointF(2, 2)));
    EXPECT_TRUE(near(cubic.elements()[1].points[1], QPointF(4, 2)));
    EXPECT_TRUE(near(cubic.elements()[1].points[2], QPointF(6, 0)));
}

TEST(BezierPathMeasure, ElementAccessOutOfRangeThrows)
{
    const VLBezierPath line = polyline({{0, 0}, {10, 0}});
    // The line has elements 0 and 1, so index 2 is one past the end. Code -1 resolves to an
    // element before the start, and the last code asks for the third point of a line element,
    // which has one.
    EXPECT_THROW(line.elementAtIndex(2), VLException);
    EXPECT_THROW(line.controlPointForPartcode(-1), VLException);
    EXPECT_THROW(line.controlPointForPartcode(partcodeForElementControlPoint(1, 2)), VLException);
}

// --- Editing by part code ----------------------------------------------------------------

// Move, curve, curve, line: the fixture of the editing tests.
VLBezierPath editable()
{
    // The on-curve points sit on the x axis at 0, 10, 20 and 30. The handles (8, 5) and (12, -5)
    // lie opposite each other about the joint (10, 0), so the path is smooth there until a test
    // moves one. Part codes are 4 for the start, 8 to 10 and 12 to 14 for the curves, and 16 for
    // the line.
    VLBezierPath path;
    path.moveToPoint(QPointF(0, 0));
    path.curveToPoint(QPointF(10, 0), QPointF(2, 5), QPointF(8, 5));
    path.curveToPoint(QPointF(20, 0), QPointF(12, -5), QPointF(18, -5));
    path.lineToPoint(QPointF(30, 0));
    return path;
}

TEST(BezierPathEditing, PartcodeHitTesting)
{
    const VLBezierPath path = editable();
    struct Case
    {
        QPointF point;
        int partcode;
    };
    // A joint is reported as the end of the curve that arrives there, as with (10, 0.5). The point
    // (15, 0) is 5 away from the nearest path points, too far for a size of 2.
    const Case cases[] = {
        {{2.5, 4.5}, partcodeForElementControlPoint(1, 0)},
        {{8, 5}, partcodeForElementControlPoint(1, 1)},
        {{10, 0.5}, partcodeForElementControlPoint(1, 2)},
        {{0, 0}, partcodeForElement(0)},
        {{18, -5}, partcodeForElementControlPoint(2, 1)},
        {{30, 0}, partcodeForElement(3)},
        {{15, 0}, -1},
        {{100, 100}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(path.partcodeHitByPoint(c.point, 2), c.partcode) << c.point.x() << "," << c.point.y();
    // Searching after element 1 no longer sees the first curve's controls.
    EXPECT_EQ(path.partcodeHitByPoint(QPointF(2, 5), 2, 1), -1);
    // A path that is just one move reports no hit even for an exact match, unlike element 0 of the
    // longer path above.
    EXPECT_EQ(polyline({{0, 0}}).partcodeHitByPoint(QPointF(0, 0), 2), -1);

    const QPointF array[] = {{0, 0}, {10, 10}};
    // The size 2 is the full width of a box centred on the candidate, not a radius: an offset of
    // 0.9 on both axes is inside, although its distance is about 1.27, and an offset of 1.1 on one
    // axis is outside.
    EXPECT_EQ(VLBezierPath::point(QPointF(10.9, 9.1), array, 2, 2), 1);
    EXPECT_EQ(VLBezierPath::point(QPointF(11.1, 10), array, 2, 2), VLBezierPath::NotFound);
}

TEST(BezierPathEditing, MovingCurveEndPointsCarriesTheirHandles)
{
    VLBezierPath path = editable();
    // The three flags turn on, in order, colinear handles, equal handle distances and angle
    // snapping. With all of them off, the joint's shift of (0, 3) is added to the handles on
    // either side: (8, 5) becomes (8, 8) and (12, -5) becomes (12, -2).
    path.moveControlPointPartcode(partcodeForElementControlPoint(1, 2), QPointF(10, 3), false, false, false);
    EXPECT_TRUE(near(path.elements()[1].points[2], QPointF(10, 3)));
    EXPECT_TRUE(near(path.elements()[1].points[1], QPointF(8, 8)));
    EXPECT_TRUE(near(path.elements()[2].points[0], QPointF(12, -2)));
    EXPECT_TRUE(near(path.elements()[1].points[0], QPointF(2, 5))); // the far handle stays

    // A line point drags the following curve's first handle along.
    path = editable();
    path.moveControlPointPartcode(partcodeForElement(0), QPointF(-1, 1), false, false, false);
    EXPECT_TRUE(near(path.elements()[0].points[0], QPointF(-1, 1)));
    // The start moved by (-1, 1), and so did the handle at (2, 5).
    EXPECT_TRUE(near(path.elements()[1].points[0], QPointF(1, 6)));
}

TEST(BezierPathEditing, ColinearAndCoradialHandles)
{
    // Second handle of curve 1 moved: the next curve's first handle turns to
    // stay on the line through the joint, at its own or at the same distance.
    VLBezierPath path = editable();
    path.moveControlPointPartcode(partcodeForElementControlPoint(1, 1), QPointF(6, 0), true, false, false);
    EXPECT_TRUE(near(path.elements()[1].points[1], QPointF(6, 0)));
    // Distance from the joint (10, 0) to the handle at (12, -5), about 5.39. The first case keeps
    // this distance and changes the direction alone.
    const double oldDistance = std::hypot(2.0, 5.0);
    EXPECT_TRUE(near(path.elements()[2].points[0], QPointF(10 + oldDistance, 0), 1e-4));

    path = editable();
    path.moveControlPointPartcode(partcodeForElementControlPoint(1, 1), QPointF(7, 0), true, true, false);
    // The moved handle is 3 to the left of the joint, so with equal distances the other one lands
    // 3 to the right.
    EXPECT_TRUE(near(path.elements()[2].points[0], QPointF(13, 0), 1e-4));

    // First handle of curve 2: the previous curve's second handle mirrors it.
    path = editable();
    path.moveControlPointPartcode(partcodeForElementControlPoint(2, 0), QPointF(10, -4), true, true, false);
    EXPECT_TRUE(near(path.elements()[1].points[1], QPointF(10, 4), 1e-4));
}

TEST(BezierPathEditing, ConstrainedMovesSnapToFifteenDegrees)
{
    struct Case
    {
        QPointF requested;
        double expectedDegrees;
    };
    // The line point turns about the previous on-curve point (20, 0); on either
    // side of the axis the nearest multiple of 15 degrees wins.
    const Case cases[] = {{{30, 1}, 0}, {{30, 3}, 15}, {{30, -2}, -15}, {{30, -1}, 0}, {{20, 10}, 90}};
    for (const Case &c : cases) {
        VLBezierPath path = editable();
        path.moveControlPointPartcode(partcodeForElement(3), c.requested, false, false, true);
        const QPointF moved = path.elements()[3].points[0];
        const QPointF v = c.requested - QPointF(20, 0);
        // Snapping changes the angle and keeps the requested distance, so the expected point lies
        // on a circle of this radius about (20, 0).
        const double radius = std::hypot(v.x(), v.y());
        const double a = c.expectedDegrees * kPi / 180;
        EXPECT_TRUE(near(moved, QPointF(20 + radius * std::cos(a), radius * std::sin(a)), 1e-4)) << c.expectedDegrees;
    }
}

TEST(BezierPathEditing, MovingTheStartOfAClosedSubpathMovesItsEnd)
{
    // Element 3 is an explicit line back to the start and element 4 is the close. Both copies of
    // the start point have to move together, or a gap would open between them.
    VLBezierPath ring = polyline({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, true);
    ring.moveControlPointPartcode(partcodeForElement(0), QPointF(-2, -2), false, false, true);
    EXPECT_TRUE(near(ring.elements()[0].points[0], QPointF(-2, -2)));
    EXPECT_TRUE(near(ring.elements()[3].points[0], QPointF(-2, -2)));
    // A close is never moved.
    const VLBezierPath before = ring;
    ring.moveControlPointPartcode(partcodeForElement(4), QPointF(50, 50), false, false, false);
    EXPECT_EQ(ring, before);
}

TEST(BezierPathEditing, DeletingPoints)
{
    const VLBezierPath path = editable();
    // Control points and invalid codes leave the path as it was.
    EXPECT_EQ(path.deleteControlPointForPartcode(partcodeForElementControlPoint(1, 0)), path);
    EXPECT_EQ(path.deleteControlPointForPartcode(-1), path);
    EXPECT_EQ(path.deleteControlPointForPartcode(partcodeForElement(40)), path);

    // The curve after a removed curve takes the removed one's first handle.
    const VLBezierPath withoutJoint = path.deleteControlPointForPartcode(partcodeForElementControlPoint(1, 2));
    ASSERT_EQ(withoutJoint.elementCount(), 3);
    // The joined curve keeps the handle at each of its outer ends, (2, 5) and (18, -5), and so its
    // direction there.
    EXPECT_TRUE(near(withoutJoint.elements()[1].points[0], QPointF(2, 5)));
    EXPECT_TRUE(near(withoutJoint.elements()[1].points[1], QPointF(18, -5)));
    EXPECT_TRUE(near(withoutJoint.elements()[1].points[2], QPointF(20, 0)));

    // Removing the first point makes the next element the start.
    const VLBezierPath withoutStart = path.deleteControlPointForPartcode(partcodeForElement(0));
    // The first curve turns into a move to its end point (10, 0), and its handles are dropped.
    EXPECT_EQ(types(withoutStart),
              (std::vector<int>{VLCGPath::MoveToPoint, VLCGPath::AddCurveToPoint, VLCGPath::AddLineToPoint}));
    EXPECT_TRUE(near(withoutStart.firstPoint(), QPointF(10, 0)));
}

TEST(BezierPathEditing, ElementBoundsAndSubpaths)
{
    VLBezierPath path = polyline({{5, 5}, {10, 5}, {10, 10}});
    path.moveToPoint(QPointF(20, 20));
    path.lineToPoint(QPointF(30, 20));
    path.lineToPoint(QPointF(30, 30));
    path.closePath();

    // A move yields an empty box at the origin, not at its own point (5, 5).
    EXPECT_EQ(path.boundingBoxForElement(0), QRectF(0, 0, 0, 0));
    // A vertical line gives a box of zero width, and the hit test below still has to find it once
    // a tolerance is added.
    EXPECT_EQ(path.boundingBoxForElement(2), QRectF(10, 5, 0, 5));
    EXPECT_EQ(path.boundingBoxForElement(6), QRectF(20, 20, 10, 10)); // close: back to (20, 20)
    // The box spans the control points, not the drawn curve: it is 5 high, while the curve itself
    // peaks at y = 3.75.
    EXPECT_EQ(editable().boundingBoxForElement(1), QRectF(0, 0, 10, 5));

    EXPECT_EQ(path.elementBoundsContainsPoint(QPointF(10.5, 7), 1), 2);
    EXPECT_EQ(path.elementBoundsContainsPoint(QPointF(25, 25), 0), 6);
    // Moves have no extent: nothing near the origin is hit.
    EXPECT_EQ(path.elementBoundsContainsPoint(QPointF(0.5, 0.5), 1), -1);
    EXPECT_EQ(VLBezierPath().elementBoundsContainsPoint(QPointF(), 1), -1);

    // The first subpath covers elements 0 to 2, the second 3 to 6 with its close. An invalid index
    // comes back as -1.
    EXPECT_EQ(path.subpathStartingElementForElement(2), 0);
    EXPECT_EQ(path.subpathStartingElementForElement(5), 3);
    EXPECT_EQ(path.subpathStartingElementForElement(-1), -1);
    EXPECT_EQ(path.subpathEndingElementForElement(0), 2);
    EXPECT_EQ(path.subpathEndingElementForElement(3), 6);
    // The open first subpath is not closed by the close of the second.
    EXPECT_FALSE(path.subpathContainingElementIsClosed(1));
    EXPECT_TRUE(path.subpathContainingElementIsClosed(4));
    // Ending on the start point counts as closed even with no close element.
    EXPECT_TRUE(polyline({{0, 0}, {5, 0}, {0, 0}}).subpathContainingElementIsClosed(1));

    EXPECT_TRUE(near(path._endPointForSegment(6), QPointF(20, 20)));
    // This is the point from which an element starts, here the end of element 1. The first element
    // has nothing before it and gives its own point.
    EXPECT_TRUE(near(path.currentpointForSegment(2), QPointF(10, 5)));
    EXPECT_TRUE(near(path.currentpointForSegment(0), QPointF(5, 5)));
    // Written as try and catch because the exception's name and reason are checked too. Element 3
    // is the move that directly follows the close at element 2, and that is the case that throws.
    try {
        VLBezierPath afterClose = polyline({{0, 0}, {5, 0}}, true);
        afterClose.appendBezierPath(polyline({{9, 9}, {9, 12}}));
        afterClose.currentpointForSegment(3);
        FAIL() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), QStringLiteral("NSInternalInconsistencyException"));
        EXPECT_EQ(e.reason(), QStringLiteral("Segment 3 has no currentpoint"));
    }
}

TEST(BezierPathEditing, StraightHitsAndPositions)
{
    VLBezierPath path = polyline({{0, 0}, {10, 0}, {10, 10}});
    path.setLineWidth(2);
    float position = -1;
    float fit = -1;
    // A line width of 2 and a tolerance of 1 accept a point 1.5 from the line and refuse one 2.5
    // away. The position is the fraction along the line, 4 / 10, and the fit is the squared
    // distance, 1.5 * 1.5.
    EXPECT_TRUE(path._straightLineHit(QPointF(0, 0), QPointF(10, 0), QPointF(4, 1.5), &position, 1, &fit));
    EXPECT_FLOAT_EQ(position, 0.4f);
    EXPECT_FLOAT_EQ(fit, 2.25f);
    EXPECT_FALSE(path._straightLineHit(QPointF(0, 0), QPointF(10, 0), QPointF(4, 2.5), &position, 1));
    EXPECT_FALSE(path._straightLineHit(QPointF(0, 0), QPointF(10, 0), QPointF(12, 0), &position, 1));
    // Without somewhere to store the position there is no hit, even for a point exactly on the
    // line.
    EXPECT_FALSE(path._straightLineHit(QPointF(0, 0), QPointF(10, 0), QPointF(4, 0), nullptr, 1));
    // A segment without length is hit like a point, with no NaN position.
    EXPECT_TRUE(path._straightLineHit(QPointF(3, 3), QPointF(3, 3), QPointF(3.5, 3), &position, 1, &fit));
    EXPECT_FLOAT_EQ(position, 0.0f);
    EXPECT_FALSE(path._straightLineHit(QPointF(3, 3), QPointF(3, 3), QPointF(9, 3), &position, 1));

    EXPECT_EQ(path._segmentHitByPoint(QPointF(10.5, 6), &position, 5), 2);
    // Positions run from 0 to 1 over the whole path: 5 of 20 is 0.25 and 15 of 20 is 0.75. A miss
    // gives -1, while an empty path gives 0.5.
    EXPECT_FLOAT_EQ(path.getPositionForPoint(QPointF(5, 0)), 0.25f);
    EXPECT_FLOAT_EQ(path.getPositionForPoint(QPointF(10, 5)), 0.75f);
    EXPECT_FLOAT_EQ(path.getPositionForPoint(QPointF(50, 50)), -1.0f);
    EXPECT_FLOAT_EQ(VLBezierPath().getPositionForPoint(QPointF()), 0.5f);
}

TEST(BezierPathEditing, Simplifying)
{
    // A single point can't be simplified, so there is no value at all.
    EXPECT_FALSE(polyline({{0, 0}}).bezierPathBySimplifyingWithTolerance(1).has_value());
    const auto simple =
        polyline({{0, 0}, {5, 0.1}, {10, 0}, {10, 5}, {10.1, 10}, {10, 20}}).bezierPathBySimplifyingWithTolerance(1);
    ASSERT_TRUE(simple.has_value());
    // The points off by 0.1 are within the tolerance of 1 and vanish. The corner (10, 0) is about
    // 8.9 from the line joining the ends, so it stays.
    expectPoints(*simple, {{0, 0}, {10, 0}, {10, 20}});
    // A closed loop (first point equal to the last) keeps its far corner.
    const auto loop = polyline({{0, 0}, {10, 0}, {0, 0}}).bezierPathBySimplifyingWithTolerance(1);
    // The line between first and last point has no length here, so (10, 0) must be judged by its
    // distance of 10 from that shared point.
    expectPoints(*loop, {{0, 0}, {10, 0}, {0, 0}});
}

TEST(BezierPathEditing, OffsetOutline)
{
    // Remembered now and compared near the end, because this default is shared by the whole
    // process.
    const double flatness = VLBezierPath::defaultFlatness();
    const VLBezierPath straight = polyline({{0, 0}, {10, 0}, {20, 0}});
    // For travel towards +x, a positive offset shifts the path towards -y. The flag makes no
    // difference on a straight line, as the comparison below shows.
    const VLBezierPath offset = straight.bezierPathOffsetVerticallyBy(2, true);
    for (QPointF p : onCurvePoints(offset))
        EXPECT_DOUBLE_EQ(p.y(), -2);
    EXPECT_TRUE(near(offset.firstPoint(), QPointF(0, -2)));
    EXPECT_TRUE(near(offset.currentPoint(), QPointF(20, -2)));
    EXPECT_EQ(straight.bezierPathOffsetVerticallyBy(2, false), offset);

    VLBezierPath curve;
    curve.moveToPoint(QPointF(0, 0));
    curve.curveToPoint(QPointF(100, 0), QPointF(30, 40), QPointF(70, 40));
    const VLBezierPath outline = curve.bezierPathOffsetVerticallyBy(-5, false);
    // A bare move and curve would be 2 elements; more than 3 shows that the curve was split into
    // several chords.
    EXPECT_GT(outline.elementCount(), 3);
    // Each draw point stands off its base point at right angles to the
    // direction of travel: at the end the curve heads down-right along
    // (30, -40), so the point sits 5 along (0.8, 0.6), give or take the
    // flattening's last chord.
    const QPointF end = outline.currentPoint();
    // The distance is held tightly, since it doesn't depend on how the curve was flattened; the
    // direction does, hence the looser check after it.
    EXPECT_NEAR(std::hypot(end.x() - 100, end.y()), 5, 1e-3);
    EXPECT_TRUE(near(end, QPointF(104, 3), 0.15));
    // The first point is shifted along y alone, from 0 to 5, although the curve sets out along
    // (30, 40).
    EXPECT_TRUE(near(outline.firstPoint(), QPointF(0, 5)));
    // The offset flattens on its own; the process-wide default is untouched.
    EXPECT_EQ(VLBezierPath::defaultFlatness(), flatness);
    EXPECT_TRUE(VLBezierPath().bezierPathOffsetVerticallyBy(3, false).isEmpty());
    // No offset: the flattened line itself (the flatness 0.5 / 0 is infinite,
    // so each curve is one chord), nothing divided by zero.
    const VLBezierPath same = curve.bezierPathOffsetVerticallyBy(0, false);
    for (QPointF p : onCurvePoints(same))
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
    EXPECT_TRUE(near(same.firstPoint(), QPointF(0, 0)));
    EXPECT_TRUE(near(same.currentPoint(), QPointF(100, 0)));
}

TEST(BezierPathEditing, MirroredPoints)
{
    EXPECT_TRUE(near(VLBezierPath::colinearPointForPoint(QPointF(3, 4), QPointF(0, 0)), QPointF(-3, -4), 1e-5));
    // With a given radius, the mirrored point lies at that distance: (3, 4) is 5 from the centre,
    // so 10 doubles the opposite offset to (-6, -8).
    EXPECT_TRUE(near(VLBezierPath::colinearPointForPoint(QPointF(3, 4), QPointF(0, 0), 10), QPointF(-6, -8), 1e-5));
    // 9 + 16, with no square root taken.
    EXPECT_FLOAT_EQ(VLBezierPath::distSquared(QPointF(1, 1), QPointF(4, 5)), 25.0f);
}

} // namespace bezierpathtest
