#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// An arrow pointing left or right with a swallow-tail notch at its other end;
// the head's sides open at 35 degrees.  Built on the content rectangle moved
// to the origin.
class VLMTopicShapeArrow : public VLMTopicShapeModelBase
{
public:
    explicit VLMTopicShapeArrow(bool pointsLeft) : VLMTopicShapeModelBase(false), m_pointsLeft(pointsLeft) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;

private:
    const bool m_pointsLeft;
};
