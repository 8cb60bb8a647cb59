// Base64's decoder: its two ways of reading the bytes outside the alphabet, each text read both
// ways, and its bound on what it writes. (The transport's tests hold RFC 4648's vectors.)
#include "platform/base/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace base {
namespace {

std::optional<std::string> decoded(const std::string& text, Base64Input input) {
    const auto bytes = base64Decode(text, input);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, TheStrictReadingRefusesWhatTheSkippingOneStepsOver) {
    const std::optional<std::string> refused;
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> skipping, strict;
    } cases[] = {
        {"white space anywhere", " Zm 9v\tYm\r\nFy\n", "foobar", "foobar"},
        {"no padding", "Zm9vYg", "foob", "foob"},
        {"a lone final symbol", "Zm9vY", "foo", "foo"},
        {"padding split by white space", "Zm9vYg= =\n", "foob", "foob"},
        {"padding in the middle", "Zm=9v", "foo", refused},
        {"three padding characters", "Zm9vYg===", "foob", refused},
        {"a byte outside the alphabet", "Zm9v@YmFy", "foobar", refused},
        {"a form feed", "Zm9v\fYmFy", "foobar", refused},
        {"a high byte",
         "Zm\xc3\xa9"
         "9v",
         "foo", refused},
        {"only padding", "==", "", ""},
        {"nothing", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decoded(c.text, Base64Input::SkipOthers), c.skipping) << c.name;
        EXPECT_EQ(decoded(c.text, Base64Input::Strict), c.strict) << c.name;
    }
}

TEST(Base64, TheDecoderWritesNoMoreThanItsCapacity) {
    // A text of n characters, whatever it holds, needs at most 3 x ceil(n / 4) bytes.
    for (const std::string text : {"Zm9vY", "Zm9vYm", "Zm9vYmF", "Zm9vYmFy", "Z", "ZZZZZZZZZ"}) {
        std::vector<std::uint8_t> bytes(base64DecodedCapacity(text.size()) + 1, 0xee);
        const auto n = base64Decode(text, Base64Input::SkipOthers, bytes.data());
        ASSERT_TRUE(n) << text;
        EXPECT_LE(*n, base64DecodedCapacity(text.size())) << text;
        EXPECT_EQ(bytes.back(), 0xee) << text;
    }
}

}  // namespace
}  // namespace base
