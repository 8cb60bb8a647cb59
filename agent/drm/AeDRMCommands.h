// The statuses and commands of a server's reply: status entries for the execute loop, and the
// answers to "DynamicData.SetTag", "EEnterpriseProxy.Pu" and every other command, queued as
// command replies.
#ifndef AGENT_DRM_AEDRMCOMMANDS_H
#define AGENT_DRM_AEDRMCOMMANDS_H

#include <cstdint>

#include "agent/drm/AeDRM.h"
#include "agent/xml/AeDRMMessage.h"

struct AeDRMStatusEntry {
    int32_t iCode;
    int32_t bAllDevices;
    int32_t iDeviceId;
    char* pOwner;
    int32_t iInterval;  // seconds, 120 unless the reply names a valid one
    char* pURL;
};

AeDRMStatusEntry* AeDRMStatusEntryNew(int32_t code, int32_t allDevices, int32_t deviceId);
void AeDRMStatusEntryDestroy(void* pEntry);

// Reads a whole decimal number (blanks around it allowed, nothing else) within [min, max];
// 1 and the value, or 0.
int AeDRMReadDecimal(const char* text, int64_t min, int64_t max, int64_t* pValue);

// Handles every command of the reply for the server: each "Status" with a decimal text
// becomes an entry of the list; every other command is answered through the queue.
void AeDRMHandleCommands(AeDRMReply* pReply, int32_t serverId, AeList* pStatusList);

#endif  // AGENT_DRM_AEDRMCOMMANDS_H
