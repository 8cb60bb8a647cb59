// The scripted SOCKS server and the stand-in's CONNECT tunnel: the bytes each step reads and
// writes, and the relay to the stand-in once the tunnel stands.
#include "tests/support/fake_socks.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/dm_server.h"
#include "tests/support/socket_util.h"

namespace support {
namespace {

using namespace std::string_literals;

// Builds a string holding one byte per value, so tests can spell protocol messages that contain
// zero bytes, which a plain string literal would cut short. Each int is narrowed to char, so only
// values 0 to 255 give the byte written.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += static_cast<char>(v);
    }
    return s;
}

std::string connectRequestTo(uint16_t port) {
    return bytes({5, 1, 0, 1, 127, 0, 0, 1, port >> 8, port & 0xff});
}

// "Connection: close" makes the server end the connection after its answer, which is what lets
// readAll below return.
const std::string kGet = "GET /x HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";

// Reads until the peer closes.
std::string readAll(int fd) {
    // readExact appends, one byte per call, so the loop stops at the first read that fails,
    // normally the peer's close, and keeps every byte read before it.
    std::string out;
    while (readExact(fd, 1, out)) {
    }
    return out;
}

// Scripts are used one per connection in the order pushed: the empty script answers the no-login
// greeting with {5, 0}, and the second selects method 2, username and password.
TEST(FakeSocksServer, NegotiatesVersion5WithAndWithoutLoginThenRelays) {
    DmServer dm;
    dm.setDefaultReply(Reply::ok("tunnelled"));
    FakeSocksServer socks;
    socks.push({});
    socks.push({.greetingReply = bytes({5, 2})});
    // The order must match the pushed scripts, so the no-login pass has to come first.
    for (bool login : {false, true}) {
        SCOPED_TRACE(login ? "login" : "no login");
        int fd = connectToLoopback("127.0.0.1", socks.port());
        ASSERT_GE(fd, 0);
        std::string reply;
        // With a login the client offers two methods, 0 and 2; without one it offers only method
        // 0.
        ASSERT_TRUE(writeAll(fd, login ? bytes({5, 2, 0, 2}) : bytes({5, 1, 0})));
        ASSERT_TRUE(readExact(fd, 2, reply));
        EXPECT_EQ(reply, login ? bytes({5, 2}) : bytes({5, 0}));
        if (login) {
            // The username/password step: sub-version 1, length 1, "u", length 2, "pw". The reply
            // {1, 0} means accepted.
            ASSERT_TRUE(writeAll(fd, "\x01\x01u\x02pw"s));
            reply.clear();
            ASSERT_TRUE(readExact(fd, 2, reply));
            EXPECT_EQ(reply, bytes({1, 0}));
        }
        ASSERT_TRUE(writeAll(fd, connectRequestTo(dm.port())));
        reply.clear();
        // A SOCKS5 reply with an IPv4 bound address is 10 bytes: version, status, reserved,
        // address type, four address bytes, two port bytes.
        ASSERT_TRUE(readExact(fd, 10, reply));
        EXPECT_EQ(reply, socks5Reply(0));
        ASSERT_TRUE(writeAll(fd, kGet));
        // After the tunnel is up, the GET goes through to DmServer, whose body follows the blank
        // line that ends its response head.
        EXPECT_NE(readAll(fd).find("\r\n\r\ntunnelled"), std::string::npos);
        ::close(fd);
    }
    // Waits until the server has seen both connections close, so the exchanges read next include
    // both.
    ASSERT_TRUE(socks.waitForClosedConnections(2));
    auto exchanges = socks.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].greeting, bytes({5, 1, 0}));
    EXPECT_EQ(exchanges[0].connect, connectRequestTo(dm.port()));
    EXPECT_EQ(exchanges[0].targetAddress, "127.0.0.1");
    EXPECT_EQ(exchanges[0].targetPort, dm.port());
    EXPECT_TRUE(exchanges[0].relayed);
    // The second exchange keeps the credentials sent in the login step.
    EXPECT_EQ(exchanges[1].user, "u");
    EXPECT_EQ(exchanges[1].password, "pw");
    // One request reached DmServer through each tunnel.
    EXPECT_EQ(dm.requestCount(), 2u);
}

