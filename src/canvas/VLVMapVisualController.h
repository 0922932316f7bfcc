#pragma once

#include "model/VLObjectIdentifier.h"
#include "platform/VLObject.h"
#include "shapes/VLSLinkLineLayer.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

class VLDMap;
class VLDTopicMapView;
class VLDTopicNode;
class VLLayer;
class VLMTopicNodeViewModel;
class VLMTopicShapeGeometry;
class VLNotification;
class VLSCanvasHost;
class VLSCanvasView;
class VLSTopicConnectorLayer;
class VLVMapLayoutSource;
class VLVTopicNodeVisual;
class VLAnimationIntent;

// A subtree a layout result moved as a whole: its top's view model and the
// distance every topic in it moved by.
struct VLVShiftedSubtree
{
    VLMTopicNodeViewModel *top = nullptr;
    QPointF shift;
};

// Posted by the canvas after every change of its scale (object the canvas).
extern const QString VLViewScaleChangedNotification; // "VLViewScaleChangedNotification"

// One per canvas while the canvas shows a map: it owns the map's layout
// source, keeps one visual per shown topic node (by identifier), turns each
// layout result into visuals, layers, a drawing order and a canvas size, and
// answers the geometric questions of the canvas (sizes, bounds, hit tests,
// zooming to content).
//
// Coordinates: map coordinates are the scene's; layer coordinates are map
// coordinates multiplied by `scaleFactor` (the canvas's zoom), as the hit
// tests take them.
class VLVMapVisualController : public VLObject, public VLSLinkLineLayerHost
{
    Q_OBJECT

public:
    using VisualPtr = std::shared_ptr<VLVTopicNodeVisual>;

    VLVMapVisualController();
    ~VLVMapVisualController() override;

    // initWithMap:inView:forceImmediateLayoutPropagation:.  Without a layout
    // source maker installed the controller shows nothing (logged).
    static std::shared_ptr<VLVMapVisualController> initWithMap(const std::shared_ptr<VLDMap> &map, VLSCanvasHost *host,
                                                               bool immediate);
    // The same with the map bound later, a slice at a time, through the
    // layout source's bindSlice.
    static std::shared_ptr<VLVMapVisualController> initWithMapInSlices(const std::shared_ptr<VLDMap> &map,
                                                                       VLSCanvasHost *host, bool immediate);
    void prepareForRemoval();
    // Whether the whole canvas is being let go of (its animations ended).
    bool isBeingRemoved() const { return m_removed; }

    // --- Layout --------------------------------------------------------------------
    void layoutSynchronouslyOnce();
    void layoutSynchronously();
    void layoutSynchronouslyForcingImmediateProcessing();
    // The view models of a result, and the subtrees it moved as a whole
    // (every shown topic below their tops moved with them).
    void processChangedTopicNodeViewModels(const QList<VLMTopicNodeViewModel *> &viewModels,
                                           const QList<VLVShiftedSubtree> &shifted = {});
    // Places every visible topic that has a layout where its latest layout
    // puts it (a map just bound, shown at once rather than when the first
    // result is announced).  The next announcement, when no layout was
    // announced since, passes over the topics so placed: they stand where it
    // would put them.
    void placeAllVisibleTopics();
    VLVTopicNodeVisual *createVisualForTopicNodeViewModel(VLMTopicNodeViewModel *viewModel);
    void removeVisualForTopicNode(VLDTopicNode *node);
    // Queues the animations of the node's layers for its intent (a node
    // without one moves), or makes the jump; never starts a run.  While
    // animations are not played (off-screen drawing, documents made for
    // images, animations disabled) every node jumps and keeps its intent.
    void processIntendedAnimationForTopicNode(VLDTopicNode *node);
    // The style the connectors to a topic's children are drawn with: the
    // connection type, layout mode and children offset of its view.  While
    // the connectors of one layout result are updated (nothing changes a
    // style meanwhile) each parent is asked once for all its children;
    // otherwise on every call.
    struct ChildConnectorStyle
    {
        int connectionType = 1;
        int layoutMode = 0;
        double childrenOffset = 0.0;
    };
    ChildConnectorStyle childConnectorStyle(const VLVTopicNodeVisual *parent);
    static ChildConnectorStyle childConnectorStyleOfView(const VLDTopicMapView *view);
    bool asksConnectorStylesOnce() const { return m_asksConnectorStylesOnce; }
    // Whether intents are played now.
    bool playsIntents() const;
    // A layout result moving more topics than this jumps (every topic at
    // once, its intent spent as a played run would have spent it).
    static int maximumAnimatedTopics();
    static void setMaximumAnimatedTopics(int count);
    // The related topic's connection point for the node where that topic
    // will stand (the collapse point); (0, 0) without a related topic.
    QPointF getNewParentConnectionForIntent(const VLAnimationIntent &intent, VLDTopicNode *node);
    QPointF getNewParentConnectionForIntent(const VLAnimationIntent &intent, const QString &topicObjectId);

