/*
 * GoogleTest cases that build small paths with hand-computable geometry and check how they are
 * converted, flattened, crossed by a line and hit-tested. Short helpers make lists of path
 * elements, and the same two shapes, a unit square and an arch, are reused so that expected
 * numbers can be derived from their formulas. Element lists are either extracted from a path
 * object or written by hand, then passed to the flattening or intersection functions, and some are
 * applied back to a new path to check the round trip. The tests share no mutable state, so they
 * can run in any order.
 */
#include "GeometryTestSupport.h"

#include "foundation/CGPathIntersection.h"
#include "foundation/VLBezierPath.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPathElement.h"
#include "foundation/VLPolygon.h"

#include <QPainterPath>
#include <QTransform>

using geomtest::nearPoint;
using geomtest::raised;
using geomtest::samePoint;

namespace {

std::shared_ptr<VLPathElement> move(QPointF p)
{
    return VLPathElement::pathPointOfType(VLCGPath::MoveToPoint, p);
}
std::shared_ptr<VLPathElement> line(QPointF p)
{
    return VLPathElement::pathPointOfType(VLCGPath::AddLineToPoint, p);
}
// The control point comes first and the end point second, so the end of a quadratic is stored as
// point1, not point2.
std::shared_ptr<VLPathElement> quad(QPointF c, QPointF e)
{
    return VLPathElement::pathPointOfType(VLCGPath::AddQuadCurveToPoint, c, e);
}
std::shared_ptr<VLPathElement> cubic(QPointF c1, QPointF c2, QPointF e)
{
    return VLPathElement::pathPointOfType(VLCGPath::AddCurveToPoint, c1, c2, e);
}
std::shared_ptr<VLPathElement> close()
{
    return VLPathElement::pathPointOfType(VLCGPath::CloseSubpath);
}

// The closed unit square drawn from the origin.
VLPathElementArray unitSquare()
{
    // Four corners but three lines: the left side, from (0, 1) back to (0, 0), exists solely
    // through the close. Tests that hit or cross x = 0 therefore exercise the close element, which
    // is index 4.
    return {move({0, 0}), line({1, 0}), line({1, 1}), line({0, 1}), close()};
}

// The arch from (0, 0) over (5, 7.5) to (10, 0).
VLPathElementArray arch()
{
    // With these controls x(t) = 30t² - 20t³ and y(t) = 30t(1 - t). At t = 0.5 that gives x = 7.5
    // - 2.5 = 5 and y = 7.5, the top. Expected points in the flattening and crossing tests come
    // from these formulas.
    return {move({0, 0}), cubic({0, 10}, {10, 10}, {10, 0})};
}

// Reduces a list to its type numbers, so one comparison checks both the count and the order: 0 is
// a move, 1 a line, 2 a quadratic, 3 a cubic and 4 a close.
std::vector<int> types(const VLPathElementArray &elements)
{
    std::vector<int> result;
    for (const auto &e : elements)
        result.push_back(e->elementType());
    return result;
}

} // namespace

// ---- VLCGPath ----------------------------------------------------------------

TEST(VLCGPath, ElementsCurrentPointAndTransform)
{
    VLCGPath path;
    path.lineTo(QPointF(5, 5)); // no current point yet: dropped
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(samePoint(path.currentPoint(), QPointF(0, 0)));

    const QTransform shift = QTransform::fromTranslate(10, 0);
    // The transform applies to this one call, so the subpath starts at (11, 1) while the quadratic
    // below keeps its untransformed points.
    path.moveTo(QPointF(1, 1), &shift);
    path.quadTo(QPointF(2, 2), QPointF(3, 1));
    EXPECT_TRUE(samePoint(path.currentPoint(), QPointF(3, 1)));
    path.closeSubpath();
    // Closing moves the current point back to the subpath's start as stored, after the shift: (1 +
    // 10, 1).
    EXPECT_TRUE(samePoint(path.currentPoint(), QPointF(11, 1)));
    // Move, quadratic and close. The line dropped at the top must not be counted.
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_EQ(path.elements()[1].type, VLCGPath::AddQuadCurveToPoint);
    EXPECT_TRUE(samePoint(path.elements()[1].points[1], QPointF(3, 1)));
    // The box covers control points too. Stored points are (11, 1), (2, 2) and (3, 1), so x runs
    // from 2 to 11 and y from 1 to 2, although the curve itself rises no higher than 1.5.
    EXPECT_EQ(path.boundingBox(), QRectF(2, 1, 9, 1));

    // A tangent arc on collinear points is a line to the corner.
    VLCGPath straight;
    straight.moveTo(QPointF(0, 0));
    // The result stops at the corner (5, 0) and does not run on to (10, 0), because the second
    // point gives just the direction of the outgoing tangent.
    straight.addArcToPoint(QPointF(5, 0), QPointF(10, 0), 3);
    ASSERT_EQ(straight.elementCount(), 2);
    EXPECT_EQ(straight.elements()[1].type, VLCGPath::AddLineToPoint);
    EXPECT_TRUE(samePoint(straight.elements()[1].points[0], QPointF(5, 0)));

    VLCGPath ellipse;
    ellipse.addEllipseInRect(QRectF(0, 0, 4, 2));
    EXPECT_TRUE(ellipse.contains(QPointF(2, 1)));
    // Inside the rectangle but outside the ellipse: (1.9 / 2)² + (0.9 / 1)² is about 1.71, which
    // is more than 1. A path made of the bare rectangle would fail here.
    EXPECT_FALSE(ellipse.contains(QPointF(0.1, 0.1)));
    EXPECT_TRUE(nearPoint(ellipse.painterPath().boundingRect().bottomRight(), QPointF(4, 2), 1e-9));
}

