// The agent's open connections and running HTTP transactions: one transaction per request,
// reuse of free open connections, and the readiness loop over all of them with each
// connection's inactivity timeout and each exchange's overall deadline.
#ifndef AGENT_NET_AEWEBCONNECTIONMANAGER_H
#define AGENT_NET_AEWEBCONNECTIONMANAGER_H

#include <cstdint>

#include "agent/Ae.h"
#include "agent/net/AeWebConnection.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeList.h"

struct AeWebRequest;
struct AeWebTransaction;

struct AeWebConnectionManager {
    AeList* pConnections;   // owned, compared by identity
    AeList* pTransactions;  // owned, compared by identity
};

AeWebConnectionManager* AeWebConnectionManagerNew(void);
// Destroys every connection (each disconnects), then every transaction, then the manager.
void AeWebConnectionManagerDestroy(AeWebConnectionManager* pManager);
// Starts one transaction per request, in array order; a request whose start fails gets its
// error callback and the next ones still start. 0, or AeEMemory.
AeError AeWebConnectionManagerStart(AeWebConnectionManager* pManager, AeWebRequest** ppRequests,
                                    int32_t count);
// The readiness loop: with a wait, one pass waiting at most that long; without, passes until
// every transaction has ended. 0, or AeENetGeneral when the wait itself fails.
AeError AeWebConnectionManagerPoll(AeWebConnectionManager* pManager, const AeTime* pWait);
// 1 when some connection serves a handler that is not done.
int AeWebConnectionManagerIsBusy(AeWebConnectionManager* pManager);
// A free, open, matching connection, else a new one; the transaction becomes its handler.
// Ports in host order. NULL when out of memory.
AeWebConnection* AeWebConnectionManagerGetConnection(
    AeWebConnectionManager* pManager, AeWebTransaction* pTransaction, const char* host,
    uint16_t port, const char* destinationHost, uint16_t destinationPort, const AeTime* pTimeOut);
AeWebConnection* AeWebConnectionManagerNewConnection(
    AeWebConnectionManager* pManager, AeWebTransaction* pTransaction, const char* host,
    uint16_t port, const char* destinationHost, uint16_t destinationPort, const AeTime* pTimeOut);

#endif  // AGENT_NET_AEWEBCONNECTIONMANAGER_H
