// NTLM version 1 messages and responses. MD4 and single-block DES come from OpenSSL's
// low-level interface: OpenSSL 3 moved both out of its default provider (EVP would need the
// legacy provider loaded), but the low-level functions still compute them directly.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "agent/http/AeWebNTLM.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/md4.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "agent/os/AeOS.h"
#include "agent/util/AeString.h"

// Zero-filled, so pChallenge starts NULL and a negotiate message is the first one due.
AeWebNTLMState* AeWebNTLMStateNew(void) {
    AeWebNTLMState* p = static_cast<AeWebNTLMState*>(AeAlloc(sizeof(AeWebNTLMState)));
    if (p)
        memset(p, 0, sizeof(*p));
    return p;
}

void AeWebNTLMStateDestroy(AeWebNTLMState* pState) {
    if (!pState)
        return;
    AeFree(pState->pChallenge);
    AeFree(pState->pTargetName);
    AeFree(pState);
}

namespace {

// Eight bytes including the terminator, which both built messages carry as part of the signature.
const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// Little-endian, as the messages use; Put32 is two Put16 calls with the low half first, e.g.
// 0x00010203 gives the bytes 03 02 01 00.
void Put16(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* p, uint32_t value) {
    Put16(p, value);
    Put16(p + 2, value >> 16);
}

uint32_t Get16(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t Get32(const unsigned char* p) {
    return Get16(p) | Get16(p + 2) << 16;
}

// A security buffer at `at` for `length` bytes at `offset`; an empty one is all zero.
void PutSecurityBuffer(unsigned char* pMessage, size_t at, size_t length, size_t offset) {
    Put16(pMessage + at, static_cast<uint32_t>(length));
    Put16(pMessage + at + 2, static_cast<uint32_t>(length));
    Put32(pMessage + at + 4, length ? static_cast<uint32_t>(offset) : 0);
}

// Encrypts one 8-byte block under the DES key made from 7 bytes: byte i of the key holds
// bits 7i to 7i+6 of the 56 in its upper seven bits, with odd parity (MS-NLMP §6, DES).
void DesBlock(const unsigned char pKey7[7], const unsigned char pIn[8], unsigned char pOut[8]) {
    // key[i] takes the last i bits of byte i-1 and the first 8-i bits of byte i; only its upper
    // seven bits survive the parity step.
    DES_cblock key;
    key[0] = pKey7[0];
    for (int i = 1; i < 7; ++i)
        key[i] = static_cast<unsigned char>(pKey7[i - 1] << (8 - i) | pKey7[i] >> i);
    key[7] = static_cast<unsigned char>(pKey7[6] << 1);
    DES_set_odd_parity(&key);
    DES_key_schedule schedule;
    // Unchecked: a password may well expand to a weak key, and the response is still defined.
    DES_set_key_unchecked(&key, &schedule);
    DES_cblock in;
    memcpy(in, pIn, 8);
    DES_cblock out;
    DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
    memcpy(pOut, out, 8);
    // Schedule and key derive from the password hash, so both are wiped before the frame is left.
    OPENSSL_cleanse(&schedule, sizeof(schedule));
    OPENSSL_cleanse(key, sizeof(key));
}

// Bytes of a text as the message carries it: widened to UTF-16LE, or single bytes.
size_t EncodedLength(size_t length, bool bUnicode) {
    return bUnicode ? 2 * length : length;
}

// Each byte is optionally upper-cased with toupper, then written alone or as a 16-bit unit with a
// zero high byte; length counts input bytes, not output bytes.
void PutText(unsigned char* p, const char* text, size_t length, bool bUnicode, bool bUpper) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (bUpper)
            c = static_cast<unsigned char>(toupper(c));
        if (bUnicode) {
            p[2 * i] = c;
            p[2 * i + 1] = 0;
        } else {
            p[i] = c;
        }
    }
}

}  // namespace

void AeWebNTLMLMHash(const char* password, unsigned char pHash[16]) {
    size_t length = strlen(password);
    if (length > 14) {
        memset(pHash, 0, 16);
        return;
    }
    // Zero-initialized, so a short password is padded with zeros to the 14 bytes that the two
    // 7-byte halves need.
    unsigned char key[14] = {0};
    PutText(key, password, length, false, true);
    static const unsigned char kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
    // Bytes 0 to 6 of the padded password key the first half of the hash, bytes 7 to 13 the
    // second.
    DesBlock(key, kMagic, pHash);
    DesBlock(key + 7, kMagic, pHash + 8);
    OPENSSL_cleanse(key, sizeof(key));
}

void AeWebNTLMNTHash(const char* password, unsigned char pHash[16]) {
    MD4_CTX context;
    MD4_Init(&context);
    unsigned char wide[64];
    // Widened in pieces of at most 32 bytes so any length fits the 64-byte buffer; e.g. 40 bytes
    // go as 32 and 8, hashing 80 bytes, the same as one pass.
    for (size_t i = 0, n = strlen(password); i < n;) {
        size_t piece = n - i < sizeof(wide) / 2 ? n - i : sizeof(wide) / 2;
        PutText(wide, password + i, piece, true, false);
        MD4_Update(&context, wide, 2 * piece);
        i += piece;
    }
    MD4_Final(pHash, &context);
    OPENSSL_cleanse(wide, sizeof(wide));
    OPENSSL_cleanse(&context, sizeof(context));
}

