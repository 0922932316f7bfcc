#pragma once

#include "foundation/VLPathElement.h"

class QPainterPath;
class VLBezierPath;
class VLCGPath;

// Flattening: curves become runs of lines.  A curve gets at most
// `maximumSegmentCount` samples, fewer when its control polygon is short
// (its length divided by `minimumSegmentLength`), and samples closer than the
// minimum segment length to the last one kept are dropped, so hit tests and
// length measures walk tens of lines, not thousands.  A line within 0.25 of the
// last output point is dropped.  A close becomes a line back to the start of
// its own subpath followed by a close.  Never fails.

VLPathElementArray VLFlattenedCGPathArray(const VLPathElementArray &elements, unsigned minimumSegmentLength,
                                          unsigned maximumSegmentCount);
VLCGPath VLFlattenedCGPath(const VLCGPath &path, unsigned minimumSegmentLength, unsigned maximumSegmentCount);
QPainterPath VLFlattenedBezierPath(const QPainterPath &path, unsigned minimumSegmentLength,
                                   unsigned maximumSegmentCount);
// The platform bezier path form: a new path with default stroke settings.
VLBezierPath VLFlattenedBezierPath(const VLBezierPath &path, unsigned minimumSegmentLength,
                                   unsigned maximumSegmentCount);
