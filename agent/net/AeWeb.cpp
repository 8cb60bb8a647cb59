// The web layer's start and shut-down, its caches, and the TLS context of AeWebSetSSL.
#include "agent/net/AeWeb.h"

#include <dirent.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/util/AeString.h"

// Process-wide settings shared by every connection. AeWebInitialize zeroes them, so each cache
// starts as a NULL list that the first add or store creates.
AeWebSettings g_webSettings;

// Returns a zeroed proxy with its string fields set through AeSetString, the same call
// AeWebProxyDestroy uses with NULL to release them. Returns NULL when the allocation fails.
AeWebProxy* AeWebProxyNew(int32_t type, const char* host, uint16_t port, const char* user,
                          const char* password) {
    AeWebProxy* p = static_cast<AeWebProxy*>(AeAlloc(sizeof(AeWebProxy)));
    if (!p)
        return nullptr;
    memset(p, 0, sizeof(AeWebProxy));
    p->iType = type;
    p->iPort = port;
    AeSetString(&p->pHost, host, -1);
    AeSetString(&p->pUser, user, -1);
    AeSetString(&p->pPassword, password, -1);
    return p;
}

// Accepts NULL, which lets AeWebCleanup pass either proxy slot whether or not it was ever set.
void AeWebProxyDestroy(AeWebProxy* pProxy) {
    if (!pProxy)
        return;
    AeSetString(&pProxy->pHost, nullptr, 0);
    AeSetString(&pProxy->pUser, nullptr, 0);
    AeSetString(&pProxy->pPassword, nullptr, 0);
    AeFree(pProxy);
}

// List destructor for DNS entries: it releases the host name, then the entry. AeWebDNSCacheLookup
// and AeWebDNSCacheAdd also call it directly for an entry that is not, or no longer, in the list.
static void DNSEntryDestroy(void* p) {
    AeWebDNSCacheEntry* e = static_cast<AeWebDNSCacheEntry*>(p);
    AeSetString(&e->pHostName, nullptr, 0);
    AeFree(e);
}

// Compare callback for AeListFind. The key is a host name, the match is exact and case-sensitive,
// and 0 means equal, as with strcmp.
static int DNSEntryCompare(void* p, void* key) {
    return strcmp(static_cast<AeWebDNSCacheEntry*>(p)->pHostName, static_cast<const char*>(key));
}

// List destructor for session entries: the entry's one SSL_SESSION reference is released along
// with it.
static void SessionEntryDestroy(void* p) {
    AeWebSessionCacheEntry* e = static_cast<AeWebSessionCacheEntry*>(p);
    AeSetString(&e->pHostName, nullptr, 0);
    if (e->pSession)
        SSL_SESSION_free(e->pSession);
    AeFree(e);
}

// Zeroing first leaves every cache and proxy pointer NULL and no TLS context. The session lock is
// set up only after the TLS library has initialised.
AeError AeWebInitialize(void) {
    memset(&g_webSettings, 0, sizeof(g_webSettings));
    AeMutexInit(&g_webSettings.dnsLock);
    AeMutexInit(&g_webSettings.authLock);
    AeError rc = AeWebTLSInitialize();
    if (rc != AeEOK)
        return rc;
    AeMutexInit(&g_webSettings.sessionLock);
    return AeEOK;
}

// Proxies and caches go before their locks, and each pointer is reset to NULL. TLS clean-up runs
// last, after the session cache has released its SSL_SESSION references and before the context is
// freed.
void AeWebCleanup(void) {
    AeWebProxyDestroy(g_webSettings.pSocksProxy);
    AeWebProxyDestroy(g_webSettings.pHttpProxy);
    g_webSettings.pSocksProxy = nullptr;
    g_webSettings.pHttpProxy = nullptr;
    AeListDestroy(g_webSettings.pDNSCache);
    g_webSettings.pDNSCache = nullptr;
    AeMutexDestroy(&g_webSettings.dnsLock);
    AeListDestroy(g_webSettings.pAuthCache);
    g_webSettings.pAuthCache = nullptr;
    AeMutexDestroy(&g_webSettings.authLock);
    AeListDestroy(g_webSettings.pSessionCache);
    g_webSettings.pSessionCache = nullptr;
    AeMutexDestroy(&g_webSettings.sessionLock);
    AeWebTLSCleanup();
}

