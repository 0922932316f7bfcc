// Link lines are measured, trimmed and decorated on every redraw of a
// connector: the arc length of a curved line, trimming both ends by the
// terminators' used lengths, and building the two terminator shapes.
#include "foundation/VLBezierPath.h"
#include "foundation/VLBezierSegment.h"

#include <benchmark/benchmark.h>

namespace {

// A link line as the canvas draws one: a move and two cubic curves.
VLBezierPath linkLine()
{
    VLBezierPath path;
    path.moveToPoint(QPointF(0, 0));
    path.curveToPoint(QPointF(150, 60), QPointF(60, 0), QPointF(90, 60));
    path.curveToPoint(QPointF(300, 20), QPointF(210, 60), QPointF(240, 20));
    return path;
}

void BM_SegmentLength(benchmark::State &state)
{
    const VLBezierSegment segment{QPointF(0, 0), QPointF(60, 0), QPointF(90, 60), QPointF(150, 60)};
    for (auto _ : state)
        benchmark::DoNotOptimize(lengthOfBezier(segment, 0.1f));
}
BENCHMARK(BM_SegmentLength);

void BM_SplitAtLength(benchmark::State &state)
{
    const VLBezierSegment segment{QPointF(0, 0), QPointF(60, 0), QPointF(90, 60), QPointF(150, 60)};
    VLBezierSegment first;
    VLBezierSegment second;
    for (auto _ : state) {
        subdivideBezierAtLength(segment, first, second, 47.5f, 0.1f);
        benchmark::DoNotOptimize(first);
    }
}
BENCHMARK(BM_SplitAtLength);

void BM_PathLength(benchmark::State &state)
{
    const VLBezierPath path = linkLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(path.length());
}
BENCHMARK(BM_PathLength);

void BM_TrimBothEnds(benchmark::State &state)
{
    const VLBezierPath path = linkLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(path.bezierPathByTrimmingStart(16, 7.5f));
}
BENCHMARK(BM_TrimBothEnds);

// Terminator 23 is the heaviest row: three parts, each on a fresh reversal.
void BM_Terminator(benchmark::State &state)
{
    const VLBezierPath path = linkLine();
    const int terminator = static_cast<int>(state.range(0));
    float used = 0;
    bool fill = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(path.bezierPathForTerminator(terminator, false, 2, 1, &used, &fill));
}
BENCHMARK(BM_Terminator)->Arg(1)->Arg(5)->Arg(21)->Arg(23);

} // namespace

BENCHMARK_MAIN();
