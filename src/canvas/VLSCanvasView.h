#pragma once

#include "canvas/VLSCanvasHost.h"
#include "platform/VLCommandRouter.h"

#include <QGraphicsView>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QDrag;
class QDragEnterEvent;
class QDragMoveEvent;
class QDragLeaveEvent;
class QDropEvent;
class QMimeData;
class QPixmap;
class VLDAdornment;
class VLGraftOverlayView;
struct VLSMouseEvent;
class QTimer;
class QNativeGestureEvent;
class QWheelEvent;
class VLAnimationIntent;
class VLAnimationRegistry;
class VLAnimationRegistrationItem;
class VLCanvasViewController;
class VLDMap;
class VLDTaskResource;
class VLDTopicNode;
class VLLayer;
class VLNotification;
class VLSCanvasLayer;
class VLSCanvasMouseDispatch;
class VLSCanvasOverviewItem;
class VLSCanvasKeyboard;
class VLSCanvasOverlay;
class VLSImageDropOverlayView;
class VLSRubberBandSelectionOverlayView;
struct VLSMouseEvent;
class VLSTextEditorOverlay;
class VLVTopicNodeVisual;
class VLSToolTipRegistry;
class VLVMapVisualController;

// What the canvas does for the spelling panel's buttons: the window layer,
// which knows find results and the other editors, installs one per canvas.
class VLSCanvasSpellingResponder
{
public:
    virtual ~VLSCanvasSpellingResponder() = default;
    // "checkSpelling:": the next misspelling or grammar problem of the map.
    virtual void checkSpelling() = 0;
    // "changeSpelling:": the current finding becomes the panel's word.
    virtual void changeSpelling() = 0;
    // "ignoreSpelling:": the panel's word is ignored in this document.
    virtual void ignoreSpelling() = 0;
};

// The view on which one map is drawn and edited.  It is a QGraphicsView: its
// scene holds every layer of the map as a top-level item (the root layer,
// `holderLayer`, keeps their order), the view scrolls and zooms, and the
// scene's index culls what is off screen.
//
// Coordinates: the scene is in map coordinates; the view's transform is the
// zoom (`viewScale`), so a change of scale moves no layer.  The canvas's
// rectangle (what can be scrolled) is the view's scene rectangle; the scene's
// own rectangle is a square that holds it, kept for the index (a square index
// is smaller and faster than a tall one) and only ever grown.
//
// When the visible area shows more topics than one item per topic can draw in
// a frame, the view shows a scene of its own holding one overview item, which
// draws the map from flat arrays of frames and colours (the map's scene and
// its layers stay as they are, so nothing is walked per topic, and exports
// still draw the layers); zooming in shows the map's scene again.
//
// Animation: every animated change of the canvas (topics moving after a
// layout pass, growing, collapsing, fading, an animated zoom) is a
// registration in the canvas's animation registry, played in one run.
//
// Zoom: `viewScale` is the view's transform; it stays within `minimumScale`
// and `maximumScale`.  Zooming keeps a chosen map point at the centre of the
// visible area; an animated zoom is a registration of the canvas's own
// "zoomAnimationValue".
class VLSCanvasView : public QGraphicsView, public VLSCanvasHost, public VLCommandTarget
{
    Q_OBJECT
    Q_PROPERTY(double animationProportion READ animationProportion WRITE setAnimationProportion)
    Q_PROPERTY(double zoomAnimationValue READ zoomAnimationValue WRITE setZoomAnimationValue)
    Q_PROPERTY(double viewScale READ viewScale)
    Q_MOC_INCLUDE("model/VLDTopicNode.h")

public:
    explicit VLSCanvasView(QWidget *parent = nullptr);
    ~VLSCanvasView() override;

