// Digest challenges and answers (RFC 2069). MD5 comes from OpenSSL's low-level interface,
// which OpenSSL 3 still carries in its default build.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "agent/http/AeWebDigest.h"

#include <openssl/crypto.h>
#include <openssl/md5.h>

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "agent/http/AeWebRequest.h"
#include "agent/os/AeOS.h"
#include "agent/util/AeString.h"

// The challenge is zeroed so that a partly filled one can still be destroyed.
AeWebDigestChallenge* AeWebDigestChallengeNew(void) {
    AeWebDigestChallenge* p =
        static_cast<AeWebDigestChallenge*>(AeAlloc(sizeof(AeWebDigestChallenge)));
    if (p)
        memset(p, 0, sizeof(*p));
    return p;
}

void AeWebDigestChallengeDestroy(AeWebDigestChallenge* pChallenge) {
    if (!pChallenge)
        return;
    AeSetString(&pChallenge->pRealm, nullptr, 0);
    AeSetString(&pChallenge->pNonce, nullptr, 0);
    AeSetString(&pChallenge->pOpaque, nullptr, 0);
    AeFree(pChallenge);
}

namespace {

// Where the reading of one directive stands.
enum DirectivePart {
    kBeforeName,
    kInName,
    kAfterName,  // the name's token ended; only "=" may follow
    kBeforeValue,
    kInValue,
    kAfterValue,  // the value's token ended; the rest up to the comma is skipped
};

// A value the answering header can carry between double quotes exactly as it stands.
bool CanEchoQuoted(const char* value) {
    // Carriage return, line feed, double quote and backslash are the characters that would end or
    // break a value written between quotes.
    return strpbrk(value, "\r\n\"\\") == nullptr;
}

}  // namespace

// Reads comma-separated name=value directives, quoted or bare, into one scratch buffer that is
// reused for each directive: the name, its terminator, then the value. Only realm, nonce and
// opaque are kept, matched without regard to case; other names are skipped, and a repeated name
// overwrites the earlier value. Example: ' realm="a b", nonce=xyz' fills realm "a b" and nonce
// "xyz". The result is 1 only when realm and nonce are set and no kept value was refused.
int AeWebDigestParse(AeWebDigestChallenge* pChallenge, const char* text) {
    size_t length = strlen(text);
    // One directive's name and value, each NUL-terminated: never longer than the text plus
    // the two terminators.
    char* pScratch = static_cast<char*>(AeAlloc(length + 2));
    if (!pScratch)
        return 0;
    bool bRefused = false;
    size_t i = 0;
    for (bool bMore = true; bMore;) {
        DirectivePart part = kBeforeName;
        bool bQuoted = false;
        bool bNoName = false;
        size_t w = 0;
        size_t valueStart = 0;
        // Characters are stored only inside a name or value: the first one starts it, and any that
        // arrive after its token has ended are dropped.
        auto append = [&](char c) {
            if (part == kBeforeName)
                part = kInName;
            else if (part == kBeforeValue)
                part = kInValue;
            if (part == kInName || part == kInValue)
                pScratch[w++] = c;
        };
        for (;;) {
            char c = text[i];
            if (c == '\0') {
                bMore = false;
                break;
            }
            ++i;
            // Inside quotes every character is kept, blanks and commas included, up to the closing
            // quote; a backslash keeps the character that follows it as it stands.
            if (bQuoted) {
                if (c == '"') {
                    bQuoted = false;
                } else if (c == '\\' && text[i] != '\0') {
                    append(text[i++]);  // quoted-pair, RFC 7616 §3.3
                } else {
                    append(c);
                }
                continue;
            }
            // An unquoted comma ends the directive.
            if (c == ',')
                break;
            switch (c) {
                // An opening quote also starts a name or value, so an empty quoted value still
                // counts as a value.
                case '"':
                    bQuoted = true;
                    if (part == kBeforeName)
                        part = kInName;
                    else if (part == kBeforeValue)
                        part = kInValue;
                    break;
                case ' ':
                case '\t':
                case '\r':
                case '\n':
                    if (part == kInName)
                        part = kAfterName;
                    else if (part == kInValue)
                        part = kAfterValue;
                    break;
                case '=':
                    // The first '=' after a name ends the name with a terminator, and the value
                    // begins just after it; a later '=' is kept as part of the value.
                    if (part == kBeforeName) {
                        bNoName = true;  // "=value": the directive lacks its name
                    } else if (part == kInName || part == kAfterName) {
                        pScratch[w++] = '\0';
                        valueStart = w;
                        part = kBeforeValue;
                    } else {
                        append(c);  // part of a value (Base64 padding of a bare nonce)
                    }
                    break;
                default:
                    append(c);
                    break;
            }
        }
        // A directive with no name or no value, such as the empty one after a trailing comma,
        // stops the reading; directives already read are kept.
        if (bNoName || part < kInValue)
            break;  // no name or no value: the reading ends here
        pScratch[w] = '\0';
        const char* pName = pScratch;
        const char* pValue = pScratch + valueStart;
        char** ppField = nullptr;
        if (strcasecmp(pName, "realm") == 0)
            ppField = &pChallenge->pRealm;
        else if (strcasecmp(pName, "nonce") == 0)
            ppField = &pChallenge->pNonce;
        else if (strcasecmp(pName, "opaque") == 0)
            ppField = &pChallenge->pOpaque;
        if (ppField) {
            // A value that cannot be written back between quotes refuses the whole challenge, but
            // it is still stored in the record.
            if (!CanEchoQuoted(pValue))
                bRefused = true;
            AeSetString(ppField, pValue, -1);
            if (!*ppField)
                bRefused = true;  // out of memory: a record missing a value answers wrongly
        }
    }
    AeFree(pScratch);
    return !bRefused && pChallenge->pRealm && pChallenge->pNonce ? 1 : 0;
}

