/*
 * Lets one running program take the requests of later starts over a socket in a per-user folder.
 * At start, claimInstance checks the folder and records any refusal for instanceRefusal and
 * instanceRefusalText to report. It then takes the lock and, while another run holds it, hands the
 * URL to that run; an exit code ends this start. nullopt means this run goes on: it won the lock,
 * or the folder cannot be used. The run that goes on calls takeRequests, which listens and, for
 * each incoming request, raises the window and delivers the URL.
 */
#include "app/shell/InstanceClaim.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/integration/URLSyntax.h"
#include "platform/system/incoming_url.h"

namespace app {
namespace {

// While the run holding the lock is still opening its window it does not listen yet: a later
// run asks again this often, for this long.
constexpr auto kRetryPause = std::chrono::milliseconds(100);
// 50 attempts 100 ms apart: about five seconds of waiting at most before giving up.
constexpr int kAttempts = 50;

// "--setting, --frames"
std::string listed(const std::vector<std::string>& names) {
    // An empty list gives an empty string.
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::optional<sys::InstanceSocket::Refusal>& lastRefusal() {
    // A function-local static, so the refusal lasts for the whole process and starts empty; each
    // claimInstance call overwrites it.
    static std::optional<sys::InstanceSocket::Refusal> refusal;
    return refusal;
}

}  // namespace

const std::optional<sys::InstanceSocket::Refusal>& instanceRefusal() {
    return lastRefusal();
}

std::string instanceRefusalText(const sys::InstanceSocket::Refusal& refusal) {
    using Kind = sys::InstanceSocket::Refusal::Kind;
    const std::string folder = refusal.path.string();
    // CannotMake points to the parent, since the folder itself may not exist.
    const std::string parent = refusal.path.parent_path().string();
    std::string wrong;
    std::string remedy;
    switch (refusal.kind) {
        case Kind::CannotMake:
            wrong = "cannot be made or used (" + refusal.reason + ")";
            remedy = "Make sure that " + parent + " is a folder you may write in";
            break;
        case Kind::NotADirectory:
            wrong = "is not a folder (a file or a link stands there)";
            remedy = "Remove " + folder + " (Tavrix then makes the folder itself)";
            break;
        case Kind::OtherOwner:
            wrong = "belongs to another user (user id " + std::to_string(refusal.owner) + ")";
            remedy = "Have it removed (Tavrix then makes a folder of your own there)";
            break;
        case Kind::OpenToOthers:
            wrong = "is open to other users";
            remedy = "Close it with chmod 700 " + folder;
            break;
    }
    return "The folder " + folder +
           ", where this window would take the requests of later starts, " + wrong +
           ", so it is not used, and each later start (also another application's request) opens "
           "a window of its own. " +
           remedy + ", then start Tavrix again.";
}

std::optional<int> claimInstance(sys::InstanceSocket& instance, const std::string& url,
                                 const std::vector<std::string>& options) {
    using Handover = sys::InstanceSocket::Handover;
    sys::InstanceSocket::Refusal refusal;
    const auto directory = sys::InstanceSocket::directory(&refusal);
    // A usable folder clears any earlier refusal, so instanceRefusal reflects only the latest
    // claim.
    lastRefusal() = directory ? std::nullopt : std::optional(refusal);
    if (!directory)
        return std::nullopt;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The lock again each time: the run holding it may end without listening (its
        // window could not open), and this one goes on in its place.
        if (instance.lock(*directory) != sys::InstanceSocket::Start::AnotherRuns)
            return std::nullopt;
        // Only NoInstance, a lock holder that does not listen yet, leads to another attempt after
        // the pause; every other answer ends this start with its exit code.
        switch (sys::InstanceSocket::send(*directory, url)) {
            case Handover::Taken:
                // The options are not passed to the running program, so they are named on stderr,
                // yet the handover still counts as success.
                if (!options.empty())
                    std::fprintf(stderr,
                                 "tavrix: the request went to the running program; not applied "
                                 "there: %s\n",
                                 listed(options).c_str());
                return 0;
            case Handover::OtherUser:
                std::fputs(
                    "tavrix: the running program's socket belongs to another user; the "
                    "request was not handed over\n",
                    stderr);
                return 1;
            case Handover::TooLong:
                std::fprintf(stderr,
                             "tavrix: the URL is longer than %zu bytes, more than the running "
                             "program takes; the request was not handed over\n",
                             sys::InstanceSocket::kMaxRequest);
                return 1;
            case Handover::Refused:
                std::fputs(
                    "tavrix: the running program refused the request: it is not a "
                    "well-formed URL\n",
                    stderr);
                return 1;
            case Handover::Failed:
                std::fputs("tavrix: the running program did not take the request\n", stderr);
                return 1;
            case Handover::NoInstance:
                std::this_thread::sleep_for(kRetryPause);
                break;
        }
    }
    // Every attempt found the lock held but nobody listening.
    std::fputs("tavrix: another run holds the instance lock but does not listen\n", stderr);
    return 1;
}

void takeRequests(sys::InstanceSocket& instance, std::function<void()> raise) {
    instance.listen(
        [raise = std::move(raise)](const std::string& incoming) {
            // Each request raises the window, even an empty one; only a non-empty request is
            // delivered as a URL.
            if (raise)
                raise();
            if (!incoming.empty())
                sys::IncomingURLs::deliver(incoming);
        },
        isWellFormedURL);
}

}  // namespace app
