/*
 * Generates uniform random numbers with xoshiro128** generators and keeps one process-wide
 * generator behind a mutex. That shared generator is created from system entropy on first use, or
 * replaced by a fixed seed through setRandomSeed. makeRandom and makeRandomLanes seed a new
 * generator from two draws of the shared one, so fixing the process seed also fixes every
 * generator made from it. Every function that touches the shared generator holds its mutex for the
 * whole call.
 */
#include "platform/base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace base {
namespace {

// Advances the caller's counter `x` and returns a mixed copy of it, so two calls on the same
// counter give two different words.
std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// 64 bits from the kernel's entropy; should getrandom ever fail, the clock and the
// address of a local still give a different seed per run.
std::uint64_t systemSeed() {
    std::uint64_t seed = 0;
    auto* p = reinterpret_cast<unsigned char*>(&seed);
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so the loop resumes where it stopped. EINTR
    // retries, and any other failure or a zero return leaves the loop with what was read.
    while (got < sizeof seed) {
        const ssize_t n = getrandom(p + got, sizeof seed - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    // Bytes already read stay in the seed and are mixed with the clock rather than thrown away.
    if (got < sizeof seed) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        seed ^= static_cast<std::uint64_t>(now) ^ reinterpret_cast<std::uintptr_t>(&got);
    }
    return seed;
}

struct Shared {
    std::mutex mutex;
    std::optional<Random> random;

    // Does not lock: every caller holds `mutex` around the check and the emplace.
    Random& get() {
        if (!random)
            random.emplace(Random::fromSystem());
        return *random;
    }
};

Shared& shared() {
    // A function-local static, so its construction is thread-safe under C++11.
    static Shared s;
    return s;
}

}  // namespace

// Two splitmix64 outputs give the four words, low half first: a's low 32 bits go to state_[0] and
// its high 32 bits to state_[1].
Random::Random(std::uint64_t seed) {
    std::uint64_t x = seed;
    const std::uint64_t a = splitmix64(x);
    const std::uint64_t b = splitmix64(x);
    state_[0] = static_cast<std::uint32_t>(a);
    state_[1] = static_cast<std::uint32_t>(a >> 32);
    state_[2] = static_cast<std::uint32_t>(b);
    state_[3] = static_cast<std::uint32_t>(b >> 32);
    // splitmix64 never yields two zero words in a row, so the state is never all zero.
}

Random Random::fromSystem() {
    return Random(systemSeed());
}

// The result is the high 32 bits of next() * n, which always lies in [0, n).
std::uint32_t Random::below(std::uint32_t n) {
    if (n < 2)
        return 0;
    // Lemire's multiply-and-reject: exact uniformity with one multiplication in most cases.
    std::uint64_t m = static_cast<std::uint64_t>(next()) * n;
    auto low = static_cast<std::uint32_t>(m);
    if (low < n) {
        // This is 2^32 mod n. For n = 10 it is 6, so low words 0 to 5 are redrawn. Because the
        // threshold is below n, the check is skipped whenever low >= n.
        const std::uint32_t threshold = (0u - n) % n;
        while (low < threshold) {
            m = static_cast<std::uint64_t>(next()) * n;
            low = static_cast<std::uint32_t>(m);
        }
    }
    return static_cast<std::uint32_t>(m >> 32);
}

void Random::fill(void* bytes, std::size_t size) {
    auto* out = static_cast<unsigned char*>(bytes);
    while (size >= 4) {
        const std::uint32_t v = next();
        std::memcpy(out, &v, 4);
        out += 4;
        size -= 4;
    }
    // The tail takes the first `size` bytes of one more number in memory order. For size 6, two
    // bytes come from a second draw.
    if (size > 0) {
        const std::uint32_t v = next();
        std::memcpy(out, &v, size);
    }
}

RandomLanes::RandomLanes(Random& seed) {
    for (int v = 0; v < 2; ++v) {
        for (int k = 0; k < 4; ++k) {
            s0_[v][k] = seed.next();
            s1_[v][k] = seed.next();
            s2_[v][k] = seed.next();
            s3_[v][k] = seed.next() | 1;  // never an all-zero state
        }
    }
}

std::uint32_t random32() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return s.get().next();
}

std::uint32_t randomBelow(std::uint32_t n) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return s.get().below(n);
}

void randomBytes(void* bytes, std::size_t size) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.get().fill(bytes, size);
}

Random makeRandom() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    Random& r = s.get();
    // Takes 64 bits as two draws from the shared generator while the lock is held.
    const std::uint64_t seed = (static_cast<std::uint64_t>(r.next()) << 32) | r.next();
    return Random(seed);
}

RandomLanes makeRandomLanes() {
    // Takes the lock only inside makeRandom, then fills all eight lanes from that one seed.
    Random seed = makeRandom();
    return RandomLanes(seed);
}

void setRandomSeed(std::uint64_t seed) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    // Constructs Random(seed) in place, so the next draw from the shared source starts that seed's
    // sequence.
    s.random.emplace(seed);
}

void seedRandomFromSystem() {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.random.emplace(Random::fromSystem());
}

}  // namespace base
