/*
 * Implements the string transport cipher. The key text is cut to 32 characters, the text's bytes
 * pass through AES256.h and Base64, and decryption also requires well-formed UTF-8. It also splits
 * "a=1&b=2" parameter texts.
 */
#include "app/integration/TransportUtility.h"

#include <vector>

#include "app/integration/AES256.h"

namespace app {
namespace {

// Keeps empty pieces: "a&&b" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        char32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            value = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            value = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            value = c & 0x07;
        } else {
            return false;
        }
        // Requires all continuation bytes to be present. For example, a 0xe2 lead followed by a
        // single byte fails here.
        if (bytes.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3f);
        }
        // Catches overlong three- and four-byte forms by their value. For example, E0 80 80
        // decodes to 0, which is below 0x800.
        if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) || value > 0x10ffff ||
            (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string_view TransportUtility::cutKey(std::string_view key) {
    // Characters, not bytes: a continuation byte belongs to the character before it.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Counts only lead bytes and cuts before the 33rd character. A 40-character ASCII key
        // keeps 32 bytes, and multibyte characters stay whole. crypt then uses at most 32 bytes of
        // the result.
        if ((static_cast<unsigned char>(key[i]) & 0xc0) != 0x80 && ++characters > 32)
            return key.substr(0, i);
    }
    return key;
}

std::optional<std::string> TransportUtility::encryptString(std::string_view text,
                                                           std::string_view key) {
    const auto sealed = AES256EncryptWithKey(Bytes(text.begin(), text.end()), cutKey(key));
    if (!sealed)
        return std::nullopt;
    return base64EncodedString(*sealed);
}

std::optional<std::string> TransportUtility::decryptString(std::string_view text,
                                                           std::string_view key) {
    // Invalid Base64 gives empty bytes, which then reach the cipher.
    const auto plain = AES256DecryptWithKey(dataFromBase64String(text), cutKey(key));
    if (!plain)
        return std::nullopt;
    std::string result(plain->begin(), plain->end());
    if (!isValidUTF8(result))
        return std::nullopt;
    return result;
}

std::map<std::string, std::string> TransportUtility::parameters(
    std::optional<std::string_view> text) {
    std::map<std::string, std::string> entries;
    if (!text)
        return entries;
    for (std::string_view piece : split(*text, '&')) {
        const auto parts = split(piece, '=');
        // "a=b=c" (three parts) and "flag" (one part) are both dropped.
        if (parts.size() == 2)
            entries[std::string(parts[0])] = std::string(parts[1]);
    }
    return entries;
}

}  // namespace app
