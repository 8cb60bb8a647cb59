// The program as calling applications meet it, with nothing faked between the processes.
//
// A calling application registers its own URL scheme in a temporary XDG data directory and
// sends a calibration request with xdg-open; the program, registered by tools/install-desktop
// and run headless with a script that finishes the calibration, answers through xdg-open; the
// caller decrypts the LUT on its own (OpenSSL, and `openssl enc` as the README says) and finds
// the service's lookup of the stored calibration in it.
//
// And one window per user: a second `tavrix URL` hands its request to the running window over
// the instance socket, and refuses a socket that another user id listens on.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/integration/LutText.h"
#include "platform/base/user_defaults.h"
#include "platform/system/instance_socket.h"
#include "platform/system/reachability.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "service/calibration/CalibrationLayout.h"
#include "service/store/NorvaneQAService.h"
#include "tests/app/shell/menu_program.h"
#include "tests/support/other_user.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A test vector, not a secret.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kCallerScheme = "x-tavrix-test-caller";

// What the processes of one test share: their own XDG and program directories.
struct Desktop {
    support::TempDir dir{"caller-program"};
    std::string data = dir.file("xdg-data");
    std::string config = dir.file("xdg-config");
    std::string runtime = dir.file("xdg-runtime");
    Desktop() {
        for (const std::string& d : {data, config, runtime, dir.file("tavrix-data"),
                                     dir.file("tavrix-config"), data + "/applications"})
            fs::create_directories(d);
        ::chmod(runtime.c_str(), 0700);
        dir.write("tavrix-config/tavrix.conf", "transport.key = " + kKey + "\n", 0600);
        // The program's first-run prompts were answered at an earlier start.
        shell_testing::answerFirstRunPrompts(dir.file("tavrix-config"));
    }
    // The environment every process of the test runs in: a display variable so that xdg-open
    // dispatches to scheme handlers (no desktop environment, so its generic way), nothing of
    // the user's own desktop.
    std::vector<std::string> environment() const {
        std::vector<std::string> env = {
            "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
            "HOME=" + dir.path(),
            "XDG_DATA_HOME=" + data,
            "XDG_CONFIG_HOME=" + config,
            "XDG_DATA_DIRS=" + dir.file("no-system-data"),
            "XDG_RUNTIME_DIR=" + runtime,
            "WAYLAND_DISPLAY=tavrix-test-no-compositor",
            "TAVRIX_DATA_DIR=" + dir.file("tavrix-data"),
            "TAVRIX_CONFIG_DIR=" + dir.file("tavrix-config"),
            "TAVRIX_BUNDLE_DIR=" + std::string(TAVRIX_SOURCE_DIR) + "/resources",
        };
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* v = std::getenv(keep))
                env.push_back(std::string(keep) + "=" + v);
        }
        return env;
    }
};

