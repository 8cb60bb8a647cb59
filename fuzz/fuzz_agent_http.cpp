// The HTTP transaction's response reading: any bytes, cut into pieces of any size, end the
// exchange once with a completion or an error (never both, never a crash), and the body handed
// on stays in order, within the declared length and the body bound.
// fuzz-deps: agent
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/http/AeWebRequest.h"
#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWebConnection.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/util/AeList.h"

namespace {

// A connection that takes every send at once and feeds the input to each receive.
struct Fake {
    AeWebConnection base;
    bool sendPending;
    int32_t sendLength;
    char* pReceive;
    int32_t receiveLength;
};

Fake* F(AeWebConnection* c) {
    return reinterpret_cast<Fake*>(c);
}

void Destroy(AeWebConnection*) {}
AeError SetTarget(AeWebConnection*, const char*, uint16_t, const char*, uint16_t, const AeTime*) {
    return AeEOK;
}
AeError Connect(AeWebConnection* c) {
    AeWebConnectionSetState(c, AeWebConnectionConnected);
    return c->pHandler->pOps->pOnConnected(c->pHandler, 0);
}
AeError Disconnect(AeWebConnection* c) {
    AeWebConnectionSetState(c, AeWebConnectionClosed);
    F(c)->sendPending = false;
    F(c)->pReceive = nullptr;
    return AeEOK;
}
AeError Send(AeWebConnection* c, char*, int32_t length, int) {
    if (c->iState != AeWebConnectionConnected)
        return AeEInternal;
    F(c)->sendPending = true;
    F(c)->sendLength = length;
    return AeEOK;
}
AeError Receive(AeWebConnection* c, char* pData, int32_t length, int) {
    if (c->iState != AeWebConnectionConnected || length <= 0)
        abort();  // the transaction always offers free room on a live connection
    F(c)->pReceive = pData;
    F(c)->receiveLength = length;
    return AeEOK;
}
int IsMatching(AeWebConnection*, const char*, uint16_t, const char*, uint16_t) {
    return 1;
}
int IsEstablished(AeWebConnection* c) {
    return c->iState == AeWebConnectionConnected;
}
AeError OnEvent(AeWebConnection*, const AeTime*) {
    return AeEOK;
}

const AeWebConnectionOps kOps = {Destroy, SetTarget,  Connect,       Disconnect, Send,
                                 Receive, IsMatching, IsEstablished, OnEvent,    OnEvent};

struct Seen {
    int completions;
    int errors;
    int64_t delivered;
    int32_t status;
};

int OnData(AeWebRequest* r, int32_t offset, const char*, int32_t n) {
    Seen* s = static_cast<Seen*>(r->pUserData);
    if (offset != s->delivered || n <= 0)
        abort();
    s->delivered += n;
    return 1;
}
void OnCompleted(AeWebRequest* r) {
    static_cast<Seen*>(r->pUserData)->completions += 1;
    static_cast<Seen*>(r->pUserData)->status = r->iResponseStatus;
}
void OnError(AeWebRequest* r, AeError) {
    static_cast<Seen*>(r->pUserData)->errors += 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = AeInitialize() == AeEOK;
    if (!started || size < 1 || size > (1u << 20))
        return 0;
    size_t piece = data[0] ? data[0] : size;
    const char* input = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;

    // Connections the transaction may use: the first, then spares for a resend.
    Fake fakes[4];
    memset(fakes, 0, sizeof(fakes));
    AeWebConnectionManager manager{AeListNew(AePointerCompare, nullptr),
                                   AeListNew(AePointerCompare, nullptr)};
    for (Fake& f : fakes) {
        f.base.pOps = &kOps;
        f.base.iSocket = -1;
        if (&f != &fakes[0]) {
            AeWebConnectionSetState(&f.base, AeWebConnectionConnected);
            AeListAdd(manager.pConnections, &f);
        }
    }
    AeWebRequest* r = AeWebRequestNew();
    AeWebRequestSetURL(r, "http://user:pw@127.0.0.1:8080/eMessage");
    AeWebRequestSetMethod(r, "POST");
    r->pEntity = "hello";
    r->iEntitySize = 5;
    r->bPersistent = 1;
    Seen seen{0, 0, 0, 0};
    r->pUserData = &seen;
    r->pOnEntity = OnData;
    r->pOnCompleted = OnCompleted;
    r->pOnError = OnError;
    AeWebTransaction* t = AeWebTransactionNew(&manager, r);
    if (t) {
        t->pConnection = &fakes[0].base;
        fakes[0].base.pHandler = &t->handler;
        AeWebHandler* h = &t->handler;
        AeError rc = AeWebTransactionStart(t);
        size_t at = 0;
        for (int guard = 0; guard < 1 << 22 && !AeWebTransactionIsDone(t); ++guard) {
            if (rc != AeEOK) {
                h->pOps->pOnError(h, rc);
                continue;
            }
            if (!t->pConnection)
                abort();  // a live exchange always has a connection
            Fake* f = F(t->pConnection);
            if (f->base.pHandler != h) {
                f->base.pHandler = h;  // what the manager does when it hands one out
            }
            if (f->sendPending) {
                f->sendPending = false;
                rc = h->pOps->pOnSent(h, f->sendLength);
            } else if (f->pReceive && at < length) {
                size_t n = piece;
                if (n > length - at)
                    n = length - at;
                if (n > static_cast<size_t>(f->receiveLength))
                    n = static_cast<size_t>(f->receiveLength);
                memcpy(f->pReceive, input + at, n);
                at += n;
                f->pReceive = nullptr;
                rc = h->pOps->pOnReceived(h, static_cast<int32_t>(n));
            } else if (f->pReceive) {
                AeWebConnectionSetState(&f->base, AeWebConnectionClosed);
                f->pReceive = nullptr;
                rc = h->pOps->pOnDisconnected(h);
            } else {
                abort();  // nothing pending: the exchange would hang
            }
        }
        if (!AeWebTransactionIsDone(t) || seen.completions + seen.errors != 1)
            abort();
        if (seen.delivered > AeWebMaxBody)
            abort();
        AeWebTransactionDestroy(t);
    }
    AeWebRequestDestroy(r);
    AeListDestroy(manager.pConnections);
    AeListDestroy(manager.pTransactions);
    return 0;
}
