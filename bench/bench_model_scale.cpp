// Opening, holding, saving and closing large maps, each figure beside what
// libxml2 alone takes for the same content.xml in the same process.
//
// The maps are .vl5 packages made by genmap.py: give their folder in the
// environment variable VL_BENCH_MAPS or as --maps=FOLDER.  Every package in
// it named map-N-….vl5 is measured; without any the program says so and
// measures nothing.
//
// Figures per map (counters of one run each):
//   parse_floor_first_ms, load_first_ms
//                    libxml2 alone parses content.xml (the reader's options),
//                    and parse + model build, each on memory fresh from the
//                    system, as the first open of a map in a process finds
//                    it: the medians of first_samples (VL_BENCH_FIRST_SAMPLES,
//                    5) samples of each, every sample in a forked copy of
//                    this process of its own (see inForkedCopy and
//                    sampleFirstOpens), taken in turns floor, load, load,
//                    floor, floor, load …, so that both find the heap in
//                    the same state, all of them on one processor (see
//                    measureMap; VL_BENCH_PIN=0 leaves them to the
//                    scheduler); every copy first touches and gives back
//                    more memory than either step takes (first_primed_MB,
//                    sized from one untimed floor and one untimed load), so
//                    that both steps' new pages are pages the machine backed
//                    a moment before (see touchAndRelease; VL_BENCH_PRIME=0
//                    leaves it out)
//   parse_floor_first_sys_ms, load_first_sys_ms
//                    of those two, the time spent in the kernel, medians too
//                    (nearly all of it providing fresh memory: on a virtual
//                    machine a page new to the process can cost as much as
//                    the parse that fills it, and several times that when
//                    the host has taken the page back), so that the rest
//                    can be set apart
//   first_x_floor    load_first_ms over parse_floor_first_ms: the ratio of
//                    the two medians (aim: 3 or less); first_x_floor_lo and
//                    first_x_floor_hi, the least and the greatest ratio of a
//                    load to the floor taken next to it, show the spread;
//                    first_x_floor_min, the least load over the least floor
//   first_primed_MB  what each of those copies touched and gave back before
//                    its step
//   load_first_inproc_ms, load_first_inproc_sys_ms
//                    the one first open of the map in this process itself,
//                    after the samples, whose document the figures below are
//                    taken from (a single sample, for comparison)
//   parse_floor_reopen_ms
//                    libxml2 alone parses content.xml on reused memory
//   load_reopen_ms   the same map opened again after closing the first
//   reopen_x_floor   load_reopen_ms over parse_floor_reopen_ms (aim: 3 or
//                    less)
//   KB_per_topic     heap held by the loaded document, per topic (aim: < 14),
//                    beside whole_KB_per_topic, what it would hold with
//                    the view records' left-out children in the tree (put
//                    back by a path read over the reopened map), and
//                    tree_floor_KB_per_topic, what libxml2's tree of
//                    the same content.xml holds alone
//   close_ms         closing the document, beside close_x_load (aim: <= 1)
//   save_ms, dump_floor_ms
//                    the first save of the loaded map (clean-up of unused
//                    topics and content.xml written into memory), and
//                    xmlDocDumpMemory of libxml2's tree of what it writes,
//                    each writing into memory new to the heap, as the first
//                    save in a process does: the medians of first_samples
//                    samples of each, every sample in a forked copy of this
//                    process of its own, taken in turns floor, save, save,
//                    floor …, as the first open's samples are.  Every copy,
//                    whichever it measures, first parses what the save
//                    writes and keeps that tree (the floor's), then takes
//                    its step once untimed and keeps what it wrote, then the
//                    step measured (see sampleFirstSaves): so both find the
//                    same heap, and both walk a tree the copy has read
//                    before (a copy starts with page tables and caches cold
//                    for what it reads, which would fall on the document's
//                    tree and not on the floor's freshly parsed one).  The
//                    document itself was never saved before the copy was
//                    made; in the copy the measured save's clean-up walks the
//                    topics again (genmap's maps have no unused topic, so the
//                    untimed one removed nothing either), and the output's
//                    reservation is the exact size rather than the estimate
//                    (neither regrows).  The floor's measured dump regrows
//                    its buffer through the blocks its untimed one freed,
//                    the save reserves new memory at once: that errs
//                    against the save
//   save_sys_ms, dump_floor_sys_ms
//                    of those two, the time in the kernel, medians too
//                    (nearly all of it the pages of the output)
//   save_x_floor     save_ms over dump_floor_ms, the ratio of the two medians
//                    (aim: 1.5 or less); save_x_floor_lo and save_x_floor_hi,
//                    the least and the greatest ratio of a save to the floor
//                    taken next to it
//   save_inproc_ms, save_inproc_sys_ms, save_inproc_faults
//                    the one first save in this process itself, after the
//                    samples (which leave this process's heap as the load
//                    left it), on memory fresh from the system, whose bytes
//                    the checks below use: a single sample, for comparison,
//                    with its kernel time and page faults.  (Until the
//                    samples came, save_ms was this one save, set against a
//                    floor taken in a copy that had parsed the saved bytes,
//                    so that its output grew into what that parse freed
//                    while the save's went to fresh memory.)
//   saved_same       1 when reopening the package, and opening what the first
//                    save wrote, both save exactly the bytes of the first save,
//                    and the sampled saves wrote them too
//   same_as_file     1 when the first save gives back content.xml byte for byte
//   package_open_ms, package_open_wall_ms
//                    the whole open of the .vl5 as the application does it
//                    (unzip, content.xml parsed as it inflates, model), CPU and
//                    wall clock, measured last (reused memory), beside
//                    package_floor_ms, content.xml inflated into memory and
//                    parsed by libxml2 alone, and package_x_floor
//   fresh_open_ms, fresh_open_wall_ms
//                    the whole open of the .vl5 in a process of its own that
//                    does nothing else (what a user who starts the program
//                    with a map gets), CPU and wall clock, the median of
//                    VL_BENCH_FRESH_RUNS (3) processes, beside fresh_aim_ms
//                    (10k topics: 1000, 100k: 5000, else none) and
//                    fresh_floor_ms, content.xml inflated and parsed by
//                    libxml2 alone in a fresh process the same way;
//                    fresh_x_floor their ratio; fresh_parse_ms the open's
//                    own unzip and parse without the model (fresh too),
//                    fresh_parse_x_floor its ratio; fresh_rss_MB the process's
//                    resident memory after the open, fresh_huge_MB how much
//                    of it sits in transparent huge pages, fresh_close_ms
//                    closing the document there
//   huge_pages       1 when the heap was started with huge pages asked for
//
// The benchmark starts the way the application does: its heap tuning
// (VL_NO_HUGE_PAGES=1 turns it off for both), and the installed fonts read
// and the default theme worked out on worker threads from the start, so
// fresh_open_ms (the opening thread's CPU time) and load_first_ms leave
// that out; fresh_open_all_threads_ms counts every thread.  The fresh
// processes are this program started again as
//   bench_model_scale --fresh-open=PACKAGE | --fresh-floor=PACKAGE | --fresh-parse=PACKAGE
// which prints one line of figures and ends.
//
// Why the first open is sampled that way: one first open per process is one
// sample of two quantities that both swing, from one run to the next, with
// what fresh memory costs the kernel at that moment; at 100k topics their
// ratio swung from 0.6 to 6 between runs on a busy virtual machine.  A
// forked copy starts from this process's
// heap as it stands, so every sample, load or floor, grows the same heap
// from the same place into memory new to it, with the same first-time work
// (the load's start-up of the model's shared tables included) done in each;
// the background start-up work (fonts, default theme) is waited for before
// the first copy, so that no copy lacks what the others have.  Medians of
// alternating samples leave out a sample that met a slow moment of the
// machine, on either side alike.  Where a virtual machine hands its free
// memory back to the host (free page reporting), a copy takes back first
// what the copy before it freed, and beyond that memory the host must back
// again, at several times the cost: a floor always followed a copy that
// freed at least what it needs, a load half the time a floor that freed
// less, so that the load's surplus alone met the dear pages (up to a second
// of kernel time in a sample, against 50 ms).  So every copy first takes and
// gives back more than the larger step needs.  A copy also pays for every
// page of the heap it shares with this process that it writes to (copy on
// write), and a load writes to more of them than a parse: its samples can
// come out above the one open in this process (load_first_inproc_ms), so
// the ratio errs against the load, never for it.  A slow spell of the
// machine that lasts longer than the samples still moves both medians (the
// processor the copies run on can take half as long again as the others
// over the same work for a while, floor and load alike; before the copies kept to one
// processor, three loads of five that landed on such a one and no floor
// made a run's ratio half as large again); first_x_floor_min, the least
// load over the least floor, is the figure such spells move least.
//
// Where the held memory goes: with VL_BENCH_EXIT_AFTER_LOAD=1 the program
// ends right after the first load of the first map, without freeing
// anything, so that a heap profiler (heaptrack) reports what the loaded
// document holds, by allocation site, as not freed (the forked samples are
// left out then, so that a profile holds the one open); with 2 it ends right
// after the reopen instead (for profiling the reopen alone).  Both print the
// monotonic time at which the load measured started.  With
// VL_BENCH_SAMPLE_DETAILS=1 every sampled copy prints what its step met
// (wall time, page faults, growth, huge pages, switches, the machine's huge
// page faults and compaction stalls; see SampleDetails).  With
// VL_BENCH_SAVED=FILE the first save of each map is written to FILE (the
// last map's stays), to compare with the package's content.xml.
#include "document/VLFileIO.h"
#include "document/VLPersistentDocument.h"
#include "model/VLDDocument.h"
#include "platform/VLProcessTuning.h"
#include "platform/VLXMLDocument.h"
#include "platform/VLXMLElement.h"
#include "styles/VLDTheme.h"
#include "styles/VLFontCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

