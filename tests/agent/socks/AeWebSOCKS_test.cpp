#include "agent/net/AeWebSOCKS.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "agent/net/AeWeb.h"
#include "agent/os/AeLog.h"
#include "agent/os/AeOS.h"

namespace {

using Bytes = std::vector<unsigned char>;

class SOCKSStepTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AeInitialize(), AeEOK);
        m_tunnel.iVersion = 5;
        m_tunnel.iTunnelPort = htons(443);
    }
    void TearDown() override {
        free(m_tunnel.pTunnelHost);
        AeCleanup();
    }
    void Tunnel(const char* host) {
        free(m_tunnel.pTunnelHost);
        m_tunnel.pTunnelHost = strdup(host);
    }
    // The step's request bytes, or the error that kept it from being framed.
    AeError Encode(int32_t kind, Bytes* pOut) {
        AeWebSOCKSStep* p = AeWebSOCKSStepNew(&m_tunnel, kind);
        EXPECT_NE(p, nullptr);
        AeError rc = AeWebSOCKSStepEncode(p);
        if (rc == AeEOK)
            pOut->assign(p->pBuffer, p->pBuffer + p->iBufferSize);
        else
            EXPECT_EQ(p->pBuffer, nullptr) << "nothing framed";
        AeWebSOCKSStepDestroy(p);
        return rc;
    }
    // The step's verdict on a reply.
    AeError Reply(int32_t kind, const Bytes& reply) {
        AeWebSOCKSStep* p = AeWebSOCKSStepNew(&m_tunnel, kind);
        p->iVersion = m_tunnel.iVersion;
        EXPECT_EQ(AeWebSOCKSStepExpectReply(p), AeEOK);
        EXPECT_EQ(static_cast<size_t>(p->iBufferSize), reply.size());
        memcpy(p->pBuffer, reply.data(), std::min(reply.size(), size_t(p->iBufferSize)));
        AeError rc = AeWebSOCKSStepTakeReply(p);
        EXPECT_EQ(p->pBuffer, nullptr);
        AeWebSOCKSStepDestroy(p);
        return rc;
    }

    AeWebSOCKSTunnel m_tunnel{};
};

TEST_F(SOCKSStepTest, GreetingOffersUserAndPasswordOnlyWithAUserName) {
    Bytes out;
    ASSERT_EQ(Encode(AeWebSOCKSMethodSelection, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{5, 1, 0}));
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", 1080, "u", "p"), AeEOK);
    ASSERT_EQ(Encode(AeWebSOCKSMethodSelection, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{5, 2, 0, 2}));
    ASSERT_EQ(Encode(AeWebSOCKSAuthentication, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{1, 1, 'u', 1, 'p'}));
}

TEST_F(SOCKSStepTest, CredentialsTooLongOrMissingAreRefusedBeforeAnythingIsSent) {
    std::string tooLong(256, 'x');
    Bytes out;
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", 1080, tooLong.c_str(), "p"), AeEOK);
    EXPECT_EQ(Encode(AeWebSOCKSMethodSelection, &out), AeESocksAuthFailed);
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", 1080, "u", tooLong.c_str()), AeEOK);
    EXPECT_EQ(Encode(AeWebSOCKSMethodSelection, &out), AeESocksAuthFailed);
    EXPECT_EQ(Encode(AeWebSOCKSAuthentication, &out), AeESocksAuthFailed);
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", 1080, "u", nullptr), AeEOK);
    EXPECT_EQ(Encode(AeWebSOCKSAuthentication, &out), AeESocksAuthFailed);
    ASSERT_EQ(AeWebSetSOCKSProxy(nullptr, 0, nullptr, nullptr), AeEOK);
    EXPECT_EQ(g_webSettings.pSocksProxy, nullptr);
    EXPECT_EQ(Encode(AeWebSOCKSAuthentication, &out), AeESocksAuthFailed);
}

TEST_F(SOCKSStepTest, ConnectRequestResolvesTheTunnelHostItself) {
    Bytes out;
    Tunnel("10.0.0.1");
    ASSERT_EQ(Encode(AeWebSOCKSConnectRequest, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{5, 1, 0, 1, 10, 0, 0, 1, 0x01, 0xbb}));
    EXPECT_EQ(m_tunnel.iTunnelAddress, htonl(0x0a000001));

    Tunnel("999.1.1.1");  // digits and dots, but no address
    EXPECT_EQ(Encode(AeWebSOCKSConnectRequest, &out), AeENetUnknownHost);

    AeWebDNSCacheAdd("server.test", htonl(0xc0a80005));  // served from the cache
    Tunnel("server.test");
    ASSERT_EQ(Encode(AeWebSOCKSConnectRequest, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{5, 1, 0, 1, 192, 168, 0, 5, 0x01, 0xbb}));

    Tunnel("localhost");  // resolved, then cached
    ASSERT_EQ(Encode(AeWebSOCKSConnectRequest, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{5, 1, 0, 1, 127, 0, 0, 1, 0x01, 0xbb}));
    uint32_t cached = 0;
    EXPECT_EQ(AeWebDNSCacheLookup("localhost", &cached), 1);
    EXPECT_EQ(cached, htonl(0x7f000001));
}