// ---- VLPathElement -----------------------------------------------------------

TEST(VLPathElement, ExtractedFromBothPathKindsAndAppliedBack)
{
    VLCGPath path;
    path.moveTo(QPointF(0, 0));
    path.lineTo(QPointF(1, 0));
    path.quadTo(QPointF(2, 1), QPointF(3, 0));
    path.curveTo(QPointF(4, 1), QPointF(5, 1), QPointF(6, 0));
    path.closeSubpath();
    const VLPathElementArray elements = VLPathElement::arrayByExtractingElementsFromPath(path);
    EXPECT_EQ(types(elements), (std::vector<int>{0, 1, 2, 3, 4}));
    // A quadratic fills point0 with its control and point1 with its end, leaving point2 at zero. A
    // cubic has its end in point2, so code that wants the end point has to look at the type first.
    EXPECT_TRUE(samePoint(elements[2]->point1(), QPointF(3, 0)));
    EXPECT_TRUE(samePoint(elements[2]->point2(), QPointF(0, 0)));
    EXPECT_TRUE(samePoint(elements[3]->point2(), QPointF(6, 0)));

    VLCGPath rebuilt;
    for (const auto &e : elements)
        e->applyToPath(rebuilt);
    EXPECT_TRUE(rebuilt == path);
    // The cast picks the overload that takes a pointer. A null path and an empty one both give an
    // empty list rather than an error.
    EXPECT_TRUE(VLPathElement::arrayByExtractingElementsFromPath(static_cast<const VLCGPath *>(nullptr)).isEmpty());
    EXPECT_TRUE(VLPathElement::arrayByExtractingElementsFromPath(VLCGPath()).isEmpty());

    QPainterPath bezier;
    bezier.moveTo(0, 0);
    bezier.cubicTo(1, 1, 2, 1, 3, 0);
    bezier.lineTo(4, 4);
    const VLPathElementArray fromBezier = VLPathElement::arrayByExtractingElementsFromBezierPath(bezier);
    // QPainterPath stores a cubic as three consecutive elements, so this path holds 1 + 3 + 1 = 5
    // of them. Extraction has to gather each group of three into one element, which gives three
    // here.
    EXPECT_EQ(types(fromBezier), (std::vector<int>{0, 3, 1}));
    EXPECT_TRUE(samePoint(fromBezier[1]->point0(), QPointF(1, 1)));
    EXPECT_TRUE(samePoint(fromBezier[1]->point1(), QPointF(2, 1)));
    EXPECT_TRUE(samePoint(fromBezier[1]->point2(), QPointF(3, 0)));

    // On a bezier path a quadratic becomes a cubic with both controls at its
    // control point; a curve on an empty path starts with a move to its end.
    QPainterPath target;
    const QTransform scale = QTransform::fromScale(2, 2);
    // The scale must reach each point, the implied move included: control (1, 1) becomes (2, 2)
    // and end (2, 0) becomes (4, 0). The count of four is one move plus the three elements
    // QPainterPath uses for a cubic.
    quad(QPointF(1, 1), QPointF(2, 0))->applyToBezierPath(target, &scale);
    ASSERT_EQ(target.elementCount(), 4);
    EXPECT_TRUE(target.elementAt(0).isMoveTo());
    EXPECT_EQ(QPointF(target.elementAt(0)), QPointF(4, 0));
    EXPECT_EQ(QPointF(target.elementAt(1)), QPointF(2, 2));
    EXPECT_EQ(QPointF(target.elementAt(2)), QPointF(2, 2));
    EXPECT_EQ(QPointF(target.elementAt(3)), QPointF(4, 0));
}

