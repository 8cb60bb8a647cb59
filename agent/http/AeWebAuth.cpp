// HTTP authentication: the credential cache, the answers of each scheme and the rules by which
// a transaction sends credentials and follows a challenge.
#include "agent/http/AeWebAuth.h"

#include <openssl/crypto.h>

#include <strings.h>
#include <cstring>

#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"
#include "agent/os/AeLog.h"
#include "agent/util/AeString.h"

namespace {

// Gives the scheme's name for the debug log; any value other than the three schemes reads as none.
const char* SchemeName(AeWebAuthScheme scheme) {
    switch (scheme) {
        case AeWebAuthBasic:
            return "Basic";
        case AeWebAuthDigest:
            return "Digest";
        case AeWebAuthNTLM:
            return "NTLM";
        default:
            return "none";
    }
}

// Only Digest data is owned by the cache and freed here; Basic carries no data and NTLM state
// belongs to the transaction, so both are left alone.
void FreeSchemeData(AeWebAuthScheme scheme, void* pData) {
    if (scheme == AeWebAuthDigest)
        AeWebDigestChallengeDestroy(static_cast<AeWebDigestChallenge*>(pData));
}

// A text freed after its contents are wiped: header values carry credentials.
void FreeSecret(char* text) {
    if (!text)
        return;
    // The text is wiped with OpenSSL's cleanse before it returns to the allocator, so credentials
    // do not linger in freed memory.
    OPENSSL_cleanse(text, strlen(text));
    AeFree(text);
}

// Builds "Basic " followed by the Base64 of "user:password". The plain text is capped so that it
// and its encoded size fit the 32-bit length the encoder takes. The size is the prefix, four
// characters per started group of three bytes, and one for the terminator: user "u" and password
// "p" give 3 plain bytes, 4 encoded characters and 11 bytes in all. The plain copy is wiped in
// every case, and null is returned when either allocation fails.
char* BasicValue(const char* user, const char* password) {
    size_t userLength = strlen(user);
    size_t passwordLength = strlen(password);
    size_t plainLength = userLength + 1 + passwordLength;
    if (plainLength > 0x3fffffff)
        return nullptr;
    char* pPlain = static_cast<char*>(AeAlloc(plainLength + 1));
    if (!pPlain)
        return nullptr;
    memcpy(pPlain, user, userLength);
    pPlain[userLength] = ':';
    memcpy(pPlain + userLength + 1, password, passwordLength);
    pPlain[plainLength] = '\0';
    static const char kPrefix[] = "Basic ";
    size_t prefixLength = sizeof(kPrefix) - 1;
    char* pValue = static_cast<char*>(AeAlloc(prefixLength + 4 * ((plainLength + 2) / 3) + 1));
    if (pValue) {
        memcpy(pValue, kPrefix, prefixLength);
        AeBase64Encode(reinterpret_cast<const unsigned char*>(pPlain),
                       static_cast<int32_t>(plainLength), pValue + prefixLength);
    }
    FreeSecret(pPlain);
    return pValue;
}

// The NTLM record a request's header is built from: the transaction's own, or a new empty one
// (a negotiate message goes out); none on a reused connection that has no record.
AeWebNTLMState* NTLMStateFor(AeWebNTLMState** ppNTLM, int bReused) {
    // A new record is made only on a fresh connection; when that allocation fails, null comes back
    // and the caller adds no NTLM header.
    if (!*ppNTLM && !bReused)
        *ppNTLM = AeWebNTLMStateNew();
    return *ppNTLM;
}

}  // namespace

// Serves as the list's comparison for both lookup and replacement, with 0 meaning a match. The
// path test is skipped when either side has none, so an entry or key without a path matches on
// host and port alone.
int AeWebAuthCacheCompare(void* pEntry, void* pKey) {
    const AeWebAuthCacheEntry* a = static_cast<const AeWebAuthCacheEntry*>(pEntry);
    const AeWebAuthCacheEntry* b = static_cast<const AeWebAuthCacheEntry*>(pKey);
    if (strcmp(a->pHost, b->pHost) != 0 || a->iPort != b->iPort)
        return 1;
    if (a->pPath && b->pPath && strcmp(a->pPath, b->pPath) != 0)
        return 1;
    return 0;
}

