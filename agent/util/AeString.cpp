/*
 * Provides text helpers: an owned-string setter, a right-trim, Base64 encoding and decoding
 * through a lookup table, lower-case hex digits, and ISO-8601 UTC time formatting. The Base64 and
 * hex writers rely on the caller to size the output. The time formatter is cut to the size it is
 * given.
 */
#include "agent/util/AeString.h"

#include <cstdio>
#include <cstring>
#include <ctime>

void AeSetString(char** ppField, const char* text, int32_t length) {
    // The old string is freed first, so a failed copy leaves the field NULL rather than stale.
    if (*ppField) {
        AeFree(*ppField);
        *ppField = nullptr;
    }
    if (!text)
        return;
    size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    char* pCopy = static_cast<char*>(AeAlloc(n + 1));
    if (!pCopy)
        return;
    memcpy(pCopy, text, n);
    pCopy[n] = '\0';
    *ppField = pCopy;
}

void AeTrimRight(char* text, char c) {
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == c)
        text[--n] = '\0';
}

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0 to 63 for a letter of the alphabet, -1 for any other byte; indexed by the unsigned byte.
struct Base64Table {
    signed char value[256];
    Base64Table() {
        memset(value, -1, sizeof(value));
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<signed char>(i);
    }
};
// Built once during static initialization, so decoding looks up each character in constant time.
const Base64Table kBase64Table;

}  // namespace

int32_t AeBase64Encode(const unsigned char* pData, int32_t length, char* pOutput) {
    int32_t out = 0;
    for (int32_t i = 0; i < length; i += 3) {
        // Packs up to three bytes into 24 bits. Missing bytes stay zero and their output letters
        // become '=', so one input byte yields two letters and two padding marks.
        uint32_t group = static_cast<uint32_t>(pData[i]) << 16;
        if (i + 1 < length)
            group |= static_cast<uint32_t>(pData[i + 1]) << 8;
        if (i + 2 < length)
            group |= pData[i + 2];
        pOutput[out++] = kBase64Alphabet[(group >> 18) & 63];
        pOutput[out++] = kBase64Alphabet[(group >> 12) & 63];
        pOutput[out++] = i + 1 < length ? kBase64Alphabet[(group >> 6) & 63] : '=';
        pOutput[out++] = i + 2 < length ? kBase64Alphabet[group & 63] : '=';
    }
    pOutput[out] = '\0';
    return out;
}

int32_t AeBase64Decode(const char* text, int32_t length, unsigned char* pOutput) {
    if (length < 0)
        return -1;
    int32_t n = 0;
    while (n < length && text[n] != '\0')
        ++n;
    // RFC 4648 §3.2: one "=" at the end, and a second before it, are padding.
    if (n > 0 && text[n - 1] == '=')
        --n;
    if (n > 0 && text[n - 1] == '=')
        --n;
    uint32_t bits = 0;
    int collected = 0;
    int32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        int value = kBase64Table.value[static_cast<unsigned char>(text[i])];
        if (value < 0)
            return -1;
        // Only the low 24 bits are kept, which is enough for the 6 new bits plus fewer than 8
        // pending ones. Four letters give 24 bits and three bytes, since a byte is written at 12,
        // 10 and 8 collected bits. Leftover bits at the end that do not make a whole byte are
        // dropped.
        bits = ((bits << 6) | static_cast<uint32_t>(value)) & 0xffffffu;
        collected += 6;
        if (collected >= 8) {
            collected -= 8;
            pOutput[out++] = static_cast<unsigned char>((bits >> collected) & 0xffu);
        }
    }
    return out;
}

void AeBinToHex(const unsigned char* pData, int32_t length, char* pOutput) {
    static const char kDigits[] = "0123456789abcdef";
    for (int32_t i = 0; i < length; ++i) {
        pOutput[2 * i] = kDigits[pData[i] >> 4];
        pOutput[2 * i + 1] = kDigits[pData[i] & 15];
    }
    // A negative length still writes the terminating NUL at the start of the output.
    pOutput[2 * (length > 0 ? length : 0)] = '\0';
}

void AeGetISO8601Time(const AeTime* pTime, char* pOutput, int32_t size) {
    if (size <= 0)
        return;
    time_t seconds = static_cast<time_t>(pTime->iSec);
    struct tm utc;
    if (gmtime_r(&seconds, &utc) == nullptr)
        return;
    // Milliseconds come from truncating microseconds, so 123999 µs prints as .123.
    snprintf(pOutput, static_cast<size_t>(size), "%d-%02d-%02dT%02d:%02d:%02d.%03dZ",
             utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
             static_cast<int>(pTime->iMicroSec / 1000));
}
