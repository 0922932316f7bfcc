#pragma once

#include "layout/VLMNodeProtocol.h"

#include <QList>
#include <array>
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

    // A polygon standing where copies moved by one shift after another would
    // stand (a copy bears no baseline mark), without the copies being made.
    // The points of such a copy are the points plus the first shift, plus the
    // next one, and so on, added in that order.
    struct Part
    {
        static constexpr int maximumShifts = 4;

        VLMNodeProtocol::PolygonPtr polygon;
        std::array<QPointF, maximumShifts> shifts{};
        int shiftCount = 0;
        bool ignoredForBaselineOffset = false;

        bool isMoved() const { return shiftCount > 0; }
        // The part moved once more by a non-zero shift; false when it has
        // been moved as often as it can be.
        bool addShift(QPointF shift)
        {
            if (shiftCount == maximumShifts)
                return false;
            shifts[static_cast<size_t>(shiftCount++)] = shift;
            return true;
        }
        QPointF movedPoint(QPointF p) const
        {
            for (int k = 0; k < shiftCount; ++k)
                p = QPointF(p.x() + shifts[static_cast<size_t>(k)].x(), p.y() + shifts[static_cast<size_t>(k)].y());
            return p;
        }
        // The polygon itself when it is not moved, else the last of its
        // moved copies (made one from another, as they would have been).
        VLMNodeProtocol::PolygonPtr made() const;
        // Its moved points, in `points` (which keeps its storage).
        void movedPoints(std::vector<QPointF> &points) const;
    };
    // Shared when copied, as a polygon list is.
    using PartList = QList<Part>;
    // compacted() for more than `keepBelow` parts: the copies are made only
    // for the polygons the answer keeps (those of a group no larger than
    // `keepBelow`).
    static PolygonList compactedParts(const PartList &parts, double orientationDegrees, qsizetype keepBelow);
};
