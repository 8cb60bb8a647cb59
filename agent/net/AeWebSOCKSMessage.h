// The SOCKS messages the agent speaks with a SOCKS proxy: the version-5 method selection
// (RFC 1928 §3), the user name and password authentication (RFC 1929 §2), the CONNECT
// request of version 5 (RFC 1928 §4) and of version 4, and the reading and judging of each
// reply. Plain byte framing, no sockets: the SOCKS connection drives these step by step.
#ifndef AGENT_NET_AEWEBSOCKSMESSAGE_H
#define AGENT_NET_AEWEBSOCKSMESSAGE_H

#include <cstdint>

#include "agent/Ae.h"

// Step kinds: one request and its reply each.
enum { AeWebSOCKSMethodSelection = 1, AeWebSOCKSConnectRequest = 2, AeWebSOCKSAuthentication = 3 };

enum { AeWebSOCKSMaxCredential = 255 };  // the one-byte length fields of RFC 1929

// 0 when the user name and password can be framed (each absent or at most 255 bytes);
// AeESocksAuthFailed otherwise, so that nothing is sent for them.
AeError AeWebSOCKSCheckCredentials(const char* user, const char* password);

// Size of a step's request: method selection 3 or 4; connect 10 (version 5) or the user id's
// length + 9 (version 4); authentication ULEN + PLEN + 3.
int32_t AeWebSOCKSRequestSize(int32_t kind, uint8_t version, const char* user,
                              const char* password);
// Size of a step's reply: 2, connect 10 (version 5) or 8 (version 4), 2.
int32_t AeWebSOCKSReplySize(int32_t kind, uint8_t version);

// 05 n 00 [02]: the methods offered, user name and password only with a user name.
void AeWebSOCKSWriteMethodSelection(int bWithUser, unsigned char* pOut);
// 01 ULEN user PLEN password. AeESocksAuthFailed without user or password or when one is
// longer than 255 bytes (nothing written).
AeError AeWebSOCKSWriteAuthentication(const char* user, const char* password, unsigned char* pOut);
// Version 5: 05 01 00 01 address port. Version 4: 04 01 port address user-id 00, the user id
// being the user name or empty. Address and port in network byte order.
void AeWebSOCKSWriteConnect(uint8_t version, uint32_t address, uint16_t port, const char* userId,
                            unsigned char* pOut);

// A reply as read. Address and port (network byte order) only for a connect reply.
struct AeWebSOCKSReply {
    uint8_t iVersion;
    uint8_t iCode;
    uint8_t iAddressType;
    uint32_t iAddress;
    uint16_t iPort;
};

// Reads the reply of a step (exactly AeWebSOCKSReplySize bytes, else AeEInternal).
// AeESocksBadAddress for a version-5 connect reply whose address type is not IPv4 (1).
AeError AeWebSOCKSReadReply(int32_t kind, uint8_t version, const unsigned char* pReply,
                            int32_t size, AeWebSOCKSReply* pOut);
// Judges a reply: 0 to go on, or the agent's SOCKS error code (23 to 32). For a method
// selection answered as a version-4 server answers (version 0, code 91 to 93), *pFallBack
// is set: the proxy is to be spoken to in version 4 on a new connection.
AeError AeWebSOCKSCheckReply(int32_t kind, uint8_t version, const AeWebSOCKSReply* pReply,
                             int* pFallBack);

#endif  // AGENT_NET_AEWEBSOCKSMESSAGE_H
