// The HTTP transaction driven by the fuzz targets over connections that carry no bytes: a
// connection takes every send at once and feeds the input, in pieces of a chosen size, to each
// receive, then closes. The exchange must end once, with a completion or an error (never both,
// never a hang), and the body handed on stays in order and within the body bound.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "agent/http/AeWebRequest.h"
#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWebConnection.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/util/AeList.h"

#include <openssl/ssl.h>

namespace fuzzing {

// A connection that takes every send at once and feeds the input to each receive.
struct Fake {
    AeWebConnection base;
    bool sendPending;
    int32_t sendLength;
    char* pReceive;
    int32_t receiveLength;
};

inline Fake* F(AeWebConnection* c) {
    return reinterpret_cast<Fake*>(c);
}

inline void Destroy(AeWebConnection*) {}
inline AeError SetTarget(AeWebConnection*, const char*, uint16_t, const char*, uint16_t,
                         const AeTime*) {
    return AeEOK;
}
inline AeError Connect(AeWebConnection* c) {
    AeWebConnectionSetState(c, AeWebConnectionConnected);
    return c->pHandler->pOps->pOnConnected(c->pHandler, 0);
}
inline AeError Disconnect(AeWebConnection* c) {
    AeWebConnectionSetState(c, AeWebConnectionClosed);
    F(c)->sendPending = false;
    F(c)->pReceive = nullptr;
    return AeEOK;
}
inline AeError Send(AeWebConnection* c, char*, int32_t length, int) {
    if (c->iState != AeWebConnectionConnected)
        return AeEInternal;
    F(c)->sendPending = true;
    F(c)->sendLength = length;
    return AeEOK;
}
inline AeError Receive(AeWebConnection* c, char* pData, int32_t length, int) {
    if (c->iState != AeWebConnectionConnected || length <= 0)
        abort();  // the transaction always offers free room on a live connection
    F(c)->pReceive = pData;
    F(c)->receiveLength = length;
    return AeEOK;
}
inline int IsMatching(AeWebConnection*, const char*, uint16_t, const char*, uint16_t) {
    return 1;
}
inline int IsEstablished(AeWebConnection* c) {
    return c->iState == AeWebConnectionConnected;
}
inline AeError OnEvent(AeWebConnection*, const AeTime*) {
    return AeEOK;
}

inline const AeWebConnectionOps kOps = {Destroy, SetTarget,  Connect,       Disconnect, Send,
                                        Receive, IsMatching, IsEstablished, OnEvent,    OnEvent};

struct Seen {
    int completions;
    int errors;
    int64_t delivered;
    int32_t status;
};

inline int OnData(AeWebRequest* r, int32_t offset, const char*, int32_t n) {
    Seen* s = static_cast<Seen*>(r->pUserData);
    if (offset != s->delivered || n <= 0)
        abort();
    s->delivered += n;
    return 1;
}
inline void OnCompleted(AeWebRequest* r) {
    static_cast<Seen*>(r->pUserData)->completions += 1;
    static_cast<Seen*>(r->pUserData)->status = r->iResponseStatus;
}
inline void OnError(AeWebRequest* r, AeError) {
    static_cast<Seen*>(r->pUserData)->errors += 1;
}

// Runs the request's exchange over fake connections (the first, then spares for a resend or
// a new leg), the server's bytes being `input`. `tunnelSocket` (or -1) is the descriptor TLS is
// put on when a tunnel opens; no byte passes through it. Aborts when an invariant breaks.
inline Seen RunExchange(AeWebRequest* r, const char* input, size_t length, size_t piece,
                        int tunnelSocket = -1) {
    Seen seen{0, 0, 0, 0};
    r->pUserData = &seen;
    r->pOnEntity = OnData;
    r->pOnCompleted = OnCompleted;
    r->pOnError = OnError;
    // Connections the transaction may use: the first, then spares for a resend.
    Fake fakes[4];
    memset(fakes, 0, sizeof(fakes));
    AeWebConnectionManager manager{AeListNew(AePointerCompare, nullptr),
                                   AeListNew(AePointerCompare, nullptr)};
    for (Fake& f : fakes) {
        f.base.pOps = &kOps;
        f.base.iSocket = tunnelSocket;
        if (&f != &fakes[0]) {
            AeWebConnectionSetState(&f.base, AeWebConnectionConnected);
            AeListAdd(manager.pConnections, &f);
        }
    }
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
    for (Fake& f : fakes) {  // TLS a tunnel put on a connection
        if (f.base.pSSL)
            SSL_free(f.base.pSSL);
    }
    AeListDestroy(manager.pConnections);
    AeListDestroy(manager.pTransactions);
    return seen;
}

}  // namespace fuzzing
