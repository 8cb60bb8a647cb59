// URL parsing of outside text (server addresses, maintenance addresses): an address that
// parses composes into a normal form that parses again into the same parts.
// fuzz-max-len: 4096
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/http/AeURL.h"

namespace {

std::string Or(const char* s) {
    return s ? s : "\x01";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    AeURL* u = AeURLNew();
    if (!u)
        return 0;
    if (AeURLSet(u, text.c_str())) {
        std::string normal = AeURLGet(u);
        char log[8192];
        AeURLTextForLog(normal.c_str(), log, sizeof(log));
        AeURL* v = AeURLNew();
        if (!AeURLSet(v, normal.c_str()) || v->bSecure != u->bSecure || v->iPort != u->iPort ||
            Or(v->pHost) != Or(u->pHost) || Or(v->pPath) != Or(u->pPath) ||
            Or(v->pUser) != Or(u->pUser) || Or(v->pPassword) != Or(u->pPassword) ||
            normal != AeURLGet(v))
            abort();
        // The log form is the scheme, then the host at once: never the user information.
        std::string logged = AeURLGetForLog(v);
        size_t at = logged.find("://");
        if (at == std::string::npos || logged.compare(at + 3, strlen(v->pHost), v->pHost) != 0)
            abort();
        AeURLDestroy(v);
    }
    AeURLDestroy(u);
    return 0;
}
