// The SOCKS messages the agent frames, spoken with dante: greeting, user name and password,
// CONNECT, and dante's rule-driven refusals read back into the agent's codes. A blocking
// client in the test carries the bytes; the tunnel then carries an HTTP exchange.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/net/AeWeb.h"
#include "agent/net/AeWebSOCKS.h"
#include "agent/net/AeWebSOCKSMessage.h"
#include "tests/support/dm_server.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"
#include "tests/support/socket_util.h"

namespace {

using support::Wire;

bool Send(Wire& wire, const unsigned char* p, size_t n) {
    return wire.writeAll(std::string_view(reinterpret_cast<const char*>(p), n));
}
// Exactly n bytes, or fewer when the peer closed.
std::vector<unsigned char> Read(Wire& wire, size_t n) {
    std::string bytes;
    wire.readExact(n, bytes);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// One step: the request the agent frames, the reply read and judged. The code, or -1 when
// the proxy closed before a whole reply.
int Step(Wire& wire, int32_t kind, uint8_t version, const unsigned char* request,
         int32_t requestSize) {
    if (!Send(wire, request, static_cast<size_t>(requestSize)))
        return -1;
    int32_t size = AeWebSOCKSReplySize(kind, version);
    std::vector<unsigned char> bytes = Read(wire, static_cast<size_t>(size));
    if (static_cast<int32_t>(bytes.size()) != size)
        return -1;
    AeWebSOCKSReply reply;
    AeError rc = AeWebSOCKSReadReply(kind, version, bytes.data(), size, &reply);
    if (rc != AeEOK)
        return rc;
    int fallBack = 0;
    return AeWebSOCKSCheckReply(kind, version, &reply, &fallBack);
}

// Greeting, the user step when dante asks for it, and CONNECT to 127.0.0.1:port.
int Negotiate(Wire& wire, const char* user, const char* password, uint16_t port) {
    unsigned char out[600];
    AeWebSOCKSWriteMethodSelection(user != nullptr, out);
    if (!Send(wire, out, user ? 4 : 3))
        return -1;
    std::vector<unsigned char> bytes = Read(wire, 2);
    if (bytes.size() != 2)
        return -1;
    AeWebSOCKSReply reply;
    int fallBack = 0;
    AeWebSOCKSReadReply(AeWebSOCKSMethodSelection, 5, bytes.data(), 2, &reply);
    int rc = AeWebSOCKSCheckReply(AeWebSOCKSMethodSelection, 5, &reply, &fallBack);
    if (rc != AeEOK)
        return rc;
    if (reply.iCode == 0x02) {
        rc = AeWebSOCKSWriteAuthentication(user, password, out);
        if (rc != AeEOK)
            return rc;
        rc = Step(wire, AeWebSOCKSAuthentication, 5, out,
                  AeWebSOCKSRequestSize(AeWebSOCKSAuthentication, 5, user, password));
        if (rc != AeEOK)
            return rc;
    }
    AeWebSOCKSWriteConnect(5, htonl(INADDR_LOOPBACK), htons(port), nullptr, out);
    return Step(wire, AeWebSOCKSConnectRequest, 5, out, 10);
}

TEST(SOCKSPeer, DanteWithoutAuthenticationTunnelsAnHttpExchange) {
    support::DmServer dm;
    support::Dante dante;
    Wire wire(dante.port());
    ASSERT_TRUE(wire.connected());
    ASSERT_EQ(Negotiate(wire, nullptr, nullptr, dm.port()), AeEOK) << dante.log();
    ASSERT_TRUE(
        wire.writeAll("POST /eMessage HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n"));
    EXPECT_EQ(wire.readAll().rfind("HTTP/1.1 200", 0), 0u);
    ASSERT_TRUE(dm.waitForRequests(1));
    EXPECT_EQ(dm.request(0).target, "/eMessage");
}

TEST(SOCKSPeer, DanteWithUserAndPassword) {
    support::DmServer dm;
    support::Dante dante({.withUser = true});
    {
        Wire wire(dante.port());
        ASSERT_EQ(Negotiate(wire, dante.user().c_str(), dante.password().c_str(), dm.port()), AeEOK)
            << dante.log();
        ASSERT_TRUE(
            wire.writeAll("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(wire.readAll().rfind("HTTP/1.1 200", 0), 0u);
    }
    {
        Wire wire(dante.port());
        EXPECT_EQ(Negotiate(wire, dante.user().c_str(), "wrong", dm.port()), AeESocksAuthFailed);
    }
    {
        // Offering no user name leaves dante without an acceptable method.
        Wire wire(dante.port());
        EXPECT_EQ(Negotiate(wire, nullptr, nullptr, dm.port()), AeESocksGeneral);
    }
}

TEST(SOCKSPeer, DanteRefusalsMapOntoTheAgentsCodes) {
    support::DmServer dm;
    uint16_t closedPort = support::freeLoopbackPort();
    support::Dante dante({.blockedPorts = {dm.port()}});
    {
        Wire wire(dante.port());
        EXPECT_EQ(Negotiate(wire, nullptr, nullptr, dm.port()), AeESocksPerm) << dante.log();
    }
    {
        Wire wire(dante.port());
        EXPECT_EQ(Negotiate(wire, nullptr, nullptr, closedPort), AeESocksConnRefused)
            << dante.log();
    }
}

// The negotiation steps with their operation tables, driven as the connection drives them,
// reading the user name and password from the agent's SOCKS proxy settings.
AeError NegotiateTunnel(Wire& wire, uint16_t port) {
    AeWebSOCKSTunnel tunnel;
    AeError rc = AeWebSOCKSTunnelInit(&tunnel, "localhost", htons(port));
    if (rc == AeEOK)
        rc = AeWebSOCKSTunnelBegin(&tunnel);
    while (rc == AeEOK) {
        AeWebSOCKSStep* p = tunnel.pCurrentStep;
        if (!Send(wire, p->pBuffer, static_cast<size_t>(p->iBufferSize))) {
            rc = AeENetConnLost;
            break;
        }
        if ((rc = AeWebSOCKSTunnelAwaitReply(&tunnel)) != AeEOK)
            break;
        std::vector<unsigned char> reply = Read(wire, static_cast<size_t>(p->iBufferSize));
        if (reply.size() != static_cast<size_t>(p->iBufferSize)) {
            rc = AeENetConnLost;
            break;
        }
        memcpy(p->pBuffer, reply.data(), reply.size());
        int next = 0;
        rc = AeWebSOCKSTunnelOnReply(&tunnel, &next);
        if (rc == AeEOK && next != AeWebSOCKSNextSend)
            break;
    }
    AeWebSOCKSTunnelFinalize(&tunnel);
    return rc;
}

TEST(SOCKSPeer, DanteNegotiatedByTheStepsFromTheSettings) {
    ASSERT_EQ(AeInitialize(), AeEOK);
    support::DmServer dm;
    support::Dante dante({.withUser = true});
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", dante.port(), dante.user().c_str(),
                                 dante.password().c_str()),
              AeEOK);
    {
        Wire wire(dante.port());
        ASSERT_EQ(NegotiateTunnel(wire, dm.port()), AeEOK) << dante.log();
        ASSERT_TRUE(
            wire.writeAll("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
        EXPECT_EQ(wire.readAll().rfind("HTTP/1.1 200", 0), 0u);
    }
    ASSERT_EQ(AeWebSetSOCKSProxy("127.0.0.1", dante.port(), dante.user().c_str(), "wrong"), AeEOK);
    {
        Wire wire(dante.port());
        EXPECT_EQ(NegotiateTunnel(wire, dm.port()), AeESocksAuthFailed);
    }
    AeCleanup();
}

}  // namespace
