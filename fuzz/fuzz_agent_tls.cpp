// A TLS server that answers the agent's hello with any bytes, in pieces of any size, then
// closes: the connection's TLS steps classify whatever comes (a handshake failure, a close, a
// bad certificate) and the exchange ends once with an error, never a crash or a hang.
// fuzz-deps: agent
// fuzz-max-len: 65536
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/Ae.h"
#include "agent/http/AeWebRequest.h"
#include "agent/http/AeWebTransaction.h"
#include "agent/net/AeWeb.h"
#include "agent/net/AeWebConnection.h"
#include "agent/net/AeWebConnectionManager.h"
#include "agent/util/AeList.h"

namespace {

void QuietLog(int32_t, uint32_t, const char*, va_list) {}

struct Seen {
    int completions = 0;
    int errors = 0;
};
void OnCompleted(AeWebRequest* r) {
    static_cast<Seen*>(r->pUserData)->completions += 1;
}
void OnError(AeWebRequest* r, AeError) {
    static_cast<Seen*>(r->pUserData)->errors += 1;
}
int OnData(AeWebRequest*, int32_t, const char*, int32_t) {
    return 1;
}

// Everything the agent wrote so far, read from the server's end and dropped.
void Drain(int fd) {
    char buffer[4096];
    while (read(fd, buffer, sizeof(buffer)) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("SSL_CERT_FILE");  // the roots from their hashed directory, read as needed
    return 0;
}

// First byte: the piece size (0: whole). The rest: what the server sends after the hello.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        if (AeInitialize() != AeEOK || AeWebSetSSL(1, 1, nullptr) != AeEOK)
            return false;
        AeSetLogHandler(QuietLog);
        return true;
    }();
    if (!started || size < 1)
        return 0;
    size_t piece = data[0] ? data[0] : size;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    fcntl(pair[1], F_SETFL, O_NONBLOCK);

    AeWebConnectionManager* manager = AeWebConnectionManagerNew();
    AeWebRequest* r = AeWebRequestNew();
    AeWebRequestSetURL(r, "https://server.test/eMessage");
    AeWebRequestSetMethod(r, "POST");
    r->pEntity = "hello";
    r->iEntitySize = 5;
    Seen seen;
    r->pUserData = &seen;
    r->pOnCompleted = OnCompleted;
    r->pOnError = OnError;
    r->pOnEntity = OnData;
    AeWebTransaction* t = AeWebTransactionNew(manager, r);
    AeWebConnection* c = AeWebConnectionNew();
    if (!manager || !r || !t || !c)
        abort();
    AeTime timeOut{30, 0};
    c->pOps->pSetTarget(c, "server.test", 443, "server.test", 443, &timeOut);
    c->iSocket = pair[0];  // the TCP connection stands: what it carries is the fuzzer's
    AeWebConnectionSetState(c, AeWebConnectionConnected);
    c->pHandler = &t->handler;
    t->pConnection = c;
    AeWebHandler* h = &t->handler;
    AeTime now{1, 0};
    AeError rc = AeWebTransactionStart(t);  // the head goes out as the handshake allows
    size_t at = 1;
    for (int pass = 0; pass < 4 * static_cast<int>(size) + 64 && !AeWebTransactionIsDone(t);
         ++pass) {
        if (rc == AeEOK && !AeWebConnectionIsClosed(c))
            rc = c->pOps->pOnWritable(c, &now);
        Drain(pair[1]);
        if (at < size) {
            size_t n = piece < size - at ? piece : size - at;
            ssize_t w = write(pair[1], data + at, n);
            if (w > 0)
                at += static_cast<size_t>(w);
        } else if (pair[1] >= 0) {
            close(pair[1]);  // the server has said all it had to say
            pair[1] = -1;
        }
        if (rc == AeEOK && !AeWebConnectionIsClosed(c))
            rc = c->pOps->pOnReadable(c, &now);
        if (rc != AeEOK) {
            h->pOps->pOnError(h, rc);
            rc = AeEOK;
        }
    }
    // No server certificate can verify, so no exchange may end with a response.
    if (!AeWebTransactionIsDone(t) || seen.errors != 1 || seen.completions != 0)
        abort();
    AeWebTransactionDestroy(t);
    c->pOps->pDestroy(c);
    AeWebRequestDestroy(r);
    AeWebConnectionManagerDestroy(manager);  // the agent's end went with its connection
    if (pair[1] >= 0)
        close(pair[1]);
    return 0;
}
