// Strings tables: a key's text from the bundle, the user's language first, the key itself
// when anything is missing.
#include "platform/base/localized_strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/base/log.h"
#include "platform/base/paths.h"
#include "tests/platform/base/temp_dir.h"

namespace {

using testing_support::TempDir;

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

std::string dictionary(const std::string& entries) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entries + "</dict></plist>";
}

TEST(LocalizedStrings, KeysFromTheTableTheLanguageFirstAndTheKeyWhenMissing) {
    TempDir dir;
    base::paths::setBundleDirectory(dir.path());
    write(dir / "Settings.strings",
          dictionary("<key>Server</key><string>Reporting server</string>"
                     "<key>QA Test:</key><string>Quality test:</string>"));
    write(dir / "de.lproj/Settings.strings",
          dictionary("<key>Server</key><string>Server (de)</string>"));
    write(dir / "Broken.strings", "<plist><dict><key>x</key>");
    setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
    unsetenv("LC_ALL");
    struct Case {
        const char* name;
        const char* key;
        const char* table;
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"an entry", "Server", "Settings", "", "Reporting server"},
        {"a key the table lacks", "Calibration:", "Settings", "", "Calibration:"},
        {"a key the table lacks, with a value", "Calibration:", "Settings", "Cal", "Cal"},
        {"a missing table", "Server", "Nowhere", "", "Server"},
        {"an unreadable table", "x", "Broken", "", "x"},
    };
    base::LogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(base::localizedString(c.key, c.table, c.value), c.expected) << c.name;
    }
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("strings: cannot read") != std::string::npos;
                            }),
              1)
        << "the broken table is read once";
    setenv("LC_MESSAGES", "de_DE.UTF-8", 1);
    EXPECT_EQ(base::localizedString("Server", "Settings"), "Server (de)");
    EXPECT_EQ(base::localizedString("QA Test:", "Settings"), "QA Test:")
        << "a language's table stands on its own";
    unsetenv("LC_MESSAGES");
    base::paths::setBundleDirectory({});
}

}  // namespace
