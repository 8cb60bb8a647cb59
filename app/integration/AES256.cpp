/*
 * Wraps the platform's AES-256-CBC call and the Base64 helpers of Base64.h for byte vectors. Both
 * cipher entry points go through one helper. It fits the key text to 32 bytes, sizes the output
 * with one spare block, and trims it to what the cipher wrote. The Base64 functions copy the
 * malloc'd buffers from Base64.h into owned containers and release them.
 */
#include "app/integration/AES256.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/integration/Base64.h"
#include "platform/crypto/aes.h"

namespace app {
namespace {

// Deleter for the buffers that Base64.h allocates with malloc, so they are freed on every return
// path.
struct Free {
    void operator()(void* p) const { std::free(p); }
};

std::optional<Bytes> crypt(crypto::Operation operation, const Bytes& data, std::string_view key) {
    // A 33-byte buffer cleared first: a key text shorter than 32 bytes is padded with zeros,
    // and only the first 32 bytes of a longer one are the key.
    std::uint8_t keyBuffer[crypto::kAES256KeySize + 1] = {};
    std::memcpy(keyBuffer, key.data(), std::min(key.size(), crypto::kAES256KeySize));
    // One extra block leaves room for the PKCS#7 padding of encryption. For example, 20 bytes of
    // plaintext become 32 bytes of ciphertext in a 36-byte buffer. The resize below keeps only the
    // bytes written.
    Bytes out(data.size() + crypto::kAESBlockSize);
    std::size_t written = 0;
    const crypto::Status status =
        crypto::aes256Cbc(operation, keyBuffer, crypto::kAES256KeySize, data.data(), data.size(),
                          out.data(), out.size(), &written);
    if (status != crypto::Status::Success)
        return std::nullopt;
    out.resize(written);
    return out;
}

}  // namespace

Bytes dataFromBase64String(std::string_view text) {
    for (char c : text) {
        // Non-ASCII bytes refuse the whole text here; the decoder would otherwise skip them
        // silently.
        if (static_cast<unsigned char>(c) > 0x7f)
            return {};
    }
    std::size_t length = 0;
    std::unique_ptr<void, Free> decoded(
        Base64DecodeBytes(text.data(), static_cast<ssize_t>(text.size()), &length));
    if (!decoded)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*>(decoded.get());
    return Bytes(bytes, bytes + length);
}

std::string base64EncodedString(const Bytes& data) {
    std::size_t length = 0;
    std::unique_ptr<char, Free> text(Base64EncodeBytes(data.data(), data.size(), &length));
    if (!text)
        return {};
    return std::string(text.get(), length);
}

std::optional<Bytes> AES256EncryptWithKey(const Bytes& data, std::string_view key) {
    return crypt(crypto::Operation::Encrypt, data, key);
}

std::optional<Bytes> AES256DecryptWithKey(const Bytes& data, std::string_view key) {
    return crypt(crypto::Operation::Decrypt, data, key);
}

}  // namespace app
