#pragma once

#include "shapes/VLConnectionLine.h"
#include "shapes/VLMTopicConnectorModel.h"

class VLMLayoutDataProtocol;
class VLPolygon;

// A callout's connector: the pointer baseline between the callout's outline
// and its parent's, used only for collision polygons (nothing draws it).
class VLMCalloutConnectorModel : public VLMTopicConnectorModel
{
public:
    void setCalloutLayoutData(VLMLayoutDataProtocol *layoutData) override { m_calloutLayoutData = layoutData; }
    void setParentLayoutData(VLMLayoutDataProtocol *layoutData) override { m_parentLayoutData = layoutData; }
    VLMLayoutDataProtocol *calloutLayoutData() const { return m_calloutLayoutData; }
    VLMLayoutDataProtocol *parentLayoutData() const { return m_parentLayoutData; }

    // The shortest of the segments between the crossings of the line through
    // the two points with the two convex outlines.  An outline the line does
    // not cross contributes its point; none when neither is crossed.
    static std::shared_ptr<VLConnectionLine> getConnectionLineWithPolygon1(const VLPolygon *polygon1,
                                                                           const VLPolygon *polygon2, QPointF point1,
                                                                           QPointF point2);
    // In the callout's coordinates; none without both layout results.
    std::shared_ptr<VLConnectionLine> getCalloutConnectionBaseline() const;
    void regeneratePolygons();
    // The arguments do not matter: the baseline comes from the layout data.
    void regeneratePolygonsStartingAt(QPointF start, QPointF end, int startConnectionLocation) override;

private:
    VLMLayoutDataProtocol *m_calloutLayoutData = nullptr;
    VLMLayoutDataProtocol *m_parentLayoutData = nullptr;
};
