#include "platform/base/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::vector<std::uint32_t> draw(base::Random& r, int count) {
    std::vector<std::uint32_t> v;
    for (int i = 0; i < count; ++i)
        v.push_back(r.next());
    return v;
}

TEST(RandomTest, SameSeedRepeatsAndOtherSeedsDiffer) {
    base::Random a(42), b(42), c(43);
    const auto va = draw(a, 1000);
    EXPECT_EQ(va, draw(b, 1000));
    EXPECT_NE(va, draw(c, 1000));
    // Seed 0 is a valid seed, not a stuck generator.
    base::Random z(0);
    const auto vz = draw(z, 8);
    EXPECT_NE(vz[0], vz[1]);
}

TEST(RandomTest, SystemSeedsDifferBetweenGenerators) {
    base::Random a = base::Random::fromSystem();
    base::Random b = base::Random::fromSystem();
    EXPECT_NE(draw(a, 4), draw(b, 4));
}

TEST(RandomTest, EveryBitIsSetHalfTheTime) {
    base::Random r(7);
    constexpr int kCount = 200000;
    std::array<int, 32> ones{};
    for (int i = 0; i < kCount; ++i) {
        const std::uint32_t v = r.next();
        for (int bit = 0; bit < 32; ++bit)
            ones[bit] += (v >> bit) & 1;
    }
    // 5 standard deviations of a fair coin over kCount throws.
    const double tolerance = 5 * std::sqrt(kCount * 0.25);
    for (int bit = 0; bit < 32; ++bit) {
        EXPECT_NEAR(ones[bit], kCount / 2.0, tolerance) << "bit " << bit;
    }
}

TEST(RandomTest, BelowStaysInRangeAndIsUniform) {
    base::Random r(11);
    EXPECT_EQ(r.below(0), 0u);
    EXPECT_EQ(r.below(1), 0u);
    struct Case {
        std::uint32_t n;
        int draws;
    };
    for (const Case c : {Case{2, 20000}, Case{3, 30000}, Case{6, 60000}, Case{100, 200000}}) {
        std::vector<int> counts(c.n);
        for (int i = 0; i < c.draws; ++i) {
            const std::uint32_t v = r.below(c.n);
            ASSERT_LT(v, c.n);
            ++counts[v];
        }
        // Chi-square against the uniform law; the bound is far above the 99.9% point
        // for n - 1 degrees of freedom (at most 99 here, where that point is about 148).
        const double expected = static_cast<double>(c.draws) / c.n;
        double chi2 = 0;
        for (int k : counts)
            chi2 += (k - expected) * (k - expected) / expected;
        EXPECT_LT(chi2, 3.0 * c.n + 30) << "n = " << c.n;
    }
}

TEST(RandomTest, BelowHasNoModuloBiasForHugeRanges) {
    // With n just above 2^31, "next() % n" would give the lower third twice as often.
    base::Random r(5);
    const std::uint32_t n = 3u << 30;  // 3 * 2^30
    int lower = 0;
    constexpr int kCount = 90000;
    for (int i = 0; i < kCount; ++i) {
        const std::uint32_t v = r.below(n);
        ASSERT_LT(v, n);
        if (v < (1u << 30))
            ++lower;
    }
    EXPECT_NEAR(lower, kCount / 3.0, 5 * std::sqrt(kCount * (1.0 / 3) * (2.0 / 3)));
}

TEST(RandomTest, UnitLiesInTheHalfOpenInterval) {
    base::Random r(3);
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const double u = r.unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
    }
    EXPECT_NEAR(sum / 100000, 0.5, 0.005);
}

TEST(RandomTest, FillWritesExactlyTheGivenBytes) {
    base::Random r(9);
    for (std::size_t size = 0; size <= 9; ++size) {
        std::array<unsigned char, 16> buffer;
        buffer.fill(0xAB);
        r.fill(buffer.data(), size);
        for (std::size_t i = size; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], 0xAB) << "size " << size << " byte " << i;
        }
    }
    // Sixteen bytes (a UUID's worth) are not left as they were.
    std::array<unsigned char, 16> a{}, b{};
    r.fill(a.data(), a.size());
    EXPECT_NE(std::memcmp(a.data(), b.data(), a.size()), 0);
}

TEST(RandomTest, FixedSeedReproducesTheProcessWideSource) {
    auto run = [] {
        std::vector<std::uint32_t> v;
        v.push_back(base::random32());
        v.push_back(base::randomBelow(1000));
        std::uint32_t bytes = 0;
        base::randomBytes(&bytes, sizeof bytes);
        v.push_back(bytes);
        base::Random local = base::makeRandom();
        v.push_back(local.next());
        v.push_back(base::random32());
        return v;
    };
    std::vector<std::uint32_t> first, second;
    {
        base::FixedRandomSeed fixed(1234);
        first = run();
    }
    {
        base::FixedRandomSeed fixed(1234);
        second = run();
    }
    EXPECT_EQ(first, second);
    // Once the fixed seed is gone, the source is seeded from the system again.
    EXPECT_NE(run(), first);
}

TEST(RandomTest, ProcessWideSourceServesManyThreads) {
    std::vector<std::thread> threads;
    std::array<std::uint64_t, 4> sums{};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &sums] {
            for (int i = 0; i < 10000; ++i)
                sums[t] += base::randomBelow(10);
        });
    }
    for (auto& th : threads)
        th.join();
    for (std::uint64_t s : sums)
        EXPECT_NEAR(s / 10000.0, 4.5, 0.2);
}

}  // namespace