TEST(VLPathElement, PlatformBezierPathKeepsClosesAndGetsCubics)
{
    VLBezierPath bezier;
    bezier.moveToPoint(QPointF(0, 0));
    // The end point is the first argument here and the two controls follow, unlike
    // QPainterPath::cubicTo. Extraction puts them back in drawing order, with the controls in
    // point0 and point1 and the end in point2.
    bezier.curveToPoint(QPointF(3, 0), QPointF(1, 1), QPointF(2, 1));
    bezier.lineToPoint(QPointF(3, 3));
    bezier.closePath();
    const VLPathElementArray elements = VLPathElement::arrayByExtractingElementsFromBezierPath(bezier);
    EXPECT_EQ(types(elements), (std::vector<int>{0, 3, 1, 4}));
    EXPECT_TRUE(samePoint(elements[1]->point0(), QPointF(1, 1)));
    EXPECT_TRUE(samePoint(elements[1]->point1(), QPointF(2, 1)));
    EXPECT_TRUE(samePoint(elements[1]->point2(), QPointF(3, 0)));
    EXPECT_TRUE(VLPathElement::arrayByExtractingElementsFromBezierPath(VLBezierPath()).isEmpty());

    VLBezierPath rebuilt;
    for (const auto &e : elements)
        e->applyToBezierPath(rebuilt);
    // Applying the extracted elements one by one must reproduce the path exactly, close included,
    // so neither direction may lose or reorder anything.
    EXPECT_TRUE(rebuilt == bezier);

    // A quadratic goes in as the cubic with both controls at its control
    // point; on an empty path a curve first moves to its own end.
    VLBezierPath target;
    const QTransform scale = QTransform::fromScale(2, 2);
    quad(QPointF(1, 1), QPointF(2, 0))->applyToBezierPath(target, &scale);
    // Two elements, not four as with QPainterPath, because this class keeps a cubic and its three
    // points as a single element.
    ASSERT_EQ(target.elementCount(), 2);
    EXPECT_EQ(target.elements()[0].type, VLCGPath::MoveToPoint);
    EXPECT_TRUE(samePoint(target.elements()[0].points[0], QPointF(4, 0)));
    EXPECT_EQ(target.elements()[1].type, VLCGPath::AddCurveToPoint);
    EXPECT_TRUE(samePoint(target.elements()[1].points[0], QPointF(2, 2)));
    EXPECT_TRUE(samePoint(target.elements()[1].points[1], QPointF(2, 2)));
    EXPECT_TRUE(samePoint(target.elements()[1].points[2], QPointF(4, 0)));
}

using VLPathElementLog = geomtest::LogCapture;

