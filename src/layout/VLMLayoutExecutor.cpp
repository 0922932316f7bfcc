#include "layout/VLMLayoutExecutor.h"

#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutEngine.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDTopicNode.h"
#include "platform/VLException.h"
#include "platform/VLExceptionCapture.h"
#include "platform/VLLogger.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <functional>
#include <system_error>

#if defined(__linux__)
#include <pthread.h>
#endif

VL_LOGGER(VLMLayoutExecutor)

namespace {

// Whether the caller is on the executor's own thread: the main thread for
// the maps of a window, the worker of an image job for its private map.
bool layoutExecutorOnOwnThread(const QObject *executor)
{
    return !QCoreApplication::instance() || QThread::currentThread() == executor->thread();
}

int g_earlyStartTopicCount = 1000;

} // namespace

VLMLayoutSnapshot::~VLMLayoutSnapshot() = default;

std::shared_ptr<VLMDataForLayoutProcess> VLMDataForLayoutProcess::initWithChangedTopicNodes(
    const QList<NodePtr> &changedTopicNodes, const VLMTopicNodeViewDictionary &topicNodeViewDictionary,
    VLMTopicNodeViewModel *root)
{
    auto data = std::make_shared<VLMDataForLayoutProcess>();
    data->m_changedTopicNodes = changedTopicNodes;
    data->m_changedTopicNodeIds.reserve(changedTopicNodes.size());
    for (const NodePtr &node : changedTopicNodes) {
        if (node)
            data->m_changedTopicNodeIds.append(node->objectIdentifier());
    }
    data->m_topicNodeViewDictionary = topicNodeViewDictionary;
    data->m_root = root;
    return data;
}

VLMLayoutExecutor::VLMLayoutExecutor() = default;

VLMLayoutExecutor::~VLMLayoutExecutor()
{
    detachFromMapViewModel();
    stopLayoutThread();
    m_queuedPasses.clear();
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

void VLMLayoutExecutor::setIsExecutedInBackground(bool background)
{
    m_isExecutedInBackground = background;
    if (background)
        prepareLayoutThread();
}

int VLMLayoutExecutor::earlyStartTopicCount()
{
    return g_earlyStartTopicCount;
}

void VLMLayoutExecutor::setEarlyStartTopicCount(int count)
{
    g_earlyStartTopicCount = count;
}

void VLMLayoutExecutor::prepareLayoutThread()
{
    if (!m_isExecutedInBackground || !m_mapViewModel || m_thread.joinable())
        return;
    const qsizetype topics = m_mapViewModel->topicNodeViewDictionary().size();
    if (topics < g_earlyStartTopicCount || topics == 0)
        return;
    try {
        startLayoutThread();
    } catch (const std::system_error &error) {
        // The first pass tries again.
        VLLogError(QStringLiteral("Could not start the layout thread: %1").arg(QString::fromLocal8Bit(error.what())));
    }
}

void VLMLayoutExecutor::execute(const PassData &data)
{
    if (!data)
        return;
    // The layout thread is woken now, to be running by the time the snapshot
    // is queued: waking a thread that has slept a while can take tens of
    // milliseconds on a loaded or virtual machine, time better spent beside
    // the snapshot than after it.
    if (m_isExecutedInBackground)
        wakeLayoutThreadForPass();
    cancel();
    // Before the snapshot, which takes their memory.
    letGoOfRetiredRecords();
    m_isCurrentLayoutDataCommitted = false;
    VLMTopicNodeViewModel *root = data->root();
    // A pass on the layout thread is handed over before its snapshot is
    // taken: the layout thread places the records as they are made.
    if (m_isExecutedInBackground) {
        if (const auto snapshot = VLMLayoutEngine::snapshotToTakeLater(root ? root->topicNode() : nullptr)) {
            data->setLayoutData(snapshot);
            runPassOnWorker(data);
            try {
                snapshot->take(root->topicNode(), data->topicNodeViewDictionary(), data->changedTopicNodes(),
                               &data->changedTopicNodeIds());
            } catch (...) {
                // The layout thread drops the pass; it is never committed.
                data->cancel();
                throw;
            }
            m_currentDataForLayout = data;
            return;
        }
    }
    // A pass run inline here may lay out the committed records themselves.
    data->setLayoutData(VLMLayoutEngine::generateLayoutDataForTopicNode(
        root ? root->topicNode() : nullptr, data->topicNodeViewDictionary(), !m_isExecutedInBackground,
        &data->changedTopicNodes(), &data->changedTopicNodeIds()));
    m_currentDataForLayout = data;
    if (m_isExecutedInBackground)
        runPassOnWorker(data);
    else
        innerExecute(data);
}

void VLMLayoutExecutor::startLayoutThread()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_stopThread = false;
    }
    // What escapes a pass is reported on the main thread, not a terminate.
    m_thread = std::thread([this] { VLExceptionCapture::runGuarded([this] { layoutThreadMain(); }); });
}