    // --- Link lines ----------------------------------------------------------------
    // Makes the layer of a link line whose two topics are in the map (a
    // dangling end is logged and skipped) unless the line is hidden.
    VLSLinkLineLayer *createLinkLineForTopicNode(VLDTopicNode *node);
    VLSLinkLineLayer *getLinkLineVisualForTopicNode(const VLDTopicNode *node) const;
    // The link-line layers in the map's order of its link lines (bottom
    // first), so that the stacking never depends on hashing.
    QList<VLSLinkLineLayer *> linkLineLayers() const;
    int linkLineCount() const { return int(m_linkLineVisualsDictionary.size()); }
    void linkLinesChanged(const QList<VLDTopicNode *> &nodes);
    void linkLinesRemoved(const QList<VLDTopicNode *> &nodes);
    std::optional<QRectF> linkLineFrameForTopicNode(const VLDTopicNode *node) const override;
    std::optional<QPointF> linkLineCenterOfTopicNode(const VLDTopicNode *node) const override;
    std::optional<QPainterPath> linkLineOutlineOfTopicNode(const VLDTopicNode *node) const override;
    QColor linkLineAutomaticColor() const override;
    bool linkLinePresentationRunning() const override;
    QList<VLDTopicNode *> linkLineTopicNodesUnderPoint(QPointF point) override;
    QPointF linkLinePointBetweenDevicePixels(QPointF mapPoint) const override;
    // The animations of a link line's layer: shown (growing out of the
    // related topic for intent 0, else at once and faded in), changed
    // (frame and morph to the next geometry) and removed (collapsing into
    // the related topic for intent 1, else faded out; then deleted).
    void playLinkLineCreation(VLDTopicNode *node, VLSLinkLineLayer *layer);
    void playLinkLineChange(VLSLinkLineLayer *layer);
    void playLinkLineRemoval(VLDTopicNode *node, VLSLinkLineLayer *layer);

    // --- Drawing order -----------------------------------------------------------
    void refreshDrawingOrder();
    // Puts the layers of the visuals (made since the last refresh) where
    // refreshDrawingOrder would put them, without walking the map; answers
    // false, placing what it could, when that takes a full refresh (shapes and
    // boundaries, too many visuals, no placed neighbour).
    bool insertIntoDrawingOrder(const QList<VLVTopicNodeVisual *> &visuals);
    // The node before `node` in the tree order the drawing order follows (the
    // root, then each node's children followed by the same walk below each
    // child); none for the root.
    static const VLDTopicNode *treeOrderPredecessor(const VLDTopicNode *node);
    // Topmost first.
    QList<VLDTopicNode *> topicNodesOrderedAsDrawn();
    QList<VLLayer *> viewsOrderedAsDrawn();
    // Tree order; topics and boundaries reversed, shapes sorted by z-index and
    // renumbered (behind from -19999, in front from 10001).  Unknown node
    // types and link lines in the tree are logged and skipped.
    void fillArraysForTopics(QList<VLDTopicNode *> &topics, QList<VLDTopicNode *> &shapesInFront,
                             QList<VLDTopicNode *> &shapesBehind, QList<VLDTopicNode *> &boundaries);
    QList<VLLayer *> extractViewsFromTopicNodes(const QList<VLDTopicNode *> &nodes) const;

