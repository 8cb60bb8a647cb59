// The log's debug lines: written only while debug logging is switched on.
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

}  // namespace
