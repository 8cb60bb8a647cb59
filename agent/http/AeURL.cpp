/*
 * Parses "http" and "https" URL texts into scheme flag, user information, host, port and path, and
 * composes those parts back into text. AeURLSet clears every part before reading, so the record
 * never mixes an old URL with a new one. Both composers write into the record's single text
 * buffer, so a returned pointer is overwritten by the next compose. AeURLTextForLog works on a
 * plain text without a record and only strips the user information for logging.
 */
#include "agent/http/AeURL.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "agent/util/AeString.h"

AeURL* AeURLNew(void) {
    // The record is zeroed so that destroying it frees only fields that were set; creation fails
    // as a whole when the text buffer cannot be made.
    AeURL* pURL = static_cast<AeURL*>(AeAlloc(sizeof(AeURL)));
    if (!pURL)
        return nullptr;
    memset(pURL, 0, sizeof(AeURL));
    pURL->pText = AeBufferNew(nullptr, 0, 256);
    if (!pURL->pText) {
        AeFree(pURL);
        return nullptr;
    }
    return pURL;
}

void AeURLDestroy(AeURL* pURL) {
    if (!pURL)
        return;
    AeSetString(&pURL->pHost, nullptr, 0);
    AeSetString(&pURL->pPath, nullptr, 0);
    AeSetString(&pURL->pUser, nullptr, 0);
    AeSetString(&pURL->pPassword, nullptr, 0);
    AeBufferDestroy(pURL->pText);
    AeFree(pURL);
}

int AeURLSet(AeURL* pURL, const char* text) {
    // Every part is cleared before anything is read, so a text rejected part way leaves only the
    // parts set before the rejection.
    pURL->bSecure = 0;
    pURL->iPort = 0;
    AeSetString(&pURL->pHost, nullptr, 0);
    AeSetString(&pURL->pPath, nullptr, 0);
    AeSetString(&pURL->pUser, nullptr, 0);
    AeSetString(&pURL->pPassword, nullptr, 0);
    if (!text)
        return 0;
    // Any space, control character or DEL anywhere rejects the whole text before any part is
    // parsed.
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7f)
            return 0;
    }

    const char* p = text;
    // The scheme is matched without regard to case; a text without one keeps the plain default.
    if (strncasecmp(p, "http://", 7) == 0) {
        p += 7;
    } else if (strncasecmp(p, "https://", 8) == 0) {
        p += 8;
        pURL->bSecure = 1;
    }
    const char* pSlash = strchr(p, '/');
    const char* pEnd = pSlash ? pSlash : p + strlen(p);
    if (pEnd == p)
        return 0;

    const char* pAt = static_cast<const char*>(memrchr(p, '@', static_cast<size_t>(pEnd - p)));
    if (pAt) {
        const char* pColon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(pAt - p)));
        if (pColon) {
            AeSetString(&pURL->pUser, p, static_cast<int32_t>(pColon - p));
            AeSetString(&pURL->pPassword, pColon + 1, static_cast<int32_t>(pAt - pColon - 1));
        } else {
            AeSetString(&pURL->pUser, p, static_cast<int32_t>(pAt - p));
        }
        p = pAt + 1;
    }

    const char* pColon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(pEnd - p)));
    if (pColon) {
        const char* q = pColon + 1;
        // A colon must be followed by at least one digit; the value is checked after every digit,
        // so it never grows past 65535.
        if (q >= pEnd || *q < '0' || *q > '9')
            return 0;
        unsigned long port = 0;
        while (q < pEnd && *q >= '0' && *q <= '9') {
            port = port * 10 + static_cast<unsigned long>(*q - '0');
            if (port > 65535)
                return 0;
            ++q;
        }
        pURL->iPort = static_cast<uint16_t>(port);
        AeSetString(&pURL->pHost, p, static_cast<int32_t>(pColon - p));
    } else {
        // Without a port, the scheme's default is stored: 443 for https, 80 otherwise.
        pURL->iPort = pURL->bSecure ? 443 : 80;
        AeSetString(&pURL->pHost, p, static_cast<int32_t>(pEnd - p));
    }
    if (!pURL->pHost || pURL->pHost[0] == '\0')
        return 0;
    // A text with no slash gets an empty path; the result is 0 only when copying the path fails.
    AeSetString(&pURL->pPath, pSlash ? pSlash : "", -1);
    return pURL->pPath != nullptr;
}

// The buffer is reset first, so the text from any earlier call on this record is overwritten.
static const char* Compose(AeURL* pURL, int withUser) {
    AeBuffer* b = pURL->pText;
    AeBufferReset(b);
    const char* scheme = pURL->bSecure ? "https://" : "http://";
    AeBufferWrite(b, scheme, static_cast<int32_t>(strlen(scheme)));
    if (withUser && pURL->pUser) {
        AeBufferWrite(b, pURL->pUser, static_cast<int32_t>(strlen(pURL->pUser)));
        if (pURL->pPassword) {
            AeBufferWrite(b, ":", 1);
            AeBufferWrite(b, pURL->pPassword, static_cast<int32_t>(strlen(pURL->pPassword)));
        }
        AeBufferWrite(b, "@", 1);
    }
    if (pURL->pHost) {
        AeBufferWrite(b, pURL->pHost, static_cast<int32_t>(strlen(pURL->pHost)));
        // The port is written only when it differs from the scheme's default; its text, at most
        // six characters with the colon, fits the small array.
        if (pURL->iPort != (pURL->bSecure ? 443 : 80)) {
            char port[8];
            int n = snprintf(port, sizeof(port), ":%u", static_cast<unsigned>(pURL->iPort));
            AeBufferWrite(b, port, n);
        }
    }
    if (pURL->pPath)
        AeBufferWrite(b, pURL->pPath, static_cast<int32_t>(strlen(pURL->pPath)));
    return b->pData ? b->pData : "";
}

const char* AeURLGet(AeURL* pURL) {
    return Compose(pURL, 1);
}

const char* AeURLGetForLog(AeURL* pURL) {
    return Compose(pURL, 0);
}

void AeURLSetHost(AeURL* pURL, const char* host) {
    AeSetString(&pURL->pHost, host, -1);
}

void AeURLSetPath(AeURL* pURL, const char* path) {
    AeSetString(&pURL->pPath, path, -1);
}

void AeURLTextForLog(const char* text, char* pOutput, int32_t size) {
    if (size <= 0)
        return;
    if (!text) {
        pOutput[0] = '\0';
        return;
    }
    const char* pAuthority = strstr(text, "://");
    pAuthority = pAuthority ? pAuthority + 3 : text;
    size_t authorityLength = strcspn(pAuthority, "/");
    const char* pAt = static_cast<const char*>(memrchr(pAuthority, '@', authorityLength));
    if (!pAt) {
        snprintf(pOutput, static_cast<size_t>(size), "%s", text);
        return;
    }
    snprintf(pOutput, static_cast<size_t>(size), "%.*s%s", static_cast<int>(pAuthority - text),
             text, pAt + 1);
}
