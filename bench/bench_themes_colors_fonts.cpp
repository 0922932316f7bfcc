// Costs of themed colours and fonts: rebuilding a colour set's variation
// table, resolving a reference (a table lookup, done per drawing), the
// attribute text both ways, reading the installed fonts once, and matching a
// `font` element through the fallback search (done once per element read).
#include "document/VLPersistentDocument.h"
#include "platform/VLUndoManager.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDColorSet.h"
#include "styles/VLFontCatalog.h"
#include "styles/VLThemedColor.h"
#include "styles/VLThemedFont.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

// Times the themed colour and font code on small fixed inputs. The colour benchmarks share one set
// of ten base colours, filled anew for each of them, and differ in what they ask of it: a change,
// a reference or the automatic colour. The font benchmarks either read the installed fonts or
// match one parsed element again and again. Inputs are made before each loop, so only the named
// work is timed.
const char *const Colors[] = {"#FF000000", "#FFFFFFFF", "#FF404668", "#FFD5D9F2", "#FF3192D8",
                              "#FF6A80CC", "#FF3FB8C1", "#FFE69940", "#FFDB5077", "#FFF6EC96"};

std::shared_ptr<VLDColorSet> filledSet(VLPersistentDocument &document)
{
    auto set = VLDColorSet::initWithDocument(&document);
    for (const char *text : Colors) {
        VLCalibratedColor color;
        VLCalibratedColor::fromHexARGB(QString::fromLatin1(text), &color);
        set->addBaseColor(color);
    }
    return set;
}

void BM_ColorSetRebuildAfterChange(benchmark::State &state)
{
    VLPersistentDocument document;
    // The loop edits the set in every round, so with undo on, the stack would grow for as long as
    // the benchmark ran.
    document.undoManager()->disableUndoRegistration();
    auto set = filledSet(document);
    VLCalibratedColor last;
    // Must stay equal to the last entry of Colors: the loop takes this colour out and puts it
    // back, so every round starts from the same ten colours.
    VLCalibratedColor::fromHexARGB(QStringLiteral("#FFF6EC96"), &last);
    for (auto _ : state) {
        set->removeBaseColor(last);
        set->addBaseColor(last); // the table of 60 variations is built again
        benchmark::DoNotOptimize(set->themedColorArray().size());
    }
}
BENCHMARK(BM_ColorSetRebuildAfterChange);

void BM_ResolveReference(benchmark::State &state)
{
    VLPersistentDocument document;
    document.undoManager()->disableUndoRegistration();
    auto set = filledSet(document);
    // The reference is made once and given the set on each call, so only resolving it is timed.
    const VLThemedColor color = VLThemedColor::themedColorWithVariation(3, 6, 0.5);
    for (auto _ : state)
        benchmark::DoNotOptimize(color.colorWithColorSet(set.get()));
}
BENCHMARK(BM_ResolveReference);

void BM_ResolveAutomatic(benchmark::State &state)
{
    VLPersistentDocument document;
    document.undoManager()->disableUndoRegistration();
    auto set = filledSet(document);
    const VLThemedColor color = VLThemedColor::automaticColor();
    // This call passes a further colour besides the set. Both stay the same, so every round
    // resolves the same case.
    for (auto _ : state)
        benchmark::DoNotOptimize(color.colorWithColorSet(set.get(), QColor(40, 60, 200)));
}
BENCHMARK(BM_ResolveAutomatic);

void BM_AttributeTextRoundTrip(benchmark::State &state)
{
    const QString texts[] = {QStringLiteral("C4V2AFF"), QStringLiteral("#FF3192D8"), QStringLiteral("Automatic")};
    for (auto _ : state) {
        // One iteration covers all three forms, a set reference, a hex colour and the automatic
        // word, each read and written back. The reported time is for the three together.
        for (const QString &text : texts)
            benchmark::DoNotOptimize(
                VLThemedColor::themedColorFromAttributeRepresentation(text)->attributeRepresentation());
    }
}
BENCHMARK(BM_AttributeTextRoundTrip);

void BM_ReadInstalledFonts(benchmark::State &state)
{
    // Calls installedFonts() and not shared(), which the two matching benchmarks call beforehand
    // to keep the reading out of their times.
    for (auto _ : state)
        benchmark::DoNotOptimize(VLFontCatalog::installedFonts()->faces().size());
}
BENCHMARK(BM_ReadInstalledFonts)->Unit(benchmark::kMillisecond);

void BM_MatchFontElement(benchmark::State &state)
{
    VLFontCatalog::shared(); // read once, outside the timing
    const auto element = VLXMLElement::initWithXMLString(
        QStringLiteral("<font name=\"Notes\" mac-font-family=\"Palatino\" mac-font-name=\"Palatino-Roman\" "
                       "mac-font-face=\"Roman\" mac-font-weight=\"9\"/>"));
    for (auto _ : state)
        benchmark::DoNotOptimize(VLThemedFont::objectWithXMLElement(element));
}
BENCHMARK(BM_MatchFontElement)->Unit(benchmark::kMicrosecond);

void BM_MatchUnknownFontElement(benchmark::State &state)
{
    VLFontCatalog::shared();
    // Falls through every search pass, soundex included.
    const auto element = VLXMLElement::initWithXMLString(
        QStringLiteral("<font mac-font-family=\"Qqqq Zzzz\" mac-font-name=\"QqqqZzzz-Bold\" mac-font-weight=\"9\"/>"));
    // The element is the same in every round, so the cost of a failed search is paid each time
    // unless the matching itself remembers it.
    for (auto _ : state)
        benchmark::DoNotOptimize(VLThemedFont::objectWithXMLElement(element));
}
BENCHMARK(BM_MatchUnknownFontElement)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before any benchmark runs and alive until main() returns, so the font benchmarks always
    // have it.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Initialize() removes the flags it knows from argv. Anything left over is reported and ends
    // the program with 1, so a mistyped flag does not start a long run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
