/*
 * Builds a slanted four-sided outline around a topic's content rectangle and works out where
 * connectors attach to it. The connection methods start from the shape rectangle, while the anchor
 * vector is computed from the content rectangle alone. Content that is not drawable gives an empty
 * outline, plain rectangle midpoints or a zero vector.
 */
#include "shapes/VLMTopicShapeParallelogram.h"

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeParallelogram::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const double s = r.height() * VLMTopicShapeModelBase::SlantFactor;
    // The left and right edges' offsets at the top and at the bottom.
    const double topShift = m_leansLeft ? s : 0;
    const double bottomShift = m_leansLeft ? 0 : s;
    // With content from (0, 0) to (100, 50) and s = 18, leaning left gives (0, 50), (-18, 0),
    // (100, 0), (118, 50). Either lean spans x from -18 to 118, which is the rectangle passed
    // below.
    const std::vector<QPointF> points{QPointF(r.left() - bottomShift, r.bottom()),
                                      QPointF(r.left() - topShift, r.top()), QPointF(r.right() + bottomShift, r.top()),
                                      QPointF(r.right() + topShift, r.bottom())};
    return polygonOutline(points, QRectF(r.left() - s, r.top(), r.width() + 2 * s, r.height()));
}

QPointF VLMTopicShapeParallelogram::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}

QPointF VLMTopicShapeParallelogram::connectionPointForConnectionAtLocation(int connectionId)
{
    if (!isDrawableRect(mainContentRect()))
        return rectMidpointForConnection(shapeRect(), connectionId);
    const QRectF s = shapeRect();
    const double slant = mainContentRect().height() * VLMTopicShapeModelBase::SlantFactor;
    // The middles of the slanted sides.
    if (connectionId == 1)
        return QPointF(s.x() + s.width() - slant / 2, s.center().y());
    if (connectionId == 3)
        return QPointF(s.x() + slant / 2, s.center().y());
    return rectMidpointForConnection(s, connectionId);
}

QPointF VLMTopicShapeParallelogram::anchorPointVector()
{
    if (!isDrawableRect(mainContentRect()))
        return QPointF();
    const QRectF r = mainContentRect();
    const double w = r.width();
    const double h = r.height();
    const double s = h * VLMTopicShapeModelBase::SlantFactor;
    // Offsets count from the content's top-left corner; a slanted side's middle lies half a slant
    // outside the content, whichever way the shape leans.
    return anchorVectorForIndex(anchorPointIndex(anchorPoint()), QPointF(-s / 2, h / 2), QPointF(w / 2, 0),
                                QPointF(w + s / 2, h / 2), QPointF(w / 2, h), QPointF(w / 2, h / 2));
}
