#include "foundation/VLMersenneTwister.h"

#include "platform/VLException.h"

namespace {

constexpr int N = 624;
constexpr int M = 397;
constexpr std::uint32_t MATRIX_A = 0x9908b0dfU;
constexpr std::uint32_t UPPER_MASK = 0x80000000U;
constexpr std::uint32_t LOWER_MASK = 0x7fffffffU;

struct MTState
{
    std::uint32_t mt[N];
    int mti = N + 1; // not seeded
};

MTState &state()
{
    thread_local MTState s;
    return s;
}

void seed(MTState &s, std::uint32_t value)
{
    s.mt[0] = value;
    for (s.mti = 1; s.mti < N; s.mti++)
        s.mt[s.mti] = 1812433253U * (s.mt[s.mti - 1] ^ (s.mt[s.mti - 1] >> 30)) + std::uint32_t(s.mti);
}

} // namespace

void init_genrand(std::uint32_t s)
{
    seed(state(), s);
}

void init_by_array(const std::uint32_t *init_key, int key_length)
{
    if (!init_key || key_length <= 0)
        VLException::raise(QStringLiteral("NSInvalidArgumentException"),
                           QStringLiteral("init_by_array needs at least one key"));
    MTState &s = state();
    seed(s, 19650218U);
    int i = 1, j = 0;
    for (int k = (N > key_length ? N : key_length); k; k--) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1664525U)) + init_key[j] + std::uint32_t(j);
        i++;
        j++;
        if (i >= N) {
            s.mt[0] = s.mt[N - 1];
            i = 1;
        }
        if (j >= key_length)
            j = 0;
    }
    for (int k = N - 1; k; k--) {
        s.mt[i] = (s.mt[i] ^ ((s.mt[i - 1] ^ (s.mt[i - 1] >> 30)) * 1566083941U)) - std::uint32_t(i);
        i++;
        if (i >= N) {
            s.mt[0] = s.mt[N - 1];
            i = 1;
        }
    }
    s.mt[0] = 0x80000000U; // MSB is 1, assuring a non-zero initial array
}

std::uint32_t genrand_int32()
{
    static constexpr std::uint32_t mag01[2] = {0x0U, MATRIX_A};
    MTState &s = state();
    std::uint32_t y;

    if (s.mti >= N) {
        if (s.mti == N + 1)
            seed(s, 5489U);
        int kk;
        for (kk = 0; kk < N - M; kk++) {
            y = (s.mt[kk] & UPPER_MASK) | (s.mt[kk + 1] & LOWER_MASK);
            s.mt[kk] = s.mt[kk + M] ^ (y >> 1) ^ mag01[y & 0x1U];
        }
        for (; kk < N - 1; kk++) {
            y = (s.mt[kk] & UPPER_MASK) | (s.mt[kk + 1] & LOWER_MASK);
            s.mt[kk] = s.mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 0x1U];
        }
        y = (s.mt[N - 1] & UPPER_MASK) | (s.mt[0] & LOWER_MASK);
        s.mt[N - 1] = s.mt[M - 1] ^ (y >> 1) ^ mag01[y & 0x1U];
        s.mti = 0;
    }

    y = s.mt[s.mti++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= (y >> 18);
    return y;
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
    return (double(genrand_int32()) + 0.5) * (1.0 / 4294967296.0);
}

double genrand_res53()
{
    const std::uint32_t a = genrand_int32() >> 5;
    const std::uint32_t b = genrand_int32() >> 6;
    return (a * 67108864.0 + b) * (1.0 / 9007199254740992.0);
}

std::int64_t genrand_vlint()
{
    return std::int64_t(genrand_res53() * 2147483647.0);
}
