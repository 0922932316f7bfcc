/*
 * Builds the connector between a parent topic and a child in two forms: a path to draw and a list
 * of polygons for collision tests. Both start from the connection type, children offset, layout
 * angle and orientations, and the elbow types take their corners from slantedElbowPoints() in
 * either form. The polygons are cached in m_polygons, which is emptied when a controller is set
 * and refilled by the next query that finds it empty; paths are computed afresh on every call.
 * installConnectorMaker() registers this code with the connector factory and with the layout.
 */
#include "shapes/VLMTopicConnectorModel.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLGeometryFunctions.h"
#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLMCalloutConnectorModel.h"

#include <QTransform>

#include <cmath>

namespace {

constexpr double kConnectorPi = 3.141592653589793;

// A missing view model or node gives null just as a missing view does, so callers have a single
// result to test.
std::shared_ptr<VLDTopicMapView> connectorViewOf(VLMTopicNodeViewModel *viewModel)
{
    VLDTopicNode *node = viewModel ? viewModel->topicNode() : nullptr;
    return node ? node->view() : nullptr;
}

// The child's connection id facing a parent orientation.
int connectorConnectionIdForOrientation(int orientation)
{
    switch (orientation) {
    case 0:
        return 1;
    case 1:
        return 3;
    case 2:
        return 0;
    case 3:
        return 2;
    default:
        return 0;
    }
}

QPointF connectorMidpoint(QPointF a, QPointF b)
{
    return QPointF((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
}

// Rotated axis vectors are rounded to 9 decimal places, so that a spine at
// a right angle is exactly vertical or horizontal.
double connectorRoundedComponent(float value)
{
    return std::round(double(value) * 1e9) / 1e9;
}

// Angles run from +x towards +y: 0 degrees moves the origin by length along x, 90 degrees along y,
// within rounding.
QPointF connectorAtDegrees(QPointF origin, double length, double degrees)
{
    const float radians = float(degrees * kConnectorPi / 180.0);
    return QPointF(origin.x() + length * connectorRoundedComponent(std::cos(radians)),
                   origin.y() + length * connectorRoundedComponent(std::sin(radians)));
}

// Components under 0.01 in magnitude count as 0.
QPointF connectorWithoutTinyComponents(QPointF v)
{
    return QPointF(std::abs(v.x()) < 0.01 ? 0.0 : v.x(), std::abs(v.y()) < 0.01 ? 0.0 : v.y());
}

// Positions are compared at two decimal places: elbow points that coincide
// but for the single-precision turn of the spine count as one point, and no
// zero-length piece is drawn or collided with.
bool connectorSamePoint(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 0.005 && std::abs(a.y() - b.y()) < 0.005;
}

// A null polygon or one without points is dropped, so callers can pass pieces without checking the
// outcome.
void connectorAddLinePolygon(QList<VLMTopicConnectorProtocol::PolygonPtr> &polygons, QPointF from, QPointF to)
{
    if (const auto polygon = VLGeometry::createLinePolygonStartingAt(from, to, 1.0);
        polygon && polygon->numberOfPoints() > 0)
        polygons.append(polygon);
}

} // namespace

VLMTopicConnectorModel::VLMTopicConnectorModel() = default;
VLMTopicConnectorModel::~VLMTopicConnectorModel() = default;

void VLMTopicConnectorModel::installConnectorMaker()
{
    VLMTopicConnectorProtocol::setConnectorMaker([](int topicNodeType) -> ConnectorPtr {
        if (topicNodeType == VLDTopicNode::TopicType)
            return std::make_shared<VLMTopicConnectorModel>();
        if (topicNodeType == VLDTopicNode::CalloutType)
            return std::make_shared<VLMCalloutConnectorModel>();
        // Other node types get no connector, so users of the factory have to expect null.
        return nullptr;
    });
    // The layout's connector outlines, from values read off the parent's
    // view while the snapshot is taken (the layout thread never sees a view).
    VLMLayoutData::setConnectorGeometryMaker(
        [](VLDTopicMapView &parentView, int childNodeType) -> VLMLayoutData::ConnectorPolygonMaker {
            if (childNodeType != VLDTopicNode::TopicType)
                return {};
            const auto settings = parentView.axisLayoutSettings();
            const int connectionType = parentView.childrenConnectionType();
            const bool radialParent = parentView.layoutMode() == 1;
            const double childrenOffset = parentView.childrenOffset();
            const double layoutAngle = parentView.calculatedLayoutAngle();
            const int parentOrientation = settings ? settings->orientation() : 0;
            // The capture is by value and holds plain numbers and flags, so the maker keeps
            // describing the view as it was at this moment, even if the view changes later.
            return [=](QPointF start, QPointF end, int endConnectionId, QList<PolygonPtr> &polygons) {
                appendConnectorPolygons(polygons, connectionType, radialParent, childrenOffset, layoutAngle, start, end,
                                        parentOrientation, endConnectionId);
            };
        });
}

// Records the view's angle and orientation as they are now; without a view the earlier values
// stay. The cached polygons go in either case, since they belonged to the previous parent.
void VLMTopicConnectorModel::setParentController(VLMTopicNodeViewModel *parent)
{
    m_parentController = parent;
    if (const auto view = connectorViewOf(parent)) {
        m_lastAngle = view->layoutAngle();
        if (const auto settings = view->axisLayoutSettings())
            m_lastParentOrientation = settings->orientation();
    }
    m_polygons.clear();
}

// Set the parent first: the child's connection point is derived from the parent's view, using the
// settings that apply to this particular child. Without a parent view, node or settings the last
// connection point is left as it was.
void VLMTopicConnectorModel::setChildController(VLMTopicNodeViewModel *child)
{
    m_childController = child;
    const auto parentView = connectorViewOf(m_parentController);
    if (parentView && child && child->topicNode()) {
        if (const auto settings = parentView->effectiveAxisLayoutSettingsForChild(child->topicNode()))
            m_lastChildParentConnectionPoint = connectorConnectionIdForOrientation(settings->orientation());
    }
    m_polygons.clear();
}

// The arguments count only while the cache is empty. Once it is filled, the stored list is
// returned whatever points are passed, so moved end points take effect only after the cache is
// cleared or regeneratePolygonsStartingAt() is called.
QList<VLMTopicConnectorProtocol::PolygonPtr> VLMTopicConnectorModel::connectorPolygonsStartingAt(
    QPointF start, QPointF end, int startConnectionLocation)
{
    if (m_polygons.isEmpty())
        regeneratePolygonsStartingAt(start, end, startConnectionLocation);
    return m_polygons;
}

void VLMTopicConnectorModel::regeneratePolygonsStartingAt(QPointF start, QPointF end, int startConnectionLocation)
{
    const auto view = connectorViewOf(m_parentController);
    // With no view to read a connection type from, the connector is taken as one straight piece.
    if (!view) {
        m_polygons.clear();
        connectorAddLinePolygon(m_polygons, start, end);
        return;
    }
    const auto settings = view->axisLayoutSettings();
    m_polygons = connectorPolygons(view->childrenConnectionType(), view->layoutMode() == 1, view->childrenOffset(),
                                   view->calculatedLayoutAngle(), start, end, settings ? settings->orientation() : 0,
                                   startConnectionLocation);
}

QList<VLMTopicConnectorProtocol::PolygonPtr> VLMTopicConnectorModel::connectorPolygons(
    int connectionType, bool radialParent, double childrenOffset, double calculatedLayoutAngle, QPointF start,
    QPointF end, int parentOrientation, int childOrientation)
{
    QList<PolygonPtr> polygons;
    appendConnectorPolygons(polygons, connectionType, radialParent, childrenOffset, calculatedLayoutAngle, start, end,
                            parentOrientation, childOrientation);
    return polygons;
}

void VLMTopicConnectorModel::appendConnectorPolygons(QList<PolygonPtr> &polygons, int connectionType, bool radialParent,
                                                     double childrenOffset, double calculatedLayoutAngle, QPointF start,
                                                     QPointF end, int parentOrientation, int childOrientation)
{
    // Type 2 has a thick outline only under a radial parent. Under any other parent it falls
    // through to the single straight polygon at the end, although connectorPath() draws a curve
    // for it.
    const bool thick = connectionType == 2 && radialParent;
    if (thick) {
        // The builder needs a path to append its outline to; here only the polygons it returns are
        // wanted, so the path is thrown away.
        VLCGPath scratch;
        polygons.append(appendThickCurveConnectorToPath(scratch, childrenOffset, start, end, childOrientation, 1.0));
        return;
    }
    // Elbow types are followed corner by corner only when the ends differ by at least 2 in y. Ends
    // at y = 100 and y = 101.5 give one straight polygon instead.
    if (std::abs(start.y() - end.y()) >= 2 && connectionType >= 3 && connectionType <= 5) {
        const Points points = slantedElbowPoints(childrenOffset, calculatedLayoutAngle, start, end, parentOrientation,
                                                 childOrientation, 1.0);
        // Tracks where the next piece starts. If the bend and the spine crossing coincide, the
        // crossing is skipped and the last piece runs from the bend to the child, leaving no gap.
        QPointF kept = points.first();
        for (qsizetype i = 1; i < points.size(); ++i) {
            if (connectorSamePoint(points[i], points[i - 1]))
                continue;
            connectorAddLinePolygon(polygons, kept, points[i]);
            kept = points[i];
        }
        return;
    }
    connectorAddLinePolygon(polygons, start, end);
}

// --- Paths ------------------------------------------------------------------------------------------------

std::optional<VLCGPath> VLMTopicConnectorModel::generatePathAtParentLocation(
    QPointF parentLocation, QPointF childLocation, double, int parentOrientation, int childOrientation,
    VLMTopicNodeViewModel *parentController, VLMTopicNodeViewModel *childController, QRectF *frame, double scaleFactor,
    const QTransform *deviceTransform)
{
    if (!parentController || !childController)
        return std::nullopt;
    const auto parentView = connectorViewOf(parentController);
    const auto childView = connectorViewOf(childController);
    // The shape settings come from the parent's view but the stroke width from the child's.
    // Without a parent view the defaults of PathStyle apply.
    PathStyle style;
    if (parentView) {
        style.connectionType = parentView->childrenConnectionType();
        style.layoutMode = parentView->layoutMode();
        style.childrenOffset = parentView->childrenOffset();
    }
    style.strokeWidth = childView ? childView->strokeWidth() : 0.0;
    return generatePathAtParentLocation(parentLocation, childLocation, parentOrientation, childOrientation, style,
                                        parentController, frame, scaleFactor, deviceTransform);
}

std::optional<VLCGPath> VLMTopicConnectorModel::generatePathAtParentLocation(
    QPointF parentLocation, QPointF childLocation, int parentOrientation, int childOrientation, const PathStyle &style,
    VLMTopicNodeViewModel *parentController, QRectF *frame, double scaleFactor, const QTransform *deviceTransform)
{
    if (!parentController)
        return std::nullopt;
    const bool elbow = style.connectionType == 3 || style.connectionType == 4 || style.connectionType == 5;
    // The layout angle is looked up for elbows alone because the other branches of connectorPath()
    // do not use it.
    const auto parentView = elbow ? connectorViewOf(parentController) : nullptr;
    const VLCGPath path = connectorPath(style.connectionType, style.layoutMode == 1, style.childrenOffset,
                                        parentView ? parentView->calculatedLayoutAngle() : 0.0, parentLocation,
                                        childLocation, parentOrientation, childOrientation, scaleFactor);
    const QRectF pathFrame = frameForPath(path, style.strokeWidth, deviceTransform);
    if (frame)
        *frame = pathFrame;
    // The returned path is relative to the frame's corner, so it is only placed correctly together
    // with *frame. With a frame at (100, 40), the point (110, 45) becomes (10, 5).
    const QTransform toFrame = QTransform::fromTranslate(-pathFrame.x(), -pathFrame.y());
    VLCGPath local;
    local.addPath(path, &toFrame);
    return local;
}

VLCGPath VLMTopicConnectorModel::connectorPath(int connectionType, bool radialParent, double childrenOffset,
                                               double calculatedLayoutAngle, QPointF parentPoint, QPointF childPoint,
                                               int parentOrientation, int childOrientation, double scaleFactor)
{
    VLCGPath path;
    // Kept as a lambda so that the corner points are computed only for the three types that need
    // them.
    const auto elbow = [&]() {
        return slantedElbowPoints(childrenOffset, calculatedLayoutAngle, parentPoint, childPoint, parentOrientation,
                                  childOrientation, scaleFactor);
    };
    switch (connectionType) {
    case 3:
        appendElbowConnectorToPath(path, elbow());
        break;
    case 4:
        appendRoundedElbowConnectorToPath(path, elbow(), scaleFactor);
        break;
    case 5:
        appendChamferedElbowConnectorToPath(path, elbow(), scaleFactor);
        break;
    case 2:
        if (radialParent)
            appendThickCurveConnectorToPath(path, childrenOffset, parentPoint, childPoint, childOrientation,
                                            scaleFactor);
        else
            appendCurveConnectorToPath(path, childrenOffset, parentPoint, childPoint, parentOrientation, scaleFactor);
        break;
    default:
        path.moveTo(parentPoint);
        path.lineTo(childPoint);
        break;
    }
    return path;
}

// Grows the bounds by half the stroke, widens them to whole numbers and adds a margin of 1. With a
// stroke of 2, a horizontal extent of 10.2 to 20.7 becomes 9.2 to 21.7, then 9 to 22, then 8 to
// 23.
QRectF VLMTopicConnectorModel::frameForPath(const VLCGPath &path, double strokeWidth, const QTransform *deviceTransform)
{
    const double half = strokeWidth / 2;
    const QRectF grown = path.boundingBox().adjusted(-half, -half, half, half);
    const double left = std::floor(grown.left()), top = std::floor(grown.top());
    const double right = std::ceil(grown.right()), bottom = std::ceil(grown.bottom());
    const QRectF integral = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-1, -1, 1, 1);
    return positionRectBetweenDevicePixels(integral, deviceTransform);
}

// Rounds position and size in device space and maps the result back, so the returned rectangle may
// be fractional: at a scale of 1.5, x = 3 maps to 4.5, rounds to 5 and comes back as about 3.33.
QRectF VLMTopicConnectorModel::positionRectBetweenDevicePixels(const QRectF &rect, const QTransform *deviceTransform)
{
    // A singular transform has to be caught here, because Qt's inverted() answers the identity for
    // it and the result would stay in device coordinates.
    if (!deviceTransform || !deviceTransform->isInvertible())
        return QRectF(std::round(rect.x()), std::round(rect.y()), std::round(rect.width()), std::round(rect.height()));
    const QRectF device = deviceTransform->mapRect(rect);
    const QRectF rounded(std::round(device.x()), std::round(device.y()), std::round(device.width()),
                         std::round(device.height()));
    return deviceTransform->inverted().mapRect(rounded);
}

// --- Elbows ---------------------------------------------------------------------------------------------------

VLMTopicConnectorModel::Points VLMTopicConnectorModel::getSlantedElbowPointsWithParentController(
    VLMTopicNodeViewModel *parentController, QPointF parentPoint, QPointF childPoint, int parentOrientation,
    int childOrientation, double scaleFactor)
{
    const auto view = connectorViewOf(parentController);
    return slantedElbowPoints(view ? view->childrenOffset() : 0.0, view ? view->calculatedLayoutAngle() : 0.0,
                              parentPoint, childPoint, parentOrientation, childOrientation, scaleFactor);
}

// Routes the connector over a slanted spine shared by the layout angle: from p straight out to a
// bend on the spine, along the spine to where the child's own horizontal or vertical line crosses
// it, then to c. That makes four points. A child on the wrong side of the spine gets a detour of
// six. Points may coincide; the callers deal with that.
VLMTopicConnectorModel::Points VLMTopicConnectorModel::slantedElbowPoints(double childrenOffset,
                                                                          double calculatedLayoutAngle, QPointF p,
                                                                          QPointF c, int o, int k, double s)
{
    // Signed distance from p to the spine. For each o one value of k takes one sign and all others
    // the opposite: with an offset of 40 and s = 1, o = 2 gives +20 for k = 0 and -20 for any
    // other k. The sign is used again below to tell which side the child should be on.
    double h = childrenOffset * 0.5 * s;
    switch (o) {
    case 1:
        h = k == 3 ? h : -h;
        break;
    case 2:
        h = k == 0 ? h : -h;
        break;
    case 3:
        h = k == 2 ? -h : h;
        break;
    default:
        h = k == 1 ? -h : h;
        break;
    }
    const bool vertical = o == 2 || o == 3;
    QPointF bend, childLineEnd;
    if (vertical) {
        bend = QPointF(p.x(), p.y() + h);
        // The second point of the child's line must differ from c. Coordinate 0 serves unless c is
        // within 0.1 of it; then 42 * s takes its place.
        childLineEnd = QPointF(c.x(), std::abs(c.y()) < 0.1 ? 42 * s : 0.0);
    } else {
        bend = QPointF(p.x() + h, p.y());
        childLineEnd = QPointF(std::abs(c.x()) < 0.1 ? 42 * s : 0.0, c.y());
    }
    // The spine is at right angles to the layout angle: an angle of 0 gives -90 and 90, a vertical
    // spine. fmod keeps the sign, so negative values are normal here.
    const double alpha = double(std::fmod(float(calculatedLayoutAngle - 90.0), 360.0f));
    const double alphaOpposite = double(std::fmod(float(alpha + 180.0), 360.0f));
    const QPointF spineA = connectorAtDegrees(bend, 100 * s, alpha);
    const QPointF spineB = connectorAtDegrees(bend, 100 * s, alphaOpposite);
    QPointF cross;
    lineIntersectsLine(&cross, spineA, spineB, c, childLineEnd);

    bool simple = true;
    // The child must lie beyond the crossing in the direction of h. With h = 20 and the crossing
    // at x = 20, a child at x = 60 is simple, one at x = 10 is not, and neither is one exactly on
    // the spine. An o outside 0–3 always takes the simple route.
    if (o >= 0 && o <= 3) {
        const double along = vertical ? c.y() - cross.y() : c.x() - cross.x();
        simple = h >= 0 ? along > 0 : along < 0;
    }
    if (simple)
        return {p, bend, cross, c};
    if (vertical) {
        // Detour: follow the spine halfway to the child, step off it by d, run parallel to it
        // until level with the child, then turn in. Shifting by d carries the crossing onto (c.x,
        // e), which is why that run stays parallel. For o = 2, s = 1, bend (0, 20), a horizontal
        // spine and c = (100, 5): e = 15, d = 5, and the points after the bend are (50, 20), (50,
        // 15), (100, 15), (100, 5).
        const double e = o == 2 ? c.y() + 10 * s : c.y() - 10 * s;
        const double d = cross.y() - e;
        const double m = bend.x() + (c.x() - bend.x()) / 2;
        QPointF second;
        lineIntersectsLine(&second, spineA, spineB, QPointF(m, 0), QPointF(m, 100 * s));
        return {p, bend, second, QPointF(second.x(), second.y() - d), QPointF(c.x(), e), c};
    }
    // The same detour with x and y exchanged; o = 1 takes the part of o = 2 above, and o = 0 that
    // of o = 3.
    const double e = o == 1 ? c.x() + 10 * s : c.x() - 10 * s;
    const double d = cross.x() - e;
    const double m = bend.y() + (c.y() - bend.y()) / 2;
    QPointF second;
    lineIntersectsLine(&second, spineA, spineB, QPointF(0, m), QPointF(100 * s, m));
    return {p, bend, second, QPointF(second.x() - d, second.y()), QPointF(e, c.y()), c};
}

void VLMTopicConnectorModel::appendElbowConnectorToPath(VLCGPath &path, const Points &points)
{
    if (points.isEmpty())
        return;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        // Compared with the preceding point of the list, whether or not that one was drawn.
        if (!connectorSamePoint(points[i], points[i - 1]))
            path.lineTo(points[i]);
    }
}

