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
//   BM_TextRefresh       the text tab's refresh over the titles of 1,000
//                        topics of five runs each (every run walked and
//                        shown);
//   BM_TextUnderline     the text tab's underline style over those titles,
//                        each title written back to its topic, as one undo
//                        step, then the refresh;
//   BM_TextUnderlineInWindow  the same on 1,000 topics shown in a window's
//                        canvas, the titles the storages of its visuals.
//
// The aim is under 50 ms for the first two, under 100 ms for the fill tab's
// two (before any canvas repaints), under 30 ms for the text tab's refresh
// and 150 ms for its underline change.  The text benchmarks write a title
// back the way a topic's text part does (the storage's edit signal), with
// no canvas.  Each edited record announces its own
// change, so a write gives one notice per record and key; the fields gather
// their re-reads into one per pass, which keeps a write linear in the number
// of records.
#include "BenchMain.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLVTopicNodeVisual.h"
#include "document/VLPersistentDocument.h"
#include "inspectors/VLBinding.h"
#include "inspectors/VLFillInspector.h"
#include "inspectors/VLFilteredMutableDictionaryHolder.h"
#include "inspectors/VLInspector.h"
#include "inspectors/VLNumberField.h"
#include "inspectors/VLSubsetArrayController.h"
#include "inspectors/VLTextInspector.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"
#include "richtext/VLTextStorage.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "styles/VLThemedColor.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

const QStringList kKeys{QStringLiteral("childrenConnectionType_unique_gen"),
                        QStringLiteral("strokeWidth_unique_gen"),
                        QStringLiteral("shadowRadius_unique_gen"),
                        QStringLiteral("shadowXOffset_unique_gen"),
                        QStringLiteral("shadowYOffset_unique_gen"),
                        QStringLiteral("reflectionHeight_lastValue_gen"),
                        QStringLiteral("reflectionOffset_lastValue_gen"),
                        QStringLiteral("reflectionOpacity_lastValue_gen"),
                        QStringLiteral("shapeType_unique_gen"),
                        QStringLiteral("shapeCornerAmount_unique_gen"),
                        QStringLiteral("cloudSeedIndex_unique_gen"),
                        QStringLiteral("lineStartTerminator_unique_gen"),
                        QStringLiteral("lineEndTerminator_unique_gen"),
                        QStringLiteral("lineStartTerminatorScale_unique_gen"),
                        QStringLiteral("lineEndTerminatorScale_unique_gen"),
                        QStringLiteral("basicGradientAngle_unique_gen"),
                        QStringLiteral("drawsShadow_tsBoolean_gen"),
                        QStringLiteral("drawsFill_tsBoolean_gen"),
                        QStringLiteral("drawsStroke_tsBoolean_gen"),
                        QStringLiteral("drawsReflection_tsBoolean_gen")};

// A tab of 20 number fields, one per key.
class BenchTab : public VLInspector
{
public:
    BenchTab() : VLInspector({{QStringLiteral("class"), QStringLiteral("BenchTab")}}) {}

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

// The titles of the 1,000 topics as storages of five runs each, written
// back to their topics after every edit.
struct TitleStorages
{
    std::vector<std::unique_ptr<VLTextStorage>> storages;
    VLTextInspector::EditTargets targets;
    VLTextInspector tab{QVariantMap{{QStringLiteral("class"), QStringLiteral("VLTextInspector")}}};

