// The agent's way through a SOCKS proxy: SOCKS version 5 (RFC 1928) with no authentication or
// user name and password (RFC 1929), falling back to version 4 when the proxy answers the
// greeting as a version-4 server does. A negotiation is a series of steps, one request and its
// reply each, behind one table of operations per step kind.
#ifndef AGENT_NET_AEWEBSOCKS_H
#define AGENT_NET_AEWEBSOCKS_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/net/AeWebSOCKSMessage.h"

struct AeWebSOCKSStep;

// The SOCKS part of a SOCKS connection: what its negotiation steps read and write.
struct AeWebSOCKSTunnel {
    int32_t iState;     // closed, connecting to the proxy, negotiating, established (SetState only)
    uint8_t iVersion;   // 5, or 4 after a fall-back
    char* pTunnelHost;  // owned: the host the proxy must connect to
    uint32_t iTunnelAddress;       // network order, set by the connect step
    uint16_t iTunnelPort;          // network order
    AeWebSOCKSStep* pCurrentStep;  // owned: the step whose request or reply is in flight
};

// The operations of a step kind, in this order.
struct AeWebSOCKSStepOps {
    AeError (*pPrepare)(AeWebSOCKSStep* pStep);  // fills the request fields
    AeError (*pCheckReply)(AeWebSOCKSStep* pStep);
    AeError (*pWriteRequest)(AeWebSOCKSStep* pStep);  // encodes the request into the buffer
    AeError (*pReadReply)(AeWebSOCKSStep* pStep);     // reads the reply from the buffer
    int32_t (*pRequestSize)(AeWebSOCKSStep* pStep);
    int32_t (*pReplySize)(AeWebSOCKSStep* pStep);
};

struct AeWebSOCKSStep {
    const AeWebSOCKSStepOps* pOps;
    int32_t iKind;  // AeWebSOCKSMethodSelection, AeWebSOCKSConnectRequest, AeWebSOCKSAuthentication
    // Request fields. Method selection: version, method count, methods. Connect: version,
    // command, address type, address, port, user id (version 4). Authentication: version 1,
    // ULEN, user, PLEN, password. Texts refer into the proxy settings.
    uint8_t iVersion;
    uint8_t iMethodCount;
    uint8_t methods[2];
    uint8_t iCommand;
    uint8_t iAddressType;
    uint32_t iAddress;
    uint16_t iPort;
    const char* pUserId;
    uint8_t iUserLength;
    const char* pUser;
    uint8_t iPasswordLength;
    const char* pPassword;
    // The reply.
    uint8_t iReplyVersion;
    uint8_t iReplyCode;
    uint8_t iReplyAddressType;
    uint32_t iReplyAddress;
    uint16_t iReplyPort;
    AeWebSOCKSTunnel* pOwner;  // not owned
    unsigned char* pBuffer;    // owned: the encoded request, then the reply
    int32_t iBufferSize;
};

// The negotiation of a tunnel, as the SOCKS connection drives it from its readiness events:
//   TCP connection to the proxy up → AeWebSOCKSTunnelBegin, then send the current step's
//   buffer whole; request sent → AeWebSOCKSTunnelAwaitReply, then receive the buffer whole;
//   reply in → AeWebSOCKSTunnelOnReply, then act on *pNext.
// An error ends the negotiation with the current step destroyed and the state unchanged.
enum {
    AeWebSOCKSClosed = 0,
    AeWebSOCKSConnecting = 1,
    AeWebSOCKSNegotiating = 2,
    AeWebSOCKSEstablished = 3,
};
enum {
    AeWebSOCKSNextSend = 1,         // a new request is framed in the current step's buffer
    AeWebSOCKSNextReconnect = 2,    // a version-4 server: a new TCP connection to the proxy
    AeWebSOCKSNextEstablished = 3,  // the tunnel stands
};

// Takes a copy of the tunnel host and the port (network order); state closed, version 5.
// 0 or AeEMemory.
AeError AeWebSOCKSTunnelInit(AeWebSOCKSTunnel* pTunnel, const char* host, uint16_t port);
void AeWebSOCKSTunnelFinalize(AeWebSOCKSTunnel* pTunnel);
// The only writer of the state; traces "[old] -> [new]" at debug level.
void AeWebSOCKSTunnelSetState(AeWebSOCKSTunnel* pTunnel, int32_t state);
const char* AeWebSOCKSStateName(int32_t state);
// Negotiating, with the first step's request framed: the greeting in version 5, the connect
// request in version 4.
AeError AeWebSOCKSTunnelBegin(AeWebSOCKSTunnel* pTunnel);
AeError AeWebSOCKSTunnelAwaitReply(AeWebSOCKSTunnel* pTunnel);
AeError AeWebSOCKSTunnelOnReply(AeWebSOCKSTunnel* pTunnel, int* pNext);

// Sets, replaces or (with a NULL host) clears the agent's SOCKS proxy settings. A connection
// reads them afresh at each step of its negotiation. 0 or AeEMemory.
AeError AeWebSetSOCKSProxy(const char* host, uint16_t port, const char* user, const char* password);

// An empty step of the kind (1, 2 or 3) without buffer, or NULL when out of memory.
AeWebSOCKSStep* AeWebSOCKSStepNew(AeWebSOCKSTunnel* pOwner, int32_t kind);
void AeWebSOCKSStepDestroy(AeWebSOCKSStep* pStep);
// Prepares the step and encodes its request into a new buffer of its request size: 0, the
// error of Prepare (nothing to send), or AeEMemory.
AeError AeWebSOCKSStepEncode(AeWebSOCKSStep* pStep);
// Replaces the buffer with room for the reply (its reply size): 0 or AeEMemory.
AeError AeWebSOCKSStepExpectReply(AeWebSOCKSStep* pStep);
// Reads the received reply from the buffer, frees the buffer and judges the reply: 0 to go
// on, or the code that ends the negotiation.
AeError AeWebSOCKSStepTakeReply(AeWebSOCKSStep* pStep);

#endif  // AGENT_NET_AEWEBSOCKS_H