void VLMTopicConnectorModel::appendElbowConnectorToPath(VLCGPath &path, VLMTopicNodeViewModel *parentController,
                                                        QPointF parentPoint, QPointF childPoint, int parentOrientation,
                                                        int childOrientation, double scaleFactor)
{
    appendElbowConnectorToPath(path, getSlantedElbowPointsWithParentController(parentController, parentPoint,
                                                                               childPoint, parentOrientation,
                                                                               childOrientation, scaleFactor));
}

// Rounds one corner. The path's current point should already lie on the leg from start to corner,
// as start itself is used only to measure the angle and the leg.
void VLMTopicConnectorModel::appendAppropriateCurveOnPath(VLCGPath &path, QPointF start, QPointF corner, QPointF target,
                                                          double scaleFactor)
{
    const QPointF u = corner - start;
    const QPointF v = corner - target;
    const double lengthU = VLGeometryMath::singleLength(u.x(), u.y());
    const double lengthV = VLGeometryMath::singleLength(v.x(), v.y());
    // A leg shorter than 1 leaves no room for an arc, and a zero length would divide by zero
    // below, so the corner is skipped and the path goes straight to the target.
    if (lengthU < 1 || lengthV < 1) {
        path.lineTo(target);
        return;
    }
    double theta = 0;
    if (u != v) {
        // Rounding can push the cosine slightly past 1 or -1, where acos would give NaN; the clamp
        // prevents that.
        const float cosine = float((u.x() / lengthU) * (v.x() / lengthV) + (u.y() / lengthU) * (v.y() / lengthV));
        theta = double(std::acos(std::clamp(cosine, -1.0f, 1.0f))) * 180.0 / kConnectorPi;
        if (theta > 180)
            theta = 360 - theta;
    }
    // With this radius the arc touches the legs at shorter leg * cos(theta / 2) from the corner,
    // so it fits within both. Legs of 6 and 30 at a right angle give about 4.24; legs of 30 and 40
    // give about 21.2, which the cap cuts to 10 at scale 1.
    double radius = std::min(lengthU, lengthV) * double(std::sin(float(theta / 2 * kConnectorPi / 180.0)));
    radius = std::min(radius, 10 * scaleFactor);
    path.addArcToPoint(corner, target, radius);
}

