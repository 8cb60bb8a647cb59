#include "platform/base/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/log.h"
#include "tests/platform/base/temp_dir.h"

namespace {

using base::Settings;

struct ParseCase {
    const char* name;
    const char* text;
    std::map<std::string, std::string> values;
    std::vector<int> badLines;
};

const ParseCase kParseCases[] = {
    {"empty", "", {}, {}},
    {"comments and blank lines", "# a comment\n\n   # indented\n\t\n", {}, {}},
    {"trimmed key and value",
     "  reporting.server \t=  https://127.0.0.1:8443 \r\n",
     {{"reporting.server", "https://127.0.0.1:8443"}},
     {}},
    {"value keeps = and #", "key=a=b # not a comment", {{"key", "a=b # not a comment"}}, {}},
    {"empty value is a value", "key =", {{"key", ""}}, {}},
    {"later line wins", "k = 1\nk = 2\n", {{"k", "2"}}, {}},
    {"no final newline", "a=1\nb=2", {{"a", "1"}, {"b", "2"}}, {}},
    {"unreadable lines are skipped by number",
     "a=1\njust words\n= no key\nbad key = 3\nb/c = 4\nd=5\n",
     {{"a", "1"}, {"d", "5"}},
     {2, 3, 4, 5}},
};

TEST(SettingsTest, ParsesTheFileFormat) {
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> values;
        EXPECT_EQ(Settings::parse(c.text, values), c.badLines);
        EXPECT_EQ(values, c.values);
    }
    // A NUL byte spoils its line.
    std::map<std::string, std::string> values;
    EXPECT_EQ(Settings::parse(std::string_view("a=x\0y\nb=2", 9), values), std::vector<int>{1});
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"b", "2"}}));
}

TEST(SettingsTest, FileCommandLineAndMissingKeys) {
    testing_support::TempDir dir;
    const auto file = dir / "tavrix.conf";
    std::ofstream(file) << "reporting.server = https://127.0.0.1:1\n"
                           "secret.key = 0123456789abcdef-not-for-the-log\n"
                           "this line is broken: 0123456789abcdef-not-for-the-log\n";
    base::LogCapture log;
    Settings settings(file);
    EXPECT_EQ(settings.value(base::settings::kReportingServer), "https://127.0.0.1:1");
    EXPECT_EQ(settings.value(base::settings::kReportingCAFile), std::nullopt);
    // The broken line is reported by its number, never by its text.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(":3:"), std::string::npos);
    EXPECT_FALSE(log.contains("not-for-the-log"));

    // The command line overrides the file.
    EXPECT_TRUE(settings.setFromArgument("reporting.server=https://127.0.0.1:2/a=b"));
    EXPECT_EQ(settings.value("reporting.server"), "https://127.0.0.1:2/a=b");
    EXPECT_FALSE(settings.setFromArgument("no-equals-sign"));
    EXPECT_FALSE(settings.setFromArgument("bad key=1"));
    EXPECT_FALSE(settings.set("k", "two\nlines"));
    EXPECT_EQ(settings.value("k"), std::nullopt);

    // A missing file is no settings and no message.
    log.clear();
    Settings none(dir / "missing.conf");
    EXPECT_EQ(none.value("reporting.server"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