TEST_F(SOCKSStepTest, VersionFourConnectCarriesTheUserId) {
    Bytes out;
    Tunnel("10.0.0.1");
    m_tunnel.iVersion = 4;
    ASSERT_EQ(Encode(AeWebSOCKSConnectRequest, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{4, 1, 0x01, 0xbb, 10, 0, 0, 1, 0}));
    // The settings are read afresh at each step.
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", 1080, "bob", "pw"), AeEOK);
    ASSERT_EQ(Encode(AeWebSOCKSConnectRequest, &out), AeEOK);
    EXPECT_EQ(out, (Bytes{4, 1, 0x01, 0xbb, 10, 0, 0, 1, 'b', 'o', 'b', 0}));
}

TEST_F(SOCKSStepTest, RepliesJudgedByTheStepAndTheFallBackToVersionFour) {
    EXPECT_EQ(Reply(AeWebSOCKSMethodSelection, {5, 0xff}), AeESocksGeneral);
    EXPECT_EQ(Reply(AeWebSOCKSMethodSelection, {4, 0x5a}), AeESocksWrongVersion);
    EXPECT_EQ(Reply(AeWebSOCKSAuthentication, {1, 1}), AeESocksAuthFailed);
    EXPECT_EQ(Reply(AeWebSOCKSConnectRequest, {5, 0, 0, 3, 0, 0, 0, 0, 0, 0}), AeESocksBadAddress)
        << "address type 3 fails even with code 0";
    EXPECT_EQ(Reply(AeWebSOCKSConnectRequest, {5, 5, 0, 1, 0, 0, 0, 0, 0, 0}), AeESocksConnRefused);
    EXPECT_EQ(m_tunnel.iVersion, 5);
    EXPECT_EQ(Reply(AeWebSOCKSMethodSelection, {0, 0x5b}), AeEOK);
    EXPECT_EQ(m_tunnel.iVersion, 4) << "a version-4 server answered the greeting";
    EXPECT_EQ(Reply(AeWebSOCKSConnectRequest, {0, 0x5a, 0, 0, 0, 0, 0, 0}), AeEOK);
    EXPECT_EQ(Reply(AeWebSOCKSConnectRequest, {0, 0x5b, 0, 0, 0, 0, 0, 0}), AeESocksGeneral);
    EXPECT_EQ(Reply(AeWebSOCKSConnectRequest, {0, 0x5c, 0, 0, 0, 0, 0, 0}), AeESocksAuthFailed);
}

TEST_F(SOCKSStepTest, OutOfMemory) {
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeWebSOCKSStepNew(&m_tunnel, AeWebSOCKSMethodSelection), nullptr);
    AeWebSOCKSStep* p = AeWebSOCKSStepNew(&m_tunnel, AeWebSOCKSMethodSelection);
    ASSERT_NE(p, nullptr);
    AeSetAllocFailure(1, 0);
    EXPECT_EQ(AeWebSOCKSStepEncode(p), AeEMemory);
    AeSetAllocFailure(0, 0);
    AeWebSOCKSStepDestroy(p);
    EXPECT_EQ(AeWebSOCKSStepNew(&m_tunnel, 9), nullptr) << "no such kind";
}

}  // namespace

namespace {

std::vector<std::string> g_trace;
void Trace(int32_t, uint32_t, const char* format, va_list args) {
    char text[256];
    vsnprintf(text, sizeof(text), format, args);
    g_trace.push_back(text);
}

TEST_F(SOCKSStepTest, StateChangesAreTracedAndTheTunnelStandsAfterTheConnectReply) {
    g_trace.clear();  // this run's lines only, however often the test runs
    AeSetLogHandler(Trace);
    AeLogLevel = AeLogTrace;
    AeWebSOCKSTunnel tunnel;
    ASSERT_EQ(AeWebSOCKSTunnelInit(&tunnel, "10.0.0.1", htons(443)), AeEOK);
    AeWebSOCKSTunnelSetState(&tunnel, AeWebSOCKSConnecting);
    ASSERT_EQ(AeWebSOCKSTunnelBegin(&tunnel), AeEOK);
    ASSERT_NE(tunnel.pCurrentStep, nullptr);
    EXPECT_EQ(tunnel.pCurrentStep->iKind, AeWebSOCKSMethodSelection);
    struct {
        Bytes reply;
        int next;
        int32_t kindAfter;
    } legs[] = {
        {{5, 0}, AeWebSOCKSNextSend, AeWebSOCKSConnectRequest},
        {{5, 0, 0, 1, 10, 0, 0, 9, 0, 80}, AeWebSOCKSNextEstablished, 0},
    };
    for (const auto& leg : legs) {
        ASSERT_EQ(AeWebSOCKSTunnelAwaitReply(&tunnel), AeEOK);
        memcpy(tunnel.pCurrentStep->pBuffer, leg.reply.data(), leg.reply.size());
        int next = 0;
        ASSERT_EQ(AeWebSOCKSTunnelOnReply(&tunnel, &next), AeEOK);
        EXPECT_EQ(next, leg.next);
        EXPECT_EQ(tunnel.pCurrentStep ? tunnel.pCurrentStep->iKind : 0, leg.kindAfter);
    }
    EXPECT_EQ(tunnel.iState, AeWebSOCKSEstablished);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"SOCKS [closed] -> [connecting]",
                                                 "SOCKS [connecting] -> [negotiating]",
                                                 "SOCKS [negotiating] -> [established]"}));
    EXPECT_EQ(AeWebSOCKSTunnelOnReply(&tunnel, nullptr), AeEInternal) << "no step in flight";
    AeWebSOCKSTunnelFinalize(&tunnel);
}

}  // namespace
