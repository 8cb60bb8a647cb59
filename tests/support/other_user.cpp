/*
 * Forks a child that takes the optional lock, binds the UNIX socket while still root, drops to the
 * given user id, listens, and writes one byte to a readiness pipe. It then accepts a single
 * connection, adds up the bytes received until the peer closes, and writes that sum to a report
 * pipe. The constructor blocks on the readiness byte, bytesReceived polls the report pipe for the
 * sum, and the destructor kills and reaps the child.
 */
#include "tests/support/other_user.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace support {

OtherUserListener::OtherUserListener(const std::string& socketPath, const std::string& lockPath,
                                     uid_t uid) {
    int ready[2];
    int report[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(report) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    // Child side; the exit codes 3 to 6 tell apart the lock, bind or setup, readiness and report
    // failures.
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(report[0]);
        if (!lockPath.empty()) {
            const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0)
                _exit(3);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address struct is zeroed and at most size-1 bytes are copied, so sun_path always
        // ends with a zero byte even when the path is cut short.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ::unlink(address.sun_path);
        // Bound while still root (the directory may be closed to the other user); listening
        // afterwards makes the other user the listener's peer credentials.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::listen(fd, 1) != 0)
            _exit(4);
        if (::write(ready[1], "r", 1) != 1)
            _exit(5);
        const int connection = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        long total = 0;
        for (ssize_t n; (n = ::recv(connection, buffer, sizeof buffer, 0)) > 0;)
            total += n;
        _exit(::write(report[1], &total, sizeof total) == sizeof total ? 0 : 6);
    }
    ::close(ready[1]);
    ::close(report[1]);
    char r = 0;
    // The parent closed its own write end, so a child that exits before writing makes this read
    // return 0, and started_ stays false.
    started_ = pid_ > 0 && ::read(ready[0], &r, 1) == 1;
    ::close(ready[0]);
    report_ = report[0];
}

OtherUserListener::~OtherUserListener() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (report_ >= 0)
        ::close(report_);
}

std::optional<long> OtherUserListener::bytesReceived(std::chrono::milliseconds limit) {
    pollfd p{report_, POLLIN, 0};
    long total = -1;
    // A child that died without reporting gives a hangup and a short read, so the result is
    // nullopt rather than a count.
    if (report_ < 0 || ::poll(&p, 1, static_cast<int>(limit.count())) != 1 ||
        ::read(report_, &total, sizeof total) != sizeof total)
        return std::nullopt;
    return total;
}

}  // namespace support
