// The layout engine's inner loop: directional distance and overlap of convex
// outlines of 20 to 60 points, flattening of link lines, and the build of a
// long link line's drawn geometry (routing, clipping, terminators) beside the
// flattening of the same line.  The "allocs" counter shows heap allocations
// per iteration; the distance and overlap routines must stay at zero.
#include "BenchMain.h"
#include "LinkLineBenchSupport.h"
#include "document/VLPersistentDocument.h"
#include "foundation/CGPathIntersection.h"
#include "foundation/VLFlattenedPath.h"
#include "foundation/VLGeometry.h"
#include "foundation/VLPathElement.h"
#include "foundation/VLPolygon.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "model/VLLLControlPoint.h"
#include "shapes/VLSLinkLineLayer.h"

#include <benchmark/benchmark.h>

#include <QHash>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> g_allocations{0};
}

void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The standard library's temporary buffers take the non-throwing form and
// give it back through the plain delete below, so it must allocate alike.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// A regular polygon of `n` points: the convex outline of a topic.
std::shared_ptr<VLPolygon> regularPolygon(int n, QPointF centre, double radius)
{
    std::vector<QPointF> points;
    points.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        points.emplace_back(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
    }
    return VLPolygon::polygonWithPoints(points);
}

class AllocationCounter
{
public:
    explicit AllocationCounter(benchmark::State &state) : m_state(state), m_start(g_allocations.load()) {}
    ~AllocationCounter()
    {
        const double iterations = static_cast<double>(m_state.iterations());
        m_state.counters["allocs"] =
            iterations > 0 ? static_cast<double>(g_allocations.load() - m_start) / iterations : 0;
    }

private:
    benchmark::State &m_state;
    long long m_start;
};

void BM_DistanceOverlapping(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const auto p = regularPolygon(n, QPointF(0, 0), 50);
    const auto q = regularPolygon(n, QPointF(60, 10), 50);
    double before = 0, after = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        VLGeometry::convexPolygonDistanceBetween(p.get(), q.get(), QPointF(1, 0), true, &before, &after);
        benchmark::DoNotOptimize(before);
        benchmark::DoNotOptimize(after);
    }
}
BENCHMARK(BM_DistanceOverlapping)->Arg(20)->Arg(40)->Arg(60);

void BM_DistanceSeparated(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const auto p = regularPolygon(n, QPointF(0, 0), 50);
    const auto q = regularPolygon(n, QPointF(300, 10), 50);
    double before = 0, after = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        // Without the early exit every edge of both polygons is measured.
        VLGeometry::convexPolygonDistanceBetween(p.get(), q.get(), QPointF(1, 0), false, &before, &after);
        benchmark::DoNotOptimize(before);
    }
}
BENCHMARK(BM_DistanceSeparated)->Arg(20)->Arg(40)->Arg(60);

void BM_OverlapTest(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    const auto p = regularPolygon(n, QPointF(0, 0), 50);
    const auto q = regularPolygon(n, QPointF(60, 10), 50);
    AllocationCounter allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(VLGeometry::doPolygonsOverlap(p.get(), q.get()));
}
BENCHMARK(BM_OverlapTest)->Arg(20)->Arg(40)->Arg(60);

void BM_TranslatedCopyFromCache(benchmark::State &state)
{
    const auto p = regularPolygon(40, QPointF(0, 0), 50);
    p->polygonTranslatedBy(QPointF(12.5, -3), true);
    AllocationCounter allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(p->polygonTranslatedBy(QPointF(12.5, -3), true));
}
BENCHMARK(BM_TranslatedCopyFromCache);

// 1000 link lines, each a move and a cubic curve, flattened as link lines are
// (segment length 1, at most 25 segments).
void BM_Flatten1kLinkLines(benchmark::State &state)
{
    std::vector<VLPathElementArray> lines;
    lines.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        const double x = i % 40 * 30.0;
        const double y = i / 40 * 20.0;
        lines.push_back(
            {VLPathElement::pathPointOfType(0, QPointF(x, y)),
             VLPathElement::pathPointOfType(3, QPointF(x + 40, y), QPointF(x + 60, y + 80), QPointF(x + 120, y + 90))});
    }
    AllocationCounter allocations(state);
    for (auto _ : state) {
        for (const auto &line : lines)
            benchmark::DoNotOptimize(VLFlattenedCGPathArray(line, 1, 25));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Flatten1kLinkLines)->Unit(benchmark::kMillisecond);

// Hit testing a flattened link line, as a click on the canvas does.
void BM_HitTestFlattenedLine(benchmark::State &state)
{
    const VLPathElementArray line{VLPathElement::pathPointOfType(0, QPointF(0, 0)),
                                  VLPathElement::pathPointOfType(3, QPointF(40, 0), QPointF(60, 80), QPointF(120, 90))};
    const VLPathElementArray flat = VLFlattenedCGPathArray(line, 1, 25);
    AllocationCounter allocations(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(CGPathIntersection::elementFromArray(flat, QPointF(118, 89), 2, 3));
}
BENCHMARK(BM_HitTestFlattenedLine);

using linklinebench::LongLinkLine;

// Flattening the long line alone: the floor of the build below.
void BM_LinkLineFlattening(benchmark::State &state)
{
    LongLinkLine fixture;
    const VLPathElementArray path = fixture.path();
    for (auto _ : state)
        benchmark::DoNotOptimize(VLFlattenedCGPathArray(path, 1, 25));
}
BENCHMARK(BM_LinkLineFlattening)->Unit(benchmark::kMicrosecond);

// One build of the long line's drawn geometry; "timesFlattening" divides it
// by flattening the same path, timed in the same run (the goal is at most 3).
void BM_LinkLineRenderGeometry(benchmark::State &state)
{
    LongLinkLine fixture;
    const VLPathElementArray path = fixture.path();
    using Clock = std::chrono::steady_clock;
    const auto flattenStart = Clock::now();
    for (int i = 0; i < 200; ++i)
        benchmark::DoNotOptimize(VLFlattenedCGPathArray(path, 1, 25));
    const double flattening = std::chrono::duration<double>(Clock::now() - flattenStart).count() / 200;
    const auto buildStart = Clock::now();
    for (auto _ : state)
        fixture.layer.updateFrame();
    const double build = std::chrono::duration<double>(Clock::now() - buildStart).count()
                         / std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["timesFlattening"] = flattening > 0 ? build / flattening : 0;
}
BENCHMARK(BM_LinkLineRenderGeometry)->Unit(benchmark::kMicrosecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION();
