#include "platform/system/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/base/log.h"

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

// Starts argv with posix_spawnp (a PATH search, no shell) and reaps it on a detached thread.
bool spawnLauncher(const std::vector<std::string>& argv) {
    if (argv.empty())
        return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (rc != 0) {
        base::logf("could not start %s: %s", args[0], std::strerror(rc));
        return false;
    }
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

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
    if (startsWithNoCase(url, "mailto:"))
        return url.size() > 7;
    return false;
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
    if (!letter(url.front()))
        return false;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':')
            return true;
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

bool UrlOpener::run(const std::vector<std::string>& argv) {
    UrlOpener::Launcher launcher;
    {
        std::lock_guard lock(launcherMutex());
        launcher = currentLauncher();
    }
    return launcher(argv);
}

namespace {

bool launch(std::string_view url) {
    return UrlOpener::run({"xdg-open", std::string(url)});
}

}  // namespace

bool UrlOpener::openApplicationURL(std::string_view url) {
    if (!isApplicationURL(url)) {
        base::log("application URL not opened: it is not a URL xdg-open can be given");
        return false;
    }
    return launch(url);
}

bool UrlOpener::openURL(std::string_view url) {
    if (!isOpenableURL(url)) {
        // The URL itself stays out of the log: it may carry a query the user did not mean
        // to leave behind.
        base::log("link not opened: only http, https and mailto links are opened");
        return false;
    }
    return launch(url);
}

UrlOpener::Launcher UrlOpener::setLauncher(Launcher launcher) {
    std::lock_guard lock(launcherMutex());
    Launcher previous = std::move(currentLauncher());
    currentLauncher() = launcher ? std::move(launcher) : Launcher(spawnLauncher);
    return previous;
}

UrlOpenRecorder::UrlOpenRecorder() {
    previous_ = UrlOpener::setLauncher([this](const std::vector<std::string>& argv) {
        std::lock_guard lock(mutex_);
        launches_.push_back(argv);
        return succeeds_;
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
    std::lock_guard lock(mutex_);
    succeeds_ = succeeds;
}

}  // namespace sys
