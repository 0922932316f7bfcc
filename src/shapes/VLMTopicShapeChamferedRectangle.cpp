#include "shapes/VLMTopicShapeChamferedRectangle.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPolygon.h"
#include "foundation/VLKVONotification.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

VLMTopicShapeChamferedRectangle::~VLMTopicShapeChamferedRectangle()
{
    stopObservingShapeStyle();
}

void VLMTopicShapeChamferedRectangle::startObservingShapeStyle()
{
    VLMTopicShapeModelBase::startObservingShapeStyle();
    const auto record = observedShapeStyleRecord();
    if (!record || record == m_observedShapeStyle.lock())
        return;
    stopObservingShapeStyle();
    m_observedShapeStyle = record;
    record->addObserver(this, QStringLiteral("shapeCornerAmount"), &VLMTopicShapeChamferedRectangle::cornerAmountChangedForKeyPath);
}

void VLMTopicShapeChamferedRectangle::stopObservingShapeStyle()
{
    VLMTopicShapeModelBase::stopObservingShapeStyle();
    const auto record = m_observedShapeStyle.lock();
    m_observedShapeStyle.reset();
    if (record)
        record->removeObserver(this, QStringLiteral("shapeCornerAmount"), &VLMTopicShapeChamferedRectangle::cornerAmountChangedForKeyPath);
}

void VLMTopicShapeChamferedRectangle::cornerAmountChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
{
    if (!change.isPrior)
        notifyModelChanged();
}

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeChamferedRectangle::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    const float amount = shapeStyleValue(QStringLiteral("shapeCornerAmount")).toFloat();
    const float w = float(r.width());
    const float h = float(r.height());
    const float halfSmaller = std::min(w / 2, h / 2);
    const float rest = std::max(0.0f, amount - halfSmaller);
    const double c1 = std::min(amount - rest, h / 2);
    const double c2 = std::min(rest, w / 2);
    const double minX = r.left(), minY = r.top(), maxX = r.right(), maxY = r.bottom();
    const std::vector<QPointF> points{QPointF(minX - c1, minY + c1), QPointF(minX + c2, minY - c2),
                                      QPointF(maxX - c2, minY - c2), QPointF(maxX + c1, minY + c1),
                                      QPointF(maxX + c1, maxY - c1), QPointF(maxX - c2, maxY + c2),
                                      QPointF(minX + c2, maxY + c2), QPointF(minX - c1, maxY - c1)};
    QPainterPath path;
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    path.closeSubpath();
    setTopicBezierPath(path);
    setShapeRect(QRectF(minX - c1, minY - c2, r.width() + 2 * c1, r.height() + 2 * c2));
    return {VLPolygon::polygonWithPoints(points)};
}

QPointF VLMTopicShapeChamferedRectangle::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}
