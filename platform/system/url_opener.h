// Opens URLs in the desktop's own handlers by running `xdg-open URL` directly, with an
// argument list and never through a shell. Web and mail links (openURL) go to the browser and
// the mail program: only http, https and mailto URLs are handed over; anything else (file,
// javascript, our own tavrix scheme, text with spaces or control characters) is refused and
// logged. Another application's URL (openApplicationURL) goes to the handler registered for
// its scheme; what such a URL may be is the caller's decision.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// True when `url` is an http or https URL with a host part, or a mailto URL with an address
// part, free of spaces and control characters (scheme letters in any case).
bool isOpenableURL(std::string_view url);

// The longest URL handed to another application.
inline constexpr std::size_t kMaxApplicationURL = 16384;

// True when `url` can go to xdg-open as a URL and nothing else: at most kMaxApplicationURL
// bytes, no spaces or control characters, and a scheme first (a letter, then letters, digits,
// '+', '-' or '.', then ':'), so it can never read as an option or a file name.
bool isApplicationURL(std::string_view url);

class UrlOpener {
  public:
    // Starts `xdg-open url` and returns at once; false when the URL is refused or the
    // program could not be started. The child is reaped in the background.
    static bool openURL(std::string_view url);
    // Starts `xdg-open url` for a URL of another application (isApplicationURL; anything
    // else is refused and logged without the URL) and returns at once; false when refused or
    // xdg-open could not be started.
    static bool openApplicationURL(std::string_view url);

    // Starts another desktop program (argv[0], looked up on PATH, then its arguments) through
    // the launcher below and returns at once; false when it could not be started. The mail
    // composer starts xdg-email this way, so what records URLs records it too.
    static bool run(const std::vector<std::string>& argv);

    // What starts a program: receives the program name and its arguments (argv[0] first) and
    // returns whether it started. The default spawns with posix_spawnp.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
    // Replaces the launcher (an empty one restores the default); returns the previous one.
    static Launcher setLauncher(Launcher launcher);
};

// For tests: while it exists, every launch is recorded here instead of started.
class UrlOpenRecorder {
  public:
    UrlOpenRecorder();
    ~UrlOpenRecorder();
    UrlOpenRecorder(const UrlOpenRecorder&) = delete;
    UrlOpenRecorder& operator=(const UrlOpenRecorder&) = delete;

    // Every argument list that would have been started, in order.
    std::vector<std::vector<std::string>> launches() const;
    // The URL of every launch, in order.
    std::vector<std::string> urls() const;
    // Whether the recorded launches report success (default true).
    void setSucceeds(bool succeeds);

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> launches_;
    bool succeeds_ = true;
    UrlOpener::Launcher previous_;
};

}  // namespace sys
