/*
 * Checks the XYArray table of x,y pairs: NaN-filled sizing, indexed access that refuses indices
 * outside the table, copying, lookup in either column, corner-cutting smoothing, and a
 * tab-separated text file. The table and expectPairs helpers let each case state its pairs inline.
 * File tests run in a fixture that creates a private temporary directory for each test and deletes
 * it afterwards.
 */
#include "service/lut/XYArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/base/log.h"
#include "platform/base/paths.h"

namespace service {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sizes first, because addXYWithIndex refuses any index not below the count; pairs land at 0, 1, 2
// in list order.
XYArray table(std::initializer_list<std::pair<double, double>> pairs) {
    XYArray t;
    t.setNumPairs(static_cast<int32_t>(pairs.size()));
    int32_t i = 0;
    for (auto [x, y] : pairs)
        t.addXYWithIndex(i++, x, y);
    return t;
}

// The count is asserted first so the loop never reads past the table.
void expectPairs(const XYArray& t, std::initializer_list<std::pair<double, double>> pairs,
                 double tolerance = 1e-12) {
    ASSERT_EQ(t.count(), static_cast<int32_t>(pairs.size()));
    int32_t i = 0;
    for (auto [x, y] : pairs) {
        EXPECT_NEAR(t.getXWithIndex(i), x, tolerance) << "x of pair " << i;
        EXPECT_NEAR(t.getYWithIndex(i), y, tolerance) << "y of pair " << i;
        ++i;
    }
}

TEST(XYArray, SizingSetsEveryEntryToNaN) {
    XYArray t;
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(t.setNumPairs(3));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(t.getXWithIndex(i)));
        EXPECT_TRUE(std::isnan(t.getYWithIndex(i)));
    }
    EXPECT_TRUE(t.addXYWithIndex(1, 5, 6));
    EXPECT_TRUE(t.setNumPairs(3));  // the same count still resets
    EXPECT_TRUE(std::isnan(t.getXWithIndex(1)));
    EXPECT_TRUE(t.setNumPairs(0));
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(t.setNumPairs(2));
    // A negative count returns false yet leaves the table empty, not at its earlier two pairs.
    EXPECT_FALSE(t.setNumPairs(-1));
    EXPECT_EQ(t.count(), 0);
}

TEST(XYArray, IndicesOutsideTheTable) {
    XYArray t = table({{1, 2}, {3, 4}});
    // Out-of-range reads give NaN, and refused writes leave the stored pairs as they were.
    for (int32_t index : {-1, 2, std::numeric_limits<int32_t>::min()}) {
        EXPECT_FALSE(t.addXYWithIndex(index, 9, 9)) << index;
        EXPECT_TRUE(std::isnan(t.getXWithIndex(index))) << index;
        EXPECT_TRUE(std::isnan(t.getYWithIndex(index))) << index;
    }
    expectPairs(t, {{1, 2}, {3, 4}});
}

TEST(XYArray, CopyTakesEveryPair) {
    XYArray source = table({{1, 2}, {3, kNaN}, {5, 6}});
    XYArray copy = table({{9, 9}});
    // The copy resizes the destination from one pair to three and carries the NaN y across.
    EXPECT_TRUE(copy.copyFromPairs(source));
    ASSERT_EQ(copy.count(), 3);
    EXPECT_EQ(copy.getXWithIndex(2), 5);
    EXPECT_TRUE(std::isnan(copy.getYWithIndex(1)));
}

TEST(XYArray, Lookup) {
    // Lookup takes the first segment whose ends bracket the value and interpolates along it.
    // Example: 25 lies between (20,100) and (30,50), so y = 100 + 5 / 10 * (50 - 100) = 75;
    // reverse 75 is first reached between (0,0) and (10,100), at 7.5.
    const XYArray rising = table({{0, 0}, {10, 100}, {20, 100}, {30, 50}});
    const XYArray steps = table({{0, 0}, {5, 10}, {5, 30}, {10, 40}});
    const XYArray single = table({{1, 1}});
    const XYArray withNaN = table({{0, 0}, {kNaN, 5}, {10, 10}, {20, 20}});
    const struct {
        const char* name;
        const XYArray& t;
        double value;
        bool returnY;
        double expected;
    } cases[] = {
        {"inside a segment", rising, 5, true, 50},
        {"at the first end", rising, 0, true, 0},
        {"a shared end uses the lower segment", rising, 10, true, 100},
        {"a falling segment", rising, 25, true, 75},
        {"below the range", rising, -0.001, true, kNaN},
        {"above the range", rising, 30.001, true, kNaN},
        {"a NaN argument", rising, kNaN, true, kNaN},
        {"equal x gives the mean of the ys", steps, 5, true, 10},  // [0,5] matches first
        {"reverse lookup", rising, 50, false, 5},
        {"reverse: first crossing in a column that is not monotone", rising, 75, false, 7.5},
        {"reverse: a flat segment gives the mean of its xs", rising, 100, false, 10},
        {"fewer than two pairs", single, 1, true, kNaN},
        {"a segment with a NaN end never matches", withNaN, 5, true, kNaN},
        {"past the NaN entry", withNaN, 15, true, 15},
    };
    // EXPECT_DOUBLE_EQ fails on NaN even against NaN, so expected-NaN cases use std::isnan.
    for (const auto& c : cases) {
        const double got = c.t.getValueWithArg(c.value, c.returnY);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        } else {
            EXPECT_DOUBLE_EQ(got, c.expected) << c.name;
        }
    }
    // 7.5 lies only between (5,30) and (10,40): 30 + 2.5 / 5 * 10 = 35.
    EXPECT_DOUBLE_EQ(steps.getYWithX(7.5), 35);
    EXPECT_TRUE(std::isnan(XYArray().getYWithX(0)));
}