    // --- Sizes, bounds, hit tests ----------------------------------------------
    void updateCanvasSize();
    QRectF boundsOfVisibleTopics();
    QRectF boundsOfVisibleTopicsWithReflections();
    QRectF boundsOfTopicNodes(const QList<VLDTopicNode *> &nodes);
    // The frame (map coordinates) of a link line that is shown; none for a
    // hidden one or one without a drawn layer.
    std::optional<QRectF> shownLinkLineFrame(VLDTopicNode *line) const;
    // The bounds of the topics the map's slide shows (with the boundaries
    // of their branches when asked); empty without a slide or topics.
    QRectF boundsOfSlideAutomaticallyIncludingBoundaries(bool includeBoundaries);
    // A slide canvas's rectangle (layer coordinates): the slide's bounds
    // grown by `margin`, scaled, widened or heightened about its centre to
    // `aspect` (width over height; none when 0 or less), integral.
    static QRectF slideCanvasRect(const QRectF &slideBounds, double margin, double scale, double aspect);
    // The margin a slide thumbnail leaves around its topics for a zoom mode.
    static double slideThumbnailMargin(int zoomMode);
    QRectF boundsForTopicNode(VLDTopicNode *node);
    QList<VLDTopicNode *> topicNodesUnderPoint(const QPointF &layerPoint);
    VLDTopicNode *hitTest(const QPointF &layerPoint);
    QList<VLLayer *> visualsUnderPoint(const QPointF &layerPoint);
    QList<VLDTopicNode *> topicNodesIntersectingRect(const QRectF &layerRect);
    // The rectangles (map coordinates) the window's fit commands zoom to;
    // none for an empty selection (the command beeps).
    QRectF zoomToFitMapRect();
    std::optional<QRectF> zoomToFitSelectionRect();
    void zoomToFitMap();
    bool zoomToFitSelection();
    // Brings the node's branch into view: at the current scale when it fits,
    // else zoomed out until it fits (no further than the minimum scale),
    // keeping the node itself in view.
    void focusOnTopic(VLDTopicNode *node);
    // The rectangle (map coordinates) focusOnTopic zooms to.
    QRectF focusRectForTopic(VLDTopicNode *node);

    // The interactive canvas's rectangle (layer coordinates) for topic bounds
    // (map coordinates), a scale and the visible area's size: the bounds
    // scaled, grown by the visible size plus 25 on every side, made integral.
    static QRectF interactiveCanvasRect(const QRectF &topicBounds, double scale, const QSizeF &visibleSize);
    // The map-image canvas's rectangle: bounds grown by 20, scaled, integral.
    static QRectF mapImageCanvasRect(const QRectF &boundsWithReflections, double scale);

    // --- Look-ups and accessors -------------------------------------------------
    VLVTopicNodeVisual *getTopicVisualForTopicNode(const VLDTopicNode *node) const;
    VLMTopicNodeViewModel *getTopicNodeViewModelForTopicNode(const VLDTopicNode *node) const;
    QList<VLVTopicNodeVisual *> allVisuals() const;
    QList<VLVTopicNodeVisual *> selectedVisuals() const;
    VLVTopicNodeVisual *lastSelectedVisual() const;
    int visualCount() const { return int(m_visualsDictionary.size()); }

