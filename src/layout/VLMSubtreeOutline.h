#pragma once

#include "layout/VLMNodeProtocol.h"

// A compact outline of a laid-out subtree: its polygons replaced by a profile
// of slabs across the growth axis, each slab a rectangle (in the axis frame)
// from the lowest to the highest point of the outline within the slab.  The
// profile covers every point of the polygons it replaces, so whatever clears
// the profile clears the subtree; its extent along the growth axis is exact.
//
// Its size is bounded (at most maximumSlabs rectangles per kind of polygon),
// so stacking a subtree against its siblings costs the size of the profiles,
// not of the subtrees.  Polygons marked as ignored for the baseline offset are
// profiled apart and keep that mark.
class VLMSubtreeOutline
{
public:
    using PolygonList = VLMNodeProtocol::PolygonList;

    static constexpr int maximumSlabs = 40;
    static constexpr double minimumSlabWidth = 10;

    VLMSubtreeOutline() = delete;

    // The profile of `polygons` in the frame turned by `orientationDegrees`
    // (the axis layout's rotation: growth along (cos, −sin)); the polygons are
    // answered unchanged when there are no more than `keepBelow` of them.
    static PolygonList compacted(const PolygonList &polygons, double orientationDegrees, qsizetype keepBelow);
};