TEST_F(VLPathElementLog, CopyEqualityAndDescription)
{
    auto element = cubic(QPointF(1, 2), QPointF(3, 4), QPointF(5, 6));
    element->setStatusInfo(QVariantMap{{QStringLiteral("bump"), 1.5f}});
    element->setOffsetToStartOfThisSegment(12.5);

    const auto copy = element->copy();
    // This compares the shared pointers, so it proves that copy() made a separate object. The
    // checks after it compare contents.
    EXPECT_NE(copy, element);
    EXPECT_TRUE(element->isEqualToCGPathElement(copy.get()));
    EXPECT_TRUE(*copy == *element);
    EXPECT_EQ(copy->statusInfo(), element->statusInfo());
    // Equal elements must have equal hashes. Both are zero here, which keeps that rule but gives a
    // hashed container nothing to spread these elements by.
    EXPECT_EQ(copy->hash(), 0u);
    EXPECT_EQ(element->hash(), 0u);
    EXPECT_TRUE(element->isEqual(QVariant::fromValue(copy)));

    // One edit to a single field, with a label for the failure trace. Each edit on its own has to
    // be enough to make the elements unequal.
    struct Change
    {
        const char *what;
        std::function<void(VLPathElement &)> apply;
    };
    // The tiny steps show that comparison is exact: a shift of 1e-12 in point2 or 1e-7 in the
    // offset already counts as a difference. A fuzzy comparison would fail these rows.
    const Change changes[] = {
        {"type", [](VLPathElement &e) { e.setElementType(VLCGPath::AddLineToPoint); }},
        {"point2", [](VLPathElement &e) { e.setPoint2(QPointF(5, 6 + 1e-12)); }},
        {"status absent", [](VLPathElement &e) { e.setStatusInfo(QVariant()); }},
        {"status differs", [](VLPathElement &e) { e.setStatusInfo(QStringLiteral("x")); }},
        {"offset", [](VLPathElement &e) { e.setOffsetToStartOfThisSegment(12.5000001); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        // A fresh copy for each row keeps the edits from piling up; otherwise a later row could
        // pass because of an earlier change.
        const auto changed = element->copy();
        change.apply(*changed);
        EXPECT_FALSE(element->isEqualToCGPathElement(changed.get()));
    }
    EXPECT_FALSE(element->isEqualToCGPathElement(nullptr));

    // A variant holding some other type compares unequal and leaves exactly one log message that
    // names the type it received.
    EXPECT_FALSE(element->isEqual(QVariant(QStringLiteral("MoveTo"))));
    EXPECT_EQ(count(QStringLiteral("Trying to compare a CGPathElement with a QString")), 1);

    // Coordinates are printed with six decimals, and the number of points follows the type: three
    // for a cubic, two for a quadratic, one for a move or line and none for a close.
    EXPECT_EQ(element->description(),
              QStringLiteral("CurveTo:\t1.000000, 2.000000, 3.000000, 4.000000, 5.000000, 6.000000"));
    EXPECT_EQ(move({1, 2})->description(), QStringLiteral("MoveTo:\t1.000000, 2.000000"));
    EXPECT_EQ(line({1, 2})->description(), QStringLiteral("LineTo:\t1.000000, 2.000000"));
    EXPECT_EQ(quad({1, 2}, {3, 4})->description(),
              QStringLiteral("QuadCurve:\t1.000000, 2.000000, 3.000000, 4.000000"));
    EXPECT_EQ(close()->description(), QStringLiteral("Close"));
    // A type number outside the five drawing types yields an empty string instead of an error.
    EXPECT_EQ(VLPathElement::pathPointOfType(9)->description(), QString());
}

TEST(VLPathElement, MovePathCallbackMovesPointsBack)
{
    VLCGPath source;
    source.moveTo(QPointF(10, 10));
    source.curveTo(QPointF(11, 12), QPointF(13, 14), QPointF(15, 16));
    source.closeSubpath();
    VLCGPath moved;
    // The map carries a pointer to the target path, not a copy, so the callback appends straight
    // to moved. That path has to stay alive until apply() has finished.
    const QVariantMap info{{QStringLiteral("path"), QVariant::fromValue(&moved)},
                           {QStringLiteral("offset"), QPointF(10, 10)}};
    source.apply([&](const VLCGPath::Element &e) { VLMovePathCallback(info, e); });
    ASSERT_EQ(moved.elementCount(), 3);
    // The offset is subtracted from each point: (10, 10) becomes (0, 0) and the curve's end (15,
    // 16) becomes (5, 6).
    EXPECT_TRUE(samePoint(moved.elements()[0].points[0], QPointF(0, 0)));
    EXPECT_TRUE(samePoint(moved.elements()[1].points[2], QPointF(5, 6)));
    EXPECT_EQ(moved.elements()[2].type, VLCGPath::CloseSubpath);
}

// ---- Flattening --------------------------------------------------------------

TEST(VLFlattening, LinesWithinAQuarterAreDropped)
{
    const VLPathElementArray flat =
        VLFlattenedCGPathArray({move({0, 0}), line({10, 0}), line({10.2, 0}), line({10.2, 5})}, 1, 25);
    // The step from x = 10 to 10.2 is 0.2 long, below 0.25, so it disappears together with its end
    // point. The last line then runs from (10, 0) straight to (10.2, 5).
    EXPECT_EQ(types(flat), (std::vector<int>{0, 1, 1}));
    EXPECT_TRUE(samePoint(flat[2]->point0(), QPointF(10.2, 5)));
    EXPECT_TRUE(VLFlattenedCGPathArray({}, 1, 25).isEmpty());
}

TEST(VLFlattening, CubicSamplesSpacedByTheMinimumLength)
{
    // Control polygon 30 long: 25 samples at t = 1/24 … 1, of which those
    // within 1 of the last kept one are dropped.
    const VLPathElementArray flat = VLFlattenedCGPathArray(arch(), 1, 25);
    // The move plus 15 kept samples. Spacing is measured from the last point kept, so a skipped
    // sample does not become the new reference.
    ASSERT_EQ(flat.size(), 16);
    EXPECT_EQ(flat[0]->elementType(), VLCGPath::MoveToPoint);
    struct Sample
    {
        int index;
        QPointF point;
    };
    // The index is not the sample number. Index 3 is t = 3/24, but index 4 is t = 5/24, because
    // the sample at 4/24, about (0.741, 4.167), lies only 0.94 from the one before it. Index 8 is
    // t = 13/24.
    const Sample samples[] = {
        {1, {0.050636577049132339, 1.197916700815161}},
        {3, {0.4296875, 3.28125}},
        {4, {1.1212383767727905, 4.9479165797432252}},
        {8, {5.6235535366943576, 7.4479166169961175}},
        {15, {10, 0}},
    };
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.index);
        EXPECT_EQ(flat[s.index]->elementType(), VLCGPath::AddLineToPoint);
        EXPECT_TRUE(nearPoint(flat[s.index]->point0(), s.point, 1e-12));
    }

    // The segment count bounds the work: at most 5 samples here.
    EXPECT_LE(VLFlattenedCGPathArray(arch(), 5, 5).size(), 1 + 4);
    // A zero minimum length asks for the full count rather than dividing.
    EXPECT_EQ(VLFlattenedCGPathArray(arch(), 0, 6).size(), 1 + 5);
}

