// Helpers for the agent's tests: a manual clock, a log capture, records of what the agent's
// callbacks reported, and a fixture that starts and stops the agent around each test.
#ifndef TESTS_AGENT_AGENTTEST_H
#define TESTS_AGENT_AGENTTEST_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "agent/Ae.h"
#include "agent/os/AeOS.h"

namespace agenttest {

// The agent's clock in tests: it stands still until a test (or the agent's sleep) moves it.
inline AeTime& Now() {
    static AeTime now{1700000000, 0};
    return now;
}
inline void ManualClock(AeTime* pNow) {
    *pNow = Now();
}
inline void ManualSleep(const AeTime* pDuration) {
    Now() = AeTimeAdd(Now(), *pDuration);
}
inline void Advance(int64_t seconds, int32_t microseconds = 0) {
    Now() = AeTimeAdd(Now(), AeTime{seconds, microseconds});
}

struct LogLine {
    int level;
    unsigned mask;
    std::string text;
};
inline std::vector<LogLine>& Log() {
    static std::vector<LogLine> lines;
    return lines;
}
inline void CaptureLog(int32_t level, uint32_t mask, const char* format, va_list args) {
    char text[4096];
    vsnprintf(text, sizeof(text), format, args);
    Log().push_back({level, mask, text});
}
inline bool Logged(const std::string& text) {
    for (const auto& l : Log())
        if (l.text == text)
            return true;
    return false;
}

// What the agent's callbacks reported: queue statuses, web errors (server id, code), and SetTag
// commands in whatever form a test's handler writes them.
inline std::vector<int32_t>& QueueStatuses() {
    static std::vector<int32_t> s;
    return s;
}
inline std::vector<std::pair<int32_t, AeError>>& WebErrors() {
    static std::vector<std::pair<int32_t, AeError>> e;
    return e;
}
inline std::vector<std::string>& Tags() {
    static std::vector<std::string> t;
    return t;
}
// Empties the three records and installs the handlers that fill the first two.
inline void RecordCallbacks() {
    QueueStatuses().clear();
    WebErrors().clear();
    Tags().clear();
    AeDRMSetQueueStatusHandler([](int32_t s) { QueueStatuses().push_back(s); });
    AeDRMSetWebErrorHandler([](int32_t server, AeError e) { WebErrors().push_back({server, e}); });
}

// The process's locale switched for the scope of one test (LC_ALL), restored afterwards; the
// test is skipped when the locale is not installed (tools/setup installs every locale).
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name) {
        const char* before = setlocale(LC_ALL, nullptr);
        m_before = before ? before : "C";
        m_active = setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { setlocale(LC_ALL, m_before.c_str()); }
    bool active() const { return m_active; }

  private:
    std::string m_before;
    bool m_active = false;
};
// A decimal-comma locale: "%f" of 2.5 writes "2,500000" there.
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

// Starts the agent with the manual clock and the log capture; stops it afterwards.
class AgentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Now() = AeTime{1700000000, 0};
        AeSetClock(ManualClock, ManualSleep);
        ASSERT_EQ(AeInitialize(), AeEOK);
        Log().clear();
        AeSetLogHandler(CaptureLog);
    }
    void TearDown() override {
        AeCleanup();
        AeSetClock(nullptr, nullptr);
        AeSetAllocFailure(0, 0);
        AeSetSocketFailure(0, 0, 0);
    }
};

}  // namespace agenttest

#endif  // TESTS_AGENT_AGENTTEST_H
