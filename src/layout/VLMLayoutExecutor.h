#pragma once

#include "model/VLObjectIdentifier.h"
#include "platform/VLObject.h"

#include <QEvent>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class VLDTopicNode;
class VLMLayoutDataProtocol;
class VLMMapViewModel;
class VLMTopicNodeViewModel;

// View models by their node's `vlObjectId`, kept as the node holds it.
using VLMTopicNodeViewDictionary = QHash<VLObjectIdentifier, std::shared_ptr<VLMTopicNodeViewModel>>;
// Topic nodes' `vlObjectId`s, as the nodes hold them.
using VLMTopicNodeIdentifierList = QList<VLObjectIdentifier>;

// A topic whose whole subtree a pass moved by the same distance: every topic
// below it kept its place relative to it.
struct VLMShiftedSubtree
{
    VLMTopicNodeViewModel *top = nullptr;
    QPointF shift;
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
    virtual Outcome layOut(const VLMTopicNodeIdentifierList &changedTopicNodeIds,
                           const std::atomic<bool> *cancelled) = 0;
    // Re-places a topic the user moved within its parents, then makes the
    // positions absolute from the top topic's committed place.  Main thread.
    virtual void layOutAfterMove(const QString &movedTopicNodeId) = 0;
    // Writes the result into the view records and view models and answers the
    // view models whose place or size changed.  Main thread; the caller has set
    // up undo registration.  A subtree moved as a whole may be answered by
    // its top alone, in takeShiftedSubtrees.
    virtual QList<VLMTopicNodeViewModel *> commitChanges() = 0;
    // The subtrees the last commitChanges moved as a whole and left out of
    // its answer (their tops, top down); taken once.  Main thread.
    virtual QList<VLMShiftedSubtree> takeShiftedSubtrees() { return {}; }
    // The records the last commitChanges replaced, kept for the caller to let
    // go when it suits; the snapshot frees any not taken when it goes.  Main
    // thread.
    virtual std::vector<std::shared_ptr<VLMLayoutDataProtocol>> takeReplacedRecords() { return {}; }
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
    const VLMTopicNodeIdentifierList &changedTopicNodeIds() const { return m_changedTopicNodeIds; }
    const VLMTopicNodeViewDictionary &topicNodeViewDictionary() const { return m_topicNodeViewDictionary; }
    // Lets go of the copy of the dictionary once the pass is committed, when
    // every view model the pass names is the map view model's own.
    void releaseTopicNodeViewDictionary() { m_topicNodeViewDictionary = {}; }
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
    VLMTopicNodeIdentifierList m_changedTopicNodeIds;
    VLMTopicNodeViewDictionary m_topicNodeViewDictionary;
    VLMTopicNodeViewModel *m_root = nullptr;
    std::shared_ptr<VLMLayoutSnapshot> m_layoutData;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_passEnded{false};
};

// Runs the layout passes of one map view model on its layout thread (or
// inline when background execution is off), a newer pass cancelling an older
// one, results handed back to the map view model on the main thread.  The
// layout thread is started with the first background pass, or for a large
// map as soon as its passes are to run in the background
// (prepareLayoutThread), and lives until the executor goes, so the storage
// its passes keep between them (polygon blocks, its allocator arena) stays
// warm.  Everything here but the pass proper runs on the main thread.
class VLMLayoutExecutor : public VLObject
{
    Q_OBJECT

public:
    using PassData = std::shared_ptr<VLMDataForLayoutProcess>;

    VLMLayoutExecutor();
    ~VLMLayoutExecutor() override;

    static std::shared_ptr<VLMLayoutExecutor> initWithMapViewModel(VLMMapViewModel *mapViewModel);

    // Snapshots the visible tree from the pass's root and starts the pass.
    // A background pass is queued first, so that the layout thread places
    // the records of its snapshot as they are made.
    void execute(const PassData &data);
    // Flags the running worker as cancelled and lets go of it.
    void cancel();
    // The pass proper, inline on the main thread; its result is taken over
    // at once.
    void innerExecute(const PassData &data);

