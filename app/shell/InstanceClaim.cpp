#include "app/shell/InstanceClaim.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/system/incoming_url.h"

namespace app {
namespace {

// Hands the URL to the run holding the instance lock, waiting a little while that run is
// still starting to listen.
int handOver(const std::filesystem::path& directory, const std::string& url) {
    using Handover = sys::InstanceSocket::Handover;
    for (int attempt = 0; attempt < 50; ++attempt) {
        switch (sys::InstanceSocket::send(directory, url)) {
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
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                break;
        }
    }
    std::fputs("tavrix: another run holds the instance lock but does not listen\n", stderr);
    return 1;
}

}  // namespace

std::optional<int> claimInstance(sys::InstanceSocket& instance, const std::string& url,
                                 std::function<void()> raise) {
    const auto directory = sys::InstanceSocket::directory();
    if (!directory)
        return std::nullopt;
    const auto started =
        instance.start(*directory, [raise = std::move(raise)](const std::string& incoming) {
            if (raise)
                raise();
            if (!incoming.empty())
                sys::IncomingURLs::deliver(incoming);
        });
    if (started == sys::InstanceSocket::Start::AnotherRuns)
        return handOver(*directory, url);
    return std::nullopt;
}

}  // namespace app
