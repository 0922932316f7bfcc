#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// A parallelogram around the content leaning left (its top edge further left than its bottom edge); the sides slant by
// 20 degrees.  Connectors meet the middles of the slanted sides.
class VLMTopicShapeParallelogramLeft : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeParallelogramLeft() : VLMTopicShapeModelBase(false) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;
};
