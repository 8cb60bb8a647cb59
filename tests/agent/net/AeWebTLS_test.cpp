// TLS on the connection against the stand-in server over HTTPS: the server's certificate and
// name, the minimum version and strength, session resumption, the peer's close without
// close_notify, and decrypted bytes the library holds before the next readiness event.
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <string>

#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnection.h"
#include "tests/agent/AgentTest.h"
#include "tests/agent/net/NetTest.h"
#include "tests/support/dm_server.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"

namespace {

using nettest::Drive;
using nettest::FakeHandler;
using support::CertKind;

class TLSTest : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        m_caFile = support::TestCerts::shared().writeCaFile(m_dir.path());
    }
    // One request over TLS to the server as `host`; the connection is closed afterwards.
    void Exchange(support::DmServer& server, const std::string& host, FakeHandler& f,
                  int level = 1) {
        ASSERT_EQ(AeWebSetSSL(level, 1, m_caFile.c_str()), AeEOK);
        AeWebConnection* c = AeWebConnectionNew();
        ASSERT_NE(c, nullptr);
        AeTime timeOut{30, 0};
        c->pOps->pSetTarget(c, host.c_str(), server.port(), host.c_str(), server.port(), &timeOut);
        f.host = host;
        f.tls = true;
        if (f.request.empty())
            f.request = nettest::Request();
        f.attach(c);
        Drive(c, f);
        c->pOps->pDestroy(c);
    }
    support::TempDir m_dir{"tavrix-tls-test"};
    std::string m_caFile;
};

TEST_F(TLSTest, TheServerCertificateMustBeValidAndNameTheHost) {
    struct Case {
        CertKind cert;
        const char* host;
        AeError expected;
    };
    const Case cases[] = {
        {CertKind::Good, "localhost", AeEOK},
        {CertKind::Good, "127.0.0.1", AeEOK},  // an address checked against the IP entries
        {CertKind::SanOnly, "localhost", AeEOK},
        {CertKind::SanOnly, "127.0.0.1", AeEOK},
        {CertKind::CnOnly, "localhost", AeEOK},       // no subjectAltName: the common name
        {CertKind::CnUpperCase, "localhost", AeEOK},  // DNS names match in any case
        {CertKind::CnOnly, "127.0.0.1", AeESSLCertVerifyFailed},  // never the CN for an address
        {CertKind::WrongHost, "localhost", AeESSLCertVerifyFailed},
        {CertKind::NulInCn, "localhost", AeESSLCertVerifyFailed},
        {CertKind::Expired, "localhost", AeESSLCertInvalid},
        {CertKind::SelfSigned, "localhost", AeESSLCertInvalid},
        {CertKind::UnknownIssuer, "localhost", AeESSLCertIssuerUnknown},
    };
    for (const Case& k : cases) {
        support::DmServer server({.tls = true, .cert = k.cert});
        server.push(support::Reply::ok("<ok/>"));
        FakeHandler f;
        Exchange(server, k.host, f);
        SCOPED_TRACE(std::string(support::certKindName(k.cert)) + " as " + k.host);
        EXPECT_EQ(f.error, k.expected);
        if (k.expected == AeEOK) {
            EXPECT_EQ(f.body(), "<ok/>");
        } else {
            EXPECT_EQ(server.requestCount(), 0u);  // nothing went out
        }
    }
}

TEST_F(TLSTest, ANameIsSentAsServerNameAndAnAddressIsNot) {
    for (const char* host : {"localhost", "127.0.0.1"}) {
        support::DmServer server({.tls = true});
        FakeHandler f;
        Exchange(server, host, f);
        ASSERT_TRUE(server.waitForRequests(1));
        EXPECT_EQ(server.request(0).serverName, host == std::string("localhost") ? host : "");
    }
}

TEST_F(TLSTest, HandshakeFailuresAreToldApart) {
    struct Case {
        const char* what;
        support::DmServer::Options server;
        int level;
        AeError expected;
    };
    const Case cases[] = {
        // TLS 1.2 is the least the agent speaks.
        {"TLS 1.1 server",
         {.tls = true, .maxTlsVersion = TLS1_1_VERSION},
         1,
         AeESSLHandshakeFailed},
        // Level 2 takes only forward-secret AEAD suites in TLS 1.2.
        {"no common cipher",
         {.tls = true, .maxTlsVersion = TLS1_2_VERSION, .cipherList = "AES128-SHA"},
         2,
         AeESSLHandshakeFailed},
        {"a modern TLS 1.2 server at level 2",
         {.tls = true,
          .maxTlsVersion = TLS1_2_VERSION,
          .cipherList = "ECDHE-RSA-AES256-GCM-SHA384"},
         2,
         AeEOK},
        // 128 bits is below level 3's minimum, though the suite is in its list.
        {"weak cipher",
         {.tls = true, .maxTlsVersion = TLS1_2_VERSION, .cipherList = "AES128-SHA"},
         3,
         AeESSLWeakerCipher},
        {"the same at level 1",
         {.tls = true, .maxTlsVersion = TLS1_2_VERSION, .cipherList = "AES128-SHA"},
         1,
         AeEOK},
    };
    for (const Case& k : cases) {
        support::DmServer server(k.server);
        FakeHandler f;
        Exchange(server, "localhost", f, k.level);
        EXPECT_EQ(f.error, k.expected) << k.what;
        if (k.expected != AeEOK) {
            EXPECT_EQ(server.requestCount(), 0u) << k.what;
        }
    }
}

