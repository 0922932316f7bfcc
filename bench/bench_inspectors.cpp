// The inspector bindings over a large selection: 1,000 selected topics and
// 20 number fields bound to filtered keys of their view records.
//
//   BM_InspectSelection  a selection change: the tab's content set anew and
//                        every field re-read (one pass of the event loop);
//   BM_WriteToAll        one value written through a filtered key to every
//                        record, the change notices delivered and every
//                        field re-read.
//
//   BM_FillRecolour      the fill tab's solid colour action on every record;
//   BM_FillRevert        the fill tab's revert of every record (each holding
//                        a colour, a mode and a glossy flag of its own).
//
// The aim is under 50 ms for the first two, under 100 ms for the fill tab's
// two (before any canvas repaints).  Each edited record announces its own
// change, so a write gives one notice per record and key; the fields gather
// their re-reads into one per pass, which keeps a write linear in the number
// of records.
#include "BenchMain.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLFillInspector.h"
#include "inspectors/VLFilteredMutableDictionaryHolder.h"
#include "inspectors/VLInspector.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLSubsetArrayController.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "styles/VLThemedColor.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

const QStringList kKeys{
    QStringLiteral("childrenConnectionType_unique_gen"), QStringLiteral("strokeWidth_unique_gen"),
    QStringLiteral("shadowRadius_unique_gen"),           QStringLiteral("shadowXOffset_unique_gen"),
    QStringLiteral("shadowYOffset_unique_gen"),          QStringLiteral("reflectionHeight_lastValue_gen"),
    QStringLiteral("reflectionOffset_lastValue_gen"),    QStringLiteral("reflectionOpacity_lastValue_gen"),
    QStringLiteral("shapeType_unique_gen"),              QStringLiteral("shapeCornerAmount_unique_gen"),
    QStringLiteral("cloudSeedIndex_unique_gen"),         QStringLiteral("lineStartTerminator_unique_gen"),
    QStringLiteral("lineEndTerminator_unique_gen"),      QStringLiteral("lineStartTerminatorScale_unique_gen"),
    QStringLiteral("lineEndTerminatorScale_unique_gen"), QStringLiteral("basicGradientAngle_unique_gen"),
    QStringLiteral("drawsShadow_tsBoolean_gen"),         QStringLiteral("drawsFill_tsBoolean_gen"),
    QStringLiteral("drawsStroke_tsBoolean_gen"),         QStringLiteral("drawsReflection_tsBoolean_gen")};

// A tab of 20 number fields, one per key.
class BenchTab : public VLInspector
{
public:
    BenchTab()
        : VLInspector({{QStringLiteral("class"), QStringLiteral("BenchTab")}})
    {
    }

protected:
    QWidget *loadInterface() override
    {
        auto *view = new QWidget;
        for (const QString &key : kKeys)
            makeNumberField(key, std::nullopt, std::nullopt, 2, view);
        return view;
    }
};

struct LargeSelection
{
    VLPersistentDocument document;
    std::shared_ptr<VLDDocument> root = VLDDocument::initWithDocument(&document);
    QList<std::shared_ptr<VLObject>> topics;
    QList<std::shared_ptr<VLObject>> fewTopics;
    BenchTab tab;

    LargeSelection()
    {
        const auto central = root->maps().first()->rootTopicNode();
        for (int i = 0; i < 1000; ++i) {
            const auto node = central->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Topic"));
            topics << node;
            if (i < 2)
                fewTopics << node;
        }
        tab.inspectorView();
        document.undoManager()->removeAllActions();
        QCoreApplication::processEvents();
    }
};

LargeSelection &largeSelection()
{
    static LargeSelection *selection = new LargeSelection;
    return *selection;
}

void BM_InspectSelection(benchmark::State &state)
{
    LargeSelection &s = largeSelection();
    for (auto _ : state) {
        s.tab.inspectObjects(s.fewTopics);
        QCoreApplication::processEvents();
        s.tab.inspectObjects(s.topics);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_InspectSelection)->Unit(benchmark::kMillisecond);

void BM_WriteToAll(benchmark::State &state)
{
    LargeSelection &s = largeSelection();
    s.tab.inspectObjects(s.topics);
    QCoreApplication::processEvents();
    VLFilteredMutableDictionaryHolder *holder = s.tab.boundInspectedObjectsController()->filteredContentData();
    int type = 1;
    for (auto _ : state) {
        type = type % 5 + 1;
        holder->setValueForKey(type, QStringLiteral("childrenConnectionType_unique_gen"));
        QCoreApplication::processEvents();
        state.PauseTiming();
        s.document.undoManager()->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WriteToAll)->Unit(benchmark::kMillisecond);

VLFillInspector &fillTab()
{
    static VLFillInspector *tab = [] {
        auto *made = new VLFillInspector({{QStringLiteral("class"), QStringLiteral("VLFillInspector")}});
        made->inspectorView();
        return made;
    }();
    return *tab;
}

void BM_FillRecolour(benchmark::State &state)
{
    LargeSelection &s = largeSelection();
    VLFillInspector &tab = fillTab();
    tab.inspectObjects(s.topics);
    QCoreApplication::processEvents();
    int index = 0;
    for (auto _ : state) {
        index = (index + 1) % 10;
        tab.updateSolidFillColor(QVariant::fromValue(VLThemedColor::themedColorWithVariation(1, index)));
        QCoreApplication::processEvents();
        state.PauseTiming();
        s.document.undoManager()->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillRecolour)->Unit(benchmark::kMillisecond);

void BM_FillRevert(benchmark::State &state)
{
    LargeSelection &s = largeSelection();
    VLFillInspector &tab = fillTab();
    tab.inspectObjects(s.topics);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto &object : s.topics) {
            const auto view = static_cast<VLDTopicNode *>(object.get())->view();
            view->setSolidFillColor(VLThemedColor::themedColorWithVariation(2, 3));
            view->setFillMode(1);
            view->setDrawsGlassyEffect(true);
        }
        QCoreApplication::processEvents();
        s.document.undoManager()->removeAllActions();
        state.ResumeTiming();
        tab.revertToDefaultFill();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FillRevert)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
