// Making resources from files.
//
// BM_AddAttachmentFile     a 100 MB local file attached: copied into the
//                          document once, hashed once, moved into the cache
//                          (a fresh cache each time, so the move happens)
// BM_PlainFileCopy         the same file copied once: the floor.  The aim is
//                          1.5 times this.
// BM_AddImageToStore/N     one more distinct image from memory added to a
//                          store that holds N images already: the time
//                          should not grow with N (look-ups by hash)
#include "BenchMain.h"

#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

// The size is exactly 25 chunks of 4 MiB. With a size that is not a whole number of chunks,
// bigFile would write past it and the reported throughput would no longer match the file.
constexpr qint64 FileSize = qint64(100) * 1024 * 1024;

QString bigFile(const QTemporaryDir &folder)
{
    const QString path = folder.filePath(QStringLiteral("big.bin"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray chunk(4 * 1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < FileSize; written += chunk.size()) {
            // Each round refills the whole chunk, so no uninitialized bytes reach the file. The
            // count is in 32-bit words, 4194304 / 4 = 1048576, so the chunk size has to stay a
            // multiple of four.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
    }
    return path;
}

std::shared_ptr<VLPersistentDocument> newDocument(const QString &resourceFolder)
{
    auto document = VLPersistentDocument::initWithType(QStringLiteral("vl5"));
    document->undoManager()->disableUndoRegistration();
    document->resourceManager()->setResourceFolder(resourceFolder);
    return document;
}

void BM_AddAttachmentFile(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString source = bigFile(folder);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Both folders take the same number: the first round uses cache0 and resources0, and only
        // the second line advances it.
        const QString cache = folder.filePath(QStringLiteral("cache%1").arg(round));
        const QString resources = folder.filePath(QStringLiteral("resources%1").arg(round++));
        VLUserDefaults::standardUserDefaults().setObjectForKey(cache, VLResourceManager::GlobalResourcesPathKey);
        auto document = newDocument(resources);
        state.ResumeTiming();
        if (!document->resourceManager()->createAttachmentResourceForURL(QUrl::fromLocalFile(source)))
            state.SkipWithError("The attachment was not made");
        state.PauseTiming();
        // The document is released before its folders are deleted, all with the clock stopped.
        document.reset();
        QDir(cache).removeRecursively();
        QDir(resources).removeRecursively();
        state.ResumeTiming();
    }
    // The setting outlives this function and would otherwise go on naming a folder that the
    // QTemporaryDir deletes on return.
    VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
    state.SetBytesProcessed(state.iterations() * FileSize);
}
BENCHMARK(BM_AddAttachmentFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainFileCopy(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString source = bigFile(folder);
    const QString target = folder.filePath(QStringLiteral("copy.bin"));
    for (auto _ : state) {
        // QFile::copy does not overwrite: without the remove below, the second round would fail.
        if (!QFile::copy(source, target))
            state.SkipWithError("The copy failed");
        state.PauseTiming();
        QFile::remove(target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}
BENCHMARK(BM_PlainFileCopy)->Unit(benchmark::kMillisecond)->Iterations(5);

// The low 24 bits of the seed give the fill colour, and the seed shifted right by eight gives the
// corner pixel: seed 258 (0x102) makes a fill of (0, 1, 2) and a corner of (0, 0, 1). Seeds below
// 2^24 therefore give distinct pictures, and PNG keeps the pixels exactly.
QByteArray imageBytes(quint32 seed)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(seed));
    image.setPixel(0, 0, seed >> 8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_AddImageToStore(benchmark::State &state)
{
    QTemporaryDir folder;
    VLUserDefaults::standardUserDefaults().setObjectForKey(folder.filePath(QStringLiteral("cache")),
                                                           VLResourceManager::GlobalResourcesPathKey);
    auto document = newDocument(folder.filePath(QStringLiteral("resources")));
    VLResourceManager *store = document->resourceManager();
    quint32 seed = 1;
    // For N = 1000 this uses seeds 1 to 1000, so the timed rounds start at 1001 and never repeat a
    // stored picture.
    for (int i = 0; i < state.range(0); ++i)
        store->findOrCreateImageResourceFromInfo({{VLResourceManager::ImageDataKey, imageBytes(seed++)}});
    for (auto _ : state) {
        state.PauseTiming();
        // The PNG encoding is kept out of the measured time.
        const QByteArray bytes = imageBytes(seed++);
        state.ResumeTiming();
        if (!store->findOrCreateImageResourceFromInfo({{VLResourceManager::ImageDataKey, bytes}}))
            state.SkipWithError("The image was not added");
    }
    state.counters["images"] = double(store->imageResources().size());
    VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
}
// The fixed 200 rounds limit how far the store grows while it is measured: from 5000 to at most
// 5200 images.
BENCHMARK(BM_AddImageToStore)->Arg(0)->Arg(1000)->Arg(5000)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
