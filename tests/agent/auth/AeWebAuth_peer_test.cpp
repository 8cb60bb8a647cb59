// The credentials the agent builds, answered by real peers: squid's proxy Basic, Digest and
// NTLM helpers and nginx's server Basic. A small blocking client in the test writes each
// request head and reads each response; the agent's authentication code decides the headers
// and follows the challenges exactly as the transaction does.
#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "agent/http/AeWebAuth.h"
#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"
#include "agent/util/AeBuffer.h"
#include "tests/agent/auth/AuthFixture.h"
#include "tests/support/dm_server.h"
#include "tests/support/peers.h"
#include "tests/support/socket_util.h"

namespace {

// The test's client: one blocking connection to 127.0.0.1 that reads each response head and
// its Content-Length body.
class Client {
  public:
    explicit Client(uint16_t port) : m_wire(port) {}
    bool connected() const { return m_wire.connected(); }
    bool send(const std::string& bytes) { return m_wire.writeAll(bytes); }
    // The status, with the headers in the list; 0 when the peer closed.
    int readResponse(AeList* pHeaders, bool* pClose) {
        AeWebHeaderListClear(pHeaders);
        size_t end;
        while ((end = m_in.find("\r\n\r\n")) == std::string::npos)
            if (m_wire.readSome(m_in) == 0)
                return 0;
        std::string head = m_in.substr(0, end + 2);
        m_in.erase(0, end + 4);
        int status = std::atoi(head.c_str() + head.find(' ') + 1);
        size_t length = 0;
        *pClose = head.rfind("HTTP/1.0", 0) == 0;
        for (size_t at = head.find("\r\n") + 2; at < head.size();) {
            size_t eol = head.find("\r\n", at);
            std::string line = head.substr(at, eol - at);
            at = eol + 2;
            size_t colon = line.find(':');
            std::string name = line.substr(0, colon);
            std::string value = line.substr(line.find_first_not_of(" \t", colon + 1));
            AeWebHeaderListAdd(pHeaders, name.c_str(), value.c_str());
            if (strcasecmp(name.c_str(), "Content-Length") == 0)
                length = std::stoul(value);
            if (strcasecmp(name.c_str(), "Connection") == 0 ||
                strcasecmp(name.c_str(), "Proxy-Connection") == 0)
                *pClose = strcasecmp(value.c_str(), "close") == 0;
        }
        if (m_in.size() < length && !m_wire.readExact(length - m_in.size(), m_in))
            return 0;
        m_in.erase(0, length);
        return status;
    }

