// The real launcher: a stand-in xdg-open on PATH receives the URL as one untouched argument,
// and shell characters in it run nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/system/url_opener.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

class FakeXdgOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("url-opener-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Writes each argument on its own line, then a marker that it finished.
        std::ofstream script(dir_ / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
               << "touch \"$0.done\"\n";
        script.close();
        ::chmod((dir_ / "xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        fs::remove_all(dir_);
    }
    bool waitForDone() {
        for (int i = 0; i < 500; ++i) {
            if (fs::exists(dir_ / "xdg-open.done"))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    fs::path dir_;
    std::string oldPath_;
};

TEST_F(FakeXdgOpen, ReceivesTheUrlAsOneArgumentAndNoShellRunsIt) {
    std::string url =
        "https://example.com/a;touch${IFS}pwned$(touch${IFS}pwned2)`touch${IFS}p3`'\"|&";
    ASSERT_TRUE(UrlOpener::openURL(url));
    ASSERT_TRUE(waitForDone());
    std::ifstream in(dir_ / "xdg-open.args");
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), url + "\n");
    fs::path cwd = fs::current_path();
    for (const char* name : {"pwned", "pwned2", "p3"}) {
        EXPECT_FALSE(fs::exists(cwd / name)) << name;
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    }
}

TEST_F(FakeXdgOpen, AMissingProgramIsReportedAsFailure) {
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    EXPECT_FALSE(UrlOpener::openURL("https://example.com/"));
}

}  // namespace
}  // namespace sys
