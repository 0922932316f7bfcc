/*
 * Uses the content rectangle unchanged as the topic's outline. Path, shape rectangle and polygon
 * are all set from the same rectangle, and connectors meet the midpoints of the shape rectangle
 * stored by generateTopicPath.
 */
#include "shapes/VLMTopicShapeRectangle.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPolygon.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeRectangle::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    QPainterPath path;
    path.addRect(r);
    setTopicBezierPath(path);
    setShapeRect(r);
    return {VLPolygon::polygonWithRect(r)};
}

QPointF VLMTopicShapeRectangle::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}
