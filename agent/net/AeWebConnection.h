// A TCP connection over a non-blocking socket, with optional TLS, driven by readiness events;
// and the interface through which it reports to the object it serves (its handler, the HTTP
// transaction). A connection kind is a table of ten operations, so the SOCKS connection can be
// a kind of it: it embeds AeWebConnection first and installs its own table.
#ifndef AGENT_NET_AEWEBCONNECTION_H
#define AGENT_NET_AEWEBCONNECTION_H

#include <openssl/ssl.h>

#include <cstdint>

#include "agent/Ae.h"
#include "agent/os/AeOS.h"

struct AeWebHandler;

// The operations of a connection's user, in this order.
struct AeWebHandlerOps {
    void (*pDestroy)(AeWebHandler* pHandler);
    int (*pIsDone)(AeWebHandler* pHandler);
    // The host name the server certificate must carry.
    const char* (*pGetHost)(AeWebHandler* pHandler);
    AeError (*pOnConnected)(AeWebHandler* pHandler, int reused);
    AeError (*pOnDisconnected)(AeWebHandler* pHandler);
    AeError (*pOnReceived)(AeWebHandler* pHandler, int32_t count);
    AeError (*pOnSent)(AeWebHandler* pHandler, int32_t count);
    AeError (*pOnError)(AeWebHandler* pHandler, AeError error);
    // 0 holds the connection's read (write) step back, nonzero lets it run.
    int (*pOnReadable)(AeWebHandler* pHandler);
    int (*pOnWritable)(AeWebHandler* pHandler);
};

// Every handler kind begins with this.
struct AeWebHandler {
    const AeWebHandlerOps* pOps;
};

struct AeWebConnection;

// The operations of a connection kind, in this order.
struct AeWebConnectionOps {
    void (*pDestroy)(AeWebConnection* pConnection);
    // host: where the TCP connection goes (the server or a proxy); destination: the server the
    // exchange is meant for. Ports in host order. 0 or AeEMemory.
    AeError (*pSetTarget)(AeWebConnection* pConnection, const char* host, uint16_t port,
                          const char* destinationHost, uint16_t destinationPort,
                          const AeTime* pTimeOut);
    AeError (*pConnect)(AeWebConnection* pConnection);
    AeError (*pDisconnect)(AeWebConnection* pConnection);
    // With bWhole the transfer goes on until the full length is moved; without, any amount
    // completes it. AeEInternal when the connection is not connected.
    AeError (*pSend)(AeWebConnection* pConnection, char* pData, int32_t length, int bWhole);
    AeError (*pReceive)(AeWebConnection* pConnection, char* pData, int32_t length, int bWhole);
    int (*pIsMatching)(AeWebConnection* pConnection, const char* host, uint16_t port,
                       const char* destinationHost, uint16_t destinationPort);
    int (*pIsEstablished)(AeWebConnection* pConnection);
    AeError (*pOnReadable)(AeWebConnection* pConnection, const AeTime* pNow);
    AeError (*pOnWritable)(AeWebConnection* pConnection, const AeTime* pNow);
};

// Connection states. Closed: no TCP connection (new, or after Disconnect, a peer's close, an
// error or a failed connect); the readiness loop destroys a closed connection at its next pass.
// A connected connection without a handler is idle: open and free for reuse
// (AeWebConnectionIsIdle), until its inactivity timeout closes it.
enum {
    AeWebConnectionClosed = 0,
    AeWebConnectionConnecting = 1,
    AeWebConnectionConnected = 2,
};

// A pending send or receive.
struct AeWebTransfer {
    char* pData;       // the position the next bytes go to or come from
    int32_t iLength;   // the whole length asked for
    int32_t iMissing;  // bytes still to move; 0 when nothing is pending
    int32_t bWhole;
};

struct AeWebConnection {
    const AeWebConnectionOps* pOps;
    AeWebHandler* pHandler;  // not owned; NULL while the connection is free
    int32_t iState;          // written only by AeWebConnectionSetState
    char* pHost;
    AeSocketAddress address;  // resolved host and port, network order
    AeTime timeOut;           // inactivity timeout, {30, 0} when created
    char* pDestinationHost;
    uint16_t iDestinationPort;  // host order
    int iSocket;                // -1 while there is none
    AeWebTransfer receive;
    AeWebTransfer send;
    AeTime lastActivity;
    // Added: the latest time the current handler's exchange may end, whatever its activity:
    // set when a handler is attached (AeWebConnectionManagerGetConnection); 0 = none.
    AeTime deadline;
    int32_t bTLS;
    int32_t bStrengthChecked;
    SSL* pSSL;
};

// The plain kind's operations (what a derived kind falls back on).
AeWebConnection* AeWebConnectionNew(void);
void AeWebConnectionInit(AeWebConnection* pConnection);
void AeWebConnectionFinalize(AeWebConnection* pConnection);
void AeWebConnectionDestroy(AeWebConnection* pConnection);
AeError AeWebConnectionSetTarget(AeWebConnection* pConnection, const char* host, uint16_t port,
                                 const char* destinationHost, uint16_t destinationPort,
                                 const AeTime* pTimeOut);
AeError AeWebConnectionConnect(AeWebConnection* pConnection);
AeError AeWebConnectionDisconnect(AeWebConnection* pConnection);
AeError AeWebConnectionSend(AeWebConnection* pConnection, char* pData, int32_t length, int bWhole);
AeError AeWebConnectionReceive(AeWebConnection* pConnection, char* pData, int32_t length,
                               int bWhole);
int AeWebConnectionIsMatching(AeWebConnection* pConnection, const char* host, uint16_t port,
                              const char* destinationHost, uint16_t destinationPort);
int AeWebConnectionIsEstablished(AeWebConnection* pConnection);
AeError AeWebConnectionOnReadable(AeWebConnection* pConnection, const AeTime* pNow);
AeError AeWebConnectionOnWritable(AeWebConnection* pConnection, const AeTime* pNow);

// The only writer of a connection's state; traces "[old] -> [new]" at trace level.
void AeWebConnectionSetState(AeWebConnection* pConnection, int32_t state);
const char* AeWebConnectionStateName(int32_t state);

int AeWebConnectionIsConnecting(AeWebConnection* pConnection);
int AeWebConnectionIsClosed(AeWebConnection* pConnection);
// Connected and without a handler: free for the next request to the same target.
int AeWebConnectionIsIdle(AeWebConnection* pConnection);
// Whether the loop must watch the socket for reading or writing.
int AeWebConnectionWantsRead(AeWebConnection* pConnection);
int AeWebConnectionWantsWrite(AeWebConnection* pConnection);
// State connected, last activity now, then the handler's OnConnected (not reused) when the
// kind's IsEstablished says 1.
AeError AeWebConnectionOnConnected(AeWebConnection* pConnection, const AeTime* pNow);
// Transfer accounting, then the handler's OnReceived / OnSent when a transfer finished.
AeError AeWebConnectionOnReceived(AeWebConnection* pConnection, int32_t count);
AeError AeWebConnectionOnSent(AeWebConnection* pConnection, int32_t count);
// TLS on the connected socket, checking the server's certificate against the handler's host.
// 0 or AeESSLGeneral.
AeError AeWebConnectionStartTLS(AeWebConnection* pConnection);
AeError AeWebConnectionPumpTLS(AeWebConnection* pConnection);
AeError AeWebConnectionTLSError(AeWebConnection* pConnection, int result);

#endif  // AGENT_NET_AEWEBCONNECTION_H
