// Edits and identifier look-ups on large maps, as a user meets them on a
// map of 100k topics made by genmap.py:
//
//   VL_BENCH_MAP       a five-wide map (e.g. map-100000-f5-s1.vl5): insert a
//                      child and undo it, an insertion followed by one
//                      look-up, look-ups by identifier and old identifier,
//                      task resources and attachments;
//   VL_BENCH_MAP_WIDE  a ten-wide map (genmap.py --fanout 10): copy, paste,
//                      delete, undo and redo of a branch of about 10k nodes,
//                      and pasting a branch of about 1k nodes into another
//                      document.
//
// Each benchmark that needs a map is skipped when its variable is unset or
// names no file.  The chain benchmarks need no file: a chain of topics is
// built by editing, and loaded back (parsed where libxml2's default depth
// allows it, else from a copy of the saved tree).  Each figure is printed as
// a counter in milliseconds of the thread's CPU time; the libxml2 parse of
// the same content.xml is printed beside the map loads as the floor.
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTaskResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include <map>
#include <sys/resource.h>
#include <time.h>

namespace {

using NodePtr = VLDTopicNode::NodePtr;

// The calling thread's CPU time: the machine the figures are taken on is
// shared, and wall time there measures the neighbours as much as the code.
class CpuTimer
{
public:
    void start() { m_start = now(); }
    void restart() { m_start = now(); }
    double elapsedMs() const { return now() - m_start; }

private:
    static double now()
    {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) * 1e3 + double(time.tv_nsec) / 1e6;
    }
    double m_start = 0;
};

double elapsedMs(const CpuTimer &timer)
{
    return timer.elapsedMs();
}

// One entry of a .vl5 package, read with unzip (an argument vector).
QByteArray packageEntry(const QString &package, const QString &entry)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), package, entry});
    if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0)
        return QByteArray();
    return unzip.readAllStandardOutput();
}

struct LoadedMap
{
    std::shared_ptr<VLPersistentDocument> document;
    double parseMs = 0;
    double loadMs = 0;
};

std::shared_ptr<VLPersistentDocument> readDocument(const std::shared_ptr<VLXMLDocument> &content,
                                                   const std::shared_ptr<VLXMLDocument> &styleSheet,
                                                   const std::shared_ptr<VLXMLDocument> &meta)
{
    auto document = std::make_shared<VLPersistentDocument>();
    if (!document->readFromXMLDocuments(content, styleSheet, meta, {}))
        return nullptr;
    document->undoManager()->removeAllActions();
    document->undoManager()->setGroupsByEvent(false);
    return document;
}

std::map<std::string, LoadedMap> &loadedMaps()
{
    // Closed while the application still stands, not among the static
    // objects at exit, when what a closing document reads may be gone.
    static auto *cache = [] {
        qAddPostRoutine([] {
            for (auto &[variable, loaded] : loadedMaps()) {
                if (loaded.document)
                    loaded.document->prepareForClosing();
            }
            loadedMaps().clear();
        });
        return new std::map<std::string, LoadedMap>;
    }();
    return *cache;
}

// The map named by the variable, loaded once per process; none when the
// variable is unset or the file cannot be read.
const LoadedMap *loadedMap(const char *variable)
{
    std::map<std::string, LoadedMap> &cache = loadedMaps();
    const auto found = cache.find(variable);
    if (found != cache.end())
        return found->second.document ? &found->second : nullptr;
    LoadedMap &loaded = cache[variable];
    const QString path = qEnvironmentVariable(variable);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return nullptr;
    const QByteArray content = packageEntry(path, QStringLiteral("content.xml"));
    const QByteArray styleSheet = packageEntry(path, QStringLiteral("style-sheet.xml"));
    const QByteArray meta = packageEntry(path, QStringLiteral("meta.xml"));
    if (content.isEmpty())
        return nullptr;
    CpuTimer timer;
    timer.start();
    const auto contentXML = VLXMLDocument::initWithData(content, VLXMLNodeOptionsNone, nullptr);
    loaded.parseMs = elapsedMs(timer);
    const auto styleSheetXML =
        styleSheet.isEmpty() ? nullptr : VLXMLDocument::initWithData(styleSheet, VLXMLNodeOptionsNone, nullptr);
    const auto metaXML = meta.isEmpty() ? nullptr : VLXMLDocument::initWithData(meta, VLXMLNodeOptionsNone, nullptr);
    timer.restart();
    loaded.document = contentXML ? readDocument(contentXML, styleSheetXML, metaXML) : nullptr;
    loaded.loadMs = elapsedMs(timer);
    return loaded.document ? &loaded : nullptr;
}

