#pragma once

#include "foundation/VLPathElement.h"

#include <QList>
#include <QPointF>
#include <QTransform>

// Geometry of a link line: a list of cubic segments (element type 3) that
// starts at a start point kept outside the list.  Segment k ends at vertex k
// (its point2); its point0 is the outgoing handle of the previous vertex (or
// of the start), its point1 the incoming handle of its own vertex.  The
// helpers keep such a line smooth through its vertices, turn a free-hand
// stroke into a few vertices and convert between the canvas and the stored
// frame in which the start sits at (0, 0) and the end at (1, 0).
class VLFlexibleLineHelper
{
public:
    // Canvas to stored frame, and back.
    static QTransform createTransformToStorageCoordinates(QPointF start, QPointF end);
    static QTransform createTransformToDisplayCoordinates(QPointF start, QPointF end);

    // Smooths segment `index` of `line` (start point `start`).
    static void recalculateControlPoint(const VLPathElementArray &line, int index, QPointF start);
    // Smooths every segment in order.
    static void recalculateLine(const VLPathElementArray &line, QPointF start);
    // Smooths segment `index` and its neighbours.
    static void recalculateLineAtIndex(const VLPathElementArray &line, int index, QPointF start);
    // The start's outgoing handle and the end's incoming handle.
    static void recalculateFirstPoint(const VLPathElementArray &line, QPointF start);
    static void recalculateLastPoint(const VLPathElementArray &line);
    // Appends a vertex at `index` (0 … count) and smooths around it; an
    // index out of range adds nothing and answers null.
    static std::shared_ptr<VLPathElement> addPoint(QPointF point, QPointF start, int index, VLPathElementArray &line);

    // A free-hand stroke reduced to its turning points (the last point kept).
    static QList<QPointF> smoothFreeDrawnLine(const QList<QPointF> &points);

    // The point at distance `distance` beyond `to` on the ray from `from`.
    static QPointF pointInExtendedLine(QPointF from, QPointF to, double distance);
};
