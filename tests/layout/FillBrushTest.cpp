/*
 * Checks fill brushes from construction to pixels: how colours and gradient values become a brush,
 * when two brushes count as equal or are one shared object, and what they paint. The fixture
 * supplies a map document with two colour sets, because a themed colour is only a reference that a
 * set resolves. Most tests build plain fill values, hand them to the brush with a set and read
 * back angles, stops or average colours. The last ones paint brushes into images and compare the
 * pixels with stored references, with other drawing modes or with the untouched background.
 */
#include "LayoutTestSupport.h"

#include "layout/VLMFillBrush.h"
#include "model/VLDTopicMapView.h"
#include "model/VLProportionAndColorHolder.h"
#include "platform/VLException.h"

#include <QPainter>
#include <QPainterPath>

using namespace layouttest;

namespace {

struct FillBrushTest : modeltest::MapDocumentFixture
{
    std::shared_ptr<VLDColorSet> set;
    std::shared_ptr<VLDColorSet> otherSet;

    void SetUp() override
    {
        // The base fixture has to run first, since both colour sets are made from the document it
        // creates.
        MapDocumentFixture::SetUp();
        set = colorSet(document);
        otherSet = colorSet(document, 3);
    }

    // Fill mode 1 is the two-colour gradient, here from red to blue. Both are fixed colours, so
    // such a brush looks the same whichever colour set it is given.
    static VLMFillBrush::FillValues simpleGradient(double angle)
    {
        VLMFillBrush::FillValues values;
        values.fillMode = 1;
        values.startGradientFillColor = VLThemedColor::themedColorForColor(QColor(Qt::red));
        values.endGradientFillColor = VLThemedColor::themedColorForColor(QColor(Qt::blue));
        values.basicGradientAngle = angle;
        return values;
    }
    // Fill mode 2 takes a list of stops, passed on in the order given so that tests can hand over
    // unsorted ones. The tests use mode 0 for linear gradients and 1 for radial ones.
    static VLMFillBrush::FillValues advanced(QList<QPair<double, QColor>> stops, int mode = 0)
    {
        VLMFillBrush::FillValues values;
        values.fillMode = 2;
        values.advancedGradientMode = mode;
        for (const auto &stop : stops)
            values.advancedGradientColors.append({stop.first, QVariant::fromValue(stop.second)});
        return values;
    }
};

TEST_F(FillBrushTest, EqualityFollowsWhatTheBrushDraws)
{
    // The two factories take their numbers in opposite order: variation 2 of colour 5 is (2, 5)
    // here and (5, 2) in brushWithColorsetColor. Swapping them would name another colour without
    // any error.
    const VLThemedColor accent = VLThemedColor::themedColorWithVariation(2, 5);
    const auto solid = VLMFillBrush::fillBrushWithThemedFillColor(accent, set);
    const auto sameSolid = VLMFillBrush::brushWithColorsetColor(5, 2, set);
    const auto otherSetSolid = VLMFillBrush::fillBrushWithThemedFillColor(accent, otherSet);
    const auto gradient = VLMFillBrush::fillBrushWithValues(simpleGradient(0), set);
    const auto sameGradient = VLMFillBrush::fillBrushWithValues(simpleGradient(0), otherSet);
    const auto turnedGradient = VLMFillBrush::fillBrushWithValues(simpleGradient(90), set);
    const auto radial = VLMFillBrush::fillBrushWithValues(advanced({{0, Qt::red}, {1, Qt::blue}}, 1), set);
    auto shiftedValues = advanced({{0, Qt::red}, {1, Qt::blue}}, 1);
    // The only value that differs from the radial brush above, so the comparison below fails
    // unless equality looks at the radial offset.
    shiftedValues.advancedGradientRadialXOffset = 4;
    const auto shiftedRadial = VLMFillBrush::fillBrushWithValues(shiftedValues, set);

    EXPECT_TRUE(solid->isEqualToFillBrush(solid.get()));
    EXPECT_TRUE(*solid == *sameSolid);
    // The same reference resolves differently in another colour set.
    EXPECT_FALSE(*solid == *otherSetSolid);
    // Checked from both sides, since a comparison that starts from its own kind of fill could
    // answer differently when solid and gradient change places.
    EXPECT_FALSE(*solid == *gradient);
    EXPECT_FALSE(*gradient == *solid);
    // Fixed colours: the set does not matter.
    EXPECT_TRUE(*gradient == *sameGradient);
    EXPECT_FALSE(*gradient == *turnedGradient);
    EXPECT_FALSE(*radial == *shiftedRadial);
    EXPECT_FALSE(solid->isEqualToFillBrush(nullptr));
}

// Solid brushes of one colour in one set serve many topics; a set whose
// colours changed since gives a brush of the colour it holds now.
TEST_F(FillBrushTest, SolidBrushesAreSharedWhileTheyResolveAlike)
{
    const VLThemedColor accent = VLThemedColor::themedColorWithVariation(2, 5);
    const auto first = VLMFillBrush::fillBrushWithThemedFillColor(accent, set);
    // Comparing the shared pointers tests for the same object, not just an equal one. Both
    // factories must lead to the one brush.
    EXPECT_EQ(VLMFillBrush::fillBrushWithThemedFillColor(accent, set), first);
    EXPECT_EQ(VLMFillBrush::brushWithColorsetColor(5, 2, set), first);

    const auto otherColour = VLMFillBrush::brushWithColorsetColor(4, 2, set);
    const auto otherSetBrush = VLMFillBrush::fillBrushWithThemedFillColor(accent, otherSet);
    EXPECT_NE(otherColour, first);
    EXPECT_NE(otherSetBrush, first);
    EXPECT_EQ(otherSetBrush->colorSet(), otherSet);
    EXPECT_FALSE(*otherSetBrush == *first);

    const QColor before = first->solidColor();
    const QList<QColor> colours = set->baseColors();
    ASSERT_EQ(colours.size(), 10);
    // Taking out entry 5 and inserting the new colour at 5 replaces it while the other nine keep
    // their indexes. The set stays the same object, so a shared brush looked up by set and
    // reference alone would now be out of date.
    set->removeObjectFromBaseColorsAtIndex(5);
    set->insertObject(QColor(10, 200, 30), 5);
    const QColor now = set->colorAtIndex(5, 2, 1.0);
    // If the new colour resolved to the old one, the checks below would pass even with a stale
    // brush, so the test stops here in that case.
    ASSERT_NE(now, before);
    const auto afterChange = VLMFillBrush::fillBrushWithThemedFillColor(accent, set);
    EXPECT_EQ(afterChange->averageNSColor(), now);
    EXPECT_EQ(afterChange->solidColor(), now);
}

TEST_F(FillBrushTest, SimpleGradientsRunAlongTheirAngle)
{
    const QRectF rect(0, 0, 100, 50);
    const auto vertical = VLMFillBrush::fillBrushWithValues(simpleGradient(0), set);
    // The brush turns the stored angle into 180 minus that angle: 0 gives 180, 270 gives -90, and
    // 30 gives 150 in a later test.
    EXPECT_DOUBLE_EQ(vertical->linearGradientAngle(), 180);
    // Angles start at the bottom and turn towards the right: in this 100 by 50 rectangle, 0 meets
    // the edge at (50, 50), 90 at (100, 25), 180 at (50, 0) and -90 at (0, 25). A gradient angle
    // of 180 thus points at the top.
    const QPointF top = VLMFillBrush::lineFromCenterAtAngle(180, rect);
    EXPECT_NEAR(top.x(), 50, 1e-4);
    EXPECT_NEAR(top.y(), 0, 1e-4);
    const QPointF bottom = VLMFillBrush::lineFromCenterAtAngle(0, rect);
    EXPECT_NEAR(bottom.y(), 50, 1e-4);

    const auto horizontal = VLMFillBrush::fillBrushWithValues(simpleGradient(270), set);
    EXPECT_DOUBLE_EQ(horizontal->linearGradientAngle(), -90);
    const QPointF left = VLMFillBrush::lineFromCenterAtAngle(horizontal->linearGradientAngle(), rect);
    EXPECT_NEAR(left.x(), 0, 1e-4);
    EXPECT_NEAR(left.y(), 25, 1e-4);
    const QPointF right = VLMFillBrush::lineFromCenterAtAngle(90, rect);
    EXPECT_NEAR(right.x(), 100, 1e-4);

    // Half red, half blue on average; the settings name both colours.
    const QColor average = vertical->averageNSColor();
    EXPECT_NEAR(average.redF(), 0.5, 1e-3);
    EXPECT_NEAR(average.blueF(), 0.5, 1e-3);
    // Colours are written with alpha first, so opaque red is FF FF0000. A simple gradient lists
    // its colours only, while an advanced one follows each colour with its position.
    EXPECT_EQ(vertical->gradientSettings(), (QVariantList{QStringLiteral("#FFFF0000"), QStringLiteral("#FF0000FF")}));
}

TEST_F(FillBrushTest, AdvancedGradientsSortTheirStopsAndWeighTheirColours)
{
    // The stops are given with blue at 0.8 first, and the settings must come back with red at 0.2
    // first. Both lie 0.2 from their end, so each colour weighs half in the average.
    const auto brush = VLMFillBrush::fillBrushWithValues(advanced({{0.8, Qt::blue}, {0.2, Qt::red}}), set);
    EXPECT_EQ(brush->gradientSettings(),
              (QVariantList{QStringLiteral("#FFFF0000"), 0.2, QStringLiteral("#FF0000FF"), 0.8}));
    EXPECT_NEAR(brush->averageNSColor().redF(), 0.5, 1e-3);
    EXPECT_NEAR(brush->averageNSColor().blueF(), 0.5, 1e-3);
    EXPECT_NEAR(brush->averageNSColor().alphaF(), 1.0, 1e-3);

    // Three stops: 0 red, 0.5 green, 1 blue weigh 0.25, 0.5, 0.25.
    const auto three =
        VLMFillBrush::fillBrushWithValues(advanced({{0, Qt::red}, {0.5, QColor(0, 255, 0)}, {1, Qt::blue}}), set);
    // Green borders both spans of 0.5 and takes half of each, 0.25 + 0.25 = 0.5. Red and blue
    // border one span each and get 0.25.
    EXPECT_NEAR(three->averageNSColor().redF(), 0.25, 1e-3);
    EXPECT_NEAR(three->averageNSColor().greenF(), 0.5, 1e-3);
    EXPECT_NEAR(three->averageNSColor().blueF(), 0.25, 1e-3);
}

TEST_F(FillBrushTest, FillsWithoutAGradientFallBackToSolidColours)
{
    VLMFillBrush::FillValues none;
    none.drawsFill = false;
    const auto clear = VLMFillBrush::fillBrushWithValues(none, set);
    // Drawing no fill still yields a brush, with a solid colour of alpha 0, so callers need no
    // special case for a missing one.
    ASSERT_TRUE(clear->themedSolidFillColor().has_value());
    EXPECT_FALSE(clear->hasGradient());
    EXPECT_EQ(clear->averageNSColor().alpha(), 0);

    // One stop is a plain fill of its colour, none a fill of nothing.
    const auto one = VLMFillBrush::fillBrushWithValues(advanced({{0.3, Qt::red}}), set);
    // The stop's position, 0.3, plays no part: one colour has nothing to blend with.
    EXPECT_FALSE(one->hasGradient());
    EXPECT_EQ(one->solidColor(), QColor(Qt::red));
    const auto empty = VLMFillBrush::fillBrushWithValues(advanced({}), set);
    EXPECT_FALSE(empty->hasGradient());
    EXPECT_EQ(empty->averageNSColor().alpha(), 0);
}

TEST_F(FillBrushTest, ReadsTheFillOfATopicsView)
{
    const auto view = central->view();
    view->setDrawsFill(true);
    view->setFillMode(1);
    view->setStartGradientFillColor(VLThemedColor::themedColorWithVariation(0, 4));
    view->setEndGradientFillColor(VLThemedColor::themedColorForColor(QColor(Qt::white)));
    view->setBasicGradientAngle(30);
    const auto brush = VLMFillBrush::fillBrushWithTopicMapView(view.get(), set);
    ASSERT_TRUE(brush->hasGradient());
    EXPECT_DOUBLE_EQ(brush->linearGradientAngle(), 150);
    // The start colour was stored as a reference to variation 0 of colour 4, and the stop holds
    // what the set resolves it to.
    EXPECT_EQ(brush->gradientStops().first().second, set->colorAtIndex(4, 0, 1.0));

    // The view keeps its gradient mode and colours. Switching off drawing must win over them and
    // give a clear brush.
    view->setDrawsFill(false);
    EXPECT_EQ(VLMFillBrush::fillBrushWithTopicMapView(view.get(), set)->averageNSColor().alpha(), 0);

    const auto background = VLMFillBrush::fillBrushWithMap(map.get(), set);
    EXPECT_TRUE(background->averageNSColor().isValid());
}

TEST_F(FillBrushTest, AnEdgePointOfNoRectangleIsAnError)
{
    // One rectangle has no size and the other is infinitely wide, so in neither can a point on the
    // edge be found. The call must throw rather than return a point that would spoil a gradient.
    for (const QRectF &rect : {QRectF(), QRectF(0, 0, qInf(), 10)}) {
        try {
            VLMFillBrush::lineFromCenterAtAngle(30, rect);
            ADD_FAILURE() << "no exception";
        } catch (const VLException &exception) {
            EXPECT_EQ(exception.name(), QStringLiteral("Error calculating line intersecting angle."));
        }
    }
}

// Solid, linear, radial and a radial around a point, painted into shapes.
QImage paintBrushes(const QList<std::shared_ptr<VLMFillBrush>> &brushes, int drawingMode, bool aroundPoint)
{
    QImage image(80 * brushes.size(), 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and translucent brushes blend with what lies below
    // them.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < brushes.size(); ++i) {
        QPainterPath path;
        // Each brush gets its own cell 80 wide, with the ellipse 5 in from the sides: the second
        // spans x from 85 to 155. The point used for gradients around a point, (20, 20) in the
        // cell, lies off the ellipse's centre at (40, 30), so its effect is visible.
        path.addEllipse(QRectF(80 * i + 5, 5, 70, 50));
        if (aroundPoint)
            brushes[i]->applyToBezierPath(painter, path, QPointF(80 * i + 20, 20), drawingMode);
        else
            brushes[i]->applyToBezierPath(painter, path, drawingMode);
    }
    // The painter works on the local image, so it has to finish before the image is returned.
    painter.end();
    return image;
}

TEST_F(FillBrushTest, PaintsSolidColoursAndGradients)
{
    const QList<std::shared_ptr<VLMFillBrush>> brushes{
        VLMFillBrush::solidFillWithRed(0.2, 0.6, 0.3, 1),
        VLMFillBrush::fillBrushWithValues(simpleGradient(0), set),
        VLMFillBrush::fillBrushWithValues(simpleGradient(270), set),
        VLMFillBrush::fillBrushWithValues(advanced({{0, Qt::yellow}, {0.5, Qt::red}, {1, Qt::darkBlue}}, 1), set),
    };
    const QImage plain = paintBrushes(brushes, VLMFillBrush::VLDrawingModeCanvas, false);
    expectMatchesReference(plain, QStringLiteral("fill-brushes"));
    expectMatchesReference(paintBrushes(brushes, VLMFillBrush::VLDrawingModeCanvas, true),
                           QStringLiteral("fill-brushes-around-point"));
}

TEST_F(FillBrushTest, TranslucentGradientsLookTheSameInEveryDrawingMode)
{
    const QList<std::shared_ptr<VLMFillBrush>> brushes{
        VLMFillBrush::fillBrushWithValues(advanced({{0, QColor(255, 0, 0, 90)}, {1, QColor(0, 0, 255, 200)}}), set),
        VLMFillBrush::fillBrushWithValues(advanced({{0, QColor(0, 160, 0, 60)}, {1, QColor(0, 0, 0, 255)}}, 1), set),
    };
    // The canvas mode is the yardstick for the others. Two cells make 160 by 60, or 9600 pixels,
    // of which 40 may differ. The pixel read at the end is the centre of the first ellipse,
    // because blank images would agree in every mode.
    const QImage direct = paintBrushes(brushes, VLMFillBrush::VLDrawingModeCanvas, false);
    for (int mode : {VLMFillBrush::VLDrawingModeMapImage, VLMFillBrush::VLDrawingModeMapPrint,
                     VLMFillBrush::VLDrawingModeSlidePrint, VLMFillBrush::VLDrawingModeSlideExport})
        EXPECT_LE(differingPixels(direct, paintBrushes(brushes, mode, false), 6), 40) << mode;
    // Something was drawn at all.
    EXPECT_NE(direct.pixel(40, 30), QColor(Qt::white).rgb());
}

TEST_F(FillBrushTest, EmptyPathsReceiveNoGradient)
{
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A horizontal line has bounds 16 wide and 0 high, the kind of rectangle for which the edge
    // point calculation throws. Painting must notice this beforehand: an exception would fail the
    // test, and the pixel on the line must stay white.
    QPainterPath line;
    line.moveTo(2, 2);
    line.lineTo(18, 2);
    VLMFillBrush::fillBrushWithValues(simpleGradient(0), set)->applyToBezierPath(painter, line, 0);
    VLMFillBrush::fillBrushWithValues(simpleGradient(0), set)->applyToBezierPath(painter, QPainterPath(), 1);
    painter.end();
    EXPECT_EQ(image.pixel(10, 2), QColor(Qt::white).rgb());
}

} // namespace
