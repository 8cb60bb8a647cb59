// AES-256-CBC on OpenSSL: the standard vectors at the raw layer, the padded zero-IV call that
// the transport encryption uses, its errors, and the seam that makes it fail.
#include "platform/crypto/aes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes two characters per byte, so an odd last character is dropped.
Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The output buffer gets one spare block. It is trimmed to the count written on success and
// emptied on any other status, so a failing call compares as empty.
Bytes raw(Operation op, const Bytes& key, const Bytes& iv, bool padding, const Bytes& in,
          Status expected = Status::Success) {
    Bytes out(in.size() + kAESBlockSize);
    std::size_t written = 0;
    EXPECT_EQ(detail::aes256CbcRaw(op, key.data(), iv.data(), padding, in.data(), in.size(),
                                   out.data(), out.size(), &written),
              expected);
    out.resize(expected == Status::Success ? written : 0);
    return out;
}

TEST(AES256Vectors, StandardVectorsAtTheRawLayer) {
    struct Case {
        const char* name;
        std::string key, iv, plain, cipher;
    } cases[] = {
        // FIPS-197 Appendix C.3: one block, so CBC with a zero IV is the bare cipher.
        {"FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00000000000000000000000000000000", "00112233445566778899aabbccddeeff",
         "8ea2b7ca516745bfeafc49904b496089"},
        // SP 800-38A F.2.5: CBC chaining over two blocks.
        {"SP 800-38A F.2.5", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "000102030405060708090a0b0c0d0e0f",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without padding the ciphertext is exactly as long as the plaintext, which holds whole
        // blocks.
        EXPECT_EQ(raw(Operation::Encrypt, hex(c.key), hex(c.iv), false, hex(c.plain)),
                  hex(c.cipher));
        EXPECT_EQ(raw(Operation::Decrypt, hex(c.key), hex(c.iv), false, hex(c.cipher)),
                  hex(c.plain));
    }
}

TEST(AES256Padded, CiphertextIsWholeBlocksAndRoundTrips) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // Lengths on both sides of a block boundary, plus empty input and a long odd length.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 3217u}) {
        SCOPED_TRACE(n);
        Bytes plain(n);
        for (std::size_t i = 0; i < n; ++i)
            plain[i] = static_cast<std::uint8_t>(i * 7);
        Bytes sealed(n + kAESBlockSize);
        std::size_t written = 0;
        ASSERT_EQ(aes256Cbc(Operation::Encrypt, key.data(), key.size(), plain.data(), n,
                            sealed.data(), sealed.size(), &written),
                  Status::Success);
        // Padding always adds 1 to 16 bytes: 0 gives 16, 15 gives 16, 16 gives 32 and 17 gives 32.
        EXPECT_EQ(written, (n / 16 + 1) * 16);
        sealed.resize(written);
        Bytes back(sealed.size() + kAESBlockSize);
        ASSERT_EQ(aes256Cbc(Operation::Decrypt, key.data(), key.size(), sealed.data(),
                            sealed.size(), back.data(), back.size(), &written),
                  Status::Success);
        back.resize(written);
        EXPECT_EQ(back, plain);
    }
}

TEST(AES256Padded, ErrorsAreReportedAndLeaveTheCountAlone) {
    // written starts at a value no call would produce, so any change shows that a failing call
    // touched it.
    const Bytes key(32, 0x41);
    const Bytes block(16, 0);
    Bytes out(64);
    struct Case {
        const char* name;
        Operation op;
        std::size_t keyLength, inLength, outCapacity;
        Status expected;
    } cases[] = {
        {"a 31-byte key", Operation::Encrypt, 31, 16, 64, Status::ParamError},
        {"no room for the padding block", Operation::Encrypt, 32, 16, 16, Status::BufferTooSmall},
        {"a part of a block", Operation::Decrypt, 32, 15, 64, Status::DecodeError},
        {"no block at all", Operation::Decrypt, 32, 0, 64, Status::DecodeError},
        // Zero bytes decrypted under this key do not end in a valid PKCS#7 padding.
        {"a padding that does not check out", Operation::Decrypt, 32, 16, 64, Status::DecodeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t written = 12345;
        EXPECT_EQ(aes256Cbc(c.op, key.data(), c.keyLength, block.data(), c.inLength, out.data(),
                            c.outCapacity, &written),
                  c.expected);
        EXPECT_EQ(written, 12345u);
    }
}

TEST(AES256Padded, AFaultFailsItsOperationAfterThePassingCallsAndNests) {
    const Bytes key(32, 1);
    Bytes out(64);
    std::size_t written = 0;
    auto encrypt = [&] {
        return aes256Cbc(Operation::Encrypt, key.data(), 32, "x", 1, out.data(), out.size(),
                         &written);
    };
    {
        // The first encryption passes and every later one fails while the fault lives.
        CipherFault fault(Operation::Encrypt, Status::Failure, 1);
        EXPECT_EQ(encrypt(), Status::Success);
        EXPECT_EQ(encrypt(), Status::Failure);
        {
            CipherFault decryptOnly(Operation::Decrypt, Status::DecodeError);
            EXPECT_EQ(encrypt(), Status::Success);  // the newest fault is for decryption
        }
        // Once the inner fault ends, the outer one answers again.
        EXPECT_EQ(encrypt(), Status::Failure);
    }
    // Ending the last fault restores normal encryption.
    EXPECT_EQ(encrypt(), Status::Success);
}

TEST(RandomBytes, FillsTheBuffer) {
    Bytes a(32), b(32);
    ASSERT_TRUE(randomBytes(a.data(), a.size()));
    ASSERT_TRUE(randomBytes(b.data(), b.size()));
    // Two 32-byte draws that came out equal would mean the buffer was not really filled.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace crypto
