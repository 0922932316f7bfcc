#pragma once

#include "platform/VLObject.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;
class VLDTopicNode;
class VLMMapViewModel;
class VLMTopicNodeViewModel;

// View models by their node's `vlObjectId`.
using VLMTopicNodeViewDictionary = QHash<QString, std::shared_ptr<VLMTopicNodeViewModel>>;

// Where the time of the layout passes goes, summed over the passes since the
// last reset: the snapshot on the main thread, the placement (with the canvas
// positions), the commit into the view records, and what follows it (colours,
// link lines, notifications).  Kept only while the environment variable
// VL_LAYOUT_PASS_TIMES is set (benchmarks, profiling).
struct VLMLayoutPassTimes
{
    double snapshotMs = 0;
    double placementMs = 0;
    double commitMs = 0;
    double afterCommitMs = 0;
    int passes = 0;

    enum class Phase { Snapshot, Placement, Commit, AfterCommit };
    static bool enabled();
    static VLMLayoutPassTimes totals();
    static void reset();
    static void add(Phase phase, qint64 nanoseconds);
};

// The records of one layout pass: taken on the main thread from the visible
// tree, placed on the layout thread, committed on the main thread.  Placing
// reads the records only, never a live model object or view model.
class VLMLayoutSnapshot
{
public:
    enum class Outcome {
        Placed,         // the result is ready to commit
        NothingToPlace, // no changed topic is in the snapshot (all hidden)
        Cancelled,      // the pass was overtaken; the records are half placed
    };

    virtual ~VLMLayoutSnapshot();

    // Places the changed topics and their ancestors, children first, and makes
    // every position absolute.  Polls `cancelled` (never null) between steps.
    virtual Outcome layOut(const QStringList &changedTopicNodeIds, const std::atomic<bool> *cancelled) = 0;
    // Re-places a topic the user moved within its parents, then makes the
    // positions absolute from the top topic's committed place.  Main thread.
    virtual void layOutAfterMove(const QString &movedTopicNodeId) = 0;
    // Writes the result into the view records and view models and answers the
    // view models whose place or size changed.  Main thread; the caller has set
    // up undo registration.
    virtual QList<VLMTopicNodeViewModel *> commitChanges() = 0;
};

// The input and output of one pass.
class VLMDataForLayoutProcess
{
public:
    using NodePtr = std::shared_ptr<VLDTopicNode>;

    // Keeps a copy of the changed nodes and of the dictionary (which keeps the
    // pass's view models alive until the pass data is released).
    static std::shared_ptr<VLMDataForLayoutProcess> initWithChangedTopicNodes(
        const QList<NodePtr> &changedTopicNodes, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
        VLMTopicNodeViewModel *root);

    const QList<NodePtr> &changedTopicNodes() const { return m_changedTopicNodes; }
    // Taken on the main thread when the pass data is made.
    const QStringList &changedTopicNodeIds() const { return m_changedTopicNodeIds; }
    const VLMTopicNodeViewDictionary &topicNodeViewDictionary() const { return m_topicNodeViewDictionary; }
    // The map's root view model when the pass started.
    VLMTopicNodeViewModel *root() const { return m_root; }

    const std::shared_ptr<VLMLayoutSnapshot> &layoutData() const { return m_layoutData; }
    void setLayoutData(std::shared_ptr<VLMLayoutSnapshot> layoutData) { m_layoutData = std::move(layoutData); }

    // Set from the main thread when the pass is overtaken; read by the worker.
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    const std::atomic<bool> *cancelFlag() const { return &m_cancelled; }

    // The worker's hand-over: everything it wrote into the pass data before
    // `endPass` is seen by a thread that reads `passHasEnded` as true.  The
    // explicit pair keeps the ordering visible to ThreadSanitizer, which does
    // not see through Qt's own locks.
    void endPass() { m_passEnded.store(true, std::memory_order_release); }
    bool passHasEnded() const { return m_passEnded.load(std::memory_order_acquire); }

private:
    QList<NodePtr> m_changedTopicNodes;
    QStringList m_changedTopicNodeIds;
    VLMTopicNodeViewDictionary m_topicNodeViewDictionary;
    VLMTopicNodeViewModel *m_root = nullptr;
    std::shared_ptr<VLMLayoutSnapshot> m_layoutData;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_passEnded{false};
};

// Runs the layout passes of one map view model: each on a thread of its own
// (or inline when background execution is off), a newer pass cancelling an
// older one, results handed back to the map view model on the main thread.
// Everything here but the pass proper runs on the main thread.
class VLMLayoutExecutor : public VLObject
{
    Q_OBJECT

public:
    using PassData = std::shared_ptr<VLMDataForLayoutProcess>;

    VLMLayoutExecutor();
    ~VLMLayoutExecutor() override;

    static std::shared_ptr<VLMLayoutExecutor> initWithMapViewModel(VLMMapViewModel *mapViewModel);

    // Snapshots the visible tree from the pass's root and starts the pass.
    void execute(const PassData &data);
    // Flags the running worker as cancelled and lets go of it.
    void cancel();
    // The pass proper, on the worker or inline.
    void innerExecute(const PassData &data);

    bool isCurrentLayoutDataCommitted() const { return m_isCurrentLayoutDataCommitted; }
    void setIsCurrentLayoutDataCommitted(bool committed) { m_isCurrentLayoutDataCommitted = committed; }
    bool isExecutedInBackground() const { return m_isExecutedInBackground; }
    void setIsExecutedInBackground(bool background) { m_isExecutedInBackground = background; }
    const PassData &currentDataForLayout() const { return m_currentDataForLayout; }
    void setCurrentDataForLayout(const PassData &data) { m_currentDataForLayout = data; }
    VLMMapViewModel *mapViewModel() const { return m_mapViewModel; }

    // The owner is going away: cancel what runs and deliver nothing more.
    void detachFromMapViewModel();
    // Blocks until every worker this executor started has ended (teardown,
    // tests).  Workers never wait for the main thread, so this cannot lock up.
    void waitForWorkers();
    int runningWorkerCount() const { return int(m_workers.size()); }

    // Main thread: takes over the passes the workers have finished.
    Q_INVOKABLE void drainFinishedPasses();

    // Whether passes run on a thread of their own by the user's setting
    // `DisableBackgroundLayoutExecution` (absent or NO: they do).
    static bool backgroundExecutionFromUserDefaults();

private:
    // Main thread: what a worker's pass ended with.
    void workerFinishedPass(const PassData &data, VLMLayoutSnapshot::Outcome outcome, bool failed);
    void deliver(const PassData &data);
    void runPassOnWorker(const PassData &data);

    bool m_isCurrentLayoutDataCommitted = true;
    bool m_isExecutedInBackground = true;
    PassData m_currentDataForLayout;
    VLMMapViewModel *m_mapViewModel = nullptr;
    QPointer<QThread> m_workerThread;
    QList<QThread *> m_workers;
    // Finished passes on their way from the workers to the main thread,
    // behind a standard lock so that the hand-over is one the thread checker
    // understands.
    struct FinishedPass
    {
        PassData data;
        VLMLayoutSnapshot::Outcome outcome;
        bool failed;
    };
    std::mutex m_finishedMutex;
    QList<FinishedPass> m_finishedPasses;
};
