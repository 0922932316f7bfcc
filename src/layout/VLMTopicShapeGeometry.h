#pragma once

#include "platform/VLObject.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

class VLPolygon;

// The event a shape model raises when its geometry changed.
extern const QString VLShapeModelChangedEvent; // "OnModelChanged"

// What the layout engine and the view models use of a topic's shape model,
// which the shapes layer above supplies (its shape models derive from this).
// The geometry is in the topic's own coordinates.  The getters are safe to
// call from the layout thread: there they answer the geometry last computed
// on the main thread and never measure anything themselves.
class VLMTopicShapeGeometry : public VLObject
{
    Q_OBJECT

public:
    using PolygonPtr = std::shared_ptr<VLPolygon>;

    ~VLMTopicShapeGeometry() override;

    virtual QList<PolygonPtr> polygons() = 0;
    virtual QList<PolygonPtr> hitTestPolygons() = 0;
    virtual QRectF visualRect() = 0;
    virtual QRectF hitTestRect() = 0;
    virtual QRectF mainContentRect() = 0;
    virtual QRectF shapeRect() = 0;
    virtual QPointF center() = 0;
    virtual QPointF anchorPointVector() = 0;
    virtual QPointF connectionPointForConnectionAtLocation(int connectionId) = 0;
    // Main thread: brings the geometry up to date and answers a number that
    // names it: a later answer is the same only while the geometry (and all
    // the getters above but anchorPointVector, which also follows the
    // parent's layout) stayed as it was.  Unique across shape models; 0
    // names nothing (a model that does not keep count).
    virtual quint64 geometryStamp() { return 0; }

    // Redraw, refresh the text part after a font or colour change, take over
    // the attached parts of the model this one replaces, end all observation.
    virtual void invalidateRender() = 0;
    virtual void refreshPart(int partType) = 0;
    // After the topic's colours were worked out anew: the text part follows
    // when the colours its text was made with are no longer those.
    virtual void refreshTextColors() { refreshPart(1); }
    virtual void moveAttachedPartsFrom(VLMTopicShapeGeometry *previous) = 0;
    virtual void stopObserving() = 0;

    // Boundaries only (others answer nothing and do nothing).  The outline
    // around a branch as a plain function of the branch's polygons and their
    // offset into this shape's frame, made now from this shape's style values
    // so that a layout pass may call it on its own thread; it answers the
    // outline's hit-test polygon in the frame of the polygons given.
    using BoundaryOutlineFunction = std::function<QList<PolygonPtr>(const QList<PolygonPtr> &, QPointF offset)>;
    virtual BoundaryOutlineFunction boundaryOutlineFunction() { return {}; }
    // Main thread: computes and keeps the outline around the polygons moved
    // by the offset, for drawing and hit tests.
    virtual void calculateBoundaryFromPolygons(const QList<PolygonPtr> &, QPointF) {}
};