    // --- Binding ------------------------------------------------------------------
    // Binds the canvas to a map or, with none, unbinds it.  Binding the map
    // that is bound while its controller exists does nothing; after unbinding,
    // binding the same map again builds the canvas again.
    void setMap(const std::shared_ptr<VLDMap> &map, bool forceImmediateLayoutPropagation);
    // The process ends right after (the application quits): the map stays
    // bound, for taking it apart visual by visual costs seconds on a large
    // map and frees nothing the process's end would not; only what runs on
    // its own stops (a bind in slices, layout passes on the layout thread).
    void stopWorkForProcessEnd();
    VLSCanvasView *canvasView() override { return this; }
    QObject *hostObject() override { return this; }
    VLDMap *map() const override { return m_map.get(); }
    VLVMapVisualController *mapVisualController() const override { return m_mapVisualController.get(); }
    // With slices allowed, a map of more topics than `topicsToBindInSlices`
    // binds a slice at a time from the event loop while the canvas shows
    // its progress and takes no keys or clicks; the window is usable
    // meanwhile and changes to the map are kept.  Off by default: a canvas
    // is bound when setMap returns.
    void setBindsLargeMapsInSlices(bool inSlices) { m_bindsInSlices = inSlices; }
    bool isBindingMap() const { return m_bindTimer != nullptr; }
    // The share of the map bound, 0 to 1 (1 when no bind is going on).
    double mapBindProgress() const;
    static int topicsToBindInSlices();
    static void setTopicsToBindInSlices(int topics);
    // How long one slice of such a bind works (30 ms unless set).
    static void setBindSliceMilliseconds(double milliseconds);
    VLCanvasViewController *mapViewController() const { return m_mapViewController; }
    void setMapViewController(VLCanvasViewController *controller) { m_mapViewController = controller; }
    int drawingMode() const override;
    // The view controller's.
    QSizeF fixedMapSize() const override;

    // --- Layers ---------------------------------------------------------------------
    VLSCanvasLayer *holderLayer() const override { return m_rootLayer.get(); }
    // The scene of the map's layers (while the overview shows, the view
    // shows another).
    QGraphicsScene *mapScene() const override { return m_scene.get(); }
    // New order of the root layer's sublayers, topmost first; layers that are
    // still animating keep their place above the layer they stood on.
    void setOrderOfViews(const QList<VLLayer *> &layers) override;
    // Layers that a queued or running animation drives (the animation
    // registry keeps this set).
    void addAnimatingLayer(VLLayer *layer) { m_animatingLayers.insert(layer); }
    void removeAnimatingLayer(VLLayer *layer) { m_animatingLayers.remove(layer); }
    const QSet<VLLayer *> &animatingLayers() const { return m_animatingLayers; }

    // --- Animation --------------------------------------------------------------------
    using AnimationItem = std::shared_ptr<VLAnimationRegistrationItem>;
    VLAnimationRegistry *animationRegistry() const { return m_animationRegistry; }
    // Whether runs are played over time: an interactive or theme-editor
    // document on the interactive canvas (drawing mode 0).  Otherwise every
    // run completes before the call returns.
    bool animatesRuns() const;
    bool addAnimationRegistration(const AnimationItem &registration) override;
    void registerAnimations(const QList<AnimationItem> &registrations);
    void runAnimations(const QList<AnimationItem> &registrations);
    void runAnimations(const QList<AnimationItem> &registrations, std::function<void()> completion);
    void runRegisteredAnimations() override;
    void runRegisteredAnimationsWithDuration(double seconds);
    double animationProportion() const;
    void setAnimationProportion(double proportion);
    void migrateAnimationRegistrations();
    void clearAnimationRegistrations() override;
    void clearAnimationCallback();
    bool hasAnimationWithTarget(const void *target, const QString &keyPath) const;
    // Retargets the queued frame animations of layers whose stored parent is
    // the intent's related topic to the collapse point of that topic's new
    // place.
    void updateCollapsingAnimationEndPointForIntent(const VLAnimationIntent &intent) override;
    // A layer whose topic has gone but which a registration still drives
    // stays in the tree until the registration's callback takes it out (or
    // the registration is dropped).
    void keepLayerWhileAnimating(VLLayer *layer) override;
    void removeLayerFromTree(VLLayer *layer) override;
    bool isLingeringLayer(VLLayer *layer) const { return m_lingeringLayers.contains(layer); }

