// The connection manager: the readiness loop's returns, the inactivity timeout and the overall
// deadline on the manual clock, reuse of free connections, the connection kind, and requests
// started and run to their end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnectionManager.h"
#include "tests/agent/AgentTest.h"
#include "tests/agent/net/NetTest.h"
#include "tests/support/dm_server.h"
#include "tests/support/process.h"
#include "tests/support/test_certs.h"

namespace {

using agenttest::Advance;
using nettest::FakeHandler;

const AeTime kShortWait{0, 20000};  // a real-time wait per pass; the agent's clock stands still

class ManagerTest : public agenttest::AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        m_manager = AeWebConnectionManagerNew();
        ASSERT_NE(m_manager, nullptr);
    }
    void TearDown() override {
        AeWebConnectionManagerDestroy(m_manager);
        AgentTest::TearDown();
    }
    // A connection for the fake handler to the server, connecting.
    AeWebConnection* Open(FakeHandler& f, uint16_t port, AeTime timeOut = AeTime{30, 0},
                          const char* destination = "127.0.0.1") {
        AeWebConnection* c = AeWebConnectionManagerGetConnection(
            m_manager, f.asTransaction(), "127.0.0.1", port, destination, port, &timeOut);
        EXPECT_NE(c, nullptr);
        f.connection = c;
        if (!c->pOps->pIsEstablished(c)) {
            EXPECT_EQ(c->pOps->pConnect(c), AeEOK);
        }
        return c;
    }
    // Passes with a short wait until the condition holds or the passes run out.
    template <typename Condition>
    bool PollUntil(Condition condition, int passes = 250) {
        for (int i = 0; i < passes && !condition(); ++i)
            EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, &kShortWait), AeEOK);
        return condition();
    }
    int32_t Connections() const { return m_manager->pConnections->iCount; }
    AeWebConnectionManager* m_manager = nullptr;
};

TEST_F(ManagerTest, APollWithoutConnectionsReturnsAtOnce) {
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, nullptr), AeEOK);
    EXPECT_EQ(AeWebConnectionManagerIsBusy(m_manager), 0);
}

// A connection that waits for nothing cannot make a pass without a wait block for ever: the
// pass waits at most until the nearest timeout, then returns.
TEST_F(ManagerTest, APassWithNothingToWatchReturns) {
    support::DmServer server;
    FakeHandler f;
    f.quietOnConnect = true;
    Open(f, server.port(), AeTime{0, 200000});
    ASSERT_TRUE(PollUntil([&] { return f.connected == 1; }));
    // Listed as a running exchange, so only "nothing to watch" can end the pass.
    ASSERT_NE(AeListAdd(m_manager->pTransactions, f.asTransaction()), nullptr);
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, nullptr), AeEOK);
    AeListRemove(m_manager->pTransactions, f.asTransaction());
    EXPECT_EQ(f.errors, 0);
    EXPECT_EQ(AeWebConnectionManagerIsBusy(m_manager), 1);
    Advance(1);
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, &kShortWait), AeEOK);
    EXPECT_EQ(f.error, AeENetTimeout);
}

TEST_F(ManagerTest, ASilentServerTimesOutAfterTheInactivityTimeout) {
    support::DmServer server;
    server.push(support::Reply::silence());
    FakeHandler f;
    f.request = nettest::Request();
    Open(f, server.port());
    ASSERT_TRUE(PollUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(AeWebConnectionManagerIsBusy(m_manager), 1);
    Advance(29, 999999);
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, &kShortWait), AeEOK);
    EXPECT_EQ(f.errors, 0);
    Advance(0, 1);
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, &kShortWait), AeEOK);
    EXPECT_EQ(f.error, AeENetTimeout);
    EXPECT_EQ(Connections(), 0);  // the closed connection is dropped
}

// A server that trickles its answer stays just inside the inactivity timeout each time, but
// the exchange ends at four timeouts after it began.
TEST_F(ManagerTest, ATrickleCannotOutlastTheDeadline) {
    support::DmServer server;
    server.push(support::Reply::ok(std::string(400, 't')).trickle(std::chrono::milliseconds(5)));
    FakeHandler f;
    f.request = nettest::Request();
    f.readSize = 1;
    Open(f, server.port());
    for (int round = 1; round <= 5; ++round) {
        Advance(29);  // 29, 58, 87, 116, 145 s after the start
        size_t before = f.received.size();
        PollUntil([&] { return f.received.size() > before || f.errors > 0; });
        if (round < 5) {
            ASSERT_EQ(f.errors, 0) << "round " << round;
        }
    }
    EXPECT_EQ(f.error, AeENetTimeout);
    EXPECT_FALSE(f.responseComplete());
    EXPECT_EQ(Connections(), 0);
}

