#include "shapes/VLMTopicShapeRoundedRectangle.h"

#include "foundation/VLFlattenedPath.h"
#include "foundation/VLPolygon.h"
#include "foundation/VLKVONotification.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

VLMTopicShapeRoundedRectangle::~VLMTopicShapeRoundedRectangle()
{
    stopObservingShapeStyle();
}

void VLMTopicShapeRoundedRectangle::startObservingShapeStyle()
{
    VLMTopicShapeModelBase::startObservingShapeStyle();
    const auto record = observedShapeStyleRecord();
    if (!record || record == m_observedShapeStyle.lock())
        return;
    stopObservingShapeStyle();
    m_observedShapeStyle = record;
    record->addObserver(this, QStringLiteral("shapeCornerAmount"), &VLMTopicShapeRoundedRectangle::cornerAmountChangedForKeyPath);
}

void VLMTopicShapeRoundedRectangle::stopObservingShapeStyle()
{
    VLMTopicShapeModelBase::stopObservingShapeStyle();
    const auto record = m_observedShapeStyle.lock();
    m_observedShapeStyle.reset();
    if (record)
        record->removeObserver(this, QStringLiteral("shapeCornerAmount"), &VLMTopicShapeRoundedRectangle::cornerAmountChangedForKeyPath);
}

void VLMTopicShapeRoundedRectangle::cornerAmountChangedForKeyPath(const QString &, VLObject *, const VLKeyValueChange &change, const QVariant &)
{
    if (!change.isPrior)
        notifyModelChanged();
}

QList<VLMTopicShapeModelBase::PolygonPtr> VLMTopicShapeRoundedRectangle::generateTopicPath()
{
    const QRectF r = mainContentRect();
    if (!isDrawableRect(r))
        return emptyOutlineForRect(r);
    // Corner amounts are single precision, and so is the split.
    const float amount = shapeStyleValue(QStringLiteral("shapeCornerAmount")).toFloat();
    const float w = float(r.width());
    const float h = float(r.height());
    const float halfSmaller = std::min(w / 2, h / 2);
    const float rest = std::max(0.0f, amount - halfSmaller);
    const float c1 = std::min(amount - rest, h / 2);
    const float c2 = std::min(rest, w / 2);
    // An amount that only rounds the top and bottom still widens.
    const float growthX = c1 == 0 ? c2 : c1;
    const float growthY = c1 == 0 ? 0.0f : c2;
    const double radius = double(growthX) + double(growthY);
    const QRectF shape = r.adjusted(-growthX, -growthY, growthX, growthY);
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(shape, radius, radius);
    else
        path.addRect(shape);
    setTopicBezierPath(path);
    setShapeRect(shape);
    if (radius <= 10)
        return {VLPolygon::polygonWithRect(shape)};
    return {VLPolygon::polygonWithFlattenedBezierPath(VLFlattenedBezierPath(path, 2, 6))};
}

QPointF VLMTopicShapeRoundedRectangle::connectionPointForLayoutAtLocation(int connectionId)
{
    return rectMidpointForConnection(shapeRect(), connectionId);
}
