#pragma once

#include "foundation/VLCGPath.h"
#include "foundation/VLPathElement.h"
#include "layers/VLCAShapeLayer.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QRectF>

#include <memory>
#include <optional>

class VLDTopicNode;

// What a link-line layer asks of the canvas that shows it, all in map
// coordinates: where a topic is drawn, its centre and its outline; none while
// the topic is not shown.  The centre and outline default to the frame's.
class VLSLinkLineLayerHost
{
public:
    virtual ~VLSLinkLineLayerHost() = default;
    virtual std::optional<QRectF> linkLineFrameForTopicNode(const VLDTopicNode *node) const = 0;
    virtual std::optional<QPointF> linkLineCenterOfTopicNode(const VLDTopicNode *node) const;
    virtual std::optional<QPainterPath> linkLineOutlineOfTopicNode(const VLDTopicNode *node) const;
    // The colour that stands out against the map's background.
    virtual QColor linkLineAutomaticColor() const { return QColor(Qt::black); }
    // Whether a presentation runs in a mode other than editing.
    virtual bool linkLinePresentationRunning() const { return false; }
    // The topics under a map point, uppermost first.
    virtual QList<VLDTopicNode *> linkLineTopicNodesUnderPoint(QPointF point) = 0;
};

// The layer of one link line: a smooth line of cubic segments from the start
// topic to the end topic, built from the link-line node's stored data (an
// automatic route, or the stored vertices in the frame whose start is (0, 0)
// and end (1, 0)), cut where it leaves the two topics' outlines and fitted
// with its start and end terminators, drawn in the line style of the node's
// view record.
//
// The layer keeps three sets of paths, in its own coordinates: the next ones
// (the result of the last `updateLinkLine`, not yet shown), the current ones
// (shown), and the two ends of a morph (`setStart…`/`setEnd…`) that
// `setAnimationProportion` interpolates into the current ones.  The frame and
// paths are in map coordinates (the canvas's zoom is the view's transform).
//
// The scratch line of the new-link overlay has a start node and a host but no
// link-line node: it only collects the vertices the user draws.
class VLSLinkLineLayer : public VLCAShapeLayer
{
public:
    enum { Type = VLLayer::Type + 20 };
    using NodePtr = std::shared_ptr<VLDTopicNode>;

    VLSLinkLineLayer();
    ~VLSLinkLineLayer() override;
    static VLSLinkLineLayer *layer() { return new VLSLinkLineLayer(); }
    int type() const override { return Type; }

    // Not owned.
    void setMapVisualController(VLSLinkLineLayerHost *host) { m_host = host; }
    VLSLinkLineLayerHost *mapVisualController() const { return m_host; }
    void setStartTopicNode(const NodePtr &node) { m_startTopicNode = node; }
    NodePtr startTopicNode() const { return m_startTopicNode.lock(); }
    void setEndTopicNode(const NodePtr &node) { m_endTopicNode = node; }
    NodePtr endTopicNode() const { return m_endTopicNode.lock(); }
    void setLinkLineNode(const NodePtr &node) { m_linkLineNode = node; }
    NodePtr linkLineNode() const { return m_linkLineNode.lock(); }

    // Centres of the two topics (map coordinates); a loop's ends are moved
    // 2 units apart.
    QPointF startPoint() const;
    QPointF endPoint() const;

    // Rebuilds the segment list from the node and computes the next frame and
    // paths; what is shown changes only on a commit or a morph.  Without both
    // topics shown nothing changes (logged at debug level).
    void updateLinkLine();
    void createLineFromData();
    void updateFrame();
    // Shows the next paths and frame at once.
    void immediatelyCommitChanges();
    // The line has no editing handles yet: nothing to hide before a morph.
    void hideSublayersImmediately() { m_controlsWereHidden = true; }
    // Redraws when the line's colour follows the map's background.
    void invalidateAutomaticColor();
    void prepareForRemoval();

