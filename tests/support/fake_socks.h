// A scripted SOCKS server on a free port of 127.0.0.1, for what real servers never send: the
// version-4 answer to a version-5 greeting, odd or short replies, refusals by code, a close in
// the middle of the negotiation. It reads each client message whole (greeting, user/password
// step, version-5 or version-4 connect request), records its exact bytes, and answers with the
// script's bytes; after a connect reply that grants the tunnel it relays the connection to the
// requested address, which must be on loopback (anything else is closed, never contacted).
//
// Usage:
//   support::DmServer dm;
//   support::FakeSocksServer socks;                  // plain SOCKS 5, no login, relays
//   socks.push({.greetingReply = std::string("\x00\x5b", 2),      // answer as a v4 server
//               .v4ConnectReply = support::socks4Reply(0x5a)});
//   socks.push({.connectReply = support::socks5Reply(5)});         // "connection refused"
//   socks.push({.authReply = std::nullopt});                       // close at the login step
//   ... client connects through 127.0.0.1:socks.port() ...
//   auto exchanges = socks.exchanges();  // one per connection, in order of arrival
//   EXPECT_EQ(exchanges[0].greeting, std::string("\x05\x01\x00", 3));
//
// A script applies to one connection; when none is queued, the default script answers (plain
// SOCKS 5 without login that grants every connect). A reply of std::nullopt closes the
// connection at that step without writing anything.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace support {

// A version-5 connect reply: 05, code, 00, address type 1, 127.0.0.1, port (10 bytes).
std::string socks5Reply(uint8_t code, uint16_t boundPort = 1080, uint8_t addressType = 1);
// A version-4 connect reply: 00, code, port, 127.0.0.1 (8 bytes).
std::string socks4Reply(uint8_t code, uint16_t boundPort = 1080);

struct SocksScript {
    // Answer to the version-5 greeting ("05 00": no login; "05 02": user/password; "05 ff").
    std::optional<std::string> greetingReply = std::string("\x05\x00", 2);
    // Answer to the user/password step (only read when the greeting reply chose method 2).
    std::optional<std::string> authReply = std::string("\x01\x00", 2);
    std::optional<std::string> connectReply = socks5Reply(0);
    std::optional<std::string> v4ConnectReply = socks4Reply(0x5a);
    // Relay to the requested address after a granting connect reply (code 0, or 0x5a for v4).
    bool relay = true;
};

// What one client connection sent, message by message (exact bytes).
struct SocksExchange {
    std::string greeting{};  // "05 n methods..."; empty when the first message was v4
    std::string auth{};      // "01 ulen user plen password"
    std::string connect{};   // the v5 or v4 connect request
    int version = 0;         // 5 or 4: the version of the connect request (0: none came)
    std::string user{};      // from the user/password step, or the v4 user id
    std::string password{};
    std::string targetAddress{};  // dotted IPv4 (or the domain name of address type 3)
    uint16_t targetPort = 0;
    bool relayed = false;  // the tunnel to the target was opened
};

class FakeSocksServer {
  public:
    FakeSocksServer();
    ~FakeSocksServer();
    FakeSocksServer(const FakeSocksServer&) = delete;
    FakeSocksServer& operator=(const FakeSocksServer&) = delete;

    uint16_t port() const { return m_port; }
    void push(SocksScript script);
    void setDefaultScript(SocksScript script);

    std::vector<SocksExchange> exchanges() const;
    int connectionsAccepted() const;
    // Waits until that many connections have ended.
    bool waitForClosedConnections(
        int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void stop();

  private:
    void acceptLoop();
    void serve(int fd, size_t index);

    int m_listenFd = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::deque<SocksScript> m_scripts{};
    SocksScript m_defaultScript{};
    std::vector<SocksExchange> m_exchanges{};
    std::vector<int> m_fds{};  // every open socket, shut down by stop()
    std::vector<std::thread> m_threads{};
    int m_closed = 0;
    std::thread m_acceptThread{};
};

}  // namespace support
