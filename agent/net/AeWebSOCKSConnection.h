// A connection through a SOCKS proxy: the TCP connection goes to the proxy, which is asked for a
// tunnel to the destination; once the tunnel stands it behaves as a plain connection (TLS, when
// the request is secure, runs inside the tunnel).
#ifndef AGENT_NET_AEWEBSOCKSCONNECTION_H
#define AGENT_NET_AEWEBSOCKSCONNECTION_H

#include "agent/net/AeWebConnection.h"
#include "agent/net/AeWebSOCKS.h"

struct AeWebSOCKSConnection {
    AeWebConnection base;  // first: the plain connection's fields and the operation table
    AeWebSOCKSTunnel socks;
    // Added: the current step's request went out whole and its reply is being received.
    int32_t bAwaitingReply;
};

// A free SOCKS connection with its own operation table, or NULL when out of memory.
AeWebConnection* AeWebSOCKSConnectionNew(void);

#endif  // AGENT_NET_AEWEBSOCKSCONNECTION_H
