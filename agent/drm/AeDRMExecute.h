// The execute loop: once a second a tick moves queued items into messages, adds registrations,
// pings, device status reports and maintenance messages, and hands every finished message to
// the connection manager; between ticks the loop drives the transfers. Every message travels in
// its address's message context, which also receives the reply: statuses that confirm, refuse
// or move a device, commands that are answered through the queue, and the end of the posting
// (freed after a reply that carried a status, kept for a re-post after a failure).
#ifndef AGENT_DRM_AEDRMEXECUTE_H
#define AGENT_DRM_AEDRMEXECUTE_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/drm/AeDRM.h"
#include "agent/http/AeWebRequest.h"
#include "agent/util/AeArray.h"
#include "agent/util/AeList.h"
#include "agent/xml/AeDRMMessage.h"

// At most one per address at a time; the address record holds it.
struct AeDRMMessageContext {
    AeWebRequest* pRequest;
    int32_t iServerId;
    AeDRMURL* pURL;
    AeDRMMessage* pMessage;
    AeArray* pRequestBytes;   // the serialized message: the request's body
    AeArray* pResponseBytes;  // the reply body as it arrives
    AeList* pStatusList;      // AeDRMStatusEntry read from the reply
    int32_t bOpen;            // 1 while entries may still be added; 0 once serialized
    int32_t bPosted;          // 1 while the request is with the connection manager
};

// The address's open context for the state (0 "eMessage", 1 "MtMessage"), made when the
// address has none; NULL while its message is on the way or waits for a re-post, or when none
// can be made.
AeDRMMessageContext* AeDRMGetMessageContext(int32_t type, AeDRMServerDeviceState* pState);
AeDRMMessageContext* AeDRMMessageContextNew(int32_t type, AeDRMServerDeviceState* pState,
                                            const AeTime* pTime);

// One tick at the time given: the messages of the tick, then its batch to the connection
// manager in one call.
void AeDRMTick(const AeTime* pNow);
// The tick's first part: the time (on the steady clock) becomes the last tick time, and the time
// of day then the time of the messages it starts; queued items go into messages, then each
// server's registrations, pings, status reports and maintenance messages.
void AeDRMTickMessages(const AeTime* pNow);
// The tick's batch: every address's context that is not on the way and whose retry time is
// unset or reached, closed and serialized when still open, marked posted, its request put into
// the array (at most `size`); the count.
int32_t AeDRMTickBatch(const AeTime* pNow, AeWebRequest** ppBatch, int32_t size);

// The request's callbacks.
void AeDRMOnWebError(AeWebRequest* pRequest, AeError error);
int AeDRMOnResponseData(AeWebRequest* pRequest, int32_t offset, const char* pData, int32_t length);
void AeDRMOnResponse(AeWebRequest* pRequest);

// Ends a posting: on success the address forgets the context, which removes the items its
// message delivered and is freed; on failure it stays, closed, for a re-post of the same bytes.
void AeDRMMessageContextRelease(AeDRMMessageContext* pContext, int success);
void AeDRMMessageContextDestroy(AeDRMMessageContext* pContext);
// Frees the context and everything it holds without touching the queue (clean-up).
void AeDRMMessageContextFree(AeDRMMessageContext* pContext);

#endif  // AGENT_DRM_AEDRMEXECUTE_H
