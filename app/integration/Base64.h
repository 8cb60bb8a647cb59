// Base64 with the standard alphabet of RFC 4648 (A-Z, a-z, 0-9, '+', '/'), '=' padding to a
// multiple of four characters and no line breaks, in the allocated buffers the transport's
// callers expect, on the platform's coding (platform/base/base64.h). Each result is allocated
// for the caller, who frees it with free(); an empty result is still a buffer (never the null
// of a failure).
#pragma once

#include <sys/types.h>
#include <cstddef>

namespace app {

// The NUL-terminated Base64 text of the bytes: 4 x ceil(count / 3) characters, their number
// (without the NUL) stored through `length` when given. Null when allocation fails.
char* Base64EncodeBytes(const void* bytes, std::size_t count, std::size_t* length);

// The bytes of a Base64 text of `length` bytes (-1: NUL-terminated), in a buffer of
// 3 x ceil(length / 4) bytes; the number decoded stored through `decodedLength` when given.
// Every byte outside the alphabet ('=', white space and line breaks among them) is skipped
// wherever it stands; a final group of three symbols gives two bytes, of two symbols one byte,
// and a lone final symbol nothing. Padding is neither required nor checked. Null when
// allocation fails.
void* Base64DecodeBytes(const char* text, ssize_t length, std::size_t* decodedLength);

}  // namespace app
