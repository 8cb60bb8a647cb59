// The SOCKS messages the agent frames, spoken with dante: greeting, user name and password,
// CONNECT, and dante's rule-driven refusals read back into the agent's codes. A blocking
// client in the test carries the bytes; the tunnel then carries an HTTP exchange.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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

namespace {

class Wire {
  public:
    explicit Wire(uint16_t port) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~Wire() { close(m_fd); }
    bool connected() const { return m_connected; }
    bool send(const unsigned char* p, size_t n) {
        return ::send(m_fd, p, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }
    bool send(const std::string& s) {
        return send(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    }
    // Exactly n bytes, or fewer when the peer closed.
    std::vector<unsigned char> read(size_t n) {
        std::vector<unsigned char> out;
        unsigned char c[512];
        while (out.size() < n) {
            ssize_t got = recv(m_fd, c, std::min(sizeof(c), n - out.size()), 0);
            if (got <= 0)
                break;
            out.insert(out.end(), c, c + got);
        }
        return out;
    }
    std::string readAll() {
        std::string s;
        char c[4096];
        ssize_t got;
        while ((got = recv(m_fd, c, sizeof(c), 0)) > 0)
            s.append(c, static_cast<size_t>(got));
        return s;
    }

  private:
    int m_fd = -1;
    bool m_connected = false;
};

// One step: the request the agent frames, the reply read and judged. The code, or -1 when
// the proxy closed before a whole reply.
int Step(Wire& wire, int32_t kind, uint8_t version, const unsigned char* request,
         int32_t requestSize) {
    if (!wire.send(request, static_cast<size_t>(requestSize)))
        return -1;
    int32_t size = AeWebSOCKSReplySize(kind, version);
    std::vector<unsigned char> bytes = wire.read(static_cast<size_t>(size));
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
    if (!wire.send(out, user ? 4 : 3))
        return -1;
    std::vector<unsigned char> bytes = wire.read(2);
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
        wire.send("POST /eMessage HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n"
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
        ASSERT_TRUE(wire.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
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
        if (!wire.send(p->pBuffer, static_cast<size_t>(p->iBufferSize))) {
            rc = AeENetConnLost;
            break;
        }
        if ((rc = AeWebSOCKSTunnelAwaitReply(&tunnel)) != AeEOK)
            break;
        std::vector<unsigned char> reply = wire.read(static_cast<size_t>(p->iBufferSize));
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
        ASSERT_TRUE(wire.send("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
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