// This is the list's destroy function: the texts go first, then the scheme data according to the
// entry's scheme, then the entry.
void AeWebAuthCacheEntryDestroy(void* pEntry) {
    AeWebAuthCacheEntry* p = static_cast<AeWebAuthCacheEntry*>(pEntry);
    AeSetString(&p->pHost, nullptr, 0);
    AeSetString(&p->pPath, nullptr, 0);
    FreeSchemeData(p->iScheme, p->pData);
    AeFree(p);
}

int AeWebAuthCacheLookup(const char* host, uint16_t port, const char* path,
                         AeWebAuthScheme* pScheme, void** ppData) {
    // Before the first store there is no cache and nothing is locked. The outputs are written only
    // on a match, so on a miss they keep what the caller put in them.
    if (!g_webSettings.pAuthCache)
        return 0;
    // The key borrows the caller's texts for the duration of the search only.
    AeWebAuthCacheEntry key = {const_cast<char*>(host), port, const_cast<char*>(path),
                               AeWebAuthNone, nullptr};
    AeMutexLock(&g_webSettings.authLock);
    AeListNode* pNode = AeListFind(g_webSettings.pAuthCache, &key);
    if (pNode) {
        const AeWebAuthCacheEntry* pEntry = AeListData(pNode, AeWebAuthCacheEntry);
        *pScheme = pEntry->iScheme;
        *ppData = pEntry->pData;
    }
    AeMutexUnlock(&g_webSettings.authLock);
    return pNode ? 1 : 0;
}

void AeWebAuthCacheStore(const char* host, uint16_t port, const char* path, AeWebAuthScheme scheme,
                         void* pData) {
    // The cache is made under the lock on the first store. The entry copies host and path; a null
    // path stays null and makes a proxy entry, while a given path that fails to copy rejects the
    // entry.
    AeMutexLock(&g_webSettings.authLock);
    if (!g_webSettings.pAuthCache)
        g_webSettings.pAuthCache = AeListNew(AeWebAuthCacheCompare, AeWebAuthCacheEntryDestroy);
    AeWebAuthCacheEntry* pEntry =
        g_webSettings.pAuthCache
            ? static_cast<AeWebAuthCacheEntry*>(AeAlloc(sizeof(AeWebAuthCacheEntry)))
            : nullptr;
    if (pEntry) {
        memset(pEntry, 0, sizeof(*pEntry));
        AeSetString(&pEntry->pHost, host, -1);
        AeSetString(&pEntry->pPath, path, -1);
        if (!pEntry->pHost || (path && !pEntry->pPath)) {
            AeWebAuthCacheEntryDestroy(pEntry);
            pEntry = nullptr;
        }
    }
    // When no entry can be made, the data is freed here, because the caller has handed it over.
    if (!pEntry) {
        FreeSchemeData(scheme, pData);
        AeMutexUnlock(&g_webSettings.authLock);
        return;
    }
    pEntry->iPort = port;
    pEntry->iScheme = scheme;
    pEntry->pData = pData;
    // An entry equal under the compare function is destroyed and unlinked before the new one is
    // added, so a key holds one scheme; if adding fails, the new entry and its data are freed.
    AeListNode* pOld = AeListFind(g_webSettings.pAuthCache, pEntry);
    if (pOld) {
        AeWebAuthCacheEntryDestroy(pOld->pData);
        AeListRemoveNode(g_webSettings.pAuthCache, pOld);
    }
    if (!AeListAdd(g_webSettings.pAuthCache, pEntry))
        AeWebAuthCacheEntryDestroy(pEntry);
    AeMutexUnlock(&g_webSettings.authLock);
}

void AeWebAuthAddHeader(AeList* pHeaders, int isProxy, AeWebAuthScheme scheme, void* pData,
                        const AeWebRequest* pRequest, const char* method, const char* user,
                        const char* password) {
    // A null user or password adds no header.
    if (!user || !password)
        return;
    char* pValue = nullptr;
    switch (scheme) {
        case AeWebAuthBasic:
            pValue = BasicValue(user, password);
            break;
        case AeWebAuthDigest:
            if (pData) {
                char uri[256];
                // The URI is fitted into 256 bytes, and the digest answer is computed over exactly
                // that text.
                AeWebDigestURI(pRequest, method, uri);
                pValue = AeWebDigestHeaderValue(static_cast<AeWebDigestChallenge*>(pData), user,
                                                password, method, uri);
            }
            break;
        case AeWebAuthNTLM:
            if (pData) {
                char workstation[64];
                AeWebNTLMWorkstation(workstation);
                pValue = AeWebNTLMHeaderValue(static_cast<AeWebNTLMState*>(pData), user, password,
                                              workstation);
            }
            break;
        default:
            return;
    }
    if (!pValue)
        return;
    // The built value is wiped and freed right after the add.
    AeWebHeaderListAdd(pHeaders, isProxy ? "Proxy-Authorization" : "Authorization", pValue);
    FreeSecret(pValue);
}

