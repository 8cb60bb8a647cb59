// A listener of another user: a child process that binds a UNIX socket at a path (taking a lock
// file first, when one is named), drops to another user id, listens, and counts the bytes the
// first connection brings. For tests of code that must never hand data to another user.
// Needs root; the destructor kills and reaps the child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace support {

class OtherUserListener {
  public:
    static constexpr uid_t kNobody = 65534;

    // Starts listening at `socketPath` as `uid`, holding `lockPath` locked (flock) when given;
    // returns once the child listens. started() says whether it got that far.
    OtherUserListener(const std::string& socketPath, const std::string& lockPath = "",
                      uid_t uid = kNobody);
    ~OtherUserListener();
    OtherUserListener(const OtherUserListener&) = delete;
    OtherUserListener& operator=(const OtherUserListener&) = delete;

    bool started() const { return started_; }
    // The bytes the first connection brought, once it closed; nullopt when none came and
    // closed within `limit`.
    std::optional<long> bytesReceived(std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    pid_t pid_ = -1;
    int report_ = -1;
    bool started_ = false;
};

}  // namespace support
