// The packages the open benchmarks read and the floor they are measured
// against: the bare unzip of every entry into memory (libzip) and the libxml2
// parse of its XML entries, with no model.
//
// Packages: /work/maps/map-<N>-f5-s1.vl5 by default, or the folder named by
// VL_BENCH_MAPS (files map-<N>-f5-s1.vl5); made with the generator tool.
// A target that includes this defines VL_LIBZIP_HEADER (libzip's zip.h, not
// minizip's header of the same name).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include VL_LIBZIP_HEADER
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <malloc.h>
#include <map>

namespace packagefloor {

inline QString packagePath(int topics)
{
    const QByteArray folder = qgetenv("VL_BENCH_MAPS");
    const QString base = folder.isEmpty() ? QStringLiteral("/work/maps") : QString::fromLocal8Bit(folder);
    return QDir(base).filePath(QStringLiteral("map-%1-f5-s1.vl5").arg(topics));
}

inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline std::size_t heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Every entry inflated into memory, every XML entry parsed into a libxml2
// tree (no network, no entities) and freed.  `treeBytes` adds up the heap
// the trees hold.
inline bool unzipAndParse(const QString &path, double *treeBytes = nullptr)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return false;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) {
            ok = false;
            break;
        }
        QByteArray data(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        ok = file && zip_fread(file, data.data(), stat.size) == zip_int64_t(stat.size);
        if (file)
            zip_fclose(file);
        if (ok && QByteArray(stat.name).endsWith(".xml")) {
            const std::size_t before = treeBytes ? heapInUse() : 0;
            xmlDocPtr document = xmlReadMemory(data.constData(), int(data.size()), stat.name, nullptr, XML_PARSE_NONET);
            ok = document != nullptr;
            if (treeBytes)
                *treeBytes += double(heapInUse()) - double(before);
            xmlFreeDoc(document);
        }
    }
    zip_discard(archive);
    return ok;
}

// The best of five, measured once per size and process.
inline double floorMs(int topics)
{
    static std::map<int, double> measured;
    if (const auto found = measured.find(topics); found != measured.end())
        return found->second;
    const QString path = packagePath(topics);
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        const double start = nowMs();
        unzipAndParse(path);
        best = std::min(best, nowMs() - start);
    }
    measured[topics] = best;
    return best;
}

} // namespace packagefloor
