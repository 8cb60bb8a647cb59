// The transaction over real connections and the connection manager's loop, through real peers:
// squid as the HTTP proxy (forwarding, CONNECT with TLS end to end, proxy Basic, Digest and
// NTLM's legs) and nginx asking for server Basic.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/os/AeLog.h"
#include "tests/agent/AgentTest.h"
#include "tests/support/dm_server.h"
#include "tests/support/peers.h"
#include "tests/support/process.h"
#include "tests/support/soap_replies.h"
#include "tests/support/test_certs.h"

namespace {

const char kBody[] = "<?xml ?><x/>";

struct Outcome {
    int status = 0;  // of the completed response
    AeError error = 0;
    std::string body;
    int completions = 0;
};

Outcome& OutcomeOf(AeWebRequest* r) {
    return *static_cast<Outcome*>(r->pUserData);
}

class TransactionPeerTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override {
        Stop();
        for (auto* line : {"s3cret", "pw-alice", "pw-bob", "pw-carol", "pw-dave", "Ym9iOnB3LWJvYg"})
            for (const auto& l : agenttest::Log())
                EXPECT_EQ(l.text.find(line), std::string::npos) << l.text;
    }
    // A fresh agent (with an empty credential cache), every log line captured.
    void Start() {
        ASSERT_EQ(AeInitialize(), AeEOK);
        AeSetLogHandler(agenttest::CaptureLog);
        AeLogLevel = AeLogTrace;
        m_manager = AeWebConnectionManagerNew();
        ASSERT_NE(m_manager, nullptr);
    }
    void Stop() {
        AeWebConnectionManagerDestroy(m_manager);
        m_manager = nullptr;
        AeCleanup();
    }
    void Restart() {
        Stop();
        Start();
    }

    // Posts the body to the URL and runs the loop until the exchange ends (at most 20 s).
    Outcome Post(const std::string& url, bool persistent = false) {
        Outcome outcome;
        AeWebRequest* r = AeWebRequestNew();
        EXPECT_EQ(AeWebRequestSetURL(r, url.c_str()), 1);
        AeWebRequestSetMethod(r, "POST");
        r->bPersistent = persistent;
        r->pEntity = kBody;
        r->iEntitySize = sizeof(kBody) - 1;
        r->pUserData = &outcome;
        r->pOnEntity = [](AeWebRequest* q, int32_t, const char* p, int32_t n) {
            OutcomeOf(q).body.append(p, static_cast<size_t>(n));
            return 1;
        };
        r->pOnCompleted = [](AeWebRequest* q) {
            OutcomeOf(q).completions += 1;
            OutcomeOf(q).status = q->iResponseStatus;
        };
        r->pOnError = [](AeWebRequest* q, AeError e) { OutcomeOf(q).error = e; };
        EXPECT_EQ(AeWebConnectionManagerStart(m_manager, &r, 1), AeEOK);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        AeTime wait{0, 200000};
        while (AeWebConnectionManagerIsBusy(m_manager) && std::chrono::steady_clock::now() < until)
            EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, &wait), AeEOK);
        EXPECT_FALSE(AeWebConnectionManagerIsBusy(m_manager)) << "the exchange did not end";
        AeWebRequestDestroy(r);
        return outcome;
    }

    AeWebConnectionManager* m_manager = nullptr;
};