TEST(FakeSocksServer, AnswersAsAVersion4ServerAndRefusesByScript) {
    DmServer dm;
    FakeSocksServer socks;
    // The default script applies to every connection that finds no pushed script. Its greeting
    // reply is a version-4 shaped refusal sent in answer to a version-5 greeting.
    socks.setDefaultScript({.greetingReply = bytes({0, 0x5b})});
    {
        int fd = connectToLoopback("127.0.0.1", socks.port());
        std::string reply;
        ASSERT_TRUE(writeAll(fd, bytes({5, 1, 0})));
        ASSERT_TRUE(readExact(fd, 2, reply));
        EXPECT_EQ(reply, bytes({0, 0x5b}));
        ::close(fd);
    }
    {
        int fd = connectToLoopback("127.0.0.1", socks.port());
        // A SOCKS4 CONNECT: version 4, command 1, the port high byte first, the IPv4 address, then
        // the user id "me". The NUL that ends the user id is added as its own string, because a
        // literal would drop it.
        std::string request = bytes({4, 1, dm.port() >> 8, dm.port() & 0xff, 127, 0, 0, 1}) + "me" +
                              std::string(1, '\0');
        ASSERT_TRUE(writeAll(fd, request));
        std::string reply;
        ASSERT_TRUE(readExact(fd, 8, reply));
        // The version-4 request is granted (0x5a) and relayed, even under the same default script,
        // so the greeting reply only shapes the version-5 greeting.
        EXPECT_EQ(reply, socks4Reply(0x5a));
        ASSERT_TRUE(writeAll(fd, kGet));
        // DmServer answers 200 OK even though no default reply was set for it.
        EXPECT_NE(readAll(fd).find("HTTP/1.1 200 OK"), std::string::npos);
        ::close(fd);
    }
    // The third connection is refused at CONNECT with status 5. The fourth gets an explicit
    // nullopt greeting reply, which makes the server close without answering, unlike the empty
    // script in the first test.
    socks.push({.connectReply = socks5Reply(5)});
    socks.push({.greetingReply = std::nullopt});
    {
        int fd = connectToLoopback("127.0.0.1", socks.port());
        std::string reply;
        // The greeting and the CONNECT go out in one write, so the server has to split them
        // itself. The 12 bytes read are the 2-byte method choice plus the 10-byte refusal.
        ASSERT_TRUE(writeAll(fd, bytes({5, 1, 0}) + connectRequestTo(dm.port())));
        ASSERT_TRUE(readExact(fd, 12, reply));
        EXPECT_EQ(reply, bytes({5, 0}) + socks5Reply(5));
        ::close(fd);
    }
    {
        int fd = connectToLoopback("127.0.0.1", socks.port());
        ASSERT_TRUE(writeAll(fd, bytes({5, 1, 0})));
        EXPECT_EQ(readAll(fd), "");  // closed without a reply
        ::close(fd);
    }
    ASSERT_TRUE(socks.waitForClosedConnections(4));
    auto exchanges = socks.exchanges();
    ASSERT_EQ(exchanges.size(), 4u);
    // Exchange 1 is the SOCKS4 connection and exchange 2 is the one refused at CONNECT. Only the
    // SOCKS4 connection reached DmServer.
    EXPECT_EQ(exchanges[1].version, 4);
    EXPECT_EQ(exchanges[1].user, "me");
    EXPECT_TRUE(exchanges[1].relayed);
    EXPECT_FALSE(exchanges[2].relayed);
    EXPECT_EQ(dm.requestCount(), 1u);
}

// Here DmServer acts as an HTTP proxy. Its replies are used in order: a 407 challenge for the
// first CONNECT, then one tunnel for the retried CONNECT and another for the second connection.
TEST(DmServer, ActsAsAProxyThatTunnelsConnectToLoopback) {
    DmServer target;
    target.setDefaultReply(Reply::ok("behind the proxy"));
    DmServer proxy;
    Reply challenge = Reply::status(407).header("Proxy-Authenticate", "Bogus realm=\"x\"");
    proxy.push(challenge);
    proxy.push(Reply::tunnel());
    proxy.push(Reply::tunnel());
    std::string connect = "CONNECT 127.0.0.1:" + std::to_string(target.port()) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    {
        int fd = connectToLoopback("127.0.0.1", proxy.port());
        ASSERT_TRUE(writeAll(fd, connect));
        std::string head;
        // Reads exactly the challenge's length, so nothing that follows on the connection is
        // consumed here.
        ASSERT_TRUE(readExact(fd, challenge.wireBytes().size(), head));
        // A status-only Reply goes out with "Content-Length: 0" added after its own headers.
        EXPECT_EQ(head,
                  "HTTP/1.1 407 Proxy Authentication Required\r\n"
                  "Proxy-Authenticate: Bogus realm=\"x\"\r\nContent-Length: 0\r\n\r\n");
        // The same connection carries the second CONNECT, which opens the tunnel.
        ASSERT_TRUE(writeAll(fd, connect + kGet));
        std::string rest = readAll(fd);
        EXPECT_NE(rest.find("HTTP/1.1 200 Connection established\r\n\r\n"), std::string::npos);
        EXPECT_NE(rest.find("behind the proxy"), std::string::npos) << rest;
        ::close(fd);
    }
    {
        int fd = connectToLoopback("127.0.0.1", proxy.port());
        ASSERT_TRUE(writeAll(fd, "CONNECT 192.0.2.1:80 HTTP/1.1\r\n\r\n"));
        // Only the first 22 bytes of the status line are compared.
        EXPECT_EQ(readAll(fd).substr(0, 22), "HTTP/1.1 502 Bad Gatew");
        ::close(fd);
    }
    // The proxy counts three requests, all of them CONNECTs; the GET sent inside the tunnel goes
    // to the target instead.
    ASSERT_TRUE(proxy.waitForRequests(3));
    EXPECT_EQ(proxy.request(1).method, "CONNECT");
    EXPECT_EQ(target.requestCount(), 1u);
}

}  // namespace
}  // namespace support