    VLDTopicNode *rootTopic() const;
    VLDMap *map() const { return m_map; }
    // The interactive canvas showing the map; none off screen.
    VLSCanvasView *mapView() const;
    // What the map is shown on, on screen or off.
    VLSCanvasHost *canvasHost() const { return m_mapView; }
    VLVMapLayoutSource *viewModel() const { return m_viewModel.get(); }
    double scaleFactor() const;
    bool animationsDisabled() const { return m_animationsDisabled || m_immediateUpdateCount > 0; }
    void setAnimationsDisabled(bool disabled) { m_animationsDisabled = disabled; }
    bool disableCanvasResize() const { return m_disableCanvasResize; }
    void setDisableCanvasResize(bool disable) { m_disableCanvasResize = disable; }
    int immediateUpdateCount() const { return m_immediateUpdateCount; }

    // Called by the canvas after a change of its scale.  A title being
    // edited stays open: its editor is in the scene and zooms with it.
    // Frames and connectors are snapped to device pixels of the scale, but
    // only the visuals in view are set again, when the canvas asks for them
    // (bringVisualsToScaleIn): a zoom step costs what is seen, not the map.
    void viewScaleDidChange();
    // Sets the frames of the visuals behind the canvas's scale whose layers
    // reach into `mapRect`, with the connectors those layers draw.
    void bringVisualsToScaleIn(const QRectF &mapRect);
    // Whether every visual's frames are at the canvas's scale.
    bool allVisualsAtScale() const { return m_visualsBehindScale == 0; }

    // A layout result that moves more topics than are animated (the central
    // topic changing size moves the whole map) places at once only the
    // visuals that reach near the shown part of the canvas, with their
    // ancestors (whose items draw the connectors to them); the others keep
    // their layers where they were, out of view, until the canvas shows
    // where they were or are going (placeDeferredVisualsIn), a visual is
    // asked for by its node, or the whole map is drawn (placeAllDeferredVisuals).
    // A subtree such a result moved as a whole waits as one: its visuals
    // out of view keep their layers where they were.
    void placeDeferredVisualsIn(const QRectF &mapRect);
    void placeAllDeferredVisuals();
    bool hasDeferredPlacements() const { return m_deferredPlacementCount > 0 || !m_deferredSubtrees.isEmpty(); }
    // Whether the visual's layers wait out of view for their place.
    bool waitsForPlacement(const VLVTopicNodeVisual *visual) const;

    // A topic whose title is being typed keeps the changes of each key
    // waiting for the layout result the key brings (see
    // VLVTopicNodeVisual::applyDeferredChanges): the canvas's items are then
    // changed once a key instead of twice, each change of a frame costing a
    // pass of the scene over all its items.  A result that does not come
    // within a moment lets them go alone.
    void noteDeferredChanges(VLVTopicNodeVisual *visual);
    void applyDeferredChanges();

private:
    static std::shared_ptr<VLVMapVisualController> make(const std::shared_ptr<VLDMap> &map, VLSCanvasHost *host,
                                                        bool immediate, bool inSlices);
    // A link line's layer, made and recorded but not yet in the drawing
    // order; none for a hidden line, a dangling end or one already shown.
    VLSLinkLineLayer *makeLinkLineLayer(VLDTopicNode *node);
    // Puts made layers in the drawing order once, then draws and animates each.
    void showNewLinkLineLayers(const QList<std::pair<VLDTopicNode *, VLSLinkLineLayer *>> &made);
    // The shape of a node's visual and where the latest layout put it, when
    // both are known.
    struct LaidOutShape
    {
        VLMTopicShapeGeometry *shape;
        QPointF location;
    };
    std::optional<LaidOutShape> laidOutShapeOfTopicNode(const VLDTopicNode *node) const;