    // --- Zoom -------------------------------------------------------------------------
    double viewScale() const override { return m_viewScale; }
    // Clamped to the limits; a change zooms (animated) about the visible centre.
    void setViewScale(double scale);
    float minimumScale() const override { return 0.25f; }
    // 5, or 100 while a presentation runs in a mode other than editing.
    float maximumScale() const;
    void zoomIn() { zoomViewByFactor(1.25f); }
    void zoomOut() { zoomViewByFactor(0.8f); }
    void zoomToActualSize() { zoomViewToAbsoluteScale(1.0f); }
    void zoomFitInWindow();
    void zoomViewByFactor(float factor, bool animate = true);
    void zoomViewToAbsoluteScale(float scale, bool animate = true);
    void zoomViewToFitRect(const QRectF &rect);
    // Shows `rect` (map coordinates) as large as fits, centred.
    void zoomViewToRect(const QRectF &rect, bool animate = true) override;
    void immediatelyZoomViewToRect(const QRectF &rect) { zoomViewToRect(rect, false); }
    // The zoom itself: the scale times `factor` (clamped), `centre` (map
    // coordinates) at the centre of the visible area.
    void zoomViewByFactor(float factor, const QPointF &centre, bool animate);
    void zoomWithScrollWheelDelta(float factor, const QPointF &centre) { zoomViewByFactor(factor, centre, false); }
    // Alt (Option) with the wheel zooms about the visible centre, Ctrl with
    // the wheel about the pointer; returns whether the event was used.
    bool zoomWithScrollWheelEvent(QWheelEvent *event);
    // A pinch by `magnification` keeps the map point under `viewportPoint`
    // where it is.
    void zoomWithPinch(double magnification, const QPointF &viewportPoint);
    // Applies a scale and a centre at once.
    void setScaleFactor(double scale, const QPointF &centre);
    double zoomAnimationValue() const { return m_zoomAnimationValue; }
    void setZoomAnimationValue(double value);
    double previousScaleFactor() const { return m_previousScaleFactor; }
    double nextScaleFactor() const { return m_nextScaleFactor; }
    QPointF previousCenterPoint() const { return m_previousCenterPoint; }
    QPointF nextCenterPoint() const { return m_nextCenterPoint; }

    // --- Geometry -----------------------------------------------------------------
    // The canvas frame in layer coordinates and its bounds origin in map
    // coordinates; the scrollable rectangle follows.
    void setCanvasFrame(const QRectF &frame, const QPointF &boundsOrigin) override;
    QRectF canvasFrame() const override { return m_canvasFrame; }
    QPointF canvasBoundsOrigin() const override { return m_boundsOrigin; }
    QRectF canvasMapRect() const override { return sceneRect(); }
    // Map coordinates.
    QRectF visibleRect() const override;
    QPointF centredPointInDocView() const override;
    void scrollPointToCentre(const QPointF &point) override;
    // The size of the visible area in layer coordinates.
    QSizeF visibleSize() const override;
    bool isOpaque() const;

    // --- Tool tips ------------------------------------------------------------------
    // Rectangles in map coordinates; the canvas shows the text of the one
    // under the pointer.  Tags are never VLSToolTipRegistry::NoTag.
    qint64 addToolTipRect(const QRectF &rect, QObject *owner, std::function<QString()> text);
    void removeToolTip(qint64 tag);
    VLSToolTipRegistry *toolTipRegistry() const { return m_toolTips.get(); }

    // --- Focus and teardown -------------------------------------------------------
    VLDTopicNode *currentFocussedTopicNode() const override { return m_currentFocussedTopicNode; }
    void setCurrentFocussedTopicNode(VLDTopicNode *node) { m_currentFocussedTopicNode = node; }
    double animationDuration() const;
    void setAnimationDuration(double seconds);
    void prepareForRemoval();

    // --- Mouse --------------------------------------------------------------------------
    // Presses, drags, releases and hover of the canvas (the dispatch also
    // keeps the focused topic's controls).
    VLSCanvasMouseDispatch *mouseDispatch() const { return m_mouseDispatch.get(); }
    // Brings the focused topic's control layers, indicator and tool tips up
    // to date (after a layout or a change of the focused topic).
    void refreshDisplayOfTopicControls();
    // The places where the pointer shows a resize cursor (the handles of
    // the selected topics and the edges of a selected image): rebuilt now,
    // or marked stale and rebuilt on the next pass of the event loop.
    void resetCursorRects();
    void invalidateCursorRectsForView();

