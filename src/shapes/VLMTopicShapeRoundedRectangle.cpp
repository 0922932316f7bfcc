/*
 * Grows the content rectangle by a styled corner amount, rounds it and stores the result for
 * connectors to attach to. The amount is split into two parts that set both the growth and the
 * corner radius.
 */
#include "shapes/VLMTopicShapeRoundedRectangle.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPolygon.h"

#include <QPainterPath>

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeRoundedRectangle::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    // Corner amounts are single precision, and so is the split.
    const float amount = shapeStyleValue(QStringLiteral("shapeCornerAmount")).toFloat();
    float c1 = 0;
    float c2 = 0;
    splitCornerAmount(amount, float(r.width()), float(r.height()), &c1, &c2);
    // An amount that only rounds the top and bottom still widens.
    const float growthX = c1 == 0 ? c2 : c1;
    const float growthY = c1 == 0 ? 0.0f : c2;
    // The radius is the sum of both growths: parts of 20 and 5 widen each side by 20, raise top
    // and bottom by 5 and round by 25, while 0 and 8 widen by 8 and round by 8.
    const double radius = double(growthX) + double(growthY);
    const QRectF shape = r.adjusted(-growthX, -growthY, growthX, growthY);
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(shape, radius, radius);
    else
        path.addRect(shape);
    setTopicBezierPath(path);
    setShapeRect(shape);
    // Up to a radius of 10 the polygon keeps square corners although the drawn path is rounded.
    if (radius <= 10)
        return {VLPolygon::polygonWithRect(shape)};
    return {VLPolygon::polygonWithFlattenedBezierPath(VLFlattenedBezierPath(path, 2, 6))};
}

QPointF VLMTopicShapeRoundedRectangle::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}