TEST_F(TLSTest, NoContextGivesAGeneralError) {
    support::DmServer server({.tls = true});
    ASSERT_EQ(AeWebSetSSL(0, 1, m_caFile.c_str()), AeEOK);
    AeWebConnection* c = AeWebConnectionNew();
    AeTime timeOut{30, 0};
    c->pOps->pSetTarget(c, "localhost", server.port(), "localhost", server.port(), &timeOut);
    FakeHandler f;
    f.tls = true;
    f.request = nettest::Request();
    f.attach(c);
    Drive(c, f);
    EXPECT_EQ(f.error, AeESSLGeneral);
    c->pOps->pDestroy(c);
}

// However the first connection ended (closed by the agent, or by the server with or without
// close_notify), the next one to the same destination resumes its session.
TEST_F(TLSTest, TheSessionIsResumedOnTheNextConnectionToTheSameDestination) {
    struct Case {
        const char* what;
        support::Reply first;
    };
    const Case cases[] = {
        {"agent closes", support::Reply::ok("<ok/>")},
        {"server closes", support::Reply::ok("<ok/>").closeDelimited()},
        {"server closes without close_notify",
         support::Reply::ok("<ok/>").closeDelimited().noCloseNotify()},
    };
    for (int maxVersion : {TLS1_2_VERSION, 0}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.what) + (maxVersion ? ", TLS 1.2" : ", newest version"));
            support::DmServer server({.tls = true, .maxTlsVersion = maxVersion});
            server.push(k.first);
            server.push(support::Reply::ok("<ok/>"));
            for (int i = 0; i < 2; ++i) {
                FakeHandler f;
                Exchange(server, "localhost", f);
                EXPECT_EQ(f.errors, 0);
                EXPECT_EQ(f.body(), "<ok/>");
            }
            ASSERT_TRUE(server.waitForRequests(2));
            EXPECT_FALSE(server.request(0).sessionResumed);
            EXPECT_TRUE(server.request(1).sessionResumed);
            SSL_SESSION* session = nullptr;
            EXPECT_EQ(AeWebSessionCacheLookup("localhost", server.port(), &session), 1);
            EXPECT_EQ(AeWebSessionCacheLookup("localhost", 1, &session), 0);
        }
    }
}

TEST_F(TLSTest, ACloseWithoutCloseNotifyEndsACloseDelimitedBody) {
    support::DmServer server({.tls = true});
    server.push(support::Reply::ok("to the end").closeDelimited().noCloseNotify());
    FakeHandler f;
    Exchange(server, "localhost", f);
    EXPECT_EQ(f.errors, 0);
    EXPECT_EQ(f.disconnected, 1);
    EXPECT_EQ(f.body(), "to the end");
}

// The whole response comes in one record, larger than each read: what the library has
// decrypted must reach the handler without waiting for the socket, which stays silent (the
// connection is kept alive).
TEST_F(TLSTest, DecryptedBytesAreHandedOnWithoutAnotherReadinessEvent) {
    support::DmServer server({.tls = true});
    std::string body(6000, 'b');
    server.push(support::Reply::ok(body));
    FakeHandler f;
    f.request = nettest::Request("keep-alive");
    f.readSize = 256;
    Exchange(server, "localhost", f);
    EXPECT_EQ(f.errors, 0);
    EXPECT_TRUE(f.responseComplete());
    EXPECT_EQ(f.body(), body);
}

TEST_F(TLSTest, AWriteToAClosedPeerIsAnErrorNotASignal) {
    ASSERT_EQ(AeWebSetSSL(1, 1, m_caFile.c_str()), AeEOK);
    support::DmServer server({.tls = true});
    server.push(support::Reply::closeBeforeStatus().noCloseNotify());
    AeWebConnection* c = AeWebConnectionNew();
    AeTime timeOut{30, 0};
    c->pOps->pSetTarget(c, "localhost", server.port(), "localhost", server.port(), &timeOut);
    FakeHandler f;
    f.host = "localhost";
    f.tls = true;
    f.request = nettest::Request("keep-alive");
    f.stopAfterSend = true;
    f.attach(c);
    Drive(c, f);
    ASSERT_EQ(f.errors, 0);
    ASSERT_TRUE(server.waitForClosedConnections(1));
    nettest::ExpectWritesToAClosedPeerFail(c);
    c->pOps->pDestroy(c);
}

}  // namespace
