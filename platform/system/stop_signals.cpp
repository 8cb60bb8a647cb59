/*
 * The signal handler and the watcher thread share three things: receivedSignal, set by the first
 * signal; pipeWrite, the pipe's write end; and the pipe itself. The handler only notes the signal
 * and writes a byte. The thread blocks reading the other end and runs the stop action. The
 * destructor must restore the default handlers before it takes the write end back.
 */
#include "platform/system/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/base/log.h"

namespace sys {
namespace {

// Only a lock-free atomic may be touched from a signal handler.
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

// 0 means no signal yet. The first signal's number stays, because the handler stores only over 0.
std::atomic<int> receivedSignal{0};
// The write end of the pipe the handler writes to; -1 while no StopSignals exists.
std::atomic<int> pipeWrite{-1};

// What the pipe carries: a signal came, or the object is going away.
constexpr char kSignalled = 's';
constexpr char kEnd = 'e';

constexpr int kSignals[] = {SIGINT, SIGTERM};

void setDisposition(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets calls that the handler interrupts in other threads resume rather than fail.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

// Async-signal-safe only: an atomic, sigaction and write.
void onSignal(int signal) {
    // write can change errno, and the interrupted code may be reading it.
    const int savedErrno = errno;
    int none = 0;
    receivedSignal.compare_exchange_strong(none, signal);
    // From here a second SIGINT or SIGTERM uses the default action and ends the process at once.
    setDisposition(SIG_DFL);
    const int fd = pipeWrite.load();
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &kSignalled, 1);
    }
    errno = savedErrno;
}

void writeByte(int fd, char byte) {
    // Retried on EINTR so that kEnd surely reaches the thread and join can return.
    while (::write(fd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

StopSignals::StopSignals(std::function<void()> onStop) {
    int fds[2] = {-1, -1};
    // Without a pipe no handler is installed and watcher_ never starts, so the destructor does
    // nothing.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        base::log("stop signals: cannot make a pipe; SIGINT and SIGTERM end the program at once");
        return;
    }
    readFd_ = fds[0];
    // Set before the handler is installed, so a running handler always finds the write end.
    pipeWrite = fds[1];
    watcher_ = std::thread([fd = fds[0], onStop = std::move(onStop)] {
        bool stopped = false;
        for (;;) {
            char byte = 0;
            const ssize_t n = ::read(fd, &byte, 1);
            if (n < 0 && errno == EINTR)
                continue;
            // End of file, an error or kEnd ends the thread.
            if (n != 1 || byte == kEnd)
                return;
            // stopped keeps onStop to one call even if several bytes arrive.
            if (!stopped && onStop) {
                stopped = true;
                base::logf("ending on %s", received() == SIGINT ? "SIGINT" : "SIGTERM");
                onStop();
            }
        }
    });
    setDisposition(onSignal);
}

StopSignals::~StopSignals() {
    if (!watcher_.joinable())
        return;
    // Handlers go first, then the write end is taken from the handler, so no later signal writes
    // to a descriptor that is about to close.
    setDisposition(SIG_DFL);
    const int write = pipeWrite.exchange(-1);
    writeByte(write, kEnd);
    watcher_.join();
    ::close(write);
    ::close(readFd_);
}

int StopSignals::received() {
    return receivedSignal.load();
}

void StopSignals::endAsSignalled() {
    const int signal = received();
    if (signal == 0)
        return;
    // The default action of these signals ends the process without flushing stdio buffers.
    std::fflush(nullptr);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace sys
