// URLs that reach the program from outside (another application opening one of ours, through
// the instance socket, the command line or a headless script): one handler takes them on the
// main thread, as the application's URL entry.
#pragma once

#include <functional>
#include <string>

namespace sys {

class IncomingURLs {
  public:
    using Handler = std::function<void(const std::string& url)>;

    // Sets (or, with an empty one, removes) the handler. Main thread.
    static void setHandler(Handler handler);
    // Queues the URL for the handler on the main thread (from any thread); it runs after the
    // tasks posted before it. With no handler by then, the URL is dropped with a log line.
    static void deliver(std::string url);
};

}  // namespace sys