void AeWebDigestURI(const AeWebRequest* pRequest, const char* method, char pURI[256]) {
    // For CONNECT the URI is "host:port", otherwise the request path; either is cut to 255
    // characters.
    if (method && strcasecmp(method, "CONNECT") == 0)
        snprintf(pURI, 256, "%s:%d", pRequest->pHost ? pRequest->pHost : "",
                 static_cast<int>(pRequest->iPort));
    else
        snprintf(pURI, 256, "%s", pRequest->pPath ? pRequest->pPath : "");
}

namespace {

// MD5 of the texts joined by colons, as 32 lower-case hexadecimal digits.
void HexDigestOfJoined(const char* const* parts, int count, char pHex[33]) {
    // The parts are hashed with a colon between each pair and none at the ends; the hash context
    // is wiped after use.
    MD5_CTX context;
    MD5_Init(&context);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            MD5_Update(&context, ":", 1);
        MD5_Update(&context, parts[i], strlen(parts[i]));
    }
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Final(digest, &context);
    AeBinToHex(digest, MD5_DIGEST_LENGTH, pHex);
    OPENSSL_cleanse(&context, sizeof(context));
}

}  // namespace

// The answer is the MD5 of "HA1:nonce:HA2", where HA1 is the MD5 of "user:realm:password" and HA2
// the MD5 of "method:uri", each as lower-case hex. HA1, which depends on the password, is wiped
// afterwards.
void AeWebDigestResponse(const char* user, const char* realm, const char* password,
                         const char* method, const char* uri, const char* nonce, char pHex[33]) {
    char ha1[33];
    char ha2[33];
    const char* a1[] = {user, realm, password};
    HexDigestOfJoined(a1, 3, ha1);
    const char* a2[] = {method, uri};
    HexDigestOfJoined(a2, 2, ha2);
    const char* kd[] = {ha1, nonce, ha2};
    HexDigestOfJoined(kd, 3, pHex);
    OPENSSL_cleanse(ha1, sizeof(ha1));
}

char* AeWebDigestHeaderValue(const AeWebDigestChallenge* pChallenge, const char* user,
                             const char* password, const char* method, const char* uri) {
    char response[33];
    AeWebDigestResponse(user, pChallenge->pRealm, password, method, uri, pChallenge->pNonce,
                        response);
    const char* kFormat =
        "Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", "
        "response=\"%s\"%s%s%s";
    // The opaque directive is appended only when the challenge carried one.
    const char* opaqueOpen = pChallenge->pOpaque ? ", opaque=\"" : "";
    const char* opaque = pChallenge->pOpaque ? pChallenge->pOpaque : "";
    const char* opaqueClose = pChallenge->pOpaque ? "\"" : "";
    // A first formatting pass into no buffer measures the length; the value is then allocated and
    // formatted again. A formatting error or a failed allocation gives null.
    int n = snprintf(nullptr, 0, kFormat, user, pChallenge->pRealm, pChallenge->pNonce, uri,
                     response, opaqueOpen, opaque, opaqueClose);
    char* pValue = n < 0 ? nullptr : static_cast<char*>(AeAlloc(static_cast<size_t>(n) + 1));
    if (pValue)
        snprintf(pValue, static_cast<size_t>(n) + 1, kFormat, user, pChallenge->pRealm,
                 pChallenge->pNonce, uri, response, opaqueOpen, opaque, opaqueClose);
    return pValue;
}