int AeWebAuthParseChallenge(const char* value, AeWebAuthScheme* pScheme, void** ppData) {
    // Schemes are recognised by a case-insensitive prefix of the value. Basic needs no data;
    // Digest parses the rest of the value into a new challenge, which is freed when parsing fails.
    if (strncasecmp(value, "Basic", 5) == 0) {
        *pScheme = AeWebAuthBasic;
        *ppData = nullptr;
        return 1;
    }
    if (strncasecmp(value, "Digest", 6) == 0) {
        AeWebDigestChallenge* pChallenge = AeWebDigestChallengeNew();
        if (!pChallenge)
            return 0;
        if (!AeWebDigestParse(pChallenge, value + 6)) {
            AeWebDigestChallengeDestroy(pChallenge);
            return 0;
        }
        *pScheme = AeWebAuthDigest;
        *ppData = pChallenge;
        return 1;
    }
    // NTLM and Negotiate are read alike; word is the length of the scheme name to skip.
    size_t word = strncasecmp(value, "NTLM", 4) == 0        ? 4
                  : strncasecmp(value, "Negotiate", 9) == 0 ? 9
                                                            : 0;
    if (word == 0)
        return 0;
    // A null incoming state means no handshake is under way: a new empty state is returned without
    // reading any token, so a negotiate message goes out next.
    AeWebNTLMState* pState = static_cast<AeWebNTLMState*>(*ppData);
    if (!pState) {
        pState = AeWebNTLMStateNew();
        if (!pState)
            return 0;
        *pScheme = AeWebAuthNTLM;
        *ppData = pState;
        return 1;
    }
    // With a state, the token between the scheme name and any trailing blanks is decoded. Decoding
    // yields at most three bytes per four characters, plus room for a partial group: 8 characters
    // get a 9-byte buffer. The length cap keeps the count within the decoder's 32-bit size.
    const char* token = value + word;
    while (*token == ' ' || *token == '\t')
        ++token;
    size_t length = strlen(token);
    while (length > 0 && (token[length - 1] == ' ' || token[length - 1] == '\t'))
        --length;
    if (length == 0 || length > 0x7ffffff0)
        return 0;
    unsigned char* pMessage = static_cast<unsigned char*>(AeAlloc(length / 4 * 3 + 3));
    if (!pMessage)
        return 0;
    int32_t size = AeBase64Decode(token, static_cast<int32_t>(length), pMessage);
    // The scheme is set to NTLM only when decoding succeeded and the state accepted the message;
    // otherwise the scheme is left unchanged. In both cases *ppData keeps the caller's state.
    int usable = size >= 0 && AeWebNTLMReadChallenge(pState, pMessage, size);
    AeFree(pMessage);
    if (usable)
        *pScheme = AeWebAuthNTLM;
    return usable;
}

