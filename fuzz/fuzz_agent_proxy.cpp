// HTTP through an HTTP proxy: the proxy's answers, cut into pieces of any size, to a plain
// request in absolute form or to the CONNECT of a secure one (then the request inside the
// tunnel, over TLS), with 407 challenges answered with the proxy's credentials in any scheme.
// The exchange ends once, with a completion or an error, never a crash or a hang.
// fuzz-deps: agent
// fuzz-max-len: 1114112
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "agent/Ae.h"
#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"
#include "fuzz/fake_exchange.h"

namespace {

void QuietLog(int32_t, uint32_t, const char*, va_list) {}

}  // namespace

// The library's default roots come from their hashed directory, read as a chain needs them,
// not from a bundle the environment names (read whole at every run's first tunnel).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("SSL_CERT_FILE");
    return 0;
}

// First byte: bit 0 a secure request (CONNECT first), bit 1 the proxy has credentials, bits 2-7
// the piece size (0: whole). The rest: what the proxy, and then the server, send.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        if (AeInitialize() != AeEOK || AeWebSetSSL(1, 0, nullptr) != AeEOK)
            return false;
        AeSetLogHandler(QuietLog);
        return true;
    }();
    if (!started || size < 1 || size > static_cast<size_t>(AeWebMaxBody) + 64 * 1024)
        return 0;
    const bool secure = data[0] & 1;
    const bool credentials = data[0] & 2;
    size_t piece = data[0] >> 2 ? data[0] >> 2 : size;
    // Each exchange starts with no scheme cached for the proxy.
    AeCleanup();
    AeInitialize();
    AeSetLogHandler(QuietLog);
    AeWebSetSSL(1, 0, nullptr);
    AeWebSetHTTPProxy("127.0.0.1", 3128, credentials ? "CORP\\dave" : nullptr,
                      credentials ? "pw" : nullptr);
    int pair[2] = {-1, -1};
    if (secure && socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    AeWebRequest* r = AeWebRequestNew();
    AeWebRequestSetURL(
        r, secure ? "https://server.test:8443/eMessage" : "http://server.test/eMessage");
    AeWebRequestSetMethod(r, "POST");
    r->pEntity = "hello";
    r->iEntitySize = 5;
    fuzzing::RunExchange(r, reinterpret_cast<const char*>(data + 1), size - 1, piece, pair[0]);
    AeWebRequestDestroy(r);
    if (secure) {
        close(pair[0]);
        close(pair[1]);
    }
    return 0;
}
