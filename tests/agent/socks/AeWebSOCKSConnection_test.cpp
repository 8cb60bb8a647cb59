// The SOCKS connection kind against a scripted SOCKS server: the negotiation run from the
// connection's readiness events, the handler told of nothing until the tunnel stands and then
// of OnConnected once, the version-4 fall-back on a new TCP connection, refusals surfacing as
// the step's codes, credentials that cannot be framed refused before the proxy is contacted,
// and TLS inside the tunnel.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/net/AeWeb.h"
#include "agent/net/AeWebSOCKS.h"
#include "agent/net/AeWebSOCKSConnection.h"
#include "tests/agent/socks/SOCKSConnectionDriver.h"
#include "tests/support/dm_server.h"
#include "tests/support/fake_socks.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"

namespace {

using sockstest::Exchange;
using sockstest::Handler;
using sockstest::PostRequest;

// Each int is truncated to one char, so the tests can write wire bytes as plain numbers.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Network byte order, high byte first: port 8080 gives the bytes 0x1f, 0x90.
std::string PortBytes(uint16_t port) {
    return Bytes({port >> 8, port & 0xff});
}

class SOCKSConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(AeInitialize(), AeEOK); }
    void TearDown() override { AeCleanup(); }

    support::DmServer m_dm;
    support::FakeSocksServer m_socks;
};

TEST_F(SOCKSConnectionTest, NegotiatesThenCarriesTheExchange) {
    const std::string grant5 = Bytes({5, 1, 0, 1, 127, 0, 0, 1}) + PortBytes(m_dm.port());
    // The version-4 CONNECT carries the user name "bob" as its user id, ended by a NUL byte, and
    // has no field for the password.
    const std::string v4connect =
        Bytes({4, 1}) + PortBytes(m_dm.port()) + Bytes({127, 0, 0, 1}) + "bob" + Bytes({0});
    struct Case {
        const char* name;
        const char* user;
        const char* password;
        std::vector<support::SocksScript> scripts;
        AeError result;
        int connections;  // TCP connections to the proxy
        std::string greeting;
        std::string auth;
        std::string lastConnect;  // the connect request on the last connection
    };
    // A greeting of 5,1,0 offers only method 0; with credentials it is 5,2,0,2 and offers methods
    // 0 and 2. A greeting reply of 0,0x5b makes the agent open a second connection, and the
    // version-4 CONNECT goes on that one.
    const std::vector<Case> cases = {
        {"no login", nullptr, nullptr, {{}}, AeEOK, 1, Bytes({5, 1, 0}), "", grant5},
        {"user and password",
         "u",
         "p",
         {{.greetingReply = Bytes({5, 2})}},
         AeEOK,
         1,
         Bytes({5, 2, 0, 2}),
         Bytes({1, 1, 'u', 1, 'p'}),
         grant5},
        {"version-4 server",
         "bob",
         "pw",
         {{.greetingReply = Bytes({0, 0x5b})}, {}},
         AeEOK,
         2,
         Bytes({5, 2, 0, 2}),
         "",
         v4connect},
        {"version-4 server refusing the user id",
         "bob",
         "pw",
         {{.greetingReply = Bytes({0, 0x5b})}, {.v4ConnectReply = support::socks4Reply(0x5c)}},
         AeESocksAuthFailed,
         2,
         Bytes({5, 2, 0, 2}),
         "",
         v4connect},
        {"login refused",
         "u",
         "p",
         {{.greetingReply = Bytes({5, 2}), .authReply = Bytes({1, 1})}},
         AeESocksAuthFailed,
         1,
         Bytes({5, 2, 0, 2}),
         Bytes({1, 1, 'u', 1, 'p'}),
         ""},
        {"connection refused by the target",
         nullptr,
         nullptr,
         {{.connectReply = support::socks5Reply(5)}},
         AeESocksConnRefused,
         1,
         Bytes({5, 1, 0}),
         "",
         grant5},
        {"bound address as a name",
         nullptr,
         nullptr,
         {{.connectReply = support::socks5Reply(0, 1080, 3)}},
         AeESocksBadAddress,
         1,
         Bytes({5, 1, 0}),
         "",
         grant5},
    };
    // The fake server keeps the exchanges from every earlier case, so seen marks where this case's
    // exchanges begin.
    int seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", m_socks.port(), c.user, c.password), AeEOK);
        for (const auto& s : c.scripts)
            m_socks.push(s);
        m_dm.clearRequests();
        Handler h;
        EXPECT_EQ(Exchange(h, m_dm.port(), PostRequest("127.0.0.1", m_dm.port())), c.result);
        EXPECT_EQ(h.earlyEvents, 0);
        auto exchanges = m_socks.exchanges();
        ASSERT_EQ(exchanges.size(), static_cast<size_t>(seen + c.connections));
        // The greeting and the auth bytes are checked on the case's first connection, and the
        // CONNECT on its last; in the fall-back cases those are different connections.
        EXPECT_EQ(exchanges[static_cast<size_t>(seen)].greeting, c.greeting);
        EXPECT_EQ(exchanges[static_cast<size_t>(seen)].auth, c.auth);
        EXPECT_EQ(exchanges.back().connect, c.lastConnect);
        seen += c.connections;
        if (c.result == AeEOK) {
            EXPECT_EQ(h.connected, 1);
            EXPECT_EQ(h.response.rfind("HTTP/1.1 200", 0), 0u) << h.response;
            ASSERT_TRUE(m_dm.waitForRequests(1));
            EXPECT_EQ(m_dm.request(0).rawBody, "<?xml ?>");
            EXPECT_EQ(m_dm.request(0).target, "/eMessage");
        } else {
            EXPECT_EQ(h.connected, 0);
            EXPECT_EQ(m_dm.requestCount(), 0u);
        }
    }
}