    bool isCurrentLayoutDataCommitted() const { return m_isCurrentLayoutDataCommitted; }
    void setIsCurrentLayoutDataCommitted(bool committed) { m_isCurrentLayoutDataCommitted = committed; }
    bool isExecutedInBackground() const { return m_isExecutedInBackground; }
    // Turning background passes on prepares the layout thread (see below).
    void setIsExecutedInBackground(bool background);
    // For a map of at least earlyStartTopicCount() topics whose passes run in
    // the background: starts the layout thread now rather than with the first
    // pass, so that the first pass does not wait for it.  Does nothing for a
    // smaller map, with background passes off, or when the thread runs
    // already.
    void prepareLayoutThread();
    static int earlyStartTopicCount();
    // Tests: the smallest map whose layout thread starts early.
    static void setEarlyStartTopicCount(int count);
    const PassData &currentDataForLayout() const { return m_currentDataForLayout; }
    void setCurrentDataForLayout(const PassData &data) { m_currentDataForLayout = data; }
    VLMMapViewModel *mapViewModel() const { return m_mapViewModel; }

    // The owner is going away: cancel what runs and deliver nothing more.
    void detachFromMapViewModel();
    // Blocks until the layout thread has ended every pass handed to it
    // (teardown, tests).  The layout thread never waits for the main thread,
    // so this cannot lock up.
    void waitForWorkers();
    // Background passes not yet taken back by the main thread: queued,
    // running, or ended and on their way back.
    int runningWorkerCount() const { return m_passesOnWorker; }
    // Whether the layout thread has been started (and not yet stopped).
    bool hasLayoutThread() const { return m_thread.joinable(); }
    // Whether records of a background pass already committed are still
    // waiting to be let go (on the event loop's next turn, or as the next
    // pass starts).
    bool hasRetiredRecords() const { return !m_retiredRecords.empty() || !m_retiredPasses.empty(); }

    // Main thread: takes over the passes the workers have finished.
    Q_INVOKABLE void drainFinishedPasses();

    // Whether passes run on a thread of their own by the user's setting
    // `DisableBackgroundLayoutExecution` (absent or NO: they do).
    static bool backgroundExecutionFromUserDefaults();

protected:
    bool event(QEvent *event) override;

private:
    // Main thread: what a worker's pass ended with.
    void workerFinishedPass(const PassData &data, VLMLayoutSnapshot::Outcome outcome, bool failed);
    void deliver(const PassData &data);
    // Main thread: lets go of what the last background commits retired.
    void letGoOfRetiredRecords();
    void letGoOfRetiredRecordsLater();
    static QEvent::Type letGoOfRetiredRecordsEventType();
    void runPassOnWorker(const PassData &data);
    // Main thread, as a background pass starts: wakes the layout thread (or
    // starts it) so that it runs by the time the pass is queued.
    void wakeLayoutThreadForPass();
    // The pass proper with its exceptions caught and logged.
    static VLMLayoutSnapshot::Outcome runPass(const PassData &data, const std::atomic<bool> *cancelled, bool &failed);
    // The layout thread's loop: takes the queued passes in turn until told
    // to stop.
    void layoutThreadMain();
    void startLayoutThread();
    void stopLayoutThread();

    bool m_isCurrentLayoutDataCommitted = true;
    bool m_isExecutedInBackground = true;
    PassData m_currentDataForLayout;
    VLMMapViewModel *m_mapViewModel = nullptr;
    // The pass last handed to the layout thread (main thread only).
    PassData m_passOnWorker;
    int m_passesOnWorker = 0;
    std::thread m_thread;
    // The records the last background commit replaced, and that pass's data
    // with its snapshot, let go on the main thread on the event loop's turn
    // after the commit (or as the next pass starts, when that comes first),
    // so that neither the commit nor the next pass waits for their memory to
    // go.
    std::vector<std::shared_ptr<VLMLayoutDataProtocol>> m_retiredRecords;
    std::vector<PassData> m_retiredPasses;
    bool m_retiredRecordsLetGoPosted = false;

    // Shared with the layout thread, behind standard locks so that every
    // hand-over is one the thread checker understands.  The layout thread
    // holds a pass only while it runs it: pass data (and the view models it
    // keeps alive) is always let go on the main thread.
    struct FinishedPass
    {
        PassData data;
        VLMLayoutSnapshot::Outcome outcome;
        bool failed;
    };
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<PassData> m_queuedPasses;
    bool m_threadBusy = false;
    // A pass is on its way (the layout thread wakes and waits for it).
    bool m_passComing = false;
    bool m_stopThread = false;
    std::mutex m_finishedMutex;
    QList<FinishedPass> m_finishedPasses;
};
