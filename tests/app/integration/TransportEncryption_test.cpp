// The transport encryption: Base64 (RFC 4648's vectors and the decoder's skipping), the key
// text cut to 32 characters and used as ASCII codes, the round trip, parameters:, and the key
// setting with its refusals and the key made on first use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/integration/AES256.h"
#include "app/integration/Base64.h"
#include "app/integration/TransportKey.h"
#include "app/integration/TransportUtility.h"
#include "platform/base/log.h"
#include "platform/crypto/aes.h"
#include "tests/support/process.h"

namespace app {
namespace {

// Test vectors, not secrets.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

std::string encode(const std::string& bytes) {
    std::size_t length = 99;
    char* text = Base64EncodeBytes(bytes.data(), bytes.size(), &length);
    std::string result(text, length);
    EXPECT_EQ(std::strlen(text), length);
    std::free(text);
    return result;
}

// The decoded bytes; checks that the buffer is never null, also when it is empty.
std::string decode(const std::string& text) {
    std::size_t length = 99;
    void* bytes = Base64DecodeBytes(text.data(), static_cast<ssize_t>(text.size()), &length);
    EXPECT_NE(bytes, nullptr) << text;
    std::string result(static_cast<const char*>(bytes), length);
    std::free(bytes);
    return result;
}

// The vectors cover inputs of zero to six bytes, so the output ends with two, one or no '=' signs.
// Each vector is checked in both directions.
TEST(Base64, Rfc4648VectorsBothWays) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Each pair is checked both ways: encoding the bytes must give the text, and decoding the text
    // must give the bytes back.
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(encode(bytes), text);
        EXPECT_EQ(decode(text), bytes);
    }
    // Checks the two symbols beyond letters and digits. 0xfb 0xff 0xbf is 11111011 11111111
    // 10111111, which splits into the 6-bit groups 62, 63, 62, 63, and those encode as "+/+/".
    EXPECT_EQ(encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}

// Every byte outside the alphabet is dropped before grouping, '=' included. So "Zm=9v" decodes as
// "Zm9v". "Zm9vYg" is 36 bits, which gives 4 whole bytes. A lone final "Y" holds only 6 bits and
// gives no byte.
TEST(Base64, DecoderSkipsEveryByteOutsideTheAlphabet) {
    struct Case {
        const char* name;
        std::string text, bytes;
    } cases[] = {
        {"line breaks", "Zm9v\nYmFy\r\n", "foobar"},
        {"spaces and tabs", " Zm 9v\tYm E= ", "fooba"},
        {"no padding", "Zm9vYg", "foob"},
        {"padding in the middle", "Zm=9v", "foo"},
        {"a lone final symbol", "Zm9vY", "foo"},
        {"skipped bytes after the last group", "Zm9v====\n\n", "foo"},
        {"high bytes",
         "Zm\xc3\xa9"
         "9v",
         "foo"},
        {"no alphabet character at all", "=== \n\t", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.text), c.bytes) << c.name;

    // A length of -1 makes the decoder read the input up to its NUL terminator.
    std::size_t length = 0;
    void* bytes = Base64DecodeBytes("Zm9vYmFy", -1, &length);  // NUL-terminated
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), length), "foobar");
    std::free(bytes);
    // dataFromBase64String gives nothing for non-ASCII input. Base64DecodeBytes instead skips
    // those high bytes, as the "high bytes" case above shows.
    EXPECT_TRUE(dataFromBase64String("Zm9v\xc3\xa9").empty());  // not ASCII
}

