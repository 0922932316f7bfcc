// The automatic layout on generated maps: full passes at 1k, 10k and 100k
// topics (every record invalid, children placed before parents, then canvas
// positions), and the pass after one insertion into a laid-out 10k map (the
// new topic and its ancestors are placed again; every other subtree brings
// its outline from the previous pass).  Snapshot and commit are not timed
// here: they belong to the pass owner.
#include "foundation/VLMAxisLayoutSettings.h"
#include "foundation/VLPolygon.h"
#include "layout/VLMAxisLayoutStrategy.h"
#include "layout/VLMLayoutData.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

VLMLayoutData::Ptr benchTopic(const QString &id, QSizeF size, double angle, bool second)
{
    auto record = VLMLayoutData::create(id);
    const VLMAxisLayoutSettings own(angle);
    record->setIsInSecondLayoutGroup(second);
    record->setAxisLayoutSettings(own, VLMAxisLayoutSettings(std::fmod(angle + 180, 360)), own);
    const QRectF rect(QPointF(), size);
    const QPointF unit = own.anchorPoint();
    record->setShapeGeometry(rect, rect, QPointF(unit.x() * size.width(), unit.y() * size.height()), rect.center());
    record->setConnectionPoints({QPointF(size.width() / 2, 0), QPointF(size.width(), size.height() / 2),
                                 QPointF(size.width() / 2, size.height()), QPointF(0, size.height() / 2), rect.center(),
                                 rect.center()});
    record->setPrimaryContent({VLPolygon::polygonWithRect(rect)});
    return record;
}

QSizeF benchSize(int i)
{
    const unsigned h = static_cast<unsigned>(i) * 2654435761u;
    return QSizeF(60 + (h % 100), 20 + ((h >> 8) % 31));
}

// Fan-out 5, breadth first, like the generated map files; radial root.
VLMLayoutData::Ptr benchMap(int count, QList<VLMLayoutData *> *all = nullptr)
{
    struct Item
    {
        VLMLayoutData::Ptr record;
        double angle;
    };
    auto root = benchTopic(QStringLiteral("t0"), QSizeF(160, 60), 0, false);
    root->setLayoutMode(1);
    root->setViewChildrenOffset(60);
    QList<Item> queue{{root, 0}};
    int made = 1;
    for (qsizetype head = 0; head < queue.size() && made < count; ++head) {
        const Item parent = queue[head];
        const int kids = std::min(head == 0 ? 8 : 5, count - made);
        for (int k = 0; k < kids; ++k) {
            const bool second = head == 0 && k >= 4;
            const double angle = second ? 180 : parent.angle;
            auto child = benchTopic(QStringLiteral("t%1").arg(made), benchSize(made), angle, second);
            parent.record->appendChildLayoutData(child);
            queue.append({child, angle});
            ++made;
        }
    }
    if (all) {
        for (const Item &item : queue)
            all->append(item.record.get());
    }
    return root;
}

void BM_FullPass(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto root = benchMap(count);
        state.ResumeTiming();
        VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
        VLMAxisLayoutStrategy::finishLayout(root.get());
        benchmark::DoNotOptimize(root->contentPolygons().size());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    state.counters["topics"] = count;
}
BENCHMARK(BM_FullPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PassAfterOneInsertion(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    QList<VLMLayoutData *> all;
    auto root = benchMap(count, &all);
    VLMAxisLayoutStrategy::layoutInvalidRecords(root.get(), nullptr);
    VLMAxisLayoutStrategy::finishLayout(root.get());
    int made = count;
    for (auto _ : state) {
        state.PauseTiming();
        // A new last child of a topic half-way down the map.
        VLMLayoutData *parent = all[all.size() / 3 + (made % 97)];
        auto child = benchTopic(QStringLiteral("t%1").arg(made), benchSize(made), 0, false);
        parent->appendChildLayoutData(child);
        ++made;
        state.ResumeTiming();
        VLMAxisLayoutStrategy::layoutChangedRecords({child.get()}, nullptr);
        VLMAxisLayoutStrategy::finishLayout(root.get());
        state.PauseTiming();
        parent->removeChildLayoutData(child.get());
        VLMAxisLayoutStrategy::layoutChangedRecords({parent}, nullptr);
        state.ResumeTiming();
    }
    state.counters["topics"] = count;
}
BENCHMARK(BM_PassAfterOneInsertion)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
