// Helpers for the connection tests: a small handler that sends one request and reads the
// answer, and a loop that drives one connection on real readiness (the agent's clock stays
// the manual one).
#ifndef TESTS_AGENT_NET_NETTEST_H
#define TESTS_AGENT_NET_NETTEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/net/AeWebConnection.h"
#include "agent/os/AeOS.h"

namespace nettest {

// A connection's user: on connect it starts TLS when asked, sends `request` whole, then reads
// in pieces of at most `readSize` bytes until the response is complete (by its Content-Length)
// or the peer closes.
class FakeHandler {
  public:
    std::string host;  // what GetHost answers: the name the certificate must carry
    bool tls = false;
    std::string request;  // sent on connect
    int32_t readSize = 4096;
    bool stopAfterSend = false;   // done once the request is out (reads nothing)
    bool quietOnConnect = false;  // sends nothing: the connection then has nothing to watch

    AeWebConnection* connection = nullptr;
    std::string received;
    bool done = false;
    int connected = 0;
    int reused = -1;
    int disconnected = 0;
    int errors = 0;
    AeError error = AeEOK;

    FakeHandler() {
        m_shim.base.pOps = &kOps;
        m_shim.self = this;
    }
    FakeHandler(const FakeHandler&) = delete;
    FakeHandler& operator=(const FakeHandler&) = delete;

    AeWebHandler* handler() { return &m_shim.base; }
    // The handler in the shape the manager hands out connections for.
    struct AeWebTransaction* asTransaction() {
        return reinterpret_cast<struct AeWebTransaction*>(&m_shim);
    }
    void attach(AeWebConnection* c) {
        connection = c;
        c->pHandler = handler();
    }

    // The whole response is in: head, and the body of its Content-Length.
    bool responseComplete() const {
        size_t end = received.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        std::string head = received.substr(0, end);
        size_t at = head.find("Content-Length: ");
        if (at == std::string::npos)
            return false;
        size_t length = std::strtoul(head.c_str() + at + 16, nullptr, 10);
        return received.size() >= end + 4 + length;
    }
    std::string body() const {
        size_t end = received.find("\r\n\r\n");
        return end == std::string::npos ? "" : received.substr(end + 4);
    }

  private:
    struct Shim {
        AeWebHandler base;
        FakeHandler* self;
    };
    Shim m_shim{};
    std::vector<char> m_buffer;

    static FakeHandler* Self(AeWebHandler* h) { return reinterpret_cast<Shim*>(h)->self; }

    AeError receiveMore() {
        m_buffer.assign(static_cast<size_t>(readSize), 0);
        return connection->pOps->pReceive(connection, m_buffer.data(), readSize, 0);
    }

    static void Destroy(AeWebHandler*) {}
    static int IsDone(AeWebHandler* h) { return Self(h)->done ? 1 : 0; }
    static const char* GetHost(AeWebHandler* h) { return Self(h)->host.c_str(); }
    static AeError OnConnected(AeWebHandler* h, int reused) {
        FakeHandler* f = Self(h);
        f->connected++;
        f->reused = reused;
        if (f->quietOnConnect)
            return AeEOK;
        if (f->tls) {
            AeError rc = AeWebConnectionStartTLS(f->connection);
            if (rc != AeEOK)
                return rc;
        }
        return f->connection->pOps->pSend(f->connection, f->request.data(),
                                          static_cast<int32_t>(f->request.size()), 1);
    }
    static AeError OnDisconnected(AeWebHandler* h) {
        FakeHandler* f = Self(h);
        f->disconnected++;
        f->done = true;
        return AeEOK;
    }
    static AeError OnSent(AeWebHandler* h, int32_t) {
        FakeHandler* f = Self(h);
        if (f->stopAfterSend) {
            f->done = true;
            return AeEOK;
        }
        return f->receiveMore();
    }
    static AeError OnReceived(AeWebHandler* h, int32_t count) {
        FakeHandler* f = Self(h);
        f->received.append(f->m_buffer.data(), static_cast<size_t>(count));
        if (f->responseComplete()) {
            f->done = true;
            return AeEOK;
        }
        return f->receiveMore();
    }
    static AeError OnError(AeWebHandler* h, AeError error) {
        FakeHandler* f = Self(h);
        f->errors++;
        f->error = error;
        f->done = true;
        return AeEOK;
    }
    static int OnReadable(AeWebHandler*) { return 1; }
    static int OnWritable(AeWebHandler*) { return 1; }

    static constexpr AeWebHandlerOps kOps = {Destroy,        IsDone,     GetHost, OnConnected,
                                             OnDisconnected, OnReceived, OnSent,  OnError,
                                             OnReadable,     OnWritable};
};

// Connects and runs the connection's read and write steps on real readiness until the
// handler is done, the connection is closed, or `passes` short waits brought nothing more.
// Errors of the steps go to the handler's OnError, as the readiness loop would pass them.
inline void Drive(AeWebConnection* c, FakeHandler& f, int passes = 400) {
    AeError rc = c->pOps->pConnect(c);
    if (rc != AeEOK) {
        f.handler()->pOps->pOnError(f.handler(), rc);
        return;
    }
    for (int i = 0; i < passes && !f.done && !AeWebConnectionIsClosed(c); ++i) {
        AePollEntry e{c->iSocket, 0, 0};
        if (AeWebConnectionIsConnecting(c))
            e.iWanted = AePollWrite;
        else
            e.iWanted = (AeWebConnectionWantsRead(c) ? AePollRead : 0) |
                        (AeWebConnectionWantsWrite(c) ? AePollWrite : 0);
        AeTime wait{0, 25000};
        if (AePoll(&e, 1, &wait) <= 0)
            continue;
        AeTime now;
        AeGetCurrentTime(&now);
        AeError r = AeEOK;
        if (AeWebConnectionIsConnecting(c)) {
            r = c->pOps->pOnWritable(c, &now);
        } else {
            if (e.iReady & AePollRead)
                r = c->pOps->pOnReadable(c, &now);
            if (r == AeEOK && !AeWebConnectionIsClosed(c) && (e.iReady & AePollWrite))
                r = c->pOps->pOnWritable(c, &now);
        }
        if (r != AeEOK)
            f.handler()->pOps->pOnError(f.handler(), r);
    }
}

// A request the stand-in server answers.
inline std::string Request(const std::string& connection = "close") {
    return "POST /eMessage HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\nConnection: " +
           connection + "\r\n\r\nhello";
}

// Writes a megabyte at a time to a connection whose peer has closed until the write fails:
// the failure must be an error code, never SIGPIPE (which would end the test program).
inline void ExpectWritesToAClosedPeerFail(AeWebConnection* c) {
    std::string big(1 << 20, 'x');
    AeError rc = AeEOK;
    AeTime now{0, 0};
    for (int i = 0; i < 50 && rc == AeEOK && c->pOps->pIsEstablished(c); ++i) {
        ASSERT_EQ(c->pOps->pSend(c, big.data(), static_cast<int32_t>(big.size()), 1), AeEOK);
        AePollEntry e{c->iSocket, AePollWrite, 0};
        AeTime wait{0, 50000};
        AePoll(&e, 1, &wait);
        rc = c->pOps->pOnWritable(c, &now);
    }
    EXPECT_TRUE(rc == AeENetConnAborted || rc == AeENetConnReset) << rc;
}

}  // namespace nettest

#endif  // TESTS_AGENT_NET_NETTEST_H