TEST(VLFlattening, ShortCurvesVanishAndClosesReturnToTheirOwnSubpath)
{
    // A cubic shorter than twice the minimum adds nothing, not even its end.
    const VLPathElementArray flat =
        VLFlattenedCGPathArray({move({0, 0}), cubic({0.3, 0}, {0.6, 0}, {0.9, 0}), line({5, 0})}, 1, 25);
    // The line to (5, 0) therefore starts at (0, 0), as if the cubic had not been in the list.
    EXPECT_EQ(types(flat), (std::vector<int>{0, 1}));
    EXPECT_TRUE(samePoint(flat[1]->point0(), QPointF(5, 0)));

    // Every close goes back to the start of its own subpath, and the next
    // element starts from there.
    const VLPathElementArray closed = VLFlattenedCGPathArray(
        {move({0, 0}), line({4, 0}), close(), move({10, 10}), line({14, 10}), close(), line({20, 10})}, 1, 25);
    // Each close becomes a line back to the start followed by the close itself, which is why 4
    // comes after an extra 1. The indexes shift as a result: the second move, input index 3, is
    // output index 4.
    EXPECT_EQ(types(closed), (std::vector<int>{0, 1, 1, 4, 0, 1, 1, 4, 1}));
    EXPECT_TRUE(samePoint(closed[2]->point0(), QPointF(0, 0)));
    EXPECT_TRUE(samePoint(closed[6]->point0(), QPointF(10, 10)));
    EXPECT_TRUE(samePoint(closed[8]->point0(), QPointF(20, 10)));
    // Without a move the subpath starts at the first point of the output.
    const VLPathElementArray open = VLFlattenedCGPathArray({line({3, 3}), line({6, 3}), close()}, 1, 25);
    EXPECT_TRUE(samePoint(open[2]->point0(), QPointF(3, 3)));

    // Quadratic: samples on the parabola, ending at its end point.
    const VLPathElementArray q = VLFlattenedCGPathArray({move({0, 0}), quad({5, 10}, {10, 0})}, 2, 15);
    // Stops the test before last() is called on a list that might be empty.
    ASSERT_GE(q.size(), 3);
    EXPECT_TRUE(samePoint(q.last()->point0(), QPointF(10, 0)));
    for (const auto &e : q) {
        // With the control at x = 5, halfway between the ends, x(t) is exactly 10t. The parameter
        // can be read back from x, and y must equal 2t(1 - t) · 10. The opening move fits too, at
        // t = 0.
        const double t = e->point0().x() / 10;
        EXPECT_NEAR(e->point0().y(), 2 * t * (1 - t) * 10, 1e-9);
    }
}

TEST(VLFlattening, PathFormsHoldOnlyMovesLinesAndCloses)
{
    VLCGPath path;
    path.moveTo(QPointF(0, 0));
    path.curveTo(QPointF(0, 10), QPointF(10, 10), QPointF(10, 0));
    path.closeSubpath();
    const VLCGPath flat = VLFlattenedCGPath(path, 1, 25);
    for (const auto &e : flat.elements())
        EXPECT_TRUE(e.type == VLCGPath::MoveToPoint || e.type == VLCGPath::AddLineToPoint
                    || e.type == VLCGPath::CloseSubpath);
    EXPECT_EQ(flat.elements().back().type, VLCGPath::CloseSubpath);

    QPainterPath bezier;
    bezier.moveTo(0, 0);
    bezier.cubicTo(0, 10, 10, 10, 10, 0);
    const QPainterPath flatBezier = VLFlattenedBezierPath(bezier, 1, 25);
    // The same 16 as the flattened arch in list form, since this path has no close to add to it.
    EXPECT_EQ(flatBezier.elementCount(), 16);
    for (int i = 0; i < flatBezier.elementCount(); ++i)
        EXPECT_FALSE(flatBezier.elementAt(i).isCurveTo());
}

TEST(VLFlattening, PlatformBezierPathForm)
{
    VLBezierPath bezier;
    bezier.moveToPoint(QPointF(0, 0));
    bezier.curveToPoint(QPointF(10, 0), QPointF(0, 10), QPointF(10, 10));
    bezier.closePath();
    const VLBezierPath flat = VLFlattenedBezierPath(bezier, 1, 25);
    // The arch of 16 elements, the line back to the start and the close.
    ASSERT_EQ(flat.elementCount(), 18);
    for (const auto &e : flat.elements())
        EXPECT_NE(e.type, VLCGPath::AddCurveToPoint);
    EXPECT_TRUE(samePoint(flat.elements()[15].points[0], QPointF(10, 0)));
    EXPECT_TRUE(samePoint(flat.elements()[16].points[0], QPointF(0, 0)));
    EXPECT_EQ(flat.elements()[17].type, VLCGPath::CloseSubpath);

    // Its points make the outline polygon; a curve left in is refused.
    const auto polygon = VLPolygon::polygonWithFlattenedBezierPath(flat);
    // Sixteen points of the arch plus the end of the line back to the start. The close adds no
    // point of its own, so the start appears both first and last.
    EXPECT_EQ(polygon->numberOfPoints(), 17);
    EXPECT_EQ(raised([&] { VLPolygon::polygonWithFlattenedBezierPath(bezier); }).first,
              QStringLiteral("Non-flattened path"));
}

// ---- CGPathIntersection: line crossing -----------------------------------------

