/*
 * Implements the scripted SOCKS test server. The constructor opens a loopback listener and starts
 * an accept thread. For each connection, that thread adds an empty exchange slot and starts a
 * serving thread. Each serving thread takes the oldest pushed script, or a copy of the default,
 * reads the client's messages into its slot under m_mutex, and writes the script's replies; a
 * granted connect leads to a relay to a loopback target. Every socket in use is listed in m_fds so
 * that stop() can shut it down. Each finished connection raises m_closed and wakes waiters on
 * m_changed.
 */
#include "tests/support/fake_socks.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/support/socket_util.h"

namespace support {

std::string socks5Reply(uint8_t code, uint16_t boundPort, uint8_t addressType) {
    std::string r = {'\x05', static_cast<char>(code),
                     '\x00', static_cast<char>(addressType),
                     '\x7f', '\x00',
                     '\x00', '\x01'};
    // The port goes in network byte order, high byte first: 1080 (0x0438) gives 04 then 38.
    r += static_cast<char>(boundPort >> 8);
    r += static_cast<char>(boundPort & 0xff);
    return r;
}

std::string socks4Reply(uint8_t code, uint16_t boundPort) {
    // A version-4 reply begins with a zero byte and then the code, and puts the port before the
    // address, the reverse of the version-5 layout.
    std::string r = {'\x00', static_cast<char>(code)};
    r += static_cast<char>(boundPort >> 8);
    r += static_cast<char>(boundPort & 0xff);
    r += std::string("\x7f\x00\x00\x01", 4);
    return r;
}

FakeSocksServer::FakeSocksServer() {
    m_listenFd = listenOnLoopback(m_port);
    // The thread starts last, after m_listenFd and m_port are set, because acceptLoop reads them.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FakeSocksServer::~FakeSocksServer() {
    // A second stop() returns at once, so calling stop() before destruction is fine.
    stop();
}

void FakeSocksServer::push(SocksScript script) {
    std::lock_guard lock(m_mutex);
    // Queued scripts are consumed in order, one per accepted connection, when serve() starts.
    m_scripts.push_back(std::move(script));
}

void FakeSocksServer::setDefaultScript(SocksScript script) {
    std::lock_guard lock(m_mutex);
    m_defaultScript = std::move(script);
}

std::vector<SocksExchange> FakeSocksServer::exchanges() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while connections keep
    // writing their slots.
    return m_exchanges;
}

int FakeSocksServer::connectionsAccepted() const {
    std::lock_guard lock(m_mutex);
    // acceptLoop adds one slot per accepted connection, so the count includes connections still in
    // progress.
    return static_cast<int>(m_exchanges.size());
}

bool FakeSocksServer::waitForClosedConnections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // m_closed only grows, once at the end of each serve(); the result is false when the timeout
    // passes first.
    return m_changed.wait_for(lock, timeout, [&] { return m_closed >= count; });
}

void FakeSocksServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        // The flag makes stop() run once, so threads are not joined twice.
        if (m_stopping) {
            return;
        }
        m_stopping = true;
        // Shutting down rather than closing wakes reads blocked in serving threads, while serve()
        // still owns and closes each descriptor.
        for (int fd : m_fds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    // m_mutex is released before this call, because serving threads lock it in their final
    // cleanup.
    joinServerThreads(m_listenFd, m_acceptThread, m_threads, m_mutex);
}

void FakeSocksServer::acceptLoop() {
    // With SIGPIPE blocked, writing to a closed peer fails with an error instead of ending the
    // test process.
    blockSigpipeOnThisThread();
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // These two errors are retried; any other error ends the loop.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;
        }
        std::lock_guard lock(m_mutex);
        // A connection that arrives after stop() began is closed unrecorded, so no thread is added
        // while threads are being joined.
        if (m_stopping) {
            ::close(fd);
            return;
        }
        m_fds.push_back(fd);
        // The slot is reserved before the thread starts, so its index is fixed and exchanges()
        // lists connections in order of arrival.
        m_exchanges.emplace_back();
        size_t index = m_exchanges.size() - 1;
        m_threads.emplace_back([this, fd, index] { serve(fd, index); });
        m_changed.notify_all();
    }
}