TEST(XYArray, EqualXAtTheSecondSegmentGivesItsMean) {
    // Only the second segment contains 5 here, and its two xs are equal.
    const XYArray t = table({{0, 0}, {4, 10}, {5, 10}, {5, 30}, {10, 40}});
    EXPECT_DOUBLE_EQ(t.getYWithX(4.5), 10);
    EXPECT_DOUBLE_EQ(t.getYWithX(5), 10);  // [4,5] comes first
    const XYArray vertical = table({{5, 10}, {5, 30}});
    // With a single vertical segment the ys are averaged: (10 + 30) / 2 = 20.
    EXPECT_DOUBLE_EQ(vertical.getYWithX(5), 20);
}

TEST(XYArray, SmoothingCutsCorners) {
    // Each pass inserts one point between every neighbour pair and keeps the originals, so three
    // pairs become five, the two new ones mirrored about x = 1.
    XYArray t = table({{0, 0}, {1, 1}, {2, 0}});
    ASSERT_TRUE(t.smooth());
    expectPairs(t, {{0, 0}, {0.54, 0.66}, {1, 1}, {1.46, 0.66}, {2, 0}});

    XYArray two = table({{0, 0}, {4, 2}});
    ASSERT_TRUE(two.smooth());
    expectPairs(two, {{0, 0}, {2, 1}, {4, 2}});

    // One pair is left as it is and reports success; an empty table reports failure.
    XYArray one = table({{3, 4}});
    EXPECT_TRUE(one.smooth());
    expectPairs(one, {{3, 4}});

    XYArray empty;
    EXPECT_FALSE(empty.smooth());
    EXPECT_EQ(empty.count(), 0);
}

TEST(XYArray, SmoothingKeepsInputPointsAndGrowsToTwoNMinusOne) {
    XYArray t;
    t.setNumPairs(11);
    for (int32_t i = 0; i < 11; ++i)
        t.addXYWithIndex(i, i * 25.5, std::sqrt(i) * 80);
    XYArray original;
    original.copyFromPairs(t);
    // Each pass turns n pairs into 2n - 1: 11, 21, 41, 81, 161.
    for (int32_t expected : {21, 41, 81, 161}) {
        ASSERT_TRUE(t.smooth());
        EXPECT_EQ(t.count(), expected);
    }
    // Every pass doubles the spacing of the original points, so after four passes pair i sits at
    // index 16 * i, unchanged.
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(t.getXWithIndex(16 * i), original.getXWithIndex(i));
        EXPECT_EQ(t.getYWithIndex(16 * i), original.getYWithIndex(i));
    }
}

TEST(XYArray, SmoothingAZeroLengthNeighbourStaysFinite) {
    // Repeated points have no direction; the cut falls back to the midpoint there.
    XYArray t = table({{0, 0}, {1, 1}, {1, 1}, {2, 0}});
    ASSERT_TRUE(t.smooth());
    // No entry, kept or inserted, may be NaN or infinite.
    for (int32_t i = 0; i < t.count(); ++i) {
        EXPECT_TRUE(std::isfinite(t.getXWithIndex(i))) << i;
        EXPECT_TRUE(std::isfinite(t.getYWithIndex(i))) << i;
    }
}

class XYArrayFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named by process id and test so no two tests or concurrent runs share files.
        dir_ = std::filesystem::temp_directory_path() /
               ("xyarray-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    static std::string read(const std::string& p) {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void write(const std::string& p, const std::string& text) {
        // Binary mode keeps the text byte for byte, as the newline cases need.
        std::ofstream(p, std::ios::binary) << text;
    }
    std::filesystem::path dir_;
};

