#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// The ellipse around the content: the ellipse inscribed in the content
// rectangle, grown on every side until it passes through the rectangle's
// corners' diagonal points.  Measured from the topic's origin.
class VLMTopicShapeOval : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeOval() : VLMTopicShapeModelBase(false) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
};
