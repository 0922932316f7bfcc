#include "GeometryTestSupport.h"
#include "foundation/VLBezierPath.h"
#include "platform/VLLogger.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace lineterminatortest {

constexpr double kPi = 3.14159265358979323846;

::testing::AssertionResult near(QPointF actual, QPointF expected, double tolerance = 1e-3)
{
    return geomtest::nearPoint(actual, expected, tolerance);
}

::testing::AssertionResult nearRect(QRectF actual, QRectF expected, double tolerance = 1e-3)
{
    if (std::fabs(actual.x() - expected.x()) <= tolerance && std::fabs(actual.y() - expected.y()) <= tolerance
        && std::fabs(actual.width() - expected.width()) <= tolerance
        && std::fabs(actual.height() - expected.height()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ", " << actual.width() << ", "
                                         << actual.height() << ") is not (" << expected.x() << ", " << expected.y()
                                         << ", " << expected.width() << ", " << expected.height() << ")";
}

using geomtest::polyline;

// Element types and on-curve points in one list, a close as type 4 with no
// point, so that whole outlines compare in one expectation.
struct Step
{
    int type;
    QPointF point;
};

void expectOutline(const VLBezierPath &path, const std::vector<Step> &expected, double tolerance = 1e-3)
{
    ASSERT_EQ(path.elementCount(), static_cast<int>(expected.size())) << path.description().toStdString();
    for (size_t i = 0; i < expected.size(); ++i) {
        const VLCGPath::Element &e = path.elements()[i];
        EXPECT_EQ(e.type, expected[i].type) << "element " << i;
        if (e.type == VLCGPath::CloseSubpath)
            continue;
        const QPointF p = e.type == VLCGPath::AddCurveToPoint ? e.points[2] : e.points[0];
        EXPECT_TRUE(near(p, expected[i].point, tolerance)) << "element " << i;
    }
}

constexpr int M = VLCGPath::MoveToPoint;
constexpr int L = VLCGPath::AddLineToPoint;
constexpr int C = VLCGPath::CloseSubpath;

const VLBezierPath &horizontal()
{
    static const VLBezierPath line = polyline({{0, 0}, {100, 0}});
    return line;
}

// --- The catalogue ----------------------------------------------------------------------

TEST(LineTerminators, UsedLengthsAndFillFlagsOfEveryNumber)
{
    struct Row
    {
        int terminator;
        float usedLength; // for width 2, scale 1.5: u = 3 × factor
        bool filled;
    };
    const Row rows[] = {
        {1, 22.5f, true},   {2, 22.5f, false}, {3, 18, true},   {4, 18, false},     {5, 50, true},   {6, 47, false},
        {7, 18, true},      {8, 18, false},    {9, 30, true},   {10, 30, false},    {11, 30, false}, {12, 0, false},
        {13, 0, false},     {14, 0, false},    {15, 0, false},  {16, 31.5f, false}, {17, 15, true},  {18, 0, true},
        {19, 0, true},      {20, 30, false},   {21, 30, false}, {22, 48, false},    {23, 48, false}, {24, 0, false},
        {25, 10.5f, false}, {26, 0, false},    {27, 9, false},  {28, 9, true},      {29, 15, false}, {30, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.terminator);
        for (bool atStart : {true, false}) {
            float used = -1;
            bool fill = !row.filled;
            const VLBezierPath shape =
                horizontal().bezierPathForTerminator(row.terminator, atStart, 2, 1.5f, &used, &fill);
            EXPECT_FLOAT_EQ(used, row.usedLength);
            EXPECT_EQ(fill, row.filled);
            EXPECT_EQ(shape.lineWidth(), 2);
            EXPECT_FALSE(shape.isEmpty());
            // Every decoration stays near the end it decorates.
            const QRectF box = shape.controlPointBounds();
            const double end = atStart ? 0 : 100;
            EXPECT_LE(std::fabs(box.left() - end), 70) << atStart;
            EXPECT_LE(std::fabs(box.right() - end), 70) << atStart;
        }
        // Out parameters are optional.
        EXPECT_FALSE(horizontal().bezierPathForTerminator(row.terminator, true, 1, 1, nullptr, nullptr).isEmpty());
    }
}

TEST(LineTerminators, NoneAndUnknownNumbersGiveTheLineAndWriteNothing)
{
    auto log = std::make_shared<VLMemoryAppender>();
    VLLogger::addAppender(log);
    VLBezierPath line = polyline({{0, 0}, {30, 40}});
    line.setLineWidth(7);
    for (int terminator : {0, 31, -1}) {
        SCOPED_TRACE(terminator);
        log->clear();
        float used = 42;
        bool fill = true;
        const VLBezierPath result = line.bezierPathForTerminator(terminator, terminator != 31, 3, 2, &used, &fill);
        EXPECT_EQ(result, line);
        EXPECT_FLOAT_EQ(used, 42);
        EXPECT_TRUE(fill);
        if (terminator == 0) {
            EXPECT_TRUE(log->messages().isEmpty());
        } else {
            ASSERT_EQ(log->messages().size(), 1);
            EXPECT_EQ(
                log->messages()[0],
                QStringLiteral("Error: Unknown line terminator %1 in bezierPathWithTerminator:...").arg(terminator));
            EXPECT_TRUE(log->lines()[0].startsWith(QStringLiteral("ERROR")));
        }
    }
    VLLogger::removeAppender(log);
}

TEST(LineTerminators, DotAtEitherEnd)
{
    float used = 0;
    bool fill = false;
    const VLBezierPath start = horizontal().bezierPathForTerminator(3, true, 1, 1, &used, &fill);
    EXPECT_TRUE(nearRect(start.controlPointBounds(), QRectF(0, -3, 6, 6)));
    EXPECT_FLOAT_EQ(used, 6);
    EXPECT_TRUE(fill);
    const VLBezierPath end = horizontal().bezierPathForTerminator(3, false, 1, 1, nullptr, nullptr);
    EXPECT_TRUE(nearRect(end.controlPointBounds(), QRectF(94, -3, 6, 6)));
    // The circles over the line's end are centred on it.
    EXPECT_TRUE(nearRect(horizontal().bezierPathForTerminator(27, false, 1, 1, nullptr, nullptr).controlPointBounds(),
                         QRectF(97, -3, 6, 6)));
}

TEST(LineTerminators, ArrowsScaleWithWidthTimesScaleButKeepTheUnscaledWidth)
{
    expectOutline(horizontal().bezierPathForTerminator(1, true, 1, 1, nullptr, nullptr),
                  {{M, {7.5, 3}}, {L, {0, 0}}, {L, {7.5, -3}}, {C, {}}});
    const VLBezierPath big = horizontal().bezierPathForTerminator(1, true, 3, 2, nullptr, nullptr);
    expectOutline(big, {{M, {45, 18}}, {L, {0, 0}}, {L, {45, -18}}, {C, {}}});
    EXPECT_EQ(big.lineWidth(), 3);
    // At the end the arrow is built on the reversed line: it points out of
    // the line at (100, 0).
    expectOutline(horizontal().bezierPathForTerminator(12, false, 1, 1, nullptr, nullptr),
                  {{M, {92, -3}}, {L, {100, 0}}, {L, {92, 3}}});
    // On a vertical line the frame turns with it: y to the left of travel.
    expectOutline(polyline({{0, 0}, {0, 100}}).bezierPathForTerminator(13, true, 1, 1, nullptr, nullptr),
                  {{M, {-3, 8}}, {L, {0, 0}}});
}

TEST(LineTerminators, DoubleArrowsLeaveALineWidthBetweenThem)
{
    float used = 0;
    const VLBezierPath shape = horizontal().bezierPathForTerminator(5, false, 2, 1, &used, nullptr);
    EXPECT_FLOAT_EQ(used, 34);
    // Built on the reversed line, turned by half a turn.
    expectOutline(
        shape,
        {{M, {84, -6}}, {L, {100, 0}}, {L, {84, 6}}, {C, {}}, {M, {66, -6}}, {L, {82, 0}}, {L, {66, 6}}, {C, {}}});
    // Open form: no closes.
    const VLBezierPath open = horizontal().bezierPathForTerminator(14, true, 1, 1, nullptr, nullptr);
    expectOutline(open, {{M, {8, 3}}, {L, {0, 0}}, {L, {8, -3}}, {M, {17, 3}}, {L, {9, 0}}, {L, {17, -3}}});
}

TEST(LineTerminators, ShapesFollowTheLineWhereTheySit)
{
    // Right, then straight down: a shape placed 10 or more along the line is
    // turned by the line's direction there, not at the start.
    const VLBezierPath bend = polyline({{0, 0}, {10, 0}, {10, 100}});

    // Bar at 12.5 lies across the downward leg; bar at 8.5 across the first.
    expectOutline(bend.bezierPathForTerminator(15, true, 1, 1, nullptr, nullptr), {{M, {8.5, 4}}, {L, {8.5, -4}}});
    const VLBezierPath withBar = bend.bezierPathForTerminator(21, true, 1, 1, nullptr, nullptr);
    ASSERT_EQ(withBar.elementCount(), 7);
    EXPECT_TRUE(near(withBar.elements()[5].points[0], QPointF(6, 2.5)));
    EXPECT_TRUE(near(withBar.elements()[6].points[0], QPointF(14, 2.5)));

    // The box sits half its side in, turned by the start slope of the whole line.
    EXPECT_TRUE(nearRect(bend.bezierPathForTerminator(7, true, 2, 1, nullptr, nullptr).controlPointBounds(),
                         QRectF(0, -6, 12, 12)));

    // Chord-oriented shapes point from the end to the point at their length.
    const VLBezierPath diamond =
        polyline({{0, 0}, {6, 0}, {6, 8}}).bezierPathForTerminator(9, true, 1, 1, nullptr, nullptr);
    const double chord = std::atan2(4.0, 6.0);
    ASSERT_EQ(diamond.elementCount(), 5);
    EXPECT_TRUE(near(diamond.elements()[2].points[0], QPointF(10 * std::cos(chord), 10 * std::sin(chord))));

    // The X is centred 9 along and turned with the line there.
    const VLBezierPath cross = bend.bezierPathForTerminator(30, true, 1, 1, nullptr, nullptr);
    expectOutline(cross, {{M, {13, 4}}, {L, {5, -4}}, {M, {13, -4}}, {L, {5, 4}}});
}

TEST(LineTerminators, ReversedAngledArrowsSitInsideTheLine)
{
    // 18: tip at 16u, back corners at 8u, notch 3u behind them.
    expectOutline(horizontal().bezierPathForTerminator(18, true, 1, 1, nullptr, nullptr),
                  {{M, {8, 3}}, {L, {16, 0}}, {L, {8, -3}}, {L, {11, 0}}, {C, {}}});
    // 19: the arrow between 15u and 22.5u, then a bar at 7.5u of half-length 3.75u.
    expectOutline(
        horizontal().bezierPathForTerminator(19, true, 1, 1, nullptr, nullptr),
        {{M, {15, 3}}, {L, {22.5, 0}}, {L, {15, -3}}, {L, {18, 0}}, {C, {}}, {M, {7.5, 3.75}}, {L, {7.5, -3.75}}});
    // 17 points out of the line with its notch at 5u.
    expectOutline(horizontal().bezierPathForTerminator(17, true, 1, 1, nullptr, nullptr),
                  {{M, {8, 3}}, {L, {0, 0}}, {L, {8, -3}}, {L, {5, 0}}, {C, {}}});
}

TEST(LineTerminators, TridentLightningRodSemicircleAndCombinations)
{
    expectOutline(horizontal().bezierPathForTerminator(11, true, 1, 1, nullptr, nullptr),
                  {{M, {0, 0}}, {L, {10, 0}}, {M, {2, 4}}, {L, {10, 4}}, {L, {10, -4}}, {L, {2, -4}}});
    expectOutline(horizontal().bezierPathForTerminator(20, true, 1, 1, nullptr, nullptr),
                  {{M, {0, 0}}, {L, {10, 0}}, {M, {0, 4}}, {L, {10, 0}}, {L, {0, -4}}});

    // Semicircle of radius 5u about the end, bulging into the line.
    const VLBezierPath half = horizontal().bezierPathForTerminator(29, true, 1, 1, nullptr, nullptr);
    EXPECT_TRUE(near(half.firstPoint(), QPointF(0, -5)));
    EXPECT_TRUE(near(half.currentPoint(), QPointF(0, 5)));
    EXPECT_TRUE(nearRect(half.bounds(), QRectF(0, -5, 5, 10)));

    // 23 starts with the first 10u of the line itself; then a bar at 7.5u and
    // a hollow circle about 13u that covers the gap up to the used 16u.
    const VLBezierPath bar = horizontal().bezierPathForTerminator(23, false, 1, 1, nullptr, nullptr);
    ASSERT_GE(bar.elementCount(), 5);
    EXPECT_TRUE(near(bar.elements()[0].points[0], QPointF(100, 0)));
    EXPECT_TRUE(near(bar.elements()[1].points[0], QPointF(90, 0)));
    EXPECT_TRUE(near(bar.elements()[2].points[0], QPointF(92.5, -4)));
    EXPECT_TRUE(near(bar.elements()[3].points[0], QPointF(92.5, 4)));
    VLBezierPath circle;
    for (int i = 4; i < bar.elementCount(); ++i) {
        const VLCGPath::Element &e = bar.elements()[static_cast<size_t>(i)];
        if (e.type == VLCGPath::MoveToPoint)
            circle.moveToPoint(e.points[0]);
        else if (e.type == VLCGPath::AddCurveToPoint)
            circle.curveToPoint(e.points[2], e.points[0], e.points[1]);
    }
    EXPECT_TRUE(nearRect(circle.bounds(), QRectF(84, -3, 6, 6)));

    // 26: a bar across the end, then an open arrow.
    expectOutline(horizontal().bezierPathForTerminator(26, true, 1, 1, nullptr, nullptr),
                  {{M, {0, 5}}, {L, {0, -5}}, {M, {8, 3}}, {L, {0, 0}}, {L, {8, -3}}});
}

TEST(LineTerminators, ShortAndDegenerateLinesPutTheShapeOnTheEnd)
{
    // Shorter than the cross's 9: centred on the end and unrotated.
    const VLBezierPath shortLine = polyline({{3, 3}, {3, 8}});
    expectOutline(shortLine.bezierPathForTerminator(30, true, 1, 1, nullptr, nullptr),
                  {{M, {7, 7}}, {L, {-1, -1}}, {M, {7, -1}}, {L, {-1, 7}}});
    // A shape turned by the whole line's start slope keeps it.
    expectOutline(shortLine.bezierPathForTerminator(12, true, 1, 1, nullptr, nullptr),
                  {{M, {0, 11}}, {L, {3, 3}}, {L, {6, 11}}});

    // A line of no length and a lone point: every shape stands on the point
    // and nothing divides by zero.
    for (const VLBezierPath &point : {polyline({{5, 5}, {5, 5}}), polyline({{5, 5}})}) {
        for (int terminator = 1; terminator <= 30; ++terminator) {
            SCOPED_TRACE(terminator);
            const VLBezierPath shape = point.bezierPathForTerminator(terminator, false, 1, 1, nullptr, nullptr);
            const QRectF box = shape.controlPointBounds();
            ASSERT_TRUE(std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(box.width())
                        && std::isfinite(box.height()))
                << shape.description().toStdString();
            EXPECT_TRUE(box.adjusted(-0.01, -0.01, 0.01, 0.01).contains(QPointF(5, 5)));
            EXPECT_LE(std::max(std::fabs(box.left() - 5), std::fabs(box.right() - 5)), 16.01);
            EXPECT_LE(std::max(std::fabs(box.top() - 5), std::fabs(box.bottom() - 5)), 16.01);
        }
    }
}

// --- Dashes ------------------------------------------------------------------------------

TEST(LineDashes, LettersGiveTheirPatternsTimesTheWidth)
{
    struct Case
    {
        char letter;
        QList<double> pattern;
    };
    const Case cases[] = {
        {'b', {4, 4}},
        {'c', {1, 4}},
        {'d', {8, 4, 1, 4}},
        {'e', {8, 5}},
        {'f', {1, 5}},
        {'g', {4, 9, 1, 5}},
        {'h', {4, 9, 1, 5, 1, 5}},
        {'i', {8, 5, 8, 5, 1, 5}},
        {'j', {20, 5, 4, 5}},
        {'k', {20, 5, 4, 5, 4, 5}},
        {'l', {1, 3}},
        {'m', {4, 3, 1, 3}},
        {'n', {4, 3, 1, 3, 1, 3}},
        {'o', {4, 3, 4, 3, 1, 3}},
        {'p', {10, 3, 2, 3}},
        {'q', {10, 3, 2, 3, 2, 3}},
        {'r', {16, 9}},
        {'s', {1, 9}},
        {'t', {16, 9, 1, 9}},
        {'u', {16, 9, 1, 9, 1, 9}},
        {'v', {16, 9, 16, 9, 1, 9}},
        {'w', {40, 9, 8, 9}},
        {'x', {40, 9, 8, 9, 8, 9}},
        {'y', {2, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.letter);
        VLBezierPath path = horizontal();
        path.applyPatternForLetter(c.letter, 1.5f);
        QList<double> expected = c.pattern;
        for (double &length : expected)
            length *= 1.5;
        EXPECT_EQ(path.lineDash(), expected);
        EXPECT_EQ(path.lineDashPhase(), 0);
    }
    VLBezierPath d = horizontal();
    d.applyPatternForLetter('d', 2);
    EXPECT_EQ(d.lineDash(), (QList<double>{16, 8, 2, 8}));
    // The width is single precision; the lengths are its exact multiples.
    d.applyPatternForLetter('b', 0.1f);
    EXPECT_EQ(d.lineDash().front(), 4 * static_cast<double>(0.1f));
}

TEST(LineDashes, SolidAndUnknownLettersKeepThePattern)
{
    for (char letter : {'a', 'z', 'B', '\0'}) {
        VLBezierPath fresh = horizontal();
        fresh.applyPatternForLetter(letter, 2);
        EXPECT_TRUE(fresh.lineDash().isEmpty()) << letter;
        VLBezierPath dashed = horizontal();
        dashed.applyPatternForLetter('y', 2);
        dashed.applyPatternForLetter(letter, 5);
        EXPECT_EQ(dashed.lineDash(), (QList<double>{4, 4})) << letter;
    }
}

TEST(LineDashes, PenCarriesThePatternInLineWidths)
{
    VLBezierPath path = horizontal();
    path.setLineWidth(2);
    path.applyPatternForLetter('d', 2);
    const QPen pen = path.pen(QPen(Qt::black));
    EXPECT_EQ(pen.dashPattern(), (QList<qreal>{8, 4, 1, 4}));
    EXPECT_EQ(pen.widthF(), 2);
}

// --- Drawing helpers and conversions -------------------------------------------------------

QImage blank()
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(BezierPathDrawing, StrokeInsidePaintsOnlyTheInnerHalf)
{
    VLBezierPath square = VLBezierPath::bezierPathWithRect(QRectF(10, 10, 20, 20));
    square.setLineWidth(4);
    QImage image = blank();
    {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black));
        square.strokeInside(painter);
    }
    EXPECT_GT(qAlpha(image.pixel(11, 20)), 200); // just inside the edge
    EXPECT_GT(qAlpha(image.pixel(13, 20)), 200); // still within the width
    EXPECT_EQ(qAlpha(image.pixel(8, 20)), 0);    // outside: clipped away
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);   // the middle stays clear
    EXPECT_EQ(square.lineWidth(), 4);

    // Limited to a rectangle as well: the left edge only.
    QImage limited = blank();
    {
        QPainter painter(&limited);
        painter.setPen(QPen(Qt::black));
        square.strokeInsideWithinRect(painter, QRectF(0, 0, 15, 40));
        // The painter's state comes back as it was.
        EXPECT_FALSE(painter.hasClipping());
    }
    EXPECT_GT(qAlpha(limited.pixel(11, 20)), 200);
    EXPECT_EQ(qAlpha(limited.pixel(28, 20)), 0);
    EXPECT_GT(qAlpha(limited.pixel(12, 11)), 200);
    EXPECT_EQ(qAlpha(limited.pixel(20, 11)), 0);
}

