// fuzz-deps: agent
// A SOCKS proxy's replies: the first byte picks the step and version, the rest is the reply.
// fuzz-max-len: 64
#include <cstddef>
#include <cstdint>

#include "agent/net/AeWebSOCKSMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64)
        return 0;
    int32_t kind = data[0] % 3 + 1;
    uint8_t version = data[0] & 0x80 ? 4 : 5;
    AeWebSOCKSReply reply;
    if (AeWebSOCKSReadReply(kind, version, data + 1, static_cast<int32_t>(size - 1), &reply) ==
        AeEOK) {
        int fallBack = 0;
        AeError rc = AeWebSOCKSCheckReply(kind, version, &reply, &fallBack);
        if (rc != AeEOK && (rc < AeESocksWrongVersion || rc > AeESocksBadAddress))
            __builtin_trap();
        if (fallBack && (kind != AeWebSOCKSMethodSelection || rc != AeEOK))
            __builtin_trap();
    }
    return 0;
}
