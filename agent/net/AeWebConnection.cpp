// The plain connection: a non-blocking TCP socket with TCP_NODELAY, optional TLS on the one
// context of AeWebSetSSL, and the read and write steps the readiness loop drives.
#include "agent/net/AeWebConnection.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>

#include "agent/net/AeWeb.h"
#include "agent/os/AeLog.h"
#include "agent/util/AeString.h"

namespace {

// Operations of the plain connection. AeWebConnectionInit points each new connection at this
// table, and calls such as Finalize reach these steps through pOps.
const AeWebConnectionOps g_plainOps = {
    AeWebConnectionDestroy,    AeWebConnectionSetTarget,     AeWebConnectionConnect,
    AeWebConnectionDisconnect, AeWebConnectionSend,          AeWebConnectionReceive,
    AeWebConnectionIsMatching, AeWebConnectionIsEstablished, AeWebConnectionOnReadable,
    AeWebConnectionOnWritable,
};

// Only digits and dots: an address written out, never looked up.
bool IsDottedDecimal(const char* host) {
    // Only the character set is checked. Whether the digits form an address is decided by
    // AeInetAddress in AeWebConnectionConnect.
    if (!*host)
        return false;
    for (const char* p = host; *p; ++p)
        if (!(*p == '.' || (*p >= '0' && *p <= '9')))
            return false;
    return true;
}

// An IPv4 or IPv6 address literal: checked against the certificate's IP entries, never sent
// as a server name.
bool IsIPLiteral(const char* host) {
    // Sixteen bytes hold either form; the parsed bytes themselves are not used.
    unsigned char address[16];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

bool StringsEqual(const char* a, const char* b) {
    // Two NULLs are equal and one NULL is not, so a connection with no destination matches only a
    // request with none.
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}

void ClearTransfer(AeWebTransfer* t) {
    // Leaves no transfer pending, so WantsRead and WantsWrite answer 0 until the handler posts a
    // new one.
    t->pData = nullptr;
    t->iLength = 0;
    t->iMissing = 0;
    t->bWhole = 0;
}

AeError HandlerDisconnected(AeWebConnection* c) {
    // The state is closed before the handler is told. The handler's answer becomes the result of
    // the readiness step.
    AeWebConnectionSetState(c, AeWebConnectionClosed);
    return c->pHandler ? c->pHandler->pOps->pOnDisconnected(c->pHandler) : AeEOK;
}

// The host the server's certificate must carry: the handler's, else the destination.
const char* CertificateHost(AeWebConnection* c) {
    const char* host = c->pHandler ? c->pHandler->pOps->pGetHost(c->pHandler) : nullptr;
    // An empty name from the handler counts as none.
    if (!host || !*host)
        host = c->pDestinationHost;
    return host;
}

// The minimum negotiated strength of the TLS level, checked once the handshake is complete
// (and again after a renegotiation), before any application data goes out.
AeError CheckStrength(AeWebConnection* c) {
    // Until the handshake finishes there is nothing to check. Clearing the flag makes a
    // renegotiation get checked again once it completes.
    if (!SSL_is_init_finished(c->pSSL)) {
        c->bStrengthChecked = 0;
        return AeEOK;
    }
    if (c->bStrengthChecked)
        return AeEOK;
    // At the medium level a 128-bit suite passes because 128 >= 128. At the high level a suite
    // needs at least 168 bits. Any other level accepts every suite.
    int minimum = 0;
    if (g_webSettings.iSSLLevel == AeWebSSLHigh)
        minimum = 168;
    else if (g_webSettings.iSSLLevel == AeWebSSLMedium)
        minimum = 128;
    int bits = SSL_CIPHER_get_bits(SSL_get_current_cipher(c->pSSL), nullptr);
    if (bits < minimum) {
        AE_LOG(AeLogError, AeLogNetwork, "Weaker SSL cipher negotiated with %s (%d bits)",
               c->pDestinationHost ? c->pDestinationHost : "", bits);
        // The state becomes closed while the socket stays open until Disconnect.
        AeWebConnectionSetState(c, AeWebConnectionClosed);
        return AeESSLWeakerCipher;
    }
    c->bStrengthChecked = 1;
    return AeEOK;
}

// One TLS call: the error queue and the transport's error are cleared first, so the
// classification sees this call's failure only.
void BeforeTLSCall(AeWebConnection* c) {
    // The transport error is read through the read BIO. AeWebConnectionStartTLS uses one BIO for
    // both directions, so this clears errors from reads and writes alike.
    ERR_clear_error();
    AeWebSocketBIOClearError(SSL_get_rbio(c->pSSL));
}

// Reads at most iMissing bytes into the posted buffer. pMoved tells the drain loop whether any
// data came, since a want-read also returns 0.
AeError TLSRead(AeWebConnection* c, int* pMoved) {
    *pMoved = 0;
    BeforeTLSCall(c);
    int n = SSL_read(c->pSSL, c->receive.pData, c->receive.iMissing);
    if (n <= 0)
        return AeWebConnectionTLSError(c, n);
    *pMoved = 1;
    return AeWebConnectionOnReceived(c, n);
}

AeError TLSWrite(AeWebConnection* c) {
    BeforeTLSCall(c);
    // With partial writes enabled, SSL_write may take fewer than iMissing bytes; OnSent advances
    // by the count it did take.
    int n = SSL_write(c->pSSL, c->send.pData, c->send.iMissing);
    if (n <= 0)
        return AeWebConnectionTLSError(c, n);
    return AeWebConnectionOnSent(c, n);
}

bool TLSOn(AeWebConnection* c) {
    // TLS steps run only while connected, so a handler callback or an error that closes the
    // connection mid-pump stops the remaining steps.
    return c->bTLS && c->pSSL && c->iState == AeWebConnectionConnected;
}

}  // namespace

// Returns NULL when out of memory.
AeWebConnection* AeWebConnectionNew(void) {
    AeWebConnection* c = static_cast<AeWebConnection*>(AeAlloc(sizeof(AeWebConnection)));
    if (!c)
        return nullptr;
    AeWebConnectionInit(c);
    return c;
}

void AeWebConnectionInit(AeWebConnection* pConnection) {
    // Zeroing gives the closed state with no handler, no TLS and no pending transfers. A socket of
    // -1 means none, and the default timeout is 30 seconds.
    memset(pConnection, 0, sizeof(AeWebConnection));  // state closed
    pConnection->pOps = &g_plainOps;
    pConnection->iSocket = -1;
    pConnection->timeOut = AeTime{30, 0};
}

void AeWebConnectionFinalize(AeWebConnection* pConnection) {
    // Disconnect goes through the ops table. The SSL check after it covers a table whose
    // Disconnect leaves pSSL set.
    pConnection->pOps->pDisconnect(pConnection);
    AeSetString(&pConnection->pHost, nullptr, 0);
    AeSetString(&pConnection->pDestinationHost, nullptr, 0);
    if (pConnection->pSSL) {
        SSL_free(pConnection->pSSL);
        pConnection->pSSL = nullptr;
    }
}

void AeWebConnectionDestroy(AeWebConnection* pConnection) {
    if (!pConnection)
        return;
    AeWebConnectionFinalize(pConnection);
    AeFree(pConnection);
}

AeError AeWebConnectionSetTarget(AeWebConnection* pConnection, const char* host, uint16_t port,
                                 const char* destinationHost, uint16_t destinationPort,
                                 const AeTime* pTimeOut) {
    // The proxy or server port is kept in network order for the socket address. The destination
    // port stays in host order; it is only compared and used as the session-cache key. The timeout
    // changes only when one is given. AeEMemory means a non-NULL name could not be set; both names
    // are still attempted.
    AeSetString(&pConnection->pHost, host, -1);
    AeSetString(&pConnection->pDestinationHost, destinationHost, -1);
    pConnection->address.iPort = htons(port);
    pConnection->iDestinationPort = destinationPort;
    if (pTimeOut)
        pConnection->timeOut = *pTimeOut;
    if ((host && !pConnection->pHost) || (destinationHost && !pConnection->pDestinationHost))
        return AeEMemory;
    return AeEOK;
}

AeError AeWebConnectionConnect(AeWebConnection* pConnection) {
    AeWebConnection* c = pConnection;
    // Connect is accepted only from the closed state. A dotted name is parsed; any other name goes
    // to the DNS cache, then to the resolver, and the resolver's answer is cached.
    if (c->iState != AeWebConnectionClosed)
        return AeEInternal;
    if (!c->pHost || !*c->pHost)
        return AeENetUnknownHost;
    uint32_t address = 0;
    if (IsDottedDecimal(c->pHost)) {
        if (!AeInetAddress(c->pHost, &address))
            return AeENetUnknownHost;
    } else if (!AeWebDNSCacheLookup(c->pHost, &address)) {
        if (AeGetHostAddress(c->pHost, &address) != AeEOK) {
            AE_LOG(AeLogError, AeLogNetwork, "Unknown host: %s", c->pHost);
            return AeENetUnknownHost;
        }
        AeWebDNSCacheAdd(c->pHost, address);
    }
    c->address.iAddress = address;

    // Any earlier socket is closed before the new non-blocking one opens.
    AeSocketClose(&c->iSocket);
    AeError rc = AeSocketOpen(&c->iSocket, 1);
    if (rc == AeEOK)
        rc = AeSocketSetBlocking(c->iSocket, 0);
    if (rc == AeEOK)
        rc = AeSocketSetNoDelay(c->iSocket, 1);
    if (rc == AeEOK) {
        rc = AeSocketConnect(c->iSocket, &c->address);
        // A would-block leaves the connection connecting until OnWritable reads the connect
        // result. Any other failure closes the socket and returns the error with the state still
        // closed.
        if (rc == AeENetWouldBlock)
            rc = AeEOK;
        else if (rc == AeEOK) {
            AeTime now;
            AeGetMonotonicTime(&now);
            c->lastActivity = now;
            return AeWebConnectionOnConnected(c, &now);
        }
    }
    if (rc != AeEOK) {
        AeSocketClose(&c->iSocket);
        return rc;
    }
    AeGetMonotonicTime(&c->lastActivity);
    AeWebConnectionSetState(c, AeWebConnectionConnecting);
    return AeEOK;
}

AeError AeWebConnectionDisconnect(AeWebConnection* pConnection) {
    // Always returns 0 and leaves the connection closed, without TLS or pending transfers, and
    // with its socket closed.
    AeWebConnection* c = pConnection;
    if (c->pSSL) {
        // Only a finished handshake has a session worth keeping. SSL_get1_session adds a
        // reference, which either the cache takes over or this code frees.
        if (SSL_is_init_finished(c->pSSL)) {
            // The session is kept for the next connection to the same destination.
            SSL_SESSION* session = SSL_get1_session(c->pSSL);
            if (session) {
                if (SSL_SESSION_is_resumable(session) && c->pDestinationHost)
                    AeWebSessionCacheStore(c->pDestinationHost, c->iDestinationPort, session);
                else
                    SSL_SESSION_free(session);
            }
            if (c->iState == AeWebConnectionConnected && c->iSocket != -1) {
                BeforeTLSCall(c);
                SSL_shutdown(c->pSSL);  // the close is sent once, not waited for
            } else {
                // The peer closed first: there is nothing to send, and the session (which
                // the library would otherwise drop as unfinished) stays resumable.
                SSL_set_shutdown(c->pSSL, SSL_get_shutdown(c->pSSL) | SSL_SENT_SHUTDOWN);
            }
        }
        SSL_free(c->pSSL);
        c->pSSL = nullptr;
        // Drops any errors the shutdown queued, so the next TLS call starts with an empty queue.
        ERR_clear_error();
    }
    c->bTLS = 0;
    c->bStrengthChecked = 0;
    AeWebConnectionSetState(c, AeWebConnectionClosed);
    ClearTransfer(&c->receive);
    ClearTransfer(&c->send);
    AeSocketClose(&c->iSocket);
    return AeEOK;
}

AeError AeWebConnectionSend(AeWebConnection* pConnection, char* pData, int32_t length, int bWhole) {
    // Posts a transfer that goes out on the next writable event. With bWhole the handler hears
    // once, after every byte is sent. Without it, the handler hears after the first send, with
    // that count. A length of 0 leaves nothing pending.
    if (pConnection->iState != AeWebConnectionConnected || length < 0)
        return AeEInternal;
    pConnection->send = AeWebTransfer{pData, length, length, bWhole};
    return AeEOK;
}

AeError AeWebConnectionReceive(AeWebConnection* pConnection, char* pData, int32_t length,
                               int bWhole) {
    // Posts the receive buffer, which must stay valid until OnReceived. The bWhole rule is the
    // same as for Send.
    if (pConnection->iState != AeWebConnectionConnected || length < 0)
        return AeEInternal;
    pConnection->receive = AeWebTransfer{pData, length, length, bWhole};
    return AeEOK;
}

int AeWebConnectionIsMatching(AeWebConnection* pConnection, const char* host, uint16_t port,
                              const char* destinationHost, uint16_t destinationPort) {
    // The port is compared in network order, as it is stored. Names are compared with
    // StringsEqual.
    return StringsEqual(pConnection->pHost, host) && pConnection->address.iPort == htons(port) &&
           StringsEqual(pConnection->pDestinationHost, destinationHost) &&
           pConnection->iDestinationPort == destinationPort;
}

int AeWebConnectionIsEstablished(AeWebConnection* pConnection) {
    return pConnection->iState == AeWebConnectionConnected;
}

AeError AeWebConnectionOnReadable(AeWebConnection* pConnection, const AeTime* pNow) {
    AeWebConnection* c = pConnection;
    // Activity is recorded even when not connected. A handler that returns 0 from pOnReadable
    // skips this step. With TLS the pump does all the work; on the plain path a zero-byte read is
    // the peer's close and a socket error closes the state.
    c->lastActivity = *pNow;
    if (c->iState != AeWebConnectionConnected)
        return AeEOK;
    if (c->pHandler && !c->pHandler->pOps->pOnReadable(c->pHandler))
        return AeEOK;
    if (c->bTLS)
        return AeWebConnectionPumpTLS(c);
    if (c->receive.iMissing <= 0)
        return AeEOK;
    int32_t n = 0;
    AeError rc = AeSocketReceive(c->iSocket, c->receive.pData, c->receive.iMissing, &n);
    if (rc == AeENetWouldBlock)
        return AeEOK;
    if (rc != AeEOK) {
        AeWebConnectionSetState(c, AeWebConnectionClosed);
        return rc;
    }
    if (n == 0)
        return HandlerDisconnected(c);
    return AeWebConnectionOnReceived(c, n);
}

AeError AeWebConnectionOnWritable(AeWebConnection* pConnection, const AeTime* pNow) {
    AeWebConnection* c = pConnection;
    // While connecting, writability means the connect has finished. Its result is read from the
    // socket, and on success OnConnected records the activity time.
    if (c->iState == AeWebConnectionConnecting) {
        AeError rc = AeSocketGetConnectError(c->iSocket);
        if (rc == AeEOK)
            return AeWebConnectionOnConnected(c, pNow);
        AeWebConnectionSetState(c, AeWebConnectionClosed);
        return rc;
    }
    c->lastActivity = *pNow;
    if (c->iState != AeWebConnectionConnected)
        return AeEOK;
    if (c->pHandler && !c->pHandler->pOps->pOnWritable(c->pHandler))
        return AeEOK;
    if (c->bTLS)
        return AeWebConnectionPumpTLS(c);
    if (c->send.iMissing <= 0)
        return AeEOK;
    int32_t n = 0;
    AeError rc = AeSocketSend(c->iSocket, c->send.pData, c->send.iMissing, &n);
    if (rc == AeENetWouldBlock)
        return AeEOK;
    if (rc != AeEOK) {
        AeWebConnectionSetState(c, AeWebConnectionClosed);
        return rc;
    }
    return AeWebConnectionOnSent(c, n);
}

const char* AeWebConnectionStateName(int32_t state) {
    static const char* const kNames[] = {"closed", "connecting", "connected"};
    // The array is indexed by the state value itself, so it follows the constants' order starting
    // at closed. A value out of range gives "?".
    return state >= AeWebConnectionClosed && state <= AeWebConnectionConnected ? kNames[state]
                                                                               : "?";
}

void AeWebConnectionSetState(AeWebConnection* pConnection, int32_t state) {
    // Only real changes are logged; the state is assigned either way.
    if (pConnection->iState != state)
        AE_LOG(AeLogTrace, AeLogNetwork, "Connection to %s [%s] -> [%s]",
               pConnection->pHost ? pConnection->pHost : "",
               AeWebConnectionStateName(pConnection->iState), AeWebConnectionStateName(state));
    pConnection->iState = state;
}

int AeWebConnectionIsConnecting(AeWebConnection* pConnection) {
    return pConnection->iState == AeWebConnectionConnecting;
}

int AeWebConnectionIsClosed(AeWebConnection* pConnection) {
    return pConnection->iState == AeWebConnectionClosed;
}

int AeWebConnectionIsIdle(AeWebConnection* pConnection) {
    // Idle means connected with no handler attached.
    return pConnection->iState == AeWebConnectionConnected && !pConnection->pHandler;
}

int AeWebConnectionWantsRead(AeWebConnection* pConnection) {
    AeWebConnection* c = pConnection;
    // Without TLS, read interest is just a pending receive. With TLS, what the library wants comes
    // first. Otherwise a pending receive counts only before the handshake starts or after it ends,
    // so a handshake waiting to write is not woken by reads.
    if (!c->bTLS || !c->pSSL)
        return c->receive.iMissing > 0;
    if (SSL_want(c->pSSL) == SSL_READING)
        return 1;
    bool idleHandshake = SSL_get_state(c->pSSL) == TLS_ST_BEFORE || SSL_is_init_finished(c->pSSL);
    return idleHandshake && c->receive.iMissing > 0;
}

int AeWebConnectionWantsWrite(AeWebConnection* pConnection) {
    AeWebConnection* c = pConnection;
    // The write-side mirror of WantsRead.
    if (!c->bTLS || !c->pSSL)
        return c->send.iMissing > 0;
    if (SSL_want(c->pSSL) == SSL_WRITING)
        return 1;
    bool idleHandshake = SSL_get_state(c->pSSL) == TLS_ST_BEFORE || SSL_is_init_finished(c->pSSL);
    return idleHandshake && c->send.iMissing > 0;
}

AeError AeWebConnectionOnConnected(AeWebConnection* pConnection, const AeTime* pNow) {
    AeWebConnectionSetState(pConnection, AeWebConnectionConnected);
    pConnection->lastActivity = *pNow;
    // The handler is told only when the ops table reports the connection established. The 0 passed
    // means the connection is new, not reused.
    if (pConnection->pHandler && pConnection->pOps->pIsEstablished(pConnection))
        return pConnection->pHandler->pOps->pOnConnected(pConnection->pHandler, 0);
    return AeEOK;
}

static AeError TransferDone(AeWebConnection* c, AeWebTransfer* t, int32_t count, bool received) {
    // Take a whole receive of 100 bytes that gets 60: iMissing becomes 40, pData moves 60 ahead,
    // and the handler hears nothing. The next 40 bring iMissing to 0 and the handler hears 100. A
    // transfer that is not whole reports each count at once. iMissing is clamped at 0.
    t->iMissing -= count;
    if (t->iMissing < 0)
        t->iMissing = 0;
    if (t->iMissing > 0 && t->bWhole) {
        t->pData += count;
        return AeEOK;
    }
    int32_t total = t->bWhole ? t->iLength : count;
    // Cleared before the handler hears of it: the handler usually starts the next transfer.
    ClearTransfer(t);
    if (!c->pHandler || !c->pOps->pIsEstablished(c))
        return AeEOK;
    return received ? c->pHandler->pOps->pOnReceived(c->pHandler, total)
                    : c->pHandler->pOps->pOnSent(c->pHandler, total);
}

AeError AeWebConnectionOnReceived(AeWebConnection* pConnection, int32_t count) {
    return TransferDone(pConnection, &pConnection->receive, count, true);
}

AeError AeWebConnectionOnSent(AeWebConnection* pConnection, int32_t count) {
    return TransferDone(pConnection, &pConnection->send, count, false);
}

AeError AeWebConnectionStartTLS(AeWebConnection* pConnection) {
    // Sets TLS up on an open socket without handshaking; the handshake runs from PumpTLS. The
    // library's default roots are loaded here, on the first TLS connection of the run.
    AeWebConnection* c = pConnection;
    if (c->bTLS)
        return AeEOK;
    if (!g_webSettings.pSSLContext || c->iSocket == -1 || AeSocketCallFails() ||
        AeWebUseDefaultRoots() != AeEOK)
        return AeESSLGeneral;
    SSL* ssl = SSL_new(g_webSettings.pSSLContext);
    if (!ssl)
        return AeESSLGeneral;
    ERR_clear_error();
    bool ok = true;
    // The server's name is checked by the library during the chain verification (RFC 6125
    // §6.4): the subjectAltName entries first, the common name only when there are none, DNS
    // names without regard to case and without partial wildcards, an address literal only
    // against the certificate's IP entries. A name is also sent as the server name (SNI).
    const char* host = CertificateHost(c);
    // With no name there is nothing to check against, so the connection is refused.
    if (!host || !*host) {
        ok = false;
    } else if (IsIPLiteral(host)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
    }
    // The BIO is made only when the name was set, and the SSL is freed if either step failed.
    BIO* bio = ok ? AeWebSocketBIONew(c->iSocket) : nullptr;
    if (!bio) {
        SSL_free(ssl);
        ERR_clear_error();
        return AeESSLGeneral;
    }
    // One BIO serves both directions. The SSL now owns it, and the BIO's destroy frees the
    // SocketBIO state.
    SSL_set_bio(ssl, bio, bio);
    // Many servers close without close_notify: that close is the peer's close (a body the
    // close delimits still completes), and it does not cost the session its resumption.
    SSL_set_options(ssl, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_set_connect_state(ssl);
    // Peer verification is set on every connection made here. A refused chain ends the handshake,
    // and AeWebConnectionTLSError classifies it from the verify result.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    SSL_SESSION* session = nullptr;
    // The cache's session is only borrowed here. SSL_set_session takes its own reference, so the
    // cache may replace the session later.
    if (c->pDestinationHost &&
        AeWebSessionCacheLookup(c->pDestinationHost, c->iDestinationPort, &session) && session)
        SSL_set_session(ssl, session);  // takes its own reference
    c->pSSL = ssl;
    c->bTLS = 1;
    c->bStrengthChecked = 0;
    return AeEOK;
}

AeError AeWebConnectionPumpTLS(AeWebConnection* pConnection) {
    AeWebConnection* c = pConnection;
    // The order is handshake, strength check, one read, one write, then draining what the library
    // holds. The handshake starts only once a transfer is posted or it is already under way, so an
    // idle connection opens no TLS.
    if (!TLSOn(c))
        return AeEOK;
    AeError rc = AeEOK;
    // The handshake first, so the strength is known before any application data goes out.
    if (!SSL_is_init_finished(c->pSSL) && (c->receive.iMissing > 0 || c->send.iMissing > 0 ||
                                           SSL_get_state(c->pSSL) != TLS_ST_BEFORE)) {
        BeforeTLSCall(c);
        int r = SSL_do_handshake(c->pSSL);
        if (r <= 0)
            return AeWebConnectionTLSError(c, r);
    }
    // Checked before any write, so nothing goes out over a cipher below the level.
    rc = CheckStrength(c);
    if (rc != AeEOK)
        return rc;
    int moved = 0;
    if (c->receive.iMissing > 0)
        rc = TLSRead(c, &moved);
    if (rc == AeEOK && TLSOn(c) && c->send.iMissing > 0)
        rc = TLSWrite(c);
    // Bytes the library has already taken off the socket raise no readiness event: they are
    // handed on now, for as long as the handler asks for more.
    while (rc == AeEOK && TLSOn(c) && c->receive.iMissing > 0 && SSL_has_pending(c->pSSL)) {
        rc = TLSRead(c, &moved);
        if (!moved)
            break;
    }
    if (rc != AeEOK)
        return rc;
    if (!TLSOn(c))
        return AeEOK;
    // Checked again because a read can complete a renegotiation.
    return CheckStrength(c);
}

AeError AeWebConnectionTLSError(AeWebConnection* pConnection, int result) {
    AeWebConnection* c = pConnection;
    // Retry conditions return 0 and leave the error queue untouched. A clean close, or a socket
    // close without an error, goes to the handler's disconnect. Every other path closes the
    // connection and empties the queue.
    int error = SSL_get_error(c->pSSL, result);
    AeError socketError = AeWebSocketBIOError(SSL_get_rbio(c->pSSL));
    // The oldest queued error is peeked before anything clears the queue, so classification uses
    // the first cause rather than a follow-on.
    unsigned long oldest = ERR_peek_error();
    AeError rc;
    switch (error) {
        case SSL_ERROR_NONE:
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return AeEOK;
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            return HandlerDisconnected(c);
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            // A socket failure recorded by the BIO is returned as it is. Without one,
            // SSL_ERROR_SYSCALL is taken as the zero-byte read of the peer's close.
            if (socketError != AeEOK) {
                AeWebConnectionSetState(c, AeWebConnectionClosed);
                return socketError;
            }
            return HandlerDisconnected(c);  // the peer closed the socket
        default:
            break;
    }
    // A close without close_notify is the peer's close: a body delimited by the close still
    // completes.
    if (ERR_GET_LIB(oldest) == ERR_LIB_SSL &&
        ERR_GET_REASON(oldest) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        return HandlerDisconnected(c);
    }
    AeWebConnectionSetState(c, AeWebConnectionClosed);
    long verify = SSL_get_verify_result(c->pSSL);
    OSSL_HANDSHAKE_STATE state = SSL_get_state(c->pSSL);
    // The verify result is tried first, then the oldest library error, then the handshake state. A
    // missing issuer gives AeESSLCertIssuerUnknown, a name or address mismatch gives
    // AeESSLCertVerifyFailed, and any other refused certificate gives AeESSLCertInvalid.
    if (verify != X509_V_OK) {
        if (verify == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
            verify == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)
            rc = AeESSLCertIssuerUnknown;
        else if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
            rc = AeESSLCertVerifyFailed;  // the certificate does not name the server
        else
            rc = AeESSLCertInvalid;
        AE_LOG(AeLogError, AeLogNetwork, "Server certificate of %s refused: %s",
               c->pDestinationHost ? c->pDestinationHost : "",
               X509_verify_cert_error_string(verify));
    } else if (ERR_GET_LIB(oldest) == ERR_LIB_SSL &&
               ERR_GET_REASON(oldest) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        rc = AeESSLCertVerifyFailed;
    } else if (ERR_GET_LIB(oldest) == ERR_LIB_SSL &&
               (state == TLS_ST_CW_CLNT_HELLO || state == TLS_ST_CR_SRVR_HELLO)) {
        // The library raised the failure after the client's hello was sent and before the
        // server's hello was accepted: the server refused, or answered with a hello the
        // client does not take (no common version or cipher).
        rc = AeESSLHandshakeFailed;
    } else {
        rc = AeESSLGeneral;
    }
    // Certificate refusals were already logged with the verify text, so the library's error string
    // is logged only for the other outcomes.
    if (rc != AeESSLCertInvalid && rc != AeESSLCertIssuerUnknown && rc != AeESSLCertVerifyFailed) {
        char text[256];
        ERR_error_string_n(oldest, text, sizeof(text));
        AE_LOG(AeLogError, AeLogNetwork, "SSL failure with %s: %s",
               c->pDestinationHost ? c->pDestinationHost : "", text);
    }
    ERR_clear_error();
    return rc;
}
