// The log's debug lines: written only while debug logging is switched on; long lines: whole up
// to the limit, and a line beyond it cut with a mark that says how much is missing.
#include "platform/base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Log, DebugLinesAreWrittenOnlyWhileSwitchedOn) {
    const bool before = base::debugLogging();
    base::LogCapture log;
    base::setDebugLogging(false);
    base::debugLogf("hidden %d", 1);
    base::logf("shown %d", 2);
    base::setDebugLogging(true);
    EXPECT_TRUE(base::debugLogging());
    base::debugLogf("debug %d", 3);
    base::setDebugLogging(false);
    base::debugLogf("hidden %d", 4);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"shown 2", "debug 3"}));
    base::setDebugLogging(before);
}

TEST(Log, LongLinesAreWholeUpToTheLimitAndACutLineSaysHowMuchIsMissing) {
    base::LogCapture log;
    // The longest URL a headless run opens: a callback of 4,096 characters and a sealed LUT.
    const std::string url =
        "x-caller://" + std::string(4085, 'r') + "?lut=" + std::string(4310, 'A') + "==";
    base::logf("headless: would open %s", url.c_str());
    // A line of several-byte characters, cut at a character's end; and one just at the limit.
    std::string wide;
    while (wide.size() < 2 * base::kMaximumLogLine)
        wide += "\u00e9";
    base::log(wide);
    const std::string limit(base::kMaximumLogLine, 'x');
    base::logf("%s", limit.c_str());

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "headless: would open " + url);
    const std::string& cut = lines[1];
    EXPECT_LE(cut.size(), base::kMaximumLogLine);
    const std::size_t mark = cut.rfind(" [... ");
    ASSERT_NE(mark, std::string::npos) << cut.substr(cut.size() - 40);
    EXPECT_EQ(mark % 2, 0u) << "two-byte characters are kept whole";
    EXPECT_EQ(cut.substr(0, mark), wide.substr(0, mark));
    EXPECT_EQ(cut.substr(mark), " [... " + std::to_string(wide.size() - mark) + " more bytes]");
    EXPECT_EQ(lines[2], limit);
}

}  // namespace
