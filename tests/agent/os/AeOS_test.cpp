/*
 * Tests the agent's operating-system layer and its logging. The areas covered are errno mapping,
 * socket blocking mode, strict dotted-quad parsing, host lookup, byte swapping, time arithmetic,
 * replaceable clocks, injected failures of allocation and socket calls, log category text, and the
 * built-in log sink. The clock and failure hooks are process-wide, so each test that sets one
 * turns it off before it ends: AeSetClock(nullptr, nullptr), AeSetAllocFailure(0, 0) and
 * AeSetSocketFailure(0, 0, 0).
 */
#include "agent/os/AeOS.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <string>

#include "agent/os/AeLog.h"
#include "tests/agent/AgentTest.h"

namespace {

// Each errno maps to one agent code. ETIMEDOUT deliberately falls into the general network code.
TEST(AeOS, ErrnoMapsToAgentCodes) {
    struct {
        int error;
        AeError code;
    } cases[] = {
        {0, AeEOK},
        {EPIPE, AeENetConnAborted},
        {ECONNABORTED, AeENetConnAborted},
        {EAGAIN, AeENetWouldBlock},
        {EINPROGRESS, AeENetWouldBlock},
        {ENETUNREACH, AeENetNetUnreach},
        {ECONNRESET, AeENetConnReset},
        {ENOTCONN, AeENetNotConn},
        {ECONNREFUSED, AeENetConnRefused},
        {EHOSTUNREACH, AeENetHostUnreach},
        {ETIMEDOUT, AeENetGeneral},  // 6 comes only from the inactivity timeout
        {EACCES, AeENetGeneral},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AeErrorFromErrno(c.error), c.code) << "errno " << c.error;
}

TEST(AeOS, SetBlockingSwitchesNonBlockingMode) {
    int s = -1;
    ASSERT_EQ(AeSocketOpen(&s, 1), AeEOK);
    ASSERT_GE(s, 0);
    ASSERT_EQ(AeSocketSetBlocking(s, 0), AeEOK);
    EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(AeSocketSetBlocking(s, 1), AeEOK);
    EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(AeSocketClose(&s), AeEOK);
    EXPECT_EQ(s, -1);
    // Closing a descriptor already set to -1 still returns AeEOK.
    EXPECT_EQ(AeSocketClose(&s), AeEOK);  // closing "none" is harmless
}

TEST(AeOS, InetAddressIsStrict) {
    struct {
        const char* text;
        int ok;
        uint32_t address;  // network order, as the bytes read
    } cases[] = {
        {"127.0.0.1", 1, 0x0100007f},
        {"10.1.2.3", 1, 0x0302010a},
        {"255.255.255.255", 1, 0xffffffff},
        {"999.1.1.1", 0, 0},  // not 255.255.255.255
        {"1.2.3", 0, 0},
        {"1.2.3.4.5", 0, 0},
        {"", 0, 0},
        {"1..2.3", 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t a = 0;
        EXPECT_EQ(AeInetAddress(c.text, &a), c.ok) << c.text;
        // A rejected text leaves the address unchecked.
        if (c.ok) {
            EXPECT_EQ(a, c.address) << c.text;
        }
    }
}

// An empty name must fail. A dotted-quad text must resolve to its own address, in network order.
TEST(AeOS, HostAddressFailsForANameThatDoesNotResolve) {
    uint32_t a = 0;
    errno = 0;
    EXPECT_NE(AeGetHostAddress("", &a), AeEOK);
    EXPECT_EQ(AeGetHostAddress("127.0.0.1", &a), AeEOK);
    EXPECT_EQ(a, 0x0100007fu);
}

// For example, 0x1234 becomes 0x3412.
TEST(AeOS, Swap16ExchangesBytes) {
    EXPECT_EQ(AeSwap16(0x1234), 0x3412);
}

// Sums carry microseconds into seconds, and differences borrow from the seconds. For example,
// {1,600000}+{0,400000} makes 1000000 µs, which carries to {2,0}, and {2,100000}-{1,200000}
// borrows to {0,900000}. The last case, 2147483647+1 s plus a carried second, gives 2147483649, so
// the seconds field is wider than 32 signed bits.
TEST(AeTime, SumsCarryAndDifferencesBorrowAndClampAtZero) {
    struct {
        AeTime a, b, sum, difference;
    } cases[] = {
        {{1, 600000}, {0, 400000}, {2, 0}, {1, 200000}},
        {{1, 999999}, {0, 1}, {2, 0}, {1, 999998}},
        {{2, 100000}, {1, 200000}, {3, 300000}, {0, 900000}},
        {{1, 0}, {2, 0}, {3, 0}, {0, 0}},  // negative difference counts as zero
        {{0, 0}, {0, 1}, {0, 1}, {0, 0}},
        // Beyond 2038 the seconds keep going.
        {{2147483647, 500000}, {1, 500000}, {2147483649, 0}, {2147483646, 0}},
    };
    for (const auto& c : cases) {
        AeTime s = AeTimeAdd(c.a, c.b);
        AeTime d = AeTimeSub(c.a, c.b);
        EXPECT_EQ(s.iSec, c.sum.iSec);
        EXPECT_EQ(s.iMicroSec, c.sum.iMicroSec);
        EXPECT_EQ(d.iSec, c.difference.iSec);
        EXPECT_EQ(d.iMicroSec, c.difference.iMicroSec);
    }
    // AeTimeReached(a, b) holds when a is at or after b; equal times count as reached.
    EXPECT_TRUE(AeTimeReached({5, 10}, {5, 10}));
    EXPECT_TRUE(AeTimeReached({6, 0}, {5, 999999}));
    EXPECT_FALSE(AeTimeReached({5, 9}, {5, 10}));
}

TEST(AeTime, CurrentTimeIsTheSystemsWithoutOverrun) {
    AeTime before{0, 0};
    AeGetCurrentTime(&before);
    EXPECT_GT(before.iSec, 1600000000);
    // The microseconds stay within [0, 1000000).
    EXPECT_GE(before.iMicroSec, 0);
    EXPECT_LT(before.iMicroSec, 1000000);
}

TEST(AeTime, ClockAndSleepCanBeReplaced) {
    agenttest::Now() = AeTime{4102444800, 250000};  // 2100-01-01
    // Both the clock and sleep now run on the test's manual time.
    AeSetClock(agenttest::ManualClock, agenttest::ManualSleep);
    AeTime t{0, 0};
    AeGetCurrentTime(&t);
    EXPECT_EQ(t.iSec, 4102444800);
    AeTime d{3600, 900000};
    // Sleeping advances the manual clock by d: 4102444800.250000 + 3600.900000 =
    // 4102448401.150000.
    AeSleep(&d);
    AeGetCurrentTime(&t);
    EXPECT_EQ(t.iSec, 4102448401);
    EXPECT_EQ(t.iMicroSec, 150000);
    AeGetMonotonicTime(&t);
    EXPECT_EQ(t.iSec, 4102448401) << "the test clock is both clocks";
    // The time of day alone can be replaced; the steady clock stays the test clock.
    AeSetWallClock([](AeTime* pNow) { *pNow = AeTime{86400, 0}; });
    AeGetCurrentTime(&t);
    EXPECT_EQ(t.iSec, 86400);
    AeGetMonotonicTime(&t);
    EXPECT_EQ(t.iSec, 4102448401);
    // Goes back to the system's clocks for the checks that follow.
    AeSetClock(nullptr, nullptr);
    // The system's steady clock never runs back.
    AeTime a{0, 0}, b{0, 0};
    AeGetMonotonicTime(&a);
    AeGetMonotonicTime(&b);
    EXPECT_TRUE(AeTimeReached(b, a));
    EXPECT_GE(a.iMicroSec, 0);
    EXPECT_LT(a.iMicroSec, 1000000);
}

// AeSetAllocFailure(n, forever) makes the n-th allocation fail: only that one when forever is 0,
// and every one from then on when it is 1. With (2, 0), the first and third calls succeed and the
// second returns null. (0, 0) turns the failure off.
TEST(AeAlloc, FailsOnTheNthCallOnceOrForever) {
    AeSetAllocFailure(2, 0);
    void* a = AeAlloc(8);
    void* b = AeAlloc(8);
    void* c = AeAlloc(8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    AeFree(a);
    AeFree(c);
    AeSetAllocFailure(1, 1);
    EXPECT_EQ(AeAlloc(8), nullptr);
    EXPECT_EQ(AeAlloc(8), nullptr);
    AeSetAllocFailure(0, 0);
    void* d = AeAlloc(8);
    EXPECT_NE(d, nullptr);
    AeFree(d);
}

// Each socket call counts once; the failing one gives the code its errno maps to, and does not
// touch the socket.
TEST(AeSocketFailure, TheNthCallFailsOnceOrForeverWithItsMappedCode) {
    int fd = -1;
    // Counting restarts here, so AeSocketOpen is call 1 and the first SetBlocking is call 2, the
    // one that fails.
    AeSetSocketFailure(2, 0, ECONNREFUSED);
    ASSERT_EQ(AeSocketOpen(&fd, 1), AeEOK);
    EXPECT_EQ(AeSocketSetBlocking(fd, 0), AeENetConnRefused);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK) << "the call was not made";
    EXPECT_EQ(AeSocketSetBlocking(fd, 0), AeEOK);
    // Three calls were counted, including the failed one.
    EXPECT_EQ(AeSocketCalls(), 3);

    // The send and receive cases pass only if the failed call also zeroed the byte count (preset
    // to 7); otherwise they return AeEInternal.
    struct Case {
        const char* name;
        AeError (*call)(int fd);
    } cases[] = {
        {"send",
         [](int s) {
             int32_t n = 7;
             AeError rc = AeSocketSend(s, "x", 1, &n);
             return n == 0 ? rc : AeEInternal;
         }},
        {"receive",
         [](int s) {
             char b[4];
             int32_t n = 7;
             AeError rc = AeSocketReceive(s, b, 4, &n);
             return n == 0 ? rc : AeEInternal;
         }},
        {"no delay", [](int s) { return AeSocketSetNoDelay(s, 1); }},
        {"connect result", [](int s) { return AeSocketGetConnectError(s); }},
        {"connect",
         [](int s) -> AeError {
             AeSocketAddress a{0, 0};
             return AeSocketConnect(s, &a);
         }},
        {"readiness wait",
         [](int s) -> AeError {
             AePollEntry e{s, AePollRead, 0};
             AeTime zero{0, 0};
             return AePoll(&e, 1, &zero) == -1 ? AeENetConnReset : AeEOK;
         }},
    };
    // From now on every socket call fails with ECONNRESET.
    AeSetSocketFailure(1, 1, ECONNRESET);
    for (const Case& k : cases)
        EXPECT_EQ(k.call(fd), AeENetConnReset) << k.name;
    int other = 5;
    EXPECT_EQ(AeSocketOpen(&other, 1), AeENetConnReset);
    // A failed open leaves the descriptor at -1, not at its old value.
    EXPECT_EQ(other, -1);
    AeSetSocketFailure(0, 0, 0);
    // With the failure off, calls on the same socket work again.
    EXPECT_EQ(AeSocketSetNoDelay(fd, 1), AeEOK);
    AeSocketClose(&fd);
}

// Category names are joined by single blanks, and bits without a name show as four blanks. A name
// that will not fit with its NUL is dropped, along with everything after it. For example, {1, 4}
// gives "" because "NTWK" needs 5 bytes.
TEST(AeLog, CategoryTextNamesTheSetBits) {
    struct {
        uint32_t mask;
        int32_t size;
        const char* text;
    } cases[] = {
        {0, 192, ""},          {1, 192, "NTWK"},
        {5, 192, "NTWK DATQ"}, {255, 192, "NTWK SRVR DATQ REMT FXFR UPLD DNLD RSTR"},
        {256, 192, "    "},    {257, 192, "NTWK     "},
        {3, 5, "NTWK"},   // the blank and next name would not fit
        {3, 9, "NTWK "},  // "NTWK SRVR" needs 10 bytes with its NUL
        {3, 10, "NTWK SRVR"},  {1, 4, ""},
    };
    for (const auto& c : cases) {
        char buffer[192];
        // The 'x' fill shows any output that is left unterminated.
        memset(buffer, 'x', sizeof(buffer));
        AeLogCategoryText(c.mask, buffer, c.size);
        EXPECT_STREQ(buffer, c.text) << "mask " << c.mask << " size " << c.size;
    }
    char all[192];
    AeLogCategoryText(0xffffffffu, all, sizeof(all));
    // All 32 bits give 32 four-character names plus 31 blanks: 128 + 31 = 159.
    EXPECT_EQ(strlen(all), 159u);
}

// Builds the va_list that AeDefaultLogHandler takes from ordinary variadic arguments.
void CallDefault(int32_t level, uint32_t mask, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AeDefaultLogHandler(level, mask, format, args);
    va_end(args);
}

// Levels 1–5 print their name padded to seven characters, then the categories in brackets, then
// the message. Only the tail is compared, because the time text in front of it varies.
TEST(AeLog, BuiltInSinkPrintsTimeLevelCategoriesAndMessage) {
    struct {
        int32_t level;
        uint32_t mask;
        const char* tail;  // what follows the time text and its blank
    } cases[] = {
        {2, 4, "WARNING[DATQ]: Data item is too large (discarded)\n"},
        {3, 2, "INFO   [SRVR]: Data item is too large (discarded)\n"},
        {1, 0, "ERROR  []: Data item is too large (discarded)\n"},
        {5, 3, "TRACE  [NTWK SRVR]: Data item is too large (discarded)\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        CallDefault(c.level, c.mask, "%s", "Data item is too large (discarded)");
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_GE(out.size(), strlen(c.tail));
        EXPECT_EQ(out.substr(out.size() - strlen(c.tail)), c.tail);
        // A single blank separates the time text from the level.
        EXPECT_EQ(out[out.size() - strlen(c.tail) - 1], ' ');
    }
    // Levels 0 and 6 print nothing at all.
    for (int32_t level : {0, 6}) {
        testing::internal::CaptureStdout();
        CallDefault(level, 1, "nothing");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(AeLog, OutsideTextIsAnArgumentNeverAFormat) {
    testing::internal::CaptureStdout();
    // The format directives inside the argument must appear literally in the output.
    CallDefault(3, 1, "HTTP error: %s", "%n%s%s%s");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("HTTP error: %n%s%s%s\n"), std::string::npos);
}

}  // namespace
