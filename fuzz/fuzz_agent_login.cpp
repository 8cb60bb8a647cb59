// The choice of a login scheme from a challenge: a server's 401 or a proxy's 407 with any
// challenge headers, answered as the transaction answers them, over up to four rounds. The
// answer is always one of the outcomes the agent knows; after a scheme is chosen the next head
// carries exactly one credential header of it, for the server or for the proxy.
// fuzz-deps: agent
// fuzz-max-len: 16384
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/Ae.h"
#include "agent/http/AeWebAuth.h"
#include "agent/http/AeWebNTLM.h"
#include "agent/http/AeWebRequest.h"
#include "agent/net/AeWeb.h"

namespace {

void QuietLog(int32_t, uint32_t, const char*, va_list) {}

int Count(AeList* headers, const char* name) {
    int n = 0;
    for (AeListNode* node = headers->pFirstNode; node; node = node->pNext)
        n += strcasecmp(AeListData(node, AeWebHeader)->pName, name) == 0;
    return n;
}

}  // namespace

// First byte: bit 0 a 407 (else a 401), bit 1 through a proxy, bit 2 a secure request (the
// proxy then reads a CONNECT), bit 3 a reused connection. The rest: challenge header lines,
// "Name: value", separated by line feeds; a line "--" ends one round's headers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    AeInitialize();
    AeSetLogHandler(QuietLog);
    const int32_t status = data[0] & 1 ? 407 : 401;
    const bool proxied = data[0] & 2;
    const bool secure = data[0] & 4;
    const int reused = data[0] & 8 ? 1 : 0;
    AeWebRequest* r = AeWebRequestNew();
    AeWebRequestSetURL(r, secure ? "https://user:pw@server.test/eMessage"
                                 : "http://CORP\\user:pw@server.test/eMessage");
    AeWebRequestSetMethod(r, "POST");
    AeWebProxy* proxy =
        proxied ? AeWebProxyNew(AeWebProxyHTTP, "proxy.test", 3128, "px", "pxpw") : nullptr;
    AeWebNTLMState* ntlm = nullptr;
    AeList* headers = AeWebHeaderListNew();
    AeList* challenge = AeWebHeaderListNew();
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t at = 0;
    for (int round = 0; round < 4 && at <= text.size(); ++round) {
        AeWebHeaderListClear(challenge);
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line == "--")
                break;
            size_t colon = line.find(':');
            if (colon == std::string::npos || colon == 0)
                continue;
            std::string name = line.substr(0, colon);
            size_t v = line.find_first_not_of(" \t", colon + 1);
            std::string value = v == std::string::npos ? "" : line.substr(v);
            if (name.find('\0') == std::string::npos && value.find('\0') == std::string::npos)
                AeWebHeaderListAdd(challenge, name.c_str(), value.c_str());
        }
        AeError rc = AeWebAuthOnChallenge(status, r, proxy, challenge, &ntlm);
        if (rc != AeEOK && rc != AeEWebAuthFailed && rc != AeEWebBadResponse &&
            rc != AeEWebAuthUnsupported)
            abort();
        AeWebHeaderListClear(headers);
        const bool connect = secure && proxy;
        AeWebAuthWriteCredentials(headers, r, proxy, connect, reused, &ntlm);
        if (Count(headers, "Authorization") > 1 || Count(headers, "Proxy-Authorization") > 1)
            abort();
        if (rc == AeEOK && !reused && status == 401 && !connect &&
            Count(headers, "Authorization") != 1)
            abort();  // the scheme just chosen for the server answers in the next head
        if (rc == AeEOK && !reused && status == 407 && Count(headers, "Proxy-Authorization") != 1)
            abort();  // likewise for the proxy
        if (rc != AeEOK)
            break;
    }
    AeWebHeaderListDestroy(headers);
    AeWebHeaderListDestroy(challenge);
    AeWebNTLMStateDestroy(ntlm);
    AeWebProxyDestroy(proxy);
    AeWebRequestDestroy(r);
    AeCleanup();
    return 0;
}
