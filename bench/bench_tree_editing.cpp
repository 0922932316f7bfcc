// Costs of tree editing: deleting a large branch with its undo and redo,
// inserting a first child among many numbered siblings, and check-state
// propagation in a wide, deep tree.
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "styles/VLDOutlineStyle.h"

#include <QCoreApplication>

#include "BenchMain.h"
#include <benchmark/benchmark.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

struct Fixture
{
    VLPersistentDocument document;
    std::shared_ptr<VLDDocument> root = VLDDocument::initWithDocument(&document);
    std::shared_ptr<VLDMap> map = root->maps().first();
    NodePtr central = map->rootTopicNode();
    VLUndoManager &undo = *document.undoManager();

    // Each measured edit is one explicit undo group: the group the new
    // document's own set-up opened closes first.
    Fixture()
    {
        QCoreApplication::processEvents();
        undo.removeAllActions();
        undo.setGroupsByEvent(false);
    }

    // `count` nodes below `parent`: `fanOut` children per node, breadth first.
    void grow(const NodePtr &parent, int count, int fanOut)
    {
        undo.disableUndoRegistration();
        QList<NodePtr> frontier{parent};
        int made = 0;
        while (made < count && !frontier.isEmpty()) {
            const NodePtr node = frontier.takeFirst();
            for (int i = 0; i < fanOut && made < count; ++i, ++made)
                frontier.append(node->createChildOfType(0, QStringLiteral("n%1").arg(made)));
        }
        undo.enableUndoRegistration();
    }
};

// Delete a 1,000-node branch, undo, redo.
void BM_DeleteBranchUndoRedo(benchmark::State &state)
{
    Fixture f;
    f.undo.disableUndoRegistration();
    const NodePtr branch = f.central->createChildOfType(0, QStringLiteral("branch"));
    f.central->createChildOfType(0, QStringLiteral("other"));
    f.undo.enableUndoRegistration();
    f.grow(branch, int(state.range(0)) - 1, 4);
    f.undo.disableUndoRegistration();
    VLDTopicNode::createLinkLineFromTopicNode(f.central->children().last(), branch->children().first());
    f.undo.enableUndoRegistration();
    for (auto _ : state) {
        if (branch->parent() != f.central) {
            state.SkipWithError("the branch did not come back");
            break;
        }
        f.undo.beginUndoGrouping();
        f.central->deleteChild(branch);
        f.undo.endUndoGrouping();
        f.undo.undo();
        f.undo.redo();
        state.PauseTiming();
        f.undo.undo();
        f.undo.removeAllActions();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeleteBranchUndoRedo)->Arg(1000)->Unit(benchmark::kMillisecond);

// Insert a first child among 1,000 numbered siblings; every sibling's
// number changes.
void BM_InsertFirstChildAndRenumber(benchmark::State &state)
{
    Fixture f;
    f.undo.disableUndoRegistration();
    f.central->view()->childrenOutlineNumberingStyle()->setDepth(-1);
    const NodePtr parent = f.central->createChildOfType(0, QStringLiteral("parent"));
    f.undo.enableUndoRegistration();
    f.grow(parent, int(state.range(0)), int(state.range(0)));
    for (auto _ : state) {
        f.undo.beginUndoGrouping();
        parent->createChildOfType(0, 0, QStringLiteral("first"));
        f.undo.endUndoGrouping();
        if (parent->children().last()->outlineNumber() != QStringLiteral("1.%1").arg(parent->countOfChildren())) {
            state.SkipWithError("the siblings were not renumbered");
            break;
        }
        state.PauseTiming();
        f.undo.undo();
        f.undo.removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertFirstChildAndRenumber)->Arg(1000)->Unit(benchmark::kMillisecond);

// Check a leaf of a tree where every node shows a checkbox: the state runs
// up through every ancestor, each recomputed from its children.
void BM_CheckPropagationWideDeepTree(benchmark::State &state)
{
    Fixture f;
    f.grow(f.central, int(state.range(0)), 6);
    f.undo.disableUndoRegistration();
    for (VLDTopicNode *node : f.map->allTopicNodes())
        node->topic()->setShowCheckbox(true);
    f.undo.enableUndoRegistration();
    NodePtr leaf = f.central;
    while (!leaf->children().isEmpty())
        leaf = leaf->children().last();
    int value = 0;
    for (auto _ : state) {
        value = 1 - value;
        f.undo.beginUndoGrouping();
        leaf->topic()->setCheckedState(value);
        f.undo.endUndoGrouping();
        benchmark::DoNotOptimize(f.central->topic()->checkedState());
        state.PauseTiming();
        f.undo.removeAllActions();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckPropagationWideDeepTree)->Arg(2000)->Unit(benchmark::kMillisecond);

// Checking the root pushes the state down the whole tree.
void BM_CheckRootPushesDown(benchmark::State &state)
{
    Fixture f;
    f.grow(f.central, int(state.range(0)), 6);
    f.undo.disableUndoRegistration();
    for (VLDTopicNode *node : f.map->allTopicNodes())
        node->topic()->setShowCheckbox(true);
    f.undo.enableUndoRegistration();
    int value = 0;
    for (auto _ : state) {
        value = 1 - value;
        f.undo.beginUndoGrouping();
        f.central->topic()->setCheckedState(value);
        f.undo.endUndoGrouping();
        state.PauseTiming();
        f.undo.removeAllActions();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckRootPushesDown)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