VLDMap *mapOf(const std::shared_ptr<VLPersistentDocument> &document)
{
    return document->vellumarDocument()->selectedMap();
}

const LoadedMap *requireMap(benchmark::State &state, const char *variable)
{
    const LoadedMap *loaded = loadedMap(variable);
    if (!loaded)
        state.SkipWithError(
            QStringLiteral("set %1 to a genmap.py .vl5 file").arg(QLatin1String(variable)).toUtf8().constData());
    return loaded;
}

// The node below `root` whose branch size is nearest to `size` (genmap.py
// spreads its fan-out at random, so first-level branches vary widely).
NodePtr branchOfAbout(const NodePtr &root, qsizetype size)
{
    std::map<const VLDTopicNode *, qsizetype> sizes;
    const QList<NodePtr> nodes = root->selfAndAllSubtopics();
    for (auto it = nodes.crbegin(); it != nodes.crend(); ++it) {
        qsizetype total = 1;
        for (const NodePtr &child : (*it)->children())
            total += sizes[child.get()];
        sizes[it->get()] = total;
    }
    NodePtr best;
    for (const NodePtr &node : nodes) {
        if (node == root)
            continue;
        if (!best || qAbs(sizes[node.get()] - size) < qAbs(sizes[best.get()] - size))
            best = node;
    }
    return best;
}

// The page faults of the process so far: fresh memory touched for the first
// time costs a fault per page, which on a busy machine weighs as much as the
// work itself.
double pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// The process's user-mode CPU time so far, in milliseconds: the time above
// without the kernel's share (page faults, mostly).
double userMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec) * 1e3 + double(usage.ru_utime.tv_usec) / 1e3;
}

// The bytes of the copied XML texts a dictionary holds, at every level.
qsizetype copiedTextBytes(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return value.toByteArray().size();
    case QMetaType::QString:
        return value.toString().size();
    case QMetaType::QVariantMap: {
        qsizetype total = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            total += copiedTextBytes(it.value());
        return total;
    }
    case QMetaType::QVariantList: {
        qsizetype total = 0;
        for (const QVariant &item : value.toList())
            total += copiedTextBytes(item);
        return total;
    }
    default:
        return 0;
    }
}

// --- Insertion and look-ups at 100k topics ------------------------------------------------------

