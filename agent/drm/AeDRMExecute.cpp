/*
 * Runs the agent's send cycle: AeDRMExecute calls a tick at most once a second, and between ticks
 * it polls the connection manager or sleeps. A tick first fills each address's single message
 * context from the priority queue (WalkQueue). It then adds the per-device registrations, pings,
 * status reports and maintenance entries (ServerSteps). Finally it serializes every context that
 * is ready and hands the requests to the connection manager in one call. Contexts hang off the
 * address records in g_drmSettings.pURLs and live across ticks, and an item records the id of the
 * message that carries it.
 */
#include "agent/drm/AeDRMExecute.h"

#include <cstring>

#include "agent/drm/AeDRMAvailability.h"
#include "agent/drm/AeDRMCommands.h"
#include "agent/drm/AeDRMQueue.h"
#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/os/AeLog.h"

namespace {

// The tick period: a tick runs once this much has passed since the last tick's steady-clock time.
const AeTime kOneSecond{1, 0};

// Device 0 always takes part; any other device only while it exists and is enabled.
bool DeviceTakesPart(int32_t deviceId) {
    if (deviceId == AeDRMPrimaryDeviceId)
        return true;
    AeDRMDevice* d = AeDRMGetDevice(deviceId);
    return d && d->bEnabled;
}

// True once at least `period` has passed since `since`; for example with since 10 s and period 30
// s it holds from now 40 s on.
bool Elapsed(const AeTime& now, const AeTime& since, const AeTime& period) {
    return AeTimeCompare(AeTimeSub(now, since), period) >= 0;
}

// The state an item goes out through, or NULL when it cannot go now.
AeDRMServerDeviceState* StateForItem(const AeDRMQueueItem* item) {
    if (!DeviceTakesPart(item->iDeviceId))
        return nullptr;
    // An item whose server id is unknown goes through the primary server.
    AeDRMServer* server = AeDRMGetServer(item->iServerId);
    if (!server)
        server = AeDRMGetServer(AeDRMPrimaryServerId);
    AeDRMServerDeviceState* state = AeDRMGetState(server, item->iDeviceId);
    if (!state)
        return nullptr;
    // When the chosen address is not available and a backup server exists, the device's state on
    // the backup takes over, with the same readiness checks below.
    AeDRMServer* backup = AeDRMGetServer(AeDRMBackupServerId);
    if (!AeDRMStateURL(state)->bAvailable && backup) {
        state = AeDRMGetState(backup, item->iDeviceId);
        if (!state)
            return nullptr;
    }
    if (!AeDRMStateIsReady(state) || !state->bRegistered || state->bMaintenance)
        return nullptr;
    return state;
}

// Moves queued items, highest priority first, into the open message of their address. Each address
// starts the walk open and is struck the first time an item for it cannot be added, so no later,
// lower-priority item for that address overtakes it in this tick; the walk ends early once every
// address is struck. Example: with addresses A and B, if A's message fills on the third item,
// later items for A are skipped while B's still go in.
void WalkQueue(const AeTime& now) {
    AePtrArray* open = AePtrArrayNew(nullptr, nullptr);  // the tick's addresses, not owned
    if (!open)
        return;
    // `left` counts the addresses not yet struck; a set that does not read back abandons the walk
    // for this tick.
    int32_t left = 0;
    for (AeListNode* n = g_drmSettings.pURLs->pFirstNode; n; n = n->pNext) {
        AePtrArraySet(open, left, n->pData);
        if (AePtrArrayGet(open, left) != n->pData) {
            AePtrArrayDestroy(open);
            return;
        }
        ++left;
    }
    AeDRMQueue* queue = g_drmSettings.pQueue;
    // AeDRMQueueFirst takes the queue lock, and it stays held until AeDRMQueueRelease below, so
    // other users of the queue wait for the whole walk.
    AeListNode* position = AeDRMQueueFirst(queue);
    while (left > 0) {
        AeDRMQueueItem* item = AeDRMQueueNext(queue, &position);
        if (!item)
            break;
        AeDRMServerDeviceState* state = StateForItem(item);
        if (!state)
            continue;
        AeDRMURL* url = AeDRMStateURL(state);
        int32_t slot = -1;
        for (int32_t i = 0; i < AePtrArrayCount(open) && slot < 0; ++i)
            if (AePtrArrayGet(open, i) == url)
                slot = i;
        if (slot < 0)
            continue;  // struck earlier in this tick
        // Without an available address there is no context, so the address is struck below.
        AeDRMMessageContext* context =
            url->bAvailable ? AeDRMGetMessageContext(AeDRMMessageE, state) : nullptr;
        // A message left open by a tick that could not post it already carries the item.
        if (context && item->iMessageId == context->pMessage->iId)
            continue;
        if (context &&
            AeDRMMessageAddData(context->pMessage, item->iDeviceId, AeDRMStateOwner(state),
                                AeArrayGet(item->pContent), AeArrayCount(item->pContent))) {
            // The id ties the item to this message so a later tick skips it, and setting
            // lastSendTime keeps ServerSteps from adding a ping in the same tick.
            item->iMessageId = context->pMessage->iId;
            state->lastSendTime = now;
            continue;
        }
        // The message is full, closed or on the way, so the address is struck for the rest of the
        // tick.
        AePtrArraySet(open, slot, nullptr);
        --left;
    }
    AeDRMQueueRelease(queue);
    AePtrArrayDestroy(open);
}

void ServerSteps(AeDRMServer* server, const AeTime& now) {
    // A temporary ping rate ends at its expiry: the configured rate returns and is queued for the
    // server as an item from the primary device at the agent's own priority.
    if (AeTimeIsSet(server->pingRateExpiry) && AeTimeReached(now, server->pingRateExpiry)) {
        server->pingRate = server->configuredPingRate;
        server->pingRateExpiry = AeTime{0, 0};
        AeDRMQueuePingRate(AeDRMPrimaryDeviceId, server->iId, AeDRMOwnItemPriority,
                           &server->configuredPingRate);
    }
    // Index k is the device id, since the server keeps one state per device in this array.
    for (int32_t k = 0; k < AePtrArrayCount(server->pDeviceStates); ++k) {
        AeDRMServerDeviceState* state = AeDRMGetState(server, k);
        if (!state || !DeviceTakesPart(k))
            continue;
        AeDRMURL* url = AeDRMStateURL(state);
        // A ready device that is not yet registered gets a registration entry carrying the
        // configured ping rate.
        if (AeDRMStateIsReady(state) && !state->bRegistered && !state->bMaintenance) {
            if (AeDRMMessageContext* c = AeDRMGetMessageContext(AeDRMMessageE, state)) {
                AeDRMMessageAddRegistration(c->pMessage, k, AeDRMStateOwner(state),
                                            &server->configuredPingRate);
                state->lastSendTime = now;
            }
        }
        // lastSendTime is also set by data and registrations, so a ping goes only after a full
        // ping interval with nothing sent.
        bool sending = state->bRegistered && !state->bMaintenance && url->bAvailable;
        if (sending && AeDRMStateIsReady(state) &&
            Elapsed(now, state->lastSendTime, server->pingRate)) {
            if (AeDRMMessageContext* c = AeDRMGetMessageContext(AeDRMMessageE, state)) {
                AeDRMMessageAddPing(c->pMessage, k, AeDRMStateOwner(state));
                state->lastSendTime = now;
            }
        }
        if (sending && AeDRMStateIsReady(state) && state->bStatusReportPending) {
            // The report stays pending until it is in a message, so a full message only
            // puts it off to the next tick.
            AeDRMMessageContext* c = AeDRMGetMessageContext(AeDRMMessageE, state);
            if (c && AeDRMMessageAddStatus(c->pMessage, k, AeDRMStateOwner(state)))
                state->bStatusReportPending = 0;
        }
        // Maintenance entries go once per maintenanceInterval while the state is in maintenance;
        // the address holds one context, so the type asked for only applies when a new context is
        // made.
        if (AeDRMStateIsReady(state) && state->bMaintenance &&
            Elapsed(now, state->lastMaintenanceTime, state->maintenanceInterval)) {
            if (AeDRMMessageContext* c = AeDRMGetMessageContext(AeDRMMessageMt, state)) {
                AeDRMMessageAddMaintenance(c->pMessage, k, AeDRMStateOwner(state));
                state->lastMaintenanceTime = now;
            }
        }
    }
}

// Closes the open message into its request bytes; false when there is no memory for them
// (the context then stays open for the next tick).
bool Serialize(AeDRMMessageContext* context) {
    AeXMLDocument* document = context->pMessage->pDocument;
    // The bytes are rebuilt from scratch on every attempt, and the count check rejects a write
    // whose length differs from the size the reserve was based on.
    AeArrayEmpty(context->pRequestBytes);
    if (!AeArrayReserve(context->pRequestBytes, AeXMLDocumentSize(document)) ||
        !AeXMLDocumentWrite(document, context->pRequestBytes) ||
        AeArrayCount(context->pRequestBytes) != AeXMLDocumentSize(document)) {
        AeArrayEmpty(context->pRequestBytes);
        return false;
    }
    // The context is closed only after a good write, so a failed serialization keeps it accepting
    // entries.
    context->bOpen = 0;
    AE_LOG(AeLogDebug, AeLogNetwork, "Posting message (%d bytes) to %s:\n%s",
           AeArrayCount(context->pRequestBytes), context->pURL->pLogURL,
           AeArrayGet(context->pRequestBytes));
    // The request body points into pRequestBytes, so that array must stay unchanged while the
    // request is with the connection manager.
    context->pRequest->pEntity = AeArrayGet(context->pRequestBytes);
    context->pRequest->iEntitySize = AeArrayCount(context->pRequestBytes);
    return true;
}

// True when one of the manager's transactions carries this request, meaning the manager took it
// on.
bool HeldByTransaction(AeWebConnectionManager* manager, AeWebRequest* request) {
    if (!manager)
        return false;
    for (AeListNode* n = manager->pTransactions->pFirstNode; n; n = n->pNext)
        if (AeListData(n, AeWebTransaction)->pRequest == request)
            return true;
    return false;
}

}  // namespace

