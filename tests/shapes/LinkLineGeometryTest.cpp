// Line terminators, the link-line geometry helpers and the link-line layer's
// geometry, morph and stored data, against a host of fixed topic frames.

#include "foundation/VLGeometryFunctions.h"
#include "model/MapDocumentFixture.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "platform/VLException.h"
#include "shapes/VLFlexibleLineHelper.h"
#include "shapes/VLLineTerminators.h"
#include "shapes/VLSLinkLineLayer.h"
#include "styles/VLThemedColor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>

namespace {

// --- Terminators ---------------------------------------------------------------------------------

// An outline as text, in units of `scale`: M, L or C and the end point of
// each element.
std::string describeOutline(const VLPathElementArray &outline, double scale)
{
    // Only end points are written, so two curves that differ just in their handles give the same
    // text; the tests compare the corners of an outline, not the roundness of its arcs.
    QStringList parts;
    for (const auto &e : outline) {
        // A curve element keeps its two handles in point0 and point1 and its end in point2, while
        // a move or a line has its end in point0. Reading the wrong one would print a handle as a
        // corner.
        const bool curve = e->elementType() == VLCGPath::AddCurveToPoint;
        const QPointF p = (curve ? e->point2() : e->point0()) / scale;
        const char letter = e->elementType() == VLCGPath::MoveToPoint ? 'M' : curve ? 'C' : 'L';
        // Rounding to hundredths hides floating-point noise, and dividing by the scale lets one
        // expected text serve every scale: a corner at (7, 20) drawn at scale 2 prints as 3.5,10.
        parts << QStringLiteral("%1%2,%3")
                     .arg(QChar(letter))
                     .arg(std::round(p.x() * 100) / 100)
                     .arg(std::round(p.y() * 100) / 100);
    }
    return parts.join(QLatin1Char(' ')).toStdString();
}

// Every type at scales 1 and 2 (lengths in units of the scale; the line's
// thickness 0, and 3 for the types that must ignore it).
TEST(LineTerminators, OutlinesConnectionPointsAndFill)
{
    // Lengths here are multiples of the scale. The connection is the y of the point where the line
    // joins the terminator, always on x = 0, since an outline is built around the origin with the
    // line arriving from +y.
    struct Case
    {
        int type;
        double connection;
        QRectF bounds;
        bool fill;
        const char *outline;
    };
    // The filled and the open variant of a shape share one text, because they differ in the fill
    // flag alone; the last line back to the first corner closes the outline.
    const char *arrow = "M-3.5,10 L0,0 L3.5,10 L-3.5,10";
    // Four quarter arcs around (0, 4) with radius 4, so the dot touches the origin at its near
    // side and the line joins it at y = 8.
    const char *dot = "M4,4 C0,8 C-4,4 C0,0 C4,4";
    // The same four arcs centred on the origin, so half of the circle lies beyond the line's end.
    // That is why its bounds start at y = -4 while the line joins at y = 4.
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
    // Ties the table to the number of types: a new type without a row here stops the build instead
    // of going untested.
    static_assert(std::size(cases) == VLLineTerminators::MaximumType);
    for (const Case &c : cases) {
        for (double scale : {1.0, 2.0}) {
            // Both thicknesses must give identical results, which shows that the outline of these
            // types depends on the scale alone. Types 5 and 6 are left out for 3 because their
            // length grows with the thickness.
            for (double thickness : {0.0, 3.0}) {
                if (thickness > 0 && (c.type == 5 || c.type == 6))
                    continue; // the double arrow's own case is below
                SCOPED_TRACE(testing::Message()
                             << "type " << c.type << " scale " << scale << " thickness " << thickness);
                QPointF connection;
                QRectF bounds;
                // Starts as the opposite of the expected answer, so a type that forgot to write
                // the flag would fail rather than pass by luck.
                bool fill = !c.fill;
                const VLPathElementArray outline =
                    VLLineTerminators::createTerminatorOfType(c.type, scale, thickness, &connection, &bounds, &fill);
                // The outline is compared in units of the scale, but the connection point and
                // bounds below are compared in real lengths. Type 3 at scale 2 thus has the text
                // of scale 1, yet connects at (0, 16).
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
    // With thickness 3 the second tip moves from 10 to 10 + 2 × 3 = 16, and the connection and the
    // height of the bounds move from 20 to 26 with it.
    const VLPathElementArray thick = VLLineTerminators::createTerminatorOfType(5, 1, 3, &connection, &bounds, &fill);
    EXPECT_EQ(describeOutline(thick, 1), "M-3.5,10 L0,0 L3.5,10 L-3.5,10 M-3.5,26 L0,16 L3.5,26 L-3.5,26");
    EXPECT_EQ(connection, QPointF(0, 26));
    EXPECT_EQ(bounds, QRectF(-3.5, 0, 7, 26));
    EXPECT_TRUE(fill);
    // The gap for the thickness is not multiplied by the scale: 2 × 20 + 2 × 3 = 46.
    VLLineTerminators::createTerminatorOfType(6, 2, 3, &connection, &bounds, &fill);
    EXPECT_EQ(connection, QPointF(0, 46));
    EXPECT_FALSE(fill);
    // The builders answer the same outlines as the type switch.
    EXPECT_EQ(describeOutline(VLLineTerminators::lineArrowTerminatorWithScale(2, 1, &connection, &bounds), 2),
              "M-3.5,10 L0,0 L3.5,10 M0,0 L0,10");
    // The numbers of type 12 at scale 2: half width 3.5 × 2 = 7 and height 10 × 2 = 20.
    EXPECT_EQ(bounds, QRectF(-7, 0, 14, 20));
}

// An empty outline means that the connection point and bounds were not written. Callers that reuse
// these variables must check the type or the outline first, or they read the values of an earlier
// call.
TEST(LineTerminators, NoneAndUnknownTypesLeaveTheOutputsAlone)
{
    // Odd starting values, so that a reset to zero would show up as well as a real result.
    QPointF connection(7, 7);
    QRectF bounds(1, 2, 3, 4);
    bool fill = true;
    EXPECT_TRUE(VLLineTerminators::createTerminatorOfType(0, 1, 1, &connection, &bounds, &fill).isEmpty());
    // Type 0 leaves even the fill flag as it was, whereas type 31, the first past the last known
    // type, clears it but touches neither the point nor the bounds.
    EXPECT_TRUE(fill);
    EXPECT_TRUE(VLLineTerminators::createTerminatorOfType(31, 1, 1, &connection, &bounds, &fill).isEmpty());
    EXPECT_FALSE(fill);
    EXPECT_EQ(connection, QPointF(7, 7));
    EXPECT_EQ(bounds, QRectF(1, 2, 3, 4));
}

// --- Helpers -------------------------------------------------------------------------------------

TEST(FlexibleLineHelper, StoredFrameRoundTrip)
{
    // The stored frame puts the start at (0, 0) and the end at (1, 0), so stored positions are
    // fractions of the distance between the ends, here 200 units straight down.
    const QPointF s(100, 50), e(100, 250);
    const QTransform display = VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(s, e);
    const QTransform storage = VLFlexibleLineHelper::createTransformToStorageCoordinatesFromStartPoint(s, e);
    EXPECT_NEAR(QLineF(display.map(QPointF(0, 0)), s).length(), 0, 1e-6);
    EXPECT_NEAR(QLineF(display.map(QPointF(1, 0)), e).length(), 0, 1e-4);
    const QPointF p(130, 90);
    // The two transforms must undo each other for points off the line too, otherwise a vertex
    // would drift with each save and load.
    EXPECT_NEAR(QLineF(display.map(storage.map(p)), p).length(), 0, 1e-4);
    // Right to left: the frame turns with the line.
    const QTransform back = VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(e, s);
    EXPECT_NEAR(QLineF(back.map(QPointF(1, 0)), s).length(), 0, 1e-4);
}

// These checks are deliberately loose about which points survive; the exact vertices for short
// strokes are listed in FreeHandStrokesBecomeTheirTurningPoints.
TEST(FlexibleLineHelper, FreeHandStrokeKeepsItsTurns)
{
    // Two points close together: only the last.
    EXPECT_EQ(VLFlexibleLineHelper::smoothFreeDrawnLine({QPointF(0, 0), QPointF(10, 0)}),
              QList<QPointF>{QPointF(10, 0)});
    // A straight stroke keeps only its end; an L keeps its corner.
    QList<QPointF> straight, corner;
    // Points 10 units apart, dense like a pointer's trail, so the smoothing has many points to
    // drop.
    for (int i = 0; i <= 300; i += 10)
        straight.append(QPointF(i, 0));
    for (int i = 0; i <= 200; i += 10)
        corner.append(QPointF(i, 0));
    for (int i = 10; i <= 200; i += 10)
        corner.append(QPointF(200, i));
    const QList<QPointF> line = VLFlexibleLineHelper::smoothFreeDrawnLine(straight);
    EXPECT_EQ(line.last(), QPointF(300, 0));
    // Vertices may be dropped but not displaced, so whatever is left of a horizontal stroke still
    // lies on y = 0.
    for (const QPointF &p : line)
        EXPECT_EQ(p.y(), 0);
    const QList<QPointF> bent = VLFlexibleLineHelper::smoothFreeDrawnLine(corner);
    EXPECT_EQ(bent.last(), QPointF(200, 200));
    // The vertex kept for the bend may lie beside the true corner, so any vertex within 100 units
    // of (200, 0) counts. Without one the L would have been cut to its diagonal.
    bool nearCorner = false;
    for (const QPointF &p : bent)
        nearCorner = nearCorner || QLineF(p, QPointF(200, 0)).length() <= 100;
    EXPECT_TRUE(nearCorner);
}

// A handle is three tenths as long as the distance to the neighbour on its side, and both lie on
// one tangent, so the curve passes through the vertex without a kink.
TEST(FlexibleLineHelper, HandlesFollowTheBisectingTangent)
{
    // Inner vertices: previous, vertex, next → incoming and outgoing handles.
    struct Case
    {
        QPointF a, v, b, incoming, outgoing;
    };
    // With neighbours 100 away a handle is 30 long. At the right angle the tangent runs at 45
    // degrees, so each component is 30 / √2, about 21.2, and the incoming handle lands at (78.8,
    // -21.2).
    const double r = 30 / std::sqrt(2.0);
    const Case cases[] = {
        {QPointF(0, 0), QPointF(100, 0), QPointF(200, 0), QPointF(70, 0), QPointF(130, 0)},
        {QPointF(0, 0), QPointF(100, 0), QPointF(100, 100), QPointF(100 - r, -r), QPointF(100 + r, r)},
        // Turning back on itself, or a neighbour on the vertex: both on −x.
        {QPointF(0, 0), QPointF(100, 0), QPointF(0, 0), QPointF(70, 0), QPointF(70, 0)},
        {QPointF(100, 0), QPointF(100, 0), QPointF(100, 50), QPointF(100, 0), QPointF(85, 0)},
    };
    for (const Case &c : cases) {
        QPointF incoming, outgoing;
        // The vertex is passed last, after both neighbours, unlike its place in the table. In the
        // last case the previous point lies on the vertex, so the incoming handle has length 0,
        // while the outgoing one is 0.3 × 50 = 15 long and ends at (85, 0).
        VLFlexibleLineHelper::calculateControlPoint(c.a, c.b, c.v, &incoming, &outgoing);
        EXPECT_NEAR(QLineF(incoming, c.incoming).length(), 0, 1e-4) << c.v.x() << "," << c.v.y() << " " << c.b.y();
        EXPECT_NEAR(QLineF(outgoing, c.outgoing).length(), 0, 1e-4) << c.v.x() << "," << c.v.y() << " " << c.b.y();
    }

    // A whole line from (0, 0) through (100, 0) to (200, 0).
    VLPathElementArray line;
    // The line's start is passed separately on each call and is not an element of the array. Two
    // points therefore give two segments, each holding its own two handles and its end.
    VLFlexibleLineHelper::addPoint(QPointF(100, 0), QPointF(0, 0), 0, line);
    VLFlexibleLineHelper::addPoint(QPointF(200, 0), QPointF(0, 0), 1, line);
    VLFlexibleLineHelper::recalculateLineFromArray(line, QPointF(0, 0));
    ASSERT_EQ(line.size(), 2);
    // The outer handles beside the line's two ends follow the same rule of three tenths: 30 from
    // the start, and 30 before the end at 170.
    EXPECT_NEAR(QLineF(line[0]->point0(), QPointF(30, 0)).length(), 0, 1e-4);
    EXPECT_NEAR(QLineF(line[0]->point1(), QPointF(70, 0)).length(), 0, 1e-4);
    EXPECT_NEAR(QLineF(line[1]->point0(), QPointF(130, 0)).length(), 0, 1e-4);
    EXPECT_NEAR(QLineF(line[1]->point1(), QPointF(170, 0)).length(), 0, 1e-4);
    // One segment alone is straight.
    VLPathElementArray single{VLPathElement::pathPointOfType(3, QPointF(5, 5), QPointF(9, 9), QPointF(50, 20))};
    // The stale handles (5, 5) and (9, 9) are both moved onto the segment's end. A cubic curve
    // with both handles on its end runs along the straight chord.
    VLFlexibleLineHelper::recalculateLineFromArray(single, QPointF(0, 0));
    EXPECT_EQ(single[0]->point0(), QPointF(50, 20));
    EXPECT_EQ(single[0]->point1(), QPointF(50, 20));
}

// The index is checked before the array is touched. A caller that catches the exception still
// holds the line it had.
TEST(FlexibleLineHelper, AVertexOutsideTheLineRaisesAndChangesNothing)
{
    VLPathElementArray line;
    // The new element is also returned, and as the only segment it has both handles on its end
    // point.
    const auto first = VLFlexibleLineHelper::addPoint(QPointF(40, 10), QPointF(0, 0), 0, line);
    ASSERT_EQ(line.size(), 1);
    EXPECT_EQ(first->point0(), QPointF(40, 10));
    EXPECT_EQ(first->point1(), QPointF(40, 10));
    EXPECT_EQ(first->point2(), QPointF(40, 10));
    // With one segment in the line, 0 and 1 are the places where a point may go, 1 meaning append;
    // 2 is the first index past that.
    for (int index : {-1, 2, 5}) {
        try {
            VLFlexibleLineHelper::addPoint(QPointF(80, 0), QPointF(0, 0), index, line);
            ADD_FAILURE() << "no exception for " << index;
        } catch (const VLException &e) {
            EXPECT_EQ(e.name(), QStringLiteral("OutOfBounds"));
            EXPECT_EQ(e.reason(), QStringLiteral("Invalid Index %1").arg(index));
        }
        // Checked after each failed call, so a half-finished insert for one index cannot be hidden
        // by the next.
        ASSERT_EQ(line.size(), 1);
        EXPECT_EQ(line[0]->point2(), QPointF(40, 10));
    }
}

TEST(FlexibleLineHelper, FreeHandStrokesBecomeTheirTurningPoints)
{
    struct Case
    {
        QList<QPointF> stroke, vertices;
    };
    // Distances decide first: two points 10 apart collapse to the last one, while two points 150
    // apart both stay. For longer strokes the change of direction decides, so at (180, 0) the
    // quarter turn is kept while the points half way along each leg go.
    const Case cases[] = {
        {{QPointF(3, 4)}, {QPointF(3, 4)}},
        {{QPointF(0, 0), QPointF(10, 0)}, {QPointF(10, 0)}},
        {{QPointF(0, 0), QPointF(150, 0)}, {QPointF(0, 0), QPointF(150, 0)}},
        // Within 100 of the start: start and end, the end twice when the
        // farthest point is not the end.
        {{QPointF(0, 0), QPointF(50, 0), QPointF(80, 0)}, {QPointF(0, 0), QPointF(80, 0)}},
        {{QPointF(0, 0), QPointF(80, 0), QPointF(50, 0)}, {QPointF(0, 0), QPointF(50, 0), QPointF(50, 0)}},
        // Straight on: only the ends; a right angle keeps its corner.
        {{QPointF(0, 0), QPointF(150, 0), QPointF(300, 0)}, {QPointF(0, 0), QPointF(300, 0)}},
        {{QPointF(0, 0), QPointF(90, 0), QPointF(180, 0), QPointF(180, 90), QPointF(180, 180)},
         {QPointF(0, 0), QPointF(180, 0), QPointF(180, 180)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLFlexibleLineHelper::smoothFreeDrawnLine(c.stroke), c.vertices)
            << c.stroke.size() << " " << c.stroke.last().x();
    // The angle pass never keeps a point after a zero step, nor the last.
    EXPECT_EQ(
        VLFlexibleLineHelper::simplifyByAngleTolerance({QPointF(0, 0), QPointF(10, 0), QPointF(10, 0), QPointF(20, 0)}),
        QList<QPointF>{QPointF(0, 0)});
}

// Angles run from +x towards +y, and the half turn is included: from (10, 10) to (0, 0) the answer
// is 225 degrees, not the 45 that a bare quotient of the differences would give.
TEST(FlexibleLineHelper, AnglesPointsAndTheStoredFrameInEveryDirection)
{
    struct Case
    {
        QPointF s, e;
        double angle;
    };
    // The last row has differences of -260 and 260. Their quotient is -1, whose arc tangent of -45
    // degrees needs a half turn added to give the true 135.
    const Case cases[] = {
        {QPointF(0, 0), QPointF(10, 0), 0},
        {QPointF(0, 0), QPointF(0, 10), M_PI / 2},
        {QPointF(0, 0), QPointF(10, 10), M_PI / 4},
        {QPointF(10, 0), QPointF(0, 0), M_PI},
        {QPointF(10, 10), QPointF(0, 0), M_PI + M_PI / 4},
        {QPointF(200, 40), QPointF(-60, 300), std::atan(-1.0) + M_PI},
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(VLFlexibleLineHelper::getAngleFromStartPoint(c.s, c.e), c.angle, 1e-6) << c.e.x() << "," << c.e.y();
        // transformLine goes into the stored frame and transformPoints comes back out of it. Both
        // need the same pair of ends, and the third point, which lies off most of these lines,
        // shows that sideways distances survive the trip.
        const QList<QPointF> stored = VLFlexibleLineHelper::transformLine({c.s, c.e, QPointF(30, 70)}, c.s, c.e);
        EXPECT_NEAR(QLineF(stored[0], QPointF(0, 0)).length(), 0, 1e-5);
        EXPECT_NEAR(QLineF(stored[1], QPointF(1, 0)).length(), 0, 1e-5);
        const QList<QPointF> back = VLFlexibleLineHelper::transformPoints(stored, c.s, c.e);
        EXPECT_NEAR(QLineF(back[2], QPointF(30, 70)).length(), 0, 1e-4);
    }
    // A step of 10 from (1, 2) at a quarter turn: only y changes, by 10.
    EXPECT_NEAR(
        QLineF(VLFlexibleLineHelper::getPointRelatedToPoint(QPointF(1, 2), M_PI / 2, 10), QPointF(1, 12)).length(), 0,
        1e-5);
    // The distance counts from the second point onwards, not from the first: (3, 4) is 5 from the
    // origin, and 5 more in the same direction gives (6, 8).
    EXPECT_NEAR(
        QLineF(VLFlexibleLineHelper::getPointInExtendLineFrom(QPointF(0, 0), QPointF(3, 4), 5), QPointF(6, 8)).length(),
        0, 1e-5);
}

TEST(FlexibleLineHelper, FlattenedLinesAreMeasuredAndSearched)
{
    auto move = [](QPointF p) { return VLPathElement::pathPointOfType(VLCGPath::MoveToPoint, p); };
    auto lineTo = [](QPointF p) { return VLPathElement::pathPointOfType(VLCGPath::AddLineToPoint, p); };
    EXPECT_EQ(VLFlexibleLineHelper::getPathFigureLength({}), 0);
    // Handles and ends all lie on one straight line, so the length of the curve is the plain
    // distance of 100.
    EXPECT_NEAR(
        VLFlexibleLineHelper::getPathFigureLength(
            {move(QPointF(0, 0)), VLPathElement::pathPointOfType(3, QPointF(30, 0), QPointF(70, 0), QPointF(100, 0))}),
        100, 1e-3);

    const VLPathElementArray flat{move(QPointF(0, 0)), lineTo(QPointF(10, 0)), lineTo(QPointF(10, 10))};
    // Stores in each element how much line lies before it. The array is const but holds pointers
    // to the elements, so the offsets can still be written. The lookups by fraction below come
    // after this step.
    VLFlexibleLineHelper::preCalculateSegmentStartOffsetsForFlattenedPathArray(flat);
    EXPECT_EQ(flat[2]->offsetToStartOfThisSegment(), 10);
    struct Case
    {
        double fraction;
        QPointF point, tangent;
    };
    // The line is 20 long. A fraction of 0.25 is 5 units, inside the first segment; 0.75 is 15
    // units, which is 5 into the second, hence (10, 5). The tangent is the segment's whole vector
    // and is not brought to unit length.
    const Case cases[] = {
        {0.25, QPointF(5, 0), QPointF(10, 0)}, {0.75, QPointF(10, 5), QPointF(0, 10)},
        {1, QPointF(10, 10), QPointF(0, 10)},  {-0.1, QPointF(), QPointF()},
        {1.1, QPointF(), QPointF()},
    };
    for (const Case &c : cases) {
        // Starts as a value no row expects, so a fraction outside 0 to 1 must really write the
        // zero tangent and not just return the zero point.
        QPointF tangent(7, 7);
        EXPECT_EQ(VLFlexibleLineHelper::getPointFromFlattenedLine(flat, c.fraction, &tangent), c.point) << c.fraction;
        EXPECT_EQ(tangent, c.tangent) << c.fraction;
    }
    // The shortest line that can be searched: a move and one segment. The lone move tested after
    // it has no segment to walk along and answers the zero point.
    const VLPathElementArray shortLine{move(QPointF(0, 0)), lineTo(QPointF(10, 0))};
    VLFlexibleLineHelper::preCalculateSegmentStartOffsetsForFlattenedPathArray(shortLine);
    QPointF tangent;
    EXPECT_EQ(VLFlexibleLineHelper::getPointFromFlattenedLine(shortLine, 0.25, &tangent), QPointF(2.5, 0));
    EXPECT_EQ(tangent, QPointF(10, 0));
    EXPECT_EQ(VLFlexibleLineHelper::getPointFromFlattenedLine({move(QPointF(4, 4))}, 0.5, &tangent), QPointF());

    // A line out to (100, 0) and back: the target lies on both segments, and
    // the search answers the one it meets first.
    VLPathElementArray there{VLPathElement::pathPointOfType(3, QPointF(30, 0), QPointF(70, 0), QPointF(100, 0)),
                             VLPathElement::pathPointOfType(3, QPointF(70, 0.5), QPointF(30, 0.5), QPointF(0, 0.5))};
    // The flag picks the end from which the search starts: true from the line's start, false from
    // its end. The direction still follows the line itself, so it points to +x on the way out and
    // to -x on the way back.
    QPointF found, direction;
    EXPECT_EQ(VLFlexibleLineHelper::findClosestSegmentIndexInLine(there, QPointF(0, 0), QPointF(50, 0.25), true, &found,
                                                                  &direction),
              0);
    EXPECT_LE(QLineF(found, QPointF(50, 0.25)).length(), 1.5);
    EXPECT_GT(direction.x(), 0);
    EXPECT_EQ(VLFlexibleLineHelper::findClosestSegmentIndexInLine(there, QPointF(0, 0), QPointF(50, 0.25), false,
                                                                  &found, &direction),
              1);
    EXPECT_LT(direction.x(), 0);
    // With no segments the index is -1 and the found point is the target itself, so a caller must
    // look at the index before it trusts the point.
    EXPECT_EQ(
        VLFlexibleLineHelper::findClosestSegmentIndexInLine({}, QPointF(0, 0), QPointF(5, 5), true, &found, &direction),
        -1);
    EXPECT_EQ(found, QPointF(5, 5));

    // Splitting keeps the line where it was.
    VLPathElementArray straight{VLPathElement::pathPointOfType(3, QPointF(30, 0), QPointF(70, 0), QPointF(100, 0))};
    // The target lies 3 units beside the line, but the new vertex goes onto the line next to it,
    // near (50, 0). The answer is the index of the segment that was split.
    EXPECT_EQ(
        VLFlexibleLineHelper::insertNewSegmentInLineWhileKeepingLineForm(straight, QPointF(0, 0), QPointF(50, 3), true),
        0);
    ASSERT_EQ(straight.size(), 2);
    EXPECT_NEAR(straight[0]->point2().x(), 50, 1.5);
    EXPECT_NEAR(straight[0]->point2().y(), 0, 1e-6);
    EXPECT_NEAR(straight[0]->point1().y(), 0, 1e-5);
    // The handles must keep their order along the line; swapped, the first half would run back
    // over itself.
    EXPECT_LT(straight[0]->point0().x(), straight[0]->point1().x());
    // The second half inherits the end of the old segment unchanged, so whatever joins the line
    // there still fits.
    EXPECT_EQ(straight[1]->point2(), QPointF(100, 0));
}

// --- The layer -------------------------------------------------------------------------------------

// Topics as fixed rectangles in map coordinates.
class FixedHost : public VLSLinkLineLayerHost
{
public:
    // A topic without an entry counts as not shown. Tests move or hide a topic by changing this
    // table and then asking the layer to update.
    QHash<const VLDTopicNode *, QRectF> frames;
    std::optional<QRectF> linkLineFrameForTopicNode(const VLDTopicNode *node) const override
    {
        const auto found = frames.constFind(node);
        return found == frames.constEnd() ? std::nullopt : std::optional<QRectF>(*found);
    }
    // Topics shown without an outline to clip at.
    QSet<const VLDTopicNode *> withoutOutline;
    std::optional<QPainterPath> linkLineOutlineOfTopicNode(const VLDTopicNode *node) const override
    {
        // Topics that are not in the set get the outline of the base class, so the tests exercise
        // that default as well.
        return withoutOutline.contains(node) ? std::nullopt : VLSLinkLineLayerHost::linkLineOutlineOfTopicNode(node);
    }
    // Every frame that contains the point is reported, in the arbitrary order of the hash, so no
    // test may depend on which topic comes first.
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

// A sits to the right of the central topic and B below it, so their centres (350, 20) and (50,
// 320) are joined by a diagonal of about 424 units. Many of the expected numbers below start from
// these two points.
struct LinkLineLayerFixture : modeltest::MapDocumentFixture
{
    FixedHost host;
    VLDTopicNode::NodePtr a, b, line;
    VLSLinkLineLayer layer;

    void SetUp() override
    {
        // Must come first, because it provides the central topic that A and B are added to.
        MapDocumentFixture::SetUp();
        a = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A"));
        b = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B"));
        host.frames.insert(central.get(), QRectF(0, 0, 100, 40));
        host.frames.insert(a.get(), QRectF(300, 0, 100, 40));
        host.frames.insert(b.get(), QRectF(0, 300, 100, 40));
        line = VLDTopicNode::createLinkLineFromTopicNode(a, b);
        // A fatal failure here keeps the test body from running with a null line.
        ASSERT_TRUE(line);
        line->view()->setLineEndTerminator(1);
        // The layer takes its frames from the host, its ends from the two topics and its style
        // from the line node, so all four are set before the first update.
        layer.setMapVisualController(&host);
        layer.setStartTopicNode(a);
        layer.setEndTopicNode(b);
        layer.setLinkLineNode(line);
    }
    void TearDown() override
    {
        // The layer lets go of the topics and host while the document is still there; the base
        // class ends the document only after that.
        layer.prepareForRemoval();
        MapDocumentFixture::TearDown();
    }
    // The shown line's ends in map coordinates.
    std::pair<QPointF, QPointF> shownEnds() const
    {
        const QPainterPath path = layer.currentPath().painterPath();
        // The current path is measured from the frame's corner, so that corner must be added
        // before a point can be compared with a topic's frame.
        const QPointF origin = layer.frame().topLeft();
        return {path.pointAtPercent(0) + origin, path.pointAtPercent(1) + origin};
    }
};

// An update works out the next geometry in map coordinates and a commit makes it the current one,
// measured from the layer's own frame. The test follows one line through both steps.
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
    // From A's centre (350, 20) the line falls one unit for each unit it goes left, so it reaches
    // the bottom edge y = 40 at x = 330.
    EXPECT_NEAR(from.y(), 40, 1.0);
    // …and stops short of B's top edge by the arrow head.
    EXPECT_GT(to.x(), 75);
    // The full line would meet B's top edge at (70, 300). The head takes up the last part of the
    // diagonal, so the visible line ends further right and higher up.
    EXPECT_LT(to.y(), 295);
    ASSERT_FALSE(layer.currentEndTerminatorPath().isEmpty());
    EXPECT_TRUE(layer.endTerminatorRequiresFill());
    EXPECT_TRUE(layer.currentStartTerminatorPath().isEmpty());
    // The arrow's tip touches B's outline.
    const QRectF arrow = layer.endTerminatorPath().painterPath().boundingRect();
    // This path is still in map coordinates, unlike the current one. The head points down and to
    // the left, so its tip is the lower left corner of its bounding box, at about (70, 300).
    EXPECT_NEAR(arrow.left(), 70, 2.0);
    EXPECT_NEAR(arrow.bottom(), 300, 2.0);
    // Everything lies inside the frame.
    const QRectF inFrame = QRectF(QPointF(0, 0), layer.frame().size());
    // Path and head must both fit, since the layer's frame has to cover all that it draws.
    EXPECT_TRUE(inFrame.contains(layer.currentPath().painterPath().boundingRect()));
    EXPECT_TRUE(inFrame.contains(layer.currentEndTerminatorPath().painterPath().boundingRect()));
    // The hit test takes layer coordinates.
    const QPointF middle = layer.currentPath().painterPath().pointAtPercent(0.5);
    EXPECT_TRUE(layer.hitTestWithPoint(middle));
    // The offset is at a right angle to the line, so the point is about 42 units away from it and
    // not just further along.
    EXPECT_FALSE(layer.hitTestWithPoint(middle + QPointF(30, 30)));
    EXPECT_TRUE(layer.hitTestWithRect(QRectF(middle - QPointF(2, 2), QSizeF(4, 4))));
}

// Without a frame for B there is no end point, and the update gives up before it writes the next
// path or frame. As it is the first update, both are still empty.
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
    // Half way along the line and a quarter of its length to the side, which is about 106 units
    // here. The handles lie a tenth of the length before and after the vertex.
    point->setLocation(QPointF(0.5, 0.25));
    point->setStartHandlePoint(QPointF(0.4, 0.25));
    point->setEndHandlePoint(QPointF(0.6, 0.25));
    // A vertex set by hand keeps the handles stored with it, and the round trip below depends on
    // that.
    point->setIsAutomatic(false);
    line->setLinkLineControlPoints(VLDTopicNode::ControlPoints{point});
    line->setIsAutomaticLinkLine(false);
    layer.updateLinkLine();
    // One inner vertex makes two segments; the second ends at the end topic and has no vertex of
    // its own.
    ASSERT_EQ(layer.currentLineSegments().size(), 2);
    const QPointF vertex = layer.currentLineSegments().first()->point2();
    const QTransform display =
        VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(layer.startPoint(), layer.endPoint());
    EXPECT_NEAR(QLineF(vertex, display.map(QPointF(0.5, 0.25))).length(), 0, 1e-3);

    // Written back, the stored frame gives the same numbers.
    auto copy = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    layer.fillLinkLineData(copy.get(), false);
    ASSERT_TRUE(copy->linkLineControlPoints());
    // The end of the last segment is not stored, because it follows from the end topic. One vertex
    // goes in and exactly one comes out.
    ASSERT_EQ(copy->linkLineControlPoints()->size(), 1);
    const auto stored = copy->linkLineControlPoints()->first();
    EXPECT_FALSE(stored->isAutomatic());
    EXPECT_NEAR(stored->location().x(), 0.5, 1e-4);
    EXPECT_NEAR(stored->location().y(), 0.25, 1e-4);
    EXPECT_NEAR(stored->endHandlePoint().x(), 0.6, 1e-4);

    // A topic moves: the vertex follows in the stored frame.
    host.frames[b.get()] = QRectF(0, 600, 100, 40);
    layer.updateLinkLine();
    const QTransform moved =
        VLFlexibleLineHelper::createTransformToDisplayCoordinatesFromStartPoint(layer.startPoint(), layer.endPoint());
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
    // Half way between the centres at y = 20 and y = 320.
    EXPECT_NEAR(vertex.y(), 170, 1e-6);
    // At least 75 units to the right of the centres at x = 50. The exact distance is checked in
    // the table of routes further down.
    EXPECT_GE(vertex.x(), 50 + 75);
    // Storing an automatic line stores no vertices.
    layer.fillLinkLineData(line.get(), true);
    // The route of an automatic line is worked out again on each update, so stored vertices would
    // be dead weight.
    EXPECT_FALSE(line->linkLineControlPoints());
}

TEST_F(LinkLineLayerFixture, MorphInterpolatesTheLineAndItsTerminators)
{
    layer.updateLinkLine();
    layer.immediatelyCommitChanges();
    // Kept as separate copies, because the morph below replaces the current paths that they are
    // compared with.
    const VLCGPath before = layer.currentPath();
    const VLCGPath arrowBefore = layer.currentEndTerminatorPath();
    host.frames[b.get()] = QRectF(0, 500, 100, 40);
    layer.updateLinkLine();
    // The morph needs both of its ends for the line and, separately, for each terminator. The
    // update alone has not changed what is shown; it has only prepared the next paths.
    layer.setStartCGPath(before);
    layer.setEndCGPath(layer.nextPath());
    layer.setEndTerminatorStartCGPath(arrowBefore);
    layer.setEndTerminatorEndCGPath(layer.nextEndTerminatorPath());
    // Each point goes along its own straight way from the old to the new path, so half way through
    // the line's end lies at the mean of the two ends.
    layer.setAnimationProportion(0.5);
    const QPointF startEnd = before.painterPath().pointAtPercent(1);
    const QPointF nextEnd = layer.nextPath().painterPath().pointAtPercent(1);
    const QPointF halfway = layer.currentPath().painterPath().pointAtPercent(1);
    EXPECT_NEAR(QLineF(halfway, (startEnd + nextEnd) / 2).length(), 0, 1e-3);
    EXPECT_FALSE(layer.currentEndTerminatorPath().isEmpty());
    // A terminator with no start is cleared while the morph runs.
    layer.setEndTerminatorStartCGPath(VLCGPath());
    // The head was visible at 0.5; the new proportion must take it away, as there is no outline
    // left to start from.
    layer.setAnimationProportion(0.75);
    EXPECT_TRUE(layer.currentEndTerminatorPath().isEmpty());
    layer.setAnimationProportion(1);
    EXPECT_EQ(layer.animationProportion(), 1);
}

TEST_F(LinkLineLayerFixture, DrawnPointsBecomeSmoothVertices)
{
    // This layer has a start topic but neither end topic nor line node, the state of a line that
    // is still being drawn by hand.
    VLSLinkLineLayer scratch;
    scratch.setMapVisualController(&host);
    scratch.setStartTopicNode(a);
    scratch.addNewPoint(QPointF(200, 150));
    // About 5.4 units from the point before, so no new segment begins and the last one is dragged
    // along. Shaky input would otherwise pile up tiny segments.
    scratch.addNewPoint(QPointF(205, 152)); // within 20: moves the end
    scratch.addNewPoint(QPointF(100, 250));
    ASSERT_EQ(scratch.currentLineSegments().size(), 2);
    // The first segment ends where the moved point came to rest, not where it was first set down.
    EXPECT_EQ(scratch.currentLineSegments().first()->point2(), QPointF(205, 152));
    scratch.setEndTopicNode(b);
    auto node = VLDTopicNode::createLinkLineFromTopicNode(a, b);
    scratch.fillLinkLineData(node.get(), false);
    ASSERT_TRUE(node->linkLineControlPoints());
    // Two segments give one stored vertex, since the last drawn point is the line's end and the
    // end topic stands for that.
    EXPECT_EQ(node->linkLineControlPoints()->size(), 1);
    // The handles were worked out and not placed by hand, so the vertex is marked to have them
    // worked out again.
    EXPECT_TRUE(node->linkLineControlPoints()->first()->isAutomatic());
    scratch.prepareForRemoval();
}


// The automatic route: where the one vertex goes, for topics in each
// relative position and family relation.
TEST_F(LinkLineLayerFixture, AutomaticRoutesBendAwayFromTheAncestorOrAboveALoop)
{
    // A chain of A, A1 and A2, so that one end of a line can be an ancestor of the other, two
    // levels up.
    const auto a1 = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
    const auto a2 = a1->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A2"));
    const auto shape = central->createChildOfType(VLDTopicNode::ShapeType, QStringLiteral("S"));
    enum Expect { Right, Left, Above, Below, Straight };
    struct Case
    {
        const char *name;
        VLDTopicNode::NodePtr from, to;
        QRectF centralFrame, fromFrame, toFrame;
        Expect expect;
        QPointF vertex; // the exact vertex where the route fixes it, else NaN
    };
    const double nan = std::nan("");
    // The centres are (50, 20) and (50, 320), so a line between these two is vertical with its
    // middle at y = 170.
    const QRectF upper(0, 0, 100, 40), lower(0, 300, 100, 40);
    // The exact rows fit one rule: the vertex lies half a topic's size plus 50 from the centres,
    // but at least 75. With width 100 that is 50 + 50 = 100, so x = 150; with width 300 it is 200,
    // so x = 250; with height 40 it would be 70, so 75 applies and y = 20 - 75 = -55.
    const Case cases[] = {
        {"steep siblings, ancestor on the left", a, b, QRectF(-400, 150, 100, 40), upper, lower, Right,
         QPointF(150, 170)},
        {"steep siblings, ancestor on the right", a, b, QRectF(400, 150, 100, 40), upper, lower, Left,
         QPointF(-50, 170)},
        {"steep siblings upward, ancestor on the left", b, a, QRectF(-400, 150, 100, 40), lower, upper, Right,
         QPointF(150, 170)},
        {"flat siblings, ancestor below", a, b, QRectF(200, 300, 100, 40), upper, QRectF(400, 0, 100, 40), Above,
         QPointF(250, -55)},
        {"flat siblings, ancestor above", a, b, QRectF(200, -300, 100, 40), upper, QRectF(400, 0, 100, 40), Below,
         QPointF(250, 95)},
        {"wide topics push the vertex further", a, b, QRectF(-400, 150, 100, 40), QRectF(-100, 0, 300, 40),
         QRectF(-100, 300, 300, 40), Right, QPointF(50 + 200, 170)},
        {"to a descendant", a, a2, QRectF(-400, 150, 100, 40), upper, QRectF(200, 300, 100, 40), Right,
         QPointF(nan, nan)},
        {"from a descendant", a2, a, QRectF(-400, 150, 100, 40), QRectF(200, 300, 100, 40), upper, Right,
         QPointF(nan, nan)},
        {"flat to a descendant", a, a2, QRectF(-400, 150, 100, 40), upper, QRectF(400, 50, 100, 40), Below,
         QPointF(nan, nan)},
        {"touching a shape", a, shape, QRectF(-400, 150, 100, 40), upper, lower, Straight, QPointF(nan, nan)},
        {"a loop", a, a, QRectF(-400, 150, 100, 40), upper, upper, Above, QPointF(50, -55)},
        {"a loop on a shape", shape, shape, QRectF(-400, 150, 100, 40), upper, upper, Above, QPointF(50, -55)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The frames are set again for each case. For a loop both ends are the same topic and the
        // second assignment repeats the first.
        host.frames[central.get()] = c.centralFrame;
        host.frames[c.from.get()] = c.fromFrame;
        host.frames[c.to.get()] = c.toFrame;
        // A fresh layer per case, so no route or segment of the case before can leak into this
        // one.
        VLSLinkLineLayer routed;
        routed.setMapVisualController(&host);
        routed.setStartTopicNode(c.from);
        routed.setEndTopicNode(c.to);
        auto node = VLDTopicNode::createLinkLineFromTopicNode(c.from, c.to);
        node->setIsAutomaticLinkLine(true);
        routed.setLinkLineNode(node);
        routed.updateLinkLine();
        const VLPathElementArray &segments = routed.currentLineSegments();
        const QPointF s = routed.startPoint(), e = routed.endPoint();
        if (c.expect == Straight) {
            // A line that touches a shape gets no vertex: one segment with both handles on its
            // end, which is drawn as a straight line.
            ASSERT_EQ(segments.size(), 1);
            EXPECT_EQ(segments[0]->point0(), e);
            EXPECT_EQ(segments[0]->point1(), e);
            EXPECT_EQ(segments[0]->point2(), e);
        } else {
            ASSERT_EQ(segments.size(), 2);
            const QPointF v = segments[0]->point2();
            switch (c.expect) {
            case Right:
                // Measured from whichever end lies further out, so the vertex clears both topics
                // by 75 even when their centres are not in line.
                EXPECT_GE(v.x(), std::max(s.x(), e.x()) + 75);
                break;
            case Left:
                EXPECT_LE(v.x(), std::min(s.x(), e.x()) - 75);
                break;
            case Above:
                EXPECT_LE(v.y(), std::min(s.y(), e.y()) - 75);
                break;
            case Below:
                EXPECT_GE(v.y(), std::max(s.y(), e.y()) + 75);
                break;
            default:
                break;
            }
            // NaN marks rows where only the side is certain; the checks above still hold for them.
            if (!std::isnan(c.vertex.x()))
                EXPECT_NEAR(QLineF(v, c.vertex).length(), 0, 1e-6) << v.x() << "," << v.y();
            EXPECT_EQ(segments[1]->point2(), e);
            // Smooth through the vertex: its two handles in line.
            const QPointF in = v - segments[0]->point1(), out = segments[1]->point0() - v;
            // The cross product grows with both lengths, so the tolerance is multiplied by them.
            // What remains is a limit of about 0.001 on the sine of the angle between the handles.
            EXPECT_NEAR(VLGeometryMath::cross(in, out), 0,
                        1e-3 * QLineF(QPointF(), in).length() * QLineF(QPointF(), out).length());
        }
        routed.prepareForRemoval();
    }
}

// A topic counts as holding itself. For a pair where one is above the other the answer is the
// upper one, in either order, and for a topic paired with itself it is that topic. The search
// climbs as many levels as it needs on each side.
TEST_F(LinkLineLayerFixture, CommonAncestorIsTheNearestTopicHoldingBoth)
{
    const auto a1 = a->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A1"));
    const auto a2 = a1->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("A2"));
    EXPECT_EQ(VLSLinkLineLayer::findCommonAncestorForNode1(a2.get(), b.get()), central.get());
    EXPECT_EQ(VLSLinkLineLayer::findCommonAncestorForNode1(a.get(), a2.get()), a.get());
    EXPECT_EQ(VLSLinkLineLayer::findCommonAncestorForNode1(a2.get(), a.get()), a.get());
    EXPECT_EQ(VLSLinkLineLayer::findCommonAncestorForNode1(a2.get(), a2.get()), a2.get());
    EXPECT_EQ(VLSLinkLineLayer::findCommonAncestorForNode1(central.get(), b.get()), central.get());
}

// The clipped line and its terminators, for topics apart, overlapping,
// nested, of no size or without an outline.
TEST_F(LinkLineLayerFixture, ClippingEndsTheLineAtItsTerminators)
{
    // A row that is not clipped expects the whole line from centre to centre without terminators.
    // This happens when the topics overlap or one lies inside the other, or when an end has no
    // outline to cut at.
    struct Case
    {
        const char *name;
        QRectF fromFrame, toFrame;
        bool automatic;
        int startType, endType;
        double scale;
        bool clipped; // else the bare line from centre to centre
        bool outline = true;
    };
    const QRectF upper(0, 0, 100, 40), lower(0, 300, 100, 40);
    // The centre (110, 30) of the overlapping topic lies outside the first topic, yet the line is
    // not clipped, so it is enough that the two frames meet. A topic of no size away from the
    // other one is still clipped.
    const Case cases[] = {
        {"straight, line arrow and double bar", upper, lower, false, 12, 24, 2, true},
        {"routed, large arrow and dot", upper, lower, true, 12, 3, 3, true},
        {"routed flat, diamond and filled arrow", upper, QRectF(400, 40, 100, 40), true, 12, 1, 2.5, true},
        {"routed, no terminators", upper, lower, true, 0, 0, 1, true},
        {"end centre inside the start topic", QRectF(0, 0, 300, 200), QRectF(100, 50, 50, 20), false, 12, 1, 1, false},
        {"overlapping topics", upper, QRectF(60, 10, 100, 40), false, 12, 1, 1, false},
        {"same place", upper, upper, false, 12, 1, 1, false},
        {"a topic of no size", upper, QRectF(50, 300, 0, 0), false, 12, 1, 1, true},
        {"no outline", upper, lower, false, 12, 1, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.frames[a.get()] = c.fromFrame;
        host.frames[b.get()] = c.toFrame;
        // The host is shared by all rows, so a topic hidden from clipping by one row must be
        // restored for the next.
        host.withoutOutline.clear();
        if (!c.outline)
            host.withoutOutline.insert(b.get());
        line->setIsAutomaticLinkLine(c.automatic);
        // Removes vertices left from before, so that the line is either straight or follows the
        // automatic route.
        line->setLinkLineControlPoints(std::nullopt);
        line->view()->setLineStartTerminator(c.startType);
        line->view()->setLineEndTerminator(c.endType);
        line->view()->setLineStartTerminatorScale(c.scale);
        line->view()->setLineEndTerminatorScale(c.scale);
        layer.updateLinkLine();
        const VLPathElementArray drawn = VLPathElement::arrayByExtractingElementsFromPath(layer.linkLinePath());
        // At least the opening move and one curve, otherwise reading the first and last element
        // below would make no sense.
        ASSERT_GE(drawn.size(), 2);
        const QPainterPath path = layer.linkLinePath().painterPath();
        const QPointF first = drawn.first()->point0(), last = drawn.last()->point2();
        if (!c.clipped) {
            EXPECT_EQ(first, layer.startPoint());
            EXPECT_EQ(last, layer.endPoint());
            EXPECT_TRUE(layer.startTerminatorPath().isEmpty());
            EXPECT_TRUE(layer.endTerminatorPath().isEmpty());
            continue;
        }
        const double t = line->view()->strokeWidth();
        // Where the full line leaves each outline.
        VLPathElementArray full{VLPathElement::pathPointOfType(VLCGPath::MoveToPoint, layer.startPoint())};
        full.append(layer.currentLineSegments());
        const QPainterPath fromOutline = *host.linkLineOutlineOfTopicNode(a.get());
        const QPainterPath toOutline = *host.linkLineOutlineOfTopicNode(b.get());
        QPointF ts, te;
        // The flag tells which end of the line is wanted: true cuts where it leaves the start
        // topic, false where it reaches the end topic. An empty answer means no crossing, hence
        // the assertion.
        const auto hs = layer.getIntersectionBetweenLine(full, &fromOutline, true, &ts);
        const auto he = layer.getIntersectionBetweenLine(full, &toOutline, false, &te);
        ASSERT_TRUE(hs && he);
        EXPECT_EQ(layer.renderStartSegmentID(), 0);
        // A routed line has two segments and reaches B in the second, while a straight one starts
        // and ends in the same segment.
        EXPECT_EQ(layer.renderEndSegmentID(), c.automatic ? 1 : 0);
        // The line stops at each terminator's connection point, as far from
        // the clip point as the outline's table says plus one line width, and
        // never comes nearer.
        QPointF connection;
        QRectF bounds;
        bool fill;
        VLLineTerminators::createTerminatorOfType(c.startType, c.scale, t, &connection, &bounds, &fill);
        // Type 0 does not write the connection point, so without the condition the end's cut could
        // use the value left by the start's call. For type 12 at scale 2 the cut is 2 × 10 plus
        // the line's width.
        const double startCut = c.startType ? connection.y() + t : 0;
        VLLineTerminators::createTerminatorOfType(c.endType, c.scale, t, &connection, &bounds, &fill);
        const double endCut = c.endType ? connection.y() + t : 0;
        EXPECT_NEAR(QLineF(first, *hs).length(), startCut, 0.6);
        EXPECT_NEAR(QLineF(last, *he).length(), endCut, 0.6);
        // Checking the two ends alone would miss a curve that swings back towards a terminator, so
        // 201 points along the line are tested against both clip points.
        for (int k = 0; k <= 200; ++k) {
            const QPointF p = path.pointAtPercent(k / 200.0);
            EXPECT_GE(QLineF(p, *hs).length(), startCut - 0.6) << k;
            EXPECT_GE(QLineF(p, *he).length(), endCut - 0.6) << k;
            if (layer.endTerminatorRequiresFill() && k < 200)
                EXPECT_FALSE(layer.endTerminatorPath().painterPath().contains(p)) << k;
        }
        EXPECT_EQ(layer.startTerminatorPath().isEmpty(), c.startType == 0);
        EXPECT_EQ(layer.endTerminatorPath().isEmpty(), c.endType == 0);
        if (c.startType == 12) {
            // The line leaves the line arrow along its stem.
            const VLPathElementArray arrow =
                VLPathElement::arrayByExtractingElementsFromPath(layer.startTerminatorPath());
            // The line arrow consists of the two barbs as a move and two lines, then the stem as a
            // move to the tip and a line back. Elements 3 and 4 are therefore the two ends of the
            // stem.
            ASSERT_EQ(arrow.size(), 5);
            const QPointF stem = arrow[4]->point0() - arrow[3]->point0();
            // The line begins exactly where the stem ends, with neither a gap nor an overlap.
            EXPECT_NEAR(QLineF(arrow[4]->point0(), first).length(), 0, 1e-6);
            const QPointF leaving = drawn[1]->point0() - first;
            EXPECT_NEAR(VLGeometryMath::cross(stem, leaving)
                            / (QLineF(QPointF(), stem).length() * QLineF(QPointF(), leaving).length()),
                        0, 1e-3);
            // The cross product above is also zero for a line that leaves in the opposite
            // direction; a positive dot product rules that out.
            EXPECT_GT(VLGeometryMath::dot(stem, leaving), 0);
        }
        // A move and two curves, which is the shape of a routed line with its one vertex. A
        // straight line has no vertex and no such handles.
        if (drawn.size() == 3) {
            // The handles beside the clipped ends keep at least 15 units.
            EXPECT_GE(QLineF(drawn[1]->point1(), drawn[1]->point2()).length(), 15 - 1e-3);
            EXPECT_GE(QLineF(drawn[2]->point0(), drawn[1]->point2()).length(), 15 - 1e-3);
        }
    }
}

// A handle beside a clipped end that would be short is lengthened to 15.
TEST_F(LinkLineLayerFixture, ShortHandlesBesideAClippedEndGrowTo15)
{
    auto point = std::make_shared<VLLLControlPoint>();
    point->setLocation(QPointF(0.5, 0.1));
    // The handles lie a hundredth of the line's length from the vertex. On a line of about 424
    // units that is some 4.2 units, well below 15.
    point->setStartHandlePoint(QPointF(0.49, 0.1));
    point->setEndHandlePoint(QPointF(0.51, 0.1));
    point->setIsAutomatic(false);
    line->setLinkLineControlPoints(VLDTopicNode::ControlPoints{point});
    line->setIsAutomaticLinkLine(false);
    // The end has an arrow from the setup; one at the start as well means that both segments are
    // clipped and both handles are corrected.
    line->view()->setLineStartTerminator(1);
    layer.updateLinkLine();
    const VLPathElementArray drawn = VLPathElement::arrayByExtractingElementsFromPath(layer.linkLinePath());
    ASSERT_EQ(drawn.size(), 3);
    EXPECT_NEAR(QLineF(drawn[1]->point1(), drawn[1]->point2()).length(), 15, 1e-3);
    EXPECT_NEAR(QLineF(drawn[2]->point0(), drawn[1]->point2()).length(), 15, 1e-3);
    // The vertex keeps its two handles in line.
    const QPointF in = drawn[1]->point2() - drawn[1]->point1(), out = drawn[2]->point0() - drawn[1]->point2();
    // Lengthening may only stretch a handle in its own direction, or the line would get a kink at
    // the vertex.
    EXPECT_NEAR(VLGeometryMath::cross(in, out), 0, 1e-3);
}


// Every terminator as the layer draws it at scale 2, at the end of a short
// line between two small topics (filled where its type asks), against the
// reference picture.
TEST_F(LinkLineLayerFixture, EveryTerminatorDrawsLikeItsReference)
{
    QGraphicsScene scene;
    std::vector<std::unique_ptr<VLSLinkLineLayer>> layers;
    for (int type = 1; type <= VLLineTerminators::MaximumType; ++type) {
        // Six cells to a row, 70 apart, with rows 110 apart: type 7 starts the second row at (0,
        // 110), and 30 types fill five rows. Moving a cell would make the stored picture wrong.
        const QPointF cell(((type - 1) % 6) * 70, ((type - 1) / 6) * 110);
        const auto from = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("From"));
        const auto to = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("To"));
        host.frames.insert(from.get(), QRectF(cell, QSizeF(30, 10)));
        host.frames.insert(to.get(), QRectF(cell + QPointF(0, 80), QSizeF(30, 10)));
        const auto node = VLDTopicNode::createLinkLineFromTopicNode(from, to);
        node->setIsAutomaticLinkLine(false);
        // No start terminator, so each cell shows one type only, on a vertical line between topics
        // that are 70 units apart.
        node->view()->setLineStartTerminator(0);
        node->view()->setLineEndTerminator(type);
        node->view()->setLineEndTerminatorScale(2);
        auto shown = std::make_unique<VLSLinkLineLayer>();
        shown->setMapVisualController(&host);
        shown->setStartTopicNode(from);
        shown->setEndTopicNode(to);
        shown->setLinkLineNode(node);
        shown->updateLinkLine();
        // The scene draws the current geometry, which stays empty until the commit.
        shown->immediatelyCommitChanges();
        shown->setOpacity(1);
        // The scene takes ownership of an added item, but the unique pointer still holds it too.
        // That is why each layer is taken out of the scene again before the pointers let go.
        scene.addItem(shown.get());
        layers.push_back(std::move(shown));
    }
    const QRectF source(-20, -10, 6 * 70 + 10, 5 * 110 + 10);
    // Two pixels per unit: the source of 430 by 560 units gives a picture of 860 by 1120 pixels.
    QImage image((source.size() * 2).toSize(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the picture is compared, so all drawing has
        // reached the image by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), image.size()), source);
    }
    for (auto &shown : layers) {
        scene.removeItem(shown.get());
        shown->prepareForRemoval();
    }
    EXPECT_EQ(vltest::differenceFromReference(image, QStringLiteral("shapes/link-line-terminators.png"), 8, 500), "");
}

} // namespace

// The hit area: a square of side width + 10 around the point against the
// clipped line; the terminators do not count.
TEST_F(LinkLineLayerFixture, HitsAreTheLineWithinASquareAroundThePoint)
{
    line->view()->setStrokeWidth(2);
    layer.updateLinkLine();
    layer.immediatelyCommitChanges();
    const QPainterPath path = layer.currentPath().painterPath();
    const QPointF middle = path.pointAtPercent(0.5);
    // Across the line (slope −1 between A and B): half the square's side is
    // 6 units; a sample lies every 3 units along it.
    const QPointF across = QPointF(1, 1) / std::sqrt(2.0);
    // The offset is diagonal, so it moves the square by offset / √2 in x and in y. At 7 that is
    // about 4.9, within the half side of 6, and a corner still covers the line; at 9.5 it is about
    // 6.7 and the square misses. The limit is 6 × √2, about 8.5.
    const struct
    {
        double off;
        bool hit;
    } cases[] = {{0, true}, {4, true}, {7, true}, {9.5, false}, {20, false}};
    for (const auto &c : cases)
        EXPECT_EQ(layer.hitTestWithPoint(middle + across * c.off), c.hit) << c.off;
    // Inside a large arrow head, past the clipped line's end: no hit.
    line->view()->setLineEndTerminatorScale(4);
    const QPainterPath head = layer.currentEndTerminatorPath().painterPath();
    const QPointF lineEnd = layer.currentPath().painterPath().pointAtPercent(1);
    // The tip is the point of the head's outline that lies farthest from the line's end, found by
    // walking the outline in a hundred steps.
    QPointF tip = lineEnd;
    for (int i = 0; i <= 100; ++i) {
        if (QLineF(head.pointAtPercent(i / 100.0), lineEnd).length() > QLineF(tip, lineEnd).length())
            tip = head.pointAtPercent(i / 100.0);
    }
    // A little way from the tip towards the middle of the head: clearly inside the filled shape,
    // but as far from the line as possible.
    const QPointF beyond = tip + (head.boundingRect().center() - tip) * 0.15;
    // Guards the check itself: closer than this, the square around the point could reach the line
    // and report a hit for the right reason.
    ASSERT_GT(QLineF(beyond, lineEnd).length(), 12.0);
    EXPECT_TRUE(layer.currentEndTerminatorPath().painterPath().contains(beyond));
    EXPECT_FALSE(layer.hitTestWithPoint(beyond));
    // An empty rectangle touches nothing, whatever the line looks like.
    EXPECT_FALSE(layer.hitTestWithRect(QRectF()));
}

// The view record's line style: a new end terminator or width shows at
// once, without a layout pass; a colour only redraws.
TEST_F(LinkLineLayerFixture, LineStyleChangesShowAtOnce)
{
    // From here on the test calls neither an update nor a commit, so what changes must come from
    // the layer's response to the view record.
    layer.updateLinkLine();
    layer.immediatelyCommitChanges();
    ASSERT_FALSE(layer.currentEndTerminatorPath().isEmpty());
    const QRectF arrow = layer.currentEndTerminatorPath().painterPath().boundingRect();
    line->view()->setLineEndTerminator(0);
    EXPECT_TRUE(layer.currentEndTerminatorPath().isEmpty());
    line->view()->setLineStartTerminator(1);
    EXPECT_FALSE(layer.currentStartTerminatorPath().isEmpty());
    line->view()->setLineEndTerminator(1);
    line->view()->setLineEndTerminatorScale(3);
    // Three times the scale should nearly triple the head. The test asks only for more than
    // double, which leaves room for the slant of the bounding box.
    EXPECT_GT(layer.currentEndTerminatorPath().painterPath().boundingRect().width(), 2 * arrow.width());
    const QPainterPath before = layer.currentPath().painterPath();
    line->view()->setStrokeColor(VLThemedColor::themedColorForColor(QColor(Qt::red)));
    // A new colour must leave the geometry as it was, since it has no influence on where the line
    // runs.
    EXPECT_EQ(layer.currentPath().painterPath(), before);
}