  private:
    support::Wire m_wire;
    std::string m_in;
};

// squid writes its access log a moment after it answers: waits up to five seconds for a text.
bool LogShows(const support::Squid& squid, const std::string& text) {
    for (int i = 0; i < 100; ++i) {
        if (squid.accessLog().find(text) != std::string::npos)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

class AuthPeerTest : public authtest::AuthFixture {
  protected:
    // The request head as the transaction composes it: origin form, absolute form through the
    // proxy, or CONNECT; the credentials right after "Host".
    std::string Head(int bConnect, int bReused, bool bKeepAlive) {
        AeWebHeaderListClear(m_pHeaders);
        AeWebHeaderListAdd(m_pHeaders, "Host", m_pRequest->pHost);
        AeWebAuthWriteCredentials(m_pHeaders, m_pRequest, m_pProxy, bConnect, bReused, &m_pNTLM);
        AeWebHeaderListAdd(m_pHeaders, "Connection", bKeepAlive ? "Keep-Alive" : "close");
        if (m_pProxy)
            AeWebHeaderListAdd(m_pHeaders, "Proxy-Connection", "Keep-Alive");
        std::string port = std::to_string(m_pRequest->iPort);
        std::string line = bConnect   ? "CONNECT " + std::string(m_pRequest->pHost) + ":" + port
                           : m_pProxy ? std::string(m_pRequest->pMethod) + " http://" +
                                            m_pRequest->pHost + ":" + port + m_pRequest->pPath
                                      : std::string(m_pRequest->pMethod) + " " + m_pRequest->pPath;
        AeBuffer* pBuffer = AeBufferNew(nullptr, 0, 4096);
        AeWebHeaderListWrite(m_pHeaders, pBuffer);
        std::string head = line + " HTTP/1.1\r\n" +
                           std::string(pBuffer->pData, static_cast<size_t>(pBuffer->iWritePos)) +
                           "\r\n";
        AeBufferDestroy(pBuffer);
        return head;
    }

    // Sends the request until it gets a final answer, following 401 and 407 as the transaction
    // does: the status, or the agent error that ended it (negative). Counts the requests sent.
    int Run(uint16_t firstHop, int bConnect = 0) {
        auto pWire = std::make_unique<Client>(firstHop);
        bool bReused = false;
        int result = 0;
        for (m_sent = 0; m_sent < 6; ++m_sent) {
            if (!pWire->connected()) {
                result = -1;
                break;
            }
            bool bKeepAlive = m_pNTLM != nullptr || bConnect;
            EXPECT_TRUE(pWire->send(Head(bConnect, bReused, bKeepAlive)));
            bool bClose = false;
            int status = pWire->readResponse(m_pResponse, &bClose);
            m_lastHeadSent = Head(bConnect, 1, bKeepAlive);
            if (status != 401 && status != 407) {
                result = status;
                ++m_sent;
                break;
            }
            AeError rc = AeWebAuthOnChallenge(status, m_pRequest, m_pProxy, m_pResponse, &m_pNTLM);
            if (rc != AeEOK) {
                result = -rc;
                ++m_sent;
                break;
            }
            // The next leg of an NTLM handshake must use the same connection.
            bool bKeep = !bClose && m_pNTLM && m_pNTLM->pChallenge;
            if (!bKeep && !(m_pNTLM && !bClose)) {
                pWire = std::make_unique<Client>(firstHop);
                bReused = false;
            } else {
                bReused = true;
            }
        }
        return result;
    }

    int m_sent = 0;
    std::string m_lastHeadSent;
};

TEST_F(AuthPeerTest, SquidProxyBasic) {
    support::DmServer dm;
    support::Squid squid({.auth = support::Squid::Auth::Basic, .users = {{"bob", "pw-bob"}}});
    ASSERT_EQ(AeWebRequestSetURL(m_pRequest, dm.url("/eMessage").c_str()), 1);
    m_pProxy = AeWebProxyNew(AeWebProxyHTTP, "127.0.0.1", squid.port(), "bob", "pw-bob");
    EXPECT_EQ(Run(squid.port()), 200);
    EXPECT_EQ(m_sent, 2);
    ASSERT_TRUE(dm.waitForRequests(1));
    EXPECT_FALSE(dm.request(0).hasHeader("Proxy-Authorization")) << "the proxy consumes it";
    EXPECT_TRUE(LogShows(squid, " bob ")) << squid.accessLog();

    // A wrong password: answered once, refused again, 15.
    Restart();
    AeWebProxyDestroy(m_pProxy);
    m_pProxy = AeWebProxyNew(AeWebProxyHTTP, "127.0.0.1", squid.port(), "bob", "wrong");
    EXPECT_EQ(Run(squid.port()), -AeEWebAuthFailed);
    EXPECT_EQ(m_sent, 2);
}

TEST_F(AuthPeerTest, SquidProxyDigestForPlainRequestsAndTunnels) {
    support::DmServer dm;
    support::Squid squid({.auth = support::Squid::Auth::Digest, .users = {{"carol", "pw-carol"}}});
    ASSERT_EQ(AeWebRequestSetURL(m_pRequest, dm.url("/eMessage").c_str()), 1);
    m_pProxy = AeWebProxyNew(AeWebProxyHTTP, "127.0.0.1", squid.port(), "carol", "pw-carol");
    EXPECT_EQ(Run(squid.port()), 200) << squid.cacheLog();
    EXPECT_EQ(m_sent, 2);
    EXPECT_NE(m_lastHeadSent.find("Proxy-Authorization: Digest username=\"carol\""),
              std::string::npos);

    // The CONNECT of a secure request: uri "host:port", method CONNECT.
    Restart();
    support::DmServer tls({.tls = true});
    ASSERT_EQ(AeWebRequestSetURL(m_pRequest, tls.url("/eMessage").c_str()), 1);
    EXPECT_EQ(Run(squid.port(), /*bConnect=*/1), 200) << squid.cacheLog();
    EXPECT_EQ(m_sent, 2);
    std::string uri = "uri=\"127.0.0.1:" + std::to_string(tls.port()) + "\"";
    EXPECT_NE(m_lastHeadSent.find(uri), std::string::npos) << m_lastHeadSent;
}

TEST_F(AuthPeerTest, SquidProxyNtlmThreeLegsOnOneConnection) {
    support::DmServer dm;
    support::Squid squid({.auth = support::Squid::Auth::Ntlm});
    ASSERT_EQ(AeWebRequestSetURL(m_pRequest, dm.url("/eMessage").c_str()), 1);
    m_pProxy = AeWebProxyNew(AeWebProxyHTTP, "127.0.0.1", squid.port(), "CORP\\dave", "pw");
    EXPECT_EQ(Run(squid.port()), 200) << squid.cacheLog();
    EXPECT_EQ(m_sent, 3) << "without credentials, negotiate, authenticate";
    // squid's fake helper accepts any user, so the 200 proves the message framing. Its
    // challenge sets both the Unicode and the OEM flag: the agent then writes UTF-16 texts
    // (Unicode wins), which the helper reads as OEM, so it logs only each text's first
    // letter, taken from the right offset.
    ASSERT_NE(m_pNTLM, nullptr);
    EXPECT_EQ(m_pNTLM->iFlags & 3u, 3u);
    EXPECT_TRUE(LogShows(squid, "TCP_MISS/200")) << squid.accessLog();
    EXPECT_TRUE(LogShows(squid, " C\\\\d ")) << squid.accessLog();
}

TEST_F(AuthPeerTest, NginxServerBasicRightAndWrongPassword) {
    support::DmServer dm;
    support::Nginx nginx({.upstreamPort = dm.port(), .users = {{"alice", "pw-alice"}}});
    std::string url = nginx.url("/eMessage");
    url.insert(url.find("//") + 2, "alice:pw-alice@");
    ASSERT_EQ(AeWebRequestSetURL(m_pRequest, url.c_str()), 1);
    EXPECT_EQ(Run(nginx.port()), 200) << nginx.errorLog();
    EXPECT_EQ(m_sent, 2);

    Restart();
    url = nginx.url("/eMessage");
    url.insert(url.find("//") + 2, "alice:wrong@");
    ASSERT_EQ(AeWebRequestSetURL(m_pRequest, url.c_str()), 1);
    EXPECT_EQ(Run(nginx.port()), -AeEWebAuthFailed);
    EXPECT_EQ(m_sent, 2);
}

}  // namespace