// Builds the context for the state's address. Fields are zeroed first so AeDRMMessageContextFree
// can free a half-built context after any failed step; with no address string NULL comes back.
AeDRMMessageContext* AeDRMMessageContextNew(int32_t type, AeDRMServerDeviceState* pState,
                                            const AeTime* pTime) {
    AeDRMServer* server = pState->pServer;
    AeDRMURL* url = AeDRMStateURL(pState);
    if (!url->pURL)
        return nullptr;
    AeDRMMessageContext* c =
        static_cast<AeDRMMessageContext*>(AeAlloc(sizeof(AeDRMMessageContext)));
    if (!c)
        return nullptr;
    memset(c, 0, sizeof(AeDRMMessageContext));
    c->pRequest = AeWebRequestNew();
    c->pMessage =
        AeDRMMessageNew(type, AeDRMMessageMajor, AeDRMMessageMinor, AeDRMMessageLimit, pTime);
    c->pRequestBytes = AeArrayNew(1);
    c->pResponseBytes = AeArrayNew(1);
    c->pStatusList = AeListNew(nullptr, AeDRMStatusEntryDestroy);
    if (!c->pRequest || !c->pMessage || !c->pRequestBytes || !c->pResponseBytes ||
        !c->pStatusList) {
        AeDRMMessageContextFree(c);
        return nullptr;
    }
    AeWebRequest* r = c->pRequest;
    // A server HTTP version of 1 selects "1.1", any other value "1.0".
    AeWebRequestSetVersion(r, server->iHttpVersion == 1 ? "1.1" : "1.0");
    AeWebRequestSetMethod(r, "POST");
    if (!r->pVersion || !r->pMethod || !AeWebRequestSetURL(r, url->pURL)) {
        AeDRMMessageContextFree(c);
        return nullptr;
    }
    r->bPersistent = server->bPersistent;
    r->timeOut = server->timeOut;
    // The callbacks find their context again through pUserData.
    r->pUserData = c;
    r->pOnError = AeDRMOnWebError;
    r->pOnEntity = AeDRMOnResponseData;
    r->pOnCompleted = AeDRMOnResponse;
    c->iServerId = server->iId;
    c->pURL = url;
    c->bOpen = 1;
    c->bPosted = 0;
    return c;
}

