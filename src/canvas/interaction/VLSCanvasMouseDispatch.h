#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QMouseEvent;
class QNativeGestureEvent;
class VLDTopicNode;
class VLSLinkLineLayer;
class VLPresentationControlling;
class VLSCanvasCursorRects;
class VLSCanvasView;
class VLSPresentationClicks;
class VLSTopicControls;
class VLVTopicNodeVisual;

// One pointer event as the canvas's gestures see it: where it happened (in
// the viewport of the canvas and on the screen), the button, the modifiers
// and the click count.  A copy of a Qt mouse event, so that a click can be
// kept and played again later (a slide-show click waiting for a second one).
struct VLSMouseEvent
{
    enum Kind { Press, Drag, Release, Move };
    Kind kind = Press;
    QPointF position;       // viewport coordinates of the canvas
    QPointF globalPosition; // screen coordinates
    Qt::MouseButton button = Qt::LeftButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int clickCount = 1;

    static VLSMouseEvent fromQt(const QMouseEvent *event, Kind kind, int clickCount = 1);
    // Control (Meta here) and no other modifier.
    bool isControlAlone() const;
    // Shift or Command (Ctrl here).
    bool isToggle() const;
};

// A gesture that needs the pointer after the press (a move, a resize, a
// rubber band, a drag out of a topic, the release on a checkbox ...).  The
// dispatch hands it every following drag and the release; there is no
// nested event loop.  A tracker may ask for periodic events (autoscroll).
class VLSMouseTracker
{
public:
    virtual ~VLSMouseTracker() = default;
    virtual void mouseDragged(const VLSMouseEvent &event) = 0;
    // The gesture ends after this call.
    virtual void mouseReleased(const VLSMouseEvent &event) = 0;
    // Every periodic interval while periodic events are on.
    virtual void periodicEvent() {}
    // The gesture is abandoned (the canvas goes, the map changes).
    virtual void cancelTracking() {}
};

// The mouse side of the canvas: turns presses, drags, releases and moves of
// the canvas view into actions.  A left press is offered in a fixed order to
// the topic controls, a selected link line, the context menu (Control
// alone), action items, a running presentation, resize handles, checkboxes,
// adornments, the selection, images and text.  Whatever needs the pointer
// after the press becomes the current tracker until the release.
//
// Gestures that belong to other parts of the canvas are reached through the
// signals below (connected directly: they run inside the press).  A handler
// that wants the following drags calls beginTracking.  Where nothing is
// connected the canvas's own rubber band, context menus and collapse and
// expand clicks run; the other gestures are logged and skipped.
class VLSCanvasMouseDispatch : public QObject
{
    Q_OBJECT

public:
    explicit VLSCanvasMouseDispatch(VLSCanvasView *canvas);
    ~VLSCanvasMouseDispatch() override;

    VLSCanvasView *canvas() const { return m_canvas; }
    VLSTopicControls *topicControls() const { return m_topicControls.get(); }
    // The resize places and their cursors, read by the hover.
    VLSCanvasCursorRects *cursorRects() const { return m_cursorRects.get(); }

    // --- Events from the canvas view ---------------------------------------------------
    void mousePressEvent(QMouseEvent *event);
    void mouseDoubleClickEvent(QMouseEvent *event);
    void mouseMoveEvent(QMouseEvent *event);
    void mouseReleaseEvent(QMouseEvent *event);

    // The press dispatch itself.
    void mouseDown(const VLSMouseEvent &event);
    void rightMouseUp(const VLSMouseEvent &event);
    // Hover: which topic shows its controls; the insertion mark on a
    // selected link line.
    void mouseMoved(const VLSMouseEvent &event);
    // A swipe scrolls the visible part of the map by the swipe's delta.
    bool swipeWithEvent(QNativeGestureEvent *event);

    // --- Link lines --------------------------------------------------------------------------
    // The link lines under a map point, uppermost first (none during a
    // walkthrough).
    QList<VLDTopicNode *> linkLineNodesUnderPoint(const QPointF &mapPoint) const;
    // The nodes a press at `mapPoint` finds: link lines, then topics.
    QList<VLDTopicNode *> nodesUnderMapPoint(const QPointF &mapPoint) const;
    // Brings every link line's editing handles in line with the selection.
    void updateLinkLineSelection();
    // For the window's Delete: deletes the selected vertex of a selected link
    // line; false when no line has one (the Delete then deletes the
    // selection).
    bool deleteSelectedLinkLinePoint();

    // --- Moving and resizing ----------------------------------------------------------------
    // Moves the focused topic with the pointer until the release (the move
    // control's drag): the branch follows through partial layouts, the
    // canvas scrolls while the pointer is outside it, and the release stores
    // the move in the model.  No drag threshold.
    void trackMoveOperationWithEvent(const VLSMouseEvent &event);
    // The undo and redo step of a move, registered with the canvas as its
    // target for every moved topic: the model's own undo has put the
    // location back; this re-lays out around the topic, renumbers its
    // siblings and registers itself again for the opposite direction.
    // Nothing once the canvas has gone.
    void undoRedoFloatingTopicCalloutShapeMove(VLDTopicNode *node);
    // Resizes the topic's main content with one of its eight handles (the
    // bit sets of VLVTopicNodeVisual::ResizeHandle) until the release,
    // keeping the opposite edge or corner still on the screen.  The whole
    // drag is one undo step.
    void resizeTopicNodeVisual(VLVTopicNodeVisual *visual, int handle, const VLSMouseEvent &event);
    // The fixed point of the last topic resize as fractions of the main
    // content rectangle, from its left and top edges; any handle code but
    // the eight keeps the one before.
    QPointF pinLocation() const { return m_pinLocation; }
    // Map-unit offset of that point from the visible origin at the start.
    QPointF pinOffset() const { return m_pinOffset; }
    // The visible origin (map units) when the last resize started.
    QPointF originalScrollPoint() const { return m_originalScrollPoint; }
    // The pin of a handle; none for codes other than the eight handles.
    static std::optional<QPointF> pinLocationForHandle(int handle);

