/*
 * Works out the outline, connection points and anchor vector of an arrow with its tip on the right
 * and its notch on the left. The outline is stored as a painter path together with its outer
 * bounds, and the same corners are returned as one polygon. The connection points then combine
 * those bounds with the content rectangle moved to the origin.
 */
#include "shapes/VLMTopicShapeArrowRight.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPolygon.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeArrowRight::generateTopicPath()
{
    const QRectF r(QPointF(0, 0), mainContentRect().size());
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const double d = r.height() * VLMTopicShapeModelBase::ArrowHeadFactor / 2;
    // With content 100 by 40 and d = 10 the notch is (0, 20), the tail corners lie at x = -10 and
    // the tip is (110, 20).
    const std::vector<QPointF> points{QPointF(r.left(), r.center().y()), QPointF(r.left() - d, r.top()), QPointF(r.right(), r.top()), QPointF(r.right() + d, r.center().y()), QPointF(r.right(), r.bottom()), QPointF(r.left() - d, r.bottom())};
    QPainterPath path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    setTopicBezierPath(path);
    // Reaches d past the content at both ends, so its horizontal centre stays that of the content.
    setShapeRect(QRectF(r.left() - d, r.top(), r.width() + 2 * d, r.height()));
    return {VLPolygon::polygonWithPoints(points)};
}

QPointF VLMTopicShapeArrowRight::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}

QPointF VLMTopicShapeArrowRight::connectionPointForConnectionAtLocation(int connectionId)
{
    if (!isDrawableRect(mainContentRect()))
        return rectMidpointForConnection(shapeRect(), connectionId);
    const QRectF s = shapeRect();
    // Needed for the notch, which lies d inside the left edge of the shape rectangle.
    const QRectF r(QPointF(0, 0), mainContentRect().size());
    if (connectionId == 1)
        return QPointF(s.right(), s.center().y()); // the tip
    if (connectionId == 3)
        return QPointF(r.left(), r.center().y()); // the notch
    return rectMidpointForConnection(s, connectionId);
}

QPointF VLMTopicShapeArrowRight::anchorPointVector()
{
    if (!isDrawableRect(mainContentRect()))
        return QPointF();
    const int anchor = anchorPointIndex(anchorPoint());
    const QSizeF size = mainContentRect().size();
    const double w = size.width();
    const double h = size.height();
    // The same overhang as in generateTopicPath, which keeps anchor 2 on the tip.
    const double d = h * VLMTopicShapeModelBase::ArrowHeadFactor / 2;
    switch (anchor) {
    case 0:
        return QPointF(0, h / 2);
    case 1:
        return QPointF(w / 2, 0);
    case 2:
        return QPointF(w + d, h / 2);
    case 3:
        return QPointF(w / 2, h);
    case 4:
        return QPointF(w / 2, h / 2);
    default:
        return QPointF();
    }
}