AeDRMMessageContext* AeDRMGetMessageContext(int32_t type, AeDRMServerDeviceState* pState) {
    AeDRMURL* url = AeDRMStateURL(pState);
    // An existing context is returned only while open; once serialized, the caller gets NULL until
    // the posting ends.
    if (url->pContext)
        return url->pContext->bOpen ? url->pContext : nullptr;
    // The new message is stamped with the last tick's time of day.
    url->pContext = AeDRMMessageContextNew(type, pState, &g_drmSettings.lastTickWallTime);
    return url->pContext;
}

void AeDRMTickMessages(const AeTime* pNow) {
    const AeTime now = *pNow;
    g_drmSettings.lastTickTime = now;
    // The time of day is read once per tick, so every message started in the tick carries the same
    // time.
    AeGetCurrentTime(&g_drmSettings.lastTickWallTime);
    // The queue walk runs first so data gets room in the messages before pings, and the
    // lastSendTime it sets holds back a ping in the same tick.
    WalkQueue(now);
    for (int32_t s = 0; s < AePtrArrayCount(g_drmSettings.pServers); ++s)
        if (AeDRMServer* server = AeDRMGetServer(s))
            ServerSteps(server, now);
}

int32_t AeDRMTickBatch(const AeTime* pNow, AeWebRequest** ppBatch, int32_t size) {
    int32_t n = 0;
    for (AeListNode* node = g_drmSettings.pURLs->pFirstNode; node && n < size; node = node->pNext) {
        AeDRMURL* url = AeListData(node, AeDRMURL);
        AeDRMMessageContext* context = url->pContext;
        // Skipped are addresses without a context, contexts still with the manager, and addresses
        // whose retry time is set but not reached. A context left closed by a failed posting is
        // sent again with the bytes it already has.
        if (!context || context->bPosted ||
            (AeTimeIsSet(url->retryTime) && !AeTimeReached(*pNow, url->retryTime)))
            continue;
        // A context that cannot be serialized stays open and unposted and is tried again next
        // tick.
        if (context->bOpen && !Serialize(context))
            continue;
        context->bPosted = 1;
        ppBatch[n++] = context->pRequest;
    }
    return n;
}

