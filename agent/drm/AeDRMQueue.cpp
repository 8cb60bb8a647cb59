/*
 * Keeps the items still to be delivered in one list ordered by priority, larger first and in
 * posting order within one priority. The list is guarded by a mutex and bounded by a byte budget
 * (g_drmSettings.iQueueSize) counted with each item's size estimate. Posting inserts after the
 * last item of equal or higher priority; over budget, it evicts the oldest item of the lowest
 * priority, or drops the new one if every queued item outranks it. Senders walk the list with
 * First/Next/Release, which hold the lock throughout, and items are removed by the message id they
 * were given. Status changes go to g_drmSettings.pOnQueueStatus when it is set.
 */
#include "agent/drm/AeDRMQueue.h"

#include "agent/drm/AeDRM.h"
#include "agent/os/AeLog.h"

namespace {

// Frees the item together with its content array.
void ItemDestroy(void* p) {
    AeDRMQueueItem* item = static_cast<AeDRMQueueItem*>(p);
    AeArrayDestroy(item->pContent);
    AeFree(item);
}

// Debug log lines indexed by item type, 0 (data) through 5 (other), in the order of
// AeDRMQueueItemType.
const char* const kPostLines[] = {
    "Received snapshot: model: %s, serial number: %s",
    "Received alarm data: model: %s, serial number: %s",
    "Received event data: model: %s, serial number: %s",
    "Received e-mail data: model: %s, serial number: %s",
    "Received SOAP command status: model: %s, serial number: %s",
    "Received data: model: %s, serial number: %s",
};

// Takes a size estimate off the byte count, clamped at zero so the count never goes negative.
void Shrink(AeDRMQueue* pQueue, int32_t size) {
    pQueue->iUsedBytes -= size;
    if (pQueue->iUsedBytes < 0)
        pQueue->iUsedBytes = 0;
}

}  // namespace

AeDRMQueue* AeDRMQueueNew(void) {
    AeDRMQueue* q = static_cast<AeDRMQueue*>(AeAlloc(sizeof(AeDRMQueue)));
    if (!q)
        return nullptr;
    q->pItems = AeListNew(AePointerCompare, ItemDestroy);
    if (!q->pItems) {
        AeFree(q);
        return nullptr;
    }
    AeMutexInit(&q->lock);
    q->iUsedBytes = 0;
    q->iStatus = AeQueueEmpty;
    return q;
}

void AeDRMQueueDestroy(AeDRMQueue* pQueue) {
    if (!pQueue)
        return;
    AeListDestroy(pQueue->pItems);
    AeMutexDestroy(&pQueue->lock);
    AeFree(pQueue);
}

// Example: 100 bytes of content give (100 + 53) × 1.6 = 244.8, counted as 244.
int32_t AeDRMQueueItemSize(int32_t contentLength) {
    return static_cast<int32_t>((static_cast<double>(contentLength) + 53.0) * 1.6);
}