    // --- Tracking --------------------------------------------------------------------------
    // Makes `tracker` the gesture that receives the drags and the release of
    // the button now held.  A tracker already running is cancelled.
    void beginTracking(std::unique_ptr<VLSMouseTracker> tracker);
    bool isTracking() const { return bool(m_tracker); }
    void cancelTracking();
    // Periodic events for the current tracker: the first after `delay`
    // seconds, then every `period` seconds, until stopped or the gesture
    // ends (the canvas's autoscroll uses 0.1 and 0.1).
    void startPeriodicEvents(double delay, double period);
    void stopPeriodicEvents();
    bool periodicEventsRunning() const { return m_periodicDelay.isActive() || m_periodic.isActive(); }

    // --- Points ----------------------------------------------------------------------------
    // Map point (the canvas's scene) and layer point (map × scale).
    QPointF mapPointForEvent(const VLSMouseEvent &event) const;
    QPointF layerPointForEvent(const VLSMouseEvent &event) const;
    // Topic point of `node`: the map point minus the topic's location.
    QPointF topicPointForLayerPoint(const QPointF &layerPoint, VLDTopicNode *node) const;

    // --- Presentation --------------------------------------------------------------------
    VLPresentationControlling *presentationController() const;
    // What the presentation offers canvas clicks; none when it offers none.
    VLSPresentationClicks *presentationClicks() const;
    // A presentation runs in slide-show or walkthrough mode.
    bool isPresenting() const;
    // The running presentation's mode, or -1 when none runs.
    int runningPresentationMode() const;
    bool potentiallyHandlingDoubleClick() const { return m_potentiallyHandlingDoubleClick; }
    // The double-click interval the slide show waits for (milliseconds;
    // the platform's by default).
    void setDoubleClickInterval(int milliseconds) { m_doubleClickInterval = milliseconds; }
    int doubleClickInterval() const;

signals:
    // A plain click on the text of a selected topic: the in-place editor
    // opens on `visual` (`locationInWindow` is the click in the canvas's
    // window, `clickCount` the click count).  Connect directly: the
    // dispatch reads the visual's selected content again after the call.
    void beginEditingVisual(VLVTopicNodeVisual *visual, const QPointF &locationInWindow, int clickCount);
    // Control alone, or the right button released: the canvas's context
    // menu for the event.
    void doContextMenusForEvent(const VLSMouseEvent &event);
    // Gestures handed on at the press (call beginTracking for the drags).
    void beginGraftOperationWithEvent(const VLSMouseEvent &event);
    void rubberbandSelectWithEvent(const VLSMouseEvent &event);
    void internalResizeVisual(VLVTopicNodeVisual *visual, int handle, const VLSMouseEvent &event);
    void beginDragOfInternalImageContent(int content, VLVTopicNodeVisual *visual, const VLSMouseEvent &dragEvent);
    // `pressEvent` names the adornment (the one under its point).
    void beginAdornmentDragWithEvent(VLVTopicNodeVisual *visual, const VLSMouseEvent &pressEvent,
                                     const VLSMouseEvent &dragEvent);
    // The collapse (4) or expand (5) control was pressed.
    void collapseExpandControlWithEvent(int controlId, VLDTopicNode *node, const VLSMouseEvent &event);

private:
    friend class VLSTopicControls;
    // The steps of the press after the slide-show and walkthrough steps.
    void mouseDownOnTopics(const VLSMouseEvent &event, bool presenting, int presentationMode);
    // The toggle, the selection and the content of the topic pressed;
    // `released`: the button is already up (a click on an adornment).
    void mouseDownOnSelection(const VLSMouseEvent &event, VLDTopicNode *node, bool toggle, bool wasSelected,
                              bool released);
    void deleteLinkLine(VLSLinkLineLayer *layer);
    // The menu of the link line under the pointer; false when there is none.
    bool linkLineContextMenu(const VLSMouseEvent &event);
    // The context menu for a right release or a Control-click.
    void contextMenuForEvent(const VLSMouseEvent &event);
    // The drag of a side image's edge, when no one else takes it.
    void trackInternalResize(VLVTopicNodeVisual *visual, int handle, const VLSMouseEvent &event);
    bool slideShowClick(const VLSMouseEvent &event, bool *goOn);
    void cancelWaitingClick();
    void notHandlingDoubleClick();
    // The freehand stroke of a running presentation; `drawn` is told at
    // the release whether a stroke was drawn.
    void beginFreehandStroke(const VLSMouseEvent &event, std::function<void(bool drawn)> done);
    void finishTracking(const VLSMouseEvent &release);
    void periodicTick();
    // The pointer's cursor over the resize places, while no gesture runs.
    void updateHoverCursor(const VLSMouseEvent &event);

    VLSCanvasView *m_canvas = nullptr;
    std::unique_ptr<VLSTopicControls> m_topicControls;
    std::unique_ptr<VLSCanvasCursorRects> m_cursorRects;
    QPointF m_pinLocation;
    QPointF m_pinOffset;
    QPointF m_originalScrollPoint;
    std::unique_ptr<VLSMouseTracker> m_tracker;
    QTimer m_periodicDelay;
    QTimer m_periodic;
    bool m_potentiallyHandlingDoubleClick = false;
    std::unique_ptr<VLSMouseEvent> m_potentialDoubleClickInitializerEvent;
    QTimer m_doubleClickTimer;
    int m_doubleClickInterval = -1;
    bool m_inPress = false;
};
