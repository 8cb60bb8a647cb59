// The HTTP transaction's response reading: any bytes, cut into pieces of any size, end the
// exchange once with a completion or an error (never both, never a crash), and the body handed
// on stays in order, within the declared length and the body bound.
// fuzz-deps: agent
// fuzz-max-len: 1114112
#include <cstddef>
#include <cstdint>

#include "agent/Ae.h"
#include "agent/http/AeWebRequest.h"
#include "fuzz/fake_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = AeInitialize() == AeEOK;
    if (!started || size < 1 || size > static_cast<size_t>(AeWebMaxBody) + 64 * 1024)
        return 0;
    size_t piece = data[0] ? data[0] : size;
    AeWebRequest* r = AeWebRequestNew();
    AeWebRequestSetURL(r, "http://user:pw@127.0.0.1:8080/eMessage");
    AeWebRequestSetMethod(r, "POST");
    r->pEntity = "hello";
    r->iEntitySize = 5;
    r->bPersistent = 1;
    fuzzing::RunExchange(r, reinterpret_cast<const char*>(data + 1), size - 1, piece);
    AeWebRequestDestroy(r);
    return 0;
}
