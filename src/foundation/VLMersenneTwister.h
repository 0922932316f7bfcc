#pragma once

#include <cstdint>

// One MT19937 generator of its own: the same numbers as the functions below
// for the same seed, without touching any state but its own.  Cloud outlines
// own one each, so building a cloud never interleaves with other draws.
class VLMersenneTwister
{
public:
    VLMersenneTwister() = default;
    explicit VLMersenneTwister(std::uint32_t seed) { init_genrand(seed); }

    void init_genrand(std::uint32_t s);
    std::uint32_t genrand_int32();
    // [0, 1) with 53-bit resolution, from two draws.
    double genrand_res53();
    // 0 to 2147483646, from the same two draws as genrand_res53.
    std::int64_t genrand_vlint();

private:
    friend void init_by_array(const std::uint32_t *init_key, int key_length);
    static constexpr int N = 624;
    std::uint32_t m_mt[N] = {};
    int m_mti = N + 1; // not seeded
};

// The MT19937 generator with its reference operations, plus the program's own
// integer draw.  Each thread that draws has a state of its own: cloud shapes
// are also drawn by the off-screen map renderer on worker threads, and one
// shared state would let those threads interleave with the main thread between
// a caller's seeding and its draws.  A thread's first draw without seeding
// seeds it with 5489, as the reference does, so every thread gives the same
// numbers for the same seed.

void init_genrand(std::uint32_t s);
// Throws VLException when key_length is not positive or init_key is null.
void init_by_array(const std::uint32_t *init_key, int key_length);

std::uint32_t genrand_int32();
// [0, 0x7fffffff]
std::int32_t genrand_int31();
// [0, 1]
double genrand_real1();
// [0, 1)
double genrand_real2();
// (0, 1)
double genrand_real3();
// [0, 1) with 53-bit resolution, from two draws.
double genrand_res53();
// 0 to 2147483646, from the same two draws as genrand_res53.
std::int64_t genrand_vlint();
