// The claim of the one window per user: a run goes on as the program when the run before it
// ended, also when that one was killed and left its socket behind or ended before it listened;
// it hands its URL to a run that listens; and once its window is up it takes the URLs of later
// runs, each bringing the window to the front, and refuses what is not a well-formed URL.
#include "app/shell/InstanceClaim.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/run_loop.h"
#include "platform/system/incoming_url.h"
#include "tests/support/process.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's socket directory in a runtime directory of the test's own.
class InstanceClaimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base::RunLoop::main();  // this thread is the main thread
        ::chmod(runtime_.path().c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        directory_ = *sys::InstanceSocket::directory();
        sys::IncomingURLs::setHandler([this](const std::string& url) { got_.push_back(url); });
    }
    void TearDown() override {
        sys::IncomingURLs::setHandler({});
        base::RunLoop::main().discardAll();
    }
    // Runs the main loop until `count` URLs came in or two seconds passed.
    void waitFor(std::size_t count) {
        for (int i = 0; i < 200 && got_.size() < count; ++i) {
            base::RunLoop::main().runPending();
            std::this_thread::sleep_for(10ms);
        }
    }
    // An earlier run in a child process: it takes the lock (and listens, when `listens`), and
    // ends `lingering` later without cleaning up. Returns once it holds the lock.
    void earlierRun(bool listens, std::chrono::milliseconds lingering) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            sys::InstanceSocket earlier;
            const auto started =
                listens ? earlier.start(directory_, [](std::string) {}) : earlier.lock(directory_);
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
            std::this_thread::sleep_for(lingering);
            _exit(started == sys::InstanceSocket::Start::Failed ? 1 : 0);  // no clean-up
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        earlier_ = child;
    }
    void reapEarlierRun() {
        int status = 0;
        ASSERT_EQ(::waitpid(earlier_, &status, 0), earlier_);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    support::TempDir runtime_{"instance-claim"};
    fs::path directory_;
    std::vector<std::string> got_;
    pid_t earlier_ = -1;
};

TEST_F(InstanceClaimTest, ARunGoesOnAsTheProgramWhenTheOneBeforeItEnded) {
    const struct {
        const char* name;
        bool listens;  // the earlier run listened before it ended
        std::chrono::milliseconds lingering;
    } cases[] = {
        {"killed, its socket left behind", true, 0ms},
        {"ending while this run asks, never having listened", false, 300ms},
    };
    // (The killed run is gone before this one starts; the other ends while it asks.)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        got_.clear();
        earlierRun(c.listens, c.lingering);
        if (c.listens)
            reapEarlierRun();
        sys::InstanceSocket instance;
        EXPECT_EQ(claimInstance(instance, "x:mine"), std::nullopt);
        if (!c.listens)
            reapEarlierRun();
        // It is the instance now: it takes a later run's URL once it listens.
        int raised = 0;
        takeRequests(instance, [&raised] { ++raised; });
        EXPECT_EQ(sys::InstanceSocket::send(directory_, "x:later"),
                  sys::InstanceSocket::Handover::Taken);
        waitFor(1);
        EXPECT_EQ(got_, std::vector<std::string>{"x:later"});
        EXPECT_EQ(raised, 1);
    }
}

TEST_F(InstanceClaimTest, ARunHandsItsUrlToTheOneThatListens) {
    sys::InstanceSocket first;
    ASSERT_EQ(claimInstance(first, ""), std::nullopt);
    // Before its window is up the first run takes nothing.
    EXPECT_EQ(sys::InstanceSocket::send(directory_, "x:early", 200ms),
              sys::InstanceSocket::Handover::NoInstance);
    takeRequests(first, {});
    sys::InstanceSocket second;
    EXPECT_EQ(claimInstance(second, "x:handed-over"), 0);
    waitFor(1);
    EXPECT_EQ(got_, std::vector<std::string>{"x:handed-over"});
}

TEST_F(InstanceClaimTest, TheWindowRefusesWhatIsNotAWellFormedURL) {
    sys::InstanceSocket first;
    ASSERT_EQ(claimInstance(first, ""), std::nullopt);
    int raised = 0;
    takeRequests(first, [&raised] { ++raised; });
    for (const char* text : {"x:not a URL", "tavrix://com.norvane.get/x?callback=`id`",
                             "\x93\x01:\x7f", "no scheme at all"}) {
        EXPECT_EQ(sys::InstanceSocket::send(directory_, text),
                  sys::InstanceSocket::Handover::Refused)
            << text;
    }
    EXPECT_EQ(sys::InstanceSocket::send(directory_, "x:fine"),
              sys::InstanceSocket::Handover::Taken);
    waitFor(1);
    EXPECT_EQ(got_, std::vector<std::string>{"x:fine"});
    EXPECT_EQ(raised, 1);
}

}  // namespace
}  // namespace app