struct Package
{
    QByteArray content;
    QByteArray styleSheet;
    QByteArray meta;
};

// The calling thread's time in the kernel.
double systemMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}

double cpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::size_t heapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

bool unpack(const QString &path, Package *package)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return false;
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-q"), QStringLiteral("-o"), path, QStringLiteral("-d"), folder.path()});
    if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0)
        return false;
    const auto read = [&folder](const char *name) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    package->content = read("content.xml");
    package->styleSheet = read("style-sheet.xml");
    package->meta = read("meta.xml");
    return !package->content.isEmpty();
}

// The options the application's reader gives libxml2.
constexpr int ReaderOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS | XML_PARSE_COMPACT;

double parseFloor(const QByteArray &content)
{
    const double start = cpuMilliseconds();
    xmlDocPtr doc = xmlReadMemory(content.constData(), int(content.size()), nullptr, nullptr, ReaderOptions);
    const double spent = cpuMilliseconds() - start;
    xmlFreeDoc(doc);
    return spent;
}

// What a sample met besides its CPU time, printed for every sample with
// VL_BENCH_SAMPLE_DETAILS=1: the step's wall time, page faults, involuntary
// switches and time spent waiting to run, how much the copy's resident
// memory grew, its memory in transparent huge pages at the end, and the
// machine's huge page faults, fallbacks and compaction stalls over the step
// (from /proc/vmstat, so other processes' too), with the memory the kernel
// handed back to the host meanwhile where it tells (free page reporting).
struct SampleDetails
{
    double wall = 0;
    double runDelay = 0;
    double grownMB = 0;
    double hugeMB = 0;
    long faults = 0;
    long switches = 0;
    long thpAlloc = 0;
    long thpFallback = 0;
    long compactStall = 0;
    long reportedMB = 0;
    int cpuAtStart = -1;
    int cpuAtEnd = -1;
};

long numberIn(const char *file, const char *key)
{
    FILE *stream = std::fopen(file, "re");
    if (!stream)
        return 0;
    char name[128];
    long value = 0;
    long found = 0;
    const std::size_t keyLength = key ? std::strlen(key) : 0;
    while (std::fscanf(stream, "%127s %ld", name, &value) == 2) {
        if (!key || (std::strncmp(name, key, keyLength) == 0 && (name[keyLength] == '\0' || name[keyLength] == ':'))) {
            found = value;
            break;
        }
    }
    std::fclose(stream);
    return found;
}