TEST_F(ManagerTest, AFreeOpenConnectionIsReusedForTheSameTarget) {
    support::DmServer server;
    FakeHandler first;
    first.request = nettest::Request("keep-alive");
    AeWebConnection* c = Open(first, server.port());
    ASSERT_TRUE(PollUntil([&] { return first.done; }));
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, &kShortWait), AeEOK);
    EXPECT_EQ(c->pHandler, nullptr);  // free once its exchange is done
    EXPECT_EQ(AeWebConnectionManagerIsBusy(m_manager), 0);

    FakeHandler second;
    AeTime timeOut{30, 0};
    EXPECT_EQ(
        AeWebConnectionManagerGetConnection(m_manager, second.asTransaction(), "127.0.0.1",
                                            server.port(), "127.0.0.1", server.port(), &timeOut),
        c);
    FakeHandler other;  // another destination through the same host gets its own
    AeWebConnection* o =
        AeWebConnectionManagerGetConnection(m_manager, other.asTransaction(), "127.0.0.1",
                                            server.port(), "localhost", server.port(), &timeOut);
    EXPECT_NE(o, c);
    EXPECT_EQ(Connections(), 2);

    // A free connection is closed by its inactivity timeout, without a handler to tell.
    c->pHandler = nullptr;
    o->pHandler = nullptr;
    Advance(30);
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, &kShortWait), AeEOK);
    EXPECT_EQ(Connections(), 0);
    EXPECT_EQ(second.errors, 0);
}

// More connections than the loop keeps on its stack: each is watched and served.
TEST_F(ManagerTest, ManyConnectionsAreServedTogether) {
    support::DmServer server;
    std::vector<std::unique_ptr<FakeHandler>> handlers;
    for (int i = 0; i < 24; ++i) {
        handlers.emplace_back(new FakeHandler);
        handlers.back()->request = nettest::Request();
        Open(*handlers.back(), server.port());
    }
    auto allDone = [&] {
        for (const auto& f : handlers)
            if (!f->done)
                return false;
        return true;
    };
    ASSERT_TRUE(PollUntil(allDone));
    for (const auto& f : handlers) {
        EXPECT_EQ(f->errors, 0);
        EXPECT_TRUE(f->responseComplete());
    }
    EXPECT_EQ(server.requestCount(), 24u);
}

TEST_F(ManagerTest, TheSOCKSKindIsMadeOnlyWithAProxyAndATarget) {
    FakeHandler plain;
    AeTime timeOut{30, 0};
    AeWebConnection* p = AeWebConnectionManagerNewConnection(
        m_manager, plain.asTransaction(), "127.0.0.1", 80, "127.0.0.1", 80, &timeOut);
    ASSERT_NE(p, nullptr);
    g_webSettings.pSocksProxy = AeWebProxyNew(0, "127.0.0.1", 1080, nullptr, nullptr);
    FakeHandler socks;
    AeWebConnection* s = AeWebConnectionManagerNewConnection(
        m_manager, socks.asTransaction(), "127.0.0.1", 80, "127.0.0.1", 80, &timeOut);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->pOps, p->pOps);
    FakeHandler noPort;
    AeWebConnection* n = AeWebConnectionManagerNewConnection(
        m_manager, noPort.asTransaction(), "127.0.0.1", 0, "127.0.0.1", 80, &timeOut);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->pOps, p->pOps);
}

