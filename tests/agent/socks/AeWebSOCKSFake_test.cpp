// The negotiation steps against a scripted SOCKS server: the version-4 fall-back on a new
// connection, odd replies and a close in the middle. A blocking driver in the test plays the
// connection's part: it sends each step's request and hands the reply back to the step.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "agent/net/AeWebSOCKS.h"
#include "tests/support/dm_server.h"
#include "tests/support/fake_socks.h"
#include "tests/support/socket_util.h"

namespace {

// A request or a reply of the step, as the bytes of its buffer.
std::string_view Bytes(const AeWebSOCKSStep* p) {
    return std::string_view(reinterpret_cast<const char*>(p->pBuffer),
                            static_cast<size_t>(p->iBufferSize));
}

class SOCKSFakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AeInitialize(), AeEOK);
        ASSERT_EQ(AeWebSOCKSTunnelInit(&m_tunnel, "127.0.0.1", htons(m_dm.port())), AeEOK);
    }
    void TearDown() override {
        AeWebSOCKSTunnelFinalize(&m_tunnel);
        m_wire.reset();
        AeCleanup();
    }

    // The negotiation as the connection runs it: 0 once the tunnel stands, the step's code, or
    // AeENetConnLost when the proxy closed. Counts the TCP connections made.
    AeError Negotiate() {
        AeWebSOCKSStepDestroy(m_tunnel.pCurrentStep);  // left by a failed negotiation
        m_tunnel.pCurrentStep = nullptr;
        AeWebSOCKSTunnelSetState(&m_tunnel, AeWebSOCKSConnecting);
        Dial();
        AeError rc = AeWebSOCKSTunnelBegin(&m_tunnel);
        for (;;) {
            if (rc != AeEOK)
                return rc;
            AeWebSOCKSStep* p = m_tunnel.pCurrentStep;
            m_wire->writeAll(Bytes(p));
            EXPECT_EQ(AeWebSOCKSTunnelAwaitReply(&m_tunnel), AeEOK);
            std::string reply;
            if (!m_wire->readExact(static_cast<size_t>(p->iBufferSize), reply))
                return AeENetConnLost;
            memcpy(p->pBuffer, reply.data(), reply.size());
            int next = 0;
            rc = AeWebSOCKSTunnelOnReply(&m_tunnel, &next);
            if (rc != AeEOK)
                return rc;
            if (next == AeWebSOCKSNextEstablished)
                return m_tunnel.iState == AeWebSOCKSEstablished ? AeEOK : AeEInternal;
            if (next == AeWebSOCKSNextReconnect) {
                // A version-4 server: a new connection for the v4 connect.
                AeWebSOCKSTunnelSetState(&m_tunnel, AeWebSOCKSClosed);
                AeWebSOCKSTunnelSetState(&m_tunnel, AeWebSOCKSConnecting);
                Dial();
                rc = AeWebSOCKSTunnelBegin(&m_tunnel);
            }
        }
    }
    // One HTTP exchange through the tunnel: the status line's code.
    int Exchange() {
        const char request[] = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        m_wire->writeAll(request);
        std::string head;
        if (!m_wire->readExact(12, head))
            return 0;
        return atoi(head.c_str() + 9);
    }
    // A new TCP connection to the SOCKS server (the one before it closed).
    void Dial() {
        m_wire = std::make_unique<support::Wire>(m_socks.port());
        ++m_dials;
    }

    support::DmServer m_dm;
    support::FakeSocksServer m_socks;
    AeWebSOCKSTunnel m_tunnel{};
    std::unique_ptr<support::Wire> m_wire;
    int m_dials = 0;
};

TEST_F(SOCKSFakeTest, VersionFourFallBackOnANewConnection) {
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", m_socks.port(), "bob", "pw"), AeEOK);
    m_socks.push({.greetingReply = std::string("\x00\x5b", 2)});
    m_socks.push({});  // the second connection: the v4 connect, granted and relayed
    ASSERT_EQ(Negotiate(), AeEOK);
    EXPECT_EQ(m_dials, 2);
    EXPECT_EQ(Exchange(), 200);
    auto exchanges = m_socks.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].greeting, std::string("\x05\x02\x00\x02", 4));
    EXPECT_EQ(exchanges[1].version, 4);
    std::string port(2, '\0');
    port[0] = static_cast<char>(m_dm.port() >> 8);
    port[1] = static_cast<char>(m_dm.port() & 0xff);
    EXPECT_EQ(exchanges[1].connect, std::string("\x04\x01", 2) + port +
                                        std::string("\x7f\x00\x00\x01", 4) + "bob" +
                                        std::string(1, '\0'));
    EXPECT_TRUE(exchanges[1].relayed);
}

TEST_F(SOCKSFakeTest, VersionFourRefusals) {
    struct {
        uint8_t code;
        AeError result;
    } cases[] = {{0x5b, AeESocksGeneral}, {0x5c, AeESocksAuthFailed}, {0x5d, AeESocksAuthFailed}};
    for (const auto& c : cases) {
        m_tunnel.iVersion = 5;
        m_socks.push({.greetingReply = std::string("\x00\x5b", 2)});
        m_socks.push({.v4ConnectReply = support::socks4Reply(c.code)});
        EXPECT_EQ(Negotiate(), c.result) << int(c.code);
        m_wire.reset();
    }
}

TEST_F(SOCKSFakeTest, OddRepliesAndAClose) {
    struct {
        const char* name;
        support::SocksScript script;
        AeError result;
    } cases[] = {
        {"no acceptable method", {.greetingReply = std::string("\x05\xff", 2)}, AeESocksGeneral},
        {"a v4 grant as the greeting reply",
         {.greetingReply = std::string("\x04\x5a", 2)},
         AeESocksWrongVersion},
        {"bound address as a domain name",
         {.connectReply = support::socks5Reply(0, 1080, 3)},
         AeESocksBadAddress},
        {"connection refused", {.connectReply = support::socks5Reply(5)}, AeESocksConnRefused},
        {"TTL expired", {.connectReply = support::socks5Reply(6)}, AeESocksTTLExpired},
        {"close at the connect step", {.connectReply = std::nullopt}, AeENetConnLost},
        {"user step asked for without a user",
         {.greetingReply = std::string("\x05\x02", 2)},
         AeESocksAuthFailed},
    };
    for (const auto& c : cases) {
        m_socks.push(c.script);
        EXPECT_EQ(Negotiate(), c.result) << c.name;
        AeWebSOCKSStepDestroy(m_tunnel.pCurrentStep);
        m_tunnel.pCurrentStep = nullptr;
        m_wire.reset();
    }
}

TEST_F(SOCKSFakeTest, UserAndPasswordStep) {
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", m_socks.port(), "u", "p"), AeEOK);
    m_socks.push({.greetingReply = std::string("\x05\x02", 2)});
    ASSERT_EQ(Negotiate(), AeEOK);
    EXPECT_EQ(Exchange(), 200);
    m_socks.push(
        {.greetingReply = std::string("\x05\x02", 2), .authReply = std::string("\x01\x01", 2)});
    m_wire.reset();
    EXPECT_EQ(Negotiate(), AeESocksAuthFailed);
    auto exchanges = m_socks.exchanges();
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].auth, std::string("\x01\x01u\x01p", 5));
}

}  // namespace
