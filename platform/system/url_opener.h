// Opens URLs in the desktop's own handlers by running `xdg-open URL` directly, with an
// argument list and never through a shell. Web and mail links (openURL) go to the browser and
// the mail program: only http, https and mailto URLs are handed over; anything else (file,
// javascript, our own tavrix scheme, text with spaces or control characters) is refused and
// logged. Another application's URL (openApplicationURL) goes to the handler registered for
// its scheme; what such a URL may be is the caller's decision. Every call returns at once;
// how xdg-open then ends is carried back to the main thread, where a failure (no program for
// the URL, an error of that program, a signal) is told to the caller's handler with the
// reason, so that the user can be told.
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

// True when `url` is of the mailto scheme (its letters in any case), whatever follows.
bool isMailtoURL(std::string_view url);

// The longest URL handed to another application.
inline constexpr std::size_t kMaxApplicationURL = 16384;

// True when `url` can go to xdg-open as a URL and nothing else: at most kMaxApplicationURL
// bytes, no spaces or control characters, and a scheme first (a letter, then letters, digits,
// '+', '-' or '.', then ':'), so it can never read as an option or a file name.
bool isApplicationURL(std::string_view url);

// How a program the opener started ended, as waitpid tells it, or why it never started.
struct LaunchOutcome {
    enum class Kind {
        Succeeded,   // ended with status 0
        NotStarted,  // code: the errno of the failed start
        Exited,      // code: the non-zero exit status
        Signalled,   // code: the signal that ended it
    };
    Kind kind = Kind::Succeeded;
    int code = 0;

    static LaunchOutcome succeeded() { return {}; }
    static LaunchOutcome notStarted(int error) { return {Kind::NotStarted, error}; }
    // A status of 0 is success.
    static LaunchOutcome exited(int status) {
        return status == 0 ? succeeded() : LaunchOutcome{Kind::Exited, status};
    }
    static LaunchOutcome signalled(int signal) { return {Kind::Signalled, signal}; }
    // From a status waitpid gave.
    static LaunchOutcome fromWaitStatus(int status);

    bool ok() const { return kind == Kind::Succeeded; }
};

// What went wrong, in a few words of the program's own: "xdg-open ended with status 3",
// "xdg-open was stopped by signal 9 (Killed)", "xdg-open could not be started (No such file
// or directory)". Empty for success.
std::string launchFailure(const LaunchOutcome& outcome, std::string_view program);

// Why a launch failed, for the user: what the exit status of xdg-open or xdg-email means
// (their manual pages list 1 to 5), said of `handler`, what was to take the request ("web
// browser", "e-mail program"), with launchFailure after it in brackets; a start that failed or
// a signal is told as launchFailure says it. A clause without a capital or a full stop, to
// follow "... could not be opened: ". Empty for success.
std::string launchFailureReason(const LaunchOutcome& outcome, std::string_view program,
                                std::string_view handler);

class UrlOpener {
  public:
    // Told on the main thread, after the call that started it has returned, when a launch
    // that was not refused has failed: `reason` is launchFailureReason's clause.
    using FailureHandler = std::function<void(const std::string& reason)>;

    // Starts `xdg-open url` and returns at once; false when the URL is refused or the
    // program could not be started. When xdg-open cannot be started or ends with a failure,
    // `onFailure` hears why (the web browser or the e-mail program is the handler).
    static bool openURL(std::string_view url, FailureHandler onFailure = {});
    // Starts `xdg-open url` for a URL of another application (isApplicationURL; anything
    // else is refused and logged without the URL) and returns at once; false when refused or
    // xdg-open could not be started. `onFailure` as for openURL, the handler being the
    // program for the URL's scheme.
    static bool openApplicationURL(std::string_view url, FailureHandler onFailure = {});

    // Starts another desktop program (argv[0], looked up on PATH, then its arguments) through
    // the launcher below and returns at once; false when it could not be started. The mail
    // composer starts xdg-email this way, so what records URLs records it too. A failure is
    // logged (without the arguments, which may carry what the user did not mean to leave
    // behind) and told to `onFailure`, said of `handler`.
    static bool run(const std::vector<std::string>& argv, std::string_view handler,
                    FailureHandler onFailure = {});

    // Hears, exactly once and on any thread, how a launch ended: also when it never started.
    using Ended = std::function<void(const LaunchOutcome& outcome)>;
    // What starts a program: receives the program name and its arguments (argv[0] first) and
    // `ended`, and returns whether it started. The default spawns with posix_spawnp, returns
    // at once and waits for the program's end on a thread of its own.
    using Launcher = std::function<bool(const std::vector<std::string>& argv, Ended ended)>;
    // Replaces the launcher (an empty one restores the default); returns the previous one.
    static Launcher setLauncher(Launcher launcher);
};

// For tests: while it exists, every launch is recorded here instead of started, and ends at
// once as the recorder is told (by default with success).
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
    // Whether the recorded launches start and succeed (true, the default) or cannot be
    // started at all (false: the program is not found).
    void setSucceeds(bool succeeds);
    // How the recorded launches end from now on: not started, an exit status, a signal.
    void setOutcome(LaunchOutcome outcome);

  private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> launches_;
    LaunchOutcome outcome_;
    UrlOpener::Launcher previous_;
};

}  // namespace sys
