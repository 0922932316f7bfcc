#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// An arrow pointing right with a swallow-tail notch at its left end; the head's
// sides open at 35 degrees.  Built on the content rectangle moved to the
// origin.
class VLMTopicShapeArrowRight : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeArrowRight() : VLMTopicShapeModelBase(false) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;
};