    // --- Whole-map frames of large maps ---------------------------------------------
    // More topics than this in view and the overview item draws instead.
    static int overviewThreshold();
    static void setOverviewThreshold(int count);
    bool isShowingOverview() const override { return m_showingOverview; }
    // Re-decides between the topic layers and the overview (after a zoom, a
    // resize, a scroll or a layout change).
    void updateOverviewMode();
    // The overview's frames and colours are stale (a layout change).
    void invalidateOverview() override;

    // --- Overlays (interaction/VLSCanvasOverlay.cpp) ---------------------------------
    // Editors and drop targets shown over the map: items of the canvas's scene
    // above every layer, so that they scroll and zoom with the map.  The canvas
    // owns them from `addOverlay` until they are removed.
    void addOverlay(VLSCanvasOverlay *overlay);
    QList<VLSCanvasOverlay *> overlays() const;
    // Removes every overlay (each is told `stopObserving` first); with
    // `activate` and at least one removed, the canvas takes the focus back.
    // Answers how many went.
    int removeOverlayWindowsActivatingWindow(bool activate);
    int removeOverlayWindows() { return removeOverlayWindowsActivatingWindow(true); }
    // Removes one overlay (told `stopObserving` first).
    void removeOverlay(VLSCanvasOverlay *overlay);
    // Whether an overlay's widgets take the pointer at a viewport point.
    bool overlayTakesPointer(const QPointF &viewportPoint) const;

    // --- In-place title editing (interaction/VLSTextEditorOverlay.cpp) ---------------
    // Opens the editor on the visual's title; false when none was opened (an
    // editor already open on it is brought forward instead).
    bool beginEditingVisual(VLVTopicNodeVisual *visual);
    // The same, then the click (viewport coordinates, click count) places the
    // caret, selects a word (2) or a paragraph (3).
    bool beginEditingVisual(VLVTopicNodeVisual *visual, const QPointF &viewportPoint, int clickCount);
    // The open title editor, none while nothing is edited.
    VLSTextEditorOverlay *textEditorOverlay() const;

    // --- Image drops (interaction/VLSImageDropOverlayView.cpp) -----------------------
    // An outside image (in the form the resource store reads) for a topic:
    // ends editing and clears the selection; a boundary takes the image as
    // its texture at once (no chooser: none is answered), any other topic
    // gets the chooser of where it goes.
    VLSImageDropOverlayView *prepareExternalDropInVisual(VLVTopicNodeVisual *visual,
                                                         const QVariantMap &imageDictionary);
    // Places such an image in the quadrant chosen (0-4 the topic's sides and
    // texture, 6 a new attached image shape), selected; Alt held in the
    // event being handled asks for the image's natural size.
    void completeImageDropOnVisual(VLVTopicNodeVisual *visual, int quadrant, const QVariantMap &imageDictionary);
    void completeImageDropOnVisual(VLVTopicNodeVisual *visual, int quadrant, const QVariantMap &imageDictionary,
                                   bool naturalSize);
    // The open chooser, none when closed.
    VLSImageDropOverlayView *imageDropOverlay() const;

