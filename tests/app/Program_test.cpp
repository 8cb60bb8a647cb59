// The program as a user starts it: input it cannot use is refused at once, in a line of its
// own, never read without bound or waited on (a size below the smallest window among it);
// without a display, or on one that refuses the window, it says so and ends, and takes no other
// run's request while it waits for the display; under a virtual display the window opens within
// a small screen, and opens and closes cleanly, also on SIGTERM and SIGINT (even while it opens),
// as a headless run does; a window killed outright leaves nothing that keeps the next one from
// starting; a later run says what the running window did not take of what it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/MainMenuLayout.h"
#include "platform/base/settings.h"
#include "platform/base/user_defaults.h"
#include "platform/system/instance_socket.h"
#include "platform/system/reachability.h"
#include "service/defaults/DefaultsKeys.h"
#include "tests/app/shell/menu_program.h"
#include "tests/app/window_on_display.h"
#include "tests/platform/base/temp_dir.h"
#include "tests/support/dm_server.h"
#include "tests/support/process.h"
#include "tests/support/virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
    std::ofstream(dir / "short.script") << "wait 0\n";
    const std::string script = (dir / "short.script").string();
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
        {"a window narrower than the smallest", {"--size", "767x560"}, "--size"},
        {"a window turned below the smallest", {"--size", "560x768"}, "--size"},
        {"a headless screen shorter than the smallest",
         {"--headless", "--script", script, "--size", "1024x559"},
         "--size takes WxH in points, from 768x560 to 8192x8192"},
        {"a headless screen of 640 x 480",
         {"--headless", "--script", script, "--size", "640x480"},
         "from 768x560"},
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

// A refusal names what it refuses: a setting's key the program does not read (with the keys it
// does), a second URL (by its scheme and length only: a URL may carry another program's
// secrets), an empty argument, a word that is neither an option nor a URL, and a script line
// with control bytes, shown escaped rather than cut at a NUL.
TEST(Program, ARefusalNamesWhatItRefuses) {
    testing_support::TempDir dir;
    const fs::path script = dir / "nul.script";
    std::ofstream(script, std::ios::binary) << std::string("wait 0\nta\0p\x1b 1 2\n", 18);
    const std::string keys =
        "; the keys are reporting.server, reporting.caFile, partner.accessCode, "
        "product.webPage, transport.key, transport.keyFile";
    const std::string request = "tavrix://com.norvane.get/showQATestViewController?callback=";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string says;  // the first line of its standard error
    } cases[] = {
        {"a setting of no known key",
         {"--setting", "no.such=1"},
         "tavrix: --setting: \"no.such\" is not a known key" + keys},
        {"a mistyped key",
         {"--setting", "reporting.sever=https://127.0.0.1:9"},
         "tavrix: --setting: \"reporting.sever\" is not a known key" + keys},
        {"a key in the wrong case",
         {"--setting", "reporting.cafile=ca.pem"},
         "tavrix: --setting: \"reporting.cafile\" is not a known key" + keys},
        {"a second URL",
         {request + "x-one:done", request + "x-two:done&token=s3cret"},
         "tavrix: only one URL can be given; got a second (a tavrix: URL of 82 bytes)"},
        {"a second URL without a scheme of its own",
         {request + "x-one:done", "::s3cret"},
         "tavrix: only one URL can be given; got a second (a URL of 8 bytes)"},
        {"an empty argument",
         {"--frames", "5", ""},
         "tavrix: an empty argument, which is neither an option nor a URL"},
        {"a word that is no option nor URL",
         {"calibrate"},
         "tavrix: \"calibrate\" is neither an option nor a URL"},
        {"a script line with a NUL and an escape",
         {"--headless", "--script", script.string()},
         "tavrix: " + script.string() + ": line 2: unknown command \"ta\\x00p\\x1b\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(dir.path(), c.args, false, 60);
        EXPECT_EQ(run.status, 2) << run.errors;
        EXPECT_EQ(firstLine(run.errors), c.says);
        EXPECT_EQ(run.errors.find("s3cret"), std::string::npos) << run.errors;
    }
}

