// The agent's device-management records: devices, servers, the state of each device towards
// each server, server addresses, and the process-wide settings that hold them.
#ifndef AGENT_DRM_AEDRM_H
#define AGENT_DRM_AEDRM_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeArray.h"
#include "agent/util/AeList.h"

// Slots with a fixed meaning: the primary device is device 0; the primary server is server 0
// and the backup server server 1 (additional servers follow them).
enum { AeDRMPrimaryDeviceId = 0 };
enum { AeDRMPrimaryServerId = 0, AeDRMBackupServerId = 1 };
// The priority of what the agent queues of its own: replies to commands, ping-rate notices.
enum { AeDRMOwnItemPriority = 1 };

struct AeDRMQueue;
struct AeDRMMessageContext;
struct AeWebConnectionManager;

struct AeDRMDevice {
    int32_t iType;  // 0 primary, any other value a managed device
    char* pModelNumber;
    char* pSerialNumber;
    int32_t bEnabled;
    int32_t bOnline;
};

// A server address, shared by every server and state that uses the same text.
struct AeDRMURL {
    char* pURL;     // normal form, or NULL when the address did not parse
    char* pLogURL;  // Added: the same without user information, the form the log shows
    int32_t bAvailable;
    AeDRMMessageContext* pContext;
    int32_t iFailures;  // consecutive
    AeTime retryTime;   // 0 = none
};

struct AeDRMServer;

struct AeDRMServerDeviceState {
    AeDRMServer* pServer;
    AeDRMURL* pURL;  // override: set in maintenance or after a move; NULL = the server's
    char* pOwner;    // override; NULL = the server's
    int32_t bRegistered;
    int32_t bMaintenance;
    AeTime lastSendTime;
    AeTime lastMaintenanceTime;
    AeTime maintenanceInterval;  // 120 s
    int32_t iActiveCount;
    AeTime retryTime;  // 0 = none
    int32_t bStatusReportPending;
};

struct AeDRMServer {
    int32_t iId;
    int32_t iType;  // 0 primary, 2 backup, other values additional
    AeDRMURL* pURL;
    char* pOwner;
    AeTime configuredPingRate;
    AeTime pingRate;
    AeTime pingRateExpiry;  // 0 = none
    int32_t iHttpVersion;   // 1 = "1.1", 0 = "1.0"
    int32_t bPersistent;
    AeTime timeOut;
    AePtrArray* pDeviceStates;  // by device id
};

struct AeDRMSettings {
    AePtrArray* pDevices;
    AePtrArray* pServers;
    AeList* pURLs;
    AeDRMQueue* pQueue;
    AeWebConnectionManager* pConnectionManager;
    int32_t iQueueSize;  // byte budget
    AeTime retryPeriod;
    int32_t bServerTime;
    int32_t bReturnWhenIdle;
    AeDRMWebErrorFunc pOnWebError;
    AeDRMQueueStatusFunc pOnQueueStatus;
    AeDRMSetTagFunc pOnSetTag;
    AeTime lastTickTime;      // on the steady clock
    AeTime lastTickWallTime;  // Added: the time of day of the last tick, for message times
};

extern AeDRMSettings g_drmSettings;
// The id of the next message; survives AeCleanup.
extern int32_t g_iDRMNextMessageId;

AeError AeDRMInit(void);
void AeDRMCleanup(void);

AeDRMDevice* AeDRMGetDevice(int32_t deviceId);
AeDRMServer* AeDRMGetServer(int32_t serverId);
AeDRMServerDeviceState* AeDRMGetState(AeDRMServer* pServer, int32_t deviceId);
// The state's URL (its override, else its server's) and owner.
AeDRMURL* AeDRMStateURL(AeDRMServerDeviceState* pState);
const char* AeDRMStateOwner(AeDRMServerDeviceState* pState);

// A new address record holding the text in normal form (not yet in the URL list); NULL with
// *pError AeEMemory, or AeEBadURL when the text does not parse.
AeDRMURL* AeDRMURLNew(const char* text, AeError* pError);
void AeDRMURLDestroy(AeDRMURL* pURL);

#endif  // AGENT_DRM_AEDRM_H
