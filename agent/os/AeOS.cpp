// The agent's platform layer on POSIX sockets and the C library.
#include "agent/os/AeOS.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long g_allocFailAt = 0;  // allocations left until the failing one; 0 = no failure
// When set, the countdown is put back to 1 after the failure, so each later allocation also
// reaches zero and fails.
int g_allocFailForever = 0;

long g_socketFailAt = 0;  // socket calls left until the failing one; 0 = no failure
int g_socketFailForever = 0;
// Copied into errno by a failing socket call, so callers map it through AeErrorFromErrno like a
// real system error.
int g_socketFailError = 0;
// Counts every call to AeSocketCallFails, failing or not, since the last AeSetSocketFailure.
long g_socketCalls = 0;

AeClockFunc g_clock = nullptr;      // both clocks, when set
AeClockFunc g_wallClock = nullptr;  // the wall clock alone, when set
// Used by AeSleep instead of nanosleep; AeSetClock sets it together with the shared clock.
AeSleepFunc g_sleep = nullptr;

}  // namespace

void* AeAlloc(size_t size) {
    // With nth 2, the first call takes the countdown to 1 and allocates, the second takes it to 0
    // and returns NULL.
    if (g_allocFailAt > 0) {
        if (--g_allocFailAt == 0) {
            if (g_allocFailForever)
                g_allocFailAt = 1;
            return nullptr;
        }
    }
    // malloc(0) may return NULL, so a zero size asks for one byte and NULL here means a failure.
    return malloc(size == 0 ? 1 : size);
}

void AeFree(void* memory) {
    free(memory);
}

void AeSetAllocFailure(long nth, int forever) {
    // A negative count switches failures off just as 0 does.
    g_allocFailAt = nth > 0 ? nth : 0;
    g_allocFailForever = forever;
}

void AeSetSocketFailure(long nth, int forever, int error) {
    g_socketFailAt = nth > 0 ? nth : 0;
    g_socketFailForever = forever;
    g_socketFailError = error;
    g_socketCalls = 0;
}

long AeSocketCalls(void) {
    return g_socketCalls;
}

bool AeSocketCallFails(void) {
    ++g_socketCalls;
    // The countdown is decremented only while armed; the call whose decrement reaches 0 fails.
    if (g_socketFailAt <= 0 || --g_socketFailAt > 0)
        return false;
    if (g_socketFailForever)
        g_socketFailAt = 1;
    errno = g_socketFailError;
    return true;
}

void AeSeedRandom(void) {
    AeTime now;
    AeGetCurrentTime(&now);
    // Seeded through AeGetCurrentTime, so an installed test clock makes the sequence repeatable.
    srand(static_cast<unsigned>(now.iSec));
}

// Writes to a closed socket are sent with MSG_NOSIGNAL (and TLS goes through the same send),
// so no process-wide SIGPIPE handler is installed.
AeError AeInstallSignalHandlers(void) {
    return AeEOK;
}

AeError AeOSInitialize(void) {
    return AeEOK;
}

void AeOSCleanup(void) {}

void AeSetClock(AeClockFunc clock, AeSleepFunc sleep) {
    g_clock = clock;
    g_sleep = sleep;
    // Clearing the wall-clock override means both clocks come from the new function until
    // AeSetWallClock is called again.
    g_wallClock = nullptr;
}

void AeSetWallClock(AeClockFunc clock) {
    g_wallClock = clock;
}

void AeGetCurrentTime(AeTime* pNow) {
    // The wall-clock override wins, then the shared test clock, then the system clock.
    if (g_wallClock || g_clock) {
        (g_wallClock ? g_wallClock : g_clock)(pNow);
        return;
    }
    // Read into the C library's own record and convert: its fields are wider than ours.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    pNow->iSec = static_cast<int64_t>(tv.tv_sec);
    pNow->iMicroSec = static_cast<int32_t>(tv.tv_usec);
}

