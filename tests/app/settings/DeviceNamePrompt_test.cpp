// The device-name prompts' rule: what counts as a name.
#include "app/settings/DeviceNamePrompt.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

TEST(DeviceName, OnlyAVisibleCharacterMakesAName) {
    struct Case {
        std::string text;
        bool visible;
    } cases[] = {
        {"", false},
        {"   ", false},
        {"\t\n", false},
        {"\u00a0\u2003\u3000", false},        // no-break, em and ideographic spaces
        {"\u200b\u200d\u2060\ufeff", false},  // zero-width and other format characters
        {"\xff\xfe", false},                  // no UTF-8 at all
        {"a", true},
        {"  Ward 3  ", true},
        {"\u00e9", true},
        {"\u75c5\u68df", true},
        {"-", true},
        {"\u200b.", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasVisibleCharacter(c.text), c.visible) << c.text;
}

}  // namespace
}  // namespace app
