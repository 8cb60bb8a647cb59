// SIGINT and SIGTERM while a StopSignals exists: the first runs the stop action (once), the
// program cleans up and then ends by that signal; a second one ends it at once; without the
// object, or before any signal, nothing changes. Each case runs in a child process of its own.
#include "platform/system/stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace sys {
namespace {

using namespace std::chrono_literals;

struct ChildEnd {
    int status = 0;        // as waitpid gives it
    std::string reported;  // the letters the child wrote, in order
};

// Runs `body` in a child process, which writes a letter to the given descriptor at each step
// it reaches.
ChildEnd runChild(const std::function<void(int report)>& body) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        body(fds[1]);
        _exit(0);
    }
    ::close(fds[1]);
    ChildEnd end;
    char letter;
    while (::read(fds[0], &letter, 1) == 1)
        end.reported += letter;
    ::close(fds[0]);
    ::waitpid(child, &end.status, 0);
    return end;
}

void report(int fd, char letter) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &letter, 1);
}

// Waits (for at most half a minute) until the stop action has run.
void waitFor(const std::atomic<bool>& stopped) {
    for (int i = 0; i < 3000 && !stopped; ++i)
        std::this_thread::sleep_for(10ms);
}

TEST(StopSignals, TheFirstSignalStopsTheProgramWhichThenEndsByIt) {
    const struct {
        const char* name;
        std::function<void(int)> body;
        std::string reported;
        int endedBy;   // the signal that ended the child; 0: it exited
        int exitCode;  // when it exited
    } cases[] = {
        {"the action runs once, the program cleans up and ends by the signal",
         [](int fd) {
             std::atomic<bool> stopped{false};
             {
                 const StopSignals signals([&] {
                     report(fd, 'a');
                     stopped = true;
                 });
                 ::raise(SIGTERM);
                 waitFor(stopped);
                 report(fd, StopSignals::received() == SIGTERM ? 't' : '?');
             }
             report(fd, 'c');
             StopSignals::endAsSignalled();
             report(fd, 'x');
         },
         "atc", SIGTERM, 0},
        {"a second signal while it ends ends it at once",
         [](int fd) {
             std::atomic<bool> stopped{false};
             const StopSignals signals([&] { stopped = true; });
             ::raise(SIGINT);
             waitFor(stopped);
             report(fd, 'a');
             ::raise(SIGTERM);
             report(fd, 'x');
         },
         "a", SIGTERM, 0},
        {"without a signal nothing changes, and without the object a signal kills",
         [](int fd) {
             {
                 const StopSignals signals([fd] { report(fd, 'x'); });
             }
             StopSignals::endAsSignalled();
             report(fd, 'r');
             ::raise(SIGINT);
             report(fd, 'x');
         },
         "r", SIGINT, 0},
        {"no signal at all: the program exits as it would",
         [](int) {
             {
                 const StopSignals signals([] {});
             }
             StopSignals::endAsSignalled();
             _exit(7);
         },
         "", 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildEnd end = runChild(c.body);
        EXPECT_EQ(end.reported, c.reported);
        if (c.endedBy != 0) {
            EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == c.endedBy) << end.status;
        } else {
            EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == c.exitCode)
                << end.status;
        }
    }
}

}  // namespace
}  // namespace sys
