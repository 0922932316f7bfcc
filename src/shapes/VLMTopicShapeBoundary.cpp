/*
 * Draws a boundary around a branch of topics and derives the polygon that stands for it in hit
 * tests and layout. The topic polygons are merged into one point set, wrapped in a rectangle or
 * convex hull, inflated, and then given plain, rounded, chamfered or cloud edges. One routine does
 * this both for the function handed to the layout and for the stored geometry, so the two agree as
 * long as the style values do.
 */
#include "shapes/VLMTopicShapeBoundary.h"

#include "foundation/VLBezierPath.h"
#include "foundation/VLCGPath.h"
#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLMersenneTwister.h"
#include "foundation/VLPathElement.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "platform/VLLogger.h"
#include "shapes/VLMTopicShapeCloud.h"
#include "styles/VLDShapeStyle.h"

#include <QPainterPath>

#include <cmath>

VL_LOGGER(VLMTopicShapeBoundary)

int VLMTopicShapeBoundary::boundaryShapeTypeCodeForName(const QString &name)
{
    // The order is a contract: codes 1 to 3 wrap a rectangle, 4 to 6 a convex hull, and 7 is the
    // cloud. An unknown name has index -1 and so gives 0.
    static const QStringList names{
        QStringLiteral("Rectangle"), QStringLiteral("RoundedRectangle"), QStringLiteral("ChamferedRectangle"),
        QStringLiteral("Outline"),   QStringLiteral("RoundedOutline"),   QStringLiteral("ChamferedOutline"),
        QStringLiteral("Cloud")};
    return int(names.indexOf(name)) + 1;
}

// Corner treatment cuts into the outline, so half the corner amount plus 5 is kept as distance
// even when the margin is smaller. Type 2 with margin 8 and corner 20 gives max(8, 15) = 15; type
// 1 with the same values gives 8.
double VLMTopicShapeBoundary::inflationForBoundary(int boundaryType, double margin, double cornerAmount)
{
    const bool straight = boundaryType == 1 || boundaryType == 4;
    const double used = straight ? 0.0 : (cornerAmount > 5 ? cornerAmount : 5.0);
    return std::max(std::max(margin, 5.0), used / 2 + 5);
}

std::int64_t VLMTopicShapeBoundary::boundaryCloudSeed() const
{
    return VLDShapeStyle::boundaryCloudSeedForIndex(
        shapeStyleValue(QStringLiteral("boundaryCloudSeedIndex")).toLongLong());
}

QPainterPath VLMTopicShapeBoundary::cloudPathAroundPath(const VLCGPath &outline, std::int64_t seed)
{
    // Made anew for each call, so the same outline and seed start from the same random sequence
    // and the cloud does not change between layout and drawing.
    VLMersenneTwister generator{std::uint32_t(seed)};
    // Whole points, each once in a row; closes carry no point.
    VLPathElementArray kept;
    bool havePrevious = false;
    QPointF previous;
    for (const auto &element : VLPathElement::arrayByExtractingElementsFromPath(outline)) {
        if (element->elementType() == 4)
            continue;
        const QPointF p = element->point0();
        const QPointF rounded(std::round(float(p.x())), std::round(float(p.y())));
        // Only neighbours are compared; a last point equal to the first is kept.
        if (havePrevious && rounded == previous)
            continue;
        element->setPoint0(rounded);
        kept.append(element);
        previous = rounded;
        havePrevious = true;
    }
    QPainterPath path;
    // Too few points for a loop of bumps leave the path empty, which outlineAroundPolygons turns
    // into a null polygon.
    if (kept.size() < 4)
        return path;
    VLMTopicShapeCloud::addCloudBumpsFromElements(kept, path, generator, VLMTopicShapeCloud::BumpMode::BoundaryLoop);
    return path;
}

void VLMTopicShapeBoundary::createCloudPathAroundPath(const VLCGPath &outline)
{
    setTopicBezierPath(cloudPathAroundPath(outline, boundaryCloudSeed()));
}

