#pragma once

#include "foundation/VLCGPath.h"
#include "foundation/VLPathElement.h"
#include "layers/VLCAShapeLayer.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

#include <QCursor>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QObject;
class QWidget;
class VLDTopicNode;
class VLLayer;
class VLObject;
class VLSBezierControlStickLayer;
class VLSVertexControllerLayer;
class VLUndoManager;
struct VLKeyValueChange;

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
    // The map point moved onto the nearest boundary between the device
    // pixels the canvas shows it on; as given where nothing shows it.
    virtual QPointF linkLinePointBetweenDevicePixels(QPointF mapPoint) const { return mapPoint; }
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
    // The line rebuilds itself when the node's stored route changes (undo,
    // redo, "Automatic Link Line").
    void setLinkLineNode(const NodePtr &node);
    NodePtr linkLineNode() const { return m_linkLineNode.lock(); }

    // Centres of the two topics (map coordinates); a loop's ends are moved
    // 2 units apart.
    QPointF startPoint() const;
    QPointF endPoint() const;
    // The centre of a topic's shape on the map; the origin while it is not shown.
    QPointF centerOfTopicNode(const VLDTopicNode *node) const;
    // The nearest topic whose subtree (itself included) holds both; a root
    // when they share none.
    static const VLDTopicNode *findCommonAncestorForNode1(const VLDTopicNode *node1, const VLDTopicNode *node2);

    // --- Routing and clipping (map coordinates) -------------------------------------------------
    // The segment list, routed first when the line is automatic; a new list
    // holding the same elements.
    VLPathElementArray createOriginalLinkLineGeometry();
    // Replaces the segment list by the automatic route (straight when one end
    // is a shape and the line no loop) and rebuilds the vertex handles.
    void createAutomaticLinkLineSegments();
    // Appends the two-piece route: one vertex beside the straight line, on the
    // side away from the two topics' common ancestor, at least 75 from it.
    void createAutomaticLine();
    // Where a path-shaped element list (a move, then segments) first leaves
    // the outline, walking one map unit at a time from its start or its end;
    // the line's direction there goes to `tangent`.  None without an outline,
    // for a line of no length, or when the line never leaves.
    std::optional<QPointF> getIntersectionBetweenLine(const VLPathElementArray &line, const QPainterPath *andTopicPath,
                                                      bool fromStart, QPointF *tangent) const;
    // The piece of the segment list `line` (which starts at `startingAt`)
    // between its points nearest to the two given points, cut exactly; its
    // last point is `endPoint`.  Records the indices of the segments holding
    // the two cuts; empty when the cuts come in the wrong order.
    VLPathElementArray createLineSimilarToLine(const VLPathElementArray &line, QPointF startingAt,
                                               QPointF withStartingPoint, QPointF endPoint);
    int renderStartSegmentID() const { return m_renderStartSegmentID; }
    int renderEndSegmentID() const { return m_renderEndSegmentID; }
    // A terminator outline placed at the clip point, moved into the line by
    // its thickness and turned along `tangent`; the connection point and the
    // supporting point (a third of the terminator's height further along its
    // axis) are placed with it.
    static VLCGPath setTerminatorPositionForTerminator(const VLPathElementArray &terminator, double withLineThickness,
                                                       QPointF actualStartPoint, QPointF tangent,
                                                       bool isStartTerminator, QPointF *connectionPoint,
                                                       QPointF *supportingPoint);
    // The handle beside the first (last) vertex of a clipped line, put back in
    // line with the vertex's other handle and scaled by the share of its
    // piece left after the cut: never below 0.6 of it nor below 15 units.
    void correctFirstControlPointForLine(const VLPathElementArray &line, QPointF toPoint);
    void correctLastControlPointForLine(const VLPathElementArray &line, QPointF toPoint);
    // The point of a path-shaped element list nearest to `point` (steps of
    // 10, then of 1 in the best window); `passedPercentage` gets the fraction
    // of the last sample looked at.
    QPointF findClosestPointInLine(const VLPathElementArray &line, QPointF point, double *passedPercentage) const;

    // Rebuilds the segment list from the node and computes the next frame and
    // paths; what is shown changes only on a commit or a morph.  Without both
    // topics shown nothing changes (logged at debug level).
    void updateLinkLine();
    void createLineFromData();
    void updateFrame();
    // Shows the next paths and frame at once.
    void immediatelyCommitChanges();
    // Hides the editing handles until the next commit or the end of a morph.
    void hideSublayersImmediately();
    // Redraws when the line's colour follows the map's background.
    void invalidateAutomaticColor();
    // The canvas's zoom changed: the handles take their places on its new
    // pixel grid.
    void viewScaleDidChange();
    void prepareForRemoval();

    // --- Paths -------------------------------------------------------------------------------
    const VLCGPath &currentPath() const { return m_currentPath; }
    void setCurrentPath(const VLCGPath &path);
    const VLCGPath &currentStartTerminatorPath() const { return m_currentStartTerminatorPath; }
    void setCurrentStartTerminatorPath(const VLCGPath &path)
    {
        m_currentStartTerminatorPath = path;
        setNeedsDisplay();
    }
    const VLCGPath &currentEndTerminatorPath() const { return m_currentEndTerminatorPath; }
    void setCurrentEndTerminatorPath(const VLCGPath &path)
    {
        m_currentEndTerminatorPath = path;
        setNeedsDisplay();
    }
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
    // A handle of a selected line, or the line itself within a square of
    // side stroke width + 10 around the point.
    bool hitTestWithPoint(QPointF point) const;
    // Whether a point of the clipped line (sampled every 3 map units; the
    // terminators not counted) lies in the rectangle.
    bool hitTestWithRect(const QRectF &rect) const;

    QColor getStrokeColor() const;
    // The colour that stands out against the map's background.
    QColor getAutomaticColor() const;
    // The colour of the map's colour set that stands out most against a
    // colour of the given perceived brightness.
    QColor mostContrastingColorForPercievedBrightness(double brightness) const;

    // --- Editing a selected line (map coordinates) ------------------------------------------
    // While a presentation runs in a mode other than editing, the line takes
    // no edits: the handle tests answer false and presses do nothing.
    bool isEditingLocked() const;
    // The line itself, not one of its handles, lies under the map point.
    bool hitTestOnLineWithPoint(QPointF mapPoint) const;
    // A vertex handle or a stick square lies under the map point.
    bool hitTestHandlesWithPoint(QPointF mapPoint) const;
    // Handles follow the selection: made, coloured and placed while the line
    // is selected, removed otherwise.
    void updateSelectionStatus();
    // Hover: the ghost mark where a click would insert a vertex.
    void mouseMoved(QPointF mapPoint);
    void removeGhostPoint();
    // A press on the selected line.  Control alone (`controlAlone`) opens the
    // context menu at `globalPosition` over `parent`; otherwise a handle drag,
    // a vertex drag or an insertion starts, and the answer is true: the
    // caller sends the following drags and the release.
    bool mouseDown(QPointF mapPoint, bool controlAlone, QPoint globalPosition, QWidget *parent);
    void mouseDragged(QPointF mapPoint);
    void mouseUp(QPointF mapPoint);
    // The gesture is abandoned: the edits so far stay, as one undo step.
    void cancelTracking();
    bool isTracking() const { return m_drag != NoDrag; }
    // The context menu of the line at the map point (the vertex there is
    // selected first); the caller shows it.  None without a node or while
    // editing is locked.
    QMenu *contextMenuForPoint(QPointF mapPoint, QWidget *parent);
    void doContextMenusForEvent(QPointF mapPoint, QPoint globalPosition, QWidget *parent);

    bool hasSelectedPoint() const { return m_selectedVertex >= 0; }
    int selectedVertexIndex() const { return m_selectedVertex; }
    void deletePoint();
    // Asks for the line's deletion on the next pass of the event loop
    // through `deleteLinkLineHandler` (the window's Delete).
    void deleteLinkLine();
    void setDeleteLinkLineHandler(std::function<void(VLSLinkLineLayer *)> handler)
    {
        m_deleteHandler = std::move(handler);
    }
    bool hasDeleteLinkLineHandler() const { return bool(m_deleteHandler); }
    void smoothPoint();
    void smoothAllPoints();
    void makeAutomaticLinkLine();
    // Inserts a smooth vertex at the nearest point of the line to `mapPoint`;
    // its index, or -1.
    int insertNewPointInLineAtPoint(QPointF mapPoint);
    // The segment whose sampled curve passes nearest to `*point`, which
    // becomes that nearest sample; -1 without segments.
    int findClosestSegmentIndex(QPointF *point) const;
    void selectVertex(int index);
    void deselectVertex();
    void transformIntoNonAutomaticLine();
    void clearVertexControlPointVisuals();
    const QList<bool> &automaticControlPointFlags() const { return m_isAutomaticControlPoint; }
    QList<VLSVertexControllerLayer *> vertexHandles() const { return m_vertexHandles; }
    VLSBezierControlStickLayer *controlStick() const { return m_controlStick; }
    VLLayer *ghostPoint() const { return m_ghostPoint; }
    // The cursor the line has set on the canvas, if any.
    std::optional<QCursor> pushedCursor() const { return m_pushedCursor; }
    // The cursor over a line where a click adds a vertex.
    static QCursor addColorCursor();
    // One of the application's cursor images by name ("addColorCursor",
    // "FinishLinkLineCursor"), hot spot (1, 1).
    static QCursor cursorNamed(const QString &name);

