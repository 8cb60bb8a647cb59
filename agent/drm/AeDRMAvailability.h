// Readiness of a device's state towards a server, the retry time, server availability with the
// switch to and from a backup server, and the addresses of maintenance mode.
#ifndef AGENT_DRM_AEDRMAVAILABILITY_H
#define AGENT_DRM_AEDRMAVAILABILITY_H

#include "agent/drm/AeDRM.h"

// 1 when the state is active and its retry time is unset or reached by the last tick time
// (a reached retry time is cleared); else 0.
int AeDRMStateIsReady(AeDRMServerDeviceState* pState);
// The time becomes now plus the retry period.
void AeDRMSetRetryTime(AeTime* pTime);
// Records a reply (success) or a failure of the address; three failures in a row make it
// unavailable, and a change of availability moves devices to or from the backup server.
void AeDRMSetServerAvailability(AeDRMURL* pURL, int success);
// The address a maintenance status names: the url's host, port and path, the current
// address's host and port where the url gives none, the default path where it gives none.
// The url's scheme holds when it names one, the current scheme otherwise, and an https address
// never steps down to http. The record is shared with an equal one in the URL list, else
// appended to it; NULL when no address can be made.
AeDRMURL* AeDRMMaintenanceURL(AeDRMURL* pCurrent, const char* url, const char* defaultPath);

#endif  // AGENT_DRM_AEDRMAVAILABILITY_H