namespace {

// The boundary type in use: an unknown word is drawn as the style's default
// rather than failing the layout pass.
int boundaryTypeInUse(const QString &typeName)
{
    const int type = VLMTopicShapeBoundary::boundaryShapeTypeCodeForName(typeName);
    if (type != 0)
        return type;
    VLLogWarn(QStringLiteral("Topic boundary can not render a boundary of type '%1'; drawn as '%2'")
                  .arg(typeName, VLDShapeStyle::defaultValueForKey(QStringLiteral("boundaryShapeType")).toString()));
    return VLMTopicShapeBoundary::boundaryShapeTypeCodeForName(
        VLDShapeStyle::defaultValueForKey(QStringLiteral("boundaryShapeType")).toString());
}

} // namespace

VLMTopicShapeBoundary::PolygonPtr VLMTopicShapeBoundary::outlineAroundPolygons(int type, double margin, double amount,
                                                                               std::int64_t seed,
                                                                               const QList<PolygonPtr> &polygons,
                                                                               QPointF offset, QPainterPath *result)
{
    const bool straight = type == 1 || type == 4;
    // Follows the same rule as inflationForBoundary; change both together, or the distance no
    // longer fits the corners drawn.
    const double corner = straight ? 0.0 : (amount > 5 ? amount : 5.0);
    const double inflation = inflationForBoundary(type, margin, amount);

    // Every point of the branch, on whole points, moved by the offset.
    auto points = VLPolygon::polygon();
    for (const PolygonPtr &polygon : polygons) {
        if (polygon)
            points->addPointsFromPolygon(polygon.get());
    }
    // NaN or infinite points would poison the hull and the inflation.
    bool finite = true;
    for (const QPointF &p : points->elementArray())
        finite = finite && std::isfinite(p.x()) && std::isfinite(p.y());
    PolygonPtr base;
    if (finite && points->numberOfPoints() > 0) {
        // Rounding comes before the move, so a fractional offset is not rounded away here.
        auto snapped = points->polygonBySimplifyToDecimalPlaces(0);
        snapped->translateAllPointsByX(offset.x(), offset.y());
        // For the points (0, 0), (10, 0) and (0, 10), types 1 to 3 start from the full 10 by 10
        // square, the others from the triangle.
        if (type >= 4)
            base = VLGeometry::convexHullOfPoints(snapped.get());
        else
            base = VLPolygon::polygonWithRect(snapped->bounds());
    }
    const PolygonPtr inflated =
        base && base->numberOfPoints() >= 2 ? base->polygonInflatedBy(inflation, false) : nullptr;
    QPainterPath outline;
    if (inflated && inflated->numberOfPoints() > 0) {
        switch (type) {
        case 1:
        case 4: {
            const auto &corners = inflated->elementArray();
            outline.moveTo(corners.front());
            for (size_t i = 1; i < corners.size(); ++i)
                outline.lineTo(corners[i]);
            outline.closeSubpath();
            break;
        }
        case 2:
        case 5:
            outline = VLGeometry::createRoundedOutlineBezierPathForPolygon(inflated.get(), corner, false).painterPath();
            break;
        case 3:
        case 6:
            outline =
                VLGeometry::createChamferedOutlineBezierPathForPolygon(inflated.get(), corner, false).painterPath();
            break;
        default:
            // The cloud's base always has chamfers of 2.5; the corner amount acts on it only
            // through the inflation.
            outline =
                cloudPathAroundPath(VLGeometry::createChamferedOutlinePathForPolygon(inflated.get(), 2.5, false), seed);
            break;
        }
    }
    PolygonPtr hit;
    if (!outline.isEmpty()) {
        hit = VLPolygon::polygonWithFlattenedBezierPath(VLFlattenedBezierPath(outline, 1, 25));
        // The hull bridges the dents between the bumps, so the hit polygon is simpler than the
        // drawn cloud.
        if (type == 7 && hit)
            hit = VLGeometry::convexHullOfPoints(hit.get());
    }
    // Written on failure too, so the caller gets an empty path rather than a stale one.
    if (result)
        *result = outline;
    return hit && hit->numberOfPoints() > 0 ? hit : nullptr;
}

