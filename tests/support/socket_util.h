// Blocking socket helpers shared by the in-process fakes and the tests' own clients: listening
// on loopback, connecting to a loopback address, exact reads, relaying two sockets into each
// other, and one blocking connection (plain or TLS) to read from and write to.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace support {

// A listening TCP socket on 127.0.0.1 (or ::1) with a kernel-chosen port; throws
// std::runtime_error when it cannot be made.
int listenOnLoopback(uint16_t& port, bool ipv6 = false);

// Connects to a numeric loopback address (127.0.0.0/8 or ::1); -1 for any other address or
// when the connect fails. Nothing outside the machine is ever contacted.
int connectToLoopback(const std::string& address, uint16_t port);

// Reads exactly n bytes (appended to out); false when the peer closed or failed first.
bool readExact(int fd, size_t n, std::string& out);
// Writes all bytes without raising SIGPIPE; false on failure.
bool writeAll(int fd, const std::string& bytes);

// Copies bytes both ways until either side closes or fails; `extra` is first written to b
// (bytes already read from a that belong to the tunnel).
void relay(int a, int b, const std::string& extra = "");

// Blocks SIGPIPE on the calling thread (a write to a closed peer then fails with EPIPE).
void blockSigpipeOnThisThread();

// The end of a threaded loopback server, once it has marked itself stopping and shut its open
// sockets under its lock: wakes its accept loop, joins it and every connection thread (taken
// from `threads` under the lock, since the accept loop adds to it), and closes the listening
// socket.
void joinServerThreads(int& listenFd, std::thread& acceptThread, std::vector<std::thread>& threads,
                       std::mutex& mutex);

// Blocking I/O on one connection: either a connection of its own to 127.0.0.1 (whose reads give
// up after ten seconds, so a silent peer fails a test instead of hanging it), or one that
// someone else owns, read and written plainly or through its TLS object.
class Wire {
  public:
    explicit Wire(uint16_t port);
    Wire(int fd, SSL* ssl);
    ~Wire();
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;

    bool connected() const { return m_fd >= 0; }
    // Bytes read, at most `most` (appended to out); 0 at the end of the stream, on an error or
    // a timeout.
    size_t readSome(std::string& out, size_t most = 16384);
    // Exactly n bytes appended to out; false when the peer closed or failed first.
    bool readExact(size_t n, std::string& out);
    // Everything until the peer closes.
    std::string readAll();
    bool writeAll(std::string_view data);

  private:
    int m_fd = -1;
    SSL* m_ssl = nullptr;
    bool m_owned = false;
};

}  // namespace support