TEST_F(TransactionPeerTest, DirectHTTPS) {
    support::DmServer dm({.tls = true});
    support::TempDir dir;
    std::string ca = support::TestCerts::shared().writeCaFile(dir.path());
    ASSERT_EQ(AeWebSetSSL(1, 1, ca.c_str()), AeEOK);
    Outcome o = Post(dm.localhostUrl("/eMessage"));
    EXPECT_EQ(o.error, AeEOK);
    EXPECT_EQ(o.status, 200);
    ASSERT_TRUE(dm.waitForRequests(1));
    EXPECT_TRUE(dm.request(0).tls);
    EXPECT_EQ(dm.request(0).rawHead,
              "POST /eMessage HTTP/1.1\r\nHost: localhost\r\nContent-Type: "
              "application/octet-stream\r\nContent-Length: 12\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(dm.request(0).body, kBody);
}

// Persistent requests share one kept connection through nginx, chunked bodies included.
TEST_F(TransactionPeerTest, NginxKeepsTheConnectionForChunkedReplies) {
    support::DmServer dm;
    std::string bundle = support::soap::statusBundle(0);
    dm.setDefaultReply(support::Reply::ok(bundle).chunked(16));
    support::Nginx nginx({.upstreamPort = dm.port()});
    for (int i = 0; i < 2; ++i) {
        Outcome o = Post(nginx.url("/eMessage"), true);
        EXPECT_EQ(o.error, AeEOK);
        EXPECT_EQ(o.status, 200);
        EXPECT_EQ(o.body, bundle);
    }
    EXPECT_TRUE(nginx.waitForAccessLog("req=2")) << nginx.accessLog();
}

// A kept connection that the server closes on the next request: the request goes once more,
// on a new connection.
TEST_F(TransactionPeerTest, ResendWhenTheKeptConnectionWasClosed) {
    support::DmServer dm;
    dm.push(support::Reply::ok(support::soap::statusBundle(0)));
    dm.push(support::Reply::closeBeforeStatus());
    dm.push(support::Reply::ok(support::soap::statusBundle(0)));
    EXPECT_EQ(Post(dm.url("/eMessage"), true).status, 200);
    Outcome o = Post(dm.url("/eMessage"), true);
    EXPECT_EQ(o.error, AeEOK);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(dm.requestCount(), 3u);
    EXPECT_EQ(dm.connectionsAccepted(), 2);
}

TEST_F(TransactionPeerTest, SquidForwardsInAbsoluteForm) {
    support::DmServer dm;
    support::Squid squid;
    ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", squid.port(), nullptr, nullptr), AeEOK);
    Outcome o = Post(dm.url("/eMessage"));
    EXPECT_EQ(o.error, AeEOK);
    EXPECT_EQ(o.status, 200);
    EXPECT_NE(o.body.find("SoapResponseBundle"), std::string::npos) << o.body;
    ASSERT_TRUE(dm.waitForRequests(1));
    EXPECT_EQ(dm.request(0).body, kBody);
    std::string target = "http://127.0.0.1:" + std::to_string(dm.port()) + "/eMessage";
    EXPECT_TRUE(squid.waitForAccessLog("POST " + target)) << squid.accessLog();
}

TEST_F(TransactionPeerTest, SquidTunnelsTLSEndToEnd) {
    support::DmServer dm({.tls = true});
    support::Squid squid;
    support::TempDir dir;
    std::string ca = support::TestCerts::shared().writeCaFile(dir.path());
    ASSERT_EQ(AeWebSetSSL(1, 1, ca.c_str()), AeEOK);
    ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", squid.port(), nullptr, nullptr), AeEOK);
    Outcome o = Post(dm.localhostUrl("/eMessage"));
    EXPECT_EQ(o.error, AeEOK);
    EXPECT_EQ(o.status, 200);
    ASSERT_TRUE(dm.waitForRequests(1));
    support::HttpRequest got = dm.request(0);
    EXPECT_TRUE(got.tls);
    EXPECT_EQ(got.serverName, "localhost");
    EXPECT_EQ(got.target, "/eMessage") << "origin form inside the tunnel";
    EXPECT_EQ(got.body, kBody);
    EXPECT_TRUE(squid.waitForAccessLog("CONNECT localhost:" + std::to_string(dm.port())))
        << squid.accessLog();
}

// Proxy logins, each on a fresh agent: the right credentials pass, wrong ones end with 15.
TEST_F(TransactionPeerTest, SquidProxyLogins) {
    struct Case {
        const char* name;
        support::Squid::Auth auth;
        const char* user;
        const char* password;
        bool tls;  // through a CONNECT tunnel
        AeError error;
        const char* logged;  // in squid's access log with the 200
    };
    const Case cases[] = {
        {"Basic", support::Squid::Auth::Basic, "bob", "pw-bob", false, AeEOK, " bob "},
        {"Basic, CONNECT", support::Squid::Auth::Basic, "bob", "pw-bob", true, AeEOK, " bob "},
        {"Basic, wrong password", support::Squid::Auth::Basic, "bob", "s3cret", false,
         AeEWebAuthFailed, nullptr},
        {"Digest", support::Squid::Auth::Digest, "carol", "pw-carol", false, AeEOK, " carol "},
        {"Digest, CONNECT", support::Squid::Auth::Digest, "carol", "pw-carol", true, AeEOK,
         " carol "},
        // The fake helper accepts anyone once the negotiate and authenticate legs went over one
        // connection; it logs the first letter of each name it read, the backslash escaped
        // (see the authentication peer tests).
        {"NTLM", support::Squid::Auth::Ntlm, "CORP\\dave", "pw-dave", false, AeEOK, " C\\\\d "},
        {"NTLM, CONNECT", support::Squid::Auth::Ntlm, "CORP\\dave", "pw-dave", true, AeEOK,
         " C\\\\d "},
    };
    support::TempDir dir;
    std::string ca = support::TestCerts::shared().writeCaFile(dir.path());
    support::DmServer plain;
    support::DmServer secure({.tls = true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        support::Squid squid({.auth = c.auth, .users = {{"bob", "pw-bob"}, {"carol", "pw-carol"}}});
        ASSERT_EQ(AeWebSetSSL(1, 1, ca.c_str()), AeEOK);
        ASSERT_EQ(AeWebSetHTTPProxy("127.0.0.1", squid.port(), c.user, c.password), AeEOK);
        Outcome o = Post(c.tls ? secure.localhostUrl("/eMessage") : plain.url("/eMessage"));
        EXPECT_EQ(o.error, c.error) << squid.cacheLog();
        if (c.error == AeEOK) {
            EXPECT_EQ(o.status, 200);
            EXPECT_TRUE(squid.waitForAccessLog(c.logged)) << squid.accessLog();
        }
    }
}

TEST_F(TransactionPeerTest, NginxServerBasic) {
    support::DmServer dm;
    support::Nginx nginx({.upstreamPort = dm.port(), .users = {{"alice", "pw-alice"}}});
    std::string at = "@127.0.0.1:" + std::to_string(nginx.port()) + "/eMessage";
    Outcome right = Post("http://alice:pw-alice" + at);
    EXPECT_EQ(right.error, AeEOK);
    EXPECT_EQ(right.status, 200);
    ASSERT_TRUE(dm.waitForRequests(1));
    EXPECT_EQ(dm.request(0).body, kBody);

    Restart();
    Outcome wrong = Post("http://alice:s3cret" + at);
    EXPECT_EQ(wrong.error, AeEWebAuthFailed);
    EXPECT_EQ(wrong.completions, 0);
    EXPECT_EQ(dm.requestCount(), 1u) << "nothing passed nginx";
}

}  // namespace
