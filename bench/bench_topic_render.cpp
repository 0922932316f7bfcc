// The topic renderer at scale: one map-image (drawing mode 1) render of maps
// of 500, 2,000 and 10,000 topics with real shape models (fill, outline,
// title, badges), the time and the heap the render holds at its peak; and the
// bitmap memory a shadowed 200 × 60 topic costs at zoom 5 and 100.
#include "canvas/VLTopicRenderer.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMTopicNodeViewModel.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicMapView.h"
#include "model/VLDTopicNode.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "styles/VLDTheme.h"
#include "styles/VLThemedColor.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace {

// Times the topic renderer on maps built in memory and samples the heap from a second thread while
// it draws. Each benchmark installs the shape model maker, builds a BenchMap of dressed nodes and
// their view models, then draws those view models into an image through the one shared renderer.
// The maker is shared by the whole process and has to be in place before a BenchMap is
// constructed, because the constructor already makes the view models. Each benchmark clears the
// maker again at its end, so the next must install it anew.
void dress(VLDTopicNode &node, int index, bool shadow)
{
    const auto view = node.view();
    view->setShapeType(1);
    view->setDrawsFill(true);
    view->setSolidFillColor(VLThemedColor::themedColorForColor(QColor(200, 225, 250)));
    view->setDrawsStroke(true);
    view->setStrokeWidth(1.5);
    view->setDrawsShadow(shadow);
    const auto topic = node.topic();
    topic->setPlainTextTitle(QStringLiteral("Topic number %1").arg(index));
    // Only multiples of 3 get here, so index % 9 is 0, 3 or 6 and the priorities are 1, 4 and 7:
    // topic 3 gets 4, topic 9 gets 1 again.
    if (index % 3 == 0)
        topic->setTaskPriority(index % 9 + 1);
    // The percentages are multiples of 4 from 0 to 96. Topic 12 meets both conditions and carries
    // priority 4 and 12 percent.
    if (index % 4 == 0)
        topic->setTaskPercentComplete(index % 100);
}

struct BenchMap
{
    // Declared first so that it is destroyed last: the root document and the theme are made with
    // its address.
    VLPersistentDocument document;
    std::shared_ptr<VLDDocument> root;
    // Parents stand before their children, the central topic at the front; the destructor relies
    // on this order.
    std::vector<std::shared_ptr<VLMTopicNodeViewModel>> viewModels;

    // The central topic counts as one of `count`, so a count of 1 skips the loop and leaves a lone
    // central topic.
    BenchMap(int count, bool shadow)
    {
        root = VLDDocument::initWithDocument(&document);
        const auto map = root->maps().first();
        map->setTheme(VLDTheme::initWithDocument(&document));
        const auto central = map->rootTopicNode();
        dress(*central, 0, shadow);
        viewModels.push_back(VLMTopicNodeViewModel::initWithTopicNode(central, nullptr));
        // Ten main topics, the rest below them.
        std::vector<std::shared_ptr<VLDTopicNode>> parents;
        std::vector<VLMTopicNodeViewModel *> parentModels;
        for (int i = 1; i < count; ++i) {
            const bool main = i <= 10;
            // Topics 11 and up go round the ten main topics: 11 lands under parents[1], 20 under
            // parents[0]. The modulo is evaluated only when `main` is false, by which time the
            // list holds ten entries, so it never divides by zero.
            const auto parent = main ? central : parents[size_t(i % parents.size())];
            VLMTopicNodeViewModel *parentModel =
                main ? viewModels.front().get() : parentModels[size_t(i % parents.size())];
            const auto child = parent->createChildOfType(VLDTopicNode::TopicType, QString());
            dress(*child, i, shadow);
            viewModels.push_back(VLMTopicNodeViewModel::initWithTopicNode(child, parentModel));
            // Both lists grow together so that one index finds a node and its own view model. The
            // raw pointers survive a reallocation of viewModels, which moves the shared pointers
            // but not what they point to.
            if (main) {
                parents.push_back(child);
                parentModels.push_back(viewModels.back().get());
            }
        }
    }
    ~BenchMap()
    {
        // Backwards, so that children are prepared for removal before the parent view model they
        // were made with.
        for (auto it = viewModels.rbegin(); it != viewModels.rend(); ++it)
            (*it)->prepareForRemoval();
    }
};

