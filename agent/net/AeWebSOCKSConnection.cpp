// The SOCKS connection kind. Its own target (where the TCP connection goes) is the SOCKS
// proxy; its destination is the server. The tunnel's negotiation runs from the connection's
// readiness events through the plain connection's transfers, and the handler hears nothing of
// it: the plain connection tells the handler only what this kind's IsEstablished allows, which
// is once the tunnel stands. From then on every operation is the plain connection's, so TLS,
// when the request is secure, runs inside the tunnel.
#include "agent/net/AeWebSOCKSConnection.h"

#include <arpa/inet.h>

#include <cstring>

#include "agent/net/AeWeb.h"
#include "agent/net/AeWebSOCKSMessage.h"
#include "agent/os/AeOS.h"

namespace {

AeWebSOCKSConnection* Cast(AeWebConnection* pConnection) {
    return reinterpret_cast<AeWebSOCKSConnection*>(pConnection);
}

// Frames the current step's request and sends it whole through the plain connection.
AeError SendCurrentStep(AeWebSOCKSConnection* p) {
    AeWebSOCKSStep* pStep = p->socks.pCurrentStep;
    if (!pStep || !pStep->pBuffer)
        return AeEInternal;
    p->bAwaitingReply = 0;
    return AeWebConnectionSend(&p->base, reinterpret_cast<char*>(pStep->pBuffer),
                               pStep->iBufferSize, 1);
}

// The TCP connection to the proxy is up: the first step goes out (the greeting in version 5,
// the connect request in version 4).
AeError BeginNegotiation(AeWebSOCKSConnection* p) {
    AeError rc = AeWebSOCKSTunnelBegin(&p->socks);
    if (rc != AeEOK)
        return rc;
    return SendCurrentStep(p);
}

void Destroy(AeWebConnection* pConnection) {
    AeWebSOCKSConnection* p = Cast(pConnection);
    AeWebConnectionFinalize(pConnection);
    AeWebSOCKSTunnelFinalize(&p->socks);
    AeFree(p);
}

AeError SetTarget(AeWebConnection* pConnection, const char* host, uint16_t port,
                  const char* destinationHost, uint16_t destinationPort, const AeTime* pTimeOut) {
    AeWebSOCKSConnection* p = Cast(pConnection);
    const AeWebProxy* pProxy = g_webSettings.pSocksProxy;
    if (!pProxy || !pProxy->pHost || !host)
        return AeEInternal;
    AeError rc = AeWebConnectionSetTarget(pConnection, pProxy->pHost, pProxy->iPort,
                                          destinationHost, destinationPort, pTimeOut);
    if (rc != AeEOK)
        return rc;
    AeWebSOCKSTunnelFinalize(&p->socks);
    return AeWebSOCKSTunnelInit(&p->socks, host, htons(port));
}

AeError Disconnect(AeWebConnection* pConnection) {
    AeWebSOCKSConnection* p = Cast(pConnection);
    AeWebConnectionDisconnect(pConnection);
    AeWebSOCKSTunnelSetState(&p->socks, AeWebSOCKSClosed);
    // A step in flight belongs to the closed TCP connection.
    AeWebSOCKSStepDestroy(p->socks.pCurrentStep);
    p->socks.pCurrentStep = nullptr;
    p->bAwaitingReply = 0;
    return AeEOK;
}

AeError Connect(AeWebConnection* pConnection) {
    AeWebSOCKSConnection* p = Cast(pConnection);
    // Credentials that the login step could not frame are refused before the proxy is even
    // contacted.
    const AeWebProxy* pProxy = g_webSettings.pSocksProxy;
    if (pProxy && AeWebSOCKSCheckCredentials(pProxy->pUser, pProxy->pPassword) != AeEOK)
        return AeESocksAuthFailed;
    AeError rc = AeWebConnectionConnect(pConnection);
    if (rc != AeEOK)
        return rc;
    AeWebSOCKSTunnelSetState(&p->socks, AeWebSOCKSConnecting);
    // A TCP connection established at once brings no writable event while nothing is
    // pending: the negotiation begins here.
    if (AeWebConnectionIsEstablished(pConnection))
        return BeginNegotiation(p);
    return AeEOK;
}

AeError Send(AeWebConnection* pConnection, char* pData, int32_t length, int bWhole) {
    if (Cast(pConnection)->socks.iState != AeWebSOCKSEstablished)
        return AeEInternal;
    return AeWebConnectionSend(pConnection, pData, length, bWhole);
}

AeError Receive(AeWebConnection* pConnection, char* pData, int32_t length, int bWhole) {
    if (Cast(pConnection)->socks.iState != AeWebSOCKSEstablished)
        return AeEInternal;
    return AeWebConnectionReceive(pConnection, pData, length, bWhole);
}

bool SameText(const char* a, const char* b) {
    return a && b && strcmp(a, b) == 0;
}

int IsMatching(AeWebConnection* pConnection, const char* host, uint16_t port,
               const char* destinationHost, uint16_t destinationPort) {
    AeWebSOCKSConnection* p = Cast(pConnection);
    return SameText(p->socks.pTunnelHost, host) && p->socks.iTunnelPort == htons(port) &&
           SameText(pConnection->pDestinationHost, destinationHost) &&
           pConnection->iDestinationPort == destinationPort;
}

int IsEstablished(AeWebConnection* pConnection) {
    return Cast(pConnection)->socks.iState == AeWebSOCKSEstablished;
}

AeError OnWritable(AeWebConnection* pConnection, const AeTime* pNow) {
    AeWebSOCKSConnection* p = Cast(pConnection);
    AeError rc = AeWebConnectionOnWritable(pConnection, pNow);
    if (rc != AeEOK)
        return rc;
    bool tcpUp = AeWebConnectionIsEstablished(pConnection);
    if (p->socks.iState == AeWebSOCKSConnecting && tcpUp)
        return BeginNegotiation(p);
    // The request went out whole: its reply is awaited, exactly its size.
    if (p->socks.iState == AeWebSOCKSNegotiating && tcpUp && p->socks.pCurrentStep &&
        !p->bAwaitingReply && pConnection->send.iMissing == 0 &&
        pConnection->receive.iMissing == 0) {
        rc = AeWebSOCKSTunnelAwaitReply(&p->socks);
        if (rc != AeEOK)
            return rc;
        AeWebSOCKSStep* pStep = p->socks.pCurrentStep;
        rc = AeWebConnectionReceive(pConnection, reinterpret_cast<char*>(pStep->pBuffer),
                                    pStep->iBufferSize, 1);
        if (rc == AeEOK)
            p->bAwaitingReply = 1;
        return rc;
    }
    return AeEOK;
}

AeError OnReadable(AeWebConnection* pConnection, const AeTime* pNow) {
    AeWebSOCKSConnection* p = Cast(pConnection);
    AeError rc = AeWebConnectionOnReadable(pConnection, pNow);
    if (rc != AeEOK)
        return rc;
    if (!AeWebConnectionIsEstablished(pConnection) || p->socks.iState != AeWebSOCKSNegotiating ||
        !p->bAwaitingReply || pConnection->receive.iMissing != 0)
        return AeEOK;
    p->bAwaitingReply = 0;
    int next = 0;
    rc = AeWebSOCKSTunnelOnReply(&p->socks, &next);
    if (rc != AeEOK)
        return rc;
    switch (next) {
        case AeWebSOCKSNextSend:
            return SendCurrentStep(p);
        case AeWebSOCKSNextReconnect:
            // A version-4 server: its connect request goes out on a new TCP connection.
            Disconnect(pConnection);
            return Connect(pConnection);
        case AeWebSOCKSNextEstablished:
            if (pConnection->pHandler)
                return pConnection->pHandler->pOps->pOnConnected(pConnection->pHandler, 0);
            return AeEOK;
        default:
            return AeEInternal;
    }
}

const AeWebConnectionOps kSOCKSOps = {Destroy, SetTarget,  Connect,       Disconnect, Send,
                                      Receive, IsMatching, IsEstablished, OnReadable, OnWritable};

}  // namespace

AeWebConnection* AeWebSOCKSConnectionNew(void) {
    AeWebSOCKSConnection* p =
        static_cast<AeWebSOCKSConnection*>(AeAlloc(sizeof(AeWebSOCKSConnection)));
    if (!p)
        return nullptr;
    memset(p, 0, sizeof(*p));  // the tunnel closed
    AeWebConnectionInit(&p->base);
    p->base.pOps = &kSOCKSOps;
    p->socks.iVersion = 5;
    return &p->base;
}
