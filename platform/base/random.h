// The uniform random source: a fast 32-bit generator (xoshiro128**) and one process-wide
// source seeded from the system at start, which a test can fix to a seed so that a whole
// run (shapes, positions, dither grain, identifiers) repeats exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

// A xoshiro128** generator: 2^128 - 1 period, four 32-bit words of state, a few cycles per
// number. Not shared between threads; take one from makeRandom() for a hot loop.
class Random {
  public:
    // The same seed always gives the same sequence.
    explicit Random(std::uint64_t seed);

    // Seeded from the system's entropy (getrandom).
    static Random fromSystem();

    // A uniformly distributed unsigned 32-bit number.
    std::uint32_t next() {
        const std::uint32_t result = rotl(state_[1] * 5, 7) * 9;
        const std::uint32_t t = state_[1] << 9;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 11);
        return result;
    }

    // A uniformly distributed number in [0, n), without modulo bias; 0 when n < 2.
    std::uint32_t below(std::uint32_t n);

    // A uniformly distributed double in [0, 1): next() / 2^32.
    double unit() { return next() * (1.0 / 4294967296.0); }

    // Fills the bytes with random data.
    void fill(void* bytes, std::size_t size);

  private:
    static std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
    std::uint32_t state_[4];
};

// Eight xoshiro128** generators side by side, for a loop that draws a number per pixel: each
// call gives one number of each, as two vectors of four 32-bit lanes that the compiler keeps in
// SSE2 (or wider) registers. Not shared between threads.
class RandomLanes {
  public:
    // Four 32-bit lanes: the vector extension of gcc and clang.
    typedef std::uint32_t U32x4 __attribute__((vector_size(16)));

    // Each generator's state is four numbers of `seed`, the last made odd so that no state
    // is all zero: the same seed gives the same lanes.
    explicit RandomLanes(Random& seed);

    // The next number of each generator: numbers[v][k] is generator 4v + k's.
    void next(U32x4 (&numbers)[2]) {
        for (int v = 0; v < 2; ++v) {
            const U32x4 x = (s1_[v] << 2) + s1_[v];      // s1 * 5
            const U32x4 rotated = (x << 7) | (x >> 25);  // rotl(x, 7)
            numbers[v] = (rotated << 3) + rotated;       // * 9
            const U32x4 t = s1_[v] << 9;
            s2_[v] ^= s0_[v];
            s3_[v] ^= s1_[v];
            s1_[v] ^= s2_[v];
            s0_[v] ^= s3_[v];
            s2_[v] ^= t;
            s3_[v] = (s3_[v] << 11) | (s3_[v] >> 21);
        }
    }

  private:
    U32x4 s0_[2], s1_[2], s2_[2], s3_[2];
};

// The process-wide source. Every function below is safe from any thread.

// A uniformly distributed unsigned 32-bit number.
std::uint32_t random32();
// A uniformly distributed number in [0, n), without modulo bias; 0 when n < 2.
std::uint32_t randomBelow(std::uint32_t n);
// Fills the bytes with random data.
void randomBytes(void* bytes, std::size_t size);
// A new generator seeded from the process-wide source, for loops that need many numbers:
// it repeats with the process-wide seed.
Random makeRandom();
// The same for a loop that takes eight numbers at a time.
RandomLanes makeRandomLanes();

// Fixes the process-wide source to a seed (tests), or seeds it anew from the system.
void setRandomSeed(std::uint64_t seed);
void seedRandomFromSystem();

// Fixes the process-wide source to a seed for its lifetime, then reseeds it from the system.
class FixedRandomSeed {
  public:
    explicit FixedRandomSeed(std::uint64_t seed) { setRandomSeed(seed); }
    ~FixedRandomSeed() { seedRandomFromSystem(); }
    FixedRandomSeed(const FixedRandomSeed&) = delete;
    FixedRandomSeed& operator=(const FixedRandomSeed&) = delete;
};

}  // namespace base
