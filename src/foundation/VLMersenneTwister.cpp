/*
 * Generates MT19937 numbers from a block of 624 words that is refilled whenever it is used up. The
 * free functions forward to one generator per thread, while a separate object keeps its own
 * sequence. Seeding only fills the words; the first draw afterwards does the first refill.
 */
#include "foundation/VLMersenneTwister.h"

#include "platform/VLException.h"

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr std::uint32_t MATRIX_A = 0x9908b0dfU;
constexpr std::uint32_t UPPER_MASK = 0x80000000U;
constexpr std::uint32_t LOWER_MASK = 0x7fffffffU;

VLMersenneTwister &state()
{
    thread_local VLMersenneTwister s;
    return s;
}

} // namespace

// The loop counter is the member itself and ends at N, which makes the next draw refill the block.
// Adding the index keeps seed 0 from giving all zeros: word 1 becomes 1.
void VLMersenneTwister::init_genrand(std::uint32_t s)
{
    m_mt[0] = s;
    for (m_mti = 1; m_mti < N; m_mti++)
        m_mt[m_mti] = 1812433253U * (m_mt[m_mti - 1] ^ (m_mt[m_mti - 1] >> 30)) + std::uint32_t(m_mti);
}

void init_genrand(std::uint32_t s)
{
    state().init_genrand(s);
}

void init_by_array(const std::uint32_t *init_key, int key_length)
{
    if (!init_key || key_length <= 0)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("init_by_array needs at least one key"));
    VLMersenneTwister &g = state();
    g.init_genrand(19650218U);
    std::uint32_t *mt = g.m_mt;
    int i = 1, j = 0;
    // Runs at least N steps, so a short key is repeated, and more when the key is longer, so that
    // each key word is used.
    for (int k = (N > key_length ? N : key_length); k; k--) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525U)) + init_key[j] + std::uint32_t(j);
        i++;
        j++;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
        if (j >= key_length)
            j = 0;
    }
    for (int k = N - 1; k; k--) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941U)) - std::uint32_t(i);
        i++;
        if (i >= N) {
            mt[0] = mt[N - 1];
            i = 1;
        }
    }
    mt[0] = 0x80000000U; // MSB is 1, assuring a non-zero initial array
}

std::uint32_t VLMersenneTwister::genrand_int32()
{
    static constexpr std::uint32_t mag01[2] = {0x0U, MATRIX_A};
    VLMersenneTwister &s = *this;
    std::uint32_t y;

    if (s.m_mti >= N) {
        // N + 1 means never seeded, N means seeded but not yet refilled. The call resolves to the
        // member function, so it seeds this object and not the thread's state.
        if (s.m_mti == N + 1)
            init_genrand(5489U);
        int kk;
        // Split in two so that the index M words ahead wraps without a modulo; the last word pairs
        // with word 0 and is done separately.
        for (kk = 0; kk < N - M; kk++) {
            y = (s.m_mt[kk] & UPPER_MASK) | (s.m_mt[kk + 1] & LOWER_MASK);
            s.m_mt[kk] = s.m_mt[kk + M] ^ (y >> 1) ^ mag01[y & 0x1U];
        }
        for (; kk < N - 1; kk++) {
            y = (s.m_mt[kk] & UPPER_MASK) | (s.m_mt[kk + 1] & LOWER_MASK);
            s.m_mt[kk] = s.m_mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 0x1U];
        }
        y = (s.m_mt[N - 1] & UPPER_MASK) | (s.m_mt[0] & LOWER_MASK);
        s.m_mt[N - 1] = s.m_mt[M - 1] ^ (y >> 1) ^ mag01[y & 0x1U];
        s.m_mti = 0;
    }

    y = s.m_mt[s.m_mti++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
}

std::uint32_t genrand_int32()
{
    return state().genrand_int32();
}

std::int32_t genrand_int31()
{
    return std::int32_t(genrand_int32() >> 1);
}

double genrand_real1()
{
    return genrand_int32() * (1.0 / 4294967295.0);
}

double genrand_real2()
{
    return genrand_int32() * (1.0 / 4294967296.0);
}

double genrand_real3()
{
    // The half step keeps the result off both 0 and 1.
    return (double(genrand_int32()) + 0.5) * (1.0 / 4294967296.0);
}

double VLMersenneTwister::genrand_res53()
{
    // Separate statements fix the order of the two draws. They give 27 and 26 bits, joined as a *
    // 2^26 + b and divided by 2^53.
    const std::uint32_t a = genrand_int32() >> 5;
    const std::uint32_t b = genrand_int32() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

std::int64_t VLMersenneTwister::genrand_vlint()
{
    // The cast truncates: 0.5 gives 1073741823.
    return std::int64_t(genrand_res53() * 2147483647.0);
}

double genrand_res53()
{
    return state().genrand_res53();
}

std::int64_t genrand_vlint()
{
    return state().genrand_vlint();
}