// Runs argv (a full path first) in the desktop's environment and returns its exit status;
// its output goes to `output`.
int run(const Desktop& desktop, const std::vector<std::string>& argv, std::string* output,
        std::chrono::seconds limit = 60s) {
    const std::string log = desktop.dir.file("run-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(std::rand()) + ".log");
    const std::vector<std::string> environment = desktop.environment();  // outlives the exec
    const pid_t pid = fork();
    if (pid == 0) {
        ::clearenv();
        for (const std::string& e : environment)
            ::putenv(const_cast<char*>(e.c_str()));
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setpgid(0, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            status = -1;
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (output)
        *output = support::readFile(log);
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string which(const std::string& name) {
    for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return name;
}

bool waitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path) && fs::file_size(path) > 0)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// The caller's own decryption: Base64, then AES-256-CBC with a zero IV and PKCS#7, the key
// being the ASCII codes of the key text's first 32 characters.
std::optional<std::string> decryptAsACaller(const std::string& base64) {
    std::vector<unsigned char> sealed(base64.size());
    const int decoded =
        EVP_DecodeBlock(sealed.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                        static_cast<int>(base64.size()));
    if (decoded < 0)
        return std::nullopt;
    int length = decoded - static_cast<int>(std::count(base64.end() - 2, base64.end(), '='));
    std::vector<unsigned char> plain(static_cast<std::size_t>(length) + 16);
    const unsigned char iv[16] = {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int first = 0, last = 0;
    const bool ok =
        EVP_DecryptInit_ex(context, EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(kKey.data()), iv) == 1 &&
        EVP_DecryptUpdate(context, plain.data(), &first, sealed.data(), length) == 1 &&
        EVP_DecryptFinal_ex(context, plain.data() + first, &last) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(plain.data()),
                       static_cast<std::size_t>(first + last));
}

TEST(CallerProgram, ACalibrationRequestComesBackAsTheSealedLutOfTheStoredCalibration) {
    Desktop desktop;
    // The program, registered by the install step, runs headless with the finishing script.
    const float top = ui::Application::kStatusBarHeight + ui::NavigationBar::kHeight;
    const gfx::Rect next = service::calibrationLayout({0, 0, 1024, 768 - top}).nextButton;
    std::string script = "wait 0.5\n";
    for (int step = 0; step < 8; ++step)
        script += "tap " + std::to_string(next.midX()) + " " + std::to_string(top + next.midY()) +
                  "\nwait 0.1\n";
    script += "alert Yes\nwait 1\n";
    const std::string scriptFile = desktop.dir.write("finish.script", script);
    const std::string wrapper =
        desktop.dir.write("tavrix-headless",
                          "#!/bin/sh\nexec " + std::string(TAVRIX_PROGRAM) +
                              " --headless --script " + scriptFile + " --open-urls \"$@\"\n",
                          0755);
    std::string output;
    ASSERT_EQ(
        run(desktop, {std::string(TAVRIX_SOURCE_DIR) + "/tools/install-desktop", wrapper}, &output),
        0)
        << output;
    ASSERT_TRUE(fs::exists(desktop.data + "/applications/tavrix.desktop"));

    // The caller registers its own scheme: its handler keeps the URL it is given.
    const std::string received = desktop.dir.file("received.url");
    const std::string receiver =
        desktop.dir.write("caller-receive",
                          "#!/bin/sh\nprintf '%s' \"$1\" > " + received + ".part && mv " +
                              received + ".part " + received + "\n",
                          0755);
    desktop.dir.write("xdg-data/applications/" + kCallerScheme + ".desktop",
                      "[Desktop Entry]\nType=Application\nName=Test caller\nExec=" + receiver +
                          " %u\nMimeType=x-scheme-handler/" + kCallerScheme + ";\n");
    ASSERT_EQ(run(desktop,
                  {which("xdg-mime"), "default", kCallerScheme + ".desktop",
                   "x-scheme-handler/" + kCallerScheme},
                  &output),
              0)
        << output;

    const std::string callback = kCallerScheme + "://result";
    const std::string request =
        "tavrix://com.norvane.get/showCalibrationViewController?callback=" + callback +
        "&requester=TestCaller";
    ASSERT_EQ(run(desktop, {which("xdg-open"), request}, &output), 0) << output;
    ASSERT_TRUE(waitForFile(received, 20s)) << output;

    const std::string url = support::readFile(received);
    const std::string prefix = callback + "?lut=";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    const std::string sealed = url.substr(prefix.size());
    EXPECT_EQ(sealed.size(), 4312u);
    const auto lut = decryptAsACaller(sealed);
    ASSERT_TRUE(lut);

    // The README's way: openssl enc with the key text's ASCII codes as the hexadecimal key.
    const std::string sealedFile = desktop.dir.write("sealed.b64", sealed);
    std::string asciiHex;
    for (unsigned char c : kKey.substr(0, 32)) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        asciiHex += two;
    }
    std::string viaOpenssl;
    ASSERT_EQ(support::runCommand({which("openssl"), "enc", "-d", "-aes-256-cbc", "-a", "-A", "-K",
                                   asciiHex, "-iv", std::string(32, '0'), "-in", sealedFile},
                                  &viaOpenssl),
              0);
    EXPECT_EQ(viaOpenssl, *lut);

    // The service of the stored calibration looks every item up as the text says.
    base::UserDefaults defaults(desktop.dir.file("check-defaults.plist"));
    auto offline =
        std::make_shared<sys::Reachability>([] { return sys::NetworkStatus::NotReachable; });
    service::NorvaneQAService service(service::NorvaneQAService::Environment{
        desktop.dir.file("tavrix-data/dataStore.sqlite"), &defaults, offline, offline});
    ASSERT_TRUE(service.isCalibrated());
    EXPECT_EQ(app::lutText(service), *lut);
    std::size_t at = 0;
    for (int i = 0; i < 256; ++i) {
        int level = -1;
        double value = -1;
        ASSERT_EQ(std::sscanf(lut->c_str() + at, "%d=%lf", &level, &value), 2);
        EXPECT_EQ(level, i);
        EXPECT_NEAR(value, service.lookup(static_cast<float>(i) / 255.0f), 5e-7);
        at = lut->find('&', at);
        if (at != std::string::npos)
            ++at;
    }
    EXPECT_EQ(at, std::string::npos);
}

TEST(CallerProgram, AHeadlessRunTakesARequestFromItsScriptAndLogsWhatItWouldOpen) {
    Desktop desktop;
    const float barMiddle = ui::Application::kStatusBarHeight + ui::NavigationBar::kHeight / 2;
    const std::string script = desktop.dir.write(
        "back.script",
        "openurl tavrix://com.norvane.get/showQATestViewController?callback=x-caller:cancelled"
        "&requester=Script\nwait 0.5\nsnapshot " +
            desktop.dir.file("requested.png") + "\ntap 30 " + std::to_string(barMiddle) +
            "\nwait 0.5\n");
    std::string output;
    ASSERT_EQ(run(desktop, {TAVRIX_PROGRAM, "--headless", "--script", script}, &output), 0)
        << output;
    EXPECT_NE(output.find("Requester = Script"), std::string::npos) << output;
    EXPECT_NE(output.find("headless: would open x-caller:cancelled"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(desktop.dir.file("requested.png")));
}

// A request given on the command line that is not a URL is refused as a later run's is, by its
// length and never its text, whether the run is headless or opens the window (no program runs
// yet, so this one is the program); the run goes on without it.
TEST(CallerProgram, ARequestGivenAtTheStartThatIsNotAURLIsRefusedByItsLength) {
    Desktop desktop;
    const std::string notAURL = "x-caller:not a url";
    const std::string script = desktop.dir.write("short.script", "wait 0.5\n");
    const struct {
        const char* name;
        std::vector<std::string> argv;
    } cases[] = {
        {"headless", {TAVRIX_PROGRAM, "--headless", "--script", script, notAURL}},
        {"the window",
         {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", TAVRIX_PROGRAM, "--frames",
          "30", notAURL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(run(desktop, c.argv, &output), 0) << output;
        EXPECT_NE(output.find("refused a request of " + std::to_string(notAURL.size()) +
                              " bytes that is not a well-formed URL"),
                  std::string::npos)
            << output;
        EXPECT_EQ(output.find("not a url"), std::string::npos) << output;
    }
}

// Reads the log until it holds the text (or time runs out).
bool logShows(const std::string& log, const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (support::readFile(log).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(CallerProgram, ASecondRunHandsItsRequestToTheRunningWindowAndNeverToAnotherUser) {
    Desktop desktop;
    const std::string program = TAVRIX_PROGRAM;
    const std::string windowLog = desktop.dir.file("window.log");
    const std::string socketDir = desktop.runtime + "/tavrix";
    {
        // The window, on a virtual display the test starts, in the desktop's environment.
        std::vector<std::string> argv = {"/usr/bin/env", "-i"};
        for (const std::string& e : desktop.environment())
            argv.push_back(e);
        for (const char* a : {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"})
            argv.push_back(a);
        argv.push_back(program);
        support::Process window(argv, windowLog);
        // Ready once its socket takes a request (an empty one only raises the window).
        bool ready = false;
        for (int i = 0; i < 300 && !ready && window.running(); ++i) {
            ready =
                sys::InstanceSocket::send(socketDir, "") == sys::InstanceSocket::Handover::Taken;
            if (!ready)
                std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(ready) << support::tailOfFile(windowLog);

        std::string output;
        EXPECT_EQ(run(desktop,
                      {program,
                       "tavrix://com.norvane.get/showQATestViewController"
                       "?callback=x-caller:done&requester=SecondRun&good=4"},
                      &output, 20s),
                  0)
            << output;
        EXPECT_TRUE(logShows(windowLog, "Requester = SecondRun", 10s))
            << support::tailOfFile(windowLog);
        EXPECT_TRUE(logShows(windowLog, "Good score = 4", 1s));
        window.stop();
    }
    // The window's last process may still be ending: it lets the lock go as it does.
    bool released = false;
    for (int i = 0; i < 200 && !released; ++i) {
        const int lock = ::open((socketDir + "/instance.lock").c_str(), O_RDWR);
        released = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (lock >= 0)
            ::close(lock);
        if (!released)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(released) << support::tailOfFile(windowLog);
    if (::geteuid() != 0)
        GTEST_SKIP() << "the other user's socket needs root to set up";

    // Another user id holds the lock and listens where the program's socket belongs.
    support::OtherUserListener impostor(socketDir + "/instance.sock", socketDir + "/instance.lock");
    ASSERT_TRUE(impostor.started());
    std::string output;
    EXPECT_EQ(run(desktop,
                  {program,
                   "tavrix://com.norvane.get/showCalibrationViewController"
                   "?callback=x-caller:secret"},
                  &output, 20s),
              1);
    EXPECT_NE(output.find("belongs to another user"), std::string::npos) << output;
    EXPECT_EQ(impostor.bytesReceived(), 0);
}

}  // namespace
