// The agent's interface: start and shut-down, callbacks, devices and servers.
#include "agent/drm/AeDRM.h"

#include <cmath>
#include <cstring>

#include "agent/drm/AeDRMExecute.h"
#include "agent/drm/AeDRMQueue.h"
#include "agent/http/AeURL.h"
#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/os/AeLog.h"
#include "agent/util/AeString.h"
#include "agent/xml/AeDRMMessage.h"

AeDRMSettings g_drmSettings;
int32_t g_iDRMNextMessageId = 0;

namespace {

const char* const kErrorTexts[] = {
    "Success",
    "Internal error",
    "Invalid argument",
    "Insufficient memory",
    "Object already exists",
    "General network error",
    "Connection timed out",
    "Operation would block",
    "Unknown host",
    "Connection with server lost",
    "Connection refused",
    "Connection reset by peer",
    "Connection aborted",
    "Not connected",
    "Bad HTTP response",
    "HTTP authentication failed",
    "HTTP authentication method not supported",
    "General SSL error",
    "Weaker SSL cipher negotiated",
    "Server certificate issuer unknown",
    "Server certificate invalid",
    "Server certificate validation failed",
    "SSL handshake failed",
    "SOCKS: wrong protocol version",
    "SOCKS: authentication failed",
    "SOCKS: general SOCKS server failure",
    "SOCKS: connection not allowed by ruleset",
    "SOCKS: network unreachable",
    "SOCKS: host unreachable",
    "SOCKS: connection refused",
    "SOCKS: TTL expired",
    "SOCKS: command not supported",
    "SOCKS: address type not supported",
    "Network unreachable",
    "Host unreachable",
    "Bad URL",
};

void DeviceDestroy(void* p) {
    AeDRMDevice* d = static_cast<AeDRMDevice*>(p);
    AeSetString(&d->pModelNumber, nullptr, 0);
    AeSetString(&d->pSerialNumber, nullptr, 0);
    AeFree(d);
}

void StateDestroy(void* p) {
    AeDRMServerDeviceState* s = static_cast<AeDRMServerDeviceState*>(p);
    AeSetString(&s->pOwner, nullptr, 0);
    AeFree(s);
}

void ServerDestroy(void* p) {
    AeDRMServer* s = static_cast<AeDRMServer*>(p);
    AeSetString(&s->pOwner, nullptr, 0);
    AePtrArrayDestroy(s->pDeviceStates);
    AeFree(s);
}

void URLRelease(void* p) {
    AeDRMURLDestroy(static_cast<AeDRMURL*>(p));
}

AeDRMServerDeviceState* StateNew(AeDRMServer* pServer) {
    AeDRMServerDeviceState* s =
        static_cast<AeDRMServerDeviceState*>(AeAlloc(sizeof(AeDRMServerDeviceState)));
    if (!s)
        return nullptr;
    memset(s, 0, sizeof(AeDRMServerDeviceState));
    s->pServer = pServer;
    AeGetMonotonicTime(&s->lastSendTime);
    s->lastMaintenanceTime = s->lastSendTime;
    s->maintenanceInterval = AeTime{120, 0};
    s->iActiveCount = pServer->iType == AeDRMServerBackup ? 0 : 1;
    return s;
}

}  // namespace

extern "C" const char* AeErrorText(uint32_t error) {
    if (error >= sizeof(kErrorTexts) / sizeof(kErrorTexts[0]))
        return nullptr;
    return kErrorTexts[error];
}

AeDRMURL* AeDRMURLNew(const char* text, AeError* pError) {
    AeDRMURL* u = static_cast<AeDRMURL*>(AeAlloc(sizeof(AeDRMURL)));
    if (!u) {
        *pError = AeEMemory;
        return nullptr;
    }
    memset(u, 0, sizeof(AeDRMURL));
    AeURL* parsed = AeURLNew();
    if (!parsed) {
        AeFree(u);
        *pError = AeEMemory;
        return nullptr;
    }
    if (!AeURLSet(parsed, text)) {
        AeURLDestroy(parsed);
        AeFree(u);
        *pError = AeEBadURL;
        return nullptr;
    }
    AeSetString(&u->pURL, AeURLGet(parsed), -1);
    AeSetString(&u->pLogURL, AeURLGetForLog(parsed), -1);
    AeURLDestroy(parsed);
    if (!u->pURL || !u->pLogURL) {
        AeDRMURLDestroy(u);
        *pError = AeEMemory;
        return nullptr;
    }
    *pError = AeEOK;
    return u;
}

