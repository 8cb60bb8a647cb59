// The program as a user starts it: input it cannot use is refused at once, in a line of its
// own, never read without bound or waited on; without a display it says so and ends; under a
// virtual display the window opens and closes cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/platform/base/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status = -1;  // the exit status; -1 when it did not end in time (then killed)
    std::string errors;
};

// Runs the program with the arguments, its files (and its runtime folder) in `dir`, the
// environment's additions `env`, and no display unless `display`; waits at most `seconds`.
ProgramRun runProgram(const fs::path& dir, std::vector<std::string> args, bool display = false,
                      double seconds = 20,
                      const std::vector<std::pair<const char*, const char*>>& env = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    if (!display)
        args.insert(args.begin(), TAVRIX_PROGRAM);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        setenv("TAVRIX_DATA_DIR", (dir / "data").c_str(), 1);
        setenv("TAVRIX_CONFIG_DIR", (dir / "config").c_str(), 1);
        // Its own runtime folder: no other run of the program (a test's, the user's) is the
        // instance it would hand over to.
        const fs::path runtime = dir / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        for (const auto& [name, value] : env)
            setenv(name, value, 1);
        if (!display) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
        }
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    bool ended = false;
    char buffer[4096];
    while (!ended) {
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            run.errors.append(buffer, static_cast<size_t>(n));
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            close(pipeFds[0]);
            return run;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.errors.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(Program, InputItCannotUseIsRefusedAtOnceInOneLine) {
    testing_support::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    {
        std::ofstream huge(dir / "huge.script");
        huge << "wait 1\n";
    }
    fs::resize_file(dir / "huge.script", (1u << 20) + 1);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"frames not a number", {"--frames", "abc"}, "--frames"},
        {"frames below one", {"--frames", "-5"}, "--frames"},
        {"frames zero", {"--frames", "0"}, "--frames"},
        {"an endless device as the script",
         {"--headless", "--script", "/dev/zero"},
         "not a regular file"},
        {"a folder as the script",
         {"--headless", "--script", (dir / "folder").string()},
         "not a regular file"},
        {"a pipe as the script",
         {"--headless", "--script", (dir / "pipe").string()},
         "not a regular file"},
        {"a script over the bound",
         {"--headless", "--script", (dir / "huge.script").string()},
         "larger than"},
        {"headless without a script", {"--headless"}, "--script"},
        {"an unknown option", {"--colour", "red"}, "unknown option"},
        {"a screen that is not a diagnostic one", {"--screen", "menu"}, "--screen"},
        {"a screen without its name", {"--screen"}, "--screen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(dir.path(), c.args, false, 60);
        EXPECT_EQ(run.status, 2) << run.errors;
        EXPECT_EQ(firstLine(run.errors).rfind("tavrix: ", 0), 0u) << run.errors;
        EXPECT_NE(firstLine(run.errors).find(c.says), std::string::npos) << run.errors;
        EXPECT_LT(run.errors.size(), 400u);
    }
}

TEST(Program, WithoutADisplayItSaysSoInOneLineAndEnds) {
    testing_support::TempDir dir;
    const ProgramRun run = runProgram(dir.path(), {}, false, 60);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "tavrix: no display to open the window on (try --headless --script FILE)\n");
}

// The demo tools/run plays where there is no display goes through a whole calibration and a
// whole QA test, and leaves its snapshots and results where it ran.
TEST(Program, TheDemoPlaysACalibrationAndAQATestToTheEnd) {
    testing_support::TempDir dir;
    const fs::path script = fs::current_path() / "tools" / "demo.script";
    ASSERT_TRUE(fs::exists(script));
    const fs::path kept = fs::current_path();
    fs::current_path(dir.path());  // the snapshots go beside where it runs
    const ProgramRun run = runProgram(dir.path(), {"--headless", "--script", script.string()},
                                      false, 120, {{"TAVRIX_LOG", "quiet"}});
    fs::current_path(kept);
    EXPECT_EQ(run.status, 0) << run.errors;
    int snapshots = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        snapshots += entry.path().extension() == ".png";
    EXPECT_EQ(snapshots, 7);
    // Both results are in the store (read by the sqlite3 tool, as a person would).
    const std::string store = (dir / "data" / "dataStore.sqlite").string();
    const std::string query = "sqlite3 " + store +
                              " 'SELECT (SELECT count(*) FROM CalibrationEvent), (SELECT "
                              "count(*) FROM QATestEvent)'";
    FILE* out = popen(query.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    pclose(out);
    EXPECT_EQ(std::string(line), "1|1\n");
}

// Under a virtual display the window opens, runs its loop and ends cleanly (in the sanitizer
// build: without a leak the suppressions do not explain).
TEST(Program, TheWindowOpensAndClosesUnderAVirtualDisplay) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed (tools/setup installs it)";
    testing_support::TempDir dir;
    const ProgramRun run =
        runProgram(dir.path(), {"xvfb-run", "-a", TAVRIX_PROGRAM, "--frames", "30"}, true, 120);
    EXPECT_EQ(run.status, 0) << run.errors;
}

}  // namespace
