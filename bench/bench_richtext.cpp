// Rich text at map scale: the titles and notes of a 10k-topic map (20k
// `rich-text` elements of one to five runs, some with links, line breaks
// and paragraphs) read into text storages and written back, each way on its
// own and both together, beside the floor of extracting their plain text.
#include "document/VLPersistentDocument.h"
#include "foundation/VLXML.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "richtext/VLTextStorage.h"
#include "styles/VLDColorSet.h"
#include "styles/VLDFontSet.h"

#include <QList>

#include "BenchMain.h"
#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kTopics = 10000;

// Titles have one to three runs: topic 1 has only the plain one, topic 3 adds the bold run, topic
// 7 the two-line run, topic 21 both. The attribute spelling matters, since the round trip below
// expects each element to be written back equal to this one.
QString titleXML(int i)
{
    QString runs = QStringLiteral("<text-run xml:space=\"preserve\">Topic %1 </text-run>").arg(i);
    if (i % 3 == 0)
        runs += QStringLiteral("<text-run xml:space=\"preserve\" bold=\"True\" font-color=\"C4V1AFF\">bold</text-run>");
    if (i % 7 == 0)
        runs += QStringLiteral("<text-run xml:space=\"preserve\" font-size=\"18.00\" italic=\"True\"> big<br/>second "
                               "line</text-run>");
    return QStringLiteral("<rich-text xml:space=\"preserve\">") + runs + QStringLiteral("</rich-text>");
}

// Five runs, one of them inside the hyperlink. A single arg call is enough, because QString::arg
// replaces every %1, here in the sentence and in the link address.
QString notesXML(int i)
{
    return QStringLiteral("<rich-text xml:space=\"preserve\"><text-run xml:space=\"preserve\">Notes of topic %1, a "
                          "sentence or two of plain text.<p/>See </text-run><hyperlink url=\"https://example.org/"
                          "%1\"><text-run xml:space=\"preserve\">the page</text-run></hyperlink><text-run "
                          "xml:space=\"preserve\"> and </text-run><text-run xml:space=\"preserve\" "
                          "underline-style=\"Single\" font-theme-name=\"Notes\">this</text-run><text-run "
                          "xml:space=\"preserve\">.<p/></text-run></rich-text>")
        .arg(i);
}

// The parsed elements, and the node, colours and fonts each storage is set up with. The document
// is declared first, so it exists before the constructor body uses it and is destroyed after the
// other members.
struct Fixture
{
    std::shared_ptr<VLPersistentDocument> document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    std::shared_ptr<VLDTopicNode> node;
    std::shared_ptr<VLDColorSet> colors;
    std::shared_ptr<VLDFontSet> fonts;
    std::vector<std::shared_ptr<VLXMLElement>> elements;

    Fixture()
    {
        document->undoManager()->disableUndoRegistration();
        node = document->vellumarDocument()->selectedMap()->rootTopicNode();
        // Derived once from the root topic and reused for every element, so the timed loops do not
        // include deriving them.
        colors = VLTextStorage::derivedColorSetForNode(node.get());
        fonts = VLTextStorage::derivedFontSetForNode(node.get());
        // A map whose theme has no font set would log its absence at every
        // reading; the application's maps always have one.
        if (!fonts)
            fonts = VLDFontSet::initWithDocument(document.get());
        // Gives 20000 elements: topic i has its title at index 2i and its notes at 2i + 1. The XML
        // strings are parsed here, outside the timed loops.
        for (int i = 0; i < kTopics; ++i) {
            elements.push_back(VLXMLElement::initWithXMLString(titleXML(i)));
            elements.push_back(VLXMLElement::initWithXMLString(notesXML(i)));
        }
    }

    void prepare(VLTextStorage &storage) const
    {
        storage.setTopicNode(node);
        storage.setColorSet(colors);
        storage.setFontSet(fonts);
        storage.setBaseAttributes(QVariantMap());
    }
};

Fixture &fixture()
{
    // Built at the first call, which each benchmark makes ahead of its timed loop, then kept, so a
    // benchmark can run alone and the elements are still parsed only once.
    static Fixture shared;
    return shared;
}

// The floor: the plain text of every element.
void BM_PlainTextFloor(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        qsizetype characters = 0;
        for (const auto &element : f.elements)
            characters += VLXML::extractStringFromRichTextElement(element).size();
        benchmark::DoNotOptimize(characters);
    }
}
BENCHMARK(BM_PlainTextFloor)->Unit(benchmark::kMillisecond);

void BM_ReadTitlesAndNotes(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        for (const auto &element : f.elements) {
            // A new storage for each element, so its construction, set-up and release count in the
            // time.
            VLTextStorage storage;
            f.prepare(storage);
            storage.regenerateFromXMLElement(element);
            benchmark::DoNotOptimize(storage.length());
            storage.stopObserving();
        }
    }
}
BENCHMARK(BM_ReadTitlesAndNotes)->Unit(benchmark::kMillisecond);

void BM_WriteTitlesAndNotes(benchmark::State &state)
{
    Fixture &f = fixture();
    // The reading is done here, untimed, and all 20000 storages stay alive for the writing loop.
    // Held by pointer, they keep their addresses while the vector grows.
    std::vector<std::unique_ptr<VLTextStorage>> storages;
    for (const auto &element : f.elements) {
        auto storage = std::make_unique<VLTextStorage>();
        f.prepare(*storage);
        storage->regenerateFromXMLElement(element);
        storages.push_back(std::move(storage));
    }
    for (auto _ : state) {
        for (const auto &storage : storages)
            benchmark::DoNotOptimize(storage->convertToXMLElement());
    }
    // Done after the loop, so unlike in the reading benchmark this is not timed.
    for (const auto &storage : storages)
        storage->stopObserving();
}
BENCHMARK(BM_WriteTitlesAndNotes)->Unit(benchmark::kMillisecond);

// Both ways, as an editor does it: read, write back, and check the result.
void BM_RoundTripTitlesAndNotes(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        int unchanged = 0;
        for (const auto &element : f.elements) {
            VLTextStorage storage;
            f.prepare(storage);
            storage.regenerateFromXMLElement(element);
            // The comparison is part of the measured time, so the result covers more than reading
            // plus writing.
            unchanged += storage.convertToXMLElement()->isEqual(*element) ? 1 : 0;
            storage.stopObserving();
        }
        // The count starts again with each pass and must reach 20000; one differing element turns
        // the result into an error.
        if (unchanged != int(f.elements.size()))
            state.SkipWithError("an element did not write back unchanged");
    }
}
BENCHMARK(BM_RoundTripTitlesAndNotes)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
