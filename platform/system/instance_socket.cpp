#include "platform/system/instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/base/log.h"
#include "platform/base/main_queue.h"

namespace sys {
namespace {

using Clock = std::chrono::steady_clock;

// How long one request may take to arrive, and the sender waits for the answer.
constexpr auto kRequestTime = std::chrono::seconds(2);
constexpr auto kAnswerTime = std::chrono::seconds(5);
constexpr char kTaken = 'y';

// A directory of this user that no one else may enter, made when missing.
std::optional<std::filesystem::path> privateDirectory(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        base::logf("instance socket: cannot make %s: %s", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        base::logf("instance socket: cannot read %s: %s", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        base::logf(
            "instance socket: %s must be a directory of this user closed to others "
            "(chmod 700); not used",
            path.c_str());
        return std::nullopt;
    }
    return path;
}

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        base::logf("instance socket: the path %s is too long for a socket", text.c_str());
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// The user id of the process at the other end of a connected UNIX socket.
std::optional<uid_t> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

// Milliseconds left until `deadline`, at least 0.
int remaining(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, remaining(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

}  // namespace

std::optional<std::filesystem::path> InstanceSocket::directoryIn(
    const std::filesystem::path& runtimeDirectory) {
    return privateDirectory(runtimeDirectory / "tavrix");
}

std::optional<std::filesystem::path> InstanceSocket::directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return directoryIn(runtime);
    return privateDirectory("/tmp/tavrix-" + std::to_string(::geteuid()));
}

InstanceSocket::~InstanceSocket() {
    stop();
}

InstanceSocket::Start InstanceSocket::start(const std::filesystem::path& directory,
                                            std::function<void(std::string)> onRequest) {
    stop();
    const std::filesystem::path lockPath = directory / "instance.lock";
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        base::logf("instance socket: cannot open %s: %s", lockPath.c_str(), std::strerror(errno));
        return Start::Failed;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (!held)
            base::logf("instance socket: cannot lock %s: %s", lockPath.c_str(),
                       std::strerror(errno));
        ::close(lockFd_);
        lockFd_ = -1;
        return held ? Start::AnotherRuns : Start::Failed;
    }
    // The lock is ours, so whatever socket is there was left by a run that ended.
    const std::filesystem::path path = socketIn(directory);
    sockaddr_un address{};
    int pipeFds[2] = {-1, -1};
    if (!fillAddress(path, address)) {
        stop();
        return Start::Failed;
    }
    ::unlink(path.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0 ||
        ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        base::logf("instance socket: cannot listen on %s: %s", path.c_str(), std::strerror(errno));
        stop();
        return Start::Failed;
    }
    socketPath_ = path;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    onRequest_ = std::move(onRequest);
    thread_ = std::thread([this] { serve(); });
    return Start::Listening;
}

void InstanceSocket::stop() {
    if (thread_.joinable()) {
        const char wake = 0;
        while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    for (int* fd : {&listenFd_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!socketPath_.empty())
        ::unlink(socketPath_.c_str());
    socketPath_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);  // the lock goes last: the socket is gone before another run may take it
    lockFd_ = -1;
}

void InstanceSocket::serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            base::logf("instance socket: %s; no longer listening", std::strerror(errno));
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                handle(connection);
                ::close(connection);
            }
        }
    }
}

void InstanceSocket::handle(int connection) {
    const auto user = peerUser(connection);
    if (!user || *user != ::geteuid()) {
        base::logf("instance socket: refused a request from user id %ld",
                   user ? static_cast<long>(*user) : -1L);
        return;
    }
    const auto deadline = Clock::now() + kRequestTime;
    std::string url;
    char buffer[4096];
    for (;;) {
        if (!waitReadable(connection, deadline)) {
            base::log("instance socket: a request did not arrive in time; dropped");
            return;
        }
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            base::logf("instance socket: %s; request dropped", std::strerror(errno));
            return;
        }
        if (n == 0)
            break;
        url.append(buffer, static_cast<std::size_t>(n));
        if (url.size() > kMaxRequest) {
            base::logf("instance socket: refused a request longer than %zu bytes", kMaxRequest);
            return;
        }
    }
    base::MainQueue::post([handler = onRequest_, url = std::move(url)] {
        if (handler)
            handler(url);
    });
    ::send(connection, &kTaken, 1, MSG_NOSIGNAL);
}

InstanceSocket::Handover InstanceSocket::send(const std::filesystem::path& directory,
                                              std::string_view url) {
    if (url.size() > kMaxRequest) {
        base::logf("instance socket: a URL longer than %zu bytes is not handed over", kMaxRequest);
        return Handover::Failed;
    }
    sockaddr_un address{};
    const std::filesystem::path path = socketIn(directory);
    if (!fillAddress(path, address))
        return Handover::Failed;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Handover::Failed;
    Handover result = Handover::Failed;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        result = errno == ENOENT || errno == ECONNREFUSED ? Handover::NoInstance : Handover::Failed;
    } else if (const auto user = peerUser(fd); !user || *user != ::geteuid()) {
        base::logf("instance socket: %s is held by user id %ld, not this user; nothing sent",
                   path.c_str(), user ? static_cast<long>(*user) : -1L);
        result = Handover::OtherUser;
    } else {
        std::size_t done = 0;
        bool sent = true;
        while (done < url.size()) {
            const ssize_t n = ::send(fd, url.data() + done, url.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                sent = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        char answer = 0;
        if (sent && ::shutdown(fd, SHUT_WR) == 0 && waitReadable(fd, Clock::now() + kAnswerTime) &&
            ::recv(fd, &answer, 1, 0) == 1 && answer == kTaken)
            result = Handover::Taken;
    }
    ::close(fd);
    return result;
}

}  // namespace sys
