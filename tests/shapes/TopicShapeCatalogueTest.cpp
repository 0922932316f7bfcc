/*
 * Checks the outline, hit polygon and connection points of the topic shapes against figures worked
 * out from a content rectangle. A test gets its shape in one of two ways: it sets a type name in
 * the style and calls createShapeModel, or it calls shapeAround with the class and the rectangle.
 * The style is shared state in both cases, so corner names and amounts are set before the shape is
 * built. The geometry tests use content 100 wide and 30 high, which makes half the height, 15, the
 * limit that keeps turning up in the expected numbers.
 */
#include "ShapeCatalogueSupport.h"

#include "shapes/VLMTopicShapeArrowLeft.h"
#include "shapes/VLMTopicShapeArrowRight.h"
#include "shapes/VLMTopicShapeBoundary.h"
#include "shapes/VLMTopicShapeChamferedRectangle.h"
#include "shapes/VLMTopicShapeCloud.h"
#include "shapes/VLMTopicShapeCustom.h"
#include "shapes/VLMTopicShapeFlexiline.h"
#include "shapes/VLMTopicShapeLine.h"
#include "shapes/VLMTopicShapeOval.h"
#include "shapes/VLMTopicShapeParallelogramLeft.h"
#include "shapes/VLMTopicShapeParallelogramRight.h"
#include "shapes/VLMTopicShapeRectangle.h"
#include "shapes/VLMTopicShapeRoundedRectangle.h"
#include "styles/VLCornerStyle.h"
#include "styles/VLDShapeStyle.h"

#include <cmath>
#include <limits>

using namespace shapetest;

