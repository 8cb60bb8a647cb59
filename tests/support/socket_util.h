// Blocking socket helpers shared by the in-process fakes: listening on loopback, connecting to a
// loopback address, exact reads, and relaying two sockets into each other.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace support