void AeGetMonotonicTime(AeTime* pNow) {
    if (g_clock) {
        g_clock(pNow);
        return;
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    pNow->iSec = static_cast<int64_t>(ts.tv_sec);
    // tv_nsec stays below one billion, so dividing by 1000 keeps the microseconds in 0 to 999999.
    pNow->iMicroSec = static_cast<int32_t>(ts.tv_nsec / 1000);
}

void AeSleep(const AeTime* pDuration) {
    if (g_sleep) {
        g_sleep(pDuration);
        return;
    }
    // A zero or negative duration returns at once.
    if (pDuration->iSec < 0 || (pDuration->iSec == 0 && pDuration->iMicroSec <= 0))
        return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(pDuration->iSec);
    ts.tv_nsec = static_cast<long>(pDuration->iMicroSec) * 1000;
    // nanosleep writes the time still left into ts, so a wait cut short by a signal resumes for
    // the remainder only.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

AeTime AeTimeFromValue(const AeTimeValue* pValue) {
    AeTime t{pValue->iSec, pValue->iMicroSec};
    // C++ division truncates toward zero, so a negative remainder is borrowed from the seconds:
    // {5, -1} becomes {4, 999999}, and {5, 2500000} becomes {7, 500000}.
    if (t.iMicroSec < 0 || t.iMicroSec >= 1000000) {
        t.iSec += t.iMicroSec / 1000000;
        t.iMicroSec %= 1000000;
        if (t.iMicroSec < 0) {
            t.iMicroSec += 1000000;
            t.iSec -= 1;
        }
    }
    return t;
}

AeTime AeTimeAdd(const AeTime& a, const AeTime& b) {
    AeTime r{a.iSec + b.iSec, a.iMicroSec + b.iMicroSec};
    // One carry is enough when both inputs hold microseconds in range, as their sum stays below
    // 2000000.
    if (r.iMicroSec >= 1000000) {
        r.iSec += 1;
        r.iMicroSec -= 1000000;
    }
    return r;
}

AeTime AeTimeSub(const AeTime& a, const AeTime& b) {
    AeTime r{a.iSec - b.iSec, a.iMicroSec - b.iMicroSec};
    if (r.iMicroSec < 0) {
        r.iSec -= 1;
        r.iMicroSec += 1000000;
    }
    // A difference below zero gives zero: {3, 0} - {4, 0} is {0, 0}.
    if (r.iSec < 0)
        return AeTime{0, 0};
    return r;
}

int AeTimeCompare(const AeTime& a, const AeTime& b) {
    if (a.iSec != b.iSec)
        return a.iSec < b.iSec ? -1 : 1;
    if (a.iMicroSec != b.iMicroSec)
        return a.iMicroSec < b.iMicroSec ? -1 : 1;
    return 0;
}

AeError AeErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return AeEOK;
        case EPIPE:
        case ECONNABORTED:
            return AeENetConnAborted;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        // A non-blocking connect still under way counts as would-block.
        case EINPROGRESS:
            return AeENetWouldBlock;
        case ENETUNREACH:
            return AeENetNetUnreach;
        case ECONNRESET:
            return AeENetConnReset;
        case ENOTCONN:
            return AeENetNotConn;
        case ECONNREFUSED:
            return AeENetConnRefused;
        case EHOSTUNREACH:
            return AeENetHostUnreach;
        default:
            return AeENetGeneral;
    }
}

AeError AeSocketOpen(int* pSocket, int stream) {
    // The seam is asked before the system call; the descriptor is set to -1, so a later
    // AeSocketClose on it does nothing.
    if (AeSocketCallFails()) {
        *pSocket = -1;
        return AeErrorFromErrno(errno);
    }
    *pSocket = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (*pSocket < 0) {
        *pSocket = -1;
        return AeErrorFromErrno(errno);
    }
    return AeEOK;
}

