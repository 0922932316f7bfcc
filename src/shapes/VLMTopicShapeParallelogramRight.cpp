/*
 * Outlines the content with a parallelogram whose top edge is shifted right, and places connection
 * points and anchors on it. generateTopicPath stores the shape rectangle that both connection
 * methods read, so it has to run before them and again after the content changes size. The anchor
 * vector needs the content rectangle alone.
 */
#include "shapes/VLMTopicShapeParallelogramRight.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPolygon.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeParallelogramRight::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const double s = r.height() * VLMTopicShapeModelBase::SlantFactor;
    // For content from (0, 0) to (100, 50) and s = 18 the corners are (-18, 50), (0, 0), (118, 0),
    // (100, 50), so the content stays inside the slanted sides.
    const std::vector<QPointF> points{QPointF(r.left() - s, r.bottom()), QPointF(r.left(), r.top()), QPointF(r.right() + s, r.top()), QPointF(r.right(), r.bottom())};
    QPainterPath path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    setTopicBezierPath(path);
    setShapeRect(QRectF(r.left() - s, r.top(), r.width() + 2 * s, r.height()));
    return {VLPolygon::polygonWithPoints(points)};
}

QPointF VLMTopicShapeParallelogramRight::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}

QPointF VLMTopicShapeParallelogramRight::connectionPointForConnectionAtLocation(int connectionId)
{
    if (!isDrawableRect(mainContentRect()))
        return rectMidpointForConnection(shapeRect(), connectionId);
    const QRectF s = shapeRect();
    // The shape rectangle is a full slant wider than the content on each side, so a slanted side
    // crosses mid-height half a slant in from its edge.
    const double slant = mainContentRect().height() * VLMTopicShapeModelBase::SlantFactor;
    // The middles of the slanted sides.
    if (connectionId == 1)
        return QPointF(s.x() + s.width() - slant / 2, s.center().y());
    if (connectionId == 3)
        return QPointF(s.x() + slant / 2, s.center().y());
    return rectMidpointForConnection(s, connectionId);
}

QPointF VLMTopicShapeParallelogramRight::anchorPointVector()
{
    if (!isDrawableRect(mainContentRect()))
        return QPointF();
    const int anchor = anchorPointIndex(anchorPoint());
    const QRectF r = mainContentRect();
    const double w = r.width();
    const double h = r.height();
    const double s = h * VLMTopicShapeModelBase::SlantFactor;
    // Vectors are relative to the content's top-left corner, so the left side's middle has a
    // negative x; an unknown index gives a zero vector.
    switch (anchor) {
    case 0:
        return QPointF(-s / 2, h / 2);
    case 1:
        return QPointF(w / 2, 0);
    case 2:
        return QPointF(w + s / 2, h / 2);
    case 3:
        return QPointF(w / 2, h);
    case 4:
        return QPointF(w / 2, h / 2);
    default:
        return QPointF();
    }
}
