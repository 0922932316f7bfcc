#include "shapes/VLMTopicShapeOval.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPolygon.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeOval::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const double w = r.width();
    const double h = r.height();
    const double a = w / 2;
    const double b = h / 2;
    // The inscribed ellipse's point on the diagonal lies a²/e + a, b²/e + b
    // from the origin; the oval grows by that point's distance from the corner.
    const double e = std::sqrt(float(a * a + b * b));
    const double gx = w - (a * a / e + a);
    const double gy = h - (b * b / e + b);
    const double g = std::sqrt(float(gx * gx + gy * gy));
    const QRectF oval(-g, -g, w + 2 * g, h + 2 * g);
    QPainterPath path;
    path.addEllipse(oval);
    setTopicBezierPath(path);
    setShapeRect(oval);
    return {VLPolygon::polygonWithFlattenedBezierPath(VLFlattenedBezierPath(path, 5, 5))};
}

QPointF VLMTopicShapeOval::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}
