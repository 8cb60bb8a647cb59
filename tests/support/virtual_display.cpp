#include "tests/support/virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace support {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// The display number Xvfb wrote on its own line once it took connections, or "".
std::string displayNumberIn(const std::string& log) {
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return line;
    }
    return "";
}

// An authority file with one MIT-MAGIC-COOKIE-1 entry of random bytes, for any display
// (family FamilyWild); the server given it with -auth refuses every client without that cookie.
void writeCookieFile(const std::string& path) {
    std::string entry;
    const auto field = [&entry](const std::string& bytes) {
        entry += static_cast<char>(bytes.size() >> 8);
        entry += static_cast<char>(bytes.size() & 0xff);
        entry += bytes;
    };
    entry += "\xff\xff";  // FamilyWild
    field("");            // any address
    field("");            // any display number
    field("MIT-MAGIC-COOKIE-1");
    std::random_device random;
    std::string cookie;
    for (int i = 0; i < 16; ++i)
        cookie += static_cast<char>(random() & 0xff);
    field(cookie);
    writeFile(path, entry, 0600);
}

// Whether some X server may use display `number`: its lock file here, or a socket of its name
// in the network's list (a server of another sandbox on the same network, whose files are
// elsewhere, shows only by its abstract socket "@/tmp/.X11-unix/XN", which clients try first).
bool displayInUse(int number) {
    const std::string n = std::to_string(number);
    if (::access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0)
        return true;
    const std::string socket = "/tmp/.X11-unix/X" + n;
    std::istringstream sockets(readFile("/proc/net/unix"));
    for (std::string line; std::getline(sockets, line);) {
        const auto name = line.rfind(' ');
        if (name == std::string::npos)
            continue;
        const std::string path = line.substr(name + 1);
        if (path == socket || path == "@" + socket)
            return true;
    }
    return false;
}

// A display number no X server of the machine uses, at random among many, so that displays
// started at once (by tests here or in another checkout) seldom even try the same one.
int unusedDisplayNumber() {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<int> numbers(1000, 9999);
    for (;;) {
        if (const int number = numbers(random); !displayInUse(number))
            return number;
    }
}

// What Xvfb writes when it cannot listen on one of its sockets: another server has it.
bool listenerFailed(const std::string& log) {
    return log.find("SocketCreateListener() failed") != std::string::npos;
}

// -noreset: a server resets as its last client leaves, and a client that connects during the
// reset is refused, so a probe that comes and goes (a test's look at the display) could turn a
// window manager or the program away as it starts.
std::vector<std::string> xvfbArguments(int number, const std::string& logPath,
                                       const std::string& screen, VirtualDisplay::Clients clients) {
    std::vector<std::string> argv = {kXvfb,        ":" + std::to_string(number),
                                     "-displayfd", "1",
                                     "-nolisten",  "tcp",
                                     "-noreset",   "-screen",
                                     "0",          screen};
    if (clients == VirtualDisplay::Clients::Refused) {
        writeCookieFile(logPath + ".auth");
        argv.insert(argv.end(), {"-auth", logPath + ".auth"});
    }
    return argv;
}

// The 32-bit items of a property of `window`; empty when it is not set (or the window is gone).
std::vector<long> property(::Display* x, ::Window window, const char* name, Atom type) {
    std::vector<long> items;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 4096, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (actual == type && format == 32) {
            const long* values = reinterpret_cast<const long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

// Whether a window manager manages the display and tells frames (EWMH 1.5, "Root Window
// Properties": _NET_SUPPORTING_WM_CHECK on the root and on the check window it names).
bool managesWithFrames(const std::string& display) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    const auto ignore = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    const ::Window root = DefaultRootWindow(x);
    const auto check = property(x, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    const auto own = check.empty() ? std::vector<long>{}
                                   : property(x, static_cast<::Window>(check[0]),
                                              "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    const auto supported = property(x, root, "_NET_SUPPORTED", XA_ATOM);
    const long frames = static_cast<long>(XInternAtom(x, "_NET_FRAME_EXTENTS", False));
    const bool manages = !own.empty() && own[0] == check[0] &&
                         std::find(supported.begin(), supported.end(), frames) != supported.end();
    XSync(x, False);
    XSetErrorHandler(ignore);
    XCloseDisplay(x);
    return manages;
}

// Whether the window manager frames a window shown on the display before the deadline (it
// names its check window as it starts, but handles windows only once it has started, and may
// drop what came before): a probe window is shown, again every so often, until it is told its
// frame.
bool framesAWindow(const std::string& display, std::chrono::steady_clock::time_point deadline) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    const ::Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    bool framed = false;
    for (int round = 0; !framed && std::chrono::steady_clock::now() < deadline; ++round) {
        if (round % 10 == 0) {
            XMapWindow(x, probe);
            XSync(x, False);
        }
        framed = !property(x, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).empty();
        if (!framed)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(x, probe);
    XCloseDisplay(x);
    return framed;
}

constexpr const char* kOpenbox = "/usr/bin/openbox";
constexpr const char* kMetacity = "/usr/bin/metacity";

std::vector<std::string> managerArguments(const VirtualDisplay& display, WindowManager::Kind kind,
                                          const std::string& home) {
    ::mkdir(home.c_str(), 0700);
    std::vector<std::string> argv = {"/usr/bin/env",
                                     "DISPLAY=" + display.name(),
                                     "HOME=" + home,
                                     "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_CACHE_HOME=" + home + "/cache",
                                     "XDG_DATA_HOME=" + home + "/data",
                                     "GSETTINGS_BACKEND=memory"};
    if (kind == WindowManager::Kind::Openbox)
        argv.insert(argv.end(), {kOpenbox, "--sm-disable"});
    else
        argv.insert(argv.end(), {kMetacity, "--sm-disable"});
    return argv;
}

}  // namespace

const char* WindowManager::name(Kind kind) {
    return kind == Kind::Openbox ? "openbox" : "metacity";
}

bool WindowManager::available(Kind kind) {
    return ::access(kind == Kind::Openbox ? kOpenbox : kMetacity, X_OK) == 0;
}

WindowManager::WindowManager(const VirtualDisplay& display, Kind kind, const std::string& directory)
    : process_(managerArguments(display, kind, directory + "/" + name(kind) + "-home"),
               directory + "/" + name(kind) + ".log") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && process_.running()) {
        if (managesWithFrames(display.name()) && framesAWindow(display.name(), deadline))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw PeerError(std::string(name(kind)) + " did not manage " + display.name() + ":\n" +
                    tailOfFile(process_.logPath()));
}

bool VirtualDisplay::available() {
    return ::access(kXvfb, X_OK) == 0;
}

VirtualDisplay::VirtualDisplay(const std::string& logPath, const std::string& screen,
                               Clients clients) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // A number another server took meanwhile: Xvfb ends, or says it cannot listen.
        ::unlink(logPath.c_str());
        xvfb_ = std::make_unique<Process>(
            xvfbArguments(unusedDisplayNumber(), logPath, screen, clients), logPath);
        while (std::chrono::steady_clock::now() < deadline && xvfb_->running()) {
            const std::string log = readFile(logPath);
            if (const std::string number = displayNumberIn(log); !number.empty()) {
                if (listenerFailed(log))
                    break;
                name_ = ":" + number;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        xvfb_->stop();
    }
    throw PeerError("Xvfb did not start:\n" + tailOfFile(logPath));
}

}  // namespace support
