// Importing a large FreeMind map with the converter's reader and package
// writer, beside what the same work costs at its floor in the same run:
// libxml2 alone parsing the .mm file plus the model's save of the document
// the import made (aim: the import within twice that floor).  And exporting
// a native package to each format the converter writes, beside the model's
// own save of the same document (aim: each export within three times that
// save).
//
// The maps are files made by genmap.py (--formats mm,vl5): give their
// folder in the environment variable VL_BENCH_MAPS.  Every file in it named
// map-N-….mm is imported and every map-N-….vl5 exported; without any the
// program says so and measures nothing.
//
// Counters per map:
//   import_ms        reading the .mm and writing the package (the converter's
//                    whole work for a job but starting the process)
//   parse_floor_ms   libxml2 parses the .mm (the options of VLXMLDocument)
//   save_floor_ms    the model saves the imported package's document again
//   import_x_floor   import_ms over the sum of the two floors (aim: <= 2)
//   import_cpu_ms, floor_cpu_ms, cpu_x_floor
//                    the same in processor time of the process, which a busy
//                    machine's waits do not inflate
//
// Counters per package and export format:
//   export_ms        reading the package and writing the format (the
//                    converter's whole work for an export job)
//   save_floor_ms    the model saves the package's document
//   export_x_save    export_ms over save_floor_ms (aim: <= 3)
//   export_cpu_ms, save_cpu_ms, cpu_x_save
//                    the same in processor time

#include "BenchMain.h"

#include "converter/VLConverterFormats.h"
#include "converter/VLFreeMindReader.h"
#include "converter/VLImportedPackageWriter.h"
#include "converter/VLNativeReader.h"
#include "document/VLPersistentDocument.h"
#include "document/VLResourceManager.h"
#include "platform/VLError.h"
#include "platform/VLUserDefaults.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <libxml/parser.h>

#include <cstdio>
#include <ctime>

namespace {

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double parseFloorMilliseconds(const QByteArray &bytes)
{
    QElapsedTimer timer;
    timer.start();
    xmlDocPtr doc =
        xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_HUGE | XML_PARSE_NOBLANKS);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (!doc)
        std::fprintf(stderr, "libxml2 could not parse the map\n");
    xmlFreeDoc(doc);
    return elapsed;
}

// The model's save of the package's document (opened first, untimed):
// its time and processor time.  False when the package does not open.
bool saveFloor(const QString &package, const QString &resaved, double &ms, double &cpu)
{
    auto document = std::make_shared<VLPersistentDocument>();
    VLError error;
    if (!document->readFromURL(package, QStringLiteral("vl5"), &error))
        return false;
    QElapsedTimer timer;
    timer.start();
    const double start = cpuMilliseconds();
    document->writeToURL(resaved, QStringLiteral("vl5"), VLPersistentDocument::SaveToOperation, &error);
    ms = double(timer.nsecsElapsed()) / 1e6;
    cpu = cpuMilliseconds() - start;
    document->close();
    return true;
}

void importMap(benchmark::State &state, const QString &mapPath)
{
    QTemporaryDir work;
    VLUserDefaults::standardUserDefaults().registerDefaults(
        {{VLResourceManager::GlobalResourcesPathKey, work.filePath(QStringLiteral("cache"))}});
    QFile file(mapPath);
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("cannot read the map");
        return;
    }
    const QByteArray bytes = file.readAll();
    const QString output = work.filePath(QStringLiteral("imported.vl5import"));
    const QString resaved = work.filePath(QStringLiteral("resaved.vl5"));
    double importMs = 0;
    double parseMs = 0;
    double saveMs = 0;
    double importCpu = 0;
    double floorCpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuMilliseconds();
        VLImportedDocument imported;
        VLConverterFailure failure;
        if (!VLFreeMindReader::read(mapPath, imported, failure)
            || !VLImportedPackageWriter::write(imported, output, failure)) {
            state.SkipWithError(qPrintable(failure.message));
            return;
        }
        importMs = double(timer.nsecsElapsed()) / 1e6;
        importCpu = cpuMilliseconds() - cpu;

        state.PauseTiming();
        cpu = cpuMilliseconds();
        parseMs = parseFloorMilliseconds(bytes);
        floorCpu = cpuMilliseconds() - cpu;
        double saveCpu = 0;
        if (!saveFloor(output, resaved, saveMs, saveCpu)) {
            state.SkipWithError("the imported package does not open");
            return;
        }
        floorCpu += saveCpu;
        state.ResumeTiming();
    }
    state.counters["import_ms"] = importMs;
    state.counters["parse_floor_ms"] = parseMs;
    state.counters["save_floor_ms"] = saveMs;
    state.counters["import_x_floor"] = importMs / (parseMs + saveMs);
    state.counters["import_cpu_ms"] = importCpu;
    state.counters["floor_cpu_ms"] = floorCpu;
    state.counters["cpu_x_floor"] = importCpu / floorCpu;
}

