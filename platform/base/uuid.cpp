/*
 * Builds a version-4 UUID from 16 random bytes and checks the text form. makeUuid puts dashes
 * before bytes 4, 6, 8 and 10, which land at text positions 8, 13, 18 and 23, where isUuid expects
 * them.
 */
#include "platform/base/uuid.h"

#include <cstdint>

#include "platform/base/random.h"

namespace base {

std::string makeUuid() {
    std::uint8_t b[16];
    randomBytes(b, sizeof b);
    // Example: a random 0xAB becomes 0x4B, and for byte 8 a random 0xFF becomes 0xBF.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4 (RFC 4122 §4.4)
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // variant 10xx
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[b[i] >> 4];
        out += hex[b[i] & 0x0f];
    }
    return out;
}

bool isUuid(std::string_view text) {
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only the shape is checked; the version and variant digits may be anything hexadecimal.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace base
