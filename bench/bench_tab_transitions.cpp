// Animated tab changes at 1600 × 1000: every step of each style, the two
// pages' pictures taken once before the first step (aim: under 16 ms a step).
// Counters: ms_per_step (mean), worst_step_ms, and prepare_ms (making the
// filter from the pictures, once per transition).
#include "BenchMain.h"

#include "window/VLTabTransitionEffects.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <optional>

namespace {

// Draws two pages of plain shapes and plays the change from one to the other in each of 16 styles,
// timing every frame by hand. Styles below 9 get each frame from a free function, and the others
// from a filter made once per transition. The hand-kept times feed the counters, while the
// benchmark's own time covers whole transitions.
constexpr QSize PageSize(1600, 1000);
constexpr int Steps = 60; // one second at 60 frames a second

QImage page(QColor background, QColor shape, bool disc)
{
    QImage picture(PageSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(shape);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 40; ++i) {
        // Eight columns by five rows: the last box ends at x 1520 and y 890, inside the page.
        const QRectF box(40 + (i % 8) * 190, 60 + (i / 8) * 180, 150, 110);
        disc ? painter.drawEllipse(box) : painter.drawRoundedRect(box, 12, 12);
    }
    return picture;
}

QImage resource(const QString &path)
{
    QFile file(path);
    // A file that can't be opened or decoded gives a null image, and no error is reported here.
    return file.open(QIODevice::ReadOnly) ? QImage::fromData(file.readAll()) : QImage();
}

void BM_TabTransitionSteps(benchmark::State &state)
{
    const int style = int(state.range(0));
    const QImage from = page(QColor(40, 70, 160), QColor(250, 220, 60), true);
    const QImage to = page(QColor(240, 140, 40), QColor(50, 30, 20), false);
    const QImage mask = resource(QStringLiteral(":/transitions/transitionmask.jpg"));
    const QImage shading = resource(QStringLiteral(":/transitions/restrictedshine.tiff"));
    const int option = vlTabTransitionOption(1, 2, 4);
    double total = 0;
    double worst = 0;
    double prepare = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::optional<VLTabTransitionFilter> filter;
        if (style >= 9)
            filter.emplace(style, QRect(QPoint(0, 0), PageSize), from, to, mask, shading);
        // For styles 1 to 8 no filter is made, so this is close to zero. Each iteration overwrites
        // it, so the last one is reported.
        prepare = double(timer.nsecsElapsed()) / 1e6;
        // Runs from 1/60 to 59/60; the two ends, which are the plain pages, are left out.
        for (int step = 1; step < Steps; ++step) {
            const double t = double(step) / Steps;
            timer.restart();
            const QImage frame = filter ? filter->outputImage(t) : vlServerTransitionFrame(style, option, from, to, t);
            benchmark::DoNotOptimize(frame.constBits());
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
        }
    }
    // 59 steps in each of two iterations make 118 steps to divide by.
    state.counters["ms_per_step"] = total / (double(state.iterations()) * (Steps - 1));
    state.counters["worst_step_ms"] = worst;
    state.counters["prepare_ms"] = prepare;
}
BENCHMARK(BM_TabTransitionSteps)->DenseRange(1, 16)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
