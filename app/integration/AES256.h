// AES-256 on byte buffers with a key text, and their Base64 form: what the transport
// encryption builds on. The key is the key text's first 32 bytes of UTF-8 (zero bytes pad a
// shorter one); the cipher is AES-256-CBC with an all-zero initialisation vector and PKCS#7
// padding (the platform's cipher call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

using Bytes = std::vector<std::uint8_t>;

// The text's bytes decoded as Base64 (Base64DecodeBytes); a text that is not pure ASCII, or a
// failed allocation, gives no bytes.
Bytes dataFromBase64String(std::string_view text);
// The bytes as Base64 text (Base64EncodeBytes); empty when allocation fails.
std::string base64EncodedString(const Bytes& data);

// The ciphertext, or nullopt when the cipher reports an error.
std::optional<Bytes> AES256EncryptWithKey(const Bytes& data, std::string_view key);
// The plaintext, or nullopt when the cipher reports an error (as a rule a padding that does
// not check out: a wrong key or damaged data).
std::optional<Bytes> AES256DecryptWithKey(const Bytes& data, std::string_view key);

}  // namespace app
