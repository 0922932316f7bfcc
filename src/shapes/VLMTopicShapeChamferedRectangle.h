#pragma once

#include "shapes/VLMTopicShapeStyleFollower.h"

// A rectangle with corners cut off by the view's corner amount, grown so
// that the corners stay clear of the content: an amount up to half the
// smaller side widens it, the rest also raises it.  Follows the shape
// record's "shapeCornerAmount".
class VLMTopicShapeChamferedRectangle : public VLMTopicShapeStyleFollower
{
public:
    VLMTopicShapeChamferedRectangle() : VLMTopicShapeStyleFollower(QStringLiteral("shapeCornerAmount")) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
};