    void startObserving();
    void stopObserving();
    void mapBackgroundChanged();
    void layoutChanged(const VLNotification &notification);
    void topicRemoved(const VLNotification &notification);
    void linkLineChanged(const VLNotification &notification);
    void linkLineRemoved(const VLNotification &notification);
    void incrementImmediateUpdateCount(const VLNotification &notification);
    void decrementImmediateUpdateCount(const VLNotification &notification);
    void runLayout(bool suspend, bool immediate);
    void countBounds(VLVTopicNodeVisual *visual, const QRectF &bounds);
    void forgetBounds(VLVTopicNodeVisual *visual);
    QPointF relatedConnectionPoint(const VLAnimationIntent &intent, VLDTopicNode *node, bool atNextPlace);
    QRectF currentFrameOf(VLLayer *layer) const;
    QRectF nextFrameOf(VLLayer *layer) const;
    QRectF currentFrameOf(VLSTopicConnectorLayer *connector) const;
    QRectF nextFrameOf(VLSTopicConnectorLayer *connector) const;
    // Notes where the visual's layers and connector stand now (`current`) or
    // where the result puts them.
    void noteFramesOf(VLVTopicNodeVisual *visual, QList<VLLayer *> &layers, bool current);
    QList<VLLayer *> layersOf(VLVTopicNodeVisual *visual) const;
    void appendLayersOf(VLVTopicNodeVisual *visual, QList<VLLayer *> &layers) const;
    // processIntendedAnimationForTopicNode with the node's visual (none
    // when it has no shown visual) already found.
    void processIntendedAnimation(VLDTopicNode *node, const VisualPtr &visual);
    void boundsWithDecorations(VLDTopicNode *node, const QRectF &bounds, QRectF &result, bool &started) const;
    // processChangedTopicNodeViewModels for a list of view models; a part
    // of a result too large to animate jumps like the whole.
    void placeChangedTopicNodeViewModels(const QList<VLMTopicNodeViewModel *> &viewModels, bool partOfJumpingResult);
    // The part of a result to place now; the rest waits (see
    // placeDeferredVisualsIn).  The result as it is when the canvas shows
    // no part of the map to leave out.
    QList<VLMTopicNodeViewModel *> deferPlacementsOutOfView(const QList<VLMTopicNodeViewModel *> &viewModels);
    // The shown part of the canvas with a margin, in map coordinates; null
    // when placements cannot wait (no canvas on screen, or the whole-map
    // overview drawn from every visual).
    QRectF placementArea() const;
    // Takes the waiting visual out of the deferred placements; its view
    // model, when still alive, is appended to `due` (with those of its
    // waiting ancestors when asked).
    void takeDeferredPlacement(VLVTopicNodeVisual *visual, QList<VLMTopicNodeViewModel *> &due, bool withAncestors);
    // The visual of a node without finishing a waiting placement.
    VLVTopicNodeVisual *visualOfNode(const VLDTopicNode *node) const;
    void placeDue(const QList<VLMTopicNodeViewModel *> &due);
    void placeDeferredVisual(VLVTopicNodeVisual *visual);
    // The shown view models of a subtree, its top first (those with a
    // visual of their own).
    QList<VLMTopicNodeViewModel *> shownSubtree(VLMTopicNodeViewModel *top) const;
    // How many shown topics a subtree holds, counted no further than one
    // past `limit`.
    qsizetype shownSubtreeCount(VLMTopicNodeViewModel *top, qsizetype limit) const;
    // Whether the visual waits within a shifted subtree.
    bool waitsInShiftedSubtree(const VLVTopicNodeVisual *visual) const;
    // A waiting visual of a shifted subtree with what must come along with
    // it: its children (its item draws their connectors) and its waiting
    // ancestors (whose items draw its own).
    void appendWaitingWithNeighbours(VLVTopicNodeVisual *visual, QList<VLMTopicNodeViewModel *> &due,
                                     QSet<const VLVTopicNodeVisual *> &seen, bool withChildren) const;
    // The waiting visuals of shifted subtrees whose layers stand in `mapRect`
    // or would stand there once placed.
    void appendWaitingShiftedIn(const QRectF &mapRect, QList<VLMTopicNodeViewModel *> &due,
                                QSet<const VLVTopicNodeVisual *> &seen) const;
    // The visuals in the scene within `mapRect`.
    QList<VLVTopicNodeVisual *> visualsStandingIn(const QRectF &mapRect) const;
    // Jumping results: the shifted subtrees wait as a whole, but for their
    // tops and what reaches near the view; answers what to place now.
    QList<VLMTopicNodeViewModel *> deferShiftedSubtrees(const QList<VLVShiftedSubtree> &shifted, const QRectF &area);

