// The connection manager: one transaction per request, reuse of free open connections, and
// the readiness loop (poll, so descriptor numbers have no limit) with each connection's
// inactivity timeout and each exchange's overall deadline.
#include "agent/net/AeWebConnectionManager.h"

#include <cstring>

#include "agent/http/AeWebRequest.h"
#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWeb.h"
#include "agent/net/AeWebSOCKSConnection.h"
#include "agent/os/AeLog.h"

namespace {

// However lively, an exchange ends after this many inactivity timeouts: a server that
// trickles a byte just inside the timeout cannot hold the agent for ever.
constexpr int64_t kDeadlineTimeouts = 4;

// Destroy callback of the connection list: it goes through the kind's table, so a SOCKS connection
// runs its own destroy and not the plain one.
void DestroyConnection(void* p) {
    AeWebConnection* c = static_cast<AeWebConnection*>(p);
    c->pOps->pDestroy(c);
}

void DestroyTransaction(void* p) {
    AeWebTransactionDestroy(static_cast<AeWebTransaction*>(p));
}

// The deadline is now plus four inactivity timeouts, from the caller's timeout if given, else the
// connection's. Example: {30, 0} gives a budget of {120, 0}; {1, 400000} gives micro = 1600000 and
// a budget of {4 + 1, 600000} = {5, 600000}.
void Attach(AeWebConnection* c, AeWebTransaction* t, const AeTime* pTimeOut) {
    c->pHandler = reinterpret_cast<AeWebHandler*>(t);
    AeTime timeOut = pTimeOut ? *pTimeOut : c->timeOut;
    // Microseconds times four may pass a second: they are carried.
    int64_t micro = static_cast<int64_t>(timeOut.iMicroSec) * kDeadlineTimeouts;
    AeTime budget{timeOut.iSec * kDeadlineTimeouts + micro / 1000000,
                  static_cast<int32_t>(micro % 1000000)};
    AeTime now;
    AeGetMonotonicTime(&now);
    c->deadline = AeTimeAdd(now, budget);
}

// A zero deadline means none: TimeLeft and TimedOut test it with AeTimeIsSet, so a free connection
// is bound only by its inactivity timeout.
void Detach(AeWebConnection* c) {
    c->pHandler = nullptr;
    c->deadline = AeTime{0, 0};
}

// The time the connection may still wait before its inactivity timeout or its deadline.
AeTime TimeLeft(const AeWebConnection* c, const AeTime& now) {
    // Inactivity timeout minus the time since the last activity. Example: timeout 30 s and last
    // activity 20 s ago leave 10 s; a deadline 5 s away lowers that to 5 s.
    AeTime left = AeTimeSub(c->timeOut, AeTimeSub(now, c->lastActivity));
    if (AeTimeIsSet(c->deadline)) {
        AeTime toDeadline = AeTimeSub(c->deadline, now);
        if (AeTimeCompare(toDeadline, left) < 0)
            left = toDeadline;
    }
    return left;
}

// True once the idle time reaches the timeout, or once a set deadline is reached, whichever comes
// first.
bool TimedOut(const AeWebConnection* c, const AeTime& now) {
    if (AeTimeReached(AeTimeSub(now, c->lastActivity), c->timeOut))
        return true;
    return AeTimeIsSet(c->deadline) && AeTimeReached(now, c->deadline);
}

// The handler's transaction has finished: it is destroyed, and every connection it used
// becomes free.
void EndHandler(AeWebConnectionManager* m, AeWebHandler* h) {
    // Every connection of the handler is detached, so a still connected one becomes idle and can
    // be reused by the next request to its target.
    for (AeListNode* n = m->pConnections->pFirstNode; n; n = n->pNext) {
        AeWebConnection* c = AeListData(n, AeWebConnection);
        if (c->pHandler == h)
            Detach(c);
    }
    // Only a handler found in the transaction list is removed and destroyed here; one not listed
    // is left alone.
    if (AeListFind(m->pTransactions, h)) {
        AeListRemove(m->pTransactions, h);
        AeWebTransactionDestroy(reinterpret_cast<AeWebTransaction*>(h));
    }
}

}  // namespace

