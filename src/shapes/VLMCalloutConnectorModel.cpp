/*
 * Finds the shortest straight link between a callout's outline and its parent's and turns it into
 * a collision polygon. Both outlines are brought into the callout's coordinates, the line through
 * the two rectangle centres is cut against each, and the closest pair of cuts becomes the
 * baseline. regeneratePolygons() then widens that baseline into the list kept by the base class.
 * Both layout data pointers have to be set first; without them there is no baseline and the list
 * ends up empty.
 */
#include "shapes/VLMCalloutConnectorModel.h"

#include "foundation/VLGeometry.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutDataProtocol.h"

#include <algorithm>
#include <cmath>

namespace {

bool calloutCrossingFound(QPointF point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

} // namespace

std::shared_ptr<VLConnectionLine> VLMCalloutConnectorModel::getConnectionLineWithPolygon1(const VLPolygon *polygon1,
                                                                                          const VLPolygon *polygon2,
                                                                                          QPointF point1,
                                                                                          QPointF point2)
{
    using LinePtr = VLConnectionLine::LinePtr;
    struct Crossing
    {
        QPointF point;
        LinePtr edge;
    };
    const auto line = VLMLine2D::lineWithStartPoint(point1, point2);
    // Each outline's crossings; an outline the line misses stands in with its
    // own point, so a baseline still joins the two.
    const auto crossings = [&line](const VLPolygon *polygon, QPointF fallback) {
        QList<Crossing> found;
        if (polygon) {
            QPointF a, b;
            LinePtr edgeA, edgeB;
            VLGeometry::convexPolygon(polygon, *line, &a, &edgeA, &b, &edgeB);
            if (calloutCrossingFound(a))
                found.append({a, edgeA});
            if (calloutCrossingFound(b))
                found.append({b, edgeB});
        }
        if (found.isEmpty())
            found.append({fallback, nullptr});
        return found;
    };
    // The fallbacks are crossed over on purpose of the argument order: the baseline passes the
    // callout's outline first but its centre last, so point2 belongs to polygon1.
    const QList<Crossing> first = crossings(polygon1, point2);
    const QList<Crossing> second = crossings(polygon2, point1);
    if (!first.first().edge && !second.first().edge)
        return nullptr;
    std::shared_ptr<VLConnectionLine> best;
    for (const Crossing &a : first) {
        for (const Crossing &b : second) {
            auto candidate = VLConnectionLine::connectionLineWithLine(VLMLine2D::lineWithStartPoint(a.point, b.point),
                                                                      a.edge, b.edge);
            // Strictly shorter, so among candidates of equal length the earliest pair is kept.
            if (!best || candidate->line()->compareLengths(*best->line()) < 0)
                best = candidate;
        }
    }
    return best;
}

std::shared_ptr<VLConnectionLine> VLMCalloutConnectorModel::getCalloutConnectionBaseline() const
{
    if (!m_calloutLayoutData || !m_parentLayoutData)
        return nullptr;
    // Negated to go from the parent's frame to the callout's: with the callout at (30, 40), the
    // parent's point (30, 40) becomes (0, 0).
    const QPointF offset = -m_calloutLayoutData->locationRelativeToParent();
    const QRectF parentRect = m_parentLayoutData->primaryHitTestRect().translated(offset);
    const auto parentPolygon = m_parentLayoutData->primaryHitTestPolygon();
    // Translation changes the polygon in place, so it is done on a copy.
    const auto movedParent = parentPolygon ? parentPolygon->copy() : nullptr;
    if (movedParent)
        movedParent->translateAllPointsByX(offset.x(), offset.y());
    const QRectF calloutRect = m_calloutLayoutData->primaryHitTestRect();
    const auto calloutPolygon = m_calloutLayoutData->primaryHitTestPolygon();
    return getConnectionLineWithPolygon1(calloutPolygon.get(), movedParent.get(), parentRect.center(),
                                         calloutRect.center());
}

void VLMCalloutConnectorModel::regeneratePolygons()
{
    m_polygons.clear();
    const auto baseline = getCalloutConnectionBaseline();
    if (!baseline)
        return;
    if (const auto polygon =
            VLGeometry::createLinePolygonStartingAt(baseline->line()->startPoint(), baseline->line()->endPoint(), 5.0);
        polygon && polygon->numberOfPoints() > 0)
        m_polygons.append(polygon);
}

void VLMCalloutConnectorModel::regeneratePolygonsStartingAt(QPointF, QPointF, int)
{
    regeneratePolygons();
}
