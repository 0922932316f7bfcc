#pragma once

#include "layout/VLMDistanceCalcuationHelper.h"
#include "layout/VLMLayoutCancellation.h"
#include "layout/VLMNodeProtocol.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <memory>

// Arranges one group of siblings along an axis.  Each node gets a place along
// the growth axis (normalized x: remembered offset, baseline offset, curve)
// and across it (normalized y, the stacking direction), so that its outline,
// inflated by half the repel distance, clears the siblings placed before it
// and the parent's outline; the group is then centred on the children origin.
// After a drag, postMoveLayout keeps the dragged node where it was dropped and
// records offsets so that later passes reproduce the arrangement.
//
// Node locations are in the parent's children-origin frame; polygons are in
// each node's anchor frame.  One instance serves one group for one call.
class VLMAxisLayout
{
public:
    using PolygonPtr = VLMNodeProtocol::PolygonPtr;
    using PolygonList = VLMNodeProtocol::PolygonList;
    using NodeList = QList<VLMNodeProtocol *>;
    using DirectionList = QList<VLMMoveDirection>;

    // Polygons and the directions in which a moving outline may be pushed out
    // of them.
    // With `places` (one a polygon), each polygon stands at its points moved
    // by its place, as a copy translated by it would.
    struct Content
    {
        PolygonList polygons;
        DirectionList moveDirections;
        QList<QPointF> places;
    };

    explicit VLMAxisLayout(const VLMLayoutCancelFlag *cancel = nullptr);
    ~VLMAxisLayout();
    VLMAxisLayout(VLMAxisLayout &&) noexcept;
    VLMAxisLayout &operator=(VLMAxisLayout &&) noexcept;

    QPointF rotatedX() const { return m_rotatedX; }
    QPointF rotatedY() const { return m_rotatedY; }
    bool center() const { return m_center; }
    void setCenter(bool center) { m_center = center; }
    double repelDistance() const { return m_repelDistance; }
    void setRepelDistance(double distance) { m_repelDistance = distance; }
    VLMCurveAlgorithmProtocol *curveAlgorithm() const { return m_curveAlgorithm.get(); }
    void setCurveAlgorithm(std::unique_ptr<VLMCurveAlgorithmProtocol> curve) { m_curveAlgorithm = std::move(curve); }
    bool applyCurve() const { return m_curveAlgorithm != nullptr; }
    double minimumYDistanceBetweenNodes() const { return m_minimumYDistanceBetweenNodes; }
    void setMinimumYDistanceBetweenNodes(double distance) { m_minimumYDistanceBetweenNodes = distance; }
    double orientationAngle() const { return m_orientationAngle; }
    // Degrees; recomputes the rotated axes (rounded to 9 places so that right
    // angles come out exact).
    void setOrientationAngle(double angle);
    bool isHorizontal() const { return m_isHorizontal; }
    void setIsHorizontal(bool horizontal) { m_isHorizontal = horizontal; }
    bool growsLeftToRight() const { return m_growsLeftToRight; }
    void setGrowsLeftToRight(bool ltr) { m_growsLeftToRight = ltr; }

    // The normal layout of a group; answers the group's height.
    double layoutNodes(const NodeList &nodes, const PolygonList &staticContent, double previousChildrenHeight);
    // After `moved` was dragged; answers the group's height (0 when `moved`
    // is not in the list).
    double postMoveLayout(const NodeList &nodes, VLMNodeProtocol *moved, const PolygonList &staticContent,
                          double previousChildrenHeight);

    // Direction 0 arranges downward, 1 upward (nearest node first).
    void arrangeNodes(const NodeList &nodes, const NodeList &referenceNodes, const PolygonList &staticContent,
                      bool stackNodes, bool recordYOffsets, int arrangeDirection);
    double arrangeAndCenterNodes(const NodeList &nodes, const PolygonList &staticContent, double previousHeight);
    void setXLocationForNodes(const NodeList &nodes);

    QPointF initialLocationForNode(VLMNodeProtocol *node, VLMNodeProtocol *previous, bool movingDown, bool weakLayout);
    QPointF initialLocationForFirstNode(VLMNodeProtocol *node, double startY);
    double minimumYLocationForWeakLayout(VLMNodeProtocol *reference, VLMNodeProtocol *moving, bool movingDown);

    double baselineOffsetForNode(VLMNodeProtocol *node);
    double baselineOffsetYCorrectionWithBaselineCorrection(double baseline) const;
    double logicalYLocationForNode(VLMNodeProtocol *node) const;

    DirectionList staticContentMoveDirections() const;
    // The push that clears `moving` (placed at `offset`) of both contents,
    // worked out reference content first; the polygons that pushed are put
    // into `history` (with `referenceHistory`, also the indexes of the
    // reference polygons among them, -1 for static ones).
    QPointF offsetForMovingContent(const PolygonList &moving, const Content &reference, const Content &staticContent,
                                   QList<VLPolygon *> &history, QPointF offset,
                                   QList<qsizetype> *referenceHistory = nullptr);
    bool doAnyMovingPolygons(const PolygonList &moving, const PolygonList &staticContent, QPointF offset);

    void reversePushedByInformation(const NodeList &nodes);
    void ensureYLocationForMovedNode(VLMNodeProtocol *moved, VLMNodeProtocol *adjusting, bool moveDown);
    double getHeightForNodes(const NodeList &nodes) const;
    QPointF normalizedLocationForNode(const VLMNodeProtocol *node) const;
    QPointF normalizedLocation(QPointF location) const;
    QPointF deNormalizedLocationForPoint(QPointF point) const;

private:
    PolygonList movingOutline(VLMNodeProtocol *node);
    QList<PolygonList> movingOutlines(const NodeList &nodes);
    // arrangeNodes with the moving outlines of `nodes` worked out already.
    void arrangeNodesWithOutlines(const NodeList &nodes, const QList<PolygonList> &outlines,
                                  const NodeList &referenceNodes, const PolygonList &staticContent, bool stackNodes,
                                  bool recordYOffsets, int arrangeDirection);
    bool cancelled() const { return vlmIsLayoutCancelled(m_cancel); }
    double normalizedY(const VLMNodeProtocol *node) const { return normalizedLocationForNode(node).y(); }
    double normalizedX(const VLMNodeProtocol *node) const { return normalizedLocationForNode(node).x(); }

    QPointF m_rotatedX{1, 0};
    QPointF m_rotatedY{0, 1};
    bool m_center = false;
    double m_repelDistance = 0;
    std::unique_ptr<VLMCurveAlgorithmProtocol> m_curveAlgorithm;
    double m_minimumYDistanceBetweenNodes = 0;
    double m_orientationAngle = 0;
    bool m_isHorizontal = false;
    bool m_growsLeftToRight = false;
    const VLMLayoutCancelFlag *m_cancel = nullptr;
};

// Keeps who-pushed-whom stable for nodes that did not move during one
// arrangement, and stores in each node its distance from the node above it.
class VLMYOffsetRecorder
{
public:
    void startRecordingForAxisLayout(const VLMAxisLayout *layout, const VLMAxisLayout::NodeList &nodes, bool moveDown);
    void endRecordingAndPopulateValues();

private:
    const VLMAxisLayout *m_layout = nullptr;
    bool m_moveDown = false;
    QHash<QString, QPointF> m_previousLocations;
    QHash<QString, VLMNodeProtocol *> m_previousPushedBy;
    VLMAxisLayout::NodeList m_nodes;
};