void AeWebNTLMResponse(const unsigned char pHash[16], const unsigned char pChallenge[8],
                       unsigned char pResponse[24]) {
    // Key i starts at byte 7i and its block lands at byte 8i; the last key holds hash bytes 14 and
    // 15 and five zeros.
    unsigned char keys[21] = {0};
    memcpy(keys, pHash, 16);
    for (int i = 0; i < 3; ++i)
        DesBlock(keys + 7 * i, pChallenge, pResponse + 8 * i);
    OPENSSL_cleanse(keys, sizeof(keys));
}

unsigned char* AeWebNTLMNegotiate(const char* domain, const char* workstation, int32_t* pSize) {
    size_t domainLength = domain ? strlen(domain) : 0;
    size_t workstationLength = workstation ? strlen(workstation) : 0;
    // Each length must fit the 16-bit fields of its security buffer.
    if (domainLength > 0xffff || workstationLength > 0xffff)
        return nullptr;
    // 32 header bytes precede the payload; e.g. domain "CORP" and workstation "PC1" give 39 bytes,
    // with the domain at offset 32 and the workstation at 36.
    size_t size = 32 + domainLength + workstationLength;
    unsigned char* p = static_cast<unsigned char*>(AeAlloc(size));
    if (!p)
        return nullptr;
    memset(p, 0, size);
    memcpy(p, kSignature, 8);
    Put32(p + 8, 1);
    // A domain is announced as supplied; without one, the target name is requested, which the
    // authenticate message can later send back as its domain.
    uint32_t flags =
        domainLength ? AeNTLMFlagUnicode | AeNTLMFlagOEM | AeNTLMFlagNTLM | AeNTLMFlagDomainSupplied
                     : AeNTLMFlagUnicode | AeNTLMFlagOEM | AeNTLMFlagRequestTarget | AeNTLMFlagNTLM;
    if (workstationLength)
        flags |= AeNTLMFlagWorkstationSupplied;
    Put32(p + 12, flags);
    PutSecurityBuffer(p, 16, domainLength, 32);
    PutSecurityBuffer(p, 24, workstationLength, 32 + domainLength);
    // Single bytes here, whatever the Unicode flag; with zero length PutText writes nothing, so a
    // NULL text is never read.
    PutText(p + 32, domain, domainLength, false, true);
    PutText(p + 32 + domainLength, workstation, workstationLength, false, true);
    *pSize = static_cast<int32_t>(size);
    return p;
}

int AeWebNTLMReadChallenge(AeWebNTLMState* pState, const unsigned char* pMessage, int32_t size) {
    // Only the seven letters of the signature are compared; 32 bytes cover every fixed field read
    // below: target length at 12, offset at 16, flags at 20, challenge at 24 to 31.
    if (size < 32 || memcmp(pMessage, kSignature, 7) != 0)
        return 0;
    uint32_t targetLength = Get16(pMessage + 12);
    uint32_t targetOffset = Get32(pMessage + 16);
    // Summing in 64 bits keeps a huge offset from wrapping to a small one; a name outside the
    // message is dropped, not refused.
    bool bTargetInside = targetLength != 0 && static_cast<uint64_t>(targetOffset) + targetLength <=
                                                  static_cast<uint64_t>(size);
    unsigned char* pChallenge = static_cast<unsigned char*>(AeAlloc(8));
    unsigned char* pTarget =
        bTargetInside ? static_cast<unsigned char*>(AeAlloc(targetLength)) : nullptr;
    // Both copies are made before the old ones are freed, so a failure leaves the state as it was.
    if (!pChallenge || (bTargetInside && !pTarget)) {
        AeFree(pChallenge);
        AeFree(pTarget);
        return 0;
    }
    memcpy(pChallenge, pMessage + 24, 8);
    if (pTarget)
        memcpy(pTarget, pMessage + targetOffset, targetLength);
    AeFree(pState->pChallenge);
    AeFree(pState->pTargetName);
    pState->pChallenge = pChallenge;
    pState->iFlags = Get32(pMessage + 20);
    pState->pTargetName = pTarget;
    pState->iTargetNameLength = static_cast<uint16_t>(pTarget ? targetLength : 0);
    return 1;
}