void AeWebAuthWriteCredentials(AeList* pHeaders, const AeWebRequest* pRequest,
                               const AeWebProxy* pProxy, int bConnect, int bReused,
                               AeWebNTLMState** ppNTLM) {
    // Scheme and data are shared by the two lookups; a lookup that misses does not reach the
    // header code, so values left from the first lookup are not used by the second.
    AeWebAuthScheme scheme = AeWebAuthNone;
    void* pData = nullptr;
    if (!bConnect &&
        AeWebAuthCacheLookup(pRequest->pHost, pRequest->iPort, pRequest->pPath, &scheme, &pData)) {
        // The cache holds no NTLM data, so the transaction's record takes its place; without a
        // record (on a reused connection) no NTLM header is sent.
        if (scheme == AeWebAuthNTLM)
            pData = NTLMStateFor(ppNTLM, bReused);
        if (scheme != AeWebAuthNTLM || pData)
            AeWebAuthAddHeader(pHeaders, 0, scheme, pData, pRequest, pRequest->pMethod,
                               pRequest->pUser, pRequest->pPassword);
    }
    // The proxy gets credentials for the CONNECT that opens a tunnel or for a plain request it
    // forwards, never for the inner requests of a secure tunnel. The proxy key has no path.
    bool bProxyReads = pProxy && (bConnect || !pRequest->bSecure);
    if (bProxyReads &&
        AeWebAuthCacheLookup(pProxy->pHost, pProxy->iPort, nullptr, &scheme, &pData)) {
        if (scheme == AeWebAuthNTLM)
            pData = NTLMStateFor(ppNTLM, bReused);
        if (scheme != AeWebAuthNTLM || pData)
            AeWebAuthAddHeader(pHeaders, 1, scheme, pData, pRequest,
                               bConnect ? "CONNECT" : pRequest->pMethod, pProxy->pUser,
                               pProxy->pPassword);
    }
}

AeError AeWebAuthOnChallenge(int32_t status, const AeWebRequest* pRequest, const AeWebProxy* pProxy,
                             AeList* pResponseHeaders, AeWebNTLMState** ppNTLM) {
    // Any status other than 401 is handled as a proxy challenge.
    bool bServer = status == 401;
    // The key: the server path for 401, the proxy for 407; no key for a 407 without a proxy.
    bool bHaveKey = bServer || pProxy;
    const char* host = bServer ? pRequest->pHost : pProxy ? pProxy->pHost : nullptr;
    uint16_t port = bServer ? pRequest->iPort : pProxy ? pProxy->iPort : 0;
    const char* path = bServer ? pRequest->pPath : nullptr;

    AeWebNTLMState* pCarried = nullptr;
    AeWebAuthScheme cached = AeWebAuthNone;
    void* pCachedData = nullptr;
    // A cached key means credentials already went out on the last attempt, so a new challenge
    // counts as a refusal. The exception is an NTLM handshake whose record exists but holds no
    // challenge yet; that record is handed to the parser so the challenge token is read into it.
    if (bHaveKey && AeWebAuthCacheLookup(host, port, path, &cached, &pCachedData)) {
        // Credentials went out already; only an NTLM negotiate awaits its challenge.
        if (cached != AeWebAuthNTLM || !*ppNTLM || (*ppNTLM)->pChallenge) {
            AE_LOG(AeLogWarning, AeLogNetwork, "HTTP authentication refused by %s:%u",
                   host ? host : "", static_cast<unsigned>(port));
            return AeEWebAuthFailed;
        }
        pCarried = *ppNTLM;
    }
    // The header is looked up before the test for a 407 without a proxy, so such a response still
    // fails with bad response or unsupported when its challenge is missing or cannot be read.
    const char* challenge = AeWebHeaderListGetValue(
        pResponseHeaders, bServer ? "WWW-Authenticate" : "Proxy-Authenticate");
    if (!challenge)
        return AeEWebBadResponse;
    AeWebAuthScheme scheme = AeWebAuthNone;
    void* pData = pCarried;
    if (!AeWebAuthParseChallenge(challenge, &scheme, &pData))
        return AeEWebAuthUnsupported;
    // The returned NTLM record becomes the transaction's, and a different old record is destroyed.
    // Example: a first NTLM 401 yields a new empty record that replaces any earlier one, and the
    // second 401 reads its challenge into that same record.
    if (scheme == AeWebAuthNTLM) {
        AeWebNTLMState* pState = static_cast<AeWebNTLMState*>(pData);
        if (*ppNTLM != pState)
            AeWebNTLMStateDestroy(*ppNTLM);
        *ppNTLM = pState;
        pData = nullptr;  // the transaction owns NTLM state; the cache holds none
    }
    // With no key, the parsed data is freed and the request fails.
    if (!bHaveKey) {
        FreeSchemeData(scheme, pData);
        return AeEWebAuthFailed;
    }
    AE_LOG(AeLogDebug, AeLogNetwork, "HTTP authentication with %s for %s:%u", SchemeName(scheme),
           host ? host : "", static_cast<unsigned>(port));
    // The cache takes the data; the next request for this key writes its credentials from the
    // cached scheme.
    AeWebAuthCacheStore(host, port, path, scheme, pData);
    return AeEOK;
}
