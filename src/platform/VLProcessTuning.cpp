#include "platform/VLProcessTuning.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace VLProcessTuning {

namespace {

constexpr const char *TunablesVariable = "GLIBC_TUNABLES";
constexpr const char *HugePagesTunable = "glibc.malloc.hugetlb";
constexpr const char *OptOutVariable = "VL_NO_HUGE_PAGES";
// Set for the started-again process: "=" and the tunables the user had, or
// "-" when GLIBC_TUNABLES was unset, so they can be given back.
constexpr const char *GuardVariable = "VL_HEAP_TUNED";

bool processHeapTuned = false;

bool glibcKnowsHugePagesTunable()
{
#if defined(__GLIBC__)
    int major = 0;
    int minor = 0;
    if (std::sscanf(gnu_get_libc_version(), "%d.%d", &major, &minor) != 2)
        return false;
    return major > 2 || (major == 2 && minor >= 35);
#else
    return false;
#endif
}

// A preloaded library (valgrind's, a heap profiler's, another allocator)
// belongs to the process it was loaded into: valgrind's tools run the
// program on a core of their own, which a re-start from inside would leave,
// and a profiler would see two programs.  The same when the program was
// started through the dynamic loader, which /proc/self/exe then names.
bool startedThroughATool()
{
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload && *preload)
        return true;
        // Some tools (heaptrack) take LD_PRELOAD out of the environment once
        // loaded, so that the programs this one starts are not traced: their
        // malloc is still the one the process calls.
#if defined(__GLIBC__)
    if (void *libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
        const bool replaced = dlsym(libc, "malloc") != dlsym(RTLD_DEFAULT, "malloc");
        dlclose(libc);
        if (replaced)
            return true;
    }
#endif
    char exe[4096];
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return true;
    exe[length] = '\0';
    const char *name = std::strrchr(exe, '/');
    return std::strncmp(name ? name + 1 : exe, "ld-", 3) == 0;
}

void readThpSetting(char *buffer, std::size_t size)
{
    buffer[0] = '\0';
    if (FILE *file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re")) {
        if (!std::fgets(buffer, int(size), file))
            buffer[0] = '\0';
        std::fclose(file);
    }
}

} // namespace

HeapTuning decideHeapTuning(const char *tunables, const char *optOut, const char *guard, const char *thpSetting)
{
    if (guard && *guard)
        return HeapTuning::AlreadyTuned;
    if (optOut && std::strcmp(optOut, "1") == 0)
        return HeapTuning::OptedOut;
    if (tunables && std::strstr(tunables, HugePagesTunable))
        return HeapTuning::AlreadyTuned;
    if (!glibcKnowsHugePagesTunable())
        return HeapTuning::Unsupported;
    // "always [madvise] never": the bracketed word is the setting.
    if (!thpSetting || !*thpSetting || std::strstr(thpSetting, "[never]") || !std::strchr(thpSetting, '['))
        return HeapTuning::Unsupported;
    return HeapTuning::Restart;
}

const char *tunablesWithHugePages(const char *tunables, char *buffer, unsigned long size)
{
    const int written = tunables && *tunables ? std::snprintf(buffer, size, "%s:%s=1", tunables, HugePagesTunable)
                                              : std::snprintf(buffer, size, "%s=1", HugePagesTunable);
    return written > 0 && static_cast<unsigned long>(written) < size ? buffer : nullptr;
}

void useHugePagesForHeap(char **argv)
{
    if (const char *guard = std::getenv(GuardVariable)) {
        // Started again: the heap has its huge pages.  Give the user's own
        // tunables back so that programs this one starts see what they set.
        processHeapTuned = true;
        if (guard[0] == '=')
            setenv(TunablesVariable, guard + 1, 1);
        else
            unsetenv(TunablesVariable);
        unsetenv(GuardVariable);
        return;
    }
    if (!argv || !argv[0] || startedThroughATool())
        return;
    const char *tunables = std::getenv(TunablesVariable);
    if (tunables && std::strstr(tunables, HugePagesTunable))
        processHeapTuned = std::strstr(tunables, "glibc.malloc.hugetlb=0") == nullptr;
    char thp[128];
    readThpSetting(thp, sizeof thp);
    if (decideHeapTuning(tunables, std::getenv(OptOutVariable), nullptr, thp) != HeapTuning::Restart)
        return;

    static char value[4096];
    static char guard[4096];
    if (!tunablesWithHugePages(tunables, value, sizeof value))
        return;
    const int guarded =
        tunables ? std::snprintf(guard, sizeof guard, "=%s", tunables) : std::snprintf(guard, sizeof guard, "-");
    if (guarded <= 0 || static_cast<std::size_t>(guarded) >= sizeof guard)
        return;
    if (setenv(GuardVariable, guard, 1) != 0)
        return;
    if (setenv(TunablesVariable, value, 1) != 0) {
        unsetenv(GuardVariable);
        return;
    }
    std::fflush(nullptr);
    execv("/proc/self/exe", argv);
    // Could not start again: go on as we are, with the environment as it was.
    if (guard[0] == '=')
        setenv(TunablesVariable, guard + 1, 1);
    else
        unsetenv(TunablesVariable);
    unsetenv(GuardVariable);
}

bool heapUsesHugePages()
{
    return processHeapTuned;
}

} // namespace VLProcessTuning