double residentMB()
{
    FILE *stream = std::fopen("/proc/self/statm", "re");
    long size = 0;
    long resident = 0;
    if (stream) {
        if (std::fscanf(stream, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(stream);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's time waiting to run, from the scheduler's statistics.
double runDelayMilliseconds()
{
    FILE *stream = std::fopen("/proc/thread-self/schedstat", "re");
    unsigned long long run = 0;
    unsigned long long waited = 0;
    if (stream) {
        if (std::fscanf(stream, "%llu %llu", &run, &waited) != 2)
            waited = 0;
        std::fclose(stream);
    }
    return double(waited) / 1e6;
}

// Adds (sign 1) or takes away (sign -1) the figures as they stand now.
void countDetails(SampleDetails &details, int sign)
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    details.wall += sign * monotonicMilliseconds();
    details.runDelay += sign * runDelayMilliseconds();
    details.grownMB += sign * residentMB();
    details.faults += sign * (usage.ru_minflt + usage.ru_majflt);
    details.switches += sign * usage.ru_nivcsw;
    details.thpAlloc += sign * numberIn("/proc/vmstat", "thp_fault_alloc");
    details.thpFallback += sign * numberIn("/proc/vmstat", "thp_fault_fallback");
    details.compactStall += sign * numberIn("/proc/vmstat", "compact_stall");
    details.reportedMB += sign * numberIn("/sys/module/page_reporting/parameters/reported_kib", nullptr) / 1024;
}

void printDetails(const char *side, double spent, double system, const SampleDetails &details)
{
    if (!qEnvironmentVariableIntValue("VL_BENCH_SAMPLE_DETAILS"))
        return;
    std::fprintf(stderr,
                 "sample %s: cpu %.1f sys %.1f wall %.1f on processor %d to %d, faults %ld grown %.0f MB (huge %.0f "
                 "MB) involuntary "
                 "switches %ld run delay %.1f; machine: thp faults %ld, fallbacks %ld, compaction stalls %ld, "
                 "reported %ld MB\n",
                 side, spent, system, details.wall, details.cpuAtStart, details.cpuAtEnd, details.faults,
                 details.grownMB, details.hugeMB, details.switches, details.runDelay, details.thpAlloc,
                 details.thpFallback, details.compactStall, details.reportedMB);
}

// Memory the machine gives this process and takes back at once, `bytes` of
// it, in huge pages when the heap asks for them: touched page by page, then
// unmapped.  The pages a step then takes for its heap are, first of all,
// those just freed (the kernel hands out the most recently freed first).
//
// On a virtual machine that hands its free memory back to the host (free
// page reporting, a balloon), a page the guest had not used for a second or
// so is backed again by the host only when it is touched, and that costs
// several times what a page freed a moment ago costs (at 100k topics, 0.7 to
// 1.6 s of kernel time for 400 MB of huge pages against 20 to 50 ms).  A
// sample's copy would otherwise take back what the sample before it freed,
// and meet memory of the other kind only beyond that: a floor always after
// a step that freed as much as it needs or more, a load after a floor that
// freed less, so that the load's surplus, and only that, came from memory
// the host had to back again, by a margin that swings with the host.
void touchAndRelease(std::size_t bytes)
{
    constexpr std::size_t Huge = std::size_t(2) << 20;
    bytes = (bytes + Huge - 1) / Huge * Huge;
    if (bytes == 0)
        return;
    void *mapped = ::mmap(nullptr, bytes + Huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    char *start = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(mapped) + Huge - 1) & ~(Huge - 1));
    ::madvise(start, bytes, VLProcessTuning::heapUsesHugePages() ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    const long page = ::sysconf(_SC_PAGESIZE);
    for (std::size_t offset = 0; offset < bytes; offset += std::size_t(page))
        static_cast<volatile char *>(start)[offset] = 1;
    ::munmap(mapped, bytes + Huge);
}

double procKilobytes(const char *file, const char *key);

// The processor every forked copy runs on, -1 for any (see measureMap).
int sampleProcessor = -1;

// A step (a floor, or a first open) measured on memory fresh from the
// system, with the kernel's share of it in *system: taken in a forked copy
// of this process, whose heap grows from where this one's stands, as the
// next step's here will; the copy ends without freeing anything.  Measured
// here, the floor's freed blocks would stay below the top of the heap (a few
// blocks still held sit above them), and heapInUse's trim gives those back
// in pieces that split the heap's huge pages: the step after would then
// refill them page by page on small pages, while the floor had the huge
// pages of a heap that grows.  Falls back to measuring here when fork fails.
// `prepare`, when given, runs in the copy first, untimed; what the step met
// goes into *details when given (the copy's figures; zero when measured
// here).
double inForkedCopy(const std::function<double()> &measure, double *system, const std::function<void()> &prepare = {},
                    SampleDetails *details = nullptr)
{
    int channel[2];
    if (::pipe(channel) == 0) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            if (sampleProcessor >= 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(sampleProcessor, &one);
                sched_setaffinity(0, sizeof one, &one);
            }
            if (prepare)
                prepare();
            SampleDetails met;
            met.cpuAtStart = sched_getcpu();
            countDetails(met, -1);
            const double systemStart = systemMilliseconds();
            const double spent = measure();
            const double reported[2] = {spent, systemMilliseconds() - systemStart};
            countDetails(met, 1);
            met.cpuAtEnd = sched_getcpu();
            met.hugeMB = procKilobytes("/proc/self/smaps_rollup", "AnonHugePages:") / 1024.0;
            bool written = ::write(channel[1], reported, sizeof reported) == ssize_t(sizeof reported);
            written = written && ::write(channel[1], &met, sizeof met) == ssize_t(sizeof met);
            ::_exit(written ? 0 : 1);
        }
        ::close(channel[1]);
        double reported[2] = {0, 0};
        SampleDetails met;
        const bool read = child > 0 && ::read(channel[0], reported, sizeof reported) == ssize_t(sizeof reported)
                          && ::read(channel[0], &met, sizeof met) == ssize_t(sizeof met);
        ::close(channel[0]);
        int status = 0;
        if (child > 0 && ::waitpid(child, &status, 0) == child && read && WIFEXITED(status)
            && WEXITSTATUS(status) == 0) {
            *system = reported[1];
            if (details)
                *details = met;
            return reported[0];
        }
    }
    if (prepare)
        prepare();
    const double systemStart = systemMilliseconds();
    const double spent = measure();
    *system = systemMilliseconds() - systemStart;
    if (details)
        *details = SampleDetails();
    return spent;
}

// Figures of a step (the first open, the first save) and of its floor: the
// medians of samples of each, every one taken in a forked copy of this
// process, and the spread of their ratio.
struct SampledFigures
{
    int samples = 0;
    double floor = 0;
    double floorSystem = 0;
    double step = 0;
    double stepSystem = 0;
    double lowestRatio = 0;
    double highestRatio = 0;
    double leastFloor = 0;
    double leastStep = 0;
    // What every copy touched and gave back before its step, in MB.
    double primedMB = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Samples of a step and of its floor: each sample pushes its thread CPU time
// and the kernel's part of it.
struct SamplesInTurns
{
    std::vector<double> floors, floorSystems, steps, stepSystems;
};

// Takes `samples` pairs in the turns floor, step, step, floor, … (so that
// neither side always comes first), stopping early when `more` says so
// after a pair; prints every pair to stderr after `label` and puts the
// medians and the spread of the ratio of a step to the floor taken next to
// it into `figures`.
void sampleInTurns(int samples, const char *label, const std::function<void()> &sampleFloor,
                   const std::function<void()> &sampleStep, SamplesInTurns &taken, SampledFigures *figures,
                   const std::function<bool()> &more = {})
{
    std::vector<double> ratios;
    for (int sample = 0; sample < samples && (!more || more()); ++sample) {
        if (sample % 2 == 0) {
            sampleFloor();
            sampleStep();
        } else {
            sampleStep();
            sampleFloor();
        }
        ratios.push_back(taken.floors.back() > 0 ? taken.steps.back() / taken.floors.back() : 0);
    }
    figures->samples = samples;
    figures->floor = median(taken.floors);
    figures->floorSystem = median(taken.floorSystems);
    figures->step = median(taken.steps);
    figures->stepSystem = median(taken.stepSystems);
    figures->leastFloor = taken.floors.empty() ? 0 : *std::min_element(taken.floors.begin(), taken.floors.end());
    figures->leastStep = taken.steps.empty() ? 0 : *std::min_element(taken.steps.begin(), taken.steps.end());
    figures->lowestRatio = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
    figures->highestRatio = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    std::fprintf(stderr, "%s:", label);
    for (std::size_t i = 0; i < taken.steps.size(); ++i)
        std::fprintf(stderr, " %.1f(%.1f)/%.1f(%.1f)", taken.steps[i], taken.stepSystems[i], taken.floors[i],
                     taken.floorSystems[i]);
    std::fprintf(stderr, "\n");
}

std::shared_ptr<VLPersistentDocument> open(const Package &package);
double closeDocument(std::shared_ptr<VLPersistentDocument> &document);

// `samples` first opens of the package and as many parse floors, each in a
// forked copy of this process, in the turns floor, load, load, floor, …;
// false when a load fails.  Loads and floors are measured the same way:
// thread CPU time (and its kernel part) of the step alone; the copy ends
// without freeing what the step made.  Every copy first touches and gives
// back more memory than either step grows a copy by (touchAndRelease), so
// that both steps' new pages come from memory the machine backed a moment
// before; how much each grows is taken first from one untimed floor and one
// untimed load.  VL_BENCH_PRIME=0 leaves that out (each copy then takes
// what the copy before it freed, and beyond it whatever the machine has).
bool sampleFirstOpens(const Package &package, int samples, SampledFigures *figures)
{
    SamplesInTurns taken;
    std::size_t primed = 0;
    const auto prime = [&primed] { touchAndRelease(primed); };
    const auto floorStep = [&] { return parseFloor(package.content); };
    bool loaded = true;
    // Kept past the measure, so that the copy does not close it; closed
    // here only when no copy could be made.
    std::shared_ptr<VLPersistentDocument> kept;
    const auto loadStep = [&] {
        const double start = cpuMilliseconds();
        kept = open(package);
        const double took = cpuMilliseconds() - start;
        return kept ? took : -1.0;
    };
    const auto closeKept = [&] {
        if (kept)
            closeDocument(kept);
    };
    if (!qEnvironmentVariableIsSet("VL_BENCH_PRIME") || qEnvironmentVariableIntValue("VL_BENCH_PRIME") != 0) {
        double system = 0;
        SampleDetails floorMet;
        SampleDetails loadMet;
        inForkedCopy(floorStep, &system, {}, &floorMet);
        loaded = inForkedCopy(loadStep, &system, {}, &loadMet) >= 0;
        closeKept();
        const double grown = std::max(floorMet.grownMB, loadMet.grownMB);
        primed = grown > 0 ? std::size_t((grown * 1.25 + 32) * 1048576.0) : 0;
    }
    figures->primedMB = double(primed) / 1048576.0;
    const auto sampleFloor = [&] {
        double system = 0;
        SampleDetails met;
        taken.floors.push_back(inForkedCopy(floorStep, &system, prime, &met));
        taken.floorSystems.push_back(system);
        printDetails("floor", taken.floors.back(), system, met);
    };
    const auto sampleLoad = [&] {
        double system = 0;
        SampleDetails met;
        const double spent = inForkedCopy(loadStep, &system, prime, &met);
        closeKept();
        printDetails("load", spent, system, met);
        loaded = loaded && spent >= 0;
        taken.steps.push_back(spent);
        taken.stepSystems.push_back(system);
    };
    sampleInTurns(samples, "first open samples (load / floor ms, kernel part)", sampleFloor, sampleLoad, taken, figures,
                  [&] { return loaded; });
    return loaded;
}

// Heap held by libxml2's tree of the content alone, in bytes.
std::size_t treeFloor(const QByteArray &content, std::size_t (*heapInUse)())
{
    const std::size_t before = heapInUse();
    xmlDocPtr doc = xmlReadMemory(content.constData(), int(content.size()), nullptr, nullptr, ReaderOptions);
    const std::size_t held = heapInUse() - before;
    xmlFreeDoc(doc);
    return held;
}

// libxml2 alone writes the tree of what the save wrote; what it wrote is
// left for the caller (a forked copy ends without freeing it).
double dumpFloor(xmlDocPtr tree, xmlChar **out)
{
    int size = 0;
    const double start = cpuMilliseconds();
    xmlDocDumpMemory(tree, out, &size);
    return cpuMilliseconds() - start;
}

std::shared_ptr<VLPersistentDocument> open(const Package &package)
{
    const auto parse = [](const QByteArray &data) {
        return data.isEmpty() ? nullptr : VLXMLDocument::initWithData(data, VLXMLNodeOptionsNone, nullptr);
    };
    auto document = std::make_shared<VLPersistentDocument>();
    if (!document->readFromXMLDocuments(parse(package.content), parse(package.styleSheet), parse(package.meta), {}))
        return nullptr;
    return document;
}

double closeDocument(std::shared_ptr<VLPersistentDocument> &document)
{
    const double start = cpuMilliseconds();
    document->prepareForClosing();
    document.reset();
    return cpuMilliseconds() - start;
}

// Page faults of the calling thread so far.
long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

QByteArray save(VLPersistentDocument &document, double *spent, double *system = nullptr, long *faults = nullptr)
{
    const long faultsStart = pageFaults();
    const double systemStart = systemMilliseconds();
    const double start = cpuMilliseconds();
    document.cleanupTopics();
    QByteArray data = document.documentXML()->XMLData();
    *spent = cpuMilliseconds() - start;
    if (system)
        *system = systemMilliseconds() - systemStart;
    if (faults)
        *faults = pageFaults() - faultsStart;
    return data;
}

// Bytes held outside the heap, so that holding them leaves the heap as it
// was.
struct MappedBytes
{
    MappedBytes() = default;
    MappedBytes(const MappedBytes &) = delete;
    MappedBytes &operator=(const MappedBytes &) = delete;
    ~MappedBytes()
    {
        if (data)
            ::munmap(data, size);
    }
    bool allocate(std::size_t bytes)
    {
        void *mapped = ::mmap(nullptr, std::max<std::size_t>(bytes, 1), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        data = static_cast<char *>(mapped);
        size = std::max<std::size_t>(bytes, 1);
        used = bytes;
        return true;
    }
    char *data = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
};

// What a first save of the document writes, taken in a forked copy of this
// process so that this one's document stays unsaved and its heap as it is;
// false when no copy can be made or it fails.
bool savedInForkedCopy(VLPersistentDocument &document, MappedBytes *saved)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        double ignored = 0;
        const QByteArray data = save(document, &ignored);
        const qint64 size = data.size();
        bool written = ::write(channel[1], &size, sizeof size) == ssize_t(sizeof size);
        for (qint64 done = 0; written && done < size;) {
            const ssize_t wrote = ::write(channel[1], data.constData() + done, size_t(size - done));
            written = wrote > 0;
            done += std::max<ssize_t>(wrote, 0);
        }
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    qint64 size = 0;
    bool read = child > 0 && ::read(channel[0], &size, sizeof size) == ssize_t(sizeof size) && size > 0
                && saved->allocate(std::size_t(size));
    for (qint64 done = 0; read && done < size;) {
        const ssize_t got = ::read(channel[0], saved->data + done, size_t(size - done));
        read = got > 0;
        done += std::max<ssize_t>(got, 0);
    }
    ::close(channel[0]);
    int status = 0;
    const bool ended =
        child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return read && ended;
}

// Figures of the first save: the medians of samples of the save and of its
// floor, each taken in a forked copy of this process.
struct FirstSaveSamples : SampledFigures
{
    // What the samples' saves wrote (all alike), as its size and hash.
    qsizetype savedSize = -1;
    size_t savedHash = 0;
};

// `samples` first saves of the unsaved document and as many dump floors,
// each in a forked copy of this process, in the turns floor, save, save,
// floor, …; false when the document cannot be saved in a copy.  Both steps
// find the same state: every copy first parses what a first save writes
// (untimed, kept), the floor's tree, so that the save's output and the
// floor's grow the heap from the same place; then it takes its own step
// once, untimed, keeping what that wrote, so that the step measured walks a
// tree the copy has read and writes into memory new to the heap.  Each step
// is timed alone (thread CPU time and its kernel part), and the copy ends
// without freeing what it wrote.  What the save writes is held here outside
// the heap, so that this process's heap stays as the load left it.
bool sampleFirstSaves(VLPersistentDocument &document, int samples, FirstSaveSamples *figures)
{
    MappedBytes written;
    if (!savedInForkedCopy(document, &written))
        return false;
    figures->savedSize = qsizetype(written.used);
    figures->savedHash = qHashBits(written.data, written.used);
    xmlDocPtr tree = nullptr;
    const auto parseTree = [&] {
        tree = xmlReadMemory(written.data, int(written.used), nullptr, nullptr, ReaderOptions);
    };
    SamplesInTurns taken;
    const auto sampleFloor = [&] {
        double system = 0;
        // Kept past the measure, so that the copy does not free them; freed
        // here only when no copy could be made.
        xmlChar *first = nullptr;
        xmlChar *out = nullptr;
        SampleDetails met;
        taken.floors.push_back(inForkedCopy([&] { return tree ? dumpFloor(tree, &out) : 0.0; }, &system,
                                            [&] {
                                                parseTree();
                                                if (tree)
                                                    dumpFloor(tree, &first);
                                            },
                                            &met));
        taken.floorSystems.push_back(system);
        printDetails("dump", taken.floors.back(), system, met);
        xmlFree(first);
        xmlFree(out);
        xmlFreeDoc(tree);
        tree = nullptr;
    };
    const auto sampleSave = [&] {
        double system = 0;
        // Kept past the measure, so that the copy does not free them.
        QByteArray first;
        QByteArray kept;
        SampleDetails met;
        taken.steps.push_back(inForkedCopy(
            [&] {
                double spent = 0;
                kept = save(document, &spent);
                return spent;
            },
            &system,
            [&] {
                parseTree();
                double ignored = 0;
                first = save(document, &ignored);
            },
            &met));
        taken.stepSystems.push_back(system);
        printDetails("save", taken.steps.back(), system, met);
        xmlFreeDoc(tree);
        tree = nullptr;
    };
    sampleInTurns(samples, "first save samples (save / floor ms, kernel part)", sampleFloor, sampleSave, taken,
                  figures);
    return true;
}

double wallMilliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The whole open of a package, as a user's open runs it; false when it fails.
std::shared_ptr<VLPersistentDocument> openPackageDocument(const QString &path, double *cpu, double *wall)
{
    const double startCpu = cpuMilliseconds();
    const double startWall = wallMilliseconds();
    auto document = std::make_shared<VLPersistentDocument>();
    const bool opened = document->readFromURL(path, QStringLiteral("vl5"), nullptr);
    *cpu = cpuMilliseconds() - startCpu;
    *wall = wallMilliseconds() - startWall;
    if (!opened) {
        closeDocument(document);
        return nullptr;
    }
    return document;
}

bool openPackage(const QString &path, double *cpu, double *wall)
{
    auto document = openPackageDocument(path, cpu, wall);
    if (!document)
        return false;
    closeDocument(document);
    return true;
}

// content.xml inflated into memory and parsed, nothing more.
double packageFloor(const QString &path)
{
    const double start = cpuMilliseconds();
    const QByteArray content = VLFileIO::dataForEntry(path, QStringLiteral("content.xml"), qint64(1) << 32);
    xmlDocPtr doc = xmlReadMemory(content.constData(), int(content.size()), nullptr, nullptr, ReaderOptions);
    const double spent = cpuMilliseconds() - start;
    xmlFreeDoc(doc);
    return spent;
}

// The open's own reading of the package without the model: the unzip, with
// content.xml parsed as it inflates (the reader's tidying parse) and the
// other parts kept in memory; -1 when it fails.
double openParse(const QString &path)
{
    QTemporaryDir folder;
    QHash<QString, QByteArray> parts{{QStringLiteral("style-sheet.xml"), {}},
                                     {QStringLiteral("meta.xml"), {}},
                                     {QStringLiteral("manifest.xml"), {}},
                                     {QStringLiteral("mac-metadata.plist"), {}}};
    std::shared_ptr<VLXMLDocument> content;
    VLFileIO::Unpacking unpacking;
    unpacking.inMemory = &parts;
    unpacking.streamedEntry = QStringLiteral("content.xml");
    unpacking.consumer = [&content](const VLFileIO::EntryReader &read) {
        content = VLXMLDocument::initWithReader(read, VLXMLDocumentTidyXML, nullptr);
    };
    const double start = cpuMilliseconds();
    const bool unpacked = VLFileIO::decompressFile(path, folder.path(), VLFileIO::limits(), unpacking, nullptr);
    const double spent = cpuMilliseconds() - start;
    return unpacked && content ? spent : -1;
}

// A figure of /proc/self/status or smaps_rollup ("VmRSS:"), in KB; 0 when missing.
double procKilobytes(const char *file, const char *key)
{
    QFile status(QString::fromLatin1(file));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray wanted(key);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// The child's side: one open (or floor) of the package, one line of figures
// on standard output: cpu_ms wall_ms rss_KB huge_KB close_ms process_cpu_ms
// (the CPU time of all the process's threads during the open).
int runFresh(const QString &mode, const QString &path)
{
    double cpu = 0;
    double wall = 0;
    double close = 0;
    if (mode == QLatin1String("open")) {
        timespec processStart{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processStart);
        auto document = openPackageDocument(path, &cpu, &wall);
        if (!document)
            return 2;
        timespec processEnd{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processEnd);
        const double processCpu = double(processEnd.tv_sec - processStart.tv_sec) * 1e3
                                  + double(processEnd.tv_nsec - processStart.tv_nsec) / 1e6;
        const double rss = procKilobytes("/proc/self/status", "VmRSS:");
        const double huge = procKilobytes("/proc/self/smaps_rollup", "AnonHugePages:");
        close = closeDocument(document);
        std::printf("%.3f %.3f %.0f %.0f %.3f %.3f\n", cpu, wall, rss, huge, close, processCpu);
    } else if (mode == QLatin1String("parse")) {
        timespec processStart{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processStart);
        const double startWall = wallMilliseconds();
        cpu = openParse(path);
        wall = wallMilliseconds() - startWall;
        if (cpu < 0)
            return 2;
        timespec processEnd{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &processEnd);
        const double processCpu = double(processEnd.tv_sec - processStart.tv_sec) * 1e3
                                  + double(processEnd.tv_nsec - processStart.tv_nsec) / 1e6;
        std::printf("%.3f %.3f %.0f %.0f 0 %.3f\n", cpu, wall, procKilobytes("/proc/self/status", "VmRSS:"),
                    procKilobytes("/proc/self/smaps_rollup", "AnonHugePages:"), processCpu);
    } else {
        const double startWall = wallMilliseconds();
        cpu = packageFloor(path);
        wall = wallMilliseconds() - startWall;
        std::printf("%.3f %.3f %.0f %.0f 0 %.3f\n", cpu, wall, procKilobytes("/proc/self/status", "VmRSS:"),
                    procKilobytes("/proc/self/smaps_rollup", "AnonHugePages:"), cpu);
    }
    std::fflush(stdout);
    return 0;
}

// The parent's side: the median (by CPU time) of `runs` fresh processes'
// figures, empty when one fails.
QList<double> freshFigures(const QString &mode, const QString &path, int runs)
{
    QList<QList<double>> all;
    for (int run = 0; run < runs; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fresh-%1=%2").arg(mode, path)});
        if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return {};
        QList<double> figures;
        for (const QByteArray &word : child.readAllStandardOutput().trimmed().split(' '))
            figures.append(word.toDouble());
        if (figures.size() != 6)
            return {};
        all.append(figures);
    }
    if (all.isEmpty())
        return {};
    std::sort(all.begin(), all.end(), [](const QList<double> &a, const QList<double> &b) { return a[0] < b[0]; });
    return all[all.size() / 2];
}

void measureMap(benchmark::State &state, const QString &path)
{
    Package package;
    if (!unpack(path, &package)) {
        state.SkipWithError("the package could not be unpacked");
        return;
    }
    for (auto _ : state) {
        // A first open takes fresh memory from the system (heapInUse gives
        // the free memory back), a reopen reuses what the close freed; each
        // is set against the parse alone under the same condition.
        // The start-up work on other threads is done before any copy is
        // forked: a copy has no threads but its own.
        QThreadPool::globalInstance()->waitForDone();
        const int exitAfterLoad = qEnvironmentVariableIntValue("VL_BENCH_EXIT_AFTER_LOAD");
        heapInUse();
        // Every copy, floor or step, runs on one processor, the one this
        // process is on now (within the processors it may use): on a shared
        // virtual machine one processor can take half as long again as
        // another over the same work for a while, and copies the scheduler
        // spread over the processors would draw them by lot, so that a few
        // samples of one side could all land on a slow one.  VL_BENCH_PIN=0
        // leaves the copies to the scheduler.
        sampleProcessor = qEnvironmentVariableIsSet("VL_BENCH_PIN") && qEnvironmentVariableIntValue("VL_BENCH_PIN") == 0
                              ? -1
                              : sched_getcpu();
        SampledFigures firstOpen;
        const int samples = exitAfterLoad ? 0
                                          : std::max(1, qEnvironmentVariableIsSet("VL_BENCH_FIRST_SAMPLES")
                                                            ? qEnvironmentVariableIntValue("VL_BENCH_FIRST_SAMPLES")
                                                            : 5);
        if (samples > 0 && !sampleFirstOpens(package, samples, &firstOpen)) {
            state.SkipWithError("the map did not load");
            return;
        }
        const std::size_t before = heapInUse();
        timespec firstStart{};
        clock_gettime(CLOCK_MONOTONIC, &firstStart);
        double systemStart = systemMilliseconds();
        double start = cpuMilliseconds();
        auto document = open(package);
        const double first = cpuMilliseconds() - start;
        const double firstSystem = systemMilliseconds() - systemStart;
        if (!document) {
            state.SkipWithError("the map did not load");
            return;
        }
        const std::size_t held = heapInUse() - before;
        if (exitAfterLoad == 1) {
            std::fprintf(stderr, "first open %.1f ms (kernel %.1f), started at %ld.%06ld\n", first, firstSystem,
                         long(firstStart.tv_sec), long(firstStart.tv_nsec / 1000));
            std::fflush(nullptr);
            std::_Exit(0);
        }
        const double topics = double(document->vellumarDocument()->allTopicNodes().size());

        // The first save and its floor sampled in forked copies, then the
        // one first save in this process, whose bytes the checks below use.
        FirstSaveSamples firstSave;
        if (!sampleFirstSaves(*document, samples, &firstSave)) {
            state.SkipWithError("the map could not be saved in a forked copy");
            return;
        }
        double saveTime = 0;
        double saveSystem = 0;
        long saveFaults = 0;
        const QByteArray saved = save(*document, &saveTime, &saveSystem, &saveFaults);
        if (const QString target = qEnvironmentVariable("VL_BENCH_SAVED"); !target.isEmpty()) {
            QFile out(target);
            if (out.open(QIODevice::WriteOnly))
                out.write(saved);
        }
        const double closeFirst = closeDocument(document);

        const double warmFloor = parseFloor(package.content);
        Package resaved = package;
        resaved.content = saved;
        timespec reopenStart{};
        clock_gettime(CLOCK_MONOTONIC, &reopenStart);
        start = cpuMilliseconds();
        auto reopened = open(package);
        const double reopen = cpuMilliseconds() - start;
        if (exitAfterLoad == 2) {
            // The monotonic start, so that a profile can be cut to the reopen
            // (perf record -k CLOCK_MONOTONIC, perf report --time START,).
            std::fprintf(stderr, "reopen %.1f ms, parse floor %.1f ms, started at %ld.%06ld\n", reopen, warmFloor,
                         long(reopenStart.tv_sec), long(reopenStart.tv_nsec / 1000));
            std::fflush(nullptr);
            std::_Exit(0);
        }
        double ignored = 0;
        const QByteArray savedAgain = save(*reopened, &ignored);
        // What the map would hold with every element whole: a path read over
        // the tree puts back what the view records leave out.
        const std::size_t beforeWhole = heapInUse();
        reopened->vellumarDocument()->element()->nodesForXPath(QStringLiteral("/*"));
        const std::size_t wholeExtra = heapInUse() - beforeWhole;
        const double closeReopened = closeDocument(reopened);
        // The package as a second save writes it must come back unchanged.
        auto third = open(resaved);
        const QByteArray savedThird = save(*third, &ignored);
        closeDocument(third);

        double packageCpu = 0;
        double packageWall = 0;
        const bool packageOpened = openPackage(path, &packageCpu, &packageWall);
        const double packageFloorTime = packageFloor(path);

        // Measured last, so that it leaves the other figures' memory as it was.
        const std::size_t tree = treeFloor(package.content, &heapInUse);

        state.SetIterationTime((first + reopen) / 2e3);
        state.counters["topics"] = topics;
        state.counters["first_samples"] = firstOpen.samples;
        state.counters["parse_floor_first_ms"] = firstOpen.floor;
        state.counters["load_first_ms"] = firstOpen.step;
        state.counters["first_x_floor"] = firstOpen.step / firstOpen.floor;
        state.counters["first_x_floor_lo"] = firstOpen.lowestRatio;
        state.counters["first_x_floor_hi"] = firstOpen.highestRatio;
        state.counters["first_x_floor_min"] = firstOpen.leastFloor > 0 ? firstOpen.leastStep / firstOpen.leastFloor : 0;
        state.counters["parse_floor_first_sys_ms"] = firstOpen.floorSystem;
        state.counters["load_first_sys_ms"] = firstOpen.stepSystem;
        state.counters["first_primed_MB"] = firstOpen.primedMB;
        state.counters["load_first_inproc_ms"] = first;
        state.counters["load_first_inproc_sys_ms"] = firstSystem;
        state.counters["parse_floor_reopen_ms"] = warmFloor;
        state.counters["load_reopen_ms"] = reopen;
        state.counters["reopen_x_floor"] = reopen / warmFloor;
        state.counters["KB_per_topic"] = double(held) / 1024.0 / topics;
        state.counters["tree_floor_KB_per_topic"] = double(tree) / 1024.0 / topics;
        state.counters["whole_KB_per_topic"] = double(held + wholeExtra) / 1024.0 / topics;
        state.counters["close_ms"] = std::max(closeFirst, closeReopened);
        state.counters["close_x_load"] = std::max(closeFirst / first, closeReopened / reopen);
        state.counters["save_ms"] = firstSave.step;
        state.counters["save_sys_ms"] = firstSave.stepSystem;
        state.counters["dump_floor_ms"] = firstSave.floor;
        state.counters["dump_floor_sys_ms"] = firstSave.floorSystem;
        state.counters["save_x_floor"] = firstSave.step / firstSave.floor;
        state.counters["save_x_floor_lo"] = firstSave.lowestRatio;
        state.counters["save_x_floor_hi"] = firstSave.highestRatio;
        state.counters["save_inproc_ms"] = saveTime;
        state.counters["save_inproc_sys_ms"] = saveSystem;
        state.counters["save_inproc_faults"] = double(saveFaults);
        state.counters["saved_same"] =
            savedAgain == saved && savedThird == saved && firstSave.savedSize == saved.size()
                    && firstSave.savedHash == qHashBits(saved.constData(), size_t(saved.size()))
                ? 1
                : 0;
        state.counters["same_as_file"] = saved == package.content ? 1 : 0;
        if (packageOpened) {
            state.counters["package_open_ms"] = packageCpu;
            state.counters["package_open_wall_ms"] = packageWall;
            state.counters["package_floor_ms"] = packageFloorTime;
            state.counters["package_x_floor"] = packageCpu / packageFloorTime;
        }
        const int runs = std::max(1, qEnvironmentVariableIsSet("VL_BENCH_FRESH_RUNS")
                                         ? qEnvironmentVariableIntValue("VL_BENCH_FRESH_RUNS")
                                         : 3);
        const QList<double> fresh = freshFigures(QStringLiteral("open"), path, runs);
        const QList<double> freshFloor = freshFigures(QStringLiteral("floor"), path, runs);
        const QList<double> freshParse = freshFigures(QStringLiteral("parse"), path, runs);
        if (!fresh.isEmpty() && !freshFloor.isEmpty()) {
            state.counters["fresh_open_ms"] = fresh[0];
            state.counters["fresh_open_wall_ms"] = fresh[1];
            state.counters["fresh_floor_ms"] = freshFloor[0];
            state.counters["fresh_x_floor"] = fresh[0] / freshFloor[0];
            if (!freshParse.isEmpty()) {
                state.counters["fresh_parse_ms"] = freshParse[0];
                state.counters["fresh_parse_x_floor"] = freshParse[0] / freshFloor[0];
            }
            state.counters["fresh_rss_MB"] = fresh[2] / 1024.0;
            state.counters["fresh_huge_MB"] = fresh[3] / 1024.0;
            state.counters["fresh_close_ms"] = fresh[4];
            state.counters["fresh_open_all_threads_ms"] = fresh[5];
            if (topics == 10000 || topics == 100000)
                state.counters["fresh_aim_ms"] = topics == 10000 ? 1000 : 5000;
        }
        state.counters["huge_pages"] = VLProcessTuning::heapUsesHugePages() ? 1 : 0;
    }
}

QString mapFolder(int *argc, char **argv)
{
    QString folder = qEnvironmentVariable("VL_BENCH_MAPS");
    for (int i = 1; i < *argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(QLatin1String("--maps="))) {
            folder = argument.mid(7);
            for (int j = i; j + 1 < *argc; ++j)
                argv[j] = argv[j + 1];
            --*argc;
            break;
        }
    }
    return folder;
}

} // namespace

int main(int argc, char **argv)
{
    // The start-up the application has, so that what is measured is what users get.
    VLProcessTuning::useHugePagesForHeap(argv);
    // A new document's default theme reaches fonts, which want a GUI
    // application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    VLFontCatalog::loadSharedInBackground();
    VLDTheme::prepareDefaultThemeInBackground();
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        for (const char *mode : {"open", "floor", "parse"}) {
            const QString prefix = QStringLiteral("--fresh-%1=").arg(QLatin1String(mode));
            if (argument.startsWith(prefix))
                return runFresh(QLatin1String(mode), argument.mid(prefix.size()));
        }
    }
    const QString folder = mapFolder(&argc, argv);
    benchmark::Initialize(&argc, argv);

    QStringList maps;
    if (!folder.isEmpty()) {
        const QRegularExpression name(QStringLiteral("^map-(\\d+)-.*\\.vl5$"));
        QStringList found = QDir(folder).entryList({QStringLiteral("map-*.vl5")}, QDir::Files);
        std::sort(found.begin(), found.end(), [&name](const QString &a, const QString &b) {
            const qlonglong na = name.match(a).captured(1).toLongLong();
            const qlonglong nb = name.match(b).captured(1).toLongLong();
            return na != nb ? na < nb : a < b;
        });
        for (const QString &file : std::as_const(found))
            if (name.match(file).hasMatch())
                maps << QDir(folder).filePath(file);
    }
    if (maps.isEmpty()) {
        std::fprintf(stderr, "bench_model_scale: no maps (set VL_BENCH_MAPS or --maps= to a folder of "
                             "map-N-*.vl5 packages); nothing measured\n");
        benchmark::Shutdown();
        return 0;
    }
    for (const QString &path : std::as_const(maps)) {
        const std::string label = QFileInfo(path).completeBaseName().toStdString();
        benchmark::RegisterBenchmark(label.c_str(), [path](benchmark::State &state) { measureMap(state, path); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
