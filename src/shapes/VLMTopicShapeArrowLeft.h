#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// An arrow pointing left with a swallow-tail notch at its right end; the head's
// sides open at 35 degrees.  Built on the content rectangle moved to the
// origin.
class VLMTopicShapeArrowLeft : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeArrowLeft() : VLMTopicShapeModelBase(false) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;
};