void VLMLayoutExecutor::wakeLayoutThreadForPass()
{
    if (!m_thread.joinable()) {
        try {
            startLayoutThread();
        } catch (const std::system_error &) {
            // runPassOnWorker tries again and logs it.
        }
        return;
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_passComing = true;
    }
    m_queueChanged.notify_all();
}

void VLMLayoutExecutor::runPassOnWorker(const PassData &data)
{
    if (!m_thread.joinable())
        startLayoutThread();
    {
        std::lock_guard lock(m_queueMutex);
        m_queuedPasses.push_back(data);
    }
    m_queueChanged.notify_all();
    m_passOnWorker = data;
    ++m_passesOnWorker;
}

void VLMLayoutExecutor::layoutThreadMain()
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "Layout pass");
#endif
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        m_queueChanged.wait(lock, [this] { return m_stopThread || m_passComing || !m_queuedPasses.empty(); });
        m_passComing = false;
        if (m_stopThread)
            break;
        // Woken ahead of a pass: wait for it.
        if (m_queuedPasses.empty())
            continue;
        PassData data = std::move(m_queuedPasses.front());
        m_queuedPasses.pop_front();
        m_threadBusy = true;
        lock.unlock();

        bool failed = false;
        const VLMLayoutSnapshot::Outcome outcome = runPass(data, data->cancelFlag(), failed);
        data->endPass();
        // Every pass goes back, overtaken ones too: the pass data is let go on
        // the main thread only.  The layout thread keeps no hold on it once it
        // is handed over, and it never waits for the main thread, so a main
        // thread waiting for it cannot lock up.
        bool wakeMainThread = false;
        {
            std::lock_guard finishedLock(m_finishedMutex);
            wakeMainThread = m_finishedPasses.isEmpty();
            m_finishedPasses.append({std::move(data), outcome, failed});
        }
        // One call takes back every pass ended before it runs: a list found
        // empty has no call on its way.
        if (wakeMainThread)
            QMetaObject::invokeMethod(this, "drainFinishedPasses", Qt::QueuedConnection);

        lock.lock();
        m_threadBusy = false;
        m_queueChanged.notify_all();
    }
}

void VLMLayoutExecutor::stopLayoutThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_queueMutex);
        m_stopThread = true;
    }
    m_queueChanged.notify_all();
    m_thread.join();
}

void VLMLayoutExecutor::cancel()
{
    if (m_passOnWorker)
        m_passOnWorker->cancel();
    m_passOnWorker.reset();
}

VLMLayoutSnapshot::Outcome VLMLayoutExecutor::runPass(const PassData &data, const std::atomic<bool> *cancelled,
                                                      bool &failed)
{
    VLMLayoutSnapshot::Outcome outcome = VLMLayoutSnapshot::Outcome::NothingToPlace;
    failed = false;
    // Nothing thrown by a pass may end the program: it is logged and the pass
    // is dropped.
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
    return outcome;
}