// Requests started by the manager and run by its loop to their end.
class ManagerRequestTest : public ManagerTest {
  protected:
    struct Outcome {
        AeError error = AeEOK;
        int errors = 0;
        int completed = 0;
        std::string body;
    };
    AeWebRequest* Post(const std::string& url) {
        AeWebRequest* r = AeWebRequestNew();
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(AeWebRequestSetURL(r, url.c_str()), 1);
        AeWebRequestSetMethod(r, "POST");
        r->pEntity = kBody;
        r->iEntitySize = 5;
        m_outcomes.emplace_back(new Outcome);
        r->pUserData = m_outcomes.back().get();
        r->pOnError = [](AeWebRequest* q, AeError e) {
            Outcome* o = static_cast<Outcome*>(q->pUserData);
            o->errors++;
            o->error = e;
        };
        r->pOnEntity = [](AeWebRequest* q, int32_t, const char* data, int32_t size) {
            static_cast<Outcome*>(q->pUserData)->body.append(data, static_cast<size_t>(size));
            return 1;
        };
        r->pOnCompleted = [](AeWebRequest* q) { static_cast<Outcome*>(q->pUserData)->completed++; };
        m_requests.push_back(r);
        return r;
    }
    Outcome& OutcomeOf(size_t i) { return *m_outcomes[i]; }
    void TearDown() override {
        ManagerTest::TearDown();
        for (AeWebRequest* r : m_requests)
            AeWebRequestDestroy(r);
    }
    static constexpr const char* kBody = "hello";
    std::vector<AeWebRequest*> m_requests;
    std::vector<std::unique_ptr<Outcome>> m_outcomes;
};

TEST_F(ManagerRequestTest, AFailedStartIsReportedAndTheNextRequestsStillRun) {
    support::DmServer server;
    server.push(support::Reply::ok("first"));
    AeWebRequest* requests[] = {Post("http://" + std::string(70, 'a') + ".test/eMessage"),
                                Post(server.url("/eMessage"))};
    EXPECT_EQ(AeWebConnectionManagerStart(m_manager, requests, 2), AeEOK);
    EXPECT_EQ(OutcomeOf(0).error, AeENetUnknownHost);
    EXPECT_EQ(OutcomeOf(0).errors, 1);
    EXPECT_EQ(Connections(), 1);  // the failed start leaves no connection behind
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, nullptr), AeEOK);
    EXPECT_EQ(OutcomeOf(1).errors, 0);
    EXPECT_EQ(OutcomeOf(1).completed, 1);
    EXPECT_EQ(OutcomeOf(1).body, "first");
    EXPECT_EQ(AeWebConnectionManagerIsBusy(m_manager), 0);
    EXPECT_EQ(m_manager->pTransactions->iCount, 0);
}

TEST_F(ManagerRequestTest, ARefusedConnectionReachesTheRequest) {
    uint16_t port;
    {
        support::DmServer gone;
        port = gone.port();
    }
    AeWebRequest* requests[] = {Post("http://127.0.0.1:" + std::to_string(port) + "/eMessage")};
    EXPECT_EQ(AeWebConnectionManagerStart(m_manager, requests, 1), AeEOK);
    EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, nullptr), AeEOK);
    EXPECT_EQ(OutcomeOf(0).error, AeENetConnRefused);
    EXPECT_EQ(OutcomeOf(0).errors, 1);
    EXPECT_EQ(Connections(), 0);
}

// Over HTTPS the next request to the server resumes the session of the one before, and a body
// that ends with the server's close completes even without close_notify.
TEST_F(ManagerRequestTest, HTTPSRequestsResumeAndCompleteAtTheClose) {
    support::TempDir dir("tavrix-manager-test");
    std::string caFile = support::TestCerts::shared().writeCaFile(dir.path());
    ASSERT_EQ(AeWebSetSSL(1, 1, caFile.c_str()), AeEOK);
    support::DmServer server({.tls = true});
    server.push(support::Reply::ok("first"));
    server.push(support::Reply::ok("closed").closeDelimited().noCloseNotify());
    for (size_t i = 0; i < 2; ++i) {
        AeWebRequest* requests[] = {Post(server.localhostUrl("/eMessage"))};
        EXPECT_EQ(AeWebConnectionManagerStart(m_manager, requests, 1), AeEOK);
        EXPECT_EQ(AeWebConnectionManagerPoll(m_manager, nullptr), AeEOK);
        EXPECT_EQ(OutcomeOf(i).errors, 0) << OutcomeOf(i).error;
        EXPECT_EQ(OutcomeOf(i).completed, 1);
    }
    EXPECT_EQ(OutcomeOf(0).body, "first");
    EXPECT_EQ(OutcomeOf(1).body, "closed");
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_TRUE(server.request(1).sessionResumed);
}

}  // namespace
