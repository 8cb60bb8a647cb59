#include "app/shell/InstanceClaim.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/system/incoming_url.h"

namespace app {
namespace {

// While the run holding the lock is still opening its window it does not listen yet: a later
// run asks again this often, for this long.
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr int kAttempts = 50;

}  // namespace

std::optional<int> claimInstance(sys::InstanceSocket& instance, const std::string& url) {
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
                return 0;
            case Handover::OtherUser:
                std::fputs(
                    "tavrix: the running program's socket belongs to another user; the "
                    "request was not handed over\n",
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
    instance.listen([raise = std::move(raise)](const std::string& incoming) {
        if (raise)
            raise();
        if (!incoming.empty())
            sys::IncomingURLs::deliver(incoming);
    });
}

}  // namespace app
