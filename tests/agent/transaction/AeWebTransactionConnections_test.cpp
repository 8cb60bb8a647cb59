// The CONNECT tunnel of a secure request through an HTTP proxy, after which the request goes in
// origin form inside TLS on the same connection.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWeb.h"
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

}  // namespace
