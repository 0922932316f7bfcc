#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

namespace {

// A map-like tree: topics, each with attributes, a rich-text title and a few
// children; about `elements` elements in all.
QByteArray generatedDocument(int elements)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<document><topics>";
    const int perTopic = 8;
    for (int i = 0; i < elements / perTopic; ++i) {
        xml += "<topic id=\"8E1F3C2A-0000-4000-8000-" + QByteArray::number(100000000000LL + i)
               + "\" created=\"2012-05-01T13:45:12.345+10:00\">";
        xml += "<title><rich-text xml:space=\"preserve\"><text-run font-size=\"12\">Topic number "
               + QByteArray::number(i) + "</text-run><text-run><p/></text-run></rich-text></title>";
        xml += "<task-data><priority>3</priority><done>False</done></task-data>";
        xml += "<topic-node-ref/></topic>";
    }
    xml += "</topics></document>";
    return xml;
}

void BM_ParseLargeTree(benchmark::State &state)
{
    const QByteArray xml = generatedDocument(int(state.range(0)));
    for (auto _ : state) {
        auto doc = VLXMLDocument::initWithData(xml, VLXMLNodeOptionsNone, nullptr);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * xml.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParseLargeTree)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseLargeTreeTidy(benchmark::State &state)
{
    const QByteArray xml = generatedDocument(int(state.range(0)));
    for (auto _ : state) {
        auto doc = VLXMLDocument::initWithData(xml, VLXMLDocumentTidyXML, nullptr);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * xml.size());
}
BENCHMARK(BM_ParseLargeTreeTidy)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SerialiseLargeTree(benchmark::State &state)
{
    auto doc = VLXMLDocument::initWithData(generatedDocument(int(state.range(0))), VLXMLNodeOptionsNone, nullptr);
    const VLXMLNodeOptions options = state.range(1) ? VLXMLNodePrettyPrint : VLXMLNodeOptionsNone;
    int64_t bytes = 0;
    for (auto _ : state) {
        const QByteArray out = doc->XMLData(options);
        bytes += out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SerialiseLargeTree)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// Building a tree from new elements, as the model does when it writes values.
void BM_BuildTreeFromNewElements(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        auto doc = VLXMLDocument::document();
        doc->setRootElement(VLXMLElement::initWithName(QStringLiteral("document")));
        auto root = doc->rootElement();
        for (int i = 0; i < count; ++i) {
            auto topic = VLXMLElement::initWithName(QStringLiteral("topic"));
            topic->setAttribute(QStringLiteral("id"), QString::number(i));
            topic->addChild(VLXMLElement::initWithName(QStringLiteral("title"), QStringLiteral("Title")));
            root->addChild(topic);
        }
        benchmark::DoNotOptimize(doc);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count * 2);
}
BENCHMARK(BM_BuildTreeFromNewElements)->Arg(50000)->Unit(benchmark::kMillisecond);

// Child lookup by name among `children` children, the match near the end.
// Held: the found element's handle lives elsewhere (as a model object's
// element does), so the lookup makes nothing.
void BM_ChildLookupByName(benchmark::State &state)
{
    const int children = int(state.range(0));
    const bool held = state.range(1);
    auto parent = VLXMLElement::initWithName(QStringLiteral("topic"));
    for (int i = 0; i < children; ++i)
        parent->addChild(VLXMLElement::initWithName(QStringLiteral("child-%1").arg(i % 64)));
    parent->addChild(VLXMLElement::initWithName(QStringLiteral("task-data")));
    std::shared_ptr<VLXMLElement> keep = held ? parent->firstElementForName(u"task-data") : nullptr;
    const QString name = QStringLiteral("task-data");
    for (auto _ : state) {
        bool more = false;
        auto found = parent->firstElementForName(name, &more);
        benchmark::DoNotOptimize(found.get());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (children + 1));
}
BENCHMARK(BM_ChildLookupByName)->Args({16, 1})->Args({1000, 1})->Args({1000, 0});

void BM_ElementsForName(benchmark::State &state)
{
    auto parent = VLXMLElement::initWithName(QStringLiteral("topics"));
    for (int i = 0; i < state.range(0); ++i)
        parent->addChild(VLXMLElement::initWithName(i % 2 ? QStringLiteral("topic") : QStringLiteral("other")));
    auto all = parent->children(); // handles held, as the model holds its elements
    for (auto _ : state) {
        auto topics = parent->elementsForName(u"topic");
        benchmark::DoNotOptimize(topics.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ElementsForName)->Arg(1000);

// Undoing and redoing the removal of a subtree.
void BM_DetachAndReattachSubtree(benchmark::State &state)
{
    auto doc = VLXMLDocument::initWithData(generatedDocument(10000), VLXMLNodeOptionsNone, nullptr);
    auto topics = doc->rootElement()->firstElementForName(u"topics");
    auto topic = topics->childAtIndex(500)->asElement();
    for (auto _ : state) {
        topic->detach();
        topics->insertChild(topic, 500);
    }
}
BENCHMARK(BM_DetachAndReattachSubtree);

void BM_XPathOverLargeTree(benchmark::State &state)
{
    auto doc = VLXMLDocument::initWithData(generatedDocument(int(state.range(0))), VLXMLNodeOptionsNone, nullptr);
    for (auto _ : state) {
        auto runs = doc->nodesForXPath(QStringLiteral("//rich-text"));
        benchmark::DoNotOptimize(runs.data());
    }
}
BENCHMARK(BM_XPathOverLargeTree)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
