// Placeholder bodies until the connection is written: every operation fails.
#include "agent/net/AeWebConnection.h"

AeWebConnection* AeWebConnectionNew(void) {
    return nullptr;
}
void AeWebConnectionInit(AeWebConnection*) {}
void AeWebConnectionFinalize(AeWebConnection*) {}
void AeWebConnectionDestroy(AeWebConnection*) {}
AeError AeWebConnectionSetTarget(AeWebConnection*, const char*, uint16_t, const char*, uint16_t,
                                 const AeTime*) {
    return AeEInternal;
}
AeError AeWebConnectionConnect(AeWebConnection*) {
    return AeEInternal;
}
AeError AeWebConnectionDisconnect(AeWebConnection*) {
    return AeEOK;
}
AeError AeWebConnectionSend(AeWebConnection*, char*, int32_t, int) {
    return AeEInternal;
}
AeError AeWebConnectionReceive(AeWebConnection*, char*, int32_t, int) {
    return AeEInternal;
}
int AeWebConnectionIsMatching(AeWebConnection*, const char*, uint16_t, const char*, uint16_t) {
    return 0;
}
int AeWebConnectionIsEstablished(AeWebConnection*) {
    return 0;
}
AeError AeWebConnectionOnReadable(AeWebConnection*, const AeTime*) {
    return AeEInternal;
}
AeError AeWebConnectionOnWritable(AeWebConnection*, const AeTime*) {
    return AeEInternal;
}
int AeWebConnectionIsConnecting(AeWebConnection*) {
    return 0;
}
int AeWebConnectionIsClosed(AeWebConnection*) {
    return 1;
}
int AeWebConnectionWantsRead(AeWebConnection*) {
    return 0;
}
int AeWebConnectionWantsWrite(AeWebConnection*) {
    return 0;
}
AeError AeWebConnectionOnConnected(AeWebConnection*, const AeTime*) {
    return AeEInternal;
}
AeError AeWebConnectionOnReceived(AeWebConnection*, int32_t) {
    return AeEInternal;
}
AeError AeWebConnectionOnSent(AeWebConnection*, int32_t) {
    return AeEInternal;
}
AeError AeWebConnectionStartTLS(AeWebConnection*) {
    return AeESSLGeneral;
}
AeError AeWebConnectionPumpTLS(AeWebConnection*) {
    return AeESSLGeneral;
}
AeError AeWebConnectionTLSError(AeWebConnection*, int) {
    return AeESSLGeneral;
}
