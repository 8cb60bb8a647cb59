// The transaction across its connections: the CONNECT tunnel of a secure request through an
// HTTP proxy, after which the request goes in origin form inside TLS on the same connection;
// and the legs of an NTLM handshake with the proxy, the last two on one kept connection.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWeb.h"
#include "agent/util/AeString.h"
#include "tests/agent/transaction/FakeConnection.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"

namespace {

using faketx::FakeConnection;
using faketx::SeenOf;
using faketx::TransactionTest;

const char* const kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST_F(TransactionTest, TunnelThroughAnHTTPProxyThenOriginFormInsideTLS) {
    support::TempDir dir;
    std::string ca = support::TestCerts::shared().writeCaFile(dir.path());
    ASSERT_EQ(AeWebSetSSL(1, 1, ca.c_str()), AeEOK);
    ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", 3128, nullptr, nullptr), AeEOK);
    AeWebRequest* r = Request("https://localhost:8443/eMessage");
    FakeConnection* f = m_manager.own(faketx::NewFake(
        {"HTTP/1.1 200 Connection established\r\nContent-Length: 7\r\n\r\n", kOk}, false, false));
    // TLS is put on a descriptor; the fake never moves bytes through it.
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    f->base.iSocket = fds[0];
    Run(r, f, 5);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(SeenOf(r).body, "ok");
    EXPECT_EQ(SeenOf(r).completions, 1);
    EXPECT_EQ(f->base.bTLS, 1);
    ASSERT_EQ(f->sends.size(), 3u);
    EXPECT_EQ(f->sends[0],
              "CONNECT localhost:8443 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(f->sends[1],
              "POST /eMessage HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
              "application/octet-stream\r\nContent-Length: 5\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(f->sends[2], "hello");
}

// The proxy's two NTLM answers: the first asks for NTLM, the second carries its challenge.
struct NTLMProxyAnswers {
    std::string ask, challenge;
};
NTLMProxyAnswers NTLMAnswers() {
    unsigned char message[32] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0, 2};
    message[20] = 0x02;
    message[21] = 0x02;
    memcpy(message + 24, "\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    char token[64];
    AeBase64Encode(message, sizeof(message), token);
    NTLMProxyAnswers a;
    a.ask =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\n"
        "Content-Length: 4\r\n\r\ndeny";
    a.challenge = "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM " +
                  std::string(token) + "\r\nContent-Length: 0\r\n\r\n";

    return a;
}

// Without credentials, then the negotiate message, then the authenticate message: while the
// handshake waits for its challenge the request carries no body and asks to keep the
// connection, and the authenticate message goes on the connection the challenge came on.
TEST_F(TransactionTest, NTLMWithTheProxyKeepsTheLastTwoLegsOnOneConnection) {
    // A challenge message: signature, type 2, no target name, flags (OEM, NTLM), challenge.
    const auto [ask, challenge] = NTLMAnswers();
    ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", 3128, "CORP\\dave", "pw"), AeEOK);
    AeWebRequest* r = Request("http://localhost/eMessage");
    FakeConnection* first = m_manager.own(faketx::NewFake({ask}, false, false));
    FakeConnection* second = m_manager.addOpen({challenge, kOk}, "127.0.0.1", 3128);
    second->destinationHost = "localhost";
    second->destinationPort = 80;
    AeWebTransaction* t = Run(r, first, 9);
    EXPECT_TRUE(AeWebTransactionIsDone(t));
    EXPECT_EQ(SeenOf(r).body, "ok");
    EXPECT_EQ(SeenOf(r).errors.size(), 0u);

    // The first answer asked for NTLM and the request did not ask to keep the connection.
    ASSERT_EQ(first->sends.size(), 2u);
    EXPECT_EQ(first->base.iState, AeWebConnectionClosed);
    ASSERT_EQ(second->sends.size(), 3u) << "negotiate head, authenticate head, body";
    const std::string& negotiate = second->sends[0];
    EXPECT_EQ(negotiate.rfind("POST http://localhost:80/eMessage HTTP/1.1\r\nHost: localhost\r\n"
                              "Proxy-Authorization: NTLM TlRMTVNTUAABAAAA",
                              0),
              0u)
        << negotiate;
    EXPECT_NE(negotiate.find("\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\n\r\n"),
              std::string::npos)
        << negotiate;
    EXPECT_EQ(negotiate.find("Connection: close"), std::string::npos);
    const std::string& authenticate = second->sends[1];
    EXPECT_NE(authenticate.find("\r\nProxy-Authorization: NTLM TlRMTVNTUAADAAAA"),
              std::string::npos)
        << authenticate;
    EXPECT_NE(authenticate.find("\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"),
              std::string::npos)
        << authenticate;
    EXPECT_EQ(second->sends[2], "hello");
}

// A success that answers the negotiate leg, which went without its body, is not the request's
// answer: the exchange fails, and nothing of the body reaches the caller as delivered.
TEST_F(TransactionTest, ASuccessToALegSentWithoutItsBodyIsAFailure) {
    const auto [ask, challenge] = NTLMAnswers();
    (void)challenge;
    ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", 3128, "CORP\\dave", "pw"), AeEOK);
    for (const char* success : {kOk, "HTTP/1.1 204 No Content\r\n\r\n"}) {
        SCOPED_TRACE(success);
        AeCleanup();
        ASSERT_EQ(AeInitialize(), AeEOK);
        ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", 3128, "CORP\\dave", "pw"), AeEOK);
        AeWebRequest* r = Request("http://localhost/eMessage");
        FakeConnection* first = m_manager.own(faketx::NewFake({ask}, false, false));
        FakeConnection* second = m_manager.addOpen({success}, "127.0.0.1", 3128);
        second->destinationHost = "localhost";
        second->destinationPort = 80;
        AeWebTransaction* t = Run(r, first, 9);
        EXPECT_TRUE(AeWebTransactionIsDone(t));
        EXPECT_EQ(SeenOf(r).completions, 0);
        EXPECT_EQ(SeenOf(r).errors, (std::vector<AeError>{AeEWebBadResponse}));
        ASSERT_EQ(second->sends.size(), 1u);
        EXPECT_NE(second->sends[0].find("Content-Length: 0\r\n"), std::string::npos);
    }
}

}  // namespace