    // --- Paths -------------------------------------------------------------------------------
    const VLCGPath &currentPath() const { return m_currentPath; }
    void setCurrentPath(const VLCGPath &path);
    const VLCGPath &currentStartTerminatorPath() const { return m_currentStartTerminatorPath; }
    void setCurrentStartTerminatorPath(const VLCGPath &path) { m_currentStartTerminatorPath = path; setNeedsDisplay(); }
    const VLCGPath &currentEndTerminatorPath() const { return m_currentEndTerminatorPath; }
    void setCurrentEndTerminatorPath(const VLCGPath &path) { m_currentEndTerminatorPath = path; setNeedsDisplay(); }
    const VLCGPath &nextStartTerminatorPath() const { return m_nextStartTerminatorPath; }
    const VLCGPath &nextEndTerminatorPath() const { return m_nextEndTerminatorPath; }
    // Map coordinates: the clipped line and the terminators of the last build.
    const VLCGPath &linkLinePath() const { return m_linkLinePath; }
    const VLCGPath &startTerminatorPath() const { return m_startTerminatorPath; }
    const VLCGPath &endTerminatorPath() const { return m_endTerminatorPath; }
    bool startTerminatorRequiresFill() const { return m_startTerminatorRequiresFill; }
    bool endTerminatorRequiresFill() const { return m_endTerminatorRequiresFill; }
    QPointF frameOffset() const { return m_frameOffset; }

    // --- Morph inputs (the line's own come from the shape layer) ------------------------------
    void setStartTerminatorStartCGPath(const VLCGPath &path);
    void setStartTerminatorEndCGPath(const VLCGPath &path);
    void setEndTerminatorStartCGPath(const VLCGPath &path);
    void setEndTerminatorEndCGPath(const VLCGPath &path);
    void setStartStartTerminatorPath(const VLPathElementArray &elements) { m_startStartTerminatorPath = elements; }
    void setEndStartTerminatorPath(const VLPathElementArray &elements) { m_endStartTerminatorPath = elements; }
    void setStartEndTerminatorPath(const VLPathElementArray &elements) { m_startEndTerminatorPath = elements; }
    void setEndEndTerminatorPath(const VLPathElementArray &elements) { m_endEndTerminatorPath = elements; }
    const VLPathElementArray &startStartTerminatorPath() const { return m_startStartTerminatorPath; }
    const VLPathElementArray &endStartTerminatorPath() const { return m_endStartTerminatorPath; }
    const VLPathElementArray &startEndTerminatorPath() const { return m_startEndTerminatorPath; }
    const VLPathElementArray &endEndTerminatorPath() const { return m_endEndTerminatorPath; }
    // One step of a morph: the line between the start and end lists (equal
    // counts interpolate, different counts switch at half way), each
    // terminator likewise (cleared without both ends of equal count).
    void setAnimationProportion(double proportion);

    // --- Segment list ---------------------------------------------------------------------------
    const VLPathElementArray &currentLineSegments() const { return m_lineSegments; }
    bool isAutomaticLine() const;
    bool isSelected() const;
    // Adds a point drawn by the user; a point within 20 of the line's end
    // moves that end instead.
    void addNewPoint(QPointF point);
    void addPointToLinkLine(QPointF point);
    // Writes the segment list into `node` as stored control points (none for
    // an automatic line).
    void fillLinkLineData(VLDTopicNode *node, bool isAutomaticLine);
    void rebuildData();
    void clearLine();

    // --- Hit tests (layer coordinates) ---------------------------------------------------------
    bool hitTestWithPoint(QPointF point) const;
    bool hitTestWithRect(const QRectF &rect) const;

    QColor getStrokeColor() const;

protected:
    void drawInContext(QPainter *painter) override;

private:
    double strokeWidthOfLine() const;
    void createRenderGeometry();

    VLSLinkLineLayerHost *m_host = nullptr;
    std::weak_ptr<VLDTopicNode> m_startTopicNode;
    std::weak_ptr<VLDTopicNode> m_endTopicNode;
    std::weak_ptr<VLDTopicNode> m_linkLineNode;
    VLPathElementArray m_lineSegments;
    QList<bool> m_isAutomaticControlPoint;
    bool m_isInBuildData = false;
    bool m_startTerminatorRequiresFill = false;
    bool m_endTerminatorRequiresFill = false;
    bool m_hasGeometry = false;
    VLCGPath m_linkLinePath;
    VLCGPath m_startTerminatorPath;
    VLCGPath m_endTerminatorPath;
    QPointF m_frameOffset;
    VLCGPath m_nextStartTerminatorPath;
    VLCGPath m_nextEndTerminatorPath;
    VLCGPath m_currentPath;
    VLCGPath m_currentStartTerminatorPath;
    VLCGPath m_currentEndTerminatorPath;
    VLPathElementArray m_startStartTerminatorPath;
    VLPathElementArray m_endStartTerminatorPath;
    VLPathElementArray m_startEndTerminatorPath;
    VLPathElementArray m_endEndTerminatorPath;
    bool m_controlsWereHidden = false;
};