// The script gives no auth reply, so the proxy closes mid-negotiation; the return code is ignored
// and only the handler's state is judged: finished, yet never connected.
TEST_F(SOCKSConnectionTest, ProxyClosingInTheMiddleLeavesTheHandlerUnconnected) {
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", m_socks.port(), "u", "p"), AeEOK);
    m_socks.push({.greetingReply = Bytes({5, 2}), .authReply = std::nullopt});
    Handler h;
    Exchange(h, m_dm.port(), PostRequest("127.0.0.1", m_dm.port()));
    EXPECT_EQ(h.connected, 0);
    EXPECT_TRUE(h.done);
    EXPECT_EQ(m_dm.requestCount(), 0u);
}

// A length goes in one byte, so 255 is the longest name or password the frame can hold; 256 is
// refused before any TCP connection, so connectionsAccepted stays the same.
TEST_F(SOCKSConnectionTest, CredentialsTooLongToFrameAreRefusedBeforeTheProxyIsContacted) {
    const std::string n255(255, 'a'), n256(256, 'a');
    struct {
        const std::string* user;
        const std::string* password;
        AeError result;
    } cases[] = {
        {&n256, &n255, AeESocksAuthFailed},
        {&n255, &n256, AeESocksAuthFailed},
        {&n255, &n255, AeEOK},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(
            AeWebSetSOCKSProxy("127.0.0.1", m_socks.port(), c.user->c_str(), c.password->c_str()),
            AeEOK);
        m_socks.push({.greetingReply = Bytes({5, 2})});
        int before = m_socks.connectionsAccepted();
        Handler h;
        EXPECT_EQ(Exchange(h, m_dm.port(), PostRequest("127.0.0.1", m_dm.port())), c.result);
        if (c.result != AeEOK) {
            EXPECT_EQ(m_socks.connectionsAccepted(), before);
        } else {
            ASSERT_FALSE(m_socks.exchanges().empty());
            // The auth frame: version 1, a length byte and the name, then a length byte and the
            // password.
            EXPECT_EQ(m_socks.exchanges().back().auth,
                      Bytes({1, 255}) + n255 + Bytes({255}) + n255);
        }
    }
}

// The connection is driven by hand through its operation table, without the driver.
TEST_F(SOCKSConnectionTest, NothingPassesBeforeTheTunnelAndMatchingIgnoresTheProxy) {
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", m_socks.port(), nullptr, nullptr), AeEOK);
    AeWebConnection* c = AeWebSOCKSConnectionNew();
    ASSERT_NE(c, nullptr);
    AeTime timeOut{30, 0};
    ASSERT_EQ(c->pOps->pSetTarget(c, "10.0.0.1", 443, "server.example", 8443, &timeOut), AeEOK);
    // After pSetTarget the TCP host is the proxy, while iDestinationPort takes the target's port,
    // 8443.
    EXPECT_EQ(c->pHost, std::string("127.0.0.1"));  // the TCP connection goes to the proxy
    EXPECT_EQ(c->iDestinationPort, 8443);
    char data[4] = {};
    // Before the tunnel stands, sending and receiving are refused with AeEInternal.
    EXPECT_EQ(c->pOps->pSend(c, data, 4, 1), AeEInternal);
    EXPECT_EQ(c->pOps->pReceive(c, data, 4, 1), AeEInternal);
    EXPECT_EQ(c->pOps->pIsEstablished(c), 0);
    // The proxy settings change here, yet the same target still matches: matching compares only
    // the four target arguments. Changing any one of them gives 0.
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.2", 1, nullptr, nullptr), AeEOK);
    EXPECT_EQ(c->pOps->pIsMatching(c, "10.0.0.1", 443, "server.example", 8443), 1);
    EXPECT_EQ(c->pOps->pIsMatching(c, "10.0.0.1", 444, "server.example", 8443), 0);
    EXPECT_EQ(c->pOps->pIsMatching(c, "10.0.0.2", 443, "server.example", 8443), 0);
    EXPECT_EQ(c->pOps->pIsMatching(c, "10.0.0.1", 443, "other.example", 8443), 0);
    EXPECT_EQ(c->pOps->pIsMatching(c, "10.0.0.1", 443, "server.example", 443), 0);
    c->pOps->pDestroy(c);
}

// This test has no fixture, so it initializes and cleans up the agent itself. The relayed flag
// shows the fake proxy carried the bytes, which puts the TLS handshake inside the tunnel.
TEST(SOCKSConnectionTLS, TheTLSHandshakeRunsInsideTheTunnel) {
    ASSERT_EQ(AeInitialize(), AeEOK);
    support::TempDir dir("tavrix-socks-tls");
    support::DmServer dm({.tls = true});
    support::FakeSocksServer socks;
    std::string ca = support::TestCerts::shared().writeCaFile(dir.path());
    ASSERT_EQ(AeWebSetSSL(1, 1, ca.c_str()), AeEOK);
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", socks.port(), nullptr, nullptr), AeEOK);
    Handler h;
    h.tls = true;
    EXPECT_EQ(Exchange(h, dm.port(), PostRequest("127.0.0.1", dm.port())), AeEOK);
    EXPECT_EQ(h.connected, 1);
    EXPECT_EQ(h.response.rfind("HTTP/1.1 200", 0), 0u) << h.response;
    ASSERT_TRUE(dm.waitForRequests(1));
    EXPECT_TRUE(dm.request(0).tls);
    EXPECT_TRUE(socks.exchanges().at(0).relayed);
    AeCleanup();
}

}  // namespace
