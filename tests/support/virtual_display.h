// A virtual X display of the test's own: Xvfb on a display number it picks itself among the
// free ones (-displayfd), so that tests running at once never share one, with no listening on
// TCP and no access control (only this machine's processes reach its socket). One that
// refuses windows asks every client for an authorization cookie none of them has, as a display
// of another session does. The destructor stops it and reaps it.
//
//     support::VirtualDisplay display(dir.file("xvfb.log"));
//     env.push_back("DISPLAY=" + display.name());
#pragma once

#include <string>

#include "tests/support/process.h"

namespace support {

class VirtualDisplay {
  public:
    // Whether Xvfb is installed (tools/setup installs it).
    static bool available();
    enum class Clients { Taken, Refused };
    // Starts Xvfb with one screen of `screen` (WxHxDEPTH) and returns once it takes
    // connections; PeerError with its log when it does not within a generous time. With
    // Clients::Refused, a client connects but is refused ("Authorization required"); the cookie
    // file is `logPath` + ".auth".
    explicit VirtualDisplay(const std::string& logPath, const std::string& screen = "1280x1024x24",
                            Clients clients = Clients::Taken);

    // The display's name, ":N".
    const std::string& name() const { return name_; }
    // The server's process (to stop it with SIGSTOP, say).
    int pid() const { return xvfb_.pid(); }

  private:
    Process xvfb_;
    std::string name_;
};

}  // namespace support
