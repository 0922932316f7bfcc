// The theme chooser: the first build of the Standard set (its items read
// from the shipped theme files, then one thumbnail rendered per file on one
// sample model), a rebuild from the shared cache, and the In this file set
// of a document whose ten maps use ten different themes.
//
// Counters: list_ms (the items of the first build, without thumbnails),
// thumbnail_ms (one thumbnail, averaged over the files; aim: under 150),
// rebuild_ms (a second build from the cache; aim: under 20), rebuilt_renders
// (thumbnails the rebuild rendered; aim: 0), in_file_ms (list and
// thumbnails of the ten themes; aim: under 1,500).
#include "BenchMain.h"

#include "document/VLPersistentDocument.h"
#include "inspectors/VLThemeChooserController.h"
#include "inspectors/VLThemeThumbnails.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "platform/VLUserDefaults.h"
#include "shapes/VLMTopicShapeModelBase.h"
#include "styles/VLDTheme.h"

#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void showSet(int set)
{
    VLUserDefaults::standardUserDefaults().setIntegerForKey(set, QStringLiteral("SelectedThemeSet"));
}

void BM_StandardSetFirstBuildAndRebuild(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    for (auto _ : state) {
        VLThemeChooserController::resetSharedThemeCache();
        showSet(VLThemeChooserController::Standard);
        std::unique_ptr<VLThemeChooserController> chooser(
            VLThemeChooserController::initWithDocument(document->vellumarDocument()));
        QElapsedTimer timer;
        timer.start();
        chooser->buildThemeList();
        state.counters["list_ms"] = msSince(timer);

        timer.restart();
        VLThemeThumbnailRenderer renderer;
        for (const auto &item : chooser->themeItemsArray())
            item->image = renderer.render(item->thumbnailForm);
        state.counters["thumbnail_ms"] = msSince(timer) / double(chooser->themeItemsArray().size());

        const int rendered = VLThemeThumbnailQueue::sharedQueue().renderedCount();
        timer.restart();
        chooser->buildThemeList();
        state.counters["rebuild_ms"] = msSince(timer);
        VLThemeThumbnailQueue::sharedQueue().waitUntilAllThumbnailsAreDone();
        state.counters["rebuilt_renders"] = VLThemeThumbnailQueue::sharedQueue().renderedCount() - rendered;
    }
}
BENCHMARK(BM_StandardSetFirstBuildAndRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InThisFileWithTenThemes(benchmark::State &state)
{
    VLMTopicShapeModelBase::installShapeModelMaker();
    const auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    VLDDocument *root = document->vellumarDocument();
    const QString shipped = QDir(VLDTheme::builtInThemesFolder()).filePath(QStringLiteral("Forest.vltheme"));
    for (int i = 0; i < 10; ++i) {
        const auto theme = VLDTheme::initWithDocument(document.get());
        theme->populateFromFileAtPath(shipped);
        theme->setVlObjectId(VLDataObject::generateUUID());
        theme->setName(QStringLiteral("Theme %1").arg(i));
        (i == 0 ? root->maps().first() : root->createMap())->setTheme(theme);
    }
    showSet(VLThemeChooserController::InThisFile);
    for (auto _ : state) {
        VLThemeChooserController::resetSharedThemeCache();
        std::unique_ptr<VLThemeChooserController> chooser(VLThemeChooserController::initWithDocument(root));
        QElapsedTimer timer;
        timer.start();
        chooser->buildThemeList();
        VLThemeThumbnailRenderer renderer;
        for (const auto &item : chooser->themeItemsArray())
            item->image = renderer.render(item->thumbnailForm);
        state.counters["in_file_ms"] = msSince(timer);
    }
}
BENCHMARK(BM_InThisFileWithTenThemes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

VL_BENCHMARK_MAIN_WITH_WIDGETS_APPLICATION()
