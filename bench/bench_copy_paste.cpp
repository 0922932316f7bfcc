// Copy and paste of a branch: a branch (ten wide, with one link line per
// hundred nodes inside it) copied to its dictionary form, and that form
// pasted into another document.  The paste runs with undo registration on,
// as a user's paste does.  The window's Copy (the clipboard's archive and
// the outline text) and Paste (the archive read back, into a document shown
// in its window) are measured beside the model's own on the same branch; a
// 500-line text pasted as subtopics too.
#include "document/VLPersistentDocument.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QList>
#include <QMimeData>

#include "BenchMain.h"
#include <benchmark/benchmark.h>

namespace {

// Both members are held for the whole benchmark: the map and the branch are passed on as raw
// pointers, which are good only as long as these owners live.
struct Source
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLDTopicNode> branch;
};

// Builds the measured branch under the root of a new document. The branch itself counts as node 0,
// so 1000 gives the branch and 999 topics below it. The nodes are kept in creation order, which
// lets parents and link line ends be found by index.
Source makeSource(int nodeCount)
{
    Source source;
    source.document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    // Building leaves no undo steps. Registration is still off in the returned document, so a
    // caller that wants its edits registered has to turn it on.
    source.document->undoManager()->disableUndoRegistration();
    VLDMap *map = source.document->vellumarDocument()->selectedMap();
    source.branch = map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Branch"));
    QList<std::shared_ptr<VLDTopicNode>> nodes{source.branch};
    for (int i = 1; i < nodeCount; ++i) {
        // Nodes 1 to 10 get index 0, the branch; nodes 11 to 20 get index 1. The parent's index is
        // below i, so it is already in the list.
        const auto parent = nodes.at((i - 1) / 10);
        nodes.append(parent->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic %1").arg(i)));
    }
    // With 1000 nodes this gives nine lines, from node 100 to node 50 up to node 900 to node 850.
    // Both ends lie inside the branch, so the copied branch holds its link lines whole.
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
    // The rate is per topic node; link lines are not counted.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyBranch)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The dictionary is made once, before the timing, and pasted again in each pass. Each pass gets a
// new document, so no paste meets the topics of the one before.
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
        // Closing and releasing the target happen with the clock stopped, so the figure holds the
        // paste alone.
        target->prepareForClosing();
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PasteBranchIntoAnotherDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A document shown in its window (off screen), its canvas laid out.
struct Shown
{
    // Declared before the controller, and so released after it: the controller is built on a raw
    // pointer to this document.
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> controller;

    // The parameter has been moved from when the body runs, so the body uses the member. The
    // events are processed before returning, so that those queued by showing the window do not
    // fall into a caller's timing.
    explicit Shown(std::shared_ptr<VLPersistentDocument> shown) : document(std::move(shown))
    {
        VLMTopicShapeModelBase::installShapeModelMaker();
        controller = std::make_shared<VLMainWindowController>(document.get());
        controller->showWindow();
        QApplication::processEvents();
    }
    // The window is taken down first, pending events are run, and only then is the document
    // closed. Both objects are still alive throughout, as the members are released after this
    // body. Benchmarks using Shown therefore do not close the document themselves.
    ~Shown()
    {
        controller->prepareForDocumentClosing();
        controller->prepareForRemoval();
        QApplication::processEvents();
        document->prepareForClosing();
    }
    VLDMap *map() const { return document->vellumarDocument()->selectedMap(); }
    // The controller's copy and paste commands take no arguments, so the selection has to be set
    // before they are called. Clearing first leaves exactly one node selected.
    void selectAlone(VLDTopicNode *node) const
    {
        map()->clearSelectedTopicNodes();
        map()->addTopicNodeToSelection(node);
    }
};

void BM_CopyBranchInTheWindow(benchmark::State &state)
{
    Source source = makeSource(int(state.range(0)));
    // makeSource left registration off; it goes on again so that this document is edited as a
    // user's would be.
    source.document->undoManager()->enableUndoRegistration();
    // Shares the document with source and is destroyed before it, so the branch selected here is
    // still held while the window closes.
    const Shown shown(source.document);
    shown.selectAlone(source.branch.get());
    for (auto _ : state) {
        shown.controller->copy();
        benchmark::DoNotOptimize(QApplication::clipboard()->mimeData());
        state.PauseTiming();
        source.branch->topic()->setPlainTextTitle(QStringLiteral("Branch %1").arg(state.iterations()));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyBranchInTheWindow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Takes two times for one paste. The benchmark's own clock covers only the paste command; shown_ms
// is wall time from just before the command until a layout pass has been seen.
void BM_PasteBranchInTheWindow(benchmark::State &state)
{
    const Source source = makeSource(int(state.range(0)));
    const Shown from(source.document);
    from.selectAlone(source.branch.get());
    // One copy serves all passes: the clipboard is not written again inside the loop.
    from.controller->copy();
    int passes = 0;
    // Serves only as the key under which the observer is registered and later removed.
    QObject listener;
    VLNotificationCenter::defaultCenter().addObserver(&listener, VLViewModelLayoutChanged, nullptr,
                                                      [&passes](const VLNotification &) { ++passes; });
    double shownNs = 0;
    int steps = 0;
    int layoutPasses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Shown>(VLPersistentDocument::initWithType(QStringLiteral("vl5")));
        const auto root = target->map()->rootTopicNode();
        target->selectAlone(root.get());
        // Handles what showing and selecting queued, before the counter is reset and the undo
        // steps are counted.
        QApplication::processEvents();
        VLUndoManager *undo = target->document->undoManager();
        const int before = undo->undoCount();
        passes = 0;
        QElapsedTimer shown;
        shown.start();
        state.ResumeTiming();
        target->controller->paste();
        state.PauseTiming();
        // Beside the timed command: until the event has ended and the layout
        // thread's first pass over the pasted branch has landed.
        QApplication::processEvents();
        // Skipped if a pass was already announced during the command or the call above. The limit
        // of 20 seconds keeps a layout that does not arrive from hanging the run.
        while (passes == 0 && shown.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Read before the extra rounds below, which would otherwise add to the figure.
        shownNs += double(shown.nsecsElapsed());
        // Up to twenty rounds of at most 5 ms each give later layout passes a chance to arrive and
        // be counted.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        // Overwritten in each pass, as is layoutPasses, so these two counters report the last
        // pass, while shown_ms is a mean.
        steps = undo->undoCount() - before;
        layoutPasses = passes;
        if (root->children().size() != 1)
            state.SkipWithError("paste failed");
        target.reset();
        state.ResumeTiming();
    }
    // The callback holds a reference to the local passes, so it has to be gone before this
    // function returns.
    VLNotificationCenter::defaultCenter().removeObserver(&listener);
    // Nanoseconds to milliseconds, then the mean: 600,000,000 ns over 3 iterations gives 200. The
    // lower bound of 1 avoids a division by zero.
    state.counters["shown_ms"] = shownNs / 1e6 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["undo_steps"] = steps;
    state.counters["layout_passes"] = layoutPasses;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PasteBranchInTheWindow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// 500 lines in 50 groups of ten: the autosave, the confirmation (answered
// at once) and the topics.
void BM_PasteTextLinesAsSubtopics(benchmark::State &state)
{
    // Kept here as well as installed as the shared presenter, because each pass queues another
    // answer on it.
    auto alerts = std::make_shared<VLScriptedAlertPresenter>();
    VLAlertPresenter::setSharedPresenter(alerts);
    QStringList lines;
    for (int i = 0; i < int(state.range(0)); ++i)
        lines << (i % 10 ? QStringLiteral("  Line %1").arg(i) : QStringLiteral("Group %1").arg(i));
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Shown>(VLPersistentDocument::initWithType(QStringLiteral("vl5")));
        const auto root = target->map()->rootTopicNode();
        target->selectAlone(root.get());
        auto *data = new QMimeData;
        data->setText(lines.join(QLatin1Char('\n')));
        // The clipboard takes ownership of the data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data);
        // Queued before the command runs, one answer for each pass, since nobody is there to press
        // the button.
        alerts->enqueueAnswerWithTitle(QStringLiteral("Yes"));
        state.ResumeTiming();
        target->controller->pastePlainTextAsSubtopics();
        // Inside the timed part, so the figure also includes waiting for the saves to finish.
        target->document->waitForSaves();
        state.PauseTiming();
        // Only the unindented lines become children of the root: 500 lines give 50 groups, with
        // the indented ones below them.
        if (root->children().size() != int(state.range(0)) / 10)
            state.SkipWithError("paste failed");
        target.reset();
        state.ResumeTiming();
    }
    // The presenter is shared by the whole process, so the scripted one is taken out again at the
    // end.
    VLAlertPresenter::setSharedPresenter(nullptr);
}
BENCHMARK(BM_PasteTextLinesAsSubtopics)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

// The windows, the clipboard and the event processing above need a QApplication.
VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
