#pragma once

#include "foundation/VLPathElement.h"

#include <QPointF>
#include <QRectF>

// The decorations drawn at the ends of a link line (arrow heads, dots, bars,
// circles…).  Each outline is built in a frame of its own: the origin is the
// very end of the line, the line leaves the origin along +y, and the line
// itself stops at the connection point (0, c).  Lengths grow with the scale;
// only the double arrow also uses the line's thickness.  Class methods only;
// any thread may call them.
class VLLineTerminators
{
public:
    enum { MaximumType = 30 };

    // The outline of terminator `type` (1–30) at `scale` for a line of
    // `thickness`.  Type 0 answers an empty list and writes nothing; any other
    // type first clears `requiresFill`, and a type outside 1–30 then answers an
    // empty list.  For a known type the connection point, the outline's bounds
    // (control points excluded) and whether it is filled are written.
    static VLPathElementArray createTerminatorOfType(int type, double scale, double thickness, QPointF *connectionPoint,
                                                     QRectF *bounds, bool *requiresFill);

    // One builder per outline: each writes the connection point and the
    // bounds and answers the outline's elements.  Types sharing an outline
    // (1/2, 3/4, 5/6, 7/8, 9/10, 27/28) share a builder.
    static VLPathElementArray arrowTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                       QRectF *bounds);
    static VLPathElementArray dotTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                     QRectF *bounds);
    static VLPathElementArray doubleArrowTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                             QRectF *bounds);
    static VLPathElementArray squareTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                        QRectF *bounds);
    static VLPathElementArray diamondTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                         QRectF *bounds);
    static VLPathElementArray tridentTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                         QRectF *bounds);
    static VLPathElementArray lineArrowTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                           QRectF *bounds);
    static VLPathElementArray oneSidedLineArrowTerminatorWithScale(double scale, double thickness,
                                                                   QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray doubleLineArrowTerminatorWithScale(double scale, double thickness,
                                                                 QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray tBarTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                      QRectF *bounds);
    static VLPathElementArray wideArrowTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                           QRectF *bounds);
    static VLPathElementArray angledArrowTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                             QRectF *bounds);
    static VLPathElementArray reverseAngledArrowTerminatorWithScale(double scale, double thickness,
                                                                    QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray barAndReverseAngledArrowTerminatorWithScale(double scale, double thickness,
                                                                          QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray lightningRodTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                              QRectF *bounds);
    static VLPathElementArray lightningRodWithBarTerminatorWithScale(double scale, double thickness,
                                                                     QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray lightningRodWithCircleTerminatorWithScale(double scale, double thickness,
                                                                        QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray barAndCircleTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                              QRectF *bounds);
    static VLPathElementArray doubleBarTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                           QRectF *bounds);
    static VLPathElementArray cutOffBarTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                           QRectF *bounds);
    static VLPathElementArray arrowToCutOffBarTerminatorWithScale(double scale, double thickness,
                                                                  QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray circleOverEndOfLineTerminatorWithScale(double scale, double thickness,
                                                                     QPointF *connectionPoint, QRectF *bounds);
    static VLPathElementArray semicircleTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                            QRectF *bounds);
    static VLPathElementArray xTerminatorWithScale(double scale, double thickness, QPointF *connectionPoint,
                                                   QRectF *bounds);
};