    // --- Collapsing and expanding (interaction/VLSCanvasLevels.cpp) ------------------
    // The inner branch of a node: its descendants reached without passing
    // through a floating topic, in the model's order.
    static QList<std::shared_ptr<VLDTopicNode>> innerBranchOfTopicNode(VLDTopicNode *node);
    // Whether the node is part of the bound map's tree now.
    bool isTopicNodeInMap(const VLDTopicNode *node) const;
    // The collapse control's click: the inner branch shrinks into the topic
    // (played now, from the current layout), the link lines shown at it with
    // it; the topic's own callouts and shapes stay.
    void collapseTopicNodeFromControl(VLDTopicNode *node);
    // The expand control's click: the branch grows out of the topic; then
    // the levels menu opens (`levelsMenu`) or, with `oneLevel`, each child
    // topic is collapsed so that exactly one level shows.
    void expandTopicNodeFromControl(VLDTopicNode *node, bool levelsMenu, bool oneLevel);
    // The levels menu of the focused topic ("Collapse" only while it is
    // expanded; every item enabled; tags 0-4 for expandChildrenLevels), made
    // for the caller to inspect or show; none without a focused topic.
    QMenu *levelsContextMenu(QWidget *parent);
    void showLevelsContextMenu();
    // Collapse (0), one (1), two (2) or all (3) levels, or focus on the
    // topics (4): on the item's topic alone, selected first, or, for an item
    // that names none, on the selection.  Other tags and a topic that has
    // left the map do nothing.
    void expandChildrenLevels(QAction *sender);
    void expandChildrenLevels(int tag, VLDTopicNode *representedObject);
    // Keeps the nodes' branches and ancestors expanded, collapses the rest
    // of the map, lays out at once and zooms to the last node.
    void focusOnTopicNodes(const QList<VLDTopicNode *> &nodes);
    // Pops a context menu up at the pointer; it goes when closed.
    void popUpContextMenu(QMenu *menu);
    // The context menu open now, none when closed.
    QMenu *contextMenu() const;

    // --- Rubber-band selection (interaction/VLSRubberBandSelection.cpp) ----------------
    // Selects the topics a rectangle from the press to the pointer touches,
    // until the release; Shift or Ctrl adds to the earlier selection, with
    // Alt as well inverts it.  The canvas scrolls while the pointer is outside.
    void rubberbandSelectWithEvent(const VLSMouseEvent &event);
    bool rubberBandIsActive() const { return m_rubberBandIsActive; }
    // Layer coordinates; empty while no gesture runs.
    QRectF rubberBandRect() const { return m_rubberBandRect; }
    VLSRubberBandSelectionOverlayView *rubberBandView() const { return m_rubberBandView; }
    // The selection for the candidates touched, the selection before the
    // gesture and the modifiers held.
    static QList<VLDTopicNode *> rubberBandSelection(const QList<VLDTopicNode *> &candidates,
                                                     const QList<std::shared_ptr<VLDTopicNode>> &before,
                                                     Qt::KeyboardModifiers modifiers);

    // --- Context menu (interaction/VLSCanvasContextMenu.cpp) ---------------------------
    // The menu for the place under the pointer now: the levels menu over the
    // collapse or expand control, a link line's own menu, a topic's menu, or
    // none (empty canvas, a walkthrough).
    void doContextMenusForEvent(const VLSMouseEvent &event);
    // The topic menu for a press at `layerPoint` on `node`, built from the
    // model as it is now; none without the node's visual.
    QMenu *topicContextMenu(VLDTopicNode *node, const QPointF &layerPoint, QWidget *parent);
    // Clears the node's own children-layout values (angle, mode, repel
    // distance, offset; each undoable) so that the cascade's apply again.
    void revertToDefaultLayout(QAction *sender);
    // The node's view sets at least one children-layout value of its own.
    static bool hasOwnLayoutStyle(VLDTopicNode *node);
    // --- Drags out of a topic (interaction/VLSCanvasDragSources.cpp) ------------------
    // Every drag the canvas starts goes through this one call around
    // QDrag::exec; tests put an executor of their own in its place (none:
    // QDrag::exec itself).
    using DragExecutor =
        std::function<Qt::DropAction(QDrag *drag, Qt::DropActions actions, Qt::DropAction defaultAction)>;
    static void setDragExecutor(DragExecutor executor);
    Qt::DropAction executeDrag(QDrag *drag, Qt::DropActions actions, Qt::DropAction defaultAction);
    // The selected topic trees, from a press on the focused topic's graft
    // control: the graft overlay tracks the drag and performs the drop.
    void beginGraftOperationWithEvent(const VLSMouseEvent &event);
    // One node dictionary and its children as lines of the drag's label.
    static void appendTopicStringFromDict(const QVariantMap &node, QString &text, int indentLevel);
    // The label of a drag of topic trees (the dictionary form of copied topics).
    static QString dragLabelForTopicTrees(const QVariantMap &trees);
    // The picture shown under the pointer for that label.
    static QPixmap dragImageForLabel(const QString &label);
    // A side image (content 1 left, 2 right, 3 top, 4 bottom) of the visual;
    // the image-drop chooser is the destination.
    void beginDragOfInternalImageContent(int content, VLVTopicNodeVisual *visual, const VLSMouseEvent &dragEvent);
    // The adornment under the press's point.
    void beginAdornmentDragWithEvent(VLVTopicNodeVisual *visual, const VLSMouseEvent &pressEvent,
                                     const VLSMouseEvent &dragEvent);
    // The adornment being dragged and its topic, kept until the next such drag.
    std::shared_ptr<VLDAdornment> internalDraggingAdornment() const { return m_internalDraggingAdornment.lock(); }
    VLDTopicNode *dragSource() const;
    // What a drag the canvas started offers: copy, move and delete (the
    // link action) within the program, copy alone to other programs.
    static Qt::DropActions draggingSourceOperationMaskForLocal(bool local);
    static bool ignoreModifierKeysWhileDragging() { return false; }
    // The graft overlay of the drag going on, none otherwise.
    VLGraftOverlayView *graftOverlay() const;

