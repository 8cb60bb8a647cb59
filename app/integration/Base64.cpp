#include "app/integration/Base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/base64.h"

namespace app {

char* Base64EncodeBytes(const void* bytes, std::size_t count, std::size_t* length) {
    if (count > (SIZE_MAX - 1) / 4 * 3)
        return nullptr;
    const std::size_t characters = base::base64EncodedLength(count);
    auto* text = static_cast<char*>(std::malloc(characters + 1));
    if (!text)
        return nullptr;
    base::base64Encode(bytes, count, text);
    text[characters] = '\0';
    if (length)
        *length = characters;
    return text;
}

void* Base64DecodeBytes(const char* text, ssize_t length, std::size_t* decodedLength) {
    const std::size_t n =
        length < 0 ? (text ? std::strlen(text) : 0) : static_cast<std::size_t>(length);
    // At least one byte, so that an empty result is not mistaken for a failed allocation.
    const std::size_t capacity = base::base64DecodedCapacity(n);
    auto* out = static_cast<std::uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
    if (!out)
        return nullptr;
    // Skipping every byte outside the alphabet, the decoder takes any text.
    const std::size_t decoded =
        *base::base64Decode(std::string_view(text, n), base::Base64Input::SkipOthers, out);
    if (decodedLength)
        *decodedLength = decoded;
    return out;
}

}  // namespace app
