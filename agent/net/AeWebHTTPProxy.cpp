// The agent's HTTP proxy setting: requests without their own proxy choice go through it.
#include "agent/net/AeWeb.h"

AeError AeWebSetHTTPProxy(const char* host, uint16_t port, const char* user, const char* password) {
    AeWebProxy* pProxy = nullptr;
    if (host) {
        pProxy = AeWebProxyNew(AeWebProxyHTTP, host, port, user, password);
        if (!pProxy || !pProxy->pHost || (user && !pProxy->pUser) ||
            (password && !pProxy->pPassword)) {
            AeWebProxyDestroy(pProxy);
            return AeEMemory;
        }
    }
    AeWebProxyDestroy(g_webSettings.pHttpProxy);
    g_webSettings.pHttpProxy = pProxy;
    return AeEOK;
}
