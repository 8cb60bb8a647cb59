// The transport key text: the secret shared with the calling applications, 64 lower-case
// hexadecimal digits (its first 32 characters are the AES key). It is a setting, never part of
// the program and never logged:
//   transport.key      the key text itself (tavrix.conf, or --setting for one run)
//   transport.keyFile  a file holding it, a regular file of this user readable by no one else
// (base::settings::kTransportKey and kTransportKeyFile).
// With neither set, the file "transport.key" in the configuration directory is used, made with
// a random key (mode 0600) on first use, so that the service works out of the box and the
// calling applications of this user can read it; its location (never its value) is logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/settings.h"

namespace app {

class TransportKey {
  public:
    TransportKey() = delete;

    // The program's key: from Settings::standard(), else the configuration directory's file.
    static std::optional<std::string> standard();
    // The key from these settings, else from `defaultFile` (made when missing). Nullopt, with
    // a log line that says why (and never shows the text), when the key is refused: not 64
    // lower-case hexadecimal digits, a key file open to other users, or unreadable.
    static std::optional<std::string> load(const base::Settings& settings,
                                           const std::filesystem::path& defaultFile);

    static bool isValidKeyText(std::string_view text);
};

}  // namespace app