TEST(CGPathIntersection, FirstCrossingFromTheStart)
{
    // Starts at a point that no expected result shares, so a call that reports a hit without
    // writing it would be noticed.
    QPointF hit(7, 7);
    EXPECT_TRUE(CGPathIntersection::intersectionOfElementsArray(unitSquare(), {-1, 0.5}, {5, 0.5}, &hit));
    EXPECT_TRUE(nearPoint(hit, QPointF(0, 0.5), 1e-12));
    // The same line in reverse. It crosses both x = 0 and x = 1, and the crossing nearest its
    // first point wins, so the answer changes from (0, 0.5) to (1, 0.5).
    EXPECT_TRUE(CGPathIntersection::intersectionOfElementsArray(unitSquare(), {5, 0.5}, {-1, 0.5}, &hit));
    EXPECT_TRUE(nearPoint(hit, QPointF(1, 0.5), 1e-12));
    // Both ends lie inside the square. Crossings are looked for on the piece between the two
    // points, not on the infinite line through them.
    EXPECT_FALSE(CGPathIntersection::intersectionOfElementsArray(unitSquare(), {0.5, 0.5}, {0.6, 0.5}, &hit));
    // A crossing exactly at the end is not reported.
    EXPECT_FALSE(CGPathIntersection::intersectionOfElementsArray(unitSquare(), {-1, 0.5}, {0, 0.5}, &hit));

    // The top of the arch.
    EXPECT_TRUE(CGPathIntersection::intersectionOfElementsArray(arch(), {5, 20}, {5, -1}, &hit));
    EXPECT_TRUE(nearPoint(hit, QPointF(5, 7.5), 1e-9));
    // Nearest of three crossings of an S-curve.
    const VLPathElementArray s{move({0, 0}), cubic({10, 30}, {20, -30}, {30, 0})};
    EXPECT_TRUE(CGPathIntersection::intersectionOfElementsArray(s, {40, 0}, {-10, 0}, &hit));
    EXPECT_TRUE(nearPoint(hit, QPointF(30, 0), 1e-9));

    EXPECT_FALSE(CGPathIntersection::intersectionOfElementsArray({}, {0, 0}, {1, 1}, &hit));
    EXPECT_FALSE(CGPathIntersection::intersectionOfElementsArray({move({0, 0})}, {0, 0}, {1, 1}, &hit));
    // The line would cross the second element at (0.5, 0.5), but a list that does not begin with a
    // move is rejected as a whole.
    EXPECT_FALSE(CGPathIntersection::intersectionOfElementsArray({line({0, 0}), line({1, 1})}, {0, 1}, {1, 0}, &hit));
    // Quadratics raise an exception instead of being skipped, so a caller has to flatten or
    // convert them first. The helper returns the exception's name and reason as a pair.
    EXPECT_EQ(raised([] {
                  CGPathIntersection::intersectionOfElementsArray({move({0, 0}), quad({1, 1}, {2, 0})}, {1, -1}, {1, 5},
                                                                  nullptr);
              }),
              std::make_pair(QStringLiteral("Can't handle quad curves"),
                             QStringLiteral("Need to implement intersection handling for quad curves.")));
}

TEST(CGPathIntersection, StraightWorkerTolerances)
{
    // The first result is the fraction along the first line and the second the fraction along the
    // second line.
    double v = -1, u = -1;
    // Both vertical, both horizontal: no crossing.
    EXPECT_FALSE(CGPathIntersection::_straightLineIntersection(&v, &u,
                                                               CGPathIntersection::_parameterizeLine({0, 0}, {0, 1}),
                                                               CGPathIntersection::_parameterizeLine({1, 0}, {1, 1})));
    EXPECT_FALSE(CGPathIntersection::_straightLineIntersection(&v, &u,
                                                               CGPathIntersection::_parameterizeLine({0, 0}, {1, 0}),
                                                               CGPathIntersection::_parameterizeLine({0, 1}, {1, 1})));
    // Parallel slanted lines and zero-length pieces never divide.
    EXPECT_FALSE(CGPathIntersection::_straightLineIntersection(&v, &u,
                                                               CGPathIntersection::_parameterizeLine({0, 0}, {1, 1}),
                                                               CGPathIntersection::_parameterizeLine({0, 1}, {1, 2})));
    EXPECT_FALSE(CGPathIntersection::_straightLineIntersection(&v, &u,
                                                               CGPathIntersection::_parameterizeLine({2, 2}, {2, 2}),
                                                               CGPathIntersection::_parameterizeLine({0, 0}, {5, 5})));
    // A segment that leans less than 0.001 counts as vertical.
    ASSERT_TRUE(CGPathIntersection::_straightLineIntersection(
        &v, &u, CGPathIntersection::_parameterizeLine({1, 0}, {1.0005, 2}),
        CGPathIntersection::_parameterizeLine({0, 1}, {4, 1})));
    // The true crossing is at x = 1.00025, which would give 0.2500625. Exactly 1/4 shows that the
    // lean was ignored and x taken as 1. The other value is 0.5 because y = 1 is halfway from 0 to
    // 2.
    EXPECT_DOUBLE_EQ(u, 0.25);
    EXPECT_DOUBLE_EQ(v, 0.5);

    double s = -1;
    // The curve solver follows the same rule: a line whose ends coincide has no direction and so
    // no crossing.
    EXPECT_FALSE(CGPathIntersection::_curvedIntersection(
        &s, &u, CGPathIntersection::_parameterizeCurve({0, 0}, {0, 10}, {10, 10}, {10, 0}),
        CGPathIntersection::_parameterizeLine({3, 3}, {3, 3})));
}

