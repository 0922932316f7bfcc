#pragma once

// Shared by the path sources only: the drawing calls of each path kind in
// one form, so that one walk over element kinds can write into any of them.

#include "foundation/VLBezierPath.h"
#include "foundation/VLCGPath.h"

#include <QPainterPath>
#include <QPointF>

namespace VLPathSinks {

struct Painter
{
    QPainterPath &path;
    bool isEmpty() const { return path.elementCount() == 0; }
    void moveTo(QPointF point) { path.moveTo(point); }
    void lineTo(QPointF point) { path.lineTo(point); }
    void curveTo(QPointF control1, QPointF control2, QPointF end) { path.cubicTo(control1, control2, end); }
    void close() { path.closeSubpath(); }
};

struct CG
{
    VLCGPath &path;
    bool isEmpty() const { return path.isEmpty(); }
    void moveTo(QPointF point) { path.moveTo(point); }
    void lineTo(QPointF point) { path.lineTo(point); }
    void curveTo(QPointF control1, QPointF control2, QPointF end) { path.curveTo(control1, control2, end); }
    void close() { path.closeSubpath(); }
};

struct Bezier
{
    VLBezierPath &path;
    bool isEmpty() const { return path.isEmpty(); }
    void moveTo(QPointF point) { path.moveToPoint(point); }
    void lineTo(QPointF point) { path.lineToPoint(point); }
    void curveTo(QPointF control1, QPointF control2, QPointF end) { path.curveToPoint(end, control1, control2); }
    void close() { path.closePath(); }
};

// Writes one element of the cubic kinds, with the points as an element of
// that kind holds them (move and line: the point; cubic curve: the two
// control points, then the end; close: none).  False, writing nothing, for
// any other kind.
template <class Sink>
bool appendCubicElement(Sink &sink, int type, QPointF p0, QPointF p1, QPointF p2)
{
    switch (type) {
    case VLCGPath::MoveToPoint:
        sink.moveTo(p0);
        return true;
    case VLCGPath::AddLineToPoint:
        sink.lineTo(p0);
        return true;
    case VLCGPath::AddCurveToPoint:
        sink.curveTo(p0, p1, p2);
        return true;
    case VLCGPath::CloseSubpath:
        sink.close();
        return true;
    default:
        return false;
    }
}

} // namespace VLPathSinks
