#pragma once

#include "foundation/VLPathElement.h"

#include <QPointF>
#include <QRectF>

// The decorations drawn at the ends of a link line (arrow heads, dots, bars,
// circles…).  Each outline is built in a frame of its own: the origin is the
// very end of the line, the line leaves the origin along +y, and the line
// itself stops at the connection point (0, c).
class VLLineTerminators
{
public:
    enum { MaximumType = 30 };

    // The outline of terminator `type` (1–30) at `scale` for a line of
    // `thickness`.  Type 0 answers an empty list and writes nothing; any other
    // type first clears `requiresFill`, and a type outside 1–30 then answers an
    // empty list.  For a known type the connection point, the outline's bounds
    // (control points excluded) and whether it is filled are written.
    static VLPathElementArray createTerminatorOfType(int type, double scale, double thickness,
                                                     QPointF *connectionPoint, QRectF *bounds,
                                                     bool *requiresFill);
};
