// String helpers: owned copies, trimming, Base64 (RFC 4648 §4), lower-case hexadecimal and
// ISO-8601 UTC time text.
#ifndef AGENT_UTIL_AESTRING_H
#define AGENT_UTIL_AESTRING_H

#include <cstdint>

#include "agent/os/AeOS.h"

// Frees the field's old string, then stores a NUL-terminated copy of the first `length`
// bytes (the whole text when negative); NULL text, or no memory, leaves NULL.
void AeSetString(char** ppField, const char* text, int32_t length);
// Removes every occurrence of the character at the end of the text.
void AeTrimRight(char* text, char c);
// Writes the Base64 text and a NUL; returns the number of characters (4 per started group).
int32_t AeBase64Encode(const unsigned char* pData, int32_t length, char* pOutput);
// Decodes at most `length` characters (stopping at a NUL); the output holds at least three
// quarters of the length. Returns the number of bytes, or -1 when the text is not Base64.
int32_t AeBase64Decode(const char* text, int32_t length, unsigned char* pOutput);
// Two lower-case digits per byte, then a NUL.
void AeBinToHex(const unsigned char* pData, int32_t length, char* pOutput);
// "YYYY-MM-DDThh:mm:ss.mmmZ" of the time, cut to the size; nothing when the time cannot be
// broken down.
void AeGetISO8601Time(const AeTime* pTime, char* pOutput, int32_t size);

#endif  // AGENT_UTIL_AESTRING_H
