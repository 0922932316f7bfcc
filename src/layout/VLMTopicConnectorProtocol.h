#pragma once

#include <QList>
#include <QPointF>

#include <functional>
#include <memory>

class VLMLayoutDataProtocol;
class VLMTopicNodeViewModel;
class VLPolygon;

// What the layout engine and the view models use of the connector between a
// topic and its parent.  The connector models live in the shapes layer above
// (VLMTopicConnectorModel, VLMCalloutConnectorModel); the shapes layer
// installs the maker with which the layout data makes them.
class VLMTopicConnectorProtocol
{
public:
    using PolygonPtr = std::shared_ptr<VLPolygon>;
    using ConnectorPtr = std::shared_ptr<VLMTopicConnectorProtocol>;
    // Makes the connector of a node type: a topic connector for type 0
    // (Topic), a callout connector for 1 (Callout), none for the others.
    using Maker = std::function<ConnectorPtr(int topicNodeType)>;

    virtual ~VLMTopicConnectorProtocol();

    static void setConnectorMaker(Maker maker);
    // None when no maker is installed or the type has no connector.
    static ConnectorPtr connectorForTopicNodeType(int topicNodeType);

    // The two view models (not owned).  Setting either empties the polygon
    // cache; the parent also records its layout angle and orientation, the
    // child its connection point for the parent's orientation.
    virtual void setParentController(VLMTopicNodeViewModel *parent) = 0;
    virtual void setChildController(VLMTopicNodeViewModel *child) = 0;
    virtual VLMTopicNodeViewModel *parentController() const = 0;
    virtual VLMTopicNodeViewModel *childController() const = 0;

    virtual double lastAngle() const = 0;
    virtual void setLastAngle(double angle) = 0;
    virtual int lastChildParentConnectionPoint() const = 0;
    virtual void setLastChildParentConnectionPoint(int connectionId) = 0;
    virtual int lastParentOrientation() const = 0;
    virtual void setLastParentOrientation(int orientation) = 0;

    virtual void invalidatePolygons() = 0;
    // The collision polygons (at scale 1) for a connector from `start` to
    // `end`, made on the first request and cached.
    virtual QList<PolygonPtr> connectorPolygonsStartingAt(QPointF start, QPointF end, int startConnectionLocation) = 0;

    // A callout's connector reads both layout results (not owned); other
    // connectors ignore them.
    virtual void setCalloutLayoutData(VLMLayoutDataProtocol *) {}
    virtual void setParentLayoutData(VLMLayoutDataProtocol *) {}
};
