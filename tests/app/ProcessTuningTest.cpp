#include "platform/VLProcessTuning.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VLProcessTuning::HeapTuning;

// When the process starts itself again, and when it leaves things alone.
TEST(ProcessTuningTest, DecidesWhenToStartAgain)
{
    const char *madvise = "always [madvise] never\n";
    const char *always = "[always] madvise never\n";
    const char *never = "always madvise [never]\n";
    // The same decision in every build: under a sanitizer the process is left
    // alone later, because its malloc is the sanitizer's (a replaced malloc).
    const HeapTuning wouldRestart = HeapTuning::Restart;

    struct Case
    {
        const char *tunables;
        const char *optOut;
        const char *guard;
        const char *thp;
        HeapTuning expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, madvise, wouldRestart},
        {nullptr, nullptr, nullptr, always, wouldRestart},
        {"glibc.malloc.arena_max=2", nullptr, nullptr, madvise, wouldRestart},
        {nullptr, "0", nullptr, madvise, wouldRestart},
        // Huge pages off, or no such kernel setting.
        {nullptr, nullptr, nullptr, never, HeapTuning::Unsupported},
        {nullptr, nullptr, nullptr, "", HeapTuning::Unsupported},
        {nullptr, nullptr, nullptr, nullptr, HeapTuning::Unsupported},
        // The user's choice, either way, and the guard against a loop.
        {nullptr, "1", nullptr, madvise, HeapTuning::OptedOut},
        {"glibc.malloc.hugetlb=0", nullptr, nullptr, madvise, HeapTuning::AlreadyTuned},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1", nullptr, nullptr, madvise, HeapTuning::AlreadyTuned},
        {nullptr, nullptr, "-", madvise, HeapTuning::AlreadyTuned},
        {nullptr, "1", "=glibc.malloc.arena_max=2", madvise, HeapTuning::AlreadyTuned},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VLProcessTuning::decideHeapTuning(c.tunables, c.optOut, c.guard, c.thp), c.expected)
            << "tunables " << (c.tunables ? c.tunables : "(unset)") << ", opt-out " << (c.optOut ? c.optOut : "(unset)")
            << ", guard " << (c.guard ? c.guard : "(unset)") << ", thp " << (c.thp ? c.thp : "(none)");
    }
}

// The tunable is added to what the user set, never in place of it.
TEST(ProcessTuningTest, AppendsToTheUsersTunables)
{
    char buffer[128];
    EXPECT_EQ(std::string(VLProcessTuning::tunablesWithHugePages(nullptr, buffer, sizeof buffer)),
              "glibc.malloc.hugetlb=1");
    EXPECT_EQ(std::string(VLProcessTuning::tunablesWithHugePages("", buffer, sizeof buffer)), "glibc.malloc.hugetlb=1");
    EXPECT_EQ(std::string(VLProcessTuning::tunablesWithHugePages("glibc.malloc.arena_max=2", buffer, sizeof buffer)),
              "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    // Too long to hold: nothing rather than a cut list.
    char small[8];
    EXPECT_EQ(VLProcessTuning::tunablesWithHugePages("glibc.malloc.arena_max=2", small, sizeof small), nullptr);
}

} // namespace
