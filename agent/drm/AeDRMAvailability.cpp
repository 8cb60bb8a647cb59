/*
 * Decides when a device's state towards a server may send, and tracks whether each server address
 * answers. AeDRMSetServerAvailability counts failures in a row on the shared address record and
 * marks the address unavailable at the third. A reply marks it available again. Either change
 * raises or lowers, for each device using that address, the active count of the backup server's
 * state, and AeDRMStateIsReady reads that count. Readiness compares against
 * g_drmSettings.lastTickTime, so the tick must be recorded before states are checked.
 * AeDRMMaintenanceURL builds the address a maintenance status names from the current address, and
 * keeps one record per text in the URL list.
 */
#include "agent/drm/AeDRMAvailability.h"

#include <strings.h>
#include <cstring>

#include "agent/http/AeURL.h"
#include "agent/os/AeLog.h"

namespace {

// Failures in a row after which an address counts as unavailable.
constexpr int32_t kFailuresUntilUnavailable = 3;

}  // namespace

// A count of zero or less keeps the state idle; backup states start there until a failover raises
// them. A retry time of 0 means no wait. A reached retry time is cleared here, so later calls skip
// the comparison. The comparison uses the last tick time, not a fresh clock reading.
int AeDRMStateIsReady(AeDRMServerDeviceState* pState) {
    if (pState->iActiveCount <= 0)
        return 0;
    if (pState->retryTime.iSec == 0)
        return 1;
    if (!AeTimeReached(g_drmSettings.lastTickTime, pState->retryTime))
        return 0;
    pState->retryTime = AeTime{0, 0};
    return 1;
}

// Reads the monotonic clock, the same clock as lastTickTime, so the result can be compared with
// it. With the default 30 s period, a failure at t=100 s gives a retry time of 130 s.
void AeDRMSetRetryTime(AeTime* pTime) {
    AeTime now;
    AeGetMonotonicTime(&now);
    *pTime = AeTimeAdd(now, g_drmSettings.retryPeriod);
}

// On success the failure count and retry time reset, and a change is reported only if the address
// was unavailable. A new record starts with bAvailable 0, so its first success counts as a change.
// On failure the retry time is always set and the count saturates at INT32_MAX. The change is
// reported only when the count reaches exactly 3, so the fourth and later failures do not move
// devices again.
void AeDRMSetServerAvailability(AeDRMURL* pURL, int success) {
    bool changed = false;
    if (success) {
        pURL->iFailures = 0;
        pURL->retryTime = AeTime{0, 0};
        changed = !pURL->bAvailable;
        pURL->bAvailable = 1;
        if (changed)
            AE_LOG(AeLogInfo, AeLogServer, "Server is available: %s", pURL->pLogURL);
    } else {
        AeDRMSetRetryTime(&pURL->retryTime);
        if (pURL->iFailures < INT32_MAX)
            pURL->iFailures += 1;
        if (pURL->iFailures == kFailuresUntilUnavailable) {
            pURL->bAvailable = 0;
            changed = true;
            AE_LOG(AeLogWarning, AeLogServer, "Server is unavailable: %s", pURL->pLogURL);
        }
    }
    // Devices move only when slot 1 holds a server of backup type.
    AeDRMServer* backup = AeDRMGetServer(AeDRMBackupServerId);
    if (!changed || !backup || backup->iType != AeDRMServerBackup)
        return;
    // Each non-backup server's state whose current address is this one is paired with the backup
    // state of the same device id. States in maintenance are skipped, because they use an address
    // of their own. The count lets several servers on one address hold the backup active together.
    // Lowering it never goes below zero.
    for (int32_t s = 0; s < AePtrArrayCount(g_drmSettings.pServers); ++s) {
        AeDRMServer* server = AeDRMGetServer(s);
        if (!server || server->iType == AeDRMServerBackup)
            continue;
        for (int32_t k = 0; k < AePtrArrayCount(server->pDeviceStates); ++k) {
            AeDRMServerDeviceState* state = AeDRMGetState(server, k);
            AeDRMServerDeviceState* standIn = AeDRMGetState(backup, k);
            AeDRMDevice* device = AeDRMGetDevice(k);
            if (!state || !standIn || !device || state->bMaintenance ||
                AeDRMStateURL(state) != pURL)
                continue;
            if (success) {
                if (standIn->iActiveCount > 0)
                    standIn->iActiveCount -= 1;
                AE_LOG(AeLogInfo, AeLogServer,
                       "Switching to main server (%s) for device: model: %s, serial number: %s",
                       pURL->pLogURL, device->pModelNumber, device->pSerialNumber);
            } else {
                standIn->iActiveCount += 1;
                // The device must register anew with the backup server.
                standIn->bRegistered = 0;
                AE_LOG(AeLogInfo, AeLogServer,
                       "Switching to backup server (%s) for device: model: %s, serial number: %s",
                       AeDRMStateURL(standIn)->pLogURL, device->pModelNumber,
                       device->pSerialNumber);
            }
        }
    }
}

namespace {

// Only an explicit http or https prefix, in any letter case, counts as a scheme.
bool NamesScheme(const char* text) {
    return strncasecmp(text, "http://", 7) == 0 || strncasecmp(text, "https://", 8) == 0;
}

// Whether the authority of the text writes a port.
bool NamesPort(const char* text) {
    const char* p = strstr(text, "://");
    p = p ? p + 3 : text;
    size_t length = strcspn(p, "/");
    const char* at = static_cast<const char*>(memrchr(p, '@', length));
    if (at) {
        length -= static_cast<size_t>(at + 1 - p);
        p = at + 1;
    }
    return memchr(p, ':', length) != nullptr;
}

}  // namespace

AeDRMURL* AeDRMMaintenanceURL(AeDRMURL* pCurrent, const char* url, const char* defaultPath) {
    if (!pCurrent->pURL)
        return nullptr;
    AeURL* current = AeURLNew();
    AeURL* next = AeURLNew();
    AeDRMURL* result = nullptr;
    if (current && next && AeURLSet(current, pCurrent->pURL)) {
        bool given = url && AeURLSet(next, url);
        if (!given) {
            AeURLSet(next, pCurrent->pURL);
            AeURLSetPath(next, defaultPath);
        } else {
            if (!NamesScheme(url))
                next->bSecure = current->bSecure;
            if (!NamesPort(url))
                next->iPort = current->iPort;
            if (!next->pPath || next->pPath[0] == '\0')
                AeURLSetPath(next, defaultPath);
        }
        if (current->bSecure && !next->bSecure) {
            next->bSecure = 1;  // never from https down to http
            if (given && !NamesPort(url))
                next->iPort = current->iPort;
        }
        AeError rc = AeEOK;
        AeDRMURL* made = AeDRMURLNew(AeURLGet(next), &rc);
        if (made) {
            // Records are matched by normal-form text, so states sent to the same address share
            // one record and its failure count and availability. The freshly made duplicate is
            // freed.
            for (AeListNode* n = g_drmSettings.pURLs->pFirstNode; n && !result; n = n->pNext) {
                AeDRMURL* u = AeListData(n, AeDRMURL);
                if (u->pURL && strcmp(u->pURL, made->pURL) == 0)
                    result = u;
            }
            if (result) {
                AeDRMURLDestroy(made);
            } else if (AeListAdd(g_drmSettings.pURLs, made)) {
                result = made;
            } else {
                AeDRMURLDestroy(made);
            }
        }
    }
    AeURLDestroy(current);
    AeURLDestroy(next);
    return result;
}