AeError AeDRMQueuePostItem(AeDRMQueue* pQueue, int32_t type, int32_t deviceId, int32_t serverId,
                           AeArray* pContent, uint32_t priority) {
    if (!pContent)
        return AeEInvalidArg;
    AeDRMQueueItem* item = static_cast<AeDRMQueueItem*>(AeAlloc(sizeof(AeDRMQueueItem)));
    if (!item)
        return AeEMemory;
    item->iType = type;
    item->iDeviceId = deviceId;
    item->iServerId = serverId;
    item->pContent = pContent;
    item->iPriority = priority;
    // -1 marks the item as not yet in any message.
    item->iMessageId = -1;

    // The type check keeps the index within kPostLines.
    if (AeLogLevel >= AeLogDebug && type >= 0 && type <= AeDRMItemOther) {
        AeDRMDevice* d = AeDRMGetDevice(deviceId);
        if (d)
            AeLog(AeLogDebug, AeLogQueue, kPostLines[type], d->pModelNumber, d->pSerialNumber);
    }

    int32_t size = AeDRMQueueItemSize(AeArrayCount(pContent));
    // An item larger than the whole budget could never fit; it is freed with its content, and the
    // call still returns AeEOK.
    if (size > g_drmSettings.iQueueSize) {
        AE_LOG(AeLogWarning, AeLogQueue, "Data item is too large (discarded)");
        ItemDestroy(item);
        return AeEOK;
    }

    AeMutexLock(&pQueue->lock);
    bool discarded = false;
    for (;;) {
        // The sum is taken in 64 bits so a large size cannot wrap the comparison.
        if (int64_t{pQueue->iUsedBytes} + size <= g_drmSettings.iQueueSize) {
            AeListNode* n = pQueue->pItems->pLastNode;
            // Walk back from the tail to the last item of equal or higher priority. Example: with
            // priorities 5, 3, 3, 1, a new 3 passes the 1 and stops at the second 3, giving 5, 3,
            // 3, new 3, 1; a new 9 finds no such item and goes first.
            while (n && AeListData(n, AeDRMQueueItem)->iPriority < priority)
                n = n->pPrev;
            AeListNode* added = n ? AeListInsertAfter(pQueue->pItems, n, item)
                                  : AeListAddFirst(pQueue->pItems, item);
            if (!added) {
                AeMutexUnlock(&pQueue->lock);
                item->pContent = nullptr;  // stays with the caller
                ItemDestroy(item);
                return AeEMemory;
            }
            pQueue->iUsedBytes += size;
            AeMutexUnlock(&pQueue->lock);
            // SetStatus takes the lock itself, so it is called only after unlocking; a post that
            // evicted anything reports full.
            AeDRMQueueSetStatus(pQueue, discarded ? AeQueueFull : AeQueueNonEmpty);
            return AeEOK;
        }
        // Over budget, the tail holds the lowest priority. An empty queue, or a lowest priority
        // above the new item's, drops the new item instead; at equal priority the older item gives
        // way.
        AeListNode* last = pQueue->pItems->pLastNode;
        uint32_t lowest = last ? AeListData(last, AeDRMQueueItem)->iPriority : 0;
        if (!last || lowest > priority) {
            AE_LOG(AeLogWarning, AeLogQueue,
                   "Discarding new item with lower priority (queue is full)");
            AeMutexUnlock(&pQueue->lock);
            AeDRMQueueSetStatus(pQueue, AeQueueFull);
            ItemDestroy(item);
            return AeEOK;
        }
        // The first item with the lowest priority is the oldest of them; the search always ends
        // because the tail has that priority.
        AeListNode* victim = pQueue->pItems->pFirstNode;
        while (AeListData(victim, AeDRMQueueItem)->iPriority != lowest)
            victim = victim->pNext;
        AeDRMQueueItem* old = AeListData(victim, AeDRMQueueItem);
        AeListRemoveNode(pQueue->pItems, victim);
        AE_LOG(AeLogWarning, AeLogQueue, "Discarding undelivered queue item (queue is full)");
        Shrink(pQueue, AeDRMQueueItemSize(AeArrayCount(old->pContent)));
        ItemDestroy(old);
        discarded = true;
    }
}

void AeDRMQueueSetStatus(AeDRMQueue* pQueue, int32_t status) {
    // An unchanged status does nothing, not even the callback.
    if (status == pQueue->iStatus)
        return;
    if (AeLogLevel >= AeLogDebug) {
        AeLog(AeLogDebug, AeLogQueue, "%s",
              status == AeQueueEmpty      ? "DRM queue is empty"
              : status == AeQueueNonEmpty ? "DRM queue is non-empty"
                                          : "DRM queue is full");
    }
    AeMutexLock(&pQueue->lock);
    pQueue->iStatus = status;
    AeMutexUnlock(&pQueue->lock);
    // The callback runs outside the lock.
    if (g_drmSettings.pOnQueueStatus)
        g_drmSettings.pOnQueueStatus(status);
}

AeListNode* AeDRMQueueFirst(AeDRMQueue* pQueue) {
    // The lock stays held after return until AeDRMQueueRelease, and PostItem, RemoveItems and
    // SetStatus take this same lock.
    AeMutexLock(&pQueue->lock);
    return pQueue->pItems->pFirstNode;
}

// Takes no lock of its own: it runs inside a walk opened by AeDRMQueueFirst.
AeDRMQueueItem* AeDRMQueueNext(AeDRMQueue* /*pQueue*/, AeListNode** ppPosition) {
    if (!*ppPosition)
        return nullptr;
    AeDRMQueueItem* item = AeListData(*ppPosition, AeDRMQueueItem);
    *ppPosition = (*ppPosition)->pNext;
    return item;
}

void AeDRMQueueRelease(AeDRMQueue* pQueue) {
    AeMutexUnlock(&pQueue->lock);
}

void AeDRMQueueRemoveItems(AeDRMQueue* pQueue, int32_t messageId, int32_t deviceId) {
    AeMutexLock(&pQueue->lock);
    bool removed = false;
    AeListNode* n = pQueue->pItems->pFirstNode;
    while (n) {
        // The next node is saved first because n is unlinked below.
        AeListNode* next = n->pNext;
        AeDRMQueueItem* item = AeListData(n, AeDRMQueueItem);
        // A deviceId of -1 matches every device.
        if (item->iMessageId == messageId && (deviceId == -1 || item->iDeviceId == deviceId)) {
            AeListRemoveNode(pQueue->pItems, n);
            Shrink(pQueue, AeDRMQueueItemSize(AeArrayCount(item->pContent)));
            ItemDestroy(item);
            removed = true;
        }
        n = next;
    }
    AeMutexUnlock(&pQueue->lock);
    // The status is recomputed from the byte count only when something was removed.
    if (removed)
        AeDRMQueueSetStatus(pQueue, pQueue->iUsedBytes > 0 ? AeQueueNonEmpty : AeQueueEmpty);
}
