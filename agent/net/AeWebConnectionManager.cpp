// Placeholder bodies until the connection manager is written: nothing starts.
#include "agent/net/AeWebConnectionManager.h"

AeWebConnectionManager* AeWebConnectionManagerNew(void) {
    return nullptr;
}
void AeWebConnectionManagerDestroy(AeWebConnectionManager*) {}
AeError AeWebConnectionManagerStart(AeWebConnectionManager*, AeWebRequest**, int32_t) {
    return AeEMemory;
}
AeError AeWebConnectionManagerPoll(AeWebConnectionManager*, const AeTime*) {
    return AeEOK;
}
int AeWebConnectionManagerIsBusy(AeWebConnectionManager*) {
    return 0;
}
AeWebConnection* AeWebConnectionManagerGetConnection(AeWebConnectionManager*, AeWebTransaction*,
                                                     const char*, uint16_t, const char*, uint16_t,
                                                     const AeTime*) {
    return nullptr;
}
AeWebConnection* AeWebConnectionManagerNewConnection(AeWebConnectionManager*, AeWebTransaction*,
                                                     const char*, uint16_t, const char*, uint16_t,
                                                     const AeTime*) {
    return nullptr;
}