void AeDRMURLDestroy(AeDRMURL* pURL) {
    if (!pURL)
        return;
    AeSetString(&pURL->pURL, nullptr, 0);
    AeSetString(&pURL->pLogURL, nullptr, 0);
    AeFree(pURL);
}

AeError AeDRMInit(void) {
    memset(&g_drmSettings, 0, sizeof(g_drmSettings));
    g_drmSettings.pDevices = AePtrArrayNew(nullptr, DeviceDestroy);
    g_drmSettings.pServers = AePtrArrayNew(nullptr, ServerDestroy);
    g_drmSettings.pURLs = AeListNew(AePointerCompare, URLRelease);
    g_drmSettings.pQueue = AeDRMQueueNew();
    g_drmSettings.pConnectionManager = AeWebConnectionManagerNew();
    if (!g_drmSettings.pDevices || !g_drmSettings.pServers || !g_drmSettings.pURLs ||
        !g_drmSettings.pQueue || !g_drmSettings.pConnectionManager)
        return AeEMemory;
    g_drmSettings.iQueueSize = 1048576;
    g_drmSettings.retryPeriod = AeTime{30, 0};
    AeLogLevel = AeLogInfo;
    AeSeedRandom();
    return AeEOK;
}

void AeDRMCleanup(void) {
    // The transfers go first: a transaction refers to the request of a message context, and
    // a connection that closes may still report to it.
    if (g_drmSettings.pConnectionManager)
        AeWebConnectionManagerDestroy(g_drmSettings.pConnectionManager);
    g_drmSettings.pConnectionManager = nullptr;
    if (g_drmSettings.pURLs) {
        for (AeListNode* n = g_drmSettings.pURLs->pFirstNode; n; n = n->pNext) {
            AeDRMURL* url = AeListData(n, AeDRMURL);
            AeDRMMessageContext* context = url->pContext;
            url->pContext = nullptr;
            AeDRMMessageContextFree(context);  // its items stay queued until the queue goes
        }
    }
    AePtrArrayDestroy(g_drmSettings.pDevices);
    AePtrArrayDestroy(g_drmSettings.pServers);
    AeListDestroy(g_drmSettings.pURLs);
    AeDRMQueueDestroy(g_drmSettings.pQueue);
    memset(&g_drmSettings, 0, sizeof(g_drmSettings));
}

AeDRMDevice* AeDRMGetDevice(int32_t deviceId) {
    if (!g_drmSettings.pDevices)
        return nullptr;
    return static_cast<AeDRMDevice*>(AePtrArrayGet(g_drmSettings.pDevices, deviceId));
}

AeDRMServer* AeDRMGetServer(int32_t serverId) {
    if (!g_drmSettings.pServers)
        return nullptr;
    return static_cast<AeDRMServer*>(AePtrArrayGet(g_drmSettings.pServers, serverId));
}

AeDRMServerDeviceState* AeDRMGetState(AeDRMServer* pServer, int32_t deviceId) {
    if (!pServer)
        return nullptr;
    return static_cast<AeDRMServerDeviceState*>(AePtrArrayGet(pServer->pDeviceStates, deviceId));
}

AeDRMURL* AeDRMStateURL(AeDRMServerDeviceState* pState) {
    return pState->pURL ? pState->pURL : pState->pServer->pURL;
}

const char* AeDRMStateOwner(AeDRMServerDeviceState* pState) {
    return pState->pOwner ? pState->pOwner : pState->pServer->pOwner;
}

