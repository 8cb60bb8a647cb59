/*
 * Plain POSIX socket calls, all blocking. listenOnLoopback and connectToLoopback make the sockets,
 * and readExact and writeAll loop over short reads and writes, retrying on EINTR. relay pumps two
 * sockets into each other with poll until both directions end, and joinServerThreads tears a
 * threaded server down in a fixed order. Wire wraps one descriptor and sends each read and write
 * through either recv/send or the SSL object it was given; it closes the descriptor only when it
 * opened the connection itself.
 */
#include "tests/support/socket_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace support {

int listenOnLoopback(uint16_t& port, bool ipv6) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a4{};
    sockaddr_in6 a6{};
    sockaddr* address;
    socklen_t length;
    if (ipv6) {
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_loopback;
        address = reinterpret_cast<sockaddr*>(&a6);
        length = sizeof a6;
    } else {
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address = reinterpret_cast<sockaddr*>(&a4);
        length = sizeof a4;
    }
    // The zero-initialised port asks the kernel to pick one, and getsockname writes the chosen
    // address back into the same struct, from which the port is read below. errno is saved before
    // close can overwrite it.
    if (::bind(fd, address, length) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, address, &length) != 0) {
        int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string("cannot listen on loopback: ") + std::strerror(error));
    }
    port = ipv6 ? ntohs(a6.sin6_port) : ntohs(a4.sin_port);
    return fd;
}

int connectToLoopback(const std::string& address, uint16_t port) {
    // One local of each family, passed to connect() as it is (no writes through a cast
    // pointer into other storage, which the optimiser may reorder).
    sockaddr_in a4{};
    sockaddr_in6 a6{};
    const sockaddr* target = nullptr;
    socklen_t length = 0;
    int family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a4.sin_addr) == 1) {
        if ((ntohl(a4.sin_addr.s_addr) >> 24) != 127) {
            return -1;
        }
        a4.sin_family = AF_INET;
        a4.sin_port = htons(port);
        target = reinterpret_cast<const sockaddr*>(&a4);
        length = sizeof a4;
    } else if (::inet_pton(AF_INET6, address.c_str(), &a6.sin6_addr) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&a6.sin6_addr)) {
            return -1;
        }
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(port);
        target = reinterpret_cast<const sockaddr*>(&a6);
        length = sizeof a6;
        family = AF_INET6;
    } else {
        return -1;
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, target, length) != 0) {
        ::close(fd);
        return -1;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// A recv result of 0 (peer closed) and any error other than EINTR both return false, with the
// bytes read so far already appended to out. With n of 0 it returns true at once.
bool readExact(int fd, size_t n, std::string& out) {
    char buffer[4096];
    while (n > 0) {
        ssize_t got = ::recv(fd, buffer, std::min(n, sizeof buffer), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        out.append(buffer, static_cast<size_t>(got));
        n -= static_cast<size_t>(got);
    }
    return true;
}

// MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE. A send
// result of 0 also counts as failure, so the loop cannot spin without progress.
bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns once both directions have reached end of stream, or at once on a recv error, a failed
// write, or a poll error other than EINTR. If `extra` cannot be written, nothing is relayed.
void relay(int a, int b, const std::string& extra) {
    if (!extra.empty() && !writeAll(b, extra)) {
        return;
    }
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    int open = 2;
    char buffer[16384];
    while (open > 0) {
        // A timeout of -1 waits without limit, so two silent peers keep the relay blocked.
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // A finished direction has fd -1, which poll ignores and this check skips. revents can
            // also be POLLHUP or POLLERR; recv then returns 0 or -1 and ends that direction.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            int to = i == 0 ? b : a;
            ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                // This direction is done: pass the end on, keep the other one going.
                ::shutdown(to, SHUT_WR);
                fds[i].fd = -1;
                --open;
                if (n < 0) {
                    return;
                }
                continue;
            }
            if (!writeAll(to, std::string(buffer, static_cast<size_t>(n)))) {
                return;
            }
        }
    }
}

// Only the calling thread's mask changes; threads it creates afterwards inherit it.
void blockSigpipeOnThisThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Order matters here. Shutting the listening socket wakes a blocked accept so the accept thread
// can be joined. Only after that thread has stopped is the list swapped out under the lock, so no
// thread can be added afterwards. The joins run outside the lock, so connection threads that take
// it can still finish. The descriptor is closed last and set to -1.
void joinServerThreads(int& listenFd, std::thread& acceptThread, std::vector<std::thread>& threads,
                       std::mutex& mutex) {
    ::shutdown(listenFd, SHUT_RDWR);
    if (acceptThread.joinable()) {
        acceptThread.join();
    }
    std::vector<std::thread> running;
    {
        std::lock_guard lock(mutex);
        running.swap(threads);
    }
    for (auto& t : running) {
        t.join();
    }
    ::close(listenFd);
    listenFd = -1;
}

// The receive timeout bounds each recv, so readSome returns 0 after ten seconds of silence. A
// failed connect leaves m_fd at -1, which connected() reports, and no timeout is set. m_owned
// makes the destructor close the descriptor.
Wire::Wire(uint16_t port) : m_fd(connectToLoopback("127.0.0.1", port)), m_owned(true) {
    timeval timeout{10, 0};
    if (m_fd >= 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
}

// m_owned stays false, so the destructor frees neither this descriptor nor the SSL object.
Wire::Wire(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}

Wire::~Wire() {
    if (m_owned && m_fd >= 0) {
        ::close(m_fd);
    }
}

// Reads at most 16384 bytes per call, whatever `most` asks for. SSL_read results of zero or less
// are not retried, so any TLS condition that is not data, such as a want-read, also gives 0.
size_t Wire::readSome(std::string& out, size_t most) {
    char buffer[16384];
    size_t wanted = std::min(most, sizeof buffer);
    ssize_t n;
    if (m_ssl) {
        n = SSL_read(m_ssl, buffer, static_cast<int>(wanted));
    } else {
        do {
            n = ::recv(m_fd, buffer, wanted, 0);
        } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
        return 0;
    }
    out.append(buffer, static_cast<size_t>(n));
    return static_cast<size_t>(n);
}

bool Wire::readExact(size_t n, std::string& out) {
    for (size_t got = 0; got < n;) {
        size_t more = readSome(out, n - got);
        if (more == 0) {
            return false;
        }
        got += more;
    }
    return true;
}

// Stops at the first 0 from readSome, which also comes on an error or the ten-second timeout. The
// result can therefore be cut short with no sign of it.
std::string Wire::readAll() {
    std::string out;
    while (readSome(out) > 0) {
    }
    return out;
}

// The plain path copies the view into a string for the free writeAll, which uses MSG_NOSIGNAL. The
// TLS path loops on SSL_write and stops at the first result of zero or less.
bool Wire::writeAll(std::string_view data) {
    if (!m_ssl) {
        return support::writeAll(m_fd, std::string(data));
    }
    while (!data.empty()) {
        int n = SSL_write(m_ssl, data.data(), static_cast<int>(data.size()));
        if (n <= 0) {
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace support
