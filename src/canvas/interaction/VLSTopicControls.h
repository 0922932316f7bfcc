#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class VLDTopicNode;
struct VLKeyValueChange;
class VLNotification;
class VLObject;
class VLSCanvasMouseDispatch;
class VLSCanvasView;
class VLSTopicControlLayer;
class VLVTopicNodeVisual;
struct VLSMouseEvent;

// The controls beside the focused topic of one canvas: which topic is
// focused (hover), what a press on a control does, and bringing the four
// control layers, the attached-shapes indicator and the controls' tool tips
// up to date.  The canvas's mouse dispatch owns it.
//
// Coordinates: control frames, the control group rectangles and every hit
// test here are in layer coordinates (map × scale).
class VLSTopicControls
{
public:
    // A tool-tip tag that names no registration.
    static constexpr qint64 NoToolTipTag = -325928340;

    explicit VLSTopicControls(VLSCanvasMouseDispatch *dispatch);
    ~VLSTopicControls();

    VLSCanvasView *canvas() const;

    // --- Press and hover ---------------------------------------------------------------------
    // Offers a press to the focused topic's controls; true when a control
    // took it.
    bool dealWithTopicControls(const VLSMouseEvent &event);
    // The hover rules: which topic shows its controls for a pointer at
    // `layerPoint`.  Sets the canvas's focused topic.
    void mouseMoved(const VLSMouseEvent &event);
    VLDTopicNode *focusForLayerPoint(const QPointF &layerPoint) const;
    void setFocussedTopicNode(VLDTopicNode *node);

    // --- Refreshing ------------------------------------------------------------------------
    // Acts for normal and theme-editor documents not about to be saved.
    void refreshDisplayOfTopicControls();
    void reallyRefreshDisplayOfTopicControls();
    // Hides every control layer and the indicator.
    void hideAll();

    // Rectangles of the four control groups (left, right, top, bottom) at
    // the last refresh; null for a side without controls.
    QRectF focussedTopicNodeControlsRect(int side) const { return m_controlsRects[size_t(side)]; }
    VLSTopicControlLayer *controlsLayer(int side) const { return m_layers[size_t(side)]; }
    VLSTopicControlLayer *attachedShapesIndicator() const { return m_indicator; }
    // Tool-tip tag of the control of kind `controlId` (0 to 5).
    qint64 toolTipTag(int controlId) const { return m_toolTipTags[size_t(controlId)]; }
    // The tool-tip text for a registered tag; empty for none.
    QString stringForToolTip(qint64 tag) const;

    // The map's selection changed: refresh when the focused topic's
    // membership changed.
    void selectionChanged();
    // Follows the selection of the canvas's current map (called when the
    // canvas binds a map).
    void observeSelection();
    // The canvas's map is about to be unbound or the focused node deleted.
    void topicNodeBeingRemoved(VLDTopicNode *node);
    void mapWillChange();

private:
    VLVTopicNodeVisual *focussedVisual() const;
    bool focussedTopicIsSelected() const;
    void placeLayer(VLSTopicControlLayer *layer, const QRectF &layerRect);
    void stopObservingSelection();
    // Tracks the press to its release and runs the action on the focussed
    // topic when the release lands on the same control.
    void onReleaseOverControl(int controlId, const std::function<void(VLDTopicNode *, const VLSMouseEvent &)> &action);
    void unlockWithEvent(int controlId, const VLSMouseEvent &event);
    void collapseOrExpandWithEvent(int controlId, const VLSMouseEvent &event);
    void removeToolTips();
    QString tooltipForControlId(int controlId) const;
    // Topic layers within `distance` of the point, nearest first (the
    // topmost first among equals); through the scene's index.
    QList<VLDTopicNode *> orderedTopicNodesWithinDistance(double distance, const QPointF &layerPoint) const;

    VLSCanvasMouseDispatch *m_dispatch = nullptr;
    std::array<QRectF, 4> m_controlsRects;
    std::array<VLSTopicControlLayer *, 4> m_layers{};
    VLSTopicControlLayer *m_indicator = nullptr;
    std::array<qint64, 6> m_toolTipTags;
    bool m_focusWasSelected = false;
    std::weak_ptr<VLObject> m_observedMap;
};
