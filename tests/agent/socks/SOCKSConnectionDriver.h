// A SOCKS connection driven from its readiness events as the connection manager drives it,
// serving a small handler that makes one HTTP exchange ("Connection: close") once it is told
// the connection is established, optionally with TLS inside the tunnel.
#ifndef TESTS_AGENT_SOCKS_SOCKSCONNECTIONDRIVER_H
#define TESTS_AGENT_SOCKS_SOCKSCONNECTIONDRIVER_H

#include <sys/select.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent/net/AeWebConnection.h"
#include "agent/net/AeWebSOCKSConnection.h"

namespace sockstest {

struct Handler {
    AeWebHandler handler;  // first
    AeWebConnection* pConnection = nullptr;
    std::string request;
    bool tls = false;
    std::string host = "127.0.0.1";
    int connected = 0;
    int disconnected = 0;
    std::vector<AeError> errors;
    std::string response;
    char buffer[4096];
    bool done = false;
    // What the connection's handler-facing steps were asked while it was not established.
    int earlyEvents = 0;

    Handler();
};

inline Handler* Self(AeWebHandler* p) {
    return reinterpret_cast<Handler*>(p);
}

inline const AeWebHandlerOps* HandlerOps() {
    static const AeWebHandlerOps ops = {
        [](AeWebHandler*) {},
        [](AeWebHandler* p) -> int { return Self(p)->done; },
        [](AeWebHandler* p) -> const char* { return Self(p)->host.c_str(); },
        [](AeWebHandler* p, int) -> AeError {
            Handler* h = Self(p);
            ++h->connected;
            if (h->tls) {
                AeError rc = AeWebConnectionStartTLS(h->pConnection);
                if (rc != AeEOK)
                    return rc;
            }
            return h->pConnection->pOps->pSend(h->pConnection, h->request.data(),
                                               static_cast<int32_t>(h->request.size()), 1);
        },
        [](AeWebHandler* p) -> AeError {
            Self(p)->disconnected++;
            Self(p)->done = true;
            return AeEOK;
        },
        [](AeWebHandler* p, int32_t count) -> AeError {
            Handler* h = Self(p);
            if (!h->pConnection->pOps->pIsEstablished(h->pConnection))
                ++h->earlyEvents;
            h->response.append(h->buffer, static_cast<size_t>(count));
            return h->pConnection->pOps->pReceive(h->pConnection, h->buffer, sizeof(h->buffer), 0);
        },
        [](AeWebHandler* p, int32_t) -> AeError {
            Handler* h = Self(p);
            if (!h->pConnection->pOps->pIsEstablished(h->pConnection))
                ++h->earlyEvents;
            return h->pConnection->pOps->pReceive(h->pConnection, h->buffer, sizeof(h->buffer), 0);
        },
        [](AeWebHandler* p, AeError error) -> AeError {
            Self(p)->errors.push_back(error);
            Self(p)->done = true;
            return AeEOK;
        },
        [](AeWebHandler*) -> int { return 1; },
        [](AeWebHandler*) -> int { return 1; },
    };
    return &ops;
}

inline Handler::Handler() : handler{HandlerOps()}, buffer{} {}

// Passes of the manager's loop over the one connection until the handler is done or the
// connection fell idle, with a real-time safety stop (never an assertion on time).
inline void Drive(AeWebConnection* c, Handler& h) {
    auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!h.done && std::chrono::steady_clock::now() < stop) {
        if (AeWebConnectionIsClosed(c))
            return;
        fd_set r, w, x;
        FD_ZERO(&r);
        FD_ZERO(&w);
        FD_ZERO(&x);
        bool connecting = AeWebConnectionIsConnecting(c);
        if (connecting) {
            FD_SET(c->iSocket, &w);
            FD_SET(c->iSocket, &x);
        } else {
            if (AeWebConnectionWantsRead(c))
                FD_SET(c->iSocket, &r);
            if (AeWebConnectionWantsWrite(c))
                FD_SET(c->iSocket, &w);
        }
        timeval tv{0, 200000};
        if (select(c->iSocket + 1, &r, &w, &x, &tv) < 0)
            return;
        AeTime now;
        AeGetCurrentTime(&now);
        AeError rc = AeEOK;
        if (connecting) {
            if (FD_ISSET(c->iSocket, &w) || FD_ISSET(c->iSocket, &x))
                rc = c->pOps->pOnWritable(c, &now);
        } else {
            bool writable = FD_ISSET(c->iSocket, &w);
            if (FD_ISSET(c->iSocket, &r))
                rc = c->pOps->pOnReadable(c, &now);
            if (rc == AeEOK && writable && !AeWebConnectionIsClosed(c))
                rc = c->pOps->pOnWritable(c, &now);
        }
        if (rc != AeEOK)
            h.handler.pOps->pOnError(&h.handler, rc);
    }
}

// A SOCKS connection to the proxy of the agent's settings with a tunnel to 127.0.0.1:port,
// serving the handler. Returns the first error (of Connect, or reported to the handler), 0
// when the exchange ended by the server's close.
inline AeError Exchange(Handler& h, uint16_t port, const std::string& request,
                        AeWebConnection** ppKeep = nullptr) {
    AeWebConnection* c = AeWebSOCKSConnectionNew();
    if (!c)
        return AeEMemory;
    AeTime timeOut{30, 0};
    AeError rc = c->pOps->pSetTarget(c, h.host.c_str(), port, h.host.c_str(), port, &timeOut);
    h.pConnection = c;
    h.request = request;
    c->pHandler = &h.handler;
    if (rc == AeEOK)
        rc = c->pOps->pConnect(c);
    if (rc == AeEOK) {
        Drive(c, h);
        if (!h.errors.empty())
            rc = h.errors.front();
        else if (!h.done)
            rc = AeENetTimeout;
    }
    if (ppKeep) {
        *ppKeep = c;
    } else {
        c->pOps->pDestroy(c);
        h.pConnection = nullptr;
    }
    return rc;
}

inline std::string PostRequest(const std::string& host, uint16_t port) {
    return "POST /eMessage HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: 8\r\n"
           "Connection: close\r\n\r\n<?xml ?>";
}

}  // namespace sockstest

#endif  // TESTS_AGENT_SOCKS_SOCKSCONNECTIONDRIVER_H
