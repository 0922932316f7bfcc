// Packing and unpacking a document package: a generated map (the path in
// VL_BENCH_PACKAGE_MAP, e.g. a 10k-topic map) with 100 MB of stored files
// (100 attachments of 1 MB random bytes, made at run time).  Skipped when
// the variable is not set.
//
// BM_PackPackage      a full save: clean-ups, XML copies, entries, packing
// BM_UnpackPackage    a full open: unpacking, parsing, model, resource store;
//                     cache warm (the files are known) or cold (each file
//                     is new: hashed once and moved into the cache)
// BM_ZipFloor*        the zip container alone on the same package, the floor
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "model/VLDAttachment.h"
#include "model/VLDDocument.h"
#include "model/VLDMap.h"
#include "model/VLDResource.h"
#include "model/VLDTopic.h"
#include "model/VLDTopicNode.h"
#include "platform/VLError.h"
#include "platform/VLUndoManager.h"
#include "platform/VLUserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int ResourceCount = 100;
constexpr int ResourceSize = 1024 * 1024;

QTemporaryDir *work = nullptr;
std::shared_ptr<VLPersistentDocument> source;
QString packed;

QString cacheFolder()
{
    return VLResourceManager::validatedGlobalResourcesFolder();
}

// Opens the map and adds the stored files, once.
bool prepare(const QString &mapPath)
{
    source = std::make_shared<VLPersistentDocument>();
    VLError error;
    if (!source->readFromURL(mapPath, QStringLiteral("vl5"), &error)) {
        std::fprintf(stderr, "Cannot open %s: %s\n", qPrintable(mapPath), qPrintable(error.description()));
        return false;
    }
    source->undoManager()->disableUndoRegistration();
    VLResourceManager *store = source->resourceManager();
    QList<std::shared_ptr<VLDTopicNode>> nodes = {source->vellumarDocument()->selectedMap()->rootTopicNode()};
    for (int i = 0; i < nodes.size() && nodes.size() < ResourceCount; ++i)
        for (const auto &child : nodes.at(i)->children())
            nodes.append(child);
    for (int i = 0; i < ResourceCount; ++i) {
        QByteArray bytes(ResourceSize, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), ResourceSize / 4);
        // Stored pictures do not shrink: named as such, they are stored as they are.
        auto resource = store->resourceWithData(bytes, QStringLiteral("photo%1.jpg").arg(i),
                                                VLResourceManager::AttachmentResourceKind);
        auto attachment = VLDAttachment::initWithDocument(source.get());
        attachment->setResource(resource);
        nodes.at(i % nodes.size())->topic()->addAttachment(attachment);
    }
    packed = work->filePath(QStringLiteral("packed.vl5"));
    if (!source->writeToURL(packed, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error)) {
        std::fprintf(stderr, "Cannot save: %s\n", qPrintable(error.description()));
        return false;
    }
    return true;
}

void BM_PackPackage(benchmark::State &state)
{
    const QString target = work->filePath(QStringLiteral("save.vl5"));
    for (auto _ : state) {
        VLError error;
        if (!source->writeToURL(target, QStringLiteral("vl5"), VLPersistentDocument::SaveOperation, &error))
            state.SkipWithError(qPrintable(error.description()));
    }
    state.counters["MB"] = double(QFileInfo(target).size()) / 1e6;
}
BENCHMARK(BM_PackPackage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_UnpackPackage(benchmark::State &state)
{
    const bool cold = state.range(0) != 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            QDir(cacheFolder()).removeRecursively();
            cacheFolder();
            state.ResumeTiming();
        }
        auto document = std::make_shared<VLPersistentDocument>();
        VLError error;
        if (!document->readFromURL(packed, QStringLiteral("vl5"), &error))
            state.SkipWithError(qPrintable(error.description()));
        benchmark::DoNotOptimize(document->resourceManager()->attachmentResources().size());
        state.PauseTiming();
        document.reset(); // the scratch folder goes
        state.ResumeTiming();
    }
    // The source document's files must be in the cache for the pack run.
    if (cold)
        for (const auto &resource : source->resourceManager()->attachmentResources())
            if (!QFile::exists(VLResourceManager::cachePathForHash(resource->contentHash())))
                state.SkipWithError("cache lost");
}
BENCHMARK(BM_UnpackPackage)->Arg(0)->Arg(1)->ArgNames({"cold"})->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ZipFloorUnpack(benchmark::State &state)
{
    int round = 0;
    for (auto _ : state) {
        const QString folder = work->filePath(QStringLiteral("floor%1").arg(round++));
        VLError error;
        if (!VLFileIO::decompressFile(packed, folder, &error))
            state.SkipWithError(qPrintable(error.description()));
        state.PauseTiming();
        QDir(folder).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ZipFloorUnpack)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ZipFloorPack(benchmark::State &state)
{
    const QString folder = work->filePath(QStringLiteral("floor-pack"));
    VLError error;
    VLFileIO::decompressFile(packed, folder, &error);
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    const QString target = work->filePath(QStringLiteral("floor.vl5"));
    for (auto _ : state)
        if (!VLFileIO::compressFiles(files, folder, target, &error))
            state.SkipWithError(qPrintable(error.description()));
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_ZipFloorPack)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString mapPath = qEnvironmentVariable("VL_BENCH_PACKAGE_MAP");
    if (mapPath.isEmpty() || !QFile::exists(mapPath)) {
        std::printf("VL_BENCH_PACKAGE_MAP names no map; the package benchmarks are skipped.\n");
        return 0;
    }
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    work = &dir;
    VLUserDefaults::standardUserDefaults().setObjectForKey(dir.filePath(QStringLiteral("cache")),
                                                           VLResourceManager::GlobalResourcesPathKey);
    if (!prepare(mapPath))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    source.reset();
    VLUserDefaults::standardUserDefaults().removeObjectForKey(VLResourceManager::GlobalResourcesPathKey);
    return 0;
}
