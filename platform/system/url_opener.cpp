/*
 * Hands URLs and other commands to desktop programs and reports back how the program ended. Each
 * URL is checked against the allowed forms and passed to xdg-open as one argument. run takes a
 * copy of the current launcher under launcherMutex and gives it an Ended callback. That callback
 * ignores success, logs a failure and posts its reason to the main queue. The default launcher
 * spawns the program and waits for it on a detached thread. UrlOpenRecorder swaps in a recording
 * launcher and puts the previous one back when destroyed. Nested recorders must therefore end in
 * the reverse order of their creation.
 */
#include "platform/system/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/log.h"
#include "platform/base/main_queue.h"

// The child gets the current process environment.
extern char** environ;

namespace sys {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Starts argv with posix_spawnp (a PATH search, no shell) and waits for its end on a detached
// thread, which tells `ended`.
bool spawnLauncher(const std::vector<std::string>& argv, const UrlOpener::Ended& ended) {
    // An empty argv still tells ended, with EINVAL, so ended hears of every launch exactly once.
    if (argv.empty()) {
        ended(LaunchOutcome::notStarted(EINVAL));
        return false;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, such as ENOENT when the program is not on
    // PATH.
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        ended(LaunchOutcome::notStarted(rc));
        return false;
    }
    // The thread captures copies of pid, ended and the program name, because it outlives this
    // call.
    std::thread([pid, ended, program = argv[0]] {
        int status = 0;
        pid_t waited = 0;
        // waitpid is retried when a signal interrupts it.
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (waited < 0) {
            // Reaped elsewhere (SIGCHLD ignored, say): how it ended is not known, so nothing
            // is told as a failure.
            base::logf("how %s ended is not known: %s", program.c_str(), std::strerror(errno));
            ended(LaunchOutcome::succeeded());
            return;
        }
        ended(LaunchOutcome::fromWaitStatus(status));
    }).detach();
    return true;
}

// A function-local static is built on first use. currentLauncher is read and replaced only while
// this mutex is held.
std::mutex& launcherMutex() {
    static std::mutex m;
    return m;
}

UrlOpener::Launcher& currentLauncher() {
    static UrlOpener::Launcher launcher = spawnLauncher;
    return launcher;
}

}  // namespace

bool isOpenableURL(std::string_view url) {
    // The empty URL and any URL over 8192 bytes are refused.
    if (url.empty() || url.size() > 8192)
        return false;
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;  // spaces and control characters
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (startsWithNoCase(url, scheme)) {
            std::string_view rest = url.substr(scheme.size());
            return !rest.empty() && rest.front() != '/' && rest.front() != '?' &&
                   rest.front() != '#';
        }
    }
    if (isMailtoURL(url))
        return url.size() > 7;
    return false;
}

bool isMailtoURL(std::string_view url) {
    return startsWithNoCase(url, "mailto:");
}

bool isApplicationURL(std::string_view url) {
    if (url.empty() || url.size() > kMaxApplicationURL)
        return false;
    for (char c : url) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            return false;
    }
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A first letter means the URL can never begin with '-' or '/'.
    if (!letter(url.front()))
        return false;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        // The first ':' ends the scheme: "x-app:open" passes, while "1app:x" fails on its first
        // character.
        if (c == ':')
            return true;
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    // A URL with no ':' has no scheme.
    return false;
}

