// Placeholder bodies until the transaction is written: nothing is sent.
#include "agent/http/AeWebTransaction.h"

AeWebTransaction* AeWebTransactionNew(AeWebConnectionManager*, AeWebRequest*) {
    return nullptr;
}
AeError AeWebTransactionStart(AeWebTransaction*) {
    return AeEInternal;
}
void AeWebTransactionDestroy(AeWebTransaction*) {}
int AeWebTransactionIsDone(AeWebTransaction*) {
    return 1;
}
const char* AeWebTransactionGetHost(AeWebTransaction*) {
    return "";
}
AeError AeWebTransactionOnConnected(AeWebTransaction*, int) {
    return AeEInternal;
}
AeError AeWebTransactionOnSent(AeWebTransaction*, int32_t) {
    return AeEInternal;
}
AeError AeWebTransactionOnReceived(AeWebTransaction*, int32_t) {
    return AeEInternal;
}
AeError AeWebTransactionOnDisconnected(AeWebTransaction*) {
    return AeEInternal;
}
AeError AeWebTransactionOnError(AeWebTransaction*, AeError) {
    return AeEInternal;
}
int AeWebTransactionOnReadable(AeWebTransaction*) {
    return 1;
}
int AeWebTransactionOnWritable(AeWebTransaction*) {
    return 1;
}
void AeWebTransactionReleaseConnection(AeWebTransaction*) {}
void AeWebTransactionResetResponse(AeWebTransaction*) {}
int AeWebTransactionSendsBody(AeWebTransaction*) {
    return 1;
}
void AeWebTransactionDropNTLM(AeWebTransaction*) {}
