// The queue of everything the agent still has to deliver: serialized XML items ordered by
// priority (larger first, posting order within one priority), bounded by a byte budget with a
// size estimate per item, discarding by priority when full, and reporting its status.
#ifndef AGENT_DRM_AEDRMQUEUE_H
#define AGENT_DRM_AEDRMQUEUE_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeArray.h"
#include "agent/util/AeList.h"

enum AeDRMQueueItemType {
    AeDRMItemData = 0,
    AeDRMItemAlarm = 1,
    AeDRMItemEvent = 2,
    AeDRMItemEmail = 3,
    AeDRMItemSOAPStatus = 4,
    AeDRMItemOther = 5
};

struct AeDRMQueueItem {
    int32_t iType;
    int32_t iDeviceId;
    int32_t iServerId;
    AeArray* pContent;
    uint32_t iPriority;
    int32_t iMessageId;  // -1 while in no message
};

struct AeDRMQueue {
    AeList* pItems;
    AeMutex lock;
    int32_t iUsedBytes;
    int32_t iStatus;
};

AeDRMQueue* AeDRMQueueNew(void);
void AeDRMQueueDestroy(AeDRMQueue* pQueue);
// Size estimate of an item: (content length + 53) × 1.6, truncated.
int32_t AeDRMQueueItemSize(int32_t contentLength);
// Takes the content over (freed with the item, also when discarded). AeEInvalidArg when the
// content is NULL; AeEMemory when no item can be made (the content stays with the caller);
// else 0, queued or discarded.
AeError AeDRMQueuePostItem(AeDRMQueue* pQueue, int32_t type, int32_t deviceId, int32_t serverId,
                           AeArray* pContent, uint32_t priority);
void AeDRMQueueSetStatus(AeDRMQueue* pQueue, int32_t status);
// A walk: First locks the queue, Next gives the items from the front, Release unlocks.
AeListNode* AeDRMQueueFirst(AeDRMQueue* pQueue);
AeDRMQueueItem* AeDRMQueueNext(AeDRMQueue* pQueue, AeListNode** ppPosition);
void AeDRMQueueRelease(AeDRMQueue* pQueue);
// Removes the items of the message (of one device, or of all with -1).
void AeDRMQueueRemoveItems(AeDRMQueue* pQueue, int32_t messageId, int32_t deviceId);

#endif  // AGENT_DRM_AEDRMQUEUE_H
