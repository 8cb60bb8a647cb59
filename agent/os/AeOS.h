// The agent's platform layer: memory, sockets, name resolution, byte order, time, sleep and
// the lock hooks. It is the only place where the agent touches sockets, clocks and errno;
// every socket wrapper turns errno into an agent error code.
#ifndef AGENT_OS_AEOS_H
#define AGENT_OS_AEOS_H

#include <cstddef>
#include <cstdint>

#include "agent/Ae.h"

// Memory. AeAlloc returns NULL when out of memory (or when a test made it fail).
void* AeAlloc(size_t size);
void AeFree(void* memory);
// Test seam: the nth allocation from now (1 = the next one) fails; with `forever` every later
// one fails as well. 0 switches failures off.
void AeSetAllocFailure(long nth, int forever);

// Test seam for the outside world: the nth socket call from now (1 = the next one) fails as if
// the system had answered with the errno `error`; with `forever` every later one fails as well.
// 0 switches failures off. Socket calls are the socket wrappers below (open, connect, send,
// receive, the two options, the connect result) and the readiness wait, through which TLS
// reads and writes go too, and the TLS layer's start of TLS on a connection: they count in one
// sequence.
void AeSetSocketFailure(long nth, int forever, int error);
// Socket calls made since the last AeSetSocketFailure (a clean run's count bounds a loop).
long AeSocketCalls(void);
// Asked once by every socket call: true when the seam makes it fail (errno then holds the
// seam's error).
bool AeSocketCallFails(void);

void AeSeedRandom(void);
AeError AeInstallSignalHandlers(void);
AeError AeOSInitialize(void);
void AeOSCleanup(void);

// Time inside the agent: seconds are 64-bit, so tick and timeout arithmetic does not wrap in
// 2038. The public AeTimeValue is converted at the interface.
struct AeTime {
    int64_t iSec;
    int32_t iMicroSec;  // 0 to 999999
};

typedef void (*AeClockFunc)(AeTime* pNow);
typedef void (*AeSleepFunc)(const AeTime* pDuration);
// Replaces both clocks and the sleep (tests advance time instead of sleeping); NULL restores
// the system's.
void AeSetClock(AeClockFunc clock, AeSleepFunc sleep);
// Replaces only the wall clock (a test steps it while the steady one runs on); NULL: the wall
// clock is AeSetClock's again, or the system's.
void AeSetWallClock(AeClockFunc clock);

// The time of day, seconds since 1970-01-01 UTC: only for the times that go on the wire or into
// a record (message, item and reply times). It may jump when the clock is set.
void AeGetCurrentTime(AeTime* pNow);
// The steady clock: it runs at one pace and never jumps, whatever happens to the time of day.
// Every duration, deadline, timeout and retry time is measured on it.
void AeGetMonotonicTime(AeTime* pNow);
void AeSleep(const AeTime* pDuration);

AeTime AeTimeFromValue(const AeTimeValue* pValue);
// Sum with the microseconds carried into the seconds.
AeTime AeTimeAdd(const AeTime& a, const AeTime& b);
// a - b with a borrow; a negative difference is zero.
AeTime AeTimeSub(const AeTime& a, const AeTime& b);
// -1, 0 or 1 as a lies before, at or after b.
int AeTimeCompare(const AeTime& a, const AeTime& b);
// a has reached b: a is at or after b.
inline bool AeTimeReached(const AeTime& a, const AeTime& b) {
    return AeTimeCompare(a, b) >= 0;
}
inline bool AeTimeIsSet(const AeTime& a) {
    return a.iSec != 0 || a.iMicroSec != 0;
}

// Sockets (IPv4). Addresses and ports are in network byte order.
struct AeSocketAddress {
    uint32_t iAddress;
    uint16_t iPort;
};

AeError AeErrorFromErrno(int error);
AeError AeSocketOpen(int* pSocket, int stream);
AeError AeSocketConnect(int socket, const AeSocketAddress* pAddress);
AeError AeSocketClose(int* pSocket);
// send() with MSG_NOSIGNAL: a write to a closed peer gives an error, never SIGPIPE.
AeError AeSocketSend(int socket, const void* pData, int32_t length, int32_t* pSent);
AeError AeSocketReceive(int socket, void* pBuffer, int32_t size, int32_t* pReceived);
AeError AeSocketSetBlocking(int socket, int blocking);
AeError AeSocketSetNoDelay(int socket, int flag);
AeError AeSocketGetError(void);
AeError AeSocketGetConnectError(int socket);

// Readiness wait over any number of sockets (poll: no limit on descriptor numbers).
enum { AePollRead = 1, AePollWrite = 2, AePollError = 4 };
struct AePollEntry {
    int iSocket;
    int32_t iWanted;  // AePollRead and / or AePollWrite
    // Out: AePollRead (readable, or closed or failed while reading was wanted), AePollWrite
    // (writable, or failed while writing was wanted), AePollError (failed or hung up).
    int32_t iReady;
};
// Waits until an entry is ready or the timeout has passed (none: no limit; zero: a look
// without waiting); a wait interrupted by a signal goes on for the time left. The number of
// ready entries, or -1 when the wait failed.
int32_t AePoll(AePollEntry* pEntries, int32_t count, const AeTime* pTimeOut);

// Resolves a name to its first IPv4 address; nonzero when nothing resolves.
AeError AeGetHostAddress(const char* host, uint32_t* pAddress);
AeError AeGetHostName(char* pBuffer, int32_t size);
// Reads a dotted-decimal IPv4 address strictly (four numbers 0 to 255); 1 and the address in
// network order, or 0 for anything else ("999.1.1.1" is not an address).
int AeInetAddress(const char* text, uint32_t* pAddress);
uint16_t AeSwap16(uint16_t value);

// Lock hooks. The agent is used from one thread at a time; the hooks take no lock.
struct AeMutex {
    int iUnused;
};
void AeMutexInit(AeMutex* pMutex);
void AeMutexDestroy(AeMutex* pMutex);
void AeMutexLock(AeMutex* pMutex);
void AeMutexUnlock(AeMutex* pMutex);

#endif  // AGENT_OS_AEOS_H
