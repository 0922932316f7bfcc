// Find across a document of 10,000 topics with notes: the find panel's
// search, the window's Find Next going once round the map without a match,
// and the shared matcher against a plain case-insensitive indexOf over the
// same texts (the floor, measured in the same run).
#include "BenchMain.h"
#include "LargeMapBenchSupport.h"

#include "app/VLFindAndReplaceController.h"
#include "app/VLFindResultsModel.h"
#include "model/VLDTopic.h"
#include "platform/VLFindPasteboard.h"
#include "window/VLFindMatcher.h"
#include "window/VLMainWindowController.h"

#include <QLineEdit>

namespace {

constexpr int Topics = 10000;

struct FindFixture
{
    std::shared_ptr<VLPersistentDocument> document = documentOfTopics(Topics);
    QStringList texts;

    FindFixture()
    {
        for (const auto &node : document->vellumarDocument()->maps().first()->rootTopicNode()->selfAndAllSubtopics()) {
            node->topic()->setPlainTextTopicNotes(
                QStringLiteral("Notes of topic %1: the quick brown fox jumps over the lazy dog, twice over.")
                    .arg(texts.size()));
            texts << node->topic()->plainTextTitle() << node->topic()->plainTextTopicNotes();
        }
    }
};

FindFixture &fixture()
{
    static FindFixture made;
    return made;
}

// The panel's search of the whole document and its results tree; "Topic 12"
// matches 111 titles, "zebra" nothing.
void BM_FindAcrossDocument(benchmark::State &state, const char *needle)
{
    FindFixture &f = fixture();
    VLFindAndReplaceController *panel = VLFindAndReplaceController::sharedFindAndReplaceController();
    panel->findPanel();
    panel->findTextField()->setText(QString::fromLatin1(needle));
    qsizetype found = 0;
    for (auto _ : state) {
        panel->findResultsInDocument(f.document->vellumarDocument());
        panel->resultsModel()->setGroups(VLFindResultsModel::groupedResults(panel->matchingResults()));
        found = panel->matchingResults().size();
        panel->windowClosing();
    }
    state.counters["matches"] = double(found);
    state.counters["aim_ms"] = 200;
}
BENCHMARK_CAPTURE(BM_FindAcrossDocument, someMatches, "Topic 12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindAcrossDocument, noMatch, "zebra")->Unit(benchmark::kMillisecond);

// Find Next from the root going once round the map and finding nothing.
void BM_FindNextWrapsWithoutMatch(benchmark::State &state)
{
    FindFixture &f = fixture();
    auto window = std::make_shared<VLMainWindowController>(f.document.get());
    window->setVellumarDocument(f.document->vellumarDocument());
    VLFindPasteboard::setFindString(QStringLiteral("zebra"));
    bool shown = true;
    for (auto _ : state)
        shown = window->findInDirection(true);
    if (shown)
        state.SkipWithError("a match where none should be");
    state.counters["aim_ms"] = 100;
    window->prepareForRemoval();
}
BENCHMARK(BM_FindNextWrapsWithoutMatch)->Unit(benchmark::kMillisecond);

// The matcher over every title and note, and the floor: indexOf alone.
void BM_MatcherOverTexts(benchmark::State &state)
{
    const QStringList &texts = fixture().texts;
    const QString needle = QStringLiteral("lazy");
    qsizetype count = 0;
    for (auto _ : state) {
        count = 0;
        for (const QString &text : texts)
            count += VLFindMatcher::matchRanges(needle, text, {}).size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = double(count);
}
BENCHMARK(BM_MatcherOverTexts)->Unit(benchmark::kMicrosecond);

void BM_IndexOfFloorOverTexts(benchmark::State &state)
{
    const QStringList &texts = fixture().texts;
    const QString needle = QStringLiteral("lazy");
    qsizetype count = 0;
    for (auto _ : state) {
        count = 0;
        for (const QString &text : texts) {
            for (qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(needle, at + needle.size(), Qt::CaseInsensitive))
                ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = double(count);
}
BENCHMARK(BM_IndexOfFloorOverTexts)->Unit(benchmark::kMicrosecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