AeWebConnectionManager* AeWebConnectionManagerNew(void) {
    AeWebConnectionManager* m =
        static_cast<AeWebConnectionManager*>(AeAlloc(sizeof(AeWebConnectionManager)));
    if (!m)
        return nullptr;
    // Both lists compare by pointer and destroy their items, so destroying the manager destroys
    // every connection and transaction it holds.
    m->pConnections = AeListNew(AePointerCompare, DestroyConnection);
    m->pTransactions = AeListNew(AePointerCompare, DestroyTransaction);
    if (!m->pConnections || !m->pTransactions) {
        AeListDestroy(m->pConnections);
        AeListDestroy(m->pTransactions);
        AeFree(m);
        return nullptr;
    }
    return m;
}

void AeWebConnectionManagerDestroy(AeWebConnectionManager* pManager) {
    if (!pManager)
        return;
    AeListDestroy(pManager->pConnections);
    AeListDestroy(pManager->pTransactions);
    AeFree(pManager);
}

AeError AeWebConnectionManagerStart(AeWebConnectionManager* pManager, AeWebRequest** ppRequests,
                                    int32_t count) {
    // Requests start in array order. A transaction that cannot be allocated returns AeEMemory at
    // once, and the requests after it are not started.
    for (int32_t i = 0; i < count; ++i) {
        AeWebRequest* request = ppRequests[i];
        AeWebRequestReset(request);
        AeWebTransaction* t = AeWebTransactionNew(pManager, request);
        if (!t)
            return AeEMemory;
        AeError rc = AeWebTransactionStart(t);
        // A start that succeeds but cannot be listed is treated as AeEMemory and is undone like a
        // failed start.
        if (rc == AeEOK && AeListAdd(pManager->pTransactions, t))
            continue;
        if (rc == AeEOK)
            rc = AeEMemory;
        request->iError = rc;
        if (request->pOnError)
            request->pOnError(request, rc);
        // The connections the failed start took are closed and dropped with it.
        AeWebHandler* h = reinterpret_cast<AeWebHandler*>(t);
        // The next node is taken before removal, because AeListRemoveNode unlinks n and the
        // connection is destroyed right after.
        AeListNode* n = pManager->pConnections->pFirstNode;
        while (n) {
            AeListNode* next = n->pNext;
            AeWebConnection* c = AeListData(n, AeWebConnection);
            if (c->pHandler == h) {
                AeListRemoveNode(pManager->pConnections, n);
                c->pOps->pDestroy(c);
            }
            n = next;
        }
        AeWebTransactionDestroy(t);
    }
    return AeEOK;
}