namespace {

// The method table is built by the first AeWebSocketBIONew call and shared by every socket BIO
// until AeWebTLSCleanup frees it.
BIO_METHOD* g_socketMethod = nullptr;
// Stays -1 until BIO_get_new_index succeeds. AeWebTLSCleanup does not reset it, so a method
// rebuilt later reuses the same index.
int g_socketMethodType = -1;  // taken once per process: the library has few of them

// Per-BIO state: the connection's socket, which the BIO does not own, and the last hard socket
// error, which AeWebConnectionTLSError reads after an SSL_ERROR_SYSCALL.
struct SocketBIO {
    int iSocket;
    AeError iLastError;
};

SocketBIO* SocketOf(BIO* b) {
    return static_cast<SocketBIO*>(BIO_get_data(b));
}

// A would-block sets the retry-write flag and returns -1, so the library reports
// SSL_ERROR_WANT_WRITE. Any other failure is kept in iLastError and returns -1 with no retry flag,
// which the library treats as a hard error. A partial send returns the count the socket took.
int SocketBIOWrite(BIO* b, const char* data, int length) {
    BIO_clear_retry_flags(b);
    SocketBIO* s = SocketOf(b);
    int32_t sent = 0;
    AeError rc = AeSocketSend(s->iSocket, data, length, &sent);
    if (rc == AeENetWouldBlock) {
        BIO_set_retry_write(b);
        return -1;
    }
    if (rc != AeEOK) {
        s->iLastError = rc;
        return -1;
    }
    return sent;
}

// Reads are mapped the same way as writes. A receive of 0 bytes is the peer's orderly close: it
// sets the EOF flag, which BIO_CTRL_EOF then reports.
int SocketBIORead(BIO* b, char* data, int size) {
    BIO_clear_retry_flags(b);
    SocketBIO* s = SocketOf(b);
    int32_t received = 0;
    AeError rc = AeSocketReceive(s->iSocket, data, size, &received);
    if (rc == AeENetWouldBlock) {
        BIO_set_retry_read(b);
        return -1;
    }
    if (rc != AeEOK) {
        s->iLastError = rc;
        return -1;
    }
    if (received == 0)
        BIO_set_flags(b, BIO_FLAGS_IN_EOF);
    return received;
}

// Writes the string without its terminator.
int SocketBIOPuts(BIO* b, const char* text) {
    return SocketBIOWrite(b, text, static_cast<int>(strlen(text)));
}

// Flush succeeds at once because every write goes straight to the socket. EOF reports the flag set
// by a zero-byte read. Every other control answers 0, meaning not supported.
long SocketBIOCtrl(BIO* b, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return BIO_test_flags(b, BIO_FLAGS_IN_EOF) != 0;
        default:
            return 0;
    }
}

// The BIO starts with no data and uninitialised. AeWebSocketBIONew attaches the state and marks it
// initialised after BIO_new returns.
int SocketBIOCreate(BIO* b) {
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

// Frees only the SocketBIO state; the socket stays open for the connection that owns it.
int SocketBIODestroy(BIO* b) {
    AeFree(SocketOf(b));
    BIO_set_data(b, nullptr);
    return 1;
}

}  // namespace

// Builds the method once, then wraps the socket. If any setter fails, the half-built method is
// freed and g_socketMethod stays NULL, so the next call tries again with the index already taken.
BIO* AeWebSocketBIONew(int socket) {
    if (!g_socketMethod) {
        if (g_socketMethodType < 0)
            g_socketMethodType = BIO_get_new_index();
        if (g_socketMethodType < 0)
            return nullptr;
        BIO_METHOD* m = BIO_meth_new(g_socketMethodType | BIO_TYPE_SOURCE_SINK, "agent socket");
        if (!m)
            return nullptr;
        if (!BIO_meth_set_write(m, SocketBIOWrite) || !BIO_meth_set_read(m, SocketBIORead) ||
            !BIO_meth_set_puts(m, SocketBIOPuts) || !BIO_meth_set_ctrl(m, SocketBIOCtrl) ||
            !BIO_meth_set_create(m, SocketBIOCreate) ||
            !BIO_meth_set_destroy(m, SocketBIODestroy)) {
            BIO_meth_free(m);
            return nullptr;
        }
        g_socketMethod = m;
    }
    // The state is allocated before the BIO, so a failing BIO_new has only this block to free.
    SocketBIO* s = static_cast<SocketBIO*>(AeAlloc(sizeof(SocketBIO)));
    if (!s)
        return nullptr;
    s->iSocket = socket;
    s->iLastError = AeEOK;
    BIO* b = BIO_new(g_socketMethod);
    if (!b) {
        AeFree(s);
        return nullptr;
    }
    BIO_set_data(b, s);
    BIO_set_init(b, 1);
    return b;
}

