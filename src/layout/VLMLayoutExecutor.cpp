#include "layout/VLMLayoutExecutor.h"

#include "layout/VLMLayoutEngine.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

VL_LOGGER(VLMLayoutExecutor)

namespace {

// The thread of one background pass.  It holds the pass data, so the data is
// released with the thread object, on the main thread.
class VLMLayoutWorkerThread : public QThread
{
public:
    VLMLayoutWorkerThread(VLMLayoutExecutor *executor, std::shared_ptr<VLMDataForLayoutProcess> data)
        : m_executor(executor), m_data(std::move(data))
    {
        setObjectName(QStringLiteral("Layout pass"));
    }
    ~VLMLayoutWorkerThread() override
    {
        // The thread has ended (the executor waits or saw it finish); take
        // over what it wrote before the pass data goes.
        hasRunToItsEnd();
        if (m_data)
            m_data->passHasEnded();
    }

    // After wait() or `finished`: everything the thread did is seen by the
    // caller.  Qt's own hand-over at a thread's end is invisible to the
    // thread checker; this pair is not.
    bool hasRunToItsEnd() const { return m_ranToItsEnd.load(std::memory_order_acquire); }

    const std::shared_ptr<VLMDataForLayoutProcess> &passData() const { return m_data; }

protected:
    void run() override
    {
        m_executor->innerExecute(m_data);
        m_ranToItsEnd.store(true, std::memory_order_release);
    }

private:
    // Outlives the thread: the executor waits for its workers before it goes.
    VLMLayoutExecutor *m_executor;
    std::shared_ptr<VLMDataForLayoutProcess> m_data;
    std::atomic<bool> m_ranToItsEnd{false};
};

bool layoutExecutorOnMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

VLMLayoutSnapshot::~VLMLayoutSnapshot() = default;

namespace {

struct LayoutPassTimesSlot
{
    std::mutex mutex;
    VLMLayoutPassTimes times;
};

LayoutPassTimesSlot &layoutPassTimesSlot()
{
    static LayoutPassTimesSlot slot;
    return slot;
}

} // namespace

bool VLMLayoutPassTimes::enabled()
{
    static const bool on = !qEnvironmentVariableIsEmpty("VL_LAYOUT_PASS_TIMES");
    return on;
}

VLMLayoutPassTimes VLMLayoutPassTimes::totals()
{
    std::lock_guard lock(layoutPassTimesSlot().mutex);
    return layoutPassTimesSlot().times;
}

void VLMLayoutPassTimes::reset()
{
    std::lock_guard lock(layoutPassTimesSlot().mutex);
    layoutPassTimesSlot().times = {};
}

void VLMLayoutPassTimes::add(Phase phase, qint64 nanoseconds)
{
    const double ms = double(nanoseconds) / 1e6;
    std::lock_guard lock(layoutPassTimesSlot().mutex);
    VLMLayoutPassTimes &times = layoutPassTimesSlot().times;
    switch (phase) {
    case Phase::Snapshot:
        times.snapshotMs += ms;
        ++times.passes;
        break;
    case Phase::Placement:
        times.placementMs += ms;
        break;
    case Phase::Commit:
        times.commitMs += ms;
        break;
    case Phase::AfterCommit:
        times.afterCommitMs += ms;
        break;
    }
}

std::shared_ptr<VLMDataForLayoutProcess> VLMDataForLayoutProcess::initWithChangedTopicNodes(
    const QList<NodePtr> &changedTopicNodes, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
    VLMTopicNodeViewModel *root)
{
    auto data = std::make_shared<VLMDataForLayoutProcess>();
    data->m_changedTopicNodes = changedTopicNodes;
    data->m_changedTopicNodeIds.reserve(changedTopicNodes.size());
    for (const NodePtr &node : changedTopicNodes) {
        if (node)
            data->m_changedTopicNodeIds.append(node->vlObjectId());
    }
    data->m_topicNodeViewDictionary = topicNodeViewDictionary;
    data->m_root = root;
    return data;
}

VLMLayoutExecutor::VLMLayoutExecutor() = default;

VLMLayoutExecutor::~VLMLayoutExecutor()
{
    detachFromMapViewModel();
    waitForWorkers();
    qDeleteAll(m_workers);
    std::lock_guard lock(m_finishedMutex);
    m_finishedPasses.clear();
}

std::shared_ptr<VLMLayoutExecutor> VLMLayoutExecutor::initWithMapViewModel(VLMMapViewModel *mapViewModel)
{
    auto executor = std::make_shared<VLMLayoutExecutor>();
    executor->m_mapViewModel = mapViewModel;
    return executor;
}

bool VLMLayoutExecutor::backgroundExecutionFromUserDefaults()
{
    const VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("DisableBackgroundLayoutExecution");
    return !(defaults.objectForKey(key).isValid() && defaults.boolForKey(key));
}

void VLMLayoutExecutor::execute(const PassData &data)
{
    if (!data)
        return;
    cancel();
    m_isCurrentLayoutDataCommitted = false;
    VLMTopicNodeViewModel *root = data->root();
    QElapsedTimer timer;
    if (VLMLayoutPassTimes::enabled())
        timer.start();
    // A pass run inline here may lay out the committed records themselves.
    data->setLayoutData(VLMLayoutEngine::generateLayoutDataForTopicNode(
        root ? root->topicNode() : nullptr, data->topicNodeViewDictionary(), !m_isExecutedInBackground,
        &data->changedTopicNodes()));
    if (timer.isValid())
        VLMLayoutPassTimes::add(VLMLayoutPassTimes::Phase::Snapshot, timer.nsecsElapsed());
    m_currentDataForLayout = data;
    if (m_isExecutedInBackground)
        runPassOnWorker(data);
    else
        innerExecute(data);
}

void VLMLayoutExecutor::runPassOnWorker(const PassData &data)
{
    auto *worker = new VLMLayoutWorkerThread(this, data);
    m_workers.append(worker);
    connect(worker, &QThread::finished, this, [this, worker] {
        worker->hasRunToItsEnd();
        m_workers.removeOne(worker);
        worker->deleteLater();
    });
    m_workerThread = worker;
    worker->start();
}

void VLMLayoutExecutor::cancel()
{
    if (auto *worker = static_cast<VLMLayoutWorkerThread *>(m_workerThread.data()))
        worker->passData()->cancel();
    m_workerThread = nullptr;
}

void VLMLayoutExecutor::innerExecute(const PassData &data)
{
    const bool onMainThread = layoutExecutorOnMainThread();
    // A pass on the main thread runs to its end: nothing can overtake it.
    static const std::atomic<bool> neverCancelled{false};
    const std::atomic<bool> *cancelled = onMainThread ? &neverCancelled : data->cancelFlag();

    VLMLayoutSnapshot::Outcome outcome = VLMLayoutSnapshot::Outcome::NothingToPlace;
    bool failed = false;
    // Nothing thrown by a pass may end the program: it is logged and the pass
    // is dropped.
    QElapsedTimer timer;
    if (VLMLayoutPassTimes::enabled())
        timer.start();
    try {
        if (const std::shared_ptr<VLMLayoutSnapshot> &snapshot = data->layoutData())
            outcome = snapshot->layOut(data->changedTopicNodeIds(), cancelled);
    } catch (const VLException &exception) {
        failed = true;
        VLLogError(QStringLiteral("Layout pass failed: %1: %2").arg(exception.name(), exception.reason()));
    } catch (const std::exception &exception) {
        failed = true;
        VLLogError(QStringLiteral("Layout pass failed: %1").arg(QString::fromLocal8Bit(exception.what())));
    } catch (...) {
        failed = true;
        VLLogError(QStringLiteral("Layout pass failed with an unknown exception"));
    }

    if (timer.isValid())
        VLMLayoutPassTimes::add(VLMLayoutPassTimes::Phase::Placement, timer.nsecsElapsed());
    data->endPass();
    if (onMainThread) {
        workerFinishedPass(data, outcome, failed);
        return;
    }
    if (outcome == VLMLayoutSnapshot::Outcome::Cancelled && !failed)
        return;
    // The worker hands its result over and ends; it never waits for the main
    // thread, so a main thread waiting for its workers cannot lock up.
    {
        std::lock_guard lock(m_finishedMutex);
        m_finishedPasses.append({data, outcome, failed});
    }
    QMetaObject::invokeMethod(this, "drainFinishedPasses", Qt::QueuedConnection);
}

void VLMLayoutExecutor::drainFinishedPasses()
{
    QList<FinishedPass> finished;
    {
        std::lock_guard lock(m_finishedMutex);
        finished.swap(m_finishedPasses);
    }
    for (const FinishedPass &pass : std::as_const(finished))
        workerFinishedPass(pass.data, pass.outcome, pass.failed);
}

void VLMLayoutExecutor::workerFinishedPass(const PassData &data, VLMLayoutSnapshot::Outcome outcome, bool failed)
{
    if (!data->passHasEnded())
        return;
    const bool isCurrent = data == m_currentDataForLayout;
    if (failed || outcome == VLMLayoutSnapshot::Outcome::NothingToPlace) {
        if (isCurrent)
            m_isCurrentLayoutDataCommitted = true;
        return;
    }
    // A pass flagged as overtaken is never committed, even when it got to the
    // end before it saw the flag.
    if (outcome == VLMLayoutSnapshot::Outcome::Cancelled || data->isCancelled())
        return;
    deliver(data);
}

void VLMLayoutExecutor::deliver(const PassData &data)
{
    if (m_mapViewModel)
        m_mapViewModel->processLayoutResultWithData(data);
    // A committed pass is let go at once: its copy of the view model
    // dictionary would otherwise make the next change to the dictionary copy
    // it whole.
    if (data == m_currentDataForLayout && m_isCurrentLayoutDataCommitted)
        m_currentDataForLayout.reset();
}

void VLMLayoutExecutor::detachFromMapViewModel()
{
    cancel();
    m_mapViewModel = nullptr;
    m_currentDataForLayout.reset();
    m_isCurrentLayoutDataCommitted = true;
}

void VLMLayoutExecutor::waitForWorkers()
{
    for (QThread *worker : std::as_const(m_workers)) {
        worker->wait();
        static_cast<VLMLayoutWorkerThread *>(worker)->hasRunToItsEnd();
    }
}