unsigned char* AeWebNTLMAuthenticate(const AeWebNTLMState* pState, const char* domain,
                                     const char* user, const char* workstation,
                                     const char* password, int32_t* pSize) {
    if (!pState->pChallenge)
        return nullptr;
    bool bUnicode = (pState->iFlags & AeNTLMFlagUnicode) != 0;
    size_t domainChars = domain ? strlen(domain) : 0;
    // Without a domain, the target name's bytes stand as received, in whatever encoding the server
    // chose; otherwise the length follows the Unicode flag.
    size_t domainLength = domain ? EncodedLength(domainChars, bUnicode) : pState->iTargetNameLength;
    size_t userChars = strlen(user);
    size_t userLength = EncodedLength(userChars, bUnicode);
    size_t workstationChars = strlen(workstation);
    size_t workstationLength = EncodedLength(workstationChars, bUnicode);
    if (domainLength > 0xffff || userLength > 0xffff || workstationLength > 0xffff)
        return nullptr;
    // After the 64 header bytes come domain, user, workstation, LM and NT; e.g. Unicode with
    // "CORP", "bob" and "PC1" puts them at 64, 72, 78, 84 and 108, for a size of 132.
    size_t domainAt = 64;
    size_t userAt = domainAt + domainLength;
    size_t workstationAt = userAt + userLength;
    size_t lmAt = workstationAt + workstationLength;
    size_t ntAt = lmAt + 24;
    size_t size = ntAt + 24;
    unsigned char* p = static_cast<unsigned char*>(AeAlloc(size));
    if (!p)
        return nullptr;
    memset(p, 0, size);
    memcpy(p, kSignature, 8);
    Put32(p + 8, 3);
    PutSecurityBuffer(p, 12, 24, lmAt);
    PutSecurityBuffer(p, 20, 24, ntAt);
    PutSecurityBuffer(p, 28, domainLength, domainAt);
    PutSecurityBuffer(p, 36, userLength, userAt);
    PutSecurityBuffer(p, 44, workstationLength, workstationAt);
    PutSecurityBuffer(p, 52, 0, 0);  // no session key
    Put32(p + 60, pState->iFlags);
    // Only the domain is upper-cased; the user and workstation keep their case.
    if (domain)
        PutText(p + domainAt, domain, domainChars, bUnicode, true);
    else if (domainLength)
        memcpy(p + domainAt, pState->pTargetName, domainLength);
    PutText(p + userAt, user, userChars, bUnicode, false);
    PutText(p + workstationAt, workstation, workstationChars, bUnicode, false);
    unsigned char hash[16];
    AeWebNTLMLMHash(password, hash);
    AeWebNTLMResponse(hash, pState->pChallenge, p + lmAt);
    AeWebNTLMNTHash(password, hash);
    AeWebNTLMResponse(hash, pState->pChallenge, p + ntAt);
    OPENSSL_cleanse(hash, sizeof(hash));
    *pSize = static_cast<int32_t>(size);
    return p;
}

void AeWebNTLMWorkstation(char pName[64]) {
    char host[64] = {0};
    if (AeGetHostName(host, sizeof(host)) != AeEOK)
        host[0] = '\0';
    // The last byte is forced to NUL so the scan stops within 63 characters and pName gets at most
    // 64 bytes; e.g. "pc1.example" gives "PC1".
    host[sizeof(host) - 1] = '\0';
    size_t i = 0;
    for (; host[i] != '\0' && host[i] != '.'; ++i)
        pName[i] = static_cast<char>(toupper(static_cast<unsigned char>(host[i])));
    pName[i] = '\0';
}

char* AeWebNTLMHeaderValue(const AeWebNTLMState* pState, const char* userText, const char* password,
                           const char* workstation) {
    // "DOMAIN\user": the domain before the first backslash, the user name after it.
    const char* pBackslash = strchr(userText, '\\');
    char* pDomain = nullptr;
    const char* user = userText;
    // e.g. "CORP\bob" gives domain "CORP" and user "bob"; "\bob" gives no domain, and text without
    // a backslash is the whole user name.
    if (pBackslash) {
        user = pBackslash + 1;
        if (pBackslash > userText) {
            AeSetString(&pDomain, userText, static_cast<int32_t>(pBackslash - userText));
            if (!pDomain)
                return nullptr;
        }
    }
    int32_t size = 0;
    unsigned char* pMessage =
        pState->pChallenge
            ? AeWebNTLMAuthenticate(pState, pDomain, user, workstation, password, &size)
            : AeWebNTLMNegotiate(pDomain, workstation, &size);
    AeFree(pDomain);
    if (!pMessage)
        return nullptr;
    static const char kPrefix[] = "NTLM ";
    size_t prefixLength = sizeof(kPrefix) - 1;
    // Base64 makes 4 characters per started group of 3 bytes, e.g. a 39-byte message gives 52; one
    // byte more is allocated beyond the prefix and the text.
    size_t encodedLength = 4 * ((static_cast<size_t>(size) + 2) / 3);
    char* pValue = static_cast<char*>(AeAlloc(prefixLength + encodedLength + 1));
    if (pValue) {
        memcpy(pValue, kPrefix, prefixLength);
        AeBase64Encode(pMessage, size, pValue + prefixLength);
    }
    // The message holds the LM and NT responses, so it is wiped before release whether or not the
    // encoding succeeded.
    OPENSSL_cleanse(pMessage, static_cast<size_t>(size));
    AeFree(pMessage);
    return pValue;
}
