// A virtual X display of the test's own: Xvfb on a display number that no X server of the
// machine uses (none here holds its lock file, and none of another sandbox on the same network
// its socket), chosen at random among thousands so that tests running at once, here or in
// another checkout, never share one, with no listening on TCP and no access control (only
// this machine's processes reach its socket). One that
// refuses windows asks every client for an authorization cookie none of them has, as a display
// of another session does. A window manager may run on it, as on a desktop. The destructors
// stop them and reap them.
//
//     support::VirtualDisplay display(dir.file("xvfb.log"));
//     support::WindowManager manager(display, support::WindowManager::Kind::Openbox, dir.path());
//     env.push_back("DISPLAY=" + display.name());
#pragma once

#include <memory>
#include <string>

#include "tests/support/process.h"

namespace support {

class VirtualDisplay {
  public:
    // Whether Xvfb is installed (tools/setup installs it).
    static bool available();
    enum class Clients { Taken, Refused };
    // Starts Xvfb with one screen of `screen` (WxHxDEPTH) and returns once it takes
    // connections on every socket of its display (on another number where a server took one
    // meanwhile); PeerError with its log when it does not within a generous time. With
    // Clients::Refused, a client connects but is refused
    // ("Authorization required"); the cookie file is `logPath` + ".auth".
    explicit VirtualDisplay(const std::string& logPath, const std::string& screen = "1280x1024x24",
                            Clients clients = Clients::Taken);

    // The display's name, ":N".
    const std::string& name() const { return name_; }
    // The server's process (to stop it with SIGSTOP, say).
    int pid() const { return xvfb_->pid(); }

  private:
    std::unique_ptr<Process> xvfb_;
    std::string name_;
};

// A window manager on a virtual display, which frames the windows and tells their frames
// (_NET_FRAME_EXTENTS) as a desktop's does, with a home and settings folders of its own under
// `directory` (none of the user's read or written) and its output in `directory`/NAME.log.
class WindowManager {
  public:
    enum class Kind { Openbox, Metacity };
    // Its name ("openbox"), and whether it is installed (tools/setup installs both).
    static const char* name(Kind kind);
    static bool available(Kind kind);
    // Starts it and returns once it manages the display (EWMH: its check window named on the
    // root, _NET_FRAME_EXTENTS among what it supports) and frames a window shown there;
    // PeerError with its log when it does not within a generous time.
    WindowManager(const VirtualDisplay& display, Kind kind, const std::string& directory);

    int pid() const { return process_.pid(); }

  private:
    Process process_;
};

}  // namespace support
