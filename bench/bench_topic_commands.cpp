// The window's selection and move commands on a 10,000-topic map in its
// window (a hundred branches of a hundred topics).  Select All is timed
// beside its floor in the same run: the same nodes added to the map's
// selection directly (aim: within 1.5 times the floor).  Move Down of 1,000
// selected siblings is timed with the layout it sets going; the counters
// show the undo steps it leaves (aim: 1) and the layout passes that follow
// it (aim: 1).
#include "CanvasBenchSupport.h"

#include "document/VLPersistentDocument.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

namespace {

struct MapInWindow
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> controller;
    VLDMap *map = nullptr;
    QList<std::shared_ptr<VLDTopicNode>> branches;

    // Branches made before the window so that its canvas lays them out once.
    MapInWindow(int branchCount, int perBranch)
    {
        VLMTopicShapeModelBase::installShapeModelMaker();
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"), nullptr,
                                                      VLPersistentDocument::InteractiveDocumentType);
        map = document->vellumarDocument()->selectedMap();
        const auto root = map->rootTopicNode();
        for (int i = 0; i < branchCount; ++i) {
            const auto branch = root->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("B%1").arg(i));
            for (int j = 0; j < perBranch; ++j)
                branch->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("L%1").arg(j));
            branches << branch;
        }
        controller = std::make_shared<VLMainWindowController>(document.get());
        controller->showWindow();
        settle();
    }
    ~MapInWindow()
    {
        controller->prepareForDocumentClosing();
        controller->prepareForRemoval();
        QApplication::processEvents();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
};

void BM_SelectAll(benchmark::State &state)
{
    MapInWindow opened(100, int(state.range(0)) / 100 - 1);
    QList<VLDTopicNode *> nodes;
    for (const auto &node : opened.map->rootTopicNode()->allVisibleTopicNodesIncludingSelf())
        nodes << node.get();
    double floorNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        opened.map->clearSelectedTopicNodes();
        // The floor: the same nodes handed to the map at once.
        QElapsedTimer floor;
        floor.start();
        opened.map->addTopicNodesToSelection(nodes);
        floorNs += double(floor.nsecsElapsed());
        opened.map->clearSelectedTopicNodes();
        state.ResumeTiming();
        opened.controller->selectAll();
    }
    state.counters["selected"] = double(opened.map->selectedTopicNodes().size());
    state.counters["floor_ms"] = floorNs / 1e6 / double(state.iterations());
}
BENCHMARK(BM_SelectAll)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MoveDownThousandSiblings(benchmark::State &state)
{
    MapInWindow opened(10, 999);
    const auto branch = opened.branches.first();
    QList<VLDTopicNode *> chosen;
    for (int i = 0; i < 1000 && i < branch->countOfChildren() - 1; ++i)
        chosen << branch->children().at(i).get();
    VLUndoManager *undo = opened.document->undoManager();
    int passes = 0;
    QObject listener;
    VLNotificationCenter::defaultCenter().addObserver(&listener, VLViewModelLayoutChanged, nullptr,
                                                      [&passes](const VLNotification &) { ++passes; });
    int steps = 0;
    int layoutPasses = 0;
    // Until the layout thread has answered and stayed quiet a while.
    const auto waitForLayout = [&passes] {
        QElapsedTimer clock;
        clock.start();
        int seen = -1;
        qint64 quietSince = 0;
        while (clock.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            if (passes != seen) {
                seen = passes;
                quietSince = clock.elapsed();
            } else if (passes > 0 && clock.elapsed() - quietSince > 300) {
                break;
            }
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        opened.map->clearSelectedTopicNodes();
        opened.map->addTopicNodesToSelection(chosen);
        MapInWindow::settle();
        const int before = undo->undoCount();
        passes = 0;
        state.ResumeTiming();
        opened.controller->moveTopicDown();
        // The event's end: the undo group closes, the layout is asked for.
        QApplication::processEvents();
        state.PauseTiming();
        waitForLayout();
        steps = undo->undoCount() - before;
        layoutPasses = passes;
        undo->undo();
        passes = 0;
        waitForLayout();
        state.ResumeTiming();
    }
    VLNotificationCenter::defaultCenter().removeObserver(&listener);
    state.counters["undo_steps"] = steps;
    state.counters["layout_passes"] = layoutPasses;
}
BENCHMARK(BM_MoveDownThousandSiblings)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

VL_CANVAS_BENCHMARK_MAIN()
