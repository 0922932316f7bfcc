#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class VLDMap;
class VLDTopicNode;
class VLMTopicNodeViewModel;

// A topic's committed layout as the canvas reads it (map coordinates).
struct VLVTopicLayout
{
    QPointF absoluteLocation;         // origin of the topic's path coordinates
    QRectF boundsInCanvasCoordinates; // the laid-out rectangle
};

// What the map visual controller asks of the layout engine for its map: the
// map view model's passes, modes and view models, and the committed layout of
// each view model.  The layout engine's map view model stands behind it; the
// canvas reaches it only through this, so that the canvas is tested with a
// layout of its own making and the engine can change without touching it.
//
// After each committed pass the source posts "VLViewModelLayoutChanged"
// (object the map; "topicNodeViewModels": the view models whose location
// changed; "shiftedTopicNodeViewModels" and "shifts", when there are any:
// the tops of subtrees that moved as a whole and the distance each moved,
// every topic below a top left out of "topicNodeViewModels") and
// "VLLinkLineChangedNotification" (object the map; "linkLineNodes"), at
// once in immediate mode, else when the event loop is idle; a removed view
// model is announced by "VLTopicRemovedNotification" (object
// `notificationObject()`; "topicNode", "runDeletionAnimation").
class VLVMapLayoutSource
{
public:
    virtual ~VLVMapLayoutSource();

    // Whether passes compute on a worker thread.
    virtual bool isExecutedInBackground() const = 0;
    virtual void setIsExecutedInBackground(bool background) = 0;
    // Runs (or, in background mode, schedules) a pass.
    virtual void executeLayout() = 0;
    // Invalidations only collect nodes while suspended; cancelLayout lifts it.
    virtual void suspendLayout() = 0;
    virtual void cancelLayout() = 0;
    virtual bool immediateLayout() const = 0;
    virtual void setImmediateLayout(bool immediate) = 0;
    virtual void setSuppressLayoutTrigger(bool suppress) = 0;
    // Stops observing and removes every view model, announcing each removal.
    virtual void prepareForRemoval() = 0;
    // Stops the work the source does on its own (timers, passes on the
    // layout thread) and waits for the layout thread to be idle; the view
    // models stay as they are and nothing more is delivered.
    virtual void stopBackgroundWork() {}
    // No pass waits to start, runs or waits to be shown.
    virtual bool isLayoutAtRest() const { return true; }
    // Whether canvases draw the map background.
    virtual bool renderBackground() const = 0;
    // Off-screen images choose whether the map's own background is drawn and
    // what it stands on (0 the map's background over white, 1 white, 2 black);
    // automatic colours follow.  A source without backgrounds ignores both.
    virtual void setRenderBackground(bool render) { Q_UNUSED(render); }
    virtual void setBackgroundType(int type) { Q_UNUSED(type); }

    virtual VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) = 0;
    // The latest committed layout of a view model; none before the first.
    virtual std::optional<VLVTopicLayout> latestLayout(const VLMTopicNodeViewModel *viewModel) const = 0;
    // The sender of "VLTopicRemovedNotification".
    virtual QObject *notificationObject() = 0;
    // A source made by makeInSlices binds its map a slice at a time: each
    // call works for about `budgetMs` and says whether the bind is done.
    // Layout waits until it is.  A source made whole is bound already.
    virtual bool bindSlice(double budgetMs)
    {
        Q_UNUSED(budgetMs);
        return true;
    }
    // The share bound so far, 0 to 1.
    virtual double bindProgress() const { return 1.0; }
    // Counts the announcements of changed layouts ("VLViewModelLayoutChanged")
    // made so far, each counted as it is made (a queued one before it is
    // delivered); 0 from a source that does not count them.
    virtual quint64 layoutChangeCount() const { return 0; }

    // Makes the source of a map (map, immediate mode).  Without a maker of
    // its own the canvas uses the layout engine's map view model
    // (VLVMapViewModelLayoutSource); tests install their own.
    using Maker =
        std::function<std::unique_ptr<VLVMapLayoutSource>(const std::shared_ptr<VLDMap> &map, bool immediate)>;
    static void setMaker(Maker maker);
    // Whether a maker other than the map view model's is installed.
    static bool hasMaker();
    // None without a map.
    static std::unique_ptr<VLVMapLayoutSource> make(const std::shared_ptr<VLDMap> &map, bool immediate);
    // The same, bound later through bindSlice (an installed maker's source
    // comes bound).
    static std::unique_ptr<VLVMapLayoutSource> makeInSlices(const std::shared_ptr<VLDMap> &map, bool immediate);
};