extern "C" AeError AeInitialize(void) {
    AeLogHandler = AeDefaultLogHandler;
    AeLogLevelHandler = AeDefaultLogLevelHandler;
    AeError rc = AeInstallSignalHandlers();
    if (rc == AeEOK)
        rc = AeOSInitialize();
    if (rc == AeEOK)
        rc = AeWebInitialize();
    if (rc == AeEOK)
        rc = AeDRMInit();
    return rc;
}

extern "C" void AeCleanup(void) {
    AeDRMCleanup();
    AeWebCleanup();
    AeOSCleanup();
}

extern "C" void AeSetLogHandler(AeLogHandlerFunc handler) {
    AeLogHandler = handler ? handler : AeDefaultLogHandler;
}

extern "C" void AeDRMUseServerTime(int32_t useServerTime) {
    g_drmSettings.bServerTime = useServerTime;
}

extern "C" void AeDRMSetReturnWhenIdle(int32_t returnWhenIdle) {
    g_drmSettings.bReturnWhenIdle = returnWhenIdle;
}

extern "C" void AeDRMSetWebErrorHandler(AeDRMWebErrorFunc handler) {
    g_drmSettings.pOnWebError = handler;
}

extern "C" void AeDRMSetQueueStatusHandler(AeDRMQueueStatusFunc handler) {
    g_drmSettings.pOnQueueStatus = handler;
}

extern "C" void AeDRMSetTagCommandHandler(AeDRMSetTagFunc handler) {
    g_drmSettings.pOnSetTag = handler;
}

extern "C" AeError AeDRMAddDevice(int32_t type, const char* modelNumber, const char* serialNumber,
                                  int32_t* pDeviceId) {
    if (!g_drmSettings.pDevices || !modelNumber || !serialNumber || !pDeviceId)
        return AeEInvalidArg;
    AePtrArray* devices = g_drmSettings.pDevices;
    if (type == AeDRMDevicePrimary && AePtrArrayGet(devices, AeDRMPrimaryDeviceId))
        return AeEExist;
    for (int32_t i = 0; i < AePtrArrayCount(devices); ++i) {
        AeDRMDevice* d = static_cast<AeDRMDevice*>(AePtrArrayGet(devices, i));
        if (d && strcmp(d->pModelNumber, modelNumber) == 0 &&
            strcmp(d->pSerialNumber, serialNumber) == 0)
            return AeEExist;
    }
    AeDRMDevice* d = static_cast<AeDRMDevice*>(AeAlloc(sizeof(AeDRMDevice)));
    if (!d)
        return AeEMemory;
    memset(d, 0, sizeof(AeDRMDevice));
    d->iType = type;
    AeSetString(&d->pModelNumber, modelNumber, -1);
    AeSetString(&d->pSerialNumber, serialNumber, -1);
    d->bEnabled = 1;
    d->bOnline = 1;
    if (!d->pModelNumber || !d->pSerialNumber) {
        DeviceDestroy(d);
        return AeEMemory;
    }
    // A managed device takes the slot after the last one, never the primary device's.
    int32_t id = type == AeDRMDevicePrimary      ? AeDRMPrimaryDeviceId
                 : AePtrArrayCount(devices) == 0 ? AeDRMPrimaryDeviceId + 1
                                                 : AePtrArrayCount(devices);
    AePtrArraySet(devices, id, d);
    if (AePtrArrayGet(devices, id) != d) {
        DeviceDestroy(d);
        return AeEMemory;
    }
    *pDeviceId = id;

    AeError rc = AeEOK;
    for (int32_t i = 0; i < AePtrArrayCount(g_drmSettings.pServers); ++i) {
        AeDRMServer* s = AeDRMGetServer(i);
        if (!s)
            continue;
        AeDRMServerDeviceState* state = StateNew(s);
        if (state)
            AePtrArraySet(s->pDeviceStates, id, state);
        if (!state || AePtrArrayGet(s->pDeviceStates, id) != state) {
            if (state)
                StateDestroy(state);
            rc = AeEMemory;
        }
    }
    return rc;
}

