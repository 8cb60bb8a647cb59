// The real launcher: a stand-in xdg-open on PATH receives the URL as one untouched argument,
// and shell characters in it run nothing; how it ends (a status, a signal, not found) comes
// back to the main thread.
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
#include <vector>

#include "platform/base/run_loop.h"
#include "platform/system/url_opener.h"

namespace sys {
namespace {

namespace fs = std::filesystem;

class FakeXdgOpen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time apart.
        dir_ = fs::temp_directory_path() / ("url-opener-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        // Writes each argument on its own line, then a marker that it finished.
        std::ofstream script(dir_ / "xdg-open");
        // printf '%s\n' writes each argument on its own line unchanged. The .done marker is made
        // only after .args is closed, so once the marker is seen, .args is complete.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
               << "touch \"$0.done\"\n";
        script.close();
        ::chmod((dir_ / "xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // A null PATH is saved as "", so TearDown sets an empty PATH in its place.
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // The script runs on its own schedule, so this polls 500 times at 10 ms, about five seconds,
    // before giving up.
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
    // The URL holds ;, $(), backticks, quotes, | and &, which a shell would act on. If any command
    // ran, a file named pwned, pwned2 or p3 would appear.
    std::string url =
        "https://example.com/a;touch${IFS}pwned$(touch${IFS}pwned2)`touch${IFS}p3`'\"|&";
    ASSERT_TRUE(UrlOpener::openURL(url));
    ASSERT_TRUE(waitForDone());
    std::ifstream in(dir_ / "xdg-open.args");
    std::stringstream got;
    got << in.rdbuf();
    // A single line equal to the URL shows that it arrived as exactly one argument.
    EXPECT_EQ(got.str(), url + "\n");
    fs::path cwd = fs::current_path();
    for (const char* name : {"pwned", "pwned2", "p3"}) {
        EXPECT_FALSE(fs::exists(cwd / name)) << name;
        EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    }
}

// PATH names only a directory that does not exist, so xdg-open cannot be found and openURL returns
// false.
TEST_F(FakeXdgOpen, AMissingProgramIsReportedAsFailure) {
    ::setenv("PATH", (dir_ / "empty").c_str(), 1);
    EXPECT_FALSE(UrlOpener::openURL("https://example.com/"));
}

TEST_F(FakeXdgOpen, HowItEndedIsToldOnTheMainThread) {
    base::RunLoop& loop = base::RunLoop::main();  // this thread is the main thread
    struct Case {
        const char* name;
        const char* body;  // of the stand-in's script
        std::string reason;
    } cases[] = {
        {"no program for the scheme", "exit 3",
         "no program for x-viewer addresses is set up on this computer (xdg-open ended with "
         "status 3)"},
        {"killed", "kill -9 $$", "xdg-open was stopped by signal 9 (Killed)"},
        {"not found", nullptr, "xdg-open could not be started (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "xdg-open");
        if (c.body) {
            // "kill -9 $$" makes the shell kill itself, so the launcher sees it end by signal 9.
            std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\n" << c.body << "\n";
            ::chmod((dir_ / "xdg-open").c_str(), 0755);
        }
        ::setenv("PATH", (c.body ? dir_.string() + ":" + oldPath_ : dir_.string()).c_str(), 1);
        std::vector<std::string> told;
        UrlOpener::openApplicationURL("x-viewer://r",
                                      [&](const std::string& reason) { told.push_back(reason); });
        // The reason is posted to the main loop, so the loop is pumped while waiting, stopping at
        // the first message or after about five seconds.
        for (int i = 0; i < 500 && told.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            loop.runPending();
        }
        EXPECT_EQ(told, std::vector<std::string>{c.reason});
    }
}

}  // namespace
}  // namespace sys
