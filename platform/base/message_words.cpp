/*
 * Message text helpers: quoted clips and escapes outside text, and listed joins names in sentence
 * form.
 */
#include "platform/base/message_words.h"

#include <algorithm>
#include <cstdio>

namespace base {

std::string quoted(std::string_view text) {
    constexpr std::size_t kLongest = 40;
    std::size_t cut = std::min(text.size(), kLongest);
    // Backs up over UTF-8 continuation bytes (top bits 10) so the cut lands before a lead byte;
    // with 50 bytes and a three-byte character at 39..41, the cut moves from 40 to 39.
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // not inside a character
    std::string quoted = "\"";
    for (const char c : text.substr(0, cut)) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + (cut < text.size() ? "...\"" : "\"");
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace base
