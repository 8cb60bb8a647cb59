// fuzz-deps: agent
// A server's Digest challenge, read as the agent reads the value of WWW-Authenticate.
// fuzz-max-len: 8192
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "agent/http/AeWebAuth.h"
#include "agent/http/AeWebDigest.h"
#include "agent/os/AeOS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string value = "Digest " + std::string(reinterpret_cast<const char*>(data), size);
    AeWebAuthScheme scheme = AeWebAuthNone;
    void* pData = nullptr;
    if (AeWebAuthParseChallenge(value.c_str(), &scheme, &pData)) {
        AeWebDigestChallenge* p = static_cast<AeWebDigestChallenge*>(pData);
        // A usable record never holds what would break the answering header.
        for (const char* v : {p->pRealm, p->pNonce, p->pOpaque})
            if (v && strpbrk(v, "\r\n\"\\"))
                __builtin_trap();
        char* pValue = AeWebDigestHeaderValue(p, "user", "password", "GET", "/");
        if (pValue && strpbrk(pValue, "\r\n"))
            __builtin_trap();
        AeFree(pValue);
        AeWebDigestChallengeDestroy(p);
    }
    return 0;
}