TEST_F(XYArrayFile, WritesTheTextFormat) {
    const double negativeNaN = -std::numeric_limits<double>::quiet_NaN();
    const XYArray t = table({{0, 0.5}, {1.25, -2}, {negativeNaN, kNaN}});
    t.writeToPath(path("t.txt"));
    // Header line, then index, x and y per pair, tab-separated with six decimals; NaN of either
    // sign is written as nan.
    EXPECT_EQ(read(path("t.txt")),
              "# XYArray\n0\t0.000000\t0.500000\n1\t1.250000\t-2.000000\n2\tnan\tnan\n");
    // No temporary .tmp file may be left beside the target.
    EXPECT_FALSE(std::filesystem::exists(path("t.txt.tmp")));
}

TEST_F(XYArrayFile, ReadsWhatItWrote) {
    const XYArray t = table({{0, 0.5}, {1.25, kNaN}, {100, 255}});
    t.writeToPath(path("t.txt"));
    XYArray back;
    back.readFromPath(path("t.txt"));
    ASSERT_EQ(back.count(), 3);
    EXPECT_EQ(back.getYWithIndex(0), 0.5);
    EXPECT_TRUE(std::isnan(back.getYWithIndex(1)));
    EXPECT_EQ(back.getXWithIndex(2), 100);
}

TEST_F(XYArrayFile, ReadingRules) {
    const struct {
        const char* name;
        const char* text;
        int32_t count;  // -1: refused, table unchanged
    } cases[] = {
        {"any single header token", "whatever\n0\t1\t2\n", 1},
        {"no pair", "# XYArray\n", -1},
        {"no final newline", "# XYArray\n0\t1\t2", -1},
        {"a stray token", "# XYArray\n0\t1\t2\t3\n", -1},
        {"an index out of range is ignored", "# XYArray\n7\t1\t2\n1\t3\t4\n", 2},
        {"single precision", "# XYArray\n0\t0.1\t2\n", 1},
    };
    // Each case starts from the pair (42, 43); a refused file must leave it and log a count
    // message. Any single header token is accepted, and in these cases the count matches the
    // number of data lines.
    for (const auto& c : cases) {
        write(path("in.txt"), c.text);
        XYArray t = table({{42, 43}});
        base::LogCapture log;
        t.readFromPath(path("in.txt"));
        if (c.count < 0) {
            expectPairs(t, {{42, 43}});
            EXPECT_TRUE(log.contains("Number of items")) << c.name;
        } else {
            EXPECT_EQ(t.count(), c.count) << c.name;
        }
    }
    write(path("in.txt"), "# XYArray\n7\t1\t2\n1\t3\t4\n");
    XYArray t;
    t.readFromPath(path("in.txt"));
    // Index 7 is outside the two-pair table and dropped, so index 0 stays NaN.
    EXPECT_TRUE(std::isnan(t.getXWithIndex(0)));
    EXPECT_EQ(t.getXWithIndex(1), 3);

    write(path("in.txt"), "# XYArray\n0\t0.1\t2\n");
    t.readFromPath(path("in.txt"));
    // Values pass through float, so 0.1 returns as float 0.1 widened, not the double 0.1.
    EXPECT_EQ(t.getXWithIndex(0), static_cast<double>(0.1f));

    write(path("in.txt"), "# XYArray\n0\t1\t2\n");
    base::LogCapture log;
    t.readFromPath(path("in.txt"));
    EXPECT_FALSE(log.contains("Number of items"));
}

TEST_F(XYArrayFile, CountIsLoggedAndUnreadableFileLeavesTheTable) {
    base::LogCapture log;
    write(path("in.txt"), "# XYArray\n");
    XYArray t = table({{1, 2}});
    t.readFromPath(path("in.txt"));
    EXPECT_TRUE(log.contains("Number of items 2 not correct"));
    // A missing file logs its path and, like the refused one, leaves the table as it was.
    t.readFromPath(path("missing.txt"));
    EXPECT_TRUE(log.contains("Error reading file at " + path("missing.txt")));
    expectPairs(t, {{1, 2}});
}

TEST_F(XYArrayFile, NamesResolveInTheDocumentsDirectory) {
    base::paths::setDocumentsDirectory(dir_);
    table({{1, 2}}).writeToFile("lut.txt");
    XYArray t;
    t.readFromFile("lut.txt");
    // Cleared before the checks so no later test resolves names in a directory TearDown deletes.
    base::paths::setDocumentsDirectory({});
    EXPECT_EQ(t.count(), 1);
    EXPECT_TRUE(std::filesystem::exists(path("lut.txt")));
}

}  // namespace
}  // namespace service
