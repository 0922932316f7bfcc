#include "shapes/VLMTopicShapeLine.h"

#include "foundation/VLPolygon.h"

#include <QPainterPath>

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeLine::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    // Measured from the topic's origin, not from the content rectangle's.
    // Started from its point, the path keeps room for its two elements only
    // (moveTo on an empty path makes room for sixteen), which counts when
    // every topic of a large map holds one.
    QPainterPath path(QPointF(0, r.height()));
    path.lineTo(r.width(), r.height());
    setTopicBezierPath(path);
    setShapeRect(r);
    return {VLPolygon::polygonWithRect(r)};
}

QPointF VLMTopicShapeLine::connectionPointForConnectionAtLocation(int connectionId)
{
    const QRectF s = shapeRect();
    switch (connectionId) {
    case 1:
        return s.bottomRight();
    case 3:
        return s.bottomLeft();
    default:
        return rectMidpointForConnection(s, connectionId);
    }
}

QPointF VLMTopicShapeLine::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}
