#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// A parallelogram around the content whose sides slant by 20 degrees, leaning
// left (its top edge further left than its bottom edge) or right.  Connectors
// meet the middles of the slanted sides.
class VLMTopicShapeParallelogram : public VLMTopicShapeModelBase
{
public:
    explicit VLMTopicShapeParallelogram(bool leansLeft) : VLMTopicShapeModelBase(false), m_leansLeft(leansLeft) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;

private:
    const bool m_leansLeft;
};