    // --- Drops on the canvas (interaction/VLSCanvasDropDestination.cpp) ----------------
    // The drag types the canvas takes, in the order in which a drag's type is
    // chosen: the first of them that a drag carries is what it is taken as.
    // Local files of a uri list are the file-names type, other addresses the
    // URL type; rich and plain text are listed only to be refused.
    static const QString ResourcesDragType;           // "VLResourcesPBoard"
    static const QString PeopleDragType;              // "ABPeopleUIDsPboardType"
    static const QString GroupsDragType;              // "ABGroupsUIDsPboardType"
    static const QString MediaImageDragType;          // "VLMediaImage"
    static const QString MediaBackgroundDragType;     // "VLMediaBackground"
    static const QString MediaAdornmentArrayDragType; // "VLMediaAdornmentArray"
    static const QString MediaAdornmentDragType;      // "VLMediaAdornment"
    static const QString ColorDragType;               // "application/x-color"
    static const QString FileNamesDragType;           // local files of a "text/uri-list"
    static const QString URLDragType;                 // other addresses of a "text/uri-list"
    static const QString URLNameDragType;             // "text/x-moz-url": the address and its name
    static QStringList vCardDragTypes();              // "text/vcard", "text/x-vcard", "public.vcard"
    static QStringList imageDragTypes();              // the image types Qt reads, its own first
    static QStringList supportedDragTypes();
    // The drag type a drag's data is taken as; empty when none.
    static QString dropTypeForMimeData(const QMimeData *data);

    // What a drag over the canvas is answered.
    enum class DropOperation { None, Copy, Move, Delete };
    // The pointer shown with the answer.
    enum class DropCursor { Arrow, DragCopy, DisappearingItem };
    struct DragInfo
    {
        const QMimeData *data = nullptr;
        QPointF viewportPoint;
        Qt::KeyboardModifiers modifiers;
        Qt::DropActions sourceActions;
        const QObject *source = nullptr;
    };
    DropOperation draggingEntered(const DragInfo &info);
    DropOperation draggingUpdated(const DragInfo &info) { return dragOperationForInfo(info); }
    void draggingExited();
    bool performDragOperation(const DragInfo &info);
    DropOperation dragOperationForInfo(const DragInfo &info);
    // A topic-tree drag: the graft overlay goes into the scene and takes the
    // rest of this drag's events.
    void beginGraftOperationWithInfo(const DragInfo &info);

