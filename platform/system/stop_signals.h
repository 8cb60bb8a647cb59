// SIGINT and SIGTERM as requests to end: while a StopSignals exists, the first of them does
// not kill the program where it stands but runs the program's stop action, so that it ends
// through its normal exit path (the window closes, the store is closed). The handler only
// notes the signal and writes a byte to a pipe; a thread of the object's own waits on the
// pipe and calls the action. The handler also puts both signals back to their default, so a
// second one, while the program is still ending, ends it at once.
//
//     sys::StopSignals stopSignals([] { host::Sdl::quit(); });
//     ...                                  // the program runs and ends as usual
//     sys::StopSignals::endAsSignalled();  // after the clean-up: dies by the signal, if one came
#pragma once

#include <functional>
#include <thread>

namespace sys {

class StopSignals {
  public:
    // Installs the handlers. `onStop` runs once, on the object's thread, as the first signal
    // arrives. One object at a time.
    explicit StopSignals(std::function<void()> onStop);
    // Puts the default handlers back and ends the thread.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that arrived (SIGINT or SIGTERM), 0 while none has.
    static int received();
    // Once the program has cleaned up: when a signal arrived, ends the process by that signal
    // with its default action, so that the parent (a shell, a session) sees how it ended.
    // Returns when none did.
    static void endAsSignalled();

  private:
    int readFd_ = -1;  // the pipe's end the thread reads
    std::thread watcher_;
};

}  // namespace sys
