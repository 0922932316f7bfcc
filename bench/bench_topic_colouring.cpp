// Topic colouring of a 10k-topic map under a rainbow-coloured central topic:
// the commit's bring-up of every colour after a move of the central topic's
// children (each branch recoloured), and the fill-brush comparison that
// decides whether a topic repaints.
#include "document/VLPersistentDocument.h"
#include "layout/VLMFillBrush.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "platform/VLUndoManager.h"

#include <QGuiApplication>
#include <QHash>

#include <benchmark/benchmark.h>

namespace {

// The map view model's side for the benchmark: view models by node.
class BenchMapViewModel : public VLMMapViewModelDelegate
{
public:
    // Gives null for a node that has no view model yet, and for a null node.
    VLMTopicNodeViewModel *topicNodeViewModelForTopicNode(const VLDTopicNode *node) override
    {
        return byNode.value(node);
    }
    // Layout requests and moves are ignored, so that the benchmark measures colour work and no
    // layout.
    void invalidateLayoutForTopicNodeViewModel(VLMTopicNodeViewModel *) override {}
    void topicNodeViewModelMoved(VLMTopicNodeViewModel *) override {}
    QList<FillLayerPtr> getMapBackgroundLayers() override { return layers; }
    QColor automaticColorForFillLayers(const QList<FillLayerPtr> &fill) override
    {
        // Uses the map pointer, so map has to be set before a view model asks for its colours.
        return automaticFillLayerColor(map, fill);
    }
    QColor averageNSColorForFillLayers(const QList<FillLayerPtr> &fill) override { return averageFillLayerColor(fill); }

    VLDMap *map = nullptr;
    // One white layer serves as the background for every topic, whatever the map's own theme says.
    QList<FillLayerPtr> layers{VLMFillLayer::initWithColor(Qt::white, 1, 1)};
    // Plain pointers for lookup only; the list below owns the view models and must keep them for
    // as long as this table is used.
    QHash<const VLDTopicNode *, VLMTopicNodeViewModel *> byNode;
    QList<std::shared_ptr<VLMTopicNodeViewModel>> all;
};

struct BenchColouredMap
{
    // Owns the map that mapViewModel points to without owning it, so the two are kept together.
    std::shared_ptr<VLPersistentDocument> document;
    BenchMapViewModel mapViewModel;
};

// Ten children a topic; the central topic colours its branches with a rainbow.
BenchColouredMap &colouredMap()
{
    // Built at the first call and then shared by both benchmarks. It is never freed, so no
    // document or view model is taken apart at process exit.
    static BenchColouredMap *coloured = [] {
        auto *result = new BenchColouredMap;
        result->document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
        result->document->undoManager()->disableUndoRegistration();
        VLDMap *map = result->document->vellumarDocument()->selectedMap();
        result->mapViewModel.map = map;
        QList<std::shared_ptr<VLDTopicNode>> nodes{map->rootTopicNode()};
        for (int i = 1; i < 10000; ++i) {
            const auto node = VLDTopicNode::initWithDocument(result->document.get());
            node->setTopicNodeType(VLDTopicNode::TopicType);
            // Integer division gives the parent: topics 1 to 10 become the central topic's
            // branches, 11 to 20 go under topic 1, and 9999 under 999.
            nodes.at((i - 1) / 10)->addChild(node);
            nodes.append(node);
        }
        const auto central = nodes.first()->view();
        central->setChildrenColoringMode(1);
        central->setChildrenRainbowSaturation(0.8);
        central->setChildrenRainbowBrightness(0.9);
        for (const auto &node : nodes) {
            // Parents come before their children in the list, so the parent's view model is
            // already in the table. The central topic has no parent and gets null, which the check
            // below allows for.
            VLMTopicNodeViewModel *parent = result->mapViewModel.byNode.value(node->parent().get());
            auto viewModel = VLMTopicNodeViewModel::initWithMapViewModel(&result->mapViewModel, node, parent);
            if (parent)
                parent->appendChildViewModel(viewModel);
            result->mapViewModel.byNode.insert(node.get(), viewModel.get());
            result->mapViewModel.all.append(viewModel);
        }
        return result;
    }();
    return *coloured;
}

// Every colour invalidated, then brought up to date from the root down.
void BM_UpdateAllColours(benchmark::State &state)
{
    BenchColouredMap &map = colouredMap();
    for (auto _ : state) {
        // Everything is invalidated before anything is updated, so no topic can reuse a colour
        // from the round before.
        for (const auto &viewModel : map.mapViewModel.all)
            viewModel->invalidateColors();
        // The list runs from parents to children, so a topic's ancestors are up to date when its
        // own turn comes.
        for (const auto &viewModel : map.mapViewModel.all)
            viewModel->updateColors();
        // Topic 9999 is a leaf four levels down (9999, 999, 99, 9, 0), so its brush comes at the
        // end of the whole pass.
        benchmark::DoNotOptimize(map.mapViewModel.all.last()->fillBrush());
    }
    state.SetItemsProcessed(state.iterations() * map.mapViewModel.all.size());
}
BENCHMARK(BM_UpdateAllColours)->Unit(benchmark::kMillisecond);

void BM_CompareGradientBrushes(benchmark::State &state)
{
    BenchColouredMap &map = colouredMap();
    const auto colorSet = map.mapViewModel.map->derivedColorSet();
    VLMFillBrush::FillValues values;
    values.fillMode = 2;
    // Four stops at 0, 1/3, 2/3 and 1, with hues 0, 60, 120 and 180. Dividing by 3.0 keeps the
    // positions from being cut to whole numbers.
    for (int i = 0; i < 4; ++i)
        values.advancedGradientColors.append({i / 3.0, QVariant::fromValue(QColor::fromHsv(i * 60, 200, 200))});
    // Two separate brushes with equal values, so the comparison finds no differing stop that would
    // let it finish early.
    const auto a = VLMFillBrush::fillBrushWithValues(values, colorSet);
    const auto b = VLMFillBrush::fillBrushWithValues(values, colorSet);
    for (auto _ : state)
        benchmark::DoNotOptimize(a->isEqualToFillBrush(b.get()));
}
BENCHMARK(BM_CompareGradientBrushes);

} // namespace

int main(int argc, char **argv)
{
    // A platform already chosen in the environment is kept; only an empty setting falls back to
    // offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created before the benchmarks run, because the shared map is built inside the first one that
    // asks for it.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