AeError AeWebConnectionManagerPoll(AeWebConnectionManager* pManager, const AeTime* pWait) {
    AeWebConnectionManager* m = pManager;
    // With no connections there is nothing to poll, even without a wait.
    if (m->pConnections->iCount == 0)
        return AeEOK;
    for (;;) {
        AeTime now;
        AeGetMonotonicTime(&now);
        // The agent keeps a few connections: their entries usually fit on the stack.
        constexpr int32_t kOnStack = 16;
        AePollEntry stackEntries[kOnStack];
        AeWebConnection* stackWatched[kOnStack];
        AePollEntry* entries = stackEntries;
        AeWebConnection** watched = stackWatched;
        int32_t listed = m->pConnections->iCount;
        // Above 16 connections both arrays come from the heap; release frees them only then, and
        // every path out of the pass calls it.
        if (listed > kOnStack) {
            entries = static_cast<AePollEntry*>(
                AeAlloc(sizeof(AePollEntry) * static_cast<size_t>(listed)));
            watched = static_cast<AeWebConnection**>(
                AeAlloc(sizeof(AeWebConnection*) * static_cast<size_t>(listed)));
            if (!entries || !watched) {
                AeFree(entries);
                AeFree(watched);
                return AeEMemory;
            }
        }
        auto release = [&] {
            if (entries != stackEntries) {
                AeFree(entries);
                AeFree(watched);
            }
        };
        int32_t count = 0;
        int32_t open = 0;
        // Without a caller's wait it starts at the largest int32 second count, then shrinks to the
        // nearest timeout below.
        AeTime wait = pWait ? *pWait : AeTime{2147483647, 0};
        for (AeListNode* n = m->pConnections->pFirstNode; n; n = n->pNext) {
            AeWebConnection* c = AeListData(n, AeWebConnection);
            if (AeWebConnectionIsClosed(c))
                continue;
            ++open;
            int32_t wanted = 0;
            // A connecting socket is watched for writing, which is where a non-blocking connect
            // reports its result.
            if (AeWebConnectionIsConnecting(c))
                wanted = AePollWrite;
            else
                wanted = (AeWebConnectionWantsRead(c) ? AePollRead : 0) |
                         (AeWebConnectionWantsWrite(c) ? AePollWrite : 0);
            if (wanted && c->iSocket != -1) {
                entries[count] = AePollEntry{c->iSocket, wanted, 0};
                watched[count] = c;
                ++count;
            }
            // Without a wait of the caller's, the wait ends at the nearest timeout of any
            // open connection, so a connection that watches nothing still times out.
            if (!pWait) {
                AeTime left = TimeLeft(c, now);
                if (AeTimeCompare(left, wait) < 0)
                    wait = left;
            }
        }
        // No open connection and no caller's wait: poll returns at once, so closed connections are
        // cleared in this pass.
        if (!pWait && open == 0)
            wait = AeTime{0, 0};
        int32_t ready = AePoll(entries, count, &wait);
        if (ready < 0) {
            release();
            AE_LOG(AeLogError, AeLogNetwork, "Waiting for the network failed");
            return AeENetGeneral;
        }

        // Time is read again after the wait, so timeouts are judged against when the wait ended.
        AeGetMonotonicTime(&now);
        AeListNode* n = m->pConnections->pFirstNode;
        // Next is saved first because this connection may be removed and destroyed below.
        while (n) {
            AeListNode* next = n->pNext;
            AeWebConnection* c = AeListData(n, AeWebConnection);
            int32_t flags = 0;
            for (int32_t i = 0; i < count; ++i)
                if (watched[i] == c)
                    flags = entries[i].iReady;
            AeError r = AeEOK;
            if (AeWebConnectionIsConnecting(c)) {
                // Error readiness also goes to OnWritable while connecting, so a failed connect is
                // handled there.
                if (flags & (AePollWrite | AePollError))
                    r = c->pOps->pOnWritable(c, &now);
            } else {
                // Read runs before write; write is skipped when reading returned an error or
                // closed the connection.
                if (!AeWebConnectionIsClosed(c) && (flags & AePollRead))
                    r = c->pOps->pOnReadable(c, &now);
                if (r == AeEOK && !AeWebConnectionIsClosed(c) && (flags & AePollWrite))
                    r = c->pOps->pOnWritable(c, &now);
            }
            // The timeout is checked after this pass's I/O. A timed out connection is
            // disconnected, and AeENetTimeout replaces any other result for its handler.
            if (!AeWebConnectionIsClosed(c) && TimedOut(c, now)) {
                AE_LOG(AeLogWarning, AeLogNetwork, "Connection to %s timed out",
                       c->pHost ? c->pHost : "");
                c->pOps->pDisconnect(c);
                r = AeENetTimeout;
            }
            // The handler hears the error first, then is asked whether it is done; if so, its
            // transaction ends and all its connections are freed.
            if (c->pHandler) {
                AeWebHandler* h = c->pHandler;
                if (r != AeEOK)
                    h->pOps->pOnError(h, r);
                if (h->pOps->pIsDone(h))
                    EndHandler(m, h);
            }
            if (AeWebConnectionIsClosed(c)) {
                // Its watched entries are cleared so that a connection created later in this pass
                // at the same address cannot take its readiness flags.
                for (int32_t i = 0; i < count; ++i)
                    if (watched[i] == c)
                        watched[i] = nullptr;
                AeListRemoveNode(m->pConnections, n);
                c->pOps->pDestroy(c);
            }
            n = next;
        }
        release();
        // With a wait: one pass. Without: until every transaction has ended, or when there
        // was nothing to watch (waiting again could change nothing).
        if (pWait || count == 0 || m->pTransactions->iCount == 0)
            return AeEOK;
    }
}

