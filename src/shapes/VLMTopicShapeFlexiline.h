#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// A flexible line under the content, which sits on it; layout measures the sides'
// middles, connectors meet the line's ends.
class VLMTopicShapeFlexiline : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeFlexiline() : VLMTopicShapeModelBase(true) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
};