// Answers 0 for a NULL BIO or one without state.
AeError AeWebSocketBIOError(BIO* pBIO) {
    SocketBIO* s = pBIO ? SocketOf(pBIO) : nullptr;
    return s ? s->iLastError : AeEOK;
}

void AeWebSocketBIOClearError(BIO* pBIO) {
    SocketBIO* s = pBIO ? SocketOf(pBIO) : nullptr;
    if (s)
        s->iLastError = AeEOK;
}

// OpenSSL 1.1 and later initialise themselves and take their own locks, so there is no
// locking callback to install and no library-wide clean-up to run.
AeError AeWebTLSInitialize(void) {
    // Until AeWebSetSSL runs, the level is none, verification is off and there is no context. A
    // failing OPENSSL_init_ssl is reported as AeEMemory.
    g_webSettings.iSSLLevel = 0;
    g_webSettings.bVerifyServer = 0;
    g_webSettings.pSSLContext = nullptr;
    if (OPENSSL_init_ssl(0, nullptr) != 1)
        return AeEMemory;
    return AeEOK;
}

void AeWebTLSCleanup(void) {
    if (g_webSettings.pSSLContext) {
        SSL_CTX_free(g_webSettings.pSSLContext);
        g_webSettings.pSSLContext = nullptr;
    }
    // The default roots lived in the freed context's store, so the flag is cleared and a new
    // context would load them again.
    g_webSettings.bDefaultRoots = 0;
    // Every connection, and with it every BIO, is gone by now (the manager is destroyed first).
    if (g_socketMethod) {
        BIO_meth_free(g_socketMethod);
        g_socketMethod = nullptr;
    }
    // Leaves no queued library error behind to be mistaken for the failure of a later call.
    ERR_clear_error();
}

// Answers 0 before any address has been added. An expired entry is removed by the lookup that
// finds it, so the caller resolves the name again and adds it anew.
int AeWebDNSCacheLookup(const char* host, uint32_t* pAddress) {
    if (!g_webSettings.pDNSCache)
        return 0;
    AeMutexLock(&g_webSettings.dnsLock);
    int found = 0;
    AeListNode* n = AeListFind(g_webSettings.pDNSCache, const_cast<char*>(host));
    if (n) {
        AeWebDNSCacheEntry* e = AeListData(n, AeWebDNSCacheEntry);
        AeTime now;
        AeGetMonotonicTime(&now);
        // Valid while at most 3600 whole seconds old (on the steady clock).
        int64_t elapsed = now.iSec - e->timeAdded.iSec;
        // The code borrows a second when the microseconds lag. An entry added at 10.900000 and
        // read at 3610.100000 gives 3600 - 1 = 3599, so it is still valid. Read at 3611.950000 it
        // gives 3601 and is dropped.
        if (now.iMicroSec < e->timeAdded.iMicroSec)
            elapsed -= 1;
        if (elapsed <= 3600) {
            *pAddress = e->iAddress;
            found = 1;
        } else {
            AeListRemoveNode(g_webSettings.pDNSCache, n);
            DNSEntryDestroy(e);
        }
    }
    AeMutexUnlock(&g_webSettings.dnsLock);
    return found;
}