// The expected text is the one sealed block of an empty input, which is padding only, encrypted
// under the ASCII codes of kKey's first 32 characters.
TEST(TransportUtility, TheKeyIsTheAsciiOfTheFirst32Characters) {
    EXPECT_EQ(TransportUtility::encryptString("", kKey), "kZQRl1C4DV4DITnXEu/Nog==");
    // Reading the key text as hexadecimal would give another text.
    std::uint8_t hexKey[32];
    // These are the 32 bytes 0x00 to 0x1f that a hexadecimal reading of kKey would give.
    // Encrypting an empty input with them gives a different block.
    for (int i = 0; i < 32; ++i)
        hexKey[i] = static_cast<std::uint8_t>(i);
    std::uint8_t out[16];
    std::size_t written = 0;
    ASSERT_EQ(
        crypto::aes256Cbc(crypto::Operation::Encrypt, hexKey, 32, nullptr, 0, out, 16, &written),
        crypto::Status::Success);
    EXPECT_EQ(base64EncodedString(Bytes(out, out + written)), "nzt1BJJvi9NuMRjpA6TNSg==");

    // Only the first 32 characters count, so the full key and its 32-character cut seal alike.
    EXPECT_EQ(TransportUtility::encryptString("level", kKey),
              TransportUtility::encryptString("level", kKey.substr(0, 32)));
    // Character 40 lies past the cut, so changing it still decrypts.
    std::string otherTail = kKey;
    otherTail[40] = 'f';
    EXPECT_EQ(
        TransportUtility::decryptString(*TransportUtility::encryptString("x=1", kKey), otherTail),
        "x=1");
    // The cut counts characters, not bytes. "é" is two bytes but one character, so the result is é
    // plus 31 'a', 33 bytes in all.
    EXPECT_EQ(TransportUtility::cutKey("\xc3\xa9" + std::string(40, 'a')),
              "\xc3\xa9" + std::string(31, 'a'));
}

// PKCS#7 always adds 1 to 16 bytes, so the sealed size is (n/16+1)*16. For example, 3217 bytes pad
// to 3232, and 3232 bytes Base64-encode to 1078 groups of 4, which is 4312 characters. A full
// 16-byte text gains a whole block: 32 bytes become 44 characters.
TEST(TransportUtility, LengthsAndRoundTrips) {
    std::string lut;  // as long as the LUT text of an identity LUT
    while (lut.size() < 3217)
        lut += "0=0.000000&";
    lut.resize(3217);
    struct Case {
        std::string text;
        std::size_t base64Length;
    } cases[] = {
        {"", 24}, {"a", 24}, {std::string(16, 'b'), 44}, {lut, 4312}, {"gr\xc3\xbc\xc3\x9f", 24}};
    for (const Case& c : cases) {
        const auto sealed = TransportUtility::encryptString(c.text, kKey);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->size(), c.base64Length);
        EXPECT_EQ(dataFromBase64String(*sealed).size(), (c.text.size() / 16 + 1) * 16);
        EXPECT_EQ(TransportUtility::decryptString(*sealed, kKey), c.text);
    }
}

TEST(TransportUtility, WhatDoesNotDecryptGivesNothing) {
    const std::string sealed = *TransportUtility::encryptString("0=0.000000", kKey);
    std::string damaged = sealed;
    // Swaps one character of the sealed text for a different letter whichever it was, so the bytes
    // really change.
    damaged[5] = damaged[5] == 'A' ? 'B' : 'A';
    const std::string wrongKey(64, 'e');
    struct Case {
        const char* name;
        std::string text, key;
    } cases[] = {
        {"a wrong key", sealed, wrongKey},
        {"a damaged text", damaged, kKey},
        {"not whole blocks", sealed.substr(0, 12), kKey},
        {"no bytes", "", kKey},
    };
    // Nine bytes from 12 Base64 characters are not a whole 16-byte block. An empty text has no
    // block at all. Every case here must give nullopt.
    for (const Case& c : cases)
        EXPECT_EQ(TransportUtility::decryptString(c.text, c.key), std::nullopt) << c.name;
    // Bytes that decrypt but are not UTF-8.
    const auto notText = AES256EncryptWithKey(Bytes{0xff, 0xfe}, kKey);
    ASSERT_TRUE(notText);
    EXPECT_EQ(TransportUtility::decryptString(base64EncodedString(*notText), kKey), std::nullopt);
}

TEST(TransportUtility, ParametersKeepPiecesOfExactlyTwoParts) {
    using Map = std::map<std::string, std::string>;
    // Pieces split on '&' and then '='. "b" has one part and "c=2=3" has three, so both are
    // dropped. The later "a=4" replaces "a=1".
    EXPECT_EQ(TransportUtility::parameters("a=1&b&c=2=3&a=4"), (Map{{"a", "4"}}));
    // Values stay percent-encoded, and an empty name or empty value still counts as one of the two
    // parts.
    EXPECT_EQ(TransportUtility::parameters("x=%20&=e&f="),
              (Map{{"x", "%20"}, {"", "e"}, {"f", ""}}));
    EXPECT_EQ(TransportUtility::parameters(std::nullopt), Map{});
}

