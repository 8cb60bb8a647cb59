// TLS on the connection against openssl s_server: the chain verified against the CA file,
// bad certificates refused with their codes, and the session resumed as the server sees it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnection.h"
#include "tests/agent/AgentTest.h"
#include "tests/agent/net/NetTest.h"
#include "tests/support/peers.h"

namespace {

using nettest::Drive;
using nettest::FakeHandler;
using support::CertKind;

class TLSPeerTest : public agenttest::AgentTest {
  protected:
    // One request to the server's status page at 127.0.0.1; the connection is closed after.
    void Exchange(const support::OpenSslServer& server, FakeHandler& f, int32_t level = 1) {
        ASSERT_EQ(AeWebSetSSL(level, 1, server.caFile().c_str()), AeEOK);
        AeWebConnection* c = AeWebConnectionNew();
        ASSERT_NE(c, nullptr);
        AeTime timeOut{30, 0};
        c->pOps->pSetTarget(c, "127.0.0.1", server.port(), "127.0.0.1", server.port(), &timeOut);
        f.host = "127.0.0.1";
        f.tls = true;
        f.request = "GET / HTTP/1.0\r\n\r\n";
        f.attach(c);
        Drive(c, f);
        c->pOps->pDestroy(c);
    }
};

TEST_F(TLSPeerTest, BadCertificatesAreRefused) {
    struct Case {
        CertKind cert;
        AeError expected;
    };
    for (Case k :
         {Case{CertKind::Expired, AeESSLCertInvalid}, Case{CertKind::SelfSigned, AeESSLCertInvalid},
          Case{CertKind::UnknownIssuer, AeESSLCertIssuerUnknown},
          Case{CertKind::WrongHost, AeESSLCertVerifyFailed}}) {
        support::OpenSslServer server({.cert = k.cert, .www = true});
        FakeHandler f;
        Exchange(server, f);
        EXPECT_EQ(f.error, k.expected) << support::certKindName(k.cert);
        EXPECT_EQ(f.received, "");
    }
}

// Security level 2 is "strong": TLS 1.2 with forward-secret AEAD suites, and TLS 1.3. A server
// restricted to one such suite is reached with it; one that offers only a suite without forward
// secrecy or without AEAD is not.
TEST_F(TLSPeerTest, LevelTwoReachesServersOfModernSuitesAndNoOthers) {
    struct Case {
        std::vector<std::string> serverArgs;
        std::string suite;  // what the server's page names; empty when refused
    } cases[] = {
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, "ECDHE-RSA-AES128-GCM-SHA256"},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES256-GCM-SHA384"}, "ECDHE-RSA-AES256-GCM-SHA384"},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, "ECDHE-RSA-CHACHA20-POLY1305"},
        {{"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, "TLS_AES_128_GCM_SHA256"},
        {{"-tls1_3", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"},
         "TLS_CHACHA20_POLY1305_SHA256"},
        {{"-tls1_2", "-cipher", "AES128-SHA"}, ""},            // no forward secrecy
        {{"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, ""},     // AEAD, but no forward secrecy
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, ""},  // forward secret, but CBC
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.serverArgs.back());
        support::OpenSslServer server({.www = true, .extraArgs = k.serverArgs});
        FakeHandler f;
        Exchange(server, f, 2);
        if (k.suite.empty()) {
            EXPECT_EQ(f.error, AeESSLHandshakeFailed);
            EXPECT_EQ(f.received, "");
        } else {
            EXPECT_EQ(f.errors, 0) << f.error;
            EXPECT_NE(f.received.find("Cipher is " + k.suite), std::string::npos) << f.received;
        }
    }
}

TEST_F(TLSPeerTest, TheSecondConnectionResumesTheSession) {
    for (bool tls12 : {true, false}) {
        support::OpenSslServer server({.www = true, .tls12Only = tls12});
        std::string pages[2];
        for (std::string& page : pages) {
            FakeHandler f;
            Exchange(server, f);
            EXPECT_EQ(f.errors, 0) << f.error;
            EXPECT_EQ(f.received.rfind("HTTP/1.0 200 ok", 0), 0u);
            page = f.received;
        }
        SCOPED_TRACE(tls12 ? "TLS 1.2" : "newest version");
        EXPECT_EQ(pages[0].find("Reused, "), std::string::npos);
        EXPECT_NE(pages[1].find("Reused, "), std::string::npos);
    }
}

}  // namespace
