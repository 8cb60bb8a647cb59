// The end of a posting: transport errors, HTTP statuses, and the statuses and commands of a
// 200 reply; then the context is freed (items confirmed) or kept for a re-post.
#include <cstring>

#include "agent/drm/AeDRMAvailability.h"
#include "agent/drm/AeDRMCommands.h"
#include "agent/drm/AeDRMExecute.h"
#include "agent/drm/AeDRMQueue.h"
#include "agent/os/AeLog.h"
#include "agent/util/AeString.h"

namespace {

// The request's user data holds the message context that every callback below works on.
AeDRMMessageContext* ContextOf(AeWebRequest* request) {
    return static_cast<AeDRMMessageContext*>(request->pUserData);
}

// Logs at info level with the posting URL's log form and the device's model and serial number; a
// device id with no device gives empty texts for both.
void LogState(const char* format, AeDRMMessageContext* context, int32_t deviceId) {
    AeDRMDevice* d = AeDRMGetDevice(deviceId);
    AE_LOG(AeLogInfo, AeLogServer, format, context->pURL->pLogURL, d ? d->pModelNumber : "",
           d ? d->pSerialNumber : "");
}

// The effect of one status on one state that the message carried an entry for.
void ApplyStatus(const AeDRMStatusEntry* status, AeDRMServerDeviceState* state,
                 const AeDRMMessageEntry* entry, AeDRMMessageContext* context, int32_t k) {
    // Code 0 changes a state only for a registration entry; codes 1, 2 and 1000 act on any entry
    // kind, and every other code leaves the state as it is.
    switch (status->iCode) {
        case 0:
            if (entry->iType == AeDRMEntryRegistration) {
                state->bRegistered = 1;
                state->bStatusReportPending = 1;
                LogState("Device registered with server %s: model: %s, serial number: %s", context,
                         k);
            }
            break;
        // Code 1 marks the device unregistered and sets a new retry time.
        case 1:
            state->bRegistered = 0;
            AeDRMSetRetryTime(&state->retryTime);
            LogState("Device has not been registered with server %s: model: %s, serial number: %s",
                     context, k);
            break;
        case 2: {
            // The new URL is built from the state's current URL, the status's URL and the path;
            // when it cannot be built, no field of the state changes.
            AeDRMURL* url = AeDRMMaintenanceURL(AeDRMStateURL(state), status->pURL, "/MtMessage");
            if (!url)
                break;
            state->pURL = url;
            state->bMaintenance = 1;
            state->maintenanceInterval = AeTime{status->iInterval, 0};
            state->bRegistered = 0;
            LogState(
                "Entering maintenance mode with server %s for device: model: %s, serial number: %s",
                context, k);
            break;
        }
        case 1000: {
            // The URL is built first and the owner copied next, and the state is written only
            // after both succeed, so a failure in either leaves the state in maintenance with its
            // old URL and owner.
            AeDRMURL* url = AeDRMMaintenanceURL(AeDRMStateURL(state), status->pURL, "/eMessage");
            if (!url)
                break;
            if (status->pOwner) {
                char* owner = nullptr;
                AeSetString(&owner, status->pOwner, -1);
                if (!owner)
                    break;  // no memory: the state stays as it was
                // The old owner text is freed before the new copy takes its place.
                AeSetString(&state->pOwner, nullptr, 0);
                state->pOwner = owner;
            }
            state->pURL = url;
            state->bMaintenance = 0;
            AeDRMSetRetryTime(&state->retryTime);
            LogState(
                "Exiting maintenance mode with server %s for device: model: %s, serial number: %s",
                context, k);
            break;
        }
        default:
            break;
    }
}

// Each status is matched against every state of every server: an all-devices status reaches every
// state index, another only the index equal to its device id. A state counts only when its active
// count is positive and it resolves to the very URL object this context posted to (a pointer
// comparison). The status applies only when the message carried an entry for that index. Example:
// a status for device 3, on a message with entries for 1 and 3, changes state 3 of each server
// posting to this URL and nothing else.
void ApplyStatuses(AeDRMMessageContext* context) {
    for (AeListNode* n = context->pStatusList->pFirstNode; n; n = n->pNext) {
        const AeDRMStatusEntry* status = AeListData(n, AeDRMStatusEntry);
        for (int32_t s = 0; s < AePtrArrayCount(g_drmSettings.pServers); ++s) {
            AeDRMServer* server = AeDRMGetServer(s);
            if (!server)
                continue;
            for (int32_t k = 0; k < AePtrArrayCount(server->pDeviceStates); ++k) {
                AeDRMServerDeviceState* state = AeDRMGetState(server, k);
                if (!state || (!status->bAllDevices && k != status->iDeviceId) ||
                    state->iActiveCount <= 0 || AeDRMStateURL(state) != context->pURL)
                    continue;
                const AeDRMMessageEntry* entry = AeDRMMessageFindEntry(context->pMessage, k);
                if (entry)
                    ApplyStatus(status, state, entry, context, k);
            }
        }
    }
}

}  // namespace

// The optional callback hears of the error first; then it is logged (an error with no text as an
// internal error), the server is marked unavailable and the context is kept for a later re-post.
void AeDRMOnWebError(AeWebRequest* pRequest, AeError error) {
    AeDRMMessageContext* context = ContextOf(pRequest);
    if (g_drmSettings.pOnWebError)
        g_drmSettings.pOnWebError(context->iServerId, error);
    const char* text = AeErrorText(static_cast<uint32_t>(error));
    AE_LOG(AeLogError, AeLogNetwork, "HTTP error: %s", text ? text : "Internal error");
    AeDRMSetServerAvailability(context->pURL, 0);
    AeDRMMessageContextRelease(context, 0);
}