// Insert a first child under a first-level topic, then undo it.
void BM_InsertChildAndUndo(benchmark::State &state)
{
    const LoadedMap *loaded = requireMap(state, "VL_BENCH_MAP");
    if (!loaded)
        return;
    state.counters["topics"] = double(mapOf(loaded->document)->countOfIndexedTopicNodes());
    state.counters["load_ms"] = loaded->loadMs;
    state.counters["parse_floor_ms"] = loaded->parseMs;
    VLUndoManager &undo = *loaded->document->undoManager();
    const NodePtr parent = mapOf(loaded->document)->rootTopicNode()->children().first();
    double insertMs = 0, undoMs = 0;
    for (auto _ : state) {
        CpuTimer timer;
        timer.start();
        undo.beginUndoGrouping();
        parent->createChildOfType(VLDTopicNode::TopicType, 0, QStringLiteral("New"));
        undo.endUndoGrouping();
        insertMs += elapsedMs(timer);
        timer.restart();
        undo.undo();
        undoMs += elapsedMs(timer);
        state.PauseTiming();
        undo.removeAllActions();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["insert_ms"] = insertMs / double(state.iterations());
    state.counters["undo_ms"] = undoMs / double(state.iterations());
}
BENCHMARK(BM_InsertChildAndUndo)->Unit(benchmark::kMillisecond)->Iterations(20);

// An insertion, then one look-up of a node far away in the tree.
void BM_InsertThenLookUp(benchmark::State &state)
{
    const LoadedMap *loaded = requireMap(state, "VL_BENCH_MAP");
    if (!loaded)
        return;
    VLUndoManager &undo = *loaded->document->undoManager();
    VLDDocument *root = loaded->document->vellumarDocument();
    const NodePtr parent = mapOf(loaded->document)->rootTopicNode()->children().first();
    NodePtr far = mapOf(loaded->document)->rootTopicNode();
    while (!far->children().isEmpty())
        far = far->children().last();
    const QString identifier = far->vlObjectId();
    for (auto _ : state) {
        undo.beginUndoGrouping();
        const NodePtr child = parent->createChildOfType(VLDTopicNode::TopicType, 0, QStringLiteral("New"));
        undo.endUndoGrouping();
        if (root->findTopicNodeById(identifier) != far.get()
            || root->findTopicNodeById(child->vlObjectId()) != child.get())
            state.SkipWithError("look-up failed");
        state.PauseTiming();
        undo.undo();
        undo.removeAllActions();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertThenLookUp)->Unit(benchmark::kMillisecond)->Iterations(20);

// Look-ups by identifier and by old identifier (of a pasted branch), of
// task resources (1,000 in the pool) and of attachments.
void BM_LookUps(benchmark::State &state)
{
    const LoadedMap *loaded = requireMap(state, "VL_BENCH_MAP");
    if (!loaded)
        return;
    VLDDocument *root = loaded->document->vellumarDocument();
    VLDMap *map = mapOf(loaded->document);
    VLUndoManager &undo = *loaded->document->undoManager();
    const QList<VLDTopicNode *> nodes = map->allTopicNodes();
    undo.disableUndoRegistration();
    static bool prepared = false;
    static QStringList oldIds;
    static QStringList resourceIds;
    if (!prepared) {
        prepared = true;
        const NodePtr branch = map->rootTopicNode()->children().last();
        const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({branch.get()});
        for (const NodePtr &pasted : map->rootTopicNode()->pasteTopicNodesFromDictionary(copied))
            for (const NodePtr &node : pasted->selfAndAllSubtopics())
                oldIds.append(node->oldObjectId());
        for (int i = 0; i < 1000; ++i)
            resourceIds.append(root->createTaskResource()->vlObjectId());
    }
    undo.enableUndoRegistration();
    VLResourceManager *store = loaded->document->resourceManager();
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->findTopicNodeById(nodes.at(next % nodes.size())->vlObjectId()));
        benchmark::DoNotOptimize(root->findTopicNodeByOldId(oldIds.at(next % oldIds.size())));
        benchmark::DoNotOptimize(root->findTaskResourceById(resourceIds.at(next % resourceIds.size())));
        benchmark::DoNotOptimize(store->findAttachmentById(resourceIds.at(next % resourceIds.size())));
        next += 7919;
    }
}
BENCHMARK(BM_LookUps);

// --- Branches of a ten-wide map ------------------------------------------------------------------