TEST(BezierPathDrawing, AppendingWithoutTheInitialMove)
{
    VLBezierPath path = polyline({{0, 0}, {10, 0}});
    VLBezierPath other = polyline({{10, 0}, {10, 10}, {20, 10}});
    other.moveToPoint(QPointF(50, 50));
    other.lineToPoint(QPointF(60, 50));
    other.closePath();
    path.appendBezierPathRemovingInitialMoveToPoint(other);
    expectOutline(path,
                  {{M, {0, 0}}, {L, {10, 0}}, {L, {10, 10}}, {L, {20, 10}}, {M, {50, 50}}, {L, {60, 50}}, {C, {}}});
    // Appending itself works on a snapshot.
    VLBezierPath twice = polyline({{0, 0}, {1, 0}});
    twice.appendBezierPathRemovingInitialMoveToPoint(twice);
    expectOutline(twice, {{M, {0, 0}}, {L, {1, 0}}, {L, {1, 0}}});
}

TEST(BezierPathDrawing, CurvedArrowHeadFollowsTheStart)
{
    const VLBezierPath line = horizontal();
    const VLBezierPath head = line.curvedArrowBezierPathAtStartOfLength(10, 30);
    // The reversed barb turned by −30 degrees, then the other turned by +30.
    const double a = 30 * kPi / 180;
    expectOutline(head,
                  {{M, {10 * std::cos(a), -10 * std::sin(a)}}, {L, {0, 0}}, {L, {10 * std::cos(a), 10 * std::sin(a)}}});
}

