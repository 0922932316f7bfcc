/*
 * These tests check a per-thread random number generator against the standard library's Mersenne
 * Twister, and colour conversion to and from hue, saturation and perceived brightness. The
 * generator keeps hidden state: seeding resets it for the calling thread, and each draw moves it
 * on, so the order and number of draws decide every expected value. The colour functions are
 * checked first against worked values and then by converting there and back.
 */
#include "foundation/VLMersenneTwister.h"
#include "foundation/VLPerceptualColor.h"
#include "platform/VLException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// Advances the calling thread's generator, so the result depends on what that thread seeded and
// drew before.
std::vector<std::uint32_t> draws(int count)
{
    std::vector<std::uint32_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(genrand_int32());
    return v;
}

// Uses its own generator object, so calling it between seeding and drawing doesn't disturb the
// state under test.
std::vector<std::uint32_t> referenceDraws(std::uint32_t seed, int count)
{
    std::mt19937 reference(seed);
    std::vector<std::uint32_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(std::uint32_t(reference()));
    return v;
}

} // namespace

TEST(MersenneTwister, MatchesTheReferenceSequenceAcrossRegenerations)
{
    // The generator refills its 624 words of state when they run out, so 2000 draws pass three
    // refills, after 624, 1248 and 1872. The seeds include both ends of the 32-bit range.
    for (std::uint32_t seed : {5489u, 0u, 1u, 0xdeadbeefu, 0xffffffffu}) {
        init_genrand(seed);
        EXPECT_EQ(draws(2000), referenceDraws(seed, 2000)) << "seed " << seed;
    }
}

TEST(MersenneTwister, UnseededThreadStartsAsSeed5489)
{
    // A new thread is needed because earlier tests may have seeded this one. Drawing 700 words
    // also passes the first refill.
    std::vector<std::uint32_t> fresh;
    std::thread([&] { fresh = draws(700); }).join();
    EXPECT_EQ(fresh, referenceDraws(5489, 700));
}

TEST(MersenneTwister, InitByArrayGivesTheReferenceValues)
{
    const std::uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    init_by_array(key, 4);
    const std::vector<std::uint32_t> v = draws(1000);
    EXPECT_EQ(std::vector<std::uint32_t>(v.begin(), v.begin() + 5),
              (std::vector<std::uint32_t>{1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u}));
    EXPECT_EQ(v[998], 1397735321u);
    EXPECT_EQ(v[999], 3460025646u);
    // This draw continues directly after the 1000 words above, so changing that count would change
    // the expected value.
    EXPECT_DOUBLE_EQ(genrand_res53(), 0.7627544402331593);

    // A key without any words is refused, whether its length is zero or its pointer is null.
    EXPECT_THROW(init_by_array(key, 0), VLException);
    EXPECT_THROW(init_by_array(nullptr, 3), VLException);
}

TEST(MersenneTwister, DerivedDrawsFollowTheWordSequence)
{
    // Eight words cover the draws below: one each for the first four and two each for the last
    // two. Reordering the draws would shift every later index.
    const std::vector<std::uint32_t> words = referenceDraws(42, 8);
    init_genrand(42);
    EXPECT_EQ(genrand_int31(), std::int32_t(words[0] >> 1));
    // Dividing by 2^32 - 1 lets the result reach 1. Dividing by 2^32 in the next draw excludes 1,
    // and adding a half first excludes 0 as well.
    EXPECT_DOUBLE_EQ(genrand_real1(), words[1] / 4294967295.0);
    EXPECT_DOUBLE_EQ(genrand_real2(), words[2] / 4294967296.0);
    EXPECT_DOUBLE_EQ(genrand_real3(), (words[3] + 0.5) / 4294967296.0);
    // The top 27 bits of one word and the top 26 of the next form a 53-bit number, which is
    // divided by 2^53.
    const double r = ((words[4] >> 5) * 67108864.0 + (words[5] >> 6)) / 9007199254740992.0;
    EXPECT_DOUBLE_EQ(genrand_res53(), r);
    EXPECT_EQ(genrand_vlint(),
              std::int64_t(((words[6] >> 5) * 67108864.0 + (words[7] >> 6)) / 9007199254740992.0 * 2147483647.0));
}