VLMTopicShapeGeometry::BoundaryOutlineFunction VLMTopicShapeBoundary::boundaryOutlineFunction()
{
    // The style is read once and captured by value; after a style change the layout needs a new
    // function.
    const int type = boundaryTypeInUse(shapeStyleValue(QStringLiteral("boundaryShapeType")).toString());
    // Read as float, like in calculateBoundaryFromPolygons, so both paths compute with the same
    // numbers.
    const double margin = shapeStyleValue(QStringLiteral("boundaryMargin")).toFloat();
    const double amount = shapeStyleValue(QStringLiteral("boundaryCornerAmount")).toFloat();
    const std::int64_t seed = type == 7 ? boundaryCloudSeed() : 0;
    return [=](const QList<PolygonPtr> &polygons, QPointF offset) -> QList<PolygonPtr> {
        // In the frame of the polygons given: computed in the shape's frame,
        // moved back by the offset.
        auto hit = outlineAroundPolygons(type, margin, amount, seed, polygons, offset, nullptr);
        if (!hit)
            return {};
        // With offset (100, 50) a point (10, 20) is outlined at (110, 70); subtracting the offset
        // returns the result to the caller's coordinates.
        hit->translateAllPointsByX(-offset.x(), -offset.y());
        return {hit};
    };
}

void VLMTopicShapeBoundary::calculateBoundaryFromPolygons(const QList<PolygonPtr> &polygons, QPointF offset)
{
    const int type = boundaryTypeInUse(shapeStyleValue(QStringLiteral("boundaryShapeType")).toString());
    const float margin = shapeStyleValue(QStringLiteral("boundaryMargin")).toFloat();
    const float amount = shapeStyleValue(QStringLiteral("boundaryCornerAmount")).toFloat();
    // Must be read before the new geometry is stored, since the comparison at the end needs the
    // previous rectangle.
    const QRectF oldShapeRect = storedShapeRect();
    invalidateModel();
    QPainterPath outline;
    const PolygonPtr hit = outlineAroundPolygons(type, double(margin), double(amount),
                                                 type == 7 ? boundaryCloudSeed() : 0, polygons, offset, &outline);
    QList<PolygonPtr> hitPolygons;
    QRectF shape(0, 0, 0, 0);
    if (!hit || hit->numberOfPoints() == 0) {
        QStringList described;
        for (const PolygonPtr &polygon : polygons)
            described << (polygon ? polygon->description() : QStringLiteral("(null)"));
        VLLogError(QStringLiteral("Boundary could not create polygon for topic polygons: (%1)")
                       .arg(described.join(QStringLiteral(", "))));
    } else {
        hitPolygons.append(hit);
        shape = hit->bounds();
    }
    // Also reached after a failure, storing an empty outline, no polygons and a zero rectangle in
    // place of the old boundary.
    storeComputedGeometry(outline, hitPolygons, shape, QRectF(0, 0, 0, 0), shape);
    // An unchanged rectangle needs only a redraw, even if the outline inside it differs. A changed
    // one can affect the surroundings, so the layout is invalidated through the controller, if
    // there is one.
    if (shape == oldShapeRect) {
        invalidateRender();
    } else if (VLMTopicNodeViewModel *viewModel = controller()) {
        viewModel->invalidateLayout();
    }
}

// Yields nothing because the outline depends on the branch's polygons, which arrive through
// calculateBoundaryFromPolygons and not from the shape's own content.
QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeBoundary::generateTopicPath()
{
    return {};
}

// Answers the origin for every connection id, so no side of the boundary is told apart here.
QPointF VLMTopicShapeBoundary::connectionPointForLayoutAtLocation(int)
{
    return QPointF();
}
