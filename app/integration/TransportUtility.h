// The transport encryption of result texts for calling applications: a text's UTF-8 bytes
// encrypted with AES-256 (AES256.h) under a key text cut to its first 32 characters, written
// in Base64; and back. Class operations only; stateless, safe from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class TransportUtility {
  public:
    TransportUtility() = delete;

    // The Base64 transport text of `text`, or nullopt when the cipher fails.
    static std::optional<std::string> encryptString(std::string_view text, std::string_view key);
    // The text a transport text holds, or nullopt when it does not decrypt under the key or
    // its bytes are not UTF-8.
    static std::optional<std::string> decryptString(std::string_view text, std::string_view key);

    // "a=1&b=2" split at every '&', each piece at every '='; a piece of exactly two parts adds
    // the entry (a later one replaces an earlier of the same name), others are dropped; no
    // percent-decoding. No text gives no entries.
    static std::map<std::string, std::string> parameters(std::optional<std::string_view> text);

    // The key text's first 32 characters (all of a shorter one).
    static std::string_view cutKey(std::string_view key);
};

// True when the bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

}  // namespace app
