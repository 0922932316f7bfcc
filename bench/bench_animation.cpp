// The animation registry at scale: one step of a run with five registrations
// per topic (a topic's frame and opacity, its connector's frame and opacity,
// its reflection's frame) for maps of 500, 2,000 and 5,000 topics whose layers
// stand in an indexed scene as on the canvas, and merging a second layout
// result's registrations into a run in flight.
#include "BenchMain.h"
#include "canvas/VLAnimationRegistry.h"
#include "layers/VLCAShapeLayer.h"
#include "layers/VLLayer.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct AnimatedMap
{
    QGraphicsScene scene;
    std::vector<std::unique_ptr<VLLayer>> layers; // topic, connector, reflection per topic
    VLAnimationRegistry registry;
    int topics = 0;

    explicit AnimatedMap(int count) : topics(count)
    {
        scene.setItemIndexMethod(QGraphicsScene::BspTreeIndex);
        const int side = int(std::ceil(std::sqrt(double(count))));
        scene.setSceneRect(-200, -200, side * 150 + 400, side * 60 + 400);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(1, 1, 100, 30), 6, 6);
        for (int i = 0; i < count; ++i) {
            const QPointF at((i % side) * 150.0, (i / side) * 60.0);
            auto *topic = VLCAShapeLayer::layer();
            topic->setPath(outline);
            topic->setFillColor(Qt::yellow);
            topic->setFrame(QRectF(at, QSizeF(102, 32)));
            auto *connector = VLCAShapeLayer::layer();
            connector->setFrame(QRectF(at - QPointF(50, 0), QSizeF(50, 30)));
            auto *reflection = VLLayer::layer();
            reflection->setFrame(QRectF(at + QPointF(0, 34), QSizeF(102, 12)));
            for (VLLayer *layer : {static_cast<VLLayer *>(topic), static_cast<VLLayer *>(connector), reflection}) {
                scene.addItem(layer);
                layers.emplace_back(layer);
            }
        }
        registry.setShouldAnimate([] { return true; });
    }
    ~AnimatedMap()
    {
        registry.clearAnimationRegistrations();
        for (auto &layer : layers)
            scene.removeItem(layer.get());
    }

    // A layout result: every topic moves by `shift`.
    QList<VLAnimationRegistry::Item> result(QPointF shift)
    {
        QList<VLAnimationRegistry::Item> items;
        items.reserve(topics * 5);
        const auto frame = [&](VLLayer *layer) {
            const QRectF from = VLAnimationRegistrationItem::animatedFrame(layer);
            items.append(VLAnimationRegistrationItem::make(layer, QStringLiteral("frame"), VLAnimationValue::rect(from),
                                                           VLAnimationValue::rect(from.translated(shift))));
        };
        const auto opacity = [&](VLLayer *layer) {
            items.append(VLAnimationRegistrationItem::make(layer, QStringLiteral("opacity"),
                                                           VLAnimationValue::single(float(layer->opacity())),
                                                           VLAnimationValue::single(1)));
        };
        for (int i = 0; i < topics; ++i) {
            VLLayer *topic = layers[size_t(i * 3)].get();
            VLLayer *connector = layers[size_t(i * 3 + 1)].get();
            VLLayer *reflection = layers[size_t(i * 3 + 2)].get();
            frame(topic);
            opacity(topic);
            frame(connector);
            opacity(connector);
            frame(reflection);
        }
        return items;
    }
};

void BM_AnimationStep(benchmark::State &state)
{
    AnimatedMap map(int(state.range(0)));
    map.registry.runAnimations(map.result(QPointF(40, 25)));
    double p = 0;
    for (auto _ : state) {
        p = p >= 0.95 ? 0.01 : p + 0.01; // never exactly 1: the run stays in flight
        map.registry.setAnimationProportion(p);
    }
    state.counters["registrations"] = double(map.registry.animationRegistrations().size());
}
BENCHMARK(BM_AnimationStep)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A second result while the first is in flight: re-basing the running
// registrations on where their layers stand, and merging the new ones by
// target and key.
void BM_MergeDuringARun(benchmark::State &state)
{
    AnimatedMap map(int(state.range(0)));
    map.registry.runAnimations(map.result(QPointF(40, 25)));
    map.registry.setAnimationProportion(0.4);
    for (auto _ : state) {
        state.PauseTiming();
        const auto next = map.result(QPointF(-10, 15));
        state.ResumeTiming();
        map.registry.registerAnimations(next);
        map.registry.runRegisteredAnimations();
        state.PauseTiming();
        map.registry.setAnimationProportion(0.4);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the replaced drivers
        state.ResumeTiming();
    }
    state.counters["registrations"] = double(map.registry.animationRegistrations().size());
}
BENCHMARK(BM_MergeDuringARun)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
