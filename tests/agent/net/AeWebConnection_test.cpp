// The plain connection against the stand-in server: the exchange on the wire, socket options,
// refused and unknown hosts, the DNS cache on the manual clock, and a peer's close.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnection.h"
#include "agent/os/AeLog.h"
#include "tests/agent/AgentTest.h"
#include "tests/agent/net/NetTest.h"
#include "tests/support/dm_server.h"
#include "tests/support/socket_util.h"

namespace {

using agenttest::Advance;
using nettest::Drive;
using nettest::FakeHandler;

// A host name that never resolves and is refused before any query leaves the machine: its
// first label is longer than a DNS label may be.
const std::string kUnresolvable = std::string(70, 'a') + ".test";

// Each test builds at most one connection into m_connection, and TearDown destroys whatever is
// left there. A test that destroys its own connection sets m_connection to nullptr, so that it is
// not destroyed a second time.
class ConnectionTest : public agenttest::AgentTest {
  protected:
    // The connection is destroyed before the base fixture's teardown runs.
    void TearDown() override {
        if (m_connection)
            m_connection->pOps->pDestroy(m_connection);
        AgentTest::TearDown();
    }
    // Targets the connection at host:port as both the next hop and the destination, so no proxy is
    // in the path. It then attaches f, so that the connection's callbacks reach the fake handler.
    AeWebConnection* Make(FakeHandler& f, const std::string& host, uint16_t port) {
        m_connection = AeWebConnectionNew();
        EXPECT_NE(m_connection, nullptr);
        // A 30-second time-out with no microseconds.
        AeTime timeOut{30, 0};
        EXPECT_EQ(m_connection->pOps->pSetTarget(m_connection, host.c_str(), port, host.c_str(),
                                                 port, &timeOut),
                  AeEOK);
        f.attach(m_connection);
        return m_connection;
    }
    AeWebConnection* m_connection = nullptr;
};

TEST_F(ConnectionTest, ExchangesBytesOverANonBlockingNoDelaySocket) {
    support::DmServer server;
    server.push(support::Reply::ok("<reply/>"));
    FakeHandler f;
    f.request = nettest::Request();
    AeWebConnection* c = Make(f, "127.0.0.1", server.port());
    Drive(c, f);

    EXPECT_EQ(f.errors, 0);
    EXPECT_EQ(f.connected, 1);
    // A new connection reports reused as 0; the handler starts it at -1, so 0 shows that the
    // callback ran.
    EXPECT_EQ(f.reused, 0);
    EXPECT_EQ(f.body(), "<reply/>");
    ASSERT_TRUE(server.waitForRequests(1));
    // The server received exactly the bytes the handler sent.
    EXPECT_EQ(server.request(0).raw, f.request);

    ASSERT_NE(c->iSocket, -1);
    EXPECT_NE(fcntl(c->iSocket, F_GETFL) & O_NONBLOCK, 0);
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(c->iSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_EQ(noDelay, 1);

    // Disconnect gives the socket back and marks the connection closed.
    EXPECT_EQ(c->pOps->pDisconnect(c), AeEOK);
    EXPECT_EQ(c->iSocket, -1);
    EXPECT_TRUE(AeWebConnectionIsClosed(c));
}

// The reply has no length and ends when the server closes. The handler sees one disconnect, and
// the body is everything that arrived before it.
TEST_F(ConnectionTest, APeerCloseEndsACloseDelimitedBody) {
    support::DmServer server;
    server.push(support::Reply::ok("until the close").closeDelimited());
    FakeHandler f;
    f.request = nettest::Request();
    AeWebConnection* c = Make(f, "127.0.0.1", server.port());
    Drive(c, f);
    EXPECT_EQ(f.errors, 0);
    EXPECT_EQ(f.disconnected, 1);
    EXPECT_EQ(f.body(), "until the close");
    EXPECT_TRUE(AeWebConnectionIsClosed(c));
}

TEST_F(ConnectionTest, ARefusedConnectGivesConnectionRefused) {
    uint16_t port = 0;
    // Fills port with the loopback port it bound. Closing the descriptor leaves a port where a
    // connect is refused.
    int fd = support::listenOnLoopback(port);
    close(fd);  // nothing listens there any more
    FakeHandler f;
    AeWebConnection* c = Make(f, "127.0.0.1", port);
    Drive(c, f);
    // A refused connect reaches the handler only through Drive, which passes step errors to
    // OnError.
    EXPECT_EQ(f.error, AeENetConnRefused);
    EXPECT_EQ(f.connected, 0);
    EXPECT_TRUE(AeWebConnectionIsClosed(c));
}

// Every change of state is one trace line "[old] -> [new]", and each line starts where the one
// before it ended: a state written past the setter would break the chain.
TEST_F(ConnectionTest, EveryStateChangeIsTracedInOneChain) {
    // Trace level is needed for the state-change lines to be logged at all.
    AeLogLevel = AeLogTrace;
    support::DmServer server;
    server.push(support::Reply::ok("<reply/>"));
    uint16_t refused = 0;
    close(support::listenOnLoopback(refused));
    struct Case {
        const char* name;
        uint16_t port;
        const char* last;  // the state the connection ends in
    } cases[] = {{"an exchange, then Disconnect", server.port(), "closed"},
                 {"a refused connect", refused, "closed"}};
    for (const Case& k : cases) {
        // Clears the log so that each case parses only its own lines.
        agenttest::Log().clear();
        FakeHandler f;
        f.request = nettest::Request();
        AeWebConnection* c = Make(f, "127.0.0.1", k.port);
        Drive(c, f);
        // Disconnect comes after Drive, so both cases end closed.
        c->pOps->pDisconnect(c);
        std::vector<std::pair<std::string, std::string>> changes;
        for (const auto& line : agenttest::Log()) {
            char from[16], to[16];
            // A line "... [a] -> [b]" yields the pair (a, b). Each state is at most 15 lowercase
            // letters, which fits the 16-byte buffers with their NUL. Lines of any other shape are
            // skipped.
            if (sscanf(line.text.c_str(), "Connection to 127.0.0.1 [%15[a-z]] -> [%15[a-z]]", from,
                       to) == 2)
                changes.push_back({from, to});
        }
        // A connection that leaves "closed" and comes back makes at least two changes.
        ASSERT_GE(changes.size(), 2u) << k.name;
        EXPECT_EQ(changes.front().first, "closed") << k.name;
        // Each change starts in the state where the previous change ended.
        for (size_t i = 1; i < changes.size(); ++i)
            EXPECT_EQ(changes[i].first, changes[i - 1].second) << k.name << ", change " << i;
        EXPECT_EQ(changes.back().second, k.last) << k.name;
        // The connection is destroyed inside the loop, because Make replaces m_connection on the
        // next case.
        c->pOps->pDestroy(c);
        m_connection = nullptr;
    }
}

// A name that cannot resolve fails in pConnect itself, and no socket is opened.
TEST_F(ConnectionTest, AnUnknownHostGivesUnknownHostWithoutASocket) {
    FakeHandler f;
    AeWebConnection* c = Make(f, kUnresolvable, 80);
    EXPECT_EQ(c->pOps->pConnect(c), AeENetUnknownHost);
    EXPECT_EQ(c->iSocket, -1);
    EXPECT_TRUE(AeWebConnectionIsClosed(c));
}

TEST_F(ConnectionTest, NamesAreServedFromTheDNSCacheForAnHour) {
    support::DmServer server;
    uint32_t loopback = htonl(INADDR_LOOPBACK);
    // Only the cache can map this name to loopback, so a successful connect proves that the cached
    // entry was used.
    AeWebDNSCacheAdd(kUnresolvable.c_str(), loopback);

    struct Case {
        int64_t advance;
        AeError connect;
    };
    // Seconds since the entry was stored: at most 3600 whole seconds it is served.
    for (Case k : {Case{0, AeEOK}, Case{3600, AeEOK}, Case{1, AeENetUnknownHost}}) {
        Advance(k.advance);
        FakeHandler f;
        // The handler sends nothing, so only the result of pConnect is measured.
        f.quietOnConnect = true;
        AeWebConnection* c = Make(f, kUnresolvable, server.port());
        EXPECT_EQ(c->pOps->pConnect(c), k.connect) << "after " << k.advance << " s more";
        c->pOps->pDestroy(c);
        m_connection = nullptr;
    }
}

TEST_F(ConnectionTest, ANameLookedUpIsCachedAndAnAddressIsNot) {
    support::DmServer server;
    for (const char* host : {"localhost", "127.0.0.1"}) {
        FakeHandler f;
        f.quietOnConnect = true;
        AeWebConnection* c = Make(f, host, server.port());
        EXPECT_EQ(c->pOps->pConnect(c), AeEOK);
        c->pOps->pDestroy(c);
        m_connection = nullptr;
    }
    uint32_t address = 0;
    // A name that was looked up is cached with its address in network order.
    EXPECT_EQ(AeWebDNSCacheLookup("localhost", &address), 1);
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    // A literal address is never stored in the cache.
    EXPECT_EQ(AeWebDNSCacheLookup("127.0.0.1", &address), 0);
}

// Before any connect, send and receive are refused with AeEInternal, and the connection is not
// established.
TEST_F(ConnectionTest, TransfersNeedAnEstablishedConnection) {
    FakeHandler f;
    AeWebConnection* c = Make(f, "127.0.0.1", 80);
    char buffer[8];
    EXPECT_EQ(c->pOps->pSend(c, buffer, 8, 1), AeEInternal);
    EXPECT_EQ(c->pOps->pReceive(c, buffer, 8, 0), AeEInternal);
    EXPECT_EQ(c->pOps->pIsEstablished(c), 0);
}

TEST_F(ConnectionTest, MatchesOnHostPortAndDestination) {
    FakeHandler f;
    AeWebConnection* c = Make(f, "proxy", 3128);
    AeTime timeOut{30, 0};
    // Retargets the same connection: the proxy stays the next hop, and server:443 becomes the
    // destination.
    c->pOps->pSetTarget(c, "proxy", 3128, "server", 443, &timeOut);
    struct Case {
        const char* host;
        uint16_t port;
        const char* destination;
        uint16_t destinationPort;
        int matching;
    };
    for (Case k : {Case{"proxy", 3128, "server", 443, 1}, Case{"Proxy", 3128, "server", 443, 0},
                   Case{"proxy", 3129, "server", 443, 0}, Case{"proxy", 3128, "other", 443, 0},
                   Case{"proxy", 3128, "server", 80, 0}}) {
        // Only an exact match of all four values matches. The host compare is case-sensitive, so
        // "Proxy" does not match "proxy".
        EXPECT_EQ(c->pOps->pIsMatching(c, k.host, k.port, k.destination, k.destinationPort),
                  k.matching)
            << k.host << ":" << k.port << " for " << k.destination << ":" << k.destinationPort;
    }
}

// A write to a peer that has gone gives an error, never SIGPIPE (which would end the test
// program).
TEST_F(ConnectionTest, AWriteToAClosedPeerIsAnErrorNotASignal) {
    support::DmServer server;
    server.push(support::Reply::closeBeforeStatus());
    FakeHandler f;
    f.request = nettest::Request("keep-alive");
    // The handler is done once the request is out, so the connection stays open on this side.
    f.stopAfterSend = true;
    AeWebConnection* c = Make(f, "127.0.0.1", server.port());
    Drive(c, f);
    ASSERT_EQ(f.errors, 0);
    // Waits until the server has closed its end before the writes start.
    ASSERT_TRUE(server.waitForClosedConnections(1));
    nettest::ExpectWritesToAClosedPeerFail(c);
}

}  // namespace
