/*
 * Gives a horizontal arrow its outline, its connection points and its anchor vector, with
 * m_pointsLeft choosing the side of the tip. The outline and the anchor share the overhang d, by
 * which the tip and the tail corners stand out sideways from the content. Layout points come from
 * the outer bounds alone, while points for the drawn line also tell the tip from the notch.
 */
#include "shapes/VLMTopicShapeArrow.h"

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeArrow::generateTopicPath()
{
    const QRectF r(QPointF(0, 0), mainContentRect().size());
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const double d = r.height() * VLMTopicShapeModelBase::ArrowHeadFactor / 2;
    // The tip's middle point and the corners at the notch's end stand out by d.
    const double leftMiddle = m_pointsLeft ? d : 0;
    // With content 100 by 40 and d = 10, pointing left, the tip is (-10, 20), the notch (100, 20)
    // and the tail corners lie at x = 110.
    const double rightMiddle = m_pointsLeft ? 0 : d;
    const std::vector<QPointF> points{
        QPointF(r.left() - leftMiddle, r.center().y()), QPointF(r.left() - rightMiddle, r.top()),
        QPointF(r.right() + leftMiddle, r.top()),       QPointF(r.right() + rightMiddle, r.center().y()),
        QPointF(r.right() + leftMiddle, r.bottom()),    QPointF(r.left() - rightMiddle, r.bottom())};
    // The tip overhangs one side and the tail corners the other, so the bounds grow by d on both
    // sides for either direction.
    return polygonOutline(points, QRectF(r.left() - d, r.top(), r.width() + 2 * d, r.height()));
}

QPointF VLMTopicShapeArrow::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}

QPointF VLMTopicShapeArrow::connectionPointForConnectionAtLocation(int connectionId)
{
    if (!isDrawableRect(mainContentRect()))
        return rectMidpointForConnection(shapeRect(), connectionId);
    const QRectF s = shapeRect();
    const QRectF r(QPointF(0, 0), mainContentRect().size());
    // The notch lies on the content rectangle, the tip on the shape rectangle.
    if (connectionId == 1)
        return m_pointsLeft ? QPointF(r.right(), r.center().y()) : QPointF(s.right(), s.center().y());
    if (connectionId == 3)
        return m_pointsLeft ? QPointF(s.left(), s.center().y()) : QPointF(r.left(), r.center().y());
    return rectMidpointForConnection(s, connectionId);
}

QPointF VLMTopicShapeArrow::anchorPointVector()
{
    if (!isDrawableRect(mainContentRect()))
        return QPointF();
    const QSizeF size = mainContentRect().size();
    const double w = size.width();
    const double h = size.height();
    // Must stay the same formula as in generateTopicPath, or the anchor would miss the drawn tip.
    const double d = h * VLMTopicShapeModelBase::ArrowHeadFactor / 2;
    const QPointF left = m_pointsLeft ? QPointF(-d, h / 2) : QPointF(0, h / 2);
    const QPointF right = m_pointsLeft ? QPointF(w, h / 2) : QPointF(w + d, h / 2);
    return anchorVectorForIndex(anchorPointIndex(anchorPoint()), left, QPointF(w / 2, 0), right, QPointF(w / 2, h),
                                QPointF(w / 2, h / 2));
}