TEST(MersenneTwister, VlintIsReproducibleAndInRange)
{
    init_genrand(12345);
    std::vector<std::int64_t> first;
    for (int i = 0; i < 5000; ++i)
        first.push_back(genrand_vlint());
    init_genrand(12345);
    for (int i = 0; i < 5000; ++i) {
        const std::int64_t v = genrand_vlint();
        ASSERT_EQ(v, first[size_t(i)]);
        ASSERT_GE(v, 0);
        // The fraction is below 1 and is multiplied by 2147483647 before truncation, so that
        // factor itself is never reached.
        ASSERT_LE(v, 2147483646);
    }
}

// A renderer thread drawing clouds must not disturb the main thread between
// its seeding and its draws, and every thread gets the same numbers for a seed.
TEST(MersenneTwister, ThreadsDrawFromTheirOwnState)
{
    const std::vector<std::uint32_t> expected = referenceDraws(777, 3000);
    init_genrand(777);
    // Sized before the threads start, so the references they hold stay valid.
    std::vector<std::vector<std::uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (auto &result : results)
        threads.emplace_back([&result] {
            init_genrand(777);
            result = draws(3000);
            init_genrand(1); // must not reach the other threads
        });
    // Drawn while the other threads may be seeding and drawing; shared state would spoil this
    // sequence.
    std::vector<std::uint32_t> mine = draws(3000);
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(mine, expected);
    for (const auto &result : results)
        EXPECT_EQ(result, expected);
}

TEST(PerceptualColor, KnownColours)
{
    struct Case
    {
        double r, g, b, hue, saturation, brightness;
    };
    // Hue is a fraction of a full turn. Pure red gives 1 rather than 0, and greys give 0. For (1,
    // 0.2, 0.1), hue is (0.2 - 0.1) / (1 - 0.1) / 6 = 0.1 / 5.4, and saturation is 1 - 0.1 / 1 =
    // 0.9. Brightness is the root of the weighted squares, with weights that add up to 1.
    const Case cases[] = {
        {1, 1, 1, 0, 0, 1},
        {0, 0, 0, 0, 0, 0},
        {0.5, 0.5, 0.5, 0, 0, 0.5},
        {1, 0, 0, 1, 1, std::sqrt(0.241)},
        {0, 1, 0, 1.0 / 3.0, 1, std::sqrt(0.691)},
        {0, 0, 1, 2.0 / 3.0, 1, std::sqrt(0.068)},
        // Red with a little more green than blue lies just above 0.
        {1, 0.2, 0.1, 0.1 / 5.4, 0.9, std::sqrt(0.241 + 0.691 * 0.04 + 0.068 * 0.01)},
        {1, 1, 0, 1.0 / 6.0, 1, std::sqrt(0.241 + 0.691)},
    };
    for (const Case &c : cases) {
        // No expected value is negative, so an output left unwritten fails the comparison.
        double h = -1, s = -1, p = -1;
        PerceptualColorValuesFromRGB(c.r, c.g, c.b, &h, &s, &p);
        EXPECT_NEAR(h, c.hue, 1e-12) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(s, c.saturation, 1e-12) << c.r << " " << c.g << " " << c.b;
        EXPECT_NEAR(p, c.brightness, 1e-12) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(PerceptualColor, RoundTripsThroughHSP)
{
    // One colour for each of the six orderings of the channels, ties, greys
    // and fully saturated colours (one channel 0).
    const double colours[][3] = {
        {0.9, 0.5, 0.2}, {0.5, 0.9, 0.2}, {0.2, 0.9, 0.5}, {0.2, 0.5, 0.9}, {0.5, 0.2, 0.9}, {0.9, 0.2, 0.5},
        {0.8, 0.8, 0.3}, {0.3, 0.8, 0.8}, {0.8, 0.3, 0.8}, {0.6, 0.6, 0.6}, {1, 0, 0},       {0, 1, 0},
        {0, 0, 1},       {1, 0.4, 0},     {0, 0.7, 1},     {0.3, 0, 1},     {1, 0, 0.6},     {0.1, 0.05, 0.02},
    };
    for (const auto &c : colours) {
        double h, s, p, r, g, b;
        PerceptualColorValuesFromRGB(c[0], c[1], c[2], &h, &s, &p);
        // Pure red arrives here with hue 1, so the top of the range must convert back to red just
        // as a hue near 0 would.
        HSPtoRGB(h, s, p, &r, &g, &b);
        EXPECT_NEAR(r, c[0], 1e-9) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_NEAR(g, c[1], 1e-9) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_NEAR(b, c[2], 1e-9) << c[0] << " " << c[1] << " " << c[2];
    }
}
