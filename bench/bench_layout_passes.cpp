// Layout passes as the map view model runs them: the snapshot of the visible
// tree on the main thread, the placement, the canvas positions and the commit
// into the view records, on maps of 1k, 10k and 100k topics with the real
// topic shapes (fan-out 5, a radial central topic, titles of a few words).
// Also the pass after one insertion into a laid-out 10k-topic map, with a
// radial central topic and with an axis one (counter "moved": the topics the
// pass announced as moved).  Passes run inline here (background execution
// off) so that each is timed whole, but for the full pass on a worker thread,
// timed from its start to its commit, and the first pass of a map on its own
// new layout thread (first_pass_ms).  Beside these passes without a canvas,
// the full pass into a canvas bound with the real pieces.  The process starts
// as the application does, with its heap settings (VLProcessTuning).
#include "CanvasBenchSupport.h"

#include "canvas/VLVMapViewModelLayoutSource.h"
#include "document/VLPersistentDocument.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMLayoutData.h"
#include "layout/VLMLayoutEngine.h"
#include "layout/VLMLayoutExecutor.h"
#include "layout/VLMMapViewModel.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLChildrenLayoutState.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProcessTuning.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include <QDir>

#include <sys/resource.h>

namespace {

struct LaidOutMap
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLDMap> map;
    std::shared_ptr<VLMMapViewModel> viewModel;
    QList<std::shared_ptr<VLDTopicNode>> nodes;

    ~LaidOutMap()
    {
        if (viewModel) {
            viewModel->setSuppressLayoutTrigger(true);
            viewModel->prepareForRemoval();
        }
    }

    void layOut()
    {
        VLMLayoutExecutor *executor = viewModel->layoutExecutor();
        executor->setIsExecutedInBackground(false);
        viewModel->executeLayout();
    }

    // The program's own way: the pass on a worker thread, committed on the
    // main thread once the worker hands it over.  The 10 ms that merge
    // triggers are left out (the pass starts at once).
    void layOutOnWorker()
    {
        VLMLayoutExecutor *executor = viewModel->layoutExecutor();
        executor->setIsExecutedInBackground(true);
        viewModel->doExecuteLayout();
        while (!executor->isCurrentLayoutDataCommitted())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    // Lets the ended workers go and lets the event loop take its turn after
    // the commit, where the records the commit replaced go (outside the
    // timed part); answers the nanoseconds this took.
    qint64 settleWorkers()
    {
        const auto start = std::chrono::steady_clock::now();
        VLMLayoutExecutor *executor = viewModel->layoutExecutor();
        while (executor->runningWorkerCount() > 0 || executor->hasRetiredRecords())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    }
};

std::unique_ptr<LaidOutMap> makeMap(int topicCount, bool radial = true)
{
    auto made = std::make_unique<LaidOutMap>();
    made->document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    made->document->undoManager()->disableUndoRegistration();
    VLDMap *map = made->document->vellumarDocument()->selectedMap();
    made->map = std::static_pointer_cast<VLDMap>(map->shared_from_this());
    made->nodes.append(map->rootTopicNode());
    if (!radial)
        map->rootTopicNode()->view()->setLayoutMode(0);
    for (int i = 1; i < topicCount; ++i) {
        const auto parent = made->nodes.at((i - 1) / 5);
        const auto node = VLDTopicNode::initWithDocument(made->document.get());
        node->setTopicNodeType(VLDTopicNode::TopicType);
        parent->addChild(node);
        node->createTopic();
        node->topic()->setPlainTextTitle(QStringLiteral("Topic %1 of the map").arg(i));
        made->nodes.append(node);
    }
    made->viewModel = VLMMapViewModel::initWithMap(made->map, true);
    return made;
}

// Times passes whole and reports, per pass, how the time split between the
// snapshot, the placement, the canvas positions, the commit of the records
// and the rest (the pass machinery, notifications, colours, link lines).
// On the layout thread the placement overlaps the snapshot, whose records it
// places as they come (stream_wait_ms: the part of the placement spent
// waiting for them), so that the rest comes out below zero.
// Nanoseconds all threads of the process spent on a CPU and waiting for
// one, from the scheduler's statistics (zero where there are none).
struct SchedTimes
{
    qint64 onCpuNs = 0;
    qint64 waitingNs = 0;
};

SchedTimes schedTimes()
{
    SchedTimes times;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = file.readAll().split(' ');
        if (fields.size() >= 2) {
            times.onCpuNs += fields.at(0).trimmed().toLongLong();
            times.waitingNs += fields.at(1).trimmed().toLongLong();
        }
    }
    return times;
}