protected:
    void drawInContext(QPainter *painter) override;

private:
    enum DragKind { NoDrag, HandleDrag, VertexDrag };

    struct FlatLine;

    double strokeWidthOfLine() const;
    // The square of side stroke width + 10 centred on a point.
    QRectF hitSquareAroundPoint(QPointF point) const;
    // Rebuilds the clipped line and the two terminators from the segment list.
    void createRenderGeometry();
    static QPointF findClosestPointInFlatLine(const FlatLine &flat, QPointF point, double *passedPercentage);
    static std::optional<QPointF> intersectionWithFlatLine(const FlatLine &flat, const QPainterPath &outline,
                                                           bool fromStart, QPointF *tangent, double *position);
    // Handles match the segment list after a rebuild, a commit or a morph.
    void syncEditingHandles();
    void placeVertexHandle(int index);
    void recalculateAdjacentControlPointsAtIndex(int index);
    void recalculateVertex(int index);
    void commitEdit();
    void setCursor(const std::optional<QCursor> &cursor);
    void beginEditGroup();
    void endEditGroup();
    void watchNode(bool watch);
    void watchView(bool watch);
    void watchLineStyle(bool watch);
    void selectionChanged(const VLKeyValueChange &change);
    void linkLineDataChanged();

    std::unique_ptr<QObject> m_watcher;
    std::weak_ptr<VLObject> m_watchedView;
    std::weak_ptr<VLObject> m_watchedLineStyle;
    // The automatic colour last asked of the host: a line fading out after
    // its removal keeps it.
    mutable QColor m_lastAutomaticColor = QColor(Qt::black);
    QList<VLSVertexControllerLayer *> m_vertexHandles;
    VLSBezierControlStickLayer *m_controlStick = nullptr;
    VLLayer *m_ghostPoint = nullptr;
    int m_selectedVertex = -1;
    std::optional<QCursor> m_pushedCursor;
    DragKind m_drag = NoDrag;
    VLLayer *m_grabbedSquare = nullptr;
    QPointer<VLUndoManager> m_editGroup;
    std::function<void(VLSLinkLineLayer *)> m_deleteHandler;
    // Live while the layer is: menus and deferred calls check it.
    std::shared_ptr<QObject> m_menuGuard;
    std::shared_ptr<QObject> m_deleteGuard;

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
    int m_renderStartSegmentID = -1;
    int m_renderEndSegmentID = -1;
    VLCGPath m_linkLinePath;
    // The clipped line's samples for hit tests, made on the first test after
    // a build.
    mutable std::optional<QPolygonF> m_hitSamples;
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