void FakeSocksServer::serve(int fd, size_t index) {
    blockSigpipeOnThisThread();
    SocksScript script;
    {
        std::lock_guard lock(m_mutex);
        if (!m_scripts.empty()) {
            // The default script is copied rather than moved, so it remains for later connections.
            script = std::move(m_scripts.front());
            m_scripts.pop_front();
        } else {
            script = m_defaultScript;
        }
    }
    SocksExchange exchange;
    // Copies the whole exchange into its slot; called after each message so that a test sees what
    // arrived even when the connection stops midway.
    auto record = [&] {
        std::lock_guard lock(m_mutex);
        m_exchanges[index] = exchange;
    };
    // Answers one step; false when the script closes here or the write fails.
    auto answer = [&](const std::optional<std::string>& reply) {
        return reply && writeAll(fd, *reply);
    };
    // Stays -1 unless a tunnel opens; the cleanup closes only non-negative descriptors.
    int target = -1;

    // The lambda is invoked at once, so every early return still reaches the shared cleanup below.
    [&] {
        std::string first;
        if (!readExact(fd, 1, first)) {
            return;
        }
        if (first[0] == '\x05') {
            // RFC 1928 §3: VER NMETHODS METHODS.
            std::string& g = exchange.greeting;
            g = first;
            // Reads NMETHODS and then that many method bytes, each appended to g: for 05 01 00,
            // the count 01 is followed by one byte, 00.
            if (!readExact(fd, 1, g) || !readExact(fd, static_cast<uint8_t>(g[1]), g)) {
                return;
            }
            record();
            if (!answer(script.greetingReply)) {
                return;
            }
            // answer() returned true, so greetingReply holds a value here.
            const std::string& chosen = *script.greetingReply;
            if (chosen.size() < 2 || chosen[0] != '\x05') {
                return;  // a refusal or a version-4 answer: the client closes
            }
            // Method 2 leads to the user/password step, method 0 goes straight to the connect
            // request, and any other method ends the connection.
            if (chosen[1] == '\x02') {
                // RFC 1929 §2: VER ULEN UNAME PLEN PASSWD.
                std::string& a = exchange.auth;
                // Four reads: VER and ULEN, UNAME, PLEN, PASSWD; after the third read a.back() is
                // PLEN.
                if (!readExact(fd, 2, a) || !readExact(fd, static_cast<uint8_t>(a[1]), a) ||
                    !readExact(fd, 1, a) || !readExact(fd, static_cast<uint8_t>(a.back()), a)) {
                    record();
                    return;
                }
                size_t ulen = static_cast<uint8_t>(a[1]);
                exchange.user = a.substr(2, ulen);
                // The password follows VER, ULEN, UNAME and PLEN: for 01 03 "bob" 02 "pw", ulen is
                // 3 and the password starts at offset 6.
                exchange.password = a.substr(3 + ulen);
                record();
                if (!answer(script.authReply)) {
                    return;
                }
                const std::string& status = *script.authReply;
                // A nonzero status byte means the login failed, so the connection ends.
                if (status.size() < 2 || status[1] != '\x00') {
                    return;
                }
            } else if (chosen[1] != '\x00') {
                return;
            }
            // RFC 1928 §4: VER CMD RSV ATYP DST.ADDR DST.PORT.
            std::string& c = exchange.connect;
            // VER CMD RSV ATYP comes first; ATYP decides how many address bytes follow.
            if (!readExact(fd, 4, c)) {
                record();
                return;
            }
            exchange.version = 5;
            uint8_t type = static_cast<uint8_t>(c[3]);
            bool ok = false;
            // Type 1 has 4 address bytes plus 2 port bytes, type 4 has 16 plus 2, and type 3 has a
            // length byte, the name and 2 port bytes.
            if (type == 1 && readExact(fd, 6, c)) {
                char text[INET_ADDRSTRLEN];
                ::inet_ntop(AF_INET, c.data() + 4, text, sizeof text);
                exchange.targetAddress = text;
                ok = true;
            } else if (type == 4 && readExact(fd, 18, c)) {
                char text[INET6_ADDRSTRLEN];
                ::inet_ntop(AF_INET6, c.data() + 4, text, sizeof text);
                exchange.targetAddress = text;
                ok = true;
            } else if (type == 3 && readExact(fd, 1, c) &&
                       readExact(fd, static_cast<uint8_t>(c[4]) + 2u, c)) {
                exchange.targetAddress = c.substr(5, static_cast<uint8_t>(c[4]));
                ok = true;
            }
            // An unknown address type or a short read is recorded as far as it got, and the
            // connection ends.
            if (!ok) {
                record();
                return;
            }
            exchange.targetPort = static_cast<uint16_t>(
                (static_cast<uint8_t>(c[c.size() - 2]) << 8) | static_cast<uint8_t>(c.back()));
            record();
            if (!answer(script.connectReply)) {
                return;
            }
            const std::string& granted = *script.connectReply;
            // The line is also held open when relay is off, so the client sees the reply without
            // the server closing.
            if (granted.size() < 2 || granted[1] != '\x00' || !script.relay) {
                // A refusal, or a tunnel the script does not open: hold the line until the
                // client closes.
                std::string ignored;
                while (readExact(fd, 1, ignored)) {
                }
                return;
            }
        } else if (first[0] == '\x04') {
            // SOCKS 4: VN CD DSTPORT DSTIP USERID NUL.
            std::string& c = exchange.connect;
            c = first;
            if (!readExact(fd, 7, c)) {
                record();
                return;
            }
            for (;;) {
                if (!readExact(fd, 1, c)) {
                    record();
                    return;
                }
                // The user id ends at its NUL, or reading stops after 1024 bytes of it.
                if (c.back() == '\0' || c.size() > 8 + 1024) {
                    break;
                }
            }
            exchange.version = 4;
            exchange.targetPort = static_cast<uint16_t>((static_cast<uint8_t>(c[2]) << 8) |
                                                        static_cast<uint8_t>(c[3]));
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, c.data() + 4, text, sizeof text);
            exchange.targetAddress = text;
            // The user id lies between the 8-byte fixed part and the final byte, the NUL.
            exchange.user = c.substr(8, c.size() - 9);
            record();
            if (!answer(script.v4ConnectReply)) {
                return;
            }
            const std::string& granted = *script.v4ConnectReply;
            if (granted.size() < 2 || granted[1] != '\x5a' || !script.relay) {
                std::string ignored;
                while (readExact(fd, 1, ignored)) {
                }
                return;
            }
        } else {
            // A first byte that is neither 4 nor 5 is recorded alone, and the connection closes.
            exchange.connect = first;
            record();
            return;
        }

        // The tunnel: only ever to loopback.
        target = connectToLoopback(exchange.targetAddress, exchange.targetPort);
        if (target < 0) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            // Once stopping has begun, the target is not registered; the cleanup below closes it.
            if (m_stopping) {
                return;
            }
            // Registered so that stop() can shut it down and end the relay.
            m_fds.push_back(target);
        }
        exchange.relayed = true;
        record();
        relay(fd, target);
    }();

    std::lock_guard lock(m_mutex);
    // Each descriptor leaves m_fds before it is closed, so stop() cannot shut down a descriptor
    // number that was later reused.
    for (int f : {fd, target}) {
        if (f >= 0) {
            m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), f), m_fds.end());
            ::close(f);
        }
    }
    // The count is raised and waiters are woken under the lock, so waitForClosedConnections sees
    // each end.
    ++m_closed;
    m_changed.notify_all();
}

}  // namespace support
