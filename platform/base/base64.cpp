/*
 * Converts bytes to Base64 text and back. Each direction comes in two forms: one writes into a
 * caller's buffer sized with the header's length helpers, and the other sizes a string or vector
 * itself and calls the first. Decoding maps every input byte through a table built at compile
 * time. It packs six bits per symbol into a group that gives three bytes at every fourth symbol,
 * and then flushes a short final group. Strict input rejects unknown bytes and misplaced padding,
 * while the other mode skips every byte outside the alphabet.
 */
#include "platform/base/base64.h"

#include <array>

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What a byte is to the decoder: its value 0 to 63, or one of these.
enum : std::uint8_t { kPadding = 64, kWhiteSpace = 65, kOther = 66 };

// Every byte starts as kOther. The 64 symbols then take their index, '=' becomes padding, and
// blank, tab, newline and carriage return become white space.
constexpr std::array<std::uint8_t, 256> kDecode = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kOther;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    table['='] = kPadding;
    for (char c : {' ', '\t', '\n', '\r'})
        table[static_cast<unsigned char>(c)] = kWhiteSpace;
    return table;
}();

}  // namespace

void base64Encode(const void* bytes, std::size_t count, char* text) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Example: "Man" is 0x4D 0x61 0x6E, so v = 0x4D616E, whose six-bit fields 19, 22, 5, 46
        // give "TWFu".
        const std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        text[o++] = kAlphabet[(v >> 18) & 63];
        text[o++] = kAlphabet[(v >> 12) & 63];
        text[o++] = kAlphabet[(v >> 6) & 63];
        text[o++] = kAlphabet[v & 63];
    }
    // The missing low byte or bytes count as zero bits, and '=' stands for each absent one.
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
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    // Sized in advance, so the encoder fills every character. The string keeps its own terminator
    // beyond them.
    std::string text(base64EncodedLength(bytes.size()), '\0');
    base64Encode(bytes.data(), bytes.size(), text.data());
    return text;
}

std::optional<std::size_t> base64Decode(std::string_view text, Base64Input input,
                                        std::uint8_t* bytes) {
    const bool strict = input == Base64Input::Strict;
    std::size_t o = 0;
    std::uint32_t group = 0;
    // held counts the symbols gathered in the current group, and padding counts the '=' seen so
    // far.
    int held = 0;
    int padding = 0;
    for (char c : text) {
        const std::uint8_t value = kDecode[static_cast<unsigned char>(c)];
        if (value < 64) {
            if (strict && padding > 0)
                return std::nullopt;  // a symbol after the padding
            group = (group << 6) | value;
            if (++held == 4) {
                bytes[o++] = static_cast<std::uint8_t>(group >> 16);
                bytes[o++] = static_cast<std::uint8_t>(group >> 8);
                bytes[o++] = static_cast<std::uint8_t>(group);
                group = 0;
                held = 0;
            }
        } else if (!strict || value == kWhiteSpace) {
            continue;
        } else if (value != kPadding || ++padding > 2) {
            return std::nullopt;
        }
    }
    // Three symbols hold 18 bits: the top 16 become two bytes and the last 2 are dropped. Two
    // symbols hold 12 bits, giving one byte.
    if (held == 3) {
        bytes[o++] = static_cast<std::uint8_t>(group >> 10);
        bytes[o++] = static_cast<std::uint8_t>(group >> 2);
    } else if (held == 2) {
        bytes[o++] = static_cast<std::uint8_t>(group >> 4);
    }
    return o;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, Base64Input input) {
    // The capacity can exceed the result, for example when padding or skipped bytes are present,
    // so the vector is trimmed to the written length.
    std::vector<std::uint8_t> bytes(base64DecodedCapacity(text.size()));
    const std::optional<std::size_t> length = base64Decode(text, input, bytes.data());
    if (!length)
        return std::nullopt;
    bytes.resize(*length);
    return bytes;
}

}  // namespace base
