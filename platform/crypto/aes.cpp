/*
 * Wraps OpenSSL's EVP AES-256-CBC in one call whose length and capacity checks run before the
 * library is touched. It also keeps a test fault stack: a global pointer, guarded by a mutex, to
 * the newest CipherFault. Each CipherFault links itself in when constructed and restores the
 * previous one when destroyed, and aes256CbcRaw consults the current one before anything else.
 */
#include "platform/crypto/aes.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace crypto {
namespace {

std::mutex& faultMutex() {
    static std::mutex m;
    return m;
}

CipherFault*& currentFault() {
    static CipherFault* fault = nullptr;
    return fault;
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

namespace detail {

Status aes256CbcRaw(Operation operation, const std::uint8_t* key, const std::uint8_t* iv,
                    bool pkcs7Padding, const void* in, std::size_t inLength, void* out,
                    std::size_t outCapacity, std::size_t* written) {
    {
        std::lock_guard lock(faultMutex());
        // The fault is checked before the arguments, so a faulted call returns its status even
        // when its arguments are invalid. With passing 2, the first two matching calls go on and
        // every later one fails.
        if (CipherFault* fault = currentFault(); fault && fault->operation_ == operation) {
            if (fault->passing_ <= 0)
                return fault->status_;
            --fault->passing_;
        }
    }
    // EVP takes int lengths, and padding can add up to one block, hence the limit of INT_MAX minus
    // 16.
    if (!key || !iv || (!in && inLength > 0) || (!out && outCapacity > 0) ||
        inLength > static_cast<std::size_t>(INT_MAX) - kAESBlockSize)
        return Status::ParamError;
    const bool encrypt = operation == Operation::Encrypt;
    // CBC decryption needs whole blocks, and padded decryption needs at least one block to hold
    // the padding.
    if (!encrypt && inLength % kAESBlockSize != 0)
        return Status::DecodeError;
    if (!encrypt && pkcs7Padding && inLength == 0)
        return Status::DecodeError;
    // Examples: padded encryption of 16 bytes needs 32, a whole padding block, and of 15 bytes
    // needs 16. Decryption asks for inLength even though stripping the padding writes less.
    const std::size_t needed =
        encrypt && pkcs7Padding ? (inLength / kAESBlockSize + 1) * kAESBlockSize : inLength;
    if (outCapacity < needed)
        return Status::BufferTooSmall;

    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), pkcs7Padding ? 1 : 0) != 1)
        return Status::Failure;
    auto* target = static_cast<unsigned char*>(out);
    int first = 0;
    if (inLength > 0 &&
        EVP_CipherUpdate(context.get(), target, &first, static_cast<const unsigned char*>(in),
                         static_cast<int>(inLength)) != 1)
        return Status::Failure;
    int last = 0;
    // Final writes the padding block when encrypting; when decrypting it checks and strips the
    // padding, and with padding off it writes nothing.
    if (EVP_CipherFinal_ex(context.get(), target + first, &last) != 1)
        return encrypt ? Status::Failure : Status::DecodeError;  // decryption: a bad padding
    // `written` is set only here, after both steps have succeeded.
    if (written)
        *written = static_cast<std::size_t>(first) + static_cast<std::size_t>(last);
    return Status::Success;
}

}  // namespace detail

Status aes256Cbc(Operation operation, const std::uint8_t* key, std::size_t keyLength,
                 const void* in, std::size_t inLength, void* out, std::size_t outCapacity,
                 std::size_t* written) {
    // Only the key length is checked here; the other checks and the fault seam are in
    // aes256CbcRaw.
    if (keyLength != kAES256KeySize)
        return Status::ParamError;
    static constexpr std::uint8_t kZeroIV[kAESBlockSize] = {};
    return detail::aes256CbcRaw(operation, key, kZeroIV, true, in, inLength, out, outCapacity,
                                written);
}

bool randomBytes(void* out, std::size_t count) {
    // RAND_bytes takes an int count, so larger requests are refused rather than truncated.
    if (count > static_cast<std::size_t>(INT_MAX))
        return false;
    return count == 0 || RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(count)) == 1;
}

CipherFault::CipherFault(Operation operation, Status status, int passing)
    : operation_(operation), status_(status), passing_(passing) {
    std::lock_guard lock(faultMutex());
    // previous_ lets the destructor restore the outer fault, which is what lets faults nest.
    previous_ = currentFault();
    currentFault() = this;
}

CipherFault::~CipherFault() {
    std::lock_guard lock(faultMutex());
    currentFault() = previous_;
}

}  // namespace crypto