// Every key the program reads is taken on the command line, also the transport key's, which
// only the request objects read.
TEST(Program, EveryKnownSettingKeyIsTaken) {
    testing_support::TempDir dir;
    const fs::path script = dir / "short.script";
    std::ofstream(script) << "wait 0\n";
    for (const char* key : base::settings::kKnownKeys) {
        SCOPED_TRACE(key);
        const ProgramRun run = runProgram(dir.path(),
                                          {"--headless", "--script", script.string(), "--setting",
                                           std::string(key) + "=" + "https://127.0.0.1:9"},
                                          false, 60, {{"TAVRIX_LOG", "quiet"}});
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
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

// A display that refuses the window (an X server that wants an authorization the run lacks)
// is no display: the run says so in one line, with the display's own reason, and ends, never
// having listened for other runs' requests.
TEST(Program, AWindowTheDisplayRefusesEndsInOneLineAndTakesNoRequests) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0)
        GTEST_SKIP() << "xvfb-run is not installed (tools/setup installs it)";
    testing_support::TempDir dir;
    const std::string home = "HOME=" + dir.path().string();  // no ~/.Xauthority either
    const ProgramRun run = runProgram(
        dir.path(), {"xvfb-run", "-a", "env", "-u", "XAUTHORITY", home, TAVRIX_PROGRAM}, true, 60);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_EQ(run.errors.rfind("tavrix: the display did not open the window: ", 0), 0u)
        << run.errors;
    EXPECT_NE(run.errors.find("Authorization required"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    EXPECT_FALSE(fs::exists(dir / "runtime" / "tavrix" / "instance.sock"));
}

// Whether a run holds the instance lock in `socketDirectory` (within half a minute).
bool lockIsHeld(const fs::path& socketDirectory) {
    const fs::path lock = socketDirectory / "instance.lock";
    for (int i = 0; i < 600; ++i) {
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            close(fd);
        if (held)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The window program with its files in `dir` (as runProgram keeps them), on `display`, its
// output in a log of its own; killed with its group at the end of the scope.
class WindowRun {
  public:
    WindowRun(const fs::path& dir, const std::string& display, const std::string& name,
              std::vector<std::string> args = {})
        : dir_(dir),
          log_((dir / (name + ".log")).string()),
          process_(argv(dir, display, args), log_) {}

    int pid() const { return process_.pid(); }
    bool running() { return process_.running(); }
    std::string log() const { return support::readFile(log_); }
    fs::path socketDirectory() const { return dir_ / "runtime" / "tavrix"; }
    fs::path store() const { return dir_ / "data" / "dataStore.sqlite"; }

    // Up once its instance socket takes a request (an empty one only raises the window) and
    // its store is open; false when it ended first or a minute passed.
    bool waitUntilUp(bool storeOpen = true) {
        for (int i = 0; i < 600 && process_.running(); ++i) {
            if (sys::InstanceSocket::send(socketDirectory(), "") ==
                    sys::InstanceSocket::Handover::Taken &&
                (!storeOpen || fs::exists(store().string() + "-wal")))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // The waitpid status once it ended; -1 when it still runs after `limit`.
    int waitForEnd(std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (process_.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return process_.status();
    }
    // Whether its log shows the text within a minute.
    bool logShows(const std::string& text) const {
        for (int i = 0; i < 600; ++i) {
            if (log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

  private:
    static std::vector<std::string> argv(const fs::path& dir, const std::string& display,
                                         const std::vector<std::string>& args) {
        const fs::path runtime = dir / "runtime";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        std::vector<std::string> argv = {"/usr/bin/env",
                                         "-i",
                                         "PATH=/usr/bin:/bin",
                                         "HOME=" + dir.string(),
                                         "DISPLAY=" + display,
                                         "XDG_RUNTIME_DIR=" + runtime.string(),
                                         "XDG_CONFIG_HOME=" + (dir / "xdg-config").string(),
                                         "XDG_DATA_HOME=" + (dir / "xdg-data").string(),
                                         "TAVRIX_DATA_DIR=" + (dir / "data").string(),
                                         "TAVRIX_CONFIG_DIR=" + (dir / "config").string()};
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(keep))
                argv.push_back(std::string(keep) + "=" + value);
        }
        argv.push_back(TAVRIX_PROGRAM);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    fs::path dir_;
    std::string log_;
    support::Process process_;
};

bool endedBy(int status, int signal) {
    return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

// The signals that ask the program to end, each with the name its log line gives it.
constexpr struct {
    int signal;
    const char* name;
} kStopSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};

// The window program's runs of one test, on a virtual display of the test's own.
class WindowProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!support::VirtualDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
        display_.emplace((dir_ / "xvfb.log").string());
    }
    const support::VirtualDisplay& display() const { return *display_; }

    testing_support::TempDir dir_;

  private:
    std::optional<support::VirtualDisplay> display_;
};

// SIGTERM and SIGINT end the window as closing it does: its store closed (the write-ahead log
// taken into the file and removed), its socket gone; then the program ends by that signal, as
// its parent expects.
TEST_F(WindowProgram, SigtermAndSigintCloseTheWindowAsClosingItDoes) {
    for (const auto& c : kStopSignals) {
        SCOPED_TRACE(c.name);
        WindowRun window(dir_.path(), display().name(), c.name);
        ASSERT_TRUE(window.waitUntilUp()) << window.log();
        ASSERT_EQ(kill(window.pid(), c.signal), 0);
        const int status = window.waitForEnd();
        EXPECT_TRUE(endedBy(status, c.signal)) << status << "\n" << window.log();
        EXPECT_NE(window.log().find(std::string("ending on ") + c.name), std::string::npos)
            << window.log();
        EXPECT_TRUE(fs::exists(window.store()));
        EXPECT_FALSE(fs::exists(window.store().string() + "-wal"));
        EXPECT_FALSE(fs::exists(window.socketDirectory() / "instance.sock"));
    }
}

// The window's place on the display once it is shown there (within a minute).
std::optional<program_testing::WindowOnDisplay> shownWindow(
    const support::VirtualDisplay& display) {
    std::optional<program_testing::WindowOnDisplay> shown;
    for (int i = 0; i < 600 && !shown; ++i) {
        shown = program_testing::windowOnDisplay(display.name(), "Tavrix");
        if (!shown)
            std::this_thread::sleep_for(100ms);
    }
    return shown;
}

// The processor time a process has used, user and system, in clock ticks; -1 once it is gone.
long processorTicks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name in parentheses (which may hold spaces): utime is the 12th.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        return -1;
    return utime + stime;
}

// Quitting while a report waits on a server that takes the connection and never answers: the
// window goes from the screen at once, while the program ends behind it (the run is given its
// few seconds to stop) without spinning the processor, and nothing is lost: the store closed,
// the socket gone, the end by the signal.
TEST_F(WindowProgram, QuittingWhileAReportHangsTakesTheWindowAwayAtOnce) {
    if (sys::systemInternetStatus() == sys::NetworkStatus::NotReachable)
        GTEST_SKIP() << "the machine has no default route: the program reports nothing";
    support::DmServer server;
    server.setDefaultReply(support::Reply::silence());
    const fs::path config = dir_ / "config";
    shell_testing::answerFirstRunPrompts(config);
    base::UserDefaults(config / "defaults.plist")
        .setString(service::defaults::kPartnerId, "Ab12Cd");
    WindowRun window(
        dir_.path(), display().name(), "window",
        {"--setting", std::string(base::settings::kPartnerAccessCode) + "=Ab12Cd", "--setting",
         std::string(base::settings::kReportingServer) + "=" + server.url("")});
    ASSERT_TRUE(window.waitUntilUp()) << window.log();
    const auto shown = shownWindow(display());
    ASSERT_TRUE(shown) << window.log();
    const gfx::Point report = shell_testing::menuButtonInWindow(
        app::MenuButtonId::Report,
        {static_cast<float>(shown->width), static_cast<float>(shown->height)});
    ASSERT_TRUE(program_testing::clickOnDisplay(display().name(),
                                                shown->x + static_cast<int>(report.x),
                                                shown->y + static_cast<int>(report.y)));
    ASSERT_TRUE(server.waitForRequests(1, 60s)) << window.log();

    ASSERT_EQ(kill(window.pid(), SIGTERM), 0);
    bool goneWhileRunning = false;
    while (window.running() && !goneWhileRunning) {
        goneWhileRunning = !program_testing::windowOnDisplay(display().name(), "Tavrix");
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(goneWhileRunning) << "the window stayed until the program had ended\n"
                                  << window.log();
    // A second of the ending, which waits for the run: well under half of it on the processor.
    const long ticks = processorTicks(window.pid());
    std::this_thread::sleep_for(1s);
    const long spent = processorTicks(window.pid()) - ticks;
    if (ticks >= 0 && spent >= 0 && window.running()) {
        EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 2) << "the ending spins while it waits";
    }
    const int status = window.waitForEnd();
    EXPECT_TRUE(endedBy(status, SIGTERM)) << status << "\n" << window.log();
    EXPECT_TRUE(fs::exists(window.store()));
    EXPECT_FALSE(fs::exists(window.store().string() + "-wal"));
    EXPECT_FALSE(fs::exists(window.socketDirectory() / "instance.sock"));
}

// How many times the threads of a process have slept and been woken so far (the voluntary
// context switches of each); -1 once it is gone.
long voluntarySwitches(int pid) {
    std::error_code error;
    long sum = -1;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sum = std::max(sum, 0L) + std::stol(line.substr(line.find(':') + 1));
        }
    }
    return sum;
}

// Idle on the main menu, with nothing to do, the program sleeps: none of its threads wakes
// (on a laptop's battery it costs nothing), and a later run's request still comes in at once.
TEST_F(WindowProgram, IdleOnTheMainMenuItSleepsAndStillTakesARequest) {
    shell_testing::answerFirstRunPrompts(dir_ / "config");
    WindowRun window(dir_.path(), display().name(), "window");
    ASSERT_TRUE(window.waitUntilUp()) << window.log();
    ASSERT_TRUE(shownWindow(display())) << window.log();
    // Once the start has settled (half a second without a wake), five seconds of nothing.
    long before = voluntarySwitches(window.pid());
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(500ms);
        const long now = voluntarySwitches(window.pid());
        if (now == before)
            break;
        before = now;
    }
    std::this_thread::sleep_for(5s);
    const long wakes = voluntarySwitches(window.pid()) - before;
    ASSERT_GE(before, 0) << window.log();
    EXPECT_LE(wakes, 1) << "the idle program woke " << wakes << " times in five seconds";

    const ProgramRun later = runProgram(
        dir_.path(), {"tavrix://com.norvane.get/showQATestViewController?callback=x-caller:done"
                      "&requester=WhileIdle"});
    EXPECT_EQ(later.status, 0) << later.errors;
    EXPECT_TRUE(window.logShows("Requester = WhileIdle")) << window.log();
    ASSERT_EQ(kill(window.pid(), SIGTERM), 0);
    EXPECT_TRUE(endedBy(window.waitForEnd(), SIGTERM)) << window.log();
}

// A headless run ends on SIGTERM and SIGINT as at the script's end: the script stops before its
// next command, the store is closed (the write-ahead log taken into the file), and the program
// ends by the signal.
TEST(HeadlessProgram, SigtermAndSigintEndTheScriptAndCloseTheStore) {
    for (const auto& c : kStopSignals) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        // Turning the screen animates it frame by frame: a script that plays for minutes.
        std::string script;
        while (script.size() < 60000)
            script += "rotate\nwait 1\n";
        std::ofstream(dir / "long.script") << script;
        WindowRun run(dir.path(), "", c.name,
                      {"--headless", "--script", (dir / "long.script").string()});
        const fs::path wal = run.store().string() + "-wal";
        bool open = false;
        for (int i = 0; i < 600 && !open; ++i) {
            open = fs::exists(wal);
            if (!open)
                std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(open) << run.log();
        ASSERT_EQ(kill(run.pid(), c.signal), 0);
        const int status = run.waitForEnd();
        EXPECT_TRUE(endedBy(status, c.signal)) << status << "\n" << run.log();
        EXPECT_NE(run.log().find(std::string("ending on ") + c.name), std::string::npos)
            << run.log();
        EXPECT_TRUE(fs::exists(run.store()));
        EXPECT_FALSE(fs::exists(wal));
    }
}

// On a screen of 1024 x 600 (a small laptop's) the window opens within it, as tall as it can
// less a title bar, and asks for its minimum size; a size asked for is kept as asked.
TEST(WindowOnASmallScreen, ItOpensWithinTheScreenAndKeepsASizeAskedFor) {
    if (!support::VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    testing_support::TempDir dir;
    const support::VirtualDisplay display((dir / "xvfb.log").string(), "1024x600x24");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int width, height;
        bool within;  // the window inside the screen
    } cases[] = {
        {"the size that fits", {}, 1024, 560, true},
        {"a size asked for", {"--size", "800x560"}, 800, 560, true},
        {"a size asked for, larger than the screen", {"--size", "1024x768"}, 1024, 768, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRun window(dir.path(), display.name(), "window", c.args);
        ASSERT_TRUE(window.waitUntilUp(false)) << window.log();
        std::optional<program_testing::WindowOnDisplay> shown;
        for (int i = 0; i < 100 && !shown; ++i) {
            shown = program_testing::windowOnDisplay(display.name(), "Tavrix");
            if (!shown)
                std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(shown) << window.log();
        EXPECT_EQ(shown->width, c.width);
        EXPECT_EQ(shown->height, c.height);
        EXPECT_GE(shown->x, 0);
        EXPECT_GE(shown->y, 0);
        if (c.within) {
            EXPECT_LE(shown->x + shown->width, 1024);
            EXPECT_LE(shown->y + shown->height, 600);
        }
        EXPECT_EQ(shown->minimumWidth, 768);
        EXPECT_EQ(shown->minimumHeight, 560);
        ASSERT_EQ(kill(window.pid(), SIGTERM), 0);
        EXPECT_TRUE(endedBy(window.waitForEnd(), SIGTERM)) << window.log();
    }
}

// A signal that comes while the window is still opening (the display, stopped, does not
// answer yet) ends the program as soon as the display lets it go on.
TEST_F(WindowProgram, ASignalWhileTheWindowOpensEndsTheProgram) {
    ASSERT_EQ(kill(display().pid(), SIGSTOP), 0);
    WindowRun window(dir_.path(), display().name(), "window");
    // The run holds the instance lock before it opens the window.
    EXPECT_TRUE(lockIsHeld(window.socketDirectory())) << window.log();
    EXPECT_EQ(kill(window.pid(), SIGTERM), 0);
    ASSERT_EQ(kill(display().pid(), SIGCONT), 0);
    const int status = window.waitForEnd();
    EXPECT_TRUE(endedBy(status, SIGTERM)) << status << "\n" << window.log();
    EXPECT_FALSE(fs::exists(window.socketDirectory() / "instance.sock"));
}

// A window killed outright leaves its socket behind; the next start is the program all the
// same, with its own request, and takes the requests of the runs after it.
TEST_F(WindowProgram, AWindowKilledOutrightKeepsNoLaterStartFromRunning) {
    const auto request = [](const std::string& requester) {
        return "tavrix://com.norvane.get/showQATestViewController?callback=x-caller:done"
               "&requester=" +
               requester;
    };
    {
        WindowRun killed(dir_.path(), display().name(), "killed");
        ASSERT_TRUE(killed.waitUntilUp(false)) << killed.log();
        ASSERT_EQ(kill(killed.pid(), SIGKILL), 0);
        ASSERT_TRUE(endedBy(killed.waitForEnd(), SIGKILL));
        ASSERT_TRUE(fs::exists(killed.socketDirectory() / "instance.sock"));
    }
    WindowRun next(dir_.path(), display().name(), "next", {request("NextStart")});
    ASSERT_TRUE(next.waitUntilUp(false)) << next.log();
    EXPECT_TRUE(next.logShows("Requester = NextStart")) << next.log();

    WindowRun later(dir_.path(), display().name(), "later", {request("LaterRun")});
    const int status = later.waitForEnd();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n"
                                                                               << later.log();
    EXPECT_TRUE(next.logShows("Requester = LaterRun")) << next.log();
    kill(next.pid(), SIGTERM);
    EXPECT_TRUE(endedBy(next.waitForEnd(), SIGTERM)) << next.log();
}

// A run whose display refuses the window takes no other run's request: one sent while it still
// waits for the display (stopped, then answering with its refusal) is not handed over, and its
// sender says so and fails.
TEST(WindowStart, ARequestSentWhileTheDisplayRefusesTheWindowIsNotHandedOver) {
    if (!support::VirtualDisplay::available())
        GTEST_SKIP() << "Xvfb is not installed (tools/setup installs it)";
    testing_support::TempDir dir;
    const support::VirtualDisplay refusing((dir / "xvfb.log").string(), "1280x1024x24",
                                           support::VirtualDisplay::Clients::Refused);
    ASSERT_EQ(kill(refusing.pid(), SIGSTOP), 0);
    WindowRun first(dir.path(), refusing.name(), "first");
    ASSERT_TRUE(lockIsHeld(first.socketDirectory())) << first.log();
    const ProgramRun later = runProgram(
        dir.path(), {"tavrix://com.norvane.get/showQATestViewController?callback=x-caller:done"
                     "&requester=LaterRun"});
    ASSERT_EQ(kill(refusing.pid(), SIGCONT), 0);
    EXPECT_EQ(later.status, 1) << later.errors;
    EXPECT_EQ(later.errors, "tavrix: another run holds the instance lock but does not listen\n");

    const int status = first.waitForEnd();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n"
                                                                               << first.log();
    EXPECT_NE(first.log().find("Authorization required"), std::string::npos) << first.log();
    EXPECT_EQ(first.log().find("LaterRun"), std::string::npos) << first.log();
}

// A later run hands its URL to the running window and ends, saying on its own standard error
// what did not happen: the options it was given are not applied there (by name: a setting's
// value may be a secret), and a request the window cannot take is not handed over, for the
// true reason.
TEST_F(WindowProgram, ALaterRunSaysWhatTheRunningWindowDidNotTake) {
    WindowRun window(dir_.path(), display().name(), "window");
    ASSERT_TRUE(window.waitUntilUp(false)) << window.log();
    const std::string request =
        "tavrix://com.norvane.get/showQATestViewController?callback=x-caller:done&requester=";
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;        // the whole of its standard error
        const char* handedOver;  // the requester the window then shows, if any
    } cases[] = {
        {"options with a URL",
         {"--setting", "partner.accessCode=SECRET", "--frames", "5", "--setting",
          "product.webPage=https://example.org", request + "WithOptions"},
         0,
         "tavrix: the request went to the running program; not applied there: --setting, "
         "--frames\n",
         "Requester = WithOptions"},
        {"options alone, which only bring the window to the front",
         {"--frames", "5"},
         0,
         "tavrix: the request went to the running program; not applied there: --frames\n",
         nullptr},
        {"a URL too long",
         {request + std::string(17000, 'a')},
         1,
         "tavrix: the URL is longer than 16384 bytes, more than the running program takes; the "
         "request was not handed over\n",
         nullptr},
        {"not a URL",
         {"x:not a URL"},
         1,
         "tavrix: the running program refused the request: it is not a well-formed URL\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(dir_.path(), c.args);
        EXPECT_EQ(run.status, c.status) << run.errors;
        EXPECT_EQ(run.errors, c.says);
        if (c.handedOver) {
            EXPECT_TRUE(window.logShows(c.handedOver)) << window.log();
        }
    }
    EXPECT_EQ(window.log().find("aaaaaaaaaa"), std::string::npos);
    kill(window.pid(), SIGTERM);
    EXPECT_TRUE(endedBy(window.waitForEnd(), SIGTERM)) << window.log();
}

}  // namespace
