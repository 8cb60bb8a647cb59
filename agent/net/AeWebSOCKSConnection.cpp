// Placeholder until the SOCKS connection is written: none can be made.
#include "agent/net/AeWebSOCKSConnection.h"

AeWebConnection* AeWebSOCKSConnectionNew(void) {
    return nullptr;
}
