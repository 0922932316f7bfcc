// Opening a map as a user does, in one process and through the application's
// own path: the document controller reads the package, the window controller
// makes the window, the canvas binds the map with the real view models,
// topic shapes and titles, the layout engine's first pass (on its thread) is
// committed and turned into visuals, and the first frame of the canvas is
// painted into an image.  Maps of 1k, 10k and 100k topics, each beside its
// floor measured in the same run (PackageFloor.h: unzip and libxml2 parse).
//
// Counters per open: `floor_ms`, `ratio_to_floor`; `cpu_ms`, the CPU time of
// every thread of the process over the open (on a busy machine the wall
// clock says less); `window_ms` until the window controller shows the canvas,
// `laid_out_ms` until every visible topic has its visual, `frame_ms` for
// painting the first frame alone; `close_ms` for closing the document
// afterwards (untimed).  Animations still running
// once every topic is shown are ended at once: the fade-in plays over time
// and is no work.
//
// Beside the open, with the map so opened and drawn in its window: one zoom
// step of the wheel with Alt (`BM_ZoomStepInWindow`, out to the smallest
// scale and back in, a notch a step, the step's events and the frame after
// them); its `cpu_ms` is the CPU of every thread of the process per step.
// And typing a title (`BM_TypeTitleInWindow`): the central topic selected,
// "Hello" typed over its title a key at a time (each key's layout pass on
// its thread answered and shown before the next), Return ending the edit;
// `cpu_ms` is the CPU of every thread over the keys and the edit's end,
// `passes` the layout results shown, `scene_calls` the queued calls the
// canvas's scene ran meanwhile (each of its passes over dirty items walks
// every layer of the map).  Each run is undone afterwards
// (untimed).  And closing the window with the map drawn in it
// (`BM_CloseMapInWindow`); its `hidden_ms` is the time until the window
// has left the screen, the rest of the teardown following unseen.
//
// The process starts as the application does (its heap settings, fonts and
// default theme read in the background), in a scratch home of its own.
#include "app/VLApplication.h"
#include "app/VLDocumentArchitecture.h"
#include "canvas/VLAnimationRegistry.h"
#include "canvas/VLCanvasViewController.h"
#include "canvas/VLSCanvasView.h"
#include "canvas/VLVMapVisualController.h"
#include "canvas/interaction/VLSTextEditorOverlay.h"
#include "document/VLDocumentController.h"
#include "document/VLPersistentDocument.h"
#include "layout/VLMMapViewModelDelegate.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLAlertPresenter.h"
#include "platform/VLFilePanelPresenter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProcessTuning.h"
#include "platform/VLScriptedAlertPresenter.h"
#include "platform/VLUndoManager.h"
#include "styles/VLDTheme.h"
#include "styles/VLFontCatalog.h"
#include "window/VLMainWindowController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include "PackageFloor.h"

#include <optional>

#include <malloc.h>
#include <sys/resource.h>