void AeDRMTick(const AeTime* pNow) {
    AeDRMTickMessages(pNow);
    // One slot per address is enough, since each address holds at most one context.
    int32_t size = g_drmSettings.pURLs->iCount;
    if (size == 0)
        return;
    AeWebRequest** batch = static_cast<AeWebRequest**>(AeAlloc(sizeof(AeWebRequest*) * size));
    if (!batch)
        return;
    int32_t n = AeDRMTickBatch(pNow, batch, size);
    AeWebConnectionManager* manager = g_drmSettings.pConnectionManager;
    if (n > 0 && (!manager || AeWebConnectionManagerStart(manager, batch, n) != AeEOK)) {
        // The manager ran out of memory part-way: every request it did not take on (and did
        // not report already) fails now, so that its message is posted again later.
        for (int32_t i = 0; i < n; ++i) {
            AeDRMMessageContext* context = static_cast<AeDRMMessageContext*>(batch[i]->pUserData);
            if (context->bPosted && !HeldByTransaction(manager, batch[i]))
                AeDRMOnWebError(batch[i], AeEMemory);
        }
    }
    AeFree(batch);
}

extern "C" AeError AeDRMExecute(const AeTimeValue* pTimeLimit) {
    // The device table and the primary device must exist before anything is sent.
    if (!g_drmSettings.pDevices || !AeDRMGetDevice(AeDRMPrimaryDeviceId))
        return AeEInvalidArg;
    AeWebConnectionManager* manager = g_drmSettings.pConnectionManager;
    AeTime start;
    AeGetMonotonicTime(&start);
    // With a limit the loop runs until start plus the limit; without one, end is unused.
    const AeTime end = pTimeLimit ? AeTimeAdd(start, AeTimeFromValue(pTimeLimit)) : start;
    for (;;) {
        AeTime now;
        AeGetMonotonicTime(&now);
        if (AeTimeReached(now, AeTimeAdd(g_drmSettings.lastTickTime, kOneSecond))) {
            AeDRMTick(&now);
        }
        // Without a limit: tick if due, then return once the manager is idle or after a poll that
        // leaves it busy.
        if (!pTimeLimit) {
            if (!manager || !AeWebConnectionManagerIsBusy(manager))
                return AeEOK;
            AeError rc = AeWebConnectionManagerPoll(manager, nullptr);
            if (rc != AeEOK)
                return rc;
            // A poll that came back with a transfer still open had nothing it could wait for;
            // the transfer goes on at the next call instead of this one spinning.
            if (AeWebConnectionManagerIsBusy(manager))
                return AeEOK;
            continue;
        }
        // The next tick is due one second after the last one, or one second after now before the
        // first tick.
        AeTime next = AeTimeIsSet(g_drmSettings.lastTickTime)
                          ? AeTimeAdd(g_drmSettings.lastTickTime, kOneSecond)
                          : AeTimeAdd(now, kOneSecond);
        AeTime wait;
        // Wait until the next tick or the end of the limit, whichever is sooner. Example: end
        // 105.0 s, last tick 104.0 s, now 104.3 s gives next 105.0 s, not before end, so the wait
        // is 0.7 s. At 105.0 s a tick runs, the wait is zero, and the call returns.
        if (AeTimeCompare(end, next) > 0) {
            wait = AeTimeSub(next, now);
        } else {
            wait = AeTimeSub(end, now);
            if (!AeTimeIsSet(wait))
                return AeEOK;
        }
        // While transfers run, the poll doubles as the wait; with nothing to transfer the call
        // returns at once under bReturnWhenIdle, or else sleeps out the wait.
        if (manager && AeWebConnectionManagerIsBusy(manager)) {
            AeError rc = AeWebConnectionManagerPoll(manager, &wait);
            if (rc != AeEOK)
                return rc;
        } else if (g_drmSettings.bReturnWhenIdle) {
            return AeEOK;
        } else {
            AeSleep(&wait);
        }
    }
}