// Every topic drawn into its cell of a grid on one image (cells wrap round
// the image, as a map image of that size would show them).
void renderMap(BenchMap &map, QImage &image, double scale)
{
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // At scale 1 a 2200 × 1800 image has 10 columns and 30 rows, so topic 300 is drawn over topic
    // 0. The lower bound of 1 keeps the modulo below from dividing by zero when the image is
    // smaller than a cell.
    const int columns = std::max(1, int(image.width() / (220 * scale)));
    const int rows = std::max(1, int(image.height() / (60 * scale)));
    int cell = 0;
    for (const auto &viewModel : map.viewModels) {
        const int column = cell % columns;
        const int row = (cell / columns) % rows;
        ++cell;
        VLTopicRenderer::Request request;
        request.viewModel = viewModel.get();
        request.drawingMode = 1;
        request.scaleFactor = scale;
        // Cell 25 of 10 columns is column 5, row 2, which gives (-1100, -120). The offset carries
        // no scale, unlike the cell counts above.
        request.offset = QPointF(-column * 220.0, -row * 60.0);
        VLTopicRenderer::sharedRenderer()->drawVisible(&painter, request);
    }
}

void BM_MapImageRender(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    BenchMap map(int(state.range(0)), false);
    QImage image(2200, 1800, QImage::Format_ARGB32_Premultiplied);
    renderMap(map, image, 1.0); // first draw lays the titles out
    size_t peak = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        std::atomic<bool> done{false};
        // Starts at the baseline and only rises, so the unsigned subtraction after the join cannot
        // wrap below zero.
        std::atomic<size_t> high{before};
        std::thread watcher([&] {
            // Samples about every 200 microseconds, so the peak is the highest sample seen. The
            // watcher is the sole writer of `high`, which is why a separate load and store are
            // enough.
            while (!done.load()) {
                const size_t now = mallinfo2().uordblks;
                if (now > high.load())
                    high.store(now);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        renderMap(map, image, 1.0);
        // Set before the join, as the watcher loops until it sees the flag.
        done.store(true);
        watcher.join();
        peak = std::max(peak, high.load() - before);
    }
    state.counters["peakHeapKB"] = double(peak) / 1024.0;
    state.counters["topics"] = double(state.range(0));
    VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
}
BENCHMARK(BM_MapImageRender)->Arg(500)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A shadowed topic at a high zoom: the renderer's own bitmaps (the shadow's)
// are capped at 4096 pixels a side, so the memory stops growing with zoom.
void BM_ShadowBitmapAtZoom(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    BenchMap map(1, true);
    map.viewModels.front()->topicNode()->view()->setShadowRadius(5);
    map.viewModels.front()->topicNode()->view()->setPreferredTextWidth(200);
    // A plain factor, not a percentage: 100 draws at a hundred times the size. A 200-wide text
    // then spans 20,000 pixels, far beyond the 4096 cap, while at 5 it spans 1,000 and stays under
    // it.
    const double zoom = double(state.range(0));
    // A view-sized target: what the canvas would show of the topic.
    QImage image(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    size_t peak = 0;
    for (auto _ : state) {
        image.fill(Qt::white);
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        std::atomic<bool> done{false};
        std::atomic<size_t> high{before};
        std::thread watcher([&] {
            while (!done.load()) {
                const size_t now = mallinfo2().uordblks;
                if (now > high.load())
                    high.store(now);
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        QPainter painter(&image);
        VLTopicRenderer::Request request;
        request.viewModel = map.viewModels.front().get();
        request.drawingMode = 1;
        request.scaleFactor = zoom;
        VLTopicRenderer::sharedRenderer()->drawVisible(&painter, request);
        // Ends the painting while the watcher still runs, so that all of it falls within the
        // sampled span.
        painter.end();
        done.store(true);
        watcher.join();
        peak = std::max(peak, high.load() - before);
    }
    state.counters["peakHeapKB"] = double(peak) / 1024.0;
    VLMTopicNodeViewModel::setShapeModelMaker(nullptr);
}
BENCHMARK(BM_ShadowBitmapAtZoom)->Arg(5)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the application is constructed, since Qt chooses its platform plugin
    // there. It replaces any value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