namespace {

using namespace packagefloor;

// Events until `done` holds or five minutes have gone (a loaded machine).
template <typename Done>
bool runEventsUntil(Done done)
{
    const double deadline = nowMs() + 300000;
    while (!done()) {
        if (nowMs() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Bytes of heap in use, on every allocator arena and in mapped blocks.
double heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

VLSCanvasView *canvasOf(const std::shared_ptr<VLPersistentDocument> &document)
{
    auto *window = document ? dynamic_cast<VLMainWindowController *>(document->mainWindowController()) : nullptr;
    VLCanvasViewController *controller = window ? window->selectedMapViewController() : nullptr;
    return controller ? controller->mapView() : nullptr;
}

int visibleTopicCount(const std::shared_ptr<VLPersistentDocument> &document)
{
    VLDMap *map = document && document->vellumarDocument() ? document->vellumarDocument()->selectedMap() : nullptr;
    return map && map->rootTopicNode() ? int(map->rootTopicNode()->allVisibleTopicNodesIncludingSelf().size()) : 0;
}

// Events posted by what was just sent (the frame it asked for among them),
// and any that arrive within `quietMs` after; the loop sleeps while idle.
void settleEvents(int quietMs = 30)
{
    QCoreApplication::sendPostedEvents();
    QEventLoop loop;
    QTimer::singleShot(quietMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// With `VL_PERF_CONTROL` naming the control fifo of a `perf record
// --control fifo:… -D -1`, the profile covers only the measured steps.
void perfControl(const char *command)
{
    const QString fifo = qEnvironmentVariable("VL_PERF_CONTROL");
    if (fifo.isEmpty())
        return;
    QFile control(fifo);
    if (control.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        control.write(QByteArray(command) + '\n');
}

// The map of `topics` opened in its window, every visible topic drawn and
// the window active; a null document if it could not be.
std::shared_ptr<VLPersistentDocument> openDrawnMap(benchmark::State &state, int topics, VLSCanvasView *&canvas)
{
    const QString path = packagePath(topics);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("package missing");
        return nullptr;
    }
    VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
    architecture.closeAllDocuments();
    std::shared_ptr<VLPersistentDocument> document = architecture.openDocumentAtPath(path);
    canvas = nullptr;
    const int expected = visibleTopicCount(document);
    if (!document || !runEventsUntil([&] {
            VLVMapVisualController *visuals = (canvas = canvasOf(document)) ? canvas->mapVisualController() : nullptr;
            return visuals && !canvas->isBindingMap() && visuals->visualCount() == expected;
        })) {
        state.SkipWithError("the map was not shown");
        return nullptr;
    }
    if (canvas->animationRegistry()->isRunning())
        canvas->setAnimationProportion(1.0);
    if (QWidget *window = canvas->window()) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
    }
    canvas->setFocus(Qt::OtherFocusReason);
    settleEvents(200);
    return document;
}

void BM_ZoomStepInWindow(benchmark::State &state)
{
    VLSCanvasView *canvas = nullptr;
    std::shared_ptr<VLPersistentDocument> document = openDrawnMap(state, int(state.range(0)), canvas);
    if (!document)
        return;
    bool outwards = true;
    double cpu = 0;
    perfControl("enable");
    for (auto _ : state) {
        const double before = canvas->viewScale();
        if (outwards && before <= canvas->minimumScale())
            outwards = false;
        else if (!outwards && before >= 1.0)
            outwards = true;
        const QPointF at = QRectF(canvas->viewport()->rect()).center();
        // A notch away from the user zooms out.
        QWheelEvent wheel(at, canvas->viewport()->mapToGlobal(at), QPoint(), QPoint(0, outwards ? 120 : -120),
                          Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
        const double cpuStart = processCpuMs();
        const double start = nowMs();
        QApplication::sendEvent(canvas->viewport(), &wheel);
        settleEvents();
        cpu += processCpuMs() - cpuStart;
        state.SetIterationTime((nowMs() - start) / 1000);
    }
    perfControl("disable");
    state.counters["cpu_ms"] = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
}
BENCHMARK(BM_ZoomStepInWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

// Notes the first time the window it watches is hidden.
struct HideWatch : QObject
{
    double at = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide && at == 0 && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->isWindow())
            at = nowMs();
        return false;
    }
};

// Closing the document's window with the map drawn in it while the
// application goes on (the canvas, its visuals and view models torn down),
// until the deferred deletions it posted are done; `cpu_ms` is the CPU of
// every thread over the close.  The open before it is untimed.
void BM_CloseMapInWindow(benchmark::State &state)
{
    double cpu = 0;
    double hiddenMs = 0;
    for (auto _ : state) {
        VLSCanvasView *canvas = nullptr;
        std::shared_ptr<VLPersistentDocument> document = openDrawnMap(state, int(state.range(0)), canvas);
        if (!document)
            return;
        // When the window leaves the screen (what the user waits for).
        HideWatch hidden;
        QWidget *window = canvas->window();
        window->installEventFilter(&hidden);
        perfControl("enable");
        const double cpuStart = processCpuMs();
        const double start = nowMs();
        VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
        document.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.SetIterationTime((nowMs() - start) / 1000);
        cpu += processCpuMs() - cpuStart;
        perfControl("disable");
        hiddenMs += hidden.at > 0 ? hidden.at - start : nowMs() - start;
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_ms"] = cpu / runs;
    state.counters["hidden_ms"] = hiddenMs / runs;
}
BENCHMARK(BM_CloseMapInWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// A key pressed and released where the keyboard is (the canvas when no
// widget has it), as the window system delivers it.
void pressKey(QWidget *canvas, int key, const QString &text = {})
{
    QWidget *target = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target ? target : canvas, &press);
    target = QApplication::focusWidget();
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target ? target : canvas, &release);
}

void BM_TypeTitleInWindow(benchmark::State &state)
{
    VLSCanvasView *canvas = nullptr;
    std::shared_ptr<VLPersistentDocument> document = openDrawnMap(state, int(state.range(0)), canvas);
    if (!document)
        return;
    VLDMap *map = document->vellumarDocument()->selectedMap();
    VLDTopicNode *central = map->rootTopicNode().get();
    VLUndoManager *undo = document->undoManager();
    int passes = 0;
    QEventLoop *waiting = nullptr;
    QObject listener;
    VLNotificationCenter::defaultCenter().addObserver(&listener, VLViewModelLayoutChanged, nullptr,
                                                      [&passes, &waiting](const VLNotification &) {
                                                          ++passes;
                                                          if (waiting)
                                                              waiting->quit();
                                                      });
    // Until a pass after `seen` has been shown and nothing followed for a
    // while.  The loop sleeps until a pass or the end of the quiet time
    // (polling would count its own wake-ups as the edit's CPU).
    const auto waitForPass = [&passes, &waiting](int seen) {
        const double deadline = nowMs() + 20000;
        while (nowMs() < deadline) {
            const int before = passes;
            QEventLoop loop;
            QTimer::singleShot(passes > seen ? 60 : int(deadline - nowMs()) + 1, &loop, &QEventLoop::quit);
            waiting = &loop;
            loop.exec();
            waiting = nullptr;
            if (passes > seen && passes == before)
                return true;
        }
        return false;
    };
    double cpu = 0;
    int shown = 0;
    int sceneCallsInEdits = 0;
    // The queued calls the canvas's scene runs (its passes over dirty
    // items, each a walk over all the map's layers, and its update
    // notices).
    struct SceneCalls : QObject
    {
        int calls = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MetaCall)
                ++calls;
            return false;
        }
    } sceneCalls;
    canvas->scene()->installEventFilter(&sceneCalls);
    for (auto _ : state) {
        map->clearSelectedTopicNodes();
        map->addTopicNodeToSelection(central);
        canvas->setFocus(Qt::OtherFocusReason);
        settleEvents(100);
        const int undoCount = undo->undoCount();
        passes = 0;
        perfControl("enable");
        const double cpuStart = processCpuMs();
        const double start = nowMs();
        const int callsBefore = sceneCalls.calls;
        for (const QChar c : QStringLiteral("Hello")) {
            const int seen = passes;
            pressKey(canvas, c.toUpper().unicode(), QString(c));
            if (!waitForPass(seen)) {
                state.SkipWithError("a key brought no layout");
                break;
            }
        }
        pressKey(canvas, Qt::Key_Return);
        settleEvents(60);
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
        settleEvents(60);
        cpu += processCpuMs() - cpuStart;
        sceneCallsInEdits += sceneCalls.calls - callsBefore;
        state.SetIterationTime((nowMs() - start) / 1000);
        perfControl("disable");
        shown += passes;
        if (canvas->textEditorOverlay() || central->topic()->plainTextTitle() != QStringLiteral("Hello")) {
            qWarning("title after typing: %s, editor open: %d", qPrintable(central->topic()->plainTextTitle()),
                     canvas->textEditorOverlay() != nullptr);
            state.SkipWithError("the title was not typed");
            break;
        }
        while (undo->undoCount() > undoCount)
            undo->undo();
        settleEvents(300);
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
    }
    VLNotificationCenter::defaultCenter().removeObserver(&listener);
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["cpu_ms"] = cpu / runs;
    state.counters["passes"] = shown / runs;
    state.counters["scene_calls"] = sceneCallsInEdits / runs;
    canvas->scene()->removeEventFilter(&sceneCalls);
    VLApplication::sharedApplication()->documentArchitecture().closeAllDocuments();
}
BENCHMARK(BM_TypeTitleInWindow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);


// Opens the package as the application does for a file it is given: read
// on this thread, or (`inBackground`) on a reading thread behind the
// progress panel, as the launch, Open… and Open Recent do for a large map.
std::shared_ptr<VLPersistentDocument> openMap(VLDocumentArchitecture &architecture, const QString &path,
                                              bool inBackground)
{
    if (!inBackground)
        return architecture.openDocumentAtPath(path);
    VLDocumentArchitecture::setPackageBytesToReadInBackground(0);
    std::optional<std::shared_ptr<VLPersistentDocument>> opened;
    architecture.openDocumentAtPathInBackground(
        path, [&opened](const std::shared_ptr<VLPersistentDocument> &document) { opened = document; });
    if (!runEventsUntil([&] { return opened.has_value(); }))
        return nullptr;
    return *opened;
}

void openMapInWindow(benchmark::State &state, bool inBackground)
{
    const int topics = int(state.range(0));
    const QString path = packagePath(topics);
    if (!QFileInfo::exists(path)) {
        state.SkipWithError("package missing");
        return;
    }
    VLDocumentArchitecture &architecture = VLApplication::sharedApplication()->documentArchitecture();
    architecture.closeAllDocuments();
    const double floor = floorMs(topics);
    double total = 0, window = 0, laidOut = 0, frame = 0, close = 0, cpu = 0, heap = 0;
    for (auto _ : state) {
        const double heapStart = heapBytesInUse();
        const double cpuStart = processCpuMs();
        const double start = nowMs();
        std::shared_ptr<VLPersistentDocument> document = openMap(architecture, path, inBackground);
        VLSCanvasView *canvas = nullptr;
        if (!document || !runEventsUntil([&] { return (canvas = canvasOf(document)) && canvas->map(); })) {
            state.SkipWithError("the map was not shown");
            break;
        }
        const double shown = nowMs();
        const int expected = visibleTopicCount(document);
        if (!runEventsUntil([&] {
                VLVMapVisualController *visuals = canvas->mapVisualController();
                return visuals && visuals->visualCount() == expected;
            })) {
            state.SkipWithError("the map was not laid out");
            break;
        }
        if (canvas->animationRegistry()->isRunning())
            canvas->setAnimationProportion(1.0);
        const double bound = nowMs();
        QImage image(canvas->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        canvas->viewport()->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.bits());
        const double end = nowMs();
        cpu += processCpuMs() - cpuStart;
        // What the drawn map holds, the picture just made aside.
        heap += heapBytesInUse() - heapStart - double(image.sizeInBytes());
        state.SetIterationTime((end - start) / 1000);
        total += end - start;
        window += shown - start;
        laidOut += bound - start;
        frame += end - bound;
        const double closing = nowMs();
        architecture.closeAllDocuments();
        document.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        close += nowMs() - closing;
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["floor_ms"] = floor;
    state.counters["ratio_to_floor"] = total / runs / floor;
    state.counters["cpu_ms"] = cpu / runs;
    state.counters["window_ms"] = window / runs;
    state.counters["laid_out_ms"] = laidOut / runs;
    state.counters["frame_ms"] = frame / runs;
    state.counters["close_ms"] = close / runs;
    // The heap the open map holds, per topic (the aim for the whole process
    // at idle, measured by appmeasure, is under 15 KB a topic).
    state.counters["heap_kb_per_topic"] = heap / runs / topics / 1024;
}
void BM_OpenMapInWindow(benchmark::State &state)
{
    openMapInWindow(state, false);
}
BENCHMARK(BM_OpenMapInWindow)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OpenMapInWindow)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same with the package read on a reading thread (`window_ms` is then
// until the window, after the reading and the hand-over of its model).
void BM_OpenMapInWindowReadInBackground(benchmark::State &state)
{
    openMapInWindow(state, true);
}
BENCHMARK(BM_OpenMapInWindowReadInBackground)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_OpenMapInWindowReadInBackground)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    VLProcessTuning::useHugePagesForHeap(argv);
    // A home of its own: defaults, logs, caches and scratch folders of the
    // documents stay out of the user's.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = home.filePath(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, QFile::encodeName(folder));
    }
    qputenv("HOME", QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    VLApplication app(argc, argv);
    VLFontCatalog::loadSharedInBackground();
    VLDTheme::prepareDefaultThemeInBackground();
    VLApplication::installProviders(false);
    VLAlertPresenter::setSharedPresenter(std::make_shared<VLScriptedAlertPresenter>());
    VLFilePanelPresenter::setSharedPresenter(std::make_shared<VLScriptedFilePanelPresenter>());
    app.finishLaunching({});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app.documentArchitecture().closeAllDocuments();
    return 0;
}
