// fuzz-deps: agent
// A server's NTLM challenge: the token of "NTLM <token>" as the agent decodes it, and the raw
// challenge message, each answered with an authenticate message.
// fuzz-max-len: 8192
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/http/AeWebAuth.h"
#include "agent/http/AeWebNTLM.h"
#include "agent/os/AeOS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AeWebNTLMState* pState = AeWebNTLMStateNew();
    if (!pState)
        return 0;
    std::string value = "NTLM " + std::string(reinterpret_cast<const char*>(data), size);
    AeWebAuthScheme scheme = AeWebAuthNone;
    void* pData = pState;
    AeWebAuthParseChallenge(value.c_str(), &scheme, &pData);
    if (size <= 0x7fffffff)
        AeWebNTLMReadChallenge(pState, data, static_cast<int32_t>(size));
    if (pState->pChallenge) {
        char* pValue = AeWebNTLMHeaderValue(pState, "user", "password", "HOST");
        AeFree(pValue);
        pValue = AeWebNTLMHeaderValue(pState, "dom\\user", "password", "HOST");
        AeFree(pValue);
    }
    AeWebNTLMStateDestroy(pState);
    return 0;
}