class PassSplit
{
public:
    PassSplit() { VLMLayoutPassTimings::reset(); }
    void timePass(LaidOutMap &map, bool onWorker = false)
    {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const SchedTimes schedBefore = schedTimes();
        const auto start = std::chrono::steady_clock::now();
        if (onWorker)
            map.layOutOnWorker();
        else
            map.layOut();
        const qint64 ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        const SchedTimes schedAfter = schedTimes();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        m_onCpuNs += schedAfter.onCpuNs - schedBefore.onCpuNs;
        m_waitingNs += schedAfter.waitingNs - schedBefore.waitingNs;
        m_wholeNs += ns;
        if (m_passes++ > 0) {
            m_laterNs += ns;
        } else {
            m_firstNs = ns;
            m_firstSplit = VLMLayoutPassTimings::total();
            m_firstFaults = after.ru_minflt - before.ru_minflt;
        }
        m_minorFaults += after.ru_minflt - before.ru_minflt;
        m_switches += (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
    }
    void report(benchmark::State &state) const
    {
        const VLMLayoutPassTimings t = VLMLayoutPassTimings::total();
        const auto perPassMs = [&state](qint64 ns) {
            return benchmark::Counter(double(ns) / 1e6
                                      / double(std::max<benchmark::IterationCount>(1, state.iterations())));
        };
        state.counters["snapshot_ms"] = perPassMs(t.snapshotNs);
        state.counters["placement_ms"] = perPassMs(t.placementNs);
        state.counters["positions_ms"] = perPassMs(t.positionsNs);
        state.counters["commit_ms"] = perPassMs(t.commitNs);
        state.counters["stream_wait_ms"] = perPassMs(t.streamWaitNs);
        state.counters["rest_ms"] = perPassMs(m_wholeNs - t.snapshotNs - t.placementNs - t.positionsNs - t.commitNs);
        // The passes after the first (the first on a fresh thread also pays
        // for the memory it takes), and the page faults and context switches
        // of the whole process per pass.
        if (m_passes > 1)
            state.counters["later_passes_ms"] = double(m_laterNs) / 1e6 / double(m_passes - 1);
        if (m_passes > 0 && m_reportFirst) {
            state.counters["first_pass_ms"] = double(m_firstNs) / 1e6;
            state.counters["first_snapshot_ms"] = double(m_firstSplit.snapshotNs) / 1e6;
            state.counters["first_placement_ms"] = double(m_firstSplit.placementNs) / 1e6;
            state.counters["first_faults"] = double(m_firstFaults);
        }
        state.counters["minor_faults"] = double(m_minorFaults) / double(std::max(1, m_passes));
        state.counters["ctx_switches"] = double(m_switches) / double(std::max(1, m_passes));
        state.counters["on_cpu_ms"] = double(m_onCpuNs) / 1e6 / double(std::max(1, m_passes));
        state.counters["cpu_wait_ms"] = double(m_waitingNs) / 1e6 / double(std::max(1, m_passes));
        if (m_afterCommitNs > 0)
            state.counters["after_commit_ms"] = double(m_afterCommitNs) / 1e6 / double(std::max(1, m_passes));
    }
    // The untimed turn of the event loop after a worker's pass is committed.
    void addAfterCommit(qint64 ns) { m_afterCommitNs += ns; }
    // Also report the first pass alone (first_pass_ms, its snapshot and
    // placement, its page faults): on a worker, the first pass on its thread.
    void reportFirstPass() { m_reportFirst = true; }

private:
    qint64 m_wholeNs = 0;
    qint64 m_laterNs = 0;
    qint64 m_firstNs = 0;
    VLMLayoutPassTimings m_firstSplit;
    long m_firstFaults = 0;
    bool m_reportFirst = false;
    int m_passes = 0;
    long m_minorFaults = 0;
    long m_switches = 0;
    qint64 m_onCpuNs = 0;
    qint64 m_waitingNs = 0;
    qint64 m_afterCommitNs = 0;
};


// Full passes over a laid-out map, every topic invalidated before each;
// on the worker thread (committed on the main thread) or synchronously.
void timeFullPasses(benchmark::State &state, bool onWorker)
{
    const int count = static_cast<int>(state.range(0));
    const auto map = makeMap(count);
    map->layOut();
    PassSplit split;
    if (onWorker)
        split.reportFirstPass();
    for (auto _ : state) {
        state.PauseTiming();
        map->viewModel->suspendLayout();
        for (const auto &node : map->nodes)
            map->viewModel->invalidateLayoutForTopicNode(node.get());
        map->viewModel->cancelLayout();
        state.ResumeTiming();
        split.timePass(*map, onWorker);
        if (onWorker) {
            state.PauseTiming();
            split.addAfterCommit(map->settleWorkers());
            state.ResumeTiming();
        }
    }
    split.report(state);
    state.counters["topics"] = count;
}

void BM_FullLayoutPass(benchmark::State &state)
{
    timeFullPasses(state, false);
}
// VL_LAYOUT_PASSES sets how many passes the full-pass benchmarks time (3 by
// default), to see the passes after the first ones.
int fullPassIterations()
{
    const char *passes = std::getenv("VL_LAYOUT_PASSES");
    const int count = passes ? std::atoi(passes) : 0;
    return count > 0 ? count : 3;
}

BENCHMARK(BM_FullLayoutPass)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fullPassIterations());