LaunchOutcome LaunchOutcome::fromWaitStatus(int status) {
    if (WIFEXITED(status))
        return exited(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return signalled(WTERMSIG(status));
    // Stopped or continued children are not reported, because waitpid is called without WUNTRACED,
    // so nothing else is expected here.
    return succeeded();
}

std::string launchFailure(const LaunchOutcome& outcome, std::string_view program) {
    const std::string name(program);
    switch (outcome.kind) {
        case LaunchOutcome::Kind::Succeeded:
            return {};
        case LaunchOutcome::Kind::NotStarted: {
            char buffer[256];
            // The GNU strerror_r: safe on the thread that waits for the program.
            return name + " could not be started (" +
                   strerror_r(outcome.code, buffer, sizeof buffer) + ")";
        }
        case LaunchOutcome::Kind::Exited:
            return name + " ended with status " + std::to_string(outcome.code);
        case LaunchOutcome::Kind::Signalled: {
            // sigdescr_np gives null for a signal it does not know, and the brackets are then left
            // out.
            const char* description = sigdescr_np(outcome.code);
            return name + " was stopped by signal " + std::to_string(outcome.code) +
                   (description ? std::string(" (") + description + ")" : std::string());
        }
    }
    return {};
}

std::string launchFailureReason(const LaunchOutcome& outcome, std::string_view program,
                                std::string_view handler) {
    const std::string failure = launchFailure(outcome, program);
    // Only an exit status has a meaning added; a failed start or a signal is told as launchFailure
    // says it.
    if (outcome.kind != LaunchOutcome::Kind::Exited)
        return failure;
    // The exit statuses xdg-open and xdg-email share.
    std::string meaning;
    // With status 3 and handler "web browser": "no web browser is set up on this computer
    // (xdg-open ended with status 3)".
    switch (outcome.code) {
        case 1:
            meaning = "the request was not understood";
            break;
        case 2:
            meaning = "a file it names does not exist";
            break;
        case 3:
            meaning = "no " + std::string(handler) + " is set up on this computer";
            break;
        case 4:
            meaning = "the " + std::string(handler) + " reported a failure";
            break;
        case 5:
            meaning = "a file it names cannot be read";
            break;
        default:
            return failure;
    }
    return meaning + " (" + failure + ")";
}

bool UrlOpener::run(const std::vector<std::string>& argv, std::string_view handler,
                    FailureHandler onFailure) {
    UrlOpener::Launcher launcher;
    {
        std::lock_guard lock(launcherMutex());
        // Copied under the lock and called outside it, so a slow launcher does not hold the mutex,
        // and a later setLauncher does not change this launch.
        launcher = currentLauncher();
    }
    const std::string program = argv.empty() ? std::string() : argv[0];
    // Captures copies, because Ended can run on the waiting thread after run has returned.
    Ended ended = [program, handler = std::string(handler),
                   onFailure = std::move(onFailure)](const LaunchOutcome& outcome) {
        if (outcome.ok())
            return;
        const std::string reason = launchFailureReason(outcome, program, handler);
        base::logf("launch failed: %s", reason.c_str());
        if (onFailure)
            base::MainQueue::post([onFailure, reason] { onFailure(reason); });
    };
    return launcher(argv, std::move(ended));
}

namespace {

// The longest scheme an alert names; a longer one is cut.
constexpr std::size_t kMaxNamedScheme = 32;

bool launch(std::string_view url, std::string_view handler, UrlOpener::FailureHandler onFailure) {
    // The URL is a separate argument, never joined into a command line.
    return UrlOpener::run({"xdg-open", std::string(url)}, handler, std::move(onFailure));
}

}  // namespace

bool UrlOpener::openApplicationURL(std::string_view url, FailureHandler onFailure) {
    if (!isApplicationURL(url)) {
        base::log("application URL not opened: it is not a URL xdg-open can be given");
        return false;
    }
    // Only the scheme names the handler: the rest of the URL is the caller's business.
    std::string scheme(url.substr(0, url.find(':')));
    if (scheme.size() > kMaxNamedScheme)
        scheme = scheme.substr(0, kMaxNamedScheme) + "...";
    return launch(url, "program for " + scheme + " addresses", std::move(onFailure));
}

bool UrlOpener::openURL(std::string_view url, FailureHandler onFailure) {
    if (!isOpenableURL(url)) {
        // The URL itself stays out of the log: it may carry a query the user did not mean
        // to leave behind.
        base::log("link not opened: only http, https and mailto links are opened");
        return false;
    }
    return launch(url, isMailtoURL(url) ? "e-mail program" : "web browser", std::move(onFailure));
}

UrlOpener::Launcher UrlOpener::setLauncher(Launcher launcher) {
    std::lock_guard lock(launcherMutex());
    Launcher previous = std::move(currentLauncher());
    // An empty launcher puts spawnLauncher back. The previous launcher is returned so that a
    // recorder can restore it.
    currentLauncher() = launcher ? std::move(launcher) : Launcher(spawnLauncher);
    return previous;
}

UrlOpenRecorder::UrlOpenRecorder() {
    // The launcher captures this, so it is valid only while the recorder lives; the destructor
    // removes it.
    previous_ = UrlOpener::setLauncher(
        [this](const std::vector<std::string>& argv, const UrlOpener::Ended& ended) {
            LaunchOutcome outcome;
            {
                std::lock_guard lock(mutex_);
                launches_.push_back(argv);
                // The outcome is copied under the same mutex that setOutcome takes.
                outcome = outcome_;
            }
            // ended is called outside the lock and before run returns, so run's callback posts any
            // failure at once.
            ended(outcome);
            // Only NotStarted counts as not started, as with the default launcher.
            return outcome.kind != LaunchOutcome::Kind::NotStarted;
        });
}

UrlOpenRecorder::~UrlOpenRecorder() {
    UrlOpener::setLauncher(std::move(previous_));
}

std::vector<std::vector<std::string>> UrlOpenRecorder::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

std::vector<std::string> UrlOpenRecorder::urls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const auto& l : launches_)
        result.push_back(l.size() > 1 ? l[1] : std::string());
    return result;
}

void UrlOpenRecorder::setSucceeds(bool succeeds) {
    // ENOENT stands for a program that cannot be found.
    setOutcome(succeeds ? LaunchOutcome::succeeded() : LaunchOutcome::notStarted(ENOENT));
}

void UrlOpenRecorder::setOutcome(LaunchOutcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
}

}  // namespace sys