    VLDTopicNode *dropTarget() const { return m_dropTarget.lock().get(); }
    QString dropType() const { return m_dropType; }
    bool isDropInternal() const { return m_isDropInternal; }
    int adornmentInsertionIndex() const { return m_adornmentInsertionIndex; }
    bool cursorShowing() const { return m_cursorShowing; }
    QTimer *cursorBlinkTimer() const { return m_cursorBlinkTimer; }
    bool externalDraggingAdornments() const { return m_externalDraggingAdornments; }
    DropCursor dropCursor() const { return m_dropCursor; }
    // Whether an adornment drag this canvas started is going on.
    bool isDraggingAdornment() const { return m_adornmentDragLive; }
    // The insertion cursor of `dropTarget` before adornment `index`.
    void changeAdornmentInsertionCursorState(bool showing, int index);
    // The cursor's rectangle for an index, in the topic's scaled coordinates;
    // null without an adornment part.
    QRectF adornmentInsertionCursorRect(VLDTopicNode *node, int index) const;
    void blinkCursor();
    // Task resources, on `dropTarget`'s topic.  A person: unique id, first
    // and last name; those from vCards keep no unique id.
    void assignResource(const std::shared_ptr<VLDTaskResource> &resource);
    void addAndAssignResourceFromPerson(const QString &uniqueId, const QString &firstName, const QString &lastName,
                                        bool isFromVCard);
    // The fading picture of a deleted item at a map point.
    void showPoofAtMapPoint(const QPointF &mapPoint);

    // --- Arrow-key navigation (interaction/VLSCanvasNavigation.cpp) -------------------
    // Directions: 0 right, 1 left, 2 up, 3 down.
    void navigateInDirection(int direction);
    void selectNearbyTopicNodeForTopicNode(VLDTopicNode *node, int direction);
    VLDTopicNode *selectFirstSubNode(VLDTopicNode *node);
    VLDTopicNode *selectParent(VLDTopicNode *node);
    VLDTopicNode *selectNextSiblingForTopicNode(VLDTopicNode *node);
    VLDTopicNode *selectPreviousSiblingForTopicNode(VLDTopicNode *node);
    static bool isDirectionOppositeTo(int direction, int other);
    // Clears the selection, selects the node alone (no content selected) and
    // scrolls it into view.
    void selectExclusively(VLDTopicNode *node);
    void scrollTopicNodesToVisible(const QList<VLDTopicNode *> &nodes);
    static float minOfAbsValue(const QList<float> &values);

    // --- Keyboard (interaction/VLSCanvasKeyboard.cpp) ---------------------------------
    VLSCanvasKeyboard *keyboard();
    // Menu items of the canvas are validated by whoever takes its commands
    // (the window's one rule set).
    bool validateUserInterfaceItem(const QString &selector, QAction *item) override;

    // --- Spelling ---------------------------------------------------------------------
    // As first responder the canvas answers "checkSpelling:",
    // "changeSpelling:" and "ignoreSpelling:" through its spelling responder
    // (none installed: it answers none of them).
    void setSpellingResponder(std::unique_ptr<VLSCanvasSpellingResponder> responder);
    VLSCanvasSpellingResponder *spellingResponder() const { return m_spellingResponder.get(); }
    bool respondsToSelector(const QString &selector) const override;
    void performSelector(const QString &selector, QAction *sender) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

signals:
    // The topics a drag from this canvas moves (none once it has ended
    // without a drop): the outline moves them when the drag ends there.
    void draggedTopicNodesForMoveChanged(const QList<VLDTopicNode *> &nodes);
    // The map given to setMap is bound and laid out (at once for a map bound
    // whole, from the event loop for one bound in slices).
    void mapBound();

private:
    // After the view models: the first layout, the selection and the scroll.
    void finishBindingMap();
    void bindNextSlice();
    void endSlicedBind();
    // The map's layers leave the scene together, before their visuals go.
    void removeMapLayersAtOnce();
    void topicNodeBeingRemoved(const VLNotification &notification);
    void setOverviewShown(bool shown);
    bool handleNativeGesture(QNativeGestureEvent *event);
    // A zoom to `scale` (within the limits already) about `centre`.
    void zoomToScale(float scale, const QPointF &centre, bool animate);
    void invalidateTopicLayouts();
    // Sets the frames of the visuals in view (in `viewportRect` of it) that
    // are behind the scale.
    void bringShownVisualsToScale();
    void bringShownVisualsToScale(const QRect &viewportRect);
    // The scene the view shows: the overview's while it is shown.
    QGraphicsScene *shownScene() const;
    // Fits the depth of the scene's index to the number of topics.
    void updateIndexDepth();
    void addTopicCommandItems(QMenu *menu, VLDTopicNode *node, bool automaticEnabling);
    // --- Drops (interaction/VLSCanvasDropDestination.cpp) ---
    // Whether an overlay takes this drag's events (a graft overlay, or the
    // chooser of an image dragged out of one of this canvas's topics).
    bool dragBelongsToOverlay(const QMimeData *data) const;
    DropOperation dropOnEmptyCanvas(const DragInfo &info);
    // Each drop over a topic by its type; false when refused (no change).
    bool dropOnTopic(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual);
    bool dropFiles(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual);
    bool dropURL(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual);
    bool dropAdornment(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual);
    bool dropAdornmentArray(const DragInfo &info, VLDTopicNode *target, VLVTopicNodeVisual *visual);
    void updateInsertionIndex(VLVTopicNodeVisual *visual, const QPointF &layerPoint);
    // The drag's place in layer coordinates.
    QPointF dragLayerPoint(const DragInfo &info) const;
    // The window to the front and the canvas the keys, for a drop from elsewhere.
    void bringCanvasForward();
    void clearDropTarget();
    friend class VLSRubberBandTracker;

