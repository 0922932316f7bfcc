// Loading content.xml: a generated document of 1k and 10k topics (a tree
// ten wide, with one link line per hundred topics) read into a fresh
// document object, and identifier look-ups across it.
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <QCoreApplication>
#include <QList>

#include "BenchMain.h"
#include <benchmark/benchmark.h>

namespace {

// Plain text and identifiers only, so the document they came from need not stay alive. The
// identifiers are in creation order, the root topic's first.
struct SavedDocument
{
    QString content;
    QString styleSheet;
    QStringList nodeIds;
};

SavedDocument generate(int topicCount)
{
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    document->undoManager()->disableUndoRegistration();
    VLDDocument *root = document->vellumarDocument();
    VLDMap *map = root->selectedMap();
    // The map's own root is node 0 and counts towards topicCount: 1000 means the root and 999
    // topics below it.
    QList<std::shared_ptr<VLDTopicNode>> nodes{map->rootTopicNode()};
    for (int i = 1; i < topicCount; ++i) {
        // Ten children to a parent: node 25 goes under node 2, as 24 / 10 is 2.
        const auto parent = nodes.at((i - 1) / 10);
        const auto node = VLDTopicNode::initWithDocument(document.get());
        node->setTopicNodeType(VLDTopicNode::TopicType);
        parent->addChild(node);
        // Has to come before the title is set, which goes through the node's topic.
        node->createTopic();
        node->topic()->setPlainTextTitle(QStringLiteral("Topic %1").arg(i));
        nodes.append(node);
    }
    // Links node 100 to node 50, node 200 to node 150 and so on. The smallest end is node 50, so
    // the root is not linked.
    for (int i = 100; i < topicCount; i += 100) {
        const auto line = VLDTopicNode::initWithDocument(document.get());
        line->setTopicNodeType(VLDTopicNode::LinkLineType);
        line->setLinkLineStartTopicNode(nodes.at(i));
        line->setLinkLineEndTopicNode(nodes.at(i - 50));
        map->addLinkLine(line);
    }
    SavedDocument saved;
    saved.content = document->documentXML()->XMLString();
    saved.styleSheet = document->styleSheetXML()->XMLString();
    for (const auto &node : nodes)
        saved.nodeIds.append(node->vlObjectId());
    return saved;
}

// Generates each size once per process and shares it between the benchmarks. The returned
// reference stays valid when other sizes are added, since a std::map does not move its entries.
const SavedDocument &savedDocument(int topicCount)
{
    static std::map<int, SavedDocument> cache;
    auto found = cache.find(topicCount);
    if (found == cache.end())
        found = cache.emplace(topicCount, generate(topicCount)).first;
    return found->second;
}

// Parses both texts anew on each call, so a load covers the XML parsing as well as building the
// model.
std::shared_ptr<VLPersistentDocument> load(const SavedDocument &saved)
{
    auto document = std::make_shared<VLPersistentDocument>();
    document->readFromXMLDocuments(VLXMLDocument::initWithXMLString(saved.content, VLXMLNodeOptionsNone, nullptr),
                                   VLXMLDocument::initWithXMLString(saved.styleSheet, VLXMLNodeOptionsNone, nullptr),
                                   nullptr, {});
    return document;
}

void BM_LoadContent(benchmark::State &state)
{
    // Fetched before the loop, so that generating the document is not timed.
    const SavedDocument &saved = savedDocument(int(state.range(0)));
    for (auto _ : state) {
        auto document = load(saved);
        benchmark::DoNotOptimize(document->vellumarDocument());
        state.PauseTiming();
        document.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadContent)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FindTopicNodeById(benchmark::State &state)
{
    const SavedDocument &saved = savedDocument(int(state.range(0)));
    const auto document = load(saved);
    VLDDocument *root = document->vellumarDocument();
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(root->findTopicNodeById(saved.nodeIds.at(next)));
        // 7919 shares no factor with 1000 or 10,000, so each identifier is looked up once before
        // one repeats. With 1000 the indices run 0, 919, 838, far apart rather than in creation
        // order.
        next = (next + 7919) % saved.nodeIds.size();
    }
}
BENCHMARK(BM_FindTopicNodeById)->Arg(1000)->Arg(10000);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
