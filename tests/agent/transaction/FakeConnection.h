// A scripted connection kind for the transaction's tests: it records every Send and feeds each
// Receive from a script of server bytes, in pieces of a chosen size, then (optionally) closes.
// The script holds one reply per request head: a reply becomes readable once its head is sent.
// A driver plays the connection manager's loop: it completes the pending send, then the
// pending receive, and hands every nonzero result to the transaction's OnError.
#ifndef TESTS_AGENT_TRANSACTION_FAKECONNECTION_H
#define TESTS_AGENT_TRANSACTION_FAKECONNECTION_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWebConnection.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/util/AeList.h"
#include "tests/agent/AgentTest.h"

namespace faketx {

struct FakeConnection {
    AeWebConnection base;              // first: the connection as the agent sees it
    std::vector<std::string> replies;  // one per request head, in order
    size_t released = 0;               // replies whose head was sent
    std::string input;                 // what the server has sent so far
    size_t replied = 0;                // of which the transaction has received this much
    bool closeAtEnd = true;            // the server closes once the reply is sent
    std::vector<std::string> sends;
    bool sendPending = false;
    char* pReceive = nullptr;
    int32_t receiveLength = 0;
    int connects = 0;
    int disconnects = 0;
    std::string host, destinationHost;
    uint16_t port = 0, destinationPort = 0;

    std::string sent() const {
        std::string all;
        for (const auto& s : sends)
            all += s;
        return all;
    }
};

inline FakeConnection* Fake(AeWebConnection* c) {
    return reinterpret_cast<FakeConnection*>(c);
}

inline void FakeDestroy(AeWebConnection* c) {
    if (c->pSSL)
        SSL_free(c->pSSL);
    delete Fake(c);
}
inline AeError FakeSetTarget(AeWebConnection* c, const char* host, uint16_t port,
                             const char* destinationHost, uint16_t destinationPort, const AeTime*) {
    Fake(c)->host = host ? host : "";
    Fake(c)->port = port;
    Fake(c)->destinationHost = destinationHost ? destinationHost : "";
    Fake(c)->destinationPort = destinationPort;
    return AeEOK;
}
inline AeError FakeConnect(AeWebConnection* c) {
    Fake(c)->connects += 1;
    AeWebConnectionSetState(c, AeWebConnectionConnected);
    return c->pHandler->pOps->pOnConnected(c->pHandler, 0);
}
inline AeError FakeDisconnect(AeWebConnection* c) {
    FakeConnection* f = Fake(c);
    if (c->iState != AeWebConnectionClosed)
        f->disconnects += 1;
    AeWebConnectionSetState(c, AeWebConnectionClosed);
    f->sendPending = false;
    f->pReceive = nullptr;
    return AeEOK;
}
inline AeError FakeSend(AeWebConnection* c, char* pData, int32_t length, int bWhole) {
    if (c->iState != AeWebConnectionConnected || !bWhole)
        return AeEInternal;
    Fake(c)->sends.emplace_back(pData, static_cast<size_t>(length));
    Fake(c)->sendPending = true;
    return AeEOK;
}
inline AeError FakeReceive(AeWebConnection* c, char* pData, int32_t length, int bWhole) {
    if (c->iState != AeWebConnectionConnected || bWhole || length <= 0)
        return AeEInternal;
    Fake(c)->pReceive = pData;
    Fake(c)->receiveLength = length;
    return AeEOK;
}
inline int FakeIsMatching(AeWebConnection* c, const char* host, uint16_t port,
                          const char* destinationHost, uint16_t destinationPort) {
    FakeConnection* f = Fake(c);
    return f->host == host && f->port == port && f->destinationHost == destinationHost &&
           f->destinationPort == destinationPort;
}
inline int FakeIsEstablished(AeWebConnection* c) {
    return c->iState == AeWebConnectionConnected;
}
inline AeError FakeOnEvent(AeWebConnection*, const AeTime*) {
    return AeEOK;
}

inline const AeWebConnectionOps kFakeOps = {
    FakeDestroy, FakeSetTarget,  FakeConnect,       FakeDisconnect, FakeSend,
    FakeReceive, FakeIsMatching, FakeIsEstablished, FakeOnEvent,    FakeOnEvent,
};

// A fake in the given state; `open` makes it an established connection (as a kept one is).
inline FakeConnection* NewFake(std::vector<std::string> replies, bool open = false,
                               bool closeAtEnd = true) {
    FakeConnection* f = new FakeConnection();
    memset(&f->base, 0, sizeof(f->base));
    f->base.pOps = &kFakeOps;
    f->base.iSocket = -1;
    AeWebConnectionSetState(&f->base, open ? AeWebConnectionConnected : AeWebConnectionClosed);
    f->replies = std::move(replies);
    f->closeAtEnd = closeAtEnd;
    return f;
}

// Plays the manager's loop over whatever connection the transaction uses, feeding at most
// `piece` bytes per receive. Stops when the transaction is done or nothing can happen.
inline void Drive(AeWebTransaction* t, size_t piece) {
    AeWebHandler* h = &t->handler;
    for (int guard = 0; guard < 1000000 && !AeWebTransactionIsDone(t); ++guard) {
        if (!t->pConnection)
            return;
        FakeConnection* f = Fake(t->pConnection);
        AeError rc = AeEOK;
        if (f->sendPending) {
            f->sendPending = false;
            const std::string& last = f->sends.back();
            bool head = last.size() >= 4 && last.compare(last.size() - 4, 4, "\r\n\r\n") == 0;
            if (head && f->released < f->replies.size())
                f->input += f->replies[f->released++];
            rc = h->pOps->pOnSent(h, static_cast<int32_t>(f->sends.back().size()));
        } else if (f->pReceive && f->replied < f->input.size()) {
            size_t n = std::min(
                {piece, f->input.size() - f->replied, static_cast<size_t>(f->receiveLength)});
            memcpy(f->pReceive, f->input.data() + f->replied, n);
            f->replied += n;
            f->pReceive = nullptr;
            rc = h->pOps->pOnReceived(h, static_cast<int32_t>(n));
        } else if (f->pReceive && f->closeAtEnd && f->released == f->replies.size()) {
            AeWebConnectionSetState(&f->base, AeWebConnectionClosed);
            f->pReceive = nullptr;
            rc = h->pOps->pOnDisconnected(h);
        } else {
            return;
        }
        if (rc != AeEOK)
            h->pOps->pOnError(h, rc);
    }
}

// A manager of the real kind whose connection list holds the test's fakes.
struct FakeManager {
    AeWebConnectionManager manager{AeListNew(AePointerCompare, nullptr),
                                   AeListNew(AePointerCompare, nullptr)};
    std::vector<FakeConnection*> owned;
    ~FakeManager() {
        for (auto* f : owned)
            FakeDestroy(&f->base);
        AeListDestroy(manager.pConnections);
        AeListDestroy(manager.pTransactions);
    }
    // A free, established connection the manager can hand out for (host, port).
    FakeConnection* addOpen(std::vector<std::string> replies, const char* host, uint16_t port) {
        FakeConnection* f = NewFake(std::move(replies), true);
        f->host = f->destinationHost = host;
        f->port = f->destinationPort = port;
        owned.push_back(f);
        AeListAdd(manager.pConnections, f);
        return f;
    }
    FakeConnection* own(FakeConnection* f) {
        owned.push_back(f);
        return f;
    }
};

// What the request's callbacks saw.
struct Seen {
    std::vector<int> statuses;
    std::string body;
    int pieces = 0;
    int completions = 0;
    std::vector<AeError> errors;
    int refuseStatus = 0;  // the status callback answers 0 for this status
};

inline Seen& SeenOf(AeWebRequest* r) {
    return *static_cast<Seen*>(r->pUserData);
}
inline int OnStatus(AeWebRequest* r, int32_t status) {
    SeenOf(r).statuses.push_back(status);
    return status == SeenOf(r).refuseStatus ? 0 : 1;
}
inline int OnData(AeWebRequest* r, int32_t offset, const char* p, int32_t n) {
    EXPECT_EQ(offset, static_cast<int32_t>(SeenOf(r).body.size()));
    SeenOf(r).body.append(p, static_cast<size_t>(n));
    SeenOf(r).pieces += 1;
    return 1;
}
inline void OnCompleted(AeWebRequest* r) {
    SeenOf(r).completions += 1;
}
inline void OnError(AeWebRequest* r, AeError e) {
    SeenOf(r).errors.push_back(e);
}

// Runs transactions of requests whose callbacks record what they see.
class TransactionTest : public agenttest::AgentTest {
  protected:
    void TearDown() override {
        for (auto* t : m_transactions)
            AeWebTransactionDestroy(t);
        for (auto* r : m_requests)
            AeWebRequestDestroy(r);
        agenttest::AgentTest::TearDown();
    }