    explicit TitleStorages(LargeSelection &s)
    {
        namespace A = VLTextAttribute;
        const QColor colours[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::magenta, Qt::black};
        for (const auto &object : s.topics) {
            const auto node = std::static_pointer_cast<VLDTopicNode>(object);
            node->topic()->setPlainTextTitle(QStringLiteral("Quarterly plan for the team"));
            auto storage = std::make_unique<VLTextStorage>();
            storage->setTopicNode(node);
            storage->setBaseAttributes(node->view()->topicTextStyleDictionary());
            storage->regenerateFromXMLElement(node->topic()->richTextElement());
            for (int run = 0; run < 5; ++run)
                storage->setThemedColor(*VLThemedColor::themedColorForColor(colours[run]), {run * 5, 5});
            VLTextStorage *raw = storage.get();
            QObject::connect(raw, &VLTextStorage::didProcessEditing, raw, [raw, node](int, int, int, int) {
                if (!raw->processingInternalUpdates())
                    node->topic()->setRichTextElement(raw->convertToXMLElement());
            });
            node->topic()->setRichTextElement(raw->convertToXMLElement());
            targets.targets.append({raw, {0, raw->length()}});
            storages.push_back(std::move(storage));
        }
        targets.focus = VLTextInspector::Focus::Canvas;
        tab.inspectorView();
        s.document.undoManager()->removeAllActions();
        QCoreApplication::processEvents();
    }
};

TitleStorages &titleStorages()
{
    static TitleStorages *titles = new TitleStorages(largeSelection());
    return *titles;
}

void BM_TextRefresh(benchmark::State &state)
{
    TitleStorages &t = titleStorages();
    for (auto _ : state)
        t.tab.updateFromAttributeDictionaryArray(VLTextInspector::attributeRuns(t.targets.targets));
    state.counters["runs"] = double(VLTextInspector::attributeRuns(t.targets.targets).size());
}
BENCHMARK(BM_TextRefresh)->Unit(benchmark::kMillisecond);

void BM_TextUnderline(benchmark::State &state)
{
    LargeSelection &s = largeSelection();
    TitleStorages &t = titleStorages();
    int style = VLTextInspector::SingleLine;
    for (auto _ : state) {
        style = style == VLTextInspector::SingleLine ? VLTextInspector::DoubleLine : VLTextInspector::SingleLine;
        t.tab.applyToTargets(
            t.targets,
            [style](VLTextStorage &storage, const VLRange &range) {
                VLTextInspector::setLineStyle(storage, range, true, style);
            },
            false);
        t.tab.updateFromAttributeDictionaryArray(VLTextInspector::attributeRuns(t.targets.targets));
        QCoreApplication::processEvents();
        state.PauseTiming();
        state.counters["undoSteps"] = double(s.document.undoManager()->undoCount());
        s.document.undoManager()->removeAllActions();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TextUnderline)->Unit(benchmark::kMillisecond);

// The same change on the real pieces: 1,000 topics of a map shown in its
// window, their titles the storages of the canvas's topic visuals (written
// back by the visuals' own text parts), the canvas told of every change.
struct TitlesInWindow
{
    std::shared_ptr<VLPersistentDocument> document;
    std::shared_ptr<VLMainWindowController> controller;
    VLTextInspector::EditTargets targets;
    VLTextInspector tab{QVariantMap{{QStringLiteral("class"), QStringLiteral("VLTextInspector")}}};

    TitlesInWindow()
    {
        VLMTopicShapeModelBase::installShapeModelMaker();
        document = VLPersistentDocument::initWithType(QStringLiteral("vl5"), nullptr,
                                                      VLPersistentDocument::InteractiveDocumentType);
        VLDMap *map = document->vellumarDocument()->selectedMap();
        // A hundred branches of ten, as a laid-out map holds them.
        QList<VLDTopicNode *> nodes;
        for (int i = 0; i < 100; ++i) {
            const auto branch =
                map->rootTopicNode()->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Branch %1").arg(i));
            for (int j = 0; j < 10; ++j)
                nodes << branch
                             ->createChildOfType(VLDTopicNode::TopicType, QStringLiteral("Quarterly plan for the team"))
                             .get();
        }
        controller = std::make_shared<VLMainWindowController>(document.get());
        controller->showWindow();
        settle();
        const QColor colours[] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::magenta, Qt::black};
        VLCanvasViewController *canvas = controller->selectedMapViewController();
        for (VLDTopicNode *node : nodes) {
            VLVTopicNodeVisual *visual = canvas ? canvas->visualForTopicNode(node) : nullptr;
            VLTextStorage *storage = visual ? visual->textStorage() : nullptr;
            if (!storage || storage->length() < 25)
                continue;
            for (int run = 0; run < 5; ++run)
                storage->setThemedColor(*VLThemedColor::themedColorForColor(colours[run]), {run * 5, 5});
            targets.targets.append({storage, {0, storage->length()}});
        }
        map->addTopicNodesToSelection(nodes);
        targets.focus = VLTextInspector::Focus::Canvas;
        tab.inspectorView();
        settle();
        document->undoManager()->removeAllActions();
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

void BM_TextUnderlineInWindow(benchmark::State &state)
{
    static TitlesInWindow *opened = new TitlesInWindow;
    if (opened->targets.targets.size() != 1000) {
        state.SkipWithError("the canvas did not show the 1,000 titles");
        return;
    }
    int style = VLTextInspector::SingleLine;
    double changeNs = 0;
    for (auto _ : state) {
        style = style == VLTextInspector::SingleLine ? VLTextInspector::DoubleLine : VLTextInspector::SingleLine;
        QElapsedTimer change;
        change.start();
        opened->tab.applyToTargets(
            opened->targets,
            [style](VLTextStorage &storage, const VLRange &range) {
                VLTextInspector::setLineStyle(storage, range, true, style);
            },
            false);
        opened->tab.updateFromAttributeDictionaryArray(VLTextInspector::attributeRuns(opened->targets.targets));
        changeNs += double(change.nsecsElapsed());
        // The event's end: the undo group closes and the canvas repaints.
        QCoreApplication::processEvents();
        state.PauseTiming();
        state.counters["undoSteps"] = double(opened->document->undoManager()->undoCount());
        opened->document->undoManager()->removeAllActions();
        TitlesInWindow::settle();
        state.ResumeTiming();
    }
    state.counters["titles"] = double(opened->targets.targets.size());
    state.counters["change_ms"] = changeNs / 1e6 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["aim_ms"] = 150;
}
BENCHMARK(BM_TextUnderlineInWindow)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
