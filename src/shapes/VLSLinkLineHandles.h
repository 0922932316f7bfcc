#pragma once

#include "foundation/VLPathElement.h"
#include "layers/VLLayer.h"

#include <QColor>
#include <QPointF>

#include <memory>

class VLSLinkLineLayer;

// The square handle on one vertex of a selected link line.  It sits in the
// line layer's own coordinates; `element` is the segment whose end point is
// this vertex.
class VLSVertexControllerLayer : public VLLayer
{
public:
    enum { Type = VLLayer::Type + 21 };
    int type() const override { return Type; }

    static QColor selectedFillColor() { return QColor(0, 0, 139); }

    VLSLinkLineLayer *owner() const { return m_owner; }
    void setOwner(VLSLinkLineLayer *owner) { m_owner = owner; }
    std::shared_ptr<VLPathElement> element() const { return m_element.lock(); }
    void setElement(const std::shared_ptr<VLPathElement> &element) { m_element = element; }
    bool isSelected() const { return m_selected; }
    // Selected: dark blue with a white border; otherwise white with a dark
    // blue border.
    void setSelected(bool selected);
    // Whether `point` (in the line layer's coordinates) lies on the handle.
    bool hitTest(QPointF point) const { return isVisible() && frame().contains(point); }

private:
    VLSLinkLineLayer *m_owner = nullptr;
    std::weak_ptr<VLPathElement> m_element;
    bool m_selected = false;
};

// The control stick of the selected vertex: a thin line between the vertex's
// two bezier handles with a small square at each end.  Point A is the
// incoming handle (`startSegment`'s point1); point B the outgoing one
// (`endSegment`'s point0, or the vertex itself when no segment follows).
// Both are the line's own segment points in map coordinates, so moving a
// square edits the line.
class VLSBezierControlStickLayer : public VLLayer
{
public:
    enum { Type = VLLayer::Type + 22 };
    int type() const override { return Type; }

    VLSLinkLineLayer *owner() const { return m_owner; }
    void setOwner(VLSLinkLineLayer *owner) { m_owner = owner; }
    std::shared_ptr<VLPathElement> startSegment() const { return m_startSegment.lock(); }
    void setStartSegment(const std::shared_ptr<VLPathElement> &segment) { m_startSegment = segment; }
    std::shared_ptr<VLPathElement> endSegment() const { return m_endSegment.lock(); }
    void setEndSegment(const std::shared_ptr<VLPathElement> &segment) { m_endSegment = segment; }
    bool fillHandles() const { return m_fillHandles; }
    void setFillHandles(bool fill) { m_fillHandles = fill; }
    VLLayer *oneEndHandle() const { return m_oneEndHandle; }
    VLLayer *otherEndHandle() const { return m_otherEndHandle; }

    QPointF pointA() const;
    QPointF pointB() const;
    void setPointA(QPointF point);
    void setPointB(QPointF point);
    // The vertex the stick turns about.
    QPointF vertex() const;

    // Lays the stick and its squares out around the two points.
    void resetStick();
    // The end square under `point` (in the line layer's coordinates), or none.
    VLLayer *handleUnderPoint(QPointF point) const;
    // Where the other point goes when `moved` moves: on the line from
    // `moved` through the vertex, at the other point's present distance.
    QPointF getNewPositionOfOtherPoint(QPointF moved, QPointF other) const;
    // Moves the square's point to `point` and mirrors the other one; the
    // vertex then counts as set by hand.
    void moveHandle(VLLayer *square, QPointF point);

protected:
    void drawInContext(QPainter *painter) override;

private:
    QColor automaticColor() const;

    VLSLinkLineLayer *m_owner = nullptr;
    std::weak_ptr<VLPathElement> m_startSegment;
    std::weak_ptr<VLPathElement> m_endSegment;
    bool m_fillHandles = false;
    VLLayer *m_oneEndHandle = nullptr;
    VLLayer *m_otherEndHandle = nullptr;
};