// Copy, paste into a new document, delete, undo and redo of a branch of
// about 10k nodes, each the first of its kind in the process, and a second
// copy; the copy and the paste also give their page faults and user time
// (on a busy machine a fresh page costs tens of microseconds) and the size
// of the copied texts.  With VL_BENCH_PASTE_SAME set,
// also a paste into the same document and its undo (slow at 100k: undoing
// a paste still takes its topics out of the pool one at a time).
void BM_Branch10k(benchmark::State &state)
{
    const LoadedMap *loaded = requireMap(state, "VL_BENCH_MAP_WIDE");
    if (!loaded)
        return;
    VLDMap *map = mapOf(loaded->document);
    VLUndoManager &undo = *loaded->document->undoManager();
    const NodePtr branch = branchOfAbout(map->rootTopicNode(), 10000);
    const NodePtr central = branch->parent();
    state.counters["branch_nodes"] = double(branch->selfAndAllSubtopics().size());
    double copyMs = 0, copyAgainMs = 0, pasteNewMs = 0, pasteSameMs = 0, pasteUndoMs = 0, deleteMs = 0, undoMs = 0,
           redoMs = 0;
    for (auto _ : state) {
        CpuTimer timer;
        double faults = pageFaults();
        double user = userMs();
        timer.start();
        const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({branch.get()});
        copyMs += elapsedMs(timer);
        state.counters["copy_faults"] = pageFaults() - faults;
        state.counters["copy_user_ms"] = userMs() - user;
        state.PauseTiming();
        state.counters["copied_text_kb"] = double(copiedTextBytes(copied)) / 1024.0;
        {
            const QVariantList tops = copied.value(QStringLiteral("topLevelTopics")).toList();
            if (!tops.isEmpty())
                state.counters["top_text_kb"] =
                    double(copiedTextBytes(tops.first().toMap().value(QStringLiteral("element")))) / 1024.0;
        }
        state.ResumeTiming();

        state.PauseTiming();
        auto target = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        const NodePtr targetRoot = mapOf(target)->rootTopicNode();
        state.ResumeTiming();
        faults = pageFaults();
        user = userMs();
        timer.restart();
        const auto pasted = targetRoot->pasteTopicNodesFromDictionary(copied);
        pasteNewMs += elapsedMs(timer);
        state.counters["paste_new_doc_faults"] = pageFaults() - faults;
        state.counters["paste_new_doc_user_ms"] = userMs() - user;
        state.PauseTiming();
        if (pasted.size() != 1)
            state.SkipWithError("paste into a new document failed");
        target->prepareForClosing();
        target.reset();
        state.ResumeTiming();

        // A second copy, in a process that has copied before.
        timer.restart();
        benchmark::DoNotOptimize(map->dictionaryRepresentationOfTopicsInArray({branch.get()}));
        copyAgainMs += elapsedMs(timer);

        if (qEnvironmentVariableIsSet("VL_BENCH_PASTE_SAME")) {
            timer.restart();
            undo.beginUndoGrouping();
            const auto pastedHere = central->pasteTopicNodesFromDictionary(copied);
            undo.endUndoGrouping();
            pasteSameMs += elapsedMs(timer);
            timer.restart();
            undo.undo();
            pasteUndoMs += elapsedMs(timer);
            if (pastedHere.size() != 1 || pastedHere.first()->parent())
                state.SkipWithError("paste into the same document failed");
        }

        timer.restart();
        undo.beginUndoGrouping();
        central->deleteChild(branch);
        undo.endUndoGrouping();
        deleteMs += elapsedMs(timer);
        timer.restart();
        undo.undo();
        undoMs += elapsedMs(timer);
        timer.restart();
        undo.redo();
        redoMs += elapsedMs(timer);
        state.PauseTiming();
        undo.undo();
        undo.removeAllActions();
        QCoreApplication::processEvents();
        if (branch->parent() != central)
            state.SkipWithError("the branch did not come back");
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["copy_ms"] = copyMs / n;
    state.counters["copy_again_ms"] = copyAgainMs / n;
    state.counters["paste_new_doc_ms"] = pasteNewMs / n;
    state.counters["paste_same_doc_ms"] = pasteSameMs / n;
    state.counters["paste_undo_ms"] = pasteUndoMs / n;
    state.counters["delete_ms"] = deleteMs / n;
    state.counters["undo_ms"] = undoMs / n;
    state.counters["redo_ms"] = redoMs / n;
}
BENCHMARK(BM_Branch10k)->Unit(benchmark::kMillisecond)->Iterations(1);

// Pasting a branch of about 1k nodes into another document.
void BM_Paste1kIntoAnotherDocument(benchmark::State &state)
{
    const LoadedMap *loaded = requireMap(state, "VL_BENCH_MAP_WIDE");
    if (!loaded)
        return;
    VLDMap *map = mapOf(loaded->document);
    const NodePtr branch = branchOfAbout(map->rootTopicNode(), 1000);
    state.counters["branch_nodes"] = double(branch->selfAndAllSubtopics().size());
    const QVariantMap copied = map->dictionaryRepresentationOfTopicsInArray({branch.get()});
    for (auto _ : state) {
        state.PauseTiming();
        auto target = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        const NodePtr targetRoot = mapOf(target)->rootTopicNode();
        state.ResumeTiming();
        const auto pasted = targetRoot->pasteTopicNodesFromDictionary(copied);
        state.PauseTiming();
        if (pasted.size() != 1)
            state.SkipWithError("paste failed");
        target->prepareForClosing();
        target.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Paste1kIntoAnotherDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

// --- Chains --------------------------------------------------------------------------------------

// A new document whose map's root holds a chain of `depth` topics, built by
// editing (each topic the only child of the one before).
// A map refuses a topic beyond its deepest level: the chain then stops
// there, and `built` says how many levels it reached.
std::shared_ptr<VLPersistentDocument> buildChain(int depth, int *built = nullptr)
{
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLUndoManager &undo = *document->undoManager();
    undo.removeAllActions();
    undo.setGroupsByEvent(false);
    NodePtr node = mapOf(document)->rootTopicNode();
    int levels = 0;
    for (int i = 0; i < depth && node; ++i) {
        undo.beginUndoGrouping();
        node = node->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Level %1").arg(i + 1));
        undo.endUndoGrouping();
        if (node)
            ++levels;
    }
    if (built)
        *built = levels;
    return document;
}

void BM_BuildChain(benchmark::State &state)
{
    for (auto _ : state) {
        int built = 0;
        auto document = buildChain(int(state.range(0)), &built);
        state.counters["levels_built"] = built;
        state.PauseTiming();
        document->prepareForClosing();
        document.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildChain)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Loading a chain: content.xml parsed where libxml2's default depth limit
// lets it (a topic level is two element levels), else handed over as a copy
// of the saved tree, which costs what parsing leaves to the model.
void BM_LoadChain(benchmark::State &state)
{
    const int depth = int(state.range(0));
    const auto source = buildChain(depth);
    source->undoManager()->removeAllActions();
    const QString content = source->documentXML()->XMLString();
    const QString styleSheet = source->styleSheetXML()->XMLString();
    const bool parsing = depth <= 120;
    double parseMs = 0;
    for (auto _ : state) {
        CpuTimer timer;
        timer.start();
        std::shared_ptr<VLXMLDocument> contentXML;
        if (parsing) {
            contentXML = VLXMLDocument::initWithXMLString(content, VLXMLNodeOptionsNone, nullptr);
            parseMs += elapsedMs(timer);
        } else {
            state.PauseTiming();
            contentXML = VLXMLDocument::initWithRootElement(source->documentXML()->rootElement()->copy());
            state.ResumeTiming();
        }
        const auto styleSheetXML = VLXMLDocument::initWithXMLString(styleSheet, VLXMLNodeOptionsNone, nullptr);
        auto document = contentXML ? readDocument(contentXML, styleSheetXML, nullptr) : nullptr;
        state.PauseTiming();
        if (!document || mapOf(document)->countOfIndexedTopicNodes() != depth + 1)
            state.SkipWithError("the chain did not load");
        if (document)
            document->prepareForClosing();
        document.reset();
        state.ResumeTiming();
    }
    state.counters["parsed"] = parsing ? 1 : 0;
    state.counters["parse_floor_ms"] = parseMs / double(state.iterations());
}
BENCHMARK(BM_LoadChain)->Arg(120)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