// Creates the cache lazily under the lock. For a name already cached only the address is replaced;
// timeAdded is kept, so the hour still counts from the first add. A new entry whose name could not
// be set, or that the list refuses, is destroyed without any report.
void AeWebDNSCacheAdd(const char* host, uint32_t address) {
    AeMutexLock(&g_webSettings.dnsLock);
    if (!g_webSettings.pDNSCache)
        g_webSettings.pDNSCache = AeListNew(DNSEntryCompare, DNSEntryDestroy);
    if (g_webSettings.pDNSCache) {
        AeListNode* n = AeListFind(g_webSettings.pDNSCache, const_cast<char*>(host));
        if (n) {
            AeListData(n, AeWebDNSCacheEntry)->iAddress = address;
        } else {
            AeWebDNSCacheEntry* e =
                static_cast<AeWebDNSCacheEntry*>(AeAlloc(sizeof(AeWebDNSCacheEntry)));
            if (e) {
                e->pHostName = nullptr;
                AeSetString(&e->pHostName, host, -1);
                e->iAddress = address;
                AeGetMonotonicTime(&e->timeAdded);
                if (!e->pHostName || !AeListAdd(g_webSettings.pDNSCache, e))
                    DNSEntryDestroy(e);
            }
        }
    }
    AeMutexUnlock(&g_webSettings.dnsLock);
}

// Linear scan on port and exact host name. The caller holds sessionLock and has checked that the
// cache exists.
static AeListNode* FindSession(const char* host, uint16_t port) {
    for (AeListNode* n = g_webSettings.pSessionCache->pFirstNode; n; n = n->pNext) {
        AeWebSessionCacheEntry* e = AeListData(n, AeWebSessionCacheEntry);
        if (e->iPort == port && strcmp(e->pHostName, host) == 0)
            return n;
    }
    return nullptr;
}

// No extra reference is taken on the returned session. It stays owned by the cache and is freed
// when a store for the same key replaces it or at clean-up. A found entry with a NULL session
// still answers 1.
int AeWebSessionCacheLookup(const char* host, uint16_t port, SSL_SESSION** ppSession) {
    if (!g_webSettings.pSessionCache)
        return 0;
    AeMutexLock(&g_webSettings.sessionLock);
    AeListNode* n = FindSession(host, port);
    *ppSession = n ? AeListData(n, AeWebSessionCacheEntry)->pSession : nullptr;
    AeMutexUnlock(&g_webSettings.sessionLock);
    return n != nullptr;
}

// Takes over the caller's reference on every path. The session replaces, and frees, an older one
// for the same key, or goes into a new entry, or is freed when no entry can be made. The list has
// no compare callback because lookups go through FindSession.
void AeWebSessionCacheStore(const char* host, uint16_t port, SSL_SESSION* pSession) {
    AeMutexLock(&g_webSettings.sessionLock);
    if (!g_webSettings.pSessionCache)
        g_webSettings.pSessionCache = AeListNew(nullptr, SessionEntryDestroy);
    AeListNode* n = g_webSettings.pSessionCache ? FindSession(host, port) : nullptr;
    if (n) {
        AeWebSessionCacheEntry* e = AeListData(n, AeWebSessionCacheEntry);
        if (e->pSession)
            SSL_SESSION_free(e->pSession);
        e->pSession = pSession;
    } else {
        AeWebSessionCacheEntry* e =
            g_webSettings.pSessionCache
                ? static_cast<AeWebSessionCacheEntry*>(AeAlloc(sizeof(AeWebSessionCacheEntry)))
                : nullptr;
        if (!e) {
            SSL_SESSION_free(pSession);
        } else {
            e->pHostName = nullptr;
            AeSetString(&e->pHostName, host, -1);
            e->iPort = port;
            e->pSession = pSession;
            // When the name cannot be set or the add fails, SessionEntryDestroy frees the new
            // session together with the entry.
            if (!e->pHostName || !AeListAdd(g_webSettings.pSessionCache, e))
                SessionEntryDestroy(e);
        }
    }
    AeMutexUnlock(&g_webSettings.sessionLock);
}

