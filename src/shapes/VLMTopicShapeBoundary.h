#pragma once

#include "shapes/VLMTopicShapeModelBase.h"

class VLCGPath;

// The outline drawn around a topic's branch by a boundary topic.  It has no
// content of its own: the layout computes the outline from the branch's
// polygons once their places are known, by the view's boundary shape type
// ("Rectangle", "RoundedRectangle", "ChamferedRectangle" around the
// branch's bounds; "Outline", "RoundedOutline", "ChamferedOutline" around its
// convex hull; "Cloud" around a lightly chamfered hull), margin and corner
// amount.
class VLMTopicShapeBoundary : public VLMTopicShapeModelBase
{
public:
    VLMTopicShapeBoundary() : VLMTopicShapeModelBase(false) {}

    // The boundary type code of a name ("Rectangle" 1 … "Cloud" 7), 0 for
    // any other word.
    static int boundaryShapeTypeCodeForName(const QString &name);
    // How far the branch's outline is pushed out: at least 5, at least the
    // margin, and at least half the corner amount in use plus 5.
    static double inflationForBoundary(int boundaryType, double margin, double cornerAmount);

    // Builds the cloud around a closed outline with the boundary's seed and
    // stores it as the outline.  An outline of fewer than 4 distinct whole
    // points leaves the outline empty.
    void createCloudPathAroundPath(const VLCGPath &outline);
    static QPainterPath cloudPathAroundPath(const VLCGPath &outline, std::int64_t seed);
    // The boundary's seed: the boundary seed table's entry at the view's
    // "boundaryCloudSeedIndex".
    std::int64_t boundaryCloudSeed() const;

    // Computes the outline around the polygons moved by the offset, stores
    // it with its hit-test polygon and shape rectangle, and asks for a
    // redraw (same bounds) or a new layout (bounds changed).
    void calculateBoundaryFromPolygons(const QList<PolygonPtr> &polygons, QPointF offset) override;
    // The same outline as a function of values read now, for a layout pass.
    BoundaryOutlineFunction boundaryOutlineFunction() override;
    // The outline of a boundary type around the polygons moved by the offset,
    // and its hit-test polygon (none when no outline could be made).
    static PolygonPtr outlineAroundPolygons(int type, double margin, double cornerAmount, std::int64_t seed,
                                            const QList<PolygonPtr> &polygons, QPointF offset, QPainterPath *outline);

    // Nothing: the outline comes from calculateBoundaryFromPolygons.
    QList<PolygonPtr> generateTopicPath() override;
    // The zero point for every id.
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
};
