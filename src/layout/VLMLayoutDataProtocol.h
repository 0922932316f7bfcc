#pragma once

#include <QPointF>
#include <QRectF>

#include <memory>

class VLPolygon;

// What the view models and the connectors read of a topic's committed layout
// result.  The layout data of the layout engine (VLMLayoutData) implements it;
// the view model keeps the latest one through this interface, so that it does
// not depend on the layout passes, and connectors (in the shapes layer) read
// callout geometry through it.  Callers that need the whole layout data cast
// to VLMLayoutData.
class VLMLayoutDataProtocol
{
public:
    virtual ~VLMLayoutDataProtocol();

    // The topic's origin in map coordinates.
    virtual QPointF absoluteLocation() const = 0;
    // The centre of the topic's shape in its own coordinates.
    virtual QPointF center() const = 0;
    // The topic's location relative to its parent's.
    virtual QPointF locationRelativeToParent() const = 0;
    // The topic's main hit-test rectangle and polygon, in its own coordinates.
    virtual QRectF primaryHitTestRect() const = 0;
    virtual std::shared_ptr<VLPolygon> primaryHitTestPolygon() const = 0;
    // Lets go of what the result holds (connector, polygons, child links).
    virtual void prepareForRemoval() = 0;
};
