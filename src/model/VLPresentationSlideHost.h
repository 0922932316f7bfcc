#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class VLAnimationIntent;
class VLDMap;
class VLDTopicNode;

// What showing a presentation slide needs from the document window that
// shows the slide's map: the canvas of the map's tab and the window's map tab
// view.  The window layer lives above the model; it installs a provider
// (VLDPresentationSlide::setCanvasProvider) that answers the canvas of a map.
// Without one, a slide still sets its map's expansion and selection but
// frames nothing.
class VLSlideCanvas
{
public:
    virtual ~VLSlideCanvas() = default;

    // Seconds of the canvas's layout animations.
    virtual double animationDuration() const = 0;
    virtual void setAnimationDuration(double seconds) = 0;
    // The visible rectangle (map coordinates) and the present scale factor.
    virtual QRectF visibleRect() const = 0;
    virtual double viewScale() const = 0;
    // Zooms and scrolls so that the rectangle fills the visible area.
    virtual void zoomViewToRect(const QRectF &rect) = 0;
    // Plays the animations registered since the last run.
    virtual void runRegisteredAnimations() = 0;
    // The rectangle enclosing the laid-out frames of the nodes.
    virtual QRectF boundsOfTopicNodes(const QList<VLDTopicNode *> &nodes) = 0;
    // Starts at once the animation the node's intent asks for.
    virtual void processIntendedAnimationForTopicNode(VLDTopicNode *node) = 0;
    // Lays the map out at once and commits the result before returning.
    virtual void layoutSynchronouslyForcingImmediateProcessing() = 0;
    // A new animation intent: code 0 grows the node's layers out of the
    // related topic, code 1 shrinks them into it.
    virtual std::shared_ptr<VLAnimationIntent> intentWithIntent(int code, const QString &relatedTopicId) = 0;
    // The transition style of the window's map tab view (11: a dissolve).
    virtual int tabTransitionStyle() const = 0;
    virtual void setTabTransitionStyle(int style) = 0;
};

// Answers the canvas that shows a map in its document's window, or null.
using VLSlideCanvasProvider = std::function<std::shared_ptr<VLSlideCanvas>(VLDMap *map)>;