    VLDMap *m_map = nullptr;
    VLSCanvasHost *m_mapView = nullptr;
    std::unique_ptr<VLVMapLayoutSource> m_viewModel;
    QHash<VLObjectIdentifier, VisualPtr> m_visualsDictionary;
    // A quick way from a node object to its visual, checked against the
    // visual's own node; the identifier stays the key of record.
    QHash<const VLDTopicNode *, VLVTopicNodeVisual *> m_visualsByNode;
    // Link-line node identifier to its layer (owned).
    QHash<VLObjectIdentifier, VLSLinkLineLayer *> m_linkLineVisualsDictionary;
    // Counts the changes of the canvas's scale; a visual whose own count is
    // behind has frames of an earlier scale (at most this many of them).
    quint64 m_scaleGeneration = 0;
    int m_visualsBehindScale = 0;
    bool m_animationsDisabled = false;
    bool m_disableCanvasResize = false;
    int m_immediateUpdateCount = 0;
    // The source's count of announced layouts when every visible topic was
    // placed, until the next announcement; 0 otherwise.
    quint64 m_placedAllAtLayoutChange = 0;
    QList<QPointer<VLVTopicNodeVisual>> m_deferredChangeVisuals;
    bool m_deferredChangesTimed = false;
    quint64 m_deferredChangesRound = 0;
    bool m_refreshingDrawingOrder = false;
    // boundsOfVisibleTopics, kept up to date by the layout results while no
    // topic on its edge moves inwards or goes.
    QRectF m_visibleBounds;
    bool m_visibleBoundsValid = false;
    bool m_observing = false;
    // The map view model whose background changes are heard (owned by the
    // layout source).
    VLObject *m_backgroundSource = nullptr;
    // While a layout result is played: where each moved layer and
    // connector stood before it and where the result puts it.
    QHash<const void *, QRectF> m_currentFrames;
    QHash<const void *, QRectF> m_nextFrames;
    bool m_jumpingResult = false;
    bool m_asksConnectorStylesOnce = false;
    QHash<const VLVTopicNodeVisual *, ChildConnectorStyle> m_connectorStyles; // of this result's parents
    // While a result whose topics all jump is played: next frames are asked
    // of the visuals, not kept in m_nextFrames.
    bool m_jumpsToVisualsFrames = false;
    // Collapses registered since the last layout result, by related topic.
    QHash<QString, std::shared_ptr<VLAnimationIntent>> m_pendingCollapses;
    // Placements waiting until their topic comes near the view: the part of
    // the map the topic's layers and its connector reach (where they stand
    // and where they are going), and its view model.  Entries taken out are
    // left empty; the list is cleared once none waits.
    struct DeferredPlacement
    {
        QRectF reach;
        std::weak_ptr<VLObject> viewModel;
        VLVTopicNodeVisual *visual = nullptr;
    };
    std::vector<DeferredPlacement> m_deferredPlacements;
    qsizetype m_deferredPlacementCount = 0;
    // Subtrees moved as a whole while out of view, by the node of their top:
    // a visual below a top, placed before the entry's generation, stands at
    // where its latest result puts it less one of `offsets`.
    struct DeferredSubtree
    {
        std::weak_ptr<VLObject> top;
        quint64 generation = 0;
        QList<QPointF> offsets;
    };
    QHash<const VLDTopicNode *, DeferredSubtree> m_deferredSubtrees;
    quint64 m_shiftGeneration = 0;
    // The placements by the cells of a grid over the map that their reach
    // touches (indices into m_deferredPlacements, in the order they were
    // added): what comes into view is found without a look at the rest.
    QHash<QPoint, std::vector<std::size_t>> m_deferredCells;
    void clearDeferredPlacements();
    bool m_placingDeferred = false;
    // While a result (or a part of one) is placed.
    bool m_placing = false;
    bool m_removed = false;
};
