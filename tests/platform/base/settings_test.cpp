#include "platform/base/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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
                           "partner.accessCode = 0123456789abcdef-not-for-the-log\n"
                           "this line is broken: 0123456789abcdef-not-for-the-log\n";
    base::LogCapture log;
    Settings settings(file);
    EXPECT_EQ(settings.value(base::settings::kReportingServer), "https://127.0.0.1:1");
    EXPECT_EQ(settings.value(base::settings::kReportingCAFile), std::nullopt);
    EXPECT_EQ(settings.value(base::settings::kPartnerAccessCode),
              "0123456789abcdef-not-for-the-log");
    // The broken line is reported by its number, never by its text.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(":3:"), std::string::npos);
    EXPECT_FALSE(log.contains("not-for-the-log"));

    // The command line overrides the file.
    EXPECT_TRUE(settings.setFromArgument("reporting.server=https://127.0.0.1:2/a=b"));
    EXPECT_EQ(settings.value("reporting.server"), "https://127.0.0.1:2/a=b");
    EXPECT_FALSE(settings.setFromArgument("no-equals-sign"));
    EXPECT_FALSE(settings.setFromArgument("bad key=1"));
    EXPECT_FALSE(settings.set(base::settings::kProductWebPage, "two\nlines"));
    EXPECT_EQ(settings.value(base::settings::kProductWebPage), std::nullopt);

    // A missing file is no settings and no message.
    log.clear();
    Settings none(dir / "missing.conf");
    EXPECT_EQ(none.value("reporting.server"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

// A key the program does not read, from a newer version or mistyped, is named in the log (never
// its value) and skipped; the rest of the file is used. The command line refuses such a key.
TEST(SettingsTest, AKeyTheProgramDoesNotReadIsNamedAndSkipped) {
    testing_support::TempDir dir;
    const auto file = dir / "tavrix.conf";
    std::ofstream(file) << "reporting.sever = https://user:s3cret@127.0.0.1:1\n"
                           "reporting.server = https://127.0.0.1:2\n"
                           "Reporting.Server = https://127.0.0.1:3\n"
                           "transport.key = 0123456789abcdef\n"
                           "display.gamma = s3cret\n";
    base::LogCapture log;
    Settings settings(file);
    EXPECT_EQ(settings.value(base::settings::kReportingServer), "https://127.0.0.1:2");
    EXPECT_EQ(settings.value(base::settings::kTransportKey), "0123456789abcdef");
    EXPECT_EQ(log.lines().size(), 3u);
    for (const char* key : {"\"reporting.sever\"", "\"Reporting.Server\"", "\"display.gamma\""})
        EXPECT_TRUE(log.contains(key)) << key;
    EXPECT_FALSE(log.contains("s3cret"));
    EXPECT_FALSE(log.contains("0123456789abcdef"));

    // Many of them: ten are named, the rest counted.
    std::ofstream many(file);
    for (int i = 0; i < 25; ++i)
        many << "newer.key" << i << " = " << i << "\n";
    many << "product.webPage = https://example.org\n";
    many.close();
    log.clear();
    Settings newer(file);
    EXPECT_EQ(newer.value(base::settings::kProductWebPage), "https://example.org");
    EXPECT_EQ(log.lines().size(), 11u);
    EXPECT_TRUE(log.contains("15 more keys"));

    // The command line, and a set in memory, take only a known key.
    struct Case {
        const char* argument;
        bool taken;
    };
    const Case cases[] = {
        {"reporting.server=https://127.0.0.1:4", true},
        {"reporting.caFile=/etc/ssl/dm.pem", true},
        {"partner.accessCode=ABC123", true},
        {"product.webPage=https://example.org", true},
        {"transport.key=0123", true},
        {"transport.keyFile=/tmp/key", true},
        {"reporting.sever=https://127.0.0.1:4", false},
        {"reporting.cafile=/etc/ssl/dm.pem", false},
        {"no.such=1", false},
        {"transport=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        Settings fresh;
        EXPECT_EQ(fresh.setFromArgument(c.argument), c.taken);
        const std::string_view argument = c.argument;
        const std::string_view key = argument.substr(0, argument.find('='));
        EXPECT_EQ(base::settings::isKnownKey(key), c.taken);
        EXPECT_EQ(fresh.set(key, "x"), c.taken);
    }
}

TEST(SettingsTest, WhatIsNotASmallReadableFileGivesNoSettingsAndOneLine) {
    testing_support::TempDir dir;
    const auto file = dir / "tavrix.conf";
    const std::string good = "reporting.server = https://127.0.0.1:1\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"a directory", [&] { std::filesystem::create_directory(file); }, "not a regular file"},
        {"a pipe (opening it must not wait for a writer)",
         [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to an endless device", [&] { std::filesystem::create_symlink("/dev/zero", file); },
         "not a regular file"},
        {"larger than the bound",
         [&] {
             std::ofstream(file) << good;
             std::filesystem::resize_file(file, Settings::kMaxFileSize + 1);
         },
         "larger than"},
    };
    if (::geteuid() != 0) {  // root reads every file
        cases.push_back({"unreadable",
                         [&] {
                             std::ofstream(file) << good;
                             std::filesystem::permissions(file, std::filesystem::perms::none);
                         },
                         "Permission denied"});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file);
        c.make();
        base::LogCapture log;
        Settings settings(file);
        EXPECT_EQ(settings.value(base::settings::kReportingServer), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains(c.reason)) << log.lines()[0];
    }

    // A binary file: what reads as settings is used, and the rest does not flood the log.
    std::filesystem::remove_all(file);
    {
        std::ofstream out(file, std::ios::binary);
        out << good;
        for (int i = 0; i < 5000; ++i)
            out << std::string("\0\xff\x01=\0\n", 6);
    }
    base::LogCapture log;
    Settings settings(file);
    EXPECT_EQ(settings.value(base::settings::kReportingServer), "https://127.0.0.1:1");
    EXPECT_EQ(log.lines().size(), 11u);
    EXPECT_TRUE(log.contains("4990 more lines"));
}

}  // namespace
