/*
 * Declares a topic shape whose outline adds no margin, with connectors attached at the outline's
 * side midpoints.
 */
#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

// The content rectangle itself.
class VLMTopicShapeRectangle : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeRectangle() : VLMTopicShapeModelBase(false) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
};
