// Copy and paste of a branch: a 1k-node branch (ten wide, with one link line
// per hundred nodes inside it) copied to its dictionary form, and that form
// pasted into another document.  The paste runs with undo registration on,
// as a user's paste does.
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"

#include <QCoreApplication>
#include <QList>

#include <benchmark/benchmark.h>
#include "BenchMain.h"

namespace {

struct Source
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLDTopicNode> branch;
};

Source makeSource(int nodeCount)
{
    Source source;
    source.document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    source.document->undoManager()->disableUndoRegistration();
    VLDMap *map = source.document->vellumarDocument()->selectedMap();
    source.branch = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Branch"));
    QList<std::shared_ptr<VLDTopicNode>> nodes{source.branch};
    for (int i = 1; i < nodeCount; ++i) {
        const auto parent = nodes.at((i - 1) / 10);
        nodes.append(parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i)));
    }
    for (int i = 100; i < nodeCount; i += 100) {
        const auto line = VLDTopicNode::initWithDocument(source.document.get());
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        line->setLinkLineStartTopicNode(nodes.at(i));
        line->setLinkLineEndTopicNode(nodes.at(i - 50));
        map->addLinkLine(line);
    }
    return source;
}

void BM_CopyBranch(benchmark::State &state)
{
    const Source source = makeSource(int(state.range(0)));
    VLDMap *map = source.document->vellumarDocument()->selectedMap();
    for (auto _ : state) {
        QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({source.branch.get()});
        benchmark::DoNotOptimize(copied);
        // An edit between copies, as a user makes: the branch's own element
        // text is built again, its nodes' texts are checked against theirs.
        state.PauseTiming();
        source.branch->topic()->setPlainTextTitle(QStringLiteral("Branch %1").arg(state.iterations()));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyBranch)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PasteBranchIntoAnotherDocument(benchmark::State &state)
{
    const Source source = makeSource(int(state.range(0)));
    VLDMap *map = source.document->vellumarDocument()->selectedMap();
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({source.branch.get()});
    for (auto _ : state) {
        state.PauseTiming();
        auto target = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        const auto root = target->vellumarDocument()->selectedMap()->rootTopicNode();
        state.ResumeTiming();
        const auto pasted = root->pasteTopicNodesFromDictionary(copied);
        benchmark::DoNotOptimize(pasted);
        state.PauseTiming();
        if (pasted.size() != 1)
            state.SkipWithError("paste failed");
        target->prepareForClosing();
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PasteBranchIntoAnotherDocument)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