void VLMTopicConnectorModel::appendRoundedElbowConnectorToPath(VLCGPath &path, const Points &p, double s)
{
    if (p.size() < 4)
        return appendElbowConnectorToPath(path, p);
    path.moveTo(p[0]);
    // Neighbouring corners share a leg, so each gets only its half: one curve aims at the midpoint
    // and the next is measured from it, which keeps the arcs from overlapping.
    const auto m = [&p](qsizetype i) { return connectorMidpoint(p[i], p[i + 1]); };
    // slantedElbowPoints() answers four points or six, hence two corners here and four below.
    if (p.size() < 6) {
        appendAppropriateCurveOnPath(path, p[0], p[1], m(1), s);
        appendAppropriateCurveOnPath(path, m(1), p[2], p[3], s);
        // The arc may stop short of its target, so the end point is joined explicitly.
        path.lineTo(p[3]);
        return;
    }
    appendAppropriateCurveOnPath(path, p[0], p[1], m(1), s);
    appendAppropriateCurveOnPath(path, m(1), p[2], m(2), s);
    appendAppropriateCurveOnPath(path, m(2), p[3], m(3), s);
    appendAppropriateCurveOnPath(path, m(3), p[4], p[5], s);
    path.lineTo(p[5]);
}

// Replaces each inner corner by a straight cut between points 8 * s away on either leg. At s = 1,
// a corner at (20, 0) between (0, 0) and (20, 50) becomes a line from (12, 0) to (20, 8). Fewer
// than three points have no corner and give a single line.
void VLMTopicConnectorModel::appendChamferedElbowConnectorToPath(VLCGPath &path, const Points &p, double s)
{
    if (p.isEmpty())
        return;
    const double chamfer = 8 * s;
    path.moveTo(p[0]);
    if (p.size() >= 3) {
        for (qsizetype i = 1; i + 1 < p.size(); ++i) {
            const QPointF a = p[i - 1], b = p[i], e = p[i + 1];
            // Dropping tiny components keeps the cut exactly on the axis when a leg is a hair off
            // vertical or horizontal.
            const QPointF d1 = connectorWithoutTinyComponents(b - a);
            const double length1 = VLGeometryMath::singleLength(d1.x(), d1.y());
            // Coinciding points give a zero length; using the point itself avoids the division.
            const QPointF cut1 = length1 == 0 ? b : b - d1 * (chamfer / length1);
            const QPointF d2 = connectorWithoutTinyComponents(e - b);
            const double length2 = VLGeometryMath::singleLength(d2.x(), d2.y());
            const QPointF cut2 = length2 == 0 ? e : b + d2 * (chamfer / length2);
            if (cut1 != path.currentPoint())
                path.lineTo(cut1);
            path.lineTo(cut2);
        }
    }
    path.lineTo(p.last());
}