void VLMLayoutExecutor::innerExecute(const PassData &data)
{
    // A pass on the executor's own thread runs to its end: nothing can
    // overtake it, but the work it is part of may be cancelled.
    static const std::atomic<bool> neverCancelled{false};
    const bool onOwnThread = layoutExecutorOnOwnThread(this);
    const VLMLayoutCancelFlag *ambient = vlmAmbientCancelFlag();
    bool failed = false;
    const VLMLayoutSnapshot::Outcome outcome =
        runPass(data, onOwnThread ? (ambient ? ambient : &neverCancelled) : data->cancelFlag(), failed);
    data->endPass();
    if (onOwnThread)
        workerFinishedPass(data, outcome, failed);
}

void VLMLayoutExecutor::drainFinishedPasses()
{
    QList<FinishedPass> finished;
    {
        std::lock_guard lock(m_finishedMutex);
        finished.swap(m_finishedPasses);
    }
    for (const FinishedPass &pass : std::as_const(finished)) {
        --m_passesOnWorker;
        if (pass.data == m_passOnWorker)
            m_passOnWorker.reset();
        workerFinishedPass(pass.data, pass.outcome, pass.failed);
    }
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
    const bool committed = data == m_currentDataForLayout && m_isCurrentLayoutDataCommitted;
    if (m_isExecutedInBackground && data->layoutData()) {
        // The records this commit replaced go on the event loop's next turn,
        // after what the commit set off and its drawing, or as the next pass
        // starts.  So does
        // the committed pass with its snapshot and changed topics, but for its
        // copy of the view model dictionary: the view models its records name
        // are all the map view model's own.
        auto replaced = data->layoutData()->takeReplacedRecords();
        m_retiredRecords.insert(m_retiredRecords.end(), std::make_move_iterator(replaced.begin()),
                                std::make_move_iterator(replaced.end()));
        if (committed) {
            data->releaseTopicNodeViewDictionary();
            m_retiredPasses.push_back(data);
        }
        if (hasRetiredRecords())
            letGoOfRetiredRecordsLater();
    } else if (data->layoutData() && vlmIsAmbientWorkCancelled()) {
        // A commit for work cancelled meanwhile may have stopped part-way:
        // the records it committed point to others of the pass, which are
        // kept until the next pass or until the executor goes.
        data->releaseTopicNodeViewDictionary();
        m_retiredPasses.push_back(data);
    }
    // A committed pass is no longer the current one: its copy of the view
    // model dictionary would otherwise make the next change to the
    // dictionary copy it whole.
    if (committed)
        m_currentDataForLayout.reset();
}

void VLMLayoutExecutor::letGoOfRetiredRecords()
{
    m_retiredPasses.clear();
    m_retiredRecords.clear();
}

void VLMLayoutExecutor::letGoOfRetiredRecordsLater()
{
    if (m_retiredRecordsLetGoPosted)
        return;
    m_retiredRecordsLetGoPosted = true;
    // Below the drawing's own priority: what the commit set off is drawn
    // first, and the freeing (a large map's records take a while) comes after.
    QCoreApplication::postEvent(this, new QEvent(letGoOfRetiredRecordsEventType()), Qt::LowEventPriority - 1);
}

QEvent::Type VLMLayoutExecutor::letGoOfRetiredRecordsEventType()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool VLMLayoutExecutor::event(QEvent *event)
{
    if (event->type() == letGoOfRetiredRecordsEventType()) {
        m_retiredRecordsLetGoPosted = false;
        letGoOfRetiredRecords();
        return true;
    }
    return VLObject::event(event);
}

void VLMLayoutExecutor::detachFromMapViewModel()
{
    cancel();
    letGoOfRetiredRecords();
    m_mapViewModel = nullptr;
    m_currentDataForLayout.reset();
    m_isCurrentLayoutDataCommitted = true;
}

void VLMLayoutExecutor::waitForWorkers()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock lock(m_queueMutex);
    m_queueChanged.wait(lock, [this] { return m_queuedPasses.empty() && !m_threadBusy; });
}