// Response chunks are appended in arrival order to the context's byte array; a null or empty chunk
// adds nothing, and 1 is returned for every chunk.
int AeDRMOnResponseData(AeWebRequest* pRequest, int32_t, const char* pData, int32_t length) {
    AeDRMMessageContext* context = ContextOf(pRequest);
    if (pData && length > 0)
        AeArrayAppend(context->pResponseBytes, pData, length);
    return 1;
}

void AeDRMOnResponse(AeWebRequest* pRequest) {
    AeDRMMessageContext* context = ContextOf(pRequest);
    AeDRMURL* url = context->pURL;
    // Any status other than 200 counts as a failed post: the server is marked unavailable and the
    // context is kept, with its reply bytes dropped.
    if (pRequest->iResponseStatus != 200) {
        AE_LOG(AeLogError, AeLogNetwork, "Unexpected HTTP status received while posting to %s: %d",
               url->pLogURL, pRequest->iResponseStatus);
        AeDRMSetServerAvailability(url, 0);
        AeDRMMessageContextRelease(context, 0);
        return;
    }
    // The id is read here while the context still exists; a successful release below frees it.
    const int32_t id = context->pMessage->iId;
    AE_LOG(AeLogDebug, AeLogNetwork, "eMessage delivered to %s: id=%d", url->pLogURL, id);
    // A reply that cannot be read (no memory for its document included) carries no status
    // and counts as an invalid response: the message is posted again later.
    AeDRMReply* reply = AeDRMReplyNew();
    if (reply && AeDRMReplyParse(reply, AeArrayGet(context->pResponseBytes),
                                 AeArrayCount(context->pResponseBytes)))
        AeDRMHandleCommands(reply, context->iServerId, context->pStatusList);
    // Success is judged only by whether the status list holds entries after the commands were
    // handled, so a parsed reply without a status is treated like an unreadable one.
    if (context->pStatusList->iCount > 0) {
        AeDRMSetServerAvailability(url, 1);
        ApplyStatuses(context);
        AeDRMMessageContextRelease(context, 1);
    } else {
        AE_LOG(AeLogError, AeLogNetwork, "Invalid response to message sent to %s: id=%d",
               url->pLogURL, id);
        AeDRMSetServerAvailability(url, 0);
        AeDRMMessageContextRelease(context, 0);
    }
    // The reply is separate from the context and is destroyed last, after the context was freed or
    // reset.
    if (reply)
        AeDRMReplyDestroy(reply);
}

void AeDRMMessageContextRelease(AeDRMMessageContext* pContext, int success) {
    // A confirmed post detaches the context from its URL only when the URL still points at this
    // context, then destroys it together with the queue items its statuses confirmed.
    if (success) {
        if (pContext->pURL->pContext == pContext)
            pContext->pURL->pContext = nullptr;
        AeDRMMessageContextDestroy(pContext);
        return;
    }
    // A failed post keeps the message and its encoded request bytes but resets the request, drops
    // the reply bytes and statuses and clears the posted flag, so the same context can be posted
    // again.
    AeWebRequestReset(pContext->pRequest);
    AeArrayEmpty(pContext->pResponseBytes);
    AeListClear(pContext->pStatusList);
    pContext->bPosted = 0;
}

void AeDRMMessageContextDestroy(AeDRMMessageContext* pContext) {
    AeDRMMessage* message = pContext->pMessage;
    bool allRemoved = false;
    // Only data entries lead to queue removal. Each status with code 0 removes the message's queue
    // items for its device. An all-devices status removes them for every device (-1) and ends both
    // loops at once. Example: entries for devices 2 and 5, with a code-0 status for device 2 only,
    // remove this message's items for device 2 alone.
    for (AeListNode* e = message->pEntries->pFirstNode; e && !allRemoved; e = e->pNext) {
        const AeDRMMessageEntry* entry = AeListData(e, AeDRMMessageEntry);
        if (entry->iType != AeDRMEntryData)
            continue;
        for (AeListNode* s = pContext->pStatusList->pFirstNode; s && !allRemoved; s = s->pNext) {
            const AeDRMStatusEntry* status = AeListData(s, AeDRMStatusEntry);
            if (status->iCode != 0)
                continue;
            if (status->bAllDevices) {
                AeDRMQueueRemoveItems(g_drmSettings.pQueue, message->iId, -1);
                allRemoved = true;
            } else if (status->iDeviceId == entry->iDeviceId) {
                AeDRMQueueRemoveItems(g_drmSettings.pQueue, message->iId, status->iDeviceId);
            }
        }
    }
    AeDRMMessageContextFree(pContext);
}

// Null is accepted; otherwise every object the context owns is destroyed, then the context itself.
// Unlike the destroy above, it removes nothing from the queue.
void AeDRMMessageContextFree(AeDRMMessageContext* pContext) {
    if (!pContext)
        return;
    AeWebRequestDestroy(pContext->pRequest);
    AeDRMMessageDestroy(pContext->pMessage);
    AeArrayDestroy(pContext->pRequestBytes);
    AeArrayDestroy(pContext->pResponseBytes);
    AeListDestroy(pContext->pStatusList);
    AeFree(pContext);
}