int AeWebConnectionManagerIsBusy(AeWebConnectionManager* pManager) {
    for (AeListNode* n = pManager->pConnections->pFirstNode; n; n = n->pNext) {
        AeWebConnection* c = AeListData(n, AeWebConnection);
        // Idle connections have no handler and do not count; a connection whose handler reports
        // done does not count either.
        if (c->pHandler && !c->pHandler->pOps->pIsDone(c->pHandler))
            return 1;
    }
    return 0;
}

AeWebConnection* AeWebConnectionManagerGetConnection(
    AeWebConnectionManager* pManager, AeWebTransaction* pTransaction, const char* host,
    uint16_t port, const char* destinationHost, uint16_t destinationPort, const AeTime* pTimeOut) {
    // The TCP target is the explicit host when non-empty, else the destination; the port is chosen
    // the same way, so a direct connection has target equal to destination.
    const char* targetHost = host && *host ? host : destinationHost;
    uint16_t targetPort = port ? port : destinationPort;
    for (AeListNode* n = pManager->pConnections->pFirstNode; n; n = n->pNext) {
        AeWebConnection* c = AeListData(n, AeWebConnection);
        // Only a connected connection without a handler is reused, and its kind decides whether
        // the target and destination match.
        if (AeWebConnectionIsIdle(c) &&
            c->pOps->pIsMatching(c, targetHost, targetPort, destinationHost, destinationPort)) {
            // A caller's timeout replaces the reused connection's timeout before Attach works out
            // the new deadline from it.
            if (pTimeOut)
                c->timeOut = *pTimeOut;
            Attach(c, pTransaction, pTimeOut);
            return c;
        }
    }
    return AeWebConnectionManagerNewConnection(pManager, pTransaction, host, port, destinationHost,
                                               destinationPort, pTimeOut);
}

AeWebConnection* AeWebConnectionManagerNewConnection(
    AeWebConnectionManager* pManager, AeWebTransaction* pTransaction, const char* host,
    uint16_t port, const char* destinationHost, uint16_t destinationPort, const AeTime* pTimeOut) {
    // The SOCKS kind is chosen only when a SOCKS proxy is configured and both an explicit
    // non-empty host and a nonzero port are given; otherwise the plain kind is used.
    bool hasTarget = host && *host && port != 0;
    AeWebConnection* c =
        g_webSettings.pSocksProxy && hasTarget ? AeWebSOCKSConnectionNew() : AeWebConnectionNew();
    if (!c)
        return nullptr;
    const char* targetHost = host && *host ? host : destinationHost;
    uint16_t targetPort = port ? port : destinationPort;
    // On a failed SetTarget or list add the connection is destroyed unattached, so the caller gets
    // NULL and no handler points at it.
    if (c->pOps->pSetTarget(c, targetHost, targetPort, destinationHost, destinationPort,
                            pTimeOut) != AeEOK ||
        !AeListAdd(pManager->pConnections, c)) {
        c->pOps->pDestroy(c);
        return nullptr;
    }
    // Attached only after it is listed, so EndHandler and the readiness loop can always find it.
    Attach(c, pTransaction, pTimeOut);
    return c;
}
