// AES-256 on OpenSSL's EVP interface: the platform's one-call cipher (encrypt or decrypt a
// whole buffer with AES-256 in CBC mode, PKCS#7 padding and an all-zero initialisation vector),
// the system's cryptographic random source, and a seam that makes cipher calls fail for tests.
// Stateless and safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace crypto {

inline constexpr std::size_t kAES256KeySize = 32;
inline constexpr std::size_t kAESBlockSize = 16;

enum class Operation { Encrypt, Decrypt };

enum class Status {
    Success,
    ParamError,      // a null pointer with a non-zero length, or a key of another length
    BufferTooSmall,  // `outCapacity` cannot hold the result
    DecodeError,     // decryption: not whole blocks, or a padding that does not check out
    Failure,         // the cipher library failed
};

// Encrypts or decrypts `inLength` bytes with AES-256-CBC, PKCS#7 padding and a zero
// initialisation vector, writing at most `outCapacity` bytes to `out` and the count through
// `written`. Encryption writes 16 x (floor(inLength / 16) + 1) bytes, so `inLength + 16`
// always suffices. Nothing is written through `written` unless the call succeeds.
Status aes256Cbc(Operation operation, const std::uint8_t* key, std::size_t keyLength,
                 const void* in, std::size_t inLength, void* out, std::size_t outCapacity,
                 std::size_t* written);

namespace detail {
// The same with an initialisation vector of 16 bytes and padding on or off (without padding
// the input must be whole blocks); what the call above is built on, open to tests of the
// standard vectors.
Status aes256CbcRaw(Operation operation, const std::uint8_t* key, const std::uint8_t* iv,
                    bool pkcs7Padding, const void* in, std::size_t inLength, void* out,
                    std::size_t outCapacity, std::size_t* written);
}  // namespace detail

// Fills `count` bytes from the system's cryptographic random source; false when it cannot.
bool randomBytes(void* out, std::size_t count);

// For tests: while one exists, cipher calls of its operation fail with its status once
// `passing` such calls have succeeded (0: at once). They nest; the newest decides.
class CipherFault {
  public:
    CipherFault(Operation operation, Status status, int passing = 0);
    ~CipherFault();
    CipherFault(const CipherFault&) = delete;
    CipherFault& operator=(const CipherFault&) = delete;

  private:
    friend Status detail::aes256CbcRaw(Operation, const std::uint8_t*, const std::uint8_t*, bool,
                                       const void*, std::size_t, void*, std::size_t, std::size_t*);
    Operation operation_;
    Status status_;
    int passing_;
    CipherFault* previous_;
};

}  // namespace crypto