extern "C" AeError AeDRMAddServer(int32_t type, const char* url, const char* owner,
                                  const AeTimeValue* pPingRate, int32_t* pServerId) {
    if (!g_drmSettings.pServers || !url || !pPingRate || !pServerId)
        return AeEInvalidArg;
    AePtrArray* servers = g_drmSettings.pServers;
    if ((type == AeDRMServerPrimary && AePtrArrayGet(servers, AeDRMPrimaryServerId)) ||
        (type == AeDRMServerBackup && AePtrArrayGet(servers, AeDRMBackupServerId)))
        return AeEExist;
    AeDRMServer* s = static_cast<AeDRMServer*>(AeAlloc(sizeof(AeDRMServer)));
    if (!s)
        return AeEMemory;
    memset(s, 0, sizeof(AeDRMServer));
    s->iType = type;
    AeSetString(&s->pOwner, owner, -1);
    s->configuredPingRate = AeTimeFromValue(pPingRate);
    s->pingRate = s->configuredPingRate;
    s->iHttpVersion = 1;
    s->timeOut = AeTime{30, 0};
    s->pDeviceStates = AePtrArrayNew(nullptr, StateDestroy);
    if ((owner && !s->pOwner) || !s->pDeviceStates) {
        ServerDestroy(s);
        return AeEMemory;
    }
    AeError rc = AeEOK;
    s->pURL = AeDRMURLNew(url, &rc);
    if (!s->pURL) {
        ServerDestroy(s);
        return rc;
    }
    if (!AeListAdd(g_drmSettings.pURLs, s->pURL)) {
        AeDRMURLDestroy(s->pURL);
        ServerDestroy(s);
        return AeEMemory;
    }
    // An additional server takes the slot after the last one, never the first two.
    constexpr int32_t kFirstAdditional = AeDRMBackupServerId + 1;
    int32_t id = type == AeDRMServerPrimary                    ? AeDRMPrimaryServerId
                 : type == AeDRMServerBackup                   ? AeDRMBackupServerId
                 : AePtrArrayCount(servers) < kFirstAdditional ? kFirstAdditional
                                                               : AePtrArrayCount(servers);
    s->iId = id;
    for (int32_t i = 0; i < AePtrArrayCount(g_drmSettings.pDevices); ++i) {
        AeDRMServerDeviceState* state = StateNew(s);
        if (state)
            AePtrArraySet(s->pDeviceStates, i, state);
        if (!state || AePtrArrayGet(s->pDeviceStates, i) != state) {
            if (state)
                StateDestroy(state);
            rc = AeEMemory;
        }
    }
    AePtrArraySet(servers, id, s);
    if (AePtrArrayGet(servers, id) != s) {
        ServerDestroy(s);  // its URL record stays in the URL list, freed by AeCleanup
        return AeEMemory;
    }
    *pServerId = id;
    return rc;
}

extern "C" AeError AeDRMPostDataItem(int32_t deviceId, int32_t serverId, uint32_t priority,
                                     const AeDataItemRecord* pItem) {
    if (!g_drmSettings.pQueue || !pItem)
        return AeEInvalidArg;
    // NaN and the infinities have no decimal form a server could read.
    if (pItem->iType == ANALOG && !std::isfinite(pItem->value.dAnalog))
        return AeEInvalidArg;
    // A "Da" holding the item's one "Di", written straight into the item's text.
    AeArray* pContent = AeArrayNew(1);
    if (!pContent)
        return AeEMemory;
    if (!AeArrayReserve(pContent, 256) || !AeXMLAppend(pContent, "<Da>", 4) ||
        !AeDRMWriteDataItem(pContent, pItem, 1) || !AeXMLAppend(pContent, "</Da>", 5)) {
        AeArrayDestroy(pContent);
        return AeEInvalidArg;
    }
    AeError rc = AeDRMQueuePostItem(g_drmSettings.pQueue, AeDRMItemData, deviceId, serverId,
                                    pContent, priority);
    if (rc == AeEMemory)
        AeArrayDestroy(pContent);
    return rc;
}
