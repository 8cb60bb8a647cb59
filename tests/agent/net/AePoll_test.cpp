// The readiness wait under the connections: readiness and hang-up as the loop needs them,
// descriptors past the old select() limit, and a wait that a signal interrupts.
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include "agent/os/AeOS.h"

namespace {

class PollTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds), 0); }
    void TearDown() override {
        for (int fd : m_fds)
            if (fd >= 0)
                close(fd);
    }
    int m_fds[2] = {-1, -1};
};

TEST_F(PollTest, ReportsWhatEachEntryIsReadyFor) {
    const AeTime none{0, 0};
    AePollEntry e[2] = {{m_fds[0], AePollRead, -1}, {m_fds[1], AePollRead | AePollWrite, -1}};
    EXPECT_EQ(AePoll(e, 2, &none), 1);
    EXPECT_EQ(e[0].iReady, 0);
    EXPECT_EQ(e[1].iReady, AePollWrite);

    ASSERT_EQ(write(m_fds[1], "x", 1), 1);
    EXPECT_EQ(AePoll(e, 2, &none), 2);
    EXPECT_EQ(e[0].iReady, AePollRead);

    // A peer that has gone is readable (the read then sees the close) and flagged.
    close(m_fds[0]);
    m_fds[0] = -1;
    AePollEntry gone{m_fds[1], AePollRead, 0};
    EXPECT_EQ(AePoll(&gone, 1, &none), 1);
    EXPECT_EQ(gone.iReady, AePollRead | AePollError);
}

TEST_F(PollTest, DescriptorsPastTheSelectLimitAreWatched) {
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    int high = FD_SETSIZE + 10;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(high))
        GTEST_SKIP() << "the descriptor limit is below " << high;
    struct rlimit raised = limit;
    if (raised.rlim_cur <= static_cast<rlim_t>(high))
        raised.rlim_cur = static_cast<rlim_t>(high) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    ASSERT_EQ(dup2(m_fds[0], high), high);
    ASSERT_EQ(write(m_fds[1], "x", 1), 1);
    const AeTime none{0, 0};
    AePollEntry e{high, AePollRead, 0};
    EXPECT_EQ(AePoll(&e, 1, &none), 1);
    EXPECT_EQ(e.iReady, AePollRead);
    close(high);
    setrlimit(RLIMIT_NOFILE, &limit);
}

volatile sig_atomic_t g_alarms = 0;
void OnAlarm(int) {
    g_alarms = g_alarms + 1;
}

// A signal in the middle of the wait neither fails it nor ends it early: the wait goes on for
// the time left and then reports nothing ready.
TEST_F(PollTest, AnInterruptedWaitGoesOn) {
    struct sigaction action {};
    action.sa_handler = OnAlarm;  // no SA_RESTART: poll() itself is interrupted
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    g_alarms = 0;
    struct itimerval timer {};
    timer.it_value.tv_usec = 20000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    AePollEntry e{m_fds[0], AePollRead, -1};
    const AeTime wait{0, 500000};
    EXPECT_EQ(AePoll(&e, 1, &wait), 0);
    EXPECT_EQ(e.iReady, 0);
    EXPECT_EQ(g_alarms, 1);
    sigaction(SIGALRM, &previous, nullptr);
}

}  // namespace
