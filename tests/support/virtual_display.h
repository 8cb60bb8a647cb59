// A virtual X display of the test's own: Xvfb on a display number it picks itself among the
// free ones (-displayfd), so that tests running at once never share one, with no listening on
// TCP and no access control (only this machine's processes reach its socket). The destructor
// stops it and reaps it.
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
    // Starts Xvfb with one screen of `screen` (WxHxDEPTH) and returns once it takes
    // connections; PeerError with its log when it does not within a generous time.
    explicit VirtualDisplay(const std::string& logPath, const std::string& screen = "1280x1024x24");

    // The display's name, ":N".
    const std::string& name() const { return name_; }
    // The server's process (to stop it with SIGSTOP, say).
    int pid() const { return xvfb_.pid(); }

  private:
    Process xvfb_;
    std::string name_;
};

}  // namespace support