namespace {

// A directory of certificates under their hashed names ("5ad8a5d6.0"), as the library looks
// them up one by one.
bool HasHashedCertificates(const char* directories) {
    // The list is colon-separated. Because the loop runs while at <= size, a trailing empty item
    // is visited, and empty items and unreadable directories are skipped. One matching file name
    // in any directory is enough.
    std::string list = directories ? directories : "";
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(at, end - at);
        at = end + 1;
        DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
        if (!d)
            continue;
        bool found = false;
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            size_t hex = strspn(n, "0123456789abcdef");
            // strspn returning 8 means n[8] is the first non-hex character, so comparing it with
            // '.' stays inside the name. n[9] is read only after that, so at worst it is the
            // terminator.
            if (hex == 8 && n[8] == '.' && n[9] >= '0' && n[9] <= '9') {
                found = true;
                break;
            }
        }
        closedir(d);
        if (found)
            return true;
    }
    return false;
}

}  // namespace

// Needs the context made by AeWebSetSSL. Once this context holds the roots, the flag makes every
// later call return at once.
AeError AeWebUseDefaultRoots(void) {
    SSL_CTX* ctx = g_webSettings.pSSLContext;
    if (!ctx)
        return AeESSLGeneral;
    if (g_webSettings.bDefaultRoots)
        return AeEOK;
    // Where the roots stand in a hashed directory (the usual form on Linux) that directory
    // serves them, read one certificate at a time as a chain needs it; only where there is none,
    // or the environment names a bundle, is the bundle read, all of it at once (some 140
    // certificates: most of a short run's work).
    const char* file = getenv(X509_get_default_cert_file_env());
    const char* dirs = getenv(X509_get_default_cert_dir_env());
    // The condition groups as (no bundle named && hashed files found) ? directory only : default
    // file and directory. An empty bundle variable counts as unset, and an empty directory
    // variable falls back to the library's default directory.
    bool ok = !(file && *file) &&
                      HasHashedCertificates(dirs && *dirs ? dirs : X509_get_default_cert_dir())
                  ? SSL_CTX_set_default_verify_dir(ctx) == 1
                  : SSL_CTX_set_default_verify_paths(ctx) == 1;
    if (!ok)
        return AeESSLGeneral;
    g_webSettings.bDefaultRoots = 1;
    return AeEOK;
}

// TLS set-up. The context offers TLS 1.2 and later only, allows partial writes, and verifies
// every server against the library's default roots (added as the first TLS connection starts)
// and, when asked, the CA file.
extern "C" AeError AeWebSetSSL(int32_t level, int32_t verifyServer, const char* caFile) {
    // The level and flag are stored even when no context is built. Level none returns before
    // touching the context, so one made earlier is kept.
    g_webSettings.iSSLLevel = level;
    g_webSettings.bVerifyServer = verifyServer;
    if (level == AeWebSSLNone)
        return AeEOK;
    // The context is built once and reused; later calls only change its suite lists and add CA
    // files. Partial writes let SSL_write return after part of a buffer, which TransferDone then
    // advances through.
    if (!g_webSettings.pSSLContext) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (!ctx)
            return AeESSLGeneral;
        if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
            SSL_CTX_free(ctx);
            return AeESSLGeneral;
        }
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE);
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
        g_webSettings.pSSLContext = ctx;
    }
    SSL_CTX* ctx = g_webSettings.pSSLContext;
    // TLS 1.2 suites by level; TLS 1.3 suites kept to those that meet the level's minimum.
    // AeWebSSLMedium: TLS 1.2 only with forward-secret AEAD suites (ECDHE key exchange with
    // AES-GCM or ChaCha20-Poly1305, RFC 9325 §4.2), and every TLS 1.3 suite.
    const char* ciphers = "DEFAULT:!aNULL:!eNULL:!EXPORT:!RC4";
    const char* suites =
        "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256";
    if (level == AeWebSSLMedium) {
        ciphers = "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:!eNULL";
    } else if (level == AeWebSSLHigh) {
        ciphers = "AES128-SHA:AES256-SHA:DES-CBC3-SHA";
        suites = "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
    }
    // Both lists are reapplied on every call. If the second one fails, AeESSLGeneral is returned
    // without undoing the first.
    if (SSL_CTX_set_cipher_list(ctx, ciphers) != 1 || SSL_CTX_set_ciphersuites(ctx, suites) != 1)
        return AeESSLGeneral;
    // The CA file is loaded only when verification is asked for, and repeated calls add to the
    // same store.
    if (verifyServer && caFile && SSL_CTX_load_verify_locations(ctx, caFile, nullptr) != 1)
        return AeESSLGeneral;
    return AeEOK;
}
