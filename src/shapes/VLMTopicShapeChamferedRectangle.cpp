/*
 * Builds an octagon around the content rectangle, with cut corners sized from the corner amount so
 * that the content stays inside, and takes layout connections from the stored shape rectangle.
 */
#include "shapes/VLMTopicShapeChamferedRectangle.h"

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeChamferedRectangle::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const float amount = shapeStyleValue(QStringLiteral("shapeCornerAmount")).toFloat();
    float split1 = 0;
    float split2 = 0;
    splitCornerAmount(amount, float(r.width()), float(r.height()), &split1, &split2);
    const double c1 = split1;
    const double c2 = split2;
    const double minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
    // Each cut runs at 45 degrees through a content corner: with that corner at (0, 0), c1 = 6 and
    // c2 = 2, the cut goes from (-6, 6) to (2, -2).
    const std::vector<QPointF> points{QPointF(minX - c1, minY + c1), QPointF(minX + c2, minY - c2),
                                      QPointF(maxX - c2, minY - c2), QPointF(maxX + c1, minY + c1),
                                      QPointF(maxX + c1, maxY - c1), QPointF(maxX - c2, maxY + c2),
                                      QPointF(minX + c2, maxY + c2), QPointF(minX - c1, maxY - c1)};
    return polygonOutline(points, QRectF(minX - c1, minY - c2, r.width() + 2 * c1, r.height() + 2 * c2));
}

QPointF VLMTopicShapeChamferedRectangle::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}