TEST(Utf8, WellFormedOnly) {
    EXPECT_TRUE(isValidUTF8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
    // The bad inputs are: a lone continuation byte, overlong forms, a UTF-16 surrogate, a code
    // point above U+10FFFF, and sequences cut short.
    for (const char* bad : {"\x80", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xc3", "\xe2\x82"})
        EXPECT_FALSE(isValidUTF8(bad)) << bad;
}

// Each test gets its own temporary directory. The default key file is never created beforehand,
// settings_ holds no key setting, and log_ captures what TransportKey logs.
class TransportKeySetting : public ::testing::Test {
  protected:
    std::string defaultFile() const { return dir_.file("config/transport.key"); }
    support::TempDir dir_{"transport-key"};
    base::Settings settings_;
    base::LogCapture log_;
};

TEST_F(TransportKeySetting, AValueOrAnOwnerOnlyFileIsUsedAndAnythingElseRefused) {
    const std::string good = std::string(kKey);
    const std::string ownFile = dir_.write("own.key", good + "\n", 0600);
    const std::string openFile = dir_.write("open.key", good + "\n", 0644);
    const std::string groupFile = dir_.write("group.key", good + "\n");
    // The file is written with the default mode and then made group-writable, which counts as open
    // to other users even though the group cannot read it.
    ASSERT_EQ(::chmod(groupFile.c_str(), 0620), 0);
    const std::string badFile = dir_.write("bad.key", "not a key\n", 0600);
    const std::string longFile = dir_.write("long.key", std::string(5000, 'a'), 0600);
    struct Case {
        const char* name;
        const char* key;
        std::string value;
        bool used;
        // What the refusal says, in the log and for the user: the reason and what to do.
        std::string refusal;
    } cases[] = {
        {"the value", "transport.key", good, true, ""},
        {"the value with blanks around it", "transport.key", " " + good + "\t", true, ""},
        {"upper-case digits", "transport.key",
         "000102030405060708090A0B0C0D0E0F101112131415161718191a1b1c1d1e1f", false,
         "The setting transport.key is not 64 lower-case hexadecimal digits: set it in "
         "tavrix.conf to the key text the calling applications share."},
        {"63 digits", "transport.key", good.substr(1), false,
         "The setting transport.key is not 64 lower-case hexadecimal digits: set it in "
         "tavrix.conf to the key text the calling applications share."},
        {"an empty value", "transport.key", "", false,
         "The setting transport.key is not 64 lower-case hexadecimal digits: set it in "
         "tavrix.conf to the key text the calling applications share."},
        {"an owner-only file", "transport.keyFile", ownFile, true, ""},
        {"a file others may read", "transport.keyFile", openFile, false,
         "The transport key file (transport.keyFile) is open to other users: make it readable by "
         "you alone with "
         "chmod 600 " +
             openFile + "."},
        {"a file the group may write", "transport.keyFile", groupFile, false,
         "The transport key file (transport.keyFile) is open to other users: make it readable by "
         "you alone with "
         "chmod 600 " +
             groupFile + "."},
        {"a file without a key", "transport.keyFile", badFile, false,
         "The transport key file " + badFile +
             " (transport.keyFile) holds no key (its text is not 64 lower-case hexadecimal "
             "digits): set transport.keyFile to a file that holds the key text the calling "
             "applications share."},
        {"a file far too long for a key", "transport.keyFile", longFile, false,
         "The transport key file " + longFile +
             " (transport.keyFile) is not a key file (it is longer than 4096 bytes): set "
             "transport.keyFile to a file that holds the key text the calling applications "
             "share."},
        {"a folder", "transport.keyFile", dir_.path(), false,
         "The transport key file " + dir_.path() +
             " (transport.keyFile) is not a regular file: set transport.keyFile to a file that "
             "holds the key text the calling applications share."},
        {"a missing file", "transport.keyFile", dir_.file("none.key"), false,
         "The transport key file " + dir_.file("none.key") +
             " (transport.keyFile) does not exist: set transport.keyFile to a file that holds "
             "the key text the calling applications share."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Settings per case, so only this case's single setting is seen.
        base::Settings settings;
        ASSERT_TRUE(settings.set(c.key, c.value));
        // Clearing the log before the load makes the check below see only this case's refusal.
        log_.clear();
        const auto loaded = TransportKey::load(settings, defaultFile());
        EXPECT_EQ(loaded.key.has_value(), c.used);
        if (c.used) {
            EXPECT_EQ(*loaded.key, good);
        }
        EXPECT_EQ(loaded.refusal, c.refusal);
        if (!c.refusal.empty()) {
            EXPECT_TRUE(log_.contains(c.refusal));
        }
        // "0102030405060708" is a substring of kKey. No log line may contain it, whether the key
        // was used or refused.
        for (const auto& line : log_.lines())
            EXPECT_EQ(line.find("0102030405060708"), std::string::npos) << line;
        // A configured value or key file never leads to the default file being written.
        EXPECT_FALSE(std::filesystem::exists(defaultFile()));  // a set key makes no file
    }
}

// The owner check, apart from the mode: a key file no one else may read is refused all the
// same when it is another user's (who could change the key under this user's feet).
TEST_F(TransportKeySetting, AKeyFileOfAnotherUserIsRefusedWhateverItsMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    constexpr uid_t kNobody = 65534;
    const std::string theirs = dir_.write("theirs.key", kKey + "\n", 0600);
    ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
    base::Settings settings;
    ASSERT_TRUE(settings.set("transport.keyFile", theirs));
    const auto loaded = TransportKey::load(settings, defaultFile());
    EXPECT_EQ(loaded.key, std::nullopt);
    EXPECT_EQ(loaded.refusal,
              "The transport key file " + theirs +
                  " (transport.keyFile) belongs to another user: the key must be in a file of "
                  "your own, readable by you alone (chmod 600).");
    EXPECT_TRUE(log_.contains("belongs to another user"));

    // The default file too: refused, and left as it is (never replaced by a new key).
    std::filesystem::create_directories(std::filesystem::path(defaultFile()).parent_path());
    // Moves the other user's 0600 file onto the default path, then loads with no setting so that
    // the default file is the one read.
    ASSERT_EQ(::rename(theirs.c_str(), defaultFile().c_str()), 0);
    EXPECT_EQ(TransportKey::load(settings_, defaultFile()).key, std::nullopt);
    // The refused default file still holds the other user's key, unchanged.
    EXPECT_EQ(support::readFile(defaultFile()), kKey + "\n");
}

TEST_F(TransportKeySetting, WithoutASettingARandomKeyIsMadeOnceOwnerOnly) {
    // With no setting and no default file, load makes a key and writes it to the default path.
    const auto made = TransportKey::load(settings_, defaultFile()).key;
    ASSERT_TRUE(made);
    EXPECT_TRUE(TransportKey::isValidKeyText(*made));
    struct stat info {};
    ASSERT_EQ(::stat(defaultFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The log names the file's path but never the key itself.
    EXPECT_TRUE(log_.contains(defaultFile()));
    for (const auto& line : log_.lines())
        EXPECT_EQ(line.find(*made), std::string::npos) << line;
    // The second load reads the file just written instead of making a new key.
    EXPECT_EQ(TransportKey::load(settings_, defaultFile()).key, made);  // the same key next time

    ::chmod(defaultFile().c_str(), 0640);
    const auto refused = TransportKey::load(settings_, defaultFile());
    EXPECT_EQ(refused.key, std::nullopt);
    // For the default file the refusal names no setting, unlike the transport.keyFile refusals
    // above.
    EXPECT_EQ(refused.refusal,
              "The transport key file is open to other users: make it readable by you alone with "
              "chmod 600 " +
                  defaultFile() + ".");
    EXPECT_TRUE(log_.contains("chmod 600"));
    EXPECT_EQ(support::readFile(defaultFile()), *made + "\n");  // refused, never replaced
}

}  // namespace
}  // namespace app
