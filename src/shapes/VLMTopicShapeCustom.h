#pragma once

#include "shapes/VLMTopicShapeStyleFollower.h"

// An outline of four corners styled one by one from the view's corner
// styles (top-left, top-right, bottom-right, bottom-left): "Square",
// "Rounded", "Chamfered", "AngledLeft" or "AngledRight".  Without exactly
// four corner styles it is the content rectangle.  The four side fields hold
// where the outline's sides cross the middle lines, as last generated.
class VLMTopicShapeCustom : public VLMTopicShapeStyleFollower
{
public:
    VLMTopicShapeCustom() : VLMTopicShapeStyleFollower(QStringLiteral("cornerStyles")) {}
    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF connectionPointForConnectionAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;

    double leftSideConnection() const { return m_leftSideConnection; }
    double topConnection() const { return m_topConnection; }
    double rightSideConnection() const { return m_rightSideConnection; }
    double bottomConnection() const { return m_bottomConnection; }

private:
    double m_leftSideConnection = 0;
    double m_topConnection = 0;
    double m_rightSideConnection = 0;
    double m_bottomConnection = 0;
};
