// One HTTP request over one connection: the request head and body out; the status line,
// headers and body (by length, chunked, or until the close) in; "100 Continue" and other
// interim answers skipped; the CONNECT tunnel of a secure request through an HTTP proxy;
// answers to 401 and 407 challenges; one resend when a reused connection turns out closed.
// The transaction is its connection's handler.
#ifndef AGENT_HTTP_AEWEBTRANSACTION_H
#define AGENT_HTTP_AEWEBTRANSACTION_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/http/AeWebFraming.h"
#include "agent/http/AeWebNTLM.h"
#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWebConnection.h"
#include "agent/util/AeBuffer.h"
#include "agent/util/AeList.h"

struct AeWebConnectionManager;

enum {
    AeWebTransactionConnecting = 1,
    AeWebTransactionSendingHead = 2,
    AeWebTransactionReadingHead = 3,
    AeWebTransactionReadingBody = 4,
    AeWebTransactionDone = 5,
};

struct AeWebTransaction {
    AeWebHandler handler;  // first: the handler operations
    AeWebConnectionManager* pManager;
    AeWebRequest* pRequest;        // not owned
    AeWebConnection* pConnection;  // not owned; NULL when none
    int32_t iState;                // 0 until started
    AeBuffer* pSendBuffer;
    AeBuffer* pReceiveBuffer;
    AeList* pRequestHeaders;
    AeList* pResponseHeaders;
    char* pResponseVersion;
    int32_t iStatus;          // 0 while no status line was read
    int64_t iContentLength;   // -1 when absent
    int64_t iBodyOffset;      // body bytes read so far
    AeWebChunkDecoder chunk;  // the chunk state: where a chunked body's framing stands
    int32_t bKeepAlive;
    int32_t bChunked;
    int32_t bDiscard;
    int32_t bResend;
    int32_t bReused;
    int32_t bResent;
    AeWebNTLMState* pNTLM;
    int32_t bBodyUnsent;  // Added: the body went to the connection straight from the request
                          // and is not all sent yet
};

AeWebTransaction* AeWebTransactionNew(AeWebConnectionManager* pManager, AeWebRequest* pRequest);
AeError AeWebTransactionStart(AeWebTransaction* pTransaction);
void AeWebTransactionDestroy(AeWebTransaction* pTransaction);
int AeWebTransactionIsDone(AeWebTransaction* pTransaction);
const char* AeWebTransactionGetHost(AeWebTransaction* pTransaction);
AeError AeWebTransactionOnConnected(AeWebTransaction* pTransaction, int reused);
AeError AeWebTransactionOnSent(AeWebTransaction* pTransaction, int32_t count);
AeError AeWebTransactionOnReceived(AeWebTransaction* pTransaction, int32_t count);
AeError AeWebTransactionOnDisconnected(AeWebTransaction* pTransaction);
AeError AeWebTransactionOnError(AeWebTransaction* pTransaction, AeError error);
int AeWebTransactionOnReadable(AeWebTransaction* pTransaction);
int AeWebTransactionOnWritable(AeWebTransaction* pTransaction);
void AeWebTransactionReleaseConnection(AeWebTransaction* pTransaction);
void AeWebTransactionResetResponse(AeWebTransaction* pTransaction);
// 0 while the request is a CONNECT or an NTLM handshake waits for its challenge, else 1.
int AeWebTransactionSendsBody(AeWebTransaction* pTransaction);
void AeWebTransactionDropNTLM(AeWebTransaction* pTransaction);

#endif  // AGENT_HTTP_AEWEBTRANSACTION_H