// --- Curves -----------------------------------------------------------------------------------------------------

void VLMTopicConnectorModel::appendCurveConnectorToPath(VLCGPath &path, double childrenOffset, QPointF p, QPointF c,
                                                        int o, double s)
{
    const double q = 5 * s;
    const double r = 0.3 * childrenOffset;
    QPointF a = p, b = c;
    switch (o) {
    case 0:
        a = QPointF(p.x() + q, p.y()), b = QPointF(c.x() - r, c.y());
        break;
    case 1:
        a = QPointF(p.x() - q, p.y()), b = QPointF(c.x() + r, c.y());
        break;
    case 2:
        a = QPointF(p.x(), p.y() - q), b = QPointF(c.x(), c.y() + r);
        break;
    case 3:
        a = QPointF(p.x(), p.y() + q), b = QPointF(c.x(), c.y() - r);
        break;
    default:
        break;
    }
    // Two cubics meet halfway between a and b. The first arrives there coming from a and the
    // second leaves towards b, so their tangents line up and the join is smooth. For an o outside
    // 0–3, a and b are the end points themselves and both halves are straight.
    const QPointF middle = connectorMidpoint(a, b);
    path.moveTo(p);
    path.curveTo(a, a, middle);
    path.curveTo(b, b, c);
}

// Appends a closed outline that tapers from a base 20 * s wide, centred on p, to a tip at c, and
// returns polygons along its edges.
QList<VLMTopicConnectorProtocol::PolygonPtr> VLMTopicConnectorModel::appendThickCurveConnectorToPath(
    VLCGPath &path, double childrenOffset, QPointF p, QPointF c, int k, double s)
{
    const double half = 10 * s;
    // Turns the base at right angles to the line from p to c. For p = (0, 0), c = (30, 40) and s =
    // 1, across is 8 and along is 6, so the base runs from (-8, 6) to (8, -6). Absolute
    // differences lose the slope's direction, which sameSide restores.
    const float beta = std::atan2(float(std::abs(p.x() - c.x())), float(std::abs(p.y() - c.y())));
    const double across = half * double(std::cos(beta));
    const double along = half * double(std::sin(beta));
    const bool sameSide = (c.x() < p.x() && c.y() < p.y()) || (c.x() >= p.x() && c.y() >= p.y());
    const QPointF base1 = sameSide ? QPointF(p.x() - across, p.y() + along) : QPointF(p.x() - across, p.y() - along);
    const QPointF base2 = sameSide ? QPointF(p.x() + across, p.y() - along) : QPointF(p.x() + across, p.y() + along);
    const double g = childrenOffset * 0.5 * s;
    // Both sides share this control point, so they reach the tip from the direction k selects, for
    // instance horizontally for k = 1 or 3. For a k outside 0–3 it stays at c and the sides are
    // straight.
    QPointF control = c;
    switch (k) {
    case 0:
        control = QPointF(c.x(), c.y() - g);
        break;
    case 1:
        control = QPointF(c.x() + g, c.y());
        break;
    case 2:
        control = QPointF(c.x(), c.y() + g);
        break;
    case 3:
        control = QPointF(c.x() - g, c.y());
        break;
    default:
        break;
    }
    VLCGPath outline;
    outline.moveTo(c);
    outline.curveTo(control, control, base1);
    outline.lineTo(base2);
    outline.curveTo(control, control, c);
    outline.closeSubpath();
    path.addPath(outline);

    QList<PolygonPtr> polygons;
    // The polygons come from the same outline that was added to the path, with its curves broken
    // into lines. Closing the subpath needs no polygon, because the last curve already ends at c,
    // where the outline began.
    const VLCGPath flat = VLFlattenedCGPath(outline, 5, 5);
    std::optional<QPointF> previous;
    for (const VLCGPath::Element &element : flat.elements()) {
        if (element.type == VLCGPath::MoveToPoint) {
            previous = element.points[0];
        } else if (element.type == VLCGPath::AddLineToPoint) {
            if (previous)
                connectorAddLinePolygon(polygons, *previous, element.points[0]);
            previous = element.points[0];
        }
    }
    return polygons;
}
