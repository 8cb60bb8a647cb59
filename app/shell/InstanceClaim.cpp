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
constexpr int kAttempts = 50;

// "--setting, --frames"
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::optional<int> claimInstance(sys::InstanceSocket& instance, const std::string& url,
                                 const std::vector<std::string>& options) {
    using Handover = sys::InstanceSocket::Handover;
    const auto directory = sys::InstanceSocket::directory();
    if (!directory)
        return std::nullopt;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The lock again each time: the run holding it may end without listening (its
        // window could not open), and this one goes on in its place.
        if (instance.lock(*directory) != sys::InstanceSocket::Start::AnotherRuns)
            return std::nullopt;
        switch (sys::InstanceSocket::send(*directory, url)) {
            case Handover::Taken:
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
    std::fputs("tavrix: another run holds the instance lock but does not listen\n", stderr);
    return 1;
}

void takeRequests(sys::InstanceSocket& instance, std::function<void()> raise) {
    instance.listen(
        [raise = std::move(raise)](const std::string& incoming) {
            if (raise)
                raise();
            if (!incoming.empty())
                sys::IncomingURLs::deliver(incoming);
        },
        isWellFormedURL);
}

}  // namespace app
