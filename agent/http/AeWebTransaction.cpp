// One HTTP/1.1 exchange as a non-blocking state machine driven by its connection's events:
// connecting → sending the head → reading the status line and headers → reading the body →
// done. Responses are framed strictly (RFC 9112 §6.3): Content-Length and chunk sizes are
// digits only, conflicting lengths are refused, and nothing past the declared end is handed on.
#include "agent/http/AeWebTransaction.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "agent/http/AeWebAuth.h"
#include "agent/http/AeWebFraming.h"
#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/os/AeLog.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeString.h"

namespace {

// The number of header lines one response may have (the line and body bounds: AeWebFraming.h).
constexpr int32_t kMaxHeaders = 100;

// Free room offered to each read: with the grow unit that gives 4096 or 32768 bytes.
constexpr int32_t kReceiveRoom = 4095;
constexpr int32_t kReceiveRoomTLS = 32767;

const char* const kStateNames[] = {"new",          "connecting", "sending head",
                                   "reading head", "body",       "done"};

void SetState(AeWebTransaction* t, int32_t state) {
    if (t->iState != state)
        AE_LOG(AeLogTrace, AeLogNetwork, "HTTP transaction [%s] -> [%s]", kStateNames[t->iState],
               kStateNames[state]);
    t->iState = state;
}

AeWebTransaction* Self(AeWebHandler* h) {
    return reinterpret_cast<AeWebTransaction*>(h);
}

void OpDestroy(AeWebHandler* h) {
    AeWebTransactionDestroy(Self(h));
}
int OpIsDone(AeWebHandler* h) {
    return AeWebTransactionIsDone(Self(h));
}
const char* OpGetHost(AeWebHandler* h) {
    return AeWebTransactionGetHost(Self(h));
}
AeError OpOnConnected(AeWebHandler* h, int reused) {
    return AeWebTransactionOnConnected(Self(h), reused);
}
AeError OpOnDisconnected(AeWebHandler* h) {
    return AeWebTransactionOnDisconnected(Self(h));
}
AeError OpOnReceived(AeWebHandler* h, int32_t count) {
    return AeWebTransactionOnReceived(Self(h), count);
}
AeError OpOnSent(AeWebHandler* h, int32_t count) {
    return AeWebTransactionOnSent(Self(h), count);
}
AeError OpOnError(AeWebHandler* h, AeError error) {
    return AeWebTransactionOnError(Self(h), error);
}
int OpOnReadable(AeWebHandler* h) {
    return AeWebTransactionOnReadable(Self(h));
}
int OpOnWritable(AeWebHandler* h) {
    return AeWebTransactionOnWritable(Self(h));
}

const AeWebHandlerOps kTransactionOps = {
    OpDestroy,    OpIsDone, OpGetHost, OpOnConnected, OpOnDisconnected,
    OpOnReceived, OpOnSent, OpOnError, OpOnReadable,  OpOnWritable,
};

// The request's HTTP proxy: its own settings when they say HTTP proxy (type 2) or no proxy
// (type 0), else the agent's HTTP proxy settings.
const AeWebProxy* HttpProxyOf(const AeWebRequest* r) {
    if (r->pProxy && r->pProxy->iType == AeWebProxyHTTP)
        return r->pProxy->pHost ? r->pProxy : nullptr;
    if (r->pProxy && r->pProxy->iType == AeWebProxyNone)
        return nullptr;
    const AeWebProxy* p = g_webSettings.pHttpProxy;
    return p && p->pHost ? p : nullptr;
}

bool HasTLS(const AeWebTransaction* t) {
    return t->pConnection && t->pConnection->bTLS;
}

// This head opens the tunnel of a secure request through an HTTP proxy.
bool IsConnect(const AeWebTransaction* t) {
    return t->pRequest->bSecure && HttpProxyOf(t->pRequest) && !HasTLS(t);
}

bool NTLMWaits(const AeWebTransaction* t) {
    return t->pNTLM && !t->pNTLM->pChallenge;
}

bool HasBody(const AeWebRequest* r) {
    return r->pEntity && r->iEntitySize > 0;
}

const char* HostForLog(const AeWebTransaction* t) {
    return t->pRequest->pHost ? t->pRequest->pHost : "";
}

AeError BadResponse(AeWebTransaction* t, const char* what) {
    AE_LOG(AeLogWarning, AeLogNetwork, "Bad HTTP response from %s: %s", HostForLog(t), what);
    return AeEWebBadResponse;
}

// Disconnects the connection and stops using it; the manager disposes of it once closed.
void ForgetConnection(AeWebTransaction* t) {
    if (!t->pConnection)
        return;
    t->pConnection->pOps->pDisconnect(t->pConnection);
    t->pConnection = nullptr;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Moves the unread bytes to the front, so partial lines never make the buffer grow.
void CompactReceiveBuffer(AeBuffer* b) {
    if (b->iReadPos == 0)
        return;
    int32_t unread = AeBufferUnread(b);
    if (unread > 0)
        memmove(b->pData, b->pData + b->iReadPos, static_cast<size_t>(unread));
    b->iReadPos = 0;
    b->iWritePos = unread;
}

// Offers the receive buffer's free room to the connection (any amount completes the read).
AeError StartReceive(AeWebTransaction* t) {
    if (!t->pConnection)
        return AeEInternal;
    AeBuffer* b = t->pReceiveBuffer;
    CompactReceiveBuffer(b);
    if (b->iCapacity - b->iWritePos - 1 <= 0 &&
        !AeBufferExpand(b, HasTLS(t) ? kReceiveRoomTLS : kReceiveRoom))
        return AeEMemory;
    char* pFree = nullptr;
    int32_t size = 0;
    AeBufferGetWriteArea(b, &pFree, &size);
    // One byte stays for the NUL the buffer keeps behind its content.
    return t->pConnection->pOps->pReceive(t->pConnection, pFree, size - 1, 0);
}

// "HTTP/d.d ddd[ reason]", the protocol name in any case (RFC 9112 §4).
bool ParseStatusLine(const char* line, int32_t length, char version[4], int32_t* pStatus) {
    if (length < 12 || strncasecmp(line, "HTTP/", 5) != 0)
        return false;
    const char* v = line + 5;
    if (v[0] < '0' || v[0] > '9' || v[1] != '.' || v[2] < '0' || v[2] > '9' || v[3] != ' ')
        return false;
    int32_t at = 8;
    while (at < length && line[at] == ' ')
        ++at;
    if (length - at < 3)
        return false;
    int32_t status = 0;
    for (int32_t i = 0; i < 3; ++i) {
        char c = line[at + i];
        if (c < '0' || c > '9')
            return false;
        status = status * 10 + (c - '0');
    }
    if (status < 100 || (length > at + 3 && !IsBlank(line[at + 3])))
        return false;
    memcpy(version, v, 3);
    version[3] = '\0';
    *pStatus = status;
    return true;
}

void CallCompleted(AeWebTransaction* t) {
    if (t->pRequest->pOnCompleted)
        t->pRequest->pOnCompleted(t->pRequest);
}

// Ends the transaction without completion: the caller refused the response.
void Abandon(AeWebTransaction* t) {
    SetState(t, AeWebTransactionDone);
    ForgetConnection(t);
}

// The body is complete.
AeError BodyComplete(AeWebTransaction* t) {
    // Bytes after the response's end mean the peer and we disagree on its framing: the
    // connection is not used again.
    if (AeBufferUnread(t->pReceiveBuffer) > 0)
        t->bKeepAlive = 0;
    SetState(t, AeWebTransactionDone);
    AeWebTransactionReleaseConnection(t);
    if (t->bResend)
        return AeWebTransactionStart(t);
    CallCompleted(t);
    return AeEOK;
}

// Hands a piece of the body on (unless it is discarded). 0 when the caller refused it.
bool Deliver(AeWebTransaction* t, const char* pData, int32_t size) {
    int64_t offset = t->iBodyOffset;
    t->iBodyOffset += size;
    if (t->bDiscard || !t->pRequest->pOnEntity || size == 0)
        return true;
    return t->pRequest->pOnEntity(t->pRequest, static_cast<int32_t>(offset), pData, size) != 0;
}

// Reads body bytes from the buffer until they run out or the body ends (RFC 9112 §6.3, §7.1).
AeError ReadBody(AeWebTransaction* t) {
    AeBuffer* b = t->pReceiveBuffer;
    if (!t->bChunked) {
        int64_t wanted = t->iContentLength >= 0 ? t->iContentLength - t->iBodyOffset : AeWebMaxBody;
        char* pData = nullptr;
        int32_t available = AeBufferUnread(b);
        if (t->iContentLength < 0 && t->iBodyOffset + available > AeWebMaxBody)
            return BadResponse(t, "body too long");
        int32_t take = AeBufferRead(b, &pData, wanted < available ? int32_t(wanted) : available);
        if (take > 0 && !Deliver(t, pData, take)) {
            Abandon(t);
            return AeEOK;
        }
        if (t->iContentLength >= 0 && t->iBodyOffset >= t->iContentLength)
            return BodyComplete(t);
        return AeEOK;
    }
    for (;;) {
        char* pData = nullptr;
        int32_t size = 0;
        const char* what = nullptr;
        switch (AeWebChunkDecoderNext(&t->chunk, b, &pData, &size, &what)) {
            case AeWebChunkNeedMore:
                return AeEOK;
            case AeWebChunkPiece:
                if (!Deliver(t, pData, size)) {
                    Abandon(t);
                    return AeEOK;
                }
                break;
            case AeWebChunkEnd:
                return BodyComplete(t);
            case AeWebChunkBad:
                return BadResponse(t, what);
        }
    }
}

enum class Decision { Continue, Done, Body, Resend, Tunnel };

// The status line and headers are read: framing, keep-alive, and what comes next.
AeError EndOfHeaders(AeWebTransaction* t) {
    SetState(t, AeWebTransactionReadingBody);
    AeWebRequest* r = t->pRequest;
    AeList* h = t->pResponseHeaders;
    const char* connection = AeWebHeaderListGetValue(h, "Connection");
    if (!connection)
        connection = AeWebHeaderListGetValue(h, "Proxy-Connection");
    if (connection && strcasecmp(connection, "close") == 0)
        t->bKeepAlive = 0;
    else if (connection && strcasecmp(connection, "Keep-Alive") == 0)
        t->bKeepAlive = 1;
    else
        t->bKeepAlive = t->pResponseVersion && strcmp(t->pResponseVersion, "1.1") == 0;

    int32_t status = t->iStatus;
    const AeWebProxy* pProxy = HttpProxyOf(r);
    Decision decision = Decision::Done;
    AeError authError = AeEOK;
    if (status < 200 && status != 101)
        decision = Decision::Continue;
    else if (status == 200 && IsConnect(t))
        decision = Decision::Tunnel;
    else if (status == 401 || status == 407) {
        authError = AeWebAuthOnChallenge(status, r, pProxy, h, &t->pNTLM);
        decision = Decision::Resend;
    }

    // A success can answer only what was sent: a leg that went without its body (an NTLM
    // handshake waiting for its challenge) is never a delivered request, whatever its answer.
    if (decision == Decision::Done && status >= 200 && status < 300 && NTLMWaits(t) && HasBody(r))
        return BadResponse(t, "a success to a request sent without its body");

    // RFC 9112 §6.3: interim answers, 204, 304 and the tunnel's 200 carry no body whatever
    // their headers say. Otherwise chunked wins, and a length beside it is refused.
    bool bodiless = status < 200 || status == 204 || status == 304 || decision == Decision::Tunnel;
    if (!bodiless) {
        const char* coding = AeWebHeaderListGetValue(h, "Transfer-Encoding");
        t->bChunked = coding && strcasecmp(coding, "chunked") == 0;
        t->iContentLength = -1;
        if (AeWebContentLength(h, &t->iContentLength) == AeWebLengthBad)
            return BadResponse(t, "bad Content-Length");
        if (coding && t->iContentLength != -1)
            return BadResponse(t, "Content-Length with Transfer-Encoding");
        if (status == 200 && decision == Decision::Done && t->iContentLength != 0)
            decision = Decision::Body;
        if (decision != Decision::Body && (t->iContentLength != -1 || t->bChunked)) {
            t->bDiscard = 1;
            t->bResend = decision == Decision::Resend;
            decision = Decision::Body;
        }
    }
    if (authError != AeEOK)
        return authError;

    switch (decision) {
        case Decision::Continue:
            SetState(t, AeWebTransactionReadingHead);
            AeWebTransactionResetResponse(t);
            return AeEOK;
        case Decision::Done:
            SetState(t, AeWebTransactionDone);
            r->iResponseStatus = status;
            if (r->pOnResponse && r->pOnResponse(r, status) == 0) {
                ForgetConnection(t);
                return AeEOK;
            }
            AeWebTransactionReleaseConnection(t);
            CallCompleted(t);
            return AeEOK;
        case Decision::Body:
            if (!t->bResend) {
                r->iResponseStatus = status;
                if (r->pOnResponse && r->pOnResponse(r, status) == 0) {
                    Abandon(t);
                    return AeEOK;
                }
            }
            return ReadBody(t);
        case Decision::Resend:
            AeWebTransactionReleaseConnection(t);
            return AeWebTransactionStart(t);
        case Decision::Tunnel: {
            AeError rc = AeWebConnectionStartTLS(t->pConnection);
            if (rc != AeEOK)
                return rc;
            AeWebTransactionDropNTLM(t);
            return AeWebTransactionStart(t);
        }
    }
    return AeEInternal;
}

// One line of the head: the status line, a header, or the empty line that ends them.
AeError HeadLine(AeWebTransaction* t, const char* pLine, int32_t length) {
    if (t->iStatus == 0) {
        char version[4];
        int32_t status = 0;
        if (length == 0)
            return BadResponse(t, "empty first line");
        if (!ParseStatusLine(pLine, length, version, &status))
            return BadResponse(t, "bad status line");
        AeSetString(&t->pResponseVersion, version, -1);
        if (!t->pResponseVersion)
            return AeEMemory;
        t->iStatus = status;
        return AeEOK;
    }
    if (length == 0)
        return EndOfHeaders(t);
    if (memchr(pLine, '\0', static_cast<size_t>(length)))
        return BadResponse(t, "NUL in a header line");
    const char* colon = static_cast<const char*>(memchr(pLine, ':', static_cast<size_t>(length)));
    if (!colon || colon == pLine)
        return BadResponse(t, "header line without a name and \":\"");
    if (t->pResponseHeaders->iCount >= kMaxHeaders)
        return BadResponse(t, "too many header lines");
    char name[AeWebMaxLine + 1];
    char value[AeWebMaxLine + 1];
    int32_t nameLength = static_cast<int32_t>(colon - pLine);
    memcpy(name, pLine, static_cast<size_t>(nameLength));
    name[nameLength] = '\0';
    const char* v = colon + 1;
    const char* end = pLine + length;
    while (v < end && IsBlank(*v))
        ++v;
    while (end > v && IsBlank(end[-1]))
        --end;
    memcpy(value, v, static_cast<size_t>(end - v));
    value[end - v] = '\0';
    if (!AeWebHeaderListAdd(t->pResponseHeaders, name, value) ||
        !AeWebRequestAddResponseHeader(t->pRequest, name, value))
        return AeEMemory;
    return AeEOK;
}

// Consumes what the receive buffer holds, then asks for more while the response goes on.
AeError Consume(AeWebTransaction* t) {
    AeBuffer* b = t->pReceiveBuffer;
    for (;;) {
        if (t->iState == AeWebTransactionReadingHead) {
            char* pLine = nullptr;
            int32_t length = AeBufferReadLn(b, &pLine);
            if (!pLine) {
                if (AeBufferUnread(b) > AeWebMaxLine)
                    return BadResponse(t, "header line too long");
                break;
            }
            if (length > AeWebMaxLine)
                return BadResponse(t, "header line too long");
            AeError rc = HeadLine(t, pLine, length);
            if (rc != AeEOK)
                return rc;
        } else if (t->iState == AeWebTransactionReadingBody) {
            AeError rc = ReadBody(t);
            if (rc != AeEOK)
                return rc;
            if (t->iState == AeWebTransactionReadingBody)
                break;  // nothing more to take until more bytes arrive
        } else {
            return AeEOK;
        }
    }
    return StartReceive(t);
}

}  // namespace

AeWebTransaction* AeWebTransactionNew(AeWebConnectionManager* pManager, AeWebRequest* pRequest) {
    AeWebTransaction* t = static_cast<AeWebTransaction*>(AeAlloc(sizeof(AeWebTransaction)));
    if (!t)
        return nullptr;
    memset(t, 0, sizeof(AeWebTransaction));
    t->handler.pOps = &kTransactionOps;
    t->pManager = pManager;
    t->pRequest = pRequest;
    t->iContentLength = -1;
    t->pSendBuffer = AeBufferNew(nullptr, 0, 4096);
    t->pReceiveBuffer = AeBufferNew(nullptr, 0, 4096);
    t->pRequestHeaders = AeWebHeaderListNew();
    t->pResponseHeaders = AeWebHeaderListNew();
    if (!t->pSendBuffer || !t->pReceiveBuffer || !t->pRequestHeaders || !t->pResponseHeaders) {
        AeWebTransactionDestroy(t);
        return nullptr;
    }
    return t;
}

void AeWebTransactionDestroy(AeWebTransaction* t) {
    if (!t)
        return;
    AeBufferDestroy(t->pSendBuffer);
    AeBufferDestroy(t->pReceiveBuffer);
    AeWebHeaderListDestroy(t->pRequestHeaders);
    AeWebHeaderListDestroy(t->pResponseHeaders);
    AeSetString(&t->pResponseVersion, nullptr, 0);
    AeWebTransactionDropNTLM(t);
    AeFree(t);
}

AeError AeWebTransactionStart(AeWebTransaction* t) {
    AeWebRequest* r = t->pRequest;
    // Connecting from here on, also when no connection can be had: a resend that starts from
    // a finished response must not look done, or its failure would reach no callback.
    SetState(t, AeWebTransactionConnecting);
    if (!t->pConnection) {
        const AeWebProxy* pProxy = HttpProxyOf(r);
        const char* host = pProxy ? pProxy->pHost : r->pHost;
        uint16_t port = pProxy ? pProxy->iPort : r->iPort;
        t->pConnection = AeWebConnectionManagerGetConnection(t->pManager, t, host, port, r->pHost,
                                                             r->iPort, &r->timeOut);
        if (!t->pConnection)
            return AeEMemory;
    }
    if (t->pConnection->pOps->pIsEstablished(t->pConnection))
        return AeWebTransactionOnConnected(t, 1);
    return t->pConnection->pOps->pConnect(t->pConnection);
}

int AeWebTransactionIsDone(AeWebTransaction* t) {
    return t->iState == AeWebTransactionDone;
}

const char* AeWebTransactionGetHost(AeWebTransaction* t) {
    return t->pRequest->pHost;
}

AeError AeWebTransactionOnConnected(AeWebTransaction* t, int reused) {
    if (t->iState != AeWebTransactionConnecting)
        return AeEInternal;
    t->bReused = reused ? 1 : 0;
    AeWebRequest* r = t->pRequest;
    const AeWebProxy* pProxy = HttpProxyOf(r);
    if (r->bSecure && !pProxy && !t->pConnection->bTLS) {
        AeError rc = AeWebConnectionStartTLS(t->pConnection);
        if (rc != AeEOK)
            return rc;
    }
    SetState(t, AeWebTransactionSendingHead);
    AeBufferReset(t->pSendBuffer);
    t->bBodyUnsent = 0;
    AeWebHeaderListClear(t->pRequestHeaders);

    bool bConnect = IsConnect(t);
    bool b11 = r->pVersion && strcmp(r->pVersion, "1.1") == 0;
    AeList* h = t->pRequestHeaders;
    bool ok = true;
    if (b11)
        ok = AeWebHeaderListAdd(h, "Host", r->pHost ? r->pHost : "");
    AeWebAuthWriteCredentials(h, r, pProxy, bConnect, t->bReused, &t->pNTLM);
    if (HasBody(r)) {
        if (AeWebTransactionSendsBody(t)) {
            char length[16];
            snprintf(length, sizeof(length), "%d", static_cast<int>(r->iEntitySize));
            ok = ok &&
                 AeWebHeaderListAdd(
                     h, "Content-Type",
                     r->pContentType ? r->pContentType : "application/octet-stream") &&
                 AeWebHeaderListAdd(h, "Content-Length", length);
        } else {
            ok = ok && AeWebHeaderListAdd(h, "Content-Length", "0");
        }
    }
    if (r->bPersistent)
        ok = ok && AeWebHeaderListAdd(h, "Connection", "Keep-Alive");
    else if (b11 && !NTLMWaits(t))
        ok = ok && AeWebHeaderListAdd(h, "Connection", "close");
    if (NTLMWaits(t))
        ok = ok && AeWebHeaderListAdd(h, "Proxy-Connection", "Keep-Alive");

    // Request line (RFC 9112 §3.2): origin form direct or inside the tunnel; absolute form
    // through an HTTP proxy; authority form for the CONNECT that opens the tunnel.
    AeBuffer* b = t->pSendBuffer;
    char port[8];
    snprintf(port, sizeof(port), "%u", static_cast<unsigned>(r->iPort));
    const char* method = bConnect ? "CONNECT" : r->pMethod ? r->pMethod : "GET";
    const char* host = r->pHost ? r->pHost : "";
    const char* path = r->pPath ? r->pPath : "/";
    const char* version = r->pVersion ? r->pVersion : "1.1";
    auto put = [&](const char* text) {
        int32_t n = static_cast<int32_t>(strlen(text));
        ok = ok && AeBufferWrite(b, text, n) == n;
    };
    put(method);
    put(" ");
    if (bConnect) {
        put(host);
        put(":");
        put(port);
    } else if (pProxy && !r->bSecure) {
        put("http://");
        put(host);
        put(":");
        put(port);
        put(path);
    } else {
        put(path);
    }
    put(" HTTP/");
    put(version);
    put("\r\n");
    ok = ok && AeWebHeaderListWrite(h, b);
    if (r->pExtraHeaders)
        ok = ok && AeWebHeaderListWrite(r->pExtraHeaders, b);
    put("\r\n");
    if (!ok)
        return AeEMemory;
    char* pData = nullptr;
    int32_t size = 0;
    AeBufferGetReadArea(b, &pData, &size);
    return t->pConnection->pOps->pSend(t->pConnection, pData, size, 1);
}

AeError AeWebTransactionOnSent(AeWebTransaction* t, int32_t count) {
    if (t->iState == AeWebTransactionReadingHead || t->iState == AeWebTransactionReadingBody ||
        t->iState == AeWebTransactionDone) {
        t->bBodyUnsent = 0;
        return AeEOK;  // the body went out (the answer may already be on its way)
    }
    if (t->iState != AeWebTransactionSendingHead)
        return AeEInternal;
    AeBufferSetReadPos(t->pSendBuffer, count, 1);
    SetState(t, AeWebTransactionReadingHead);
    AeWebTransactionResetResponse(t);
    AeBufferReset(t->pReceiveBuffer);
    AeError rc = StartReceive(t);
    if (rc != AeEOK || !HasBody(t->pRequest) || !AeWebTransactionSendsBody(t))
        return rc;
    // The body goes from the caller's bytes, which outlive the transaction: no copy of a
    // message tens of kilobytes long for every posting. The connection only reads them.
    t->bBodyUnsent = 1;
    return t->pConnection->pOps->pSend(t->pConnection, const_cast<char*>(t->pRequest->pEntity),
                                       t->pRequest->iEntitySize, 1);
}

AeError AeWebTransactionOnReceived(AeWebTransaction* t, int32_t count) {
    AeBufferSetWritePos(t->pReceiveBuffer, count, 1);
    if (t->iState != AeWebTransactionReadingHead && t->iState != AeWebTransactionReadingBody)
        return AeEInternal;
    return Consume(t);
}

// The reconnect-and-resend of a request that went out on a connection found closed.
static bool MayResendOnClose(const AeWebTransaction* t) {
    return t->bReused && !t->bResent &&
           (t->iState == AeWebTransactionSendingHead || t->iState == AeWebTransactionReadingHead);
}

static AeError ResendOnNewConnection(AeWebTransaction* t) {
    t->bResent = 1;
    ForgetConnection(t);
    AeWebTransactionDropNTLM(t);
    return AeWebTransactionStart(t);
}

AeError AeWebTransactionOnDisconnected(AeWebTransaction* t) {
    if (t->iState == AeWebTransactionDone)
        return AeEOK;
    // A body that ends with the close: no length and not chunked (a chunked body cut short
    // is incomplete).
    if (t->iState == AeWebTransactionReadingBody && !t->bChunked &&
        (t->iContentLength == -1 || t->iContentLength == 0)) {
        SetState(t, AeWebTransactionDone);
        t->pConnection = nullptr;
        if (t->bResend)
            return AeWebTransactionStart(t);
        CallCompleted(t);
        return AeEOK;
    }
    if (MayResendOnClose(t))
        return ResendOnNewConnection(t);
    AE_LOG(AeLogWarning, AeLogNetwork, "Connection to %s closed before a complete response",
           HostForLog(t));
    return AeENetConnLost;
}

AeError AeWebTransactionOnError(AeWebTransaction* t, AeError error) {
    if ((error == AeENetConnLost || error == AeENetConnReset) && MayResendOnClose(t)) {
        AeError rc = ResendOnNewConnection(t);
        if (rc == AeEOK)
            return AeEOK;
        error = rc;
    }
    ForgetConnection(t);
    if (t->iState != AeWebTransactionDone) {
        SetState(t, AeWebTransactionDone);
        t->pRequest->iError = error;
        if (t->pRequest->pOnError)
            t->pRequest->pOnError(t->pRequest, error);
    }
    return AeEOK;
}

int AeWebTransactionOnReadable(AeWebTransaction*) {
    return 1;
}

int AeWebTransactionOnWritable(AeWebTransaction*) {
    return 1;
}

void AeWebTransactionReleaseConnection(AeWebTransaction* t) {
    if (!t->pConnection)
        return;
    // A connection stays for the next request only when the peer keeps it, the request (or
    // the NTLM handshake's next leg) wants it, and nothing of this request is still unsent.
    bool bWanted = t->pRequest->bPersistent || (t->pNTLM && t->pNTLM->pChallenge);
    if (t->bKeepAlive && bWanted && AeBufferUnread(t->pSendBuffer) == 0 && !t->bBodyUnsent)
        return;
    ForgetConnection(t);
}

void AeWebTransactionResetResponse(AeWebTransaction* t) {
    AeSetString(&t->pResponseVersion, nullptr, 0);
    t->iStatus = 0;
    t->iContentLength = -1;
    t->iBodyOffset = 0;
    AeWebChunkDecoderReset(&t->chunk);
    t->bKeepAlive = 0;
    t->bChunked = 0;
    t->bDiscard = 0;
    t->bResend = 0;
    AeWebHeaderListClear(t->pResponseHeaders);
    if (t->pRequest->pResponseHeaders)
        AeWebHeaderListClear(t->pRequest->pResponseHeaders);
}

int AeWebTransactionSendsBody(AeWebTransaction* t) {
    return IsConnect(t) || NTLMWaits(t) ? 0 : 1;
}

void AeWebTransactionDropNTLM(AeWebTransaction* t) {
    AeWebNTLMStateDestroy(t->pNTLM);
    t->pNTLM = nullptr;
}
