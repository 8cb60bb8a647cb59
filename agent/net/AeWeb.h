// The web layer's process-wide settings: proxy settings, the DNS, credential and TLS-session
// caches with their locks, and the one TLS context with its level and verification flag.
#ifndef AGENT_NET_AEWEB_H
#define AGENT_NET_AEWEB_H

#include <openssl/ssl.h>

#include <cstdint>

#include "agent/Ae.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeList.h"

enum { AeWebProxyNone = 0, AeWebProxyHTTP = 2 };

struct AeWebProxy {
    int32_t iType;
    char* pHost;
    uint16_t iPort;
    char* pUser;
    char* pPassword;
};

AeWebProxy* AeWebProxyNew(int32_t type, const char* host, uint16_t port, const char* user,
                          const char* password);
void AeWebProxyDestroy(AeWebProxy* pProxy);

// The agent's HTTP proxy (port in host order; user and password for its 407 challenges, or
// NULL); a NULL host clears it. 0, or AeEMemory with the setting unchanged.
AeError AeWebSetHTTPProxy(const char* host, uint16_t port, const char* user, const char* password);

struct AeWebDNSCacheEntry {
    char* pHostName;
    uint32_t iAddress;  // network order
    AeTime timeAdded;
};

struct AeWebSessionCacheEntry {
    char* pHostName;
    uint16_t iPort;
    SSL_SESSION* pSession;  // one reference held
};

struct AeWebSettings {
    AeWebProxy* pSocksProxy;
    AeWebProxy* pHttpProxy;
    AeList* pDNSCache;
    AeMutex dnsLock;
    AeList* pAuthCache;
    AeMutex authLock;
    AeList* pSessionCache;
    AeMutex sessionLock;
    int32_t iSSLLevel;
    int32_t bVerifyServer;
    SSL_CTX* pSSLContext;
    int32_t bDefaultRoots;  // Added: the library's default roots are in the context's store
};

extern AeWebSettings g_webSettings;

// Start and shut-down of the web layer, inside AeInitialize and AeCleanup.
AeError AeWebInitialize(void);
void AeWebCleanup(void);
AeError AeWebTLSInitialize(void);
void AeWebTLSCleanup(void);
// Puts the library's default roots into the TLS context's store, once per context: called as
// the first TLS connection of a run starts, so a run that speaks no TLS never reads them.
// 0, or AeESSLGeneral.
AeError AeWebUseDefaultRoots(void);

// Cached address of the name while at most 3600 whole seconds old; 1 or 0.
int AeWebDNSCacheLookup(const char* host, uint32_t* pAddress);
void AeWebDNSCacheAdd(const char* host, uint32_t address);
// The session stored for (name, port), still owned by the cache; 1 or 0.
int AeWebSessionCacheLookup(const char* host, uint16_t port, SSL_SESSION** ppSession);
// Keeps the reference for (name, port), releasing one stored before.
void AeWebSessionCacheStore(const char* host, uint16_t port, SSL_SESSION* pSession);

// A TLS connection's transport: a BIO over the connection's socket that sends through
// AeSocketSend (so a write to a closed peer never raises SIGPIPE) and receives through
// AeSocketReceive. It does not own the socket. NULL when out of memory.
BIO* AeWebSocketBIONew(int socket);
// The agent error code of the BIO's last socket failure (0 after a success, a would-block or
// the peer's close), cleared before each TLS call.
AeError AeWebSocketBIOError(BIO* pBIO);
void AeWebSocketBIOClearError(BIO* pBIO);

#endif  // AGENT_NET_AEWEB_H
