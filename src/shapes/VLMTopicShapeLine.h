#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// A line under the content, which sits on it; layout measures the sides'
// middles, connectors meet the line's ends.
class VLMTopicShapeLine : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeLine() : VLMTopicShapeModelBase(true) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
};