    std::unique_ptr<QGraphicsScene> m_scene;
    std::unique_ptr<VLSCanvasLayer> m_rootLayer;
    std::shared_ptr<VLDMap> m_map;
    std::shared_ptr<VLVMapVisualController> m_mapVisualController;
    bool m_bindsInSlices = false;
    // Drives a bind in slices, with the progress shown over the viewport.
    QTimer *m_bindTimer = nullptr;
    QWidget *m_bindProgress = nullptr;
    VLCanvasViewController *m_mapViewController = nullptr;
    VLDTopicNode *m_currentFocussedTopicNode = nullptr;
    QSet<VLLayer *> m_animatingLayers;
    QSet<VLLayer *> m_lingeringLayers;
    VLAnimationRegistry *m_animationRegistry = nullptr; // a child
    double m_viewScale = 1.0;
    bool m_applyingScale = false; // within setScaleFactor
    double m_previousScaleFactor = 1.0;
    double m_nextScaleFactor = 1.0;
    QPointF m_previousCenterPoint;
    QPointF m_nextCenterPoint;
    double m_zoomAnimationValue = 0;
    QRectF m_canvasFrame;
    QPointF m_boundsOrigin;
    QRectF m_indexRect;
    std::unique_ptr<VLSToolTipRegistry> m_toolTips;
    std::unique_ptr<QGraphicsScene> m_overviewScene;
    VLSCanvasOverviewItem *m_overview = nullptr; // owned by the overview scene
    bool m_showingOverview = false;
    bool m_removed = false;
    QList<QPointer<QObject>> m_overlays;     // VLSCanvasOverlay items, owned
    bool m_overlayHasPointer = false;        // a press went to an overlay's widgets
    VLSCanvasKeyboard *m_keyboard = nullptr; // a child, made on first use
    bool m_rubberBandIsActive = false;
    QRectF m_rubberBandRect;
    VLSRubberBandSelectionOverlayView *m_rubberBandView = nullptr; // owned by the canvas as an overlay
    QPointer<QMenu> m_contextMenu;
    std::weak_ptr<VLDAdornment> m_internalDraggingAdornment;
    std::weak_ptr<VLDTopicNode> m_dragSource;
    bool m_adornmentDragLive = false;
    // The drag state of drops on the canvas.
    std::weak_ptr<VLDTopicNode> m_dropTarget;
    QString m_dropType;
    bool m_isDropInternal = false;
    int m_adornmentInsertionIndex = -1;
    bool m_cursorShowing = false;
    QTimer *m_cursorBlinkTimer = nullptr; // a child
    bool m_externalDraggingAdornments = false;
    DropCursor m_dropCursor = DropCursor::Arrow;
    bool m_graftHandedOn = false;
    std::unique_ptr<VLSCanvasSpellingResponder> m_spellingResponder;
    // Last: it leaves before the scene that holds its control layers.
    std::unique_ptr<VLSCanvasMouseDispatch> m_mouseDispatch;
};
