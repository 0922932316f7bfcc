// Spelling on the canvas: Find Next going once round a map of 10,000 topics
// without a misspelling (titles, notes and scripts of every topic checked),
// against the floor of Hunspell checking the same words alone, measured in
// the same run.  Aim: the walk within 1.5 times the floor.
#include "BenchMain.h"
#include "LargeMapBenchSupport.h"

#include "canvas/VLSCanvasView.h"
#include "model/VLDTopic.h"
#include "platform/VLSpellCheckerService.h"
#include "window/VLCanvasSpelling.h"

#include <QDir>
#include <QFile>
#include <QTextBoundaryFinder>

#include <hunspell.hxx>

namespace {

constexpr int Topics = 10000;

struct SpellingFixture
{
    std::shared_ptr<VLPersistentDocument> document = documentOfTopics(Topics);
    std::unique_ptr<VLSCanvasView> canvas = std::make_unique<VLSCanvasView>();
    VLCanvasSpelling *spelling = nullptr;
    QStringList words;

    SpellingFixture()
    {
        const auto map = document->vellumarDocument()->maps().first();
        int index = 0;
        for (const auto &node : map->rootTopicNode()->selfAndAllSubtopics()) {
            node->topic()->setPlainTextTitle(QStringLiteral("Topic %1 of the plan").arg(index++));
            node->topic()->setPlainTextTopicNotes(QStringLiteral("The quick brown fox jumps over the lazy dog."));
            for (const QString &text : {node->topic()->plainTextTitle(), node->topic()->plainTextTopicNotes()}) {
                QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
                int start = 0;
                for (int end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
                    if (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) {
                        const QString word = text.mid(start, end - start);
                        if (std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); }))
                            words << word;
                    }
                    start = end;
                }
            }
        }
        canvas->setMap(map, true);
        auto responder = std::make_unique<VLCanvasSpelling>(canvas.get(), nullptr);
        spelling = responder.get();
        canvas->setSpellingResponder(std::move(responder));
    }
};

// Made once and left for the process's end: its canvas is a widget, which
// must not be taken apart after the application object.
SpellingFixture &fixture()
{
    static SpellingFixture *made = new SpellingFixture;
    return *made;
}

// Find Next from the root round the whole map, finding nothing.
void BM_CheckSpellingRoundTheMap(benchmark::State &state)
{
    SpellingFixture &f = fixture();
    if (!VLSpellCheckerService::sharedSpellChecker().isAvailable()) {
        state.SkipWithError("no spelling dictionary installed");
        return;
    }
    for (auto _ : state) {
        f.spelling->checkSpelling();
        if (f.spelling->misspellingInfo()) {
            state.SkipWithError("a misspelling where none should be");
            break;
        }
    }
    state.counters["words"] = double(f.words.size());
}
BENCHMARK(BM_CheckSpellingRoundTheMap)->Unit(benchmark::kMillisecond);

// The floor: the same words, already split, given to Hunspell one by one.
void BM_HunspellFloorOverTheWords(benchmark::State &state)
{
    SpellingFixture &f = fixture();
    VLSpellCheckerService &checker = VLSpellCheckerService::sharedSpellChecker();
    const QString language = checker.language();
    QString aff;
    QString dic;
    for (const QString &path : checker.dictionarySearchPaths()) {
        const QDir folder(path);
        if (QFile::exists(folder.filePath(language + ".aff")) && QFile::exists(folder.filePath(language + ".dic"))) {
            aff = folder.filePath(language + ".aff");
            dic = folder.filePath(language + ".dic");
            break;
        }
    }
    if (aff.isEmpty()) {
        state.SkipWithError("no spelling dictionary installed");
        return;
    }
    Hunspell hunspell(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData());
    std::vector<std::string> encoded;
    for (const QString &word : f.words)
        encoded.push_back(word.toStdString());
    for (auto _ : state) {
        int wrong = 0;
        for (const std::string &word : encoded)
            wrong += hunspell.spell(word) ? 0 : 1;
        benchmark::DoNotOptimize(wrong);
    }
    state.counters["words"] = double(encoded.size());
}
BENCHMARK(BM_HunspellFloorOverTheWords)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