// The first document a process makes sets up what every later one shares
// (themes, fonts): done once, untimed, so that the first measure is like
// the others.
void warmUp(const QString &packagePath)
{
    static bool warm = false;
    if (warm)
        return;
    warm = true;
    auto package = std::make_shared<VLPersistentDocument>();
    VLError error;
    package->readFromURL(packagePath, QStringLiteral("vl5"), &error);
    package->close();
}

void exportPackage(benchmark::State &state, const QString &packagePath, const QString &format)
{
    warmUp(packagePath);
    QTemporaryDir work;
    VLUserDefaults::standardUserDefaults().registerDefaults(
        {{VLResourceManager::GlobalResourcesPathKey, work.filePath(QStringLiteral("cache"))}});
    VLConverterFormats::Writer writer;
    VLConverterFailure failure;
    if (!VLConverterFormats::writerFor(format, writer, failure)) {
        state.SkipWithError(qPrintable(failure.message));
        return;
    }
    const QString output = work.filePath(QStringLiteral("exported"));
    const QString resaved = work.filePath(QStringLiteral("resaved.vl5"));
    double exportMs = 0;
    double saveMs = 0;
    double exportCpu = 0;
    double saveCpu = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        double cpu = cpuMilliseconds();
        VLImportedDocument document;
        if (!VLNativeReader::read(packagePath, document, failure) || !writer(document, output, failure)) {
            state.SkipWithError(qPrintable(failure.message));
            return;
        }
        exportMs = double(timer.nsecsElapsed()) / 1e6;
        exportCpu = cpuMilliseconds() - cpu;

        state.PauseTiming();
        if (!saveFloor(packagePath, resaved, saveMs, saveCpu)) {
            state.SkipWithError("the package does not open");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["export_ms"] = exportMs;
    state.counters["save_floor_ms"] = saveMs;
    state.counters["export_x_save"] = exportMs / saveMs;
    state.counters["export_cpu_ms"] = exportCpu;
    state.counters["save_cpu_ms"] = saveCpu;
    state.counters["cpu_x_save"] = exportCpu / saveCpu;
}

bool registerMaps()
{
    const QString folder = qEnvironmentVariable("VL_BENCH_MAPS");
    const QStringList maps = folder.isEmpty()
                                 ? QStringList()
                                 : QDir(folder).entryList({QStringLiteral("map-*.mm")}, QDir::Files, QDir::Name);
    const QStringList packages = folder.isEmpty()
                                     ? QStringList()
                                     : QDir(folder).entryList({QStringLiteral("map-*.vl5")}, QDir::Files, QDir::Name);
    if (maps.isEmpty() && packages.isEmpty()) {
        std::fprintf(stderr, "No map-N-….mm or .vl5 files: set VL_BENCH_MAPS to a folder of genmap.py maps\n");
        return false;
    }
    for (const QString &name : packages) {
        const QString path = QDir(folder).filePath(name);
        for (const char *format : {"Text", "Opml", "Word", "PowerPoint", "Project", "MindManager"})
            benchmark::RegisterBenchmark(
                qPrintable(QStringLiteral("Export/%1/%2").arg(name, QLatin1String(format))),
                [path, format](benchmark::State &state) { exportPackage(state, path, QLatin1String(format)); })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    }
    for (const QString &name : maps) {
        const QString path = QDir(folder).filePath(name);
        benchmark::RegisterBenchmark(qPrintable(QStringLiteral("Import/") + name),
                                     [path](benchmark::State &state) { importMap(state, path); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}

const bool registered = registerMaps();

} // namespace

VL_BENCHMARK_MAIN_WITH_GUI_APPLICATION()