TEST(BezierPathDrawing, FlatteningAtAFlatnessKeepsTheSetting)
{
    VLBezierPath circle = VLBezierPath::bezierPathWithOvalInRect(QRectF(-50, -50, 100, 100));
    const double flatness = circle.flatness();
    const VLBezierPath coarse = circle.bezierPathByFlatteningWithFlatness(5);
    const VLBezierPath fine = circle.bezierPathByFlatteningWithFlatness(0.05);
    EXPECT_EQ(circle.flatness(), flatness);
    EXPECT_EQ(coarse.flatness(), flatness);
    EXPECT_LT(coarse.elementCount(), fine.elementCount());
    for (const VLCGPath::Element &e : fine.elements()) {
        EXPECT_NE(e.type, VLCGPath::AddCurveToPoint);
        if (e.type == VLCGPath::AddLineToPoint) {
            EXPECT_NEAR(std::hypot(e.points[0].x(), e.points[0].y()), 50, 0.1);
        }
    }
}

TEST(BezierPathDrawing, CoreGraphicsAndPainterPathConversions)
{
    VLBezierPath path = polyline({{0, 0}, {10, 0}});
    path.curveToPoint(QPointF(20, 10), QPointF(15, 0), QPointF(20, 5));
    path.closePath();
    const VLCGPath cg = path.cgPath();
    ASSERT_EQ(cg.elementCount(), 4);
    EXPECT_EQ(cg.elements()[2].type, VLCGPath::AddCurveToPoint);
    EXPECT_EQ(cg.elements()[3].type, VLCGPath::CloseSubpath);
    EXPECT_EQ(VLBezierPath::bezierPathWithCGPath(cg).elements().size(), path.elements().size());
    EXPECT_TRUE(VLBezierPath::bezierPathWithCGPath(VLCGPath()).isEmpty());

    const QPainterPath painter = path.painterPath();
    EXPECT_EQ(painter.elementCount(), 6); // move, line, curve (3), closing line
    EXPECT_TRUE(near(painter.currentPosition(), QPointF(0, 0)));
}

TEST(BezierPathDrawing, StringOutlines)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(20);
    const VLBezierPath empty = VLBezierPath::bezierPathForString(QString(), font);
    ASSERT_EQ(empty.elementCount(), 1);
    EXPECT_EQ(empty.elements()[0].type, VLCGPath::MoveToPoint);

    const VLBezierPath text = VLBezierPath::bezierPathForString(QStringLiteral("Hi"), font);
    ASSERT_GT(text.elementCount(), 4);
    EXPECT_TRUE(near(text.firstPoint(), QPointF(0, 0)));
    const QRectF box = text.bounds();
    EXPECT_GT(box.width(), 10);
    EXPECT_GT(box.height(), 10);
    EXPECT_GE(box.left(), 0);
    // Laid out as one line whose top is at y 0: the baseline sits at the
    // ascent and capitals reach up from there.
    EXPECT_NEAR(box.bottom(), QFontMetricsF(font).ascent(), 1);
    // One line: longer text grows to the right only.
    const QRectF longer = VLBezierPath::bezierPathForString(QStringLiteral("HiHi"), font).bounds();
    EXPECT_GT(longer.width(), box.width() * 1.5);
    EXPECT_NEAR(longer.height(), box.height(), 0.5);
}

} // namespace lineterminatortest
