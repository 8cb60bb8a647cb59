// HTTP authentication: answers to 401 (server) and 407 (HTTP proxy) challenges with Basic
// (RFC 7617), Digest in its RFC 2069 form, or NTLM version 1, and the process-wide credential
// cache that lets later requests carry credentials from their first attempt.
//
// The transaction calls two functions: AeWebAuthWriteCredentials while it writes a request
// head, and AeWebAuthOnChallenge when a response's status is 401 or 407. The rest is the
// machinery under them, open to tests.
#ifndef AGENT_HTTP_AEWEBAUTH_H
#define AGENT_HTTP_AEWEBAUTH_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/http/AeWebDigest.h"
#include "agent/http/AeWebNTLM.h"
#include "agent/util/AeList.h"

struct AeWebProxy;
struct AeWebRequest;

typedef int32_t AeWebAuthScheme;
enum { AeWebAuthNone = 0, AeWebAuthBasic = 1, AeWebAuthDigest = 2, AeWebAuthNTLM = 3 };

// One cached scheme for a server path or a proxy. The cache lives from the first store until
// AeCleanup; entries are never removed otherwise.
struct AeWebAuthCacheEntry {
    char* pHost;
    uint16_t iPort;
    char* pPath;  // NULL for a proxy entry
    AeWebAuthScheme iScheme;
    void* pData;  // AeWebDigestChallenge for Digest, else NULL
};

// 1 and the entry's scheme and data (still owned by the entry) when an entry matches
// (host, port, path or NULL); 0 when none does or there is no cache yet.
int AeWebAuthCacheLookup(const char* host, uint16_t port, const char* path,
                         AeWebAuthScheme* pScheme, void** ppData);
// Stores the scheme for the key, taking the data; replaces an entry of the same key. When
// memory runs out nothing is stored and the data is freed.
void AeWebAuthCacheStore(const char* host, uint16_t port, const char* path, AeWebAuthScheme scheme,
                         void* pData);
// 0 when the hosts are equal texts, the ports are equal and, when both have a path, the paths
// are equal; 1 otherwise. So a key without a path matches any path of its host and port.
int AeWebAuthCacheCompare(void* pEntry, void* pKey);
void AeWebAuthCacheEntryDestroy(void* pEntry);

// Appends "Authorization" (or "Proxy-Authorization" when isProxy) answering the scheme for
// the request. The data is the AeWebDigestChallenge for Digest and the transaction's
// AeWebNTLMState for NTLM. Nothing is added without user or password (an empty text counts),
// for an unknown scheme, or when the value cannot be built whole.
void AeWebAuthAddHeader(AeList* pHeaders, int isProxy, AeWebAuthScheme scheme, void* pData,
                        const AeWebRequest* pRequest, const char* method, const char* user,
                        const char* password);

// Reads a challenge header's value: 1 when it can be answered, with the scheme and its data
// (a new AeWebDigestChallenge for Digest, NULL for Basic); 0 when not, the scheme unchanged.
// For NTLM, *ppData is the transaction's state or NULL: with NULL a new empty state is
// returned (a negotiate message is due); with a state its token must be a challenge message,
// which is read into it. For Basic and Digest, what *ppData held is not freed.
int AeWebAuthParseChallenge(const char* value, AeWebAuthScheme* pScheme, void** ppData);

// Adds the credential headers of a request whose head is being written, after "Host":
// the server's from the request URL (not on a CONNECT request), and the HTTP proxy's from its
// settings when the proxy reads the request (a CONNECT, or a plain request in absolute form).
// pProxy is the request's HTTP proxy or NULL; bConnect says this is the CONNECT that opens
// the tunnel of a secure request. For NTLM the transaction's record *ppNTLM is used, and made
// when there is none, unless the request goes out on a reused connection (bReused): then no
// NTLM header is added.
void AeWebAuthWriteCredentials(AeList* pHeaders, const AeWebRequest* pRequest,
                               const AeWebProxy* pProxy, int bConnect, int bReused,
                               AeWebNTLMState** ppNTLM);

// Handles a response with status 401 or 407 once its headers are read (pResponseHeaders).
// 0: the scheme is cached and the request must go out again. Otherwise the request fails:
// AeEWebAuthFailed when credentials for the key were already sent (other than an NTLM
// handshake waiting for its challenge) or a 407 came without an HTTP proxy;
// AeEWebBadResponse without a challenge header; AeEWebAuthUnsupported when the challenge
// cannot be answered. The transaction's NTLM record *ppNTLM may be replaced.
AeError AeWebAuthOnChallenge(int32_t status, const AeWebRequest* pRequest, const AeWebProxy* pProxy,
                             AeList* pResponseHeaders, AeWebNTLMState** ppNTLM);

#endif  // AGENT_HTTP_AEWEBAUTH_H