    AeWebRequest* Request(const char* url = "http://127.0.0.1:8080/eMessage",
                          const char* body = "hello") {
        AeWebRequest* r = AeWebRequestNew();
        EXPECT_TRUE(AeWebRequestSetURL(r, url));
        AeWebRequestSetMethod(r, "POST");
        r->pEntity = body;
        r->iEntitySize = body ? static_cast<int32_t>(strlen(body)) : 0;
        m_seen.push_back(std::make_unique<Seen>());
        r->pUserData = m_seen.back().get();
        r->pOnResponse = OnStatus;
        r->pOnEntity = OnData;
        r->pOnCompleted = OnCompleted;
        r->pOnError = OnError;
        m_requests.push_back(r);
        return r;
    }

    // A transaction on a fresh fake connection (or the given one), started and driven.
    AeWebTransaction* Run(AeWebRequest* r, FakeConnection* f, size_t piece = 1 << 20) {
        AeWebTransaction* t = AeWebTransactionNew(&m_manager.manager, r);
        m_transactions.push_back(t);
        t->pConnection = &f->base;
        f->base.pHandler = &t->handler;
        AeError rc = AeWebTransactionStart(t);
        if (rc != AeEOK)
            t->handler.pOps->pOnError(&t->handler, rc);
        faketx::Drive(t, piece);
        return t;
    }

    faketx::FakeManager m_manager;
    std::vector<std::unique_ptr<Seen>> m_seen;
    std::vector<AeWebRequest*> m_requests;
    std::vector<AeWebTransaction*> m_transactions;
};

}  // namespace faketx

#endif  // TESTS_AGENT_TRANSACTION_FAKECONNECTION_H