// The same full pass as the program runs it by default: placed on a worker
// thread, committed on the main thread (rest_ms: handing over between them),
// timed from its start to its commit.  after_commit_ms: the event loop's
// turn after the commit, where the records the commit replaced go.
void BM_FullLayoutPassOnWorker(benchmark::State &state)
{
    timeFullPasses(state, true);
}
BENCHMARK(BM_FullLayoutPassOnWorker)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fullPassIterations());

// Deletes what was left to be deleted later and lets the event loop take
// its turn; answers the nanoseconds this took.
qint64 finishTeardowns()
{
    const auto start = std::chrono::steady_clock::now();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

// The first pass of a map on its layout thread, a new map (and with it a new
// executor and layout thread) each iteration: the map is made and laid out
// inline as a map being opened is, then every topic is invalidated and the
// pass runs on the worker, timed from its start to its commit (first_pass_ms
// is the slowest of them).  VL_LAYOUT_FIRST_PASS_AT_ONCE=1: the map's first
// layout is that pass, started right after the map view model is made.
void BM_FirstLayoutPassOnNewWorker(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const bool atOnce = qEnvironmentVariableIntValue("VL_LAYOUT_FIRST_PASS_AT_ONCE") != 0;
    qint64 slowestNs = 0;
    qint64 snapshotNs = 0;
    qint64 placementNs = 0;
    qint64 streamWaitNs = 0;
    long faults = 0;
    qint64 teardownNs = 0;
    // So is what the benchmarks before left.
    finishTeardowns();
    for (auto _ : state) {
        state.PauseTiming();
        auto map = makeMap(count);
        if (!atOnce) {
            map->layOut();
            map->viewModel->suspendLayout();
            for (const auto &node : map->nodes)
                map->viewModel->invalidateLayoutForTopicNode(node.get());
            map->viewModel->cancelLayout();
        }
        VLMLayoutPassTimings::reset();
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        map->layOutOnWorker();
        state.PauseTiming();
        const qint64 ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        slowestNs = std::max(slowestNs, ns);
        snapshotNs += VLMLayoutPassTimings::total().snapshotNs;
        placementNs += VLMLayoutPassTimings::total().placementNs;
        streamWaitNs += VLMLayoutPassTimings::total().streamWaitNs;
        faults += after.ru_minflt - before.ru_minflt;
        map->settleWorkers();
        map.reset();
        // The map's teardown (its document's objects are deleted later, and
        // with them fonts and their files) is done here, untimed, rather
        // than inside the next map's first pass.
        teardownNs += finishTeardowns();
        state.ResumeTiming();
    }
    const double passes = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["first_pass_ms"] = double(slowestNs) / 1e6;
    state.counters["snapshot_ms"] = double(snapshotNs) / 1e6 / passes;
    state.counters["placement_ms"] = double(placementNs) / 1e6 / passes;
    state.counters["stream_wait_ms"] = double(streamWaitNs) / 1e6 / passes;
    state.counters["minor_faults"] = double(faults) / passes;
    state.counters["teardown_ms"] = double(teardownNs) / 1e6 / passes;
    state.counters["topics"] = count;
}
BENCHMARK(BM_FirstLayoutPassOnNewWorker)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The full pass beside the ones above, with a canvas bound to the map as the
// application binds one (CanvasBenchSupport.h, RealCanvas): on the layout
// thread, timed from its start until the canvas has turned the committed
// result into its visuals (frames, connectors, colours, drawing order).
void BM_FullLayoutPassIntoCanvas(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    canvasbench::installRealMakers();
    canvasbench::RealCanvas canvas(count);
    if (!canvas.bind()) {
        state.SkipWithError("the visuals were not all made");
        return;
    }
    auto *source = dynamic_cast<VLVMapViewModelLayoutSource *>(canvas.view()->mapVisualController()->viewModel());
    VLMMapViewModel *viewModel = source ? source->mapViewModel() : nullptr;
    if (!viewModel) {
        state.SkipWithError("no map view model");
        return;
    }
    VLMLayoutExecutor *executor = viewModel->layoutExecutor();
    int results = 0;
    const VLObserverToken token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewModelLayoutChanged, canvas.map.map.get(), [&results](const VLNotification &) { ++results; });
    for (auto _ : state) {
        state.PauseTiming();
        viewModel->suspendLayout();
        for (const auto &node : canvas.map.nodes)
            viewModel->invalidateLayoutForTopicNode(node.get());
        viewModel->cancelLayout();
        const int before = results;
        state.ResumeTiming();
        viewModel->doExecuteLayout();
        while (!executor->isCurrentLayoutDataCommitted() || results == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        while (executor->runningWorkerCount() > 0 || executor->hasRetiredRecords())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
    }
    VLNotificationCenter::defaultCenter().removeObserver(token);
    state.counters["topics"] = count;
}
BENCHMARK(BM_FullLayoutPassIntoCanvas)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(fullPassIterations());

void BM_LayoutPassAfterOneInsertion(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const bool radial = state.range(1) != 0;
    const auto map = makeMap(count, radial);
    map->layOut();
    qsizetype moved = 0;
    const VLObserverToken token = VLNotificationCenter::defaultCenter().addObserverForName(
        VLViewModelLayoutChanged, nullptr, [&moved](const VLNotification &notification) {
            moved += notification.userInfoValue(QStringLiteral("topicNodeViewModels")).toList().size();
        });
    int made = 0;
    PassSplit split;
    for (auto _ : state) {
        state.PauseTiming();
        // A new last child of a topic half-way down the map; its view model
        // is made as it comes and queued for the pass.
        const auto parent = map->nodes.at(map->nodes.size() / 3 + (made++ % 97));
        map->viewModel->suspendLayout();
        const auto child = parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New topic"));
        map->viewModel->cancelLayout();
        state.ResumeTiming();
        split.timePass(*map);
    }
    split.report(state);
    VLNotificationCenter::defaultCenter().removeObserver(token);
    state.counters["topics"] = count;
    state.counters["moved"] = double(moved) / double(state.iterations());
    state.SetLabel(radial ? "radial" : "axis");
}
// The passes whose frames are written run inline, or with
// VL_LAYOUT_FRAMES_ON_WORKER=1 on the map's layout thread, as the program
// runs them; with VL_LAYOUT_FRAMES_ON_WORKER=2 the map's first layout runs
// inline and the passes after it on the layout thread (whose first pass is
// then over a laid-out map).
void layOutForFrames(LaidOutMap &map, bool firstLayout)
{
    const int onWorker = qEnvironmentVariableIntValue("VL_LAYOUT_FRAMES_ON_WORKER");
    if (onWorker == 0 || (onWorker == 2 && firstLayout)) {
        map.layOut();
        return;
    }
    map.layOutOnWorker();
    map.settleWorkers();
}

// With VL_LAYOUT_FRAMES_OUT set: writes the laid-out frames of the maps of
// 1k and 10k topics (radial and axis, after a first pass, after a full pass
// again and after one insertion) to that file, one line a topic, so that two
// builds of the engine can be compared.
void writeLaidOutFrames(QTextStream &out, const QString &label, LaidOutMap &map)
{
    out << "# " << label << "\n";
    for (qsizetype i = 0; i < map.nodes.size(); ++i) {
        VLDTopicNode *node = map.nodes.at(i).get();
        const auto view = node->view();
        VLMTopicNodeViewModel *viewModel = map.viewModel->topicNodeViewModelForTopicNode(node);
        const auto *record =
            viewModel ? dynamic_cast<const VLMLayoutData *>(viewModel->latestLayoutData().get()) : nullptr;
        out << i;
        if (view) {
            const auto state = view->childrenLayoutState();
            out << " loc " << view->locationPoint().x() << ',' << view->locationPoint().y() << " off "
                << view->offset().x() << ',' << view->offset().y() << " base " << view->baselineOffset().toDouble()
                << " moved " << view->hasBeenMoved().toBool() << " push "
                << (view->pushedByNode() ? map.nodes.indexOf(view->pushedByNode()) : -1);
            if (state)
                out << " state " << state->previousLayoutAngle() << ' ' << state->previousChildrenHeight() << ' '
                    << state->previousChildrenDisplacement().x() << ',' << state->previousChildrenDisplacement().y()
                    << ' ' << state->previousChildrenHeightLeftSide() << ' '
                    << state->previousChildrenDisplacementLeftSide().x() << ','
                    << state->previousChildrenDisplacementLeftSide().y();
        }
        if (record) {
            const QRectF frame = record->boundsInCanvasCoordinates();
            out << " abs " << record->absoluteLocation().x() << ',' << record->absoluteLocation().y() << " frame "
                << frame.x() << ',' << frame.y() << ',' << frame.width() << ',' << frame.height();
        }
        if (viewModel) {
            QRectF united;
            qsizetype points = 0;
            for (const auto &polygon : viewModel->cachedContentPolygons()) {
                united = united.united(polygon->bounds());
                points += polygon->numberOfPoints();
            }
            out << " content " << viewModel->cachedContentPolygons().size() << ' ' << points << ' ' << united.x() << ','
                << united.y() << ',' << united.width() << ',' << united.height();
        }
        out << "\n";
    }
}

void writeFramesIfAsked()
{
    const QString path = qEnvironmentVariable("VL_LAYOUT_FRAMES_OUT");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setRealNumberPrecision(10);
    for (const int count : {1000, 10000}) {
        for (const bool radial : {true, false}) {
            const auto map = makeMap(count, radial);
            const auto layOut = [&map] { layOutForFrames(*map, false); };
            const QString name = QStringLiteral("%1 %2").arg(count).arg(radial ? "radial" : "axis");
            layOutForFrames(*map, true);
            writeLaidOutFrames(out, name + QStringLiteral(" first"), *map);
            map->viewModel->suspendLayout();
            for (const auto &node : map->nodes)
                map->viewModel->invalidateLayoutForTopicNode(node.get());
            map->viewModel->cancelLayout();
            layOut();
            writeLaidOutFrames(out, name + QStringLiteral(" again"), *map);
            map->viewModel->suspendLayout();
            map->nodes.at(map->nodes.size() / 3)
                ->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New topic"));
            map->viewModel->cancelLayout();
            layOut();
            writeLaidOutFrames(out, name + QStringLiteral(" inserted"), *map);
        }
    }
}

// With VL_LAYOUT_FRAMES_MAP set as well: the frames of that map file (first
// pass and a full pass again) in place of the generated maps.
bool writeFramesOfMapFileIfAsked()
{
    const QString mapPath = qEnvironmentVariable("VL_LAYOUT_FRAMES_MAP");
    const QString path = qEnvironmentVariable("VL_LAYOUT_FRAMES_OUT");
    if (mapPath.isEmpty() || path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return true;
    QTextStream out(&file);
    out.setRealNumberPrecision(10);
    LaidOutMap map;
    map.document = std::make_shared<VLPersistentDocument>();
    if (!map.document->readFromURL(mapPath, QStringLiteral("vl5"))) {
        out << "# the map did not load\n";
        return true;
    }
    map.document->undoManager()->disableUndoRegistration();
    VLDMap *selected = map.document->vellumarDocument()->selectedMap();
    map.map = std::static_pointer_cast<VLDMap>(selected->shared_from_this());
    for (VLDTopicNode *node : map.document->vellumarDocument()->allTopicNodes())
        map.nodes.append(std::static_pointer_cast<VLDTopicNode>(node->shared_from_this()));
    map.viewModel = VLMMapViewModel::initWithMap(map.map, true);
    layOutForFrames(map, true);
    writeLaidOutFrames(out, QStringLiteral("map first"), map);
    map.viewModel->suspendLayout();
    for (const auto &node : map.nodes)
        map.viewModel->invalidateLayoutForTopicNode(node.get());
    map.viewModel->cancelLayout();
    layOutForFrames(map, false);
    writeLaidOutFrames(out, QStringLiteral("map again"), map);
    return true;
}

BENCHMARK(BM_LayoutPassAfterOneInsertion)
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    // The start-up the application has (its heap settings), so that the
    // passes measured are the ones users get.
    VLProcessTuning::useHugePagesForHeap(argv);
    // Topic shapes measure their titles: a GUI application object is needed.
    QApplication application(argc, argv);
    VLMTopicShapeModelBase::installShapeModelMaker();
    benchmark::Initialize(&argc, argv);
    // For a profiler: VL_LAYOUT_PROFILE_PASSES=n runs n full passes over a
    // 10k-topic map and nothing else.
    // With VL_LAYOUT_PROFILE_WORKER=1 the passes run on a worker thread.
    if (const int passes = qEnvironmentVariableIntValue("VL_LAYOUT_PROFILE_PASSES"); passes > 0) {
        const bool onWorker = qEnvironmentVariableIntValue("VL_LAYOUT_PROFILE_WORKER") != 0;
        const auto map = makeMap(10000);
        map->layOut();
        for (int i = 0; i < passes; ++i) {
            map->viewModel->suspendLayout();
            for (const auto &node : map->nodes)
                map->viewModel->invalidateLayoutForTopicNode(node.get());
            map->viewModel->cancelLayout();
            if (onWorker) {
                map->layOutOnWorker();
                map->settleWorkers();
            } else {
                map->layOut();
            }
        }
        return 0;
    }
    // VL_LAYOUT_PROFILE_INSERTIONS=n: n passes after one insertion each into
    // a 10k-topic map (VL_LAYOUT_PROFILE_AXIS=1: an axis one).
    if (const int insertions = qEnvironmentVariableIntValue("VL_LAYOUT_PROFILE_INSERTIONS"); insertions > 0) {
        const auto map = makeMap(10000, qEnvironmentVariableIntValue("VL_LAYOUT_PROFILE_AXIS") == 0);
        map->layOut();
        for (int i = 0; i < insertions; ++i) {
            const auto parent = map->nodes.at(map->nodes.size() / 3 + (i % 97));
            map->viewModel->suspendLayout();
            parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("New topic"));
            map->viewModel->cancelLayout();
            map->layOut();
        }
        return 0;
    }
    if (!qEnvironmentVariableIsEmpty("VL_LAYOUT_FRAMES_OUT")) {
        if (!writeFramesOfMapFileIfAsked())
            writeFramesIfAsked();
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
