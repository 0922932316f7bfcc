// Importing a large FreeMind map with the converter's reader and package
// writer, beside what the same work costs at its floor in the same run:
// libxml2 alone parsing the .mm file plus the model's save of the document
// the import made (aim: the import within twice that floor).
//
// The maps are .mm files made by genmap.py (--formats mm,vl5): give their
// folder in the environment variable VL_BENCH_MAPS.  Every file in it named
// map-N-….mm is measured; without any the program says so and measures
// nothing.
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

#include "BenchMain.h"

#include "converter/VLFreeMindReader.h"
#include "converter/VLImportedPackageWriter.h"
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
    xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_COMPACT | XML_PARSE_HUGE
                                      | XML_PARSE_NOBLANKS);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    if (!doc)
        std::fprintf(stderr, "libxml2 could not parse the map\n");
    xmlFreeDoc(doc);
    return elapsed;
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
        auto document = std::make_shared<VLPersistentDocument>();
        VLError error;
        if (!document->readFromURL(output, QStringLiteral("vl5"), &error)) {
            state.SkipWithError("the imported package does not open");
            return;
        }
        timer.restart();
        cpu = cpuMilliseconds();
        document->writeToURL(resaved, QStringLiteral("vl5"), VLPersistentDocument::SaveToOperation, &error);
        saveMs = double(timer.nsecsElapsed()) / 1e6;
        floorCpu += cpuMilliseconds() - cpu;
        document->close();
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

bool registerMaps()
{
    const QString folder = qEnvironmentVariable("VL_BENCH_MAPS");
    const QStringList maps = folder.isEmpty()
        ? QStringList()
        : QDir(folder).entryList({QStringLiteral("map-*.mm")}, QDir::Files, QDir::Name);
    if (maps.isEmpty()) {
        std::fprintf(stderr, "No map-N-….mm files: set VL_BENCH_MAPS to a folder of genmap.py maps\n");
        return false;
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