// ---- CGPathIntersection: hit testing -------------------------------------------

TEST(CGPathIntersection, HitTestWithinLineWidthAndTolerance)
{
    const VLPathElementArray straight{move({0, 0}), line({10, 0})};
    double position = -1;
    // A width of 1 reaches 0.5 to each side, and the limit itself is excluded: 0.4 hits and 0.5
    // misses until a tolerance of 0.1 widens the reach. The return value is the element's index,
    // and position is the fraction along it, 4 / 10 here.
    EXPECT_EQ(CGPathIntersection::segmentFromArray(straight, {4, 0.4}, 1, &position, 0), 1);
    EXPECT_DOUBLE_EQ(position, 0.4);
    EXPECT_EQ(CGPathIntersection::segmentFromArray(straight, {4, 0.5}, 1, &position, 0), -1);
    EXPECT_EQ(CGPathIntersection::segmentFromArray(straight, {4, 0.5}, 1, &position, 0.1), 1);
    EXPECT_EQ(CGPathIntersection::segmentFromArray(straight, {11, 0}, 1, &position, 0), -1);

    // The best fit wins; the close segment runs back to the first point.
    EXPECT_EQ(CGPathIntersection::segmentFromArray(unitSquare(), {0.05, 0.5}, 0.5, &position, 0), 4);
    EXPECT_DOUBLE_EQ(position, 0.5);
    // The point is 0.1 from the right side and 0.2 from the bottom, both within the reach of 0.25.
    // The nearer side, element 2, is chosen although element 1 comes first in the list.
    EXPECT_EQ(CGPathIntersection::segmentFromArray(unitSquare(), {0.9, 0.2}, 0.5, &position, 0), 2);

    // A curve: hit near its top, missed away from it.
    EXPECT_EQ(CGPathIntersection::segmentFromArray(arch(), {5, 7.7}, 1, &position, 0), 1);
    // The position on a curve is approximate, so it is checked with a wide margin rather than for
    // equality.
    EXPECT_NEAR(position, 0.5, 0.05);
    EXPECT_EQ(CGPathIntersection::segmentFromArray(arch(), {5, 5}, 1, &position, 0), -1);

    // Malformed lists.
    EXPECT_EQ(CGPathIntersection::segmentFromArray({}, {0, 0}, 1, &position, 0), 0);
    EXPECT_EQ(CGPathIntersection::segmentFromArray({line({0, 0}), line({1, 0})}, {0.5, 0}, 1, &position, 0), 0);
    EXPECT_EQ(CGPathIntersection::segmentFromArray({move({0, 0})}, {0, 0}, 1, &position, 0), -1);
    EXPECT_EQ(raised([&] {
                  CGPathIntersection::segmentFromArray({move({0, 0}), quad({1, 1}, {2, 0})}, {1, 0}, 1, &position, 0);
              }).first,
              QStringLiteral("Can't handle quad curves"));

    QPointF nearest;
    // This variant returns the closest point on the path in place of a fraction. It also reports a
    // malformed list as -1, where segmentFromArray gives 0.
    EXPECT_EQ(CGPathIntersection::elementFromArray(straight, {4, 0.3}, 1, 0, &nearest), 1);
    EXPECT_TRUE(nearPoint(nearest, QPointF(4, 0), 1e-12));
    EXPECT_EQ(CGPathIntersection::elementFromArray(arch(), {5, 7.6}, 1, 0, &nearest), 1);
    EXPECT_NEAR(std::hypot(nearest.x() - 5, nearest.y() - 7.5), 0, 0.05);
    EXPECT_EQ(CGPathIntersection::elementFromArray({line({0, 0}), line({1, 0})}, {0.5, 0}, 1, 0), -1);
    // Even a tolerance of 5 does not turn a lone move into a hit, since it draws nothing.
    EXPECT_EQ(CGPathIntersection::elementFromArray({move({0, 0})}, {0, 0}, 1, 5), -1);
}

