#include "app/integration/Base64.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace app {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kSkip = 0xff;

// Byte -> its value 0 to 63, or kSkip for the 192 bytes outside the alphabet.
constexpr std::array<std::uint8_t, 256> decodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kSkip;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = decodeTable();

}  // namespace

char* Base64EncodeBytes(const void* bytes, std::size_t count, std::size_t* length) {
    if (count > (SIZE_MAX - 1) / 4 * 3)
        return nullptr;
    const std::size_t characters = (count + 2) / 3 * 4;
    auto* text = static_cast<char*>(std::malloc(characters + 1));
    if (!text)
        return nullptr;
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        text[o++] = kAlphabet[(v >> 18) & 63];
        text[o++] = kAlphabet[(v >> 12) & 63];
        text[o++] = kAlphabet[(v >> 6) & 63];
        text[o++] = kAlphabet[v & 63];
    }
    if (count - i == 2) {
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
        text[o++] = kAlphabet[(v >> 18) & 63];
        text[o++] = kAlphabet[(v >> 12) & 63];
        text[o++] = kAlphabet[(v >> 6) & 63];
        text[o++] = '=';
    } else if (count - i == 1) {
        const std::uint32_t v = in[i] << 16;
        text[o++] = kAlphabet[(v >> 18) & 63];
        text[o++] = kAlphabet[(v >> 12) & 63];
        text[o++] = '=';
        text[o++] = '=';
    }
    text[o] = '\0';
    if (length)
        *length = o;
    return text;
}

void* Base64DecodeBytes(const char* text, ssize_t length, std::size_t* decodedLength) {
    const std::size_t n =
        length < 0 ? (text ? std::strlen(text) : 0) : static_cast<std::size_t>(length);
    // At least one byte, so that an empty result is not mistaken for a failed allocation.
    const std::size_t capacity = (n / 4 + (n % 4 != 0)) * 3;
    auto* out = static_cast<std::uint8_t*>(std::malloc(capacity > 0 ? capacity : 1));
    if (!out)
        return nullptr;
    std::size_t o = 0;
    std::uint32_t group = 0;
    int held = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t value = kDecode[static_cast<unsigned char>(text[i])];
        if (value == kSkip)
            continue;
        group = (group << 6) | value;
        if (++held == 4) {
            out[o++] = static_cast<std::uint8_t>(group >> 16);
            out[o++] = static_cast<std::uint8_t>(group >> 8);
            out[o++] = static_cast<std::uint8_t>(group);
            group = 0;
            held = 0;
        }
    }
    if (held == 3) {
        out[o++] = static_cast<std::uint8_t>(group >> 10);
        out[o++] = static_cast<std::uint8_t>(group >> 2);
    } else if (held == 2) {
        out[o++] = static_cast<std::uint8_t>(group >> 4);
    }
    if (decodedLength)
        *decodedLength = o;
    return out;
}

}  // namespace app