AeError AeSocketConnect(int socket, const AeSocketAddress* pAddress) {
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    // Address and port are already in network byte order and are copied unchanged.
    sa.sin_addr.s_addr = pAddress->iAddress;
    sa.sin_port = pAddress->iPort;
    if (AeSocketCallFails())
        return AeErrorFromErrno(errno);
    int rc;
    // Retried while a signal interrupts the call.
    do {
        rc = connect(socket, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? AeEOK : AeErrorFromErrno(errno);
}

AeError AeSocketClose(int* pSocket) {
    // -1 marks a closed socket, so closing twice does nothing and the caller's descriptor is
    // cleared.
    if (*pSocket != -1) {
        close(*pSocket);
        *pSocket = -1;
    }
    return AeEOK;
}

AeError AeSocketSend(int socket, const void* pData, int32_t length, int32_t* pSent) {
    if (AeSocketCallFails()) {
        *pSent = 0;
        return AeErrorFromErrno(errno);
    }
    ssize_t n;
    do {
        // A short write returns AeEOK with the smaller count in pSent; sending the rest is the
        // caller's job.
        n = send(socket, pData, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *pSent = 0;
        return AeErrorFromErrno(errno);
    }
    *pSent = static_cast<int32_t>(n);
    return AeEOK;
}

AeError AeSocketReceive(int socket, void* pBuffer, int32_t size, int32_t* pReceived) {
    if (AeSocketCallFails()) {
        *pReceived = 0;
        return AeErrorFromErrno(errno);
    }
    ssize_t n;
    do {
        // On a stream socket a count of 0 with AeEOK is how an orderly close by the peer shows up.
        n = recv(socket, pBuffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *pReceived = 0;
        return AeErrorFromErrno(errno);
    }
    *pReceived = static_cast<int32_t>(n);
    return AeEOK;
}

AeError AeSocketSetBlocking(int socket, int blocking) {
    // FIONBIO takes nonzero for non-blocking, so the flag is inverted.
    int nonBlocking = blocking ? 0 : 1;
    if (AeSocketCallFails())
        return AeErrorFromErrno(errno);
    if (ioctl(socket, FIONBIO, &nonBlocking) != 0)
        return AeErrorFromErrno(errno);
    return AeEOK;
}

AeError AeSocketSetNoDelay(int socket, int /*flag*/) {
    int one = 1;
    if (AeSocketCallFails())
        return AeErrorFromErrno(errno);
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0)
        return AeErrorFromErrno(errno);
    return AeEOK;
}

AeError AeSocketGetError(void) {
    return AeErrorFromErrno(errno);
}

AeError AeSocketGetConnectError(int socket) {
    int value = 0;
    socklen_t size = sizeof(value);
    if (AeSocketCallFails())
        return AeErrorFromErrno(errno);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &value, &size) != 0)
        return AeErrorFromErrno(errno);
    // SO_ERROR holds the pending result of a non-blocking connect; 0 maps to AeEOK.
    return AeErrorFromErrno(value);
}

int32_t AePoll(AePollEntry* pEntries, int32_t count, const AeTime* pTimeOut) {
    if (AeSocketCallFails())
        return -1;
    // Up to 16 entries stay on the stack; more use malloc directly, outside the allocation seam.
    struct pollfd stackFds[16];
    struct pollfd* fds = stackFds;
    if (count > 16) {
        fds =
            static_cast<struct pollfd*>(malloc(sizeof(struct pollfd) * static_cast<size_t>(count)));
        if (!fds)
            return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        fds[i].fd = pEntries[i].iSocket;
        fds[i].events = static_cast<short>(((pEntries[i].iWanted & AePollRead) ? POLLIN : 0) |
                                           ((pEntries[i].iWanted & AePollWrite) ? POLLOUT : 0));
        fds[i].revents = 0;
        pEntries[i].iReady = 0;
    }
    // The end of the wait on the monotonic clock, so an interrupted wait goes on for the rest.
    struct timespec end {};
    if (pTimeOut) {
        clock_gettime(CLOCK_MONOTONIC, &end);
        // A negative second count means no wait at all.
        int64_t sec = pTimeOut->iSec < 0 ? 0 : pTimeOut->iSec;
        int64_t usec = pTimeOut->iSec < 0 ? 0 : pTimeOut->iMicroSec;
        end.tv_sec += static_cast<time_t>(sec);
        end.tv_nsec += static_cast<long>(usec) * 1000;
        // Carry, since both nanosecond fields are below one billion.
        if (end.tv_nsec >= 1000000000L) {
            end.tv_sec += 1;
            end.tv_nsec -= 1000000000L;
        }
    }
    int rc;
    for (;;) {
        // -1 makes poll wait without a limit when no timeout was given.
        int waitMs = -1;
        if (pTimeOut) {
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t leftNs = (static_cast<int64_t>(end.tv_sec) - now.tv_sec) * 1000000000LL +
                             (end.tv_nsec - now.tv_nsec);
            if (leftNs < 0)
                leftNs = 0;
            // Rounded up, so a wait of a few microseconds does not turn into a busy loop.
            int64_t ms = (leftNs + 999999) / 1000000;
            waitMs = ms > 2147483647LL ? 2147483647 : static_cast<int>(ms);
        }
        rc = poll(fds, static_cast<nfds_t>(count), waitMs);
        // EINTR loops back and recomputes the wait from the fixed end.
        if (rc >= 0 || errno != EINTR)
            break;
    }
    if (rc > 0) {
        for (int32_t i = 0; i < count; ++i) {
            short r = fds[i].revents;
            int32_t ready = 0;
            // Error, hang-up or an invalid descriptor mark every wanted direction ready, so the
            // caller's next read or write sees the failure.
            bool failed = (r & (POLLERR | POLLHUP | POLLNVAL)) != 0;
            if ((pEntries[i].iWanted & AePollRead) && ((r & POLLIN) || failed))
                ready |= AePollRead;
            if ((pEntries[i].iWanted & AePollWrite) && ((r & POLLOUT) || failed))
                ready |= AePollWrite;
            if (failed)
                ready |= AePollError;
            pEntries[i].iReady = ready;
        }
    }
    if (fds != stackFds)
        free(fds);
    // On a timeout rc is 0 and every iReady stays 0.
    return rc < 0 ? -1 : rc;
}

AeError AeGetHostAddress(const char* host, uint32_t* pAddress) {
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* result = nullptr;
    // Any resolver failure, including an empty answer, is reported as AeENetUnknownHost.
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr)
        return AeENetUnknownHost;
    AeError rc = AeENetUnknownHost;
    for (struct addrinfo* p = result; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr) {
            *pAddress = reinterpret_cast<struct sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
            rc = AeEOK;
            break;
        }
    }
    freeaddrinfo(result);
    return rc;
}

AeError AeGetHostName(char* pBuffer, int32_t size) {
    if (size <= 0)
        return AeEInvalidArg;
    if (gethostname(pBuffer, static_cast<size_t>(size)) != 0)
        return AeErrorFromErrno(errno);
    // gethostname need not terminate a truncated name, so the last byte is forced to NUL.
    pBuffer[size - 1] = '\0';
    return AeEOK;
}

int AeInetAddress(const char* text, uint32_t* pAddress) {
    struct in_addr a;
    // inet_pton answers 1 only for a complete dotted-decimal address.
    if (inet_pton(AF_INET, text, &a) != 1)
        return 0;
    *pAddress = a.s_addr;
    return 1;
}

uint16_t AeSwap16(uint16_t value) {
    // 0x1234 becomes 0x3412; applying it twice gives the value back.
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

void AeMutexInit(AeMutex* /*pMutex*/) {}
void AeMutexDestroy(AeMutex* /*pMutex*/) {}
void AeMutexLock(AeMutex* /*pMutex*/) {}
void AeMutexUnlock(AeMutex* /*pMutex*/) {}
