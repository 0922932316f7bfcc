// Moving a branch whole: a branch (ten wide, with one link line per hundred
// nodes inside it) dropped from the sidebar outline onto another topic, and
// made a map of its own with Create Mind Map from Topic, in a document shown
// in its window (the drag's own start and end are reported beside the drop,
// outside its time).  The floor, measured in the same run on the same branch, is
// the model's own copy of the branch to its dictionary form, the paste of
// that form under the other topic and the delete of the source.  Each step
// is undone between iterations, outside the timing.  The aim: each within
// 1.5 times the floor.
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "window/VLMainWindowController.h"
#include "window/VLOutlineViewController.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMimeData>

#include "BenchMain.h"
#include <benchmark/benchmark.h>

namespace {

using NodePtr = std::shared_ptr<VLDTopicNode>;

struct Shown
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> window;
    NodePtr branch;
    NodePtr target;

    ~Shown()
    {
        if (window) {
            window->prepareForDocumentClosing();
            window->prepareForRemoval();
        }
        window.reset();
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<Shown> makeShown(int nodeCount)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    auto shown = std::make_unique<Shown>();
    shown->document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLUndoManager *undo = shown->document->undoManager();
    undo->disableUndoRegistration();
    VLDMap *map = shown->document->vellumarDocument()->selectedMap();
    shown->branch = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Branch"));
    shown->target = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Target"));
    QList<NodePtr> nodes{shown->branch};
    for (int i = 1; i < nodeCount; ++i) {
        const NodePtr parent = nodes.at((i - 1) / 10);
        nodes.append(parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i)));
    }
    for (int i = 100; i < nodeCount; i += 100) {
        const NodePtr line = VLDTopicNode::initWithDocument(shown->document.get());
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        line->setLinkLineStartTopicNode(nodes.at(i));
        line->setLinkLineEndTopicNode(nodes.at(i - 50));
        map->addLinkLine(line);
    }
    undo->enableUndoRegistration();
    shown->window = std::make_shared<VLMainWindowController>(shown->document.get());
    shown->window->showWindow();
    QCoreApplication::processEvents();
    return shown;
}

// The step just timed, taken back.
void undoLast(Shown &shown)
{
    VLUndoManager *undo = shown.document->undoManager();
    if (undo->groupingLevel() > 0)
        undo->endUndoGrouping();
    undo->undo();
    QCoreApplication::processEvents();
}

void BM_ModelCopyPasteAndDeleteOfABranch(benchmark::State &state)
{
    const auto shown = makeShown(int(state.range(0)));
    VLDMap *map = shown->document->vellumarDocument()->selectedMap();
    for (auto _ : state) {
        VLUndoManager *undo = shown->document->undoManager();
        undo->beginUndoGrouping();
        const NodePtr &branch = shown->branch;
        const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({branch.get()});
        benchmark::DoNotOptimize(shown->target->pasteTopicNodesFromDictionary(copied, 0));
        branch->parent()->deleteChild(branch);
        undo->endUndoGrouping();
        state.PauseTiming();
        undoLast(*shown);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ModelCopyPasteAndDeleteOfABranch)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_OutlineDropMovesABranch(benchmark::State &state)
{
    const auto shown = makeShown(int(state.range(0)));
    VLOutlineViewController *outline = shown->window->outlineViewController();
    double dragMilliseconds = 0;
    for (auto _ : state) {
        // The drag's start and end (the branch written out, the graft
        // overlay opened and closed over the canvas) are timed apart.
        state.PauseTiming();
        QElapsedTimer drag;
        drag.start();
        VLUndoManager *undo = shown->document->undoManager();
        undo->beginUndoGrouping();
        const std::unique_ptr<QMimeData> data(outline->writeItems({shown->branch.get()}));
        dragMilliseconds += double(drag.nsecsElapsed()) / 1e6;
        state.ResumeTiming();
        benchmark::DoNotOptimize(outline->acceptDrop(data.get(), shown->target.get(), -1, Qt::MoveAction, {}));
        state.PauseTiming();
        drag.restart();
        outline->draggingEnded();
        dragMilliseconds += double(drag.nsecsElapsed()) / 1e6;
        undo->endUndoGrouping();
        undoLast(*shown);
        state.ResumeTiming();
    }
    state.counters["drag_start_and_end_ms"] = dragMilliseconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OutlineDropMovesABranch)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_MapFromTopicOfABranch(benchmark::State &state)
{
    const auto shown = makeShown(int(state.range(0)));
    VLDMap *map = shown->document->vellumarDocument()->selectedMap();
    QAction item;
    item.setData(VLObject::variantFromObject(shown->branch.get()));
    for (auto _ : state) {
        VLUndoManager *undo = shown->document->undoManager();
        undo->beginUndoGrouping();
        shown->window->createMindMapFromTopic(&item);
        undo->endUndoGrouping();
        state.PauseTiming();
        undoLast(*shown);
        shown->document->vellumarDocument()->setSelectedMap(map);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapFromTopicOfABranch)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
