// Base64 with the standard alphabet of RFC 4648 §4 (A-Z, a-z, 0-9, '+', '/'), '=' padding to a
// multiple of four characters and no line breaks: the one encoder and decoder of the platform
// and the layers above it (the agent keeps its own). The decoder reads a text in either of two
// ways, as the format that carries it asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The length of the Base64 text of `count` bytes: 4 x ceil(count / 3) characters.
constexpr std::size_t base64EncodedLength(std::size_t count) {
    return (count + 2) / 3 * 4;
}
// The most bytes a text of `length` characters decodes to: 3 x ceil(length / 4).
constexpr std::size_t base64DecodedCapacity(std::size_t length) {
    return (length / 4 + (length % 4 != 0)) * 3;
}

// Writes the Base64 text of the bytes, base64EncodedLength(count) characters and no NUL: each
// three bytes give four characters, a final two three and '=', a final one two and "==".
void base64Encode(const void* bytes, std::size_t count, char* text);
std::string base64Encode(const std::vector<std::uint8_t>& bytes);

// How a decoder treats the bytes outside the alphabet.
enum class Base64Input {
    // Each is skipped wherever it stands ('=', white space and line breaks among them), and
    // padding is neither required nor checked: every text decodes.
    SkipOthers,
    // Blanks, tabs and line breaks may stand anywhere, '=' at most twice and only after every
    // symbol; any other byte makes the text not Base64.
    Strict,
};

// Decodes the text into `bytes`, which has room for base64DecodedCapacity(text.size()): the
// number of bytes written, or nullopt when the text is not Base64 (Strict only). A final group
// of three symbols gives two bytes, of two symbols one byte, and a lone final symbol nothing.
std::optional<std::size_t> base64Decode(std::string_view text, Base64Input input,
                                        std::uint8_t* bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text, Base64Input input);

}  // namespace base