// Two separate squares, drawn as the path of one outline, and the same with an
// open first subpath: nothing joins the subpaths, in the element list as
// drawn nor in its flattened form.
TEST(CGPathIntersection, SubpathsAreClosedToTheirOwnStart)
{
    const VLPathElementArray squares{move({0, 0}),  line({4, 0}),  line({4, 4}),  line({0, 4}),  close(),
                                     move({10, 0}), line({14, 0}), line({14, 4}), line({10, 4}), close()};
    const VLPathElementArray openFirst{move({0, 0}),  line({4, 0}),  move({10, 0}), line({14, 0}),
                                       line({14, 4}), line({10, 4}), close()};
    const std::vector<std::pair<const char *, VLPathElementArray>> lists{
        {"squares", squares},
        {"squares flattened", VLFlattenedCGPathArray(squares, 1, 25)},
        {"open first subpath", openFirst},
        {"open first subpath flattened", VLFlattenedCGPathArray(openFirst, 1, 25)},
    };
    for (const auto &[what, elements] : lists) {
        SCOPED_TRACE(what);
        double position = -1;
        // (5, 2) lies on the line from the second square back to (0, 0).
        EXPECT_EQ(CGPathIntersection::segmentFromArray(elements, {5, 2}, 1, &position, 0), -1);
        EXPECT_EQ(CGPathIntersection::elementFromArray(elements, {5, 2}, 1, 0.2), -1);
        QPointF hit(7, 7);
        // The line x = 5 passes through the gap between the squares, which end at x = 4 and begin
        // at x = 10. Any edge joining the two would be crossed.
        EXPECT_FALSE(CGPathIntersection::intersectionOfElementsArray(elements, {5, 10}, {5, -10}, &hit));

        // The second square's own closing edge, x = 10, is still there.
        const int closing = CGPathIntersection::segmentFromArray(elements, {10.2, 2}, 1, &position, 0);
        ASSERT_GT(closing, 0);
        EXPECT_TRUE(
            nearPoint(CGPathIntersection::getPointFromElements(elements, closing, position), QPointF(10, 2), 1e-9));
        EXPECT_TRUE(CGPathIntersection::intersectionOfElementsArray(elements, {7, 2}, {20, 2}, &hit));
        // The line also crosses the far side at x = 14, so a lost closing edge would show up as a
        // hit at (14, 2).
        EXPECT_TRUE(nearPoint(hit, QPointF(10, 2), 1e-9));
    }
}

TEST(CGPathIntersection, PointsAlongElements)
{
    const VLPathElementArray diagonal{move({0, 0}), line({2, 2})};
    EXPECT_TRUE(samePoint(CGPathIntersection::getPointFromElements(diagonal, 1, 0.5), QPointF(1, 1)));
    EXPECT_TRUE(samePoint(CGPathIntersection::getPointFromElements(diagonal, 1, 0), QPointF(0, 0)));
    EXPECT_TRUE(samePoint(CGPathIntersection::getPointFromElements(diagonal, 1, 1), QPointF(2, 2)));
    EXPECT_TRUE(nearPoint(CGPathIntersection::getPointFromElements(arch(), 1, 0.5), QPointF(5, 7.5), 1e-12));

    const VLPathElementArray twoSquares{move({5, 5}), line({6, 5}), close(), move({0, 0}), line({2, 0}), close()};
    // A close runs back to its own subpath's move.
    EXPECT_TRUE(samePoint(CGPathIntersection::getPointFromElements(twoSquares, 5, 0.5), QPointF(1, 0)));
    // The current point of a segment is where the element before it ended. For index 0, which has
    // no predecessor, it is the move's own point.
    EXPECT_TRUE(samePoint(CGPathIntersection::currentpointForSegment(2, twoSquares), QPointF(6, 5)));
    EXPECT_TRUE(samePoint(CGPathIntersection::currentpointForSegment(0, twoSquares), QPointF(5, 5)));

    const QString inconsistency = QStringLiteral("NSInternalInconsistencyException");
    struct Failure
    {
        VLPathElementArray elements;
        int segment;
        double offset;
        QString reason;
    };
    // Each row breaks one precondition. A line directly after a close is refused here, although
    // flattening accepts it, and an offset of 0 does not avoid the checks. A line after a
    // quadratic fails as well, because a quadratic is not accepted as a source for the current
    // point.
    const Failure failures[] = {
        {{move({0, 0}), quad({1, 1}, {2, 0})}, 1, 0.5, QStringLiteral("Segment 1 is a quad curve")},
        {{line({0, 0}), close()}, 0, 0.5, QStringLiteral("Segment 0 has no currentpoint")},
        {{line({0, 0}), line({1, 0}), close()}, 2, 0.5, QStringLiteral("Segment 2 has no preceding moveto")},
        {{move({0, 0}), VLPathElement::pathPointOfType(7, {1, 1})},
         1,
         0.5,
         QStringLiteral("Segment 1 has unexpected element type 7")},
        {{line({0, 0})}, 0, 0, QStringLiteral("Segment 0 has no currentpoint")},
        {{move({0, 0}), close(), line({1, 1})},
         2,
         0,
         QStringLiteral("Segment 2 has no currentpoint (or is not flattened)")},
        {{move({0, 0}), quad({1, 1}, {2, 0}), line({3, 3})},
         2,
         0.5,
         QStringLiteral("Segment 2 has no currentpoint (or is not flattened)")},
    };
    for (const Failure &f : failures) {
        SCOPED_TRACE(qPrintable(f.reason));
        EXPECT_EQ(raised([&] { CGPathIntersection::getPointFromElements(f.elements, f.segment, f.offset); }),
                  std::make_pair(inconsistency, f.reason));
    }
    // The list has elements 0 and 1, so index 2 is one past the end. That raises a range
    // exception, distinct from the inconsistency raised for a badly formed list.
    EXPECT_EQ(raised([&] { CGPathIntersection::getPointFromElements(diagonal, 2, 0.5); }).first,
              QStringLiteral("NSRangeException"));
}