namespace {

// Tangent of 20 degrees, the sideways lean of a parallelogram's side per unit of height. Content
// 30 high leans by 30 × 0.36397 = 10.92.
constexpr double kTan20 = 0.36397023426620234;
constexpr double kTan35 = 0.7002075382097097;

struct TopicShapeCatalogue : ShapeFixture
{
    std::shared_ptr<VLDShapeStyle> shapeStyle() const { return view()->shapeStyle(); }
    // Replaces the style's whole corner list, giving the same amount to each name. Order counts:
    // the first two names set the top corners, as CustomCorners shows when Rounded and Chamfered
    // there raise the top and leave the bottom at 30. The list may hold fewer than four names, a
    // case the shape has to cope with.
    void setCorners(const QStringList &names, double amount = 15)
    {
        VLCornerStyleList list;
        for (const QString &name : names)
            list.append(VLCornerStyle::cornerStyleWithName(name, amount));
        shapeStyle()->setCornerStyles(list);
    }
};

TEST_F(TopicShapeCatalogue, EveryShapeTypeGetsItsClassAndBoundariesTheirs)
{
    const std::pair<QString, const std::type_info *> types[] = {
        {QStringLiteral("Rectangle"), &typeid(VLMTopicShapeRectangle)},
        {QStringLiteral("Line"), &typeid(VLMTopicShapeLine)},
        {QStringLiteral("Flexiline"), &typeid(VLMTopicShapeFlexiline)},
        {QStringLiteral("Oval"), &typeid(VLMTopicShapeOval)},
        {QStringLiteral("Cloud"), &typeid(VLMTopicShapeCloud)},
        {QStringLiteral("ParallelogramLeft"), &typeid(VLMTopicShapeParallelogramLeft)},
        {QStringLiteral("ParallelogramRight"), &typeid(VLMTopicShapeParallelogramRight)},
        {QStringLiteral("RoundedRectangle"), &typeid(VLMTopicShapeRoundedRectangle)},
        {QStringLiteral("ChamferedRectangle"), &typeid(VLMTopicShapeChamferedRectangle)},
        {QStringLiteral("ArrowLeft"), &typeid(VLMTopicShapeArrowLeft)},
        {QStringLiteral("ArrowRight"), &typeid(VLMTopicShapeArrowRight)},
        {QStringLiteral("Custom"), &typeid(VLMTopicShapeCustom)},
    };
    topic()->setPlainTextTitle(QStringLiteral("Shaped"));
    for (const auto &[name, type] : types) {
        shapeStyle()->setShapeType(name);
        rootViewModel->createShapeModel();
        // Fetched again in each pass, after createShapeModel, because the new type is served by a
        // new object of another class.
        VLMTopicShapeModelBase *model = shape();
        ASSERT_TRUE(model) << name.toStdString();
        // typeid on the dereferenced pointer gives the dynamic type, so the class must match
        // exactly and a subclass would fail. The null check above has to come first, since typeid
        // of a dereferenced null pointer throws.
        EXPECT_EQ(typeid(*model), *type) << name.toStdString();
        EXPECT_EQ(model->isContentAlignedToBottom(),
                  name == QLatin1String("Line") || name == QLatin1String("Flexiline"));
        EXPECT_EQ(model->hitTestPolygons().size(), 1) << name.toStdString();
        EXPECT_FALSE(model->topicBezierPath().isEmpty()) << name.toStdString();
        // The content is shrunk by 1 on each side before the test, so an outline that cuts up to
        // one unit into the content still passes.
        EXPECT_TRUE(model->visualRect().contains(model->mainContentRect().adjusted(1, 1, -1, -1)))
            << name.toStdString();
    }
    // A boundary gets its class from the node's type; no shape name is set in its style.
    const auto boundary = childViewModel(VLDTopicNode::BoundaryType, QString());
    EXPECT_TRUE(dynamic_cast<VLMTopicShapeBoundary *>(boundary->topicShapeModel().get()));
    boundary->prepareForRemoval();
    // Numbers without a shape class give a null pointer, so callers must be ready for one.
    EXPECT_EQ(VLMTopicShapeModelBase::shapeModelForType(*rootViewModel, 13), nullptr);
    EXPECT_EQ(VLMTopicShapeModelBase::shapeModelForType(*rootViewModel, 0), nullptr);
}

// The first part of a corner amount is capped at half the height, and the rest, capped at half the
// width, becomes the second part. For 100 × 30, amount 20 gives 15 and 5, and amount 200 gives 15
// and then 50 of the remaining 185.
TEST_F(TopicShapeCatalogue, CornerAmountSplit)
{
    struct Case
    {
        double amount, w, h, c1, c2;
    };
    const Case cases[] = {{10, 100, 30, 10, 0}, {20, 100, 30, 15, 5}, {0, 100, 30, 0, 0}, {200, 100, 30, 15, 50}};
    for (const Case &c : cases) {
        // Started at -1, a value no case expects, so an output that is never written shows up as a
        // failure.
        double c1 = -1, c2 = -1;
        VLMTopicShapeModelBase::splitCornerAmount(c.amount, c.w, c.h, &c1, &c2);
        EXPECT_DOUBLE_EQ(c1, c.c1) << c.amount;
        EXPECT_DOUBLE_EQ(c2, c.c2) << c.amount;
    }
}

TEST_F(TopicShapeCatalogue, StraightShapesOutlinesAndConnectionPoints)
{
    // Content away from the origin: line and oval are measured from the
    // origin, arrows move the content to it.
    const QRectF r(3, 4, 100, 30);
    // About 10.92, the lean of a parallelogram's side over the full height of 30.
    const double s = 30 * kTan20;
    // About 10.50, how far an arrow's tip lies outside the content.
    const double d = 30 * kTan35 / 2;

    const auto rectangle = shapeAround<VLMTopicShapeRectangle>(rootViewModel.get(), r);
    EXPECT_EQ(rectangle->shapeRect(), r);
    EXPECT_EQ(pointsOf(rectangle->hitTestPolygons().value(0)), pointsOf(VLPolygon::polygonWithRect(r)));
    // Location 3 is the left side. The checks below use 1 for the right side and 0 for the top in
    // the same way.
    EXPECT_EQ(rectangle->connectionPointForConnectionAtLocation(3), QPointF(3, 19));

    const auto line = shapeAround<VLMTopicShapeLine>(rootViewModel.get(), r);
    // The path is drawn in the content's own coordinates, from (0, 30) to (100, 30), while the
    // connection points below include the offset (3, 4). The line's right end is therefore
    // expected at (103, 34).
    QPainterPath expectedLine;
    expectedLine.moveTo(0, 30);
    expectedLine.lineTo(100, 30);
    EXPECT_EQ(line->topicBezierPath(), expectedLine);
    EXPECT_EQ(line->connectionPointForLayoutAtLocation(1), QPointF(103, 19)) << "layout measures the side's middle";
    EXPECT_EQ(line->connectionPointForConnectionAtLocation(1), QPointF(103, 34)) << "connectors meet the line's end";
    EXPECT_EQ(line->connectionPointForConnectionAtLocation(3), QPointF(3, 34));
    EXPECT_EQ(line->connectionPointForConnectionAtLocation(0), QPointF(53, 4));

    const auto left = shapeAround<VLMTopicShapeParallelogramLeft>(rootViewModel.get(), r);
    // The top edge is shifted left against the bottom one: its left end lies at 3 - 10.92 = -7.92,
    // and the bottom right corner at 103 + 10.92 = 113.92.
    EXPECT_EQ(pointsOf(left->hitTestPolygons().value(0)),
              (std::vector<QPointF>{{3, 34}, {3 - s, 4}, {103, 4}, {103 + s, 34}}));
    EXPECT_EQ(left->shapeRect(), QRectF(3 - s, 4, 100 + 2 * s, 30));
    // Connectors meet the middle of the slanted side, not the edge of the bounding rectangle:
    // halfway between x = 103 at the top and 113.92 at the bottom is 108.46.
    EXPECT_EQ(left->connectionPointForConnectionAtLocation(1), QPointF(103 + s - s / 2, 19));
    EXPECT_EQ(left->connectionPointForConnectionAtLocation(3), QPointF(3 - s + s / 2, 19));
    const auto right = shapeAround<VLMTopicShapeParallelogramRight>(rootViewModel.get(), r);
    EXPECT_EQ(pointsOf(right->hitTestPolygons().value(0)),
              (std::vector<QPointF>{{3 - s, 34}, {3, 4}, {103 + s, 4}, {103, 34}}));

    const auto arrowLeft = shapeAround<VLMTopicShapeArrowLeft>(rootViewModel.get(), r);
    // The content now starts at the origin, so the offset (3, 4) is gone from these points. The
    // tip is at (-10.50, 15), and the notch on the right cuts back to the content's edge at x =
    // 100.
    EXPECT_EQ(pointsOf(arrowLeft->hitTestPolygons().value(0)),
              (std::vector<QPointF>{{-d, 15}, {0, 0}, {100 + d, 0}, {100, 15}, {100 + d, 30}, {0, 30}}));
    EXPECT_EQ(arrowLeft->shapeRect(), QRectF(-d, 0, 100 + 2 * d, 30));
    EXPECT_EQ(arrowLeft->connectionPointForConnectionAtLocation(1), QPointF(100, 15)) << "the notch";
    EXPECT_EQ(arrowLeft->connectionPointForConnectionAtLocation(3), QPointF(-d, 15)) << "the tip";
    const auto arrowRight = shapeAround<VLMTopicShapeArrowRight>(rootViewModel.get(), r);
    EXPECT_EQ(arrowRight->connectionPointForConnectionAtLocation(1), QPointF(100 + d, 15)) << "the tip";
    EXPECT_EQ(arrowRight->connectionPointForConnectionAtLocation(3), QPointF(0, 15)) << "the notch";
    // Layout measures from the outer edge of the outline, -10.50, although a connector on the same
    // side goes into the notch at 0.
    EXPECT_EQ(arrowRight->connectionPointForLayoutAtLocation(3), QPointF(-d, 15));

    // The oval passes through the inscribed ellipse's diagonal point grown out.
    const auto oval = shapeAround<VLMTopicShapeOval>(rootViewModel.get(), r);
    // Here e is about 52.20, so the ellipse's point on the diagonal, taken from its centre, is
    // (a²/e, b²/e) = (47.89, 4.31).
    const double a = 50, b = 15, e = std::sqrt(a * a + b * b);
    // The distance from that point to the content's corner (100, 30): hypot(2.11, 10.69) is about
    // 10.90. Growing each side by this much gives an oval about 121.8 wide and 51.8 high.
    const double g = std::hypot(100 - (a * a / e + a), 30 - (b * b / e + b));
    const QRectF ovalRect = oval->shapeRect();
    EXPECT_NEAR(ovalRect.left(), -g, 1e-5);
    EXPECT_NEAR(ovalRect.width(), 100 + 2 * g, 1e-5);
    EXPECT_NEAR(ovalRect.height(), 30 + 2 * g, 1e-5);
    // More than 8 points tells a flattened curve from a polygon made of a few straight sides.
    EXPECT_GT(oval->hitTestPolygons().value(0)->numberOfPoints(), 8);
}

TEST_F(TopicShapeCatalogue, RoundedAndChamferedRectanglesGrowByTheCornerAmount)
{
    const QRectF r(0, 0, 100, 30);
    struct Case
    {
        double amount, growX, growY;
        bool rectangularHitPolygon;
    };
    // Up to half the height the corners push the sides out; the rest raises
    // the top and bottom.  A radius up to 10 keeps a rectangular hit polygon.
    const Case rounded[] = {{0, 0, 0, true}, {10, 10, 0, true}, {12, 12, 0, false}, {20, 15, 5, false}};
    for (const Case &c : rounded) {
        // Has to be set before shapeAround builds the shape, as the expected growth depends on it.
        // Amount 20 grows the sides by 15 and the top and bottom by 5, the same split as in
        // CornerAmountSplit.
        shapeStyle()->setShapeCornerAmount(c.amount);
        const auto shape = shapeAround<VLMTopicShapeRoundedRectangle>(rootViewModel.get(), r);
        EXPECT_EQ(shape->shapeRect(), r.adjusted(-c.growX, -c.growY, c.growX, c.growY)) << c.amount;
        const auto polygon = shape->hitTestPolygons().value(0);
        if (c.rectangularHitPolygon)
            EXPECT_EQ(pointsOf(polygon), pointsOf(VLPolygon::polygonWithRect(shape->shapeRect()))) << c.amount;
        else
            EXPECT_GT(polygon->numberOfPoints(), 8) << c.amount;
    }
    const Case chamfered[] = {{10, 10, 0, true}, {20, 15, 5, true}};
    for (const Case &c : chamfered) {
        shapeStyle()->setShapeCornerAmount(c.amount);
        const auto shape = shapeAround<VLMTopicShapeChamferedRectangle>(rootViewModel.get(), r);
        EXPECT_EQ(shape->shapeRect(), r.adjusted(-c.growX, -c.growY, c.growX, c.growY)) << c.amount;
    }
    // Amount 20 on 100 × 30: a hexagon whose side points lie at the middle.
    const auto hexagon =
        pointsOf(shapeAround<VLMTopicShapeChamferedRectangle>(rootViewModel.get(), r)->hitTestPolygons().value(0));
    // The style still holds amount 20 from the last pass of the loop. The shape is then 40 high,
    // so the two cuts on a side, 20 each, meet at its middle, which is why the first and last
    // points coincide at (-15, 15). Along the top the cut ends at -15 + 20 = 5.
    ASSERT_EQ(hexagon.size(), 8u);
    EXPECT_EQ(hexagon[0], QPointF(-15, 15));
    EXPECT_EQ(hexagon[7], QPointF(-15, 15));
    EXPECT_EQ(hexagon[1], QPointF(5, -5));
}

TEST_F(TopicShapeCatalogue, ChangingTheCornerAmountRedrawsTheOutline)
{
    shapeStyle()->setShapeType(QStringLiteral("RoundedRectangle"));
    shapeStyle()->setShapeCornerAmount(5.0);
    rootViewModel->createShapeModel();
    const QRectF before = shape()->shapeRect();
    // Attached after the first shape is built, so that what is counted comes from the change of
    // amount alone.
    EventCounter layouts(rootViewModel.get(), QStringLiteral("LayoutInvalid"));
    shapeStyle()->setShapeCornerAmount(40.0);
    // At least one, since a single edit may ask for layout more than once.
    EXPECT_GE(layouts.count, 1);
    EXPECT_NE(shape()->shapeRect(), before);
}

TEST_F(TopicShapeCatalogue, CustomCorners)
{
    const QRectF r(0, 0, 100, 30);
    setCorners(
        {QStringLiteral("Square"), QStringLiteral("Square"), QStringLiteral("Square"), QStringLiteral("Square")});
    auto custom = shapeAround<VLMTopicShapeCustom>(rootViewModel.get(), r);
    EXPECT_EQ(custom->shapeRect(), r);
    // The outline starts and ends at the middle of the left side, which makes nine points out of
    // eight distinct ones.
    EXPECT_EQ(
        pointsOf(custom->hitTestPolygons().value(0)),
        (std::vector<QPointF>{{0, 15}, {0, 0}, {50, 0}, {100, 0}, {100, 15}, {100, 30}, {50, 30}, {0, 30}, {0, 15}}))
        << "the rectangle with points at the sides' middles";

    // A rounded corner of amount 0 stays square and widens nothing.
    setCorners(
        {QStringLiteral("Rounded"), QStringLiteral("Square"), QStringLiteral("Square"), QStringLiteral("Square")}, 0);
    custom = shapeAround<VLMTopicShapeCustom>(rootViewModel.get(), r);
    EXPECT_EQ(custom->shapeRect(), r);
    EXPECT_EQ(custom->leftSideConnection(), 0);

    // Rounded and chamfered corners widen their sides; angled ones lean.
    setCorners({QStringLiteral("Rounded"), QStringLiteral("Chamfered"), QStringLiteral("AngledRight"),
                QStringLiteral("AngledLeft")},
               20);
    custom = shapeAround<VLMTopicShapeCustom>(rootViewModel.get(), r);
    // Half of the full lean, about 5.46.
    const double s2 = 30 * kTan20 / 2;
    // Amount 20 splits into 15 sideways and 5 upwards, hence -15 here and -5 for the top.
    EXPECT_DOUBLE_EQ(custom->leftSideConnection(), -15);
    EXPECT_DOUBLE_EQ(custom->topConnection(), -5);
    // The widest corner on the side decides: 115 from the chamfer beats 105.46 from the lean.
    EXPECT_DOUBLE_EQ(custom->rightSideConnection(), std::max(115.0, 100 + s2));
    // Angled corners lean sideways without adding height, so the bottom stays at the content's
    // edge.
    EXPECT_DOUBLE_EQ(custom->bottomConnection(), 30);
    EXPECT_EQ(custom->connectionPointForConnectionAtLocation(3), QPointF(-15, 15));
    EXPECT_EQ(custom->connectionPointForLayoutAtLocation(0), QPointF(50, -5));
    EXPECT_NEAR(custom->shapeRect().top(), -5, 1e-9);

    // Three corners, or a word the shape does not know: the rectangle, or
    // nothing for that corner, with a warning.
    setCorners({QStringLiteral("Rounded"), QStringLiteral("Rounded"), QStringLiteral("Rounded")});
    custom = shapeAround<VLMTopicShapeCustom>(rootViewModel.get(), r);
    EXPECT_EQ(custom->shapeRect(), r);
    EXPECT_EQ(custom->rightSideConnection(), 100);
    setCorners({QStringLiteral("Wavy"), QStringLiteral("Square"), QStringLiteral("Square"), QStringLiteral("Square")});
    custom = shapeAround<VLMTopicShapeCustom>(rootViewModel.get(), r);
    EXPECT_EQ(custom->shapeRect(), r);
    // Checked after both bad lists have been used; filter looks for a part of the message, so the
    // rest of its wording is free.
    EXPECT_FALSE(memory->messages().filter(QStringLiteral("four corner styles")).isEmpty());
    EXPECT_FALSE(memory->messages().filter(QStringLiteral("Wavy")).isEmpty());
}

TEST_F(TopicShapeCatalogue, EmptyOrNaNContentGivesAnEmptyOutline)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero height with a real width counts as empty too. NaN needs its own care, because
    // QRectF::isEmpty compares with <= 0 and that is false for NaN.
    const QRectF rects[] = {QRectF(0, 0, 0, 0), QRectF(0, 0, 100, 0), QRectF(0, 0, nan, 30), QRectF(0, 0, 10, nan)};
    for (const QRectF &r : rects) {
        const std::vector<std::shared_ptr<VLMTopicShapeModelBase>> shapes{
            shapeAround<VLMTopicShapeRectangle>(rootViewModel.get(), r),
            shapeAround<VLMTopicShapeOval>(rootViewModel.get(), r),
            shapeAround<VLMTopicShapeCloud>(rootViewModel.get(), r),
            shapeAround<VLMTopicShapeArrowLeft>(rootViewModel.get(), r),
            shapeAround<VLMTopicShapeRoundedRectangle>(rootViewModel.get(), r),
            shapeAround<VLMTopicShapeCustom>(rootViewModel.get(), r),
            shapeAround<VLMTopicShapeParallelogramRight>(rootViewModel.get(), r),
        };
        for (const auto &shape : shapes) {
            EXPECT_TRUE(shape->topicBezierPath().isEmpty());
            EXPECT_TRUE(shape->hitTestPolygons().isEmpty());
            // The size must be 0 × 0 even for content of 100 × 0, so a lone width or a NaN does
            // not get through.
            EXPECT_EQ(shape->shapeRect().size(), QSizeF(0, 0));
            const QPointF point = shape->connectionPointForConnectionAtLocation(1);
            // An empty outline must still give a usable point, as one NaN coordinate would spread
            // through all arithmetic done with it.
            EXPECT_TRUE(std::isfinite(point.x()) && std::isfinite(point.y()));
        }
    }
}

} // namespace
