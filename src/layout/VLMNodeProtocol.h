#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <memory>

class VLPolygon;
class VLMLayoutData;

// What the axis layout needs of a node: its place, its remembered offsets and
// flags, and its collision outline (anchor frame).  The layout records
// implement it; tests use light stand-ins.
class VLMNodeProtocol
{
public:
    using PolygonPtr = std::shared_ptr<VLPolygon>;
    using PolygonList = QList<PolygonPtr>;

    virtual ~VLMNodeProtocol();

    virtual QPointF location() const = 0;
    virtual void setLocation(QPointF location) = 0;
    virtual double xOffset() const = 0;
    virtual void setXOffset(double offset) = 0;
    virtual double yOffset() const = 0;
    virtual void setYOffset(double offset) = 0;
    // With `test`, an incomplete outline is reported and read as empty.
    virtual const PolygonList &contentPolygonsWithLayoutValidityTest(bool test) = 0;
    virtual VLMNodeProtocol *pushedByNode() = 0;
    virtual void setPushedByNode(VLMNodeProtocol *node) = 0;
    virtual bool hasBeenMoved() const = 0;
    virtual void setHasBeenMoved(bool moved) = 0;
    virtual double baselineOffset() const = 0;
    virtual void setBaselineOffset(double offset) = 0;
    virtual QString topicNodeObjectID() const = 0;
    virtual bool applyBaselineOffset() const = 0;
    // The layout record behind the node; none for other kinds of node.
    virtual VLMLayoutData *layoutRecord() { return nullptr; }
};

// Extra growth-axis offset per node (the fan of a radial parent).
class VLMCurveAlgorithmProtocol
{
public:
    virtual ~VLMCurveAlgorithmProtocol();
    virtual double getXOffsetForNode(VLMNodeProtocol *node) = 0;
};
