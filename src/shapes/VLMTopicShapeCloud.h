#pragma once

#include "foundation/VLPathElement.h"
#include "shapes/VLMTopicShapeStyleFollower.h"

#include <cstdint>

class VLMersenneTwister;

// A cloud around the content: bumps of random depth laid along four
// quarters that dip to the content's corners.  The depths come from a
// generator seeded with the topic's cloud seed, so a cloud looks the same on
// every drawing until its seed index or its size changes.  Follows the
// shape record's "cloudSeedIndex".
//
// The bump placement also draws boundary clouds (VLMTopicShapeBoundary).
// Every cloud draws from a generator of its own, so clouds may be built on
// several threads at once.
class VLMTopicShapeCloud : public VLMTopicShapeStyleFollower
{
public:
    // How bumps are laid along a polyline: a topic quarter is open and gets
    // ⌊total / (0.1·total + 30)⌋ bump pairs bulging up to 11.75; a boundary
    // outline is a closed loop with ⌊total / 90⌋ pairs bulging up to 21.55.
    enum class BumpMode { TopicQuarter, BoundaryLoop };

    VLMTopicShapeCloud() : VLMTopicShapeStyleFollower(QStringLiteral("cloudSeedIndex")) {}

    // The topic's seed: the topic seed table's entry at the view's
    // "cloudSeedIndex".
    std::int64_t cloudSeed() const;
    // Appends the closed cloud around the rectangle, seeded with cloudSeed.
    void addCloudAroundRect(const QRectF &rect, QPainterPath &path) const;
    static void addCloudAroundRect(const QRectF &rect, QPainterPath &path, std::int64_t seed);
    // Lays bumps along the polyline's points (their point0) and appends their
    // curves.  For a topic quarter the path's current point must be the
    // first point; a boundary loop starts a subpath of its own and closes it.
    // Each point's statusInfo receives its "StartPosition" and "EndPosition".
    // A polyline too short for one bump is drawn straight (logged).
    static void addCloudBumpsFromElements(const VLPathElementArray &elements, QPainterPath &path,
                                          VLMersenneTwister &generator, BumpMode mode = BumpMode::TopicQuarter);
    // The rectangle the cloud's quarters run along: the rectangle grown by
    // 0.2 of its width at the sides and 0.2 of its height at the top and bottom.
    static QRectF cloudExtentOfRect(const QRectF &rect);

    QList<PolygonPtr> generateTopicPath() override;
    QPointF connectionPointForLayoutAtLocation(int connectionId) override;
    QPointF anchorPointVector() override;
};
