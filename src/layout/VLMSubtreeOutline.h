#pragma once

#include "layout/VLMNodeProtocol.h"

#include <vector>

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

    // A polygon standing at its points moved by `shift`, as a copy moved by
    // it would (such a copy bears no baseline mark), without the copy being
    // made.
    struct Part
    {
        VLMNodeProtocol::PolygonPtr polygon;
        QPointF shift;
        bool ignoredForBaselineOffset = false;

        // The polygon itself for a zero shift, else a new copy moved by it.
        VLMNodeProtocol::PolygonPtr made() const;
    };
    using PartList = std::vector<Part>;
    // compacted() for more than `keepBelow` parts: the copies are made only
    // for the polygons the answer keeps (those of a group no larger than
    // `keepBelow`).
    static PolygonList compactedParts(const PartList &parts, double orientationDegrees, qsizetype keepBelow);
};
