/*
 * Checks the string helpers: base64 encoding and decoding against fixed vectors and bad input,
 * lower-case hex, UTC ISO 8601 timestamps, trimming of trailing characters, and AeSetString's
 * copying into a field, including a forced allocation failure.
 */
#include "agent/util/AeString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AeBase64, RoundTripsTheVectorsOfRFC4648) {
    struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        // out must hold the encoded text and its NUL, because EXPECT_STREQ reads it as a C string.
        char out[32];
        int32_t n = AeBase64Encode(reinterpret_cast<const unsigned char*>(c.plain),
                                   static_cast<int32_t>(strlen(c.plain)), out);
        EXPECT_STREQ(out, c.encoded);
        EXPECT_EQ(n, static_cast<int32_t>(strlen(c.encoded)));
        unsigned char back[32];
        n = AeBase64Decode(c.encoded, static_cast<int32_t>(strlen(c.encoded)), back);
        ASSERT_EQ(n, static_cast<int32_t>(strlen(c.plain))) << c.encoded;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<size_t>(n)), c.plain);
    }
    // A 256-byte input covers every byte value. 256 bytes make 85 full groups plus one leftover
    // byte, so the output is 86 groups of four characters, 344 in all.
    unsigned char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(255 - i);
    char text[400];
    ASSERT_EQ(AeBase64Encode(all, 256, text), 344);
    unsigned char back[258];
    ASSERT_EQ(AeBase64Decode(text, 344, back), 256);
    EXPECT_EQ(memcmp(all, back, 256), 0);
}

TEST(AeBase64, RejectsTextOutsideTheAlphabetAndStaysInItsBounds) {
    struct {
        const char* text;
        int32_t length;
        int32_t result;
    } cases[] = {
        {"Zm9v\xff", 5, -1},  // a byte above 127 must not index outside the table
        {"Zm 9v", 5, -1},     {"Zm=9v", 5, -1},  // "=" only as padding at the end
        {"Zm9v===", 7, -1},                      // at most two padding characters
        {"Zm9vYmFy", 4, 3},                      // only the given length is read
        {"Zm9v\0YmFy", 9, 3},                    // and never past a NUL
        {"Zg", 2, 1},                            // padding may be left out
        {"Z", 1, 0},                             // leftover bits are dropped
    };
    for (const auto& c : cases) {
        unsigned char out[16];
        // A result is the number of bytes decoded, with -1 meaning refused, and out has room for
        // every case's output.
        EXPECT_EQ(AeBase64Decode(c.text, c.length, out), c.result) << c.text;
    }
}

TEST(AeString, HexIsLowerCaseHighNibbleFirst) {
    const unsigned char bytes[] = {0x00, 0xaf, 0x10, 0xff};
    char out[16];
    // Only the first length bytes are written, two digits each, followed by a NUL: 2 bytes give
    // "00af".
    AeBinToHex(bytes, 2, out);
    EXPECT_STREQ(out, "00af");
    AeBinToHex(bytes, 4, out);
    EXPECT_STREQ(out, "00af10ff");
}

// Microseconds are cut, not rounded, to milliseconds, so 999999 gives .999 and 89000 gives .089.
// With a size of 11 the text stops after the date, which is 10 characters plus the NUL.
TEST(AeString, ISO8601TimeIsUTCWithTruncatedMilliseconds) {
    struct {
        AeTime time;
        int32_t size;
        const char* text;
    } cases[] = {
        {{0, 999999}, 64, "1970-01-01T00:00:00.999Z"},
        {{1330837567, 89000}, 64, "2012-03-04T05:06:07.089Z"},
        {{951782400, 0}, 64, "2000-02-29T00:00:00.000Z"},
        {{2147483648, 1000}, 64, "2038-01-19T03:14:08.001Z"},  // past the 32-bit end
        {{0, 0}, 11, "1970-01-01"},
    };
    for (const auto& c : cases) {
        char out[64];
        AeGetISO8601Time(&c.time, out, c.size);
        EXPECT_STREQ(out, c.text);
    }
}

TEST(AeString, TrimAndOwnedCopies) {
    char a[] = "1.500000";
    // AeTrimRight removes only a trailing run of the one character given. So "2.000000" needs a
    // second call to remove the dot, and a string made only of that character becomes empty.
    AeTrimRight(a, '0');
    EXPECT_STREQ(a, "1.5");
    char b[] = "2.000000";
    AeTrimRight(b, '0');
    AeTrimRight(b, '.');
    EXPECT_STREQ(b, "2");
    char c[] = "000";
    AeTrimRight(c, '0');
    EXPECT_STREQ(c, "");

    char* field = nullptr;
    // AeSetString replaces the string the field points to. A length of -1 copies up to the NUL, a
    // given length copies that many bytes and adds a NUL, and nullptr clears the field.
    AeSetString(&field, "hello", -1);
    EXPECT_STREQ(field, "hello");
    AeSetString(&field, "world", 3);
    EXPECT_STREQ(field, "wor");
    AeSetString(&field, nullptr, 0);
    EXPECT_EQ(field, nullptr);
    AeSetString(&field, "x", -1);
    AeSetAllocFailure(1, 0);
    AeSetString(&field, "y", -1);
    EXPECT_EQ(field, nullptr);  // no memory leaves NULL
}

}  // namespace
