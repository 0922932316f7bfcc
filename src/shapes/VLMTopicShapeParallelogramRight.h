#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// A parallelogram around the content leaning right (its top edge further right than its bottom edge); the sides slant by
// 20 degrees.  Connectors meet the middles of the slanted sides.
class VLMTopicShapeParallelogramRight : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeParallelogramRight() : VLMTopicShapeModelBase(false) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;
};
